// The names a user reads for a table's columns, in every window that lists or heads them, through
// the real windows: the program keeps names of its own ("__REC__ID__" for a record's id,
// "__拡張項目__" for the extended items' table) that no list or label shows.
#include <string>
#include <vector>

#include "folderdlgs/CapEditForm.h"
#include "folderdlgs/CondUnit.h"
#include "folderdlgs/FolExpLogUnit.h"
#include "folders/DbFolder.h"
#include "foundation/CvMessageUnit.h"
#include "mainwin/CsvWrite.h"
#include "query/SumColUnit.h"
#include "tests/mainwin/SummaryColumnUser.h"
#include "tests/support/RecordingCanvas.h"
#include "views/CardUnit.h"
#include "views/DetailCapUnit.h"
#include "views/SumCardUnit.h"

namespace {

// The work folder's customers, whose display columns hold the record id unseen first (as a table
// folder gets it from its table) and an extended item, summarised by unit with the sum of the
// amounts.
class CustomerColumns : public WorkFolder {
 public:
  CustomerColumns() {
    auto* customers = static_cast<CRuleFolderTbl*>(root.Children.Get(0));
    customers->CapInfoList->Add(ExtendedItem(SJ("税込"), "$(amount)"));
    CCapInfo* key = Column(SJ("顧客.unit"), true, SJ("部署"));
    key->GroupKey = true;
    CCapInfo* sum = Column(SJ("顧客.amount"), true, SJ("金額"));
    sum->Aggregate = 4;
    customers->SumCapInfoList->Add(key);
    customers->SumCapInfoList->Add(sum);
    EXPECT_TRUE(root.SaveFolderFile());
    WriteSettings("");
  }
};

// What the user reads in each window, as "window: text" (UTF-8), gathered as the windows show.
class Reader {
 public:
  std::vector<std::string> read;
  // In 表示書式設定, the record id is checked and "更新" pressed.
  bool showRecordId = false;

  void Note(const char* where, const AnsiString& text) { read.push_back(std::string(where) + ": " + SjisToUtf8(text)); }
  void NoteAll(const char* where, TStrings* items) {
    for (int i = 0; i < items->Count(); ++i) Note(where, (*items)[i]);
  }
  // The diagram's boxes as they are drawn, each box's pieces one after another.
  void NoteDiagram(const char* where, TFlowBox* diagram) {
    TRecordingCanvas canvas;
    canvas.Font()->SetPixelSize(12);
    diagram->PaintNodes(&canvas);
    std::vector<std::pair<TRect, AnsiString>> boxes;
    for (const auto& op : canvas.Ops)
      if (op.kind == TRecordingCanvas::opRoundRect) boxes.push_back({op.rect, AnsiString()});
    for (const auto& op : canvas.Ops)
      for (auto& [box, text] : boxes)
        if (op.kind == TRecordingCanvas::opText && box.Contains(op.rect.Left, op.rect.Top)) text += op.text;
    for (const auto& [box, text] : boxes) Note(where, text);
  }

  void Play(TForm* form) {
    if (CloseAboutBox(form) || LetListingFinish(form)) return;
    if (auto* d = dynamic_cast<TFormCapEdit*>(form)) return DisplayFormat(d);
    if (auto* d = dynamic_cast<TSumColDlg*>(form)) {
      NoteAll("集計カラム", d->DbNameCBox->Items());
      Note("集計カラム", d->DbNameCBox->Text());
      Note("集計カラム", d->NameEdit->Text());
      PressButton(d, SJ("キャンセル"));
      return;
    }
    if (auto* d = dynamic_cast<TCondDlg*>(form)) {
      NoteAll("検索条件", d->ComboBox1->Items());
      Note("検索条件", d->ComboBox1->Text());
      // Where the record id is offered, a comparison on it goes into the diagram.
      const int id = d->ComboBox1->Items()->IndexOf(SJ("レコード番号"));
      if (id < 0) {
        PressButton(d, SJ("キャンセル"));
        return;
      }
      d->ComboBox1->UserSelect(id);
      d->Edit2->SetText("1");
      d->RadioGroup2->SetItemIndex(1);
      PressButton(d, "OK");
      return;
    }
    if (auto* d = dynamic_cast<TFolLogiDlg*>(form)) {
      NoteAll(d->ComboBox1->Visible() ? "列挙項目" : "条件フォルダ", d->ComboBox1->Items());
      if (d->ComboBox1->Visible()) Note("列挙項目", d->ComboBox1->Text());
      d->MenuItem2->Click();  // "AND条件追加": the comparison dialog of the diagram
      NoteDiagram(d->ComboBox1->Visible() ? "列挙時条件図" : "検索条件図", d->FlowBox);
      PressButton(d, SJ("閉じる"));
      return;
    }
    if (auto* d = dynamic_cast<TCvMessageDlg*>(form)) {
      if (d->Caption() == SJ("作成の確認")) {  // a folder given a comparison is not made
        PressButton(d, SJ("いいえ(&N)"));
        return;
      }
    }
    if (auto* d = dynamic_cast<TSumCardDlg*>(form)) {
      d->OpeEditCap->Execute();
      d->OpeClose->Execute();
      return;
    }
    if (auto* d = dynamic_cast<TDetailCapDlg*>(form)) {
      NoteAll("詳細表示", d->CheckListBox1->Items());
      d->SetModalResult(mrCancel);
      return;
    }
    if (form == CardDlg) {
      TCvCardColumns* fields = CardDlg->CardBox()->Columns();
      for (int i = 0; i < fields->Count(); ++i) Note("カード", fields->Items(i)->Caption());
      CardDlg->OpeClose->Execute();
      return;
    }
    if (auto* d = dynamic_cast<TCsvWriteDlg*>(form)) {
      d->RadioGroup1->SetItemIndex(0);
      d->Edit1->SetText(exportFile);
      PressButton(d, "OK");
      return;
    }
    ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
    form->SetModalResult(mrCancel);
  }

  std::string exportFile;

 private:
  void DisplayFormat(TFormCapEdit* d) {
    TStrings* entries = d->CheckListBox1->Items();
    for (int i = 0; i < entries->Count(); ++i) {
      Note("表示書式設定", (*entries)[i]);
      d->CheckListBox1->SetItemIndex(i);
      d->CheckListBox1Click(d->CheckListBox1);
      Note("表示書式設定 項目名", d->Edit1->Text());
      Note("表示書式設定 見出し名", d->Edit2->Text());
    }
    NoteAll("表示書式設定 他の表", d->ComboBox1->Items());
    for (int k = 0; k < d->ComboBox1->Items()->Count(); ++k) {
      d->ComboBox1->UserSelect(k);
      NoteAll("表示書式設定 他の表", d->ListBox1->Items());
    }
    if (showRecordId) {
      const int id = entries->IndexOf(SJ("レコード番号"));
      EXPECT_GE(id, 0);
      if (id >= 0) d->CheckListBox1->SetChecked(id, true);
      PressButton(d, SJ("更新"));
    }
    PressButton(d, SJ("閉じる"));
  }
};

std::string Lines(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) out += t + "\n";
  return out;
}

// Goes through every window that lists or heads the customers' columns.
void ReadEveryWindow(Reader& reader, const std::string& exportFile) {
  TFormMain* form = FormMain;
  TStringGridEx* grid = form->StringGridEx1;
  ASSERT_EQ(ListAllRecords(TopLevelNode(SJ("顧客"))), 1);
  for (int c = 0; c < grid->ColCount(); ++c) reader.Note("一覧", grid->Cells(c, 0));
  const TRect heading = grid->CellRect(0, 0);
  const int x = (heading.Left + heading.Right) / 2, y = (heading.Top + heading.Bottom) / 2;
  grid->PressMouse(mbLeft, ssLeft, x, y);
  grid->ReleaseMouse(mbLeft, 0, x, y);
  reader.Note("ソート", form->StatusBar1->Panels()->Items(2)->Text());

  reader.exportFile = exportFile;
  MarkRows({1});
  form->OpeCsv->Execute();
  const std::string csv = ReadFileBytes(exportFile);
  reader.Note("CSV出力", csv.substr(0, csv.find_first_of("\r\n")));

  for (TAction* command : {form->FolEditCapInfo, form->FolCreate3, form->FolCreate2}) {
    RightClick(TopLevelNode(SJ("顧客")));  // the tree's popup menu, on the table's folder
    command->Execute();
  }
  form->FlowAnd->Execute();
  reader.NoteDiagram("主画面の検索条件図", form->DiagramBox);
  ASSERT_TRUE(ChooseOperation("カード表示"));

  form->TabControl1->UserSelect(1);
  RightClickSummaryHeading(0);
  ASSERT_TRUE(ChooseSummaryItem("カラム挿入"));
  ASSERT_TRUE(ChooseOperation("カード表示"));
  form->TabControl1->UserSelect(0);
}

}  // namespace

// Every window that lists the columns (the list and its sort, the export, 表示書式設定, a new
// enumeration or condition folder, the comparison dialogs, the cards, the summary's column and
// detail dialogs): none shows a name the program keeps for itself, where the record id stands
// unseen among the columns, nor once the user shows it in 表示書式設定 without naming it. Then it
// is headed "レコード番号" everywhere, and the folder keeps it as it was stored.
TEST_F(MainWindowTest, NoWindowShowsTheProgramsOwnNamesOfColumns) {
  CustomerColumns work;
  StartedProgram program({work.Base()});
  FormMain->Timer1->SetEnabled(false);
  for (bool idShown : {false, true}) {
    SCOPED_TRACE(idShown ? "the record id shown" : "the record id unseen");
    Reader reader;
    ModalHandlerScope scope([&](TForm* f) { reader.Play(f); });
    ReadEveryWindow(reader, work.dir.File(idShown ? "shown.csv" : "unseen.csv"));
    for (const std::string& text : reader.read) EXPECT_EQ(text.find("__"), std::string::npos) << text;
    for (const char* where : {"一覧", "表示書式設定", "集計カラム", "検索条件", "カード", "詳細表示", "列挙項目"})
      EXPECT_NE(std::find_if(reader.read.begin(), reader.read.end(),
                             [&](const std::string& t) { return t.rfind(where, 0) == 0; }),
                reader.read.end())
          << where << " was not read";
    if (!idShown) {
      Reader shower;
      shower.showRecordId = true;
      ModalHandlerScope showing([&](TForm* f) { shower.Play(f); });
      RightClick(TopLevelNode(SJ("顧客")));
      FormMain->FolEditCapInfo->Execute();
      continue;
    }
    for (const char* shown : {"一覧: レコード番号", "ソート: ソート: レコード番号△", "CSV出力: レコード番号,name,unit,amount,税込",
                              "検索条件: レコード番号", "集計カラム: 顧客.レコード番号", "カード: レコード番号",
                              "列挙時条件図: レコード番号 が 1 と等しい", "検索条件図: レコード番号 が 1 と等しい",
                              "主画面の検索条件図: レコード番号 が 1 と等しい"})
      EXPECT_NE(std::find(reader.read.begin(), reader.read.end(), shown), reader.read.end())
          << shown << " in\n" << Lines(reader.read);
  }
  CCapInfoList* columns = static_cast<CDbFolder*>(TopLevelNode(SJ("顧客"))->Data)->Folder->CapInfoList;
  const int id = columns->IndexOfName(SJ("顧客.__REC__ID__"));
  ASSERT_GE(id, 0);
  EXPECT_TRUE(columns->GetItem(id)->Shown);
  EXPECT_EQ(columns->GetItem(id)->Caption, "__REC__ID__");
}
