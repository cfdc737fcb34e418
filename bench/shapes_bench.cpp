// The record table's cost for every shape of data (bench/DataShapes.h), each against the control
// (values that differ from their first byte) in the same run.
//
// Each shape goes, in a process of its own, into a new table of two string columns (the record's
// number, then the shaped value) as an import puts records in: through the record-file list's
// inserter, in held runs that end every ten seconds. At 100,000, 1,000,000 and the full count (those
// below it, and the count itself) the run ends and the figures so far are printed: the time a
// record, and the bytes read from the table's files a record. At 1,000,000 and at the full count the
// queries of the program over the shaped column follow, each through the record-file list:
//
//   listing    the whole table, at most 200,000 rows (us a row)
//   equal      the listing of v = 'value' for values of records picked at random, at most 100,000
//              rows each (us a row, a look-up that finds one row counting as one)
//   like       v LIKE 'value%' for the same values, then in two more rounds for as many other
//              values (the same, of the middle round)
//   paired     right after, like again in five rounds, its look-ups between as many of the
//              control's at the same count, ten of one and then ten of the other, over a copy of
//              the control's table that the control's run made at that count (untimed): each
//              round's figure is the ratio of the two. This machine's speed moves by a tenth
//              within a second and by half over minutes; the ratio of look-ups made side by side
//              moves far less, so the growth of like from 1,000,000 records to the full count
//              against the control's is also given from it (the control's own, over its copy,
//              shows how near to 1 such a figure holds)
//   distinct   the enumeration folder's distinct values, the first 10,000 (us a value)
//   summary    the rows of a page of the enumeration folder (v = 'a' OR v = 'b' ... over 100
//              values, at most 100,000 rows) filed into a grouped summary by v (us a row)
//
// One more shape is run only here: access_beside, the values of access_log imported while an object
// of another table of the process stays open with a directory of string values that fills most of
// the budget all tables' directories share (its making is not timed).
//
// Beside each shape, in a process of its own, SQLite takes the same values into a table with an
// index on v, to 1,000,000 and 4,000,000 records (those the run reaches), and the same look-ups
// are made there too, as many as the table's run made: the equal ones, untimed, then the like ones
// in their three rounds, case-sensitive (so that a LIKE prefix is a range search of the index), each
// a statement compiled from its text as a listing compiles its condition: sqlite_like, against which
// like is set. Where the two found different rows, a note says so.
//
// Printed per shape: those figures, the peak memory of its inserts, the ratio of each figure to the
// control's, the like figure's to SQLite's, and the growth of the time a record and of the like
// figure from 1,000,000 to the full count, also against the control's growth (the like figure's
// also from the paired rounds). A shape that has not finished within the cap (seconds, 0: none)
// is stopped and named as not finished.
//
//   shapes_bench [records [shapes [cap]]]   (defaults 200000, all shapes, no cap)
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bench/BenchSupport.h"
#include "bench/DataShapes.h"
#include "foundation/CapInfo.h"
#include "foundation/Listfunc.h"
#include "foundation/StringsList.h"
#include "query/RecFileList.h"
#include "query/RecInserter.h"
#include "query/SummaryMod.h"
#include "store/KorvaCore.h"
#include "store/KorvaFormat.h"
#include "store/KvRecord.h"

namespace {

// The import's block cache (bench/import_bench.cpp): with the program's own memory it keeps an
// import within 64 MB.
constexpr size_t kCacheBytes = size_t(26) << 20;
constexpr uint64_t kListingRows = 200000;
constexpr uint64_t kLookupRows = 100000;
// Enough that a round of look-ups lasts a tenth of a second or more: rounds of 200 lasted some
// 20 ms, and their figures moved by a third from one run to the next.
constexpr int kLookups = 2000;
constexpr int kLikeRounds = 3;
// The paired rounds, and the look-ups of one side that they make before they turn to the other's.
constexpr int kPairedRounds = 5;
constexpr uint64_t kPairedRun = 10;
constexpr double kLookupSeconds = 3.0;
constexpr int kDistinct = 10000;
constexpr int kPageValues = 100;
constexpr int kSummaryRows = 100000;
// The middle of the figures of a few rounds: one moment the machine was busy moves it little.
double Middle(std::vector<double> rounds) {
  std::sort(rounds.begin(), rounds.end());
  return rounds[rounds.size() / 2];
}

// access_beside: the shape past those of bench/DataShapes.h, its values access_log's.
constexpr int kBeside = DataShapes::kCount;
// The part of the budget all tables' directories share (the program's own) that the other
// table's directory fills before the import starts.
constexpr size_t kDirectoryBudget = kvrStringDirectoryBudget;
constexpr double kBesideFill = 0.85;

const char* ShapeName(int shape) { return shape == kBeside ? "access_beside" : DataShapes::Name(shape); }
int ValueShape(int shape) { return shape == kBeside ? DataShapes::Find("access_log") : shape; }

[[noreturn]] void Die(const std::string& what) {
  std::fprintf(stderr, "shapes_bench: %s\n", what.c_str());
  std::exit(1);
}

// Bytes this process has read through read system calls (the table's files: nothing else is read).
uint64_t ReadBytes() {
  std::ifstream io("/proc/self/io");
  std::string name;
  uint64_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

// 100k, 1M, 4M: a count as the figures name it.
std::string CountText(uint64_t n) {
  if (n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
  if (n % 1000 == 0) return std::to_string(n / 1000) + "k";
  return std::to_string(n);
}

// The copy of the control's table that its run makes at a count (1M, 4M: CountText) for the
// paired rounds of the shapes after it.
std::string ControlCopy(const std::string& dir, const std::string& at) { return dir + "/control-at-" + at + ".kvr"; }

double PeakMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

// ---- One shape, in the child ---------------------------------------------------------------------

class ShapeRun {
 public:
  ShapeRun(int shape, uint64_t records, const std::string& dir, std::FILE* out)
      : shape_(ValueShape(shape)), name_(ShapeName(shape)), dir_(dir), values_(records), out_(out) {
    if (shape == kBeside) FillBeside(dir + "/beside.kvr");
    if (!files_.AddTable(Path(), "t")) Die("table");
    for (const char* c : {"n", "v"})
      if (files_.AddColumn("t", c, "string", 40) < 0) Die("column");
  }

  void Figure(const std::string& what, double value, const char* unit) {
    std::fprintf(out_, "figure %s_%s %.3f %s\n", name_.c_str(), what.c_str(), value, unit);
    std::fflush(out_);
  }

  void Run(uint64_t records, const std::vector<uint64_t>& marks) {
    TStringList columns, tables, texts;
    columns.Add("n");
    columns.Add("v");
    tables.Add("t");
    texts.Add(AnsiString());
    texts.Add(AnsiString());
    double seconds = 0;
    const uint64_t readBefore = ReadBytes();
    auto inserter = std::make_unique<CRecInserter>(files_, columns, tables);
    inserter->Hold();
    auto start = std::chrono::steady_clock::now();
    size_t mark = 0;
    for (uint64_t i = 0; i < records; ++i) {
      texts.SetString(0, std::to_string(i + 1));
      texts.SetString(1, values_.Value(shape_, i));
      if (!inserter->Insert(texts)) Die(name_ + ": insert " + std::to_string(i));
      if (inserter->Breathe() != 0) Die(name_ + ": a run was lost");
      if (i + 1 != marks[mark]) continue;
      if (inserter->EndRun() != 0) Die(name_ + ": the run was lost");
      seconds += Seconds(start);
      const uint64_t count = i + 1;
      const std::string at = CountText(count);
      Figure(at + "_us_per_record", seconds * 1e6 / double(count), "us");
      Figure(at + "_read_bytes_per_record", double(ReadBytes() - readBefore) / double(count), "bytes");
      if (count == records) {
        inserter.reset();
        Figure("insert_peak_rss_mb", PeakMb(), "MB");
      }
      if (count >= std::min<uint64_t>(1000000, records)) {
        // The run has ended: the file holds every record, as a power cut now would leave it.
        if (name_ == "control") CopyTable(ControlCopy(dir_, at));
        Queries(at, count);
      }
      if (count == records) break;
      ++mark;
      inserter->Hold();
      start = std::chrono::steady_clock::now();
    }
  }

 private:
  // Rows of a listing of column n and v of the table under the condition, at most limit; each row
  // handed to take when given.
  uint64_t List(const AnsiString& condition, uint64_t limit, CStringsList* take = nullptr, const AnsiString& table = "t") {
    if (!files_.ListStart(table + ".n, " + table + ".v", table, condition)) Die(name_ + ": listing " + condition);
    uint64_t rows = 0;
    TStringList row;
    for (int r; rows < limit && (r = files_.ListNextNB(row)) >= 0;) {
      if (r == 0) continue;
      ++rows;
      if (!take) continue;
      auto* copy = new TStringList;
      for (int c = 0; c < row.Count(); ++c) copy->Add(row[c]);
      take->Add(copy);
    }
    files_.ListEnd();
    return rows;
  }

  void Queries(const std::string& at, uint64_t count) {
    auto start = std::chrono::steady_clock::now();
    const uint64_t listed = List("", kListingRows);
    Figure(at + "_listing_us_per_row", Seconds(start) * 1e6 / double(std::max<uint64_t>(listed, 1)), "us");
    // Look-ups of values that are there, for records picked at random, until kLookups are made or
    // kLookupSeconds have passed. The like ones come in kLikeRounds rounds of other values, each
    // as many as the first made; their figure is the middle round's.
    for (const char* op : {"equal", "like"}) {
      const bool like = op[0] == 'l';
      uint64_t made = 0, rows = 0;
      std::vector<double> rounds, blocks;
      for (int round = 0; round < (like ? kLikeRounds : 1); ++round) {
        const size_t blocksBefore = KvrStringOrderBlocksRead();
        start = std::chrono::steady_clock::now();
        uint64_t k = 0, found = 0;
        for (; round > 0 ? k < made : k < kLookups && (k < 2 || Seconds(start) < kLookupSeconds); ++k) {
          const AnsiString value = values_.Value(shape_, Mix(uint64_t(round) * kLookups + k + 7) % count);
          const AnsiString condition = like ? "t.v LIKE '" + value + "%'" : "t.v = '" + value + "'";
          const uint64_t rowsOf = List(condition, kLookupRows);
          if (rowsOf == 0) Die(name_ + ": nothing found for " + condition);
          found += rowsOf;
        }
        rounds.push_back(Seconds(start) * 1e6 / double(std::max(found, k)));
        blocks.push_back(double(KvrStringOrderBlocksRead() - blocksBefore) / double(std::max<uint64_t>(k, 1)));
        made = k;
        rows += found;
      }
      Figure(at + "_" + op + "_us_per_row", Middle(rounds), "us");
      // SQLite makes the same look-ups and is to find the same rows.
      if (like) Figure(at + "_like_lookups", double(made), "count");
      if (like) Figure(at + "_like_rows", double(rows), "count");
      // The blocks of the directory's order of texts a look-up read (0: none answered from it).
      if (like) Figure(at + "_like_order_blocks_per_lookup", Middle(blocks), "count");
    }
    Paired(at, count);
    // The enumeration folder: its distinct values, then the rows of its first page summarised.
    TStringList distinct;
    start = std::chrono::steady_clock::now();
    files_.EnumStartCond("", "t.v", 0);
    while (distinct.Count() < kDistinct && files_.EnumNextNB(distinct) >= 0) {
    }
    files_.EnumEnd();
    Figure(at + "_distinct_us_per_value", Seconds(start) * 1e6 / std::max(distinct.Count(), 1), "us");
    QuickSortStrings(&distinct);
    AnsiString page;
    for (int i = 0; i < std::min(distinct.Count(), kPageValues); ++i)
      page += (i > 0 ? " OR t.v = '" : "t.v = '") + distinct[i] + "'";
    CCapInfoList source, columns;
    for (const char* c : {"n", "v"}) source.Add(Column(c, false));
    columns.Add(Column("v", true));
    columns.Add(Column("n", false));  // 件数
    CStringsList rows, summary;
    start = std::chrono::steady_clock::now();
    const uint64_t paged = List(page, kSummaryRows, &rows);
    {
      CSummaryMod sum;
      sum.SetRecordRows(&rows);
      sum.SetSummaryColumns(&summary, &columns, &source);
      for (int i = 0; i < rows.Count(); ++i) sum.AddSummaryRecord(rows.Row(i));
      sum.Calculate();
      sum.SetRecordRows(nullptr);
      sum.ResetSummary(nullptr, nullptr);
    }
    Figure(at + "_summary_us_per_row", Seconds(start) * 1e6 / double(std::max<uint64_t>(paged, 1)), "us");
  }

  std::string Path() const { return dir_ + "/" + name_ + ".kvr"; }

  // The table's files as they stand between runs, copied to path: the table file and its
  // extensions (the journal holds nothing between runs).
  void CopyTable(const std::string& path) const {
    std::error_code error;
    for (int n = 0; n == 0 || std::filesystem::exists(korva::ExtensionName(Path(), n)); ++n) {
      const std::string from = n == 0 ? Path() : korva::ExtensionName(Path(), n);
      const std::string to = n == 0 ? path : korva::ExtensionName(path, n);
      if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, error))
        Die("copying " + from + ": " + error.message());
    }
  }

  // Like again, in kPairedRounds rounds of kLookups look-ups, each run of kPairedRun of them
  // followed by as many over the control's table at the same count: each round's figure is the
  // ratio of the two sides' times a row. Skipped when the control did not reach the count.
  void Paired(const std::string& at, uint64_t count) {
    const std::string copy = ControlCopy(dir_, at);
    if (!std::filesystem::exists(copy)) return;
    if (!files_.AddTable(copy, "c")) Die("the control's copy");
    std::vector<double> ours, controls, ratios;
    for (int round = 0; round < kPairedRounds; ++round) {
      double seconds[2] = {0, 0};
      uint64_t found[2] = {0, 0};
      for (uint64_t k = 0; k < uint64_t(kLookups); k += kPairedRun) {
        for (int side = 0; side < 2; ++side) {
          const AnsiString table = side == 0 ? "t" : "c";
          const auto start = std::chrono::steady_clock::now();
          for (uint64_t j = k; j < std::min<uint64_t>(k + kPairedRun, kLookups); ++j) {
            const AnsiString value = values_.Value(side == 0 ? shape_ : 0, Mix(uint64_t(round) * kLookups + j + 13) % count);
            const AnsiString condition = table + ".v LIKE '" + value + "%'";
            const uint64_t rows = List(condition, kLookupRows, nullptr, table);
            if (rows == 0) Die(name_ + ": nothing found for " + condition);
            found[side] += rows;
          }
          seconds[side] += Seconds(start);
        }
      }
      const auto perRow = [&](int side) { return seconds[side] * 1e6 / double(std::max<uint64_t>(found[side], kLookups)); };
      ours.push_back(perRow(0));
      controls.push_back(perRow(1));
      ratios.push_back(perRow(0) / perRow(1));
    }
    files_.RemoveTable("c");
    Figure(at + "_like_paired_us_per_row", Middle(ours), "us");
    Figure(at + "_like_paired_control_us_per_row", Middle(controls), "us");
    Figure(at + "_like_paired_vs_control", Middle(ratios), "ratio");
  }

  // Another table of request lines, imported in held runs until the directory its object keeps
  // fills kBesideFill of the budget, or stops growing (a lower budget, or a directory that holds
  // a big group elsewhere); the object stays open while the shape runs.
  void FillBeside(const std::string& path) {
    beside_ = std::make_unique<CKvRecord>();
    beside_->SetFileName(path);
    if (!beside_->AddColumn("v", kvrString, 40)) Die("beside: column");
    TStringList names, texts;
    names.Add("v");
    texts.Add(AnsiString());
    uint64_t made = 0;
    const auto start = std::chrono::steady_clock::now();
    size_t grown = 0;  // the directory's bytes a million records ago
    while (KvrStringDirectoryBytes() < size_t(kDirectoryBudget * kBesideFill) && made < 12000000) {
      if (made % 1000000 == 0 && made > 0) {
        if (KvrStringDirectoryBytes() <= grown) break;
        grown = KvrStringDirectoryBytes();
      }
      if (!beside_->File()->Hold()) Die("beside: hold");
      for (uint64_t end = made + 100000; made < end; ++made) {
        texts.SetString(0, values_.Value(shape_, (uint64_t(1) << 39) + made));
        unsigned id = 0;
        if (!beside_->InsertEx(names, texts, &id, 0)) Die("beside: insert");
      }
      if (!beside_->File()->Release()) Die("beside: release");
    }
    Figure("beside_records", double(made), "count");
    Figure("beside_directory_kb", double(KvrStringDirectoryBytes()) / 1024.0, "KB");
    Figure("beside_seconds", Seconds(start), "s");
  }

  static CCapInfo* Column(const char* name, bool key) {
    auto* c = new CCapInfo;
    c->Name = c->Caption = name;
    c->GroupKey = key;
    return c;
  }

  int shape_;
  std::string name_;
  std::string dir_;
  DataShapes values_;
  std::FILE* out_;
  std::unique_ptr<CKvRecord> beside_;  // access_beside: the other table's object, open throughout
  CRecFileList files_;
};

// ---- SQLite beside it, in the child ------------------------------------------------------------

// The figure lines of every shape that finished, by name, with their values (a child forked
// after a shape inherits those of it).
std::map<std::string, double> g_figures;


constexpr uint64_t kSqliteMost = 4000000;

class SqliteRun {
 public:
  SqliteRun(int shape, uint64_t records, const std::string& dir, std::FILE* out)
      : shape_(ValueShape(shape)), name_(ShapeName(shape)), values_(records), out_(out), path_(dir + "/" + name_ + ".sqlite") {
    std::error_code error;
    std::filesystem::remove(path_, error);
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) Die("sqlite open");
    Exec("PRAGMA journal_mode=OFF");
    Exec("PRAGMA synchronous=OFF");
    Exec(("PRAGMA cache_size=-" + std::to_string(kCacheBytes >> 10)).c_str());
    Exec("PRAGMA case_sensitive_like=ON");
    Exec("CREATE TABLE t(n TEXT, v TEXT)");
    Exec("CREATE INDEX t_v ON t(v)");
  }
  ~SqliteRun() {
    sqlite3_close(db_);
    std::error_code error;
    std::filesystem::remove(path_, error);
  }

  void Run(const std::vector<uint64_t>& marks) {
    uint64_t done = 0;
    for (const uint64_t mark : marks) {
      if (mark < 1000000 || mark > kSqliteMost) continue;
      Exec("BEGIN");
      sqlite3_stmt* insert = Prepare("INSERT INTO t VALUES(?, ?)");
      for (; done < mark; ++done) {
        const std::string n = std::to_string(done + 1), v = values_.Value(shape_, done);
        sqlite3_bind_text(insert, 1, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, v.c_str(), int(v.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) Die("sqlite insert");
        sqlite3_reset(insert);
      }
      sqlite3_finalize(insert);
      Exec("COMMIT");
      Likes(CountText(mark), mark);
    }
  }

 private:
  // The look-ups of ShapeRun::Queries for the same values, as many as it made (it inherits their
  // count): the equal ones, then the like ones, each a statement compiled from its text as the
  // table's listing compiles its condition, every row's two texts read. Only like is timed; the
  // equal look-ups warm the cache as they do in the table's run.
  void Likes(const std::string& at, uint64_t count) {
    const auto made = [&] {
      const auto it = g_figures.find(name_ + "_" + at + "_like_lookups");
      return it != g_figures.end() && it->second >= 1 ? int(it->second) : kLookups;
    }();
    const auto pattern = [&](int k) { return values_.Value(shape_, Mix(uint64_t(k) + 7) % count); };
    Plan("v LIKE '" + pattern(0) + "%'");
    const auto lookup = [&](const std::string& condition) {
      sqlite3_stmt* s = Prepare(("SELECT n, v FROM t WHERE " + condition).c_str());
      uint64_t found = 0;
      while (found < kLookupRows && sqlite3_step(s) == SQLITE_ROW) {
        sqlite3_column_text(s, 0);
        sqlite3_column_text(s, 1);
        ++found;
      }
      sqlite3_finalize(s);
      return found;
    };
    for (int k = 0; k < made; ++k) lookup("v = '" + pattern(k) + "'");
    uint64_t rows = 0;
    std::vector<double> rounds;
    for (int round = 0; round < kLikeRounds; ++round) {
      const auto start = std::chrono::steady_clock::now();
      uint64_t found = 0;
      for (int k = 0; k < made; ++k) found += lookup("v LIKE '" + pattern(round * kLookups + k) + "%'");
      rounds.push_back(Seconds(start) * 1e6 / double(std::max<uint64_t>(found, uint64_t(made))));
      rows += found;
    }
    std::fprintf(out_, "figure %s_%s_sqlite_like_us_per_row %.3f us\n", name_.c_str(), at.c_str(), Middle(rounds));
    std::fprintf(out_, "figure %s_%s_sqlite_like_rows %llu count\n", name_.c_str(), at.c_str(),
                 static_cast<unsigned long long>(rows));
    std::fflush(out_);
  }
  // How SQLite finds the rows of a pattern (a search of the index by the prefix is wanted).
  void Plan(const std::string& condition) {
    sqlite3_stmt* plan = Prepare(("EXPLAIN QUERY PLAN SELECT n, v FROM t WHERE " + condition).c_str());
    while (sqlite3_step(plan) == SQLITE_ROW)
      std::fprintf(out_, "plan %s: %s\n", name_.c_str(), reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
    sqlite3_finalize(plan);
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Die(sql);
  }
  sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &s, nullptr) != SQLITE_OK) Die(sql);
    return s;
  }

  int shape_;
  std::string name_;
  DataShapes values_;
  std::FILE* out_;
  std::string path_;
  sqlite3* db_ = nullptr;
};

// ---- The runs, one child each --------------------------------------------------------------------

// Runs the shape in a child, echoes and keeps its figure lines; false when it did not finish within
// cap seconds (then it is stopped).
bool RunApart(int shape, uint64_t records, const std::vector<uint64_t>& marks, const std::string& dir, double cap,
              double& peak, bool sqlite = false) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) Die("pipe");
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    close(pipeFds[0]);
    std::FILE* out = fdopen(pipeFds[1], "w");
    if (sqlite) {
      SqliteRun(shape, records, dir, out).Run(marks);
    } else {
      db_cache_limit(kCacheBytes);
      ShapeRun(shape, records, dir, out).Run(records, marks);
    }
    std::fclose(out);
    _exit(0);
  }
  close(pipeFds[1]);
  const auto start = std::chrono::steady_clock::now();
  std::string pending;
  bool finished = true;
  for (;;) {
    pollfd p{pipeFds[0], POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[4096];
      const ssize_t got = read(pipeFds[0], buf, sizeof buf);
      if (got <= 0) break;
      pending.append(buf, size_t(got));
      for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        const std::string line = pending.substr(0, end);
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        std::istringstream fields(line);
        std::string word, name;
        double value = 0;
        if (fields >> word >> name >> value && word == "figure") g_figures[name] = value;
      }
    }
    if (cap > 0 && Seconds(start) > cap) {
      kill(child, SIGKILL);
      finished = false;
      break;
    }
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) Die("wait");
  peak = double(usage.ru_maxrss) / 1024.0;
  std::error_code error;
  // Every file of its tables, extensions too: a file left behind would keep the disk busy
  // writing it out while the next shape runs.
  for (const std::string& table : {dir + "/" + ShapeName(shape) + ".kvr", dir + "/beside.kvr"}) {
    for (int n = 1; std::filesystem::remove(korva::ExtensionName(table, n), error); ++n) {
    }
    std::filesystem::remove(table, error);
    std::filesystem::remove(KvJournalPath(table), error);
  }
  std::filesystem::remove(dir + "/" + ShapeName(shape) + ".sqlite", error);
  if (finished && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) Die(std::string(ShapeName(shape)) + " failed");
  return finished;
}

}  // namespace

int main(int argc, char** argv) {
  const long long arg = argc > 1 ? std::atoll(argv[1]) : 200000;
  const std::string only = argc > 2 ? argv[2] : "all";
  const double cap = argc > 3 ? std::atof(argv[3]) : 0;
  if (arg <= 0) {
    std::fprintf(stderr, "usage: %s [records [shapes [cap seconds]]]\n", argv[0]);
    return 2;
  }
  const uint64_t records = uint64_t(arg);
  std::vector<uint64_t> marks;
  for (const uint64_t m : {uint64_t(100000), uint64_t(1000000), uint64_t(4000000), uint64_t(10000000)})
    if (m < records) marks.push_back(m);
  marks.push_back(records);
  std::vector<int> shapes;
  for (int s = 0; s <= kBeside; ++s) {
    const std::string name = ShapeName(s);
    // The control always runs: every other shape is measured against it.
    if (s == 0 || only == "all" || (" " + only + " ").find(" " + name + " ") != std::string::npos) shapes.push_back(s);
  }
  const std::string dir = std::filesystem::temp_directory_path() / ("shapes-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::printf("figure records %llu count\n", static_cast<unsigned long long>(records));
  double peak = 0;
  std::vector<int> finished;
  for (const int s : shapes) {
    double shapePeak = 0;
    const bool done = RunApart(s, records, marks, dir, cap, shapePeak);
    std::printf("figure %s_peak_rss_mb %.1f MB\n", ShapeName(s), shapePeak);
    if (!done) std::printf("figure %s_did_not_finish_within %.0f s\n", ShapeName(s), cap);
    if (done) finished.push_back(s);
    peak = std::max(peak, shapePeak);
    double sqlitePeak = 0;
    if (done && records >= 1000000) RunApart(s, records, marks, dir, 0, sqlitePeak, true);
  }
  std::filesystem::remove_all(dir);

  // Each shape against the control, at the full count, and the growth from 1,000,000 records.
  const auto figure = [](const std::string& name) {
    const auto it = g_figures.find(name);
    return it == g_figures.end() ? 0.0 : it->second;
  };
  const std::string last = CountText(records);
  const char* const measures[] = {"_us_per_record", "_listing_us_per_row", "_equal_us_per_row", "_like_us_per_row",
                                  "_distinct_us_per_value", "_summary_us_per_row"};
  for (const int s : finished) {
    const std::string name = ShapeName(s);
    if (s != 0) {
      for (const char* m : measures) {
        const double ours = figure(name + "_" + last + m), control = figure(std::string("control_") + last + m);
        if (ours > 0 && control > 0) std::printf("ratio %s_vs_control%s %.3f\n", name.c_str(), m, ours / control);
      }
    }
    for (const uint64_t count : {uint64_t(1000000), kSqliteMost}) {
      const std::string at = CountText(count);
      const double ours = figure(name + "_" + at + "_like_us_per_row"), theirs = figure(name + "_" + at + "_sqlite_like_us_per_row");
      if (count <= records && ours > 0 && theirs > 0) std::printf("ratio %s_like_vs_sqlite_%s %.3f\n", name.c_str(), at.c_str(), ours / theirs);
      const double rows = figure(name + "_" + at + "_like_rows"), theirRows = figure(name + "_" + at + "_sqlite_like_rows");
      if (count <= records && theirs > 0 && rows != theirRows)
        std::printf("note %s_%s like rows differ: %.0f here, %.0f in SQLite\n", name.c_str(), at.c_str(), rows, theirRows);
    }
    if (records > 1000000) {
      // A figure's growth from 1,000,000 records to the full count.
      const auto growth = [&](const std::string& of, const char* measure) {
        const double at1M = figure(of + "_1M" + measure), atLast = figure(of + "_" + last + measure);
        return at1M > 0 ? atLast / at1M : 0.0;
      };
      const double ours = growth(name, "_us_per_record"), control = growth("control", "_us_per_record");
      if (ours > 0) std::printf("ratio %s_growth_1M_%s %.3f\n", name.c_str(), last.c_str(), ours);
      if (s != 0 && ours > 0 && control > 0)
        std::printf("ratio %s_growth_vs_control_growth %.3f\n", name.c_str(), ours / control);
      // The like figure's growth as measured, against the control's; then from the paired rounds,
      // where the control's figure at each count was taken side by side with the shape's.
      const double like = growth(name, "_like_us_per_row"), controlLike = growth("control", "_like_us_per_row");
      if (like > 0) std::printf("ratio %s_like_growth_1M_%s %.3f\n", name.c_str(), last.c_str(), like);
      if (s != 0 && like > 0 && controlLike > 0)
        std::printf("ratio %s_like_growth_vs_control %.3f\n", name.c_str(), like / controlLike);
      const double paired = growth(name, "_like_paired_vs_control");
      if (paired > 0) std::printf("ratio %s_like_growth_vs_control_paired %.3f\n", name.c_str(), paired);
    }
  }
  std::printf("peak_rss_mb %.1f\n", peak);
  return 0;
}
