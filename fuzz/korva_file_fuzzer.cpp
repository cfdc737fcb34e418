// KORVA files: arbitrary bytes opened, walked forwards (on past damage, as a listing goes) and
// backwards under every key, read at the keys met, checked and salvaged (with what a record
// table's keys hold, for every other input, as the data check salvages). None of it may crash,
// hang or read outside what it owns.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/TempFolder.h"
#include "store/KorvaEngine.h"
#include "store/KvRecord.h"

namespace {

// A directory of this process for the input file and the salvage target, gone at exit.
std::string Directory() { return TempFolder("korva-fuzz"); }

void Walk(KorvaFile* f, std::vector<char>& buffer) {
  std::vector<std::string> keys;
  std::string at(300, '\0'), bound(300, '\0');  // the key read last; where damage is gone past to
  int16_t len = db_first(f, buffer.data());
  for (int steps = 0; steps < 5000; ++steps) {
    if (len < 0) {
      // On past damage as a listing goes: from the first key of the next sound data block.
      if (db_errclass != kvClassEngine || db_errdetail != kvInconsistent || db_leaf_bound(f, at.data(), bound.data()) < 0)
        break;
      at = bound;
      len = db_seek(f, at.data(), buffer.data());
      continue;
    }
    if (keys.size() < 16) keys.emplace_back(buffer.data(), size_t(len));
    at.assign(buffer.data(), std::min<size_t>(size_t(len), at.size()));
    at.resize(300, '\0');
    len = db_next_pos(f, buffer.data());
  }
  for (const std::string& record : keys) {
    std::string key = record;
    key.resize(300, '\0');  // at least as long as any key
    db_read(f, key.data(), buffer.data());
    db_prev(f, key.data(), buffer.data());
    db_seek_prev(f, key.data(), buffer.data());
    db_next(f, key.data(), buffer.data());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = Directory() + "/input.kvr", target = Directory() + "/salvaged.kvr";
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return 0;
  std::fwrite(data, 1, size, out);
  std::fclose(out);

  if (KorvaFile* f = db_open(path.c_str())) {
    std::vector<char> buffer(size_t(db_data_cap(f)) + 1);
    Walk(f, buffer);
    for (int key = 1; key <= 24 && db_select_key(f, key) == 0; ++key) Walk(f, buffer);
    db_close(f);
  }
  KorvaCheckReport report;
  db_check(path.c_str(), &report);
  if (size % 2)
    db_salvage(path.c_str(), target.c_str(), 0, 0);
  else
    KvrSalvageTableFile(path, target);
  std::remove(target.c_str());
  return 0;
}
