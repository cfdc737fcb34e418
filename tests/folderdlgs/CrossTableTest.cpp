/*
 * Tests cross-table support over a chain of three tables a → b → c. It covers building join paths
 * from each table folder's relations, and working out which joins a condition, an extended item or
 * a listed column needs. It also covers listing and looking up linked records, reading input
 * candidates in chunks, finding, spreading and computing extended items across sub-folders,
 * renaming and pruning columns in a subtree, and editing a table definition through modal dialogs.
 * Most queries go through Chain's empty sub-folder below a. ModalHandlerScope handlers answer each
 * dialog that the code under test opens.
 */
#include <gtest/gtest.h>

#include "folderdlgs/DataChkUnit.h"
#include "folderdlgs/EditTableUnit.h"
#include "folders/ExtendedItems.h"
#include "tests/folders/FolderTestSupport.h"

namespace {

// Tables a → b → c: a.bref refers to b.id, b.cref to c.id.
//   a: (1, b1) (2, b2) (3, b9)     b: (b1, c1, "one") (b2, c2, "two")     c: (c1, "O'Brien") (c2, "Smith")
struct Chain {
  // AddTable's third argument pairs a column with the column it refers to, so only a and b carry a
  // relation. Record (3, b9) of a refers to no b record.
  Chain() {
    a = tree.AddTable("a", {"id:int", "bref"}, {"bref", "b.id"});
    b = tree.AddTable("b", {"id", "cref", "label"}, {"cref", "c.id"});
    c = tree.AddTable("c", {"id", "name"});
    tree.Insert("a", {{"id", "1"}, {"bref", "b1"}});
    tree.Insert("a", {{"id", "2"}, {"bref", "b2"}});
    tree.Insert("a", {{"id", "3"}, {"bref", "b9"}});
    tree.Insert("b", {{"id", "b1"}, {"cref", "c1"}, {"label", "one"}});
    tree.Insert("b", {{"id", "b2"}, {"cref", "c2"}, {"label", "two"}});
    tree.Insert("c", {{"id", "c1"}, {"name", "O'Brien"}});
    tree.Insert("c", {{"id", "c2"}, {"name", "Smith"}});
    // Tests use this sub-folder of a to ask for joins and listings from a's side.
    below = a->AddNewChild();
  }
  FolderTree tree;
  CRuleFolderTbl *a, *b, *c;
  CRuleFolder* below;
};

std::vector<std::string> Texts(const TStrings& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// The listed rows cut to their first `columns` texts (the query adds the columns that only the
// joins name).
std::vector<std::string> Rows(CRuleFolder* folder, int columns) {
  // The node NodeFor creates is owned here and deleted once listed.
  CDbFolder* node = NodeFor(folder, nullptr);
  std::vector<std::string> rows = ListAll(*node, {node});
  delete node;
  for (std::string& row : rows) {
    size_t at = 0;
    // Each search after the first starts one past the previous bar, so the loop stops on the
    // columns-th bar. Example: with columns 3, "1|one|O'Brien|b1" finds bars at 1, 5 and 13 and is
    // cut to "1|one|O'Brien". A row without that many bars is left whole.
    for (int i = 0; i < columns && at != std::string::npos; ++i) at = row.find('|', at + (i > 0));
    if (at != std::string::npos) row.resize(at);
  }
  return rows;
}

}  // namespace

// MakeJoinPath lists the joins from the start table outward. CollectJoinConditions appends them
// from the target end first. A target equal to the start gives an empty path but still counts as
// found. An unknown target returns false and adds nothing, which is why the list still holds two.
TEST(CrossTable, JoinPathsFollowTheRelations) {
  Chain x;
  const AnsiString path = "a.bref = b.id AND b.cref = c.id";
  EXPECT_EQ(CRuleFolderTbl::MakeJoinPath(x.a, "c", nullptr), path);
  EXPECT_EQ(x.below->MakeJoinCondition_a("a", "c"), path);
  EXPECT_EQ(x.below->MakeJoinCondition("a", "b"), "a.bref = b.id");
  EXPECT_EQ(x.below->MakeJoinCondition("a", "c"), "");  // direct joins only
  // Relations are only followed outward from the folder that holds them, and c holds none.
  EXPECT_EQ(CRuleFolderTbl::MakeJoinPath(x.c, "a", nullptr), "");  // never against a relation
  EXPECT_EQ(CRuleFolderTbl::MakeJoinPath(x.a, "a", nullptr), "");
  TStringList joins;
  EXPECT_TRUE(CRuleFolderTbl::CollectJoinConditions(x.a, joins, "c", nullptr));
  EXPECT_EQ(Texts(joins), (std::vector<std::string>{"b.cref = c.id", "a.bref = b.id"}));
  EXPECT_TRUE(CRuleFolderTbl::CollectJoinConditions(x.a, joins, "a", nullptr));
  EXPECT_FALSE(CRuleFolderTbl::CollectJoinConditions(x.a, joins, SJ("__拡張項目__"), nullptr));
  EXPECT_EQ(joins.Count(), 2);
  TStringList related;
  // The count excludes a itself, and each name carries its table folder as the object.
  EXPECT_EQ(x.below->CollectRelatedTables(related), 2);
  EXPECT_EQ(Texts(related), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(related.Objects(1), x.c);
}

// The relation list is read in pairs: a local column, then the table.column it refers to. The
// added pairs close a ring back to a and point at zz, which has no folder.
TEST(CrossTable, CyclesEndAndTheFirstOfTwoSameNamedTablesAnswers) {
  Chain x;
  x.c->Relations.Add("name");
  x.c->Relations.Add("a.id");    // a → b → c → a
  x.c->Relations.Add("id");
  x.c->Relations.Add("zz.id");   // no folder for zz
  // The walk through the ring still returns, and returns nothing, for a table that is absent.
  EXPECT_EQ(CRuleFolderTbl::MakeJoinPath(x.a, "nowhere", nullptr), "");
  TStringList joins;
  EXPECT_FALSE(CRuleFolderTbl::CollectJoinConditions(x.b, joins, "nowhere", nullptr));
  TStringList related;
  EXPECT_EQ(x.a->CollectRelatedTables(related), 2);  // b, c; a itself taken out, zz skipped

  // A second folder for table b, with its own data file, is added after the first.
  auto* twin = new CRuleFolderTbl(&x.tree.root);
  twin->TableName = "b";
  twin->DataFile = x.tree.dir.File("twin.kvr");
  x.tree.root.AddChild(twin);
  // Looking a table up by name answers with the first folder of that name.
  EXPECT_EQ(x.a->FindTableFolder("b"), x.b);
  EXPECT_EQ(x.a->ResolveTableFile("b"), x.b->DataFile);
  EXPECT_EQ(twin->ResolveTableFile("b"), twin->DataFile);  // its own table first
  EXPECT_EQ(CRuleFolderTbl::MakeJoinPath(x.a, "c", nullptr), "a.bref = b.id AND b.cref = c.id");
  // A relation to a table without a folder registers nothing.
  TStringList conditions;
  conditions.Add("zz.id = 1 AND b.id = 'b1'");
  // The tables named in the conditions and the column text are registered on a's handle. zz has no
  // folder, so it adds nothing.
  x.a->AddReferencedTables(conditions, "a.id,c.name");
  EXPECT_EQ(x.a->DbHandle->TableNames().CommaText(), "a,b,c");
}

// Qualified names of a, the folder's own table, need no join; unqualified names like plain need
// none either. f(c.y) reaches c, so both links come back, target end first.
TEST(CrossTable, JoinsForTextsAndColumnsSkipWhatNeedsNone) {
  Chain x;
  std::unique_ptr<CCapInfoList> columns(
      Columns({Column("b.label"), Column("k"), ExtendedItem("e", "c.name + plain"), Column("a.id")}));
  EXPECT_EQ(x.below->ResolveExtendedCondition("a.x = 1 AND plain = 2 AND f(c.y) > 0", columns.get()),
            "b.cref = c.id AND a.bref = b.id");
  // An expression with no qualified name adds nothing to a condition that needs no join.
  EXPECT_EQ(x.below->ResolveExtendedCondition_a("a.x = 1 AND plain = 2", "f(1)"), "");
  EXPECT_EQ(x.below->ResolveExtendedCondition_a("a.x = 1", "f(b.y)"), "a.bref = b.id");
  EXPECT_EQ(x.below->ResolveExtendedCondition_a("b.y = 1", ""), "a.bref = b.id");
  // A folder outside any table folder resolves no joins.
  EXPECT_EQ(x.tree.root.AddNewChild()->ResolveExtendedCondition_a("b.y = 1", ""), "");

  // The columns a listing names bring their joins; the caller's list comes back as it was.
  std::unique_ptr<CCapInfoList> shown(Columns({Column("a.id"), ExtendedItem("n", "c.name")}));
  // The extended item n names c.name, so both joins come back. The count check shows the caller's
  // list is not kept any longer.
  EXPECT_EQ(x.below->ResolveExtendedItems("", *shown), "b.cref = c.id AND a.bref = b.id");
  EXPECT_EQ(shown->Count(), 2);
  // Only b.label in the column text needs a join, a → b.
  EXPECT_EQ(x.below->MakeColumnCondition("a.id > 1", "a.id, b.label"), "a.bref = b.id");
  EXPECT_EQ(x.below->MakeColumnCondition("a.id > 1", "a.id"), "");
}

TEST(CrossTable, ListingColumnsOfRelatedTables) {
  Chain x;
  x.below->CapInfoList = Columns({Column("a.id"), Column("b.label"), Column("c.name")});
  // Record 3 of a refers to b9, which does not exist, so the joined listing holds two rows.
  EXPECT_EQ(Rows(x.below, 3), (std::vector<std::string>{"1|one|O'Brien", "2|two|Smith"}));
}

TEST(CrossTable, LinkedRecordsAreFoundOneStepBack) {
  Chain x;
  AnsiString column = "c.name", value = "O'Brien";
  // The link is traced back from c. O'Brien is c1, c1 is b.cref of b1, and b1 is what a.bref
  // holds. Column and value are overwritten in place with that result.
  EXPECT_TRUE(x.below->FindLinkedRecords("a", column, value));
  EXPECT_EQ(column, "a.bref");
  EXPECT_EQ(value, "b1");
  TStringList row;
  // -1 means nothing is left to list.
  EXPECT_EQ(x.a->DbHandle->ListNextNB(row), -1);  // the look-up's listing is ended

  // A quote in the value cannot end the text early and widen the condition.
  column = "c.name";
  value = "x' OR c.name <> '";
  // When nothing matches, column and value come back unchanged.
  EXPECT_FALSE(x.below->FindLinkedRecords("a", column, value));
  EXPECT_EQ(column, "c.name");
  EXPECT_EQ(value, "x' OR c.name <> '");

  // A column named without its table is the target table's own.
  column = "bref";
  value = "b2";
  EXPECT_TRUE(x.below->FindLinkedRecords("a", column, value));
  EXPECT_EQ(column, "a.bref");
  EXPECT_EQ(value, "b2");

  // A target table without records yet: the link is found all the same.
  CRuleFolder* empty = x.tree.AddTable("e", {"bref"}, {"bref", "b.id"})->AddNewChild();
  column = "c.name";
  value = "Smith";
  EXPECT_TRUE(empty->FindLinkedRecords("e", column, value));
  EXPECT_EQ(column, "e.bref");
  EXPECT_EQ(value, "b2");

  column = "a.id";  // no path from c back to a
  // c holds no relations, and a root sub-folder has no table, so neither finds a path.
  EXPECT_FALSE(x.c->FindLinkedRecords("c", column, value));
  EXPECT_FALSE(x.tree.root.AddNewChild()->FindLinkedRecords("a", column, value));
}

// CheckEditColumns fills result with the columns an edit of target touches. Each entry carries a
// position, and -1 appears for one of them.
TEST(CrossTable, ColumnsThatAnEditFills) {
  Chain x;
  std::unique_ptr<CCapInfoList> shown(
      Columns({Column("a.id"), Column("a.bref"), Column("b.label"), Column("b.id", false)}));
  CCapInfoList result;
  auto positions = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < result.Count(); ++i)
      out.push_back(result.GetItem(i)->Name + "@" + IntToStr(result.GetItem(i)->Position));
    return out;
  };
  std::unique_ptr<CCapInfo> target(Column("a.id"));
  // An ordinary column of a is filled alone, at its position 0.
  EXPECT_TRUE(x.below->CheckEditColumns(*shown, target.get(), result));
  EXPECT_EQ(positions(), std::vector<std::string>{"a.id@0"});

  // The linking column is edited through the column it refers to.
  target->Name = "a.bref";
  EXPECT_TRUE(x.below->CheckEditColumns(*shown, target.get(), result));
  EXPECT_EQ(positions(), (std::vector<std::string>{"b.id@1", "b.label@-1"}));
  shown->GetItem(3)->Shown = true;
  // Once b.id is marked shown, the two filled columns come back in the other order with the same
  // positions.
  EXPECT_TRUE(x.below->CheckEditColumns(*shown, target.get(), result));
  EXPECT_EQ(positions(), (std::vector<std::string>{"b.label@-1", "b.id@1"}));

  MessageCatcher messages;
  target->Name = "a.gone";
  EXPECT_FALSE(x.below->CheckEditColumns(*shown, target.get(), result));
  // Only the missing column a.gone raises a message. For c.name the check just returns false.
  target->Name = "c.name";  // no relation of a reaches c directly: no message
  EXPECT_FALSE(x.below->CheckEditColumns(*shown, target.get(), result));
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], SJ("編集項目に 「a.gone」 がありません。"));
}

// The lambda opens a chunked read with MakeNextChunkCondition and drains NextChunkRow. A negative
// result ends the read, zero is skipped, and a refused open returns the REFUSED marker.
TEST(CrossTable, InputCandidates) {
  Chain x;
  auto candidates = [&](std::initializer_list<const char*> names, const char* key, int type, const AnsiString& value) {
    std::unique_ptr<CCapInfoList> columns(new CCapInfoList);
    for (const char* n : names) columns->Add(Column(n));
    std::unique_ptr<CCapInfo> k(Column(key));
    k->DeclaredType = type;
    std::vector<std::string> rows;
    if (!x.below->MakeNextChunkCondition(*columns, k.get(), value)) return std::vector<std::string>{"REFUSED"};
    TStringList row;
    for (int r; (r = x.below->NextChunkRow(row)) >= 0; row.Clear()) {
      if (r <= 0) continue;
      if (columns->Count() > 1) rows.push_back(Joined(row));
      else
        for (int i = 0; i < row.Count(); ++i) rows.push_back(row[i]);  // distinct values may come several at once
    }
    return rows;
  };
  TStringList row;
  EXPECT_EQ(x.below->NextChunkRow(row), -1);  // never opened
  // With numeric type 1 and value 2, the rows from id 2 on come back.
  EXPECT_EQ(candidates({"id", "bref"}, "id", 1, "2"), (std::vector<std::string>{"2|b2", "3|b9"}));
  // A value that is not a number, given for the integer key, yields no rows.
  EXPECT_EQ(candidates({"a.id", "a.bref"}, "a.id", 1, "x"), std::vector<std::string>{});
  // Text keys give values from the given one onward: Smith sorts after O'B. The quote in O'B does
  // not break the read.
  EXPECT_EQ(candidates({"c.name"}, "c.name", 0, "O'B"), (std::vector<std::string>{"O'Brien", "Smith"}));
  // With two columns each row is joined. Only "two" sorts after "p", so "one" is left out.
  EXPECT_EQ(candidates({"b.label", "b.id"}, "b.label", 0, "p"), std::vector<std::string>{"two|b2"});
  // A table with no folder, or an empty column list, is refused before any read starts.
  EXPECT_EQ(candidates({"zz.x"}, "zz.x", 0, ""), std::vector<std::string>{"REFUSED"});
  EXPECT_EQ(x.below->NextChunkRow(row), -1);
  EXPECT_EQ(candidates({}, "a.id", 1, "1"), std::vector<std::string>{"REFUSED"});
}

TEST(CrossTable, ExtendedItemsAreFoundSpreadAndGathered) {
  Chain x;
  CRuleFolder* left = x.a->AddNewChild();
  CRuleFolder* right = x.a->AddNewChild();
  left->CapInfoList = Columns({ExtendedItem("x", "a.id * 2"), Column("a.id")});
  right->CapInfoList = Columns({ExtendedItem("x", "old"), ExtendedItem("y", "1")});
  right->CapInfoList->GetItem(0)->Caption = "kept";
  const AnsiString name = SJ("__拡張項目__.x");
  // The item is looked up by its full name. From below, the search reaches right before left.
  EXPECT_EQ(right->GetExtendedItemValue(name), right->CapInfoList->GetItem(0));
  EXPECT_EQ(x.below->GetExtendedItemValue(name), right->CapInfoList->GetItem(0));  // sub-folders last to first
  // A sub-folder of b is outside a's subtree and finds nothing.
  EXPECT_EQ(x.b->AddNewChild()->GetExtendedItemValue(name), nullptr);             // another table's subtree

  // Called on left, it gives right's item of the same name left's expression and leaves right's
  // caption as it was.
  left->GetExtendedItemTable();
  EXPECT_EQ(right->CapInfoList->GetItem(0)->Expression, "a.id * 2");
  EXPECT_EQ(right->CapInfoList->GetItem(0)->Caption, "kept");

  CCapInfoList defs;
  // The names are gathered once each across a's subtree: x from both folders, y from right.
  EXPECT_EQ(x.below->GetExtendedItemDefs(defs), 2);
  EXPECT_EQ(Names(&defs), (std::vector<std::string>{name, SJ("__拡張項目__.y")}));
  EXPECT_EQ(x.tree.root.AddNewChild()->GetExtendedItemDefs(defs), 0);
}

// CollectExpressionColumns expands extended items recursively and keeps each real column once, in
// the order first met. p gives c.name, then q gives b.label and a.id, and the second b.label is
// dropped. A self reference and the ring add nothing but c.id.
TEST(CrossTable, CollectingColumnsFollowsItemsAndStopsAtCycles) {
  Chain x;
  x.a->CapInfoList->Add(ExtendedItem("p", SJ("c.name + __拡張項目__.q + 検索(b.label)")));
  x.a->CapInfoList->Add(ExtendedItem("q", "b.label + a.id"));
  x.a->CapInfoList->Add(ExtendedItem("self", SJ("__拡張項目__.self + 1")));
  x.a->CapInfoList->Add(ExtendedItem("ring1", SJ("__拡張項目__.ring2 + c.id")));
  x.a->CapInfoList->Add(ExtendedItem("ring2", SJ("__拡張項目__.ring1")));
  CCapInfoList list;
  CollectExpressionColumns(x.below, SJ("__拡張項目__.p"), list);
  EXPECT_EQ(Names(&list), (std::vector<std::string>{"c.name", "b.label", "a.id"}));
  list.Clear();
  CollectExpressionColumns(x.below, SJ("__拡張項目__.self + __拡張項目__.ring2"), list);
  EXPECT_EQ(Names(&list), (std::vector<std::string>{"c.id"}));
}

TEST(CrossTable, ExtendedItemsAreComputedForEveryListedRecord) {
  Chain x;
  CRuleFolder* inner = x.a->AddNewChild();
  inner->CapInfoList = Columns({ExtendedItem("inner", "a.id + 100")});
  x.below->CapInfoList = Columns({Column("a.id"), ExtendedItem("dbl", "a.id * 2"),
                                  ExtendedItem("self", SJ("__拡張項目__.self + 1")),
                                  ExtendedItem("uses", SJ("__拡張項目__.inner + 1")),
                                  ExtendedItem("ring1", SJ("__拡張項目__.ring2")),
                                  ExtendedItem("ring2", SJ("__拡張項目__.ring1")),
                                  ExtendedItem("label", "c.name")});
  // Per record: dbl is twice a.id, and uses is inner, a.id + 100, plus 1, so 102 and 103. Self and
  // ring items come out empty.
  EXPECT_EQ(Rows(x.below, 7), (std::vector<std::string>{"1|2||102|||O'Brien", "2|4||103|||Smith"}));
  // Named in the condition only, an item is still computed for the comparison.
  CDbFolder* node = NodeFor(x.below, nullptr);
  // Only a.id 2 has dbl 4 > 3, so one row passes. ListNextNB returns 1 for each row.
  node->ListStart_a(SJ("__拡張項目__.dbl > 3"));
  TStringList row;
  std::vector<std::string> rows;
  for (int r; (r = node->ListNextNB(row)) >= 0;)
    if (r == 1) rows.push_back(row[0]);
  node->ListEnd();
  delete node;
  EXPECT_EQ(rows, std::vector<std::string>{"2"});
}

TEST(CrossTable, ReplacingATableNameRewritesTheSubtree) {
  Chain x;
  CRuleFolder* f = x.below;
  f->Condition = "a.x = 'it''s' AND b > 1 OR a.y = \"q\"";
  f->EnumItem = "a.code";
  f->CapInfoList = Columns({Column("a.id"), Column("b.id"), Column("plain"), ExtendedItem("e", "a.id")});
  f->SumCapInfoList = Columns({Column("a.qty")});
  CRuleFolder* g = f->AddNewChild();
  g->Condition = "b.label = 'x'";
  // The a. prefix becomes u. in the condition, the enum item and the column and sum names.
  // Unqualified names, extended item names and item expressions are left alone. Double-quoted
  // strings come back single-quoted, and each rewritten condition ends in a space, the child's
  // included.
  f->ReplaceTableName("a", "u");
  EXPECT_EQ(f->Condition, "u.x = 'it''s' AND b > 1 OR u.y = 'q' ");
  EXPECT_EQ(f->EnumItem, "u.code");
  EXPECT_EQ(Names(f->CapInfoList), (std::vector<std::string>{"u.id", "b.id", "plain", SJ("__拡張項目__.e")}));
  EXPECT_EQ(f->CapInfoList->GetItem(3)->Expression, "a.id");
  EXPECT_EQ(f->SumCapInfoList->GetItem(0)->Name, "u.qty");
  EXPECT_EQ(g->Condition, "b.label = 'x' ");
}

TEST(CrossTable, KeepingAndRemovingTheColumnsOfTables) {
  Chain x;
  auto fill = [](CRuleFolder* f) {
    // The folder owns these lists, so the old ones are deleted before replacing them.
    delete f->CapInfoList;
    delete f->SumCapInfoList;
    f->CapInfoList = Columns({Column("t.a"), Column("v.b"), Column("c"), ExtendedItem("e", "1")});
    f->SumCapInfoList = Columns({Column("t.a"), Column("v.b")});
  };
  CRuleFolder* child = x.below->AddNewChild();
  TStringList tables;
  tables.Add("t");
  fill(x.below);
  fill(child);
  // In the sub-folder, columns of other tables are dropped from CapInfoList, while unqualified
  // columns and extended items stay. The sum list is not touched.
  KeepTableColumnsTree(x.below, tables);
  EXPECT_EQ(Names(child->CapInfoList), (std::vector<std::string>{"t.a", "c", SJ("__拡張項目__.e")}));
  EXPECT_EQ(child->SumCapInfoList->Count(), 2);
  fill(x.below);
  fill(child);
  // In the sub-folder this drops v.b and the unqualified c from both lists. It keeps t.a and the
  // extended item.
  x.below->RemoveTableColumns("t");
  EXPECT_EQ(Names(child->CapInfoList), (std::vector<std::string>{"t.a", SJ("__拡張項目__.e")}));
  EXPECT_EQ(Names(child->SumCapInfoList), std::vector<std::string>{"t.a"});

  TList folders;
  CRuleFolder* heading = x.tree.root.AddNewChild();
  auto* nested = new CRuleFolderTbl(heading);
  heading->AddChild(nested);
  x.below->AddChild(new CRuleFolderTbl(nullptr));  // below a table folder: not gathered
  // The four are a, b, c and nested. The table folder placed below a's sub-folder is not gathered.
  EXPECT_EQ(x.tree.root.CollectTableFolders(folders), 4);
  EXPECT_EQ(folders.Items(3), nested);
  TStringList names;
  // Four names, in the order of the folders counted above; the last, nested, has no table name.
  EXPECT_EQ(x.below->GetTableList(names), 4);
  EXPECT_EQ(Texts(names), (std::vector<std::string>{"a", "b", "c", ""}));
}

TEST(CrossTable, TableDefinitionAppliedByAConfirmingDialog) {
  Chain x;
  // b now holds its 2 records plus these 100.
  for (int i = 10; i < 110; ++i) x.tree.Insert("b", {{"id", Format("b%d", i)}});  // 102 records
  struct Run {
    AnsiString file;
    bool addColumn = true;
    int result = mrOk;
  } run;
  std::vector<std::string> seen;
  MessageCatcher messages;
  ModalHandlerScope scope([&](TForm* f) {
    // Edit-table dialogs record their table and list count, may get a new file name, and add an
    // integer column. Data-check dialogs record their mode and are accepted. Any other form is
    // taken as a message box: its text is kept and OK is pressed.
    if (auto* d = dynamic_cast<TEditTableDlg*>(f)) {
      seen.push_back("table " + d->GetTableName() + " " + IntToStr(d->ListBox2->Items()->Count()));
      if (!run.file.empty()) d->Edit2->SetText(run.file);
      if (run.addColumn) {
        d->ColNameEdit->SetText("extra");
        d->RadioGroup1->SetItemIndex(2);  // 整数
        d->ColAddBtn->Click();
      }
      (run.result == mrOk ? d->OKBtn : d->CancelBtn)->Click();
    } else if (auto* c = dynamic_cast<TDataChkDlg*>(f)) {
      seen.push_back(std::string("check ") + (c->IndexMode ? "index " : "") + c->TableName);
      c->SetModalResult(mrOk);
    } else {
      if (auto* m = dynamic_cast<TCvMessageDlg*>(f)) messages.texts.push_back(m->Label1->Caption());
      PressButton(f, SJ("ＯＫ"));
    }
  });
  CRuleFolder* changed = nullptr;
  x.c->OnTreeChanged = x.b->OnTreeChanged = [&](CRuleFolder* f) { changed = f; };

  run.result = mrCancel;
  // Cancelling the definition dialog returns 0.
  EXPECT_EQ(x.c->EditFolder(), 0);
  run.result = mrOk;
  run.file = x.tree.dir.File("missing.dat");
  // A file that does not exist is refused. The message names it with the extension changed, and
  // DataFile and the change callback stay untouched.
  EXPECT_EQ(x.c->EditFolder(), 0);
  ASSERT_EQ(messages.texts.size(), 1u);
  EXPECT_EQ(messages.texts[0], SJ("ファイル ") + x.tree.dir.File("missing.kvr") + SJ(" がありません。"));
  EXPECT_EQ(x.c->DataFile, x.tree.dir.File("c.kvr"));
  EXPECT_EQ(changed, nullptr);

  // Two records: the folder finishes the re-index itself.
  run.file.clear();
  // Success returns 1 and calls OnTreeChanged. The new column goes in at index 3, not shown.
  EXPECT_EQ(x.c->EditFolder(), 1);
  EXPECT_EQ(changed, x.c);
  EXPECT_EQ(x.c->CapInfoList->IndexOfName("c.extra"), 3);
  EXPECT_FALSE(x.c->CapInfoList->GetItem(3)->Shown);
  // 102 records: the data check completes it in index mode.
  EXPECT_EQ(x.b->EditFolder(), 1);
  EXPECT_EQ(seen, (std::vector<std::string>{"table c 2", "table c 2", "table c 2", "table b 3", "check index b"}));
  EXPECT_EQ(x.tree.root.GetModified(), 2 + 3 + 1);  // three tables, one sub-folder, two edits
}
