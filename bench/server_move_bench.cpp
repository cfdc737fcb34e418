// A bulk move of N records from a local table into a table on a record server, and the same move
// out of a table on the server into a local one, as the drop's and the folder's commands make one
// (each record read by its id, inserted into the target, deleted from its source, the rows counted
// into the command's batch), against the same move between two local tables, in one process. The
// server runs on a thread of this process on the loopback interface; it is measured as it answers,
// and again with a delay before each answer (a network of some distance). The requests the server
// took per record moved tell what one record costs each way.
//
//   server_move_bench [records [delay_ms]]   (default 20000 records, a delay of 0.5 ms)
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "foundation/LogForm.h"
#include "query/RecBatch.h"
#include "query/RecFileList.h"
#include "tests/support/RecordServer.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "server_move_bench: %s failed\n", what);
  std::exit(1);
}

const char* const kColumns[] = {"code", "num", "name", "note"};

AnsiString ColumnsOf(const AnsiString& table) {
  AnsiString text;
  for (const char* c : kColumns) text += (text.empty() ? "" : ",") + table + "." + c;
  return text;
}

void MakeTable(CRecFileList& files, const AnsiString& table) {
  for (const char* c : kColumns)
    if (files.AddColumn(table, c, std::string(c) == "num" ? "int" : "string", 40) != 1) Die("columns");
}

// The source table s of n records, and the empty target t; the ids of s into ids.
void Fill(CRecFileList& files, int n, TStringList& ids) {
  static const AnsiString names[] = {Utf8ToSjis("佐藤 花子"), Utf8ToSjis("鈴木 一郎"), Utf8ToSjis("ｻﾄｳ ﾊﾅｺ")};
  MakeTable(files, "s");
  MakeTable(files, "t");
  {
    CRecBatch batch;
    TStringList values;
    for (int i = 0; i < n; ++i) {
      values.Clear();
      values.Add(Format("K%07d", int((uint64_t(i) * 7919) % 10000019)));
      values.Add(IntToStr(i % 1000 - 500));
      values.Add(names[i % 3]);
      values.Add(Format("note, \"%d\"", i));
      if (!files.InsertRecord(ColumnsOf("s"), "s", values)) Die("source");
      batch.Row();
    }
  }
  TStringList row;
  if (!files.ListStart("s.__REC__ID__", "s", "")) Die("listing");
  while (files.ListNext(row)) {
    ids.Add(row[0]);
    row.Clear();
  }
  files.ListEnd();
  if (ids.Count() != n) Die("source count");
}

// The move of every record of s into t, as one command; its seconds.
double Move(CRecFileList& files, const TStringList& ids) {
  const auto start = std::chrono::steady_clock::now();
  const AnsiString from = ColumnsOf("s"), to = ColumnsOf("t");
  {
    CRecBatch batch;
    TStringList values, one;
    for (int i = 0; i < ids.Count(); ++i) {
      one.Clear();
      one.Add(ids[i]);
      if (!files.GetRecordById("s", ids[i], from, values) || !files.InsertRecord(to, "t", values) ||
          files.DeleteRecords("s", one) != 1)
        Die("move");
      if (batch.Row() == CRecBatch::kLost) Die("run");
    }
    if (batch.EndRun() == CRecBatch::kLost) Die("last run");
  }
  return Seconds(start);
}

int Count(CRecFileList& files, const AnsiString& table) {
  int n = 0;
  TStringList row;
  if (!files.ListStart(table + ".__REC__ID__", table, "")) Die("count");
  for (; files.ListNext(row); row.Clear()) ++n;
  files.ListEnd();
  return n;
}

struct Moved {
  double seconds = 0;
  double requests = 0;  // per record
};

// The move into a server table (out of one: outOf), each request answered after delayUs
// microseconds.
Moved ThroughServer(const std::string& dir, const TStringList& ids, int n, int delayUs, bool outOf) {
  std::atomic<long> requests{0};
  std::atomic<bool> counting{false};
  RecordServer server(dir + "/srv", "sjis", [&](const TStrings&) {
    if (counting) {
      ++requests;
      if (delayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    }
    return RecordServer::kAnswer;
  });
  CRecFileList files;
  if (outOf) {
    std::filesystem::rename(dir + "/s.kvr", dir + "/srv/s.kvr");
    files.AddTable(server.TableName("s.kvr"), "s");
    files.AddTable(dir + "/t.kvr", "t");
  } else {
    files.AddTable(dir + "/s.kvr", "s");
    files.AddTable(server.TableName("t.kvr"), "t");
    MakeTable(files, "t");
  }
  counting = true;
  Moved moved;
  moved.seconds = Move(files, ids);
  counting = false;
  moved.requests = double(requests) / n;
  if (Count(files, "t") != n || Count(files, "s") != 0) Die("moved records");
  return moved;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const double delayMs = argc > 2 ? std::atof(argv[2]) : 0.5;
  if (n < 1 || delayMs < 0) Die("arguments");
  ErrorQuiet = true;
  const std::string root = std::filesystem::temp_directory_path() / ("server_move_bench." + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  // Each move starts from the same source: it is made once and copied.
  const std::string made = root + "/made";
  std::filesystem::create_directories(made);
  TStringList ids;
  {
    CRecFileList files;
    files.AddTable(made + "/s.kvr", "s");
    files.AddTable(made + "/t.kvr", "t");
    Fill(files, n, ids);
  }
  const auto fresh = [&](const std::string& name) {
    const std::string dir = root + "/" + name;
    std::filesystem::create_directories(dir + "/srv");
    std::filesystem::copy_file(made + "/s.kvr", dir + "/s.kvr");
    std::filesystem::copy_file(made + "/t.kvr", dir + "/t.kvr");
    return dir;
  };

  double local = 0;
  {
    const std::string dir = fresh("local");
    CRecFileList files;
    files.AddTable(dir + "/s.kvr", "s");
    files.AddTable(dir + "/t.kvr", "t");
    local = Move(files, ids);
    if (Count(files, "t") != n || Count(files, "s") != 0) Die("local move");
  }
  const Moved loopback = ThroughServer(fresh("loopback"), ids, n, 0, false);
  const Moved delayed = ThroughServer(fresh("delayed"), ids, n, int(delayMs * 1000), false);
  const Moved out = ThroughServer(fresh("out"), ids, n, 0, true);
  const Moved outDelayed = ThroughServer(fresh("out_delayed"), ids, n, int(delayMs * 1000), true);
  std::filesystem::remove_all(root);

  std::printf("figure records %d records\n", n);
  std::printf("figure local_move %.3f s\n", local);
  std::printf("figure server_move %.3f s\n", loopback.seconds);
  std::printf("figure server_move_delayed %.3f s\n", delayed.seconds);
  std::printf("figure requests_per_insert %.2f requests\n", loopback.requests);
  std::printf("figure requests_per_insert_delayed %.2f requests\n", delayed.requests);
  std::printf("figure server_move_out %.3f s\n", out.seconds);
  std::printf("figure server_move_out_delayed %.3f s\n", outDelayed.seconds);
  std::printf("figure requests_per_move_out %.2f requests\n", out.requests);
  std::printf("figure requests_per_move_out_delayed %.2f requests\n", outDelayed.requests);
  std::printf("ratio server_move_vs_local %.2f\n", loopback.seconds / local);
  std::printf("ratio server_move_delayed_vs_local %.2f\n", delayed.seconds / local);
  std::printf("ratio server_move_out_vs_local %.2f\n", out.seconds / local);
  std::printf("ratio server_move_out_delayed_vs_local %.2f\n", outDelayed.seconds / local);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
  return 0;
}
