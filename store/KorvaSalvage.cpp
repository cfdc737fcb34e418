// The salvage of a damaged file: a new file built from every record its blocks still hold, read
// end to end as they lie (store/KorvaScan.cpp), without its trees.
//
// A sound data block gives all its records. A data block that does not walk as its head says
// (bytes overwritten over some of its records, or over its head) is read record by record where
// something sound names it a data block: an entry of a sound key block of the lowest level, which
// also gives the range of keys it holds; the link of a sound neighbour in its chain; or the place
// where creation put each key's first data block. Its records are told apart by their own bytes:
//   - from its first record on (after the sentinel in a key's first block), as long as each is
//     one the file can hold: a length the key allows, a key that is not all zero, above the key
//     before it and inside the block's range, and what the caller knows of the key's records
//     (KorvaSalvage::fits);
//   - past the first that is not, from the first place whence such records, each beginning where
//     the one before ends, run to the block's end: where its head says the used bytes end, or,
//     when its head is lost too, where only zero bytes follow (unused bytes are zero).
// So damage costs the records whose bytes it covers, and a record whose length word it covers;
// a block damaged in two places loses what lies between them as well. Damage inside a record that
// leaves its length and key as they were is not seen: the record is taken as it stands.
//
// Only damaged stretches cost a second walk (for the names of the blocks in them); what is kept
// in memory besides the target's blocks is bounded by the damage.
//
// A file whose header cannot be read is salvaged all the same: its block sizes, keys and key
// lengths are read from the blocks that every file begins with (GeometryFromBlocks).
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "store/KorvaCore.h"

using namespace korva;

namespace {

bool AllZero(const uint8_t* p, size_t n) {
  return std::all_of(p, p + n, [](uint8_t c) { return c == 0; });
}

// A damaged data block and what names it.
struct Named {
  uint32_t address = 0;
  int key = 0;
  bool first = false;     // the key's first data block, whose first record is the sentinel
  bool ranged = false;    // named by a key block: its keys lie at or above low ...
  bool bounded = false;   // ... and below high
  std::vector<uint8_t> low, high;
};

// The records found in a damaged data block: offsets of their length words.
struct Found {
  std::vector<int> records;
  int lost = -1;  // records its head counted and that were not found; -1 when its head is lost
};

// Reads the damaged data block b, named by n, under f's current key (n.key).
Found ReadDamaged(const KorvaFile* f, const uint8_t* b, const Named& n, const KorvaSalvage* how) {
  const int size = f->data_block, len = f->key_len, key_off = f->key_off;
  const int shortest = key_off + len, longest = RecordCap(size), keys = KvKeyCount(f);
  const int count = Get16(b + kBlkCount), free = Get16(b + kBlkFree);
  const bool head = Get16(b) == kKindData && (!f->key_table || Get16(b + kBlkModified) == n.key) && count >= 1 &&
                    free <= size - kHeadSize;
  const bool first = n.first || (head && Get32(b + kDatPre) == 0);
  // The used bytes end where the head says; without a head, where zero bytes run to the end.
  const int limit = head ? size - free : size;
  int zeros = size;
  while (!head && zeros > kHeadSize && b[zeros - 1] == 0) --zeros;
  auto ends = [&](int o) { return head ? o == limit : o >= zeros; };
  auto key_at = [&](int o) { return b + o + 2 + key_off; };
  // A record at o by its own bytes, whatever stands around it; its end, or 0.
  auto record = [&](int o) -> int {
    if (o + 2 > limit) return 0;
    const int length = Get16(b + o);
    if (length < shortest || length > longest || o + 2 + length > limit) return 0;
    const uint8_t* key = key_at(o);
    if (AllZero(key, size_t(len))) return 0;
    if (n.ranged && KeyOrder(key, n.low.data(), len) < 0) return 0;
    if (n.bounded && KeyOrder(key, n.high.data(), len) >= 0) return 0;
    if (how && how->fits && !how->fits(n.key, keys, longest, b + o + 2, length)) return 0;
    return o + 2 + length;
  };
  Found found;
  int o = kHeadSize;
  if (first && Get16(b + o) == len && o + 2 + len <= limit && AllZero(b + o + 2, size_t(len))) o += 2 + len;
  const uint8_t* last = nullptr;
  for (int next; !ends(o) && (next = record(o)) && (!last || KeyOrder(last, key_at(o), len) < 0); o = next) {
    found.records.push_back(o);
    last = key_at(o);
  }
  if (!ends(o)) {
    // runs[p]: records run from p to the end, each beginning where the one before ends, in
    // ascending key order. Worked out from the end back, once for every place.
    std::vector<uint8_t> runs(size_t(limit) + 1, 0);
    for (int p = limit; p > o; --p) {
      if (ends(p)) {
        runs[size_t(p)] = 1;
        continue;
      }
      const int next = record(p);
      runs[size_t(p)] = next && runs[size_t(next)] && (ends(next) || KeyOrder(key_at(p), key_at(next), len) < 0);
    }
    int p = o + 1;
    while (p < limit && (ends(p) || !runs[size_t(p)] || (last && KeyOrder(last, key_at(p), len) >= 0))) ++p;
    for (; p < limit && !ends(p); p = record(p)) found.records.push_back(p);
  }
  if (head) found.lost = std::max(0, count - (first ? 1 : 0) - int(found.records.size()));
  return found;
}

// Damaged stretches of a walk: [start, end) in the file's single address space, in walk order.
class Stretches {
 public:
  void Add(uint32_t address) {
    const uint64_t at = AddressLinear(address);
    if (!spans_.empty() && spans_.back().second == at)
      spans_.back().second = at + kBlockUnit;
    else
      spans_.emplace_back(at, at + kBlockUnit);
  }
  bool Holds(uint32_t address) const {
    const uint64_t at = AddressLinear(address);
    auto it = std::upper_bound(spans_.begin(), spans_.end(), at, [](uint64_t a, const auto& s) { return a < s.first; });
    return it != spans_.begin() && at < (--it)->second;
  }
  bool Empty() const { return spans_.empty(); }

 private:
  std::vector<std::pair<uint64_t, uint64_t>> spans_;
};

// The data blocks inside damaged stretches that something sound names, by address; walking the
// file once more, reading the entries of its sound key blocks of the lowest level, the links of
// its sound data blocks and the places of the keys' first blocks. False when the walk was stopped.
bool NameDamaged(KorvaFile* s, KorvaRequest* raw, const Stretches& damaged, std::unordered_map<uint32_t, Named>& named) {
  auto name = [&](uint32_t address, int key, bool first) -> Named* {
    if (!damaged.Holds(address) || !KvValidAddress(s, address, s->data_block)) return nullptr;
    auto [it, made] = named.try_emplace(address);
    Named& n = it->second;
    if (made) {
      n.address = address;
      n.key = key;
    } else if (n.key != key) {
      return nullptr;  // named for two keys: what names it cannot both be right
    }
    n.first = n.first || first;
    return &n;
  };
  for (int key = 1; key <= KvKeyCount(s); ++key) name(KvFirstDataBlock(s, key), key, true);
  return KvWalkBlocks(
      s, raw,
      [&](uint32_t, const uint8_t* b) {
        for (const uint32_t link : {Get32(b + kDatPre), Get32(b + kDatNext)})
          if (link != 0 && link != kNoBlock) name(link, s->key_no, link == KvFirstDataBlock(s, s->key_no));
        return true;
      },
      [&](uint32_t, int level, const uint8_t* b) {
        if (level != 1) return;
        const int len = s->key_len, entry = len + 4, count = Get16(b + kBlkCount);
        for (int i = 0; i < count; ++i) {
          const uint8_t* e = b + kHeadSize + i * entry;
          Named* n = name(Get32(e + len), s->key_no, AllZero(e, size_t(len)));
          if (!n || n->ranged) continue;
          n->ranged = true;
          n->low.assign(e, e + len);
          if (i + 1 < count) {
            n->bounded = true;
            n->high.assign(e + entry, e + entry + len);
          }
        }
      });
}

// Places the records of source s (read through raw) in target t: those of every sound data block,
// walking s's blocks end to end from the first that follows the list heads, and then those found
// in the damaged data blocks that something sound names (ReadDamaged). The records placed, or -1
// (stopped by progress_hook, or the target could not be written).
int SalvageBlocks(KorvaFile* s, KorvaRequest* raw, KorvaFile* t, KorvaSalvage* how) {
  int placed = 0, step = 0;
  bool stopped = false;
  KorvaSalvage spare;
  KorvaSalvage& report = how ? *how : spare;
  report.keys.assign(size_t(KvKeyCount(s)) + 1, KorvaSalvage::Key{});
  // Inserts the record of length bytes at r under s's current key; false when stopped.
  auto place = [&](const uint8_t* r, int length, bool mended) {
    if (KvPassStopped(step++)) {
      stopped = true;
      return false;
    }
    if (db_insert(t, r, int16_t(length)) == 0) {
      ++placed;
      KorvaSalvage::Key& k = report.keys[size_t(s->key_no)];
      ++k.placed;
      if (mended) ++k.mended;
    }
    return true;
  };
  Stretches damaged;
  db_hold(t);
  bool walked = KvWalkBlocks(
      s, raw,
      [&](uint32_t, const uint8_t* b) {
        if (s->key_table) db_select_key(t, s->key_no);
        int off = kHeadSize;
        for (int i = 0; i < Get16(b + kBlkCount); ++i) {
          if (!place(b + off + 2, RecLen(b, off), false)) return false;
          off += 2 + RecLen(b, off);
        }
        return true;
      },
      [&](uint32_t address, int level, const uint8_t*) {
        if (level == 0) damaged.Add(address);
      });
  std::unordered_map<uint32_t, Named> named;
  if (walked && !stopped && !damaged.Empty()) walked = NameDamaged(s, raw, damaged, named);
  if (walked && !stopped && !named.empty()) {
    std::vector<const Named*> order;
    for (const auto& [address, n] : named) order.push_back(&n);
    std::sort(order.begin(), order.end(),
              [](const Named* a, const Named* b) { return AddressLinear(a->address) < AddressLinear(b->address); });
    std::vector<uint8_t> b(static_cast<size_t>(s->data_block));
    for (const Named* n : order) {
      if (!KvReadRaw(raw, n->address, b.data(), s->data_block)) continue;
      KvUseKey(s, n->key);
      if (s->key_table) db_select_key(t, n->key);
      const Found found = ReadDamaged(s, b.data(), *n, how);
      KorvaSalvage::Key& k = report.keys[size_t(n->key)];
      ++report.damaged_blocks;
      if (found.lost < 0)
        ++k.headless;
      else
        k.lost += found.lost;
      bool going = true;
      for (size_t i = 0; going && i < found.records.size(); ++i)
        going = place(b.data() + found.records[i] + 2, RecLen(b.data(), found.records[i]), true);
      if (!going) break;
    }
  }
  const bool released = db_release(t) == 0;
  if (stopped || !walked) return KvDamaged();
  return released ? placed : -1;
}

// The geometry of a file whose header cannot be read, taken from its blocks: every new file
// holds, after the header and two key-sized list heads, each key's root key block and first data
// block, whose first record (the sentinel) is as long as the key; a data block's record lengths
// and free bytes add up to its size. Fills the header of s (sizes, key table, end address);
// false when the blocks do not tell.
bool GeometryFromBlocks(KorvaRequest* raw, KorvaFile* s) {
  struct stat st {};
  if (::fstat(raw->fd, &st) != 0) return false;
  const uint64_t size = uint64_t(st.st_size) < kExtensionSpan ? uint64_t(st.st_size) : kExtensionSpan;
  // The beginning of the file holds every key's first blocks; its data blocks tell their size.
  const size_t window = size_t(std::min<uint64_t>(size, uint64_t(8) << 20));
  std::vector<uint8_t> bytes(window);
  if (window <= size_t(kHeaderLarge) || !KvReadRaw(raw, 0, bytes.data(), int(window))) return false;
  std::unordered_map<int, int> sizes;
  struct Sentinel {
    uint32_t address;
    int key, length;
  };
  std::vector<Sentinel> sentinels;
  for (size_t a = kHeaderSmall; a + kHeadSize <= window; a += kBlockUnit) {
    const uint8_t* b = &bytes[a];
    if (Get16(b) != kKindData) continue;
    const int count = Get16(b + kBlkCount), free = Get16(b + kBlkFree);
    size_t off = kHeadSize;
    for (int i = 0; i < count && a + off + 2 <= window && off <= size_t(kMaxBlockSize); ++i) off += 2 + RecLen(b, int(off));
    const size_t total = off + size_t(free);
    if (count < 1 || !BlockSizeOk(int(std::min<size_t>(total, 0xFFFF)))) continue;
    ++sizes[int(total)];
    // The window may end inside the first record's length word.
    if (a + kHeadSize + 2 > window) continue;
    const int key = Get16(b + kBlkModified), first = RecLen(b, kHeadSize);
    if (Get32(b + kDatPre) == 0 && key >= 1 && key <= kMaxKeys && first >= 1 && first <= kMaxKeyLen &&
        a + kHeadSize + 2 + size_t(first) <= window &&
        std::all_of(b + kHeadSize + 2, b + kHeadSize + 2 + first, [](uint8_t c) { return c == 0; }))
      sentinels.push_back({uint32_t(a), key, first});
  }
  int db = 0, votes = 0;
  for (const auto& [total, n] : sizes)
    if (n > votes || (n == votes && total < db)) db = total, votes = n;
  if (db == 0) return false;
  // Key k's first data block lies at H + 2 kb + (k - 1)(kb + db) + kb.
  int kb = 0, keys = 0, header = kHeaderLarge;
  int16_t lengths[kMaxKeys + 1] = {};
  for (const Sentinel& z : sentinels) {
    if (lengths[z.key] == 0) lengths[z.key] = int16_t(z.length);
    keys = std::max(keys, z.key);
  }
  for (const Sentinel& z : sentinels) {
    const int64_t room = int64_t(z.address) - header - int64_t(z.key - 1) * db;
    if (kb == 0 && room > 0 && room % (z.key + 2) == 0 && BlockSizeOk(int(room / (z.key + 2)))) kb = int(room / (z.key + 2));
  }
  if (keys == 1) {
    header = kHeaderSmall;
    kb = 0;
    for (const Sentinel& z : sentinels)
      if (z.key == 1 && (z.address - header) % 3 == 0 && BlockSizeOk(int((z.address - header) / 3))) kb = int((z.address - header) / 3);
  }
  if (kb == 0 || keys == 0) return false;
  // A key whose first data block is lost: its length from its key blocks, whose entries fill them.
  for (size_t a = size_t(header); a + kHeadSize <= window; a += kBlockUnit) {
    const uint8_t* b = &bytes[a];
    const int level = Get16(b), key = Get16(b + kBlkModified), count = Get16(b + kBlkCount);
    const int used = kb - kHeadSize - Get16(b + kBlkFree);
    if (level < 1 || level > kMaxDepth || key < 1 || key > keys || lengths[key] != 0 || count < 1 || used <= 0 ||
        used % count != 0 || used / count - 4 < 1 || used / count - 4 > kMaxKeyLen)
      continue;
    lengths[key] = int16_t(used / count - 4);
  }
  for (int k = 1; k <= keys; ++k)
    if (lengths[k] == 0) return false;
  std::memset(s->hdr, 0, sizeof s->hdr);
  Put16(s->hdr + kHdrKind, kKindWord);
  Put16(s->hdr + kHdrKeyBlock, unsigned(kb));
  Put16(s->hdr + kHdrDataBlock, unsigned(db));
  Put32(s->hdr + kHdrEnd, uint32_t(size));
  s->key_block = kb;
  s->data_block = db;
  s->header_size = header;
  s->key_table = header == kHeaderLarge;
  if (s->key_table) {
    Put16(s->hdr + kHdrKeyTable, kKeyTableFlag);
    Put16(s->hdr + kKtKeys, unsigned(keys));
    for (int k = 1; k <= keys; ++k) Put16(s->hdr + kKtDescriptors + kDescSize * (k - 1) + kDescKeyLen, unsigned(lengths[k]));
  } else {
    Put16(s->hdr + kHdrKeyLen, unsigned(lengths[1]));
  }
  KvUseKey(s, 1);
  return true;
}

}  // namespace

int db_salvage(const char* source, const char* target, int key_block, int data_block, KorvaSalvage* how) {
  KvStartReport();
  KorvaFile *s = nullptr, *t = nullptr;
  KorvaFile headless;  // a source whose header is damaged: its geometry from its blocks
  KorvaRequest raw;
  raw.mode = kOpenReadOnly;
  if (!KvOpenPair(source, target, key_block, data_block, &s, &t)) {
    if (db_errclass != kvClassEngine || (db_errdetail != kvInconsistent && db_errdetail != kvNotKorva)) return -1;
    raw.path = source;
    if (!KvRequest(&raw, kReqOpen)) return -1;
    if (!GeometryFromBlocks(&raw, &headless) || KvCreateLike(&headless, target, key_block, data_block) < 0 ||
        !(t = db_open(target))) {
      if (!db_errdetail) KvDamaged();
      KvRequest(&raw, kReqClose);
      return -1;
    }
    s = &headless;
  } else {
    raw.path = s->req.path;
    if (!KvRequest(&raw, kReqOpen)) {
      KvCloseQuietly(s, t);
      return -1;
    }
  }
  const int placed = SalvageBlocks(s, &raw, t, how);
  if (how && s != &headless) {
    for (int key = 1; key <= KvKeyCount(s); ++key)
      how->keys[size_t(key)].held = int(s->key_table ? Get32(s->hdr + kKtDescriptors + kDescSize * (key - 1) + kDescRecords)
                                                     : Get32(s->hdr + kHdrRecords));
  }
  KvRequest(&raw, kReqClose);
  KvCloseQuietly(s == &headless ? nullptr : s, t);
  if (placed >= 0) KvStartReport();
  return placed;
}
