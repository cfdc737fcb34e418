// A table of a few hundred records damaged in place, one way per case: damages as a stray write or a
// failing disk leaves them (a body's key and number made another record's, two neighbours' keys
// swapped, a block's head, two places in one block, key blocks, index entries, a file cut short),
// and bytes flipped at random by seed. Each case runs in a child process, so that a crash fails
// only its case. Every road is judged by what the damaged bytes still hold:
//   - no road shows a record with another record's values, or a record the table never held;
//   - a road that gives fewer of the records whose bodies are intact than it asks for says so,
//     naming the table and the data check (and, where it gives a count, not one below those it
//     left out);
//   - a write that is refused names the table;
//   - the data check leaves a table that opens, re-indexes, checks sound and holds every record
//     whose body was intact with its own values, or leaves the damaged file as it was and says
//     that it could not.
// CW_DAMAGE_SEED and CW_DAMAGE_SEEDS run other and more seeds by hand; CW_PROBE_SHOW=1 prints
// where each seed's bytes were flipped and how long each road took.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "folderdlgs/DataChkUnit.h"
#include "folderdlgs/FolExpandUnit.h"
#include "platform/SysUtils.h"
#include "store/CondOp.h"
#include "store/KorvaFormat.h"
#include "tests/folders/FolderTestSupport.h"

namespace {

using korva::Get16;
using korva::Get32;

constexpr uint32_t kRecords = 300;
constexpr int kGroups = 5;
constexpr size_t kKeyBlock = 1024, kDataBlock = 2048, kHeader = 1024;

AnsiString NameOf(uint32_t id) { return AnsiString(90, char('a' + id % 26)) + std::to_string(id); }
AnsiString GroupOf(uint32_t id) { return "g" + std::to_string(id % kGroups); }

// A record as a road shows it: its id and its three values.
struct Row {
  uint32_t id;
  std::string no, name, group;
  bool Own() const { return no == std::to_string(id) && name == NameOf(id) && group == GroupOf(id); }
  // The record whose values these are, wholly; 0 for none.
  uint32_t Whose() const {
    char* end = nullptr;
    const unsigned long n = std::strtoul(no.c_str(), &end, 10);
    if (no.empty() || *end || n == 0 || n > kRecords) return 0;
    return name == NameOf(uint32_t(n)) && group == GroupOf(uint32_t(n)) ? uint32_t(n) : 0;
  }
};

// The bytes of a sound table of kRecords records, made once.
const std::string& SoundTable() {
  static const std::string bytes = [] {
    TempDir dir;
    const std::string path = dir.File("t.kvr");
    CKvRecord t;
    t.SetFileName(path);
    EXPECT_TRUE(t.AddColumn("no", kvrSigned, 0) && t.AddColumn("name", kvrString, 40) && t.AddColumn("grp", kvrString, 40));
    EXPECT_GE(t.Open(), 0);
    {
      CKorvaHold run(*t.File());
      TStringList names, texts;
      for (const char* c : {"no", "name", "grp"}) names.Add(c);
      for (uint32_t i = 1; i <= kRecords; ++i) {
        texts.Clear();
        texts.Add(std::to_string(i));
        texts.Add(NameOf(i));
        texts.Add(GroupOf(i));
        EXPECT_TRUE(t.InsertEx(names, texts, nullptr, 0)) << i;
      }
    }
    t.Close();
    return ReadFileBytes(path);
  }();
  return bytes;
}

// The blocks of the sound table, by kind: data blocks of a key and key blocks of a key's tree.
struct Block {
  size_t at;
  int kind, key;  // kind: 0 data, 1.. level of a key block
};
std::vector<Block> Blocks(const std::string& bytes) {
  std::vector<Block> out;
  for (size_t a = kHeader + 2 * kKeyBlock; a + kKeyBlock <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const int kind = Get16(b), key = Get16(b + korva::kBlkModified);
    if (kind == korva::kKindData && a + kDataBlock <= bytes.size()) {
      out.push_back({a, 0, key});
      a += kDataBlock;
    } else {
      if (kind >= 1 && kind <= korva::kMaxDepth) out.push_back({a, kind, key});
      a += kind == korva::kKindRemoved ? kDataBlock : kKeyBlock;
    }
  }
  return out;
}

// Where each body lies in the sound table, by id: its length word's offset and its length.
struct Body {
  size_t at;
  int length;
  size_t block;  // the data block that holds it
  int place;     // its place in the block, 0 the first
};
std::map<uint32_t, Body> Bodies(const std::string& bytes) {
  std::map<uint32_t, Body> out;
  for (const Block& b : Blocks(bytes)) {
    if (b.kind != 0 || b.key != kvrKeyBody) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + b.at);
    size_t off = korva::kHeadSize;
    for (int i = 0, n = Get16(p + korva::kBlkCount); i < n; ++i) {
      const int length = Get16(p + off);
      const uint32_t id = Get32(p + off + 2);
      if (id != 0) out[id] = {b.at + off, length, b.at, i - (Get32(p + korva::kDatPre) == 0 ? 1 : 0)};
      off += 2 + size_t(length);
    }
  }
  return out;
}

// The records whose bodies the damaged bytes hold as the sound table did.
std::set<uint32_t> Intact(const std::string& sound, const std::string& damaged) {
  std::set<uint32_t> out;
  for (const auto& [id, b] : Bodies(sound)) {
    const size_t n = 2 + size_t(b.length);
    if (b.at + n <= damaged.size() && damaged.compare(b.at, n, sound, b.at, n) == 0) out.insert(id);
  }
  return out;
}

// ---- What the user is told ---------------------------------------------------------------------

struct Told {
  std::vector<std::string> texts;  // UTF-8
  void Clear() { texts.clear(); }
  // Whether some text names the table's damage and the data check; the counts given added up
  // (each read tells its own), -1 when one tells no count.
  bool Damage(const std::string& path, int* count = nullptr) const {
    bool told = false, uncounted = false;
    int sum = 0;
    static const std::regex counted("読めないレコード ([0-9]+) 件");
    for (const std::string& t : texts) {
      if (t.find(path) == std::string::npos || t.find("「データ検査」") == std::string::npos) continue;
      told = true;
      std::smatch m;
      if (std::regex_search(t, m, counted))
        sum += std::stoi(m[1]);
      else
        uncounted = true;
    }
    if (count) *count = uncounted ? -1 : sum;
    return told;
  }
  bool Names(const std::string& path) const {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(path) != std::string::npos; });
  }
  std::string All() const {
    std::string out;
    for (const std::string& t : texts) out += " [" + t + "]";
    return out;
  }
};

// Collects every message box while it lives, pressing its only or its "yes" button.
class BoxCatcher {
 public:
  explicit BoxCatcher(Told& told)
      : scope_([&told](TForm* f) {
          if (auto* d = dynamic_cast<TCvMessageDlg*>(f)) {
            const std::string text = SjisToUtf8(d->Label1->Caption());
            const bool question = text.find("よろしいですか") != std::string::npos;
            if (!question) told.texts.push_back(text);
            PressButton(f, question ? SJ("はい(&Y)") : SJ("ＯＫ"));
          }
        }) {}

 private:
  ModalHandlerScope scope_;
};

// ---- Judging a road ----------------------------------------------------------------------------

class Judge {
 public:
  Judge(std::string path, std::set<uint32_t> intact) : path_(std::move(path)), intact_(std::move(intact)) {}

  // What road `name` showed: rows, and the texts told while it ran; expected: the records it asks
  // for whose bodies are intact.
  void Road(const std::string& name, const std::vector<Row>& rows, const Told& told,
            const std::function<bool(uint32_t)>& asks) {
    std::set<uint32_t> shown;
    for (const Row& r : rows) {
      if (r.id == 0 || r.id > kRecords) {
        Fail(name, "shows record " + std::to_string(r.id) + ", which the table never held (values of " +
                       std::to_string(r.Whose()) + ")");
        continue;
      }
      if (!shown.insert(r.id).second) Fail(name, "shows record " + std::to_string(r.id) + " twice");
      const uint32_t whose = r.Whose();
      if (whose != 0 && whose != r.id)
        Fail(name, "shows record " + std::to_string(r.id) + " with the values of record " + std::to_string(whose));
      else if (!r.Own() && intact_.count(r.id))
        Fail(name, "shows record " + std::to_string(r.id) + ", whose body is intact, with other values: " + r.no);
    }
    std::vector<uint32_t> missing;
    for (const uint32_t id : intact_)
      if (asks(id) && !shown.count(id)) missing.push_back(id);
    if (missing.empty()) return;
    int count = -1;
    if (!told.Damage(path_, &count)) {
      Fail(name, "leaves out " + std::to_string(missing.size()) + " intact records (first " + std::to_string(missing[0]) +
                     ") and says nothing of the damage;" + told.All());
    } else if (count >= 0 && count < int(missing.size())) {
      Fail(name, "leaves out " + std::to_string(missing.size()) + " intact records and tells " + std::to_string(count) + ";" + told.All());
    }
  }
  void Fail(const std::string& road, const std::string& what) { failures_ += road + ": " + what + "\n"; }
  const std::string& Failures() const { return failures_; }
  const std::set<uint32_t>& Intact() const { return intact_; }

 private:
  std::string path_;
  std::set<uint32_t> intact_;
  std::string failures_;
};

Row RowOf(const CKvrValueList& v) {
  return {v.GetAt(0)->GetUnsigned(), v.GetAt(1)->GetText(), v.GetAt(2)->GetText(), v.GetAt(3)->GetText()};
}

// Rows of a query of the table object: conditions (column, operator, text), all read with GetRec
// or GetRecNB.
std::vector<Row> Query(CKvRecord& t, std::initializer_list<std::tuple<const char*, int, AnsiString>> conditions,
                       bool nonBlocking) {
  t.ClearCond();
  for (const auto& [column, op, text] : conditions) t.AddCond(column, op, text);
  t.AddCondEnd();
  CKvrValueList v;
  std::vector<Row> rows;
  if (nonBlocking) {
    for (int r; (r = t.GetRecNB(v)) >= 0;)
      if (r == 1) rows.push_back(RowOf(v));
  } else {
    while (t.GetRec(v)) rows.push_back(RowOf(v));
  }
  t.ClearCond();
  return rows;
}

// The roads of the record table itself, each with a table object of its own as a window has.
void StoreRoads(const std::string& path, Judge& judge) {
  auto road = [&](const std::string& name, const std::function<std::vector<Row>(CKvRecord&)>& list,
                   const std::function<bool(uint32_t)>& asks) {
    Told told;
    std::vector<Row> rows;
    {
      BoxCatcher boxes(told);
      CKvRecord t;
      t.SetFileName(path);
      if (t.Open() >= 0) rows = list(t);
    }
    judge.Road(name, rows, told, asks);
  };
  const auto all = [](uint32_t) { return true; };
  road("ids", [](CKvRecord& t) { return Query(t, {{"__REC__ID__", COND_GRT_EQL, "0"}}, false); }, all);
  road("ids, non-blocking", [](CKvRecord& t) { return Query(t, {{"__REC__ID__", COND_GRT_EQL, "0"}}, true); }, all);
  road("ids from 150", [](CKvRecord& t) { return Query(t, {{"__REC__ID__", COND_GRT_EQL, "150"}}, false); },
       [](uint32_t id) { return id >= 150; });
  road("no", [](CKvRecord& t) { return Query(t, {{"no", COND_GRT_EQL, "0"}}, false); }, all);
  road("no, non-blocking", [](CKvRecord& t) { return Query(t, {{"no", COND_GRT_EQL, "0"}}, true); }, all);
  for (int g = 0; g < kGroups; ++g) {
    const AnsiString group = "g" + std::to_string(g);
    road("grp = " + group, [&](CKvRecord& t) { return Query(t, {{"grp", COND_EQL, group}}, false); },
         [&](uint32_t id) { return GroupOf(id) == group; });
  }
  // A card or a detail view: one record at a time, by id.
  road("by id",
       [](CKvRecord& t) {
         std::vector<Row> rows;
         for (uint32_t id = 1; id <= kRecords; ++id) {
           std::vector<Row> one = Query(t, {{"__REC__ID__", COND_EQL, AnsiString(std::to_string(id))}}, false);
           rows.insert(rows.end(), one.begin(), one.end());
         }
         return rows;
       },
       all);
  // The distinct values of a column: every group has records.
  {
    Told told;
    std::set<std::string> groups;
    {
      BoxCatcher boxes(told);
      CKvRecord t;
      t.SetFileName(path);
      TStringList list;
      if (t.Open() >= 0 && t.EnumList2(list, "grp", 0, nullptr))
        for (int i = 0; i < list.Count(); ++i) groups.insert(list[i]);
    }
    std::set<std::string> held;
    for (const uint32_t id : judge.Intact()) held.insert(GroupOf(id));
    for (const std::string& g : held)
      if (!groups.count(g) && !told.Damage(path)) judge.Fail("distinct values", "leaves out " + g + " and says nothing;" + told.All());
  }
}

// The writes of a user on the damaged table: a new record, a change, a delete. One refused says why,
// naming the table.
void Writes(const std::string& path, Judge& judge) {
  Told told;
  BoxCatcher boxes(told);
  CKvRecord t;
  t.SetFileName(path);
  if (t.Open() < 0) {
    if (!told.Names(path)) judge.Fail("open", "the table does not open and nothing names it;" + told.All());
    return;
  }
  const auto refused = [&](const std::string& what, bool done) {
    if (!done && !told.Names(path)) judge.Fail(what, "refused without naming the table;" + told.All());
    told.Clear();
  };
  TStringList names, texts;
  for (const char* c : {"no", "name", "grp"}) names.Add(c);
  for (const char* v : {"999", "new", "g9"}) texts.Add(v);
  unsigned id = 0;
  refused("insert", t.InsertEx(names, texts, &id, 0));
  refused("change", t.ChgRecById("150", 2, "changed"));
  refused("delete", t.DelRecById("151"));
}

// ---- The data check ----------------------------------------------------------------------------

// Runs the data check on the table folder as a user does (index mode or not); its log.
std::vector<std::string> RunDataCheck(CRuleFolder* folder, bool index) {
  std::vector<std::string> log;
  ModalHandlerScope scope([&](TForm* f) {
    if (auto* m = dynamic_cast<TCvMessageDlg*>(f)) {
      const std::string text = SjisToUtf8(m->Label1->Caption());
      const bool question = text.find("よろしいですか") != std::string::npos;
      if (!question) log.push_back("box: " + text);
      PressButton(m, question ? SJ("はい(&Y)") : SJ("ＯＫ"));
      return;
    }
    auto* d = dynamic_cast<TDataChkDlg*>(f);
    if (!d) return;
    d->OptimizeChkBox->SetChecked(false);
    if (d->OKBtn->Enabled()) d->OKBtn->Click();
    for (int i = 0; i < d->RichEdit1->Lines()->Count(); ++i) log.push_back(SjisToUtf8((*d->RichEdit1->Lines())[i]));
    d->CancelBtn->Click();
  });
  auto* dialog = new TDataChkDlg(Application);
  dialog->IndexMode = index;
  if (dialog->SetFolder(folder)) dialog->ShowModal();
  delete dialog;
  return log;
}

// The data check's result, judged: the table opens, re-indexes, checks sound and holds every
// intact record with its own values; or the file is the damaged one, untouched, and the log says
// the repair could not be done.
void JudgeRepair(const std::string& road, const std::string& path, const std::string& damaged, bool keepsIds,
                 const std::vector<std::string>& log, Judge& judge) {
  // What the run said, from its start on.
  std::string shown;
  bool started = false;
  for (const std::string& l : log) {
    started = started || l.find("の検査を開始します") != std::string::npos;
    if (started) shown += " [" + l + "]";
  }
  Told told;
  BoxCatcher boxes(told);
  CKvRecord t;
  t.SetFileName(path);
  std::string why;
  KvrTableCheck found;
  if (t.Open() < 0) {
    why = "does not open";
  } else if (t.ReIndex(nullptr, nullptr) < 0) {
    why = "does not re-index";
  } else if (t.CheckTable(&found) < 0 || !found.Sound()) {
    why = "does not check sound";
  } else {
    // A rebuild numbers the records anew (the optimisation copies them in id order); a re-index in
    // place keeps their ids.
    std::map<std::string, std::vector<uint32_t>> held;
    for (const Row& r : Query(t, {{"__REC__ID__", COND_GRT_EQL, "0"}}, false)) held[r.no + "|" + r.name + "|" + r.group].push_back(r.id);
    std::vector<uint32_t> lost, moved;
    for (const uint32_t id : judge.Intact()) {
      const auto it = held.find(std::to_string(id) + "|" + NameOf(id) + "|" + GroupOf(id));
      if (it == held.end())
        lost.push_back(id);
      else if (keepsIds && std::find(it->second.begin(), it->second.end(), id) == it->second.end())
        moved.push_back(id);
    }
    if (!lost.empty())
      why = "lacks " + std::to_string(lost.size()) + " intact records (first " + std::to_string(lost[0]) + ")";
    else if (!moved.empty())
      why = "holds intact record " + std::to_string(moved[0]) + " under another id";
  }
  if (why.empty()) return;
  const bool untouched = ReadFileBytes(path) == damaged;
  const bool said = std::any_of(log.begin(), log.end(), [](const std::string& l) {
    return l.find("修復不可能") != std::string::npos || l.find("処理不可能") != std::string::npos ||
           l.find("失敗しました") != std::string::npos;
  });
  if (!untouched || !said) judge.Fail(road, "the table " + why + (untouched ? ", unrepaired and not said so;" : ";") + shown);
}

// One case: the damaged bytes of the table, judged on every road. The failures, one a line.
std::string Probe(const std::string& damaged) {
  FolderTree tree;
  CRuleFolderTbl* folder = tree.AddTable("t", {"no:int", "name", "grp"});
  const std::string path = tree.dir.File("t.kvr");
  WriteFileBytes(path, damaged);
  folder->ResetTables();
  Judge judge(path, Intact(SoundTable(), damaged));
  auto lap = [start = std::chrono::steady_clock::now()](const char* what) mutable {
    if (!std::getenv("CW_PROBE_SHOW")) return;
    const auto now = std::chrono::steady_clock::now();
    std::fprintf(stderr, "%s %lld ms\n", what, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count());
    start = now;
  };
  StoreRoads(path, judge);
  lap("store roads");
  // The folder's listing, as the main window pulls it: twice, as a user lists a folder again.
  CDbFolder* node = NodeFor(folder, tree.root.RootNode);
  for (const char* road : {"folder listing", "folder listing again"}) {
    Told told;
    std::vector<Row> rows;
    {
      BoxCatcher boxes(told);
      for (const std::string& line : ListAll(*node, {node})) {
        std::vector<std::string> f;
        std::stringstream s(line);
        for (std::string part; std::getline(s, part, '|');) f.push_back(part);
        // The folder lists its shown columns: the record number, no, name, grp.
        if (f.size() == 4) rows.push_back({uint32_t(std::strtoul(f[0].c_str(), nullptr, 10)), f[1], f[2], f[3]});
      }
    }
    judge.Road(road, rows, told, [](uint32_t) { return true; });
  }
  lap("folder listing");
  // The data check, on copies: as the box leaves it, and in index mode.
  for (const bool index : {false, true}) {
    WriteFileBytes(path, damaged);
    for (const char* extension : {".bak", ".#1", ".#3", ".#4"}) std::remove(tree.dir.File(std::string("t") + extension).c_str());
    folder->ResetTables();
    const std::vector<std::string> log = RunDataCheck(folder, index);
    lap("data check");
    JudgeRepair(index ? "data check, index mode" : "data check", path, damaged, index, log, judge);
    lap("judge repair");
  }
  WriteFileBytes(path, damaged);
  folder->ResetTables();
  Writes(path, judge);
  lap("writes");
  return judge.Failures();
}

// Probe in a process of its own: its failures, or how it ended. The test program is started
// afresh rather than forked, since a fork of a process whose threads (Qt's drawing pool among
// them) hold locks can wait for them for ever; a probe that does not end in time is killed and
// told as a failure of its case.
std::string ProbeApart(const std::string& damaged) {
  if (const char* dump = std::getenv("CW_PROBE_DUMP")) {
    WriteFileBytes(dump, damaged);
    WriteFileBytes(std::string(dump) + ".sound", SoundTable());
  }
  TempDir dir;
  const std::string in = dir.File("case.kvr"), out = dir.File("failures.txt");
  WriteFileBytes(in, damaged);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "GTEST_", 6) != 0 && std::strncmp(*e, "CW_PROBE_", 9) != 0) env.push_back(*e);
  env.push_back("CW_PROBE_CASE=" + in);
  env.push_back("CW_PROBE_OUT=" + out);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe", filter = "--gtest_filter=DamageProbe.OneCaseInItsOwnProcess";
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return "the probe could not be started\n";
  const char* limit = std::getenv("CW_PROBE_LIMIT");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit ? std::atoi(limit) : 240);
  int status = 0;
  while (::waitpid(child, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return "the probe did not end in time\n";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFSIGNALED(status)) return "the probe died of signal " + std::to_string(WTERMSIG(status)) + "\n";
  if (WEXITSTATUS(status) != 0) return "the probe ended with " + std::to_string(WEXITSTATUS(status)) + "\n";
  if (!std::filesystem::exists(out)) return "the probe left no result\n";
  return ReadFileBytes(out);
}

// ---- Damages -----------------------------------------------------------------------------------

struct Place {
  const std::string& sound;
  std::map<uint32_t, Body> bodies = Bodies(sound);
  std::vector<Block> blocks = Blocks(sound);
  // The bodies of the n-th data block of bodies, in order.
  std::vector<uint32_t> InBlock(int n) const {
    std::vector<size_t> starts;
    for (const Block& b : blocks)
      if (b.kind == 0 && b.key == kvrKeyBody) starts.push_back(b.at);
    std::sort(starts.begin(), starts.end());
    std::vector<uint32_t> ids;
    if (n < 0) n += int(starts.size());
    for (const auto& [id, b] : bodies)
      if (b.block == starts[size_t(n)]) ids.push_back(id);
    return ids;
  }
  // The blocks of a key's tree at a level, or its data blocks (level 0).
  std::vector<size_t> Of(int key, int level) const {
    std::vector<size_t> out;
    for (const Block& b : blocks)
      if (b.key == key && b.kind == level) out.push_back(b.at);
    return out;
  }
};

void Put32(std::string& bytes, size_t at, uint32_t v) { PutStored32(bytes, at, v); }
// A body's key made `id`, and its number column with it (the stored form of a signed number).
void Rename(std::string& bytes, const Place& p, uint32_t body, uint32_t id, bool number = true) {
  const size_t at = p.bodies.at(body).at;
  Put32(bytes, at + 2, id);
  if (number) Put32(bytes, at + 2 + 8, id ^ 0x80000000u);
}

struct Damage {
  const char* what;
  std::function<void(std::string&, const Place&)> make;
};

const std::vector<Damage>& NamedDamages() {
  static const std::vector<Damage> damages = {
      {"a body named as a record of a later block",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(2)[3], p.InBlock(8)[5]); }},
      {"a body named as a record of an earlier block",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(8)[5], p.InBlock(2)[3]); }},
      {"a body named as a record after it in its block",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(3)[2], p.InBlock(3)[6]); }},
      {"a body named as a record before it in its block",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(3)[6], p.InBlock(3)[2]); }},
      {"a block's last body named as the next block's first",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(4).back(), p.InBlock(5)[0]); }},
      {"a block's first body named as the last of the block before",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(5)[0], p.InBlock(4).back()); }},
      {"a body at a block's second place named as a record of an earlier block",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(6)[1], p.InBlock(1)[4]); }},
      {"the keys of two neighbours swapped",
       [](std::string& s, const Place& p) {
         const std::vector<uint32_t> ids = p.InBlock(7);
         Rename(s, p, ids[4], ids[5], false);
         Rename(s, p, ids[5], ids[4], false);
       }},
      {"a body's key beyond every id",
       [](std::string& s, const Place& p) { Rename(s, p, p.InBlock(3)[4], 5000, false); }},
      {"the length words of two bodies of one block",
       [](std::string& s, const Place& p) {
         const std::vector<uint32_t> ids = p.InBlock(4);
         korva::Put16(reinterpret_cast<uint8_t*>(s.data() + p.bodies.at(ids[2]).at), 0x3FFF);
         korva::Put16(reinterpret_cast<uint8_t*>(s.data() + p.bodies.at(ids[9]).at), 0x0007);
       }},
      {"a data block's record count",
       [](std::string& s, const Place& p) {
         korva::Put16(reinterpret_cast<uint8_t*>(s.data() + p.bodies.at(p.InBlock(5)[0]).block + korva::kBlkCount), 3);
       }},
      {"a data block's free bytes",
       [](std::string& s, const Place& p) {
         korva::Put16(reinterpret_cast<uint8_t*>(s.data() + p.bodies.at(p.InBlock(5)[0]).block + korva::kBlkFree), 17);
       }},
      {"a data block's head zeroed",
       [](std::string& s, const Place& p) {
         std::fill_n(s.begin() + std::ptrdiff_t(p.bodies.at(p.InBlock(6)[0]).block), korva::kHeadSize, '\0');
       }},
      {"the bodies' key block overwritten",
       [](std::string& s, const Place& p) {
         for (const size_t at : p.Of(kvrKeyBody, 1)) std::fill_n(s.begin() + std::ptrdiff_t(at) + 40, 24, char(0xA5));
       }},
      {"an entry of the bodies' key block names another block",
       [](std::string& s, const Place& p) {
         const size_t at = p.Of(kvrKeyBody, 1)[0];
         const uint32_t third = Get32(reinterpret_cast<const uint8_t*>(s.data() + at + korva::kHeadSize + 2 * 8 + 4));
         Put32(s, at + korva::kHeadSize + 3 * 8 + 4, third);
       }},
      {"an entry of the bodies' key block with another key",
       [](std::string& s, const Place& p) { Put32(s, p.Of(kvrKeyBody, 1)[0] + korva::kHeadSize + 4 * 8, p.InBlock(4)[8]); }},
      {"the number index's entries overwritten",
       [](std::string& s, const Place& p) {
         const size_t at = p.Of(kvrKeySigned, 0)[1];
         std::fill_n(s.begin() + std::ptrdiff_t(at) + 300, 30, char(0x11));
       }},
      {"string values overwritten",
       [](std::string& s, const Place& p) {
         const size_t at = p.Of(kvrKeyString, 0)[0];
         std::fill_n(s.begin() + std::ptrdiff_t(at) + 60, 40, char(0x7E));
       }},
      {"string references overwritten",
       [](std::string& s, const Place& p) {
         const size_t at = p.Of(kvrKeyRef, 0)[1];
         std::fill_n(s.begin() + std::ptrdiff_t(at) + 200, 20, char(0x33));
       }},
      {"the file cut inside a block of bodies",
       [](std::string& s, const Place& p) { s.resize(p.bodies.at(p.InBlock(-2)[3]).at + 5); }},
  };
  return damages;
}

// Bytes flipped at random past the header: a few, anywhere.
std::string Flipped(const std::string& sound, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes = sound;
  const int flips = 1 + int(random() % 4);
  for (int i = 0; i < flips; ++i) {
    const size_t at = kHeader + random() % (bytes.size() - kHeader);
    bytes[at] = char(uint8_t(bytes[at]) ^ uint8_t(1 + random() % 255));
    if (std::getenv("CW_PROBE_SHOW")) {
      for (const Block& b : Blocks(sound))
        if (at >= b.at && at < b.at + (b.kind == 0 ? kDataBlock : kKeyBlock))
          std::fprintf(stderr, "flip at %zu: block %zu kind %d key %d, offset %zu (%02x -> %02x)\n", at, b.at, b.kind, b.key, at - b.at,
                       uint8_t(sound[at]), uint8_t(bytes[at]));
    }
  }
  return bytes;
}

// Seeds a block of the seeded run takes (CW_DAMAGE_SEEDS), and the first seed of all
// (CW_DAMAGE_SEED): a longer run by hand takes more.
unsigned SeedsPerBlock() {
  const char* n = std::getenv("CW_DAMAGE_SEEDS");
  return n ? unsigned(std::atoi(n)) : 30;
}
unsigned FirstSeed() {
  const char* n = std::getenv("CW_DAMAGE_SEED");
  return n ? unsigned(std::strtoul(n, nullptr, 10)) : 1;
}

}  // namespace

// One case's probe, in the process ProbeApart starts: the damaged bytes come in a file and the
// failures go out in one.
TEST(DamageProbe, OneCaseInItsOwnProcess) {
  const char* in = std::getenv("CW_PROBE_CASE");
  const char* out = std::getenv("CW_PROBE_OUT");
  if (!in || !out) GTEST_SKIP() << "run by the probes";
  WriteFileBytes(out, Probe(ReadFileBytes(in)));
}

TEST(DamageProbe, EveryNamedDamageIsToldAndRepaired) {
  const std::string& sound = SoundTable();
  ASSERT_EQ(Bodies(sound).size(), size_t(kRecords));
  const Place place{sound};
  for (const Damage& d : NamedDamages()) {
    std::string bytes = sound;
    d.make(bytes, place);
    ASSERT_NE(bytes, sound) << d.what;
    const std::string failures = ProbeApart(bytes);
    if (!failures.empty()) ADD_FAILURE() << d.what << ":\n" << failures;
  }
}

// The seeded run, in blocks of seeds that the test program's shards share out.
class DamageProbeSeeds : public testing::TestWithParam<unsigned> {};

TEST_P(DamageProbeSeeds, BytesFlippedAtRandomAreToldAndRepaired) {
  const std::string& sound = SoundTable();
  const unsigned first = FirstSeed() + GetParam() * SeedsPerBlock();
  for (unsigned seed = first; seed < first + SeedsPerBlock(); ++seed) {
    const std::string failures = ProbeApart(Flipped(sound, seed));
    if (!failures.empty()) ADD_FAILURE() << "seed " << seed << ":\n" << failures;
  }
}

INSTANTIATE_TEST_SUITE_P(Blocks, DamageProbeSeeds, testing::Range(0u, 4u));
