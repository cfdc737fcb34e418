// Records over data blocks: insert, delete, update, read and stepping under the current key.
//
// Within a data block records lie end to end after the head in ascending key order, and every key
// of a block is below every key of the next block. A changing operation always descends from the
// root, so the path above its data block is that block's chain of parents. A reading operation
// skips the descent when the record it read last has the key, or when the key lies in the range of
// keys that the last descent found leading to the same block.
#include <algorithm>
#include <cstring>
#include <vector>

#include "store/KorvaCore.h"
#include "store/KorvaReadBatch.h"

using namespace korva;

namespace {

// Where a key stands in one data block (offsets of records; -1 for none).
struct Scan {
  int result = -1;       // kKeyEqual, 0 when a greater record exists, -1 when every record is below
  int found = -1;        // the equal record
  int next = -1;         // the first record above the key
  int prev = kHeadSize;  // the last record below the key (the first record when none is)
  bool below = false;    // some record is below the key
  bool disorder = false;  // the block's keys do not all ascend: it is damaged (KvPlaces)
};

// A block whose records are all as short as a record can be (the key alone, as in the blocks of a
// pure index) has its records at fixed strides: found by halving instead of by walking. The sums
// tell such a block: with the key at the record's start no record is shorter than the key, so a
// used length of count keys means every record is one. The offsets stay inside the used bytes
// whatever the block holds.
Scan FixedSearch(const KorvaFile* f, const uint8_t* b, const uint8_t* key, int count, int from = 0) {
  const int stride = 2 + f->key_len;
  auto at = [stride](int i) { return kHeadSize + i * stride; };
  int lo = from, hi = count;
  // A key searched for after a record mostly belongs right behind it.
  if (from > 0 && (from == count || KeyOrder(RecKey(f, b, at(from)), key, f->key_len) >= 0)) hi = from;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    if (KeyOrder(RecKey(f, b, at(mid)), key, f->key_len) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  Scan s;
  s.below = lo > 0;
  s.prev = lo > 0 ? at(lo - 1) : kHeadSize;
  if (lo == count) return s;
  if (KeyOrder(RecKey(f, b, at(lo)), key, f->key_len) == 0) {
    s.result = kKeyEqual;
    s.found = at(lo);
    s.next = lo + 1 < count ? at(lo + 1) : -1;
  } else {
    s.result = 0;
    s.next = at(lo);
  }
  return s;
}

// A search stops at the record at off, the first not below the key (c: how its key compares with
// the key), `after` being where the record that follows it stands.
void StopAt(Scan& s, int off, int after, int end, int c) {
  if (c == 0) {
    s.result = kKeyEqual;
    s.found = off;
    s.next = after < end ? after : -1;
  } else {
    s.result = 0;
    s.next = off;
  }
}

// Where key stands among the records of block b that stand in place (KvPlaces), whose keys ascend.
Scan SearchPlaced(const KorvaFile* f, const uint8_t* b, const uint8_t* key, const KvPlaces& places) {
  Scan s;
  s.disorder = !places.All();
  const int end = UsedEnd(f, b), count = Get16(b + kBlkCount);
  int off = kHeadSize;
  for (int i = 0; i < count && off < end; ++i, off += 2 + RecLen(b, off)) {
    if (!places.In(off)) continue;
    const int c = KeyOrder(RecKey(f, b, off), key, f->key_len);
    if (c >= 0) {
      int after = off + 2 + RecLen(b, off);
      for (int k = i + 1; k < count && after < end && !places.In(after); ++k) after += 2 + RecLen(b, after);
      StopAt(s, off, after, end, c);
      return s;
    }
    s.prev = off;
    s.below = true;
  }
  return s;
}

// Where key stands in data page d. In a block whose keys do not all ascend only the records in
// every longest ascending run of them count (KvPlaces), and s.disorder is set: such a block is
// damaged, takes no write, and a key it does not show may be that of a record it holds.
Scan dat_search(const KorvaFile* f, const KorvaPage* d, const uint8_t* key) {
  const uint8_t* b = const_cast<KorvaPage*>(d)->data();
  if (d->disordered) {
    KvPlaces places;
    places.Find(f, b, true, nullptr, nullptr);
    Scan s = SearchPlaced(f, b, key, places);
    s.disorder = true;
    return s;
  }
  Scan s;
  const int end = UsedEnd(f, b), count = Get16(b + kBlkCount);
  if (f->key_off == 0 && count > 0 && end - kHeadSize == count * (2 + f->key_len)) return FixedSearch(f, b, key, count);
  PrefetchBytes(b + 64, b + end);
  int off = kHeadSize;
  for (int i = 0; i < count && off < end; ++i) {
    const int c = KeyOrder(RecKey(f, b, off), key, f->key_len);
    if (c >= 0) {
      StopAt(s, off, off + 2 + RecLen(b, off), end, c);
      return s;
    }
    s.prev = off;
    s.below = true;
    off += 2 + RecLen(b, off);
  }
  return s;
}

// As dat_search, for a key above the record at `after` (a record's offset in the block).
Scan SearchAfter(const KorvaFile* f, const KorvaPage* d, const uint8_t* key, int after) {
  if (d->disordered) return dat_search(f, d, key);
  const uint8_t* b = const_cast<KorvaPage*>(d)->data();
  const int end = UsedEnd(f, b), count = Get16(b + kBlkCount);
  const int stride = 2 + f->key_len;
  if (f->key_off == 0 && count > 0 && end - kHeadSize == count * stride)
    return FixedSearch(f, b, key, count, (after - kHeadSize) / stride + 1);
  Scan s;
  s.prev = after;
  s.below = true;
  for (int off = after + 2 + RecLen(b, after); off < end; off += 2 + RecLen(b, off)) {
    const int c = KeyOrder(RecKey(f, b, off), key, f->key_len);
    if (c >= 0) {
      StopAt(s, off, off + 2 + RecLen(b, off), end, c);
      return s;
    }
    s.prev = off;
  }
  return s;
}

bool IsZero(const uint8_t* key, int n) {
  for (int i = 0; i < n; ++i)
    if (key[i]) return false;
  return true;
}

bool IsSentinel(const uint8_t* b, int off) { return off == kHeadSize && Get32(b + kDatPre) == 0; }

int LastRecord(const KorvaFile* f, const uint8_t* b) {
  const int count = Get16(b + kBlkCount);
  int off = kHeadSize;
  for (int i = 1; i < count; ++i) off += 2 + RecLen(b, off);
  return off;
}

void ClearPosition(KorvaFile* f) { f->position_valid[size_t(f->key_no)] = 0; }

// Whether a key that data page d, where the key blocks lead it, does not hold lies in no other
// block either: where it would lie before d's first record or past its last, the block before or
// after (read only then) must hold no key on the wrong side of it. False when one does (the key
// blocks or the chain are damaged) or cannot be read.
bool MissConfirmed(KorvaFile* f, KorvaPage* d, const uint8_t* key) {
  const int len = f->key_len;
  const uint8_t* b = d->data();
  const bool before = KeyOrder(key, RecKey(f, b, kHeadSize), len) < 0;
  if (!before && KeyOrder(key, RecKey(f, b, LastRecord(f, b)), len) < 0) return true;
  const uint32_t neighbour = before ? Get32(b + kDatPre) : Get32(b + kDatNext);
  if (neighbour == 0 || neighbour == kNoBlock) return true;
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  KorvaPage* n = KvDataPage(f, neighbour, kAccessQuiet);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
  if (!n || Get16(n->data() + kBlkModified) != f->key_no) return false;
  const uint8_t* nb = n->data();
  return before ? KeyOrder(RecKey(f, nb, LastRecord(f, nb)), key, len) < 0 : KeyOrder(key, RecKey(f, nb, kHeadSize), len) < 0;
}

// Copies the record at off of the data block d at path[0] out and makes it the position (steps:
// the blocks the walk that reads it has stepped into so far).
int16_t CopyOut(KorvaFile* f, KorvaPage* d, int off, void* buffer, int steps = 0, bool placed = false) {
  const uint8_t* b = d->data();
  const int len = RecLen(b, off);
  std::memcpy(buffer, b + off + 2, size_t(len));
  std::memcpy(f->position(), RecKey(f, b, off), size_t(f->key_len));
  f->position_valid[size_t(f->key_no)] = 1;
  f->hints[f->key_no] = {f->path[0], off, steps, placed};
  d->hinted = true;
  return int16_t(len);
}

// True when the tree has not changed since the last descent under the current key led to the
// block at path[0], and key lies in the range of keys that lead there. Only path[0] is trusted:
// whoever changes the tree descends first.
bool InLastRange(const KorvaFile* f, const uint8_t* key) {
  const int len = f->key_len;
  return f->path_valid && f->range_known && f->range_address == f->path[0] &&
         KeyOrder(f->range_low, key, len) <= 0 && (f->range_open || KeyOrder(key, f->range_high, len) < 0);
}

// True when key lies in the range of a known leaf (KorvaFile::known) of the current key, which is
// then made the block of the last descent with its range.
bool InKnownLeaf(KorvaFile* f, const uint8_t* key) {
  const int len = f->key_len;
  if (KorvaFile::KnownLeaf* found = KvKnownLeaf(f, key)) {
    KorvaFile::KnownLeaf& k = *found;
    k.used = true;
    f->path[0] = f->range_address = k.address;
    f->path_valid = true;
    std::memcpy(f->range_low, k.low, size_t(len));
    if (!k.open) std::memcpy(f->range_high, k.high, size_t(len));
    f->range_open = k.open;
    f->range_known = true;
    return true;
  }
  return false;
}

// The data block that the last read-ahead found for key, made the current data block with its
// range; null when the read-ahead found none (or the block cannot be read: the descent will say).
KorvaPage* AheadLeaf(KorvaFile* f, const uint8_t* key) {
  if (!f->ahead_known || f->ahead_key != f->key_no) return nullptr;
  const size_t n = f->ahead_addresses.size(), len = size_t(f->key_len);
  for (size_t k = 0; k < n; ++k) {
    const size_t i = (f->ahead_next + k) % n;
    const uint8_t* low = &f->ahead_bounds[2 * i * len];
    if (KeyOrder(low, key, int(len)) > 0 || (!f->ahead_open[i] && KeyOrder(key, low + len, int(len)) >= 0)) continue;
    const int saved_class = db_errclass, saved_detail = db_errdetail;
    KorvaPage* d = KvDataPage(f, f->ahead_addresses[i]);
    if (!d) {
      db_errclass = saved_class;
      db_errdetail = saved_detail;
      return nullptr;
    }
    f->ahead_next = i + 1;
    f->path[0] = f->range_address = f->ahead_addresses[i];
    f->path_valid = true;
    std::memcpy(f->range_low, low, len);
    std::memcpy(f->range_high, low + len, len);
    f->range_open = f->ahead_open[i] != 0;
    f->range_known = true;
    return d;
  }
  return nullptr;
}

// Whether a whole record stands at offset at of data block b, and its key.
const uint8_t* KeyAt(const KorvaFile* f, const uint8_t* b, int at) {
  const int end = UsedEnd(f, b);
  if (at < kHeadSize || at + 2 > end || RecLen(b, at) < f->key_off + f->key_len || at + 2 + RecLen(b, at) > end)
    return nullptr;
  return RecKey(f, b, at);
}

// The data block where key belongs, found from the hint of the current key without the key
// blocks: the hinted block when the key is its hinted record's. When far is set (the key blocks
// failed), also when the key lies above that record and not above the block's last, or in the
// next block of the chain up to that block's last record. The blocks must have been last written
// under the current key and be linked both ways. Without far, only a block in memory is looked
// at: a hint costs a read of the disk only where no descent can lead. Null when neither holds the
// key.
KorvaPage* HintedLeaf(KorvaFile* f, const KorvaFile::Hint& hint, const uint8_t* key, Scan* s, bool far) {
  const int len = f->key_len;
  if (!far && !(f->recent && f->recent->address == hint.address) && !f->pages.Find(hint.address)) return nullptr;
  KorvaPage* d = KvDataPage(f, hint.address, kAccessQuiet);
  if (!d) return nullptr;
  const uint8_t* b = d->data();
  const uint8_t* hinted = KeyAt(f, b, hint.offset);
  if (Get16(b + kBlkModified) != f->key_no || !hinted) return nullptr;
  const int order = KeyOrder(key, hinted, len);
  if (order < 0 || (order > 0 && !far)) return nullptr;
  const int last = order > 0 ? LastRecord(f, b) : 0;
  const uint8_t* lastKey = order > 0 ? KeyAt(f, b, last) : nullptr;
  if (order == 0) {
    const int after = hint.offset + 2 + RecLen(b, hint.offset), end = UsedEnd(f, b);
    *s = Scan{kKeyEqual, hint.offset, after < end ? after : -1, kHeadSize, hint.offset != kHeadSize, d->disordered};
  } else if (lastKey && KeyOrder(key, lastKey, len) <= 0) {
    *s = SearchAfter(f, d, key, hint.offset);
  } else {
    // Above this block: in the next one when the key is not above its last record (below its
    // first, the key is in neither, and the step from here finds what follows it).
    const uint32_t next = Get32(b + kDatNext);
    if (next == kNoBlock || !lastKey) return nullptr;
    KorvaPage* n = KvDataPage(f, next, kAccessStep);
    if (!n) return nullptr;
    const uint8_t* nb = n->data();
    const uint8_t* first = KeyAt(f, nb, kHeadSize);
    const uint8_t* nextLast = KeyAt(f, nb, LastRecord(f, nb));
    if (Get16(nb + kBlkModified) != f->key_no || Get32(nb + kDatPre) != hint.address || !first || !nextLast ||
        KeyOrder(first, lastKey, len) <= 0 || KeyOrder(key, nextLast, len) > 0)
      return nullptr;
    if (KeyOrder(key, first, len) < 0) {
      *s = Scan{-1, -1, -1, last, true, d->disordered};
    } else {
      f->path[0] = next;
      f->path_valid = true;
      *s = dat_search(f, n, key);
      return n;
    }
  }
  f->path[0] = hint.address;
  f->path_valid = true;
  return d;
}

// How a read goes on when the key blocks cannot lead it and the record read last does not either:
// not at all, to the sound data block that spans its key (store/KorvaScan.cpp), or to that block
// or else the first one above the key (a step forward).
enum class PastDamage { kNo, kSpanning, kAbove };

// The data block that the blocks of the whole file, read end to end, give for key (PastDamage),
// made the current data block; null when there is none.
KorvaPage* ScannedLeaf(KorvaFile* f, const uint8_t* key, Scan* s, bool above) {
  uint32_t below, next;
  if (!KvScannedLeaf(f, key, &below, &next)) return nullptr;
  // The walk read the disk: a run's changes not yet written may have given a block to another
  // key since.
  auto take = [f](uint32_t address) -> KorvaPage* {
    KorvaPage* d = KvDataPage(f, address);
    if (d && Get16(d->data() + kBlkModified) != f->key_no) {
      KvDamaged();
      return nullptr;
    }
    return d;
  };
  KorvaPage* d = below != kNoBlock ? take(below) : nullptr;
  if (below != kNoBlock && !d) return nullptr;
  if (d) {
    // Past its last record the key lies in no block: in a block lost to the damage, or none.
    const uint8_t* last = KeyAt(f, d->data(), LastRecord(f, d->data()));
    if (!last || KeyOrder(key, last, f->key_len) > 0) d = nullptr;
  }
  if (!d && above && next != kNoBlock) d = take(next);
  if (!d) return nullptr;
  f->path[0] = d->address;
  f->path_valid = true;
  f->range_known = false;
  *s = dat_search(f, d, key);
  return d;
}

// The data block where key belongs, with the key's place in it (prev only when asked for). Without
// a descent when the record read last under the current key leads to it (HintedLeaf), the last
// descent's range holds it, or the last read-ahead found its block.
KorvaPage* LeafFor(KorvaFile* f, const uint8_t* key, Scan* s, bool need_prev, PastDamage past = PastDamage::kNo) {
  const KorvaFile::Hint hint = f->hints[f->key_no];
  // The hinted record's key is this key's position (CopyOut), unless the key's operations have
  // moved it since: a key other than the position is not looked for there.
  if (!need_prev && hint.address != 0 && KeyOrder(key, f->position(), f->key_len) == 0) {
    const int saved_class = db_errclass, saved_detail = db_errdetail;
    if (KorvaPage* d = HintedLeaf(f, hint, key, s, false)) return d;
    db_errclass = saved_class;
    db_errdetail = saved_detail;
  }
  if (f->path_valid && InLastRange(f, key)) {
    const int saved_class = db_errclass, saved_detail = db_errdetail;
    if (KorvaPage* d = KvDataPage(f, f->path[0])) {
      *s = dat_search(f, d, key);
      return d;
    }
    db_errclass = saved_class;
    db_errdetail = saved_detail;
  }
  if (KorvaPage* d = AheadLeaf(f, key)) {
    *s = dat_search(f, d, key);
    return d;
  }
  if (db_descend(f, key) < 0) {
    // Key blocks that cannot be read: the chain from the block read last may still lead there,
    // and else the data blocks of the whole file.
    if (need_prev || db_errclass != kvClassEngine || db_errdetail != kvInconsistent) return nullptr;
    const int saved_class = db_errclass, saved_detail = db_errdetail;
    KorvaPage* d = hint.address != 0 ? HintedLeaf(f, hint, key, s, true) : nullptr;
    if (!d && past != PastDamage::kNo) d = ScannedLeaf(f, key, s, past == PastDamage::kAbove);
    // Found past the damage: the report keeps it (store/KorvaEngine.h).
    db_errclass = saved_class;
    db_errdetail = saved_detail;
    return d;
  }
  KorvaPage* d = KvDataPage(f, f->path[0]);
  if (d) *s = dat_search(f, d, key);
  return d;
}

// Blocks read ahead of a walk along the chain, at most.
constexpr int kChainAhead = 32;

// Before a walk steps into the next data block, when the cache does not hold it: reads it
// together with the count - 1 blocks that follow it under the same level-1 key block, in one
// batch (KvLoadPages), since the walk will ask for them one after another. Their addresses come
// from that key block, found by key (a key of the block the walk leaves). Reads nothing when the
// key blocks say another block follows than the chain does, or cannot be read.
void ReadAheadChain(KorvaFile* f, const uint8_t* key, uint32_t next, int count) {
  if ((f->recent && f->recent->address == next) || f->pages.Find(next) || !KvBatchReads()) return;
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  uint32_t path[kMaxDepth + 1] = {};
  uint32_t address;
  const uint8_t *low, *high;
  if (key_leaf(f, key, &address, &low, &high, path) < 0 || address != f->path[0]) {
    db_errclass = saved_class;
    db_errdetail = saved_detail;
    return;
  }
  const int entry = f->key_len + 4;
  KorvaPage* parent = f->pages.Find(path[1]);
  if (!parent) return;
  const uint8_t* end = parent->data() + kHeadSize + Get16(parent->data() + kBlkCount) * entry;
  uint32_t ahead[kChainAhead];
  int n = 0;
  for (const uint8_t* e = low + entry; e < end && n < std::min(count, kChainAhead); e += entry)
    ahead[n++] = Get32(e + f->key_len);
  if (n > 0 && ahead[0] == next) KvLoadPages(f, ahead, n, f->data_block, true);
}

// What a step knows of where a data block stands: the range of keys [low, high) by which the key
// blocks lead to it (open: no high bound), or that they lead to it by none of its keys (unplaced:
// an orphan of a damaged tree, every record of it out of place), or nothing (its key blocks
// cannot be read).
struct Range {
  enum State { kUnknown, kKnown, kUnplaced } state = kUnknown;
  bool open = false;
  uint8_t low[kMaxKeyLen], high[kMaxKeyLen];
  const uint8_t* Low() const { return state == kKnown ? low : nullptr; }
  const uint8_t* High() const { return state == kKnown && !open ? high : nullptr; }
  void Take(const KorvaFile* f, const uint8_t* from, const uint8_t* to) {
    state = kKnown;
    std::memcpy(low, from, size_t(f->key_len));
    open = !to;
    if (to) std::memcpy(high, to, size_t(f->key_len));
  }
  void From(const KorvaFile* f, const Range& r) {
    state = r.state;
    if (state == kKnown) Take(f, r.low, r.open ? nullptr : r.high);
  }
};

// Whether the key blocks can be read to the end for key; when they can, where they lead it
// (*address) and the range of the block there. A failure leaves the error report as it was and
// sets *damaged. by_route: one of the keys a walk asks for one after another (key_leaf).
bool LeafOf(KorvaFile* f, const uint8_t* key, uint32_t* address, Range* range, bool* damaged, bool by_route = false) {
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  const uint8_t *low, *high;
  if (key_leaf(f, key, address, &low, &high, nullptr, by_route) < 0) {
    *damaged = *damaged || (db_errclass == kvClassEngine && db_errdetail == kvInconsistent);
    db_errclass = saved_class;
    db_errdetail = saved_detail;
    return false;
  }
  range->Take(f, low, high);
  return true;
}

// The range of data page d: the last descent's when it led there; else the one the key blocks
// give for the first of key (the key that led a read there), the block's first and its last
// record's key that they lead to d by.
// Filled in place: a range is a few hundred bytes, and every look-up asks for one.
void RangeOf(KorvaFile* f, KorvaPage* d, const uint8_t* key, bool* damaged, Range* r) {
  if (f->range_known && f->range_address == d->address) {
    r->Take(f, f->range_low, f->range_open ? nullptr : f->range_high);
    return;
  }
  const uint8_t* b = d->data();
  const uint8_t* keys[] = {key, RecKey(f, b, kHeadSize), RecKey(f, b, LastRecord(f, b))};
  for (const uint8_t* k : keys) {
    uint32_t address;
    if (!LeafOf(f, k, &address, r, damaged)) {
      r->state = Range::kUnknown;
      return;
    }
    if (address == d->address) return;
  }
  r->state = Range::kUnplaced;
}

// Where a step goes on from: the key, and its own record's offset in its block (-1 when the block
// holds no record of the key).
struct StepFrom {
  const uint8_t* key;
  int at;
};

// Whether a step from `at` goes on along the chain into block n, where the key blocks cannot say
// what n holds: its first record lies above the key, or its second does (the first standing out of
// order). Else the chain is damaged.
bool GoesOn(const KorvaFile* f, const uint8_t* n, const StepFrom& at) {
  if (KeyOrder(RecKey(f, n, kHeadSize), at.key, f->key_len) > 0) return true;
  const int after = kHeadSize + 2 + RecLen(n, kHeadSize);
  return after < UsedEnd(f, n) && KeyOrder(RecKey(f, n, after), at.key, f->key_len) > 0;
}

// The next block of the chain, for a walk that has stepped into `steps` blocks: one that has gone on
// through a few reads ahead, more the longer it goes; a look-up that steps over a block's end once
// reads only the block it needs.
KorvaPage* ChainPage(KorvaFile* f, const uint8_t* key, uint32_t next, int steps) {
  if (steps >= 3) ReadAheadChain(f, key, next, 2 << std::min(steps - 3, 4));
  return KvDataPage(f, next, kAccessStep);
}

// Where the key blocks cannot give a block's range: whether the record at off, the last of page
// d, lies at or above the first record of the next block of the chain while that lies above the
// key, out of order at the end of its block. The next block is looked at when it is in memory, or
// when the step goes on from a record of this block (a walk, which reads the next block at its
// next step anyway; read ahead as that step would): a look-up's step reads no block more.
bool AboveNextBlock(KorvaFile* f, KorvaPage* d, int off, const StepFrom& at, int steps) {
  const uint8_t* b = d->data();
  const uint32_t next = Get32(b + kDatNext);
  if (next == kNoBlock || off + 2 + RecLen(b, off) < UsedEnd(f, b)) return false;
  if (at.at < 0 && !(f->recent && f->recent->address == next) && !f->pages.Find(next)) return false;
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  KorvaPage* n = ChainPage(f, at.key, next, steps + 1);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
  f->recent = d;  // the page the step goes on in
  if (!n || Get32(n->data() + kDatPre) == 0) return false;
  const int len = f->key_len;
  const uint8_t* first = RecKey(f, n->data(), kHeadSize);
  return KeyOrder(first, at.key, len) > 0 && KeyOrder(RecKey(f, b, off), first, len) >= 0;
}

// StepForward past its quick steps: the record at `first` of page d, where the key's search s
// landed, or the first after it that stands in place, in this block or the blocks after it.
[[gnu::noinline]] int16_t StepChecked(KorvaFile* f, const uint8_t* key, KorvaPage* d, const Scan& s, int first,
                                      int steps, bool hinted, bool placed, bool damaged, bool inclusive,
                                      void* buffer) {
  const int len = f->key_len;
  const uint8_t* b = d->data();
  const StepFrom at{key, s.result == kKeyEqual ? s.found : -1};
  Range range;
  bool ranged = false, sorted = false;
  KvPlaces places;
  if (!placed) {
    RangeOf(f, d, key, &damaged, &range);
    ranged = true;
    // A walk goes on through the block: whether all of it stands in place is found once, and
    // its next steps ask no more (a look-up checks only the record it lands on).
    if (hinted && !d->disordered && range.state == Range::kKnown) {
      places.Find(f, b, false, range.Low(), range.High());
      sorted = true;
      placed = places.All();
    }
  }
  auto in_place = [&](int o) {
    if (placed) return true;
    if (range.state == Range::kUnplaced) return false;
    if (d->disordered) {
      if (!sorted) places.Find(f, b, true, range.Low(), range.High());
      sorted = true;
      return places.In(o);
    }
    if (range.state != Range::kKnown) return true;
    const uint8_t* k = RecKey(f, b, o);
    return KeyOrder(k, range.low, len) >= 0 && (range.open || KeyOrder(k, range.high, len) < 0);
  };
  int off = first;
  bool landing = true;
  for (;;) {
    if (off >= UsedEnd(f, b)) {
      uint32_t next = Get32(b + kDatNext);
      if (!ranged) {
        RangeOf(f, d, key, &damaged, &range);
        ranged = true;
      }
      Range ahead;
      if (range.state == Range::kKnown) {
        if (range.open) return next == kNoBlock ? KvRefuse(kvNoNext) : KvDamaged();
        uint32_t address;
        if (LeafOf(f, range.high, &address, &ahead, &damaged, true) && address != next) return KvDamaged();
      }
      if (next == kNoBlock) return KvRefuse(kvNoNext);
      d = ChainPage(f, key, next, ++steps);
      if (!d) return -1;
      b = d->data();
      // A chain that does not go on upwards is damaged (and would walk in circles).
      if (Get32(b + kDatPre) == 0 || (ahead.state != Range::kKnown && !GoesOn(f, b, at))) return KvDamaged();
      f->path[0] = next;
      if (ahead.state == Range::kKnown) {
        f->path_valid = true;
        f->range_address = next;
        std::memcpy(f->range_low, ahead.low, size_t(len));
        f->range_open = ahead.open;
        if (!ahead.open) std::memcpy(f->range_high, ahead.high, size_t(len));
        f->range_known = true;
      }
      range.From(f, ahead);
      // Whether the block stands in place reads the length of each record in turn: its lines are
      // asked for at once rather than one after another.
      PrefetchBytes(b + kHeadSize, b + UsedEnd(f, b));
      places.Find(f, b, d->disordered, range.Low(), range.High());
      sorted = true;
      placed = range.state == Range::kKnown && places.All();
      off = kHeadSize;
      landing = false;
      // A walk asks for the block after this one a few records from now.
      if (Get32(b + kDatNext) != kNoBlock) f->pages.Prefetch(Get32(b + kDatNext));
      continue;
    }
    if (IsSentinel(b, off)) {
      off += 2 + RecLen(b, off);
      continue;
    }
    const int order = KeyOrder(RecKey(f, b, off), key, len);
    if (in_place(off) && (order > 0 || (order == 0 && inclusive && landing && off == s.found)) &&
        (range.state == Range::kKnown || !AboveNextBlock(f, d, off, at, steps)))
      break;
    ++db_passed;  // also when no record follows
    off += 2 + RecLen(b, off);
  }
  const int16_t length = CopyOut(f, d, off, buffer, steps, placed);
  if (damaged) KvDamaged();
  return length;
}

// The first record above key (at or above with inclusive), moving into the next block when the
// key's block has none. A record is given only where it stands in place (KvPlaces: inside the range
// by which the key blocks lead to its block, and in order among its neighbours); the others are
// passed over and counted (db_passed). The next block is the one the key blocks lead to from the
// block's high bound, which must be the one the chain goes on to; only where the key blocks cannot
// be read does the step follow the chain alone, passing over what stands out of order along it.
int16_t StepForward(KorvaFile* f, const uint8_t* from, void* buffer, bool inclusive) {
  uint8_t key[kMaxKeyLen];  // the caller's key may lie in the buffer the record goes to
  const int len = f->key_len;
  std::memcpy(key, from, size_t(len));
  const KorvaFile::Hint hint = f->hints[f->key_no];
  Scan s;
  KorvaPage* d = LeafFor(f, key, &s, false, PastDamage::kAbove);
  if (!d) return -1;
  // Damage the step goes past stays in the report of its answer (store/KorvaEngine.h).
  bool damaged = db_errclass == kvClassEngine && db_errdetail == kvInconsistent;
  // A walk goes on from the block of the record it read last.
  const bool hinted = f->path[0] == hint.address && s.result == kKeyEqual && s.found == hint.offset;
  int steps = hinted ? hint.steps : 0;
  const uint8_t* b = d->data();
  // Whether every record of the block stands in place (as the walk found it before, or found as
  // it stepped into the block); else the block's range, and in a block whose keys do not all
  // ascend the records in place, found when first asked for.
  const bool placed = hinted && hint.placed;
  // The record the step lands on: after the key's own, or where the key would stand.
  const int first = s.result == kKeyEqual ? (inclusive ? s.found : s.found + 2 + RecLen(b, s.found))
                                          : (s.below ? s.prev + 2 + RecLen(b, s.prev) : kHeadSize);
  // The common steps take it at once: a walk's next record in a block that stands in place, and a
  // look-up's record in a block whose keys ascend, inside the range by which the last descent led
  // to it.
  if (first < UsedEnd(f, b) && !IsSentinel(b, first)) {
    bool in_place = placed;
    if (!placed && !hinted && !d->disordered && f->range_known && f->range_address == d->address) {
      const uint8_t* k = RecKey(f, b, first);
      const int order = KeyOrder(k, key, len);
      in_place = (order > 0 || (order == 0 && inclusive && first == s.found)) && KeyOrder(k, f->range_low, len) >= 0 &&
                 (f->range_open || KeyOrder(k, f->range_high, len) < 0);
    }
    if (in_place) {
      const int16_t length = CopyOut(f, d, first, buffer, steps, placed);
      if (damaged) KvDamaged();
      return length;
    }
  }
  return StepChecked(f, key, d, s, first, steps, hinted, placed, damaged, inclusive, buffer);
}

// The last record below key (at or below with inclusive), moving into the previous block when the
// key's block has none. The sentinel is never a record.
int16_t StepBack(KorvaFile* f, const uint8_t* from, void* buffer, bool inclusive) {
  uint8_t key[kMaxKeyLen];
  std::memcpy(key, from, size_t(f->key_len));
  Scan s;
  KorvaPage* d = LeafFor(f, key, &s, true);
  if (!d) return -1;
  const uint8_t* b = d->data();
  int off = -1;
  if (inclusive && s.result == kKeyEqual)
    off = s.found;
  else if (s.below)
    off = s.prev;
  if (off < 0) {
    const uint32_t pre = Get32(b + kDatPre);
    if (pre == 0) return KvRefuse(kvNoPrev);
    d = KvDataPage(f, pre, kAccessStep);
    if (!d) return -1;
    b = d->data();
    off = LastRecord(f, b);
    if (!IsSentinel(b, off) && KeyOrder(RecKey(f, b, off), key, f->key_len) >= 0) return KvDamaged();
    f->path[0] = pre;
  }
  if (IsSentinel(b, off) || RecLen(b, off) == 0) return KvRefuse(kvNoPrev);
  return CopyOut(f, d, off, buffer);
}

// Splits the current data block d before an insert of key: mode 1 in halves, mode 2 giving up
// only its last record. The path must be redone afterwards.
int16_t dat_split(KorvaFile* f, int mode, KorvaPage* d, const uint8_t* key) {
  uint8_t* b = d->data();
  const int count = Get16(b + kBlkCount), end = UsedEnd(f, b), size = f->data_block;
  if (count < 2) return KvDamaged();
  int keep = count - 1;
  if (mode == 1) {
    const int middle = kHeadSize + (size - kHeadSize) / 2;
    int off = kHeadSize;
    keep = 0;
    while (keep < count && off + 2 + RecLen(b, off) <= middle) {
      off += 2 + RecLen(b, off);
      ++keep;
    }
    if (keep < count && KeyOrder(RecKey(f, b, off), key, f->key_len) < 0) ++keep;
  }
  keep = std::clamp(keep, 1, count - 1);
  int cut = kHeadSize;
  for (int i = 0; i < keep; ++i) cut += 2 + RecLen(b, cut);

  const uint32_t self = f->path[0], old_next = Get32(b + kDatNext);
  const uint32_t address = get_blk(f, 0);
  if (address == kNoBlock) return -1;
  KorvaPage* right = KvNewPage(f, address, size);
  if (!right) return -1;
  uint8_t* r = right->data();
  Put16(r + kBlkModified, unsigned(f->key_no));
  Put16(r + kBlkCount, unsigned(count - keep));
  Put16(r + kBlkFree, unsigned(size - kHeadSize - (end - cut)));
  Put32(r + kDatPre, self);
  Put32(r + kDatNext, old_next);
  std::memcpy(r + kHeadSize, b + cut, size_t(end - cut));
  right->checked = kCheckedData;
  right->checked_key = f->key_no;

  KvTouch(f, d);
  Put16(b + kBlkCount, unsigned(keep));
  Put16(b + kBlkFree, unsigned(size - cut));
  Put32(b + kDatNext, address);
  std::memset(b + cut, 0, size_t(end - cut));

  if (key_insert(mode, f, 1, RecKey(f, r, kHeadSize), address) < 0) return -1;
  if (old_next != kNoBlock) {
    KorvaPage* after = KvDataPage(f, old_next);
    if (!after) return -1;
    if (Get32(after->data() + kDatPre) != self) return KvDamaged();
    KvTouch(f, after);
    Put32(after->data() + kDatPre, address);
  }
  f->path_valid = false;
  f->insert_known = false;
  return 0;
}

int16_t dat_insert(KorvaFile* f, int mode, const uint8_t* record, int len) {
  const uint8_t* key = record + f->key_off;
  if (len < f->key_off + f->key_len || len > RecordCap(f->data_block)) return KvRefuse(kvBadLength);
  if (IsZero(key, f->key_len)) return KvRefuse(kvZeroKey);
  // Each split moves at least one record out of the block the key goes to. The first try may take
  // the block of the last descent (a look-up just before the insert of what it did not find); a
  // split changes the block's parents, so it always follows a descent of this insert. A block that
  // an earlier descent of the same key led to is known as well (KorvaFile::known).
  for (int splits = 0, tries = 0;; ++tries) {
    const bool shortcut = tries == 0 && (InLastRange(f, key) || InKnownLeaf(f, key));
    if (!shortcut) {
      if (db_descend(f, key) < 0) return -1;
      KvNoteLeaf(f, f->range_address, f->range_low, f->range_open ? nullptr : f->range_high);
    }
    KorvaPage* d = KvDataPage(f, f->path[0]);
    if (!d) return -1;
    uint8_t* b = d->data();
    const bool after = f->insert_known && f->insert_address == f->path[0] &&
                       KeyOrder(RecKey(f, b, f->insert_offset), key, f->key_len) < 0;
    const Scan s = after ? SearchAfter(f, d, key, f->insert_offset) : dat_search(f, d, key);
    // A block whose keys are out of order is damaged: nothing more is written into it.
    if (s.disorder) return KvDamaged();
    if (s.result == kKeyEqual) return KvRefuse(kvExists);
    if (Get16(b + kBlkFree) < len + f->key_len + 2) {
      if (shortcut) continue;
      if (splits++ > Get16(b + kBlkCount) + 1) return KvDamaged();
      if (dat_split(f, mode, d, key) < 0) return -1;
      continue;
    }
    const int end = UsedEnd(f, b), at = s.next >= 0 ? s.next : end;
    // Every caller ends its operation with this insert: what follows cannot fail.
    KvSettle(f);
    KvTouch(f, d);
    std::memmove(b + at + 2 + len, b + at, size_t(end - at));
    Put16(b + at, unsigned(len));
    std::memcpy(b + at + 2, record, size_t(len));
    Put16(b + kBlkFree, unsigned(Get16(b + kBlkFree) - (len + 2)));
    Put16(b + kBlkCount, unsigned(Get16(b + kBlkCount) + 1));
    KvCountRecord(f, 1);
    std::memcpy(f->position(), key, size_t(f->key_len));
    f->position_valid[size_t(f->key_no)] = 1;
    f->insert_known = true;
    f->insert_address = f->path[0];
    f->insert_offset = at;
    return 0;
  }
}

// Records of a sorted list merged into the data block where the first of them belongs: that
// record and those after it that ascend and lie below the block's high bound, as many as the
// block and kMostNewBlocks more blocks take. A record whose key the block (or the list before it)
// holds already is passed over. The merged records are laid out in the block and, when they do not
// fit, in new blocks linked after it: filled whole when the block is the last of the chain (the
// list goes on past it), else evenly. *taken: how many records of the list the merge settled.
constexpr int kMostNewBlocks = 16;

int16_t MergeIntoLeaf(KorvaFile* f, const uint8_t* recs, int n, int len, int* taken) {
  const int klen = f->key_len, koff = f->key_off, room = f->data_block - kHeadSize;
  auto key = [&](int i) { return recs + size_t(i) * size_t(len) + size_t(koff); };
  if (len < koff + klen || len > RecordCap(f->data_block)) return KvRefuse(kvBadLength);
  if (IsZero(key(0), klen)) return KvRefuse(kvZeroKey);
  bool descended = false;
  if (!InLastRange(f, key(0)) && !InKnownLeaf(f, key(0))) {
    if (db_descend(f, key(0)) < 0) return -1;
    KvNoteLeaf(f, f->range_address, f->range_low, f->range_open ? nullptr : f->range_high);
    descended = true;
  }
  const uint32_t self = f->path[0];
  KorvaPage* d = KvDataPage(f, self);
  if (!d) return -1;
  const bool open = f->range_open;
  uint8_t high[kMaxKeyLen];
  if (!open) std::memcpy(high, f->range_high, size_t(klen));
  const uint8_t* b = d->data();
  const int end = UsedEnd(f, b);
  // The group: ascending, below the high bound, and few enough for the blocks a merge may fill.
  const int most = std::max(1, ((kMostNewBlocks + 1) * room / 2 - (end - kHeadSize)) / (len + 2));
  int m = 1;
  while (m < n && m < most && KeyOrder(key(m), key(m - 1), klen) >= 0 && (open || KeyOrder(key(m), high, klen) < 0)) ++m;
  // Merged: offsets of the records in order, each either in the block or in the list.
  // Kept from call to call: every merge needs them, and the block cache's pages come and go
  // between them.
  static thread_local std::vector<uint8_t> out;
  static thread_local std::vector<int> starts;
  // Room for all of them at once (the vectors only grow): the records are then laid out without a
  // check of room each.
  const size_t most_bytes = size_t(end - kHeadSize) + size_t(m) * size_t(len + 2);
  const size_t most_records = size_t(Get16(b + kBlkCount) + m);
  if (out.size() < most_bytes) out.resize(most_bytes);
  if (starts.size() < most_records) starts.resize(most_records);
  uint8_t* at = out.data();
  int* start = starts.data();
  int added = 0, off = kHeadSize, i = 0;
  const uint8_t* last = nullptr;  // the key placed last
  auto place = [&](const uint8_t* record, int length) {
    *start++ = int(at - out.data());
    at[0] = uint8_t(length >> 8);
    at[1] = uint8_t(length);
    std::memcpy(at + 2, record, size_t(length));
    at += 2 + length;
  };
  while (off < end || i < m) {
    const int order = off >= end ? 1 : i >= m ? -1 : KeyOrder(RecKey(f, b, off), key(i), klen);
    if (order <= 0) {
      place(b + off + 2, RecLen(b, off));
      last = RecKey(f, b, off);
      off += 2 + RecLen(b, off);
      if (order == 0) ++i;  // there already
    } else {
      if (!last || KeyOrder(last, key(i), klen) != 0) {
        place(key(i) - koff, len);
        ++added;
      }
      last = key(i);
      ++i;
    }
  }
  const int total = int(at - out.data()), placed = int(start - starts.data());
  *taken = m;
  // The key of the list's last record merged here becomes the position, once the merge stands.
  auto settled = [&] {
    std::memcpy(f->position(), key(m - 1), size_t(klen));
    f->position_valid[size_t(f->key_no)] = 1;
    return int16_t(0);
  };
  if (added == 0) return settled();
  // A block keeps the slack of a key, as an insert leaves it.
  const int usable = room - klen;
  if (total <= usable) {
    // Nothing that follows can fail.
    KvSettle(f);
    KvTouch(f, d);
    uint8_t* w = d->data();
    std::memcpy(w + kHeadSize, out.data(), size_t(total));
    Put16(w + kBlkCount, unsigned(placed));
    Put16(w + kBlkFree, unsigned(room - total));
    KvCountRecord(f, added);
    if (added > 1) KvBumpCounter(f, uint32_t(added - 1));
  } else {
    // New blocks go into the tree under the leaf's parents: the path must be this descent's.
    if (!descended) {
      if (db_descend(f, key(0)) < 0) return -1;
      if (f->path[0] != self) return KvDamaged();
      d = KvDataPage(f, self);
      if (!d) return -1;
    }
    // Where each block's records start in out.
    std::vector<int> cuts{0};
    const int blocks = (total + usable - 1) / usable;
    const int target = open ? usable : (total + blocks - 1) / blocks;
    for (int k = 0, filled = 0; k < placed; ++k) {
      const int size = (k + 1 < placed ? starts[size_t(k) + 1] : total) - starts[size_t(k)];
      if (filled > 0 && filled + size > target) {
        cuts.push_back(k);
        filled = 0;
      }
      filled += size;
    }
    const uint32_t old_next = Get32(d->data() + kDatNext);
    KorvaPage* after = nullptr;
    if (old_next != kNoBlock) {
      after = KvDataPage(f, old_next);
      if (!after) return -1;
      if (Get32(after->data() + kDatPre) != self) return KvDamaged();
    }
    std::vector<uint32_t> addresses{self};
    for (size_t c = 1; c < cuts.size(); ++c) {
      const uint32_t a = get_blk(f, 0);
      if (a == kNoBlock) return -1;
      addresses.push_back(a);
    }
    for (size_t c = 0; c < cuts.size(); ++c) {
      const int from = starts[size_t(cuts[c])];
      const int to = c + 1 < cuts.size() ? starts[size_t(cuts[c + 1])] : total;
      const int count = (c + 1 < cuts.size() ? cuts[c + 1] : placed) - cuts[c];
      KorvaPage* p = c == 0 ? d : KvNewPage(f, addresses[c], f->data_block);
      if (!p) return -1;
      if (c == 0) KvTouch(f, p);
      uint8_t* w = p->data();
      if (c > 0) {
        Put32(w + kDatPre, addresses[c - 1]);
        p->checked = kCheckedData;
        p->checked_key = f->key_no;
      }
      Put16(w + kBlkModified, unsigned(f->key_no));
      Put16(w + kBlkCount, unsigned(count));
      Put16(w + kBlkFree, unsigned(room - (to - from)));
      Put32(w + kDatNext, c + 1 < cuts.size() ? addresses[c + 1] : old_next);
      std::memcpy(w + kHeadSize, out.data() + from, size_t(to - from));
      std::memset(w + kHeadSize + (to - from), 0, size_t(room - (to - from)));
    }
    if (after) {
      KvTouch(f, after);
      Put32(after->data() + kDatPre, addresses.back());
    }
    for (size_t c = 1; c < cuts.size(); ++c) {
      const uint8_t* first = out.data() + starts[size_t(cuts[c])] + 2 + koff;
      if (key_insert(open ? 2 : 1, f, 1, first, addresses[c]) < 0) return -1;
    }
    KvCountRecord(f, added);
    if (added > 1) KvBumpCounter(f, uint32_t(added - 1));
    f->path_valid = false;
  }
  f->insert_known = false;
  return settled();
}

// Moves the records of the current data block into its predecessor when they fit there and the
// block is less than half full; the emptied block leaves the chain and the tree.
int16_t MergeIntoPrevious(KorvaFile* f) {
  KorvaPage* d = KvDataPage(f, f->path[0]);
  if (!d) return -1;
  const uint8_t* b = d->data();
  const int size = f->data_block, free = Get16(b + kBlkFree);
  const uint32_t pre = Get32(b + kDatPre);
  if (pre == 0 || free <= (size - kHeadSize) / 2) return 0;
  KorvaPage* p = KvDataPage(f, pre);
  if (!p) return -1;
  const int used = size - kHeadSize - free;
  if (used >= Get16(p->data() + kBlkFree)) return 0;
  const int count = Get16(b + kBlkCount);
  const std::vector<uint8_t> moved(b + kHeadSize, b + kHeadSize + used);
  uint8_t first[kMaxKeyLen], own[kMaxKeyLen];
  std::memcpy(first, RecKey(f, p->data(), kHeadSize), size_t(f->key_len));
  std::memcpy(own, RecKey(f, b, kHeadSize), size_t(f->key_len));
  if (key_delete(f, 1, own, nullptr) < 0) return -1;
  if (db_descend(f, first) < 0) return -1;
  if (f->path[0] != pre) return KvDamaged();
  p = KvDataPage(f, pre);
  if (!p) return -1;
  uint8_t* q = p->data();
  const int end = UsedEnd(f, q);
  KvTouch(f, p);
  std::memcpy(q + end, moved.data(), moved.size());
  Put16(q + kBlkCount, unsigned(Get16(q + kBlkCount) + count));
  Put16(q + kBlkFree, unsigned(Get16(q + kBlkFree) - used));
  KvBumpCounter(f);
  return 0;
}

// The data block holding the record with exactly key, found by descent (the path is then its
// parents), with the key's place in s; null with kvNotFound when there is no such record.
KorvaPage* FindExact(KorvaFile* f, const uint8_t* key, Scan* s) {
  if (IsZero(key, f->key_len)) {
    KvRefuse(kvNotFound);
    return nullptr;
  }
  if (db_descend(f, key) < 0) return nullptr;
  KorvaPage* d = KvDataPage(f, f->path[0]);
  if (!d) return nullptr;
  *s = dat_search(f, d, key);
  if (s->disorder || (s->result != kKeyEqual && !MissConfirmed(f, d, key))) {
    KvDamaged();
    return nullptr;
  }
  if (s->result == kKeyEqual) return d;
  KvRefuse(kvNotFound);
  return nullptr;
}

int16_t dat_delete(KorvaFile* f, const uint8_t* key) {
  Scan s;
  KorvaPage* d = FindExact(f, key, &s);
  if (!d) return -1;
  uint8_t* b = d->data();
  const int off = s.found, len = RecLen(b, off);
  if (off == kHeadSize) {
    if (Get16(b + kBlkCount) == 1) {
      if (key_delete(f, 1, key, nullptr) < 0) return -1;
      KvCountRecord(f, -1);
      return 0;
    }
    if (key_delete(f, 1, key, RecKey(f, b, off + 2 + len)) < 0) return -1;
  }
  const int end = UsedEnd(f, b);
  KvTouch(f, d);
  std::memmove(b + off, b + off + 2 + len, size_t(end - off - 2 - len));
  std::memset(b + end - 2 - len, 0, size_t(len + 2));
  Put16(b + kBlkFree, unsigned(Get16(b + kBlkFree) + len + 2));
  Put16(b + kBlkCount, unsigned(Get16(b + kBlkCount) - 1));
  KvCountRecord(f, -1);
  // A merge that fails is taken back alone: the delete stands.
  const size_t mark = KvSavepoint(f);
  if (MergeIntoPrevious(f) < 0) {
    KvRollback(f, mark);
    KvStartReport();
  }
  return 0;
}

// Deletes the records of a sorted list of keys (each stride bytes apart) that lie in the data
// block where the first of them belongs: that key and those after it that ascend and lie below
// the block's high bound. The block is compacted once, its first key in the tree replaced once (or
// the block taken out when nothing is left), and a block left less than half full merged into its
// predecessor as a delete does. found[i]: whether key i had a record. *taken: how many keys of the
// list were settled.
int16_t DeleteFromLeaf(KorvaFile* f, const uint8_t* keys, int n, int stride, uint8_t* found, int* taken) {
  const int klen = f->key_len;
  auto key = [&](int i) { return keys + size_t(i) * size_t(stride); };
  if (IsZero(key(0), klen)) {
    found[0] = 0;
    *taken = 1;
    return 0;
  }
  if (db_descend(f, key(0)) < 0) return -1;
  KorvaPage* d = KvDataPage(f, f->path[0]);
  if (!d) return -1;
  const bool open = f->range_open;
  int m = 1;
  while (m < n && KeyOrder(key(m), key(m - 1), klen) > 0 && (open || KeyOrder(key(m), f->range_high, klen) < 0)) ++m;
  uint8_t* b = d->data();
  const int end = UsedEnd(f, b), count = Get16(b + kBlkCount);
  // Offsets of the records that go, in order (kept from call to call).
  static thread_local std::vector<int> gone;
  gone.clear();
  int i = 0;
  for (int off = kHeadSize, r = 0; r < count && off < end && i < m; ++r, off += 2 + RecLen(b, off)) {
    const uint8_t* rk = RecKey(f, b, off);
    while (i < m && KeyOrder(key(i), rk, klen) < 0) found[i++] = 0;
    if (i < m && KeyOrder(key(i), rk, klen) == 0 && !IsSentinel(b, off)) {
      found[i++] = 1;
      gone.push_back(off);
    }
  }
  while (i < m) found[i++] = 0;
  *taken = m;
  const int removed = int(gone.size());
  if (removed > 0) {
    if (removed == count) {
      // The block goes whole, as it goes with its last record.
      if (key_delete(f, 1, RecKey(f, b, kHeadSize), nullptr) < 0) return -1;
    } else {
      if (gone[0] == kHeadSize) {
        // The first record that stays becomes the block's key in the tree.
        int first = kHeadSize;
        for (size_t g = 0; g < gone.size() && gone[g] == first; ++g) first += 2 + RecLen(b, first);
        uint8_t own[kMaxKeyLen], next[kMaxKeyLen];
        std::memcpy(own, RecKey(f, b, kHeadSize), size_t(klen));
        std::memcpy(next, RecKey(f, b, first), size_t(klen));
        if (key_delete(f, 1, own, next) < 0) return -1;
      }
      KvTouch(f, d);
      int at = gone[0];
      for (size_t g = 0; g < gone.size(); ++g) {
        const int from = gone[g] + 2 + RecLen(b, gone[g]);
        const int to = g + 1 < gone.size() ? gone[g + 1] : end;
        std::memmove(b + at, b + from, size_t(to - from));
        at += to - from;
      }
      std::memset(b + at, 0, size_t(end - at));
      Put16(b + kBlkFree, unsigned(Get16(b + kBlkFree) + (end - at)));
      Put16(b + kBlkCount, unsigned(count - removed));
    }
    KvCountRecord(f, -removed);
    if (removed > 1) KvBumpCounter(f, uint32_t(removed - 1));
    if (removed < count) {
      // A merge that fails is taken back alone: the deletes stand.
      const size_t mark = KvSavepoint(f);
      if (MergeIntoPrevious(f) < 0) {
        KvRollback(f, mark);
        KvStartReport();
      }
    }
  }
  std::memcpy(f->position(), key(m - 1), size_t(klen));
  f->position_valid[size_t(f->key_no)] = 1;
  return 0;
}

}  // namespace

int16_t db_delete_sorted(KorvaFile* f, const void* keys, int count, int16_t stride, uint8_t* found, int* done) {
  *done = 0;
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  if (count < 0 || (count > 0 && stride < f->key_len)) return KvRefuse(kvBadKey);
  const uint8_t* list = static_cast<const uint8_t*>(keys);
  while (*done < count) {
    int taken = 0;
    const int16_t result = KvOperation(f, [&]() -> int16_t {
      ClearPosition(f);
      return DeleteFromLeaf(f, list + size_t(*done) * size_t(stride), count - *done, stride, found + *done, &taken);
    });
    if (result < 0) return result;
    *done += taken;
  }
  return 0;
}

int16_t db_insert(KorvaFile* f, const void* record, int16_t length) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    return dat_insert(f, 1, static_cast<const uint8_t*>(record), length);
  });
}

int16_t db_append(KorvaFile* f, const void* record, int16_t length) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    return dat_insert(f, 2, static_cast<const uint8_t*>(record), length);
  });
}

int16_t db_insert_sorted(KorvaFile* f, const void* records, int count, int16_t length, int* done) {
  *done = 0;
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  if (count < 0) return KvRefuse(kvBadLength);
  const uint8_t* recs = static_cast<const uint8_t*>(records);
  while (*done < count) {
    int taken = 0;
    const int16_t result = KvOperation(f, [&]() -> int16_t {
      ClearPosition(f);
      return MergeIntoLeaf(f, recs + size_t(*done) * size_t(length), count - *done, length, &taken);
    });
    if (result < 0) return result;
    *done += taken;
  }
  return 0;
}

int16_t db_delete(KorvaFile* f, const void* key) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    if (dat_delete(f, k) < 0) return -1;
    std::memcpy(f->position(), k, size_t(f->key_len));
    f->position_valid[size_t(f->key_no)] = 1;
    return 0;
  });
}

int16_t db_update(KorvaFile* f, const void* record, int16_t length, int changes) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    const uint8_t* rec = static_cast<const uint8_t*>(record);
    const uint8_t* key = rec + f->key_off;
    if (length < f->key_off + f->key_len) return KvRefuse(kvBadLength);
    if (IsZero(key, f->key_len)) return KvRefuse(kvNotFound);
    // A change in place leaves the tree alone, so the block may come from the last read (the
    // usual read-then-change) without a descent; any other change descends on its own.
    Scan s;
    KorvaPage* d = LeafFor(f, key, &s, false);
    if (!d) return -1;
    if (s.disorder || (s.result != kKeyEqual && !MissConfirmed(f, d, key))) return KvDamaged();
    if (s.result != kKeyEqual) return KvRefuse(kvNotFound);
    uint8_t* b = d->data();
    const int old = RecLen(b, s.found), grow = length - old;
    if (old == length) {
      KvSettle(f);
      KvTouch(f, d);
      std::memcpy(b + s.found + 2, rec, size_t(length));
      KvBumpCounter(f, uint32_t(std::max(changes, 1)));
    } else if (length <= RecordCap(f->data_block) && Get16(b + kBlkFree) >= grow + f->key_len) {
      // A record whose block still has room for it (keeping an insert's slack) is rewritten where
      // it stands: its key, and so the block's place in the tree, stay. The counter rises as for
      // the delete and insert that would otherwise move it.
      const int end = UsedEnd(f, b), tail = s.found + 2 + old;
      KvSettle(f);
      KvTouch(f, d);
      std::memmove(b + tail + grow, b + tail, size_t(end - tail));
      if (grow < 0) std::memset(b + end + grow, 0, size_t(-grow));
      Put16(b + s.found, unsigned(length));
      std::memcpy(b + s.found + 2, rec, size_t(length));
      Put16(b + kBlkFree, unsigned(Get16(b + kBlkFree) - grow));
      KvBumpCounter(f, 2 * uint32_t(std::max(changes, 1)));
    } else {
      // Delete and insert run as one operation: when the insert fails, the delete is taken back.
      if (length > RecordCap(f->data_block)) return KvRefuse(kvBadLength);
      if (dat_delete(f, key) < 0 || dat_insert(f, 1, rec, length) < 0) return -1;
      if (changes > 1) KvBumpCounter(f, 2 * uint32_t(changes - 1));  // a delete and an insert each
    }
    std::memcpy(f->position(), key, size_t(f->key_len));
    f->position_valid[size_t(f->key_no)] = 1;
    return 0;
  });
}

int16_t db_read(KorvaFile* f, const void* key, void* buffer) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    if (IsZero(k, f->key_len)) return KvRefuse(kvNotFound);
    Scan s;
    KorvaPage* d = LeafFor(f, k, &s, false, PastDamage::kSpanning);
    if (!d) return -1;
    // Not found where the keys are out of order, or where a neighbour holds a key on the wrong
    // side of it: the record may be a damaged one, or lie where the damaged key blocks lose it.
    if (s.result != kKeyEqual) return s.disorder || !MissConfirmed(f, d, k) ? KvDamaged() : KvRefuse(kvNotFound);
    return CopyOut(f, d, s.found, buffer);
  });
}

namespace {
int16_t Step(KorvaFile* f, const void* key, void* buffer, bool forward, bool inclusive) {
  return KvOperation(f, [&]() -> int16_t {
    ClearPosition(f);
    const uint8_t* k = static_cast<const uint8_t*>(key);
    return forward ? StepForward(f, k, buffer, inclusive) : StepBack(f, k, buffer, inclusive);
  });
}
}  // namespace

int16_t db_next(KorvaFile* f, const void* key, void* buffer) { return Step(f, key, buffer, true, false); }
int16_t db_seek(KorvaFile* f, const void* key, void* buffer) { return Step(f, key, buffer, true, true); }
int16_t db_prev(KorvaFile* f, const void* key, void* buffer) { return Step(f, key, buffer, false, false); }
int16_t db_seek_prev(KorvaFile* f, const void* key, void* buffer) { return Step(f, key, buffer, false, true); }

int16_t db_first(KorvaFile* f, void* buffer) {
  const uint8_t zero[kMaxKeyLen] = {};
  return Step(f, zero, buffer, true, false);
}

int16_t db_next_pos(KorvaFile* f, void* buffer) {
  return KvOperation(f, [&]() -> int16_t {
    if (!f->position_valid[size_t(f->key_no)]) return KvRefuse(kvNoPosition);
    ClearPosition(f);
    return StepForward(f, f->position(), buffer, false);
  });
}

int16_t db_leaf_bound(KorvaFile* f, const void* key, void* bound) {
  return KvOperation(f, [&]() -> int16_t {
    uint32_t address;
    const uint8_t *low, *high;
    if (key_leaf(f, static_cast<const uint8_t*>(key), &address, &low, &high) < 0) {
      // Key blocks that cannot be read: the next sound data block of the whole file bounds it.
      if (db_errclass != kvClassEngine || db_errdetail != kvInconsistent) return -1;
      const int found = KvScannedBound(f, static_cast<const uint8_t*>(key), static_cast<uint8_t*>(bound));
      if (found == 0) return KvRefuse(kvNoNext);
      KvDamaged();
      return found > 0 ? 0 : -1;
    }
    if (!high) return KvRefuse(kvNoNext);
    if (KeyOrder(high, static_cast<const uint8_t*>(key), f->key_len) <= 0) return KvDamaged();
    std::memcpy(bound, high, size_t(f->key_len));
    return 0;
  });
}

int16_t db_prefetch(KorvaFile* f, const void* keys, int count, int stride) {
  return KvOperation(f, [&]() -> int16_t {
    if (count < 0 || (count > 0 && stride < f->key_len)) return KvRefuse(kvBadKey);
    if (!KvBatchReads()) return 0;
    const size_t len = size_t(f->key_len);
    f->ahead_known = false;
    f->ahead_addresses.clear();
    f->ahead_open.clear();
    f->ahead_bounds.assign(2 * len * size_t(count), 0);
    for (int i = 0; i < count; ++i) {
      uint32_t address;
      const uint8_t *low, *high;
      if (key_leaf(f, static_cast<const uint8_t*>(keys) + size_t(i) * size_t(stride), &address, &low, &high) < 0)
        return -1;
      uint8_t* bounds = &f->ahead_bounds[2 * len * size_t(i)];
      std::memcpy(bounds, low, len);
      if (high) std::memcpy(bounds + len, high, len);
      f->ahead_addresses.push_back(address);
      f->ahead_open.push_back(high ? 0 : 1);
    }
    KvLoadPages(f, f->ahead_addresses.data(), count, f->data_block, false);
    f->ahead_known = true;
    f->ahead_key = f->key_no;
    f->ahead_next = 0;
    return 0;
  });
}

int16_t db_data_cap(KorvaFile* f) {
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  return int16_t(RecordCap(f->data_block));
}

void KvPlaces::Find(const KorvaFile* f, const uint8_t* b, bool disordered, const uint8_t* low, const uint8_t* high) {
  out_.clear();
  const int len = f->key_len, count = Get16(b + kBlkCount), end = UsedEnd(f, b);
  auto within = [&](const uint8_t* k) {
    return (!low || KeyOrder(k, low, len) >= 0) && (!high || KeyOrder(k, high, len) < 0);
  };
  // A block whose keys ascend, with its first not below the range and its last below its end: all
  // in place.
  if (count < 1 || kHeadSize >= end) return;
  if (!disordered && (!low || KeyOrder(RecKey(f, b, kHeadSize), low, len) >= 0) &&
      (!high || KeyOrder(RecKey(f, b, LastRecord(f, b)), high, len) < 0))
    return;
  offsets_.clear();
  for (int i = 0, off = kHeadSize; i < count && off < end; ++i, off += 2 + RecLen(b, off)) offsets_.push_back(off);
  auto key = [&](size_t i) { return RecKey(f, b, offsets_[i]); };
  auto inside = [&](size_t i) { return within(key(i)); };
  // Inside the range, then in every longest strictly ascending run: for each record the longest
  // run that ends with it and the longest that starts with it; it lies on a longest run when the
  // two make one, and on every one when no other record on a longest run stands at its place in
  // the run.
  std::vector<size_t> in;
  for (size_t i = 0; i < offsets_.size(); ++i) {
    if (inside(i))
      in.push_back(i);
    else
      out_.push_back(offsets_[i]);
  }
  const size_t n = in.size();
  std::vector<int> ending(n), starting(n);
  std::vector<size_t> tails;  // tails[k]: the record ending a run of k + 1 with the lowest key
  for (size_t j = 0; j < n; ++j) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), j,
                                     [&](size_t t, size_t x) { return KeyOrder(key(in[t]), key(in[x]), len) < 0; });
    ending[j] = int(at - tails.begin()) + 1;
    if (at == tails.end())
      tails.push_back(j);
    else
      *at = j;
  }
  tails.clear();  // from the end: tails[k] starts a run of k + 1 with the highest key
  for (size_t j = n; j-- > 0;) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), j,
                                     [&](size_t t, size_t x) { return KeyOrder(key(in[t]), key(in[x]), len) > 0; });
    starting[j] = int(at - tails.begin()) + 1;
    if (at == tails.end())
      tails.push_back(j);
    else
      *at = j;
  }
  const int longest = n ? *std::max_element(ending.begin(), ending.end()) : 0;
  std::vector<int> onRuns(size_t(longest) + 1, 0);
  for (size_t j = 0; j < n; ++j)
    if (ending[j] + starting[j] - 1 == longest) ++onRuns[size_t(ending[j])];
  for (size_t j = 0; j < n; ++j)
    if (ending[j] + starting[j] - 1 != longest || onRuns[size_t(ending[j])] != 1) out_.push_back(offsets_[in[j]]);
  std::sort(out_.begin(), out_.end());
}
