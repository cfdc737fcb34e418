// The card window: a member's card with Japanese text, a barcode and a JPEG picture; the same
// card in "配置変え" with a field selected; and the cards in the print preview at two by three, at
// full size and at 80 %, and printed at 80 % into a PDF file from the preview's print button; an
// access log's requests, with English headings and a long request, printed at 80 % likewise; a
// member's card whose 25-digit number stands as a bar code beside the points, on the window and
// printed into a PDF file; a member's photo ten times as large as its field, on the window and
// printed two by three into a PDF file with the address wider than a card's slot, each card cut
// at its slot's edges.
#include <filesystem>
#include <memory>

#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/StringsList.h"
#include "platform/Forms.h"
#include "platform/PrintDialogs.h"
#include "tools/screenshots/Shots.h"
#include "views/CardUnit.h"
#include "views/CvCardDesignBox.h"
#include "views/PreviewUnit.h"

namespace {

struct Folder : CCardSource {
  TStringList layout;
  AnsiString settings = "10,10,10,10,0,100,2,3,0,1";
  AnsiString GetEditTableName() override { return "m"; }
  AnsiString GetJoinCondition(const AnsiString&, const AnsiString&) override { return ""; }
  bool CheckEditColumns(CCapInfoList&, CCapInfo*, CCapInfoList&) override { return false; }
  bool MakeNextChunkCondition(CCapInfoList&, CCapInfo*, const AnsiString&) override { return false; }
  int FindExtendedItem(TStrings&) override { return -1; }
  TStrings* GetCardLayout() override { return &layout; }
  TStrings* GetSumCardLayout() override { return nullptr; }
  AnsiString GetCardPrintSettings() override { return settings; }
  void SetCardPrintSettings(const AnsiString& t) override { settings = t; }
  AnsiString GetSumCardPrintSettings() override { return ""; }
  void SetSumCardPrintSettings(const AnsiString&) override {}
  bool HasCardSettings() override { return true; }
  int AddModified(int) override { return 0; }
};

// A picture of a sky, a sun and a field, 96 x 72 pixels times k, saved as JPEG.
std::string MakePhoto(const std::string& dir, int k = 1) {
  TBitmap photo;
  photo.SetSize(96 * k, 72 * k);
  TCanvas* c = photo.Canvas();
  c->Brush()->SetColor(0xF0C080);
  c->FillRect(Rect(0, 0, 96 * k, 48 * k));
  c->Brush()->SetColor(0x40A040);
  c->FillRect(Rect(0, 48 * k, 96 * k, 72 * k));
  c->Brush()->SetColor(0x30D0FF);
  c->Pen()->SetColor(0x30D0FF);
  c->Ellipse(60 * k, 8 * k, 84 * k, 32 * k);
  const std::string path = dir + (k == 1 ? "/card_photo.jpg" : "/card_photo_large.jpg");
  photo.SaveToFile(path);
  return path;
}

// A list of records and the card window placed over it.
struct CardList {
  struct Col {
    const char *name, *caption;
    int width;
    unsigned flags;
    int cardWidth = -1, cardHeight = -1;  // below 0: as the list shows the column
  };
  TForm main{Application};
  TStringGridEx* grid;
  CCapInfoList columns;
  CStringsList* rows = new CStringsList;
  Folder folder;
  std::unique_ptr<TCardDlg> dlg;

  CardList(const std::vector<Col>& cols, const std::vector<std::vector<AnsiString>>& records) {
    for (size_t i = 0; i < cols.size(); ++i) {
      auto* c = new CCapInfo;
      c->Name = cols[i].name;
      c->Caption = Utf8ToSjis(cols[i].caption);
      c->Width = cols[i].width;
      c->Flags = cols[i].flags;
      c->CardWidth = cols[i].cardWidth;
      c->CardHeight = cols[i].cardHeight;
      c->Position = static_cast<int>(i);
      columns.Add(c);
    }
    columns.Rows = rows;
    for (const auto& record : records) {
      auto* row = new TStringList;
      for (const AnsiString& v : record) row->Add(v);
      rows->Add(row);
    }
    grid = new TStringGridEx(&main);
    grid->SetParent(&main);
    grid->SetColCount(static_cast<int>(cols.size()));
    grid->SetRowCount(static_cast<int>(records.size()) + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < grid->ColCount(); ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    for (int r = 1; r < grid->RowCount(); ++r) grid->SetObjects(0, r, reinterpret_cast<void*>(intptr_t(r - 1)));
  }
  // Opens the window on the list.
  void Bind() {
    dlg = std::make_unique<TCardDlg>(Application);
    dlg->SetSource(&folder, grid, &columns, rows);
    dlg->SetBounds(60, 60, 520, 420);
  }
  ~CardList() {
    dlg.reset();
    delete rows;
  }
};

// The members' list: six records with a barcode and a picture (made k times the size of its
// field's box).
struct Members : CardList {
  explicit Members(const std::string& dir, int k = 1) : CardList(Columns(), Records(MakePhoto(dir, k))) {
    columns.GetItem(5)->Type = 1;
    columns.GetItem(5)->Alignment = 2;
    Bind();
  }
  static std::vector<Col> Columns() {
    return {{"m.name", "氏名", 160, 0x80},           {"m.kana", "フリガナ", 160, 0x80},
            {"m.address", "住所", 260, 0x80, 260, 52}, {"m.code", "会員番号", 160, 0x100},
            {"m.photo", "写真", 96, 0x200, 96, 72},     {"m.points", "ポイント", 80, CI_THOUSANDS | 0x80}};
  }
  static std::vector<std::vector<AnsiString>> Records(const std::string& photo) {
    const char* people[][4] = {{"山田 太郎", "ヤマダ タロウ", "東京都千代田区丸の内 1-2-3\n表ソ能ビル 5F", "20240511"},
                               {"佐藤 花子", "サトウ ハナコ", "大阪府大阪市北区梅田 2-4-9", "20240512"},
                               {"鈴木 一郎", "スズキ イチロウ", "福岡県福岡市中央区天神 1-1", "20240513"},
                               {"高橋 次郎", "タカハシ ジロウ", "札幌市中央区北一条西 2", "20240514"},
                               {"田中 三郎", "タナカ サブロウ", "名古屋市中区栄 3-5-1", "20240515"},
                               {"伊藤 四郎", "イトウ シロウ", "仙台市青葉区本町 1-1-1", "20240516"}};
    std::vector<std::vector<AnsiString>> out;
    for (size_t r = 0; r < std::size(people); ++r) {
      std::vector<AnsiString>& row = out.emplace_back();
      for (const char* v : people[r]) row.push_back(Utf8ToSjis(v));
      row.push_back(photo);
      row.push_back(IntToStr(12345 * static_cast<int>(r + 1)));
    }
    return out;
  }
};

// An access log's requests, with their English headings and a long request in a field widened
// for it, one line high.
struct Requests : CardList {
  Requests() : CardList(Columns(), Records()) { Bind(); }
  static std::vector<Col> Columns() {
    return {{"a.host", "Host", 120, 0x80},
            {"a.identity", "Identity", 60, 0x80},
            {"a.request", "Request", 300, 0x80, 300, 20},
            {"a.status", "Status", 60, 0x80},
            {"a.referrer", "Referrer", 200, 0x80},
            {"a.agent", "User-Agent", 200, 0x80}};
  }
  static std::vector<std::vector<AnsiString>> Records() {
    std::vector<std::vector<AnsiString>> out;
    for (int r = 0; r < 6; ++r)
      out.push_back({Format("192.168.0.%d", 10 + r), "-",
                     Format("GET /presentations/logstash-monitorama-2013/images/kibana-search-%d.png HTTP/1.1", r),
                     "200", "http://semicomplete.com/presentations/logstash-monitorama-2013/",
                     "Mozilla/5.0 (X11; Linux x86_64)"});
    return out;
  }
};

// Each member's number 25 digits long, shown as a bar code, its box (and the points' after it)
// placed as given: left, top, width, height of the number, the next field's and the points'.
void GiveCodes(Members& m, const char* settings, const int (&places)[3][4]) {
  m.folder.settings = settings;
  for (int i = 0; i < 3; ++i) {
    CCapInfo* c = m.columns.GetItem(3 + i);
    c->CardLeft = places[i][0];
    c->CardTop = places[i][1];
    c->CardWidth = places[i][2];
    c->CardHeight = places[i][3];
  }
  for (int r = 0; r < m.rows->Count(); ++r) m.rows->Row(r)->SetString(3, Format("88%021d%02d", r + 1, r + 7));
}

// The numbers in a box beside the points; printed one card across the page, so that its slot
// holds it.
void GiveLongCodes(Members& m) {
  GiveCodes(m, "10,10,10,10,0,100,1,3,0,1", {{16, 150, 200, 48}, {-1, -1, -1, -1}, {290, 150, 80, 20}});
}

// The numbers in a box wide enough for them, printed three cards across the page (縦分割 3): the
// card's place on the paper is narrower than the box, which would cut the codes.
void GiveCutCodes(Members& m) {
  GiveCodes(m, "10,10,10,10,0,100,3,3,0,1", {{16, 150, 360, 48}, {-1, -1, -1, -1}, {16, 210, 80, 20}});
}

std::string DirOf(const std::string& file) {
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? "." : file.substr(0, slash);
}

}  // namespace

bool ShotCardWindow(const std::string& file) {
  Members m(DirOf(file));
  return SaveFormPicture(m.dlg.get(), file);
}

bool ShotCardWindowDesign(const std::string& file) {
  Members m(DirOf(file));
  m.dlg->Show();
  m.dlg->OpeDesign->Execute();
  TCvCardDesignBox* design = m.dlg->CardBox()->DesignBox();
  if (!design) return false;
  TCvCardMemo* address = m.dlg->CardBox()->Columns()->Items(2)->Memo();
  const int x = address->Left() + 20, y = address->Top() + 10;
  design->PressMouse(mbLeft, ssLeft, x, y);
  design->ReleaseMouse(mbLeft, 0, x, y);
  return SaveFormPicture(m.dlg.get(), file);
}

bool ShotCardPreview(const std::string& file) { return ShotCardPrint(file, 100, false); }

namespace {

// The cards in the print preview at a scale, saved as a picture or printed from it into a PDF.
// Asked whether to print barcodes that do not fit, the user says yes, or with a question file
// saves the question there and says no.
bool PrintCards(CardList& m, const std::string& file, int scale, bool pdf, const std::string* question = nullptr) {
  m.dlg->Show();
  bool saved = false;
  auto before = Application->ModalHandler;
  Application->ModalHandler = [&](TForm* form) {
    if (auto* box = dynamic_cast<TCvMessageDlg*>(form)) {
      if (question) SaveFormPicture(box, *question);
      box->SetModalResult(question ? mrCancel : mrOk);
      return;
    }
    if (auto* preview = dynamic_cast<TPreviewForm*>(form)) {
      preview->SetBounds(0, 0, 860, 760);
      TStrings* scales = preview->ScaleBox->Items();
      for (int i = 0; i < scales->Count(); ++i)
        if ((*scales)[i] == Format("%d%%", scale) && i != preview->ScaleBox->ItemIndex()) preview->ScaleBox->UserSelect(i);
      if (pdf) {
        preview->PrintBtn->Click();
        std::error_code error;
        saved = std::filesystem::file_size(file, error) > 0 && !error;
      } else {
        saved = SaveFormPicture(preview, file);
      }
    } else if (auto* print = dynamic_cast<TPrintDialogForm*>(form)) {
      print->ChooseFile(file);
      PressDialogButton(print, false);
      return;
    }
    form->SetModalResult(mrCancel);
  };
  m.dlg->OpePrint->Execute();
  Application->ModalHandler = before;
  return saved;
}

}  // namespace

bool ShotCardPrint(const std::string& file, int scale, bool pdf) {
  Members m(DirOf(file));
  return PrintCards(m, file, scale, pdf);
}

bool ShotRequestCardPrint(const std::string& file) {
  Requests m;
  return PrintCards(m, file, 80, true);
}

bool ShotCardLongBarcode(const std::string& file) {
  Members m(DirOf(file));
  GiveLongCodes(m);
  return SaveFormPicture(m.dlg.get(), file);
}

bool ShotCardLongBarcodeDesign(const std::string& file) {
  Members m(DirOf(file));
  GiveLongCodes(m);
  m.dlg->Show();
  m.dlg->OpeDesign->Execute();
  return m.dlg->CardBox()->DesignBox() && SaveFormPicture(m.dlg.get(), file);
}

namespace {

// The question printing asks about bar codes, saved as a picture and answered no.
bool DeclinedQuestion(Members& m, const std::string& file, int scale) {
  const std::string pdf = DirOf(file) + "/declined.pdf";
  const bool printed = PrintCards(m, pdf, scale, true, &file);
  return !printed && std::filesystem::exists(file);
}

}  // namespace

// Printing at half size, where the members' numbers fit the window but not the paper.
bool ShotCardPrintBarcodeWarning(const std::string& file) {
  Members m(DirOf(file));
  return DeclinedQuestion(m, file, 50);
}

bool ShotCardLongBarcodePrint(const std::string& file) {
  Members m(DirOf(file));
  GiveLongCodes(m);
  return PrintCards(m, file, 100, true);
}

bool ShotCardLargePhoto(const std::string& file) {
  Members m(DirOf(file), 10);
  return SaveFormPicture(m.dlg.get(), file);
}

bool ShotCardLargePhotoPrint(const std::string& file) {
  Members m(DirOf(file), 10);
  m.columns.GetItem(2)->CardWidth = 420;  // the address wider than a card's slot
  return PrintCards(m, file, 100, true);
}

bool ShotCardCutBarcodePreview(const std::string& file) {
  Members m(DirOf(file));
  GiveCutCodes(m);
  return PrintCards(m, file, 100, false);
}

bool ShotCardCutBarcodeWarning(const std::string& file) {
  Members m(DirOf(file));
  GiveCutCodes(m);
  return DeclinedQuestion(m, file, 100);
}

bool ShotCardCutBarcodePrint(const std::string& file) {
  Members m(DirOf(file));
  GiveCutCodes(m);
  return PrintCards(m, file, 100, true);
}

// The members' numbers in a box just wide enough for their bars on paper at half size (146 narrow
// elements of at least 5 dots at 600 dots an inch: 730 dots, 234 pixels of the card at 50 %),
// one card across the page so that its place holds the box at twice the size too: the preview
// shows them as bars at 50 % and at 200 %, as the paper gets them.
bool ShotCardFittingBarcodePreview(const std::string& file, int scale) {
  Members m(DirOf(file));
  m.folder.settings = "10,10,10,10,0,100,1,2,0,1";
  CCapInfo* code = m.columns.GetItem(3);
  code->CardLeft = 16;
  code->CardTop = 150;
  code->CardWidth = 236;
  code->CardHeight = 48;
  return PrintCards(m, file, scale, false);
}
