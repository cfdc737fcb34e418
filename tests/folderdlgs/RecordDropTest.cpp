// Records dropped on folders: the plan a drop makes, reading a node's assignments, the columns a
// copy can fill, and the workers that copy, move, relate and change records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "folderdlgs/CmdYesNoUnit.h"
#include "folders/RecordDrop.h"
#include "foundation/StringsList.h"
#include "platform/Menus.h"
#include "query/RecSelect.h"
#include "tests/folders/FolderTestSupport.h"

namespace {

// Table A (name, s, hidden, an integer n) with a, b, c, listed without "hidden" and n; B shares name, s and hidden
// and has a note; R relates to A through R.ref = A.name; C shares nothing with A.
struct Drops {
  Drops() {
    a = tree.AddTable("A", {"name", "s", "hidden", "n:int"});
    b = tree.AddTable("B", {"name", "s", "hidden", "note"});
    r = tree.AddTable("R", {"ref", "memo"}, {"ref", "A.name"});
    c = tree.AddTable("C", {"other"});
    for (const char* name : {"a", "b", "c"})
      tree.Insert("A", {{"name", name}, {"s", AnsiString("s-") + name}, {"hidden", AnsiString("h-") + name}});
    columns.reset(Columns({Column("A.__REC__ID__", false), Column("A.name"), Column("A.s")}));
    ListRows();
  }

  // The listed rows of A: id, name, s.
  void ListRows() {
    rows.DeleteAll();
    for (const std::string& line : Records("A", "A.__REC__ID__,A.name,A.s")) {
      auto* row = new TStringList;
      size_t from = 0;
      for (size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
        row->Add(line.substr(from, bar - from));
      row->Add(line.substr(from));
      rows.Add(row);
    }
    rows.ColumnList = columns.get();
  }

  // Every record of a table with the given columns, as "x|y", in id order.
  std::vector<std::string> Records(const AnsiString& table, const AnsiString& list) {
    CRecSelect select(a->GetDbHandle()->GetRecFileList());
    TStringList row;
    std::vector<std::string> out;
    if (!select.ListStart(list, table, "")) return {"ERROR"};
    for (int n; (n = select.NextNB(row)) >= 0; row.Clear())
      if (n == 1) out.push_back(Joined(row));
    return out;
  }

  // A node under the table folder's node with its own condition, as an enumeration value or a
  // condition folder makes it.
  CDbFolder* Node(CRuleFolder* folder, const AnsiString& condition = AnsiString()) {
    CDbFolder* node = NodeFor(folder, tree.root.RootNode);
    node->Condition = condition;
    return node;
  }

  FolderTree tree;
  CRuleFolderTbl *a, *b, *r, *c;
  std::unique_ptr<CCapInfoList> columns;
  CStringsList rows;
};

// Plays the user of the confirm-and-run dialog: notes what it shows, then runs it over every
// row ("はい", then "閉じる"), or declines it ("いいえ").
struct DialogUser {
  bool run = true;
  int dialogs = 0, plan = -1;
  std::string title, description, memo, count;  // memo: the lines the run added
  void operator()(TForm* form) {
    auto* d = dynamic_cast<TCmdYesNoDlg*>(form);
    ASSERT_NE(d, nullptr);
    ++dialogs;
    plan = d->PlanFlags;
    title = Show(d->Label1->Caption());
    description = Show(d->Memo1->Text());
    if (!run) {
      d->CancelBtn->Click();
      return;
    }
    d->RadioGroup1->SetItemIndex(0);
    d->OKBtn->Click();
    ASSERT_TRUE(PumpUntil([d] { return d->Thread == nullptr; }));
    memo = Show(d->Memo1->Text());
    // The memo shows the description first, then the run's lines.
    if (memo.compare(0, description.size(), description) == 0) memo.erase(0, description.size());
    if (memo.compare(0, 2, "\r\n") == 0) memo.erase(0, 2);
    count = Show(d->CountEdit->Text());
    d->AbortBtn->Click();
  }
};

// Answers the drop popup with the item of that tag (-1: dismisses it) and counts the popups.
struct PopupUser {
  explicit PopupUser(int tag) {
    OnDropPopup = [this, tag](TPopupMenu* menu) {
      ++shown;
      items.clear();
      for (int i = 0; i < menu->Items()->Count(); ++i) {
        TMenuItem* item = menu->Items()->Items(i);
        items += (i ? "/" : "") + Show(item->Caption()) + "=" + std::to_string(item->Tag);
        if (item->Tag == tag) item->Click();
      }
    };
  }
  ~PopupUser() { OnDropPopup = nullptr; }
  int shown = 0;
  std::string items;
};

}  // namespace

TEST(RecordDrop, ThePlanFollowsTheTablesTheKeyThePopupAndTheTargetNode) {
  enum Target { kB, kR, kC, kA };
  struct Case {
    const char* what;
    Target target;
    const char* condition;
    bool ctrl;
    int popup;  // the item chosen, -1 none
    bool accepted;
    int plan;  // 0: nothing is confirmed
    int popups;
  };
  const Case cases[] = {
      {"unrelated, shared columns, moved", kB, "", false, 2, true, DropInsert | DropMove, 1},
      {"unrelated, shared columns, copied", kB, "", false, 1, true, DropInsert | DropCopy, 1},
      {"unrelated, cancelled", kB, "", false, 0, true, 0, 1},
      {"unrelated, popup dismissed", kB, "", false, -1, true, 0, 1},
      {"unrelated, Ctrl copies without asking", kB, "", true, 2, true, DropInsert | DropCopy, 0},
      {"unrelated with a change", kB, "note = 'n'", false, 2, true, DropInsert | DropMove | DropChange, 1},
      {"related", kR, "", false, 2, true, DropInsert | DropRelate, 0},
      {"related with Ctrl", kR, "", true, 2, true, DropInsert | DropRelate | DropCopy, 0},
      {"nothing shared", kC, "", false, 2, false, 0, 0},
      {"nothing shared, a change", kC, "other = 'x'", false, 2, true, DropChange, 0},
      {"same table, a change", kA, "s = 'd'", false, 2, true, DropChange, 0},
      {"same table, a change with Ctrl", kA, "s = 'd' AND A.hidden = 'h'", true, 2, true, DropChange | DropCopy, 0},
      {"same table, OR", kA, "s = 'd' OR s = 'e'", false, 2, false, 0, 0},
      {"same table, not editable", kA, "A.name = 'x'", false, 2, false, 0, 0},
      {"same table, no condition", kA, "", false, 2, false, 0, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Drops d;
    d.columns->GetItem(1)->Editable = false;  // A.name
    CRuleFolder* folders[] = {d.b, d.r, d.c, d.a};
    CDbFolder* target = d.Node(folders[k.target], k.condition);
    CDbFolder* source = d.Node(d.a);
    EXPECT_EQ(target->CanDropRecords(source, d.columns.get(), &d.rows, nullptr, false), k.accepted);
    PopupUser popup(k.popup);
    DialogUser user;
    user.run = false;
    {
      ModalHandlerScope modal(std::ref(user));
      EXPECT_EQ(target->DropRecords(source, d.columns.get(), &d.rows, nullptr, k.ctrl), k.plan != 0);
    }
    EXPECT_EQ(popup.shown, k.popups);
    if (popup.shown) EXPECT_EQ(popup.items, "コピー=1/移動=2/キャンセル=0");
    EXPECT_EQ(user.dialogs, k.plan ? 1 : 0);
    if (k.plan) EXPECT_EQ(user.plan, k.plan);
  }

  // A folder whose command runs on drops adds it to whatever else the drop does.
  Drops d;
  d.a->CommandName = "cmd";
  d.a->Script = "setvalue(\"s\", \"X\")";
  d.a->Flags |= FOLDER_COMMAND_ON_DROP;
  CDbFolder* node = d.Node(d.a, "s = 'd'");
  DialogUser user;
  {
    ModalHandlerScope modal(std::ref(user));
    EXPECT_TRUE(node->DropRecords(node, d.columns.get(), &d.rows, nullptr, false));
  }
  EXPECT_EQ(user.plan, DropChange | DropCommand);
  EXPECT_EQ(user.title, "処理「内容の変更、cmd」を実行します。");
}

TEST(RecordDrop, ConditionAssignmentsAreAConjunctionOfEqualities) {
  struct Case {
    const char* condition;
    std::vector<std::string> assignments;  // "name=value"; none: not a conjunction
  };
  const Case cases[] = {
      {"s = 'd'", {"A.s=d"}},
      {"A.s = 'd' AND name = 'it''s'", {"A.s=d", "A.name=it's"}},
      {"B.note = 5 and s='x y'", {"B.note=5", "A.s=x y"}},
      {"s = '$(1+2)'", {"A.s=3"}},
      {"s = 'd' OR s = 'e'", {}},
      {"NOT s = 'd'", {}},
      {"s LIKE 'd%'", {}},
      {"(s = 'd')", {}},
      {"s <> 'd'", {}},
      {"s = name", {}},
      {"s = 'd' AND", {}},
      {"s = 'd' 'e'", {}},
      {"", {}},
  };
  Drops d;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.condition);
    CDbFolder* node = d.Node(d.a, k.condition);
    TStringList names, values;
    names.Add("stale");
    values.Add("stale");
    EXPECT_EQ(d.a->ParseConditionAssignments(node, names, values), !k.assignments.empty());
    std::vector<std::string> got;
    for (int i = 0; i < names.Count(); ++i) got.push_back(names[i] + "=" + values[i]);
    EXPECT_EQ(got, k.assignments);
  }
}

TEST(RecordDrop, CountCopyColumnsCountsTheTargetColumnsTheListFeeds) {
  Drops d;
  EXPECT_EQ(d.b->CountCopyColumns(d.columns.get(), d.a), 2);  // name, s; never the id
  EXPECT_EQ(d.c->CountCopyColumns(d.columns.get(), d.a), 0);
  EXPECT_EQ(d.b->CountCopyColumns(d.columns.get(), d.r), 0);  // the list holds A's columns
  d.columns->Add(Column("A.hidden"));
  EXPECT_EQ(d.b->CountCopyColumns(d.columns.get(), d.a), 3);
  CRuleFolder loose(nullptr);
  EXPECT_EQ(loose.CountCopyColumns(d.columns.get(), d.a), 0);
}

TEST(RecordTransfer, AMoveOrCopyCarriesEveryStoredValueIntoRecordsWithNewIds) {
  const std::vector<std::string> aAll{"a|s-a|h-a", "b|s-b|h-b", "c|s-c|h-c"};
  // Dropped on B without Ctrl, "移動" chosen: A loses the rows, B holds the hidden values too.
  {
    Drops d;
    PopupUser popup(2);
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.Node(d.b, "note = 'n'")->DropRecords(d.Node(d.a), d.columns.get(), &d.rows, nullptr, false);
    }
    EXPECT_EQ(user.title, "処理「レコードの移動、内容の変更」を実行します。");
    EXPECT_EQ(user.count, "3");
    EXPECT_EQ(d.Records("A", "A.name"), std::vector<std::string>{});
    EXPECT_EQ(d.Records("B", "B.name,B.s,B.hidden,B.note"),
              (std::vector<std::string>{"a|s-a|h-a|n", "b|s-b|h-b|n", "c|s-c|h-c|n"}));
  }
  // Listed texts take precedence over the stored ones.
  {
    Drops d;
    d.rows.Row(1)->SetString(2, "listed");
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.Node(d.b)->DropRecords(d.Node(d.a), d.columns.get(), &d.rows, nullptr, true);
    }
    EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"), aAll);
    EXPECT_EQ(d.Records("B", "B.name,B.s,B.hidden"),
              (std::vector<std::string>{"a|s-a|h-a", "b|listed|h-b", "c|s-c|h-c"}));
  }
  // The same with the plain move of a table folder, and a copy with Ctrl within A.
  {
    Drops d;
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.b->MoveCopyRecords(d.a, d.columns.get(), &d.rows, nullptr, true);
    }
    EXPECT_EQ(user.title, "処理「レコードの移動」を実行します。");
    EXPECT_EQ(d.Records("A", "A.name"), std::vector<std::string>{});
    EXPECT_EQ(d.Records("B", "B.name,B.s,B.hidden"), aAll);
  }
  {
    Drops d;
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.Node(d.a, "s = 'd'")->DropRecords(d.Node(d.a), d.columns.get(), &d.rows, nullptr, true);
    }
    EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"),
              (std::vector<std::string>{"a|s-a|h-a", "b|s-b|h-b", "c|s-c|h-c", "a|d|h-a", "b|d|h-b", "c|d|h-c"}));
    const std::vector<std::string> ids = d.Records("A", "A.__REC__ID__");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u);
  }
  // Copy and change: a new record per row with an id of its own, the originals untouched.
  {
    Drops d;
    TStringList names, values;
    names.Add("s");
    values.Add("z");
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.a->ChangeRecords(d.columns.get(), &d.rows, nullptr, &names, &values, true);
    }
    EXPECT_EQ(user.title, "処理「レコードの複写と内容の変更」を実行します。");
    EXPECT_EQ(user.count, "3");
    EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"),
              (std::vector<std::string>{"a|s-a|h-a", "b|s-b|h-b", "c|s-c|h-c", "a|z|h-a", "b|z|h-b", "c|z|h-c"}));
    const std::vector<std::string> ids = d.Records("A", "A.__REC__ID__");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u);
  }
  // Moving between tables that share nothing but the id moves nothing.
  {
    Drops d;
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      d.c->MoveCopyRecords(d.a, d.columns.get(), &d.rows, nullptr, true);
    }
    EXPECT_EQ(user.memo, "コピーするカラムがありません。");
    EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"), aAll);
  }
}

TEST(RecordTransfer, WhatTheConfirmationNamesIsWhatTheRunChanges) {
  // Bare column names, listed or not, are the target node's table's.
  Drops d;
  CDbFolder* node = d.Node(d.a, "s = 'd' AND hidden = 'h'");
  DialogUser user;
  {
    ModalHandlerScope modal(std::ref(user));
    node->DropRecords(node, d.columns.get(), &d.rows, nullptr, false);
  }
  EXPECT_EQ(user.title, "処理「内容の変更」を実行します。");
  EXPECT_EQ(user.description, "カラム「s」の内容を「d」にします。\r\nカラム「hidden」の内容を「h」にします。\r\n");
  EXPECT_EQ(user.count, "3");
  EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"), (std::vector<std::string>{"a|d|h", "b|d|h", "c|d|h"}));
}

TEST(RecordTransfer, EveryRowNotWrittenLeavesALogLineAndIdsAreOnlyNumbers) {
  Drops d;
  // Row 2 names a record that is gone, row 3 smuggles a condition in place of an id.
  d.rows.Row(1)->SetString(0, "999");
  d.rows.Row(2)->SetString(0, "1 OR 1 = 1");
  TStringList names, values;
  names.Add("A.s");
  values.Add("z");
  DialogUser user;
  {
    ModalHandlerScope modal(std::ref(user));
    d.a->ChangeRecords(d.columns.get(), &d.rows, nullptr, &names, &values, false);
  }
  EXPECT_EQ(user.memo, "レコードがありません。\r\nレコードがありません。");
  EXPECT_EQ(user.count, "1");
  EXPECT_EQ(d.Records("A", "A.name,A.s"), (std::vector<std::string>{"a|z", "b|s-b", "c|s-c"}));
  EXPECT_FALSE(d.a->ChangeRecord(d.columns.get(), &d.rows, "s", "q"));
  EXPECT_EQ(d.Records("A", "A.name,A.s"), (std::vector<std::string>{"a|z", "b|s-b", "c|s-c"}));

  // Records that cannot be written: the store refuses an integer out of its column's range.
  Drops e;
  names.SetString(0, "A.n");
  values.SetString(0, "99999999999999999999");
  for (bool copy : {false, true}) {
    DialogUser failing;
    {
      ModalHandlerScope modal(std::ref(failing));
      e.a->ChangeRecords(e.columns.get(), &e.rows, nullptr, &names, &values, copy);
    }
    const std::string line = copy ? "データを挿入できません。" : "データを更新できません。";
    EXPECT_EQ(failing.memo, line + "\r\n" + line + "\r\n" + line);
    EXPECT_EQ(failing.count, "0");
  }
  EXPECT_EQ(e.Records("A", "A.name,A.s"), (std::vector<std::string>{"a|s-a", "b|s-b", "c|s-c"}));
}

// A column set on listed records of a table damaged in one body: the records before it are
// changed, the damaged one tells the damage in the log, once, naming the table and the data check,
// and the run stops there, since the table refuses every further write.
TEST(RecordTransfer, AColumnSetOnADamagedTableTellsTheDamageOnceAndStops) {
  Drops d;
  const std::string file = d.tree.dir.File("A.kvr");
  std::string bytes = ReadFileBytes(file);
  const std::vector<StoredBody> bodies = StoredBodies(bytes);
  ASSERT_EQ(bodies.size(), 3u);
  PutStored32(bytes, bodies[1].at + 2 + 4, 0x7F7F7F7F);  // b's stored length
  WriteFileBytes(file, bytes);
  TStringList names, values;
  names.Add("A.s");
  values.Add("z");
  DialogUser user;
  {
    ModalHandlerScope modal(std::ref(user));
    d.a->ChangeRecords(d.columns.get(), &d.rows, nullptr, &names, &values, false);
  }
  EXPECT_EQ(user.memo, "テーブル " + SjisToUtf8(file) + " は壊れています。「データ検査」で修復して下さい。");
  EXPECT_EQ(user.count, "1");
  MessageCatcher box;  // the listing that follows tells the damage in its turn
  const std::vector<std::string> after = d.Records("A", "A.name,A.s");
  EXPECT_EQ(after, (std::vector<std::string>{"a|z", "c|s-c"}));
}

TEST(RecordTransfer, RelatedRecordsTakeTheJoinValueAndTheAssignments) {
  Drops d;
  DialogUser user;
  {
    ModalHandlerScope modal(std::ref(user));
    d.r->CreateRelatedRecords(d.a, d.columns.get(), &d.rows, nullptr, "R.ref = A.name");
  }
  EXPECT_EQ(user.description, "表「R」にレコードを作り\r\n表「A」と関連付けます。");
  EXPECT_EQ(d.Records("R", "R.ref,R.memo"), (std::vector<std::string>{"a|", "b|", "c|"}));
  TStringList names, values;
  names.Add("memo");
  values.Add("m");
  {
    ModalHandlerScope modal(std::ref(user));
    d.r->CreateRelatedRecords_a(d.a, d.columns.get(), &d.rows, nullptr, "R.ref = A.name", &names, &values);
  }
  EXPECT_EQ(d.Records("R", "R.ref,R.memo"), (std::vector<std::string>{"a|", "b|", "c|", "a|m", "b|m", "c|m"}));
  for (const char* join : {"A.name = R.ref", "R.ref = A.name AND R.memo = A.s"}) {
    SCOPED_TRACE(join);
    {
      ModalHandlerScope modal(std::ref(user));
      d.r->CreateRelatedRecords(d.a, d.columns.get(), &d.rows, nullptr, join);
    }
    EXPECT_EQ(user.memo, "関連付けがありません。");
  }
  d.rows.Row(0)->SetString(0, "1 OR 1 = 1");
  {
    ModalHandlerScope modal(std::ref(user));
    d.r->CreateRelatedRecords(d.a, d.columns.get(), &d.rows, nullptr, "R.ref = A.name");
  }
  EXPECT_EQ(user.memo, "コピー元のデータが見つかりません。");
  EXPECT_EQ(user.count, "0");
  EXPECT_EQ(d.Records("R", "R.ref").size(), 6u);

  // A move whose every column is listed reads nothing back: the id text alone decides what is
  // deleted, and one that is no whole number moves nothing.
  Drops m;
  m.columns->Add(Column("A.hidden"));
  m.columns->Add(Column("A.n"));
  m.rows.DeleteAll();
  for (const std::string& line : m.Records("A", "A.name")) {
    auto* row = new TStringList;
    for (const char* text : {"1 OR 1 = 1", line.c_str(), "s", "h", "0"}) row->Add(text);
    m.rows.Add(row);
    break;
  }
  {
    ModalHandlerScope modal(std::ref(user));
    m.b->ConfirmDropRecords(DropInsert | DropMove, m.Node(m.b), m.Node(m.a), m.columns.get(), &m.rows, nullptr, "",
                            nullptr, nullptr);
  }
  EXPECT_EQ(user.memo, "コピー元のデータが見つかりません。");
  EXPECT_EQ(m.Records("A", "A.name").size(), 3u);
  EXPECT_EQ(m.Records("B", "B.name").size(), 0u);
}

TEST(RecordTransfer, TheWorkersWaitForNoOneElseHoldingTheTables) {
  Drops d;
  CDbHandle other;
  ASSERT_TRUE(other.AddTable(d.tree.dir.File("A.kvr"), "A"));
  ASSERT_TRUE(other.Lock());
  TStringList names, values;
  names.Add("A.s");
  values.Add("z");
  const std::vector<std::function<void()>> runs{
      [&] { d.a->ChangeRecords(d.columns.get(), &d.rows, nullptr, &names, &values, false); },
      [&] { d.a->ChangeRecords(d.columns.get(), &d.rows, nullptr, &names, &values, true); },
      [&] { d.b->MoveCopyRecords(d.a, d.columns.get(), &d.rows, nullptr, true); },
      [&] {
        PopupUser popup(2);
        d.Node(d.b)->DropRecords(d.Node(d.a), d.columns.get(), &d.rows, nullptr, false);
      },
  };
  for (const auto& run : runs) {
    DialogUser user;
    {
      ModalHandlerScope modal(std::ref(user));
      run();
    }
    EXPECT_EQ(user.memo, "他で処理中なので、更新ができません。");
  }
  EXPECT_FALSE(d.a->ChangeRecord(d.columns.get(), &d.rows, "s", "q"));
  other.Unlock();
  EXPECT_EQ(d.Records("A", "A.name,A.s,A.hidden"),
            (std::vector<std::string>{"a|s-a|h-a", "b|s-b|h-b", "c|s-c|h-c"}));
  EXPECT_EQ(d.Records("B", "B.name"), std::vector<std::string>{});
  EXPECT_TRUE(d.a->ChangeRecord(d.columns.get(), &d.rows, "s", "q"));
  EXPECT_EQ(d.Records("A", "A.s"), (std::vector<std::string>{"q", "q", "q"}));
}
