// The directory of crowded groups (see KvStringDirectory.h).
#include "store/KvStringDirectory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

#include "foundation/LogForm.h"
#include "store/KvRecord.h"
#include "store/KvrSortedRuns.h"
#include "store/Kvobj.h"

namespace {
std::atomic<size_t> g_bytes{0};
std::atomic<size_t> g_peak{0};  // the most g_bytes held since it was last restarted
size_t g_budget = kvrStringDirectoryBudget;
std::atomic<size_t> g_ranges{0};  // ranges the orders answered
std::atomic<size_t> g_rangeBlocks{0};  // blocks of their runs those searches read
size_t g_orderBlock = 4096;       // the bytes of a block of the orders' runs, about
std::atomic<uint64_t> g_uses{0};  // look-ups of groups in the process: the clock of their use
uint64_t g_leaves = 0;

// The room a value may take at once (a part grown, or a part of a split).
size_t Room() { return std::min(size_t(64) << 10, g_budget / 16); }
// Values a store's merge reads and writes at a time.
size_t Io() { return std::clamp<size_t>(g_budget / 256, 1024, 4096); }
// The part of the budget that only the stores' merges take, for their buffers: everything else
// stays within the rest of it (Limit).
size_t Spare() { return 2 * Io() * sizeof(uint64_t); }
size_t Limit() { return g_budget - Spare(); }

std::string FolderOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return std::string(".");
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

bool ReadAt(int fd, void* to, size_t n, uint64_t at) {
  auto* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    const ssize_t done = ::pread(fd, p, n, off_t(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    p += done;
    n -= size_t(done);
    at += uint64_t(done);
  }
  return true;
}

bool WriteValues(int fd, const std::vector<uint64_t>& values, uint64_t at) {
  return KvrWriteAt(fd, reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(uint64_t),
                    at * sizeof(uint64_t));
}

uint64_t Mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

size_t PowerOfTwo(size_t atLeast) {
  size_t n = 1;
  while (n < atLeast) n <<= 1;
  return n;
}

using Directories = std::vector<std::shared_ptr<KvStringDirectory>>;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// ---- Telling that no folder takes a table's store ---------------------------------------------
//
// Once for a table (however its path is spelled) in a run of the program. The text waits in the
// directory until the operation that uses it ends its run: it is told outside the file's lock and
// the storage steps (the message box waits for the user-interface thread), on that operation's
// thread, so an import's worker reports it with its own messages. A table is told only when the
// text was shown or kept for the user.
std::mutex g_tellLock;
std::set<std::string> g_told;  // the tables' paths with every link and dot resolved

std::string Resolved(const AnsiString& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::string(path);
  std::string result(resolved);
  std::free(resolved);
  return result;
}

AnsiString Lacking(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return SJ("空き容量の不足");
    case EROFS:
      return SJ("読み取り専用");
    case EACCES:
    case EPERM:
      return SJ("書き込み権限がない");
    default:
      return AnsiString(std::strerror(error));
  }
}

}  // namespace

// Every directory alive (all), and those objects may share or take (listed): the ones objects use
// and the idle ones, kept for the next opening of their file.
struct KvStringDirectory::Registry {
  std::mutex mutex;
  std::vector<KvStringDirectory*> all;
  std::vector<std::shared_ptr<KvStringDirectory>> listed;
};
// Never destroyed: a table object may close while the process ends.
KvStringDirectory::Registry& KvStringDirectory::TheRegistry() {
  static auto* registry = new Registry;
  return *registry;
}

// ---- The store: the groups that left memory ---------------------------------------------------
//
// The file: for each slot in order, the values of its group as (hash << 32 | id), sorted; start
// tells where each slot's run begins, slots whose group it is (by key: the slots go in the order
// of their groups' keys, so a group resting in the store, whose slot's entry is all memory keeps
// of it, is found again by its key in a few steps), index[i] is value i * kBlock of the file, and sums[i] a check of the
// values of that block: a block read back whose values do not give it (the file was changed or cut
// under the store) fails the read, and the directory goes.
//
// The changes since the file was written: for a group's slot and a value's hash (key) and its id,
// whether the value is there (noted) or not (erased), whatever the file says. They are found by
// their key through where (open addressing, never removed from: a change made again is changed in
// place), in one step at any count. A merge sorts them and writes them into a new file with the
// file's values, then starts them afresh.
//
// Marks: two bits of a word for each value, by its group's tag and its hash. A look-up whose bits
// are not both set finds that the group has no value with the hash, and reads nothing. Bits are
// set as values are noted; the marks are made anew from the file when they are too few for it, or
// when many of the values marked were erased since.
struct KvStringDirectory::Store {
  struct Change {
    uint64_t key;
    uint32_t id;
    uint32_t there;
  };
  // The changes' room when the budget has none to spare: a 64th of it, 4,096 changes at most;
  // and the most they take: half of it.
  static size_t LeastChanges() { return std::clamp<size_t>(g_budget / 64 / (sizeof(Change) + 2 * sizeof(uint32_t)), 64, 4096); }

  int fd = -1;
  int folder = 0;  // where the file was made last: 0 the table's folder, 1 the temporary one
  uint64_t n = 0;  // values in the file
  std::vector<uint64_t> start = std::vector<uint64_t>(1);
  std::vector<Slot> slots;
  std::vector<uint64_t> index;
  std::vector<uint32_t> sums;
  std::vector<Change> changes;
  std::vector<uint32_t> where;  // position + 1 of a change; 0: free
  std::vector<uint64_t> marks;
  size_t markedFor = 0;  // the words the values called for when the marks were made
  uint64_t erased = 0;   // values erased since the marks were made
  uint64_t retry = 0;   // a merge failed: the look-ups after which one is tried again

  ~Store() {
    if (fd >= 0) ::close(fd);
  }

  static size_t MostChanges() { return std::max(LeastChanges(), g_budget / 2 / (sizeof(Change) + 2 * sizeof(uint32_t))); }
  // The room a merge's new index takes for the file's values and the changes it may add; the new
  // starts and slots take as much as the ones they replace.
  size_t MergeIndex() const { return size_t(n + changes.capacity()) / kBlock + 2; }
  size_t Bytes() const {
    return changes.capacity() * sizeof(Change) + where.capacity() * sizeof(uint32_t) +
           marks.capacity() * sizeof(uint64_t) + (index.capacity() + MergeIndex()) * sizeof(uint64_t) +
           (sums.capacity() + MergeIndex()) * sizeof(uint32_t) +
           2 * (start.capacity() * sizeof(uint64_t) + slots.capacity() * sizeof(Slot));
  }

  static uint64_t SumStart(uint64_t block) { return Mix64(block ^ 0x5DEECE66DULL); }
  static uint64_t SumOn(uint64_t sum, uint64_t value) { return Mix64(sum ^ value); }
  // Reads the whole blocks [block, block + count) of the file into to (their values), checked
  // against the index and the sums; false when they cannot be read or are not what was written (9).
  bool ReadBlocks(uint64_t block, size_t count, uint64_t* to) const {
    const uint64_t first = block * kBlock, end = std::min(n, (block + count) * kBlock);
    if (first >= end || !ReadAt(fd, to, size_t(end - first) * sizeof(uint64_t), first * sizeof(uint64_t))) return false;
    for (uint64_t b = block, at = first; at < end; ++b) {
      const uint64_t last = std::min(end, at + kBlock);
      if (to[at - first] != index[size_t(b)]) return false;
      uint64_t sum = SumStart(b);
      for (; at < last; ++at) sum = SumOn(sum, to[at - first]);
      if (uint32_t(sum) != sums[size_t(b)]) return false;
    }
    return true;
  }
  // The values of the file from a position on, read a few checked blocks at a time.
  class Reader {
   public:
    explicit Reader(const Store& store) : s_(store), blocks_(std::max<size_t>(1, Io() / kBlock)), buffer_(blocks_ * kBlock) {}
    // The value at position at; false when its blocks cannot be read or fail their check.
    bool Get(uint64_t at, uint64_t& value) {
      if (at < from_ || at >= to_) {
        const uint64_t block = at / kBlock;
        if (!s_.ReadBlocks(block, blocks_, buffer_.data())) return false;
        from_ = block * kBlock;
        to_ = std::min(s_.n, from_ + blocks_ * kBlock);
      }
      value = buffer_[size_t(at - from_)];
      return true;
    }

   private:
    const Store& s_;
    size_t blocks_;
    std::vector<uint64_t> buffer_;
    uint64_t from_ = 0, to_ = 0;
  };

  static uint64_t MarkOf(uint32_t tag, uint32_t hash) { return Mix64(uint64_t(tag) << 32 | hash); }
  static uint64_t Bits(uint64_t m) { return uint64_t(1) << (m & 63) | uint64_t(1) << (m >> 6 & 63); }
  bool MayHave(uint32_t tag, uint32_t hash) const {
    if (marks.empty()) return true;
    const uint64_t m = MarkOf(tag, hash), bits = Bits(m);
    return (marks[size_t(m >> 12) & (marks.size() - 1)] & bits) == bits;
  }
  void Mark(uint32_t tag, uint32_t hash) {
    if (marks.empty()) return;
    const uint64_t m = MarkOf(tag, hash);
    marks[size_t(m >> 12) & (marks.size() - 1)] |= Bits(m);
  }

  size_t Home(uint64_t key) const { return size_t(Mix64(key)) & (where.size() - 1); }
  void Place(size_t position) {
    size_t i = Home(changes[position].key);
    while (where[i] != 0) i = (i + 1) & (where.size() - 1);
    where[i] = uint32_t(position + 1);
  }
  void PlaceAll() {
    std::fill(where.begin(), where.end(), 0);
    for (size_t i = 0; i < changes.size(); ++i) Place(i);
  }
  template <class F>
  void Probe(uint64_t key, F&& f) {
    for (size_t i = Home(key); where[i] != 0; i = (i + 1) & (where.size() - 1))
      if (changes[where[i] - 1].key == key) f(changes[where[i] - 1]);
  }
};

// ---- The order of the texts (10) -------------------------------------------------------------
//
// An entry: the column number and the kept text of a value (its string, at most 203 bytes), its id
// and whether it was erased. Entries go by string, then id; the newest entry of an id tells.
//
// The changes since the order was last written: each entry in arena as its string's length (one
// byte), the string, the id (4 bytes) and the erase flag (one byte); at lists where each begins,
// the first sorted of them in order (by string, id and then where it lies: the newest last).
//
// A run: a nameless file of blocks of about the same size, each entry as the bytes its string
// shares with the entry before it (one byte), the length of the rest, the erase flag, the rest and
// the id (4 bytes, lowest first). Every kRestart-th entry of a block is whole (shares nothing), so
// that a search goes to the last whole one below what it seeks and reads a few entries from
// there: the block ends with where each whole entry begins (2 bytes each, lowest first) and their
// count (2 bytes). In memory: where each block begins and a check of its bytes, and each block's
// first string, the same way: as the bytes it shares with the block's before it and the rest,
// every kRestart-th whole. A run's index is counted as it grows, before it is taken.
struct KvStringDirectory::Order {
  static constexpr size_t kLongest = 2 + 201;  // the longest string
  static constexpr size_t kSizes = 16;         // runs of one size class: within this factor
  static constexpr size_t kRestart = 16;

  // The most room the changes take: a 64th of the budget (16 KB at least). They take a quarter of
  // it first and twice as much while the budget has it free, so that a table with few values
  // noted takes little.
  static size_t Room() { return std::clamp<size_t>(g_budget / 64, size_t(16) << 10, size_t(1) << 20); }
  // The bytes of a run's block, about (an entry that does not fit begins the next).
  static size_t Block() { return g_orderBlock; }
  // The bytes a run's writer, and each run a merge reads, moves to or from its file at a time
  // where the budget is large (one request instead of one a block): up to sixteen blocks, an
  // eighth of the changes' room. 0 where that is less than eight blocks: one block at a time.
  static size_t Batch() { return Room() / 8 >= 8 * Block() ? std::min(Room() / 8, 16 * Block()) : 0; }

  static uint32_t Get16(const std::string& b, size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8; }
  static void Put16(std::string& b, size_t v) {
    b += char(uint8_t(v));
    b += char(uint8_t(v >> 8));
  }
  // The order of two strings, eight bytes at a time: those of a group share their first sixteen.
  static int Compare(std::string_view a, std::string_view b) {
    const size_t i = Shared(a, b);
    if (i < std::min(a.size(), b.size())) return uint8_t(a[i]) < uint8_t(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
  }
  static size_t Shared(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
  }

  struct Run {
    struct Place {
      uint64_t at;    // where the block begins
      uint32_t sum;   // the check of its bytes
      uint32_t head;  // where its first string begins in heads
    };
    int fd = -1;
    uint64_t entries = 0;
    uint64_t end = 0;            // where the last block ends
    std::vector<Place> blocks;
    std::string heads;           // the blocks' first strings: shared bytes, length of the rest, rest
    ~Run() {
      if (fd >= 0) ::close(fd);
    }
    // Begins again, empty, in file.
    void Reset(int file) {
      if (fd >= 0) ::close(fd);
      fd = file;
      entries = end = 0;
      blocks.clear();
      heads.clear();
    }
    size_t Blocks() const { return blocks.size(); }
    size_t IndexBytes() const { return blocks.capacity() * sizeof(Place) + heads.capacity(); }
    size_t Bytes() const { return sizeof(Run) + IndexBytes(); }
    uint64_t BlockBytes(size_t b) const { return (b + 1 < blocks.size() ? blocks[b + 1].at : end) - blocks[b].at; }
    // Block b's first string, when b is whole (b % kRestart == 0).
    std::string_view WholeHead(size_t b) const {
      const uint32_t at = blocks[b].head;
      return std::string_view(heads).substr(at + 2, uint8_t(heads[at + 1]));
    }
    // The last block whose first string lies below s; 0 when none does.
    size_t Below(std::string_view s) const {
      size_t low = 0, high = (blocks.size() + kRestart - 1) / kRestart;
      while (low < high) {
        const size_t middle = (low + high) / 2;
        if (WholeHead(middle * kRestart) < s)
          low = middle + 1;
        else
          high = middle;
      }
      if (low == 0) return 0;
      // From the last whole one below s, the next ones while they lie below it too.
      size_t b = (low - 1) * kRestart;
      std::string head(WholeHead(b));
      for (size_t next = b + 1; next < blocks.size() && next % kRestart != 0; ++next) {
        const uint32_t at = blocks[next].head;
        head.resize(uint8_t(heads[at]));
        head.append(heads, at + 2, uint8_t(heads[at + 1]));
        if (!(head < s)) break;
        b = next;
      }
      return b;
    }
    // Four lanes, each word put in with a multiplication, so that a check costs little beside
    // the read.
    static uint32_t Sum(uint64_t block, const std::string& bytes) {
      uint64_t lane[4] = {Mix64(block ^ 0x2545F4914F6CDD1DULL), 1, 2, 3};
      size_t i = 0;
      for (; i + 32 <= bytes.size(); i += 32)
        for (int k = 0; k < 4; ++k) {
          uint64_t v;
          std::memcpy(&v, bytes.data() + i + 8 * size_t(k), 8);
          lane[k] = (lane[k] ^ v) * 0x9E3779B97F4A7C15ULL;
        }
      uint64_t last[4] = {0, 0, 0, 0};
      std::memcpy(last, bytes.data() + i, bytes.size() - i);
      uint64_t sum = uint64_t(bytes.size());
      for (int k = 0; k < 4; ++k) sum = Mix64(sum ^ lane[k] ^ last[k]);
      return uint32_t(sum);
    }
    // Block b into bytes, checked (9).
    bool Read(size_t b, std::string& bytes) const {
      bytes.resize(size_t(BlockBytes(b)));
      return ReadAt(fd, bytes.data(), bytes.size(), blocks[b].at) && Sum(b, bytes) == blocks[b].sum;
    }
    // Blocks b on into span in one read, as many as fit in most bytes (one at least); their count.
    // 0 when the read failed.
    size_t ReadSpan(size_t b, size_t most, std::string& span) const {
      size_t n = 1;
      while (b + n < blocks.size() && (b + n + 1 < blocks.size() ? blocks[b + n + 1].at : end) - blocks[b].at <= most) ++n;
      span.resize(size_t((b + n < blocks.size() ? blocks[b + n].at : end) - blocks[b].at));
      return ReadAt(fd, span.data(), span.size(), blocks[b].at) ? n : 0;
    }
    // Block b out of span, which begins with block first, into bytes, checked (9).
    bool Take(size_t b, size_t first, const std::string& span, std::string& bytes) const {
      bytes.assign(span, size_t(blocks[b].at - blocks[first].at), size_t(BlockBytes(b)));
      return Sum(b, bytes) == blocks[b].sum;
    }
  };

  // The entries of a block one after another.
  struct Decoder {
    const std::string* bytes = nullptr;
    size_t pos = 0, end = 0, wholes = 0;
    std::string s;
    uint32_t id = 0;
    bool erase = false;
    // Begins the block b (checked); false when its end does not hold what was written.
    bool Begin(const std::string& b) {
      bytes = &b;
      pos = end = wholes = 0;
      s.clear();
      if (b.size() < 2) return false;
      wholes = Get16(b, b.size() - 2);
      if (wholes == 0 || 2 * wholes + 2 > b.size()) return false;
      end = b.size() - 2 - 2 * wholes;
      return true;
    }
    size_t Whole(size_t w) const { return Get16(*bytes, end + 2 * w); }
    // Goes to the last whole entry whose string lies below lo (the first when none does).
    bool SeekBelow(std::string_view lo) {
      const std::string& b = *bytes;
      size_t low = 0, high = wholes;
      while (low < high) {
        const size_t middle = (low + high) / 2, at = Whole(middle);
        if (at + 3 > end || at + 3 + uint8_t(b[at + 1]) > end) return false;
        if (std::string_view(b).substr(at + 3, uint8_t(b[at + 1])) < lo)
          low = middle + 1;
        else
          high = middle;
      }
      pos = low == 0 ? 0 : Whole(low - 1);
      s.clear();
      return true;
    }
    // The next entry; 0 past the last, -1 when the block does not hold what was written.
    int Next() {
      const std::string& b = *bytes;
      if (pos >= end) return 0;
      if (pos + 3 > end) return -1;
      const size_t shared = uint8_t(b[pos]), rest = uint8_t(b[pos + 1]);
      erase = b[pos + 2] != 0;
      if (shared > s.size() || pos + 3 + rest + 4 > end) return -1;
      s.resize(shared);
      s.append(b, pos + 3, rest);
      pos += 3 + rest;
      id = uint32_t(uint8_t(b[pos])) | uint32_t(uint8_t(b[pos + 1])) << 8 | uint32_t(uint8_t(b[pos + 2])) << 16 |
           uint32_t(uint8_t(b[pos + 3])) << 24;
      pos += 4;
      return 1;
    }
  };

  // A run being written, block by block, for the directory: its index is counted as it grows,
  // before it is taken (keep: the group not let go of for room), so that the budget holds the
  // run's IndexBytes throughout.
  struct Writer {
    KvStringDirectory& directory;
    const Group* keep;
    Run& run;
    size_t block;
    std::string bytes, last, head;
    std::vector<size_t> wholes;  // where the block's whole entries begin
    size_t inBlock = 0;
    bool ok = true, roomless = false;
    std::string out;  // blocks ended and not yet written, from where the first begins
    uint64_t outAt = 0;
    Writer(KvStringDirectory& d, const Group* k, Run& r, size_t blockBytes) : directory(d), keep(k), run(r), block(blockBytes) {
      bytes.reserve(BlockRoom(block));
      if (Batch() > 0) out.reserve(Batch() + BlockRoom(block));
    }
    // The room of a block being filled: its bytes, the entry that goes past them and its end.
    static size_t BlockRoom(size_t block) { return block + 3 * kLongest + 64; }
    // What a writer takes besides the run's index: its block, the end of the block, the strings it
    // keeps, where the whole entries begin and the blocks it writes together.
    static size_t Buffer(size_t block) {
      return BlockRoom(block) + block / 4 + (Batch() > 0 ? Batch() + BlockRoom(block) : 0);
    }
    // Room in the index for a block more and n bytes of its first string.
    bool Index(size_t n) {
      const size_t oldBlocks = run.blocks.capacity(), oldHeads = run.heads.capacity();
      const size_t blocks = run.blocks.size() + 1 > oldBlocks ? std::max<size_t>(64, 2 * oldBlocks) : oldBlocks;
      const size_t heads = run.heads.size() + n > oldHeads ? std::max({size_t(1024), 2 * oldHeads, run.heads.size() + n}) : oldHeads;
      if (blocks == oldBlocks && heads == oldHeads) return true;
      // The new forms beside the old ones while they are made.
      const size_t taking = (blocks != oldBlocks ? blocks * sizeof(Run::Place) : 0) + (heads != oldHeads ? heads : 0);
      if (!directory.OrderRoom(taking, keep)) return false;
      directory.Grew(static_cast<long long>(taking));
      const size_t before = run.IndexBytes();
      run.blocks.reserve(blocks);
      run.heads.reserve(heads);
      directory.Grew(static_cast<long long>(run.IndexBytes()) - static_cast<long long>(before + taking));
      return true;
    }
    void Add(std::string_view s, uint32_t id, bool erase) {
      if (!ok) return;
      if (!bytes.empty() && bytes.size() + 7 + s.size() + 2 * (wholes.size() + 1) + 2 > block) End();
      if (!ok) return;
      if (bytes.empty()) {
        // The block's first string goes into the index, whole every kRestart-th block.
        const size_t common = run.blocks.size() % kRestart == 0 ? 0 : Shared(head, s);
        if (!Index(2 + s.size() - common)) {
          ok = false;
          roomless = true;
          return;
        }
        run.blocks.push_back({run.end, 0, uint32_t(run.heads.size())});
        run.heads += char(common);
        run.heads += char(s.size() - common);
        run.heads.append(s.substr(common));
        head.assign(s);
        inBlock = 0;
      }
      size_t shared = 0;
      if (inBlock % kRestart == 0)
        wholes.push_back(bytes.size());
      else
        shared = Shared(last, s);
      const size_t at = bytes.size(), rest = s.size() - shared;
      bytes.resize(at + 3 + rest + 4);
      char* p = bytes.data() + at;
      p[0] = char(shared);
      p[1] = char(rest);
      p[2] = char(erase ? 1 : 0);
      std::memcpy(p + 3, s.data() + shared, rest);
      for (int k = 0; k < 4; ++k) p[3 + rest + size_t(k)] = char(uint8_t(id >> (8 * k)));
      last.assign(s);
      ++inBlock;
      ++run.entries;
    }
    void End() {
      if (bytes.empty()) return;
      for (const size_t at : wholes) Put16(bytes, at);
      Put16(bytes, wholes.size());
      wholes.clear();
      Run::Place& place = run.blocks.back();
      place.sum = Run::Sum(run.blocks.size() - 1, bytes);
      if (out.empty()) outAt = place.at;
      if (Batch() > 0)
        out += bytes;
      else
        ok = ok && KvrWriteAt(run.fd, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), place.at);
      run.end = place.at + bytes.size();
      bytes.clear();
      if (out.size() >= Batch()) Write();
    }
    void Write() {
      ok = ok && (out.empty() || KvrWriteAt(run.fd, reinterpret_cast<const uint8_t*>(out.data()), out.size(), outAt));
      out.clear();
    }
    bool Finish() {
      End();
      Write();
      return ok;
    }
  };

  std::vector<std::unique_ptr<Run>> runs;  // the oldest first
  std::string arena;
  std::vector<uint32_t> changes;  // where each change begins in arena
  size_t sorted = 0;
  int folder = 0;  // where a run's file was made last: 0 the table's folder, 1 the temporary one
  size_t firstRun = 0;  // the entries of the first run written: the size of the runs merged first

  size_t Bytes() const {
    size_t bytes = sizeof(Order) + arena.capacity() + changes.capacity() * sizeof(uint32_t) +
                   runs.capacity() * sizeof(void*);
    for (const auto& run : runs) bytes += run->Bytes();
    return bytes;
  }

  // A change's string, id and erase flag.
  std::string_view String(uint32_t at) const { return std::string_view(arena.data() + at + 1, uint8_t(arena[at])); }
  uint32_t Id(uint32_t at) const {
    const size_t p = at + 1 + uint8_t(arena[at]);
    uint32_t id;
    std::memcpy(&id, arena.data() + p, 4);
    return id;
  }
  bool Erased(uint32_t at) const { return arena[at + 1 + uint8_t(arena[at]) + 4] != 0; }
  bool Before(uint32_t a, uint32_t b) const {
    const int c = Compare(String(a), String(b));
    if (c != 0) return c < 0;
    const uint32_t ia = Id(a), ib = Id(b);
    return ia != ib ? ia < ib : a < b;
  }
  // The bytes a keyed sort of the changes not yet sorted takes besides them.
  size_t KeyBytes() const { return (changes.size() - sorted) * sizeof(std::pair<uint64_t, uint32_t>); }
  // The eight bytes of s from at on, as one number in their order (zeros past its end).
  static uint64_t KeyAt(std::string_view s, size_t at) {
    uint64_t key = 0;
    if (at + 8 <= s.size()) {
      std::memcpy(&key, s.data() + at, 8);
      return __builtin_bswap64(key);
    }
    for (size_t i = 0; i < 8; ++i) key = key << 8 | (at + i < s.size() ? uint8_t(s[at + i]) : 0u);
    return key;
  }
  // Sorts the changes noted since the last sort and merges them in. keyed: each goes with the
  // eight bytes after those the new ones all share (KeyBytes more), so that most comparisons are
  // of two numbers; those alike compare whole.
  void Sort(bool keyed) {
    if (sorted == changes.size()) return;
    const auto before = [this](uint32_t a, uint32_t b) { return Before(a, b); };
    const auto from = changes.begin() + std::ptrdiff_t(sorted);
    if (keyed) {
      const std::string_view first = String(*from);
      size_t shared = first.size();
      for (auto it = from + 1; it != changes.end() && shared > 0; ++it) shared = Shared(first.substr(0, shared), String(*it));
      std::vector<std::pair<uint64_t, uint32_t>> keys;
      keys.reserve(size_t(changes.end() - from));
      for (auto it = from; it != changes.end(); ++it) keys.emplace_back(KeyAt(String(*it), shared), *it);
      std::sort(keys.begin(), keys.end(),
                [this](const auto& a, const auto& b) { return a.first != b.first ? a.first < b.first : Before(a.second, b.second); });
      for (size_t i = 0; i < keys.size(); ++i) from[std::ptrdiff_t(i)] = keys[i].second;
    } else {
      std::sort(from, changes.end(), before);
    }
    std::inplace_merge(changes.begin(), from, changes.end(), before);
    sorted = changes.size();
  }
  size_t Taken() const { return arena.size() + changes.size() * sizeof(uint32_t); }
  bool Fits(size_t n) const {
    return arena.size() + n <= arena.capacity() && changes.size() < changes.capacity();
  }
};

// ---- A group held in memory ---------------------------------------------------------------------

uint64_t KvStringDirectory::Group::Load(const uint8_t* p, int w) {
  uint64_t v = 0;
  for (int k = w - 1; k >= 0; --k) v = v << 8 | p[k];
  return v;
}

void KvStringDirectory::Group::Store(uint8_t* p, int w, uint64_t v) {
  for (int k = 0; k < w; ++k, v >>= 8) p[k] = uint8_t(v);
}

size_t KvStringDirectory::Group::LowerBound(const std::vector<uint8_t>& part, int w, uint64_t v) {
  size_t low = 0, high = part.size() / size_t(w);
  while (low < high) {
    const size_t middle = (low + high) / 2;
    if (Load(&part[middle * size_t(w)], w) < v)
      low = middle + 1;
    else
      high = middle;
  }
  return low;
}

void KvStringDirectory::Group::Add(uint32_t hash, uint32_t id) {
  const int w = Width();
  std::vector<uint8_t>& part = PartOf(hash);
  const uint64_t v = Entry(hash, id);
  const size_t i = LowerBound(part, w, v);
  if (i < part.size() / size_t(w) && Load(&part[i * size_t(w)], w) == v) return;
  if (part.size() + size_t(w) > part.capacity()) {
    // A part grows by an eighth: the room the values take stays close to their bytes.
    std::vector<uint8_t> larger;
    larger.reserve(part.size() + part.size() / 8 + 8 * size_t(w));
    larger.assign(part.begin(), part.end());
    bytes += larger.capacity() - part.capacity();
    part.swap(larger);
  }
  part.insert(part.begin() + std::ptrdiff_t(i * size_t(w)), size_t(w), uint8_t(0));
  Store(&part[i * size_t(w)], w, v);
  if (++count > kPartValues << bits && bits < kMostBits) Split();
}

void KvStringDirectory::Group::Erase(uint32_t hash, uint32_t id) {
  const int w = Width();
  std::vector<uint8_t>& part = PartOf(hash);
  const uint64_t v = Entry(hash, id);
  const size_t i = LowerBound(part, w, v);
  if (i >= part.size() / size_t(w) || Load(&part[i * size_t(w)], w) != v) return;
  const auto at = part.begin() + std::ptrdiff_t(i * size_t(w));
  part.erase(at, at + w);
  --count;
}

// Each part becomes two by the next bit of the hash, one part at a time; the entries lose that
// bit, and may take a byte less.
void KvStringDirectory::Group::Split() {
  const int w = Width();
  const uint32_t rest = kHashBits - bits - 1;  // bits of the hash each entry keeps after
  const int narrower = int(rest + 32 + 7) / 8;
  std::vector<std::vector<uint8_t>> split(parts.size() * 2);
  bytes = kGroupBytes + split.size() * kPartBytes;
  for (size_t p = 0; p < parts.size(); ++p) {
    std::vector<uint8_t>& part = parts[p];
    const size_t n = part.size() / size_t(w), at = LowerBound(part, w, uint64_t(1) << (rest + 32));
    for (int half = 0; half < 2; ++half) {
      std::vector<uint8_t>& to = split[2 * p + size_t(half)];
      const size_t from = half == 0 ? 0 : at, end = half == 0 ? at : n;
      to.reserve((end - from) * size_t(narrower));
      to.resize((end - from) * size_t(narrower));
      for (size_t i = from; i < end; ++i) {
        const uint64_t v = Load(&part[i * size_t(w)], w);
        Store(&to[(i - from) * size_t(narrower)], narrower, (v >> 32 & ((uint64_t(1) << rest) - 1)) << 32 | uint32_t(v));
      }
      bytes += to.capacity();
    }
    std::vector<uint8_t>().swap(part);
  }
  parts.swap(split);
  ++bits;
}

// ---- The directory ------------------------------------------------------------------------------

KvStringDirectory::KvStringDirectory(const AnsiString& path) : path_(path) {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.all.push_back(this);
}

KvStringDirectory::~KvStringDirectory() {
  g_bytes -= bytes_;
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  r.all.erase(std::find(r.all.begin(), r.all.end(), this));
}

size_t KvStringDirectory::KeyHash::operator()(const Key& k) const {
  uint64_t a, b;
  std::memcpy(&a, k.data(), 8);
  std::memcpy(&b, k.data() + 8, 8);
  return size_t((a * 0x9E3779B97F4A7C15ULL) ^ (b + 0x632BE59BD9B4E5BBULL) * 0xBF58476D1CE4E5B9ULL);
}

KvStringDirectory::Key KvStringDirectory::GroupKey(const unsigned char* rec) {
  Key k;
  std::memcpy(k.data(), rec, 16);
  return k;
}

// FNV-1a, mixed so that its first bits choose parts evenly.
uint32_t KvStringDirectory::TextHash(const unsigned char* rec) {
  uint32_t h = 2166136261u;
  for (int i = 0, n = rec[24] + 1; i < n; ++i) h = (h ^ rec[24 + i]) * 16777619u;
  h ^= h >> 16;
  h *= 0x85EBCA6Bu;
  h ^= h >> 13;
  h *= 0xC2B2AE35u;
  h ^= h >> 16;
  return h >> (32 - kHashBits);
}

// ---- Trust (the statements of the header) -----------------------------------------------------

void KvStringDirectory::TakeDropped(Registry& r, Directories& gone, bool unused) {
  for (auto it = r.listed.begin(); it != r.listed.end();) {
    if ((*it)->dropped_ && (!unused || (*it)->users_ == 0)) {
      gone.push_back(std::move(*it));
      it = r.listed.erase(it);
    } else {
      ++it;
    }
  }
}

std::shared_ptr<KvStringDirectory> KvStringDirectory::Join(const CKorva& file) {
  struct stat st;
  if (!file.Stat(st)) return nullptr;
  std::shared_ptr<KvStringDirectory> stale;  // freed outside the lock
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.listed.begin(); it != r.listed.end(); ++it) {
    KvStringDirectory* d = it->get();
    // (1) The file of the descriptor, whatever its path.
    if (d->dropped_ || d->device_ != st.st_dev || d->inode_ != st.st_ino) continue;
    // In use by other objects of the file: shared, and checked at each use as theirs is (2).
    if (d->users_ > 0) {
      ++d->users_;
      return *it;
    }
    // (5) The very file it was left by, as that object left it.
    if (d->size_ == st.st_size && SameTime(d->modified_, st.st_mtim) && SameTime(d->changed_, st.st_ctim) &&
        d->counter_ == file.Counter() && !d->boundTo_) {
      ++d->users_;
      d->drops_ = file.Drops();
      return *it;
    }
    d->dropped_ = true;
    stale = std::move(*it);
    r.listed.erase(it);
    break;
  }
  return nullptr;
}

std::shared_ptr<KvStringDirectory> KvStringDirectory::Make(const CKorva& file, const AnsiString& path) {
  struct stat st;
  if (!file.Stat(st)) return nullptr;
  auto made = std::make_shared<KvStringDirectory>(path);
  std::vector<std::shared_ptr<KvStringDirectory>> gone;
  {
    Registry& r = TheRegistry();
    const std::lock_guard<std::mutex> lock(r.mutex);
    for (KvStringDirectory* d : r.all) {
      if (d == made.get() || d->dropped_ || d->device_ != st.st_dev || d->inode_ != st.st_ino) continue;
      // (3) Another handle's run is bound to the file's directory: none for now.
      if (d->boundTo_ && d->boundTo_ != &file) return nullptr;
      d->dropped_ = true;
    }
    TakeDropped(r, gone);
    made->device_ = st.st_dev;
    made->inode_ = st.st_ino;
    made->users_ = 1;
    made->drops_ = file.Drops();
    made->counter_ = file.Counter();
    r.listed.push_back(made);
  }
  made->CurrentFor(file);
  return made;
}

void KvStringDirectory::Leave(std::shared_ptr<KvStringDirectory> directory, const CKorva* file) {
  if (!directory) return;
  std::vector<std::shared_ptr<KvStringDirectory>> gone;
  Registry& r = TheRegistry();
  {
    const std::lock_guard<std::mutex> lock(r.mutex);
    KvStringDirectory* d = directory.get();
    // (3) Left inside the run it is bound to (a close while the file is held): the run may yet fail.
    if (file && d->boundTo_ == file) d->Drop();
    if (--d->users_ > 0) return;
    struct stat st;
    // (3) A run still bound to it may yet fail; (5) the closing descriptor's own status.
    if (d->dropped_ || !d->Holding() || d->boundTo_ || !file || file->Held() || !d->CurrentFor(*file) || !file->Stat(st) ||
        st.st_dev != d->device_ || st.st_ino != d->inode_) {
      d->dropped_ = true;
    } else {
      d->size_ = st.st_size;
      d->modified_ = st.st_mtim;
      d->changed_ = st.st_ctim;
      d->left_ = ++g_leaves;
    }
    // The idle ones beyond kIdle go, those left first first.
    std::vector<KvStringDirectory*> waiting;
    for (auto it = r.listed.begin(); it != r.listed.end();) {
      if ((*it)->dropped_) {
        gone.push_back(std::move(*it));
        it = r.listed.erase(it);
        continue;
      }
      if ((*it)->users_ == 0) waiting.push_back(it->get());
      ++it;
    }
    std::sort(waiting.begin(), waiting.end(), [](auto* a, auto* b) { return a->left_ < b->left_; });
    for (size_t i = 0; i + kIdle < waiting.size(); ++i) {
      const auto it = std::find_if(r.listed.begin(), r.listed.end(), [&](auto& p) { return p.get() == waiting[i]; });
      gone.push_back(std::move(*it));
      r.listed.erase(it);
    }
  }
  directory.reset();
}

void KvStringDirectory::DropPath(const AnsiString& path) {
  struct stat st;
  const bool there = ::stat(path.c_str(), &st) == 0;
  std::vector<std::shared_ptr<KvStringDirectory>> gone;
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (KvStringDirectory* d : r.all)
    if (d->path_ == path || (there && d->device_ == st.st_dev && d->inode_ == st.st_ino)) d->dropped_ = true;
  TakeDropped(r, gone);
}

bool KvStringDirectory::CurrentFor(const CKorva& file) {
  if (dropped_) return false;
  if (boundTo_ && boundTo_ != &file) return false;  // (3) another handle's run: not for now
  const uint32_t drops = file.Drops();
  if (drops != drops_) {
    // (4) The run it is bound to lost its changes.
    if (boundTo_) {
      Drop();
      return false;
    }
    // (2) Another handle of the file, or this one after another wrote: the change counter tells.
    if (counter_ != file.Counter()) {
      if (file.Held()) Drop();  // the handle read the header at its run's start: the file changed
      return false;
    }
    drops_ = drops;
  }
  if (file.Held()) boundTo_ = &file;  // (3)
  return true;
}

void KvStringDirectory::RunEnded(const CKorva& file, bool written) {
  if (boundTo_ != &file) return;
  boundTo_ = nullptr;
  // (3) Written: current at the counter the run left; else dropped with the run.
  if (!written || file.Drops() != drops_) {
    Drop();
    return;
  }
  counter_ = file.Counter();
}

void KvStringDirectory::Drop() {
  dropped_ = true;
  boundTo_ = nullptr;
}

// ---- Groups -------------------------------------------------------------------------------------

KvStringDirectory::Group* KvStringDirectory::Find(const unsigned char* rec, bool* unfollowed) {
  const size_t column = size_t(rec[0]) << 8 | rec[1];
  if (column >= groupsOf_.size() || groupsOf_[column] == 0) return nullptr;
  const Key key = GroupKey(rec);
  const auto it = groups_.find(key);
  if (it == groups_.end()) return Wake(key, unfollowed);
  it->second.used = ++g_uses;
  return &it->second;
}

bool KvStringDirectory::Holding() const { return !groups_.empty() || (store_ && !store_->slots.empty()); }

uint32_t KvStringDirectory::Resting(const Key& key) const {
  if (!store_) return kNoSlot;
  const std::vector<Slot>& slots = store_->slots;
  const auto it = std::lower_bound(slots.begin(), slots.end(), key, [](const Slot& a, const Key& k) { return a.key < k; });
  // (A group held in memory is found in the table of groups before its slot is looked at.)
  return it != slots.end() && it->key == key && !it->gone ? uint32_t(it - slots.begin()) : kNoSlot;
}

KvStringDirectory::Group* KvStringDirectory::Wake(const Key& key, bool* unfollowed) {
  if (Resting(key) == kNoSlot) return nullptr;
  // Making room may write the store anew, which numbers its slots anew.
  const bool room = g_bytes + kGroupBytes <= Limit() || MakeRoom(this, nullptr, kGroupBytes);
  const uint32_t slot = Resting(key);
  if (slot == kNoSlot || dropped_) return nullptr;
  Slot& rest = store_->slots[slot];
  if (!room) {
    // A value may be added unnoted: walks go on from through, past it.
    rest.whole = false;
    if (unfollowed) *unfollowed = true;
    return nullptr;
  }
  Group& group = groups_[key];
  std::vector<std::vector<uint8_t>>().swap(group.parts);
  group.slot = slot;
  group.tag = Tag(key);
  group.through = rest.through;
  group.whole = rest.whole;
  group.ordered = rest.ordered;
  group.noting = true;
  group.count = size_t(store_->start[slot + 1] - store_->start[slot]);
  group.bytes = kGroupBytes;
  group.used = ++g_uses;
  Grew(static_cast<long long>(kGroupBytes));
  return &group;
}

void KvStringDirectory::Rest(const Key& key) {
  const auto it = groups_.find(key);
  Group& group = it->second;
  Slot& rest = store_->slots[group.slot];
  rest.through = group.through;
  rest.whole = group.whole;
  rest.ordered = group.ordered;
  Grew(-static_cast<long long>(Footprint(group)));
  groups_.erase(it);  // (still counted among its column's groups)
}

KvStringDirectory::Group* KvStringDirectory::MakeGroup(const unsigned char* rec) {
  const Key key = GroupKey(rec);
  if (groups_.find(key) == groups_.end()) {
    if (Resting(key) != kNoSlot) return Wake(key, nullptr);
    const size_t need = Footprint(Group());
    if (g_bytes + need > Limit() && !MakeRoom(this, nullptr, need)) return nullptr;
  }
  const auto [it, made] = groups_.try_emplace(key);
  if (made) {
    const size_t column = size_t(rec[0]) << 8 | rec[1];
    if (column >= groupsOf_.size()) groupsOf_.resize(column + 1);
    ++groupsOf_[column];
    it->second.tag = Tag(key);
    it->second.ordered = OrderMark();
    Grew(static_cast<long long>(Footprint(it->second)));
  }
  it->second.used = ++g_uses;
  return &it->second;
}

void KvStringDirectory::Grew(long long delta) {
  bytes_ += size_t(delta);
  const size_t now = g_bytes += size_t(delta);
  for (size_t peak = g_peak; now > peak && !g_peak.compare_exchange_weak(peak, now);) {
  }
}

size_t KvStringDirectory::Footprint(const Group& group) {
  if (group.Stored()) return kGroupBytes;
  // Its entries in a merge's new index, start and slots, should it move into the store.
  return group.bytes + (group.count / kBlock + 1) * (sizeof(uint64_t) + sizeof(uint32_t)) + sizeof(uint64_t) + sizeof(Slot);
}

bool KvStringDirectory::Note(Group& group, const unsigned char* rec, uint32_t id) {
  const uint32_t hash = TextHash(rec);
  if (!group.Stored()) {
    // A split holds the new list of parts beside the old one.
    const size_t need = group.count + 1 > kPartValues << group.bits && group.bits < kMostBits
                            ? Room() + 3 * group.parts.size() * kPartBytes
                            : Room();
    if (g_bytes + need > Limit() && !MakeRoom(this, &group, need)) return false;
  }
  bool noted = true;
  if (group.Stored()) {
    // Room was made by moving this very group into the store, or it was there.
    noted = StoreChange(group, hash, id, false);
  } else {
    const size_t before = Footprint(group);
    group.Add(hash, id);
    Grew(static_cast<long long>(Footprint(group)) - static_cast<long long>(before));
  }
  // (10) A value the order could not keep leaves the group out of it.
  if (noted && !OrderNote(group, rec, id, false)) group.ordered = 0;
  return noted;
}

void KvStringDirectory::Erase(Group& group, const unsigned char* rec, uint32_t id) {
  const uint32_t hash = TextHash(rec);
  if (group.Stored()) {
    // An erase the store cannot keep would leave the value listed: nothing noted can be trusted.
    if (!StoreChange(group, hash, id, true))
      Drop();
    else if (!OrderNote(group, rec, id, true))
      group.ordered = 0;
    return;
  }
  const size_t before = Footprint(group);
  group.Erase(hash, id);
  Grew(static_cast<long long>(Footprint(group)) - static_cast<long long>(before));
  if (!OrderNote(group, rec, id, true)) group.ordered = 0;
}

void KvStringDirectory::EraseGroup(const Key& key) {
  const auto it = groups_.find(key);
  Group& group = it->second;
  if (group.Stored()) store_->slots[group.slot].gone = true;  // its run is left out of the next file
  --groupsOf_[size_t(key[0]) << 8 | key[1]];
  Grew(-static_cast<long long>(Footprint(group)));
  groups_.erase(it);
}

// ---- The order of the texts (10) -------------------------------------------------------------

uint32_t KvStringDirectory::OrderMark() const { return g_uses >= orderRetry_ ? orderEpoch_ : 0; }

void KvStringDirectory::OrderBreak(const std::vector<std::pair<std::string, int>>* failures) {
  if (failures) {
    // No folder took a run's file, or its write failed: told as the store's is.
    TellRefused(*failures);
    if (!failures->empty()) db_note_write_failure(failures->back().second);
  }
  if (order_) {
    Grew(-static_cast<long long>(order_->Bytes()));
    order_.reset();
  }
  ++orderEpoch_;
  // A new order is begun by the groups made after a while (those of now are walked).
  orderRetry_ = g_uses + kRecent;
}

bool KvStringDirectory::OrderRoom(size_t need, const Group* keep) {
  if (g_bytes + need <= Limit()) return true;
  return MakeRoom(this, keep, need) && !dropped_;
}

void KvStringDirectory::OrderSort() {
  Order& o = *order_;
  // The keys go with the changes where the budget has them free; else the changes sort alone.
  const size_t keys = o.KeyBytes();
  const bool keyed = o.changes.size() - o.sorted > 1 && g_bytes + keys <= Limit();
  if (keyed) Grew(static_cast<long long>(keys));
  o.Sort(keyed);
  if (keyed) Grew(-static_cast<long long>(keys));
}

bool KvStringDirectory::OrderNote(Group& group, const unsigned char* rec, uint32_t id, bool erase) {
  if (group.ordered == 0 || group.ordered != orderEpoch_ || dropped_) return false;
  const size_t length = 2 + size_t(rec[24]);
  if (!order_) {
    const size_t first = std::max(Order::Room() / 4, std::min<size_t>(Order::Room(), 4096));
    if (!OrderRoom(sizeof(Order) + first, &group)) {
      OrderBreak();
      return false;
    }
    order_ = std::make_unique<Order>();
    order_->arena.reserve(first / 5 * 4);
    order_->changes.reserve(first / 5 / sizeof(uint32_t));
    Grew(static_cast<long long>(order_->Bytes()));
  }
  if (!order_->Fits(1 + length + 5)) {
    Order& o = *order_;
    // Twice the room where the budget has it free (counted before it is taken); else the
    // changes are written as they are.
    const size_t arena = std::min(Order::Room() / 5 * 4, 2 * o.arena.capacity()),
                 changes = std::min(Order::Room() / 5 / sizeof(uint32_t), 2 * o.changes.capacity());
    const size_t more = arena + changes * sizeof(uint32_t);
    if (arena > o.arena.capacity() && g_bytes + more + Room() <= Limit()) {
      const long long before = static_cast<long long>(o.Bytes());
      Grew(static_cast<long long>(more));
      o.arena.reserve(arena);
      o.changes.reserve(changes);
      Grew(static_cast<long long>(o.Bytes()) - before - static_cast<long long>(more));
    } else if (!OrderFlush(&group)) {
      return false;
    }
  }
  Order& o = *order_;
  const size_t at = o.arena.size();
  o.changes.push_back(uint32_t(at));
  o.arena.resize(at + 1 + length + 5);
  char* p = o.arena.data() + at;
  p[0] = char(length);
  std::memcpy(p + 1, rec, 2);
  std::memcpy(p + 3, rec + 25, length - 2);
  std::memcpy(p + 1 + length, &id, 4);
  p[1 + length + 4] = char(erase ? 1 : 0);
  return true;
}

template <class Run, class Fill>
bool KvStringDirectory::OrderWrite(Run& run, const Group* keep, std::vector<std::pair<std::string, int>>& failures,
                                   bool& unread, bool& roomless, Fill&& fill) {
  Order& o = *order_;
  // In the folder the order's last file went in, and where its write fails, in the other.
  for (int tries = 0; tries < 2; ++tries) {
    int folder = o.folder;
    const int fd = MakeFile(tries == 0 ? o.folder : 1 - o.folder, folder, failures);
    if (fd < 0) return false;
    run.Reset(fd);
    Order::Writer w(*this, keep, run, Order::Block());
    if (!fill(w)) {
      unread = true;
      return false;
    }
    if (w.Finish()) {
      o.folder = folder;
      return true;
    }
    if (w.roomless) {
      roomless = true;
      return false;
    }
    failures.emplace_back(StoreFolder(folder), errno);
  }
  return false;
}

bool KvStringDirectory::OrderFlush(const Group* keep) {
  Order& o = *order_;
  if (o.changes.empty()) return true;
  const long long before = static_cast<long long>(o.Bytes());
  // The writer's block and the run's new place among the runs, counted before they are taken
  // (the run's index is counted as it grows).
  const size_t counted = sizeof(Order::Run) + Order::Writer::Buffer(Order::Block()) + (o.runs.size() + 1) * sizeof(void*);
  if (!OrderRoom(counted, keep)) {
    OrderBreak();
    return false;
  }
  Grew(static_cast<long long>(counted));
  Order& order = *order_;
  OrderSort();
  auto run = std::make_unique<Order::Run>();
  std::vector<std::pair<std::string, int>> failures;
  bool unread = false, roomless = false;
  // Nothing older than the first run: the values erased go.
  const bool oldest = order.runs.empty();
  const bool ok = OrderWrite(*run, keep, failures, unread, roomless, [&](Order::Writer& w) {
    for (size_t i = 0; i < order.changes.size(); ++i) {
      const uint32_t at = order.changes[i];
      // The newest change of an id tells: it is the last of those alike.
      if (i + 1 < order.changes.size() && order.Id(order.changes[i + 1]) == order.Id(at) &&
          order.String(order.changes[i + 1]) == order.String(at))
        continue;
      if (oldest && order.Erased(at)) continue;
      w.Add(order.String(at), order.Id(at), order.Erased(at));
    }
    return true;
  });
  Grew(-static_cast<long long>(counted));
  const size_t index = run->IndexBytes();  // counted by the writer
  if (!ok) {
    run.reset();
    Grew(-static_cast<long long>(index));
    OrderBreak(roomless ? nullptr : &failures);
    return false;
  }
  if (order.firstRun == 0) order.firstRun = std::max<size_t>(size_t(run->entries), 1);
  if (run->entries > 0) order.runs.push_back(std::move(run));
  run.reset();
  order.arena.clear();
  order.changes.clear();
  order.sorted = 0;
  // A budget made smaller since: the changes take the room it gives them now.
  if (order.arena.capacity() > Order::Room() / 5 * 8) {
    std::string().swap(order.arena);
    std::vector<uint32_t>().swap(order.changes);
    order.arena.reserve(Order::Room() / 5 * 4);
    order.changes.reserve(Order::Room() / 5 / sizeof(uint32_t));
  }
  Grew(static_cast<long long>(order.Bytes()) - before - static_cast<long long>(index));
  return OrderCompact(keep);
}

bool KvStringDirectory::OrderCompact(const Group* keep) {
  for (;;) {
    Order& o = *order_;
    const size_t n = o.runs.size();
    // A run of each size class at most, the larger older: the newest two are merged while the
    // newer is of the older's class or a larger one, so that a search reads few runs.
    const auto level = [&](uint64_t entries) {
      int l = 0;
      for (uint64_t size = 2 * entries / std::max<size_t>(o.firstRun, 1); size >= Order::kSizes; size /= Order::kSizes) ++l;
      return l;
    };
    const size_t k = n >= 2 && level(o.runs[n - 1]->entries) >= level(o.runs[n - 2]->entries) ? 2 : 0;
    if (k == 0) return true;
    const size_t from = n - k;
    const long long before = static_cast<long long>(o.Bytes());
    size_t largest = 0;
    for (size_t r = from; r < n; ++r)
      for (size_t b = 0; b < o.runs[r]->Blocks(); ++b) largest = std::max<size_t>(largest, size_t(o.runs[r]->BlockBytes(b)));
    // The new run's writer, and a block, the blocks read with it and an entry of each run read
    // (the new run's index is counted as it grows).
    const size_t counted = sizeof(Order::Run) + Order::Writer::Buffer(Order::Block()) +
                           k * (largest + (Order::Batch() > 0 ? std::max(largest, Order::Batch()) : 0) +
                                2 * Order::kLongest + sizeof(Order::Decoder));
    if (!OrderRoom(counted, keep)) {
      OrderBreak();
      return false;
    }
    Grew(static_cast<long long>(counted));
    Order& order = *order_;
    auto run = std::make_unique<Order::Run>();
    std::vector<std::pair<std::string, int>> failures;
    bool unread = false, roomless = false;
    const bool oldest = from == 0;
    const bool ok = OrderWrite(*run, keep, failures, unread, roomless, [&](Order::Writer& w) {
      struct Input {
        const Order::Run* run;
        size_t block = 0;
        std::string bytes, span;  // the block in hand; the blocks read together, from spanFirst on
        size_t spanFirst = 0, spanEnd = 0;
        Order::Decoder d;
        bool more = false;
      };
      bool read = true;
      // The next entry of a run; false at its end, or when it cannot be read (read cleared).
      const auto step = [&](Input& i) {
        for (;;) {
          const int got = i.d.bytes ? i.d.Next() : 0;
          if (got > 0) return (i.more = true);
          i.more = false;
          if (got < 0) return (read = false);
          if (i.block >= i.run->Blocks()) return false;
          if (Order::Batch() == 0) {
            if (!i.run->Read(i.block++, i.bytes) || !i.d.Begin(i.bytes)) return (read = false);
            continue;
          }
          if (i.block >= i.spanEnd) {
            const size_t n = i.run->ReadSpan(i.block, Order::Batch(), i.span);
            if (n == 0) return (read = false);
            i.spanFirst = i.block;
            i.spanEnd = i.block + n;
          }
          if (!i.run->Take(i.block++, i.spanFirst, i.span, i.bytes) || !i.d.Begin(i.bytes)) return (read = false);
        }
      };
      std::vector<Input> in(k);
      for (size_t r = 0; r < k; ++r) {
        in[r].run = order.runs[from + r].get();
        step(in[r]);
      }
      while (read && w.ok) {
        // The least entry; of those alike, the newest run's tells.
        Input* least = nullptr;
        for (Input& i : in) {
          if (!i.more) continue;
          const int c = least ? i.d.s.compare(least->d.s) : -1;
          if (c < 0 || (c == 0 && i.d.id <= least->d.id)) least = &i;
        }
        if (!least) break;
        if (!(oldest && least->d.erase)) w.Add(least->d.s, least->d.id, least->d.erase);
        // Those alike go on, the least last (the others are compared with its entry).
        for (Input& i : in)
          if (&i != least && i.more && i.d.id == least->d.id && i.d.s == least->d.s) step(i);
        step(*least);
      }
      return read;
    });
    Grew(-static_cast<long long>(counted));
    const size_t index = run->IndexBytes();  // counted by the writer
    if (!ok) {
      run.reset();
      Grew(-static_cast<long long>(index));
      if (unread)
        Drop();  // (9)
      else
        OrderBreak(roomless ? nullptr : &failures);
      return false;
    }
    order.runs.erase(order.runs.begin() + std::ptrdiff_t(from), order.runs.end());
    if (run->entries > 0) order.runs.push_back(std::move(run));
    run.reset();
    Grew(static_cast<long long>(order.Bytes()) - before - static_cast<long long>(index));
  }
}

size_t KvStringDirectory::MostInRange() { return std::max<size_t>(g_budget / 96, 256); }

int KvStringDirectory::Range(const Group& group, const unsigned char* key, const std::string& lower, bool lowerIncluded,
                             const std::string& upper, bool upperIncluded, size_t most, std::vector<uint32_t>& ids) {
  if (!Ordered(group)) return 0;
  if (!order_) return 1;  // nothing was noted: the group is empty
  Order& o = *order_;
  const std::string lo = std::string(reinterpret_cast<const char*>(key), 2) + lower,
                    hi = std::string(reinterpret_cast<const char*>(key), 2) + upper;
  // An entry found: its id in the high half; in the low one, its age (the run's number, and past
  // the runs where the change lies in arena) and whether it was erased, all bits turned, so that in
  // ascending order the entries go by id, the newest of an id first.
  if (o.runs.size() >= 31) return 0;
  std::vector<uint64_t> found;
  // The entries of a value erased or noted again, besides.
  const size_t cap = 2 * most + 64;
  // 1: go on; 0: past the range; -1: more than cap.
  const auto take = [&](std::string_view s, uint32_t id, bool erase, uint32_t age) {
    int c = s.compare(lo);
    if (c < 0 || (c == 0 && !lowerIncluded)) return 1;
    c = s.compare(hi);
    if (c > 0 || (c == 0 && !upperIncluded)) return 0;
    found.push_back(uint64_t(id) << 32 | (~(age << 1 | (erase ? 1u : 0u)) & 0xFFFFFFFFu));
    return found.size() > cap ? -1 : 1;
  };
  std::string bytes;
  Order::Decoder d;
  for (size_t r = 0; r < o.runs.size(); ++r) {
    const Order::Run& run = *o.runs[r];
    // The entries from lo on begin in the last block whose first string lies below lo, after the
    // last whole entry below it.
    int going = 1;
    for (size_t b = run.Below(lo), first = b; going == 1 && b < run.Blocks(); ++b) {
      ++g_rangeBlocks;
      if (!run.Read(b, bytes) || !d.Begin(bytes) || (b == first && !d.SeekBelow(lo))) {
        Drop();  // (9)
        return -1;
      }
      int got = 0;
      while (going == 1 && (got = d.Next()) > 0) going = take(d.s, d.id, d.erase, uint32_t(r) << 25);
      if (got < 0) {
        Drop();
        return -1;
      }
    }
    if (going < 0) return 0;
  }
  OrderSort();
  {
    size_t low = 0, high = o.changes.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (o.String(o.changes[middle]) < std::string_view(lo))
        low = middle + 1;
      else
        high = middle;
    }
    int going = 1;
    for (size_t i = low; going == 1 && i < o.changes.size(); ++i) {
      const uint32_t at = o.changes[i];
      going = take(o.String(at), o.Id(at), o.Erased(at), uint32_t(o.runs.size()) << 25 | at);
    }
    if (going < 0) return 0;
  }
  std::sort(found.begin(), found.end());
  const size_t first = ids.size();
  for (size_t i = 0; i < found.size(); ++i) {
    if (i > 0 && found[i] >> 32 == found[i - 1] >> 32) continue;
    if ((found[i] & 1) != 0) ids.push_back(uint32_t(found[i] >> 32));  // not erased
  }
  if (ids.size() - first > most) {
    ids.resize(first);
    return 0;
  }
  ++g_ranges;
  return 1;
}

// ---- Making room ----------------------------------------------------------------------------------

template <class Enough>
bool KvStringDirectory::DropIdle(Registry& r, std::unique_lock<std::mutex>& lock, Enough&& enough) {
  std::vector<KvStringDirectory*> idle;
  for (const auto& d : r.listed)
    if (d->users_ == 0 && !d->dropped_) idle.push_back(d.get());
  std::sort(idle.begin(), idle.end(), [](auto* a, auto* b) { return a->left_ < b->left_; });
  for (KvStringDirectory* d : idle) {
    if (enough()) return true;
    Directories gone;
    d->dropped_ = true;
    TakeDropped(r, gone, true);
    lock.unlock();
    gone.clear();  // (their destructors take the lock)
    lock.lock();
  }
  return enough();
}

bool KvStringDirectory::Storing(uint64_t now) const {
  return !dropped_ && now >= storeRetry_ && !(store_ && now < store_->retry);
}

void KvStringDirectory::Refused(uint64_t& retry) {
  retry = g_uses + backoff_;
  backoff_ = std::min<uint64_t>(backoff_ * 2, kRecent * 256);
}

bool KvStringDirectory::MakeRoom(KvStringDirectory* asking, const Group* keep, size_t need) {
  if (g_uses < asking->nextTry_) return false;
  std::vector<std::shared_ptr<KvStringDirectory>> gone;
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  // Dropped directories that nobody uses any more give their room back first.
  TakeDropped(r, gone, true);
  lock.unlock();
  gone.clear();
  lock.lock();
  const auto fits = [need] { return g_bytes + need <= Limit(); };
  if (fits()) return true;
  const uint64_t now = g_uses;
  // A directory whose store no folder takes keeps at most an even share of the budget among the
  // directories holding groups: past it, it takes no room from the others, and gives up its own
  // groups when another asks (they are walked past what they cannot note either way).
  size_t holding = 0;
  for (KvStringDirectory* d : r.all)
    if (!d->dropped_ && (d->Holding() || d == asking)) ++holding;
  const size_t share = Limit() / std::max<size_t>(holding, 1);
  const auto held = [](const KvStringDirectory* d) { return d->bytes_ - (d->store_ ? d->store_->Bytes() : 0); };
  if (!asking->Storing(now) && held(asking) + need > share) {
    asking->nextTry_ = g_uses + kRecent / 4;
    return false;
  }
  // Groups held in memory move into their directories' stores, those unused longest first and
  // then the largest, until a quarter of the budget is free: a store's file is written anew once
  // for all the groups that move into it at a time. A directory whose file could not be written
  // is left out, and the groups of the others are chosen in its place.
  struct Held {
    bool cold;
    size_t bytes;
    KvStringDirectory* directory;
    Key key;
    Group* group;
  };
  const size_t goal = std::min(Limit(), std::max(need, g_budget / 4));
  const auto move = [&](size_t least) {
    for (;;) {
      std::vector<Held> candidates;
      for (KvStringDirectory* d : r.all) {
        if (!d->Storing(now)) continue;
        for (auto& [key, group] : d->groups_)
          if (!group.Stored())
            candidates.push_back({group.used + kRecent < now, Footprint(group), d, key, &group});
      }
      std::sort(candidates.begin(), candidates.end(), [](const Held& a, const Held& b) {
        return a.cold != b.cold ? a.cold : a.bytes > b.bytes;
      });
      std::map<KvStringDirectory*, Moving> moves;
      size_t freeing = 0;
      for (const Held& h : candidates) {
        if (g_bytes <= freeing + Limit() - goal) break;
        moves[h.directory].emplace_back(h.key, h.group);
        freeing += h.bytes - kGroupBytes;
      }
      if (moves.empty() || freeing < least) return false;
      bool refused = false;
      for (auto& [d, groups] : moves) refused |= !d->Merge(groups, false);
      if (fits()) return true;
      if (!refused) return false;
    }
  };
  // A store's file is written anew for what frees a part of the budget worth it, not for a few
  // small groups at a time, unless nothing else makes the room.
  if (move(std::max(need, g_budget / 16))) return true;
  // The stores give back the room their changes took while the budget had it.
  for (KvStringDirectory* d : r.all) {
    if (d->dropped_ || !d->store_ || d->store_->changes.capacity() <= Store::LeastChanges()) continue;
    d->Merge({}, true);
    if (fits()) return true;
  }
  // The groups of all directories that pass take, but for keep, are given to give, those unused
  // longest first, until a sixteenth of the budget is free besides need.
  const auto coldest = [&](auto&& take, auto&& give) {
    struct Cold {
      uint64_t used;
      KvStringDirectory* directory;
      Key key;
    };
    std::vector<Cold> cold;
    for (KvStringDirectory* d : r.all)
      for (const auto& [key, group] : d->groups_)
        if (&group != keep && take(group)) cold.push_back({group.used, d, key});
    std::sort(cold.begin(), cold.end(), [](const Cold& a, const Cold& b) { return a.used < b.used; });
    for (const Cold& c : cold) {
      if (g_bytes + need + g_budget / 16 <= Limit()) break;
      give(c.directory, c.key);
    }
    return fits();
  };
  // Groups in the stores rest there: only their slots' entries stay in memory, and they are held
  // again at their next use, never walked whole.
  if (coldest([](const Group& group) { return group.Stored(); },
              [](KvStringDirectory* d, const Key& key) { d->Rest(key); }))
    return true;
  if (move(need)) return true;
  // The directories no object uses, kept for the next opening of their files, go, those left
  // first first.
  if (DropIdle(r, lock, [&] { return fits(); })) return true;
  // Directories past their share that cannot store give up their largest groups to another.
  for (KvStringDirectory* d : r.all) {
    if (d == asking || d->dropped_ || d->Storing(now)) continue;
    std::vector<std::pair<size_t, Key>> largest;
    for (const auto& [key, group] : d->groups_)
      if (!group.Stored()) largest.emplace_back(Footprint(group), key);
    std::sort(largest.begin(), largest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [bytes, key] : largest) {
      if (held(d) <= share || fits()) break;
      d->EraseGroup(key);
    }
  }
  if (fits()) return true;
  // The coldest small groups held in memory are let go of, but for keep: a walk of one costs a
  // few look-ups. (A group in the store takes little, and its count may be behind what the table
  // holds.)
  if (coldest([](const Group& group) { return !group.Stored() && group.count <= kLetGo; },
              [](KvStringDirectory* d, const Key& key) { d->EraseGroup(key); }))
    return true;
  asking->nextTry_ = g_uses + kRecent / 4;
  return false;
}

// ---- The store ------------------------------------------------------------------------------------

bool KvStringDirectory::StoredIds(const Group& group, uint32_t hash, std::vector<uint32_t>& ids) {
  Store& s = *store_;
  if (!s.MayHave(group.tag, hash)) return true;
  const size_t from = ids.size();
  std::vector<uint32_t> erased;
  s.Probe(uint64_t(group.slot) << kHashBits | hash, [&](const Store::Change& c) {
    (c.there ? ids : erased).push_back(c.id);
  });
  const uint64_t first = s.start[group.slot], end = s.start[group.slot + 1];
  if (first < end) {
    const uint64_t low = uint64_t(hash) << 32, high = low + (uint64_t(1) << 32);
    // The blocks whose first value lies in the group's run tell where values of the hash begin.
    uint64_t at = first;
    const auto lo = s.index.begin() + std::ptrdiff_t((first + kBlock - 1) / kBlock),
               hi = s.index.begin() + std::ptrdiff_t((end - 1) / kBlock + 1);
    if (lo < hi) {
      const auto it = std::lower_bound(lo, hi, low);
      if (it != lo) at = uint64_t(it - s.index.begin() - 1) * kBlock;
    }
    // Whole blocks are read, to be checked; the values of the group's run in them are used.
    uint64_t values[kBlock];
    for (bool more = true; more && at < end;) {
      const uint64_t block = at / kBlock, base = block * kBlock;
      if (!s.ReadBlocks(block, 1, values)) return false;
      const size_t n = size_t(std::min<uint64_t>(base + kBlock, end) - base);
      size_t i = size_t(std::lower_bound(values + (at - base), values + n, low) - values);
      for (; i < n && values[i] < high; ++i)
        if (std::find(erased.begin(), erased.end(), uint32_t(values[i])) == erased.end()) ids.push_back(uint32_t(values[i]));
      more = i == n;
      at = base + n;
    }
  }
  // A value noted again after it went into the file stands in the changes too: each id once.
  std::sort(ids.begin() + std::ptrdiff_t(from), ids.end());
  ids.erase(std::unique(ids.begin() + std::ptrdiff_t(from), ids.end()), ids.end());
  return true;
}

bool KvStringDirectory::StoreChange(Group& group, uint32_t hash, uint32_t id, bool erase) {
  Store& s = *store_;
  Store::Change* met = nullptr;
  s.Probe(uint64_t(group.slot) << kHashBits | hash, [&](Store::Change& c) {
    if (c.id == id) met = &c;
  });
  if (met) {
    met->there = !erase;
  } else {
    if (s.changes.size() == s.changes.capacity()) {
      // Full: more room while the budget has it free (making room takes it back first, before
      // it lets go of anything), else the changes go into the file.
      const size_t more = std::min(Store::MostChanges(), s.changes.capacity() * 2);
      const size_t places = PowerOfTwo(2 * more);
      const size_t before = s.Bytes(),
                   taking = more * sizeof(Store::Change) + places * sizeof(uint32_t) + (more / kBlock + 1) * sizeof(uint64_t);
      if (more > s.changes.capacity() && g_bytes + taking + Room() <= Limit()) {
        Grew(static_cast<long long>(taking));  // the new arrays beside the old ones
        s.changes.reserve(more);
        std::vector<uint32_t>(places).swap(s.where);
        s.PlaceAll();
        Grew(static_cast<long long>(s.Bytes()) - static_cast<long long>(before + taking));
      } else {
        // The merge's new index and checks take room for the values the changes add.
        const size_t growth = (s.changes.size() / kBlock + 2) * 2 * (sizeof(uint64_t) + sizeof(uint32_t));
        if (g_bytes + growth > Limit() && !MakeRoom(this, &group, growth)) return false;
        // (Making room may have merged the changes already.)
        if (s.changes.size() == s.changes.capacity() && (g_uses < s.retry || !Merge({}, false))) return false;
      }
    }
    // (A merge numbers the slots anew.)
    s.changes.push_back({uint64_t(group.slot) << kHashBits | hash, id, erase ? 0u : 1u});
    s.Place(s.changes.size() - 1);
  }
  if (erase) {
    if (group.count > 0) --group.count;
    ++s.erased;
  } else {
    if (!met) ++group.count;
    s.Mark(group.tag, hash);
  }
  return true;
}

std::string KvStringDirectory::StoreFolder(int folder) const { return folder == 0 ? FolderOf(path_) : KvrTempFolder(); }

int KvStringDirectory::MakeFile(int from, int& folder, std::vector<std::pair<std::string, int>>& failures) {
  for (int k = 0; k < 2; ++k) {
    const int f = (from + k) % 2;
    const std::string where = StoreFolder(f);
    if (std::any_of(failures.begin(), failures.end(), [&](const auto& failed) { return failed.first == where; }))
      continue;
    int error = 0;
    const int fd = KvrNamelessFile(where, &error);
    if (fd >= 0) {
      folder = f;
      return fd;
    }
    failures.emplace_back(where, error);
  }
  return -1;
}

void KvStringDirectory::TellRefused(const std::vector<std::pair<std::string, int>>& failures) {
  const std::lock_guard<std::mutex> lock(g_tellLock);
  if (!untold_.empty() || g_told.count(Resolved(path_))) return;
  AnsiString lacking;
  for (const auto& [folder, error] : failures) {
    if (!lacking.empty()) lacking += SJ("、");
    lacking += AnsiString(folder) + ": " + Lacking(error);
  }
  untold_ = Format(SJ("テーブル %s の作業ファイルを置けません（%s）。先頭の同じ値が多い項目では、登録と検索が遅くなります。").c_str(),
                   path_.c_str(), lacking.c_str());
}

void KvStringDirectory::TellUntold() {
  AnsiString text;
  {
    const std::lock_guard<std::mutex> lock(g_tellLock);
    if (untold_.empty() || !ReportErrorHeard()) return;
    text.swap(untold_);
    if (!g_told.insert(Resolved(path_)).second) return;
  }
  ReportError("%s", text.c_str());
}

bool KvStringDirectory::Stream(int fd, const Moving& moving, std::vector<uint64_t>& start, std::vector<Slot>& slots, std::vector<uint64_t>& index, std::vector<uint32_t>& sums,
                               uint64_t& written, bool mark, bool& unread) {
  Store& s = *store_;
  Store::Reader in(s);
  std::vector<uint64_t> out;
  out.reserve(Io());
  written = 0;
  bool ok = true;
  uint64_t sum = 0;
  const auto put = [&](uint64_t v) {
    if (written % kBlock == 0) {
      if (written > 0) sums.push_back(uint32_t(sum));
      sum = Store::SumStart(written / kBlock);
      index.push_back(v);
    }
    sum = Store::SumOn(sum, v);
    out.push_back(v);
    ++written;
    if (out.size() == out.capacity()) {
      ok = ok && WriteValues(fd, out, written - out.size());
      out.clear();
    }
  };
  constexpr uint64_t kHashMask = (uint64_t(1) << kHashBits) - 1;
  // The groups moving in (sorted by key) go between the slots, so that the slots stay in the
  // order of their keys.
  size_t m = 0;
  const auto moveIn = [&](const Key* before) {
    for (; ok && m < moving.size() && (!before || moving[m].first < *before); ++m) {
      const Group* group = moving[m].second;
      start.push_back(written);
      slots.push_back({moving[m].first, group->through, group->whole, false, group->ordered});
      // The parts in order hold the values in order of their whole hash.
      const int w = group->Width();
      for (size_t p = 0; p < group->parts.size(); ++p) {
        const std::vector<uint8_t>& part = group->parts[p];
        for (size_t i = 0, n = part.size() / size_t(w); i < n; ++i) {
          const uint64_t e = Group::Load(&part[i * size_t(w)], w);
          const uint64_t hash = uint64_t(p) << (kHashBits - group->bits) | e >> 32;
          put(hash << 32 | uint32_t(e));
          if (mark) s.Mark(group->tag, uint32_t(hash));
        }
      }
    }
  };
  size_t c = 0;
  for (size_t slot = 0; ok && slot < s.slots.size(); ++slot) {
    size_t changed = c;  // the changes of the slot: [c, changed)
    while (changed < s.changes.size() && s.changes[changed].key >> kHashBits == slot) ++changed;
    if (s.slots[slot].gone) {
      c = changed;
      continue;
    }
    moveIn(&s.slots[slot].key);
    if (!ok) break;
    start.push_back(written);
    slots.push_back(s.slots[slot]);
    uint64_t at = s.start[slot], value = 0;
    const uint64_t end = s.start[slot + 1];
    while (ok) {
      const bool fromFile = at < end, fromChanges = c < changed;
      if (!fromFile && !fromChanges) break;
      if (fromFile && !in.Get(at, value)) {
        unread = true;
        return false;
      }
      const Store::Change* change = fromChanges ? &s.changes[c] : nullptr;
      const uint64_t v = change ? (change->key & kHashMask) << 32 | change->id : 0;
      if (fromFile && (!change || value < v)) {
        put(value);
        ++at;
      } else {
        if (fromFile && value == v) ++at;  // the change says whether the file's value stays
        ++c;
        if (change->there) put(v);
      }
    }
    c = changed;
  }
  moveIn(nullptr);
  start.push_back(written);
  if (written > 0) sums.push_back(uint32_t(sum));
  if (ok && !out.empty()) ok = WriteValues(fd, out, written - out.size());
  return ok;
}

bool KvStringDirectory::Merge(Moving moving, bool shrink) {
  const bool made = !store_;
  if (made) {
    if (g_uses < storeRetry_) return false;
    store_ = std::make_unique<Store>();
    Grew(static_cast<long long>(store_->Bytes()));
  }
  Store& s = *store_;
  long long before = static_cast<long long>(s.Bytes());
  uint64_t values = s.n + s.changes.size();
  for (const auto& [key, group] : moving) {
    before += static_cast<long long>(Footprint(*group));
    values += group->count;
  }
  std::sort(moving.begin(), moving.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The buffers of the stream.
  const long long buffers = static_cast<long long>(Spare());
  Grew(buffers);
  std::sort(s.changes.begin(), s.changes.end(), [](const Store::Change& a, const Store::Change& b) {
    return a.key != b.key ? a.key < b.key : a.id < b.id;
  });
  // Marks too few for the values, or for values many of which are gone, are made anew after the
  // merge, from the new file; else the values moving in are marked as they are written.
  // About eight bits a value, a quarter of the budget at most.
  const size_t words = std::clamp<size_t>(PowerOfTwo(size_t(values + s.changes.capacity()) / 8), 64,
                                          std::max<size_t>(64, PowerOfTwo(g_budget / 32 + 1) / 2));
  const bool remark = s.marks.empty() || words >= 2 * s.markedFor || s.erased > values / 4;
  std::vector<uint64_t> start, index;
  std::vector<uint32_t> sums;
  std::vector<Slot> slots;
  uint64_t written = 0;
  int folder = s.folder, fd = -1;
  bool unread = false;
  std::vector<std::pair<std::string, int>> failures;
  for (int tries = 0; tries < 2 && !unread; ++tries) {
    fd = MakeFile(tries == 0 ? s.folder : 1 - s.folder, folder, failures);
    if (fd < 0) break;
    start.clear();
    slots.clear();
    index.clear();
    sums.clear();
    start.reserve(s.slots.size() + moving.size() + 1);
    slots.reserve(s.slots.size() + moving.size());
    index.reserve(size_t(values) / kBlock + moving.size() + 1);
    sums.reserve(size_t(values) / kBlock + moving.size() + 1);
    if (Stream(fd, moving, start, slots, index, sums, written, !remark, unread)) break;
    const int error = errno;
    failures.emplace_back(StoreFolder(folder), error);
    ::close(fd);
    fd = -1;
  }
  Grew(-buffers);
  if (fd < 0) {
    // The store's own file cannot be read: what it held is not known. A directory no object uses
    // goes rather than tell of a table nobody works with.
    if (unread || users_ == 0)
      Drop();
    else
      TellRefused(failures);
    // Only the last folder's want of room counts as one (not the table's folder, when another took
    // the file).
    if (!unread && !failures.empty()) db_note_write_failure(failures.back().second);
    if (made) {
      Grew(-static_cast<long long>(s.Bytes()));
      store_.reset();
      Refused(storeRetry_);
      return false;
    }
    s.PlaceAll();  // the changes stay as they were, found again by their keys
    Refused(s.retry);
    return false;
  }
  backoff_ = kRecent / 4;
  if (s.fd >= 0) ::close(s.fd);
  s.fd = fd;
  s.folder = folder;
  s.n = written;
  s.start.swap(start);
  s.slots.swap(slots);
  s.index.swap(index);
  s.sums.swap(sums);
  std::vector<uint64_t>().swap(start);
  std::vector<Slot>().swap(slots);
  std::vector<uint64_t>().swap(index);
  std::vector<uint32_t>().swap(sums);
  // The groups held in memory find their slots again by their keys.
  for (const auto& [key, group] : moving) group->slot = 0;
  for (auto& [key, group] : groups_)
    if (group.Stored())
      group.slot = uint32_t(std::lower_bound(s.slots.begin(), s.slots.end(), key,
                                             [](const Slot& a, const Key& k) { return a.key < k; }) -
                            s.slots.begin());
  for (const auto& [key, group] : moving) {
    std::vector<std::vector<uint8_t>>().swap(group->parts);
    group->bits = 0;
    group->bytes = kGroupBytes;
  }
  s.changes.clear();
  std::fill(s.where.begin(), s.where.end(), 0);
  if (remark) std::vector<uint64_t>().swap(s.marks);
  Grew(static_cast<long long>(s.Bytes() + moving.size() * kGroupBytes) - before);
  // The changes' room goes back to its least when the budget has no room to spare.
  if (s.changes.capacity() != Store::LeastChanges() && (made || shrink || g_bytes > Limit())) {
    const long long was = static_cast<long long>(s.Bytes());
    std::vector<Store::Change>().swap(s.changes);
    std::vector<uint32_t>().swap(s.where);
    s.changes.reserve(Store::LeastChanges());
    s.where.resize(PowerOfTwo(2 * Store::LeastChanges()));
    Grew(static_cast<long long>(s.Bytes()) - was);
  }
  if (remark) {
    // As many words as the budget has room for, up to what the values call for.
    size_t fit = words;
    while (fit > 64 && g_bytes + fit * sizeof(uint64_t) > Limit()) fit /= 2;
    Grew(static_cast<long long>(fit * sizeof(uint64_t) + Io() * sizeof(uint64_t)));
    s.marks.assign(fit, 0);
    s.markedFor = words;
    s.erased = 0;
    bool read = true;
    {
      Store::Reader in(s);
      uint64_t value = 0;
      for (size_t slot = 0; read && slot < s.slots.size(); ++slot)
        for (uint64_t at = s.start[slot]; read && at < s.start[slot + 1]; ++at)
          if ((read = in.Get(at, value))) s.Mark(Tag(s.slots[slot].key), uint32_t(value >> 32));
    }
    if (!read) std::fill(s.marks.begin(), s.marks.end(), ~uint64_t(0));  // every hash may be there
    Grew(-static_cast<long long>(Io() * sizeof(uint64_t)));
  }
  return true;
}

void KvrStringDirectoryBudget(size_t bytes) {
  g_budget = bytes ? bytes : kvrStringDirectoryBudget;
  KvStringDirectory::DropIdle();
  KvStringDirectory::TryAgain();
}

void KvStringDirectory::TryAgain() {
  Registry& r = TheRegistry();
  const std::lock_guard<std::mutex> lock(r.mutex);
  for (KvStringDirectory* d : r.all) d->nextTry_ = 0;
}

void KvStringDirectory::DropIdle() {
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  DropIdle(r, lock, [] { return false; });
}

size_t KvrStringDirectoryBytes() { return g_bytes; }

size_t KvrStringDirectoryPeak(bool restart) {
  const size_t peak = g_peak;
  if (restart) g_peak = size_t(g_bytes);
  return peak;
}

size_t KvrStringOrderRanges() { return g_ranges; }
size_t KvrStringOrderBlocksRead() { return g_rangeBlocks; }

void KvrStringOrderBlocks(size_t bytes) { g_orderBlock = bytes ? std::clamp<size_t>(bytes, 256, 32768) : 4096; }
