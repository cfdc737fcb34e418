// What the main window's parts share: tree node paths, the node that shows a folder, the column
// names of a node's folder, and copies of menu items.
#include "folderdlgs/CondUnit.h"
#include "mainwin/MenuClone.h"
#include "mainwin/NodePath.h"
#include "platform/ComCtrls.h"
#include "platform/Menus.h"
#include "tests/mainwin/MainWindowTestSupport.h"

namespace {

// A tree view over run-time nodes of folders, as the main window shows them.
class ShownTree {
 public:
  // The view is made with the form as its owner and parent, and its nodes carry CDbFolder objects
  // the way the main window's tree does.
  ShownTree() : form(Application), view(new TTreeView(&form)) { view->SetParent(&form); }
  // Each node gets a new CDbFolder made with a null argument and pointing at folder, kept in
  // nodes, and stored as the tree item's data object; a node without one (AddChild) is the case
  // the tests check against.
  TTreeNode* Add(TTreeNode* parent, CRuleFolder* folder, const char* text = nullptr) {
    auto* node = new CDbFolder(nullptr);
    node->Folder = folder;
    nodes.Add(node);
    // The caption is taken in this order: the given UTF-8 text, then the folder's name, then "?"
    // for a null folder. For example, Add(nt, values, "A") shows "A" although the folder is named
    // "値".
    const AnsiString caption = text ? Utf8ToSjis(text) : folder ? folder->Name : AnsiString("?");
    return view->Items()->AddChildObject(parent, caption, node);
  }
  // form must stay declared before view, because the initializer list passes &form to the view's
  // constructor and members are built in declaration order.
  TForm form;
  TTreeView* view;
  CDbFolderList nodes;
};

// Builds the rule-folder hierarchy on its own, apart from the tree nodes, converting the UTF-8
// name to Shift JIS and registering the new folder with its parent.
CRuleFolder* Child(CRuleFolder* parent, const char* name) {
  auto* folder = new CRuleFolder(parent);
  folder->Name = Utf8ToSjis(name);
  parent->AddChild(folder);
  return folder;
}

}  // namespace

TEST(NodePath, PathsFromTheTop) {
  CTopRuleFolder root;
  CRuleFolder* a = Child(&root, "表");
  CRuleFolder* b = Child(a, "条件");
  ShownTree tree;
  TTreeNode* top = tree.Add(nullptr, &root);
  TTreeNode* na = tree.Add(top, a);
  TTreeNode* nb = tree.Add(na, b);
  // A null node gives an empty path, and every other path starts with a slash and names each level
  // from the top down.
  EXPECT_EQ(NodePathText(nullptr), "");
  EXPECT_EQ(NodePathText(top), "/Cindervault");
  EXPECT_EQ(SjisToUtf8(NodePathText(na)), "/Cindervault/表");
  EXPECT_EQ(SjisToUtf8(NodePathText(nb)), "/Cindervault/表/条件");
  EXPECT_EQ(NodeRuleFolder(nb), b);
  EXPECT_EQ(NodeRuleFolder(nullptr), nullptr);
  // A node without a data object and a node whose CDbFolder has a null folder both map to no
  // folder.
  TTreeNode* bare = tree.view->Items()->AddChild(top, "bare");
  EXPECT_EQ(NodeRuleFolder(bare), nullptr);
  EXPECT_EQ(NodeRuleFolder(tree.Add(top, nullptr)), nullptr);
}

TEST(NodePath, FindsTheNodeOfAFolder) {
  CTopRuleFolder root;
  CRuleFolder* table = Child(&root, "表");
  CRuleFolder* values = Child(table, "値");  // shown once per value, as an enumeration is
  CRuleFolder* below = Child(values, "下");
  CRuleFolder* hidden = Child(table, "未展開");
  ShownTree tree;
  TTreeNode* top = tree.Add(nullptr, &root);
  TTreeNode* nt = tree.Add(top, table);
  TTreeNode* first = tree.Add(nt, values, "A");
  TTreeNode* second = tree.Add(nt, values, "B");
  TTreeNode* underFirst = tree.Add(first, below);
  TTreeNode* underSecond = tree.Add(second, below);

  EXPECT_EQ(FindNodeOfFolder(table, nt), nt);
  EXPECT_EQ(FindNodeOfFolder(values, top), second);  // children are searched from the last
  EXPECT_EQ(FindNodeOfFolder(below, first), underFirst);
  // hidden has a folder but was never given a node, so the search finds nothing.
  EXPECT_EQ(FindNodeOfFolder(hidden, top), nullptr);
  EXPECT_EQ(FindNodeOfFolder(table, nullptr), nullptr);

  // The walk goes from the root through 表 and 値 to 下. At 値 two nodes qualify and the later one,
  // second, is taken, so the result is underSecond and not underFirst.
  EXPECT_EQ(FindNodeOfFolderPath(below, top), underSecond);
  EXPECT_EQ(FindNodeOfFolderPath(&root, top), top);
  EXPECT_EQ(FindNodeOfFolderPath(hidden, top), nullptr);
  EXPECT_EQ(FindNodeOfFolderPath(nullptr, top), nullptr);
  EXPECT_EQ(FindNodeOfFolderPath(below, nt), nullptr);  // the walk starts at the root folder

  // A folder outside the tree shown.
  CTopRuleFolder other;
  // The folder's chain leads to another root, which no node of this tree shows.
  EXPECT_EQ(FindNodeOfFolderPath(Child(&other, "x"), top), nullptr);
}

TEST(NodePath, ColumnNamesOfTheNodesFolder) {
  FolderTree tree;
  CRuleFolderTbl* table = tree.AddTable("T", {"a", "b"});
  table->CapInfoList->Clear();
  // The table's own column list is replaced by four columns, two from T, one from U and one from
  // Tx.
  for (CCapInfo* c : {Column("T.a"), Column("T.b", false), Column("U.c"), Column("Tx.d")}) table->CapInfoList->Add(c);
  CRuleFolder* below = Child(table, "below");
  ShownTree shown;
  TTreeNode* top = shown.Add(nullptr, &tree.root);
  TTreeNode* node = shown.Add(shown.Add(top, table), below);
  auto names = [](TTreeNode* n) {
    std::string joined;
    for (const TCondColumn& c : ComparisonColumns(NodeRuleFolder(n))) joined += (joined.empty() ? "" : ",") + c.Shown;
    return joined;
  };
  // The node of below, a child of the table folder, yields the table's columns. Columns of T lose
  // the "T." prefix, while "Tx.d" keeps its prefix, so the match is on the whole table name and
  // not on a leading string.
  EXPECT_EQ(names(node), "a,b,U.c,Tx.d");
  EXPECT_EQ(names(top), "");  // the root has no display columns
  EXPECT_EQ(names(nullptr), "");
}

TEST(MenuClone, CopiesWithAndWithoutAction) {
  TForm form(Application);
  TAction action(&form);
  action.SetCaption("action");
  action.SetEnabled(false);
  action.SetChecked(true);
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  std::vector<intptr_t> clicked;
  // The handler records the sender's Tag, so it tells which item the click reached, the copy
  // bearing the copied tag.
  const TNotifyEvent click = [&](TObject* sender) { clicked.push_back(static_cast<TMenuItem*>(sender)->Tag); };

  TMenuItem bound(&form);
  bound.SetAction(&action);
  bound.Default = true;
  bound.Tag = 7;
  bound.HelpContext = 3;
  TMenuItem target(&form);
  target.SetCaption("mine");
  // With an action bound, caption, enabled and checked follow the action, so "mine" becomes
  // "action".
  CopyMenuItemProps(&target, &bound);
  EXPECT_EQ(target.Action(), &action);
  EXPECT_EQ(target.Caption(), "action");
  EXPECT_FALSE(target.Enabled);
  EXPECT_TRUE(target.Default);
  EXPECT_TRUE(target.Checked);
  EXPECT_EQ(target.Tag, 7);
  EXPECT_EQ(target.HelpContext, 0);  // only without an action

  TMenuItem plain(&form);
  plain.SetCaption(SJ("表作成"));
  plain.Tag = 1;
  plain.Enabled = false;
  plain.Visible = false;
  plain.ShortCut = ShortCut('N', ssCtrl);
  plain.HelpContext = 9;
  plain.OnClick = click;
  TMenuItem copy(&form);
  CopyMenuItemProps(&copy, &plain);
  EXPECT_EQ(copy.Action(), nullptr);
  EXPECT_EQ(copy.Caption(), SJ("表作成"));
  EXPECT_FALSE(copy.Enabled);
  EXPECT_FALSE(copy.Visible);
  EXPECT_EQ(copy.ShortCut, plain.ShortCut);
  EXPECT_EQ(copy.HelpContext, 9);
  // The copy took plain's disabled state, so it is switched on before the click.
  copy.Enabled = true;
  copy.Click();  // the handler came along, and learns which item was chosen
  EXPECT_EQ(clicked, std::vector<intptr_t>{1});
  // A copy made without an action leaves the action's handler untouched.
  EXPECT_EQ(runs, 0);
}

TEST(MenuClone, ClonesSubmenusWithTheSourcesOwner) {
  TForm form(Application);
  TPopupMenu menu(&form);
  std::vector<intptr_t> clicked;
  auto add = [&](TMenuItem* parent, const char* caption, int tag) {
    auto* item = new TMenuItem(&menu);
    item->SetCaption(caption);
    item->Tag = tag;
    item->OnClick = [&clicked](TObject* sender) { clicked.push_back(static_cast<TMenuItem*>(sender)->Tag); };
    parent->Add(item);
    return item;
  };
  TMenuItem* create = add(menu.Items(), "create", 1);
  add(create, "heading", 11);
  add(create, "condition", 12);
  add(menu.Items(), "-", 0);
  add(menu.Items(), "edit", 2);

  TPopupMenu shown(&form);
  for (int i = 0; i < menu.Items()->Count(); ++i) shown.Items()->Add(CloneMenuItem(menu.Items()->Items(i)));
  ASSERT_EQ(shown.Items()->Count(), 3);
  TMenuItem* clone = shown.Items()->Items(0);
  EXPECT_NE(clone, create);
  // Each clone is owned by the source item's owner, menu, not by the menu it is added to.
  EXPECT_EQ(clone->Owner(), &menu);
  ASSERT_EQ(clone->Count(), 2);
  EXPECT_EQ(clone->Items(1)->Caption(), "condition");
  // The "-" caption makes the copied item a separator.
  EXPECT_TRUE(shown.Items()->Items(1)->IsLine());
  clone->Items(1)->Click();
  shown.Items()->Items(2)->Click();
  // Clicks on the clones reach the original handlers, which see the clones' copied tags 12 and 2.
  EXPECT_EQ(clicked, (std::vector<intptr_t>{12, 2}));

  // Emptying the shown menu frees the clones and leaves the source whole.
  shown.Items()->Clear();
  EXPECT_EQ(create->Count(), 2);
  // After Clear the source menu again owns only its five original items, so the clones it owned
  // were freed.
  EXPECT_EQ(menu.ComponentCount(), 5);
}

// The top folder's own menu works when cloned into the tree's menu: its handler reads the tag.
TEST(MenuClone, TopFolderMenuSurvivesCloning) {
  CTopRuleFolder root;
  TPopupMenu* own = root.PopupFolderMenu();
  ASSERT_NE(own, nullptr);
  TForm form(Application);
  TPopupMenu shown(&form);
  for (int i = 0; i < own->Items()->Count(); ++i) shown.Items()->Add(CloneMenuItem(own->Items()->Items(i)));
  // Each clone is compared with its source on caption, tag, enabled state and whether it has a
  // click handler.
  for (int i = 0; i < own->Items()->Count(); ++i) {
    TMenuItem* a = own->Items()->Items(i);
    TMenuItem* b = shown.Items()->Items(i);
    EXPECT_EQ(b->Caption(), a->Caption());
    EXPECT_EQ(b->Tag, a->Tag);
    EXPECT_EQ(b->Enabled, a->Enabled);
    EXPECT_EQ(static_cast<bool>(b->OnClick), static_cast<bool>(a->OnClick));
  }
  // The clones are freed here, while root and the menu it returned still exist.
  shown.Items()->Clear();
}
