// Mixes of a folder command's rows whose moved record once ended up in neither table: a file that
// could not be held, a delete after another insert of its row, a refused insert on a server table
// where the row's own delete waits; each with the end of the target failing and with the process
// dying before it. And a server's requests that never got an answer (an insert, the look that
// confirms a delete), and a server that came back over another file at the same path.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "query/RecBatch.h"
#include "store/KvRecRemote.h"
#include "tests/query/BatchTestSupport.h"
#include "tests/support/LoopbackProxy.h"

namespace {

// The texts of every record of a table file, read without the batch (the test's tables are of k,n).
Strings Held(const std::string& file, const AnsiString& name) {
  CRecFileList files;
  files.AddTable(file, name);
  Strings rows = ListRows(files, name + ".k," + name + ".n", name, "");
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Another file r.kvr in folder, of the columns given, holding records o1 and o2 (n 0): what a
// server started again over that folder serves at r's path.
void MakeOtherFile(const std::string& folder, const std::vector<const char*>& columns) {
  std::filesystem::create_directories(folder);
  CRecFileList files;
  files.AddTable(folder + "/r.kvr", "r");
  for (const char* column : columns) files.AddColumn("r", column, "string", 20);
  for (const char* k : {"o1", "o2"}) {
    TStringList values;
    values.Add(k);
    values.Add("0");
    EXPECT_TRUE(files.InsertRecord("r.k,r.n", "r", values));
  }
}

// The end of t failing, or the process dying just before it.
const struct {
  const char* name;
  Disk::What what;
} kEndsOfT[] = {{"t's end fails", Disk::kFailSync}, {"the process dies before t's end", Disk::kDieAtSync}};

}  // namespace

// A script row deletes k1 from s, whose hold failed when the run began, before the command inserts
// it into t. The delete could reach s only at once, before t holds the record: it fails the row
// before anything is written to s, and the command is told why, and that the record stays.
TEST_F(RecBatchTest, AFileThatCannotBeHeldFailsTheRowBeforeItWritesThere) {
  for (const auto& end : kEndsOfT) {
    SCOPED_TRACE(end.name);
    const AnsiString s = end.what == Disk::kFailSync ? "s0" : "s1", t = end.what == Disk::kFailSync ? "t0" : "t1";
    TStringList ids;
    MakeRecords(s, 1, ids);
    db.MakeTable(t, {{"k", "string"}, {"n", "int"}});
    MessageCatcher box;
    TStringList values, one;
    one.Add(ids[0]);
    ASSERT_TRUE(db.files.GetRecordById(s, ids[0], s + ".k," + s + ".n", values));
    {
      CRecBatch batch;
      {
        Disk lock(Disk::kFailLock, std::string(s) + ".kv", 3);  // the hold: the open takes two locks
        EXPECT_EQ(db.files.DeleteRecords(s, one), 0);
      }
      Disk dies(end.what, std::string(t) + ".kv", 1);
      EXPECT_FALSE(db.files.InsertRecord(t + ".k," + t + ".n", t, values));
      EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
      EXPECT_EQ(Show(batch.LostMessage()),
                Show(Format(SJ("テーブルのファイル %s を書き込みのために確保できません。1 件のレコードは元のままです。").c_str(),
                            db.File(s).c_str())));
    }
    EXPECT_EQ(Held(db.File(s), s), Strings{"k1|1"});
    EXPECT_EQ(Held(db.File(t), t), Strings{});
    EXPECT_TRUE(Sound(s));
    EXPECT_TRUE(Sound(t));
  }
}

// A move whose source cannot be held for a run (another program keeps it locked past the lock
// wait): the row's insert into the target is made, its delete cannot be, and the row stops, told as
// standing in both tables, never as written, and not counted; the runs before it stand moved. With
// one record, the source locked from the start, and with 100,000, locked from the third run.
TEST_F(RecBatchTest, AMoveWhoseSourceCannotBeHeldIsToldInBothTables) {
  struct Lock {
    std::string file;               // "/s.kv"
    std::atomic<int> countdown{0};  // the lock of the file that fails, counting down; 0: none
    static int Hook(const KorvaRequest* r, void* context) {
      auto* self = static_cast<Lock*>(context);
      return r->code == kReqLock && r->path.ends_with(self->file) && self->countdown > 0 && --self->countdown == 0
                 ? EIO
                 : 0;
    }
  };
  for (const int n : {1, 100000}) {
    SCOPED_TRACE(n);
    const AnsiString s = n == 1 ? "s1" : "s2", t = n == 1 ? "t1" : "t2";
    db.MakeTable(s, {{"k", "string"}, {"n", "int"}});
    db.MakeTable(t, {{"k", "string"}, {"n", "int"}});
    {
      CRecBatch batch;
      TStringList values;
      for (int i = 1; i <= n; ++i) {
        values.Clear();
        values.Add(Format("k%d", i));
        values.Add(IntToStr(i));
        ASSERT_TRUE(db.files.InsertRecord(s + ".k," + s + ".n", s, values));
        batch.Row();
      }
    }
    const int runRows = 1000, moved = n == 1 ? 0 : 2 * runRows;
    BatchLimits runs(runRows);
    Lock lock;
    lock.file = "/" + std::string(s) + ".kv";
    db_io_hook(Lock::Hook, &lock);
    // From the start: the hold is the third lock (the open takes two).
    if (n == 1) lock.countdown = 3;
    MessageCatcher box;
    int done = 0;
    {
      CRecBatch batch;
      for (int i = 1; i <= n; ++i) {
        if (!MoveRecord(db.files, s, t, UIntToStr(i))) {
          batch.Stopped();
          break;
        }
        ++done;
        // The next run's hold is the next lock of s.
        if (i == moved) lock.countdown = 1;
        if (batch.Row() == CRecBatch::kLost) break;
      }
      EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
      done -= batch.Standing().lostCounted;
      EXPECT_EQ(Show(batch.LostMessage()),
                Show(Format(SJ("テーブルのファイル %s を書き込みのために確保できません。1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(),
                            db.File(s).c_str(), db.File(s).c_str(), db.File(t).c_str())));
    }
    db_io_hook(nullptr, nullptr);
    EXPECT_EQ(done, moved);
    EXPECT_EQ(Count(t), moved + 1);
    EXPECT_EQ(Count(s), n - moved);
  }
}

// Row 1 moves m from t to s; row 2 writes a log line into a, deletes b from s, then inserts b into
// t. The delete pairs with the insert into t as well as with the one into a before it: s does not
// end before t (where it ended so, b stood in neither). Whether t's end fails or the process dies
// before it, m and b each stand in s or in t, and the message says where.
TEST_F(RecBatchTest, ADeletePairsWithEveryInsertOfItsRow) {
  for (const auto& end : kEndsOfT) {
    SCOPED_TRACE(end.name);
    const std::string mark = end.what == Disk::kFailSync ? "0" : "1";
    const AnsiString a = "a" + mark, s = "s" + mark, t = "t" + mark;
    db.MakeTable(a, {{"k", "string"}, {"n", "int"}});
    db.MakeTable(s, {{"k", "string"}, {"n", "int"}});
    db.MakeTable(t, {{"k", "string"}, {"n", "int"}});
    const AnsiString m = UIntToStr(db.Add(t, {{"k", "m"}, {"n", "1"}}));
    const AnsiString b = UIntToStr(db.Add(s, {{"k", "b"}, {"n", "2"}}));
    MessageCatcher box;
    {
      Disk dies(end.what, std::string(t) + ".kv", 1);
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(db.files, t, s, m));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      TStringList log, values, one;
      log.Add("log");
      log.Add("0");
      ASSERT_TRUE(db.files.InsertRecord(a + ".k," + a + ".n", a, log));
      ASSERT_TRUE(db.files.GetRecordById(s, b, s + ".k," + s + ".n", values));
      one.Add(b);
      ASSERT_EQ(db.files.DeleteRecords(s, one), 1);
      ASSERT_TRUE(db.files.InsertRecord(t + ".k," + t + ".n", t, values));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
      // Each row's delete did not stand, and an insert of it did (m's into s, the log line).
      if (end.what == Disk::kFailSync)
        EXPECT_EQ(Show(batch.LostMessage()),
                  Show(Format(SJ("テーブルのファイル %s に書き込めません。2 件のレコードは元の %s、%s に残り、%s、%s にも書き込まれています。").c_str(),
                              db.File(t).c_str(), db.File(t).c_str(), db.File(s).c_str(), db.File(s).c_str(),
                              db.File(a).c_str())));
    }
    // s ended by itself before row 2's delete: m stands there, and in t, whose end did not come.
    EXPECT_EQ(Held(db.File(s), s), (Strings{"b|2", "m|1"}));
    EXPECT_EQ(Held(db.File(t), t), Strings{"m|1"});
    for (const AnsiString& table : {a, s, t}) EXPECT_TRUE(Sound(table));
  }
}

// A script row deletes k1 from the server table r, then inserts into r a record r refuses, then
// inserts k1 into t. A refusal sends no delete of the row's own: where the refused value is another
// record's, the row goes on; where it is k1's own (a tombstone put back), the row is taken back and
// told. Whether t's end then fails or the process dies before it, k1 stands on the server.
TEST(RecBatch, ARefusedInsertSendsNoDeleteOfItsOwnRow) {
  for (const bool tombstone : {false, true})
    for (const auto& end : kEndsOfT) {
      SCOPED_TRACE(std::string(tombstone ? "k1's own value, " : "another record's value, ") + end.name);
      auto dead = std::make_shared<std::atomic<bool>>(false);
      ServerAndLocal x({"t"}, 2, true, UntilDead(dead));
      MessageCatcher box;
      {
        Disk dies(end.what, "t.kv", 1, dead);
        CRecBatch batch;
        ASSERT_EQ(x.Delete("r", x.ids[0]), 1);
        EXPECT_FALSE(x.Insert("r", tombstone ? "k1" : "k2", "9"));
        EXPECT_EQ(x.Insert("t", "k1", "1"), !tombstone);
        if (tombstone) {
          EXPECT_EQ(batch.Row(), CRecBatch::kLost);
          EXPECT_EQ(Show(batch.LostMessage()),
                    Show(SJ("レコードを移動する順序を保てないため、書き込みを取り消しました。1 件のレコードは元のままです。")));
          EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
        } else {
          EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
          EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
          if (end.what == Disk::kFailSync)
            EXPECT_EQ(Show(batch.LostMessage()),
                      Show(Format(SJ("テーブルのファイル %s に書き込めません。1 件のレコードは元のままです。").c_str(),
                                  x.dir.File("t.kv").c_str())));
        }
      }
      EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), (Strings{"k1|1", "k2|2"}));
      EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{});
    }
}

namespace {

// Moves a from t into r through files in a batch of its own, arm() called as it begins: moved, or
// else told as staying in t and perhaps standing in r too, its insert unanswered.
void MoveIntoServerTable(CRecFileList& files, const AnsiString& a, bool moved, const std::function<void()>& arm) {
  CRecBatch batch;
  arm();
  EXPECT_EQ(MoveRecord(files, "t", "r", a), moved);
  if (moved) {
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
    return;
  }
  EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
  const AnsiString r = files.GetFileName("r"), t = files.GetFileName("t");
  EXPECT_EQ(Show(batch.LostMessage()),
            Show(Format(SJ("テーブル %s に書き込めたか確かめられません。1 件のレコードは元の %s に残り、%s にも書き込まれているかもしれません。").c_str(),
                        r.c_str(), t.c_str(), r.c_str())));
}

// The client's limits shortened while it lives. A test sets them around the command only: the
// setting up of its tables goes on with the program's own limits, however loaded the machine.
class ShortLimits {
 public:
  ShortLimits(int waitMs, int exchangeMs) : saved_(SetKvrRemoteLimits({waitMs, exchangeMs, 2000, 256u << 20})) {}
  ~ShortLimits() { SetKvrRemoteLimits(saved_); }
  ShortLimits(const ShortLimits&) = delete;
  ShortLimits& operator=(const ShortLimits&) = delete;

 private:
  const KvrRemoteLimits saved_;
};

void MoveIntoServerTable(ServerAndLocal& x, const AnsiString& a, bool moved, const std::function<void()>& arm) {
  MoveIntoServerTable(x.files, a, moved, arm);
}

}  // namespace

// A move of a from t into the server table r whose insert got no answer before its conversation
// ended: the server ended it (having made the insert or not, or gone away), or the network between
// ended the client's side, by a reset or a close, while the server went on and made the insert
// 700 ms later. The client cannot tell these apart, and a look that finds nothing proves only that
// the insert has not landed yet: it is never offered again. The row deletes nothing, a stays in t,
// and the user is told it may stand in r too; r never holds it twice (another client's twin,
// inserted before or meanwhile, is its own).
TEST(RecBatch, AnInsertWhoseConversationEndedUnansweredIsNeverOfferedAgain) {
  enum Other { kNobody, kTwinMeanwhile, kTwinBefore };
  const struct {
    const char* name;
    RecordServer::Reaction insert, after;  // to the first insert once armed (700 ms later: slow), and to what follows
    LoopbackProxy::Cut cut;                // what the network between does to the client's side then
    Other other;
    Strings onServer;
    int records;  // in r, k1 ...
    bool slow = false;
  } cases[] = {
      {"the server made it and ended the conversation", RecordServer::kDoneUnanswered, RecordServer::kAnswer,
       LoopbackProxy::kPass, kNobody, {"a|1", "k1|1"}, 1},
      {"the server ended the conversation without it", RecordServer::kHang, RecordServer::kAnswer,
       LoopbackProxy::kPass, kNobody, {"k1|1"}, 1},
      {"another client's twin came meanwhile", RecordServer::kHang, RecordServer::kAnswer, LoopbackProxy::kPass,
       kTwinMeanwhile, {"a|1", "k1|1"}, 1},
      {"a twin was there before", RecordServer::kHang, RecordServer::kAnswer, LoopbackProxy::kPass, kTwinBefore,
       {"a|1", "k1|1"}, 1},
      {"no answer, and the server went away", RecordServer::kHang, RecordServer::kDie, LoopbackProxy::kPass, kNobody,
       {"k1|1"}, 1},
      {"r held no record", RecordServer::kHang, RecordServer::kAnswer, LoopbackProxy::kPass, kNobody, {}, 0},
      {"the network reset the client's side", RecordServer::kAnswer, RecordServer::kAnswer, LoopbackProxy::kReset,
       kNobody, {"a|1", "k1|1"}, 1, true},
      {"the network closed the client's side", RecordServer::kAnswer, RecordServer::kAnswer, LoopbackProxy::kClose,
       kNobody, {"a|1", "k1|1"}, 1, true},
  };
  MessageCatcher box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Trouble {
      std::atomic<bool> armed{false}, gone{false}, cut{false};
      std::function<void()> meanwhile;
    };
    auto trouble = std::make_shared<Trouble>();
    ServerAndLocal x({"t"}, c.records, false, [trouble, c](const TStrings& request) {
      if (trouble->gone) return c.after;
      if (!trouble->armed || request[0] != "Insert") return RecordServer::kAnswer;
      trouble->gone = true;
      if (trouble->meanwhile) trouble->meanwhile();
      if (c.slow) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      trouble->armed = false;
      return c.insert;
    });
    if (c.other == kTwinBefore) ASSERT_TRUE(x.InsertAsOther("a", "1"));
    if (c.other == kTwinMeanwhile) trouble->meanwhile = [&x] { x.InsertAsOther("a", "1"); };
    ASSERT_TRUE(x.Insert("t", "a", "1"));
    const AnsiString a = AnsiString(ListRows(x.files, "t.__REC__ID__", "t", "")[0]);
    // The command reaches r through the network between.
    LoopbackProxy proxy(x.server.Port(), [trouble, c](const std::string& request) {
      const bool insert = trouble->armed && request.rfind("Insert,", 0) == 0 && !trouble->cut.exchange(true);
      return insert ? c.cut : LoopbackProxy::kPass;
    });
    CRecFileList files;
    files.AddTable(proxy.TableName("r.kvr"), "r");
    files.AddTable(x.dir.File("t.kv"), "t");
    {
      ShortLimits limits(500, 1000);
      MoveIntoServerTable(files, a, false, [&trouble] { trouble->armed = true; });
    }
    // The server makes a late insert whatever the client did meanwhile.
    for (int i = 0; i < 2000 && (trouble->armed || x.server.InHand() > 0); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), c.onServer);
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{"a|1"});
  }
}

// A server slower than the client's limit makes the insert of a move t -> r 700 ms after it came,
// while the client has looked again long before. A look that finds nothing then proves only that
// the insert has not landed yet: the client never offers it again while it may still land. Its
// late answer, waited for on the conversation it came in, makes the move; without one the record
// stays in t, the row deletes nothing, and the user is told it may stand in r too. Either way r
// holds the record once, also where k is unique (a second offer would be refused there).
TEST(RecBatch, AnInsertThatMayStillLandIsNeverOfferedAgain) {
  const struct {
    const char* name;
    bool unique;
    int waitMs, exchangeMs;  // the client's limits: the insert is answered after 700 ms
    bool moved;
  } cases[] = {
      {"answered within the second wait", false, 300, 1500, true},
      {"answered within the second wait, k unique", true, 300, 1500, true},
      {"answered after both waits", false, 200, 300, false},
      {"answered after both waits, k unique", true, 200, 300, false},
  };
  MessageCatcher box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto armed = std::make_shared<std::atomic<bool>>(false);
    ServerAndLocal x({"t"}, 1, c.unique, [armed](const TStrings& request) {
      if (request[0] == "Insert" && armed->exchange(false)) std::this_thread::sleep_for(std::chrono::milliseconds(700));
      return RecordServer::kAnswer;
    });
    ASSERT_TRUE(x.Insert("t", "a", "1"));
    const AnsiString a = AnsiString(ListRows(x.files, "t.__REC__ID__", "t", "")[0]);
    {
      ShortLimits limits(c.waitMs, c.exchangeMs);
      MoveIntoServerTable(x, a, c.moved, [&armed] { *armed = true; });
    }
    // The late insert is made whatever the client did meanwhile.
    for (int i = 0; i < 2000 && (*armed || x.server.InHand() > 0); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), (Strings{"a|1", "k1|1"}));
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), c.moved ? Strings{} : Strings{"a|1"});
  }
}

// A delete of a move r -> t whose answer misses the client's limit is settled by the answer that
// comes within the client's second wait, on the conversation the delete went out in: a late OK
// makes the move, and no second delete is sent; a late refusal leaves k1 in r (and in t), and the
// user is told the server refused it, and also, where another client edited k2, which the run
// moved too, that a record was changed since it was read.
TEST(RecBatch, ALateAnswerSettlesADelete) {
  const struct {
    const char* name;
    bool ok, edit;
    Strings inR, inT;
    const char* told;
  } cases[] = {
      {"a late OK", true, false, {"k2|2", "k3|3"}, {"k1|1"}, ""},
      {"a late refusal", false, false, {"k1|1", "k2|2", "k3|3"}, {"k1|1"},
       "テーブル %s のレコードの削除を、レコードサーバーが断りました。1 件のレコードは元の %s に残り、%s にも書き込まれています。"},
      {"a late refusal, and another record edited", false, true, {"k1|1", "k2|edited", "k3|3"}, {"k1|1", "k2|2"},
       "テーブル %s のレコードの削除を、レコードサーバーが断りました。読んだ後にほかから変更されていたレコードもあります。2 件のレコードは元の %s に残り、%s にも書き込まれています。"},
  };
  // The answer comes 1300 ms after the delete: after the client's first wait (300 ms without a
  // byte), well within its second (2500 ms from the first's end).
  MessageCatcher box;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto deletes = std::make_shared<std::atomic<int>>(0);
    ServerAndLocal x({"t"}, 3, false, [armed, deletes, ok = c.ok](const TStrings& request) {
      if (!*armed || request[0] != "DelRecById") return RecordServer::kAnswer;
      if (++*deletes > 1) return RecordServer::kAnswer;
      std::this_thread::sleep_for(std::chrono::milliseconds(1300));
      return ok ? RecordServer::kAnswer : RecordServer::kRefuse;
    });
    {
      ShortLimits limits(300, 2500);
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      if (c.edit) {
        ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[1]));
        EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
        ASSERT_TRUE(x.EditAsOther(x.ids[1], "edited"));
      }
      *armed = true;
      EXPECT_EQ(batch.EndRun(), c.ok ? CRecBatch::kWritten : CRecBatch::kLost);
      const AnsiString r = x.files.GetFileName("r");
      if (!c.ok)
        EXPECT_EQ(Show(batch.LostMessage()),
                  Show(Format(Utf8ToSjis(c.told).c_str(), r.c_str(), r.c_str(), x.files.GetFileName("t").c_str())));
    }
    EXPECT_EQ(deletes->load(), 1);
    EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), c.inR);
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), c.inT);
  }
}

// A server that came back over another file at r's path, its own records under the same ids, is
// not sent the deletes that wait for r: they would take out its records. With other columns its
// columns tell it apart; with the same columns, the record r marks is not there as it was. The run
// is told so, and the record moved stands in r and in t. Over the same file, the waiting delete is
// sent once the record is found there as it was read.
TEST(RecBatch, AServerBackOverAnotherFileIsSentNoWaitingDelete) {
  const struct {
    const char* name;
    std::vector<const char*> columns;  // of the file the server comes back over; none: r itself
    const char* why;                   // what the user is told of it
  } cases[] = {
      {"another file, other columns", {"k", "n", "x"}, "ファイル %s が、前に開いたものと同じではありません。"},
      {"another file, the same columns", {"k", "n"},
       "ファイル %s が、前に開いたものと同じか確かめられません。接続し直したところ、前に読んだレコード (ID 2) が変わっていました (ほかの利用者が変更したのかもしれません)。"},
      {"the same file", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerAndLocal x({"t"}, 2);
    const std::string other = c.columns.empty() ? x.dir.Path() : x.dir.File("other");
    if (!c.columns.empty()) MakeOtherFile(other, c.columns);
    MessageCatcher box;
    {
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      x.server.Restart(other);
      if (c.columns.empty()) {
        EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten);
      } else {
        EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
        const AnsiString r = x.files.GetFileName("r");
        EXPECT_EQ(Show(batch.LostMessage()),
                  Show(Format((Utf8ToSjis(c.why) + SJ("1 件のレコードは元の %s に残り、%s にも書き込まれています。")).c_str(),
                              r.c_str(), r.c_str(), x.files.GetFileName("t").c_str())));
      }
    }
    if (!c.columns.empty()) {
      EXPECT_EQ(Held(other + "/r.kvr", "r"), (Strings{"o1|0", "o2|0"}));
      EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), (Strings{"k1|1", "k2|2"}));
    } else {
      EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), Strings{"k2|2"});
    }
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{"k1|1"});
  }
}

// A select's change of a record on the server is written only in the conversation the select found
// it in: a server that came back over another file of the same columns between the two keeps its
// record of that id as it was, and the row is told.
TEST(RecBatch, ASelectsChangeReachesOnlyTheRecordItFound) {
  struct Trouble {
    std::atomic<int> clears{-1};  // counted once armed
    RecordServer* server = nullptr;
    std::string other;
  };
  auto trouble = std::make_shared<Trouble>();
  // The kept object's marker is read, the select walks, then reads the record it found to change
  // it: the server goes before that third condition set.
  ServerAndLocal x({"t"}, 2, false, [trouble](const TStrings& request) {
    if (request[0] != "ClearCond" || trouble->clears < 0 || ++trouble->clears != 3) return RecordServer::kAnswer;
    trouble->server->Restart(trouble->other);
    return RecordServer::kRestart;
  });
  trouble->server = &x.server;
  trouble->other = x.dir.File("other");
  MakeOtherFile(trouble->other, {"k", "n"});
  MessageCatcher box;
  trouble->clears = 0;
  // The record r marks (of the highest id) is of another value there: told as the cause.
  EXPECT_EQ(Show(ChangeOfK1Lost(x)),
            Show(Format(SJ("ファイル %s が、前に開いたものと同じか確かめられません。接続し直したところ、前に読んだレコード (ID 2) が変わっていました (ほかの利用者が変更したのかもしれません)。どのレコードも元のままです。").c_str(),
                        x.files.GetFileName("r").c_str())));
  EXPECT_EQ(Held(trouble->other + "/r.kvr", "r"), (Strings{"o1|0", "o2|0"}));
  EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), (Strings{"k1|1", "k2|2"}));
}

// A delete that got no answer counts as made only when a look by its id, every step of it answered,
// finds no record: a server that refuses the look's condition (and so finds nothing) confirms
// nothing, not even that it is still the table the command met, and the record is told to stand in
// t, and perhaps in r still.
TEST(RecBatch, ADeleteIsConfirmedOnlyByALookWhoseEveryStepWasAnswered) {
  const KvrRemoteLimits saved = SetKvrRemoteLimits({1000, 2000, 2000, 256u << 20});
  auto armed = std::make_shared<std::atomic<bool>>(false), sent = std::make_shared<std::atomic<bool>>(false);
  // The read just before the delete is answered; the look after it is not.
  ServerAndLocal x({"t"}, 1, false, [armed, sent](const TStrings& request) {
    if (!*armed) return RecordServer::kAnswer;
    if (request[0] == "DelRecById") {
      *sent = true;
      return RecordServer::kHang;
    }
    return *sent && (request[0] == "AddCond" || request[0] == "GetRec") ? RecordServer::kRefuse : RecordServer::kAnswer;
  });
  MessageCatcher box;
  {
    CRecBatch batch;
    ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    *armed = true;
    EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
    const AnsiString r = x.files.GetFileName("r");
    EXPECT_EQ(Show(batch.LostMessage()),
              Show(Format(SJ("ファイル %s が、前に開いたものと同じか確かめられません。接続し直したところ、前に読んだレコード (ID 1) を読み出せませんでした。1 件のレコードは %s に書き込まれ、元の %s にも残っているかもしれません。").c_str(),
                          r.c_str(), x.files.GetFileName("t").c_str(), r.c_str())));
  }
  EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), Strings{"k1|1"});
  EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{"k1|1"});
  SetKvrRemoteLimits(saved);
}

// A move of k1 out of r whose read just before its delete is cut off (the server resets or closes
// the conversation), and the read of k2, which r is known by, in the next conversation too (cut,
// or never answered): a conversation that ends before the server said anything proves nothing of
// the file, so a further one is tried a moment later, and where it proves r the table met, the
// delete goes out there, k1 is moved, and nothing of the broken conversations is told. Where every
// conversation tried is cut off, r is sent nothing more: k1 stands in both tables, and the user is
// told that the server could not be reached, not that the file may be another.
TEST(RecBatch, AMoveOutSurvivesConversationsCutInARow) {
  using R = RecordServer::Reaction;
  const struct {
    const char* name;
    std::vector<R> reads;  // what the server does at the reads by id after the move, in order
    bool moved;
  } cases[] = {
      {"reset, then reset at the read that proves r", {R::kCutReset, R::kCutReset}, true},
      {"closed, then silent at the read that proves r", {R::kCutClose, R::kHang}, true},
      {"reset, then every conversation tried cut", {R::kCutReset, R::kCutReset, R::kCutClose, R::kCutReset}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto armed = std::make_shared<std::atomic<bool>>(false);
    auto reads = std::make_shared<std::atomic<size_t>>(0);
    ServerAndLocal x({"t"}, 2, false, [armed, reads, cuts = c.reads](const TStrings& request) {
      if (!*armed || request[0] != "GetRec") return RecordServer::kAnswer;
      const size_t n = (*reads)++;
      return n < cuts.size() ? cuts[n] : RecordServer::kAnswer;
    });
    MessageCatcher box;
    {
      const KvrRemoteLimits saved = SetKvrRemoteLimits({300, 2500, 2000, 256u << 20, 3, 50});
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      *armed = true;
      EXPECT_EQ(batch.EndRun(), c.moved ? CRecBatch::kWritten : CRecBatch::kLost);
      const AnsiString r = x.files.GetFileName("r");
      if (!c.moved)
        EXPECT_EQ(Show(batch.LostMessage()),
                  Show(Format(SJ("レコードサーバーに 3 回接続し直しましたが、つながらないか、応答の前に接続が切れるか、応答がありませんでした。ファイル %s が前に開いたものと同じか、確かめようがありません。1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(),
                              r.c_str(), r.c_str(), x.files.GetFileName("t").c_str())));
      SetKvrRemoteLimits(saved);
    }
    if (c.moved) EXPECT_EQ(box.texts, std::vector<AnsiString>{});
    EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), c.moved ? Strings{"k2|2"} : (Strings{"k1|1", "k2|2"}));
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{"k1|1"});
  }
}

// A delete of k1 (moved from r to t) that the server never makes, its conversation left hanging or
// dropped by a restart, may still be sent once more, but only in a conversation that proves r the
// table met and whose read just before shows k1 as the command read it, every value: another
// client's change of k1 made meanwhile keeps k1 in r, and a server come back over a copy of r's
// file, where k1 stands as read but k2 (which r is known by) does not, is sent nothing. The record
// is told as moved to t and perhaps still in r.
TEST(RecBatch, ADeleteSentAgainReachesOnlyTheRecordAsReadOnTheTableMet) {
  enum Then { kEdited, kCopy };
  const struct {
    const char* name;
    RecordServer::Reaction delete_;  // what becomes of the delete
    Then then;
    const char* why;  // what the user is told of r
  } cases[] = {
      {"left hanging, then edited", RecordServer::kHang, kEdited, "テーブル %s のレコードを削除できたか確かめられません。"},
      {"dropped by a restart, then edited", RecordServer::kRestart, kEdited,
       "テーブル %s のレコードを削除できたか確かめられません。"},
      {"dropped by a restart over a copy", RecordServer::kRestart, kCopy,
       "ファイル %s が、前に開いたものと同じか確かめられません。接続し直したところ、前に読んだレコード (ID 2) が変わっていました (ほかの利用者が変更したのかもしれません)。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Trouble {
      std::atomic<bool> armed{false};
      ServerAndLocal* x = nullptr;
      std::string copy;
      bool edited = false;
    };
    auto trouble = std::make_shared<Trouble>();
    ServerAndLocal x({"t"}, 2, false, [trouble, &c](const TStrings& request) {
      if (request[0] != "DelRecById" || !trouble->armed.exchange(false)) return RecordServer::kAnswer;
      if (c.then == kEdited) {
        trouble->edited = trouble->x->EditAsOther(trouble->x->ids[0], "edited");
      } else {
        // The copy: r's file as it is, but for k2's value.
        trouble->x->server.Restart(trouble->copy, [trouble] {
          std::filesystem::create_directories(trouble->copy);
          std::filesystem::copy_file(trouble->x->dir.File("r.kvr"), trouble->copy + "/r.kvr");
          CRecFileList copied;
          copied.AddTable(trouble->copy + "/r.kvr", "r");
          TStringList values;
          values.Add("copied");
          copied.UpdateRecords("r.n", "r", values, "r.k = 'k2'");
        });
      }
      return c.delete_;
    });
    trouble->x = &x;
    trouble->copy = x.dir.File("copy");
    MessageCatcher box;
    {
      ShortLimits limits(300, 1000);
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      trouble->armed = true;
      EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
      const AnsiString r = x.files.GetFileName("r");
      EXPECT_EQ(Show(batch.LostMessage()),
                Show(Format((Utf8ToSjis(c.why) + SJ("1 件のレコードは %s に書き込まれ、元の %s にも残っているかもしれません。")).c_str(),
                            r.c_str(), x.files.GetFileName("t").c_str(), r.c_str())));
    }
    if (c.then == kEdited) {
      EXPECT_TRUE(trouble->edited);
      EXPECT_EQ(Held(x.dir.File("r.kvr"), "r"), (Strings{"k1|edited", "k2|2"}));
    } else {
      EXPECT_EQ(Held(trouble->copy + "/r.kvr", "r"), (Strings{"k1|1", "k2|copied"}));
    }
    EXPECT_EQ(Held(x.dir.File("t.kv"), "t"), Strings{"k1|1"});
  }
}
