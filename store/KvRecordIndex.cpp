// Index entries, shared string values and record bodies of the record tables.
//
// Invariants kept here (layouts in store/Kvrcolinfo.h):
// - every record has one entry per signed, unsigned and real column, also for an empty value;
// - every record has one reference per distinct indexed text of each string and set column, and
//   a string value exists while a reference to it exists (current layout); its use count is the
//   number of references;
// - inside the held run of inserts, the number entries, references and use-count rises that the
//   string cache keeps back are missing until they are written (before the run's blocks go to disk
//   and before anything else of the table reads or changes the file);
// - a body is under key 2 whole, or as its first C bytes there and gap-free chunks 0, 1, ...
// A step that fails half-way takes back what it wrote before answering false, so its caller can
// treat every step as all or nothing.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include "store/KvRecord.h"
#include "store/KorvaEngine.h"
#include "store/KvStringDirectory.h"
#include "store/KvrSortedRuns.h"

namespace {

// The folder of a table's file name, where its sorted runs are set aside.
std::string FolderOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return std::string();
  return slash == 0 ? std::string("/") : std::string(path.substr(0, slash));
}

// The batches of references and of number entries that an insert keeps back in memory before it
// sets them aside (KvrKeptBatches).
size_t g_refsKept = size_t(1) << 18, g_entriesKept = size_t(1) << 17;
bool g_setAside = true;

// Kept-back keys go to the engine in sorted lists of at most this many.
constexpr size_t kSortedListLength = 1024;

void PutColumn(CKvrBuffer& b, int colNo, bool current) {
  if (current)
    b.PutU16(unsigned(colNo));
  else
    b.PutU32(uint32_t(colNo));
}

// The bytes that stand for a value in keys: a text with its NUL, or the stored form of a number.
AnsiString ImageBytes(const CKvrValue& v) {
  if (v.Type() == kvrString || v.Type() == kvrSet) return AnsiString(v.GetString().c_str(), v.GetString().size() + 1);
  return AnsiString(reinterpret_cast<const char*>(v.Stored()), size_t(std::max(v.StoredLength(), 0)));
}

// The image of a string or set value where its stored bytes hold it (its text and then a NUL),
// without a copy; null when they do not.
const unsigned char* StringImage(const CKvrValue& v, int& size) {
  static const unsigned char kEmpty[1] = {0};
  if (v.Type() != kvrString && v.Type() != kvrSet) return nullptr;
  const int stored = v.StoredLength();
  if (stored <= 0) {
    size = 1;
    return kEmpty;
  }
  const void* nul = std::memchr(v.Stored(), 0, size_t(stored));
  if (!nul) return nullptr;
  size = int(static_cast<const unsigned char*>(nul) - v.Stored()) + 1;
  return v.Stored();
}

// The part of the image that a string-value record keeps (and so the part that tells values apart).
AnsiString KeptImage(const CKvrValue& v) {
  AnsiString image = ImageBytes(v);
  image.resize(size_t(KvrKeptTextLength(reinterpret_cast<const unsigned char*>(image.data()), int(image.size()))));
  return image;
}


}  // namespace

std::unique_ptr<CKvrValueList> CKvRecord::IndexedTexts(const CKvrValue& v) {
  auto list = std::make_unique<CKvrValueList>();
  if (v.Type() == kvrSet) v.SplitSet(*list);
  if (list->Count() == 0) {
    const AnsiString text = v.GetString();
    list->Add(new CKvrValue(text.c_str(), int(text.size())));
  }
  return list;
}

namespace {

// Index of the text in the list with the same kept image, or -1: texts equal in their kept bytes
// are one string value.
int IndexOfImage(const CKvrValueList& list, const CKvrValue& v) {
  const AnsiString image = KeptImage(v);
  for (int i = list.Count() - 1; i >= 0; --i)
    if (KeptImage(*list.GetAt(i)) == image) return i;
  return -1;
}

}  // namespace

// ---- String values -----------------------------------------------------------------------------

void CKvRecord::MakeStringValueRecord(CKvrBuffer& buf, const CKvrColInfo&, int colNo, const CKvrValue& value,
                                      uint32_t stringId, uint32_t useCount) {
  AnsiString copy;
  int size = 0;
  const unsigned char* image = StringImage(value, size);
  if (!image) {
    copy = ImageBytes(value);
    image = reinterpret_cast<const unsigned char*>(copy.data());
    size = int(copy.size());
  }
  const int kept = KvrKeptTextLength(image, size);
  const int prefix = std::min(size, kvrTextPrefix);
  // Column, text prefix (zero-filled), id, use count, kept length and kept text, in one go: every
  // string value of every inserted record passes here.
  buf.Clear();
  if (!buf.SetLength(2 + kvrTextPrefix + 4 + 4 + 1 + kept)) return;
  unsigned char* p = buf.Data();
  p[0] = uint8_t(unsigned(colNo) >> 8);
  p[1] = uint8_t(colNo);
  std::memcpy(p + 2, image, size_t(prefix));
  std::memset(p + 2 + prefix, 0, size_t(kvrTextPrefix - prefix));
  p += 2 + kvrTextPrefix;
  KvrPut32(p, stringId);
  KvrPut32(p + 4, useCount);
  p[8] = uint8_t(kept);
  std::memcpy(p + 9, image, size_t(kept));
}

namespace {

// An entry of a number column kept back, with the number of the key it goes under.
struct KeptNumber {
  uint8_t key, length;
  uint8_t bytes[16];
};

}  // namespace

// ---- The string cache --------------------------------------------------------------------------
//
// Entries: a string value's column, key prefix and kept text (the bytes that tell values apart)
// -> its id and the references added since its use count was last written. Entries come from
// this object's inserts only; the ones with a count kept back are listed in `waiting`.
//
// An open-addressing table over an entry array and one block of key bytes, all of fixed size, so
// that the cache never takes more than about 0.8 MB. When it is full, a sweep keeps the entries
// used since the last sweep or keeping a count back; when they fill more than half of it, their
// counts are written and all go. A run of unique texts so passes through without pushing out the
// texts that recur.
class CKvRecord::StringCache {
 public:
  static constexpr uint32_t kEntries = 8192;
  static constexpr uint32_t kSlots = 2 * kEntries;  // a power of two
  static constexpr size_t kKeyBytes = size_t(1) << 19;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  struct Entry {
    uint64_t hash;
    uint32_t at;       // of the key in keys
    uint16_t size;     // key bytes
    bool used;         // met again since the last sweep
    bool live;         // false once its string value was deleted
    uint32_t id;
    uint32_t pending;  // rises kept back
  };

  // The entries and their keys grow as texts come (a run of a few inserts, as an edit makes,
  // takes a few bytes, not the whole room at once).
  StringCache() : slots(kSlots, kNone) { std::fill(std::begin(lastOf), std::end(lastOf), kNone); }

  // The entry key of a string-value record (or of the record a look-up seeks).
  static void Key(std::string& key, const unsigned char* rec) {
    key.assign(reinterpret_cast<const char*>(rec), 16);
    key.append(reinterpret_cast<const char*>(rec + 24), size_t(rec[24]) + 1);
  }
  // The same for the text image (StringImage) of a value of column colNo, without making the
  // record first: every string value of every inserted record is looked up here.
  static void Key(std::string& key, int colNo, const unsigned char* image, int size) {
    const int kept = KvrKeptTextLength(image, size), prefix = std::min(size, kvrTextPrefix);
    key.resize(size_t(2 + kvrTextPrefix + 1 + kept));
    char* p = key.data();
    p[0] = char(unsigned(colNo) >> 8);
    p[1] = char(colNo);
    std::memcpy(p + 2, image, size_t(prefix));
    std::memset(p + 2 + prefix, 0, size_t(kvrTextPrefix - prefix));
    p[2 + kvrTextPrefix] = char(kept);
    std::memcpy(p + 3 + kvrTextPrefix, image, size_t(kept));
  }
  static uint64_t Hash(const std::string& key) { return std::hash<std::string>()(key); }
  // key becomes the entry key of value in column colNo.
  void KeyOf(const CKvrColInfo& col, const CKvrValue& value, int colNo) {
    int size = 0;
    if (const unsigned char* image = StringImage(value, size)) {
      Key(key, colNo, image, size);
      return;
    }
    MakeStringValueRecord(sought, col, colNo, value, 0, 0);
    Key(key, sought.Data());
  }

  bool Same(const Entry& e, uint64_t hash, const std::string& key) const {
    return e.hash == hash && e.live && e.size == key.size() && std::memcmp(&keys[e.at], key.data(), key.size()) == 0;
  }
  // The entry of key: the one its column met last when it is the same (a column whose texts
  // repeat is looked up without the table), else from the table; kNone when there is none.
  uint32_t Find(const std::string& key, int colNo) {
    uint32_t& last = lastOf[size_t(colNo) % kLasts];
    if (last != kNone) {
      const Entry& e = entries[last];
      if (e.live && e.size == key.size() && std::memcmp(&keys[e.at], key.data(), key.size()) == 0) return last;
    }
    const uint64_t hash = Hash(key);
    for (uint32_t s = uint32_t(hash) & (kSlots - 1);; s = (s + 1) & (kSlots - 1)) {
      if (slots[s] == kNone) return kNone;
      if (Same(entries[slots[s]], hash, key)) return last = slots[s];
    }
  }
  // False when the table is full.
  bool Add(const std::string& key, uint32_t id) {
    if (entries.size() >= kEntries || keys.size() + key.size() > kKeyBytes) return false;
    const uint64_t hash = Hash(key);
    uint32_t s = uint32_t(hash) & (kSlots - 1);
    for (; slots[s] != kNone; s = (s + 1) & (kSlots - 1))
      if (Same(entries[slots[s]], hash, key)) return true;
    slots[s] = uint32_t(entries.size());
    entries.push_back(Entry{hash, uint32_t(keys.size()), uint16_t(key.size()), false, true, id, 0});
    keys.insert(keys.end(), key.begin(), key.end());
    return true;
  }
  void Raise(uint32_t i) {
    if (entries[i].pending++ == 0) waiting.push_back(i);
  }
  // The string value of key was deleted: its entry never matches again, and keeps nothing back.
  void Kill(const std::string& key) {
    const uint64_t hash = Hash(key);
    for (uint32_t s = uint32_t(hash) & (kSlots - 1); slots[s] != kNone; s = (s + 1) & (kSlots - 1)) {
      Entry& e = entries[slots[s]];
      if (!Same(e, hash, key)) continue;
      e.live = false;
      e.pending = 0;  // the entry stays listed in waiting; a count of 0 writes nothing
      return;
    }
  }
  // Keeps the live entries used since the last sweep or keeping a count back (when keep is
  // set), and drops the rest; true when the kept ones fill at most half of the cache.
  bool Sweep(bool keep) {
    // The kept entries and their keys move towards the front, in place.
    std::fill(slots.begin(), slots.end(), kNone);
    std::fill(std::begin(lastOf), std::end(lastOf), kNone);
    waiting.clear();
    uint32_t n = 0;
    size_t used = 0;
    for (const Entry& e : entries) {
      if (!keep || !e.live || (!e.used && e.pending == 0)) continue;
      Entry& moved = entries[n];
      std::memmove(&keys[used], &keys[e.at], e.size);
      moved = e;
      moved.at = uint32_t(used);
      moved.used = false;
      used += e.size;
      uint32_t s = uint32_t(moved.hash) & (kSlots - 1);
      while (slots[s] != kNone) s = (s + 1) & (kSlots - 1);
      slots[s] = n;
      if (moved.pending > 0) waiting.push_back(n);
      ++n;
    }
    entries.resize(n);
    keys.resize(used);
    return n <= kEntries / 2 && used <= kKeyBytes / 2;
  }

  std::vector<uint32_t> slots;  // entry indexes; kNone: empty
  std::vector<Entry> entries;
  std::vector<char> keys;
  static constexpr size_t kLasts = 64;
  uint32_t lastOf[kLasts];  // per column (modulo kLasts): the entry it met last
  std::vector<uint32_t> waiting;  // entries with pending > 0 (or killed since)
  uint32_t drops = 0;             // the file's drops when the cache was made
  // References kept back, as string-value id (high half) and record id. A full batch is set aside
  // sorted (below); when they are written, every batch set aside and what memory holds go through
  // their tree once, merged in key order, so that each block of the tree is written once however
  // many batches the run made. The batches' memory is taken from the block cache's budget.
  std::vector<uint64_t> refs;
  // Entries of number columns kept back, with the key they go under.
  std::vector<KeptNumber> numbers;
  // Bytes of the batches' memory counted against the block cache (db_cache_share).
  long long shared = 0;
  // Adds value to v, a batch of at most n: a few inserts take little memory, and a batch that
  // grows past that takes its whole room at once rather than doubling, which would hold the old
  // room and the new one together for a moment, each time.
  template <class T>
  void Keep(std::vector<T>& v, const T& value, size_t n) {
    if (v.size() == v.capacity()) Reserve(v, std::min(n, v.capacity() < 1024 ? std::max<size_t>(64, 2 * v.capacity()) : n));
    v.push_back(value);
  }
  template <class T>
  void Reserve(std::vector<T>& v, size_t n) {
    if (v.capacity() >= n) return;
    const long long before = static_cast<long long>(v.capacity() * sizeof(T));
    v.reserve(n);
    const long long delta = static_cast<long long>(v.capacity() * sizeof(T)) - before;
    db_cache_share(delta);
    shared += delta;
  }
  // Batches that memory could not hold until the run's end, set aside sorted in a file beside the
  // table (made at the first): the references under tag kRefsTag, the entries of a number column
  // under their key's number. Merged into their trees with what memory holds when they are written.
  static constexpr int kRefsTag = 0;
  std::unique_ptr<CKvrSortedRuns> aside;
  // Room for n references that a sort of the references passes through, counted as the batches are.
  uint64_t* Scratch(size_t n) {
    Reserve(sorting, n);
    sorting.resize(n);
    return sorting.data();
  }
  void DropScratch() {
    const long long bytes = static_cast<long long>(sorting.capacity() * sizeof(uint64_t));
    std::vector<uint64_t>().swap(sorting);
    db_cache_share(-bytes);
    shared -= bytes;
  }
  std::vector<uint64_t> sorting;
  // Gives the batches' memory back once they are written: reads after the run get the cache whole.
  void ReleaseBatches() {
    std::vector<uint64_t>().swap(refs);
    std::vector<uint64_t>().swap(unrefs);
    std::vector<uint64_t>().swap(sorting);
    std::vector<KeptNumber>().swap(numbers);
    db_cache_share(-shared);
    shared = 0;
  }
  ~StringCache() { db_cache_share(-shared); }
  // References that changes removed, kept back as refs are, and the string values they lower:
  // by id, the value's key bytes before its id, and once the removals are made, how many of its
  // references went (its count is lowered by as many when the counts are written). A record with
  // a removal kept back is listed in unreffed until the removals are made.
  struct Lowering {
    std::array<unsigned char, 16> key;
    uint32_t removed = 0;
  };
  std::vector<uint64_t> unrefs;
  std::unordered_map<uint32_t, Lowering> lowerings;
  std::unordered_set<uint32_t> unreffed;
  std::string key;                // the key being looked up
  CKvrBuffer sought{256};
};

// ---- The directory of crowded groups (store/KvStringDirectory.h) -----------------------------

void CKvRecord::ForgetStringValues() {
  if (Strings_) Strings_->Drop();
  KvStringDirectory::Leave(std::move(Strings_), Korva_);
  // (8) And the directory of the file at the path, which this object may not have joined.
  KvStringDirectory::DropPath(FileName_);
}

void CKvRecord::LeaveStringValues() { KvStringDirectory::Leave(std::move(Strings_), Korva_); }

void CKvRecord::TakeStringValues() {
  if (!Strings_ && Korva_) Strings_ = KvStringDirectory::Join(*Korva_);
}

void CKvRecord::RunEnded(bool written) {
  if (!Strings_) return;
  Strings_->RunEnded(*Korva_, written);
  Strings_->TellUntold();
}

KvStringDirectory* CKvRecord::CheckedStrings(bool make) {
  if (!Strings_ && make) TakeStringValues();
  if (Strings_ && !Strings_->CurrentFor(*Korva_)) LeaveStringValues();  // (2)
  if (!Strings_ && !make) return nullptr;
  CKvrTableInfo read;
  const CKvrTableInfo* info = HeldInfo_;
  if (!info) {
    if (!read.Read(*Korva_)) {
      ForgetStringValues();
      return nullptr;
    }
    info = &read;
  }
  if (Strings_ && Strings_->hasInfo &&
      (info->LastStringId != Strings_->lastStringId || info->ColumnChanges != Strings_->columnChanges))
    ForgetStringValues();  // (7)
  if (!Strings_ && make) Strings_ = KvStringDirectory::Make(*Korva_, FileName_);
  if (Strings_ && !Strings_->hasInfo) {
    Strings_->lastStringId = info->LastStringId;
    Strings_->columnChanges = info->ColumnChanges;
    Strings_->hasInfo = true;
  }
  return Strings_.get();
}

void CKvRecord::NoteStringValue(const unsigned char* rec, uint32_t id) {
  if (Cache_ && id == 0) {
    StringCache::Key(Cache_->key, rec);
    Cache_->Kill(Cache_->key);
  }
  if (!Strings_) return;
  // A directory that is not current does not follow this write: it goes (2).
  if (!Strings_->CurrentFor(*Korva_)) {
    LeaveStringValues();
    return;
  }
  if (id != 0) Strings_->lastStringId = id;
  bool unfollowed = false;
  KvStringDirectory::Group* group = Strings_->Find(rec, &unfollowed);
  // An erase that a group resting in the store cannot take would leave the value listed there.
  if (unfollowed && id == 0) Strings_->Drop();
  if (!group || !group->noting) return;
  if (id == 0) {
    Strings_->Erase(*group, rec, KvrGet32(rec + 16));
    return;
  }
  // A new value has the highest id: a whole group stays whole with it.
  if (!Strings_->Note(*group, rec, id))
    group->whole = false;
  else if (group->whole)
    group->through = id;
}

// ---- Using the string cache ------------------------------------------------------------------

void CKvRecord::ForgetStringCache() {
  delete Cache_;
  Cache_ = nullptr;
}

CKvRecord::StringCache* CKvRecord::KeepCache() {
  if (!(Inserting_ || Changing_) || !(HeldInfo_ || LazyCounters_) || Version_ < kvrVersion || !Korva_) return nullptr;
  const uint32_t drops = Korva_->Drops();
  if (Cache_ && Cache_->drops != drops) {
    // Another handle wrote the file, or a run's writes failed: nothing noted is known to hold.
    // Counts kept back are with the writes that failed.
    ForgetStringCache();
  }
  if (!Cache_) {
    Cache_ = new StringCache;
    Cache_->drops = drops;
  }
  return Cache_;
}

void CKvRecord::NoteInCache(const unsigned char* rec, uint32_t stringId) {
  StringCache::Key(Cache_->key, rec);
  if (Cache_->Add(Cache_->key, stringId)) return;
  if (!Cache_->Sweep(true)) {
    // Too many recur to keep them all: write what is kept back and begin again.
    if (!WriteKeptCounts()) return;
    Cache_->Sweep(false);
  }
  Cache_->Add(Cache_->key, stringId);
}

bool CKvRecord::Settle(bool writing) {
  // An insert's or a change's own holds leave what is kept back; every other hold and every write
  // gets it.
  if (!writing && (Inserting_ || Changing_)) return true;
  if (writing && KeptLost_) {
    // What was kept back for this run could not be written: the run is not written either.
    KeptLost_ = false;
    return false;
  }
  if (!WriteKept()) return false;
  if (Cache_) Cache_->ReleaseBatches();
  return true;
}

bool CKvRecord::LoseKept() {
  ForgetStringCache();
  KeptLost_ = true;
  return false;
}

bool CKvRecord::WriteKept() {
  return WriteKeptRefs() && WriteKeptEntries() && WriteKeptCounts() && WriteKeptLowerings();
}

bool CKvRecord::SettleRecord(uint32_t id) { return !Cache_ || !Cache_->unreffed.count(id) || WriteKeptRefs(); }

bool CKvRecord::KeepEntry(int keyNumber, const CKvrBuffer& entry) {
  std::vector<KeptNumber>& kept = Cache_->numbers;
  if (kept.size() >= g_entriesKept && !SetEntriesAside()) return false;
  KeptNumber e{uint8_t(keyNumber), uint8_t(entry.Length()), {}};
  std::memcpy(e.bytes, entry.Data(), size_t(entry.Length()));
  Cache_->Keep(kept, e, g_entriesKept);
  return true;
}

namespace {

// Kept-back entries by key, then in key order (the entries of one key are all as long); each
// key's entries are then laid out one after another, in place, at the front of the list's memory,
// and body(key, bytes, count, length) is called for each key in order.
template <class Body>
bool ForEachKeyOfEntries(std::vector<KeptNumber>& kept, Body&& body) {
  std::sort(kept.begin(), kept.end(), [](const KeptNumber& a, const KeptNumber& b) {
    return a.key != b.key ? a.key < b.key : a.length != b.length ? a.length < b.length
                                                                  : std::memcmp(a.bytes, b.bytes, a.length) < 0;
  });
  uint8_t* packed = reinterpret_cast<uint8_t*>(kept.data());
  for (size_t i = 0; i < kept.size();) {
    const uint8_t key = kept[i].key, length = kept[i].length;
    size_t k = i;
    // Each entry's bytes move to a place before its own (an entry takes more room than its bytes).
    for (; k < kept.size() && kept[k].key == key && kept[k].length == length; ++k)
      std::memmove(packed + (k - i) * length, kept[k].bytes, length);
    if (!body(int(key), packed, k - i, int(length))) return false;
    // The entries after k are still where they were: the packed bytes lay before them.
    i = k;
  }
  return true;
}

}  // namespace

bool CKvRecord::SetEntriesAside() {
  std::vector<KeptNumber>& kept = Cache_->numbers;
  if (!Cache_->aside) Cache_->aside = std::make_unique<CKvrSortedRuns>(FolderOf(FileName_));
  CKvrSortedRuns& aside = *Cache_->aside;
  // Without room beside the table, a key's entries go to its tree now (its runs set aside already
  // wait for the rest).
  const bool set = ForEachKeyOfEntries(kept, [&](int key, const uint8_t* bytes, size_t n, int length) {
    return (g_setAside && aside.Add(key, bytes, n, length)) || InsertSortedKeys(key, bytes, n, length);
  });
  kept.clear();
  return set || LoseKept();
}

bool CKvRecord::InsertSortedKeys(int key, const uint8_t* keys, size_t n, int length) {
  if (!Korva_ || !Korva_->SelectKey(key)) return false;
  for (size_t i = 0; i < n; i += kSortedListLength)
    if (!Korva_->InsertSorted(keys + i * size_t(length), int(std::min(kSortedListLength, n - i)), length)) return false;
  return true;
}

bool CKvRecord::WriteKeptEntries() {
  if (!Cache_ || (Cache_->numbers.empty() && !Cache_->aside)) return true;
  std::vector<KeptNumber>& kept = Cache_->numbers;
  bool ok = Korva_ != nullptr;
  CKvrSortedRuns* aside = Cache_->aside.get();
  // The entries of one key go in as sorted lists, a block at a time, merged with that key's runs
  // set aside; an entry found there already counts as added, as when it is added at once.
  auto insert = [&](int key, const uint8_t* bytes, size_t n, int length) {
    if (!aside || !aside->Has(key)) return InsertSortedKeys(key, bytes, n, length);
    return Korva_->SelectKey(key) && aside->Merge(key, bytes, n, length, [&](const uint8_t* piece, size_t count, int size) {
             return Korva_->InsertSorted(piece, int(count), size);
           });
  };
  if (ok) ok = ForEachKeyOfEntries(kept, insert);
  kept.clear();
  // Keys whose entries were all set aside.
  for (int key = 1; ok && aside && key <= KeyCount_; ++key)
    if (aside->Has(key)) ok = insert(key, nullptr, 0, 0);
  if (ok) return true;
  return LoseKept();
}

bool CKvRecord::KeepRef(uint32_t stringId, uint32_t id) {
  std::vector<uint64_t>& refs = Cache_->refs;
  if (refs.size() >= g_refsKept && !SetRefsAside()) return false;
  Cache_->Keep(refs, uint64_t(stringId) << 32 | id, g_refsKept);
  // A batch that takes its whole room takes the room of its sort too, at once: early in a long run,
  // before the block cache has filled the memory the two share.
  if (refs.capacity() >= g_refsKept) Cache_->Reserve(Cache_->sorting, g_refsKept);
  return true;
}

// Sorts references (string-value id in the high half, record id in the low one): a stable radix
// sort a byte at a time from the lowest, through scratch (room for n), passing over the bytes in
// which all of them agree. References come in the order of their records, mostly, and then the
// record ids need no pass of their own: the sort by string-value id keeps that order. (A sort in
// place, swapping into buckets, scatters the references to one value, and sorting each value's
// again took ten times as long.)
void KvrSortRefs(uint64_t* refs, size_t n, uint64_t* scratch) {
  if (n < 64) {
    std::sort(refs, refs + n);
    return;
  }
  size_t count[8][256] = {};
  uint64_t differ = 0;
  bool byRecord = true;  // the record ids ascend already
  for (size_t i = 0; i < n; ++i) {
    const uint64_t v = refs[i];
    for (int b = 4; b < 8; ++b) ++count[b][(v >> (8 * b)) & 0xFF];
    differ |= v ^ refs[0];
    if (i > 0 && uint32_t(v) < uint32_t(refs[i - 1])) byRecord = false;
  }
  if (!byRecord)
    for (size_t i = 0; i < n; ++i)
      for (int b = 0; b < 4; ++b) ++count[b][(refs[i] >> (8 * b)) & 0xFF];
  uint64_t* from = refs;
  uint64_t* to = scratch;
  for (int b = byRecord ? 4 : 0; b < 8; ++b) {
    if (((differ >> (8 * b)) & 0xFF) == 0) continue;
    size_t* at = count[b];
    for (size_t d = 0, sum = 0; d < 256; ++d) sum += std::exchange(at[d], sum);
    for (size_t i = 0; i < n; ++i) to[at[(from[i] >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != refs) std::memcpy(refs, from, n * sizeof(uint64_t));
}

namespace {

// Sorts references and lays each out as its key, the string-value id and the record id big-endian:
// the keys then ascend in byte order too.
uint8_t* RefKeys(std::vector<uint64_t>& refs, uint64_t* scratch) {
  KvrSortRefs(refs.data(), refs.size(), scratch);
  for (uint64_t& r : refs) {
    uint8_t key[8];
    KvrPut32(key, uint32_t(r >> 32));
    KvrPut32(key + 4, uint32_t(r));
    std::memcpy(&r, key, 8);
  }
  return reinterpret_cast<uint8_t*>(refs.data());
}

}  // namespace

bool CKvRecord::SetRefsAside() {
  std::vector<uint64_t>& refs = Cache_->refs;
  if (!Cache_->aside) Cache_->aside = std::make_unique<CKvrSortedRuns>(FolderOf(FileName_));
  // Without room beside the table, they go to the tree now.
  const uint8_t* keys = RefKeys(refs, Cache_->Scratch(refs.size()));
  const bool set = (g_setAside && Cache_->aside->Add(StringCache::kRefsTag, keys, refs.size(), 8)) ||
                   InsertSortedKeys(kvrKeyRef, keys, refs.size(), 8);
  refs.clear();
  return set || LoseKept();
}

bool CKvRecord::WriteKeptRefs() {
  if (!Cache_) return true;
  // The references removed go after those added: a change adds what a change before it may have
  // kept back a removal of only once that removal is made (SettleRecord).
  if (Cache_->refs.empty() && !(Cache_->aside && Cache_->aside->Has(StringCache::kRefsTag))) return WriteKeptUnrefs();
  std::vector<uint64_t>& refs = Cache_->refs;
  // In key order, merged with the runs set aside: references to one value, and to values made one
  // after another, fill a block together. A reference found there already counts as added, as
  // when it is added at once.
  const size_t n = refs.size();
  const uint8_t* keys = RefKeys(refs, Cache_->Scratch(refs.size()));
  // The merge's buffers take the sort's room.
  Cache_->DropScratch();
  CKvrSortedRuns* aside = Cache_->aside.get();
  bool ok;
  if (aside && aside->Has(StringCache::kRefsTag))
    ok = Korva_ && Korva_->SelectKey(kvrKeyRef) &&
         aside->Merge(StringCache::kRefsTag, keys, n, 8,
                      [&](const uint8_t* piece, size_t count, int) { return Korva_->InsertSorted(piece, int(count), 8); });
  else
    ok = InsertSortedKeys(kvrKeyRef, keys, n, 8);
  refs.clear();
  if (ok) return WriteKeptUnrefs();
  return LoseKept();
}

bool CKvRecord::KeepUnref(const unsigned char* key, uint32_t stringId, uint32_t id) {
  StringCache::Lowering& lowering = Cache_->lowerings[stringId];
  std::memcpy(lowering.key.data(), key, lowering.key.size());
  Cache_->unrefs.push_back(uint64_t(stringId) << 32 | id);
  Cache_->unreffed.insert(id);
  // A long run removes a batch at a time.
  return Cache_->unrefs.size() < g_refsKept || WriteKeptRefs();
}

bool CKvRecord::WriteKeptUnrefs() {
  if (!Cache_ || Cache_->unrefs.empty()) return true;
  StringCache& cache = *Cache_;
  // In key order, so that the references of one value leave their blocks together, a block at a
  // time.
  const size_t n = cache.unrefs.size();
  const uint8_t* keys = RefKeys(cache.unrefs, cache.Scratch(n));
  std::vector<uint8_t> found(n);
  int done = 0;
  const bool ok = Korva_ && Korva_->SelectKey(kvrKeyRef);
  // A block whose deletes fail has its references tried one by one, as a record without the
  // reference is passed over.
  if (ok && !Korva_->DeleteSorted(keys, int(n), 8, found.data(), &done))
    for (size_t i = size_t(done); i < n; ++i) found[i] = Korva_->Delete(keys + 8 * i) ? 1 : 0;
  // A record without the reference leaves the value's count alone.
  for (size_t i = 0; ok && i < n; ++i)
    if (found[i]) ++cache.lowerings[KvrGet32(keys + 8 * i)].removed;
  cache.unrefs.clear();
  cache.unreffed.clear();
  return ok || LoseKept();
}

bool CKvRecord::WriteKeptLowerings() {
  if (!Cache_ || Cache_->lowerings.empty()) return true;
  StringCache& cache = *Cache_;
  // In key order (prefix, then id), as the rises are written.
  std::vector<std::pair<const uint32_t, StringCache::Lowering>*> lowered;
  for (auto& lowering : cache.lowerings)
    if (lowering.second.removed > 0) lowered.push_back(&lowering);
  std::sort(lowered.begin(), lowered.end(), [](const auto* a, const auto* b) {
    const int order = std::memcmp(a->second.key.data(), b->second.key.data(), a->second.key.size());
    return order != 0 ? order < 0 : a->first < b->first;
  });
  const int cap = Korva_ ? Korva_->DataBlockCap() : 0;
  CKvrBuffer rec(std::max(cap, kvrMaxKey)), next(std::max(cap, kvrMaxKey));
  bool ok = cap > 0 && rec.SetLength(cap) && next.SetLength(cap);
  for (size_t i = 0; ok && i < lowered.size(); ++i) {
    const uint32_t stringId = lowered[i]->first;
    const uint32_t removed = std::exchange(lowered[i]->second.removed, 0);
    KvrKey key;
    std::memcpy(key.bytes, lowered[i]->second.key.data(), 16);
    key.Put(16, stringId);
    if (!Korva_->SelectKey(kvrKeyString)) {
      ok = false;
      break;
    }
    // A value gone already has nothing to lower.
    if (!Korva_->Read(key.bytes, rec.Data()) || Korva_->LastResult() < 24) continue;
    const int length = Korva_->LastResult();
    const uint32_t count = KvrGet32(rec.Data() + 20);
    KvrPut32(rec.Data() + 20, count > removed ? count - removed : 0);
    // The value goes with its last reference, whatever its count said.
    const bool remains = Korva_->SelectKey(kvrKeyRef) && Korva_->Next(KvrKey(stringId, 0).bytes, next.Data()) &&
                         KvrGet32(next.Data()) == stringId;
    ok = Korva_->SelectKey(kvrKeyString) &&
         (remains ? Korva_->Update(rec.Data(), length, int(removed)) : Korva_->Delete(rec.Data()));
    if (ok && !remains) NoteStringValue(rec.Data(), 0);
  }
  if (!ok) return LoseKept();
  // Values whose removals are still kept back stay listed.
  if (cache.unrefs.empty()) cache.lowerings.clear();
  return true;
}

bool CKvRecord::WriteKeptCounts() {
  if (!Cache_ || Cache_->waiting.empty()) return true;
  StringCache& cache = *Cache_;
  // In key order (prefix, then id), so that values in one block are written one after another.
  const auto& entries = cache.entries;
  const auto& keys = cache.keys;
  std::sort(cache.waiting.begin(), cache.waiting.end(), [&](uint32_t a, uint32_t b) {
    const int order = std::memcmp(&keys[entries[a].at], &keys[entries[b].at], 16);
    return order != 0 ? order < 0 : entries[a].id < entries[b].id;
  });
  const int cap = Korva_ ? Korva_->DataBlockCap() : 0;
  CKvrBuffer rec(std::max(cap, kvrMaxKey));
  bool ok = cap > 0 && Korva_->SelectKey(kvrKeyString) && rec.SetLength(cap);
  KvrKey key;
  for (size_t i = 0; ok && i < cache.waiting.size(); ++i) {
    StringCache::Entry& e = cache.entries[cache.waiting[i]];
    if (e.pending == 0) continue;
    std::memcpy(key.bytes, &keys[e.at], 16);
    key.Put(16, e.id);
    if (!Korva_->Read(key.bytes, rec.Data()) || Korva_->LastResult() < 24 ||
        std::memcmp(rec.Data(), &keys[e.at], 16) != 0) {
      ok = false;
      break;
    }
    const int length = Korva_->LastResult();
    KvrPut32(rec.Data() + 20, KvrGet32(rec.Data() + 20) + e.pending);
    if (!Korva_->Update(rec.Data(), length, int(e.pending))) {
      ok = false;
      break;
    }
    e.pending = 0;
  }
  if (ok) {
    cache.waiting.clear();
    return true;
  }
  return LoseKept();
}

bool CKvRecord::FindStringValue(CKvrBuffer& buf, const CKvrColInfo& col, const CKvrValue& value, int colNo) {
  CKvrBuffer sought(256);
  MakeStringValueRecord(sought, col, colNo, value, 0, 0);
  return SeekStringValues(buf, col, sought.Data(), [](const CKvrBuffer&) { return true; }) == 1;
}

int CKvRecord::SeekStringValues(CKvrBuffer& buf, const CKvrColInfo& col, const unsigned char* s,
                                const std::function<bool(const CKvrBuffer&)>& found) {
  const int n = s[24];
  auto matches = [s, n](const unsigned char* r, int length) {
    return length >= 25 + n && r[24] == n && std::memcmp(r + 25, s + 25, size_t(n)) == 0;
  };
  KvStringDirectory* directory = CheckedStrings(false);
  KvStringDirectory::Group* group = directory ? directory->Find(s) : nullptr;
  const int cap = Korva_->DataBlockCap();
  if (!Korva_->SelectKey(col.KeyNumber) || !buf.SetLength(cap)) return -1;
  // Values handed to found already (the walk meets again those noted past `through`).
  std::vector<uint32_t> delivered;
  if (group && group->noting) {
    // A noted id whose text differs has the same hash as the text sought; any other difference
    // means the directory no longer tells the truth.
    bool stale = false, stop = false, failed = false;
    const uint32_t hash = KvStringDirectory::TextHash(s);
    directory->Each(*group, hash, [&](uint32_t id) {
      KvrKey exact;
      std::memcpy(exact.bytes, s, 16);
      exact.Put(16, id);
      buf.SetLength(cap);
      if (!Korva_->Read(exact.bytes, buf.Data()) || Korva_->LastResult() < 25 + buf.Data()[24] ||
          KvStringDirectory::TextHash(buf.Data()) != hash) {
        stale = true;
        return true;
      }
      if (!matches(buf.Data(), Korva_->LastResult())) return false;
      buf.SetLength(Korva_->LastResult());
      delivered.push_back(id);
      stop = found(buf);
      return stop;
    }, failed);
    if (stale || failed) {
      ForgetStringValues();  // (6), or a group whose file cannot be read or fails its check (9)
      group = nullptr;
    } else if (stop) {
      return 1;
    } else if (group->whole) {
      return 0;  // (2) a whole group of a current directory: the text is not there
    }
  }
  // The second walk of a crowded group notes it; a walk that could not note a value goes on
  // without noting, and the group is not whole.
  bool noting = false;
  uint32_t from = 0;
  if (group) {
    group->noting = noting = true;
    from = group->through;
  }
  KvrKey key;
  std::memcpy(key.bytes, s, 16);
  key.Put(16, from);
  int passed = 0;
  for (;;) {
    buf.SetLength(cap);
    if (!Korva_->Next(key.bytes, buf.Data())) {
      if (db_errdetail != kvNoNext) return -1;
      if (noting) group->whole = true;
      return 0;
    }
    const int length = Korva_->LastResult();
    const unsigned char* r = buf.Data();
    // A value whose key and text disagree may be the one sought, damaged.
    if (Version_ >= kvrVersion && !KvrStringKeyAgrees(r, length)) NoteStringValueDamage();
    if (length < 20 || std::memcmp(r, s, 16) != 0) {
      if (noting) group->whole = true;
      return 0;
    }
    const uint32_t id = KvrGet32(r + 16);
    if (noting && length >= 25 + r[24] && !Strings_->Note(*group, r, id)) noting = false;
    if (noting) group->through = id;
    if (matches(r, length) && std::find(delivered.begin(), delivered.end(), id) == delivered.end()) {
      buf.SetLength(length);
      if (found(buf)) return 1;
    }
    if (!group && ++passed == KvStringDirectory::kCrowded && CheckedStrings(true)) {
      // Crowded: noted from its next walk on.
      if (!Korva_->SelectKey(col.KeyNumber)) return -1;
      group = Strings_->MakeGroup(s);
    }
    std::memcpy(key.bytes, r, size_t(std::min(length, kvrMaxKey)));
  }
}

bool CKvRecord::FindTexts(int colNo, const CKvrValue& text, std::vector<std::string>& records) {
  const CKvrColInfo* col = Korva_ && Cols_ && Version_ >= kvrVersion && colNo > 0 && colNo < Cols_->Count()
                               ? Cols_->GetAt(colNo)
                               : nullptr;
  if (!col || col->Type != kvrString || col->KeyNumber != kvrKeyString) return false;
  CKvrBuffer sought(256), buf(std::max(Korva_->DataBlockCap(), kvrMaxKey));
  MakeStringValueRecord(sought, *col, colNo, text, 0, 0);
  const size_t first = records.size();
  const int r = SeekStringValues(buf, *col, sought.Data(), [&](const CKvrBuffer& rec) {
    records.emplace_back(reinterpret_cast<const char*>(rec.Data()), size_t(rec.Length()));
    return false;
  });
  if (r < 0) {
    records.resize(first);
    return false;
  }
  // By id, as a walk meets them (the directory gives them by hash).
  std::sort(records.begin() + std::ptrdiff_t(first), records.end());
  return true;
}

bool CKvRecord::FindTextRange(int colNo, const unsigned char* key, const std::string& lower, bool lowerIncluded,
                              const std::string& upper, bool upperIncluded, std::vector<uint32_t>& ids) {
  const CKvrColInfo* col = Korva_ && Cols_ && Version_ >= kvrVersion && colNo > 0 && colNo < Cols_->Count()
                               ? Cols_->GetAt(colNo)
                               : nullptr;
  if (!col || col->Type != kvrString || col->KeyNumber != kvrKeyString) return false;
  KvStringDirectory* directory = CheckedStrings(false);
  KvStringDirectory::Group* group = directory ? directory->Find(key) : nullptr;
  if (!group || !directory->Ordered(*group)) return false;
  // A range that holds much of its group is walked: its keys lie together.
  const int told = directory->Range(*group, key, lower, lowerIncluded, upper, upperIncluded,
                                    std::min(std::max<size_t>(group->count / 4, 1024), KvStringDirectory::MostInRange()), ids);
  if (told < 0) ForgetStringValues();  // (9)
  return told > 0;
}

namespace {

// Key of an older-layout string value: column number (4 bytes) and the text with its NUL, cut or
// zero-filled to the key length.
void OlderStringKey(CKvrBuffer& key, const CKvrColInfo& col, int colNo, const CKvrValue& value) {
  const AnsiString image = ImageBytes(value);
  const int width = std::max(col.KeyBytes() - 4, 0);
  const int n = std::min(int(image.size()), width);
  key.Clear();
  key.PutU32(uint32_t(colNo));
  key.PutBytes(image.data(), n);
  key.Fill(0, width - n);
}

}  // namespace

bool CKvRecord::AddStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo) {
  const bool current = Version_ >= kvrVersion;
  const bool unique = col.Type == kvrString && (col.Flags & kvrOptUnique);
  StringCache* cache = current ? KeepCache() : nullptr;
  // A unique text is looked at in the table: whether another record refers to it decides.
  if (cache && !unique) {
    cache->KeyOf(col, value, colNo);
    if (const uint32_t hit = cache->Find(cache->key, colNo); hit != StringCache::kNone) {
      // A value this object has met: its use count rises when the kept-back counts are written.
      // A cache forgotten meanwhile went with writes that failed.
      if (!KeepRef(cache->entries[hit].id, id) || Cache_ != cache) return false;
      cache->entries[hit].used = true;
      cache->Raise(hit);
      return true;
    }
  }
  const int cap = Korva_->DataBlockCap();
  CKvrBuffer rec(std::max(cap, kvrMaxKey));
  uint32_t stringId = 0;
  bool created = false;
  int countAt = 20;  // offset of the use count in the string-value record
  if (current) {
    if (FindStringValue(rec, col, value, colNo)) {
      stringId = KvrGet32(rec.Data() + 16);
      uint32_t count = KvrGet32(rec.Data() + 20) + 1;
      if (unique) {
        // The text is taken when another record refers to it; a value left without references
        // (by damage) is taken over with this record's reference as its only one.
        bool own = false;
        if (!WriteKeptRefs() || ReferredByOther(stringId, id, own)) return false;
        if (!own) count = 1;
        if (!Korva_->SelectKey(col.KeyNumber)) return false;
      }
      KvrPut32(rec.Data() + 20, count);
      if (!Korva_->Update(rec.Data(), rec.Length())) return false;
    } else {
      stringId = NextCounter(1);
      if (stringId == 0) return false;
      MakeStringValueRecord(rec, col, colNo, value, stringId, 1);
      if (!Korva_->SelectKey(col.KeyNumber) || !Korva_->Insert(rec.Data(), rec.Length())) return false;
      NoteStringValue(rec.Data(), stringId);
      created = true;
    }
  } else {
    CKvrBuffer key(kvrMaxKey);
    OlderStringKey(key, col, colNo, value);
    countAt = key.Length() + 4;
    if (!Korva_->SelectKey(col.KeyNumber) || !rec.SetLength(cap)) return false;
    if (Korva_->Read(key.Data(), rec.Data()) && Korva_->LastResult() >= countAt + 4) {
      rec.SetLength(countAt + 4);
      stringId = KvrGet32(rec.Data() + key.Length());
      KvrPut32(rec.Data() + countAt, KvrGet32(rec.Data() + countAt) + 1);
      if (!Korva_->Update(rec.Data(), rec.Length())) return false;
    } else {
      stringId = NextCounter(1);
      if (stringId == 0) return false;
      rec.Assign(key);
      rec.PutU32(stringId);
      rec.PutU32(1);
      if (!Korva_->SelectKey(col.KeyNumber) || !Korva_->Insert(rec.Data(), rec.Length())) return false;
      created = true;
    }
  }
  if (cache && Cache_ == cache) {
    if (KeepRef(stringId, id) && Cache_ == cache) {
      NoteInCache(rec.Data(), stringId);
      return true;
    }
  } else if (Korva_->SelectKey(kvrKeyRef)) {
    const KvrKey ref(stringId, id);
    bool added = Korva_->Insert(ref.bytes, 8);
    if (!added) {
      CKvrBuffer probe(cap);
      added = Korva_->Read(ref.bytes, probe.Data());
    }
    if (added) return true;
  }
  // Take back the string value's new count, or the new string value.
  if (Korva_->SelectKey(col.KeyNumber)) {
    if (created) {
      if (Korva_->Delete(rec.Data()) && current) NoteStringValue(rec.Data(), 0);
    } else {
      KvrPut32(rec.Data() + countAt, KvrGet32(rec.Data() + countAt) - 1);
      Korva_->Update(rec.Data(), rec.Length());
    }
  }
  return false;
}

bool CKvRecord::ReferredByOther(uint32_t stringId, uint32_t id, bool& own) {
  own = false;
  if (!Korva_->SelectKey(kvrKeyRef)) return true;
  CKvrBuffer ref(std::max(Korva_->DataBlockCap(), kvrMaxKey));
  KvrKey at(stringId, 0);
  while (Korva_->Next(at.bytes, ref.Data()) && Korva_->LastResult() >= 8 && KvrGet32(ref.Data()) == stringId) {
    const uint32_t other = KvrGet32(ref.Data() + 4);
    if (other != id) return true;
    own = true;
    at.Put(4, other);
  }
  return false;
}

bool CKvRecord::RemoveStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo) {
  // The use count counts references: a record without a reference to the value leaves it alone.
  // A count is lowered only once the references and rises kept back are written, so it never
  // passes below the references, and a value whose last reference goes leaves no count behind
  // in the cache.
  const bool current = Version_ >= kvrVersion;
  if (StringCache* cache = Changing_ && current && !(col.Type == kvrString && (col.Flags & kvrOptUnique)) ? KeepCache() : nullptr) {
    // A change keeps the removal back with the lowering of the count, as it keeps its additions:
    // a value that a change takes from many records is looked up once, lowered once, and goes
    // when its last reference has gone, as the run ends. (A unique text is removed at once: the
    // next record that takes it looks at its references.)
    cache->KeyOf(col, value, colNo);
    if (const uint32_t hit = cache->Find(cache->key, colNo); hit != StringCache::kNone) {
      StringCache::Entry& e = cache->entries[hit];
      e.used = true;
      unsigned char key[16];
      std::memcpy(key, &cache->keys[e.at], sizeof key);
      return KeepUnref(key, e.id, id);
    }
    CKvrBuffer rec(std::max(Korva_->DataBlockCap(), kvrMaxKey));
    if (!FindStringValue(rec, col, value, colNo)) return true;
    const uint32_t stringId = KvrGet32(rec.Data() + 16);
    if (!KeepUnref(rec.Data(), stringId, id)) return false;
    if (Cache_ == cache) NoteInCache(rec.Data(), stringId);
    return true;
  }
  if (!WriteKept()) return false;
  const int cap = Korva_->DataBlockCap();
  CKvrBuffer rec(std::max(cap, kvrMaxKey));
  auto lower = [&](int at) {
    const uint32_t count = KvrGet32(rec.Data() + at);
    KvrPut32(rec.Data() + at, count > 0 ? count - 1 : 0);
    return count > 1;
  };
  auto restoreRef = [&](uint32_t stringId) {
    if (Korva_->SelectKey(kvrKeyRef)) Korva_->Insert(KvrKey(stringId, id).bytes, 8);
    return false;
  };
  if (!current) {
    CKvrBuffer key(kvrMaxKey);
    OlderStringKey(key, col, colNo, value);
    const int countAt = key.Length() + 4;
    if (!Korva_->SelectKey(col.KeyNumber) || !rec.SetLength(cap)) return false;
    if (!Korva_->Read(key.Data(), rec.Data()) || Korva_->LastResult() < countAt + 4) return true;
    rec.SetLength(countAt + 4);
    const uint32_t stringId = KvrGet32(rec.Data() + key.Length());
    if (!Korva_->SelectKey(kvrKeyRef) || !Korva_->Delete(KvrKey(stringId, id).bytes)) return true;
    const bool used = lower(countAt);
    if (!Korva_->SelectKey(col.KeyNumber) ||
        !(used ? Korva_->Update(rec.Data(), rec.Length()) : Korva_->Delete(key.Data())))
      return restoreRef(stringId);
    return true;
  }
  if (!FindStringValue(rec, col, value, colNo)) return true;
  const uint32_t stringId = KvrGet32(rec.Data() + 16);
  if (!Korva_->SelectKey(kvrKeyRef) || !Korva_->Delete(KvrKey(stringId, id).bytes)) return true;
  lower(20);
  CKvrBuffer next(cap);
  const bool remains = Korva_->Next(KvrKey(stringId, 0).bytes, next.Data()) && KvrGet32(next.Data()) == stringId;
  if (!Korva_->SelectKey(col.KeyNumber) ||
      !(remains ? Korva_->Update(rec.Data(), rec.Length()) : Korva_->Delete(rec.Data())))
    return restoreRef(stringId);
  if (!remains) NoteStringValue(rec.Data(), 0);
  return true;
}

bool CKvRecord::HasStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo) {
  if (!WriteKeptRefs()) return false;
  const int cap = Korva_->DataBlockCap();
  CKvrBuffer rec(std::max(cap, kvrMaxKey));
  uint32_t stringId = 0;
  if (Version_ >= kvrVersion) {
    if (!FindStringValue(rec, col, value, colNo)) return false;
    stringId = KvrGet32(rec.Data() + 16);
  } else {
    CKvrBuffer key(kvrMaxKey);
    OlderStringKey(key, col, colNo, value);
    if (!Korva_->SelectKey(col.KeyNumber) || !rec.SetLength(cap) || !Korva_->Read(key.Data(), rec.Data()) ||
        Korva_->LastResult() < key.Length() + 4)
      return false;
    stringId = KvrGet32(rec.Data() + key.Length());
  }
  return Korva_->SelectKey(kvrKeyRef) && Korva_->Read(KvrKey(stringId, id).bytes, rec.Data());
}

// ---- Index entries -----------------------------------------------------------------------------

void CKvRecord::NumberEntry(CKvrBuffer& entry, int colNo, bool current, const CKvrValue& value, uint32_t id) {
  entry.Clear();
  PutColumn(entry, colNo, current);
  entry.PutBytes(value.Stored(), std::max(value.StoredLength(), 0));
  entry.PutU32(id);
}

namespace {

bool IsNumberType(char type) { return type == kvrSigned || type == kvrUnsigned || type == kvrReal; }

}  // namespace

bool CKvRecord::WriteIndexEntry(const CKvrColInfo& col, const CKvrValue* value, uint32_t id, int colNo) {
  const CKvrValue empty(col.Type);
  const CKvrValue& v = value ? *value : empty;
  if (!Korva_->SelectKey(col.KeyNumber)) return false;
  if (col.Type == kvrString) return AddStringRef(col, v, id, colNo);
  if (col.Type == kvrSet) {
    const auto texts = IndexedTexts(v);
    for (int i = 0; i < texts->Count(); ++i) {
      if (AddStringRef(col, *texts->GetAt(i), id, colNo)) continue;
      while (--i >= 0) RemoveStringRef(col, *texts->GetAt(i), id, colNo);
      return false;
    }
    return true;
  }
  if (!IsNumberType(col.Type)) return false;
  const bool current = Version_ >= kvrVersion;
  CKvrBuffer entry(kvrMaxKey);
  NumberEntry(entry, colNo, current, v, id);
  if (!(col.Flags & kvrOptUnique) && entry.Length() <= int(sizeof(KeptNumber::bytes)) && Inserting_ && KeepCache()) {
    // Added with the others kept back, in key order, when the run ends.
    const StringCache* cache = Cache_;
    return KeepEntry(col.KeyNumber, entry) && Cache_ == cache;
  }
  const int cap = Korva_->DataBlockCap();
  CKvrBuffer found(cap);
  found.SetLength(cap);
  if (col.Flags & kvrOptUnique) {
    // Any other record with the same value makes it a duplicate (a unique column's entries are
    // never kept back).
    const int same = entry.Length() - 4;
    CKvrBuffer probe(kvrMaxKey);
    NumberEntry(probe, colNo, current, v, 0);
    while (Korva_->Next(probe.Data(), found.Data()) && std::memcmp(found.Data(), entry.Data(), size_t(same)) == 0) {
      if (KvrGet32(found.Data() + same) != id) return false;
      std::memcpy(probe.Data(), found.Data(), size_t(std::min(Korva_->LastResult(), kvrMaxKey)));
    }
  }
  return Korva_->Insert(entry.Data(), entry.Length()) || Korva_->Read(entry.Data(), found.Data());
}

bool CKvRecord::RemoveIndexEntry(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo) {
  if (!Korva_->SelectKey(col.KeyNumber)) return false;
  if (col.Type == kvrString) return RemoveStringRef(col, value, id, colNo);
  if (col.Type == kvrSet) {
    bool ok = true;
    const auto texts = IndexedTexts(value);
    for (int i = 0; i < texts->Count(); ++i) ok = RemoveStringRef(col, *texts->GetAt(i), id, colNo) && ok;
    return ok;
  }
  // Only a kept-back entry can be the one taken away.
  if (!IsNumberType(col.Type) || !WriteKeptEntries() || !Korva_->SelectKey(col.KeyNumber)) return false;
  CKvrBuffer entry(kvrMaxKey);
  NumberEntry(entry, colNo, Version_ >= kvrVersion, value, id);
  Korva_->Delete(entry.Data());
  return true;
}

bool CKvRecord::HasIndexEntry(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo) {
  if (col.Type == kvrString) return HasStringRef(col, value, id, colNo);
  if (col.Type == kvrSet) {
    const auto texts = IndexedTexts(value);
    for (int i = 0; i < texts->Count(); ++i)
      if (!HasStringRef(col, *texts->GetAt(i), id, colNo)) return false;
    return true;
  }
  if (!IsNumberType(col.Type) || !WriteKeptEntries() || !Korva_->SelectKey(col.KeyNumber)) return false;
  CKvrBuffer entry(kvrMaxKey);
  NumberEntry(entry, colNo, Version_ >= kvrVersion, value, id);
  CKvrBuffer found(Korva_->DataBlockCap());
  found.SetLength(Korva_->DataBlockCap());
  return Korva_->Read(entry.Data(), found.Data());
}

bool CKvRecord::WriteMissingEntries(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo,
                                    CKvrValueList& written) {
  // A set is looked at element by element: the entries of the elements it has already stay as
  // they are, and only the written ones are listed, so a caller taking them back keeps those.
  std::unique_ptr<CKvrValueList> parts;
  if (col.Type == kvrSet) parts = IndexedTexts(value);
  const int first = written.Count();
  const int count = parts ? parts->Count() : 1;
  for (int i = 0; i < count; ++i) {
    const CKvrValue& part = parts ? *parts->GetAt(i) : value;
    if (HasIndexEntry(col, part, id, colNo)) continue;
    if (!WriteIndexEntry(col, &part, id, colNo)) {
      while (written.Count() > first) {
        const int last = written.Count() - 1;
        RemoveIndexEntry(col, *written.GetAt(last), id, colNo);
        delete written.GetAt(last);
        written.Delete(last);
      }
      return false;
    }
    written.Add(part.Clone());
  }
  return true;
}

bool CKvRecord::KeyImagesDiffer(const CKvrColInfo& col, const CKvrValue& a, const CKvrValue& b) {
  // Every column of every changed record is compared: the same stored value has the same image,
  // and other images are made in buffers kept for it.
  if (a.Type() == b.Type() && a.IsEmpty() == b.IsEmpty() && a.StoredLength() == b.StoredLength() &&
      std::memcmp(a.Stored(), b.Stored(), size_t(a.StoredLength())) == 0)
    return false;
  // Texts whose stored bytes hold their images are compared as the string-value records compare
  // them: the zero-filled prefix, the kept length and the kept bytes.
  int sa = 0, sb = 0;
  const unsigned char* ia = StringImage(a, sa);
  const unsigned char* ib = StringImage(b, sb);
  if (ia && ib) {
    const int kept = KvrKeptTextLength(ia, sa);
    if (kept != KvrKeptTextLength(ib, sb) || std::memcmp(ia, ib, size_t(kept)) != 0) return true;
    unsigned char pa[kvrTextPrefix] = {}, pb[kvrTextPrefix] = {};
    std::memcpy(pa, ia, size_t(std::min(sa, kvrTextPrefix)));
    std::memcpy(pb, ib, size_t(std::min(sb, kvrTextPrefix)));
    return std::memcmp(pa, pb, sizeof pa) != 0;
  }
  thread_local CKvrBuffer ra(64), rb(64);
  MakeStringValueRecord(ra, col, 1, a, 1, 1);
  MakeStringValueRecord(rb, col, 1, b, 1, 1);
  return ra.Length() != rb.Length() || std::memcmp(ra.Data(), rb.Data(), size_t(ra.Length())) != 0;
}

int CKvRecord::AddChangedEntries(const CKvrColInfo& col, const CKvrValue& now, const CKvrValue& old, uint32_t id,
                                 int colNo) {
  // A set's elements are indexed each by its own kept bytes: a set whose text is longer than a
  // string value keeps changes its elements also past the bytes the whole text would keep.
  if (col.Type != kvrSet) {
    if (!KeyImagesDiffer(col, now, old)) return 0;
    return WriteIndexEntry(col, &now, id, colNo) ? 1 : -1;
  }
  const auto nowTexts = IndexedTexts(now), oldTexts = IndexedTexts(old);
  int changed = 0;
  for (int i = 0; i < nowTexts->Count(); ++i) {
    const CKvrValue& text = *nowTexts->GetAt(i);
    if (IndexOfImage(*oldTexts, text) >= 0) continue;
    if (!AddStringRef(col, text, id, colNo)) {
      while (--i >= 0)
        if (IndexOfImage(*oldTexts, *nowTexts->GetAt(i)) < 0) RemoveStringRef(col, *nowTexts->GetAt(i), id, colNo);
      return -1;
    }
    ++changed;
  }
  for (int i = 0; i < oldTexts->Count(); ++i)
    if (IndexOfImage(*nowTexts, *oldTexts->GetAt(i)) < 0) ++changed;
  return changed;
}

bool CKvRecord::RemoveChangedEntries(const CKvrColInfo& col, const CKvrValue& a, const CKvrValue& b, uint32_t id,
                                     int colNo) {
  if (col.Type != kvrSet) return !KeyImagesDiffer(col, a, b) || RemoveIndexEntry(col, a, id, colNo);
  const auto aTexts = IndexedTexts(a), bTexts = IndexedTexts(b);
  bool ok = true;
  for (int i = 0; i < aTexts->Count(); ++i)
    if (IndexOfImage(*bTexts, *aTexts->GetAt(i)) < 0) ok = RemoveStringRef(col, *aTexts->GetAt(i), id, colNo) && ok;
  return ok;
}

// ---- Record bodies -----------------------------------------------------------------------------

void CKvRecord::MakeRecordBody(CKvrBuffer& buf, uint32_t id, const CKvrValueList& values) {
  buf.Clear();
  buf.PutU32(id);
  buf.PutU32(0);
  for (int i = 1; i < values.Count(); ++i) {
    const CKvrValue& v = *values.GetAt(i);
    switch (v.Type()) {
      case kvrString:
      case kvrSet: {
        int size = 0;
        if (const unsigned char* image = StringImage(v, size)) {
          buf.PutBytes(image, size);
          break;
        }
        const AnsiString text = v.GetString();
        buf.PutBytes(text.c_str(), int(text.size()) + 1);
        break;
      }
      case kvrSigned:
      case kvrUnsigned:
        if (v.StoredLength() == 4)
          buf.PutBytes(v.Stored(), 4);
        else
          buf.Fill(0, 4);
        break;
      case kvrReal: {
        if (v.StoredLength() == 6)
          buf.PutBytes(v.Stored(), 6);
        else
          buf.Fill(0, 6);
        const char* source = v.SourceText() ? v.SourceText() : "";
        buf.PutBytes(source, int(std::strlen(source)) + 1);
        break;
      }
      default:
        break;
    }
  }
  KvrPut32(buf.Data() + 4, uint32_t(buf.Length()));
}

bool CKvRecord::WriteRecordBody(const CKvrValueList& values, uint32_t id, bool newest) {
  CKvrBuffer body(1024);
  MakeRecordBody(body, id, values);
  return WriteBodyImage(body, newest);
}

int CKvRecord::LongestBody() const {
  const int cap = Korva_ ? Korva_->DataBlockCap() : 0;
  return cap <= 5 ? 0 : cap + kvrChunkLimit * (cap - 5);
}

bool CKvRecord::WriteBodyImage(const CKvrBuffer& body, bool newest) {
  const int cap = Korva_->DataBlockCap();
  const int length = body.Length();
  if (cap <= 5 || length < 8 || length > LongestBody()) return false;
  // A new record's body goes after every other: a full block then keeps all it has instead of
  // giving up half, so the bodies a look-up reads lie in half as many blocks.
  auto put = [&](const void* record, int n) { return newest ? Korva_->Append(record, n) : Korva_->Insert(record, n); };
  if (!Korva_->SelectKey(kvrKeyBody)) return false;
  if (length <= cap) return put(body.Data(), length);
  if (!put(body.Data(), cap)) return false;
  const int continuation = KeyCount_;
  if (!Korva_->SelectKey(continuation)) {
    // A file without the continuation key gets it now; the engine adds keys to a closed file.
    Korva_->Close();
    static const int16_t one[2] = {1, 5};
    const bool added = Korva_->AddKeys(FileName_, one);
    Korva_->Open(FileName_);
    if (!added || !Korva_->SelectKey(continuation)) {
      if (Korva_->SelectKey(kvrKeyBody)) Korva_->Delete(KvrKey(KvrGet32(body.Data())).bytes);
      return false;
    }
  }
  unsigned char chunk[8192 + 8];
  if (cap > 8192) return false;
  std::memcpy(chunk, body.Data(), 4);
  int pos = cap;
  for (int n = 0; pos < length; ++n) {
    const int take = std::min(cap - 5, length - pos);
    chunk[4] = uint8_t(n);
    std::memcpy(chunk + 5, body.Data() + pos, size_t(take));
    if (!put(chunk, 5 + take)) {
      while (--n >= 0) {
        chunk[4] = uint8_t(n);
        Korva_->Delete(chunk);
      }
      if (Korva_->SelectKey(kvrKeyBody)) Korva_->Delete(KvrKey(KvrGet32(body.Data())).bytes);
      return false;
    }
    pos += take;
  }
  return true;
}

bool CKvRecord::ReadRecordBody(uint32_t id, CKvrBuffer& buf, bool* head) {
  if (head) *head = false;
  const int cap = Korva_ ? Korva_->DataBlockCap() : 0;
  if (cap <= 0 || !buf.SetLength(cap) || !Korva_->SelectKey(kvrKeyBody) || !Korva_->Read(KvrKey(id).bytes, buf.Data()))
    return false;
  if (head) *head = true;
  buf.SetLength(Korva_->LastResult());
  return ReadBodyChunks(buf);
}

int CKvRecord::ReadStoredRecord(uint32_t id, CKvrBuffer& buf, CKvrValueList& values) {
  if (!Korva_ || !Cols_) return -1;
  bool begun = false;
  if (ReadRecordBody(id, buf, &begun) && DecodeRecord(values, buf, *Cols_) >= 0) return 1;
  // No body at all is no record, unless the file failed on the way; a body begun is damaged.
  return NoteDamage(begun) ? -1 : 0;
}

bool CKvRecord::ReadBodyChunks(CKvrBuffer& buf) {
  const int cap = Korva_->DataBlockCap();
  if (buf.Length() < 8) return false;
  const uint32_t total = KvrGet32(buf.Data() + 4);
  if (total <= uint32_t(cap)) return true;
  if (total > uint32_t(cap + kvrChunkLimit * (cap - 5)) || buf.Length() != cap) return false;
  if (!Korva_->SelectKey(KeyCount_)) return false;
  CKvrBuffer chunk(cap);
  chunk.SetLength(cap);
  KvrKey key(KvrGet32(buf.Data()));
  for (int n = 0; n < kvrChunkLimit && uint32_t(buf.Length()) < total; ++n) {
    key.bytes[4] = uint8_t(n);
    if (!Korva_->Read(key.bytes, chunk.Data())) break;
    const int got = Korva_->LastResult() - 5;
    const int take = std::min({int(total) - buf.Length(), cap - 5, got});
    if (take <= 0) break;
    buf.PutBytes(chunk.Data() + 5, take);
  }
  return uint32_t(buf.Length()) == total;
}

bool CKvRecord::DeleteRecordBody(uint32_t id, bool chunked) {
  KvrKey key(id);
  if (!Korva_->SelectKey(kvrKeyBody)) return false;
  const bool deleted = Korva_->Delete(key.bytes);
  if (chunked && Korva_->SelectKey(KeyCount_)) {
    for (int n = 0; n < kvrChunkLimit; ++n) {
      key.bytes[4] = uint8_t(n);
      if (!Korva_->Delete(key.bytes)) break;
    }
  }
  return deleted;
}

int CKvRecord::DecodeRecord(CKvrValueList& values, const CKvrBuffer& buf, const CKvrColInfoList& cols) {
  // The list's values are filled again where they are (a query reads record after record into
  // one list); the list ends up with exactly one value per column.
  const int count = std::max(cols.Count(), 1);
  while (values.Count() > count) {
    delete values.GetAt(values.Count() - 1);
    values.Delete(values.Count() - 1);
  }
  // The value of column i, made when the list lacks it; it is filled by the caller.
  auto slot = [&values](int i, char type) {
    CKvrValue* v = values.GetAt(i);
    if (v) return v;
    // A value cleared from the list before is filled again rather than a new one made.
    v = values.Reuse(type);
    if (i < values.Count())
      values.SetItem(i, v);
    else
      values.Add(v);
    return v;
  };
  const unsigned char* p = buf.Data();
  const int length = buf.Length();
  static const unsigned char kNoId[4] = {};
  slot(0, kvrUnsigned)->SetStored(kvrUnsigned, length >= 4 ? p : kNoId, 4);
  const uint32_t stored = length >= 8 ? KvrGet32(p + 4) : 0;
  const int total = length >= 8 ? int(std::min<uint32_t>(stored, uint32_t(length))) : 0;
  // A body is written whole: its length field is its length, and its values end exactly there
  // (the columns added after it was written lie beyond that end). A value that runs past it, or
  // bytes left over, mean the body is damaged, not that a text is shorter.
  bool exact = length >= 8 && stored == uint32_t(length);
  int pos = 8, held = 0;
  for (int i = 1; i < cols.Count(); ++i) {
    const char type = cols.GetAt(i)->Type;
    CKvrValue* v = slot(i, type);
    if (pos < total) {
      const int took = v->SetStored(type, p + pos, total - pos);
      if (took <= 0) exact = false;
      pos = took > 0 ? pos + took : total;
      ++held;
    } else {
      v->Reset(type);
    }
  }
  if (pos != total) exact = false;
  return exact ? held : -1;
}

void KvrKeptBatches(size_t refs, size_t entries, bool setAside) {
  g_refsKept = std::max<size_t>(refs, 1);
  g_entriesKept = std::max<size_t>(entries, 1);
  g_setAside = setAside;
}
