// The folder model on its own, with no dialogs registered: every question it would ask is answered
// as a cancelled dialog, and nothing is changed or written. (A dialog shown here would fail the
// test: no modal handler is installed.)
#include <gtest/gtest.h>

#include <memory>

#include "folders/FolderDialogs.h"
#include "foundation/StringsList.h"
#include "tests/folders/FolderTestSupport.h"

TEST(FolderModelWithoutDialogs, EveryQuestionIsCancelledAndChangesNothing) {
  FolderTree tree;
  CRuleFolderTbl* a = tree.AddTable("a", {"name"});
  CRuleFolderTbl* b = tree.AddTable("b", {"name"});
  tree.Insert("a", {{"name", "x"}});
  CRuleFolder* child = a->AddNewChild();
  child->CommandName = "cmd";
  child->Script = "setvalue(\"name\", \"y\")";
  child->Flags |= FOLDER_COMMAND_IN_MENU;
  CRuleFolder* changed = nullptr;
  tree.root.OnTreeChanged = a->OnTreeChanged = child->OnTreeChanged = [&](CRuleFolder* f) { changed = f; };
  const int modified = tree.root.GetModified();
  const AnsiString dataFile = a->DataFile;

  EXPECT_EQ(child->CreateChildFolder(2), 0);
  EXPECT_EQ(child->EditFolder(), 0);
  EXPECT_EQ(child->EditCapInfo(), 0);
  EXPECT_EQ(a->EditFolder(), 0);
  EXPECT_FALSE(tree.root.CreateTable());
  tree.root.MenuItemClick(2);  // the root's "編集"
  int stored = -1;
  EXPECT_TRUE(a->ImportFile(&stored, "", nullptr));
  EXPECT_EQ(stored, 0);

  // The confirmations of record work run no worker.
  std::unique_ptr<CCapInfoList> columns(Columns({Column("a.__REC__ID__", false), Column("a.name")}));
  CStringsList rows;
  auto* row = new TStringList;
  row->Add("1");
  row->Add("x");
  rows.Add(row);
  rows.ColumnList = columns.get();
  EXPECT_FALSE(child->RunCommand(1, columns.get(), &rows, 0, nullptr, true));
  std::unique_ptr<CDbFolder> nodeA(NodeFor(a, nullptr)), nodeB(NodeFor(b, nullptr));
  EXPECT_EQ(b->ConfirmDropRecords(DropInsert | DropMove, nodeB.get(), nodeA.get(), columns.get(), &rows, nullptr, "",
                                  nullptr, nullptr),
            0);
  TStringList names, values;
  names.Add("a.name");
  values.Add("z");
  EXPECT_EQ(a->ChangeRecords(columns.get(), &rows, nullptr, &names, &values, false), 0);

  EXPECT_EQ(changed, nullptr);
  EXPECT_EQ(tree.root.GetModified(), modified);
  EXPECT_EQ(tree.root.Children.Count(), 2);
  EXPECT_EQ(child->Children.Count(), 0);
  EXPECT_EQ(a->DataFile, dataFile);
  CDbFolder listA(nullptr), listB(nullptr);
  listA.Folder = a;
  listB.Folder = b;
  EXPECT_EQ(ListAll(listA, {&listA}), std::vector<std::string>{"1|x"});
  EXPECT_TRUE(ListAll(listB, {&listB}).empty());
}
