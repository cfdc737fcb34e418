// The check of a table's own invariants (CKvRecord::CheckTable) in memory that does not grow with
// the table: what the bodies call for and what the keys hold are compared as sorted streams.
//
// The bodies are read once, in id order. What each calls for (store/KvRecordCalls.h) goes into
// lists of fixed-length records that are sorted a batch at a time and set aside as runs in a
// nameless file beside the table, or in the system's temporary folder when the table's takes no
// files (store/KvrSortedRuns.h); merged back, each list comes out in the order of the key it is
// compared with, whose records are read alongside:
//
//   list         record                                             compared with
//   numbers      the entry's bytes (key length), wanted 0/beyond 1   keys 3, 4, 5
//   texts        column (2), hash of the image (8), then either      the string values (key 7),
//                0, string-value id (4), use count (4)  (a value)    read into the same list
//                1, record id (4), kind (1), 0 (3)     (a text met)
//   references   string-value id (4), record id (4), wanted 0/beyond 1   key 6
//   chunks       record id (4), continuation chunks (2; FFFF: a body that cannot be read whole)
//                                                                    the continuation key
// The texts list joins each text with its string values: its group (one column and image) holds
// the values of that text first, by id, then every record that holds it, by id; the references
// the records call for come out of that merge, into a list of their own. A string value is known
// by the 64-bit hash of its image here, not by its text: two texts of one column would have to
// share a hash to be taken for one.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "store/KvRecordCalls.h"
#include "store/KvrSortedRuns.h"

namespace {

// Records sorted in memory before they are set aside, per list (KvrCheckBatches).
size_t g_batch = size_t(1) << 16;

// FNV-1a over the image, then mixed: the hash a text is known by.
uint64_t ImageHash(const std::string& image) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : image) h = (h ^ uint8_t(c)) * 1099511628211ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  return h ^ (h >> 33);
}

// Runs that one level of a list gathers before they are merged into one run of the next level,
// so that a merge reads at most this many runs, and one more of each level, whatever the list's
// length: its read-ahead buffers are what its memory grows with.
constexpr size_t kFanIn = 16;

// One list of fixed-length records: gathered, sorted a batch at a time and set aside in runs,
// handed back in byte order by Each. Each level of runs lies in a nameless file of its own in
// folder.
class SortedList {
 public:
  SortedList(std::string folder, int length) : folder_(std::move(folder)), length_(length) {}
  // False when a batch could not be set aside.
  bool Add(const uint8_t* r) {
    records_.insert(records_.end(), r, r + length_);
    return ++count_ < g_batch || Flush();
  }
  bool Each(const CKvrSortedRuns::Sink& sink) {
    Sort();
    bool ok = true;
    for (size_t level = 0; ok && level + 1 < levels_.size(); ++level) ok = Cascade(level);
    if (levels_.empty()) Level(0);
    ok = ok && levels_.back().runs->Merge(kTag, records_.data(), count_, length_, sink);
    records_.clear();
    count_ = 0;
    return ok;
  }

 private:
  static constexpr int kTag = 1;
  struct Runs {
    std::unique_ptr<CKvrSortedRuns> runs;
    size_t count = 0;
  };
  Runs& Level(size_t level) {
    while (levels_.size() <= level) levels_.push_back(Runs{std::make_unique<CKvrSortedRuns>(folder_), 0});
    return levels_[level];
  }
  void Sort() {
    const size_t n = size_t(length_);
    std::vector<uint32_t> order(count_);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return std::memcmp(&records_[a * n], &records_[b * n], n) < 0; });
    std::vector<uint8_t> sorted(records_.size());
    for (size_t i = 0; i < count_; ++i) std::memcpy(&sorted[i * n], &records_[order[i] * n], n);
    records_.swap(sorted);
  }
  bool Flush() {
    Sort();
    Runs& first = Level(0);
    bool ok = first.runs->Add(kTag, records_.data(), count_, length_);
    ++first.count;
    records_.clear();
    count_ = 0;
    for (size_t level = 0; ok && Level(level).count >= kFanIn; ++level) ok = Cascade(level);
    return ok;
  }
  // Merges the runs of level into one run of the level above.
  bool Cascade(size_t level) {
    CKvrSortedRuns& up = *Level(level + 1).runs;
    const bool ok = up.StartRun(kTag, length_) &&
                    levels_[level].runs->Merge(kTag, nullptr, 0, length_,
                                               [&](const uint8_t* records, size_t count, int) { return up.AddToRun(records, count); }) &&
                    up.EndRun();
    levels_[level].count = 0;
    ++levels_[level + 1].count;
    return ok;
  }

  std::string folder_;
  int length_;
  std::vector<Runs> levels_;
  std::vector<uint8_t> records_;
  size_t count_ = 0;
};

// The records of one key in key order, one at a time.
class KeyWalk {
 public:
  KeyWalk(CKorva& file, int key) : file_(file), key_(key), buf_(size_t(std::max(file.DataBlockCap(), kvrMaxKey)) + 1) {
    Next();
  }
  bool Has() const { return has_; }
  const unsigned char* Record() const { return buf_.data(); }
  int Length() const { return length_; }
  void Next() {
    has_ = file_.SelectKey(key_) && (started_ ? file_.Next(at_.bytes, buf_.data()) : file_.First(buf_.data()));
    started_ = true;
    if (!has_) return;
    length_ = file_.LastResult();
    std::memcpy(at_.bytes, buf_.data(), size_t(std::min(length_, kvrMaxKey)));
  }

 private:
  CKorva& file_;
  int key_;
  std::vector<unsigned char> buf_;
  KvrKey at_;
  bool started_ = false, has_ = false;
  int length_ = 0;
};

// Compares a sorted list of wanted (flag 0) and optional (flag 1) keys of length bytes, each
// followed by its flag, with the records of a key: missing, the wanted keys the key lacks; extra,
// the records neither calls for (each record is its key alone: length bytes). seen is told of
// every record of the key.
bool CompareKeys(SortedList& list, CKorva& file, int key, int length, int& missing, int& extra,
                 const std::function<void(const unsigned char*)>& seen = nullptr) {
  KeyWalk walk(file, key);
  const size_t n = size_t(length);
  std::vector<uint8_t> last(n);
  bool have = false, wanted = false;
  // The group of equal keys in the list ends: the key's records below it are extra; whether it
  // is there itself.
  auto settle = [&](const uint8_t* upto) {
    while (walk.Has() && (!upto || std::memcmp(walk.Record(), upto, n) < 0)) {
      if (seen) seen(walk.Record());
      ++extra;
      walk.Next();
    }
    if (!upto) return;
    bool there = false;
    if (walk.Has() && std::memcmp(walk.Record(), upto, n) == 0) {
      if (seen) seen(walk.Record());
      there = walk.Length() == length;
      if (!there) ++extra;
      walk.Next();
    }
    if (wanted && !there) ++missing;
  };
  const bool merged = list.Each([&](const uint8_t* records, size_t count, int) {
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* r = records + i * (n + 1);
      if (!have || std::memcmp(r, last.data(), n) != 0) {
        if (have) settle(last.data());
        std::memcpy(last.data(), r, n);
        have = true;
        wanted = false;
      }
      wanted = wanted || r[n] == 0;
    }
    return true;
  });
  if (have) settle(last.data());
  settle(nullptr);
  return merged;
}

}  // namespace

void KvrCheckBatches(size_t records) { g_batch = std::max<size_t>(records, 1); }

// A sound table's check sets aside a record of each list for each record of the key it is
// compared with: a number entry for each of the number keys, a text for each reference and each
// string value, a reference for each reference, a chunk for each continuation chunk at most. A run
// keeps each record in at most its length and a byte. While the bodies are read, every list but
// the string values' stands at once, and one of them may be merged into the next level of its
// runs, which holds it twice until the merge ends; then the lists are merged one by one, the texts
// (with the string values) twice over at most while the references are set aside from them.
uint64_t KvrCheckRoom(const AnsiString& path) {
  CKorva file;
  if (!file.Open(path)) return 0;
  const std::vector<int> keys = file.KeyLengths();
  const std::vector<uint32_t> records = file.KeyRecords();
  if (records.size() != keys.size()) return 0;
  const auto count = [&](int key) { return key <= int(records.size()) ? uint64_t(records[size_t(key - 1)]) : 0; };
  // The current layout's keys, the continuation key last once a long body has added it.
  const bool current = keys.size() == size_t(kvrKeysCurrent) || keys.size() + 1 == size_t(kvrKeysCurrent);
  const bool continued = keys.size() == size_t(kvrKeysCurrent) || keys.size() == size_t(kvrKeysOlder);
  const uint64_t chunks = continued ? count(int(keys.size())) * 7 : 0;
  uint64_t numbers = 0, largest = chunks, texts = 0, values = 0, refs = 0;
  if (current) {
    for (const int key : {kvrKeySigned, kvrKeyUnsigned, kvrKeyReal}) {
      const uint64_t list = count(key) * uint64_t(keys[size_t(key - 1)] + 2);
      numbers += list;
      largest = std::max(largest, list);
    }
    texts = count(kvrKeyRef) * 20;
    values = count(kvrKeyString) * 20;
    refs = count(kvrKeyRef) * 10;
    largest = std::max(largest, texts);
  }
  const uint64_t reading = chunks + numbers + texts + largest;
  const uint64_t joining = texts + values + std::max(texts + values, refs);
  return std::max(reading, joining);
}

int CKvRecord::CheckTable(KvrTableCheck* report) {
  KvrTableCheck spare;
  KvrTableCheck& r = report ? *report : spare;
  r = KvrTableCheck();
  const int opened = Open();
  if (opened < 0) return -1;
  bool ok = false;
  {
    CKvrLock lock(Korva_);
    CKvrTableInfo info;
    if (lock.Taken() && WriteKept() && info.Read(*Korva_)) ok = CheckStreams(info, r);
  }
  if (opened == 0) Close();
  return ok && r.Sound() ? r.records : -1;
}

bool CKvRecord::CheckStreams(const CKvrTableInfo& info, KvrTableCheck& r) {
  const bool current = Version_ >= kvrVersion;
  const int cap = Korva_->DataBlockCap();
  const std::vector<int> keys = Korva_->KeyLengths();
  const uint32_t damage = Korva_->Failures();
  // Beside the table, where its file system has room for what the table holds; a table in a
  // folder that takes no files (read-only) is checked through the system's temporary folder.
  const size_t slash = FileName_.rfind('/');
  std::string folder = slash == AnsiString::npos ? std::string(".") : FileName_.substr(0, slash);
  if (::access(folder.c_str(), W_OK) != 0) folder = KvrTempFolder();
  const int numberKeys[] = {kvrKeySigned, kvrKeyUnsigned, kvrKeyReal};
  std::vector<std::unique_ptr<SortedList>> numbers;
  int longest = 1;  // of the number keys, as the file's header gives them
  for (const int key : numberKeys) {
    const int length = key <= int(keys.size()) ? keys[size_t(key - 1)] : 0;
    numbers.push_back(std::make_unique<SortedList>(folder, std::max(length, 1) + 1));
    longest = std::max(longest, length);
  }
  // A number entry's record: the key's bytes and whether the entry may lie beyond the body.
  std::vector<uint8_t> entryRec(size_t(longest) + 1);
  SortedList chunks(folder, 6), texts(folder, 19), refs(folder, 9);
  bool written = true;
  uint32_t highestRecord = 0, highestString = 0;

  // The bodies, and what each calls for.
  CKvrValueList values;
  CKvrBuffer body(1024);
  uint8_t rec[32];
  uint32_t id = 0;
  for (bool first = true; written && NextBody(id, first, body); first = false) {
    id = KvrGet32(body.Data());
    highestRecord = std::max(highestRecord, id);
    const int held = ReadBodyChunks(body) ? DecodeRecord(values, body, *Cols_) : -1;
    // The chunks the body goes on in (as CKvRecord::Inventory::NoteBody counts them).
    const int64_t total = body.Length() >= 8 ? int64_t(KvrGet32(body.Data() + 4)) : 0, rest = total - cap;
    const int goesOn = held < 0 ? -1 : rest <= 0 ? 0 : int(std::min<int64_t>((rest + cap - 6) / (cap - 5), kvrChunkLimit));
    if (goesOn != 0) {
      KvrPut32(rec, id);
      rec[4] = uint8_t(goesOn < 0 ? 0xFF : goesOn >> 8);
      rec[5] = uint8_t(goesOn < 0 ? 0xFF : goesOn);
      written = chunks.Add(rec);
    }
    if (held < 0) {
      ++r.badBodies;
      continue;
    }
    ++r.records;
    if (!current) continue;
    EachCalledFor(
        *Cols_, id, values, held,
        [&](const CKvrColInfo& col, const CKvrBuffer& entry, bool beyond) {
          const int k = col.KeyNumber - kvrKeySigned;
          if (k < 0 || k > 2) return;
          const int length = std::min(entry.Length(), longest);
          std::fill(entryRec.begin(), entryRec.end(), uint8_t(0));
          std::memcpy(entryRec.data(), entry.Data(), size_t(length));
          const int keyLength = keys.size() > size_t(col.KeyNumber - 1) ? keys[size_t(col.KeyNumber - 1)] : length;
          entryRec[size_t(std::min(keyLength, longest))] = beyond ? 1 : 0;
          written = written && numbers[size_t(k)]->Add(entryRec.data());
        },
        [&](const std::string& image, bool beyond, bool again) {
          std::memset(rec, 0, sizeof rec);
          std::memcpy(rec, image.data(), 2);
          const uint64_t h = ImageHash(image);
          KvrPut32(rec + 2, uint32_t(h >> 32));
          KvrPut32(rec + 6, uint32_t(h));
          rec[10] = 1;
          KvrPut32(rec + 11, id);
          rec[15] = again ? 2 : beyond ? 1 : 0;
          written = written && texts.Add(rec);
        });
  }
  if (!written || Korva_->Failures() != damage) return false;

  // Chunks that no body goes on in.
  {
    KeyWalk walk(*Korva_, KeyCount_);
    auto spareUpTo = [&](uint32_t upto, int goesOn) {
      for (; walk.Has() && (walk.Length() < 5 || KvrGet32(walk.Record()) <= upto); walk.Next()) {
        const unsigned char* c = walk.Record();
        if (walk.Length() < 5) continue;
        const bool own = KvrGet32(c) == upto && (goesOn < 0 || c[4] < goesOn);
        if (!own) ++r.spareChunks;
      }
    };
    written = chunks.Each([&](const uint8_t* records, size_t count, int) {
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* c = records + i * 6;
        const int goesOn = c[4] == 0xFF && c[5] == 0xFF ? -1 : c[4] << 8 | c[5];
        spareUpTo(KvrGet32(c), goesOn);
      }
      return true;
    });
    spareUpTo(0xFFFFFFFFu, 0);
  }
  if (!written || !current) return written && Korva_->Failures() == damage;

  // Number entries.
  for (size_t k = 0; k < 3; ++k) {
    const int key = numberKeys[k];
    if (key > int(keys.size())) continue;
    int missing = 0, extra = 0;
    written = written && CompareKeys(*numbers[k], *Korva_, key, keys[size_t(key - 1)], missing, extra);
    r.missingEntries += missing;
    r.extraEntries += extra;
  }

  // The string values join the texts the records hold.
  for (KeyWalk walk(*Korva_, kvrKeyString); written && walk.Has(); walk.Next()) {
    const unsigned char* v = walk.Record();
    const uint32_t sid = walk.Length() >= 20 ? KvrGet32(v + 16) : 0;
    if (sid == 0 || !StringValueFits(*Cols_, v, walk.Length())) {
      ++r.orphanValues;
      continue;
    }
    highestString = std::max(highestString, sid);
    const uint64_t h = ImageHash(StringValueImage(v));
    std::memset(rec, 0, sizeof rec);
    std::memcpy(rec, v, 2);
    KvrPut32(rec + 2, uint32_t(h >> 32));
    KvrPut32(rec + 6, uint32_t(h));
    rec[10] = 0;
    KvrPut32(rec + 11, sid);
    std::memcpy(rec + 15, v + 20, 4);
    written = texts.Add(rec);
  }
  if (!written || Korva_->Failures() != damage) return false;
  {
    // The group in hand: one text of one column.
    uint8_t group[10] = {};
    bool inGroup = false, kept = false;
    uint32_t keptSid = 0, keptCount = 0, least = 0, most = 0;
    auto close = [&] {
      if (!inGroup) return;
      if (!kept) {
        if (least > 0) {
          ++r.missingValues;
          r.missingEntries += int(least);
        }
      } else if (most == 0) {
        ++r.orphanValues;
      } else if (keptCount < least || keptCount > most) {
        ++r.wrongCounts;
      }
    };
    written = texts.Each([&](const uint8_t* records, size_t count, int) {
      for (size_t i = 0; i < count; ++i) {
        const uint8_t* t = records + i * 19;
        if (!inGroup || std::memcmp(t, group, 10) != 0) {
          close();
          std::memcpy(group, t, 10);
          inGroup = true;
          kept = false;
          least = most = 0;
        }
        if (t[10] == 0) {
          // The first string value of a text is the one it keeps; another is left over.
          if (kept) {
            ++r.textsTwice;
          } else {
            kept = true;
            keptSid = KvrGet32(t + 11);
            keptCount = KvrGet32(t + 15);
          }
          continue;
        }
        ++most;
        const int kind = t[15];
        if (kind == 2) continue;
        if (kind == 0) ++least;
        if (!kept) continue;
        uint8_t ref[9];
        KvrPut32(ref, keptSid);
        std::memcpy(ref + 4, t + 11, 4);
        ref[8] = uint8_t(kind);
        if (!refs.Add(ref)) return false;
      }
      return true;
    });
    close();
  }
  // References.
  int missing = 0, extra = 0;
  uint32_t highestRef = 0;
  written = written && CompareKeys(refs, *Korva_, kvrKeyRef, 8, missing, extra,
                                   [&](const unsigned char* ref) { highestRef = std::max(highestRef, KvrGet32(ref)); });
  r.missingEntries += missing;
  r.extraEntries += extra;
  r.counterBehind = std::max(highestString, highestRef) > info.LastStringId || highestRecord > info.LastRecId;
  return written && Korva_->Failures() == damage;
}
