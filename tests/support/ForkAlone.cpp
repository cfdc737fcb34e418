#include "tests/support/ForkAlone.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// Whether every thread of this process but the caller sleeps (as an idle pool's threads do), or
// false when that cannot be told. A thread that is ending runs, or waits to run.
bool OthersAsleep() {
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return false;
  const std::string self = std::to_string(::gettid());
  bool asleep = true;
  while (const dirent* e = ::readdir(tasks)) {
    if (e->d_name[0] == '.' || self == e->d_name) continue;
    char stat[512] = {};
    FILE* f = std::fopen(("/proc/self/task/" + std::string(e->d_name) + "/stat").c_str(), "r");
    if (!f) continue;  // gone
    const size_t n = std::fread(stat, 1, sizeof stat - 1, f);
    std::fclose(f);
    // "tid (name) state ...": the name may hold spaces and parentheses.
    const char* close = n > 0 ? std::strrchr(stat, ')') : nullptr;
    if (!close || close[1] != ' ' || close[2] != 'S') asleep = false;
  }
  ::closedir(tasks);
  return asleep;
}

}  // namespace

pid_t ForkAlone() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Twice in a row, a moment apart: at one look an ending thread may wait for a lock a moment.
  int calm = 0;
  while (calm < 2 && std::chrono::steady_clock::now() < deadline) {
    calm = OthersAsleep() ? calm + 1 : 0;
    if (calm < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (calm < 2) std::fprintf(stderr, "ForkAlone: forking while another thread runs\n");
  return ::fork();
}
