// The blocks of a file read end to end, as they lie, without its trees: what the salvage rebuilds
// a damaged file from, and where the reads of a key go when its key blocks cannot lead them.
//
// Every file holds, after the header and the two list heads, its blocks end to end, each with its
// kind first (store/KorvaFormat.h); a data block carries the number of the key it was last written
// through. A block that is what it says it is is stepped over by its size; bytes that are not a
// block are stepped over 128 at a time, the grain of every address, so a damaged block hides none
// of the blocks behind it.
//
// The sound data blocks of a key, with the first and last key each holds and sorted by them, stand
// in for that key's tree where a read meets a damaged key block: the read goes to the block that
// spans its key, or on to the first block above it. Those of every key are found by one walk over
// the file at the first such read and kept while the file's blocks stay as they were: the same
// drops serial (no other writer, no lost run) and the same change counter (no change of this
// handle's).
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

void KvWalkBlocks(KorvaFile* f, KorvaRequest* raw, const std::function<bool(uint32_t, const uint8_t*)>& data) {
  const int kb = f->key_block, db = f->data_block, keys = f->key_table ? Get16(f->hdr + kKtKeys) : 1;
  const uint32_t end = Get32(f->hdr + kHdrEnd);
  std::vector<uint8_t> b(static_cast<size_t>(std::max(db, kb)));
  // The key a block was last written through, when the file has such a key.
  auto key_of = [&](const uint8_t* block) {
    const int key = f->key_table ? Get16(block + kBlkModified) : 1;
    return key >= 1 && key <= keys ? key : 0;
  };
  for (uint32_t address = uint32_t(f->header_size + 2 * kb); AddressLinear(address) < AddressLinear(end);) {
    if (!KvReadRaw(raw, address, b.data(), std::min(db, kb))) break;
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
    } else if (kind >= 1 && kind <= kMaxDepth && key) {
      KvUseKey(f, key);
      if (KvKeyBlockSane(f, b.data(), kind)) advance = kb;
    } else if ((kind == kKindDataList || kind == kKindKeyList) && KvListBlockSane(f, b.data(), kind)) {
      advance = kb;
    }
    address = NextAddress(address, advance);
  }
}

namespace {

uint32_t CounterOf(const uint8_t* hdr) { return uint32_t(Get16(hdr + kHdrCounterHigh)) << 16 | Get16(hdr + kHdrCounter); }

// The sound data blocks of the current key (KorvaFile::scan); those of every key are found anew,
// in one walk, when the file changed.
const KorvaFile::Scanned::Key& ScannedBlocks(KorvaFile* f) {
  KorvaFile::Scanned& s = f->scan;
  const int key = f->key_no;
  if (!s.made || s.drops != f->drops || s.counter != CounterOf(f->hdr)) {
    struct Found {
      uint32_t address;
      std::vector<uint8_t> first, last;
    };
    std::vector<std::vector<Found>> found(size_t(kMaxKeys + 1));
    KvWalkBlocks(f, &f->req, [&](uint32_t address, const uint8_t* b) {
      const size_t len = size_t(f->key_len);
      int last = kHeadSize;
      for (int i = 1; i < Get16(b + kBlkCount); ++i) last += 2 + Get16(b + last);
      const uint8_t* firstKey = RecKey(f, b, kHeadSize);
      const uint8_t* lastKey = RecKey(f, b, last);
      found[size_t(f->key_no)].push_back(
          {address, std::vector<uint8_t>(firstKey, firstKey + len), std::vector<uint8_t>(lastKey, lastKey + len)});
      return true;
    });
    KvUseKey(f, key);
    s.blocks.assign(found.size(), {});
    for (size_t k = 0; k < found.size(); ++k) {
      std::sort(found[k].begin(), found[k].end(), [](const Found& a, const Found& b) { return a.first < b.first; });
      for (const Found& b : found[k]) {
        s.blocks[k].addresses.push_back(b.address);
        s.blocks[k].bounds.insert(s.blocks[k].bounds.end(), b.first.begin(), b.first.end());
        s.blocks[k].bounds.insert(s.blocks[k].bounds.end(), b.last.begin(), b.last.end());
      }
    }
    s.made = true;
    s.drops = f->drops;
    s.counter = CounterOf(f->hdr);
  }
  return s.blocks[size_t(key)];
}

// The index of the first scanned block whose first key lies above key.
size_t FirstAbove(const KorvaFile::Scanned::Key& s, const uint8_t* key, int len) {
  size_t lo = 0, hi = s.addresses.size();
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    if (KeyOrder(&s.bounds[2 * mid * size_t(len)], key, len) <= 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

uint32_t KvScannedLeaf(KorvaFile* f, const uint8_t* key, bool above) {
  const int len = f->key_len;
  const KorvaFile::Scanned::Key& s = ScannedBlocks(f);
  const size_t next = FirstAbove(s, key, len);
  if (next > 0 && KeyOrder(key, &s.bounds[(2 * (next - 1) + 1) * size_t(len)], len) <= 0) return s.addresses[next - 1];
  return above && next < s.addresses.size() ? s.addresses[next] : kNoBlock;
}

bool KvScannedBound(KorvaFile* f, const uint8_t* key, uint8_t* bound) {
  const int len = f->key_len;
  const KorvaFile::Scanned::Key& s = ScannedBlocks(f);
  const size_t next = FirstAbove(s, key, len);
  if (next >= s.addresses.size()) return false;
  std::memcpy(bound, &s.bounds[2 * next * size_t(len)], size_t(len));
  return true;
}
