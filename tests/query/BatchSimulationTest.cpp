// A simulation of bulk commands over three local tables and two tables on one record server:
// seeded, generated scripts whose rows move records (as a folder command does, its script's lines
// and then its insert and delete, or as a script that moves them itself, in either order, also under
// a command that copies), write log records, change records, look tables up (now and then keeping
// the lookup's table, as a script's lookup does, while the row goes on) and count their values, in
// random order and mixes, with
// a unique value in every table, a record's old and new table now and then the same one, and runs
// short enough to end several times; with faults injected at random: the process killed at any
// step that changes a file, a failed write or sync, a hold that fails, an insert the server refuses,
// a request it never answers (done or not), and a server that dies or starts again (over the same
// files, or over other files at the same paths).
//
// After each seed, whatever happened: every record a row moved stands in its old table or its new
// one, never in neither; nothing the script never named is touched; the tables are sound. After a
// command that was not killed: its count and its message equal what the files hold.
//
// A failing seed prints itself; CW_SIM_SEED=N replays seed N alone, CW_SIM_SEEDS=N runs seeds 1 to
// N (the default is kDefaultSeeds, which CI runs), and CW_SIM_TRACE set prints each seed's rows,
// writes, faults, requests and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include "foundation/LogForm.h"
#include "query/RecBatch.h"
#include "store/KorvaCore.h"
#include "store/KvRecRemote.h"
#include "tests/query/QueryTestSupport.h"
#include "tests/support/RecordServer.h"

namespace {

constexpr int kDefaultSeeds = 300;
constexpr int kTables = 5;  // L1, L2, L3 local; R1, R2 on the server
const char* const kNames[kTables] = {"L1", "L2", "L3", "R1", "R2"};
bool OnServer(int t) { return t >= 3; }
// CW_SIM_TRACE set: each seed's rows, writes and outcome are printed.
bool Tracing() { return std::getenv("CW_SIM_TRACE") != nullptr; }

// ---- Faults ---------------------------------------------------------------------------------------

enum FaultKind {
  kKill,          // the process dies before its n-th step that changes a local file
  kFailWrite,     // the n-th write of a local file fails
  kFailSync,      // the n-th sync of a local file fails
  kFailHold,      // the n-th lock of a local file fails
  kRefuseInsert,  // the server refuses its n-th insert
  kHangRequest,   // the server never answers its n-th request of a kind, nor does it
  kDoneUnanswered,  // the server does its n-th request of a kind and never answers it
  kServerDies,    // at its n-th request
  kRestart,       // at its n-th request, over the same files
  kRestartOther,  // at its n-th request, over other files at the same paths
  kFaultKinds
};
const char* const kFaultNames[kFaultKinds] = {"kill", "failed write", "failed sync", "failed hold", "refused insert",
                                              "unanswered request", "done unanswered", "server dies", "restart",
                                              "restart over other files"};

struct Fault {
  FaultKind kind;
  int at;           // the n-th (from 1)
  std::string op;   // the request kind a server fault waits for ("" any)
};

// What the process-wide hooks act on: the local files of the seed in hand.
struct LocalFaults {
  std::mutex m;
  std::string prefix;  // the local tables' paths begin so
  std::vector<Fault> faults;
  int steps = 0, writes = 0, syncs = 0, locks = 0;
  bool killed = false;
  std::vector<std::string> fired;

  bool Client(const std::string& path) { return !prefix.empty() && path.rfind(prefix, 0) == 0; }
  static int Hook(const KorvaRequest* r, void* context) {
    auto* self = static_cast<LocalFaults*>(context);
    std::lock_guard<std::mutex> lock(self->m);
    if (!self->Client(r->path)) return 0;
    const bool changes = r->code == kReqWrite || r->code == kReqTruncate || r->code == kReqRemove ||
                         (r->code == kReqOpen && (r->mode == kOpenCreate || r->mode == kOpenNew));
    if (self->killed) {
      // A dead process changes no file any more: what the disk holds is what the kill left.
      return changes || r->code == kReqSync || r->code == kReqSyncFolder || r->code == kReqExtend ? EIO : 0;
    }
    for (const Fault& f : self->faults) {
      if (f.kind == kKill && changes && self->steps + 1 == f.at) {
        self->killed = true;
        self->fired.push_back("kill");
        return EIO;
      }
    }
    if (changes) ++self->steps;
    if (Tracing() && (r->code == kReqLock || r->code == kReqSync))
      std::printf("  %s %s\n", r->code == kReqLock ? "lock" : "sync", r->path.c_str());
    int* counter = r->code == kReqWrite ? &self->writes : r->code == kReqSync ? &self->syncs
                                                        : r->code == kReqLock ? &self->locks : nullptr;
    if (!counter) return 0;
    ++*counter;
    for (const Fault& f : self->faults) {
      const bool mine = (f.kind == kFailWrite && r->code == kReqWrite) || (f.kind == kFailSync && r->code == kReqSync) ||
                        (f.kind == kFailHold && r->code == kReqLock);
      if (mine && *counter == f.at) {
        if (Tracing()) std::printf("  fault %s on %s\n", kFaultNames[f.kind], r->path.c_str());
        self->fired.push_back(kFaultNames[f.kind]);
        return EIO;
      }
    }
    return 0;
  }
};

// What the server's trouble acts on.
struct ServerFaults {
  std::mutex m;
  std::vector<Fault> faults;
  std::map<std::string, int> seen;  // requests by kind, and "" all
  std::atomic<bool> clientDead{false};
  std::vector<std::string> fired;
  RecordServer* server = nullptr;
  std::string other;  // the folder of the other files
  std::set<std::string> met;  // the tables opened whole so far
  std::string lastPath, lastOpen;
  std::vector<const Fault*> used;

  RecordServer::Reaction React(const TStrings& request) {
    // A dead client sends nothing more; what its objects still send as they go is not done.
    if (clientDead) return RecordServer::kDie;
    std::lock_guard<std::mutex> lock(m);
    const std::string op = request.Count() > 0 ? std::string(request[0]) : std::string();
    if (Tracing()) std::printf("  server: %s\n", Joined(request).c_str());
    const int any = ++seen[""], mine = ++seen[op];
    // A table counts as met once a conversation has opened it whole.
    if (!lastOpen.empty()) met.insert(lastOpen);
    lastOpen = op == "GetColInfoList" ? lastPath : std::string();
    if (op == "SetFileName" && request.Count() > 1) lastPath = request[1];
    for (const Fault& f : faults) {
      if (f.kind < kRefuseInsert) continue;
      if (!f.op.empty() && f.op != op) continue;
      if ((f.op.empty() ? any : mine) < f.at) continue;
      // The files change under a command that has met both tables: the ids it listed before
      // name the records of the first ones.
      if (f.kind == kRestartOther && met.size() < 2) continue;
      if (std::find(used.begin(), used.end(), &f) != used.end()) continue;
      used.push_back(&f);
      fired.push_back(kFaultNames[f.kind] + (" at " + op));
      switch (f.kind) {
        case kRefuseInsert: return RecordServer::kRefuse;
        case kHangRequest: return RecordServer::kHang;
        case kDoneUnanswered: return RecordServer::kDoneUnanswered;
        case kServerDies: return RecordServer::kDie;
        case kRestart: return RecordServer::kRestart;
        case kRestartOther:
          server->Restart(other);
          return RecordServer::kRestart;
        default: break;
      }
    }
    return RecordServer::kAnswer;
  }
};

// ---- The script -----------------------------------------------------------------------------------

struct Record {
  std::string k, n, id;
  int table = 0;
  bool movable = false;
  bool moved = false;    // a row moves it (once at most)
  bool changed = false;  // a row changes it (once at most; never a moved one)
  int to = -1;           // where its row moves it
  bool exempt = false;   // its new table refused it while its row went on: the script lost it itself
};

enum OpKind { kCommandInsert, kCommandDelete, kScriptDelete, kScriptInsert, kTombstone, kLog, kChange, kChangeById,
              kEnumerate, kLookup, kKeptLookup };

struct Op {
  OpKind kind;
  int table;       // the table it writes or reads
  int record = -1;  // the record it moves or changes
  std::string k, n;  // of a log or a tombstone, or a change's new value
};

struct Row {
  std::vector<Op> ops;
  bool command = false;  // a command's row: its insert and delete stop the command when they fail
};

struct Made {  // a write the list took
  enum Kind { kInsert, kDelete, kChange } kind;
  int table;
  std::string k, n;
};

struct RowRun {
  std::vector<Made> made;
  bool done = false;   // counted done
  bool ran = false;
  bool doubt = false;  // a write to the server failed as the run was lost: it may be one never answered
};

// The records of a table file: k -> (n, id) of each (a tombstone shares its record's k).
using Contents = std::multimap<std::string, std::pair<std::string, std::string>>;

Contents ReadTable(const std::string& file, const AnsiString& name) {
  Contents out;
  CRecFileList files;
  files.AddTable(file, name);
  for (const std::string& row : ListRows(files, name + ".k," + name + ".n," + name + ".__REC__ID__", name, "")) {
    const size_t bar = row.find('|'), second = row.find('|', bar + 1);
    out.emplace(row.substr(0, bar), std::make_pair(row.substr(bar + 1, second - bar - 1), row.substr(second + 1)));
  }
  return out;
}

// Whether the table holds a record of k and n; of that id, or of any other (but) when given.
bool Has(const Contents& table, const std::string& k, const std::string& n, const std::string& id = "",
         const std::string& but = "") {
  const auto [from, to] = table.equal_range(k);
  return std::any_of(from, to, [&](const auto& e) {
    return e.second.first == n && (id.empty() || e.second.second == id) && (but.empty() || e.second.second != but);
  });
}

class Seed {
 public:
  explicit Seed(unsigned seed) : random_(seed) {}
  // What went wrong, empty when nothing did.
  std::string Run();
  const std::vector<std::string>& Fired() const { return fired_; }
  bool Killed() const { return killed_; }

 private:
  unsigned Pick(unsigned n) { return unsigned(random_() % n); }
  std::string File(int t) const {
    return OnServer(t) ? dir_.Path() + "/srv/" + kNames[t] + ".kvr" : dir_.Path() + "/" + kNames[t] + ".kv";
  }
  void MakeTables();
  void MakeScript();
  void MakeFaults();
  void RunCommand();
  bool Do(const Op& op, RowRun& run, CRecFileList& files, CRecBatch& batch);
  std::string Check();

  std::mt19937 random_;
  TempDir dir_;
  std::vector<Record> records_;
  std::vector<Row> rows_;
  std::vector<RowRun> runs_;
  std::vector<Fault> faults_;
  std::vector<std::string> fired_;
  std::optional<CRunStanding> standing_;
  std::string message_;
  int done_ = 0;
  bool killed_ = false;
  bool restartedOther_ = false;
  int batchRows_ = 3;
  std::vector<std::string> otherKeys_[kTables];  // what the other files hold
  std::unique_ptr<CRecSelect> lookup_;           // the script's lookup in hand
};

// The tables every seed begins with, made once: six records in each table (four a row may move,
// two a row may change), and the other files at the server's paths, of other records under the same
// ids and one more column.
struct Templates {
  Templates() {
    std::filesystem::create_directories(dir.Path() + "/srv");
    std::filesystem::create_directories(dir.Path() + "/other");
    const auto make = [](const std::string& file, const char* name, bool other,
                         const std::vector<std::pair<std::string, std::string>>& records) {
      CRecFileList files;
      files.AddTable(file, name);
      files.AddColumn(name, "k", "string", 20);
      files.AddColumn(name, "n", "string", 20);
      if (other) files.AddColumn(name, "x", "string", 8);
      TStringList names, options;
      names.Add("k");
      options.Add(ColOptToText(kvrOptUnique, "", ""));
      files.SetColumnInfo(name, names, options);
      CRecBatch batch;
      for (const auto& [k, n] : records) {
        TStringList values;
        values.Add(k);
        values.Add(n);
        files.InsertRecord(AnsiString(name) + ".k," + name + ".n", name, values);
      }
    };
    int tag = 0;
    for (int t = 0; t < kTables; ++t) {
      std::vector<std::pair<std::string, std::string>> mine, others;
      for (int i = 0; i < 6; ++i, ++tag) mine.emplace_back("r" + std::to_string(tag), "v" + std::to_string(tag * 37 % 1000));
      for (int i = 0; i < 6; ++i) others.emplace_back("o" + std::to_string(t) + "-" + std::to_string(i), "o");
      const std::string file = dir.Path() + (OnServer(t) ? "/srv/" : "/") + kNames[t] + (OnServer(t) ? ".kvr" : ".kv");
      make(file, kNames[t], false, mine);
      CRecFileList files;
      files.AddTable(file, kNames[t]);
      for (const std::string& row : ListRows(files, AnsiString(kNames[t]) + ".__REC__ID__," + kNames[t] + ".k," + kNames[t] + ".n", kNames[t], "")) {
        const size_t bar = row.find('|'), second = row.find('|', bar + 1);
        Record r;
        r.id = row.substr(0, bar);
        r.k = row.substr(bar + 1, second - bar - 1);
        r.n = row.substr(second + 1);
        r.table = t;
        records.push_back(r);
      }
      if (!OnServer(t)) continue;
      make(dir.Path() + "/other/" + kNames[t] + ".kvr", kNames[t], true, others);
      for (const auto& o : others) otherKeys[t].push_back(o.first);
    }
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      return std::stoi(a.k.substr(1)) < std::stoi(b.k.substr(1));
    });
    for (size_t i = 0; i < records.size(); ++i) records[i].movable = i % 6 < 4;
  }
  void CopyInto(const std::string& to) const {
    std::filesystem::copy(dir.Path(), to, std::filesystem::copy_options::recursive |
                                              std::filesystem::copy_options::overwrite_existing);
  }
  TempDir dir;
  std::vector<Record> records;
  std::vector<std::string> otherKeys[kTables];
};

const Templates& Beginning() {
  static const Templates tables;
  return tables;
}

void Seed::MakeTables() {
  Beginning().CopyInto(dir_.Path());
  records_ = Beginning().records;
  for (int t = 0; t < kTables; ++t) otherKeys_[t] = Beginning().otherKeys[t];
}

void Seed::MakeScript() {
  batchRows_ = 2 + int(Pick(4));
  const int rows = 6 + int(Pick(8));
  int logs = 0;
  const auto extra = [&](std::vector<Op>& ops) {
    switch (Pick(5)) {
      case 0:
      case 1: {
        const int t = int(Pick(kTables));
        ops.push_back({kLog, t, -1, "log" + std::to_string(logs++), "l"});
        break;
      }
      case 2: {
        std::vector<int> fixed;
        for (size_t i = 0; i < records_.size(); ++i)
          if (!records_[i].movable && !records_[i].changed) fixed.push_back(int(i));
        if (fixed.empty()) break;
        const int i = fixed[Pick(unsigned(fixed.size()))];
        records_[size_t(i)].changed = true;
        ops.push_back({Pick(2) ? kChange : kChangeById, records_[size_t(i)].table, i, "", "c" + std::to_string(i)});
        break;
      }
      case 3: ops.push_back({kEnumerate, int(Pick(kTables)), -1, "", ""}); break;
      default: ops.push_back({Pick(2) ? kLookup : kKeptLookup, int(Pick(kTables)), -1, "", ""}); break;
    }
  };
  for (int r = 0; r < rows; ++r) {
    Row row;
    std::vector<int> free;
    for (size_t i = 0; i < records_.size(); ++i)
      if (records_[i].movable && !records_[i].moved) free.push_back(int(i));
    const unsigned kind = Pick(20);
    std::vector<Op> extras;
    for (unsigned e = Pick(3); e > 0; --e) extra(extras);
    if (kind < 3 || free.empty()) {
      row.ops = extras;
      if (row.ops.empty()) extra(row.ops);
      rows_.push_back(row);
      continue;
    }
    const int i = free[Pick(unsigned(free.size()))];
    Record& x = records_[size_t(i)];
    x.moved = true;
    // Now and then into its own table, which only a script that deletes first can do.
    const bool same = Pick(8) == 0;
    x.to = same ? x.table : int((unsigned(x.table) + 1 + Pick(kTables - 1)) % kTables);
    if (kind < 12 && !same) {
      row.command = true;
      row.ops = extras;
      if (Pick(4) == 0) {
        // A copy whose script takes the record out itself, among its other lines.
        row.ops.insert(row.ops.begin() + Pick(unsigned(row.ops.size()) + 1), {kScriptDelete, x.table, i, "", ""});
        row.ops.push_back({kCommandInsert, x.to, i, "", ""});
      } else {
        row.ops.push_back({kCommandInsert, x.to, i, "", ""});
        row.ops.push_back({kCommandDelete, x.table, i, "", ""});
      }
    } else {
      std::vector<Op> mine{{kScriptDelete, x.table, i, "", ""}, {kScriptInsert, x.to, i, "", ""}};
      if (Pick(3) == 0) std::swap(mine[0], mine[1]);
      // A tombstone: a record of the moved one's unique value put back where it was.
      if (!same && Pick(4) == 0) mine.push_back({kTombstone, x.table, i, x.k, "tomb"});
      row.ops = extras;
      for (const Op& op : mine) row.ops.insert(row.ops.begin() + Pick(unsigned(row.ops.size()) + 1), op);
      // The tombstone comes after the delete, as a script that replaces writes it.
      const auto del = std::find_if(row.ops.begin(), row.ops.end(), [](const Op& o) { return o.kind == kScriptDelete; });
      const auto tomb = std::find_if(row.ops.begin(), row.ops.end(), [](const Op& o) { return o.kind == kTombstone; });
      if (tomb != row.ops.end() && tomb < del) std::iter_swap(tomb, del);
    }
    rows_.push_back(row);
  }
}

void Seed::MakeFaults() {
  static const char* const kServerOps[] = {"", "Insert", "DelRecById", "ChgRecById", "GetRec", "GetRecNB", "Open"};
  const int count = Pick(6) == 0 ? 0 : 1 + int(Pick(3) == 0);
  for (int f = 0; f < count; ++f) {
    const auto kind = FaultKind(Pick(kFaultKinds));
    Fault fault{kind, 1, ""};
    // Within what a seed's command does: some 30 steps that change a local file (up to 120), as
    // many writes, 8 syncs, 12 locks, 90 requests to the server (up to 240).
    switch (kind) {
      case kKill: fault.at = 1 + int(Pick(50)); break;
      case kFailWrite: fault.at = 1 + int(Pick(40)); break;
      case kFailSync: fault.at = 1 + int(Pick(12)); break;
      case kFailHold: fault.at = 1 + int(Pick(14)); break;
      case kRefuseInsert: fault.at = 1 + int(Pick(5)); fault.op = "Insert"; break;
      default:
        fault.op = kServerOps[Pick(7)];
        fault.at = 1 + int(Pick(fault.op.empty() ? 110 : 5));
        break;
    }
    faults_.push_back(fault);
  }
}

// The record-file list's calls a row makes, as a folder command's script and its insert and delete
// make them; false when a command's own write fails.
bool Seed::Do(const Op& op, RowRun& run, CRecFileList& files, CRecBatch& batch) {
  const AnsiString table = kNames[op.table];
  const AnsiString cols = table + ".k," + table + ".n";
  Record* x = op.record >= 0 ? &records_[size_t(op.record)] : nullptr;
  const auto insert = [&](const std::string& k, const std::string& n) {
    TStringList values;
    values.Add(k);
    values.Add(n);
    const bool made = files.InsertRecord(cols, table, values);
    if (made) run.made.push_back({Made::kInsert, op.table, k, n});
    return made;
  };
  switch (op.kind) {
    case kCommandInsert:
      return insert(x->k, x->n);
    case kCommandDelete: {
      TStringList ids;
      ids.Add(x->id);
      const bool made = files.DeleteRecords(table, ids) > 0;
      if (made) run.made.push_back({Made::kDelete, op.table, x->k, x->n});
      return made;
    }
    case kScriptDelete: {
      // As a script's delete: the ids by a select of their own, then the delete.
      TStringList ids, row;
      {
        CRecSelect select(&files);
        if (select.ListStart(table + ".__REC__ID__", table, table + ".k = '" + x->k + "'"))
          for (int r; (r = select.NextNB(row)) >= 0; row.Clear())
            if (r == 1 && row.Count() > 0) ids.Add(row[0]);
      }
      if (ids.Count() > 0 && files.DeleteRecords(table, ids) > 0) run.made.push_back({Made::kDelete, op.table, x->k, x->n});
      return true;
    }
    case kScriptInsert:
      // A record its new table refused while the row went on may be lost by the script itself.
      if (!insert(x->k, x->n) && !batch.RunLost()) x->exempt = true;
      return true;
    case kTombstone:
    case kLog:
      insert(op.k, op.n);
      return true;
    case kChange: {
      TStringList values;
      values.Add(op.n);
      if (files.UpdateRecords(table + ".n", table, values, table + ".k = '" + x->k + "'"))
        run.made.push_back({Made::kChange, op.table, x->k, op.n});
      return true;
    }
    case kChangeById: {
      TStringList ids;
      ids.Add(x->id);
      if (files.SetValue(table, ids, table + ".n", op.n) > 0) run.made.push_back({Made::kChange, op.table, x->k, op.n});
      return true;
    }
    case kEnumerate: {
      TStringList values;
      files.EnumStart("", table + ".k", 0, values, nullptr);
      return true;
    }
    case kLookup: {
      CRecSelect select(&files);
      TStringList row;
      if (select.ListStart(table + ".k", table, table + ".n >= ''"))
        while (select.NextNB(row) >= 0) row.Clear();
      return true;
    }
    case kKeptLookup: {
      // As a script's lookup, whose select keeps its table until the next lookup or the script's end.
      if (!lookup_) lookup_ = std::make_unique<CRecSelect>(&files);
      TStringList row;
      if (lookup_->ListStart(table + ".k", table, table + ".n >= ''")) lookup_->Next(row);
      return true;
    }
  }
  return true;
}

void Seed::RunCommand() {
  LocalFaults local;
  local.prefix = dir_.Path() + "/L";
  local.faults = faults_;
  ServerFaults trouble;
  trouble.faults = faults_;
  trouble.other = dir_.Path() + "/other";
  {
    RecordServer server(dir_.Path() + "/srv", "sjis", [&trouble](const TStrings& request) { return trouble.React(request); });
    trouble.server = &server;
    db_io_hook(LocalFaults::Hook, &local);
    RecBatchLimits(batchRows_, 1000000);
    {
      CRecFileList files;
      for (int t = 0; t < kTables; ++t)
        files.AddTable(OnServer(t) ? server.TableName(AnsiString(kNames[t]) + ".kvr") : AnsiString(File(t)), kNames[t]);
      // As WorkerScope::Rows does.
      CRecBatch batch;
      const auto stood = [&](CRecBatch::RunEnd end) {
        if (end != CRecBatch::kLost) return true;
        standing_ = batch.Standing();
        message_ = Show(batch.LostMessage());
        done_ -= batch.Standing().lostCounted;
        return false;
      };
      for (size_t r = 0; r < rows_.size(); ++r) {
        RowRun& run = runs_[r];
        run.ran = true;
        bool stop = false;
        for (const Op& op : rows_[r].ops) {
          // The script has ended when the command's own insert and delete come.
          if (op.kind == kCommandInsert || op.kind == kCommandDelete) lookup_.reset();
          const size_t before = run.made.size();
          const bool lost = batch.RunLost();
          const bool ok = Do(op, run, files, batch);
          const bool writes = op.kind != kEnumerate && op.kind != kLookup && op.kind != kCommandDelete &&
                              op.kind != kScriptDelete;
          if (writes && OnServer(op.table) && run.made.size() == before && !lost && batch.RunLost()) run.doubt = true;
          if (Tracing())
            std::printf("row %zu op %d table %s record %s %s -> %s%s%s\n", r + 1, int(op.kind), kNames[op.table],
                        op.record >= 0 ? records_[size_t(op.record)].k.c_str() : op.k.c_str(), op.n.c_str(),
                        ok ? "ok" : "failed", run.made.size() > before ? " made" : "", batch.RunLost() ? " LOST" : "");
          {
            std::lock_guard<std::mutex> lock(local.m);
            killed_ = local.killed;
          }
          if (killed_) break;
          if (!ok && rows_[r].command) {
            // As a worker stops on such a row.
            lookup_.reset();
            batch.Stopped();
            stop = true;
            break;
          }
        }
        lookup_.reset();
        if (killed_ || stop) break;
        run.done = true;
        ++done_;
        const CRecBatch::RunEnd end = batch.Row(true);
        if (Tracing()) std::printf("row %zu ends: %d\n", r + 1, int(end));
        if (!stood(end)) break;
      }
      if (killed_) trouble.clientDead = true;
      const CRecBatch::RunEnd end = batch.EndRun();
      if (!killed_) stood(end);
    }
    {
      std::lock_guard<std::mutex> lock(local.m);
      killed_ = killed_ || local.killed;
      trouble.clientDead = true;
    }
    db_io_hook(nullptr, nullptr);
    RecBatchLimits(0, 0);
  }
  fired_ = local.fired;
  fired_.insert(fired_.end(), trouble.fired.begin(), trouble.fired.end());
  restartedOther_ = std::find_if(trouble.fired.begin(), trouble.fired.end(), [](const std::string& f) {
                      return f.rfind(kFaultNames[kRestartOther], 0) == 0;
                    }) != trouble.fired.end();
}

std::string Seed::Check() {
  std::ostringstream wrong;
  Contents tables[kTables], others[kTables];
  for (int t = 0; t < kTables; ++t) {
    if (KvrCheckTableFile(File(t)) < 0) wrong << kNames[t] << " is not sound; ";
    tables[t] = ReadTable(File(t), kNames[t]);
    if (OnServer(t)) {
      const std::string other = dir_.Path() + "/other/" + kNames[t] + ".kvr";
      others[t] = ReadTable(other, kNames[t]);
      // Nothing a stale id named there was taken out.
      for (const std::string& k : otherKeys_[t])
        if (!others[t].count(k)) wrong << "the other " << kNames[t] << " lost " << k << "; ";
    }
  }
  // A server table is whatever file the server served at its path. A record that moved within its
  // table is its copy, of an id of its own.
  const auto has = [&](int t, const std::string& k, const std::string& n) {
    return Has(tables[t], k, n) || (restartedOther_ && Has(others[t], k, n));
  };
  const auto original = [&](const Record& x) { return Has(tables[x.table], x.k, x.n, x.id); };
  const auto copy = [&](const Record& x) {
    return Has(tables[x.to], x.k, x.n, "", x.to == x.table ? x.id : "") || (restartedOther_ && Has(others[x.to], x.k, x.n));
  };
  std::map<std::string, const Record*> byKey;
  for (const Record& x : records_) byKey[x.k] = &x;
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& x = records_[i];
    if (!x.moved) {
      // A record no row moved stays, as it was or as its row changed it.
      if (!has(x.table, x.k, x.n) && !(x.changed && has(x.table, x.k, "c" + std::to_string(i))))
        wrong << x.k << ", which no row moved, is gone from " << kNames[x.table] << "; ";
      continue;
    }
    if (!x.exempt && !original(x) && !copy(x))
      wrong << x.k << " is in neither " << kNames[x.table] << " nor " << kNames[x.to] << "; ";
  }
  if (killed_) return wrong.str();

  // What each row's writes came to, by the files.
  enum Class { kNone, kMoved, kWritten, kBoth, kPartly, kBefore, kDoubt };
  std::vector<Class> classes;
  int whole = 0;
  for (const RowRun& run : runs_) {
    if (!run.ran) break;
    bool stood = false, lost = false, inserted = false, deleted = false, lostDelete = false, stoodInsert = false;
    for (const Made& m : run.made) {
      const auto moved = byKey.find(m.k);
      const Record* x = moved != byKey.end() && moved->second->n == m.n ? moved->second : nullptr;
      const bool stands = m.kind == Made::kDelete ? !original(*x) : x && m.kind == Made::kInsert ? copy(*x)
                                                                                             : has(m.table, m.k, m.n);
      (stands ? stood : lost) = true;
      inserted = inserted || m.kind == Made::kInsert;
      deleted = deleted || m.kind == Made::kDelete;
      lostDelete = lostDelete || (!stands && m.kind == Made::kDelete);
      stoodInsert = stoodInsert || (stands && m.kind == Made::kInsert);
    }
    Class c = kNone;
    if (!run.made.empty()) c = !lost ? (inserted && deleted ? kMoved : kWritten) : !stood ? kBefore
                                : lostDelete && stoodInsert ? kBoth : kPartly;
    classes.push_back(c);
    if (run.done && (c == kNone || c == kMoved || c == kWritten)) ++whole;
  }
  const int doubt = standing_ ? standing_->newMaybeOld + standing_->oldMaybeNew + standing_->unsure : 0;
  if (done_ > whole || done_ < whole - doubt)
    wrong << "the count is " << done_ << " where " << whole << " rows stand whole; ";
  if (!standing_) {
    for (size_t r = 0; r < classes.size(); ++r)
      if (classes[r] != kNone && classes[r] != kMoved && classes[r] != kWritten)
        wrong << "row " << r + 1 << " does not stand whole, and no message said so; ";
    return wrong.str();
  }
  // The lost run's rows are the last ones that wrote (the last may have written only what the server
  // never answered): the message counts each as the files hold it, or as in doubt.
  const CRunStanding& s = *standing_;
  const int told = s.moved + s.written + s.both + s.partly + s.before + s.newMaybeOld + s.oldMaybeNew + s.unsure;
  const int figures[6] = {0, s.moved, s.written, s.both, s.partly, s.before};
  std::string best;
  for (const bool withDoubt : {false, true}) {
    std::ostringstream why;
    std::vector<Class> told_rows;
    for (size_t r = 0; r < classes.size(); ++r) {
      if (classes[r] != kNone) told_rows.push_back(classes[r]);
      else if (withDoubt && runs_[r].doubt && r + 1 == classes.size()) told_rows.push_back(kDoubt);
    }
    if (withDoubt && (classes.empty() || !runs_[classes.size() - 1].doubt || classes.back() != kNone)) continue;
    int counted[7] = {0, 0, 0, 0, 0, 0, 0};
    const size_t first = told_rows.size() > size_t(told) ? told_rows.size() - size_t(told) : 0;
    for (size_t i = 0; i < told_rows.size(); ++i) {
      if (i >= first) ++counted[told_rows[i]];
      else if (told_rows[i] != kMoved && told_rows[i] != kWritten) why << "a row before the lost run does not stand whole; ";
    }
    if (told_rows.size() < size_t(told)) why << "the message tells of " << told << " rows where " << told_rows.size() << " wrote; ";
    int beyond = counted[kDoubt];
    for (int c = kMoved; c <= kBefore; ++c) {
      if (figures[c] > counted[c]) why << "figure " << c << " is " << figures[c] << " where " << counted[c] << " stand so; ";
      beyond += counted[c] - std::min(figures[c], counted[c]);
    }
    if (beyond != doubt) why << beyond << " rows are told of as in doubt, " << doubt << " are; ";
    if (why.str().empty()) return wrong.str();
    best = why.str();
  }
  wrong << best;
  return wrong.str();
}

std::string Seed::Run() {
  MakeTables();
  MakeScript();
  MakeFaults();
  runs_.resize(rows_.size());
  if (Tracing()) {
    std::printf("batch rows %d\n", batchRows_);
    for (const Fault& f : faults_) std::printf("fault %s at %d %s\n", kFaultNames[f.kind], f.at, f.op.c_str());
  }
  RunCommand();
  if (Tracing()) {
    std::printf("done %d killed %d message %s\n", done_, int(killed_), message_.c_str());
    for (int t = 0; t < kTables; ++t) {
      std::printf("%s:", kNames[t]);
      for (const auto& [k, rest] : ReadTable(File(t), kNames[t]))
        std::printf(" %s|%s|%s", k.c_str(), rest.first.c_str(), rest.second.c_str());
      std::printf("\n");
    }
  }
  return Check();
}

std::vector<unsigned> SeedsToRun() {
  if (const char* one = std::getenv("CW_SIM_SEED")) return {unsigned(std::strtoul(one, nullptr, 10))};
  const char* many = std::getenv("CW_SIM_SEEDS");
  const unsigned count = many ? unsigned(std::strtoul(many, nullptr, 10)) : kDefaultSeeds;
  std::vector<unsigned> seeds;
  for (unsigned s = 1; s <= count; ++s) seeds.push_back(s);
  return seeds;
}

}  // namespace

TEST(BatchSimulation, NoRecordIsInNeitherTableAndTheMessageSaysWhatStands) {
  const KvrRemoteLimits saved = SetKvrRemoteLimits({200, 400, 400, 256u << 20});
  const bool quiet = ErrorQuiet.exchange(true);
  std::map<std::string, int> fired;
  int seeds = 0, killed = 0;
  for (const unsigned seed : SeedsToRun()) {
    Seed run(seed);
    const std::string wrong = run.Run();
    ++seeds;
    killed += run.Killed();
    std::string faults;
    for (const std::string& f : run.Fired()) {
      ++fired[f.substr(0, f.find(" at "))];
      faults += (faults.empty() ? "" : ", ") + f;
    }
    EXPECT_EQ(wrong, "") << "seed " << seed << " (CW_SIM_SEED=" << seed << " replays it), faults: " << faults;
  }
  ErrorQuiet = quiet;
  SetKvrRemoteLimits(saved);
  std::printf("figure simulation_seeds %d seeds\nfigure simulation_kills %d kills\n", seeds, killed);
  for (const auto& [name, count] : fired) std::printf("figure simulation_fault %s: %d\n", name.c_str(), count);
}
