// The data check's passes over one table file of N eight-column records (bench/EightColumnRows.h),
// each in a process of its own, so that its peak memory is the pass's own: the check of the
// file's blocks (db_check), the check of the table's own invariants (KvrCheckTableFile), both
// together as the data check runs them (CKorva::Check), and the salvage of the file
// (KvrSalvageTableFile). Their memory must not grow with the table: the figures are the peak
// resident sizes of those processes. Beside them, what the check of the table's invariants set
// aside on disk (all it wrote to its sorted runs, and the most they held at once), and the room
// the data check asks for that check (KvrCheckRoom), against the table's size.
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
#include "store/KvrSortedRuns.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "check_bench: %s failed\n", what);
  std::exit(1);
}

// Runs pass in a child process: its answer, its time, its peak resident size in MB, the bytes it
// wrote to sorted runs and the most they held at once.
struct Ran {
  int answer;
  double seconds, peak_mb;
  uint64_t set_aside, most_held;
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
    const uint64_t written[2] = {CKvrSortedRuns::Written(), CKvrSortedRuns::MostHeld()};
    if (::write(fds[1], &answer, sizeof answer) != sizeof answer) ::_exit(2);
    if (::write(fds[1], &written, sizeof written) != sizeof written) ::_exit(2);
    ::_exit(0);
  }
  ::close(fds[1]);
  int answer = -9;
  uint64_t written[2] = {};
  if (::read(fds[0], &answer, sizeof answer) != sizeof answer) Die("child's answer");
  if (::read(fds[0], written, sizeof written) != sizeof written) Die("child's answer");
  ::close(fds[0]);
  int status = 0;
  rusage usage{};
  ::wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("child");
  return {answer, Seconds(start), double(usage.ru_maxrss) / 1024.0, written[0], written[1]};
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
  const double table_mb = double(std::filesystem::file_size(path)) / 1048576.0;
  const double room_mb = double(KvrCheckRoom(path)) / 1048576.0;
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
  const double written_mb = double(table.set_aside) / 1048576.0, held_mb = double(table.most_held) / 1048576.0;
  std::printf("figure table_size %.1f MB\n", table_mb);
  std::printf("figure table_check_runs_written %.1f MB\n", written_mb);
  std::printf("figure table_check_runs_held %.1f MB\n", held_mb);
  std::printf("figure table_check_room_asked %.1f MB\n", room_mb);
  std::printf("ratio table_check_runs_held_per_table %.2f\n", held_mb / table_mb);
  std::printf("ratio table_check_room_asked_per_table %.2f\n", room_mb / table_mb);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak_rss_mb %.1f\n", double(usage.ru_maxrss) / 1024.0);
  return 0;
}
