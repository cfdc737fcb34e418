// A listing of every record of a table of N eight-column rows (EightColumnRows.h) in record order,
// once as made and once after its record-body key lost its top key block, so that the listing
// goes on past the damage through the data blocks the engine finds on the disk. Each listing
// runs in a child process of its own, so that its peak memory is its own; the best time of the
// rounds counts. The sound listing is the figure that shows what reads of sound tables pay.
//
//   damaged_listing_bench [records [rounds [folder]]]   (defaults 1000000 3, a new temporary folder)
//
// Given a folder, the table made there is kept and used again by later runs of the same size.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/EightColumnRows.h"
#include "foundation/LogForm.h"
#include "store/CondOp.h"
#include "store/KorvaCore.h"
#include "store/KvRecord.h"

namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "damaged_listing_bench: %s failed\n", what);
  std::exit(1);
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;
}

void MakeTable(const std::string& path, uint64_t n) {
  CKvRecord table;
  table.SetFileName(path);
  for (int c = 0; c < 8; ++c)
    if (!table.AddColumn(kColumns[c], kTypes[c], 20)) Die("table column");
  TStringList names, texts;
  for (const char* c : kColumns) names.Add(c);
  for (int c = 0; c < 8; ++c) texts.Add(AnsiString());
  const Rows rows;
  std::vector<AnsiString> row;
  CKorvaHold run(*table.File());
  for (uint64_t i = 0; i < n; ++i) {
    rows.Row(i, row);
    for (int c = 0; c < 8; ++c) texts.SetString(c, row[size_t(c)]);
    if (!table.InsertEx(names, texts, nullptr, 0)) Die("table insert");
  }
}

// A copy of the table whose record-body key's top key block is overwritten with other bytes.
void Damage(const std::string& from, const std::string& to) {
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  std::fstream file(to, std::ios::binary | std::ios::in | std::ios::out);
  std::vector<char> head(korva::kHeaderLarge);
  if (!file.read(head.data(), std::streamsize(head.size()))) Die("reading the header");
  const auto* h = reinterpret_cast<const uint8_t*>(head.data());
  const uint32_t root = korva::Get32(h + korva::kKtDescriptors + korva::kDescSize * (kvrKeyBody - 1) + korva::kDescRoot);
  const int kb = korva::Get16(h + korva::kHdrKeyBlock);
  if (root < korva::kHeaderLarge || root + uint64_t(kb) > std::filesystem::file_size(to)) Die("finding the body key's root");
  std::vector<char> garbled(static_cast<size_t>(kb));
  for (int i = 0; i < kb; ++i) garbled[size_t(i)] = char(0x5A ^ (i * 7));
  file.seekp(std::streamoff(root));
  if (!file.write(garbled.data(), std::streamsize(kb))) Die("damaging the copy");
}

struct Listed {
  uint64_t rows = 0;
  double seconds = 0, peak_mb = 0;
};

// Lists every record of the table at path in a child process: the rows, the time, its peak memory.
Listed ListInChild(const std::string& path) {
  int pipe_fd[2];
  if (::pipe(pipe_fd) != 0) Die("pipe");
  const pid_t pid = ::fork();
  if (pid < 0) Die("fork");
  if (pid == 0) {
    ::close(pipe_fd[0]);
    ErrorQuiet = true;
    Listed r;
    const auto start = std::chrono::steady_clock::now();
    {
      CKvRecord table;
      table.SetFileName(path);
      if (table.Open() < 0) _exit(2);
      table.ClearCond();
      table.AddCond("__REC__ID__", COND_GRT_EQL, "0");
      table.AddCondEnd();
      CKvrValueList values;
      while (table.GetRec(values)) ++r.rows;
    }
    r.seconds = Seconds(start);
    r.peak_mb = PeakRssMb();
    if (::write(pipe_fd[1], &r, sizeof r) != ssize_t(sizeof r)) _exit(3);
    _exit(0);
  }
  ::close(pipe_fd[1]);
  Listed r;
  const bool got = ::read(pipe_fd[0], &r, sizeof r) == ssize_t(sizeof r);
  ::close(pipe_fd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("listing");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const bool kept = argc > 3;
  const std::filesystem::path dir =
      kept ? std::filesystem::path(argv[3]) : std::filesystem::temp_directory_path() / ("cw_damaged_listing_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string sound = (dir / ("sound_" + std::to_string(n) + ".kv")).string();
  const std::string damaged = (dir / ("damaged_" + std::to_string(n) + ".kv")).string();
  if (!std::filesystem::exists(sound)) {
    // Made in a child too: the parent's memory stays out of the figures.
    const pid_t pid = ::fork();
    if (pid < 0) Die("fork");
    if (pid == 0) {
      MakeTable(sound, n);
      _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("making the table");
  }
  Damage(sound, damaged);

  Listed best_sound, best_damaged;
  best_sound.seconds = best_damaged.seconds = 1e30;
  for (int round = 0; round < rounds; ++round) {
    for (const bool hurt : {false, true}) {
      const Listed r = ListInChild(hurt ? damaged : sound);
      Listed& best = hurt ? best_damaged : best_sound;
      best.rows = r.rows;
      best.seconds = std::min(best.seconds, r.seconds);
      best.peak_mb = std::max(best.peak_mb, r.peak_mb);
    }
  }
  std::printf("figure records %llu count\n", static_cast<unsigned long long>(n));
  std::printf("figure file_size %.1f MB\n", double(std::filesystem::file_size(sound)) / 1048576.0);
  std::printf("figure sound_listed %llu count\n", static_cast<unsigned long long>(best_sound.rows));
  std::printf("figure damaged_listed %llu count\n", static_cast<unsigned long long>(best_damaged.rows));
  std::printf("figure sound_listing %.3f s\n", best_sound.seconds);
  std::printf("figure damaged_listing %.3f s\n", best_damaged.seconds);
  std::printf("figure sound_listing_peak_rss %.1f MB\n", best_sound.peak_mb);
  std::printf("figure damaged_listing_peak_rss %.1f MB\n", best_damaged.peak_mb);
  std::printf("ratio damaged_over_sound_peak_rss %.2f\n", best_damaged.peak_mb / best_sound.peak_mb);
  if (!kept) std::filesystem::remove_all(dir);
  std::printf("peak_rss_mb %.1f\n", PeakRssMb());
  return 0;
}
