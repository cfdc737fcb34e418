// The salvage of a damaged file: a new file built from every record its blocks still hold, read
// end to end as they lie (store/KorvaScan.cpp), with the help of its trees where they still stand.
//
// A record is placed where it stands in place (KvPlaces): inside the range of keys by which the
// trees lead to its data block, and in order among its neighbours. Records out of place are held
// back and placed last, where their keys are free; one whose key a record in place took (a damaged
// record that names another) is set aside for the caller, never placed over it. So a record whose
// bytes are whole keeps its key whatever a damaged one claims.
//
// A sound data block gives all its records. A data block that does not walk as its head says
// (bytes overwritten over some of its records, or over its head, or a file cut short inside it)
// is read record by record where something sound names it a data block: a leaf of the trees,
// which also gives the range of keys it holds; the link of a sound neighbour in its chain; or the
// place where creation put each key's first data block. Its records are told apart by their own
// bytes: a length the key allows, a key that is not all zero, inside the block's range and above
// the key before it, and what the caller knows of the key's records (KorvaSalvage::fits):
//   - from its first record on (after the sentinel in a key's first block), as long as each
//     follows the one before;
//   - from the first place whence such records run to the block's end: where its head says the
//     used bytes end, or, when its head is lost too, where only zero bytes follow (unused bytes
//     are zero);
//   - between the two, from every place where one stands by its own bytes, as far as they follow
//     one another.
// So damage costs the records whose bytes it covers. Damage inside a record that leaves its
// length and key as they were is not seen: the record is taken as it stands.
//
// What is kept in memory besides the target's blocks: the key blocks of the trees (some 2% of the
// file), the names of the damaged blocks, and the records out of place (at most 16 MB; past that
// they are placed as they come).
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

// Reads the damaged data block b, named by n, under f's current key (n.key). unread[i]: how many
// of its bytes before offset i could not be read (zero bytes stand there); no record crosses one.
Found ReadDamaged(const KorvaFile* f, const uint8_t* b, const Named& n, const KorvaSalvage* how,
                  const std::vector<int>& unread) {
  const int size = f->data_block, len = f->key_len, key_off = f->key_off;
  const int shortest = key_off + len, longest = RecordCap(size), keys = KvKeyCount(f);
  const int count = Get16(b + kBlkCount), free = Get16(b + kBlkFree);
  const bool head = Get16(b) == kKindData && (!f->key_table || Get16(b + kBlkModified) == n.key) && count >= 1 &&
                    free <= size - kHeadSize;
  const bool first = n.first || (head && Get32(b + kDatPre) == 0);
  // The used bytes end where the head says, or where only zero bytes follow (unused bytes are
  // zero): a head whose count of free bytes is damaged says too much or too little.
  const int limit = size, claimed = head ? size - free : size;
  int zeros = size;
  while (zeros > kHeadSize && b[zeros - 1] == 0) --zeros;
  auto ends = [&](int o) { return o == claimed || o >= zeros; };
  auto key_at = [&](int o) { return b + o + 2 + key_off; };
  // A record at o by its own bytes, whatever stands around it; its end, or 0.
  auto record = [&](int o) -> int {
    if (o + 2 > limit) return 0;
    const int length = Get16(b + o);
    if (length < shortest || length > longest || o + 2 + length > limit) return 0;
    if (unread[size_t(o + 2 + length)] != unread[size_t(o)]) return 0;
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
    const bool tail = p < limit && !ends(p);
    // Between the two damaged places, the records whose own bytes are whole, where the caller
    // tells them from any other bytes (KorvaSalvage::strong): from each place where one stands by
    // its own bytes, above the last taken and below the run to the end, a stretch of records that
    // follow one another.
    const bool strong = how && how->strong && how->strong(n.key, keys);
    for (int q = o + 1; strong && q < p;) {
      const int next = record(q);
      if (next && next <= p && (!last || KeyOrder(last, key_at(q), len) < 0) && (!tail || KeyOrder(key_at(q), key_at(p), len) < 0)) {
        found.records.push_back(q);
        last = key_at(q);
        q = next;
      } else {
        ++q;
      }
    }
    for (; p < limit && !ends(p); p = record(p)) found.records.push_back(p);
  }
  if (head) found.lost = std::max(0, count - (first ? 1 : 0) - int(found.records.size()));
  return found;
}

// Reads the block of length bytes at address into buffer: where it cannot be read whole (a file
// cut short inside it, a sector that cannot be read), 128 bytes at a time, and at the end of a
// file cut short as far as it goes; zero bytes stand where nothing could be read. unread[i]: how
// many bytes before offset i could not be. False when nothing of it could be read.
bool ReadWhatIsThere(KorvaRequest* raw, uint32_t address, uint8_t* buffer, int length, std::vector<int>& unread) {
  unread.assign(size_t(length) + 1, 0);
  if (KvReadRaw(raw, address, buffer, length)) return true;
  std::memset(buffer, 0, size_t(length));
  std::vector<uint8_t> missing(size_t(length), 0);
  bool any = false;
  for (int at = 0; at < length; at += kBlockUnit) {
    const int n = std::min(int(kBlockUnit), length - at);
    const uint32_t from = NextAddress(address, at);
    int got = KvReadRaw(raw, from, buffer + at, n) ? n : 0;
    if (got == 0 && KvBeyondEnd(raw, from, n)) {
      // The last bytes of a file cut short: as many as there are (between got and all).
      for (int most = n; most - got > 1;) {
        const int mid = (got + most) / 2;
        if (KvReadRaw(raw, from, buffer + at, mid))
          got = mid;
        else
          most = mid;
      }
      if (got > 0 && !KvReadRaw(raw, from, buffer + at, got)) got = 0;
    }
    std::memset(buffer + at + got, 0, size_t(n - got));
    std::fill(missing.begin() + at + got, missing.begin() + at + n, 1);
    any = any || got > 0;
  }
  for (int i = 0; i < length; ++i) unread[size_t(i) + 1] = unread[size_t(i)] + missing[size_t(i)];
  return any;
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

// The trees of the file as they stand: from each key's root, as the header names it, down through
// its sound key blocks to the data blocks, each with the range of keys by which its entry leads
// there. Key blocks that no tree holds (freed ones keep their bytes) are left out, and so are the
// data blocks below a damaged key block: their ranges are not known.
class Trees {
 public:
  struct Leaf {
    uint32_t address;
    int key;
    size_t low;   // offset of the entry's key in bytes_
    size_t high;  // offset of the bound above it; kNone when there is none
  };
  static constexpr size_t kNone = ~size_t(0);

  // A sound key block of the walk, under key with keys of len bytes.
  void Add(uint32_t address, int key, int level, const uint8_t* b, int size) {
    blocks_.push_back({address, key, level, bytes_.size()});
    bytes_.insert(bytes_.end(), b, b + size);
  }
  // Follows the trees of file s down from their roots; the leaves then stand in address order.
  void Grow(KorvaFile* s) {
    std::sort(blocks_.begin(), blocks_.end(),
              [](const Block& a, const Block& b) { return a.address != b.address ? a.address < b.address : a.key < b.key; });
    for (int key = 1; key <= KvKeyCount(s); ++key) {
      KvUseKey(s, key);
      Down(s, KvRoot(s), KvDepth(s), key, kNone);
    }
    std::sort(leaves_.begin(), leaves_.end(), [](const Leaf& a, const Leaf& b) { return a.address < b.address; });
  }
  // The one leaf that leads to the data block at address under key; null when none, or more
  // than one, does.
  const Leaf* Find(uint32_t address, int key) const {
    auto it = std::lower_bound(leaves_.begin(), leaves_.end(), address, [](const Leaf& l, uint32_t a) { return l.address < a; });
    if (it == leaves_.end() || it->address != address || it->key != key) return nullptr;
    return std::next(it) != leaves_.end() && std::next(it)->address == address ? nullptr : &*it;
  }
  const std::vector<Leaf>& Leaves() const { return leaves_; }
  const uint8_t* Bytes(size_t at) const { return at == kNone ? nullptr : &bytes_[at]; }

 private:
  struct Block {
    uint32_t address;
    int key, level;
    size_t at;
    bool followed = false;
  };
  Block* BlockAt(uint32_t address, int key, int level) {
    auto it = std::lower_bound(blocks_.begin(), blocks_.end(), address, [](const Block& b, uint32_t a) { return b.address < a; });
    for (; it != blocks_.end() && it->address == address; ++it)
      if (it->key == key && it->level == level) return &*it;
    return nullptr;
  }
  // A key block that a damaged tree names twice is followed once: a tree of its bytes never
  // grows past the blocks the file holds.
  void Down(KorvaFile* s, uint32_t address, int level, int key, size_t high) {
    Block* block = level >= 1 && level <= kMaxDepth ? BlockAt(address, key, level) : nullptr;
    if (!block || block->followed) return;
    block->followed = true;
    const int len = s->key_len, entry = len + 4;
    const uint8_t* b = &bytes_[block->at];
    const int count = Get16(b + kBlkCount);
    for (int i = 0; i < count; ++i) {
      const size_t at = block->at + size_t(kHeadSize + i * entry);
      const size_t above = i + 1 < count ? at + size_t(entry) : high;
      const uint32_t child = Get32(&bytes_[at] + len);
      if (level == 1)
        leaves_.push_back({child, key, at, above});
      else
        Down(s, child, level - 1, key, above);
    }
  }
  std::vector<Block> blocks_;
  std::vector<uint8_t> bytes_;
  std::vector<Leaf> leaves_;
};

// Records out of place (KvPlaces) held back until every record in place has been placed: then
// each goes where its key is free, and one whose key a record in place took is set aside.
class Later {
 public:
  // Keeps the record; false when the room for them is full (the record is then placed at once).
  bool Keep(int key, const uint8_t* record, int length) {
    if (bytes_.size() + size_t(length) > kRoom) return false;
    records_.push_back({key, bytes_.size(), length});
    bytes_.insert(bytes_.end(), record, record + length);
    return true;
  }
  template <class Place>
  bool Each(Place place) const {
    for (const Held& h : records_)
      if (!place(h.key, &bytes_[h.at], h.length)) return false;
    return true;
  }

 private:
  static constexpr size_t kRoom = size_t(16) << 20;
  struct Held {
    int key;
    size_t at;
    int length;
  };
  std::vector<Held> records_;
  std::vector<uint8_t> bytes_;
};

// Places the records of source s (read through raw) in target t, walking s's blocks end to end
// twice from the first that follows the list heads: once for its key blocks (Trees) and its
// damaged stretches, then for the records of its sound data blocks, those that stand in place
// first; then those found in the damaged data blocks that something sound names (ReadDamaged):
// an entry of the trees, which also gives the range of keys it holds; the link of a sound
// neighbour in its chain; or the place where creation put each key's first data block. Last the
// records out of place, where their keys are free; the others are set aside (how->aside). The
// records placed, or -1 (stopped by progress_hook, or the target could not be written).
int SalvageBlocks(KorvaFile* s, KorvaRequest* raw, KorvaFile* t, KorvaSalvage* how) {
  int placed = 0, step = 0;
  bool stopped = false;
  KorvaSalvage spare;
  KorvaSalvage& report = how ? *how : spare;
  report.keys.assign(size_t(KvKeyCount(s)) + 1, KorvaSalvage::Key{});
  // Inserts the record of length bytes at r under key; false when stopped. A record whose key
  // is taken is set aside when `aside`.
  auto place = [&](int key, const uint8_t* r, int length, bool mended, bool aside) {
    if (KvPassStopped(step++)) {
      stopped = true;
      return false;
    }
    if (s->key_table) db_select_key(t, key);
    KorvaSalvage::Key& k = report.keys[size_t(key)];
    if (db_insert(t, r, int16_t(length)) == 0) {
      ++placed;
      ++k.placed;
      if (mended) ++k.mended;
    } else if (aside && db_errclass == kvClassEngine && db_errdetail == kvExists) {
      if (report.aside.size() < KorvaSalvage::kAsideKept)
        report.aside.push_back({key, std::vector<uint8_t>(r, r + length)});
      else
        ++report.aside_lost;
    }
    return true;
  };
  Trees trees;
  Stretches damaged;
  bool walked = KvWalkBlocks(
      s, raw, [](uint32_t, const uint8_t*) { return true; },
      [&](uint32_t address, int level, const uint8_t* b) {
        if (level == 0)
          damaged.Add(address);
        else
          trees.Add(address, s->key_no, level, b, s->key_block);
      });
  if (!walked) return KvDamaged();
  trees.Grow(s);
  // The damaged data blocks that something sound names, by address.
  std::unordered_map<uint32_t, Named> named;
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
  if (!damaged.Empty()) {
    for (int key = 1; key <= KvKeyCount(s); ++key) {
      KvUseKey(s, key);
      name(KvFirstDataBlock(s, key), key, true);
    }
    for (const Trees::Leaf& leaf : trees.Leaves()) {
      KvUseKey(s, leaf.key);
      const uint8_t* low = trees.Bytes(leaf.low);
      Named* n = name(leaf.address, leaf.key, AllZero(low, size_t(s->key_len)));
      if (!n || n->ranged) continue;
      n->ranged = true;
      n->low.assign(low, low + s->key_len);
      if (const uint8_t* high = trees.Bytes(leaf.high)) {
        n->bounded = true;
        n->high.assign(high, high + s->key_len);
      }
    }
  }
  Later later;
  KvPlaces places;
  db_hold(t);
  walked = KvWalkBlocks(s, raw, [&](uint32_t address, const uint8_t* b) {
    const int key = s->key_no;
    for (const uint32_t link : {Get32(b + kDatPre), Get32(b + kDatNext)})
      if (link != 0 && link != kNoBlock) name(link, key, link == KvFirstDataBlock(s, key));
    const Trees::Leaf* leaf = trees.Find(address, key);
    bool ascending = true;
    KvDataBlockSane(s, b, &ascending);
    places.Find(s, b, !ascending, leaf ? trees.Bytes(leaf->low) : nullptr, leaf ? trees.Bytes(leaf->high) : nullptr);
    int off = kHeadSize;
    for (int i = 0; i < Get16(b + kBlkCount); ++i) {
      const uint8_t* r = b + off + 2;
      const int length = RecLen(b, off);
      if (!places.In(off) && later.Keep(key, r, length)) {
        if (KvPassStopped(step++)) return stopped = true, false;
      } else if (!place(key, r, length, false, true)) {
        return false;
      }
      off += 2 + length;
    }
    return true;
  });
  if (walked && !stopped && !named.empty()) {
    std::vector<const Named*> order;
    for (const auto& [address, n] : named) order.push_back(&n);
    std::sort(order.begin(), order.end(),
              [](const Named* a, const Named* b) { return AddressLinear(a->address) < AddressLinear(b->address); });
    std::vector<uint8_t> b(static_cast<size_t>(s->data_block));
    std::vector<int> unread;
    for (const Named* n : order) {
      if (!ReadWhatIsThere(raw, n->address, b.data(), s->data_block, unread)) continue;
      KvUseKey(s, n->key);
      const Found found = ReadDamaged(s, b.data(), *n, how, unread);
      KorvaSalvage::Key& k = report.keys[size_t(n->key)];
      ++report.damaged_blocks;
      if (found.lost < 0)
        ++k.headless;
      else
        k.lost += found.lost;
      bool going = true;
      for (size_t i = 0; going && i < found.records.size(); ++i)
        going = place(n->key, b.data() + found.records[i] + 2, RecLen(b.data(), found.records[i]), true, true);
      if (!going) break;
    }
  }
  if (walked && !stopped)
    later.Each([&](int key, const uint8_t* r, int length) { return place(key, r, length, false, true); });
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
