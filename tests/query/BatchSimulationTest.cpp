// A simulation of bulk commands over three local tables and two tables on one record server:
// seeded, generated scripts whose rows move, copy, delete, change and log records (as a folder
// command does, its script's lines and then its insert and delete, or as a script that moves them
// itself, in either order, also under a command that copies), enumerate and look tables up (now and
// then keeping the lookup's table while the row goes on), in random order and mixes, with a unique
// value in every table but R2 (where a second copy of a record can stand), a record's old and new
// table now and then the same one, and runs short enough to end several times.
//
// Faults, in twenty classes: the process killed at a step that changes a file, a failed write,
// sync or hold of a local file; an insert the server refuses, a request it never answers (done or
// not), or does only after the client's limit has passed (a slow server), a conversation the
// network between ends on the client's side (a reset or a close) while the server goes on and does
// the request after, a delete the server never does (it hangs, or starts again) whose record another
// client changes before the client can send it again, or no one does, a server that dies, or starts
// again (over the same files, over others of other columns, over others of the same columns, or, at
// a delete, over a copy of its files in which that record stands as it is and the others, the one
// the table is known by among them, differ); another client writing the same server table (a
// twin of the record the command is inserting, or records of its own, or a change or a delete of a
// record the command has just read, at any of the command's next requests but the delete or the
// column set that a read of the record just before it guards, or of a record the command listed
// before it began and sets a column of); a server that refuses the condition steps of looks by
// record id; one that tells no highest id. Two seeds of every three take them by
// a schedule: every pair of classes, then every class alone, then none, over and over; of a pair,
// the second counts only once the first has fired, so that it meets what the first left (a run's
// end, the look after an unanswered request, the next conversation), and the rows are made so that
// something is left for it (a pair whose two never both fire in any of its seeds fails the test).
// Faults are aimed at a step the seed's rows make (a table's hold or end, a record's insert or
// delete), and one that meets an insert into a server table has a move there of its own. Every
// third seed begins with the rows of a family instead, each made so that one defence alone decides:
// command rows alone, records moved both ways between two tables in one run (the order of the
// files' ends); a row whose own delete must not end before its insert while an enumeration asks the
// deletes before it out (the check of that order); a hold that fails before its row deletes there;
// a refused insert whose own row's delete is in its way; an unanswered insert into a table known by
// a record it holds, whose server tells no highest id; a move of the record a server table is known
// by (its highest id), whose delete is made and never answered.
//
// The judge knows what each row meant: the records it moves, copies, deletes, changes or writes,
// and where. After each seed it counts the copies of every record in every table (local, and
// every file the server served at a path; the other client's twins told apart by their count, its
// edits by their values) and checks: no record is in neither its old table nor its new one (unless
// the other client deleted it), none stands twice where it was meant once, nothing no row named is
// touched, every change the other client made stands, nothing of a copy of a table's file the
// server came back over was taken out, and, after a command that was not killed, what the user was
// told: no table given up as perhaps another file where the server served no other and no one else
// changed its records (a cut, a silence, the command's own writes prove nothing of the file), a
// delete the server never made sent again right after the next conversation read its record as it
// was, the count, and the lost run's figures, rows in doubt only where a write went unanswered; a
// command row that stopped left no delete of its own, nor its record in two tables untold; a run of
// command rows alone is never taken back for its order; and a refused insert fails its own row
// alone.
//
// A failing seed prints itself; CW_SIM_SEED=N replays seed N alone, CW_SIM_SEEDS=N runs seeds 1 to
// N (the default is kDefaultSeeds, which CI runs), and CW_SIM_TRACE set prints each seed's rows,
// writes, faults, requests and tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "foundation/LogForm.h"
#include "query/RecBatch.h"
#include "store/KorvaCore.h"
#include "store/KvRecRemote.h"
#include "tests/query/QueryTestSupport.h"
#include "tests/support/RecordServer.h"

namespace {

constexpr int kTables = 5;  // L1, L2, L3 local; R1, R2 on the server
const char* const kNames[kTables] = {"L1", "L2", "L3", "R1", "R2"};
bool OnServer(int t) { return t >= 3; }
int TableOfPath(const std::string& path) {
  for (int t = 3; t < kTables; ++t)
    if (path == std::string(kNames[t]) + ".kvr") return t;
  return -1;
}
// CW_SIM_TRACE set: each seed's rows, writes and outcome are printed.
bool Tracing() { return std::getenv("CW_SIM_TRACE") != nullptr; }

// ---- Faults ---------------------------------------------------------------------------------------

enum FaultKind {
  kKill,            // the process dies before its n-th step that changes a local file
  kFailWrite,       // the n-th write of a local file fails
  kFailSync,        // the n-th sync of a local file fails
  kFailHold,        // the n-th lock of a local file fails
  kRefuseInsert,    // the server refuses its n-th insert
  kHangRequest,     // the server never answers its n-th request of a kind, nor does it
  kDoneUnanswered,  // the server does its n-th request of a kind and never answers it
  kServerDies,      // at its n-th request
  kRestart,         // at its n-th request, over the same files
  kRestartOther,    // at its n-th request, over other files at the same paths, of other columns
  kRestartSame,     // the same, the other files of the same columns
  kTwin,            // another client inserts a twin of the n-th insert's record just before it
  kOtherRecords,    // another client inserts a record of its own at the n-th request
  kRefuseLooks,     // from the n-th request on, every condition on a record id is refused
  kNoHighest,       // the server tells no highest or least id
  kEdit,            // another client changes (or deletes) a record just after the command read it
  kLate,            // the server does its n-th request of a kind only after the client's limit
  kCut,             // the network ends the client's side at its n-th request of a kind; the server does it
  kLostDelete,      // the server never does its n-th delete (hangs, or starts again), and another client
                    // changes that record before the client can send it again, or no one does
  kRestartCopy,     // at its n-th delete, the server starts again over a copy of its files in which that
                    // record stands as it is and every other differs (the one the table is known by too)
  kFaultKinds
};
const char* const kFaultNames[kFaultKinds] = {
    "kill", "failed write", "failed sync", "failed hold", "refused insert", "unanswered request", "done unanswered",
    "server dies", "restart", "restart over other files", "restart over files of the same columns",
    "another client's twin", "another client's records", "refused looks", "no highest id", "another client's edit",
    "late answer", "network cut", "lost delete", "restart over a copy"};
bool LocalKind(FaultKind kind) { return kind <= kFailHold; }
// Faults after which a write may have been made with no answer.
bool LeavesDoubt(FaultKind kind) {
  return kind == kHangRequest || kind == kDoneUnanswered || kind == kServerDies || kind == kRestart ||
         kind == kRestartOther || kind == kRestartSame || kind == kTwin || kind == kLate || kind == kCut ||
         kind == kLostDelete || kind == kRestartCopy;
}
// How long a late answer keeps its request: well past the client's limits (LimitsOfTheRun).
constexpr int kLateMs = 900;

struct Fault {
  explicit Fault(FaultKind k, int n = 1) : kind(k), at(n) {}
  FaultKind kind;
  int at = 1;          // the n-th (from 1) of what it counts
  std::string op;      // a server fault's request kind ("" any)
  std::string file;    // a local fault's file, by the end of its path ("" any)
  std::string key;     // a server fault's record: a field of the request holds it ("" any)
  int fromRow = 0;     // a local fault counts from this row on (from 1; 0 from the start)
  bool erase = false;  // an edit's: the other client deletes the record instead
  RecordServer::Reaction reaction = RecordServer::kAnswer;  // a twin's: what the insert then gets; a cut's kind
  std::string listed;  // an edit's: the record (its k) of a column set, listed before the command
  bool unedited = false;  // a lost delete's: no one changes its record
  // Of a pair: the fault that goes first, and the one that counts only once the first has fired
  // (so that the second meets what the first left, a run's end or a conversation begun again).
  bool first = false, second = false;
};

// The pairs of fault classes, then each class alone, then none: the schedule two seeds of every
// three take, one after the other; the third makes the first rows of a family (below) instead,
// with the faults that family aims.
constexpr int kPairs = kFaultKinds * (kFaultKinds - 1) / 2;
constexpr int kCycle = kPairs + kFaultKinds + 1;
constexpr int kDefaultSeeds = 3 * kCycle + 3 * kCycle / 2;  // the schedule three times, and the families
bool FamilySeed(unsigned seed) { return seed % 3 == 0; }

std::vector<FaultKind> Scheduled(unsigned seed) {
  if (FamilySeed(seed)) return {};
  int i = int((seed - 1 - seed / 3) % kCycle);
  if (i >= kPairs) return i - kPairs < kFaultKinds ? std::vector<FaultKind>{FaultKind(i - kPairs)} : std::vector<FaultKind>{};
  for (int a = 0; a < kFaultKinds; ++a)
    for (int b = a + 1; b < kFaultKinds; ++b)
      if (i-- == 0) return {FaultKind(a), FaultKind(b)};
  return {};
}

// What the process-wide hooks act on: the local files of the seed in hand.
struct LocalFaults {
  std::mutex m;
  std::string prefix;  // the local tables' paths begin so
  std::vector<Fault> faults;
  std::vector<char> used;
  std::map<std::string, int> counts;  // of each fault's requests
  std::atomic<bool>* chain = nullptr;  // the first of a pair has fired
  // The table file the first of a pair failed: the second does not fail its taking back (the
  // engine cannot tell then whether the run stands, and says it does not) unless aimed at it.
  std::string firstFile;
  int steps = 0, row = 0;
  bool killed = false;
  std::vector<std::string> fired;

  static int Hook(const KorvaRequest* r, void* context) {
    auto* self = static_cast<LocalFaults*>(context);
    std::lock_guard<std::mutex> lock(self->m);
    if (self->prefix.empty() || r->path.rfind(self->prefix, 0) != 0) return 0;
    const bool changes = r->code == kReqWrite || r->code == kReqTruncate || r->code == kReqRemove ||
                         (r->code == kReqOpen && (r->mode == kOpenCreate || r->mode == kOpenNew));
    if (self->killed) {
      // A dead process changes no file any more: what the disk holds is what the kill left.
      return changes || r->code == kReqSync || r->code == kReqSyncFolder || r->code == kReqExtend ? EIO : 0;
    }
    for (size_t i = 0; i < self->faults.size(); ++i) {
      const Fault& f = self->faults[i];
      if (f.kind != kKill || !changes || (f.second && !*self->chain)) continue;
      if ((f.second ? ++self->counts[std::to_string(i)] : self->steps + 1) != f.at) continue;
      self->killed = true;
      self->fired.push_back("kill");
      if (f.first) *self->chain = true;
      return EIO;
    }
    if (changes) ++self->steps;
    const bool table = !r->path.ends_with(".jnl");
    if (Tracing() && table && (r->code == kReqLock || r->code == kReqSync))
      std::printf("  %s %s\n", r->code == kReqLock ? "lock" : "sync", r->path.c_str());
    for (size_t i = 0; i < self->faults.size(); ++i) {
      const Fault& f = self->faults[i];
      const bool mine = (f.kind == kFailWrite && r->code == kReqWrite) || (f.kind == kFailSync && r->code == kReqSync) ||
                        (f.kind == kFailHold && r->code == kReqLock);
      if (!mine || self->used[i] || self->row < f.fromRow || (f.second && !*self->chain)) continue;
      if (!f.file.empty() && (!table || !r->path.ends_with("/" + f.file))) continue;
      const std::string file = table ? r->path : r->path.substr(0, r->path.size() - 4);
      if (f.second && f.file.empty() && file == self->firstFile) continue;
      if (++self->counts[std::to_string(i)] != f.at) continue;
      self->used[i] = 1;
      if (f.first) {
        *self->chain = true;
        self->firstFile = file;
      }
      if (Tracing()) std::printf("  fault %s on %s\n", kFaultNames[f.kind], r->path.c_str());
      self->fired.push_back(kFaultNames[f.kind]);
      return EIO;
    }
    return 0;
  }
};

// Whether a field of the request, or a text of a field that is itself a field text, is key.
bool Holds(const TStrings& request, const std::string& key) {
  for (int i = 1; i < request.Count(); ++i) {
    if (request[i] == key) return true;
    TStringList texts;
    CommaTextToList(request[i].c_str(), texts);
    for (int j = 0; j < texts.Count(); ++j)
      if (texts[j] == key) return true;
  }
  return false;
}

// What the server's trouble acts on, and what the other client wrote.
struct ServerFaults {
  std::mutex m;
  std::vector<Fault> faults;
  std::vector<char> used;
  std::map<std::string, int> seen;  // requests by kind, and "" all
  std::map<size_t, int> after;      // of a second fault: its requests since the first fired
  std::atomic<bool>* chain = nullptr;
  std::atomic<bool> clientDead{false}, otherBusy{false};
  std::vector<std::string> fired;
  RecordServer* server = nullptr;
  std::string other, same, copy;  // the folders of the other files
  std::set<std::string> met;  // the tables opened whole so far
  bool refusingLooks = false;
  std::set<std::string> lookRefused;  // the paths whose look in hand had its condition refused
  std::map<std::pair<int, std::string>, int> twins;  // (table, "k|n") -> records the other client wrote
  std::vector<std::pair<int, std::string>> others;    // (table, k) of its own records
  int otherCount = 0;
  // The other client's edits: of the server records a row deletes or changes, by (table, k) and
  // (table, id), their k; the one a condition of the command named last, on which path, and
  // whether a read under it followed.
  std::map<std::pair<int, std::string>, std::string> editableByK, editableById;
  std::map<std::string, std::pair<int, std::string>> editable;  // k -> (table, id)
  std::string armed, armedPath;
  bool armedRead = false;
  bool servedElsewhere = false;  // the server was started again over other files
  // Of a lost delete whose record no one changed: its id, k and path; whether a read of it after,
  // answered in time, was followed in its conversation by the delete, and the request that followed
  // one instead ("" none). A record read as it was read is deleted again. (A read the client gave up
  // on is followed by nothing: its conversation ends.)
  std::string lostId, lostK, lostPath, resentInstead;
  bool resent = false;
  // Of a restart over a copy: the record the copy holds as it was (table, id, k, n), if any.
  int copyTable = -1;
  std::string copyId, copyK, copyN;
  struct Edit {
    std::string k, n;  // the record, and the n it was given
    bool erased = false, made = false;
    int reports = 0;  // the command's writes reported before it was made
    // The other client's own request got no answer in time (a loaded machine): what the server
    // did is read from its table at the end.
    bool unsure = false;
    int table = -1;
    std::string id;
  };
  std::vector<Edit> edits;
  const std::atomic<int>* reports = nullptr;  // the command's writes reported so far
  bool lateNow = false;  // the request in hand is to be done late

  // The other client's write (ok: answered OK) as the server made it: 1 made, 0 not, -1 unknown.
  static int Made(CKvRecRemote& table, bool ok) {
    if (ok) return 1;
    if (table.LastAnswer() != CKvRecRemote::kNoAnswer) return 0;
    const CKvRecRemote::Late late = table.AwaitLate();
    return late == CKvRecRemote::kLateDone ? 1 : late == CKvRecRemote::kLateRefused ? 0 : -1;
  }

  // Another client's change of n (or delete) of the record of id in table t: made (1), not (0), or
  // unknown (-1).
  int OtherEdit(int t, const std::string& id, const std::string& n, bool erase) {
    otherBusy = true;
    CKvRecRemote table;
    table.SetFileName(server->TableName(std::string(kNames[t]) + ".kvr"));
    int made = 0;
    if (table.Open() >= 0) {
      made = Made(table, erase ? table.DelRecById(id) : table.ChgRecById(id, 2, n));  // n: after the id and k
      table.Close();
    }
    otherBusy = false;
    return made;
  }

  // The other client's edit of the record of id in table t as made now.
  void Edited(Edit& e, int t, const std::string& id, bool erase) {
    const int made = OtherEdit(t, id, e.n, erase);
    e.made = made == 1;
    e.unsure = made < 0;
    e.table = t;
    e.id = id;
  }

  // The copy of the server's files a restart over a copy serves (made while no request is done):
  // every record's n changed but that of the record of id in table t.
  void MakeCopy(int t, const std::string& id) {
    for (int u = 3; u < kTables; ++u) {
      const std::string name = std::string(kNames[u]) + ".kvr";
      std::filesystem::copy_file(server->Folder() + "/" + name, copy + "/" + name,
                                 std::filesystem::copy_options::overwrite_existing);
      CRecFileList files;
      files.AddTable(copy + "/" + name, kNames[u]);
      const AnsiString table = kNames[u];
      if (u == t && !id.empty()) {
        for (const std::string& row : ListRows(files, table + ".k," + table + ".n", table, table + ".__REC__ID__ = " + id)) {
          copyTable = t;
          copyId = id;
          // The select's row holds the id of its condition after the columns named.
          const size_t bar = row.find('|'), second = row.find('|', bar + 1);
          copyK = row.substr(0, bar);
          copyN = row.substr(bar + 1, second == std::string::npos ? std::string::npos : second - bar - 1);
        }
      }
      TStringList values;
      values.Add("copy");
      files.UpdateRecords(table + ".n", table, values,
                          table + ".__REC__ID__ <> " + (u == t && !id.empty() ? AnsiString(id) : AnsiString("0")));
    }
  }

  // Another client's insert into the table at path, made through a conversation of its own.
  bool OtherInsert(const std::string& path, const AnsiString& names, const AnsiString& texts) {
    otherBusy = true;
    CKvRecRemote table;
    table.SetFileName(server->TableName(path));
    bool ok = false;
    if (table.Open() >= 0) {
      TStringList n, t;
      CommaTextToList(names.c_str(), n);
      CommaTextToList(texts.c_str(), t);
      ok = Made(table, table.Insert(n, t)) == 1;
      table.Close();
    }
    otherBusy = false;
    return ok;
  }

  RecordServer::Reaction React(const TStrings& request) {
    // The other client's requests are its own: none of them is a fault's.
    if (otherBusy) return RecordServer::kAnswer;
    // A dead client sends nothing more; what its objects still send as they go is not done.
    if (clientDead) return RecordServer::kDie;
    const std::string op = request.Count() > 0 ? std::string(request[0]) : std::string();
    // A delete or a column set by id right after a read of that record by id in the same
    // conversation: the read the client makes just before it. An edit between the two is the one the
    // protocol cannot keep.
    thread_local std::string t_prevOp, t_condId, t_readId;
    thread_local bool t_lostRead = false;  // the request before read a lost delete's record, answered in time
    // Of the conversation in hand (each has a thread of its own): its open was answered, and not yet
    // gone on with; it read a record by id since.
    thread_local bool t_opened = false, t_markerRead = false;
    const bool guarded = (op == "DelRecById" || op == "ChgRecById") && t_prevOp == "GetRec" && request.Count() > 1 &&
                         request[1] == t_readId;
    if (op == "ClearCond") t_condId.clear();
    if (op == "AddCond" && request.Count() > 3 && request[1] == kvrRecIdName) t_condId = request[3];
    t_readId = op == "GetRec" && t_prevOp == "AddCondEnd" ? t_condId : std::string();
    t_prevOp = op;
    RecordServer::Reaction reaction;
    bool late = false;
    {
      std::lock_guard<std::mutex> lock(m);
      const std::string path = RecordServer::ServingPath();
      if (Tracing()) std::printf("  server %s: %s\n", path.c_str(), Joined(request).c_str());
      const int any = ++seen[""], mine = ++seen[op];
      // A table counts as met once a conversation has opened it whole, read the record it is known
      // by (or found none to read), and gone on with it (the command's, not one that only looks
      // whether it opens): a conversation cut off before, having done nothing, proves nothing, and the
      // next one's requests do not go on with it.
      const bool marking = op == "GetHighest" || op == "GetLeast" || op == "ClearCond" || op == "AddCond" ||
                           op == "AddCondEnd" || op == "GetRec";
      if (t_opened && (t_markerRead || (!marking && op != "Close"))) {
        t_opened = t_markerRead = false;
        met.insert(path);
      }
      if (std::exchange(t_lostRead, false)) {
        if (op == "DelRecById" && request.Count() > 1 && request[1] == lostId) resent = true;
        else if (resentInstead.empty()) resentInstead = op;
      }
      reaction = Decide(request, op, path, any, mine, guarded);
      if (!lostId.empty() && op == "GetRec" && t_readId == lostId && path == lostPath &&
          reaction == RecordServer::kAnswer && !lateNow)
        t_lostRead = true;
      if (op == "GetColInfoList" && reaction == RecordServer::kAnswer) t_opened = true;
      if (op == "GetRec" && (reaction == RecordServer::kAnswer || reaction == RecordServer::kRefuse) && t_opened)
        t_markerRead = true;
      if (op == "Close") t_opened = false;
      late = std::exchange(lateNow, false);
    }
    // A slow server: the client has given the request up and gone on by the time it is done.
    if (late) std::this_thread::sleep_for(std::chrono::milliseconds(kLateMs));
    return reaction;
  }

  // The other client's edit, once the command has read the record armed, at the command's next
  // request but the delete or column set that a read just before it guards; of a record the command
  // listed before it began, at its n-th request but those.
  void MaybeEdit(size_t i, const std::string& op, const TStrings& fields, const std::string& path, bool guarded,
                 int any) {
    const Fault& f = faults[i];
    const int t = TableOfPath(path);
    const std::string k = f.listed.empty() ? armed : f.listed;
    if (!k.empty() && !guarded && (f.listed.empty() ? armedRead : any >= f.at)) {
      used[i] = 1;
      if (f.first) *chain = true;
      fired.push_back(kFaultNames[f.kind] + (" at " + op));
      const auto [table, id] = editable[k];
      // Over other files the command sends nothing more to the table: an edit there is moot.
      if (!servedElsewhere) {
        Edit e{k, "e" + k, f.erase, false, reports ? reports->load() : 0};
        Edited(e, table, id, f.erase);
        if (Tracing()) std::printf("  other client %s %s: %d\n", f.erase ? "deletes" : "edits", k.c_str(), e.made);
        edits.push_back(e);
      }
      return;
    }
    if (!f.listed.empty()) return;
    if (op == "AddCond" && fields.Count() > 3 && t >= 0 && (fields[1] == kvrRecIdName || fields[1] == "k")) {
      const auto& by = fields[1] == kvrRecIdName ? editableById : editableByK;
      const auto at = by.find({t, std::string(fields[3])});
      if (at != by.end()) {
        armed = at->second;
        armedPath = path;
        armedRead = false;
      }
    } else if (!armed.empty() && path == armedPath && (op == "GetRec" || op == "GetRecNB")) {
      armedRead = true;
    }
  }

  RecordServer::Reaction Decide(const TStrings& request, const std::string& op, const std::string& path, int any,
                                int mine, bool guarded) {
    for (size_t i = 0; i < faults.size(); ++i) {
      const Fault& f = faults[i];
      if (LocalKind(f.kind)) continue;
      if (f.second && !*chain) continue;
      if (f.kind == kEdit) {
        if (!used[i]) MaybeEdit(i, op, request, path, guarded, any);
        continue;
      }
      if (f.kind == kNoHighest) {
        if (op != "GetHighest" && op != "GetLeast") continue;
        if (!used[i]) fired.push_back(kFaultNames[f.kind]);
        used[i] = 1;
        return RecordServer::kRefuse;
      }
      if (f.kind == kRefuseLooks) {
        if ((f.second ? ++after[i] : any) >= f.at && !refusingLooks) {
          refusingLooks = true;
          fired.push_back(kFaultNames[f.kind]);
          if (f.first) *chain = true;
        }
        // The condition on a record id is refused, and the read under what is left finds nothing.
        if (refusingLooks && op == "AddCond" && request.Count() > 1 && request[1] == kvrRecIdName) {
          lookRefused.insert(path);
          return RecordServer::kRefuse;
        }
        if (op == "ClearCond") lookRefused.erase(path);
        if (op == "GetRec" && lookRefused.erase(path)) return RecordServer::kRefuse;
        continue;
      }
      if (used[i] || (!f.op.empty() && f.op != op)) continue;
      if (!f.key.empty() && !Holds(request, f.key)) continue;
      if ((f.second ? ++after[i] : f.op.empty() ? any : mine) < f.at) continue;
      // Other files come under a command that has met both tables: the ids it listed before name
      // the records of the first ones.
      if ((f.kind == kRestartOther || f.kind == kRestartSame || f.kind == kRestartCopy) && met.size() < 2) continue;
      used[i] = 1;
      if (f.first) *chain = true;
      fired.push_back(kFaultNames[f.kind] + (" at " + op));
      if (Tracing()) std::printf("  fault %s\n", kFaultNames[f.kind]);
      switch (f.kind) {
        case kRefuseInsert: return RecordServer::kRefuse;
        case kHangRequest: return RecordServer::kHang;
        case kDoneUnanswered: return RecordServer::kDoneUnanswered;
        case kServerDies: return RecordServer::kDie;
        case kRestart: return RecordServer::kRestart;
        case kRestartOther:
        case kRestartSame:
          servedElsewhere = true;
          server->Restart(f.kind == kRestartOther ? other : same);
          return RecordServer::kRestart;
        case kLate:
          lateNow = true;
          return RecordServer::kAnswer;
        case kLostDelete: {
          // The delete is never done; the other client changes its record before the client could
          // send it again (over other files, where the command sends nothing more, that is moot),
          // or no one does, and the client sends it again once it has read the record as it was.
          const int t = TableOfPath(path);
          const auto at = op == "DelRecById" && request.Count() > 1 && t >= 0
                              ? editableById.find({t, std::string(request[1])})
                              : editableById.end();
          if (at != editableById.end() && f.unedited) {
            lostId = request[1];
            lostK = at->second;
            lostPath = path;
          } else if (at != editableById.end() && !servedElsewhere) {
            Edit e{at->second, "e" + at->second, false, false, reports ? reports->load() : 0};
            Edited(e, t, std::string(request[1]), false);
            if (Tracing()) std::printf("  other client edits %s: %d\n", e.k.c_str(), e.made);
            edits.push_back(e);
          }
          return f.reaction;
        }
        case kRestartCopy: {
          servedElsewhere = true;
          const int t = TableOfPath(path);
          const std::string id = op == "DelRecById" && request.Count() > 1 ? std::string(request[1]) : std::string();
          server->Restart(copy, [&] { MakeCopy(t, id); });
          return RecordServer::kRestart;
        }
        case kCut: return f.reaction;
        case kTwin: {
          const int t = TableOfPath(path);
          TStringList names, texts;
          if (request.Count() > 2) {
            CommaTextToList(request[1].c_str(), names);
            CommaTextToList(request[2].c_str(), texts);
          }
          const int k = names.IndexOf("k"), n = names.IndexOf("n");
          if (t >= 0 && k >= 0 && n >= 0 && OtherInsert(path, request[1], request[2]))
            ++twins[{t, std::string(texts[k]) + "|" + std::string(texts[n])}];
          return f.reaction;
        }
        case kOtherRecords: {
          const int t = 3 + any % 2;
          const std::string k = "oc" + std::to_string(++otherCount);
          if (OtherInsert(std::string(kNames[t]) + ".kvr", "k,n", AnsiString(k) + ",o")) others.emplace_back(t, k);
          return RecordServer::kAnswer;
        }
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
  bool named = false;  // a row moves, copies, deletes or changes it (one row at most)
};

enum OpKind { kCommandInsert, kCommandDelete, kScriptDelete, kScriptInsert, kTombstone, kLog, kChange, kChangeById,
              kEnumerate, kLookup, kKeptLookup };

struct Op {
  OpKind kind;
  int table;         // the table it writes or reads
  int record = -1;   // the record it moves, copies, deletes or changes
  std::string k, n;  // of a log or a tombstone, or a change's new value
};

// What a row means to write: one atom per write, each of a record (or a log's k and n) in a table.
struct Atom {
  enum Kind { kInsert, kDelete, kChange } kind;
  int table;
  int record = -1;   // -1: a log or a tombstone (k, n)
  std::string k, n;  // an insert's values, a change's new n
  bool hard = false;  // the command's own: its failure stops the row
  int reported = 0;   // 1 the list said done, -1 failed, 0 not tried
  bool failing = false;  // it failed as its run was lost in its course (the batch may have noted it)
  bool columnSet = false;  // a change: the marked records' column set, else a select's
  int reportedAs = 0;      // the command's writes reported up to and with it
};

struct Row {
  std::vector<Op> ops;
  bool command = false;  // a command's row: its insert and delete stop the command when they fail
};

struct RowRun {
  std::vector<Atom> atoms;  // the row's writes, as meant
  bool ran = false, counted = false;
  bool failed = false;  // the batch failed the row in its course (its run lost)
  int runEnd = CRecBatch::kGoing;  // what its Row answered
};

// The records of a table file: k -> (n, id) of each.
using Contents = std::multimap<std::string, std::pair<std::string, std::string>>;

Contents ReadTable(const std::string& file, const AnsiString& name) {
  Contents out;
  if (!std::filesystem::exists(file)) return out;
  CRecFileList files;
  files.AddTable(file, name);
  for (const std::string& row : ListRows(files, name + ".k," + name + ".n," + name + ".__REC__ID__", name, "")) {
    const size_t bar = row.find('|'), second = row.find('|', bar + 1);
    if (bar == std::string::npos || second == std::string::npos) continue;
    out.emplace(row.substr(0, bar), std::make_pair(row.substr(bar + 1, second - bar - 1), row.substr(second + 1)));
  }
  return out;
}

// The records of k and n a table holds; of that id alone, or of any other, when given.
int Copies(const Contents& table, const std::string& k, const std::string& n, const std::string& id = "",
           const std::string& but = "") {
  const auto [from, to] = table.equal_range(k);
  return int(std::count_if(from, to, [&](const auto& e) {
    return e.second.first == n && (id.empty() || e.second.second == id) && (but.empty() || e.second.second != but);
  }));
}

// The tables every seed begins with, made once: six records in each table (four a row may move,
// two a row may change), and the other files at the server's paths: of other records under the same
// ids, one of one more column, one of the same columns.
struct Templates {
  Templates() {
    for (const char* sub : {"/srv", "/other", "/same", "/copy"}) std::filesystem::create_directories(dir.Path() + sub);
    const auto make = [](const std::string& file, const char* name, bool extra,
                         const std::vector<std::pair<std::string, std::string>>& records) {
      CRecFileList files;
      files.AddTable(file, name);
      files.AddColumn(name, "k", "string", 20);
      files.AddColumn(name, "n", "string", 20);
      if (extra) files.AddColumn(name, "x", "string", 8);
      // R2's k is not unique: a second copy of a record stands there, where the others refuse it.
      if (std::string(name) != "R2") {
        TStringList names, options;
        names.Add("k");
        options.Add(ColOptToText(kvrOptUnique, "", ""));
        files.SetColumnInfo(name, names, options);
      }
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
      std::vector<std::pair<std::string, std::string>> mine, others, same;
      for (int i = 0; i < 6; ++i, ++tag) mine.emplace_back("r" + std::to_string(tag), "v" + std::to_string(tag * 37 % 1000));
      for (int i = 0; i < 6; ++i) others.emplace_back("o" + std::to_string(t) + "-" + std::to_string(i), "o");
      for (int i = 0; i < 6; ++i) same.emplace_back("p" + std::to_string(t) + "-" + std::to_string(i), "p");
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
      make(dir.Path() + "/same/" + kNames[t] + ".kvr", kNames[t], false, same);
      for (const auto& o : others) otherKeys[t].push_back(o.first);
      for (const auto& o : same) otherKeys[t].push_back(o.first);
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

// What a seed's first rows are made to need alone, besides its random rows: the order of the
// files' ends (command rows alone, records moved both ways in one run), the check of that order (a
// row whose own delete must not end before its insert while an enumeration asks the deletes before
// it out), a hold that fails before its row deletes there, a refused insert whose own row's delete
// is in its way after a row that must stand, an unanswered insert into a table known by a
// record it holds, whose server tells no highest id, and a move of the record a server table is
// known by whose delete is made and never answered.
enum Family { kCommandRowsBothWays, kHoldFailsBeforeAnEnd, kOwnDeleteInTheWay, kOwnDeleteBeforeAnEnd,
              kUnansweredIntoAKnownTable, kKnownRecordsOwnDelete, kFamilies, kNoFamily = kFamilies };

class Seed {
 public:
  explicit Seed(unsigned seed) : number_(seed), random_(seed) {}
  // What went wrong, empty when nothing did.
  std::string Run();
  const std::vector<std::string>& Fired() const { return fired_; }
  const std::vector<FaultKind>& Classes() const { return classes_; }
  bool Killed() const { return killed_; }

 private:
  unsigned Pick(unsigned n) { return unsigned(random_() % n); }
  std::string File(int t) const {
    return OnServer(t) ? dir_.Path() + "/srv/" + kNames[t] + ".kvr" : dir_.Path() + "/" + kNames[t] + ".kv";
  }
  void MakeTables();
  void MakeScript();
  void AddRow(Row row);
  void AddExtras(std::vector<Op>& ops, unsigned count, bool commandOnly);
  int FreeRecord(bool (*where)(int), bool server);
  int FreeIn(int table);  // a movable record of the table no row names yet (named now)
  void MakeFamily();
  void MakeFaults();
  void MakeAtoms();  // what each row means
  Fault Aimed(FaultKind kind);
  void RunCommand();
  bool Do(const Op& op, const Row& row, RowRun& run, CRecFileList& files, CRecBatch& batch);
  std::string Check();
  std::string CheckTold(const std::vector<int>& classes);
  static bool Fits(const CRunStanding& s, const int actual[4]);

  unsigned number_;
  std::mt19937 random_;
  TempDir dir_;
  Family family_ = kNoFamily;
  size_t familyRows_ = 0;  // the rows the family made
  std::vector<Record> records_;
  std::vector<Row> rows_;
  std::vector<RowRun> runs_;
  std::vector<FaultKind> classes_;
  std::vector<Fault> faults_;
  std::vector<std::string> fired_;
  std::optional<CRunStanding> standing_;
  std::string message_;
  int done_ = 0;
  bool killed_ = false;
  bool hardStood_ = false;  // of the last row: a write of the command's own that failed stands
  std::vector<int> alternatives_;  // per row: the other class it may be told by, or -1
  std::vector<size_t> firedBy_;    // per row ran: the faults fired by its end
  std::set<std::string> servedFrom_;  // the server folders that served a path
  int copyTable_ = -1;                // of a restart over a copy: the record it holds as it was
  std::string copyId_, copyK_, copyN_;
  std::map<std::pair<int, std::string>, int> twins_;
  std::vector<std::pair<int, std::string>> others_;
  std::map<std::string, std::string> edited_;  // k -> n, of the other client's changes made
  std::set<std::string> erased_;               // k, of the other client's deletes made
  std::string lostK_, resentInstead_;  // of a lost delete no one changed: see ServerFaults::resent
  bool resent_ = false;
  bool servedElsewhere_ = false;
  std::map<std::string, int> editedAfter_;     // k -> the reports before the other client's last edit of it
  std::atomic<int> reports_{0};                // the command's writes reported so far
  int batchRows_ = 3;
  std::vector<std::string> otherKeys_[kTables];  // what the other files hold
  std::unique_ptr<CRecSelect> lookup_;           // the script's lookup in hand
};

void Seed::MakeTables() {
  Beginning().CopyInto(dir_.Path());
  records_ = Beginning().records;
  for (int t = 0; t < kTables; ++t) otherKeys_[t] = Beginning().otherKeys[t];
}

int Seed::FreeRecord(bool (*where)(int), bool movable) {
  std::vector<int> free;
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].movable == movable && !records_[i].named && (!where || where(records_[i].table)))
      free.push_back(int(i));
  return free.empty() ? -1 : free[Pick(unsigned(free.size()))];
}

void Seed::AddExtras(std::vector<Op>& ops, unsigned count, bool commandOnly) {
  static int logs = 0;
  for (; count > 0; --count) {
    switch (Pick(5)) {
      case 0:
      case 1: {
        const int t = int(Pick(kTables));
        ops.push_back({kLog, t, -1, "log" + std::to_string(++logs), "l"});
        break;
      }
      case 2: {
        const int i = FreeRecord(nullptr, false);
        if (i < 0) break;
        records_[size_t(i)].named = true;
        ops.push_back({Pick(2) ? kChange : kChangeById, records_[size_t(i)].table, i, "", "c" + std::to_string(i)});
        break;
      }
      case 3: ops.push_back({kEnumerate, int(Pick(kTables)), -1, "", ""}); break;
      default: ops.push_back({Pick(2) || commandOnly ? kLookup : kKeptLookup, int(Pick(kTables)), -1, "", ""}); break;
    }
  }
}

void Seed::AddRow(Row row) { rows_.push_back(std::move(row)); }

int Seed::FreeIn(int table) {
  for (size_t i = 0; i < records_.size(); ++i)
    if (records_[i].movable && !records_[i].named && records_[i].table == table) {
      records_[i].named = true;
      return int(i);
    }
  return -1;
}

void Seed::MakeFamily() {
  const auto move = [](int x, int from, int to) {
    Row row;
    row.command = true;
    row.ops = {{kCommandInsert, to, x, "", ""}, {kCommandDelete, from, x, "", ""}};
    return row;
  };
  const auto aim = [&](FaultKind kind, int table, int at) {
    Fault f{kind, at};
    f.file = std::string(kNames[table]) + ".kv";
    f.fromRow = int(rows_.size());
    faults_.push_back(f);
  };
  switch (family_) {
    case kCommandRowsBothWays: {
      // The table the first moves into loses a record to the table it came from, in one run.
      const int a = int(Pick(3)), b = (a + 1 + int(Pick(2))) % 3;
      AddRow(move(FreeIn(a), a, b));
      AddRow(move(FreeIn(b), b, a));
      break;
    }
    case kHoldFailsBeforeAnEnd:
      // L1's hold fails when the row comes to delete there (its third lock: the open takes two),
      // and then L2's end, which holds the record the row put there.
      AddRow(move(FreeIn(0), 0, 1));
      aim(kFailHold, 0, 3);
      aim(kFailSync, 1, 1);
      break;
    case kOwnDeleteInTheWay: {
      // A move between local tables, then a script that takes x out of R1 and puts back a record of
      // its unique value, which R1 refuses while x waits to go: the move before stands.
      AddRow(move(FreeIn(0), 0, 1));
      const int x = FreeIn(3);
      Row second;
      second.ops = {{kScriptDelete, 3, x, "", ""}, {kTombstone, 3, x, records_[size_t(x)].k, "tomb"},
                    {kScriptInsert, 2, x, "", ""}};
      AddRow(second);
      break;
    }
    case kOwnDeleteBeforeAnEnd: {
      // Row a moves y from R1 into L1 (its delete waits); row a + 1 takes x out of L1 by its script,
      // counts R1's values, whose deletes before it must go first (L1 ending before them), and
      // puts x into L2, whose end then fails.
      AddRow(move(FreeIn(3), 3, 0));
      const int x = FreeIn(0);
      Row second;
      second.ops = {{kScriptDelete, 0, x, "", ""}, {kEnumerate, 3, -1, "", ""}, {kScriptInsert, 1, x, "", ""}};
      AddRow(second);
      aim(kFailSync, 1, 1);
      break;
    }
    case kUnansweredIntoAKnownTable: {
      // A lookup reads R1, whose server tells no highest id, so that a record of it is known; then
      // a move into R1 whose insert is made and never answered.
      Row first;
      first.ops = {{kLookup, 3, -1, "", ""}};
      AddRow(first);
      const int x = FreeIn(0);
      AddRow(move(x, 0, 3));
      faults_.push_back(Fault{kNoHighest});
      Fault unanswered{kDoneUnanswered};
      unanswered.op = "Insert";
      unanswered.key = records_[size_t(x)].k;
      faults_.push_back(unanswered);
      break;
    }
    case kKnownRecordsOwnDelete: {
      // R1's record of the highest id, which R1 is known by, moved out, its delete made and never
      // answered: the next conversation must still prove R1 the table met, by another record.
      int x = -1;
      for (size_t i = 0; i < records_.size(); ++i)
        if (records_[i].table == 3 && !records_[i].named && (x < 0 || std::stoul(records_[i].id) > std::stoul(records_[size_t(x)].id)))
          x = int(i);
      if (x < 0) break;
      records_[size_t(x)].named = true;
      AddRow(move(x, 3, int(Pick(3))));
      Fault unanswered{kDoneUnanswered};
      unanswered.op = "DelRecById";
      unanswered.key = records_[size_t(x)].id;
      faults_.push_back(unanswered);
      break;
    }
    default: break;
  }
  familyRows_ = rows_.size();
}

void Seed::MakeScript() {
  batchRows_ = 2 + int(Pick(4));
  family_ = FamilySeed(number_) ? Family((number_ / 3 - 1) % kFamilies) : kNoFamily;
  const int rows = 6 + int(Pick(8));
  const bool commandOnly = family_ == kCommandRowsBothWays;
  MakeFamily();
  while (int(rows_.size()) < rows) {
    Row row;
    std::vector<Op> extras;
    AddExtras(extras, Pick(3), commandOnly);
    const unsigned kind = Pick(20);
    const int i = FreeRecord(nullptr, true);
    if (kind < 2 || i < 0) {
      row.ops = extras;
      if (row.ops.empty()) AddExtras(row.ops, 1, commandOnly);
      AddRow(row);
      continue;
    }
    Record& x = records_[size_t(i)];
    x.named = true;
    // Now and then into its own table, which only a script that deletes first can do (R2, whose k is
    // not unique, takes the second copy, which the script's delete by k then takes out too).
    const bool same = !commandOnly && Pick(8) == 0 && x.table != 4;
    const int to = same ? x.table : int((unsigned(x.table) + 1 + Pick(kTables - 1)) % kTables);
    row.ops = extras;
    if (kind < 4) {
      // A copy, or a delete, of the command's own.
      row.command = true;
      if (kind == 2) row.ops.push_back({kCommandInsert, to, i, "", ""});
      else row.ops.push_back({kCommandDelete, x.table, i, "", ""});
    } else if (commandOnly || (kind < 12 && !same)) {
      row.command = true;
      if (!commandOnly && Pick(4) == 0) {
        // A copy whose script takes the record out itself, among its other lines.
        row.ops.insert(row.ops.begin() + Pick(unsigned(row.ops.size()) + 1), {kScriptDelete, x.table, i, "", ""});
        row.ops.push_back({kCommandInsert, to, i, "", ""});
      } else {
        row.ops.push_back({kCommandInsert, to, i, "", ""});
        row.ops.push_back({kCommandDelete, x.table, i, "", ""});
      }
    } else {
      std::vector<Op> mine{{kScriptDelete, x.table, i, "", ""}, {kScriptInsert, to, i, "", ""}};
      if (Pick(3) == 0) std::swap(mine[0], mine[1]);
      // A tombstone: a record of the moved one's unique value put back where it was.
      if (!same && Pick(4) == 0) mine.push_back({kTombstone, x.table, i, x.k, "tomb"});
      for (const Op& op : mine) row.ops.insert(row.ops.begin() + Pick(unsigned(row.ops.size()) + 1), op);
      // The tombstone comes after the delete, as a script that replaces writes it.
      const auto del = std::find_if(row.ops.begin(), row.ops.end(), [](const Op& o) { return o.kind == kScriptDelete; });
      const auto tomb = std::find_if(row.ops.begin(), row.ops.end(), [](const Op& o) { return o.kind == kTombstone; });
      if (tomb != row.ops.end() && tomb < del) std::iter_swap(tomb, del);
    }
    AddRow(row);
  }
}

void Seed::MakeAtoms() {
  runs_.resize(rows_.size());
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const Op& op : rows_[r].ops) {
      const Record* x = op.record >= 0 ? &records_[size_t(op.record)] : nullptr;
      const bool hard = op.kind == kCommandInsert || op.kind == kCommandDelete;
      switch (op.kind) {
        case kCommandInsert:
        case kScriptInsert: runs_[r].atoms.push_back({Atom::kInsert, op.table, op.record, x->k, x->n, hard}); break;
        case kTombstone:
        case kLog: runs_[r].atoms.push_back({Atom::kInsert, op.table, -1, op.k, op.n, false}); break;
        case kCommandDelete:
        case kScriptDelete: runs_[r].atoms.push_back({Atom::kDelete, op.table, op.record, x->k, x->n, hard}); break;
        case kChange:
        case kChangeById:
          runs_[r].atoms.push_back({Atom::kChange, op.table, op.record, x->k, op.n, false, 0, false, op.kind == kChangeById});
          break;
        default: break;
      }
    }
}

// A fault of the class, aimed where the seed's rows make it meet what it tests.
Fault Seed::Aimed(FaultKind kind) {
  Fault f{kind};
  // The rows' writes of records, to aim at.
  std::vector<std::pair<size_t, const Op*>> writes;
  for (size_t r = 0; r < rows_.size(); ++r)
    for (const Op& op : rows_[r].ops)
      if (op.record >= 0 && (op.kind == kCommandInsert || op.kind == kCommandDelete || op.kind == kScriptInsert ||
                             op.kind == kScriptDelete))
        writes.emplace_back(r, &op);
  // One of the first such writes: a fault aimed later than the other of its pair often never meets
  // what it tests, the command having stopped before.
  const auto pick = [&](bool server, bool insert) -> const std::pair<size_t, const Op*>* {
    std::vector<const std::pair<size_t, const Op*>*> fit;
    for (const auto& w : writes) {
      const bool isInsert = w.second->kind == kCommandInsert || w.second->kind == kScriptInsert;
      if (OnServer(w.second->table) == server && isInsert == insert && fit.size() < 2) fit.push_back(&w);
    }
    return fit.empty() ? nullptr : fit[Pick(unsigned(fit.size()))];
  };
  static const char* const kServerOps[] = {"", "Insert", "DelRecById", "ChgRecById", "GetRec", "GetRecNB", "Open",
                                           "ReplaceData", "ClearCond"};
  switch (kind) {
    case kKill: f.at = 10 + int(Pick(40)); break;
    case kServerDies: f.at = 10 + int(Pick(30)); break;
    case kFailWrite: f.at = 1 + int(Pick(25)); break;
    case kFailSync:
    case kFailHold: {
      // A table a row inserts into or deletes from: its first lock after its open, or a later one,
      // or its end.
      const auto* w = pick(false, kind == kFailSync || Pick(3) == 0);
      if (!w) w = pick(false, kind == kFailHold);
      if (w && Pick(4) != 0) {
        f.file = std::string(kNames[w->second->table]) + ".kv";
        f.fromRow = int(w->first) + 1;
        f.at = kind == kFailHold ? 1 + int(Pick(2)) : 1;
      } else {
        f.at = 1 + int(Pick(kind == kFailSync ? 6 : 8));
      }
      break;
    }
    case kRefuseInsert: f.op = "Insert"; f.at = 1 + int(Pick(5)); break;
    case kHangRequest:
    case kDoneUnanswered:
    case kLate:
    case kCut: {
      if (kind == kCut) f.reaction = Pick(2) ? RecordServer::kCutReset : RecordServer::kCutClose;
      // A record's insert into a server table, or its delete there, or any request.
      const auto* w = Pick(3) ? pick(true, Pick(2) == 0) : nullptr;
      if (w) {
        const bool insert = w->second->kind == kCommandInsert || w->second->kind == kScriptInsert;
        f.op = insert ? "Insert" : "DelRecById";
        const Record& x = records_[size_t(w->second->record)];
        f.key = insert ? x.k : x.id;
      } else {
        f.op = kServerOps[Pick(9)];
        f.at = 1 + int(Pick(f.op.empty() ? 30 : 3));
      }
      break;
    }
    case kTwin: {
      const auto* w = pick(true, true);
      f.op = "Insert";
      if (w) f.key = records_[size_t(w->second->record)].k;
      else f.at = 1 + int(Pick(4));
      const RecordServer::Reaction reactions[] = {RecordServer::kHang, RecordServer::kDoneUnanswered,
                                                  RecordServer::kAnswer};
      f.reaction = reactions[Pick(3)];
      break;
    }
    case kNoHighest: break;
    case kEdit: f.erase = Pick(4) == 0; break;
    case kLostDelete:
      f.reaction = Pick(2) ? RecordServer::kHang : RecordServer::kRestart;
      f.unedited = Pick(2) == 0;
      f.op = "DelRecById";
      f.at = 1 + int(Pick(3));
      break;
    case kRestartCopy:
      f.op = "DelRecById";
      f.at = 1 + int(Pick(2));
      break;
    default: f.at = 1 + int(Pick(30)); break;
  }
  return f;
}

void Seed::MakeFaults() {
  classes_ = Scheduled(number_);
  // Of a pair, the class that goes first where the other would otherwise never come after it. A
  // fault at a command's insert into a server table stops the command there, and what is left to
  // meet is the run's end: a local fault, a restart or the other client's edit meets the end of a
  // row before it in the same run (a move from the other server table into a local one: a local
  // end, and a server delete that waits for it, read again before it goes). A refused insert, or a twin the server refuses as a double, meets a script's line
  // of its own, and the command goes on to the other's row. A failed sync comes at a table that ends
  // after another of its run, and the failed write then meets the table's taking back.
  const auto stopsAtInsert = [](FaultKind k) {
    return k == kRefuseInsert || k == kTwin || k == kDoneUnanswered || k == kLate || k == kCut;
  };
  const auto meetsTheEnd = [](FaultKind k) {
    return LocalKind(k) || k == kRestart || k == kRestartOther || k == kRestartSame || k == kEdit;
  };
  // An insert a server never answered stops the command too, and what is left to meet is the
  // run's end: a server's request fault meets the read and the delete a row before it in the same
  // run (a move out of a server table) sends then.
  const auto unanswered = [](FaultKind k) {
    return k == kHangRequest || k == kDoneUnanswered || k == kLate || k == kCut;
  };
  int lead = -1;          // of classes_, the one that goes first
  bool leadIn = false;    // a row before the lead's own, in its run
  if (classes_.size() == 2) {
    for (int i = 0; i < 2 && lead < 0; ++i) {
      const FaultKind k = classes_[size_t(i)], other = classes_[size_t(1 - i)];
      if (stopsAtInsert(k) && meetsTheEnd(other)) lead = i, leadIn = true;
      else if ((k == kRefuseInsert && (stopsAtInsert(other) || other == kHangRequest || other == kServerDies ||
                                        other == kOtherRecords || other == kRestartCopy)) ||
               (k == kTwin && unanswered(other)))
        lead = i;
    }
    for (int i = 0; i < 2 && lead < 0; ++i) {
      const FaultKind k = classes_[size_t(i)], other = classes_[size_t(1 - i)];
      if ((stopsAtInsert(k) || k == kHangRequest) && (unanswered(other) || other == kServerDies)) lead = i, leadIn = true;
    }
    if (classes_[0] == kFailWrite && classes_[1] == kFailSync) lead = 1, leadIn = true;
  }
  const bool takingBack = lead >= 0 && classes_[size_t(lead)] == kFailSync;
  // A fault that meets an insert into a server table has a move there of its own, first: aimed at
  // the random rows, it would often wait for rows the command never comes to. (So has an
  // unanswered request paired with a lead, to come after it.)
  std::vector<std::string> keys, listed;  // listed: of an edit, the record of a column set
  std::vector<std::string> deleted;       // of a fault at a server delete, the record's id
  int leadTable = 3;  // the lead's table
  const bool line = lead >= 0 && !leadIn;
  for (const FaultKind kind : classes_) {
    deleted.emplace_back();
    if (kind == kLostDelete || kind == kRestartCopy) {
      // A move out of a server table of its own, whose delete the fault meets: into a local table,
      // or (the server to come back over a copy of both tables' files, once both were met) into the
      // other server table.
      keys.emplace_back();
      listed.emplace_back();
      const int x = FreeRecord(OnServer, true);
      if (x < 0) continue;
      Record& r = records_[size_t(x)];
      r.named = true;
      deleted.back() = r.id;
      Row row;
      row.command = true;
      row.ops = {{kCommandInsert, kind == kRestartCopy ? 7 - r.table : int(Pick(3)), x, "", ""},
                 {kCommandDelete, r.table, x, "", ""}};
      rows_.insert(rows_.begin(), row);
      continue;
    }
    if (line && kind == classes_[size_t(lead)]) {
      keys.emplace_back("line" + std::to_string(number_));
      listed.emplace_back();
      continue;
    }
    if (kind == kEdit) {
      // A move out of a server table, or a select's change of a server record, whose record the
      // other client changes once the command has read it; or a column set of a server record the
      // command listed before it began, which the other client changes at any time. A change stops
      // the command where it meets the edit: paired with a local fault, the edit is a move's, whose
      // local end comes before it.
      const bool local = classes_.size() == 2 && LocalKind(classes_[classes_[0] == kEdit ? 1 : 0]);
      const unsigned what = local ? 0 : Pick(3);
      const bool change = what != 0;
      const int x = FreeRecord(OnServer, !change);
      keys.emplace_back();
      listed.emplace_back();
      if (x < 0) continue;
      Record& r = records_[size_t(x)];
      r.named = true;
      Row row;
      row.command = !change;
      if (what == 1) {
        row.ops = {{kChange, r.table, x, "", "c" + std::to_string(x)}};
      } else if (what == 2) {
        row.ops = {{kChangeById, r.table, x, "", "c" + std::to_string(x)}};
        listed.back() = r.k;
      } else {
        row.ops = {{kCommandInsert, Pick(2) ? int(Pick(3)) : 7 - r.table, x, "", ""}, {kCommandDelete, r.table, x, "", ""}};
      }
      rows_.insert(rows_.begin(), row);
      continue;
    }
    const bool insert =
        kind == kRefuseInsert || kind == kTwin ||
        ((kind == kHangRequest || kind == kDoneUnanswered || kind == kLate || kind == kCut) && (lead >= 0 || Pick(2) == 0));
    const int x = insert ? FreeRecord([](int t) { return !OnServer(t); }, true) : -1;
    keys.emplace_back(x >= 0 ? records_[size_t(x)].k : std::string());
    listed.emplace_back();
    if (x < 0) continue;
    records_[size_t(x)].named = true;
    Row row;
    row.command = true;
    const int into = 3 + int(Pick(2));
    if (lead >= 0 && kind == classes_[size_t(lead)]) leadTable = into;
    row.ops = {{kCommandInsert, into, x, "", ""}, {kCommandDelete, records_[size_t(x)].table, x, "", ""}};
    rows_.insert(rows_.begin(), row);
  }
  if (line) {
    Row row;
    row.ops = {{kLog, 3 + int(Pick(2)), -1, keys[size_t(lead)], "l"}};
    rows_.insert(rows_.begin(), row);
  }
  if (leadIn) {
    // The row before, in the same run: from the other server table (or any that has a record no
    // row names), or between two local tables.
    const int start = takingBack ? int(Pick(3)) : 0;
    const int server[] = {leadTable == 3 ? 4 : 3, leadTable, 0, 1, 2}, local[] = {start, (start + 1) % 3, (start + 2) % 3};
    int from = -1, x = -1;
    for (const int t : takingBack ? std::vector<int>(local, local + 3) : std::vector<int>(server, server + 5))
      if ((x = FreeIn(t)) >= 0) {
        from = t;
        break;
      }
    if (x >= 0) {
      const int to = OnServer(from) ? int(Pick(3)) : (from + 1 + int(Pick(2))) % 3;
      Row row;
      row.command = true;
      row.ops = {{kCommandInsert, to, x, "", ""}, {kCommandDelete, from, x, "", ""}};
      rows_.insert(rows_.begin(), row);
      batchRows_ = std::max(batchRows_, 3);
      if (takingBack) leadTable = from;
    }
  }
  const size_t base = faults_.size();
  for (size_t i = 0; i < classes_.size(); ++i) {
    Fault f = Aimed(classes_[i]);
    if (!keys[i].empty()) {
      f.op = "Insert";
      f.key = keys[i];
      f.at = 1;
    }
    if (!listed[i].empty()) {
      f.listed = listed[i];
      f.at = 1 + int(Pick(12));
    }
    if (!deleted[i].empty()) {
      f.op = "DelRecById";
      f.key = deleted[i];
      f.at = 1;
    }
    faults_.push_back(f);
  }
  // A pair: most faults stop the command, so the second counts only once the first has fired, and
  // meets what follows it (the run's end, the look after an unanswered request, the next
  // conversation). One that stops everything (a kill, a server that dies) goes second; a server
  // that tells no highest id does so from the start.
  if (classes_.size() != 2 || classes_[0] == kNoHighest || classes_[1] == kNoHighest) return;
  const auto terminal = [](FaultKind k) { return k == kKill || k == kServerDies; };
  size_t first = lead >= 0 ? size_t(lead) : Pick(2);
  // The other client's edit stops nothing: it goes first, and the other meets the command after it.
  if (lead < 0 && (classes_[0] == kEdit || classes_[1] == kEdit)) first = classes_[0] == kEdit ? 0 : 1;
  if (terminal(classes_[first]) && !terminal(classes_[1 - first])) first = 1 - first;
  Fault& a = faults_[base + first];
  Fault& b = faults_[base + 1 - first];
  a.first = true;
  b.second = true;
  if (takingBack) {
    // The source's end, which comes after its target's.
    a.file = std::string(kNames[leadTable]) + ".kv";
    a.fromRow = 1;
    a.at = 1;
  }
  if (line) {
    // A twin whose line the server refuses as a double: the script goes on.
    a.reaction = RecordServer::kAnswer;
    if (!keys[1 - first].empty()) {
      b.at = 1;
      return;
    }
  }
  b.at = leadIn ? 1 : 1 + int(Pick(3));
  // After a local fault the command soon stops: a server's fault meets the few requests left.
  if (LocalKind(a.kind) && !LocalKind(b.kind)) b.at = 1;
  b.key.clear();
  b.file.clear();
  b.fromRow = 0;
  if (takingBack) b.file = a.file;
  if (b.kind == kHangRequest || b.kind == kDoneUnanswered || b.kind == kLate || b.kind == kCut || b.kind == kLostDelete ||
      b.kind == kRestartCopy)
    b.op.clear();
}

// The record-file list's calls a row makes, as a folder command's script and its insert and delete
// make them; false when a command's own write fails.
bool Seed::Do(const Op& op, const Row& row, RowRun& run, CRecFileList& files, CRecBatch& batch) {
  const AnsiString table = kNames[op.table];
  const AnsiString cols = table + ".k," + table + ".n";
  Record* x = op.record >= 0 ? &records_[size_t(op.record)] : nullptr;
  // The row's atom of this op (ops and atoms are in the same order).
  Atom* atom = nullptr;
  for (Atom& a : run.atoms)
    if (a.reported == 0 && a.table == op.table &&
        (op.kind == kTombstone || op.kind == kLog ? a.record < 0 && a.k == op.k && a.n == op.n : a.record == op.record)) {
      const bool insert = op.kind == kCommandInsert || op.kind == kScriptInsert || op.kind == kTombstone || op.kind == kLog;
      const bool del = op.kind == kCommandDelete || op.kind == kScriptDelete;
      if ((insert && a.kind == Atom::kInsert) || (del && a.kind == Atom::kDelete) ||
          (!insert && !del && a.kind == Atom::kChange)) {
        atom = &a;
        break;
      }
    }
  const bool lostBefore = batch.RunLost();
  const auto report = [&](bool done) {
    if (atom) {
      atom->reported = done ? 1 : -1;
      atom->reportedAs = ++reports_;
      atom->failing = !done && !lostBefore && batch.RunLost();
    }
    return done;
  };
  const auto insert = [&](const std::string& k, const std::string& n) {
    TStringList values;
    values.Add(k);
    values.Add(n);
    return report(files.InsertRecord(cols, table, values));
  };
  // As the command tells the batch what of the row it has yet to write.
  AnsiString from;
  for (const Op& o : row.ops)
    if (o.kind == kCommandDelete) from = files.GetFileName(kNames[o.table]);
  switch (op.kind) {
    case kCommandInsert:
      if (!insert(x->k, x->n)) return false;
      batch.Means(AnsiString(), from);
      return true;
    case kCommandDelete: {
      TStringList ids;
      ids.Add(x->id);
      if (!report(files.DeleteRecords(table, ids) > 0)) return false;
      batch.Means(AnsiString(), AnsiString());
      return true;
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
      report(ids.Count() > 0 && files.DeleteRecords(table, ids) > 0);
      return true;
    }
    case kScriptInsert:
    case kTombstone:
    case kLog:
      insert(op.kind == kScriptInsert ? x->k : op.k, op.kind == kScriptInsert ? x->n : op.n);
      return true;
    case kChange: {
      TStringList values;
      values.Add(op.n);
      report(files.UpdateRecords(table + ".n", table, values, table + ".k = '" + x->k + "'"));
      return true;
    }
    case kChangeById: {
      // As the marked records' column set: what the list showed of the record before the command.
      TStringList ids;
      ids.Add(x->id);
      CListedRecords listed;
      listed.columns = {kvrRecIdName, "k", "n"};
      listed.texts.push_back({x->id, x->k, x->n});
      report(files.SetValue(table, ids, table + ".n", op.n, &listed) > 0);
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
  ServerFaults trouble;
  std::atomic<bool> chain{false};
  local.chain = trouble.chain = &chain;
  for (const Fault& f : faults_) (LocalKind(f.kind) ? local.faults : trouble.faults).push_back(f);
  local.used.assign(local.faults.size(), 0);
  trouble.used.assign(trouble.faults.size(), 0);
  trouble.other = dir_.Path() + "/other";
  trouble.same = dir_.Path() + "/same";
  trouble.copy = dir_.Path() + "/copy";
  trouble.reports = &reports_;
  // The server records a row deletes or changes: the other client's edits are of these.
  for (const Row& row : rows_)
    for (const Op& op : row.ops) {
      if (op.record < 0 || !OnServer(op.table) || records_[size_t(op.record)].table != op.table) continue;
      if (op.kind != kCommandDelete && op.kind != kScriptDelete && op.kind != kChange && op.kind != kChangeById) continue;
      const Record& x = records_[size_t(op.record)];
      trouble.editable[x.k] = {x.table, x.id};
      trouble.editableByK[{x.table, x.k}] = x.k;
      // A change's select finds its record by k; the record of the highest id, which the command
      // reads by id to know the table by, is no delete's (a column set's may be: it is edited as
      // listed, not as read).
      if (op.kind != kChange && op.kind != kChangeById) trouble.editableById[{x.table, x.id}] = x.k;
    }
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
        {
          std::lock_guard<std::mutex> lock(local.m);
          local.row = int(r) + 1;
        }
        // As the command tells the batch before the row's script runs.
        {
          AnsiString into, from;
          for (const Op& op : rows_[r].ops) {
            if (op.kind == kCommandInsert) into = files.GetFileName(kNames[op.table]);
            if (op.kind == kCommandDelete) from = files.GetFileName(kNames[op.table]);
          }
          if (!into.empty() || !from.empty()) batch.Means(into, from);
        }
        bool stop = false;
        for (const Op& op : rows_[r].ops) {
          // The script has ended when the command's own insert and delete come.
          if (op.kind == kCommandInsert || op.kind == kCommandDelete) lookup_.reset();
          const bool ok = Do(op, rows_[r], run, files, batch);
          run.failed = run.failed || batch.RunLost();
          if (Tracing())
            std::printf("row %zu op %d table %s record %s %s -> %s%s\n", r + 1, int(op.kind), kNames[op.table],
                        op.record >= 0 ? records_[size_t(op.record)].k.c_str() : op.k.c_str(), op.n.c_str(),
                        ok ? "ok" : "failed", batch.RunLost() ? " LOST" : "");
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
        {
          // One lock at a time: a server thread in the trouble's lock may be writing a file, which
          // takes the local one.
          size_t fired = 0;
          {
            std::lock_guard<std::mutex> lock(local.m);
            fired = local.fired.size();
          }
          std::lock_guard<std::mutex> other(trouble.m);
          firedBy_.push_back(fired + trouble.fired.size());
        }
        if (killed_ || stop) break;
        run.counted = true;
        ++done_;
        const CRecBatch::RunEnd end = batch.Row(true);
        run.runEnd = end;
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
  for (const std::string& f : trouble.fired) {
    if (f.rfind(kFaultNames[kRestartOther], 0) == 0) servedFrom_.insert("other");
    if (f.rfind(kFaultNames[kRestartSame], 0) == 0) servedFrom_.insert("same");
    if (f.rfind(kFaultNames[kRestartCopy], 0) == 0) servedFrom_.insert("copy");
  }
  copyTable_ = trouble.copyTable;
  lostK_ = trouble.lostK;
  resent_ = trouble.resent;
  resentInstead_ = trouble.resentInstead;
  servedElsewhere_ = trouble.servedElsewhere;
  copyId_ = trouble.copyId;
  copyK_ = trouble.copyK;
  copyN_ = trouble.copyN;
  twins_ = trouble.twins;
  others_ = trouble.others;
  for (ServerFaults::Edit& e : trouble.edits) {
    if (e.unsure) {
      // Made where the server's table shows it.
      const Contents held = ReadTable(File(e.table), kNames[e.table]);
      const auto [from, to] = held.equal_range(e.k);
      const bool there = std::any_of(from, to, [&](const auto& r) { return r.second.second == e.id; });
      e.made = e.erased ? !there : Copies(held, e.k, e.n, e.id) > 0;
    }
    if (e.made && e.erased) erased_.insert(e.k);
    else if (e.made) edited_[e.k] = e.n;
    if (e.made) editedAfter_[e.k] = std::max(editedAfter_[e.k], e.reports);
  }
}

// Row classes, as the judge finds them in the files.
enum Class { kNothing, kWhole, kMixed, kBefore };

std::string Seed::Check() {
  std::ostringstream wrong;
  // Every file the server served at a path is that table: the records a command wrote there stand.
  Contents tables[kTables];
  for (int t = 0; t < kTables; ++t) {
    if (KvrCheckTableFile(File(t)) < 0) wrong << kNames[t] << " is not sound; ";
    tables[t] = ReadTable(File(t), kNames[t]);
    if (!OnServer(t)) continue;
    for (const std::string& folder : {std::string("other"), std::string("same")}) {
      const std::string file = dir_.Path() + "/" + folder + "/" + kNames[t] + ".kvr";
      const Contents held = ReadTable(file, kNames[t]);
      // Nothing a stale id named there was taken out or changed.
      for (const std::string& k : otherKeys_[t])
        if (k[0] == (folder == "other" ? 'o' : 'p') && !Copies(held, k, folder == "other" ? "o" : "p"))
          wrong << "the " << folder << " " << kNames[t] << " lost or changed " << k << "; ";
      if (servedFrom_.count(folder)) tables[t].insert(held.begin(), held.end());
    }
    // A copy of the table's file the server came back over is another file: nothing is sent to it
    // (the record the table is known by differs there), not even the delete of the record it holds
    // as the command read it.
    if (!servedFrom_.count("copy")) continue;
    const Contents copied = ReadTable(dir_.Path() + "/copy/" + kNames[t] + ".kvr", kNames[t]);
    if (Tracing()) {
      std::printf("copy %s:", kNames[t]);
      for (const auto& [k, rest] : copied) std::printf(" %s|%s|%s", k.c_str(), rest.first.c_str(), rest.second.c_str());
      std::printf("\n");
    }
    if (t == copyTable_ && Copies(copied, copyK_, copyN_, copyId_) != 1)
      wrong << "the copy of " << kNames[t] << " lost or changed " << copyK_ << "; ";
    // What others wrote there since is theirs.
    for (const auto& record : copied)
      if (record.second.first != "copy" && !(t == copyTable_ && record.second.second == copyId_)) tables[t].insert(record);
  }
  for (const auto& [t, k] : others_)
    if (Copies(tables[t], k, "o") != 1) wrong << "the other client's " << k << " in " << kNames[t] << " was touched; ";
  // A record's copies of the command's in a table: the other client's twins told apart.
  const auto ours = [&](int t, const std::string& k, const std::string& n) {
    const auto twin = twins_.find({t, k + "|" + n});
    return Copies(tables[t], k, n) - (twin == twins_.end() ? 0 : twin->second);
  };
  // Whether a table holds the record by its id: as it was, or as the other client changed it.
  const auto present = [&](int t, const Record& x) {
    const auto edit = edited_.find(x.k);
    return Copies(tables[t], x.k, x.n, x.id) + (edit == edited_.end() ? 0 : Copies(tables[t], x.k, edit->second, x.id)) > 0;
  };
  // Where each record is meant to be: its table, and the tables rows insert it into.
  for (size_t i = 0; i < records_.size(); ++i) {
    const Record& x = records_[i];
    const bool there = Copies(tables[x.table], x.k, x.n, x.id) > 0, held = present(x.table, x);
    // The other client changed the record after the command read it: no write of the command's
    // reached the record so changed, nor did it go with the record (the command moved the values it
    // read); a record it deleted is gone.
    const auto edit = edited_.find(x.k);
    const bool erased = erased_.count(x.k) > 0;
    if (edit != edited_.end() && Copies(tables[x.table], x.k, edit->second, x.id) != 1)
      wrong << "the other client's change of " << x.k << " in " << kNames[x.table] << " is lost; ";
    std::set<int> targets;
    bool deleted = false, changed = false, exempt = false;
    for (const RowRun& run : runs_)
      for (const Atom& a : run.atoms) {
        if (a.record != int(i)) continue;
        if (a.kind == Atom::kInsert) targets.insert(a.table);
        deleted = deleted || a.kind == Atom::kDelete;
        changed = changed || a.kind == Atom::kChange;
        // A script that took the record out and whose insert was refused, going on, lost it itself.
        exempt = exempt || (a.kind == Atom::kInsert && !a.hard && a.reported < 0);
      }
    for (int t = 0; t < kTables; ++t) {
      const int copies = ours(t, x.k, x.n) - (t == x.table && there ? 1 : 0);
      if (copies > 1 || (copies > 0 && !targets.count(t)))
        wrong << x.k << " stands " << copies << " more times in " << kNames[t] << "; ";
    }
    if (changed) {
      const std::string c = "c" + std::to_string(i);
      if (!erased && Copies(tables[x.table], x.k, x.n, x.id) + Copies(tables[x.table], x.k, c, x.id) +
                         (edit == edited_.end() ? 0 : Copies(tables[x.table], x.k, edit->second, x.id)) != 1)
        wrong << x.k << ", which a row changed, is gone from " << kNames[x.table] << "; ";
      continue;
    }
    bool copied = false;
    for (const int t : targets) copied = copied || ours(t, x.k, x.n) - (t == x.table && there ? 1 : 0) > 0;
    if (deleted && targets.empty()) continue;
    if (!deleted && !held && !erased) wrong << x.k << ", which no row took out, is gone from " << kNames[x.table] << "; ";
    if (deleted && !held && !copied && !exempt && !erased)
      wrong << x.k << " is in neither " << kNames[x.table] << " nor where it went; ";
  }
  if (killed_) return wrong.str();

  // A delete the server never made, whose record the next conversation, on the table met, reads as
  // the command read it, is sent again there at once (unless another client changed it since).
  if (!resent_ && !resentInstead_.empty() && !servedElsewhere_ && !edited_.count(lostK_) && !erased_.count(lostK_))
    wrong << "the delete of " << lostK_ << " was lost, its record read again as it was, and not sent again ("
          << resentInstead_ << " came next); ";

  // A table is given up as perhaps another file only where it may be one: the server came back over
  // other files, refused looks, told no highest id, or another client changed its records. A cut, a
  // silence or the command's own writes prove nothing of the file.
  const bool mayBeAnother =
      !edited_.empty() || !erased_.empty() || std::any_of(fired_.begin(), fired_.end(), [](const std::string& f) {
        for (const FaultKind k : {kRestartOther, kRestartSame, kRestartCopy, kRefuseLooks, kNoHighest})
          if (f.rfind(kFaultNames[k], 0) == 0) return true;
        return false;
      });
  if (!mayBeAnother && message_.find(Show(SJ("が、前に開いたものと同じか確かめられません。"))) != std::string::npos)
    wrong << "a table was given up as perhaps another file: " << message_ << "; ";

  // Each row's atoms: whether they stand. A script's write that failed as its row did may be one the
  // batch heard of and told, or not: such a row may be told either way.
  std::vector<int> classes;
  alternatives_.clear();
  for (size_t r = 0; r < runs_.size(); ++r) {
    const RowRun& run = runs_[r];
    if (!run.ran) break;
    bool stood = false, lost = false, failing = false;
    // A delete whose record the other client took out stands whoever made it: the command may tell
    // it as not made (it found nothing to delete, or could not read it). stoodAsMade and lostAsMade
    // take such deletes as not made.
    bool stoodAsMade = false, lostAsMade = false, erased = false;
    for (const Atom& a : run.atoms) {
      bool stands = false;
      if (a.kind == Atom::kInsert) {
        const Record* x = a.record >= 0 ? &records_[size_t(a.record)] : nullptr;
        const bool self = x && x->table == a.table;
        stands = ours(a.table, a.k, a.n) - (self && Copies(tables[a.table], x->k, x->n, x->id) > 0 ? 1 : 0) > 0;
      } else if (a.kind == Atom::kDelete) {
        stands = !present(a.table, records_[size_t(a.record)]);
      } else {
        // A column set the list said was made, of a record the other client changed or deleted
        // after that report, was made.
        const auto after = editedAfter_.find(a.k);
        stands = Copies(tables[a.table], a.k, a.n) > 0 ||
                 (a.columnSet && a.reported > 0 && after != editedAfter_.end() && after->second >= a.reportedAs);
      }
      if (a.kind == Atom::kInsert && a.record < 0 && ours(a.table, a.k, a.n) > 1)
        wrong << a.k << " stands twice in " << kNames[a.table] << "; ";
      // A script's write the list refused, made nowhere: the script went on without it (the batch
      // knows no more of a script than the writes it was asked for).
      if (!a.hard && a.reported < 0 && !stands) {
        failing = failing || a.failing;
        continue;
      }
      if (a.reported < 0 && stands && !standing_)
        wrong << "row " << r + 1 << " was told a write failed that stands; ";
      (stands ? stood : lost) = true;
      const bool theirs = a.kind == Atom::kDelete && erased_.count(a.k);
      erased = erased || theirs;
      (stands && !theirs ? stoodAsMade : lostAsMade) = true;
    }
    classes.push_back(!stood && !lost ? kNothing : !lost ? kWhole : !stood ? kBefore : kMixed);
    alternatives_.push_back(failing ? (!stood ? kBefore : kMixed)
                            : erased ? (!lostAsMade ? kWhole : !stoodAsMade ? kBefore : kMixed)
                                     : -1);
    if (Tracing()) {
      std::printf("row %zu class %d%s%s:", r + 1, classes.back(), run.counted ? " counted" : "", run.failed ? " failed" : "");
      for (const Atom& a : run.atoms) std::printf(" %d%s/%s/%d", int(a.kind), kNames[a.table], a.k.c_str(), a.reported);
      std::printf("\n");
    }
    // Of the command's own writes: one that failed stands, or one stands and another does not.
    hardStood_ = false;
    bool hardIn = false, hardOut = false;
    for (const Atom& a : run.atoms) {
      if (!a.hard) continue;
      const Record& x = records_[size_t(a.record)];
      const bool stands = a.kind == Atom::kInsert ? ours(a.table, x.k, x.n) - (x.table == a.table) > 0
                                                  : !present(a.table, x);
      hardStood_ = hardStood_ || (a.reported < 0 && stands);
      (stands ? hardIn : hardOut) = true;
    }
    hardStood_ = hardStood_ || (hardIn && hardOut);
    // A command row that stopped made none of its deletes.
    if (!run.counted && rows_[r].command && !standing_)
      for (const Atom& a : run.atoms)
        if (a.kind == Atom::kDelete && !present(a.table, records_[size_t(a.record)]) && !erased_.count(a.k) &&
            !(a.hard && a.reported > 0))
          wrong << "row " << r + 1 << " stopped, and its delete from " << kNames[a.table] << " stands; ";
  }
  return wrong.str() + CheckTold(classes);
}

// What the user was told against what stands: the count, and the lost run's figures.
std::string Seed::CheckTold(const std::vector<int>& classes) {
  std::ostringstream told;
  // A row the batch failed in its course is not whole, whatever of it stands: it meant more.
  // Rows whose record the other client took out may be told either way, and counted so.
  int whole = 0, loose = 0;
  for (size_t r = 0; r < classes.size(); ++r)
    if (runs_[r].counted && !runs_[r].failed && (classes[r] == kNothing || classes[r] == kWhole)) {
      ++whole;
      loose += alternatives_[r] >= 0 && alternatives_[r] != kWhole;
    }
  const CRunStanding s = standing_.value_or(CRunStanding{});
  const int doubt = s.newMaybeOld + s.oldMaybeNew + s.unsure;
  if (done_ > whole || done_ < whole - doubt - loose)
    told << "the count is " << done_ << " where " << whole << " rows stand whole; ";
  if (doubt > 0 && std::none_of(fired_.begin(), fired_.end(), [](const std::string& f) {
        for (int k = 0; k < kFaultKinds; ++k)
          if (f.rfind(kFaultNames[k], 0) == 0 && LeavesDoubt(FaultKind(k))) return true;
        return false;
      }))
    told << doubt << " rows are told of as in doubt where no write went unanswered; ";
  if (family_ == kCommandRowsBothWays && standing_ && s.why == CRunStanding::kOrderNotKept)
    told << "a run of command rows alone was taken back for its order; ";
  // A refused insert whose own row's delete is in its way fails that row alone.
  if (family_ == kOwnDeleteInTheWay && firedBy_.size() >= familyRows_ && firedBy_[familyRows_ - 1] == 0 &&
      !classes.empty() && classes[0] != kWhole)
    told << "the move before a refused insert does not stand; ";
  // The lost run's rows: those since the last run written, up to the one the command stopped on.
  size_t first = 0;
  for (size_t r = 0; r < classes.size(); ++r)
    if (runs_[r].runEnd == CRecBatch::kWritten) first = r + 1;
  if (!standing_) {
    for (size_t r = 0; r < classes.size(); ++r)
      if (runs_[r].counted && classes[r] != kNothing && classes[r] != kWhole)
        told << "row " << r + 1 << " does not stand whole, and no message said so; ";
    // The row the command stopped on keeps what its script wrote: none of its own writes stands.
    if (!classes.empty() && !runs_[classes.size() - 1].counted && hardStood_)
      told << "the row the command stopped on stands in part, and no message said so; ";
    return told.str();
  }
  for (size_t r = 0; r < first; ++r)
    if (runs_[r].counted && classes[r] != kNothing && classes[r] != kWhole)
      told << "row " << r + 1 << ", before the lost run, does not stand whole; ";
  std::vector<size_t> either;  // rows of two classes
  for (size_t r = first; r < classes.size(); ++r)
    if (alternatives_[r] >= 0) either.push_back(r);
  bool fits = false;
  int actual[4] = {0, 0, 0, 0};
  for (unsigned pick = 0; pick < (1u << either.size()) && !fits; ++pick) {
    std::fill(actual, actual + 4, 0);
    for (size_t r = first; r < classes.size(); ++r) {
      const auto at = std::find(either.begin(), either.end(), r);
      ++actual[at != either.end() && (pick >> (at - either.begin())) & 1 ? alternatives_[r] : classes[r]];
    }
    fits = Fits(s, actual);
  }
  if (!fits)
    told << "the message tells " << s.moved + s.written << " whole, " << s.both + s.partly << " in part, " << s.before
         << " as before, " << doubt << " in doubt, where the lost run's rows stand " << actual[kWhole] << " whole, "
         << actual[kMixed] << " in part, " << actual[kBefore] << " as before; ";
  return told.str();
}

// Whether a lost run's figures can tell rows of these classes.
bool Seed::Fits(const CRunStanding& s, const int actual[4]) {
  // Rows told whole, in part, as before; those in doubt take the rest: a delete unconfirmed from
  // rows whole or in part, an insert unanswered from rows in part or as before, a write unknown from
  // any. Rows whole or as before may go untold (nothing of them was held).
  const int tW = s.moved + s.written, tM = s.both + s.partly, tB = s.before;
  // A row whose writes the list all refused, as its run was lost, is told as before, or not at all.
  const int sW = actual[kWhole] - tW, sM = actual[kMixed] - tM, sB = actual[kBefore] + actual[kNothing] - tB;
  bool fits = false;
  if (sW >= 0 && sM >= 0 && sB >= 0)
    for (int x = 0; x <= s.newMaybeOld && !fits; ++x)
      for (int y = 0; y <= s.oldMaybeNew && !fits; ++y)
        for (int z = 0; z <= s.unsure && !fits; ++z)
          for (int w = 0; z + w <= s.unsure && !fits; ++w)
            fits = x + z <= sW && (s.newMaybeOld - x) + y + w == sM &&
                   (s.oldMaybeNew - y) + (s.unsure - z - w) <= sB;
  return fits;
}

std::string Seed::Run() {
  MakeTables();
  MakeScript();
  MakeFaults();
  MakeAtoms();
  if (Tracing()) {
    std::printf("batch rows %d family %d\n", batchRows_, int(family_));
    for (const Fault& f : faults_)
      std::printf("fault %s at %d op %s file %s key %s from row %d\n", kFaultNames[f.kind], f.at, f.op.c_str(),
                  f.file.c_str(), f.key.c_str(), f.fromRow);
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

TEST(BatchSimulation, EveryRecordStandsAsMeantOrAsTold) {
  const KvrRemoteLimits saved = SetKvrRemoteLimits({250, 400, 400, 256u << 20, 3, 20});
  const bool quiet = ErrorQuiet.exchange(true);
  const auto start = std::chrono::steady_clock::now();
  std::map<std::string, int> fired;
  std::set<std::pair<int, int>> pairsScheduled, pairsFired;
  int seeds = 0, killed = 0;
  for (const unsigned seed : SeedsToRun()) {
    Seed run(seed);
    const std::string wrong = run.Run();
    ++seeds;
    killed += run.Killed();
    std::string faults;
    std::set<int> classes;
    for (const std::string& f : run.Fired()) {
      const std::string name = f.substr(0, f.find(" at "));
      ++fired[name];
      for (int k = 0; k < kFaultKinds; ++k)
        if (name == kFaultNames[k]) classes.insert(k);
      faults += (faults.empty() ? "" : ", ") + f;
    }
    if (run.Classes().size() == 2) {
      pairsScheduled.emplace(run.Classes()[0], run.Classes()[1]);
      if (classes.count(run.Classes()[0]) && classes.count(run.Classes()[1]))
        pairsFired.emplace(run.Classes()[0], run.Classes()[1]);
    }
    EXPECT_EQ(wrong, "") << "seed " << seed << " (CW_SIM_SEED=" << seed << " replays it), faults: " << faults;
  }
  ErrorQuiet = quiet;
  SetKvrRemoteLimits(saved);
  std::printf("figure simulation_seeds %d seeds\nfigure simulation_kills %d kills\n", seeds, killed);
  std::printf("figure simulation_pairs_met %zu of %d pairs\n", pairsFired.size(), kPairs);
  // A pair scheduled whose two faults never both fired in any of its seeds (the first stopped what
  // the second needs): what the two do together went untested. Fewer seeds than CI's are not held
  // to their pairs (each pair comes up in three of CI's seeds).
  for (const auto& [a, b] : pairsScheduled)
    if (pairsFired.count({a, b}) == 0) {
      if (seeds >= kDefaultSeeds) ADD_FAILURE() << "pair not met: " << kFaultNames[a] << ", " << kFaultNames[b];
      else std::printf("pair not met: %s, %s\n", kFaultNames[a], kFaultNames[b]);
    }
  std::printf("figure simulation_seconds %.1f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (const auto& [name, count] : fired) std::printf("figure simulation_fault %s: %d\n", name.c_str(), count);
}
