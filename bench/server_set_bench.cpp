// A column set on the listed records of a table on a record server, as the folder's command makes
// it (every record read first and set only where it is still as listed), and reads of single
// records by their ids outside a command (as a card or a detail view reads them, one at a time),
// each against the same work on a local table, in one process. The server runs on a thread of this
// process on the loopback interface, with a delay before each answer (a network of some distance).
// The requests and connections the server took tell what a record costs.
//
//   server_set_bench [records [reads [delay_ms]]]   (default 20000 records, 2000 reads, 0.5 ms)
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
  std::fprintf(stderr, "server_set_bench: %s failed\n", what);
  std::exit(1);
}

const char* const kColumns[] = {"code", "num", "name", "note"};

// Table s of n records in files; what a listing of every record shows into listed, the ids into ids.
void Fill(CRecFileList& files, int n, TStringList& ids, CListedRecords& listed) {
  static const AnsiString names[] = {Utf8ToSjis("佐藤 花子"), Utf8ToSjis("鈴木 一郎"), Utf8ToSjis("ｻﾄｳ ﾊﾅｺ")};
  for (const char* c : kColumns)
    if (files.AddColumn("s", c, std::string(c) == "num" ? "int" : "string", 40) != 1) Die("columns");
  {
    CRecBatch batch;
    TStringList values;
    for (int i = 0; i < n; ++i) {
      values.Clear();
      values.Add(Format("K%07d", int((uint64_t(i) * 7919) % 10000019)));
      values.Add(IntToStr(i % 1000 - 500));
      values.Add(names[i % 3]);
      values.Add(Format("note, \"%d\"", i));
      if (!files.InsertRecord("s.code,s.num,s.name,s.note", "s", values)) Die("records");
      batch.Row();
    }
  }
  listed.columns = {"__REC__ID__", "code", "num", "name", "note"};
  TStringList row;
  if (!files.ListStart("s.__REC__ID__,s.code,s.num,s.name,s.note", "s", "")) Die("listing");
  for (; files.ListNext(row); row.Clear()) {
    ids.Add(row[0]);
    std::vector<AnsiString>& texts = listed.texts.emplace_back();
    for (int c = 0; c < row.Count(); ++c) texts.push_back(row[c]);
  }
  files.ListEnd();
  if (ids.Count() != n) Die("listed count");
}

struct Measured {
  double setSeconds = 0, readSeconds = 0;
  double setRequests = 0, readRequests = 0;  // per record
  int setConnections = 0, readConnections = 0;
};

// The column set of every listed record of s, then `reads` reads by id, outside a command.
Measured Work(CRecFileList& files, const TStringList& ids, const CListedRecords& listed, int reads,
              const std::atomic<long>* requests, const RecordServer* server) {
  Measured m;
  const auto count = [&] { return requests ? requests->load() : 0L; };
  const auto connections = [&] { return server ? server->Connections() : 0; };
  long before = count();
  int connected = connections();
  auto start = std::chrono::steady_clock::now();
  if (files.SetValue("s", ids, "s.note", "checked", &listed) != ids.Count()) Die("column set");
  m.setSeconds = Seconds(start);
  m.setRequests = double(count() - before) / ids.Count();
  m.setConnections = connections() - connected;
  before = count();
  connected = connections();
  start = std::chrono::steady_clock::now();
  TStringList row;
  for (int i = 0; i < reads; ++i) {
    const AnsiString& id = ids[int((uint64_t(i) * 7919) % uint64_t(ids.Count()))];
    if (!files.GetRecordById("s", id, "s.code,s.name,s.note", row) || row[2] != "checked") Die("read by id");
  }
  m.readSeconds = Seconds(start);
  m.readRequests = double(count() - before) / reads;
  m.readConnections = connections() - connected;
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int reads = argc > 2 ? std::atoi(argv[2]) : 2000;
  const double delayMs = argc > 3 ? std::atof(argv[3]) : 0.5;
  if (n < 1 || reads < 1 || delayMs < 0) Die("arguments");
  ErrorQuiet = true;
  const std::string root = std::filesystem::temp_directory_path() / ("server_set_bench." + std::to_string(getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root + "/srv");

  Measured local;
  {
    CRecFileList files;
    files.AddTable(root + "/s.kvr", "s");
    TStringList ids;
    CListedRecords listed;
    Fill(files, n, ids, listed);
    local = Work(files, ids, listed, reads, nullptr, nullptr);
  }
  Measured remote;
  {
    std::atomic<long> requests{0};
    std::atomic<bool> counting{false};
    const int delayUs = int(delayMs * 1000);
    RecordServer server(root + "/srv", "sjis", [&](const TStrings&) {
      if (counting) {
        ++requests;
        if (delayUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
      }
      return RecordServer::kAnswer;
    });
    CRecFileList files;
    files.AddTable(server.TableName("s.kvr"), "s");
    TStringList ids;
    CListedRecords listed;
    Fill(files, n, ids, listed);
    counting = true;
    remote = Work(files, ids, listed, reads, &requests, &server);
    counting = false;
  }
  std::filesystem::remove_all(root);

  std::printf("figure records %d records\n", n);
  std::printf("figure reads %d reads\n", reads);
  std::printf("figure local_column_set %.3f s\n", local.setSeconds);
  std::printf("figure server_column_set_delayed %.3f s\n", remote.setSeconds);
  std::printf("figure requests_per_record_set %.2f requests\n", remote.setRequests);
  std::printf("figure connections_column_set %d connections\n", remote.setConnections);
  std::printf("figure local_reads_by_id %.3f s\n", local.readSeconds);
  std::printf("figure server_reads_by_id_delayed %.3f s\n", remote.readSeconds);
  std::printf("figure requests_per_read_by_id %.2f requests\n", remote.readRequests);
  std::printf("figure connections_reads_by_id %d connections\n", remote.readConnections);
  std::printf("ratio server_column_set_delayed_vs_local %.2f\n", remote.setSeconds / local.setSeconds);
  std::printf("ratio server_reads_by_id_delayed_vs_local %.2f\n", remote.readSeconds / local.readSeconds);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", usage.ru_maxrss / 1024.0);
  return 0;
}
