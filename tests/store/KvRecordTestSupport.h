// Shared pieces of the record-table tests: a table in a temporary folder, the messages that the
// error box would show, and raw looks at the file under a key.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/CvMessageUnit.h"
#include "store/CondOp.h"
#include "store/KorvaFormat.h"
#include "store/KvRecord.h"
#include "tests/support/TestSupport.h"

// Collects the texts of the message boxes shown while it lives, pressing OK on each.
class MessageCatcher {
 public:
  MessageCatcher()
      : scope_([this](TForm* f) {
          if (auto* d = dynamic_cast<TCvMessageDlg*>(f)) texts.push_back(d->Label1->Caption());
          PressButton(f, SJ("ＯＫ"));
        }) {}
  std::vector<AnsiString> texts;
  AnsiString Last() const { return texts.empty() ? AnsiString() : texts.back(); }

 private:
  ModalHandlerScope scope_;
};

inline TStringList* Texts(std::initializer_list<AnsiString> items) {
  auto* list = new TStringList;
  for (const AnsiString& s : items) list->Add(s);
  return list;
}

// Every record under a key of an open file, each as lowercase hex.
inline std::vector<std::string> RawRecords(CKorva& file, int key) {
  std::vector<std::string> out;
  const int cap = file.DataBlockCap();
  std::vector<unsigned char> buf(size_t(cap) + 1);
  std::vector<unsigned char> last;
  if (!file.SelectKey(key)) return out;
  bool ok = file.First(buf.data());
  while (ok) {
    const int n = file.LastResult();
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (int i = 0; i < n; ++i) {
      hex += digits[buf[size_t(i)] >> 4];
      hex += digits[buf[size_t(i)] & 15];
    }
    out.push_back(hex);
    last.assign(buf.begin(), buf.begin() + n);
    ok = file.Next(last.data(), buf.data());
  }
  return out;
}

// A record body as a table file's bytes hold it (1024-byte key blocks, 2048-byte data blocks, as
// the tables are made): where its length word lies, its id, and whether it ends its data block.
struct StoredBody {
  size_t at;
  uint32_t id;
  bool last;
};

// The record bodies of a table file's bytes, in file order.
inline std::vector<StoredBody> StoredBodies(const std::string& bytes) {
  constexpr size_t kKeyBlock = 1024, kDataBlock = 2048, kHeader = 1024;
  std::vector<StoredBody> out;
  for (size_t a = kHeader + 2 * kKeyBlock; a + kKeyBlock <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const uint16_t kind = korva::Get16(b);
    if (kind != korva::kKindData && kind != korva::kKindRemoved) {
      a += kKeyBlock;
      continue;
    }
    if (a + kDataBlock > bytes.size()) break;  // a file cut short within its last block
    if (kind == korva::kKindData && korva::Get16(b + korva::kBlkModified) == kvrKeyBody) {
      size_t off = korva::kHeadSize;
      for (int n = korva::Get16(b + korva::kBlkCount); n > 0 && off + 6 <= kDataBlock; --n) {
        const uint32_t id = korva::Get32(b + off + 2);
        if (id != 0) out.push_back({a + off, id, n == 1});  // not the sentinel
        off += 2 + korva::Get16(b + off);
      }
    }
    a += kDataBlock;
  }
  return out;
}

// Writes a 32-bit number into bytes at `at`, high byte first, as the table files hold numbers.
inline void PutStored32(std::string& bytes, size_t at, uint32_t v) {
  korva::Put32(reinterpret_cast<uint8_t*>(bytes.data() + at), v);
}

// Deletes the first entry under number key `key` of a closed table file: a damage that a run
// killed half way leaves.
inline void LoseFirstEntry(const std::string& file, int key = kvrKeySigned) {
  CKvRecord t;
  t.SetFileName(file);
  ASSERT_EQ(t.Open(), 0);
  CKvrLock lock(t.File());
  std::vector<unsigned char> entry(size_t(t.File()->DataBlockCap()));
  ASSERT_TRUE(t.File()->SelectKey(key) && t.File()->First(entry.data()));
  ASSERT_TRUE(t.File()->Delete(entry.data()));
}

// Gives the records `moved` of an open table, which hold `text` in string column colNo, a second
// string value of the text, as an older build could write one: the first keeps the other
// records' references and count, the second takes the moved records'.
inline void StoreTextTwice(CKvRecord& t, int colNo, const AnsiString& text, const std::vector<uint32_t>& moved) {
  CKvrLock lock(t.File());
  CKorva& file = *t.File();
  CKvrBuffer rec(file.DataBlockCap());
  CKvrValue value(kvrString);
  value.SetText(text.c_str());
  ASSERT_TRUE(t.FindStringValue(rec, *t.Columns()->GetAt(colNo), value, colNo)) << text;
  std::vector<unsigned char> first(rec.Data(), rec.Data() + rec.Length()), second = first;
  const uint32_t sid = KvrGet32(first.data() + 16), count = KvrGet32(first.data() + 20);
  ASSERT_LT(moved.size(), size_t(count));
  CKvrTableInfo info;
  ASSERT_TRUE(info.Read(file));
  const uint32_t sid2 = ++info.LastStringId;
  ASSERT_TRUE(info.Write(file));
  KvrPut32(first.data() + 20, count - uint32_t(moved.size()));
  KvrPut32(second.data() + 16, sid2);
  KvrPut32(second.data() + 20, uint32_t(moved.size()));
  ASSERT_TRUE(file.SelectKey(kvrKeyString) && file.Update(first.data(), int(first.size())));
  ASSERT_TRUE(file.Insert(second.data(), int(second.size())));
  ASSERT_TRUE(file.SelectKey(kvrKeyRef));
  for (const uint32_t id : moved) {
    ASSERT_TRUE(file.Delete(KvrKey(sid, id).bytes)) << id;
    ASSERT_TRUE(file.Insert(KvrKey(sid2, id).bytes, 8)) << id;
  }
}

// The records an equality on string column `column` (the table's column 1) finds, each checked
// to hold the text: one that does not counts 1000.
inline int RecordsHolding(CKvRecord& t, const char* column, const AnsiString& text) {
  t.ClearCond();
  t.AddCond(column, COND_EQL, text);
  t.AddCondEnd();
  CKvrValueList values;
  int found = 0;
  while (t.GetRec(values)) found += values.GetAt(1)->GetText() == text ? 1 : 1000;
  t.ClearCond();
  return found;
}

// The use count of text's string value in column `column`, 0 when the table has none.
inline unsigned UseCountOf(CKvRecord& t, const char* column, const AnsiString& text) {
  unsigned count = 0;
  return t.GetIdByKey(column, text, count) ? count : 0;
}

// The decoded record `id` of an open table, or an empty list when it cannot be read.
inline std::vector<AnsiString> ReadBack(CKvRecord& t, uint32_t id) {
  std::vector<AnsiString> out;
  CKvrBuffer buf(64);
  CKvrValueList values;
  if (!t.ReadRecordBody(id, buf)) return out;
  CKvRecord::DecodeRecord(values, buf, *t.Columns());
  for (int i = 0; i < values.Count(); ++i) out.push_back(values.GetAt(i)->GetText());
  return out;
}

// A table in a fresh folder with the given columns (name, type, length).
struct TableFixture {
  struct Column {
    const char* name;
    char type;
    int length;
    uint32_t flags;
  };
  explicit TableFixture(std::initializer_list<Column> columns, const char* file = "t.kv") {
    table.SetFileName(dir.File(file));
    for (const Column& c : columns) {
      EXPECT_TRUE(table.AddColumn(c.name, c.type, c.length)) << c.name;
      if (c.flags) table.Columns()->Find(c.name)->Flags = c.flags;
    }
    EXPECT_TRUE(table.WriteColInfoList());
  }
  // Inserts one record from "name=text" pairs; its id, or 0 when the insert failed.
  uint32_t Add(std::initializer_list<std::pair<const char*, AnsiString>> fields, unsigned requested = 0) {
    TStringList names, texts;
    for (const auto& f : fields) {
      names.Add(f.first);
      texts.Add(f.second);
    }
    unsigned id = 0;
    return table.InsertEx(names, texts, &id, requested) ? id : 0;
  }
  std::vector<AnsiString> Get(uint32_t id) { return ReadBack(table, id); }
  std::vector<std::string> Raw(int key) { return RawRecords(*table.File(), key); }
  // Every record under every key, for "nothing changed" checks.
  std::vector<std::vector<std::string>> All() {
    std::vector<std::vector<std::string>> out;
    for (int key = 1; key <= table.KeyCount(); ++key) out.push_back(Raw(key));
    return out;
  }

  TempDir dir;
  CKvRecord table;
};
