// The bulk record commands of the window on N listed records, against SQLite doing the same row
// by row inside one transaction per command (synchronous=FULL, every column indexed).
//
// Tables a (N rows of the record-table benchmarks' eight columns), b and c (empty, the same
// columns), one table folder each. The records of a are listed with their id and every column but
// the note, which a copy or a move reads from the stored record (they carry every value).
//
//   copy     the drop worker copies the listed records of a into c (a drop with Ctrl held)
//   move     the drop worker moves them into b (a drop answered "移動")
//   change   the drop worker sets the category of every listed record of b (a drop on a node
//            whose condition names the category), writing those whose category differs
//   delete   the list's delete command's write (CDbFolder::DeleteRecords) of every marked record
//            of c; the list shown again afterwards is not counted
//
// SQLite per row: copy SELECT and INSERT, move SELECT, INSERT and DELETE, change UPDATE (of the
// same rows), delete DELETE, all by rowid. Each command runs once over all N records, as a user
// runs it on a list of N, and SQLite does the same rows in one transaction. With turns above 1
// the rows of each command go in that many turns that alternate between the sides, so that a disk
// shared with other work weighs on both alike: each turn of ours is then a command of its own
// (whose tables are opened anew), while SQLite's transaction spans its turns (its COMMIT in the
// last). Each side's time is the sum of its turns. The memory figures are the most the process
// grew over a turn of ours.
//
//   drop_bench [records [turns]]   (default 100000 records, 1 turn; at most 10 turns)
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/EightColumnRows.h"
#include "bench/OffscreenApp.h"
#include "folderdlgs/CmdYesNoUnit.h"
#include "folderdlgs/InstallDialogs.h"
#include "folders/DbFolder.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "query/DbHandle.h"

namespace {

constexpr int kMaxTurns = 10;
int g_turns = 1;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "drop_bench: %s failed\n", what);
  std::exit(1);
}

// Resident and peak memory of the process, in MB (the peak since the last ResetPeak).
double StatusMb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::strlen(field), nullptr) / 1024.0;
  return 0;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

CRuleFolderTbl* AddTableFolder(CTopRuleFolder& root, const std::string& dir, const char* name) {
  auto* folder = new CRuleFolderTbl(&root);
  root.Children.Add(folder);
  folder->Name = name;
  folder->TableName = name;
  folder->DataFile = dir + "/" + name + ".kvr";
  if (!folder->ResetTables()) Die("binding");
  return folder;
}

// The listed columns of table: its record id, then every column but the note.
void ListedColumns(const char* table, CCapInfoList& columns) {
  for (const char* name : {"__REC__ID__", "id", "date", "code", "category", "amount", "qty", "name"}) {
    auto* info = new CCapInfo;
    info->Name = Format("%s.%s", table, name);
    columns.Add(info);
  }
}

// The listed rows of a table in g_turns turns, and how many there were.
uint64_t ListRows(CDbHandle* handle, const CCapInfoList& columns, CStringsList* turns, uint64_t n) {
  AnsiString text;
  for (int i = 0; i < columns.Count(); ++i) text += (i ? "," : "") + columns.GetItem(i)->Name;
  if (!handle->ListStartCond("", text)) Die("listing");
  uint64_t i = 0;
  for (auto* row = new TStringList;; row = new TStringList, ++i) {
    if (!handle->ListNext(*row)) {
      delete row;
      break;
    }
    turns[std::min<uint64_t>(i * g_turns / std::max<uint64_t>(n, 1), g_turns - 1)].Add(row);
  }
  return i;
}

uint64_t Count(CDbHandle* handle, const char* table) {
  if (!handle->ListStartCond("", Format("%s.__REC__ID__", table))) Die("count");
  uint64_t n = 0;
  for (TStringList row; handle->ListNext(row); row.Clear()) ++n;
  return n;
}

class Sqlite {
 public:
  Sqlite(const std::string& path, const Rows& rows, uint64_t n) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK || !MakeEightColumnSqlite(db_, rows, n) ||
        !Exec("ALTER TABLE t RENAME TO a"))
      Die("sqlite table");
    for (const char* table : {"b", "c"})
      if (!Exec(Format("CREATE TABLE %s(id INTEGER, date TEXT, code TEXT, category TEXT, amount REAL, qty INTEGER, "
                       "name TEXT, note TEXT)",
                       table)))
        Die("sqlite tables");
    for (const char* table : {"a", "b", "c"})
      for (const char* column : kColumns)
        if (!Exec(Format("CREATE INDEX %s_%s ON %s(%s)", table, column, table, column))) Die("sqlite index");
    if (!Exec("PRAGMA journal_mode=DELETE") || !Exec("PRAGMA synchronous=FULL")) Die("sqlite settings");
  }
  ~Sqlite() {
    for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
    sqlite3_close(db_);
  }
  bool Exec(const AnsiString& sql) { return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK; }
  sqlite3_stmt* Prepare(const AnsiString& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) Die("sqlite statement");
    statements_.push_back(s);
    return s;
  }
  // The row of table at rowid into an insert's parameters: false when there is none.
  bool ReadInto(sqlite3_stmt* select, sqlite3_stmt* insert, int64_t rowid) {
    sqlite3_bind_int64(select, 1, rowid);
    const bool found = sqlite3_step(select) == SQLITE_ROW;
    for (int c = 0; found && c < 8; ++c) sqlite3_bind_value(insert, c + 1, sqlite3_column_value(select, c));
    return found;
  }
  static void Done(sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) Die("sqlite step");
    sqlite3_reset(s);
  }

 private:
  sqlite3* db_ = nullptr;
  std::vector<sqlite3_stmt*> statements_;
};

// Presses "はい" on the confirm-and-run dialog for all rows, waits for the worker and closes it.
void RunDialog(TForm* form) {
  auto* dialog = dynamic_cast<TCmdYesNoDlg*>(form);
  if (!dialog) Die("dialog");
  dialog->RadioGroup1->SetItemIndex(0);
  dialog->OKBtn->Click();
  while (dialog->Thread) {
    Application->ProcessMessages();
    usleep(1000);
  }
  dialog->AbortBtn->Click();
}

struct Figures {
  double ours = 0, theirs = 0, extraMb = 0;
};

// The turns of a command, each side's turn after the other's.
Figures Turns(const std::function<void(int turn)>& ours, const std::function<void(int turn)>& theirs) {
  Figures f;
  for (int turn = 0; turn < g_turns; ++turn) {
    ResetPeak();
    const double before = StatusMb("VmRSS:");
    auto start = std::chrono::steady_clock::now();
    ours(turn);
    f.ours += Seconds(start);
    f.extraMb = std::max(f.extraMb, StatusMb("VmHWM:") - before);
    start = std::chrono::steady_clock::now();
    theirs(turn);
    f.theirs += Seconds(start);
  }
  return f;
}

void Report(const char* command, const Figures& f, uint64_t n) {
  std::printf("figure %s_rows_per_s %.0f rows/s\n", command, double(n) / f.ours);
  std::printf("figure %s_sqlite_rows_per_s %.0f rows/s\n", command, double(n) / f.theirs);
  std::printf("figure %s_s %.2f s\n", command, f.ours);
  std::printf("figure %s_sqlite_s %.2f s\n", command, f.theirs);
  std::printf("figure %s_extra_mb %.1f MB\n", command, f.extraMb);
  std::printf("ratio %s_vs_sqlite %.3f\n", command, f.ours / f.theirs);
}

}  // namespace

int main(int argc, char** argv) {
  InitOffscreenApplication(argc, argv);
  Application->TestMode = true;
  InstallFolderDialogs();
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  g_turns = argc > 2 ? std::clamp(std::atoi(argv[2]), 1, kMaxTurns) : 1;
  const std::string dir = std::filesystem::temp_directory_path() / ("drop-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const Rows rows;
  if (!MakeEightColumnTable(dir + "/a.kvr", rows, n) || !MakeEightColumnTable(dir + "/b.kvr", rows, 0) ||
      !MakeEightColumnTable(dir + "/c.kvr", rows, 0))
    Die("tables");
  Sqlite sqlite(dir + "/sqlite.db", rows, n);

  CTopRuleFolder tree;
  CRuleFolderTbl* a = AddTableFolder(tree, dir, "a");
  CRuleFolderTbl* b = AddTableFolder(tree, dir, "b");
  CRuleFolderTbl* c = AddTableFolder(tree, dir, "c");
  CDbFolder nodeA(tree.RootNode), nodeB(tree.RootNode), nodeC(tree.RootNode);
  nodeA.Folder = a;
  nodeB.Folder = b;
  nodeC.Folder = c;
  CCapInfoList columnsA, columnsB, columnsC;
  ListedColumns("a", columnsA);
  ListedColumns("b", columnsB);
  ListedColumns("c", columnsC);
  CStringsList listedA[kMaxTurns], listedB[kMaxTurns], listedC[kMaxTurns];
  if (ListRows(a->GetDbHandle(), columnsA, listedA, n) != n) Die("listing a");
  Application->ModalHandler = RunDialog;
  const double listedMb = StatusMb("VmRSS:");

  sqlite3_stmt* readA =
      sqlite.Prepare("SELECT id, date, code, category, amount, qty, name, note FROM a WHERE rowid = ?");
  sqlite3_stmt* insertB = sqlite.Prepare("INSERT INTO b VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* insertC = sqlite.Prepare("INSERT INTO c VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  sqlite3_stmt* deleteA = sqlite.Prepare("DELETE FROM a WHERE rowid = ?");
  sqlite3_stmt* changeB = sqlite.Prepare("UPDATE b SET category = ? WHERE rowid = ?");
  sqlite3_stmt* deleteC = sqlite.Prepare("DELETE FROM c WHERE rowid = ?");
  // Each command is one transaction on SQLite's side, begun in its first turn and ended in its last.
  const auto transaction = [&sqlite](int turn, const std::function<void()>& work) {
    if (turn == 0 && !sqlite.Exec("BEGIN")) Die("sqlite begin");
    work();
    if (turn == g_turns - 1 && !sqlite.Exec("COMMIT")) Die("sqlite commit");
  };
  const auto rowid = [](CStringsList& list, int i) { return std::strtoll((*list.Row(i))[0].c_str(), nullptr, 10); };

  const Figures copy = Turns(
      [&](int t) {
        c->ConfirmDropRecords(DropInsert | DropCopy, &nodeC, &nodeA, &columnsA, &listedA[t], nullptr, "", nullptr,
                              nullptr);
      },
      [&](int t) {
        transaction(t, [&] {
          for (int i = 0; i < listedA[t].Count(); ++i) {
            if (!sqlite.ReadInto(readA, insertC, rowid(listedA[t], i))) Die("sqlite read");
            sqlite3_reset(readA);
            Sqlite::Done(insertC);
          }
        });
      });
  const Figures move = Turns(
      [&](int t) {
        b->ConfirmDropRecords(DropInsert | DropMove, &nodeB, &nodeA, &columnsA, &listedA[t], nullptr, "", nullptr,
                              nullptr);
      },
      [&](int t) {
        transaction(t, [&] {
          for (int i = 0; i < listedA[t].Count(); ++i) {
            if (!sqlite.ReadInto(readA, insertB, rowid(listedA[t], i))) Die("sqlite read");
            sqlite3_reset(readA);
            Sqlite::Done(insertB);
            sqlite3_bind_int64(deleteA, 1, rowid(listedA[t], i));
            Sqlite::Done(deleteA);
          }
        });
      });
  if (Count(a->GetDbHandle(), "a") != 0 || Count(b->GetDbHandle(), "b") != n || Count(c->GetDbHandle(), "c") != n)
    Die("copy and move");

  // The records of b changed by a drop on a node whose condition names the category.
  if (ListRows(b->GetDbHandle(), columnsB, listedB, n) != n || ListRows(c->GetDbHandle(), columnsC, listedC, n) != n)
    Die("listing b and c");
  const AnsiString category = Utf8ToSjis("見直し");
  TStringList names, values;
  const Figures change = Turns(
      [&](int t) {
        names.Clear();
        values.Clear();
        names.Add("b.category");
        values.Add(category);
        b->ConfirmDropRecords(DropChange, &nodeB, &nodeB, &columnsB, &listedB[t], nullptr, "", &names, &values);
      },
      [&](int t) {
        transaction(t, [&] {
          for (int i = 0; i < listedB[t].Count(); ++i) {
            if ((*listedB[t].Row(i))[4] == category) continue;
            sqlite3_bind_text(changeB, 1, category.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(changeB, 2, rowid(listedB[t], i));
            Sqlite::Done(changeB);
          }
        });
      });
  if (!b->GetDbHandle()->ListStartCond(Format("b.category = '%s'", category.c_str()), "b.__REC__ID__")) Die("check");
  uint64_t changed = 0;
  for (TStringList row; b->GetDbHandle()->ListNext(row); row.Clear()) ++changed;
  if (changed != n) Die("the change");

  // Every listed record of c marked and deleted as the list's command deletes them.
  const Figures erase = Turns(
      [&](int t) {
        std::vector<int> marked(size_t(listedC[t].Count()));
        for (size_t i = 0; i < marked.size(); ++i) marked[i] = int(i);
        int deleted = 0;
        if (!nodeC.DeleteRecords(&columnsC, marked, listedC[t], &deleted) || deleted != listedC[t].Count())
          Die("delete");
      },
      [&](int t) {
        transaction(t, [&] {
          for (int i = 0; i < listedC[t].Count(); ++i) {
            sqlite3_bind_int64(deleteC, 1, rowid(listedC[t], i));
            Sqlite::Done(deleteC);
          }
        });
      });
  if (Count(c->GetDbHandle(), "c") != 0) Die("the delete");
  Application->ModalHandler = nullptr;

  std::printf("figure turns %d count\n", g_turns);
  std::printf("figure records %llu count\n", (unsigned long long)n);
  std::printf("figure listed_rows_mb %.1f MB\n", listedMb);
  Report("copy", copy, n);
  Report("move", move, n);
  Report("change", change, n);
  Report("delete", erase, n);
  std::filesystem::remove_all(dir);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
