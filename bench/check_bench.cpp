// The data check's passes over one table file of N eight-column records (bench/EightColumnRows.h),
// each in a process of its own, so that its peak memory is the pass's own: the check of the
// file's blocks (db_check), the check of the table's own invariants (KvrCheckTableFile), both
// together as the data check runs them (CKorva::Check), and the salvage of the file
// (KvrSalvageTableFile). Their memory must not grow with the table: the figures are the peak
// resident sizes of those processes.
//
//   check_bench [records]   (default 200000)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/BenchSupport.h"
#include "bench/EightColumnRows.h"
#include "store/KorvaCore.h"
#include "store/KvRecord.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "check_bench: %s failed\n", what);
  std::exit(1);
}

// Runs pass in a child process: its answer, its time and its peak resident size in MB.
struct Ran {
  int answer;
  double seconds, peak_mb;
};
template <class Pass>
Ran InChild(Pass pass) {
  int fds[2];
  if (::pipe(fds) != 0) Die("pipe");
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) Die("fork");
  if (child == 0) {
    ::close(fds[0]);
    const int answer = pass();
    if (::write(fds[1], &answer, sizeof answer) != sizeof answer) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  int answer = -9;
  if (::read(fds[0], &answer, sizeof answer) != sizeof answer) Die("child's answer");
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("child");
  return {answer, Seconds(start), double(usage.ru_maxrss) / 1024.0};
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 200000;
  const std::string dir = std::filesystem::temp_directory_path() / ("check_bench." + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const AnsiString path = dir + "/t.kvr", rebuilt = dir + "/t.#1";
  // The table is made in a child too, so that the parent's memory stays what each child starts with.
  const Ran made = InChild([&] { return MakeEightColumnTable(path, Rows(), n) ? 0 : -1; });
  if (made.answer != 0) Die("table");
  // What a process of this program holds before any pass: the baseline of the figures below.
  const Ran idle = InChild([] { return 0; });
  const Ran engine = InChild([&] { return db_check(path.c_str()); });
  const Ran table = InChild([&] { return KvrCheckTableFile(path); });
  const Ran both = InChild([&] { return CKorva::Check(path); });
  const Ran salvage = InChild([&] { return KvrSalvageTableFile(path, rebuilt); });
  std::filesystem::remove_all(dir);
  if (table.answer != int(n) || both.answer < 0 || salvage.answer != int(n)) Die("a pass");

  std::printf("figure records %llu count\n", static_cast<unsigned long long>(n));
  std::printf("figure idle_peak_rss %.1f MB\n", idle.peak_mb);
  std::printf("figure block_check_peak_rss %.1f MB\n", engine.peak_mb);
  std::printf("figure table_check_peak_rss %.1f MB\n", table.peak_mb);
  std::printf("figure data_check_peak_rss %.1f MB\n", both.peak_mb);
  std::printf("figure salvage_peak_rss %.1f MB\n", salvage.peak_mb);
  std::printf("figure block_check %.2f s\n", engine.seconds);
  std::printf("figure table_check %.2f s\n", table.seconds);
  std::printf("figure salvage %.2f s\n", salvage.seconds);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
