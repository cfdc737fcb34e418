// Another client's edit of a server record that a bulk command read: the command's delete of it and
// a select's change of it reach only the record as the command read it, whether the conversation
// it read the record in goes on or the server was started again in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "query/RecBatch.h"
#include "query/RecSelect.h"
#include "store/KorvaFormat.h"
#include "store/KvRecRemote.h"
#include "tests/query/BatchTestSupport.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

Strings Sorted(Strings rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

// The message a lost run begins with: why it was lost.
bool Begins(const AnsiString& message, const AnsiString& why) { return Show(message).rfind(Show(why), 0) == 0; }

// Garbles the body of record id where it lies in a table file's bytes (its length and id kept);
// false when it is not found.
bool GarbleBody(std::string& bytes, uint32_t id) {
  for (const StoredBody& body : StoredBodies(bytes)) {
    if (body.id != id) continue;
    const int length = korva::Get16(reinterpret_cast<const uint8_t*>(bytes.data() + body.at));
    for (int i = 6; i < 2 + length; ++i) bytes[body.at + size_t(i)] = char(0x5A ^ (i * 7));
    return true;
  }
  return false;
}

}  // namespace

// A move of k1 from r to t reads k1; another client changes it before the run's end sends the
// waiting delete. The delete is not sent: the edit stays in r, and the record moved is told as in
// both tables, edited since it was read, whether the conversation that read it goes on or the
// server was started again in between. Unedited, the delete goes out in either; and where the
// conversation ends at the read just before the delete, or at the delete itself, unanswered, it goes
// out in the next one, whose read shows the record as read there, and the command goes on. So it
// does where the delete of k2, the record r is known by (of the highest id), was made and its
// answer lost: the next conversation still proves r the table met.
TEST(RecBatch, AWaitingDeleteReachesOnlyTheRecordAsRead) {
  const struct {
    const char* name;
    bool edit, restart;
    const char* breakAt = "";  // the server ends the conversation once, at this request
    RecordServer::Reaction how = RecordServer::kRestart;  // and so
    int moved = 0;  // of r's records k1, k2
  } cases[] = {
      {"unedited, the same conversation", false, false},
      {"unedited, after a break", false, true},
      {"edited, the same conversation", true, false},
      {"edited, after a break", true, true},
      {"unedited, a break at the read before the delete", false, false, "GetRec"},
      {"unedited, a break at the delete", false, false, "DelRecById"},
      {"the highest id's delete made, its answer lost", false, false, "DelRecById", RecordServer::kDoneUnanswered, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto armed = std::make_shared<std::atomic<bool>>(false);
    ServerAndLocal x({"t"}, 2, false, [armed, at = std::string(c.breakAt), how = c.how](const TStrings& request) {
      return request[0] == at.c_str() && armed->exchange(false) ? how : RecordServer::kAnswer;
    });
    const std::string moved = Format("k%d|%d", c.moved + 1, c.moved + 1), kept = Format("k%d|%d", 2 - c.moved, 2 - c.moved);
    MessageCatcher box;
    {
      CRecBatch batch;
      ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[size_t(c.moved)]));
      EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
      if (c.edit) ASSERT_TRUE(x.EditAsOther(x.ids[0], "edited"));
      if (c.restart) x.server.Restart();
      *armed = *c.breakAt != 0;
      EXPECT_EQ(batch.EndRun(), c.edit ? CRecBatch::kLost : CRecBatch::kWritten);
      const AnsiString r = x.files.GetFileName("r");
      if (c.edit)
        EXPECT_EQ(Show(batch.LostMessage()),
                  Show(Format(SJ("テーブル %s のレコードが、読んだ後にほかから変更されています。1 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(),
                              r.c_str(), r.c_str(), x.files.GetFileName("t").c_str())));
    }
    EXPECT_EQ(Sorted(x.OnServer()), c.edit ? (Strings{"k1|edited", "k2|2"}) : Strings{kept});
    EXPECT_EQ(ListRows(x.files, "t.k,t.n", "t", ""), Strings{moved});
  }
}

// A select's change of k1 reads it again just before writing it: another client's change made
// since the select found the record is not written over, and the row is told.
TEST(RecBatch, ASelectsChangeReachesOnlyTheRecordAsFound) {
  struct Trouble {
    std::atomic<int> clears{-1};  // counted once armed
    ServerAndLocal* x = nullptr;
    bool edited = false;
  };
  auto trouble = std::make_shared<Trouble>();
  // The kept object's marker is read, the select walks, then reads the record it found to change
  // it: the other client's change comes before that third condition set.
  ServerAndLocal x({"t"}, 2, false, [trouble](const TStrings& request) {
    if (request[0] == "ClearCond" && trouble->clears >= 0 && ++trouble->clears == 3)
      trouble->edited = trouble->x->EditAsOther(trouble->x->ids[0], "edited");
    return RecordServer::kAnswer;
  });
  trouble->x = &x;
  MessageCatcher box;
  trouble->clears = 0;
  const AnsiString told = ChangeOfK1Lost(x);
  EXPECT_TRUE(Begins(told, Format(SJ("テーブル %s のレコードが、読んだ後にほかから変更されています。").c_str(),
                                  x.files.GetFileName("r").c_str())))
      << Show(told);
  ASSERT_TRUE(trouble->edited);
  EXPECT_EQ(Sorted(x.OnServer()), (Strings{"k1|edited", "k2|2"}));
}

// Setting n on the listed records reads each record first: one another client changed since the
// listing keeps that change, one it deleted stays gone, both are told by id with their count, and
// the others are set. Within a command, a record changed since stops the row, as a select's change
// of one does, and a select that walks the table meanwhile still reads every record.
TEST(RecBatch, AColumnSetKeepsAnotherClientsChange) {
  const struct {
    const char* name;
    const char* table;
    bool command;
    bool walked = false;  // a select of the command walks the table while the column is set
  } cases[] = {{"a server table", "r", false},
               {"a server table, in a command", "r", true},
               {"a server table, in a command, while a select walks it", "r", true, true},
               {"a local table", "t", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerAndLocal x({"t"}, 3);
    const AnsiString table = c.table;
    for (int i = 1; table == "t" && i <= 3; ++i) ASSERT_TRUE(x.Insert("t", Format("k%d", i), IntToStr(i)));
    // What the list shows: each record's id, k and n.
    CListedRecords listed;
    listed.columns = {kvrRecIdName, "k", "n"};
    TStringList ids;
    for (const std::string& row : ListRows(x.files, table + ".__REC__ID__," + table + ".k," + table + ".n", table, "")) {
      const size_t bar = row.find('|'), second = row.find('|', bar + 1);
      listed.texts.push_back({row.substr(0, bar), row.substr(bar + 1, second - bar - 1), row.substr(second + 1)});
      ids.Add(row.substr(0, bar));
    }
    ASSERT_EQ(ids.Count(), 3);
    // Another client changes the second and deletes the third.
    const auto other = [&](auto fn) {
      if (table == "r") return x.AsOther(fn);
      CRecFileList files;
      files.AddTable(x.dir.File("t.kv"), "t");
      return fn(files);
    };
    ASSERT_TRUE(other([&](CRecFileList& files) {
      TStringList one, gone;
      one.Add(ids[1]);
      gone.Add(ids[2]);
      return files.SetValue(table, one, table + ".n", "edited") == 1 && files.DeleteRecords(table, gone) == 1;
    }));
    MessageCatcher box;
    std::optional<CRecBatch> batch;
    if (c.command) batch.emplace();
    std::optional<CRecSelect> walk;
    TStringList row;
    int walked = 0;
    if (c.walked) {
      walk.emplace(&x.files);
      ASSERT_TRUE(walk->ListStart(table + ".k", table, ""));
      ASSERT_TRUE(walk->Next(row));
      ++walked;
    }
    EXPECT_EQ(x.files.SetValue(table, ids, table + ".n", "9", &listed), 1);
    while (walk && walk->Next(row)) ++walked;
    walk.reset();
    if (c.walked) EXPECT_EQ(walked, 2);  // the third record is gone
    const AnsiString changed = Format(SJ("テーブル %s の 1 件のレコード (ID %s) は、一覧に出した後にほかから変更されていたため、書き換えていません。").c_str(),
                                      table.c_str(), ids[1].c_str());
    const AnsiString gone = Format(SJ("テーブル %s の 1 件のレコード (ID %s) は、一覧に出した後になくなっていたため、書き換えていません。").c_str(),
                                   table.c_str(), ids[2].c_str());
    std::vector<std::string> told;
    for (const AnsiString& text : box.texts) told.push_back(Show(text));
    if (c.command) {
      EXPECT_EQ(told, std::vector<std::string>{Show(changed)});
      EXPECT_EQ(batch->EndRun(), CRecBatch::kLost);
      EXPECT_TRUE(Begins(batch->LostMessage(), Format(SJ("テーブル %s のレコードが、読んだ後にほかから変更されています。").c_str(),
                                                      x.files.GetFileName(table).c_str())))
          << Show(batch->LostMessage());
      batch.reset();
    } else {
      EXPECT_EQ(told, (std::vector<std::string>{Show(changed), Show(gone)}));
    }
    EXPECT_EQ(Sorted(ListRows(x.files, table + ".k," + table + ".n", table, "")), (Strings{"k1|9", "k2|edited"}));
  }
}

// Setting n on listed server records reads them in runs: one condition over a run of listed ids
// close together, then one read a record, each record compared just before its set, so that a
// record costs three requests at most where the list holds the records of a stretch of ids, and
// never more than alone (five: the read's four and the set) where they lie far apart. Another
// client's change of a record the run has yet to read, made after the run's condition, is seen and
// kept.
TEST(RecBatch, AColumnSetReadsListedServerRecordsInRuns) {
  const struct {
    int every;    // of r's records, every n-th is listed
    double most;  // requests a record set
  } cases[] = {{1, 3}, {2, 5}, {7, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.every);
    struct Trouble {
      std::atomic<bool> counting{false}, editing{false};
      std::atomic<int> requests{0};
      std::string at, edit;  // at the set of record `at`, another client changes record `edit`
      ServerAndLocal* x = nullptr;
      bool edited = false;
    };
    auto trouble = std::make_shared<Trouble>();
    ServerAndLocal x({}, 60, false, [trouble](const TStrings& request) {
      // The other client's requests are not the command's.
      if (!trouble->counting || trouble->editing) return RecordServer::kAnswer;
      ++trouble->requests;
      if (request[0] == "ChgRecById" && request[1] == trouble->at.c_str()) {
        trouble->editing = true;
        trouble->edited = trouble->x->EditAsOther(AnsiString(trouble->edit), "edited");
        trouble->editing = false;
      }
      return RecordServer::kAnswer;
    });
    trouble->x = &x;
    CListedRecords listed;
    listed.columns = {kvrRecIdName, "k", "n"};
    TStringList ids;
    for (size_t i = 0; i < x.ids.size(); i += size_t(c.every)) {
      ids.Add(x.ids[i]);
      listed.texts.push_back({AnsiString(x.ids[i]), Format("k%zu", i + 1), IntToStr(int(i) + 1)});
    }
    trouble->at = x.ids[3 * size_t(c.every)];
    trouble->edit = x.ids[6 * size_t(c.every)];
    MessageCatcher box;
    trouble->counting = true;
    EXPECT_EQ(x.files.SetValue("r", ids, "r.n", "9", &listed), ids.Count() - 1);
    trouble->counting = false;
    ASSERT_TRUE(trouble->edited);
    EXPECT_LE(double(trouble->requests) / ids.Count(), c.most) << trouble->requests;
    EXPECT_EQ(Show(box.Last()),
              Show(Format(SJ("テーブル r の 1 件のレコード (ID %s) は、一覧に出した後にほかから変更されていたため、書き換えていません。").c_str(),
                          trouble->edit.c_str())));
    Strings expected;
    for (size_t i = 0; i < x.ids.size(); ++i)
      expected.push_back(Format("k%zu|", i + 1) + (x.ids[i] == trouble->edit ? "edited"
                                                  : i % size_t(c.every) == 0 ? "9"
                                                                             : std::to_string(i + 1)));
    EXPECT_EQ(Sorted(x.OnServer()), Sorted(expected));
  }
}

// A command's column set that stops at a set the server never answered writes none of the records
// after it, and says so, naming them; the records before it are set.
TEST(RecBatch, AColumnSetStoppedByAnUnansweredSetLeavesTheRestAsTheyWere) {
  auto armed = std::make_shared<std::atomic<bool>>(false);
  ServerAndLocal x({}, 5, false, [armed](const TStrings& request) {
    return *armed && request[0] == "ChgRecById" && request[1] == "3" ? RecordServer::kHang : RecordServer::kAnswer;
  });
  ASSERT_EQ(x.ids[2], "3");
  CListedRecords listed;
  listed.columns = {kvrRecIdName, "k", "n"};
  TStringList ids;
  for (int i = 0; i < 5; ++i) {
    ids.Add(x.ids[size_t(i)]);
    listed.texts.push_back({AnsiString(x.ids[size_t(i)]), Format("k%d", i + 1), IntToStr(i + 1)});
  }
  MessageCatcher box;
  {
    const KvrRemoteLimits saved = SetKvrRemoteLimits({300, 1000, 2000, 256u << 20});
    CRecBatch batch;
    *armed = true;
    EXPECT_EQ(x.files.SetValue("r", ids, "r.n", "9", &listed), 2);
    EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
    EXPECT_TRUE(Begins(batch.LostMessage(), Format(SJ("テーブル %s に書き込めたか確かめられません。").c_str(),
                                                    x.files.GetFileName("r").c_str())))
        << Show(batch.LostMessage());
    SetKvrRemoteLimits(saved);
  }
  EXPECT_EQ(Show(box.Last()), Show(Format(SJ("テーブル r のレコード (ID 3) に書き込めたか確かめられないため、その後の 2 件のレコード (ID %s、%s) は書き換えずに元のままです。").c_str(),
                                          x.ids[3].c_str(), x.ids[4].c_str())));
  EXPECT_EQ(Sorted(x.OnServer()), (Strings{"k1|9", "k2|9", "k3|3", "k4|4", "k5|5"}));
}

// Within a command, k1 is moved from r to t, and then n of k2, the record r is known by (of the
// highest id), is set, the set made and never answered: the row stops, and the run's end sends k1's
// waiting delete in a new conversation. There r is still proved the table met, by another record
// taken before the set went out (the command's own write proves nothing of the file), and k1 is
// moved; the set is told as unknown.
TEST(RecBatch, TheCommandsOwnWriteOfTheKnownRecordLeavesATableToProve) {
  auto armed = std::make_shared<std::atomic<bool>>(false);
  ServerAndLocal x({"t"}, 2, false, [armed](const TStrings& request) {
    return request[0] == "ChgRecById" && armed->exchange(false) ? RecordServer::kDoneUnanswered : RecordServer::kAnswer;
  });
  CListedRecords listed;
  listed.columns = {kvrRecIdName, "k", "n"};
  listed.texts.push_back({AnsiString(x.ids[1]), "k2", "2"});
  TStringList k2;
  k2.Add(x.ids[1]);
  MessageCatcher box;
  {
    CRecBatch batch;
    ASSERT_TRUE(MoveRecord(x.files, "r", "t", x.ids[0]));
    EXPECT_EQ(batch.Row(), CRecBatch::kGoing);
    *armed = true;
    EXPECT_EQ(x.files.SetValue("r", k2, "r.n", "9", &listed), 0);
    EXPECT_EQ(batch.Row(), CRecBatch::kLost);
    const AnsiString r = x.files.GetFileName("r");
    EXPECT_EQ(Show(batch.LostMessage()),
              Show(Format(SJ("テーブル %s に書き込めたか確かめられません。1 件のレコードは移動しました。1 件のレコードは %s に書き込まれたかどうか確かめられません。").c_str(),
                          r.c_str(), r.c_str())));
  }
  EXPECT_EQ(Sorted(x.OnServer()), Strings{"k2|9"});
  EXPECT_EQ(ListRows(x.files, "t.k,t.n", "t", ""), Strings{"k1|1"});
}

// Within a command, k2 is set while a select walks r (beside that walk), and then deleted: the
// command's own change is not taken for another client's, and the delete goes out.
TEST(RecBatch, ARecordSetBesideAWalkIsDeletedAsSet) {
  ServerAndLocal x({"t"}, 2);
  CListedRecords listed;
  listed.columns = {kvrRecIdName, "k", "n"};
  listed.texts.push_back({AnsiString(x.ids[1]), "k2", "2"});
  TStringList k2;
  k2.Add(x.ids[1]);
  MessageCatcher box;
  CRecBatch batch;
  {
    CRecSelect walk(&x.files);
    TStringList row;
    ASSERT_TRUE(walk.ListStart("r.k", "r", ""));
    while (walk.Next(row)) {
    }
    EXPECT_EQ(x.files.SetValue("r", k2, "r.n", "9", &listed), 1);
  }
  EXPECT_EQ(x.files.DeleteRecords("r", k2), 1);
  EXPECT_EQ(batch.EndRun(), CRecBatch::kWritten) << Show(batch.LostMessage());
  EXPECT_EQ(x.OnServer(), Strings{"k1|1"});
}

// A local record the column set cannot read, the bytes of its body garbled since the listing, is
// not taken for one gone since: the table's damage is told, with the data check that mends it, and
// nothing more of the table is set. A record deleted since is still told as gone.
TEST_F(RecBatchTest, AColumnSetThatMeetsDamageNamesIt) {
  TStringList ids, order, gone;
  MakeRecords("t", 3, ids);
  CListedRecords listed;
  listed.columns = {kvrRecIdName, "k", "n"};
  for (const int i : {1, 0, 2}) {
    order.Add(ids[i]);
    listed.texts.push_back({ids[i], Format("k%d", i + 1), IntToStr(i + 1)});
  }
  gone.Add(ids[1]);
  ASSERT_EQ(db.files.DeleteRecords("t", gone), 1);
  const AnsiString file = db.File("t");
  std::string bytes = ReadFileBytes(file);
  ASSERT_TRUE(GarbleBody(bytes, uint32_t(std::stoul(ids[0].c_str()))));
  WriteFileBytes(file, bytes);
  MessageCatcher box;
  EXPECT_EQ(db.files.SetValue("t", order, "t.n", "9", &listed), 0);
  std::vector<std::string> told;
  for (const AnsiString& text : box.texts) told.push_back(Show(text));
  EXPECT_EQ(told, (std::vector<std::string>{
                      Show(Format(SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。").c_str(), file.c_str())),
                      Show(Format(SJ("テーブル t の 1 件のレコード (ID %s) は、一覧に出した後になくなっていたため、書き換えていません。").c_str(),
                                  ids[1].c_str()))}));
  EXPECT_EQ(db.Field("t", uint32_t(std::stoul(ids[2].c_str())), 2), "3");
}
