/*
 * Column definitions and table information are stored as records of a CKorva file and also
 * converted to and from comma text. Every stored record starts with its 4-byte record number, and
 * its fields follow. Column records take the numbers from kvrRecColumn onward, one per column in
 * list order, so a list is read back by counting up until a number is missing. Table information
 * is stored as two records, a counters record and a version text. Write rewrites the version text
 * only when Read did not find it exactly as it would be written.
 */
#include "store/Kvrcolinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "store/Kvrbuffer.h"
#include "store/Kvrvalue.h"

// The first entry of each table is the count of entries that follow it.
const int16_t kvrKeysOfCurrent[1 + kvrKeysCurrent] = {kvrKeysCurrent, 4, 4, 10, 10, 12, 8, 20, 5};
const int16_t kvrKeysOfOlder[1 + kvrKeysOlder] = {kvrKeysOlder, 4,   4,   12,  12,  14,  8,   20,  36,  52,  68,
                                                  84,           100, 116, 132, 148, 164, 180, 196, 212, 228, 5};

int KvrKeptTextLength(const unsigned char* stored, int length) {
  // Texts up to kvrTextLimit bytes are kept whole. A longer one is cut to kvrTextLimit bytes, or
  // to one byte more when SjisByteKind reports kind 1 for the last kept byte.
  if (length <= kvrTextLimit) return length;
  const bool lead = SjisByteKind(reinterpret_cast<const char*>(stored), kvrTextLimit - 1) == 1;
  return lead ? kvrTextLimit + 1 : kvrTextLimit;
}

bool KvrStringKeyAgrees(const unsigned char* r, int length) {
  // The record needs byte 24 plus r[24] bytes from offset 25 on. For r[24] = 3, bytes 2..4 must
  // equal bytes 25..27, and the rest of the kvrTextPrefix bytes from offset 2 must be zero.
  if (length < 25 || length < 25 + r[24]) return false;
  const int n = std::min<int>(r[24], kvrTextPrefix);
  return std::memcmp(r + 2, r + 25, size_t(n)) == 0 &&
         std::all_of(r + 2 + n, r + 2 + kvrTextPrefix, [](unsigned char b) { return b == 0; });
}

namespace {

// Writes a record under the selected key, replacing the one with the same key or inserting it.
bool Put(CKorva& file, const CKvrBuffer& rec) {
  // Any failed Update, not only a missing key, goes on to an Insert.
  return file.Update(rec.Data(), rec.Length()) || file.Insert(rec.Data(), rec.Length());
}

// Reads record `number` of key 1 into bytes; false when missing.
bool ReadTableRecord(CKorva& file, uint32_t number, std::vector<unsigned char>& bytes, int& length) {
  const int cap = file.DataBlockCap();
  if (cap <= 0 || !file.SelectKey(kvrKeyTable)) return false;
  // Records shorter than 4 bytes are refused because they cannot hold the record number.
  bytes.assign(size_t(cap) + 1, 0);  // one NUL past the longest record ends every text
  const KvrKey key(number);
  return file.ReadLen(length, key.bytes, bytes.data()) && length >= 4 && length <= cap;
}

// The version text exactly as Format(kvrVersionFormat, n) writes it for a non-negative n, with its
// NUL as the last of the n bytes; false for any other text (which the scanner then reads).
bool CanonicalVersion(const unsigned char* text, int n, int& version) {
  static constexpr char kPrefix[] = "KvRecord Version ";
  constexpr int prefix = int(sizeof kPrefix) - 1;
  // n counts the closing NUL, and the prefix is 17 characters. For "KvRecord Version 12" plus its
  // NUL, n = 20 and digits = 2. At most 9 digits keeps v within int.
  const int digits = n - 1 - prefix;
  if (digits < 1 || digits > 9 || text[n - 1] != 0 || std::memcmp(text, kPrefix, size_t(prefix)) != 0) return false;
  // A leading zero is accepted only as the single digit "0", because Format never writes one
  // otherwise.
  if (text[prefix] == '0' && digits > 1) return false;
  int v = 0;
  for (int i = prefix; i < prefix + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  version = v;
  return true;
}

// A NUL-ended text at pos inside length bytes; false when it runs past them.
bool TakeText(const std::vector<unsigned char>& bytes, int length, int& pos, AnsiString& text) {
  // The NUL is searched for only within the record's length, and pos moves past it.
  const void* end = std::memchr(bytes.data() + pos, 0, size_t(length - pos));
  if (!end) return false;
  const int n = int(static_cast<const unsigned char*>(end) - (bytes.data() + pos));
  text.assign(reinterpret_cast<const char*>(bytes.data() + pos), size_t(n));
  pos += n + 1;
  return true;
}

bool NumberField(const AnsiString& text, long long& value) {
  char* end = nullptr;
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  // Leading spaces are skipped and an empty field is refused. Any character left after the digits
  // makes the field not a number.
  if (*s == '\0') return false;
  value = std::strtoll(s, &end, 10);
  return end && *end == '\0';
}

}  // namespace

// ---- Column definitions ------------------------------------------------------------------------

bool CKvrColInfo::Write(CKorva& file, uint32_t number) const {
  // Layout: number, Name with its NUL, then KeyLength, Type (as one byte widened to 32 bits),
  // KeyNumber and Flags, then OptText1 and OptText2, each with its NUL.
  CKvrBuffer rec(64 + int(Name.size() + OptText1.size() + OptText2.size()));
  rec.PutU32(number);
  rec.PutBytes(Name.c_str(), int(Name.size()) + 1);
  rec.PutU32(uint32_t(KeyLength));
  rec.PutU32(uint32_t(uint8_t(Type)));
  rec.PutU32(uint32_t(KeyNumber));
  rec.PutU32(Flags);
  rec.PutBytes(OptText1.c_str(), int(OptText1.size()) + 1);
  rec.PutBytes(OptText2.c_str(), int(OptText2.size()) + 1);
  return file.SelectKey(kvrKeyTable) && Put(file, rec);
}

bool CKvrColInfo::Read(CKorva& file, uint32_t number) {
  std::vector<unsigned char> bytes;
  int length = 0;
  if (!ReadTableRecord(file, number, bytes, length)) return false;
  int pos = 4;
  AnsiString name;
  if (!TakeText(bytes, length, pos, name) || pos + 12 > length) return false;
  Name = name;
  KeyLength = int32_t(KvrGet32(&bytes[size_t(pos)]));
  Type = char(KvrGet32(&bytes[size_t(pos) + 4]));
  KeyNumber = int32_t(KvrGet32(&bytes[size_t(pos) + 8]));
  pos += 12;
  Flags = 0;
  OptText1.clear();
  OptText2.clear();
  // A record that ends after KeyNumber is still accepted, with Flags 0 and both texts empty.
  if (pos + 4 > length) return true;
  Flags = KvrGet32(&bytes[size_t(pos)]);
  pos += 4;
  // OptText2 is read only when OptText1 was read and bytes remain after it.
  if (pos < length && TakeText(bytes, length, pos, OptText1) && pos < length) TakeText(bytes, length, pos, OptText2);
  return true;
}

void CKvrColInfo::FromText(const AnsiString& text) {
  TStringList f;
  CommaTextToList(text.c_str(), f);
  auto field = [&](int i) { return i < f.Count() ? f[i] : AnsiString(); };
  // A missing or non-numeric field takes the default. For "Price,,x", KeyLength becomes 20 and
  // Type becomes 3.
  auto number = [&](int i, long long def) {
    long long v = 0;
    return NumberField(field(i), v) ? v : def;
  };
  Name = field(0);
  KeyLength = int32_t(number(1, 20));
  Type = char(number(2, 3));
  KeyNumber = int32_t(number(3, 0));
  Flags = uint32_t(number(4, 0));
  OptText1 = field(5);
  OptText2 = field(6);
}

AnsiString CKvrColInfo::ToText() const {
  TStringList f;
  f.Add(Name);
  f.Add(IntToStr(KeyLength));
  f.Add(IntToStr(Type));
  f.Add(IntToStr(KeyNumber));
  f.Add(UIntToStr(Flags));
  f.Add(OptText1);
  f.Add(OptText2);
  return ListToCommaText(f);
}

// ---- Column list -------------------------------------------------------------------------------

CKvrColInfoList::~CKvrColInfoList() { Clear(); }

int CKvrColInfoList::IndexOf(const AnsiString& name) const {
  // The first column with that name is returned, or -1 when none has it.
  for (int i = 0; i < Count(); ++i)
    if (GetAt(i)->Name == name) return i;
  return -1;
}

CKvrColInfo* CKvrColInfoList::Find(const AnsiString& name) const { return GetAt(IndexOf(name)); }

CKvrColInfo* CKvrColInfoList::AddNew() {
  auto* c = new CKvrColInfo;
  Add(c);
  return c;
}

void CKvrColInfoList::Clear() {
  // The list owns its columns: each one is deleted before the pointers are dropped.
  for (int i = Count() - 1; i >= 0; --i) delete GetAt(i);
  TList::Clear();
}

bool CKvrColInfoList::Read(CKorva& file) {
  // Columns are appended to whatever the list already holds. Reading stops at the first number
  // with no record, so a gap ends the list. The result is true even when nothing was read.
  for (uint32_t n = kvrRecColumn;; ++n) {
    auto* c = new CKvrColInfo;
    if (!c->Read(file, n)) {
      delete c;
      return true;
    }
    Add(c);
  }
}

bool CKvrColInfoList::Write(CKorva& file) const {
  // The column at position i is written as record kvrRecColumn + i. A failure stops the loop, and
  // the columns written before it stay written.
  for (int i = 0; i < Count(); ++i)
    if (!GetAt(i)->Write(file, kvrRecColumn + uint32_t(i))) return false;
  return true;
}

void CKvrColInfoList::FromText(const AnsiString& text) {
  Clear();
  TStringList columns;
  CommaTextToList(text.c_str(), columns);
  // Each element of the outer comma text is one column's own comma text.
  for (int i = 0; i < columns.Count(); ++i) AddNew()->FromText(columns[i]);
}

AnsiString CKvrColInfoList::ToText() const {
  TStringList columns;
  for (int i = 0; i < Count(); ++i) columns.Add(GetAt(i)->ToText());
  return ListToCommaText(columns);
}

// ---- Table information -------------------------------------------------------------------------

bool CKvrTableInfo::Read(CKorva& file) {
  std::vector<unsigned char> bytes;
  int length = 0;
  // The counters record is the 4-byte number followed by three 4-byte counters.
  if (!ReadTableRecord(file, kvrRecInfo, bytes, length) || length < 16) return false;
  LastRecId = KvrGet32(&bytes[4]);
  LastStringId = KvrGet32(&bytes[8]);
  ColumnChanges = KvrGet32(&bytes[12]);
  Version = 0;
  // INT64_MIN is a value Version never takes, so Write stores the version text until Read has
  // matched it.
  storedVersion_ = INT64_MIN;
  int version = 0;
  if (!ReadTableRecord(file, kvrRecVersion, bytes, length)) return true;
  // The text as this program writes it is read without the scanner: every insert reads it.
  if (CanonicalVersion(&bytes[4], length - 4, version)) {
    Version = storedVersion_ = version;
  } else if (std::sscanf(reinterpret_cast<const char*>(&bytes[4]), kvrVersionFormat, &version) == 1) {
    Version = version;
    const AnsiString text = Format(kvrVersionFormat, version);
    if (size_t(length) == text.size() + 5 && std::memcmp(&bytes[4], text.c_str(), text.size() + 1) == 0)
      storedVersion_ = version;
  }
  return true;
}

bool CKvrTableInfo::Write(CKorva& file) const {
  CKvrBuffer info(16);
  info.PutU32(RecNumber);
  info.PutU32(LastRecId);
  info.PutU32(LastStringId);
  info.PutU32(ColumnChanges);
  if (!file.SelectKey(KeyNumber) || !Put(file, info)) return false;
  // The version record is skipped when the file already holds exactly this text.
  if (storedVersion_ == Version) return true;
  const AnsiString text = Format(kvrVersionFormat, Version);
  CKvrBuffer version(int(text.size()) + 5);
  version.PutU32(kvrRecVersion);
  version.PutBytes(text.c_str(), int(text.size()) + 1);
  return Put(file, version);
}

bool CKvrTableInfo::Increment(CKorva& file, int counter) {
  // Counter 0, 1 or 2 selects LastRecId, LastStringId or ColumnChanges. The stored values are read
  // first, so the increment applies to what the file holds.
  if (counter < 0 || counter > 2 || !Read(file)) return false;
  uint32_t* counters[] = {&LastRecId, &LastStringId, &ColumnChanges};
  ++*counters[counter];
  return Write(file);
}

// Only the counters are reset; Version and storedVersion_ stay.
void CKvrTableInfo::Clear() { LastRecId = LastStringId = ColumnChanges = 0; }

// ---- Option text -------------------------------------------------------------------------------

AnsiString ColOptToText(uint32_t flags, const AnsiString& text1, const AnsiString& text2) {
  TStringList f;
  f.Add(UIntToStr(flags));
  f.Add(text1);
  f.Add(text2);
  return ListToCommaText(f);
}

void TextToColOpt(const AnsiString& text, uint32_t& flags, AnsiString& text1, AnsiString& text2) {
  TStringList f;
  CommaTextToList(text.c_str(), f);
  long long v = 0;
  // A missing field is empty, and a flags field that is not a number gives 0.
  flags = f.Count() > 0 && NumberField(f[0], v) ? uint32_t(v) : 0;
  text1 = f.Count() > 1 ? f[1] : AnsiString();
  text2 = f.Count() > 2 ? f[2] : AnsiString();
}
