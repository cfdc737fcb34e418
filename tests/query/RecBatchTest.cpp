// Bulk record commands' runs: many records reach a table in runs of a batch each, a run that
// cannot be written is lost whole (and a record leaves its old table only once its new one holds
// it), selects over a table the command keeps still work, tables on a record server go on record
// by record, and a record named by its id is read and changed as a select would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <mutex>

#include "foundation/LogForm.h"
#include "query/RecBatch.h"
#include "store/KorvaCore.h"
#include "tests/query/QueryTestSupport.h"
#include "tests/support/RecordServer.h"

namespace {

using Strings = std::vector<std::string>;

// The syncs that reach table files (not their journals), by file name, in order; a sync of the
// table named `failing` fails when it is the fail-th one (from 1) of that table.
struct Syncs {
  std::mutex m;
  std::vector<std::string> files;
  std::string failing;
  int fail = 0, seen = 0;
  static int Hook(const KorvaRequest* r, void* context) {
    auto* self = static_cast<Syncs*>(context);
    if (r->code != kReqSync || r->path.ends_with(".jnl")) return 0;
    std::lock_guard<std::mutex> lock(self->m);
    const std::string name = r->path.substr(r->path.rfind('/') + 1);
    self->files.push_back(name);
    return name == self->failing && ++self->seen == self->fail ? EIO : 0;
  }
  Syncs() { db_io_hook(Hook, this); }
  ~Syncs() { db_io_hook(nullptr, nullptr); }
  int Of(const std::string& name) const { return int(std::count(files.begin(), files.end(), name)); }
};

// Runs of at most `rows` rows (and no time limit to speak of) while it lives.
struct BatchLimits {
  explicit BatchLimits(int rows) { RecBatchLimits(rows, 1000000); }
  ~BatchLimits() { RecBatchLimits(0, 0); }
};

class RecBatchTest : public testing::Test {
 protected:
  // A table of n records k = k1, k2, ...; their ids into ids.
  void MakeRecords(const AnsiString& table, int n, TStringList& ids) {
    db.MakeTable(table, {{"k", "string"}, {"n", "int"}});
    for (int i = 1; i <= n; ++i) ids.Add(UIntToStr(db.Add(table, {{"k", Format("k%d", i)}, {"n", IntToStr(i)}})));
  }
  int Count(const AnsiString& table) { return int(ListRows(db.files, table + ".k", table, "").size()); }
  bool Sound(const AnsiString& table) { return KvrCheckTableFile(db.File(table)) >= 0; }

  TestDb db;
};

}  // namespace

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

// Records inserted into one table and deleted from another in one run: the run of the table they
// went to is written first, and when it cannot be, the deletions are taken back too.
TEST_F(RecBatchTest, ARecordLeavesItsTableOnlyOnceItsNewTableHoldsIt) {
  TStringList ids;
  MakeRecords("s", 6, ids);
  db.MakeTable("t", {{"k", "string"}, {"n", "int"}});
  const auto move = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      TStringList values, one;
      values.Add(Format("k%d", i + 1));
      values.Add(IntToStr(i + 1));
      one.Add(ids[i]);
      EXPECT_TRUE(db.files.InsertRecord("t.k,t.n", "t", values));
      EXPECT_EQ(db.files.DeleteRecords("s", one), 1);
    }
  };
  {
    Syncs syncs;
    CRecBatch batch;
    move(0, 3);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    EXPECT_EQ(syncs.files, (Strings{"t.kv", "s.kv"}));
  }
  {
    MessageCatcher box;
    Syncs syncs;
    syncs.failing = "t.kv";
    syncs.fail = 1;
    CRecBatch batch;
    move(3, 6);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
    EXPECT_EQ(syncs.Of("s.kv"), 0);
  }
  EXPECT_EQ(ListRows(db.files, "s.k", "s", ""), (Strings{"k4", "k5", "k6"}));
  EXPECT_EQ(ListRows(db.files, "t.k", "t", ""), (Strings{"k1", "k2", "k3"}));
  EXPECT_TRUE(Sound("s"));
  EXPECT_TRUE(Sound("t"));
}

// A select that needs a table another select is walking gets a table object of its own, without
// waiting for the file's lock; writes in between reach the table, and the runs go on afterwards.
TEST_F(RecBatchTest, TwoSelectsOverOneKeptTable) {
  TStringList ids;
  MakeRecords("t", 5, ids);
  const auto start = std::chrono::steady_clock::now();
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
    one.Add(ids[2]);
    EXPECT_EQ(db.files.DeleteRecords("t", one), 1);
  }
  Strings rest;
  for (row.Clear(); outer.Next(row); row.Clear()) rest.push_back(Joined(row));
  EXPECT_EQ(rest, (Strings{"k2", "k4", "k5"}));
  EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
  TStringList one;
  one.Add(ids[0]);
  EXPECT_EQ(db.files.DeleteRecords("t", one), 1);
  EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(ListRows(db.files, "t.k", "t", ""), (Strings{"k2", "k4", "k5"}));
}

// A table on a record server is asked as it always is: one table object, one connection, per
// operation, inside a bulk command as outside one.
TEST(RecBatch, TablesOnARecordServerAreNotKept) {
  TempDir dir;
  RecordServer server(dir.Path(), "sjis");
  CRecFileList files;
  ASSERT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
  ASSERT_EQ(files.AddColumn("r", "k", "string", 20), 1);
  const auto work = [&files](int from) {
    for (int i = from; i < from + 3; ++i) {
      TStringList values;
      values.Add(Format("k%d", i));
      EXPECT_TRUE(files.InsertRecord("r.k", "r", values));
    }
    TStringList ids;
    ids.Add(IntToStr(from));
    ids.Add(IntToStr(from + 1));
    EXPECT_EQ(files.DeleteRecords("r", ids), 2);
  };
  int before = server.Connections();
  work(1);
  const int alone = server.Connections() - before;
  before = server.Connections();
  {
    CRecBatch batch;
    work(4);
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
  }
  EXPECT_EQ(server.Connections() - before, alone);
  EXPECT_EQ(ListRows(files, "r.k", "r", ""), (Strings{"k3", "k6"}));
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
