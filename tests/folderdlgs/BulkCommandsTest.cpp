// Bulk record commands on many listed records: every worker of the confirm-and-run dialog (a
// folder command's script among them) writes the tables in runs of a batch; moves, relations and
// drops whose script deletes and inserts, killed at random moments, lose no record and leave sound
// tables that the next run of the command finishes, also with the source table on a record server
// and with a target that loses records of its own in the run; a delete killed so loses none; a
// stop ends the run after the row in hand with every row counted written; a run that cannot be
// written stops the worker, says which file, and the records it moved stay where they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <set>

#include "folderdlgs/CmdYesNoUnit.h"
#include "foundation/StringsList.h"
#include "query/RecBatch.h"
#include "query/RecFileList.h"
#include "query/RecSelect.h"
#include "store/KvRecRemote.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/support/RecordServer.h"

namespace {

constexpr int kRecords = 240;
constexpr int kBatch = 16;

using RecordTexts = std::vector<std::string>;

// Runs of kBatch rows while it lives.
struct SmallBatches {
  SmallBatches() { RecBatchLimits(kBatch, 1000000); }
  ~SmallBatches() { RecBatchLimits(0, 0); }
};

// Tables A and B of the same columns; A holds kRecords records r000, r001, ... with a number each,
// listed with their id and name (the number is carried from the stored record).
struct Bulk {
  Bulk() {
    a = tree.AddTable("A", {"name", "n:int"});
    b = tree.AddTable("B", {"name", "n:int"});
    Fill();
  }
  void Fill() {
    CKvRecord t;
    t.SetFileName(tree.dir.File("A.kvr"));
    ASSERT_GE(t.Open(), 0);
    TStringList fields, texts;
    fields.Add("name");
    fields.Add("n");
    CKorvaHold run(*t.File());
    for (int i = 0; i < kRecords; ++i) {
      texts.Clear();
      texts.Add(Format("r%03d", i));
      texts.Add(IntToStr(i * 7));
      EXPECT_TRUE(t.InsertEx(fields, texts, nullptr, 0));
    }
  }

  // The listed rows of A (id, name, and the number when listNumbers) and their columns.
  void List() {
    columns.reset(Columns({Column("A.__REC__ID__", false), Column("A.name")}));
    if (listNumbers) columns->Add(Column("A.n"));
    rows.DeleteAll();
    for (const std::string& line : Records("A", listNumbers ? "A.__REC__ID__,A.name,A.n" : "A.__REC__ID__,A.name")) {
      auto* row = new TStringList;
      for (size_t from = 0;;) {
        const size_t bar = line.find('|', from);
        row->Add(line.substr(from, bar == std::string::npos ? bar : bar - from));
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      rows.Add(row);
    }
    rows.ColumnList = columns.get();
  }

  RecordTexts Records(const AnsiString& table, const AnsiString& list) {
    CRecSelect select(a->GetDbHandle()->GetRecFileList());
    RecordTexts out;
    TStringList row;
    if (!select.ListStart(list, table, "")) return {"ERROR"};
    for (int n; (n = select.NextNB(row)) >= 0; row.Clear())
      if (n == 1) out.push_back(Joined(row));
    return out;
  }
  // "name|n" of every record of a table.
  RecordTexts Values(const AnsiString& table) { return Records(table, table + ".name," + table + ".n"); }
  bool Sound(const AnsiString& table) { return KvrCheckTableFile(tree.dir.File(table + ".kvr")) >= 0; }

  // Runs a command whose confirm-and-run dialog is answered for all the listed rows; the count the
  // dialog shows.
  std::string Confirmed(const std::function<void()>& command, TCmdYesNoDlgTh** running = nullptr) {
    std::string count;
    ModalHandlerScope modal([&](TForm* form) {
      auto* d = dynamic_cast<TCmdYesNoDlg*>(form);
      ASSERT_NE(d, nullptr);
      d->RadioGroup1->SetItemIndex(0);
      d->OKBtn->Click();
      if (running) *running = d->Thread;
      ASSERT_TRUE(PumpUntil([d] { return d->Thread == nullptr; }, 60000));
      memo = Show(d->Memo1->Text());
      count = Show(d->CountEdit->Text());
      d->AbortBtn->Click();
    });
    command();
    return count;
  }

  // Moves the listed rows of A into B as a drop answered "移動" does (with B's script run on each
  // row when B has one); the count the dialog shows.
  std::string Move(TCmdYesNoDlgTh** running = nullptr) {
    CDbFolder* target = NodeFor(b, tree.root.RootNode);
    CDbFolder* source = NodeFor(a, tree.root.RootNode);
    const int plan = DropInsert | DropMove | (b->Script.empty() ? 0 : DropCommand);
    return Confirmed(
        [&] { b->ConfirmDropRecords(plan, target, source, columns.get(), &rows, nullptr, "", nullptr, nullptr); },
        running);
  }
  std::string Relate() {
    return Confirmed([&] { b->CreateRelatedRecords(a, columns.get(), &rows, nullptr, "B.name = A.name"); });
  }

  // A (or B) is served by a record server over its own file from now on.
  void ServeA(RecordServer::Trouble trouble = nullptr) { Serve(a, "A.kvr", std::move(trouble)); }
  void ServeB() { Serve(b, "B.kvr", nullptr); }
  void Serve(CRuleFolderTbl* folder, const AnsiString& file, RecordServer::Trouble trouble) {
    server = std::make_unique<RecordServerProcess>(tree.dir.Path(), "sjis", std::move(trouble));
    ASSERT_TRUE(server->Serving());
    folder->DataFile = server->TableName(file);
    ASSERT_TRUE(folder->ResetTables());
  }
  // "name|n" of every record of a table, read from its file, wherever it is served.
  RecordTexts FileValues(const AnsiString& table) {
    CRecFileList files;
    files.AddTable(tree.dir.File(table + ".kvr"), table);
    CRecSelect select(&files);
    RecordTexts out;
    TStringList row;
    if (!select.ListStart(table + ".name," + table + ".n", table, "")) return {"ERROR"};
    for (int n; (n = select.NextNB(row)) >= 0; row.Clear())
      if (n == 1) out.push_back(Joined(row));
    return out;
  }
  // Each row moved into B first takes out of B the record of its name (B holds an older record
  // "name|-1" of each), and notes its name in table C: B loses records in the run it gains some.
  void Replacing() {
    tree.AddTable("C", {"name"});
    for (int i = 0; i < kRecords; ++i) tree.Insert("B", {{"name", Format("r%03d", i)}, {"n", "-1"}});
    b->CommandName = "replace";
    b->Script = "delete(\"B\", strcat(\"B.name = '\", name, \"'\")) insert(\"C\", \"name\", name)";
  }

  // A's command (from the menu, over every listed row) runs script, which moves each row's record
  // into B as a script written delete-first does: its delete, other uses of A, then its insert.
  void ScriptMoving(const AnsiString& script) {
    listNumbers = true;
    a->CommandName = "move";
    a->Flags = FOLDER_COMMAND_IN_MENU;
    a->Script = script;
    // Over no rows the command asks nothing: it moves no record.
    command = [this] {
      if (rows.Count() == 0) return std::string("0");
      return Confirmed([this] { EXPECT_TRUE(a->RunCommand(1, columns.get(), &rows, 0, nullptr, true)); });
    };
  }
  // The command a case runs: a script's, or else a move onto B.
  std::string Run() { return command ? command() : Move(); }

  FolderTree tree;
  CRuleFolderTbl *a, *b;
  bool listNumbers = false;
  std::function<std::string()> command;
  std::unique_ptr<RecordServerProcess> server;
  std::unique_ptr<CCapInfoList> columns;
  CStringsList rows;
  std::string memo;
};

RecordTexts AllValues() {
  RecordTexts all;
  for (int i = 0; i < kRecords; ++i) all.push_back(Format("r%03d|%d", i, i * 7));
  return all;
}

RecordTexts Sorted(RecordTexts names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The syncs of each table file (not of its journal) while it lives, from whichever thread.
struct TableSyncs {
  TableSyncs() {
    db_io_hook(
        [](const KorvaRequest* r, void* context) -> int {
          if (r->code == kReqSync && r->path.ends_with(".kvr")) {
            auto* self = static_cast<TableSyncs*>(context);
            std::lock_guard<std::mutex> lock(self->m);
            ++self->of[r->path.substr(r->path.rfind('/') + 1)];
          }
          return 0;
        },
        this);
  }
  ~TableSyncs() { db_io_hook(nullptr, nullptr); }
  std::mutex m;
  std::map<std::string, int> of;
};

}  // namespace

// Each worker of the confirm-and-run dialog over every listed record of A, a folder command's
// script with its own writes among them: the tables see a sync for each run of a batch, not one
// for each record.
TEST(BulkCommands, EveryWorkerWritesInRunsOfABatch) {
  SmallBatches batches;
  const int runs = kRecords / kBatch + 1;
  TStringList names, values;
  names.Add("A.n");
  values.Add("5");
  // Every record r000... with the number n given (-1: its own, i * 7), its name ending in mark.
  const auto numbered = [](int n, const char* mark = "") {
    RecordTexts all;
    for (int i = 0; i < kRecords; ++i) all.push_back(Format("r%03d%s|%d", i, mark, n < 0 ? i * 7 : n));
    return all;
  };
  struct Case {
    const char* name;
    std::function<void(Bulk&)> command;
    int syncsOfA, syncsOfB;  // at most; 0: none
    RecordTexts inA, inB;
  };
  const Case cases[] = {
      {"folder command",
       [](Bulk& bulk) {
         // Inserts into B, changes what it inserted there and writes back the listed name.
         bulk.a->CommandName = "cmd";
         bulk.a->Flags = FOLDER_COMMAND_IN_MENU;
         bulk.a->Script = "insert(\"B\", \"name\", name, \"n\", 1) update(\"B\", \"B.n = 1\", \"n\", 2) "
                          "setvalue(\"name\", strcat(name, \"x\"))";
         EXPECT_TRUE(bulk.a->RunCommand(1, bulk.columns.get(), &bulk.rows, 0, nullptr, true));
       },
       runs, runs, numbered(-1, "x"), numbered(2)},
      {"change on a drop",
       [&](Bulk& bulk) {
         CDbFolder* node = NodeFor(bulk.a, bulk.tree.root.RootNode);
         bulk.a->ConfirmDropRecords(DropChange, node, node, bulk.columns.get(), &bulk.rows, nullptr, "", &names,
                                    &values);
       },
       runs, 0, numbered(5), {}},
      {"change",
       [&](Bulk& bulk) { bulk.a->ChangeRecords(bulk.columns.get(), &bulk.rows, nullptr, &names, &values, false); },
       runs, 0, numbered(5), {}},
      {"copy", [](Bulk& bulk) { bulk.b->MoveCopyRecords(bulk.a, bulk.columns.get(), &bulk.rows, nullptr, false); }, 0,
       runs, numbered(-1), numbered(-1)},
      {"move", [](Bulk& bulk) { bulk.b->MoveCopyRecords(bulk.a, bulk.columns.get(), &bulk.rows, nullptr, true); }, runs,
       runs, {}, numbered(-1)},
      {"relate",
       [](Bulk& bulk) {
         bulk.b->CreateRelatedRecords(bulk.a, bulk.columns.get(), &bulk.rows, nullptr, "B.name = A.name");
       },
       0, runs, numbered(-1), numbered(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bulk bulk;
    bulk.List();
    std::map<std::string, int> syncs;
    std::string count;
    {
      TableSyncs counted;
      count = bulk.Confirmed([&] { c.command(bulk); });
      std::lock_guard<std::mutex> lock(counted.m);
      syncs = counted.of;
    }
    EXPECT_EQ(count, std::to_string(kRecords)) << bulk.memo;
    EXPECT_LE(syncs["A.kvr"], c.syncsOfA);
    EXPECT_LE(syncs["B.kvr"], c.syncsOfB);
    if (c.syncsOfA) EXPECT_GT(syncs["A.kvr"], 0);
    if (c.syncsOfB) EXPECT_GT(syncs["B.kvr"], 0);
    EXPECT_EQ(Sorted(bulk.Values("A")), c.inA);
    EXPECT_EQ(Sorted(bulk.Values("B")), c.inB);
    EXPECT_TRUE(bulk.Sound("A"));
    EXPECT_TRUE(bulk.Sound("B"));
  }
}

// "r000|0", "r001|7", ...: the names and numbers of A's records, one text each, in a table's
// records as Values lists them: how many times each stands there.
std::map<std::string, int> Counted(const RecordTexts& records) {
  std::map<std::string, int> counts;
  for (const std::string& record : records) ++counts[record];
  return counts;
}

// A command killed at random writes, each time in a fresh pair of tables: every record of A is in
// A or in B (those of the batch in hand may be in both), nothing stands in B twice, the tables are
// sound, and the command run again over what A still lists finishes.
TEST(BulkCommands, KilledCommandsLoseNoRecord) {
  SmallBatches batches;
  struct Case {
    const char* name;
    int writes;  // about as many as a whole run of the command makes in this process
    std::function<void(Bulk&)> setup;
    bool relate;  // the command relates rather than moves: A keeps its records
  };
  const Case cases[] = {
      {"move", 340, [](Bulk&) {}, false},
      {"move whose target loses records", 500, [](Bulk& bulk) { bulk.Replacing(); }, false},
      // The kills come at this process's writes, those of B: the server's deletes go out between them.
      {"move from a record server", 170, [](Bulk& bulk) { bulk.ServeA(); }, false},
      // A script that deletes from the server table, uses it again in the same row (a lookup
      // reads it; its next delete lists it) and only then inserts the record into B.
      {"script deleting from a record server before its insert", 170,
       [](Bulk& bulk) {
         bulk.ServeA();
         bulk.ScriptMoving("delete(\"A\", strcat(\"A.name = '\", name, \"'\")) " + SJ("検索") +
                           "(\"A.name = 'none'\", \"A.name\", \"\") delete(\"A\", \"A.name = 'none'\") "
                           "insert(\"B\", \"name\", name, \"n\", n)");
       },
       false},
      {"relate", 170, [](Bulk&) {}, true},
  };
  std::mt19937 random(38);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int killed = 0, inBoth = 0;
    for (int attempt = 0; attempt < 12; ++attempt) {
      Bulk bulk;
      c.setup(bulk);
      bulk.List();
      const int stop = 1 + int(random() % unsigned(c.writes));
      const auto run = [&] { return c.relate ? bulk.Relate() : bulk.Run(); };
      if (!KilledAtStep(stop, [&] { return run() == std::to_string(kRecords); })) continue;
      ++killed;
      ASSERT_TRUE(bulk.Sound("A")) << stop;
      ASSERT_TRUE(bulk.Sound("B")) << stop;
      const RecordTexts inA = bulk.Values("A"), inB = bulk.Values("B");
      const std::map<std::string, int> a = Counted(inA), b = Counted(inB);
      int both = 0;
      for (const std::string& record : AllValues()) {
        const int there = (a.count(record) ? a.at(record) : 0) + (b.count(record) ? b.at(record) : 0);
        EXPECT_GE(there, 1) << stop << " " << record;  // no record lost
        EXPECT_LE(b.count(record) ? b.at(record) : 0, 1) << stop << " " << record;
        both += there - 1;
      }
      if (c.relate) {
        // The related records of whole batches, one for each record of A at most.
        const RecordTexts names = bulk.Records("B", "B.name");
        EXPECT_EQ(inA.size(), size_t(kRecords)) << stop;
        EXPECT_EQ(names.size() % kBatch, 0u) << stop;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << stop;
      } else {
        EXPECT_LE(both, kBatch) << stop;
      }
      if (bulk.b->Script.size()) {
        // B's older record of a name goes with the run that brings the newer one, whose name C
        // noted in the same run or one ended before it.
        const RecordTexts noted = bulk.Records("C", "C.name");
        for (int i = 0; i < kRecords; ++i) {
          const std::string name = Format("r%03d", i), newer = Format("%s|%d", name.c_str(), i * 7);
          EXPECT_NE(b.count(name + "|-1") > 0, b.count(newer) > 0) << stop << " " << name;
          if (b.count(newer)) {
            EXPECT_EQ(std::count(noted.begin(), noted.end(), name), 1) << stop << " " << name;
          }
        }
      }
      inBoth += both;

      bulk.List();
      EXPECT_EQ(run(), std::to_string(inA.size())) << stop;
      if (c.relate) {
        EXPECT_EQ(bulk.Values("B").size(), inB.size() + kRecords);
      } else {
        EXPECT_EQ(bulk.Values("A"), RecordTexts{});
        const RecordTexts all = Sorted(bulk.Values("B"));
        // A record in both tables went into B a second time, unless the script took the first out.
        EXPECT_EQ(all.size(), size_t(kRecords + (bulk.b->Script.empty() ? both : 0)));
      }
      EXPECT_TRUE(bulk.Sound("B"));
    }
    EXPECT_GT(killed, 5);
    std::string figure = c.name;
    std::replace(figure.begin(), figure.end(), ' ', '_');
    std::printf("figure killed_%s %d kills\nfigure into_both_%s %d records\n", figure.c_str(), killed,
                figure.c_str(), c.relate ? 0 : inBoth);
  }
}

// A delete of marked records killed at a random write: the unmarked records all stay, the
// marked ones gone are those of the batches finished, the table is sound, and deleting the marked
// records still listed finishes it.
TEST(BulkCommands, AKilledDeleteLosesNoRecord) {
  SmallBatches batches;
  std::mt19937 random(37);
  int killed = 0;
  for (int attempt = 0; attempt < 12; ++attempt) {
    Bulk bulk;
    bulk.List();
    CDbFolder* node = NodeFor(bulk.a, bulk.tree.root.RootNode);
    // Every record but each fifth is marked.
    const auto marked = [&bulk](std::vector<int>& indexes) {
      indexes.clear();
      for (int i = 0; i < bulk.rows.Count(); ++i)
        if (std::stoi((*bulk.rows.Row(i))[1].substr(1)) % 5 != 0) indexes.push_back(i);
    };
    std::vector<int> indexes;
    marked(indexes);
    const int stop = 1 + int(random() % 140);  // a whole delete writes some 140 times
    if (!KilledAtStep(stop, [&] {
          int deleted = 0;
          return node->DeleteRecords(bulk.columns.get(), indexes, bulk.rows, &deleted) == 1 &&
                 deleted == int(indexes.size());
        }))
      continue;
    ++killed;
    ASSERT_TRUE(bulk.Sound("A")) << stop;
    const RecordTexts left = bulk.Values("A");
    RecordTexts expected;
    int deleted = 0;
    for (int i = 0; i < kRecords; ++i) {
      const bool isMarked = i % 5 != 0;
      const std::string value = Format("r%03d|%d", i, i * 7);
      if (!isMarked || std::find(left.begin(), left.end(), value) != left.end()) expected.push_back(value);
      else ++deleted;
    }
    EXPECT_EQ(left, expected) << stop;  // the unmarked ones all there, nothing else changed
    EXPECT_EQ(deleted % kBatch, 0) << stop;
    // Deleted in the order marked: what is gone is a beginning of the marked records.
    for (int i = 0, seen = 0; i < kRecords; ++i)
      if (i % 5 != 0 && seen++ < deleted)
        EXPECT_EQ(std::count(left.begin(), left.end(), Format("r%03d|%d", i, i * 7)), 0) << stop << " " << i;

    bulk.List();
    marked(indexes);
    int again = 0;
    EXPECT_EQ(node->DeleteRecords(bulk.columns.get(), indexes, bulk.rows, &again), 1) << stop;
    EXPECT_EQ(again, int(indexes.size()));
    EXPECT_EQ(bulk.Values("A").size(), size_t(kRecords / 5));
    EXPECT_TRUE(bulk.Sound("A"));
  }
  EXPECT_GT(killed, 5);
}

// "中止" in the middle of a move: the run ends after the row in hand, and the count shown is the
// records moved, each of them in B and gone from A.
TEST(BulkCommands, AStopCountsTheRecordsMovedAndWritten) {
  SmallBatches batches;
  Bulk bulk;
  bulk.List();
  static TCmdYesNoDlgTh* running;
  static int writes;
  running = nullptr;
  writes = 0;
  // The stop comes from the worker's own thread at a write of B in the middle of the move.
  db_io_hook(
      [](const KorvaRequest* r, void*) -> int {
        if (r->code == kReqWrite && r->path.ends_with("B.kvr") && ++writes >= 40 && running) running->Terminate();
        return 0;
      },
      nullptr);
  const std::string count = bulk.Move(&running);
  db_io_hook(nullptr, nullptr);
  const RecordTexts inA = bulk.Values("A"), inB = bulk.Values("B");
  ASSERT_GT(inB.size(), 0u);
  ASSERT_LT(inB.size(), size_t(kRecords));
  EXPECT_EQ(count, std::to_string(inB.size()));
  EXPECT_EQ(inA.size() + inB.size(), size_t(kRecords));
  RecordTexts all = inA;
  all.insert(all.end(), inB.begin(), inB.end());
  EXPECT_EQ(Sorted(all), AllValues());
  EXPECT_TRUE(bulk.Sound("A"));
  EXPECT_TRUE(bulk.Sound("B"));
}

// The disk refuses the end of the second run of B: the worker says so, naming B's file, and
// stops; the rows of the first run stand, those of the second are neither in B nor gone from A,
// also when A is on a record server and when B lost records of its own in the run.
TEST(BulkCommands, ARunThatCannotBeWrittenStopsTheWorker) {
  SmallBatches batches;
  const struct {
    const char* name;
    std::function<void(Bulk&)> setup;
  } cases[] = {
      {"local tables", [](Bulk&) {}},
      {"a source on a record server", [](Bulk& bulk) { bulk.ServeA(); }},
      {"a target that loses records", [](Bulk& bulk) { bulk.Replacing(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bulk bulk;
    c.setup(bulk);
    bulk.List();
    static int syncs;
    syncs = 0;
    db_io_hook(
        [](const KorvaRequest* r, void*) -> int {
          return r->code == kReqSync && r->path.ends_with("B.kvr") && ++syncs == 2 ? EIO : 0;
        },
        nullptr);
    const std::string count = bulk.Move();
    db_io_hook(nullptr, nullptr);
    EXPECT_EQ(count, std::to_string(kBatch));
    // (Where C was written before B failed, the message says the records stand in their old table
    // also where something of them was written elsewhere.)
    EXPECT_NE(bulk.memo.find(Show(Format(SJ("テーブルのファイル %s に書き込めません。%d 件のレコードは").c_str(),
                                         bulk.tree.dir.File("B.kvr").c_str(), kBatch))),
              std::string::npos)
        << bulk.memo;
    const RecordTexts inA = bulk.Values("A");
    RecordTexts inB;
    for (const std::string& record : bulk.Values("B"))
      if (!record.ends_with("|-1")) inB.push_back(record);
    EXPECT_EQ(inB.size(), size_t(kBatch));
    EXPECT_EQ(inA.size(), size_t(kRecords - kBatch));
    RecordTexts all = inA;
    all.insert(all.end(), inB.begin(), inB.end());
    EXPECT_EQ(Sorted(all), AllValues());
    EXPECT_TRUE(bulk.Sound("A"));
    EXPECT_TRUE(bulk.Sound("B"));
  }
}

// A run whose records end up in both their tables says so: a delete on the server source that gets
// no answer at the run's end (nor when it is sent again), a server that dies while the deletes go
// out, and a local source whose end fails under a target on a server (whose inserts stood at once).
// The worker stops; its log counts the records moved and those in both tables, naming both, and a
// delete that went out with no answer, which no one could confirm since, as in doubt; the count
// shown is the records moved; and what stands in the files is just that, no record in neither.
TEST(BulkCommands, ARunThatLeavesRecordsInBothTablesSaysSo) {
  SmallBatches batches;
  const KvrRemoteLimits saved = SetKvrRemoteLimits({1000, 3000, 2000, 256u << 20});
  static std::atomic<int> deletes;
  static std::string held;  // the record of the third delete, which a hanging server never deletes
  const auto atThirdDelete = [](RecordServer::Reaction reaction) {
    return [reaction](const TStrings& request) {
      if (request.Count() < 2 || request[0] != "DelRecById") return RecordServer::kAnswer;
      if (++deletes == 3) held = request[1];
      return deletes == 3 || (reaction == RecordServer::kHang && request[1] == held) ? reaction : RecordServer::kAnswer;
    };
  };
  const struct {
    const char* name;
    std::function<void(Bulk&)> setup;
    bool failA;      // A's second run cannot be written
    int moved;       // of the run that stopped the worker
    int both;        // told so
    int either;      // told as in doubt (in both, by the files)
    int countShown;
  } cases[] = {
      {"a server delete without an answer", [&](Bulk& bulk) { bulk.ServeA(atThirdDelete(RecordServer::kHang)); },
       false, kBatch - 1, 0, 1, kBatch - 1},
      {"a server that dies while the deletes go out",
       [&](Bulk& bulk) { bulk.ServeA(atThirdDelete(RecordServer::kDie)); }, false, 2, kBatch - 3, 1, 2},
      {"a local source under a server target", [](Bulk& bulk) { bulk.ServeB(); }, true, 0, kBatch, 0, kBatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    deletes = 0;
    held.clear();
    Bulk bulk;
    c.setup(bulk);
    bulk.List();
    static int syncs;
    syncs = 0;
    if (c.failA)
      db_io_hook(
          [](const KorvaRequest* r, void*) -> int {
            return r->code == kReqSync && r->path.ends_with("A.kvr") && ++syncs == 2 ? EIO : 0;
          },
          nullptr);
    const std::string count = bulk.Move();
    db_io_hook(nullptr, nullptr);
    EXPECT_EQ(count, std::to_string(c.countShown));

    const AnsiString a = bulk.a->DataFile, b = bulk.b->DataFile;
    AnsiString told = c.failA ? Format(SJ("テーブルのファイル %s に書き込めません。").c_str(), a.c_str())
                              : Format(SJ("テーブル %s のレコードを削除できたか確かめられません。").c_str(), a.c_str());
    if (c.moved) told += Format(SJ("%d 件のレコードは移動しました。").c_str(), c.moved);
    if (c.both) told += Format(SJ("%d 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(), c.both, a.c_str(), b.c_str());
    if (c.either) told += Format(SJ("%d 件のレコードは %s に書き込まれ、元の %s にも残っているかもしれません。").c_str(), c.either, b.c_str(), a.c_str());
    EXPECT_NE(bulk.memo.find(Show(told)), std::string::npos) << bulk.memo;

    const std::map<std::string, int> inA = Counted(bulk.FileValues("A")), inB = Counted(bulk.FileValues("B"));
    int both = 0, onlyB = 0;
    for (const std::string& record : AllValues()) {
      const bool there = inA.count(record), moved = inB.count(record);
      EXPECT_TRUE(there || moved) << record << " is in neither table";
      both += there && moved;
      onlyB += !there && moved;
    }
    EXPECT_EQ(both, c.both + c.either);
    EXPECT_EQ(onlyB, c.countShown);
  }
  SetKvrRemoteLimits(saved);
}

// A copy onto B whose script moves the record itself, delete first: it takes the record out of A,
// then the command inserts it into B. B refuses the sixth (its unique name holds an older record of
// that name), and the worker stops on that row: the row's delete is not made, the record stays in A
// (with the rows before it, taken back with the run where the delete was in A's held run, or moved
// where A is on a record server and the delete waited), and the log says so; no record is in
// neither table.
TEST(BulkCommands, ARowThatStopsAfterItsScriptDeletedMakesNoneOfItsDeletes) {
  SmallBatches batches;
  const struct {
    const char* name;
    bool serveA;
    int moved;  // the rows before the one that stopped
    const char* told;
  } cases[] = {
      {"A local", false, 0, "レコードを移動する順序を保てないため、書き込みを取り消しました。6 件のレコードは元のままです。"},
      {"A on a record server", true, 5,
       "レコードを移動する順序を保てないため、書き込みを取り消しました。5 件のレコードは移動しました。1 "
       "件のレコードは元のままです。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bulk bulk;
    {
      CRecFileList files;
      files.AddTable(bulk.tree.dir.File("B.kvr"), "B");
      TStringList names, options;
      names.Add("name");
      options.Add(ColOptToText(kvrOptUnique, "", ""));
      ASSERT_EQ(files.SetColumnInfo("B", names, options), 1);
    }
    bulk.tree.Insert("B", {{"name", "r005"}, {"n", "-1"}});
    if (c.serveA) bulk.ServeA();
    bulk.List();
    bulk.b->CommandName = "take";
    bulk.b->Script = "delete(\"A\", strcat(\"A.name = '\", name, \"'\"))";
    const std::string count = bulk.Confirmed([&] {
      bulk.b->ConfirmDropRecords(DropInsert | DropCommand, NodeFor(bulk.b, bulk.tree.root.RootNode),
                                 NodeFor(bulk.a, bulk.tree.root.RootNode), bulk.columns.get(), &bulk.rows, nullptr, "",
                                 nullptr, nullptr);
    });
    EXPECT_EQ(count, std::to_string(c.moved));
    EXPECT_NE(bulk.memo.find(Show(SJ("データを挿入できません。"))), std::string::npos) << bulk.memo;
    EXPECT_NE(bulk.memo.find(c.told), std::string::npos) << bulk.memo;
    const RecordTexts inA = bulk.FileValues("A"), inB = bulk.FileValues("B");
    EXPECT_EQ(inA.size(), size_t(kRecords - c.moved));
    RecordTexts all = inA;
    for (const std::string& record : inB)
      if (record != "r005|-1") all.push_back(record);
    EXPECT_EQ(Sorted(all), AllValues());
  }
}
