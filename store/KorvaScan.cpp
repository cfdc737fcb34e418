// The blocks of a file read end to end, as they lie, without its trees: what the salvage rebuilds
// a damaged file from, and where the reads of a key go when its key blocks cannot lead them.
//
// Every file holds, after the header and the two list heads, its blocks end to end, each with its
// kind first (store/KorvaFormat.h); a data block carries the number of the key it was last written
// through. A block that is what it says it is is stepped over by its size; bytes that are not a
// block, or that cannot be read, are stepped over 128 at a time, the grain of every address, so a
// damaged block or an unreadable sector hides none of the blocks behind it.
//
// The sound data blocks of a key, sorted by the first key each holds, stand in for that key's
// tree where a read meets a damaged key block: the read goes to the block with the highest first
// key not above its key, and on to the next one when its key lies past that block's last record
// (which the read finds in the block itself). Only the key that such a read needs is looked for,
// by one walk over the file at its first such read, and only each block's address and first key
// are kept, in two flat arrays. What it found is kept while the file's blocks stay as
// they were: the same drops serial (no other writer, no lost run) and the same change counter (no
// change of this handle's); a change frees it.
//
// A walk over a large file on a slow disk takes long: every 64 steps it asks walk_stop and
// progress_hook whether to stop, as the other long passes ask progress_hook. A read whose walk was
// stopped fails as damaged and keeps nothing of the walk; a salvage so stopped fails.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store/KorvaCore.h"

using namespace korva;

bool KvReadRaw(KorvaRequest* r, uint32_t address, uint8_t* buffer, int length) {
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  const bool ok = KvRequest(r, kReqRead, address, buffer, length);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
  return ok;
}

void KvUseKey(KorvaFile* f, int key) {
  f->key_no = key;
  KvApplyKey(f);
  f->path_valid = false;
  f->insert_known = false;
}

namespace {

// Steps of a walk between two questions whether to stop it.
constexpr int kWalkStretch = 64;

bool WalkStopped(int steps) {
  return walk_stop.load(std::memory_order_relaxed) != 0 || (progress_hook && progress_hook(steps) < 0);
}

}  // namespace

bool KvWalkBlocks(KorvaFile* f, KorvaRequest* raw, const std::function<bool(uint32_t, const uint8_t*)>& data,
                  const KvWalkOther& other) {
  const int kb = f->key_block, db = f->data_block, keys = KvKeyCount(f);
  const uint32_t end = Get32(f->hdr + kHdrEnd);
  std::vector<uint8_t> b(static_cast<size_t>(std::max(db, kb)));
  // The key a block was last written through, when the file has such a key.
  auto key_of = [&](const uint8_t* block) {
    const int key = f->key_table ? Get16(block + kBlkModified) : 1;
    return key >= 1 && key <= keys ? key : 0;
  };
  int steps = 0;
  // The walk ends at the last extension whatever the end address says: no file lies past it, and
  // addresses past it would wrap round to the first extension.
  for (uint32_t address = uint32_t(f->header_size + 2 * kb);
       AddressLinear(address) < AddressLinear(end) && AddressFile(address) <= kMaxExtension;) {
    if (steps++ % kWalkStretch == 0 && WalkStopped(steps - 1)) return false;
    if (!KvReadRaw(raw, address, b.data(), std::min(db, kb))) {
      // Bytes that cannot be read hide only the blocks they hold; past the end of a file cut
      // short there is nothing more to read, and what is left of a block the end cut is damaged.
      if (KvBeyondEnd(raw, address, std::min(db, kb))) {
        if (other && KvReadRaw(raw, address, b.data(), kBlockUnit)) other(address, 0, nullptr);
        break;
      }
      if (other) other(address, 0, nullptr);
      address = NextAddress(address, kBlockUnit);
      continue;
    }
    const uint16_t kind = Get16(b.data());
    int advance = kBlockUnit;
    const int key = key_of(b.data());
    if (kind == kKindData && key && KvReadRaw(raw, address, b.data(), db)) {
      KvUseKey(f, key);
      if (KvDataBlockSane(f, b.data())) {
        advance = db;
        if (!data(address, b.data())) break;
      }
    } else if (kind == kKindRemoved || kind == kKindRemovedSwapped) {
      advance = db;
    } else if (kind >= 1 && kind <= kMaxDepth && key && (kb <= db || KvReadRaw(raw, address, b.data(), kb))) {
      KvUseKey(f, key);
      if (KvKeyBlockSane(f, b.data(), kind)) {
        advance = kb;
        if (other) other(address, kind, b.data());
      }
    } else if ((kind == kKindDataList || kind == kKindKeyList) && KvListBlockSane(f, b.data(), kind)) {
      advance = kb;
    }
    if (advance == kBlockUnit && other) other(address, 0, b.data());
    address = NextAddress(address, advance);
  }
  return true;
}

namespace {

uint32_t CounterOf(const uint8_t* hdr) { return uint32_t(Get16(hdr + kHdrCounterHigh)) << 16 | Get16(hdr + kHdrCounter); }

// The sound data blocks of the current key (KorvaFile::scan), found by a walk of the file when
// the file changed since the last one; null when the walk was stopped.
const KorvaFile::Scanned* ScannedBlocks(KorvaFile* f) {
  const int key = f->key_no;
  const uint32_t counter = CounterOf(f->hdr);
  if (f->scan.empty()) f->scan.resize(size_t(kMaxKeys + 1));
  KorvaFile::Scanned& s = f->scan[size_t(key)];
  if (s.made && s.drops == f->drops && s.counter == counter) return &s;
  const size_t len = size_t(f->key_len);
  std::vector<uint32_t> addresses;
  std::vector<uint8_t> firsts;
  const bool walked = KvWalkBlocks(f, &f->req, [&](uint32_t address, const uint8_t* b) {
    if (f->key_no != key) return true;
    const uint8_t* first = RecKey(f, b, kHeadSize);
    addresses.push_back(address);
    firsts.insert(firsts.end(), first, first + len);
    return true;
  });
  KvUseKey(f, key);
  if (!walked) return nullptr;
  std::vector<uint32_t> order(addresses.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return KeyOrder(&firsts[a * len], &firsts[b * len], int(len)) < 0;
  });
  s.addresses.resize(order.size());
  s.firsts.resize(firsts.size());
  for (size_t i = 0; i < order.size(); ++i) {
    s.addresses[i] = addresses[order[i]];
    std::memcpy(&s.firsts[i * len], &firsts[order[i] * len], len);
  }
  s.made = true;
  s.drops = f->drops;
  s.counter = counter;
  return &s;
}

// The index of the first scanned block whose first key lies above key.
size_t FirstAbove(const KorvaFile::Scanned& s, const uint8_t* key, int len) {
  size_t lo = 0, hi = s.addresses.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (KeyOrder(&s.firsts[mid * size_t(len)], key, len) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

bool KvScannedLeaf(KorvaFile* f, const uint8_t* key, uint32_t* below, uint32_t* above) {
  const KorvaFile::Scanned* s = ScannedBlocks(f);
  if (!s) return false;
  const size_t next = FirstAbove(*s, key, f->key_len);
  *below = next > 0 ? s->addresses[next - 1] : kNoBlock;
  *above = next < s->addresses.size() ? s->addresses[next] : kNoBlock;
  return true;
}

int KvScannedBound(KorvaFile* f, const uint8_t* key, uint8_t* bound) {
  const int len = f->key_len;
  const KorvaFile::Scanned* s = ScannedBlocks(f);
  if (!s) return -1;
  const size_t next = FirstAbove(*s, key, len);
  if (next >= s->addresses.size()) return 0;
  std::memcpy(bound, &s->firsts[next * size_t(len)], size_t(len));
  return 1;
}
