// The salvage of a damaged table file, and what a file beside a table holds that the table lacks.
//
// The engine's salvage (store/KorvaSalvage.cpp) tells the records of a damaged data block apart by
// their lengths and keys; a table knows more of what each of its keys holds (store/Kvrcolinfo.h),
// and TableRecordFits gives it that:
//   key 1       table records: the table information (number 1, 16 bytes), the version record
//               (number 2, a text ending in NUL), column definitions (100 on: a name ending in NUL
//               and three numbers at least)
//   key 2       record bodies: the total length after the id is the record's own length, or, for a
//               body that goes on in chunks, the longest a record takes, with a total above it
//   3, 4, 5     number entries: exactly the key, as long as the layout makes it
//   6           string references: exactly the key
//   7 (current) string values: the key, use count and a text whose length byte says how long
//   7 to 20     string values of the older layout: the key, the string-value id and the use count
//   last key    continuation chunks: the id, a chunk number and at least one byte of the body
// A file with other keys is no table's: its records are told apart by what the engine knows.
//
// A body that the salvage sets aside, because a body standing in place holds its id (damage made
// one record name another), is kept under a new id above every id of the rebuilt table, and the
// data check names the id it claimed.
#include <algorithm>
#include <iterator>
#include <vector>

#include "foundation/LogForm.h"
#include "store/KvRecord.h"

namespace {

// Whether the keys (counted) are a record table's of the current layout (1) or the older one
// (0); -1 for neither. A table gains its continuation key with its first long body.
int Layout(int keys) {
  if (keys == kvrKeysCurrent || keys == kvrKeysCurrent - 1) return 1;
  if (keys == kvrKeysOlder || keys == kvrKeysOlder - 1) return 0;
  return -1;
}

bool TableRecordFits(int key, int keys, int cap, const uint8_t* r, int length) {
  const int layout = Layout(keys);
  if (layout < 0) return true;
  const bool current = layout == 1;
  const int chunks = current ? kvrKeysCurrent : kvrKeysOlder;
  if (key == kvrKeyTable) {
    // A file may give its first key fewer bytes than a table's record number.
    if (length < 4) return false;
    const uint32_t number = KvrGet32(r);
    if (number == kvrRecInfo) return length == 16;
    if (number == kvrRecVersion) return length >= 5 && r[length - 1] == 0;
    if (number < kvrRecColumn) return false;
    const uint8_t* end = std::find(r + 4, r + length, uint8_t(0));
    return end != r + length && (r + length) - (end + 1) >= 12;
  }
  if (key == kvrKeyBody) {
    if (length < 8) return false;
    const int64_t total = KvrGet32(r + 4);
    return total == length || (length == cap && total > cap && total <= cap + int64_t(kvrChunkLimit) * (cap - 5));
  }
  if (key == kvrKeySigned || key == kvrKeyUnsigned) return length == (current ? 10 : 12);
  if (key == kvrKeyReal) return length == (current ? 12 : 14);
  if (key == kvrKeyRef) return length == 8;
  if (key == chunks) return length >= 6;
  if (current && key == kvrKeyString) return length >= 25 && length == 25 + r[24];
  if (!current && key >= kvrKeyString && key < chunks) return length == 16 * key - 92 + 8;
  return false;
}

// Keeps the bodies the salvage set aside in the rebuilt table at target, each under a new record
// id above every id the table holds or handed out: a body whose key a body in place took is a
// damaged one that names another record, and what it holds is kept all the same. Their first ids
// (the record each named) go to named. False when the table could not be written.
bool KeepSetAside(const AnsiString& target, const std::vector<KorvaSalvage::Aside>& aside, std::vector<uint32_t>& named,
                  int& lost) {
  std::vector<const KorvaSalvage::Aside*> bodies;
  for (const KorvaSalvage::Aside& a : aside)
    if (a.key == kvrKeyBody && a.record.size() >= 8) bodies.push_back(&a);
  if (bodies.empty()) return true;
  CKorva file;
  if (!file.Open(target) || !file.Hold()) return false;
  const bool written = [&] {
    CKvrTableInfo info;
    if (!info.Read(file) || !file.SelectKey(kvrKeyBody)) return false;
    const int cap = file.DataBlockCap();
    std::vector<unsigned char> buf(size_t(std::max(cap, kvrMaxKey)));
    const KvrKey top(0xFFFFFFFFu);
    uint32_t id = info.LastRecId;
    if (file.SeekPrev(top.bytes, buf.data()) && file.LastResult() >= 4) id = std::max(id, KvrGet32(buf.data()));
    for (const KorvaSalvage::Aside* a : bodies) {
      if (id == 0xFFFFFFFFu) {
        ++lost;
        continue;
      }
      std::vector<unsigned char> body(a->record.begin(), a->record.end());
      KvrPut32(body.data(), ++id);
      if (!file.SelectKey(kvrKeyBody) || !file.Insert(body.data(), int(body.size()))) return false;
      named.push_back(KvrGet32(a->record.data()));
    }
    info.LastRecId = id;
    return info.Write(file);
  }();
  return file.Release() && written;
}

// Mends the table records of the rebuilt table at target where damage to a byte of them would
// cost the whole table: a version record of the current layout's keys that no longer reads as
// the version (the table would be taken for one of the older layout, its records for damaged
// ones), and column definitions whose numbers were damaged (a gap in 100, 101, ... ends the
// columns there: the columns after it would go missing), renumbered in their order where as many
// stand as the table information's count of columns says. False when the table could not be
// written.
bool MendTableRecords(const AnsiString& target, int keys) {
  if (Layout(keys) != 1) return true;
  CKorva file;
  if (!file.Open(target) || !file.Hold()) return false;
  const bool written = [&] {
    CKvrTableInfo info;
    const bool counted = info.Read(file);
    if (counted && info.Version < kvrVersion) {
      info.Version = kvrVersion;
      if (!info.Write(file)) return false;
    }
    if (!counted || !file.SelectKey(kvrKeyTable)) return true;
    const int cap = file.DataBlockCap();
    std::vector<std::vector<unsigned char>> definitions;
    std::vector<unsigned char> buf(size_t(std::max(cap, kvrMaxKey)));
    const KvrKey from(kvrRecColumn);
    for (bool ok = file.Seek(from.bytes, buf.data()); ok; ok = file.Next(buf.data(), buf.data()))
      definitions.emplace_back(buf.begin(), buf.begin() + file.LastResult());
    bool gap = false;
    for (size_t i = 0; i < definitions.size(); ++i) gap = gap || KvrGet32(definitions[i].data()) != kvrRecColumn + i;
    if (!gap || definitions.size() != info.ColumnChanges) return true;
    for (const auto& d : definitions)
      if (!file.Delete(d.data())) return false;
    for (size_t i = 0; i < definitions.size(); ++i) {
      KvrPut32(definitions[i].data(), uint32_t(kvrRecColumn + i));
      if (!file.Insert(definitions[i].data(), int(definitions[i].size()))) return false;
    }
    return true;
  }();
  return file.Release() && written;
}

}  // namespace

int KvrSalvageTableFile(const AnsiString& source, const AnsiString& target, KvrSalvageReport* report) {
  KorvaSalvage how;
  how.fits = TableRecordFits;
  // A body's stored total length repeats its length: bytes that are no body hardly ever do.
  how.strong = [](int key, int keys) { return key == kvrKeyBody && Layout(keys) >= 0; };
  const int placed = CKorva::Salvage(source, target, 0, 0, &how);
  if (placed < 0) return -1;
  KvrSalvageReport r;
  r.twiceLost = how.aside_lost;
  if (!MendTableRecords(target, int(how.keys.size()) - 1) || !KeepSetAside(target, how.aside, r.twice, r.twiceLost))
    return -1;
  r.damagedBlocks = how.damaged_blocks;
  if (size_t(kvrKeyBody) < how.keys.size()) {
    const KorvaSalvage::Key& bodies = how.keys[kvrKeyBody];
    r.records = bodies.placed + int(r.twice.size());
    r.held = bodies.held;
    r.lost = bodies.lost;
    r.unknownBlocks = bodies.headless;
  }
  if (report) *report = r;
  return r.records;
}

int KvrRecordsMissing(const AnsiString& kept, const AnsiString& table) {
  // Reading a damaged file is no error here: it only means that what it holds is not all known.
  const ErrorQuietScope quiet;
  std::vector<AnsiString> columns;
  std::vector<uint64_t> theirs, ours;
  bool read = false;
  {
    CKvRecord k;
    k.SetFileName(kept);
    if (k.Open() >= 0) {
      for (int i = 1; i < k.Columns()->Count(); ++i) columns.push_back(k.Columns()->GetAt(i)->Name);
      read = k.HashRecords(columns, theirs);
    }
  }
  if (read) {
    CKvRecord t;
    t.SetFileName(table);
    read = t.HashRecords(columns, ours);
  }
  if (!read) return -1;
  std::sort(theirs.begin(), theirs.end());
  std::sort(ours.begin(), ours.end());
  std::vector<uint64_t> missing;
  std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(), std::back_inserter(missing));
  return int(missing.size());
}
