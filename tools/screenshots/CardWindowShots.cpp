// The card window: a member's card with Japanese text, a barcode and a JPEG picture; the same
// card in "配置変え" with a field selected; and the cards in the print preview at two by three, at
// full size and at 80 %, and printed at 80 % into a PDF file from the preview's print button. A
// member's card whose 25-digit number stands as a bar code beside the points, on the window and
// printed into a PDF file.
#include <filesystem>
#include <memory>

#include "foundation/CapInfo.h"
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

// A small picture: a sky, a sun and a field, saved as JPEG.
std::string MakePhoto(const std::string& dir) {
  TBitmap photo;
  photo.SetSize(96, 72);
  TCanvas* c = photo.Canvas();
  c->Brush()->SetColor(0xF0C080);
  c->FillRect(Rect(0, 0, 96, 48));
  c->Brush()->SetColor(0x40A040);
  c->FillRect(Rect(0, 48, 96, 72));
  c->Brush()->SetColor(0x30D0FF);
  c->Pen()->SetColor(0x30D0FF);
  c->Ellipse(60, 8, 84, 32);
  const std::string path = dir + "/card_photo.jpg";
  photo.SaveToFile(path);
  return path;
}

// The members' list: six records; the window placed over it. With a long code, each member's
// number is 25 digits, shown as a bar code in a box stored beside the points.
struct Members {
  TForm main{Application};
  TStringGridEx* grid;
  CCapInfoList columns;
  CStringsList* rows = new CStringsList;
  Folder folder;
  std::unique_ptr<TCardDlg> dlg;

  explicit Members(const std::string& dir, bool longCode = false) {
    const std::string photo = MakePhoto(dir);
    struct Col {
      const char *name, *caption;
      int width;
      unsigned flags;
    } cols[] = {{"m.name", "氏名", 160, 0x80},
                {"m.kana", "フリガナ", 160, 0x80},
                {"m.address", "住所", 260, 0x80},
                {"m.code", "会員番号", 160, 0x100},
                {"m.photo", "写真", 96, 0x200},
                {"m.points", "ポイント", 80, CI_THOUSANDS | 0x80}};
    for (size_t i = 0; i < std::size(cols); ++i) {
      auto* c = new CCapInfo;
      c->Name = cols[i].name;
      c->Caption = Utf8ToSjis(cols[i].caption);
      c->Width = cols[i].width;
      c->Flags = cols[i].flags;
      c->Position = static_cast<int>(i);
      columns.Add(c);
    }
    columns.GetItem(5)->Type = 1;
    columns.GetItem(5)->Alignment = 2;
    columns.GetItem(2)->CardWidth = 260;
    columns.GetItem(2)->CardHeight = 52;
    columns.GetItem(4)->CardWidth = 96;
    columns.GetItem(4)->CardHeight = 72;
    columns.Rows = rows;
    const char* people[][4] = {{"山田 太郎", "ヤマダ タロウ", "東京都千代田区丸の内 1-2-3\n表ソ能ビル 5F", "20240511"},
                               {"佐藤 花子", "サトウ ハナコ", "大阪府大阪市北区梅田 2-4-9", "20240512"},
                               {"鈴木 一郎", "スズキ イチロウ", "福岡県福岡市中央区天神 1-1", "20240513"},
                               {"高橋 次郎", "タカハシ ジロウ", "札幌市中央区北一条西 2", "20240514"},
                               {"田中 三郎", "タナカ サブロウ", "名古屋市中区栄 3-5-1", "20240515"},
                               {"伊藤 四郎", "イトウ シロウ", "仙台市青葉区本町 1-1-1", "20240516"}};
    if (longCode) {
      folder.settings = "10,10,10,10,0,100,1,3,0,1";  // a card across the page: its slot holds it
      const int places[][4] = {{16, 150, 200, 48}, {-1, -1, -1, -1}, {290, 150, 80, 20}};
      for (int i = 0; i < 3; ++i) {
        CCapInfo* c = columns.GetItem(3 + i);
        c->CardLeft = places[i][0];
        c->CardTop = places[i][1];
        c->CardWidth = places[i][2];
        c->CardHeight = places[i][3];
      }
    }
    for (size_t r = 0; r < std::size(people); ++r) {
      auto* row = new TStringList;
      for (const char* v : people[r]) row->Add(Utf8ToSjis(v));
      if (longCode) row->SetString(3, Format("88%021d%02d", static_cast<int>(r + 1), static_cast<int>(r + 7)));
      row->Add(photo);
      row->Add(IntToStr(12345 * static_cast<int>(r + 1)));
      rows->Add(row);
    }
    grid = new TStringGridEx(&main);
    grid->SetParent(&main);
    grid->SetColCount(static_cast<int>(std::size(cols)));
    grid->SetRowCount(static_cast<int>(std::size(people)) + 1);
    grid->SetFixedRows(1);
    for (int c = 0; c < grid->ColCount(); ++c) grid->SetObjects(c, 0, columns.GetItem(c));
    for (int r = 1; r < grid->RowCount(); ++r) grid->SetObjects(0, r, reinterpret_cast<void*>(intptr_t(r - 1)));
    dlg = std::make_unique<TCardDlg>(Application);
    dlg->SetSource(&folder, grid, &columns, rows);
    dlg->SetBounds(60, 60, 520, 420);
  }
  ~Members() {
    dlg.reset();
    delete rows;
  }
};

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

bool ShotCardLongBarcode(const std::string& file) {
  Members m(DirOf(file), true);
  return SaveFormPicture(m.dlg.get(), file);
}

bool ShotCardPrint(const std::string& file, int scale, bool pdf, bool longCode) {
  Members m(DirOf(file), longCode);
  m.dlg->Show();
  bool saved = false;
  auto before = Application->ModalHandler;
  Application->ModalHandler = [&](TForm* form) {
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
