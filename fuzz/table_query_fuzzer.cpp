// Condition walks and enumerations over damaged record tables. A sound table (current layout, or
// the older one when the first byte is odd) gets a few records of every column type; then the
// input's records overwrite or join the file's records: each is a key number byte, a two-byte
// length and that many bytes. The table is reopened and its columns are queried with the kinds of
// comparison (a third of the pairs per input), read blocking or in bounded steps, or enumerated
// (one of these per input). A walk must end: one that hands out more records than a bound far
// above the file's size aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/LogForm.h"
#include "fuzz/TempFolder.h"
#include "platform/SysUtils.h"
#include "store/CondOp.h"
#include "store/KvRecord.h"

namespace {

constexpr int kBound = 20000;

const std::string& Folder() { return TempFolder("cw-query-fuzz"); }

// Older-layout tables come from an object whose version is below 110.
class OlderTable : public CKvRecord {
 public:
  OlderTable() { Version_ = 0; }
};

void Build(CKvRecord& t) {
  static const struct {
    const char* name;
    char type;
  } columns[] = {{"n", kvrSigned}, {"u", kvrUnsigned}, {"r", kvrReal}, {"s", kvrString}, {"set", kvrSet}};
  for (const auto& c : columns) t.AddColumn(c.name, c.type, 20);
  static const char* const rows[][5] = {{"1", "7", "1.5", "abc", "x,y"},
                                        {"-2", "7", "0", "abd", ""},
                                        {"5", "0", "-3", "", "y"},
                                        {"1", "9", "2", "abcdefghijklmnopqrstuvwxyz", "z,x"}};
  TStringList names, texts;
  for (const auto& c : columns) names.Add(c.name);
  for (const auto& row : rows) {
    texts.Clear();
    for (const char* v : row) texts.Add(v);
    t.Insert(names, texts);
  }
}

void Check(bool ended) {
  if (!ended) std::abort();  // a walk that does not end
}

// The distinct values of a column: of the records a condition takes and of all records step by
// step (cut after k % 3 characters), or record by record and from the string values.
void Enumerate(CKvRecord& t, const AnsiString& name, int op, const char* text, int k, bool first) {
  CKvrValueList values;
  TStringList list;
  int n = 0;
  if (first) {
    t.ClearCond();
    t.AddCond(name, op, text);
    t.AddEnumCol(name);
    t.AddCondEnd();
    t.GetEnum(name, list);
    t.ClearCond();
    t.AddEnumCol(name);
    t.AddCondEnd();
    t.SetEnumCol(name, k % 3);
    while (t.GetEnumNB(list) >= 0 && n < kBound) ++n;
    Check(n < kBound);
    return;
  }
  t.ClearCond();
  t.AddEnumCol(name);
  t.AddCondEnd();
  t.SetEnumCol(name, k % 3);
  TStringList step;
  for (int r; (r = t.GetEnumNB_a(values, step)) >= 0 && n < kBound; ++n)
    if (r == 1) t.AcceptEnum_a(step);
  Check(n < kBound);
  t.EnumList2(list, name, k % 3 == 0 ? 0 : 2, nullptr);
}

// The records of a condition: read blocking (with two more conditions now and then), or in
// bounded steps with a look at a column's value.
void Walk(CKvRecord& t, const TStrings& names, int c, int op, const char* text, int k, bool blocking) {
  const AnsiString& name = names[c];
  CKvrValueList values;
  int n = 0;
  t.ClearCond();
  t.AddCond(name, op, text);
  if (blocking) {
    if (k % 3 == 0) t.AddCond("__REC__ID__", COND_GRT, "1");
    if (k % 4 == 1) t.AddCond(names[(c + 1) % names.Count()], COND_NOT_EQL, "7");
    t.AddCondEnd();
    while (t.GetRec(values) && n < kBound) ++n;
    Check(n < kBound);
    return;
  }
  t.AddCondEnd();
  while (t.GetRecNB(values) >= 0 && n < kBound) ++n;
  Check(n < kBound);
  AnsiString value;
  t.GetColValue(name, value);
}

// Each input asks a third of the column and comparison pairs, which third by the sum of its
// bytes, and one of four kinds of question (two walks of their records, two of enumerations), which
// by the sum too, so that nearly every change of an input asks something else: every pair and
// kind is asked over the inputs at twelve times the rate.
void Query(CKvRecord& t, int third, int kind) {
  std::unique_ptr<TStrings> names(t.ListCol(nullptr));
  static const int ops[] = {COND_LES, COND_LES_EQL, COND_EQL, COND_GRT_EQL, COND_GRT, COND_NOT_EQL,
                            COND_LIKE, COND_NOT_LIKE, COND_ALL};
  static const char* const texts[] = {"1", "abc", "a%", "%y", "", "x", "3000000000"};
  for (int c = 0; c < names->Count(); ++c) {
    for (int k = 0; k < int(sizeof ops / sizeof ops[0]); ++k) {
      if ((c + k) % 3 != third) continue;
      const char* text = texts[(c + k) % (sizeof texts / sizeof texts[0])];
      if (kind < 2)
        Walk(t, *names, c, ops[k], text, k, kind == 0);
      else
        Enumerate(t, (*names)[c], ops[k], text, k, kind == 2);
    }
  }
}

// The bytes of the sound table of each layout, made once: making it anew for every input (a file,
// five columns and four records, each a run of its own) took more time than the input's own work.
const std::string& SoundTable(bool older) {
  static std::string bytes[2];
  static bool made[2] = {false, false};
  if (!made[older]) {
    const std::string path = Folder() + "/sound.kv";
    DeleteFile(path);
    {
      std::unique_ptr<CKvRecord> t(older ? new OlderTable : new CKvRecord);
      t->SetFileName(path);
      if (t->OpenOrCreate()) Build(*t);
    }
    std::ifstream in(path, std::ios::binary);
    bytes[older].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    made[older] = true;
    DeleteFile(path);
  }
  return bytes[older];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ErrorQuiet = true;
  const std::string path = Folder() + "/q.kv";
  const std::string& sound = SoundTable(data[0] & 1);
  if (sound.empty()) return 0;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(sound.data(), std::streamsize(sound.size()));
    if (!out) return 0;
  }
  std::unique_ptr<CKvRecord> t(data[0] & 1 ? new OlderTable : new CKvRecord);
  t->SetFileName(path);
  if (t->Open() != 0) return 0;
  {
    CKorva* file = t->File();
    CKorvaHold hold(*file);
    const int keys = t->KeyCount();
    for (size_t pos = 1; pos + 3 <= size;) {
      const int key = data[pos] % keys + 1;
      const size_t length = std::min(size_t(data[pos + 1]) << 8 | data[pos + 2], size - pos - 3);
      pos += 3;
      if (file->SelectKey(key) && !file->Insert(data + pos, int(length))) file->Update(data + pos, int(length));
      pos += length;
    }
  }
  t->Close();
  unsigned sum = 0;
  for (size_t i = 0; i < size; ++i) sum += data[i];
  if (t->Open() != 0) return 0;
  // One run for all the queries: each walk step otherwise takes the table's lock and reads its
  // header again, a third of an input's time, and the locks have tests of their own.
  CKorvaHold run(*t->File());
  Query(*t, int(sum % 3), int(sum / 3 % 4));
  return 0;
}
