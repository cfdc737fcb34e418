// Records dragged from the list onto folders of the tree, as a user does it with the mouse: the
// drop asks or not, is confirmed in the confirm-and-run dialog, and the tables are read back
// through their own files.
#include "folderdlgs/CmdYesNoUnit.h"
#include "folders/RecordDrop.h"
#include "platform/Menus.h"
#include "query/RecSelect.h"
#include "tests/mainwin/MainWindowTestSupport.h"

namespace {

// Plays the user of the confirm-and-run dialog: runs it over the marked rows.
struct ConfirmUser {
  int dialogs = 0;
  std::string title, selected, count;
  void operator()(TForm* form) {
    if (LetListingFinish(form) || CloseAboutBox(form)) return;
    auto* d = dynamic_cast<TCmdYesNoDlg*>(form);
    ASSERT_NE(d, nullptr) << "unexpected dialog \"" << Show(form->Caption()) << "\"";
    ++dialogs;
    title = Show(d->Label1->Caption());
    selected = Show(d->RadioGroup1->Items()->Strings(1));
    EXPECT_EQ(d->RadioGroup1->ItemIndex(), 1);
    EXPECT_TRUE(PressButton(d, SJ("はい")));
    ASSERT_TRUE(PumpUntil([d] { return d->Thread == nullptr; }));
    count = Show(d->CountEdit->Text());
    EXPECT_TRUE(PressButton(d, SJ("閉じる")));
  }
};

// Marks the grid rows, then drags them from the first onto the tree node with the mouse and
// drops them there, Ctrl held at the release or not.
void DragRowsOnto(TTreeNode* node, std::initializer_list<int> marked, bool ctrl) {
  TStringGridEx* grid = FormMain->StringGridEx1;
  const int row = *marked.begin();
  // The grid's cursor stands on the row pressed, as after the user's click on it.
  grid->SetSelection(TGridRect{grid->FixedCols(), row, grid->ColCount() - 1, row});
  MarkRows(marked);
  const TRect cell = grid->CellRect(1, row);
  const int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
  const TRect text = node->DisplayRect(true);
  const TPoint over = grid->ScreenToClient(
      FormMain->TreeView1->ClientToScreen({(text.Left + text.Right) / 2, (text.Top + text.Bottom) / 2}));
  grid->PressMouse(mbLeft, ssLeft, x, y);
  grid->MoveMouse(ssLeft, x + 12, y);
  grid->MoveMouse(ssLeft, over.x, over.y);
  EXPECT_EQ(FormMain->TreeView1->DropTarget(), node) << "the drop was not accepted";
  grid->ReleaseMouse(mbLeft, ctrl ? ssCtrl : 0, over.x, over.y);
}

// The records of a table read from its file, as "a|b", in id order.
std::vector<std::string> Stored(WorkFolder& work, const AnsiString& table, const AnsiString& columns) {
  CDbHandle handle;
  EXPECT_TRUE(handle.AddTable(work.dir.File(table + ".kvr"), table));
  CRecSelect select(handle.GetRecFileList());
  std::vector<std::string> out;
  TStringList row;
  if (!select.ListStart(columns, table, "")) return {"ERROR"};
  while (select.Next(row)) {
    out.push_back(SjisToUtf8(AnsiString(Joined(row))));
    row.Clear();
  }
  return out;
}

}  // namespace

TEST_F(MainWindowTest, RecordsDraggedOntoFoldersAreRelatedMovedChangedAndCopied) {
  WorkFolder work;
  const AnsiString customers = SJ("顧客"), orders = SJ("注文"), archive = SJ("控え");
  work.Insert(customers, {{"name", SJ("佐藤")}, {"unit", SJ("総務")}, {"amount", "30"}});
  work.Insert(customers, {{"name", SJ("鈴木")}, {"unit", SJ("総務")}, {"amount", "45"}});
  // Orders refer to customers by name; the archive shares their columns.
  const AnsiString relation = customers + ".name";
  work.AddTable(orders, {"cust", "memo"}, {"cust", relation.c_str()});
  work.AddTable(archive, {"name", "unit", "amount:int", "note"});
  // The customers by unit: one node per unit found, whose condition names the unit.
  auto* units = new CRuleFolder(work.root.Children.Get(0));
  units->Name = SJ("部署別");
  units->Kind = FOLDER_ENUMERATION;
  units->EnumItem = customers + ".unit";
  work.root.Children.Get(0)->AddChild(units);
  ASSERT_TRUE(work.root.SaveFolderFile());
  work.WriteSettings("");
  // The about box opens on a timer after the start, whenever it falls.
  ModalHandlerScope about([](TForm* form) {
    if (LetListingFinish(form) || CloseAboutBox(form)) return;
    ADD_FAILURE() << "unexpected dialog \"" << Show(form->Caption()) << "\"";
  });
  StartedProgram program({work.Base()});

  // Listed: 山田, 佐藤, 鈴木 in grid rows 1 to 3; "amount" is shown, the id is hidden.
  ASSERT_EQ(ListAllRecords(TopLevelNode(customers)), 3);

  // (a) onto the related table: a new order per marked customer, carrying the customer's name.
  ConfirmUser relate;
  {
    ModalHandlerScope user(std::ref(relate));
    DragRowsOnto(TopLevelNode(orders), {2, 3}, false);
  }
  EXPECT_EQ(relate.dialogs, 1);
  EXPECT_EQ(relate.title, "処理「関連付いたレコードの作製」を実行します。");
  EXPECT_EQ(Stored(work, orders, "cust,memo"), (std::vector<std::string>{"佐藤|", "鈴木|"}));

  // (b) onto the unrelated archive, "移動" chosen in the popup: 鈴木 leaves the customers.
  ASSERT_EQ(ListAllRecords(TopLevelNode(customers)), 3);
  int popups = 0;
  OnDropPopup = [&](TPopupMenu* menu) {
    ++popups;
    for (int i = 0; i < menu->Items()->Count(); ++i)
      if (menu->Items()->Items(i)->Caption() == SJ("移動")) menu->Items()->Items(i)->Click();
  };
  ConfirmUser move;
  {
    ModalHandlerScope user(std::ref(move));
    DragRowsOnto(TopLevelNode(archive), {3}, false);
  }
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(move.selected, "選択　　   1件");
  EXPECT_EQ(move.count, "1");
  EXPECT_EQ(move.dialogs, 1);
  EXPECT_EQ(move.title, "処理「レコードの移動」を実行します。");
  EXPECT_EQ(Stored(work, customers, "name,unit,amount"),
            (std::vector<std::string>{"山田|営業|120", "佐藤|総務|30"}));
  EXPECT_EQ(Stored(work, archive, "name,unit,amount,note"), (std::vector<std::string>{"鈴木|総務|45|"}));

  // (c) onto the node of the unit 総務: 山田 moves there; then onto the folder "営業"
  // (unit = '営業', the column named without its table): 山田 and 佐藤 both join the sales unit.
  ASSERT_EQ(ListAllRecords(TopLevelNode(customers)), 2);
  TopLevelNode(customers)->Expand(false);
  // The unit nodes stand beside the folder "営業", after it.
  TTreeNode* general = NodeAt(SjisToUtf8(customers) + "/総務");
  ASSERT_NE(general, nullptr);
  ConfirmUser change;
  {
    ModalHandlerScope user(std::ref(change));
    DragRowsOnto(general, {1}, false);
  }
  EXPECT_EQ(change.title, "処理「内容の変更」を実行します。");
  EXPECT_EQ(Stored(work, customers, "name,unit,amount"),
            (std::vector<std::string>{"山田|総務|120", "佐藤|総務|30"}));
  ASSERT_EQ(ListAllRecords(TopLevelNode(customers)), 2);
  TTreeNode* sales = NodeAt(SjisToUtf8(customers) + "/営業");
  ASSERT_NE(sales, nullptr);
  {
    ModalHandlerScope user(std::ref(change));
    DragRowsOnto(sales, {1, 2}, false);
  }
  EXPECT_EQ(change.dialogs, 2);
  EXPECT_EQ(Stored(work, customers, "name,unit,amount"),
            (std::vector<std::string>{"山田|営業|120", "佐藤|営業|30"}));

  // (d) with Ctrl onto the archive: copied without asking, into records with ids of their own.
  ASSERT_EQ(ListAllRecords(TopLevelNode(customers)), 2);
  ConfirmUser copy;
  {
    ModalHandlerScope user(std::ref(copy));
    DragRowsOnto(TopLevelNode(archive), {1, 2}, true);
  }
  OnDropPopup = nullptr;
  EXPECT_EQ(popups, 1);
  EXPECT_EQ(copy.title, "処理「レコードの複写」を実行します。");
  EXPECT_EQ(Stored(work, customers, "name,unit,amount"),
            (std::vector<std::string>{"山田|営業|120", "佐藤|営業|30"}));
  EXPECT_EQ(Stored(work, archive, "name,unit,amount"),
            (std::vector<std::string>{"鈴木|総務|45", "山田|営業|120", "佐藤|営業|30"}));
  const std::vector<std::string> ids = Stored(work, archive, "__REC__ID__");
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
  // The list shows the customers afresh after every drop.
  EXPECT_EQ(FormMain->ListRows->Count(), 2);
}
