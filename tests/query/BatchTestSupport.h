// Shared pieces of the tests of bulk commands' runs (query/RecBatch.h): what reaches the disk,
// small runs, a move as the commands make one, and tables on a record server beside local ones.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "query/RecBatch.h"
#include "store/KorvaCore.h"
#include "tests/query/QueryTestSupport.h"
#include "tests/support/RecordServer.h"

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

// Local tables of columns k and n in a temporary folder.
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

// Runs of at most `rows` rows (and no time limit to speak of) while it lives.
struct BatchLimits {
  explicit BatchLimits(int rows) { RecBatchLimits(rows, 1000000); }
  ~BatchLimits() { RecBatchLimits(0, 0); }
};

// What the disk does to the tests' local files while it lives: the n-th lock of one fails (a hold
// that cannot be had), the n-th sync of one fails (its run's end), or the process dies just before
// the n-th sync of one: nothing more reaches any local file, and (dead) its server hears nothing
// more. Files are named by the end of their path ("t.kv").
struct Disk {
  enum What { kFailLock, kFailSync, kDieAtSync };
  Disk(What what, std::string file, int at,
       std::shared_ptr<std::atomic<bool>> died = std::make_shared<std::atomic<bool>>(false))
      : dead(std::move(died)), what_(what), file_(std::move(file)), at_(at) {
    db_io_hook(Hook, this);
  }
  ~Disk() { db_io_hook(nullptr, nullptr); }
  Disk(const Disk&) = delete;
  Disk& operator=(const Disk&) = delete;
  // Shared with a server's trouble (UntilDead): set once the process died.
  std::shared_ptr<std::atomic<bool>> dead;

 private:
  static int Hook(const KorvaRequest* r, void* context) {
    auto* self = static_cast<Disk*>(context);
    std::lock_guard<std::mutex> lock(self->m_);
    const bool changes = r->code == kReqWrite || r->code == kReqTruncate || r->code == kReqRemove ||
                         r->code == kReqSync || r->code == kReqSyncFolder || r->code == kReqExtend ||
                         (r->code == kReqOpen && (r->mode == kOpenCreate || r->mode == kOpenNew));
    if (*self->dead) return changes ? EIO : 0;
    const bool mine = r->path.ends_with("/" + self->file_) &&
                      r->code == (self->what_ == kFailLock ? kReqLock : kReqSync) && ++self->seen_ == self->at_;
    if (!mine) return 0;
    if (self->what_ == kDieAtSync) *self->dead = true;
    return EIO;
  }
  std::mutex m_;
  What what_;
  std::string file_;
  int at_, seen_ = 0;
};

// A record server's trouble that, once dead is set, lets nothing more be done (the client died).
inline RecordServer::Trouble UntilDead(std::shared_ptr<std::atomic<bool>> dead, RecordServer::Trouble trouble = nullptr) {
  return [dead, trouble](const TStrings& request) {
    if (*dead) return RecordServer::kDie;
    return trouble ? trouble(request) : RecordServer::kAnswer;
  };
}

// Moves the record of id (its k and n) from table `from` into table `to` as the bulk commands do:
// read by its id, inserted there, then deleted where it was.
inline bool MoveRecord(CRecFileList& files, const AnsiString& from, const AnsiString& to, const AnsiString& id) {
  TStringList values, one;
  one.Add(id);
  CRecBatch* batch = CRecBatch::Current();
  if (batch) batch->Means(files.GetFileName(to), files.GetFileName(from));
  if (!files.GetRecordById(from, id, from + ".k," + from + ".n", values) ||
      !files.InsertRecord(to + ".k," + to + ".n", to, values))
    return false;
  if (batch) batch->Means(AnsiString(), files.GetFileName(from));
  if (files.DeleteRecords(from, one) != 1) return false;
  if (batch) batch->Means(AnsiString(), AnsiString());
  return true;
}

// A table r on a record server and local tables, each of columns k and n; r holds records k1, k2,
// ... (their ids in ids).
struct ServerAndLocal {
  ServerAndLocal(std::initializer_list<const char*> local, int records, bool uniqueK = false,
                 RecordServer::Trouble trouble = nullptr)
      : server(dir.Path(), "sjis", std::move(trouble)) {
    EXPECT_TRUE(files.AddTable(server.TableName("r.kvr"), "r"));
    for (const char* table : local) EXPECT_TRUE(files.AddTable(dir.File(AnsiString(table) + ".kv"), table));
    std::vector<AnsiString> tables{"r"};
    tables.insert(tables.end(), local.begin(), local.end());
    for (const AnsiString& table : tables)
      for (const char* column : {"k", "n"}) EXPECT_EQ(files.AddColumn(table, column, "string", 20), 1);
    if (uniqueK) {
      TStringList names, options;
      names.Add("k");
      options.Add(ColOptToText(kvrOptUnique, "", ""));
      EXPECT_EQ(files.SetColumnInfo("r", names, options), 1);
    }
    for (int i = 1; i <= records; ++i) EXPECT_TRUE(Insert("r", Format("k%d", i), IntToStr(i)));
    for (const std::string& id : ListRows(files, "r.__REC__ID__", "r", "")) ids.push_back(id);
  }
  bool Insert(const AnsiString& table, const AnsiString& k, const AnsiString& n) {
    TStringList values;
    values.Add(k);
    values.Add(n);
    return files.InsertRecord(table + ".k," + table + ".n", table, values);
  }
  int Delete(const AnsiString& table, const AnsiString& id) {
    TStringList one;
    one.Add(id);
    return files.DeleteRecords(table, one);
  }
  // What another client does with r: fn given a list of r alone, on a thread where no batch is in
  // charge.
  template <class Fn>
  auto AsOther(Fn fn) {
    return std::async(std::launch::async, [&] {
             CRecFileList other;
             other.AddTable(server.TableName("r.kvr"), "r");
             return fn(other);
           })
        .get();
  }
  // Another client inserts a record of k and n into r; whether the server took it.
  bool InsertAsOther(const AnsiString& k, const AnsiString& n) {
    return AsOther([&](CRecFileList& other) {
      TStringList values;
      values.Add(k);
      values.Add(n);
      return other.InsertRecord("r.k,r.n", "r", values);
    });
  }
  // Another client sets n of r's record of id; whether the server changed it.
  bool EditAsOther(const AnsiString& id, const AnsiString& n) {
    return AsOther([&](CRecFileList& other) {
      TStringList one;
      one.Add(id);
      return other.SetValue("r", one, "r.n", n) == 1;
    });
  }
  // "k|n" of each record the server holds.
  Strings OnServer() {
    return AsOther([](CRecFileList& other) { return ListRows(other, "r.k,r.n", "r", ""); });
  }

  TempDir dir;
  RecordServer server;
  CRecFileList files;
  Strings ids;
};

// A bulk command's select changes n of r's record k1 to 9, which is not made, and the command's run
// ends, lost: what the user is told.
inline AnsiString ChangeOfK1Lost(ServerAndLocal& x) {
  CRecBatch batch;
  TStringList values;
  values.Add("9");
  EXPECT_FALSE(x.files.UpdateRecords("r.n", "r", values, "r.k = 'k1'"));
  EXPECT_EQ(batch.EndRun(), CRecBatch::kLost);
  return batch.LostMessage();
}
