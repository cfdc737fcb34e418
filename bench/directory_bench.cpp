// Look-ups of texts in one crowded group of a record table (N distinct texts sharing their first
// 20 bytes, as the request lines of an access log do), side by side in one process: with the
// group's directory held in memory (the default budget), and with the budget lowered so far that
// the directory lives in its file beside the table. Each side inserts the same N texts in one held
// run (time a record), then looks up M texts, half of them in the table and half not (time and
// reads a look-up, by CKvRecord::GetIdByKey), then deletes the records of half the texts in one
// held run, in order of their ids (time a delete, for the first and the last quarter of them: a
// delete costs the same however many went before it).
//
//   directory_bench [records [lookups]]   (defaults 300000 100000)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "store/KvRecord.h"

namespace {

AnsiString Request(uint64_t i) {
  char text[64];
  std::snprintf(text, sizeof text, "GET /api/v2/items/%020llu HTTP/1.1", static_cast<unsigned long long>(Mix(i)));
  return text;
}

struct Side {
  double insert_us = 0, lookup_us = 0, lookup_reads = 0, first_deletes_us = 0, last_deletes_us = 0;
  size_t directory_bytes = 0;
};

Side Run(const std::string& folder, const char* name, uint64_t n, int lookups, size_t budget) {
  KvrStringDirectoryBudget(budget);
  Side side;
  const AnsiString path = (folder + "/" + name + ".kv").c_str();
  CKvRecord t;
  t.SetFileName(path);
  if (!t.AddColumn("s", kvrString, 60)) std::exit(1);
  TStringList names;
  names.Add("s");
  auto start = std::chrono::steady_clock::now();
  t.File()->Hold();
  for (uint64_t i = 0; i < n; ++i) {
    TStringList values;
    values.Add(Request(i));
    unsigned id = 0;
    if (!t.InsertEx(names, values, &id, 0)) std::exit(1);
  }
  if (!t.File()->Release()) std::exit(1);
  side.insert_us = Seconds(start) * 1e6 / double(n);
  side.directory_bytes = KvrStringDirectoryBytes();
  const uint64_t reads = t.File()->Reads();
  start = std::chrono::steady_clock::now();
  t.File()->Hold();
  for (int k = 0; k < lookups; ++k) {
    unsigned count = 0;
    const uint64_t i = (uint64_t(k) * 7919) % n + (k % 2 ? n : 0);  // odd: not in the table
    if (t.GetIdByKey("s", Request(i), count) != (k % 2 == 0)) std::exit(2);
  }
  t.File()->Release();
  side.lookup_us = Seconds(start) * 1e6 / lookups;
  side.lookup_reads = double(t.File()->Reads() - reads) / lookups;
  const uint64_t deletes = n / 2, quarter = deletes / 4;
  t.File()->Hold();
  for (uint64_t k = 0; k < deletes; ++k) {
    if (k == 0 || k == deletes - quarter) start = std::chrono::steady_clock::now();
    if (!t.DelRecById(AnsiString(std::to_string(2 * k + 1)))) std::exit(3);
    if (k + 1 == quarter) side.first_deletes_us = Seconds(start) * 1e6 / double(quarter);
  }
  side.last_deletes_us = Seconds(start) * 1e6 / double(quarter);
  if (!t.File()->Release()) std::exit(3);
  t.Close();
  KvrStringDirectoryBudget(0);
  return side;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 300000;
  const int lookups = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string folder = std::filesystem::temp_directory_path() / ("directory_bench." + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const Side memory = Run(folder, "memory", n, lookups, 0);
  const Side file = Run(folder, "file", n, lookups, size_t(256) << 10);
  std::filesystem::remove_all(folder);
  for (const auto& [name, s] : {std::pair<const char*, Side>{"memory", memory}, {"file", file}}) {
    std::printf("figure %s_insert_us_per_record %.2f\n", name, s.insert_us);
    std::printf("figure %s_lookup_us %.2f\n", name, s.lookup_us);
    std::printf("figure %s_lookup_reads %.2f\n", name, s.lookup_reads);
    std::printf("figure %s_directory_kb %.0f\n", name, double(s.directory_bytes) / 1024.0);
    std::printf("figure %s_first_deletes_us %.2f\n", name, s.first_deletes_us);
    std::printf("figure %s_last_deletes_us %.2f\n", name, s.last_deletes_us);
  }
  std::printf("ratio file_vs_memory_lookup %.2f\n", file.lookup_us / memory.lookup_us);
  std::printf("ratio file_vs_memory_insert %.2f\n", file.insert_us / memory.insert_us);
  std::printf("ratio file_last_vs_first_deletes %.2f\n", file.last_deletes_us / file.first_deletes_us);
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
