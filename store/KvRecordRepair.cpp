// The check of a table's own invariants and their repair (ReIndex), and how a table that meets
// damage while it works stops writing.
//
// Both work from an inventory: every string value, string reference and number entry the table's
// keys hold, read whole in key order, beside what its record bodies call for (store/KvRecordIndex.cpp
// states the invariants). A body is the truth: entries and references are what its values make,
// a string value's use count is the number of references written for it (one per indexed text
// of a record; a set with two elements equal in their kept bytes writes two for one reference),
// a body's continuation chunks are those its length calls for, and the counters lie above every id
// in use. The check compares; ReIndex writes the difference, so a sound table is left as it is.
//
// A column added after a record was written lies beyond that record's body: its entries may be
// missing (the record waits for ReIndex), which the check accepts; ReIndex gives such a value its
// automatic value and writes the record again. It never changes a value the body holds.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "store/KvRecord.h"
#include "store/KvRecordCalls.h"

namespace {

// A number entry as its key holds it: the key number and the entry's bytes.
struct Entry {
  uint8_t key = 0, length = 0;
  uint8_t bytes[16] = {};
  bool operator<(const Entry& o) const {
    if (key != o.key) return key < o.key;
    const int order = std::memcmp(bytes, o.bytes, std::min(length, o.length));
    return order != 0 ? order < 0 : length < o.length;
  }
  bool operator==(const Entry& o) const {
    return key == o.key && length == o.length && std::memcmp(bytes, o.bytes, length) == 0;
  }
};

uint64_t Ref(uint32_t high, uint32_t low) { return uint64_t(high) << 32 | low; }

// A key of n bytes as the engine is handed keys: zero after them, so that a file whose keys are
// longer than the layout says is never read past them.
KvrKey Padded(const unsigned char* bytes, int n) {
  KvrKey key;
  std::memcpy(key.bytes, bytes, size_t(n));
  return key;
}

template <class T>
void SortUnique(std::vector<T>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Elements of a (sorted) not in b (sorted).
template <class T>
std::vector<T> Minus(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> out;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
  return out;
}

const AnsiString& DamageText() { return SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。"); }
// A query's reads that passed over records they knew of, and no others: how many, too.
const AnsiString& PassedText() {
  return SJ("テーブル %s は壊れています。読めないレコード %d 件を飛ばしました。「データ検査」で修復して下さい。");
}

// The table files found damaged in this process, by what tells one file from another: device,
// inode and the time of its last change of state. Every table object of a file sees the mark; a
// file put in its place (the data check's result) or written by another process since is
// another file.
using FileMark = std::array<int64_t, 4>;
std::mutex g_damagedLock;
std::set<FileMark> g_damaged;
// How many files g_damaged holds, read without the lock: while none is damaged, which is almost
// always, asking about a file needs no look at the file system (every insert asks).
std::atomic<size_t> g_damagedCount{0};

bool Mark(const AnsiString& path, FileMark& mark) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  mark = {int64_t(st.st_dev), int64_t(st.st_ino), int64_t(st.st_ctim.tv_sec), int64_t(st.st_ctim.tv_nsec)};
  return true;
}

}  // namespace

struct CKvRecord::Inventory {
  // An indexed text of a column: its column number, length byte and kept bytes, as a string
  // value's record holds them. least/most: the references and the use count its records call
  // for (most also counts the columns that lie beyond a body, whose entries may be missing).
  struct Image {
    std::string key;
    uint32_t sid = 0;  // the string value the table holds for it, 0 when none
    uint32_t least = 0, most = 0;
  };
  std::vector<Image> images;
  std::unordered_map<std::string, uint32_t> imageAt;
  // The string values found: key bytes (20) and use count, by id.
  struct Value {
    unsigned char key[20];
    uint32_t count;
    uint32_t image;
  };
  std::unordered_map<uint32_t, Value> values;
  std::vector<std::array<unsigned char, 20>> spare;  // records of key 7 no text may keep
  std::vector<uint64_t> refs;                        // found: string-value id, record id
  std::vector<uint64_t> wanted, optional;            // called for: image index, record id
  std::vector<Entry> entries, wantedEntries, optionalEntries;
  std::vector<uint32_t> badBodies;
  // The continuation chunks each body goes on in (-1: a body that cannot be read whole, whose
  // chunks go with it; a body without chunks is not noted, most are such), and the keys of the
  // chunks no body goes on in.
  std::unordered_map<uint32_t, int> chunksOf;
  std::vector<std::array<unsigned char, 5>> spareChunks;
  uint32_t highestRecord = 0;
  int records = 0;
  CKvrTableInfo info;

  // Notes the body in buf (its first part at least) of record id, whole or not.
  void NoteBody(uint32_t id, const CKvrBuffer& buf, int cap, bool whole) {
    const int64_t total = buf.Length() >= 8 ? int64_t(KvrGet32(buf.Data() + 4)) : 0;
    const int64_t rest = total - cap, room = cap - 5;
    const int chunks = !whole ? -1 : rest <= 0 ? 0 : int(std::min<int64_t>((rest + room - 1) / room, kvrChunkLimit));
    if (chunks != 0) chunksOf[id] = chunks;
  }

  uint32_t ImageOf(std::string key) {
    const auto [it, made] = imageAt.try_emplace(std::move(key), uint32_t(images.size()));
    if (made) images.push_back(Image{it->first});
    return it->second;
  }
};

namespace {

// Calls take(record, length) with every record of key `key` in key order; false when the walk
// met damage.
template <class Take>
bool EachRecord(CKorva& file, int key, Take take) {
  const uint32_t damage = file.Failures();
  const int cap = file.DataBlockCap();
  if (cap <= 0 || !file.SelectKey(key)) return file.Failures() == damage;
  std::vector<unsigned char> buf(size_t(cap) + 1);
  KvrKey at;
  for (bool ok = file.First(buf.data()); ok; ok = file.Next(at.bytes, buf.data())) {
    const int length = file.LastResult();
    take(buf.data(), length);
    std::memcpy(at.bytes, buf.data(), size_t(std::min(length, kvrMaxKey)));
  }
  return file.Failures() == damage;
}

// Notes in inv the chunks under the continuation key `key` that no body noted in it goes on in;
// false when the walk met damage.
bool FindSpareChunks(CKorva& file, int key, CKvRecord::Inventory& inv) {
  return EachRecord(file, key, [&](const unsigned char* r, int length) {
    if (length < 5) return;
    const auto body = inv.chunksOf.find(KvrGet32(r));
    if (body != inv.chunksOf.end() && (body->second < 0 || r[4] < body->second)) return;
    std::array<unsigned char, 5> chunk;
    std::memcpy(chunk.data(), r, 5);
    inv.spareChunks.push_back(chunk);
  });
}

// Takes the chunks FindSpareChunks found out of the file.
bool DropSpareChunks(CKorva& file, int key, const CKvRecord::Inventory& inv) {
  if (inv.spareChunks.empty()) return true;
  bool ok = file.SelectKey(key);
  for (const auto& chunk : inv.spareChunks) ok = ok && file.Delete(Padded(chunk.data(), 5).bytes);
  return ok;
}

// What the table holds against what its bodies call for.
struct Differences {
  std::vector<Entry> addEntries, dropEntries;
  std::vector<uint64_t> addRefs, dropRefs;  // string-value id, record id
  std::vector<uint32_t> makeValues;         // images without a string value
  std::vector<uint32_t> dropValues;         // ids of string values no record holds
  std::vector<uint32_t> recount;            // ids of string values with a wrong use count
  uint32_t highestString = 0;               // the highest string-value id that stays
};

// The references called for of image i, as (image, record id), from the sorted list.
struct Span {
  std::vector<uint64_t>::const_iterator first, last;
  size_t size() const { return size_t(last - first); }
  auto begin() const { return first; }
  auto end() const { return last; }
};
Span WantedOf(const CKvRecord::Inventory& inv, uint32_t i) {
  const auto [first, last] = std::equal_range(inv.wanted.begin(), inv.wanted.end(), Ref(i, 0),
                                              [](uint64_t a, uint64_t b) { return (a >> 32) < (b >> 32); });
  return Span{first, last};
}

Differences Compare(CKvRecord::Inventory& inv, KvrTableCheck& report) {
  Differences d;
  SortUnique(inv.wanted);
  SortUnique(inv.optional);
  SortUnique(inv.entries);
  SortUnique(inv.wantedEntries);
  SortUnique(inv.optionalEntries);
  d.addEntries = Minus(inv.wantedEntries, inv.entries);
  d.dropEntries = Minus(Minus(inv.entries, inv.wantedEntries), inv.optionalEntries);
  // References: a text without its string value gets one; the references of a value no record
  // holds go with it.
  std::vector<uint64_t> wanted, optional;
  for (const uint64_t w : inv.wanted) {
    const uint32_t sid = inv.images[w >> 32].sid;
    if (sid != 0) wanted.push_back(Ref(sid, uint32_t(w)));
  }
  for (const uint64_t w : inv.optional) {
    const uint32_t sid = inv.images[w >> 32].sid;
    if (sid != 0) optional.push_back(Ref(sid, uint32_t(w)));
  }
  SortUnique(wanted);
  SortUnique(optional);
  SortUnique(inv.refs);
  d.addRefs = Minus(wanted, inv.refs);
  d.dropRefs = Minus(Minus(inv.refs, wanted), optional);
  for (uint32_t i = 0; i < inv.images.size(); ++i) {
    const CKvRecord::Inventory::Image& image = inv.images[i];
    if (image.sid == 0 && image.least > 0) d.makeValues.push_back(i);
  }
  int twice = 0;
  for (const auto& [sid, value] : inv.values) {
    const CKvRecord::Inventory::Image& image = inv.images[value.image];
    if (image.sid != sid || image.most == 0) {
      // A second value of a text goes: the records that refer to it are given the first one's.
      twice += image.sid != sid;
      d.dropValues.push_back(sid);
      continue;
    }
    d.highestString = std::max(d.highestString, sid);
    // Counts follow the references as they will be: those found, less the dropped, plus the added.
    if (value.count < image.least || value.count > image.most) d.recount.push_back(sid);
  }
  std::sort(d.dropValues.begin(), d.dropValues.end());
  std::sort(d.recount.begin(), d.recount.end());
  report.records = inv.records;
  report.badBodies = int(inv.badBodies.size());
  report.missingEntries = int(d.addEntries.size() + d.addRefs.size());
  for (const uint32_t i : d.makeValues) {
    ++report.missingValues;
    report.missingEntries += int(WantedOf(inv, i).size());
  }
  report.extraEntries = int(d.dropEntries.size() + d.dropRefs.size());
  report.textsTwice = twice;
  report.orphanValues = int(d.dropValues.size() + inv.spare.size()) - twice;
  report.wrongCounts = int(d.recount.size());
  report.spareChunks = int(inv.spareChunks.size());
  uint32_t highestInUse = d.highestString;
  for (const uint64_t r : inv.refs) highestInUse = std::max(highestInUse, uint32_t(r >> 32));
  for (const auto& [sid, value] : inv.values) highestInUse = std::max(highestInUse, sid);
  report.counterBehind = highestInUse > inv.info.LastStringId || inv.highestRecord > inv.info.LastRecId;
  return d;
}

}  // namespace

bool CKvRecord::TakeInventory(Inventory& inv, KvrProgress progress, void* context, const BodyFill& fill) {
  if (!WriteKept() || !inv.info.Read(*Korva_)) return false;
  const bool current = Version_ >= kvrVersion;
  CKvrValueList values;
  CKvrBuffer body(1024);
  const uint32_t damage = Korva_->Failures();
  uint32_t id = 0;
  int visited = 0;
  // The bodies, and what each calls for.
  for (bool first = true; NextBody(id, first, body); first = false) {
    if (progress && progress(context, visited) < 0) return false;
    ++visited;
    id = KvrGet32(body.Data());
    inv.highestRecord = std::max(inv.highestRecord, id);
    int held = ReadBodyChunks(body) ? DecodeRecord(values, body, *Cols_) : -1;
    if (held < 0) {
      inv.NoteBody(id, body, Korva_->DataBlockCap(), false);
      inv.badBodies.push_back(id);
      continue;
    }
    if (fill) fill(id, body, values, held);
    inv.NoteBody(id, body, Korva_->DataBlockCap(), true);
    ++inv.records;
    if (!current) continue;
    EachCalledFor(
        *Cols_, id, values, held,
        [&](const CKvrColInfo& col, const CKvrBuffer& entry, bool beyond) {
          Entry e;
          e.key = uint8_t(col.KeyNumber);
          e.length = uint8_t(std::min(entry.Length(), int(sizeof e.bytes)));
          std::memcpy(e.bytes, entry.Data(), e.length);
          (beyond ? inv.optionalEntries : inv.wantedEntries).push_back(e);
        },
        [&](std::string image, bool beyond, bool again) {
          const uint32_t i = inv.ImageOf(std::move(image));
          ++inv.images[i].most;
          if (again) return;
          if (beyond) {
            inv.optional.push_back(Ref(i, id));
          } else {
            ++inv.images[i].least;
            inv.wanted.push_back(Ref(i, id));
          }
        });
  }
  if (Korva_->Failures() != damage || !FindSpareChunks(*Korva_, KeyCount_, inv) || !current)
    return Korva_->Failures() == damage;
  // What the keys hold; the progress goes on being asked now and then (with the bodies' count).
  int scanned = 0;
  bool stopped = false;
  auto step = [&] {
    if (progress && ++scanned % 4096 == 0 && !stopped) stopped = progress(context, visited) < 0;
  };
  bool ok = EachRecord(*Korva_, kvrKeyString, [&](const unsigned char* r, int length) {
    step();
    std::array<unsigned char, 20> key{};
    std::memcpy(key.data(), r, size_t(std::min(length, 20)));
    if (!StringValueFits(*Cols_, r, length)) {
      inv.spare.push_back(key);
      return;
    }
    const uint32_t image = inv.ImageOf(StringValueImage(r)), sid = KvrGet32(r + 16);
    Inventory::Value value{};
    std::memcpy(value.key, r, 20);
    value.count = KvrGet32(r + 20);
    value.image = image;
    if (sid == 0 || !inv.values.emplace(sid, value).second) {
      inv.spare.push_back(key);
      return;
    }
    // The first string value of a text is the one it keeps (ids rise in key order of one text).
    if (inv.images[image].sid == 0) inv.images[image].sid = sid;
  });
  ok = ok && EachRecord(*Korva_, kvrKeyRef, [&](const unsigned char* r, int length) {
         step();
         if (length >= 8) inv.refs.push_back(Ref(KvrGet32(r), KvrGet32(r + 4)));
       });
  for (const int key : {int(kvrKeySigned), int(kvrKeyUnsigned), int(kvrKeyReal)})
    ok = ok && EachRecord(*Korva_, key, [&](const unsigned char* r, int length) {
           step();
           Entry e;
           e.key = uint8_t(key);
           e.length = uint8_t(std::min(length, int(sizeof e.bytes)));
           std::memcpy(e.bytes, r, e.length);
           inv.entries.push_back(e);
         });
  return ok && !stopped;
}

int KvrCheckTableFile(const AnsiString& path, KvrTableCheck* report) {
  // A file is a record table when its table records say so, or when its keys and bodies are a
  // table's though its table records are gone.
  CKorva probe;
  if (!probe.Open(path)) return -1;
  {
    CKorvaHold hold(probe);
    CKvrTableInfo info;
    CKvrColInfo first;
    const bool read = info.Read(probe);
    if (probe.Failures()) return -1;
    const bool lost = KvrTableRecordsLost(probe, read ? &info : nullptr);
    if (!read && !lost) return probe.Failures() ? -1 : kvrNotATable;
    // Table information without the record-id column: the column definitions are lost.
    const bool columnsLost = !lost && (!first.Read(probe, kvrRecColumn) || first.Name != kvrRecIdName);
    if (lost || columnsLost) {
      if (report) {
        *report = KvrTableCheck();
        report->tableLost = lost;
        report->columnsLost = columnsLost;
      }
      return -1;
    }
  }
  probe.Close();
  // The check reports its finding through its answer; the table's own messages stay unshown.
  const ErrorQuietScope quiet;
  CKvRecord table;
  table.SetFileName(path);
  return table.CheckTable(report);
}

bool KvrColumnsLost(const CKvrColInfoList& cols) { return cols.Count() == 0 || cols.GetAt(0)->Name != kvrRecIdName; }

bool KvrColumnsBroken(CKorva& file, int read) {
  // The definitions are numbered from 100 on without a gap: one beyond the gap the reading stopped
  // at is a definition whose number was damaged, and its column would go missing.
  const int cap = file.DataBlockCap();
  std::vector<unsigned char> buf(size_t(std::max(cap, kvrMaxKey)));
  const KvrKey after(uint32_t(kvrRecColumn + read));
  return cap > 0 && file.SelectKey(kvrKeyTable) && file.Seek(after.bytes, buf.data());
}

bool KvrTableRecordsLost(CKorva& file, const CKvrTableInfo* info) {
  // The keys of either layout, also before a long body first added the continuation key.
  const std::vector<int> keys = file.KeyLengths();
  auto layout = [&keys](const int16_t* of) {
    const size_t n = size_t(of[0]);
    return (keys.size() == n || keys.size() + 1 == n) && std::equal(keys.begin(), keys.end(), of + 1);
  };
  const bool current = layout(kvrKeysOfCurrent);
  if (!current && !layout(kvrKeysOfOlder)) return false;
  if (info) return current && info->Version < kvrVersion;
  const int cap = file.DataBlockCap();
  std::vector<unsigned char> body(size_t(std::max(cap, kvrMaxKey)));
  return cap > 0 && file.SelectKey(kvrKeyBody) && file.First(body.data());
}

// ---- Damage met while working ---------------------------------------------------------------

namespace {

// The command scopes open (KvrDamageNotice) and the files whose message they showed.
int g_noticeDepth = 0;
std::set<FileMark> g_noticed;

// Whether the message about the file at path is to be shown: always outside a command scope,
// the first time inside one.
bool FirstNotice(const AnsiString& path) {
  FileMark mark;
  if (!Mark(path, mark)) return true;
  std::lock_guard<std::mutex> hold(g_damagedLock);
  return g_noticeDepth == 0 || g_noticed.insert(mark).second;
}

}  // namespace

bool CKvRecord::NoteDamage(bool bodyDamaged) {
  if (!Korva_) return NoteDamageUpTo(DamageSeen_, FailuresSeen_, PassedSeen_, bodyDamaged);
  return NoteDamageUpTo(Korva_->DamageMet(), Korva_->Failures(), Korva_->PassedOver(), bodyDamaged);
}

bool CKvRecord::NoteDamageUpTo(uint32_t damage, uint32_t failures, uint32_t passed, bool bodyDamaged) {
  // Records out of place that the steps passed over are damage the walk knows record by record;
  // bodies are records of the table, but an index's record passed over stands for records it
  // cannot count (a string value for every record that holds its text).
  const uint32_t stepped = passed - PassedSeen_;
  const uint32_t bodies = Korva_ ? Korva_->PassedOver(kvrKeyBody) - PassedBodiesSeen_ : 0;
  const bool engine = damage - DamageSeen_ != stepped;
  const bool unreadable = failures - damage != FailuresSeen_ - DamageSeen_;
  DamageSeen_ = damage;
  FailuresSeen_ = failures;
  PassedSeen_ = passed;
  if (Korva_) PassedBodiesSeen_ = Korva_->PassedOver(kvrKeyBody);
  if (engine || stepped > 0 || bodyDamaged) {
    SetDamaged(true);
    if (Reading_) {
      // A query reading past damage says so once, as it ends; what its walk stepped over in a
      // damaged block is not known record by record.
      QueryDamaged_ = true;
      Passed_ += int(bodies);
      PassedUnknown_ = PassedUnknown_ || engine || stepped != bodies;
      return true;
    }
    // An operation that failed on damage says so each time.
    ShowDamage(DamageText(), engine || stepped > 0);
    return true;
  }
  // A block the system could not read: what was asked for fails, the file is not marked.
  if (unreadable) ShowDamage(SJ("テーブル %s が読めません。"), !Reading_);
  return unreadable;
}

AnsiString CKvRecord::FailureCause(const AnsiString& message) {
  if (!Korva_ || Korva_->DamageMet() == DamageSeen_) return message;
  DamageSeen_ = Korva_->DamageMet();
  FailuresSeen_ = Korva_->Failures();
  PassedSeen_ = Korva_->PassedOver();
  PassedBodiesSeen_ = Korva_->PassedOver(kvrKeyBody);
  SetDamaged(true);
  // Told with the failure, always, as a refused write is; a later look in the command need not
  // tell it again.
  FirstNotice(FileName_);
  return Format(DamageText().c_str(), FileName_.c_str());
}

bool CKvRecord::Refused(const AnsiString& message) {
  ReportError("%s", FailureCause(message).c_str());
  return false;
}

void CKvRecord::ShowDamage(const AnsiString& format, bool always) {
  if (!always) {
    if (BodyDamageShown_) return;
    BodyDamageShown_ = true;
  }
  // A message this thread's quiet step would not let through is not marked told either.
  if (ReportErrorHeard() && FirstNotice(FileName_)) ReportError(format.c_str(), FileName_.c_str());
}

void CKvRecord::ShowHeaderDamage() { ShowDamage(DamageText(), true); }

void CKvRecord::PassOver(uint32_t damage, uint32_t failures, bool missing) {
  // What the walk met before this record was read is the walk's.
  NoteDamageUpTo(damage, failures, Korva_->PassedOver(), false);
  const uint32_t nowDamage = Korva_->DamageMet(), nowFailures = Korva_->Failures();
  if (nowFailures - nowDamage != failures - damage) {
    NoteDamage();  // the system could not read it: no damage of the file
    return;
  }
  // A body that is not there at all may have gone since the walk named it, unless no other handle
  // wrote the file since the query began.
  if (missing && nowDamage == damage && !(QueryDropsKnown_ && Korva_->Drops() == QueryDrops_)) return;
  DamageSeen_ = nowDamage;  // the damage met reading it is this record's
  FailuresSeen_ = nowFailures;
  ++Passed_;
  QueryDamaged_ = true;
  SetDamaged(true);
}

bool KvrDamageMessage(const AnsiString& text) {
  for (const AnsiString* format : {&DamageText(), &PassedText()}) {
    // The text before the table's name and after the count, as the formats hold them.
    const size_t name = format->find("%s"), tail = format->rfind(SJ("「データ検査」"));
    if (text.compare(0, name, *format, 0, name) == 0 && text.find(format->substr(tail)) != AnsiString::npos) return true;
  }
  return false;
}

void CKvRecord::TellPassed() {
  if (!QueryDamaged_) return;
  QueryDamaged_ = false;
  if (!ReportErrorHeard() || !FirstNotice(FileName_)) return;
  if (Passed_ > 0 && !PassedUnknown_)
    ReportError(PassedText().c_str(), FileName_.c_str(), Passed_);
  else
    ReportError(DamageText().c_str(), FileName_.c_str());
}

void CKvRecord::ForgetPassed() {
  TellPassed();
  Passed_ = 0;
  PassedUnknown_ = false;
  QueryDropsKnown_ = false;
  QueryLastId_ = 0;
}

KvrDamageNotice::KvrDamageNotice() {
  std::lock_guard<std::mutex> hold(g_damagedLock);
  ++g_noticeDepth;
}

KvrDamageNotice::~KvrDamageNotice() {
  std::lock_guard<std::mutex> hold(g_damagedLock);
  if (--g_noticeDepth == 0) g_noticed.clear();
}

void CKvRecord::SetDamaged(bool damaged) {
  FileMark mark;
  if (!Mark(FileName_, mark)) return;
  std::lock_guard<std::mutex> hold(g_damagedLock);
  if (damaged)
    g_damaged.insert(mark);
  else
    g_damaged.erase(mark);
  g_damagedCount.store(g_damaged.size());
}

bool CKvRecord::DamageFound() const {
  if (g_damagedCount.load() == 0) return false;
  FileMark mark;
  if (!Mark(FileName_, mark)) return false;
  std::lock_guard<std::mutex> hold(g_damagedLock);
  return g_damaged.count(mark) > 0;
}

bool CKvRecord::RefuseDamaged() {
  if (!DamageFound()) return false;
  // A refused write is a command of its own: it says why, also while a listing of the table
  // has shown the damage already.
  ReportError(DamageText().c_str(), FileName_.c_str());
  return true;
}

// ---- Re-index ----------------------------------------------------------------------------------

bool CKvRecord::SetAsideBody(uint32_t id) {
  SetAside_.push_back(id);
  WriteLog(SJ("レコード %u は壊れているので取り除きます。").c_str(), id);
  if (!Korva_->SelectKey(kvrKeyBody) || !Korva_->Delete(KvrKey(id).bytes)) return false;
  // Its chunks, also those behind a gap that the reads stop at.
  if (!Korva_->SelectKey(KeyCount_)) return false;
  const int cap = Korva_->DataBlockCap();
  std::vector<unsigned char> buf(size_t(std::max(cap, kvrMaxKey)));
  KvrKey key(id);
  key.bytes[4] = 0;
  while (Korva_->Seek(key.bytes, buf.data()) && Korva_->LastResult() >= 5 && KvrGet32(buf.data()) == id)
    if (!Korva_->Delete(buf.data())) return false;
  return true;
}

int CKvRecord::ReIndexMissing(KvrProgress progress, void* context) {
  int added = 0;
  CKvrLock lock(Korva_);
  CKvrValueList values;
  int visited = 0;
  uint32_t id = 0;
  CKvrBuffer body(1024);
  std::vector<uint32_t> unreadable;
  Inventory chunks;
  const uint32_t damage = Korva_->Failures();
  for (bool first = true; NextBody(id, first, body); first = false) {
    if (progress && progress(context, visited) < 0) return -1;
    ++visited;
    id = KvrGet32(body.Data());
    const bool whole = ReadBodyChunks(body) && DecodeRecord(values, body, *Cols_) >= 0;
    chunks.NoteBody(id, body, Korva_->DataBlockCap(), whole);
    if (!whole) {
      unreadable.push_back(id);
      continue;
    }
    // Per column, the entries this record got here; only those are taken back on failure.
    std::vector<std::pair<int, std::unique_ptr<CKvrValueList>>> written;
    bool ok = true;
    for (int i = 1; ok && i < Cols_->Count(); ++i) {
      const CKvrColInfo& col = *Cols_->GetAt(i);
      if (HasIndexEntry(col, *values.GetAt(i), id, i)) continue;
      auto entries = std::make_unique<CKvrValueList>();
      ok = WriteMissingEntries(col, *values.GetAt(i), id, i, *entries);
      if (ok) written.emplace_back(i, std::move(entries));
    }
    if (!ok) {
      for (auto it = written.rbegin(); it != written.rend(); ++it)
        for (int k = it->second->Count() - 1; k >= 0; --k)
          RemoveIndexEntry(*Cols_->GetAt(it->first), *it->second->GetAt(k), id, it->first);
      WriteLog(SJ("レコード %u のインデックスを書き込めないので飛ばします。").c_str(), id);
      continue;
    }
    added += int(written.size());
  }
  // A walk that met damage ended there: the chunks of the bodies behind it are no one's only as
  // far as it knows, and stay for the rebuild.
  const bool walked = Korva_->Failures() == damage;
  for (const uint32_t bad : unreadable)
    if (!SetAsideBody(bad)) return -1;
  if (walked && (!FindSpareChunks(*Korva_, KeyCount_, chunks) || !DropSpareChunks(*Korva_, KeyCount_, chunks))) return -1;
  if (NoteDamage() || !lock.Release()) return -1;
  return added;
}

int CKvRecord::ReIndex(KvrProgress progress, void* context) {
  SetAside_.clear();
  const int opened = Open();
  if (opened < 0) return -1;
  int added = 0;
  if (Version_ < kvrVersion) {
    added = ReIndexMissing(progress, context);
    if (opened == 0) Close();
    return added;
  }
  bool sound = false;
  const bool damaged = DamageFound();
  {
    CKvrLock lock(Korva_);
    // The columns added after a record was written get their automatic values, record by record
    // in id order (a serial number follows the one before), and the record is written again.
    const BodyFill fill = [&](uint32_t id, CKvrBuffer& body, CKvrValueList& values, int& held) {
      if (held + 1 >= Cols_->Count()) return;
      int i = held + 1;
      for (; i < Cols_->Count(); ++i) {
        SetAutoValue(*values.GetAt(i), i, false);
        if (!WriteIndexEntry(*Cols_->GetAt(i), values.GetAt(i), id, i)) break;
      }
      if (i == Cols_->Count()) {
        DeleteRecordBody(id);
        if (WriteRecordBody(values, id)) {
          added += Cols_->Count() - 1 - held;
          held = Cols_->Count() - 1;
          MakeRecordBody(body, id, values);  // the body as it now stands, chunks and all
          return;
        }
        WriteBodyImage(body);
      }
      while (--i > held) RemoveIndexEntry(*Cols_->GetAt(i), *values.GetAt(i), id, i);
      DecodeRecord(values, body, *Cols_);
      WriteLog(SJ("レコード %u のインデックスを書き込めないので飛ばします。").c_str(), id);
    };
    // Then the difference between what the keys hold and what the bodies call for.
    Inventory inv;
    KvrTableCheck found;
    bool ok = lock.Taken() && TakeInventory(inv, progress, context, fill);
    if (ok) {
      // Bodies that cannot be read whole leave the table (their entries go with what no record
      // needs below), so that what stays passes the check; the caller names them.
      bool setAside = true;
      for (const uint32_t bad : inv.badBodies) setAside = setAside && SetAsideBody(bad);
      setAside = setAside && DropSpareChunks(*Korva_, KeyCount_, inv);
      Differences d = Compare(inv, found);
      const int cap = Korva_->DataBlockCap();
      CKvrBuffer rec(std::max(cap, kvrMaxKey));
      rec.SetLength(cap);
      // Away with what no record needs: references, entries, string values.
      ok = setAside && Korva_->SelectKey(kvrKeyRef);
      for (const uint64_t r : d.dropRefs) ok = ok && Korva_->Delete(KvrKey(uint32_t(r >> 32), uint32_t(r)).bytes);
      for (const Entry& e : d.dropEntries) ok = ok && Korva_->SelectKey(e.key) && Korva_->Delete(Padded(e.bytes, e.length).bytes);
      ok = ok && Korva_->SelectKey(kvrKeyString);
      for (const uint32_t sid : d.dropValues) ok = ok && Korva_->Delete(Padded(inv.values[sid].key, 20).bytes);
      for (const auto& key : inv.spare) ok = ok && Korva_->Delete(Padded(key.data(), 20).bytes);
      // The counters above every id that stays; new string values above them.
      uint32_t nextString = std::max(inv.info.LastStringId, d.highestString);
      for (const uint32_t image : d.makeValues) {
        Inventory::Image& im = inv.images[image];
        im.sid = ++nextString;
        rec.Clear();
        rec.PutBytes(im.key.data(), 2);
        const unsigned char n = uint8_t(im.key[2]);
        rec.PutBytes(im.key.data() + 3, std::min<int>(n, kvrTextPrefix));
        rec.Fill(0, kvrTextPrefix - std::min<int>(n, kvrTextPrefix));
        rec.PutU32(im.sid);
        rec.PutU32(im.most);
        rec.PutBytes(&n, 1);
        rec.PutBytes(im.key.data() + 3, n);
        ok = ok && Korva_->Insert(rec.Data(), rec.Length());
        for (const uint64_t w : WantedOf(inv, image)) d.addRefs.push_back(Ref(im.sid, uint32_t(w)));
      }
      CKvrTableInfo info = inv.info;
      info.LastStringId = nextString;
      info.LastRecId = std::max(info.LastRecId, inv.highestRecord);
      if (ok && (info.LastStringId != inv.info.LastStringId || info.LastRecId != inv.info.LastRecId))
        ok = info.Write(*Korva_);
      // What records need and lack.
      std::sort(d.addRefs.begin(), d.addRefs.end());
      ok = ok && Korva_->SelectKey(kvrKeyRef);
      for (const uint64_t r : d.addRefs) ok = ok && Korva_->Insert(KvrKey(uint32_t(r >> 32), uint32_t(r)).bytes, 8);
      for (const Entry& e : d.addEntries) ok = ok && Korva_->SelectKey(e.key) && Korva_->Insert(e.bytes, e.length);
      added += int(d.addRefs.size() + d.addEntries.size());
      // Use counts: the references written for each value.
      ok = ok && Korva_->SelectKey(kvrKeyString);
      for (const uint32_t sid : d.recount) {
        if (!ok) break;
        rec.SetLength(cap);
        const Inventory::Value& v = inv.values[sid];
        ok = Korva_->Read(Padded(v.key, 20).bytes, rec.Data()) && Korva_->LastResult() >= 24;
        if (!ok) break;
        const int length = Korva_->LastResult();
        const uint32_t count = inv.images[v.image].most;
        rec.Data()[20] = uint8_t(count >> 24);
        rec.Data()[21] = uint8_t(count >> 16);
        rec.Data()[22] = uint8_t(count >> 8);
        rec.Data()[23] = uint8_t(count);
        ok = Korva_->Update(rec.Data(), length);
      }
      sound = ok;
    }
    ForgetStringValues();
    ForgetStringCache();
    if (!ok) added = -1;
    if (NoteDamage() || !lock.Release()) added = -1;
  }
  // Its writes changed the file: a table still damaged is marked again as it now is.
  SetDamaged(damaged && !(added >= 0 && sound));
  if (opened == 0) Close();
  return added;
}
