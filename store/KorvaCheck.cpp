// Maintenance passes over whole files: the consistency check and the compacting copy (the
// salvage of damaged files: store/KorvaSalvage.cpp). Each calls progress_hook once per step; a
// negative answer stops it.
//
// The check reads every block it can reach, straight from the disk, and names each one that is
// damaged: a key block or data block that is not what its parent or predecessor says, whose
// counts, lengths or addresses leave the block or the file, whose keys are out of order, or a
// free-list block likewise. It walks each key's tree and its chain of data blocks together, so a
// damaged data block is stepped over through the tree and a damaged key block through the chain.
// Other processes keep working while a pass runs. The check takes the file's lock for a stretch of
// block reads at a time and never across a call of progress_hook; each time it takes the lock
// again it compares the header with the one its pass began with, and a pass that finds it changed
// starts over, since blocks read before and after the change need not agree.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "store/KorvaCore.h"

using namespace korva;

namespace {

class Checker {
 public:
  Checker(KorvaFile* f, KorvaCheckReport* report) : f_(f), report_(report) {}
  ~Checker() { Unlock(); }

  // The record count, or -1. When Moved() the file changed during the pass and the result means
  // nothing.
  int Run() {
    if (!Relock()) return -1;
    const int h = f_->header_size;
    uint64_t total = 0;
    bool counts_ok = true;
    for (int key = 1; key <= KvKeyCount(f_) && !Halted(); ++key) {
      KvUseKey(f_, key);
      ClearLeaves();
      uint8_t zero[kMaxKeyLen] = {};
      Tree(KvRoot(f_), KvDepth(f_), zero, nullptr, 0);
      const uint64_t n = Chain(FirstBlock(key));
      if (f_->key_table && n != Get32(f_->hdr + kKtDescriptors + kDescSize * (key - 1) + kDescRecords))
        counts_ok = false;
      total += n;
    }
    if (!Halted()) {
      List(Get32(f_->hdr + kHdrDataFree), kKindDataList, f_->data_block);
      List(Get32(f_->hdr + kHdrKeyFree), kKindKeyList, f_->key_block);
    }
    if (failed_ || moved_) return -1;
    if (total != Get32(f_->hdr + kHdrRecords)) counts_ok = false;
    if (!counts_ok && damaged_.empty()) damaged_.push_back(0);
    if (report_) {
      report_->damaged = damaged_;
      report_->accounted = accounted_;
      report_->allocated = AddressLinear(Get32(f_->hdr + kHdrEnd)) - uint64_t(h);
    }
    if (stopped_ || !damaged_.empty()) return KvDamaged();
    return int(total);
  }

  bool Moved() const { return moved_; }

 private:
  static constexpr int kStretch = 512;  // block reads under one taking of the lock

  bool Halted() const { return stopped_ || moved_ || failed_; }

  void Unlock() {
    if (!held_) return;
    const int saved_class = db_errclass, saved_detail = db_errdetail;
    db_release(f_);
    db_errclass = saved_class;
    db_errdetail = saved_detail;
    held_ = false;
  }

  // Takes the lock and reads the header again; false when that fails (failed_) or the header is
  // not the one the pass began with (moved_).
  bool Relock() {
    if (db_hold(f_) < 0) {
      failed_ = true;
      return false;
    }
    held_ = true;
    reads_ = 0;
    const uint8_t* h = f_->hdr;
    if (header_.empty()) header_.assign(h, h + f_->header_size);
    if (std::memcmp(h, header_.data(), header_.size()) != 0) moved_ = true;
    return !moved_;
  }

  // A block read of the pass; a failed read is a finding, not an error.
  bool Fetch(uint32_t address, uint8_t* buffer, int length) {
    if (held_ && ++reads_ > kStretch) Unlock();
    if (Halted() || (!held_ && !Relock())) return false;
    return KvReadRaw(&f_->req, address, buffer, length);
  }

  // A step of the pass: progress_hook without the lock; true when the pass is to stop.
  bool Step(int count) {
    if (!progress_hook) return false;
    Unlock();
    stopped_ = progress_hook(count) < 0;
    return stopped_;
  }

  // The blocks claimed, a bit for each 128 bytes of the file's address space, in pages made as
  // the walk reaches them: what a pass keeps grows with the file by a thousandth of its size.
  class Claimed {
   public:
    // Marks the block at address; false when it was marked already.
    bool Insert(uint32_t address) {
      const uint64_t unit = AddressLinear(address) / kBlockUnit;
      std::vector<uint64_t>& page = pages_[unit / kPageBits];
      if (page.empty()) page.resize(kPageBits / 64);
      uint64_t& word = page[(unit % kPageBits) / 64];
      const uint64_t bit = uint64_t(1) << (unit % 64);
      if (word & bit) return false;
      word |= bit;
      return true;
    }
    bool Has(uint32_t address) const {
      const uint64_t unit = AddressLinear(address) / kBlockUnit;
      const auto page = pages_.find(unit / kPageBits);
      return page != pages_.end() && (page->second[(unit % kPageBits) / 64] >> (unit % 64) & 1);
    }

   private:
    static constexpr uint64_t kPageBits = uint64_t(1) << 16;
    std::unordered_map<uint64_t, std::vector<uint64_t>> pages_;
  };

  void Damaged(uint32_t address) {
    if (reported_.insert(address).second) damaged_.push_back(address);
  }

  // Claims a block for the walk; false when something reached it before.
  bool Claim(uint32_t address, int size) {
    if (!seen_.Insert(address)) return false;
    accounted_ += uint64_t(size);
    return true;
  }

  // A key block and its subtree: its first key must be low (its parent's entry), every key below
  // high (the parent's next entry) when there is one.
  void Tree(uint32_t address, int level, const uint8_t* low, const uint8_t* high, uint32_t parent) {
    const int len = f_->key_len, entry = len + 4;
    std::vector<uint8_t> b(static_cast<size_t>(f_->key_block));
    if (!KvValidAddress(f_, address, f_->key_block) || !Claim(address, f_->key_block)) {
      Damaged(parent ? parent : address);
      return;
    }
    if (!Fetch(address, b.data(), f_->key_block) || !KvKeyBlockSane(f_, b.data(), level)) {
      Damaged(address);
      return;
    }
    const int count = Get16(b.data() + kBlkCount);
    const uint8_t* first = b.data() + kHeadSize;
    bool ordered = std::memcmp(first, low, size_t(len)) == 0;
    for (int i = 0; i < count && ordered; ++i) {
      const uint8_t* e = first + i * entry;
      if ((i > 0 && std::memcmp(e - entry, e, size_t(len)) >= 0) || (high && std::memcmp(e, high, size_t(len)) >= 0))
        ordered = false;
    }
    if (!ordered) {
      Damaged(address);
      return;
    }
    for (int i = 0; i < count; ++i) {
      const uint8_t* e = first + i * entry;
      const uint8_t* next = i + 1 < count ? e + entry : high;
      const uint32_t child = Get32(e + len);
      if (level > 1)
        Tree(child, level - 1, e, next, address);
      else if (KvValidAddress(f_, child, f_->data_block))
        AddLeaf(child, address, e);
      else
        Damaged(address);
    }
  }

  // The key's first data block: the tree's first leaf when the tree still shows it (its separator
  // is the all-zero key), else where creation put it, when a first block stands there.
  uint32_t FirstBlock(int key) {
    const int len = f_->key_len, db = f_->data_block;
    if (!leaf_address_.empty() && std::all_of(LeafKey(0), LeafKey(0) + len, [](uint8_t c) { return c == 0; }))
      return leaf_address_[0];
    const uint32_t guess = KvFirstDataBlock(f_, key);
    std::vector<uint8_t> b(static_cast<size_t>(db));
    if (KvValidAddress(f_, guess, db) && Fetch(guess, b.data(), db) && KvDataBlockSane(f_, b.data()) &&
        Get32(b.data() + kDatPre) == 0 && len > 0)
      return guess;
    return leaf_address_.empty() ? guess : leaf_address_[0];
  }

  // Walks the chain from first; a damaged block is stepped over to the next leaf of the tree.
  // Returns the records found (without the sentinel).
  uint64_t Chain(uint32_t first) {
    const int len = f_->key_len, db = f_->data_block;
    // The leaves by address (the first of an address met twice), for the blocks of the chain.
    std::vector<std::pair<uint32_t, uint32_t>> leaf_at(leaf_address_.size());
    for (size_t i = 0; i < leaf_at.size(); ++i) leaf_at[i] = {leaf_address_[i], uint32_t(i)};
    std::sort(leaf_at.begin(), leaf_at.end());
    auto leaf_of = [&](uint32_t address) -> int64_t {
      const auto it = std::lower_bound(leaf_at.begin(), leaf_at.end(), std::make_pair(address, uint32_t(0)));
      return it != leaf_at.end() && it->first == address ? int64_t(it->second) : -1;
    };
    std::vector<uint8_t> b(static_cast<size_t>(db)), last(size_t(len), 0);
    bool have_last = false;
    uint64_t records = 0;
    size_t next_leaf = 0;  // the tree's leaf to resume at after a damaged block
    uint32_t address = first, expected_pre = 0, from = 0;
    bool know_pre = true;
    int step = 0;
    size_t expect = 0;     // the tree's leaf the chain is to reach next
    auto resume = [&]() {
      while (next_leaf < leaf_address_.size() && seen_.Has(leaf_address_[next_leaf])) ++next_leaf;
      if (next_leaf >= leaf_address_.size()) return false;
      address = leaf_address_[next_leaf];
      expect = next_leaf;
      know_pre = false;
      return true;
    };
    for (;;) {
      if (Step(step++) || Halted()) return records;
      bool ok = KvValidAddress(f_, address, db) && !seen_.Has(address);
      if (!ok) {
        Damaged(from ? from : address);
      } else {
        Claim(address, db);
        ok = Fetch(address, b.data(), db) && KvDataBlockSane(f_, b.data());
        if (!ok) Damaged(address);
      }
      const int64_t leaf = leaf_of(address);
      // The chain goes through the tree's leaves in their order: a leaf met out of its turn (an
      // entry that names another block than the chain's) is damage. Blocks the tree does not hold
      // are those of its damaged key blocks, which are named already.
      if (ok && leaf >= 0 && leaf != int64_t(expect)) Damaged(address);
      if (leaf >= 0) {
        next_leaf = std::max(next_leaf, size_t(leaf) + 1);
        expect = size_t(leaf) + 1;
      }
      if (!ok) {
        if (!resume()) break;
        from = 0;
        continue;
      }
      const uint8_t* d = b.data();
      bool good = !know_pre || Get32(d + kDatPre) == expected_pre;
      if (leaf >= 0 && std::memcmp(RecKey(f_, d, kHeadSize), LeafKey(size_t(leaf)), size_t(len)) != 0)
        Damaged(leaf_parent_[size_t(leaf)]);
      const int count = Get16(d + kBlkCount);
      int off = kHeadSize;
      for (int i = 0; i < count; ++i) {
        const uint8_t* key = RecKey(f_, d, off);
        if (have_last && std::memcmp(last.data(), key, size_t(len)) >= 0) good = false;
        std::memcpy(last.data(), key, size_t(len));
        have_last = true;
        off += 2 + RecLen(d, off);
      }
      if (!good) Damaged(address);
      records += uint64_t(count - (Get32(d + kDatPre) == 0 ? 1 : 0));
      const uint32_t next = Get32(d + kDatNext);
      if (next == kNoBlock) {
        if (!resume()) break;
        Damaged(address);  // the chain ends before the tree does
        from = 0;
        continue;
      }
      expected_pre = address;
      from = address;
      know_pre = true;
      address = next;
    }
    return records;
  }

  // A free list, to its end: a list that runs into a block met before is damaged there.
  void List(uint32_t head, int kind, int entry_size) {
    std::vector<uint8_t> b(static_cast<size_t>(f_->key_block));
    for (uint32_t address = head; address != 0;) {
      if (!KvValidAddress(f_, address, f_->key_block) || !Claim(address, f_->key_block) ||
          !Fetch(address, b.data(), f_->key_block) || !KvListBlockSane(f_, b.data(), kind)) {
        Damaged(address);
        return;
      }
      const int count = Get16(b.data() + kListCount);
      for (int i = 0; i < count; ++i) {
        const uint32_t a = Get32(b.data() + kListAddresses + 4 * i);
        if (!KvValidAddress(f_, a, entry_size) || !Claim(a, entry_size)) Damaged(address);
      }
      address = Get32(b.data() + kListNext);
    }
  }

  KorvaFile* f_;
  KorvaCheckReport* report_;
  // The data blocks the current key's tree leads to, in its order: address, the key block that
  // leads there and the entry's key (key length bytes each, one after another).
  void AddLeaf(uint32_t address, uint32_t parent, const uint8_t* key) {
    leaf_address_.push_back(address);
    leaf_parent_.push_back(parent);
    leaf_keys_.insert(leaf_keys_.end(), key, key + f_->key_len);
  }
  const uint8_t* LeafKey(size_t i) const { return &leaf_keys_[i * size_t(f_->key_len)]; }
  void ClearLeaves() {
    leaf_address_.clear();
    leaf_parent_.clear();
    leaf_keys_.clear();
  }
  std::vector<uint32_t> leaf_address_, leaf_parent_;
  std::vector<uint8_t> leaf_keys_;
  Claimed seen_;
  std::unordered_set<uint32_t> reported_;
  std::vector<uint32_t> damaged_;
  uint64_t accounted_ = 0;
  std::vector<uint8_t> header_;  // as the pass began
  bool held_ = false, stopped_ = false, moved_ = false, failed_ = false;
  int reads_ = 0;
};

}  // namespace

int16_t KvCreateLike(KorvaFile* source, const char* target, int key_block, int data_block) {
  const int kb = key_block ? key_block : source->key_block, db = data_block ? data_block : source->data_block;
  if (!source->key_table) return db_create_one(target, source->key_off, source->key_len, kb, db);
  int16_t table[kMaxKeys + 1];
  table[0] = int16_t(KvKeyCount(source));
  for (int k = 1; k <= table[0]; ++k)
    table[k] = int16_t(Get16(source->hdr + kKtDescriptors + kDescSize * (k - 1) + kDescKeyLen));
  return db_create_keys(target, kb, db, table);
}

void KvCloseQuietly(KorvaFile* a, KorvaFile* b) {
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  if (a) db_close(a);
  if (b) db_close(b);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
}

namespace {

// True when target names the file open as source, by its own name or any other (links).
bool SameFile(const KorvaFile* source, const char* target) {
  struct stat s {}, t {};
  return ::fstat(source->req.fd, &s) == 0 && ::stat(target, &t) == 0 && s.st_dev == t.st_dev && s.st_ino == t.st_ino;
}

}  // namespace

// A target that is the source itself is refused as an exclusive create would refuse it (EEXIST):
// creating it would wipe the records about to be read.
bool KvOpenPair(const char* source, const char* target, int key_block, int data_block, KorvaFile** s, KorvaFile** t) {
  *s = db_open(source);
  if (!*s) return false;
  *t = nullptr;
  if (SameFile(*s, target)) {
    KvCloseQuietly(*s);
    db_errclass = kvClassFile;
    db_errdetail = EEXIST;
    return false;
  }
  if (KvCreateLike(*s, target, key_block, data_block) < 0 || !(*t = db_open(target))) {
    KvCloseQuietly(*s);
    return false;
  }
  return true;
}

int db_check(const char* path, KorvaCheckReport* report) {
  KvStartReport();
  KorvaFile* f = db_open(path);
  if (!f) return -1;
  // A file that never holds still for a whole pass cannot be checked now: that is reported like a
  // lock that was not obtained, never as damage.
  constexpr int kPasses = 5;
  int result = -1;
  try {
    for (int pass = 1;; ++pass) {
      Checker checker(f, report);
      result = checker.Run();
      if (!checker.Moved()) break;
      if (pass == kPasses) {
        result = KvRefuse(kvLocked);
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    result = KvRefuse(kvNoMemory);
  }
  KvCloseQuietly(f);
  return result;
}

int db_copy(const char* source, const char* target, int key_block, int data_block) {
  KvStartReport();
  KorvaFile *s, *t;
  if (!KvOpenPair(source, target, key_block, data_block, &s, &t)) return -1;
  std::vector<uint8_t> buffer(static_cast<size_t>(RecordCap(s->data_block)) + 1);
  // The target is new: it stays held for the whole copy; the source is held a stretch at a time.
  constexpr int kStretch = 4096;
  bool stopped = false;
  int count = 0, failed_class = 0, failed_detail = 0;
  db_hold(t);
  for (int key = 1; key <= KvKeyCount(s) && !stopped; ++key) {
    if (s->key_table) {
      db_select_key(s, key);
      db_select_key(t, key);
    }
    db_hold(s);
    int16_t len = db_first(s, buffer.data());
    for (; len >= 0; len = db_next_pos(s, buffer.data())) {
      if (KvPassStopped(count++)) {
        stopped = true;
        break;
      }
      if (db_append(t, buffer.data(), len) < 0) {
        if (!failed_class) {
          failed_class = db_errclass;
          failed_detail = db_errdetail;
        }
        break;
      }
      if (count % kStretch == 0) {
        db_release(s);
        db_hold(s);
      }
    }
    if (len < 0 && db_errdetail != kvNoNext && !failed_class) {
      failed_class = db_errclass;
      failed_detail = db_errdetail;
    }
    db_release(s);
  }
  const bool released = db_release(t) == 0;
  const uint32_t wanted = Get32(s->hdr + kHdrRecords), got = Get32(t->hdr + kHdrRecords);
  int result = int(wanted);
  if (stopped) {
    result = KvDamaged();
  } else if (released && got != wanted) {
    result = failed_class ? -1 : KvDamaged();
    if (failed_class) {
      db_errclass = failed_class;
      db_errdetail = failed_detail;
    }
  } else if (!released) {
    result = -1;
  }
  KvCloseQuietly(s, t);
  if (result >= 0) KvStartReport();
  return result;
}

