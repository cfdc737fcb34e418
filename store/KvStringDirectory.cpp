// The directory of crowded groups (see KvStringDirectory.h).
#include "store/KvStringDirectory.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "store/KvRecord.h"
#include "store/KvrSortedRuns.h"
#include "store/Kvobj.h"

namespace {

std::atomic<size_t> g_bytes{0};
size_t g_budget = kvrStringDirectoryBudget;
std::atomic<uint64_t> g_uses{0};  // look-ups of groups in the process: the clock of their use
// When room was not found, the look-ups after which it is looked for again: a group that cannot
// be noted costs its walks, not a look at every group each time.
std::atomic<uint64_t> g_nextTry{0};
uint64_t g_leaves = 0;

// The room a value may take at once (a part grown, or the parts of a split).
size_t Room() { return std::min(size_t(64) << 10, g_budget / 16); }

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

using Directories = std::vector<std::shared_ptr<KvStringDirectory>>;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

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

// ---- A group moved to a file ----------------------------------------------------------------
//
// Its values as (hash << 32 | id), sorted, in a nameless file of its own; index[i] is value
// i * kBlock. Values noted since are gathered in memory: the latest few unsorted (recent), the
// rest sorted (fresh); values of the file erased since are listed in gone. All of them go into a
// new file when fresh fills its share of the budget.
//
// A look-up of a text that is not there would read a block of the file for nothing; so a bit for
// each of the 2^bits first bits of a hash (marks) tells whether a value with them may be in the
// file or in memory. Marks are only set while the group lives and made anew at each merge: a bit
// that is clear means no value of the group has the hash.
struct KvStringDirectory::Spilled {
  int fd = -1;
  uint64_t n = 0;
  std::vector<uint64_t> index, fresh, recent, gone, marks;
  uint32_t bits = 0;  // of the hash the marks go by
  size_t most = 0;    // the values fresh may hold
  static constexpr size_t kRecentValues = 1024;

  ~Spilled() {
    if (fd >= 0) ::close(fd);
  }
  size_t Bytes() const {
    return kGroupBytes +
           (index.capacity() + fresh.capacity() + recent.capacity() + gone.capacity() + marks.capacity()) * sizeof(uint64_t);
  }
  // Marks for the values of the file and as many again as fresh holds: about 8 bits a value, all
  // the bits of the hash at most, and a quarter of the budget at most.
  static uint32_t MarkBits(uint64_t values) {
    uint32_t bits = 6;
    while (bits < kHashBits && (uint64_t(1) << bits) < 8 * values && (uint64_t(1) << (bits + 1)) / 8 <= g_budget / 4) ++bits;
    return bits;
  }
  static std::vector<uint64_t> MarksFor(uint64_t values, uint32_t& bits) {
    bits = MarkBits(values);
    return std::vector<uint64_t>(size_t(1) << (bits - 6));
  }
  static size_t Most() { return std::max<size_t>(4 * kRecentValues, g_budget / 8 / sizeof(uint64_t)); }
  static void Mark(std::vector<uint64_t>& marks, uint32_t bits, uint64_t v) {
    const uint64_t at = v >> 32 >> (kHashBits - bits);
    marks[at >> 6] |= uint64_t(1) << (at & 63);
  }
  bool MayHave(uint32_t hash) const {
    const uint32_t at = hash >> (kHashBits - bits);
    return marks[at >> 6] >> (at & 63) & 1;
  }
  bool Has(uint64_t v) const {
    if (std::find(recent.begin(), recent.end(), v) != recent.end()) return true;
    return std::binary_search(fresh.begin(), fresh.end(), v);
  }
  // recent goes into fresh (which has room for it), sorted.
  void Settle() {
    std::sort(recent.begin(), recent.end());
    size_t i = fresh.size(), j = recent.size();
    fresh.resize(i + j);
    for (size_t k = i + j; j > 0;) {
      if (i > 0 && fresh[i - 1] > recent[j - 1])
        fresh[--k] = fresh[--i];
      else
        fresh[--k] = recent[--j];
    }
    recent.clear();
  }
};

KvStringDirectory::Group::Group() = default;
KvStringDirectory::Group::~Group() = default;
KvStringDirectory::Group::Group(Group&&) noexcept = default;
KvStringDirectory::Group& KvStringDirectory::Group::operator=(Group&&) noexcept = default;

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

long long KvStringDirectory::Group::Add(uint32_t hash, uint32_t id) {
  const int w = Width();
  std::vector<uint8_t>& part = PartOf(hash);
  const uint64_t v = Entry(hash, id);
  const size_t i = LowerBound(part, w, v);
  if (i < part.size() / size_t(w) && Load(&part[i * size_t(w)], w) == v) return 0;
  const size_t before = bytes;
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
  return static_cast<long long>(bytes) - static_cast<long long>(before);
}

void KvStringDirectory::Group::Erase(uint32_t hash, uint32_t id) {
  if (spilled) {
    Spilled& s = *spilled;
    const uint64_t v = uint64_t(hash) << 32 | id;
    const auto r = std::find(s.recent.begin(), s.recent.end(), v);
    if (r != s.recent.end()) {
      s.recent.erase(r);
    } else {
      const auto f = std::lower_bound(s.fresh.begin(), s.fresh.end(), v);
      if (f != s.fresh.end() && *f == v)
        s.fresh.erase(f);
      else
        s.gone.insert(std::lower_bound(s.gone.begin(), s.gone.end(), v), v);
    }
    return;
  }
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

bool KvStringDirectory::Group::SpilledIds(uint32_t hash, std::vector<uint32_t>& ids) const {
  const size_t from = ids.size();
  if (!SpilledIdsOnce(hash, ids)) return false;
  // A value the walk noted again after it went into the file stands in memory too: each id once.
  std::sort(ids.begin() + std::ptrdiff_t(from), ids.end());
  ids.erase(std::unique(ids.begin() + std::ptrdiff_t(from), ids.end()), ids.end());
  return true;
}

bool KvStringDirectory::Group::SpilledIdsOnce(uint32_t hash, std::vector<uint32_t>& ids) const {
  const Spilled& s = *spilled;
  if (!s.MayHave(hash)) return true;
  const uint64_t low = uint64_t(hash) << 32, high = uint64_t(hash + 1) << 32;
  for (uint64_t v : s.recent)
    if (v >= low && v < high) ids.push_back(uint32_t(v));
  for (auto it = std::lower_bound(s.fresh.begin(), s.fresh.end(), low); it != s.fresh.end() && *it < high; ++it)
    ids.push_back(uint32_t(*it));
  if (s.n == 0) return true;
  // The block where values of the hash may begin, and the ones after it while they go on.
  size_t block = size_t(std::lower_bound(s.index.begin(), s.index.end(), low) - s.index.begin());
  if (block > 0) --block;
  uint64_t values[kBlock];
  for (; block < s.index.size() && s.index[block] < high; ++block) {
    const uint64_t first = uint64_t(block) * kBlock, n = std::min<uint64_t>(kBlock, s.n - first);
    if (!ReadAt(s.fd, values, size_t(n) * sizeof(uint64_t), first * sizeof(uint64_t))) return false;
    for (uint64_t i = std::lower_bound(values, values + n, low) - values; i < n && values[i] < high; ++i)
      if (!std::binary_search(s.gone.begin(), s.gone.end(), values[i])) ids.push_back(uint32_t(values[i]));
  }
  return true;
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
    if (d->dropped_ || d->groups_.empty() || d->boundTo_ || !file || file->Held() || !d->CurrentFor(*file) || !file->Stat(st) ||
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

KvStringDirectory::Group* KvStringDirectory::Find(const unsigned char* rec) {
  const size_t column = size_t(rec[0]) << 8 | rec[1];
  if (column >= groupsOf_.size() || groupsOf_[column] == 0) return nullptr;
  const auto it = groups_.find(GroupKey(rec));
  if (it == groups_.end()) return nullptr;
  it->second.used = ++g_uses;
  return &it->second;
}

KvStringDirectory::Group& KvStringDirectory::MakeGroup(const unsigned char* rec) {
  const auto [it, made] = groups_.try_emplace(GroupKey(rec));
  if (made) {
    const size_t column = size_t(rec[0]) << 8 | rec[1];
    if (column >= groupsOf_.size()) groupsOf_.resize(column + 1);
    ++groupsOf_[column];
    Grew(static_cast<long long>(it->second.bytes));
  }
  it->second.used = ++g_uses;
  return it->second;
}

void KvStringDirectory::Grew(long long delta) {
  bytes_ += size_t(delta);
  g_bytes += size_t(delta);
}

bool KvStringDirectory::Note(Group& group, const unsigned char* rec, uint32_t id) {
  const uint32_t hash = TextHash(rec);
  if (group.spilled) {
    Spilled& s = *group.spilled;
    const uint64_t v = uint64_t(hash) << 32 | id;
    if (s.Has(v)) return true;
    const auto g = std::lower_bound(s.gone.begin(), s.gone.end(), v);
    if (g != s.gone.end() && *g == v) {
      s.gone.erase(g);  // in the file still
      return true;
    }
    s.recent.push_back(v);
    Spilled::Mark(s.marks, s.bits, v);
    if (s.recent.size() < Spilled::kRecentValues) return true;
    if (s.fresh.size() + s.recent.size() <= s.most) {
      s.Settle();
      return true;
    }
    return Merge(group);
  }
  if (g_bytes + Room() > g_budget && !MakeRoom(&group)) return false;
  // Room was made by moving this very group to a file.
  if (group.spilled) return Note(group, rec, id);
  Grew(group.Add(hash, id));
  return true;
}

void KvStringDirectory::Erase(Group& group, const unsigned char* rec, uint32_t id) {
  const size_t before = group.spilled ? group.spilled->Bytes() : 0;
  group.Erase(TextHash(rec), id);
  if (group.spilled) Grew(static_cast<long long>(group.spilled->Bytes()) - static_cast<long long>(before));
}

void KvStringDirectory::EraseGroup(const Key& key) {
  const auto it = groups_.find(key);
  --groupsOf_[size_t(key[0]) << 8 | key[1]];
  Grew(-static_cast<long long>(it->second.spilled ? it->second.spilled->Bytes() : it->second.bytes));
  groups_.erase(it);
}

bool KvStringDirectory::MakeRoom(const Group* keep) {
  if (g_uses < g_nextTry) return false;
  std::vector<std::shared_ptr<KvStringDirectory>> gone;
  Registry& r = TheRegistry();
  std::unique_lock<std::mutex> lock(r.mutex);
  // Dropped directories that nobody uses any more give their room back first.
  TakeDropped(r, gone, true);
  lock.unlock();
  gone.clear();
  lock.lock();
  const auto enough = [] { return g_bytes + g_budget / 8 <= g_budget; };
  // The coldest groups of every directory, but for keep and those of the last kRecent look-ups.
  struct Cold {
    uint64_t used;
    KvStringDirectory* directory;
    Key key;
  };
  std::vector<Cold> cold;
  const uint64_t now = g_uses;
  for (KvStringDirectory* d : r.all)
    for (const auto& [key, group] : d->groups_)
      if (&group != keep && group.used + kRecent < now) cold.push_back({group.used, d, key});
  std::sort(cold.begin(), cold.end(), [](const Cold& a, const Cold& b) { return a.used < b.used; });
  for (const Cold& c : cold) {
    if (enough()) break;
    c.directory->EraseGroup(c.key);
  }
  // Then the largest groups in memory move to files, keep among them.
  while (g_bytes + Room() > g_budget) {
    KvStringDirectory* owner = nullptr;
    Group* largest = nullptr;
    for (KvStringDirectory* d : r.all)
      for (auto& [key, group] : d->groups_)
        if (!group.spilled && group.count >= 2 * kBlock && group.bytes > SpilledBytes(group.count) &&
            (!largest || group.bytes > largest->bytes)) {
          largest = &group;
          owner = d;
        }
    const size_t was = g_bytes;
    if (!largest || !owner->Spill(*largest) || g_bytes >= was) break;
  }
  if (g_bytes + Room() <= g_budget) return true;
  g_nextTry = g_uses + kRecent / 4;
  return false;
}

// What a group of count values takes in memory once moved to a file (Spill).
size_t KvStringDirectory::SpilledBytes(uint64_t count) {
  const size_t most = Spilled::Most();
  const size_t marks = size_t(1) << (Spilled::MarkBits(count + most) - 6);
  return kGroupBytes + (size_t(count / kBlock + 1) + most + Spilled::kRecentValues + marks) * sizeof(uint64_t);
}

int KvStringDirectory::SpillFile() { return KvrNamelessFile(FolderOf(path_)); }

bool KvStringDirectory::Spill(Group& group) {
  auto s = std::make_unique<Spilled>();
  s->fd = SpillFile();
  if (s->fd < 0) return false;
  // The parts in order hold the values in order of their whole hash.
  s->most = Spilled::Most();
  s->marks = Spilled::MarksFor(group.count + s->most, s->bits);
  std::vector<uint64_t> out;
  out.reserve(kBlock * 16);
  const int w = group.Width();
  for (size_t p = 0; p < group.parts.size(); ++p) {
    const std::vector<uint8_t>& part = group.parts[p];
    for (size_t i = 0, n = part.size() / size_t(w); i < n; ++i) {
      const uint64_t e = Group::Load(&part[i * size_t(w)], w);
      const uint64_t hash = uint64_t(p) << (kHashBits - group.bits) | e >> 32;
      if (s->n % kBlock == 0) s->index.push_back(hash << 32 | uint32_t(e));
      out.push_back(hash << 32 | uint32_t(e));
      Spilled::Mark(s->marks, s->bits, out.back());
      ++s->n;
      if (out.size() == out.capacity()) {
        if (!KvrWriteAt(s->fd, reinterpret_cast<const uint8_t*>(out.data()), out.size() * sizeof(uint64_t),
                        (s->n - out.size()) * sizeof(uint64_t)))
          return false;
        out.clear();
      }
    }
  }
  if (!out.empty() && !KvrWriteAt(s->fd, reinterpret_cast<const uint8_t*>(out.data()), out.size() * sizeof(uint64_t),
                                  (s->n - out.size()) * sizeof(uint64_t)))
    return false;
  s->fresh.reserve(s->most);
  s->recent.reserve(Spilled::kRecentValues);
  const long long before = static_cast<long long>(group.bytes);
  std::vector<std::vector<uint8_t>>().swap(group.parts);
  group.spilled = std::move(s);
  group.bytes = group.spilled->Bytes();
  Grew(static_cast<long long>(group.bytes) - before);
  return true;
}

bool KvStringDirectory::Merge(Group& group) {
  Spilled& s = *group.spilled;
  const size_t before = s.Bytes();
  s.Settle();
  const int fd = SpillFile();
  bool ok = fd >= 0;
  std::vector<uint64_t> index;
  index.reserve(size_t((s.n + s.fresh.size()) / kBlock + 1));
  uint32_t bits = 0;
  std::vector<uint64_t> marks = Spilled::MarksFor(s.n + s.fresh.size() + s.most, bits);
  std::vector<uint64_t> in(kBlock * 16), out;
  out.reserve(kBlock * 16);
  uint64_t written = 0, read = 0;
  size_t f = 0, i = 0, have = 0;
  auto put = [&](uint64_t v) {
    if (written % kBlock == 0) index.push_back(v);
    Spilled::Mark(marks, bits, v);
    out.push_back(v);
    ++written;
    if (out.size() == out.capacity()) {
      ok = ok && KvrWriteAt(fd, reinterpret_cast<const uint8_t*>(out.data()), out.size() * sizeof(uint64_t),
                            (written - out.size()) * sizeof(uint64_t));
      out.clear();
    }
  };
  while (ok) {
    if (i == have && read < s.n) {
      have = size_t(std::min<uint64_t>(in.size(), s.n - read));
      ok = ReadAt(s.fd, in.data(), have * sizeof(uint64_t), read * sizeof(uint64_t));
      read += have;
      i = 0;
    }
    const bool fromFile = i < have;
    if (!fromFile && f == s.fresh.size()) break;
    if (fromFile && (f == s.fresh.size() || in[i] <= s.fresh[f])) {
      if (f < s.fresh.size() && in[i] == s.fresh[f]) ++f;  // noted again: it goes out once
      const uint64_t v = in[i++];
      if (!std::binary_search(s.gone.begin(), s.gone.end(), v)) put(v);
    } else {
      put(s.fresh[f++]);
    }
  }
  if (ok && !out.empty())
    ok = KvrWriteAt(fd, reinterpret_cast<const uint8_t*>(out.data()), out.size() * sizeof(uint64_t),
                    (written - out.size()) * sizeof(uint64_t));
  if (!ok) {
    if (fd >= 0) ::close(fd);
    // What memory gathered cannot go anywhere: it is let go, and the walks go on from below the
    // first of its ids, where what the file holds ends.
    for (uint64_t v : s.fresh) group.through = std::min(group.through, uint32_t(v) - 1);
    group.whole = false;
    std::vector<uint64_t>().swap(s.fresh);
    s.fresh.reserve(s.most);
    group.bytes = s.Bytes();
    Grew(static_cast<long long>(group.bytes) - static_cast<long long>(before));
    return false;
  }
  ::close(s.fd);
  s.fd = fd;
  s.n = written;
  s.index.swap(index);
  s.marks.swap(marks);
  s.bits = bits;
  s.fresh.clear();
  std::vector<uint64_t>().swap(s.gone);
  group.bytes = s.Bytes();
  Grew(static_cast<long long>(group.bytes) - static_cast<long long>(before));
  return true;
}

void KvrStringDirectoryBudget(size_t bytes) { g_budget = bytes ? bytes : kvrStringDirectoryBudget; }

size_t KvrStringDirectoryBytes() { return g_bytes; }
