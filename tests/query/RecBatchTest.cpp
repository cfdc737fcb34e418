// Bulk record commands' runs: many records reach a table in runs of a batch each, a run that
// cannot be written is lost whole (and a record leaves its old table only once its new one holds
// it), selects over a table the command keeps still work, tables on a record server go on record
// by record, and a record named by its id is read and changed as a select would.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "foundation/LogForm.h"
#include "query/RecBatch.h"
#include "store/KorvaBehind.h"
#include "store/KorvaCore.h"
#include "store/KvRecRemote.h"
#include "tests/query/BatchTestSupport.h"

using namespace std::chrono_literals;

TEST_F(RecBatchTest, ManyRecordsReachTheFileInRunsOfABatch) {
  TStringList ids;
  MakeRecords("t", 25, ids);
  BatchLimits limits(10);
  Syncs syncs;
  EXPECT_EQ(db.files.DeleteRecords("t", ids), 25);
  // Three runs, one sync of the table each, where one run per record made 25.
  EXPECT_EQ(syncs.Of("t.kv"), 3);
  EXPECT_EQ(Count("t"), 0);
  EXPECT_TRUE(Sound("t"));
}

// A run whose end cannot be written leaves the table as the run before it left it; the delete
// stops there and counts the records of the runs written.
TEST_F(RecBatchTest, ARunThatCannotBeWrittenIsLostWhole) {
  TStringList ids;
  MakeRecords("t", 25, ids);
  BatchLimits limits(10);
  MessageCatcher box;
  {
    Syncs syncs;
    syncs.failing = "t.kv";
    syncs.fail = 2;
    EXPECT_EQ(db.files.DeleteRecords("t", ids), 10);
  }
  EXPECT_EQ(Count("t"), 15);
  EXPECT_EQ(ListRows(db.files, "t.k", "t", "t.k = 'k11'"), Strings{"k11"});
  EXPECT_TRUE(Sound("t"));
}

// Records moved from one table into another in one run: the run of the table they went to is
// written first, also where the row read the old table first and the new one lost records of its
// own in the run; and when it cannot be written, the deletions are taken back too.
TEST_F(RecBatchTest, ARecordLeavesItsTableOnlyOnceItsNewTableHoldsIt) {
  for (const std::string mark : {"", "2"}) {  // 2: the new table loses a record in every row
    SCOPED_TRACE(mark);
    const bool targetLoses = !mark.empty();
    const AnsiString s = "s" + mark, t = "t" + mark;
    TStringList ids, old;
    MakeRecords(s, 6, ids);
    if (targetLoses) MakeRecords(t, 6, old);
    else db.MakeTable(t, {{"k", "string"}, {"n", "int"}});
    const auto move = [&](int from, int to) {
      for (int i = from; i < to; ++i) {
        if (targetLoses) {
          TStringList values, gone;
          ASSERT_TRUE(db.files.GetRecordById(s, ids[i], s + ".k", values));
          gone.Add(old[i]);
          EXPECT_EQ(db.files.DeleteRecords(t, gone), 1);
        }
        EXPECT_TRUE(MoveRecord(db.files, s, t, ids[i]));
      }
    };
    {
      Syncs syncs;
      CRecBatch batch;
      move(0, 3);
      EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
      EXPECT_EQ(syncs.files, (Strings{t + ".kv", s + ".kv"}));
    }
    {
      MessageCatcher box;
      Syncs syncs;
      syncs.failing = t + ".kv";
      syncs.fail = 1;
      CRecBatch batch;
      move(3, 6);
      EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
      EXPECT_EQ(syncs.Of(s + ".kv"), 0);
      EXPECT_NE(std::string(batch.LostMessage()).find(std::string(db.File(t)) + " "), std::string::npos);
    }
    EXPECT_EQ(ListRows(db.files, s + ".k", s, ""), (Strings{"k4", "k5", "k6"}));
    Strings inT = ListRows(db.files, t + ".k", t, "");
    std::sort(inT.begin(), inT.end());
    EXPECT_EQ(inT, (targetLoses ? Strings{"k1", "k2", "k3", "k4", "k5", "k6"} : Strings{"k1", "k2", "k3"}));
    EXPECT_TRUE(Sound(s));
    EXPECT_TRUE(Sound(t));
  }
}

// A select that needs a table another select is walking gets a table object of its own, without
// waiting for the file's lock, and the file's run ends first. Meanwhile the file is not held: a
// change reaches it at once (it moves no record), a delete, which no run could hold back, is refused
// and told (its record stays); and the runs go on afterwards.
TEST_F(RecBatchTest, TwoSelectsOverOneKeptTable) {
  TStringList ids;
  MakeRecords("t", 5, ids);
  const auto start = std::chrono::steady_clock::now();
  MessageCatcher box;
  CRecBatch batch;
  CRecSelect outer(&db.files);
  ASSERT_TRUE(outer.ListStart("t.k", "t", "t.k >= 'k'"));
  TStringList row;
  ASSERT_TRUE(outer.Next(row));
  EXPECT_EQ(Joined(row), "k1");
  {
    CRecSelect inner(&db.files);
    ASSERT_TRUE(inner.ListStart("t.k", "t", "t.k = 'k4'"));
    row.Clear();
    ASSERT_TRUE(inner.Next(row));
    EXPECT_EQ(Joined(row), "k4");
    TStringList one;
    one.Add(ids[1]);
    EXPECT_EQ(db.files.SetValue("t", one, "t.n", "20"), 1);
    one.Clear();
    one.Add(ids[2]);
    EXPECT_EQ(db.files.DeleteRecords("t", one), 0);
  }
  Strings rest;
  for (row.Clear(); outer.Next(row); row.Clear()) rest.push_back(Joined(row));
  EXPECT_EQ(rest, (Strings{"k2", "k3", "k4", "k5"}));
  EXPECT_EQ(batch.Row(), CRecBatch::kLost);
  EXPECT_EQ(Show(batch.LostMessage()),
            Show(Format(SJ("テーブルのファイル %s を書き込みのために確保できません。1 件のレコードは %s に書き込まれ、%s では元のままです。").c_str(),
                        db.File("t").c_str(), db.File("t").c_str(), db.File("t").c_str())));
  TStringList one;
  one.Add(ids[0]);
  EXPECT_EQ(db.files.DeleteRecords("t", one), 1);
  EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ListRows(db.files, "t.k,t.n", "t", ""), (Strings{"k2|20", "k3|3", "k4|4", "k5|5"}));
}

// A table on a record server is kept for a bulk command as a local one is: its inserts, reads (a
// select's too, which asks whether the table is there and what its columns are) and deletes go
// through one conversation, as they do outside a command through the one the list keeps. A record
// moved out of it costs nine requests: the select's read (four), the read just before its delete
// (four) and the delete.
TEST(RecBatch, TablesOnARecordServerAreKeptForTheCommand) {
  TempDir dir;
  std::atomic<int> requests{0};
  RecordServer server(dir.Path(), "sjis", [&requests](const TStrings&) {
    ++requests;
    return RecordServer::kAnswer;
  });
  CRecFileList files;
  ASSERT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
  ASSERT_TRUE(files.AddTable(dir.File("t.kv"), "t"));
  ASSERT_EQ(files.AddColumn("r", "k", "string", 20), 1);
  ASSERT_EQ(files.AddColumn("r", "n", "string", 20), 1);
  ASSERT_EQ(files.AddColumn("t", "k", "string", 20), 1);
  ASSERT_EQ(files.AddColumn("t", "n", "string", 20), 1);
  const auto work = [&files](int from) {
    for (int i = from; i < from + 3; ++i) {
      TStringList values;
      values.Add(Format("k%d", i));
      EXPECT_TRUE(files.InsertRecord("r.k", "r", values));
    }
    TStringList row;
    EXPECT_TRUE(files.GetRecordById("r", IntToStr(from + 2), "r.k", row));
    TStringList ids;
    ids.Add(IntToStr(from));
    ids.Add(IntToStr(from + 1));
    EXPECT_EQ(files.DeleteRecords("r", ids), 2);
  };
  int before = server.Connections();
  work(1);
  EXPECT_EQ(server.Connections() - before, 1);
  before = server.Connections();
  {
    CRecBatch batch;
    work(4);
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  }
  EXPECT_EQ(server.Connections() - before, 1);
  EXPECT_EQ(ListRows(files, "r.k", "r", ""), (Strings{"k3", "k6"}));
  // Moves out of r in a command of one record and of three: what two records more cost.
  const auto move = [&](int records) {
    TStringList values;
    values.Add("m");
    values.Add("0");
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(files.InsertRecord("r.k,r.n", "r", values));
    const Strings ids = ListRows(files, "r.__REC__ID__,r.k", "r", "r.k = 'm'");  // "id|m"
    const int from = requests;
    CRecBatch batch;
    for (int i = 0; i < records; ++i) {
      EXPECT_TRUE(MoveRecord(files, "r", "t", AnsiString(ids[size_t(i)].substr(0, ids[size_t(i)].find('|')))));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    }
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    return requests - from;
  };
  const int one = move(1), three = move(3);
  EXPECT_EQ(three - one, 2 * 9);
}

// Outside a command a server table is kept by the list as a command keeps it: a select of every
// record, and then reads of records by id one at a time (as a card or a detail view makes them), go
// through one conversation, whether the table is there and its columns asked once, a read by id
// costing the four requests of a look (its condition and its read). Reads made while a listing
// walks the table take a second conversation, the same for all of them. A conversation the server
// ended is begun anew at the next read, and a column added through the list is seen by the next
// use.
TEST(RecBatch, OutsideACommandAServerTableIsReadOverOneConnection) {
  TempDir dir;
  std::atomic<int> requests{0};
  RecordServer server(dir.Path(), "sjis", [&requests](const TStrings&) {
    ++requests;
    return RecordServer::kAnswer;
  });
  {
    CRecFileList setup;
    ASSERT_TRUE(setup.AddTable(server.TableName("r.kvr"), "r"));
    ASSERT_EQ(setup.AddColumn("r", "k", "string", 20), 1);
    for (int i = 1; i <= 50; ++i) {
      TStringList values;
      values.Add(Format("k%d", i));
      ASSERT_TRUE(setup.InsertRecord("r.k", "r", values));
    }
  }
  CRecFileList files;
  ASSERT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
  const int connections = server.Connections();
  requests = 0;
  const Strings ids = ListRows(files, "r.__REC__ID__", "r", "");
  ASSERT_EQ(ids.size(), 50u);
  EXPECT_EQ(server.Connections() - connections, 1);
  // The open (four), the columns, the condition (three), a read a record and the walk's end.
  EXPECT_EQ(requests.load(), 4 + 1 + 3 + 51);
  requests = 0;
  TStringList row;
  for (const std::string& id : ids) {
    EXPECT_TRUE(files.GetRecordById("r", AnsiString(id), "r.k", row));
    EXPECT_EQ(Joined(row), "k" + std::to_string(&id - &ids[0] + 1) + "|" + id);
  }
  EXPECT_EQ(server.Connections() - connections, 1);
  EXPECT_EQ(requests.load(), 4 * 50);
  // While a listing walks r.
  ASSERT_TRUE(files.ListStart("r.k", "r", ""));
  ASSERT_TRUE(files.ListNext(row));
  requests = 0;
  for (size_t i = 0; i < 10; ++i) EXPECT_TRUE(files.GetRecordById("r", AnsiString(ids[i]), "r.k", row));
  EXPECT_EQ(server.Connections() - connections, 2);
  EXPECT_EQ(requests.load(), 4 + 1 + 4 * 10);
  EXPECT_TRUE(files.ListNext(row));
  EXPECT_EQ(Joined(row), "k2");
  files.ListEnd();
  // Ended by the server.
  server.Restart();
  EXPECT_TRUE(files.GetRecordById("r", AnsiString(ids[0]), "r.k", row));
  EXPECT_EQ(Joined(row), "k1|" + ids[0]);
  EXPECT_EQ(server.Connections() - connections, 3);
  // A column added.
  EXPECT_EQ(files.AddColumn("r", "x", "string", 8), 1);
  TStringList names;
  files.GetColumnTypes("r", names, nullptr);
  EXPECT_EQ(Joined(names), std::string(kvrRecIdName) + "|k|x");
}

// A record named by its id is read and changed straight from its table; what a select reads
// otherwise comes out the same.
TEST_F(RecBatchTest, ARecordByItsIdAsASelectReadsIt) {
  db.MakeTable("t", {{"a", "string"}, {"b", "int"}});
  db.MakeTable("u", {{"c", "string"}});
  const uint32_t id = db.Add("t", {{"a", "x"}, {"b", "7"}});
  db.Add("u", {{"c", "y"}});
  const AnsiString idText = UIntToStr(id);
  const struct {
    const char* columns;
    std::string row;  // "-": no record; "#": the record id
  } cases[] = {
      {"t.a,t.b", "x|7"},        {"a, b", "x|7"}, {"t.b,t.a,t.b", "7|x"}, {"t.__REC__ID__,t.a", "#|x"},
      {"t.a,u.c", "x|y|#"},  // a select's row, the condition's column after the columns named
      {"t.nothing", "-"},
  };
  MessageCatcher box;
  for (const auto& c : cases) {
    TStringList row;
    const bool found = db.files.GetRecordById("t", idText, c.columns, row);
    std::string expected = c.row;
    if (const size_t at = expected.find('#'); at != std::string::npos) expected.replace(at, 1, idText);
    EXPECT_EQ(found ? Joined(row) : "-", expected) << c.columns;
  }
  TStringList row;
  EXPECT_FALSE(db.files.GetRecordById("t", "99", "t.a", row));
  EXPECT_FALSE(db.files.GetRecordById("t", "1 OR 1=1", "t.a", row));

  // Changes by id: the first of two values for one column wins, the id is never written.
  TStringList values;
  for (const char* v : {"first", "second", "9"}) values.Add(v);
  EXPECT_TRUE(db.files.UpdateRecords("t.a, a, t.b", "t", values, "t.__REC__ID__ = " + idText));
  EXPECT_EQ(ListRows(db.files, "t.a,t.b", "t", ""), Strings{"first|9"});
  EXPECT_FALSE(db.files.UpdateRecords("t.__REC__ID__", "t", values, "__REC__ID__ = " + idText));
  EXPECT_FALSE(db.files.UpdateRecords("t.a", "t", values, "t.__REC__ID__ = 99"));
  EXPECT_EQ(ListRows(db.files, "t.__REC__ID__,t.a", "t", ""), Strings{idText + "|first"});
}


// Records moved from s to t and then from t back to s: no order of the two files' ends keeps both
// moves in one run, so the file the delete that closes the circle leaves ends first, by itself,
// what the rows wrote there so far standing, while the other goes on; in a later row, or in the
// same row.
TEST_F(RecBatchTest, MovesInACircleEndTheFileBeforeTheDeleteThatClosesIt) {
  TStringList fromS;
  MakeRecords("s", 2, fromS);
  db.MakeTable("t", {{"k", "string"}, {"n", "int"}});
  // The id of the record of table whose k is k.
  const auto idOf = [this](const AnsiString& table, const char* k) {
    for (const std::string& row : ListRows(db.files, table + ".__REC__ID__," + table + ".k", table, ""))
      if (row.substr(row.find('|') + 1) == k) return AnsiString(row.substr(0, row.find('|')));
    return AnsiString();
  };
  const auto sorted = [this](const AnsiString& table) {
    Strings rows = ListRows(db.files, table + ".k", table, "");
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  {
    Syncs syncs;
    CRecBatch batch;
    ASSERT_TRUE(MoveRecord(db.files, "s", "t", fromS[0]));
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(syncs.files, Strings{});
    ASSERT_TRUE(MoveRecord(db.files, "t", "s", idOf("t", "k1")));
    EXPECT_EQ(syncs.files, Strings{"t.kv"});  // the first row's insert there
    EXPECT_FALSE(batch.EndedInRow());
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(syncs.files, (Strings{"t.kv", "s.kv", "t.kv"}));
  }
  EXPECT_EQ(sorted("s"), (Strings{"k1", "k2"}));
  EXPECT_EQ(Count("t"), 0);

  // One row moves k1 from t to s and k2 from s to t.
  ASSERT_TRUE(MoveRecord(db.files, "s", "t", idOf("s", "k1")));
  {
    Syncs syncs;
    CRecBatch batch;
    const AnsiString k2 = idOf("s", "k2");
    TStringList values, one;
    ASSERT_TRUE(db.files.GetRecordById("s", k2, "s.k,s.n", values));
    ASSERT_TRUE(MoveRecord(db.files, "t", "s", idOf("t", "k1")));
    ASSERT_TRUE(db.files.InsertRecord("t.k,t.n", "t", values));
    EXPECT_EQ(syncs.files, Strings{});
    one.Add(k2);
    EXPECT_EQ(db.files.DeleteRecords("s", one), 1);
    EXPECT_EQ(syncs.files, Strings{"s.kv"});
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(syncs.files, (Strings{"s.kv", "t.kv", "s.kv"}));
  }
  EXPECT_EQ(sorted("s"), Strings{"k1"});
  EXPECT_EQ(sorted("t"), Strings{"k2"});
  EXPECT_TRUE(Sound("s"));
  EXPECT_TRUE(Sound("t"));
}

// Records moved from a table on a record server into a local one: their deletes on the server
// wait until the local table holds the records; meanwhile a read by id and a listing of the server
// table pass over them, and the run goes on. When the local table cannot be written, the deletes
// are never sent: every record stays on the server.
TEST(RecBatch, DeletesOnAServerWaitForTheLocalTableTheRecordsWentTo) {
  TempDir dir;
  RecordServer server(dir.Path(), "sjis");
  CRecFileList files;
  ASSERT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
  ASSERT_TRUE(files.AddTable(dir.File("t.kv"), "t"));
  for (const char* table : {"r", "t"})
    for (const char* column : {"k", "n"}) ASSERT_EQ(files.AddColumn(table, column, "string", 20), 1);
  for (int i = 1; i <= 6; ++i) {
    TStringList values;
    values.Add(Format("k%d", i));
    values.Add(IntToStr(i));
    ASSERT_TRUE(files.InsertRecord("r.k,r.n", "r", values));
  }
  const std::vector<std::string> ids = ListRows(files, "r.__REC__ID__", "r", "");
  ASSERT_EQ(ids.size(), 6u);
  // What the server holds, asked on a thread where no batch is in charge.
  const auto onServer = [&server] {
    return std::async(std::launch::async, [&server] {
             CRecFileList other;
             other.AddTable(server.TableName("r.kvr"), "r");
             return ListRows(other, "r.k", "r", "");
           })
        .get();
  };
  const auto move = [&files, &ids](CRecBatch& batch, int from, int to) {
    for (int i = from; i < to; ++i) {
      EXPECT_TRUE(MoveRecord(files, "r", "t", ids[size_t(i)]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    }
  };
  {
    MessageCatcher box;
    Syncs syncs;
    syncs.failing = "t.kv";
    syncs.fail = 1;
    CRecBatch batch;
    move(batch, 0, 3);
    TStringList row;
    EXPECT_FALSE(files.GetRecordById("r", ids[0], "r.k", row));
    EXPECT_TRUE(files.GetRecordById("r", ids[3], "r.k", row));
    EXPECT_EQ(onServer().size(), 6u);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
  }
  EXPECT_EQ(onServer().size(), 6u);
  EXPECT_EQ(ListRows(files, "t.k", "t", ""), Strings{});
  {
    Syncs syncs;
    CRecBatch batch;
    move(batch, 0, 3);
    EXPECT_EQ(ListRows(files, "r.k", "r", ""), (Strings{"k4", "k5", "k6"}));
    EXPECT_EQ(onServer().size(), 6u);
    EXPECT_EQ(syncs.Of("t.kv"), 0);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(syncs.Of("t.kv"), 1);
  }
  EXPECT_EQ(onServer(), (Strings{"k4", "k5", "k6"}));
  {
    // A row that moves a record and then selects in the server table, as a script's delete does:
    // the select passes over it, and the run goes on.
    CRecBatch batch;
    EXPECT_TRUE(MoveRecord(files, "r", "t", ids[3]));
    EXPECT_EQ(ListRows(files, "r.k", "r", ""), (Strings{"k5", "k6"}));
    EXPECT_FALSE(batch.EndedInRow());
    EXPECT_EQ(onServer().size(), 3u);
    TStringList one;
    one.Add(ids[4]);
    EXPECT_EQ(files.DeleteRecords("r", one), 1);
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  }
  EXPECT_EQ(onServer(), Strings{"k6"});
  EXPECT_EQ(ListRows(files, "t.k", "t", ""), (Strings{"k1", "k2", "k3", "k4"}));
}

// A sync made behind a held run that fails ends the run at the next row, taken back whole, rather
// than after the rest of its rows.
TEST_F(RecBatchTest, AFailedSyncBehindTheRunEndsItAtTheNextRow) {
  db.MakeTable("t", {{"k", "string"}, {"n", "int"}});
  BatchLimits limits(1000000);
  struct SmallCache {
    SmallCache() { db_cache_limit(64 << 10); }
    ~SmallCache() { db_cache_limit(size_t(48) << 20); }
  } cache;
  static std::atomic<int> failedFd;
  failedFd = -1;
  db_io_hook(
      [](const KorvaRequest* r, void*) -> int {
        if (r->code != kReqSync || !r->behind || !r->path.ends_with("t.kv")) return 0;
        int none = -1;
        failedFd.compare_exchange_strong(none, r->fd);
        return EIO;
      },
      nullptr);
  MessageCatcher box;
  int rows = 0;
  CRecBatch::RunEnd end = CRecBatch::kGoing;
  {
    CRecBatch batch;
    for (; rows < 20000 && end == CRecBatch::kGoing; ++rows) {
      TStringList values;
      values.Add(Format("k%d", rows));
      values.Add(IntToStr(rows));
      ASSERT_TRUE(db.files.InsertRecord("t.k,t.n", "t", values));
      if (failedFd >= 0)
        for (int wait = 0; wait < 5000 && !WbSyncFailed(failedFd); ++wait) std::this_thread::sleep_for(1ms);
      end = batch.Row();
    }
  }
  db_io_hook(nullptr, nullptr);
  EXPECT_EQ(end, CRecBatch::kLost);
  EXPECT_LT(rows, 20000);
  EXPECT_EQ(Count("t"), 0);
  EXPECT_TRUE(Sound("t"));
}

// Row 1 moves a from t to s; row 2 deletes b from s and then inserts it into t, as a folder script
// written delete-first does: no order of one run's ends keeps both, so s ends by itself before row
// 2 deletes there. Whichever end fails (as a kill between two ends would leave them), a and b each
// stand in s or in t.
TEST_F(RecBatchTest, ADeleteFirstRowThatCouldCloseACircleEndsThatFileFirst) {
  const struct {
    const char* failing;
    int fail;  // the fail-th sync of that file fails
  } cases[] = {{"s", 1}, {"t", 1}, {"t", 2}, {"s", 2}};
  int n = 0;
  for (const auto& c : cases) {
    const AnsiString s = Format("s%d", n), t = Format("t%d", n);
    ++n;
    SCOPED_TRACE(std::string(c.failing) + std::to_string(c.fail));
    db.MakeTable(s, {{"k", "string"}, {"n", "int"}});
    db.MakeTable(t, {{"k", "string"}, {"n", "int"}});
    const AnsiString b = UIntToStr(db.Add(s, {{"k", "b"}, {"n", "2"}}));
    const AnsiString a = UIntToStr(db.Add(t, {{"k", "a"}, {"n", "1"}}));
    {
      MessageCatcher box;
      Syncs syncs;
      syncs.failing = std::string(c.failing == std::string("s") ? s : t) + ".kv";
      syncs.fail = c.fail;
      CRecBatch batch;
      if (MoveRecord(db.files, t, s, a)) batch.Row();
      TStringList values, one;
      one.Add(b);
      if (db.files.GetRecordById(s, b, s + ".k," + s + ".n", values) && db.files.DeleteRecords(s, one) == 1 &&
          db.files.InsertRecord(t + ".k," + t + ".n", t, values))
        batch.Row();
      batch.EndRun();
    }
    Strings all = ListRows(db.files, s + ".k", s, "");
    const Strings inT = ListRows(db.files, t + ".k", t, "");
    all.insert(all.end(), inT.begin(), inT.end());
    for (const char* k : {"a", "b"}) EXPECT_GE(std::count(all.begin(), all.end(), k), 1) << k << " is in neither table";
    EXPECT_TRUE(Sound(s));
    EXPECT_TRUE(Sound(t));
  }
}

// A row whose delete leaves a file that ended by itself before it (its move would close a circle)
// and whose run is then lost at that file: its insert stands, and the batch says the record stands
// in both tables, the row before it moved.
TEST_F(RecBatchTest, ARowAfterAFileEndedByItselfStandsAsThatEndLeftIt) {
  TStringList ids;
  MakeRecords("s", 1, ids);
  db.MakeTable("t", {{"k", "string"}, {"n", "int"}});
  MessageCatcher box;
  Syncs syncs;
  syncs.failing = "t.kv";
  syncs.fail = 2;
  CRecBatch batch;
  ASSERT_TRUE(MoveRecord(db.files, "s", "t", ids[0]));
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  const Strings inT = ListRows(db.files, "t.__REC__ID__", "t", "");
  ASSERT_EQ(inT.size(), 1u);
  ASSERT_TRUE(MoveRecord(db.files, "t", "s", inT[0]));
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
  const CRunStanding& standing = batch.Standing();
  EXPECT_EQ(standing.moved, 1);
  EXPECT_EQ(standing.both, 1);
  EXPECT_EQ(standing.before, 0);
  EXPECT_EQ(standing.lostCounted, 1);
  EXPECT_EQ(Show(batch.LostMessage()),
            Show(Format(SJ("テーブルのファイル %s に書き込めません。1 件のレコードは移動しました。1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(),
                        db.File("t").c_str(), db.File("t").c_str(), db.File("s").c_str())));
  EXPECT_EQ(Count("s"), 1);
  EXPECT_EQ(Count("t"), 1);
}

// A file that something else holds as well when the run ends is not ended by the batch's release:
// the run is not written, and says so, rather than counting as written.
TEST_F(RecBatchTest, ARunHeldTwiceAtItsEndIsNotWritten) {
  db.MakeTable("t", {{"k", "string"}, {"n", "int"}});
  MessageCatcher box;
  {
    CRecBatch batch;
    TStringList values;
    values.Add("k1");
    values.Add("1");
    ASSERT_TRUE(db.files.InsertRecord("t.k,t.n", "t", values));
    CKvRecord* kept = db.files.UseTable("t", false);
    ASSERT_NE(kept, nullptr);
    ASSERT_TRUE(kept->File()->Hold());
    EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
    EXPECT_NE(std::string(batch.LostMessage()).find(std::string(db.File("t")) + " "), std::string::npos);
    kept->File()->Release();
    ReleaseTable(kept, false);
  }
  EXPECT_EQ(Count("t"), 0);
  EXPECT_TRUE(Sound("t"));
}

// One table on a record server named two ways (by address and by host name) is one table: a
// listing through the other name does not see the record moved out.
TEST(RecBatch, AServerTableHasOneName) {
  TempDir dir;
  RecordServer server(dir.Path(), "sjis");
  CRecFileList files;
  ASSERT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
  ASSERT_TRUE(files.AddTable("//localhost:" + IntToStr(server.Port()) + "/r.kvr", "alias"));
  ASSERT_TRUE(files.AddTable(dir.File("t.kv"), "t"));
  for (const char* table : {"r", "t"})
    for (const char* column : {"k", "n"}) ASSERT_EQ(files.AddColumn(table, column, "string", 20), 1);
  for (int i = 1; i <= 2; ++i) {
    TStringList values;
    values.Add(Format("k%d", i));
    values.Add(IntToStr(i));
    ASSERT_TRUE(files.InsertRecord("r.k,r.n", "r", values));
  }
  const Strings ids = ListRows(files, "r.__REC__ID__", "r", "");
  ASSERT_EQ(ids.size(), 2u);
  CRecBatch batch;
  ASSERT_TRUE(MoveRecord(files, "r", "t", ids[0]));
  EXPECT_EQ(ListRows(files, "alias.k", "alias", ""), Strings{"k2"});
  EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  EXPECT_EQ(ListRows(files, "r.k", "r", ""), Strings{"k2"});
  EXPECT_EQ(ListRows(files, "t.k", "t", ""), Strings{"k1"});
}


// A file that ends by itself in the middle of a row (the row's move would close a circle) sends no
// server delete: a record the row deleted from the server before inserting it into t waits on the
// server until the run's end, with those of the rows before. Whether that end is written or fails,
// k1 and k2 each stand on the server or in t.
TEST(RecBatch, AFileEndedInARowSendsNoServerDelete) {
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    ServerAndLocal x({"s", "t"}, 2);
    ASSERT_TRUE(x.Insert("s", "a", "0"));
    const AnsiString a = AnsiString(ListRows(x.files, "s.__REC__ID__", "s", "")[0]);
    MessageCatcher box;
    Syncs syncs;
    if (fails) {
      syncs.failing = "t.kv";
      syncs.fail = 2;  // the run's end, after t's own
    }
    CRecBatch batch;
    ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[1]));  // k2 into t
    ASSERT_TRUE(MoveRecord(x.files, "s", "t", a));
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    // Delete-first from the server, then a move back from t, which closes a circle with a's.
    ASSERT_EQ(x.Delete("r", x.ids[0]), 1);
    const std::string inT = ListRows(x.files, "t.__REC__ID__", "t", "t.k = 'a'")[0];  // "id|a"
    ASSERT_TRUE(MoveRecord(x.files, "t", "s", inT.substr(0, inT.find('|'))));
    EXPECT_EQ(syncs.Of("t.kv"), 1);
    EXPECT_EQ(x.OnServer(), (Strings{"k1|1", "k2|2"}));
    ASSERT_TRUE(x.Insert("t", "k1", "1"));
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), fails ? CRecBatch::kLost : CRecBatch::kWritten);
    Strings now = ListRows(x.files, "t.k", "t", "");
    std::sort(now.begin(), now.end());
    EXPECT_EQ(x.OnServer(), fails ? (Strings{"k1|1", "k2|2"}) : Strings{});
    EXPECT_EQ(now, fails ? (Strings{"a", "k2"}) : (Strings{"k1", "k2"}));
  }
}

// Uses of a server table whose records wait to be deleted, in the row that deleted them and in
// later ones: selects pass over those records (a lookup, a count, an update); an insert of a unique
// value that such a record holds has that delete made first when a row before made it, and where
// the row's own delete holds the value the row is taken back (its record would be on no table
// between the two requests); an enumeration, whose values the server counts, has the earlier rows'
// deletes made first, and when the row in hand deleted there the row is taken back.
TEST(RecBatch, UsesOfAServerTableDoNotSeeTheRecordsOnTheirWayOut) {
  {
    ServerAndLocal x({"t"}, 3, true);
    CRecSelect lookups(&x.files);
    CRecBatch batch;
    ASSERT_EQ(x.Delete("r", x.ids[0]), 1);
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    ASSERT_EQ(x.Delete("r", x.ids[1]), 1);
    TStringList args;
    args.Add("r.n < '9'");
    EXPECT_EQ(lookups.CallFunction(SJ("検索件数"), &args), "1");
    args.Add("r.k");
    args.Add("-");
    EXPECT_EQ(lookups.CallFunction(SJ("検索"), &args), "k3");
    TStringList values;
    values.Add("7");
    EXPECT_TRUE(x.files.UpdateRecords("r.n", "r", values, "r.n < '9'"));
    EXPECT_EQ(x.OnServer(), (Strings{"k1|1", "k2|2", "k3|7"}));
    // k1's delete, the row before's, is made first; k2's, the row's own, is not.
    EXPECT_TRUE(x.Insert("r", "k1", "11"));
    EXPECT_EQ(x.OnServer(), (Strings{"k2|2", "k3|7", "k1|11"}));
    EXPECT_FALSE(x.Insert("r", "k2", "22"));
    EXPECT_EQ(x.OnServer(), (Strings{"k2|2", "k3|7", "k1|11"}));
    EXPECT_EQ(batch.Row(), CRecBatch::kLost);
    const AnsiString r = x.files.GetFileName("r");
    EXPECT_EQ(Show(batch.LostMessage()),
              Show(SJ("レコードを移動する順序を保てないため、書き込みを取り消しました。1 件のレコードは書き込みが済んでいます。") +
                   Format(SJ("1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(), r.c_str(), r.c_str())));
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(x.OnServer(), (Strings{"k2|2", "k3|7", "k1|11"}));
  }
  {
    ServerAndLocal x({"t"}, 3);
    MessageCatcher box;
    CRecBatch batch;
    ASSERT_EQ(x.Delete("r", x.ids[0]), 1);
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    ASSERT_TRUE(x.Insert("t", "x", "0"));
    TStringList values;
    x.files.EnumStart("", "r.k", 0, values, nullptr);
    EXPECT_EQ(Joined(values), "k2|k3");
    ASSERT_EQ(x.Delete("r", x.ids[1]), 1);
    values.Clear();
    x.files.EnumStart("", "r.k", 0, values, nullptr);
    EXPECT_EQ(Joined(values), "");
    EXPECT_EQ(batch.Row(), CRecBatch::kLost);
    // The row's insert ended with the run, the row before standing; its delete was never sent.
    EXPECT_EQ(Show(batch.LostMessage()),
              Show(SJ("レコードを移動する順序を保てないため、書き込みを取り消しました。1 件のレコードは書き込みが済んでいます。") +
                   Format(SJ("1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(),
                          x.files.GetFileName("r").c_str(), x.files.GetFileName("t").c_str())));
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(x.OnServer(), (Strings{"k2|2", "k3|3"}));
    EXPECT_EQ(ListRows(x.files, "t.k", "t", ""), Strings{"x"});
  }
}

// What a lost run's rows are said to have done follows what they did: a delete of a record that
// was not there, on a local table or on a server, deleted nothing.
TEST(RecBatch, ADeleteOfAMissingRecordCountsInNoFigure) {
  static std::atomic<int> deletes;
  deletes = 0;
  // The server refuses the first delete it is sent.
  ServerAndLocal x({"s", "t"}, 1, false, [](const TStrings& request) {
    return request[0] == "DelRecById" && ++deletes == 1 ? RecordServer::kRefuse : RecordServer::kAnswer;
  });
  ASSERT_TRUE(x.Insert("s", "a", "0"));
  const AnsiString a = AnsiString(ListRows(x.files, "s.__REC__ID__", "s", "")[0]);
  MessageCatcher box;
  CRecBatch batch;
  // Each row inserts into t and deletes one record: a of s, none of s, none of r, k1 of r.
  ASSERT_TRUE(MoveRecord(x.files, "s", "t", a));
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  ASSERT_TRUE(x.Insert("t", "b", "0"));
  EXPECT_EQ(x.Delete("s", "999"), 0);
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  ASSERT_TRUE(x.Insert("t", "c", "0"));
  EXPECT_EQ(x.Delete("r", "999"), 0);
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
  EXPECT_EQ(x.Delete("r", x.ids[0]), 0);  // on its way out already
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
  const CRunStanding& standing = batch.Standing();
  EXPECT_EQ(standing.moved, 1);    // a
  EXPECT_EQ(standing.written, 2);  // b and c
  EXPECT_EQ(standing.both, 1);     // k1, whose delete was refused
  EXPECT_EQ(standing.partly + standing.before, 0);
}
