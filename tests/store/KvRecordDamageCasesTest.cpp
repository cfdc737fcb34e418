// Hand-made damages of one small table, each as a failing disk or a lost write leaves one: a
// listing gives every record that can still be read and the damage message once; the data
// check's re-index route gives back a table that passes its own check, with the records it could
// not read whole set aside and named; a table whose column definitions are gone is reported as
// damaged instead of listing nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "store/CondOp.h"
#include "store/KorvaFormat.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

constexpr int kRecords = 160;
constexpr int kKeyBlock = 1024, kDataBlock = 2048, kHeader = 1024;

// Every 9th record carries a name too long for one data block, so its body goes on in chunks.
AnsiString NameOf(int i) { return i % 9 == 0 ? AnsiString(1500, char('a' + i % 26)) : AnsiString("n") + std::to_string(i); }

struct DataBlock {
  uint32_t address;
  int key;
  std::set<uint32_t> ids;  // the records whose body (or a chunk of it) lies here
};

// The data blocks of a table file as they lie, with the record ids of their keys' records.
std::vector<DataBlock> DataBlocks(const std::string& bytes) {
  std::vector<DataBlock> out;
  for (size_t a = kHeader + 2 * kKeyBlock; a + kKeyBlock <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const uint16_t kind = korva::Get16(b);
    if (kind != korva::kKindData) {
      a += kind == korva::kKindRemoved ? kDataBlock : kKeyBlock;
      continue;
    }
    DataBlock d{uint32_t(a), korva::Get16(b + korva::kBlkModified), {}};
    int off = korva::kHeadSize;
    for (int n = korva::Get16(b + korva::kBlkCount); n > 0 && off + 6 <= kDataBlock; --n) {
      const int length = korva::Get16(b + off);
      const uint32_t id = korva::Get32(b + off + 2);
      if (id != 0) d.ids.insert(id);  // not the sentinel
      off += 2 + length;
    }
    out.push_back(d);
    a += kDataBlock;
  }
  return out;
}

std::set<uint32_t> ListIds(CKvRecord& t, bool nonBlocking, const char* column = "__REC__ID__", int op = COND_GRT_EQL,
                           const char* text = "0") {
  t.ClearCond();
  t.AddCond(column, op, text);
  t.AddCondEnd();
  CKvrValueList values;
  std::set<uint32_t> ids;
  if (nonBlocking) {
    for (int r; (r = t.GetRecNB(values)) >= 0;)
      if (r == 1) ids.insert(values.GetAt(0)->GetUnsigned());
  } else {
    while (t.GetRec(values)) ids.insert(values.GetAt(0)->GetUnsigned());
  }
  return ids;
}

int DamageMessages(const MessageCatcher& box) {
  return int(std::count_if(box.texts.begin(), box.texts.end(),
                           [](const AnsiString& m) { return m.find(SJ("「データ検査」")) != std::string::npos; }));
}

struct DamageCasesFixture : TableFixture {
  DamageCasesFixture() : TableFixture({{"no", kvrSigned, 0, 0}, {"name", kvrString, 0, 0}, {"tags", kvrSet, 0, 0}}) {
    for (int i = 1; i <= kRecords; ++i)
      EXPECT_NE(Add({{"no", AnsiString(std::to_string(i))}, {"name", NameOf(i)}, {"tags", i % 2 ? "a,b" : "c"}}), 0u);
    chunkKey = table.KeyCount();
    table.Close();
    path = dir.File("t.kv");
    sound = ReadFileBytes(path);
    for (uint32_t i = 1; i <= kRecords; ++i) all.insert(i);
  }
  // The n-th data block of key (in file order), skipping the blocks that hold no record.
  const DataBlock& Block(int key, int n) {
    static std::vector<DataBlock> none;
    blocks = DataBlocks(sound);
    int seen = 0;
    for (const DataBlock& d : blocks)
      if (d.key == key && !d.ids.empty() && seen++ == n) return d;
    ADD_FAILURE() << "no data block " << n << " of key " << key;
    static DataBlock empty{};
    return empty;
  }
  int chunkKey = 0;
  std::string path, sound;
  std::set<uint32_t> all;
  std::vector<DataBlock> blocks;
};

}  // namespace

TEST(KvRecordDamageCases, ListingShowsEveryReadableRecordAndTheRepairLeavesASoundTable) {
  struct Case {
    const char* what;
    bool chunks;  // a block of the bodies' continuation chunks, else of the bodies
    int block;    // which of them
    bool zeros;   // zeroed, else overwritten with other bytes
  };
  const Case cases[] = {
      {"first body block zeroed", false, 0, true},
      {"middle body block overwritten", false, 1, false},
      {"last body block zeroed", false, -1, true},
      {"chunk block overwritten", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DamageCasesFixture f;
    const int key = c.chunks ? f.chunkKey : kvrKeyBody;
    int n = c.block;
    if (n < 0) {
      n = -1;
      for (const DataBlock& d : DataBlocks(f.sound)) n += d.key == key && !d.ids.empty();
    }
    const DataBlock hit = f.Block(key, n);
    ASSERT_FALSE(hit.ids.empty());
    std::string bytes = f.sound;
    for (int i = 0; i < kDataBlock; ++i) bytes[hit.address + size_t(i)] = c.zeros ? '\0' : char(0x5A ^ (i * 7));
    WriteFileBytes(f.path, bytes);
    std::set<uint32_t> readable;
    std::set_difference(f.all.begin(), f.all.end(), hit.ids.begin(), hit.ids.end(), std::inserter(readable, readable.end()));

    {
      // Every readable record, blocking and in steps, and one message for each listing.
      MessageCatcher box;
      CKvRecord t;
      t.SetFileName(f.path);
      ASSERT_EQ(t.Open(), 0);
      EXPECT_EQ(ListIds(t, false), readable);
      EXPECT_EQ(DamageMessages(box), 1);
      EXPECT_EQ(ListIds(t, true), readable);
      EXPECT_EQ(DamageMessages(box), 2);
      if (c.block >= 0) {
        // A listing left at its last record, before its end, tells the damage it met as it is left.
        t.ClearCond();
        t.AddCond("__REC__ID__", COND_GRT_EQL, "0");
        t.AddCondEnd();
        CKvrValueList values;
        for (int r; (r = t.GetRecNB(values)) >= 0 && !(r == 1 && values.GetAt(0)->GetUnsigned() == *readable.rbegin());) {
        }
        t.ClearCond();
        EXPECT_EQ(DamageMessages(box), 3);
      }
      // Through a column's index: the readable records that match.
      std::set<uint32_t> odd;
      for (const uint32_t id : readable)
        if (id % 2) odd.insert(id);
      EXPECT_EQ(ListIds(t, false, "tags", COND_EQL, "a"), odd);
      // Writes stay refused until the repair.
      TStringList names, texts;
      names.Add("no");
      texts.Add("999");
      EXPECT_FALSE(t.Insert(names, texts));
      // One command, one message, however many queries it runs.
      box.texts.clear();
      {
        const KvrDamageNotice command;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ListIds(t, i % 2), readable);
        EXPECT_EQ(ListIds(t, false, "tags", COND_EQL, "a"), odd);
      }
      EXPECT_EQ(DamageMessages(box), 1);
      // A write refused meanwhile is a command of its own and says why.
      {
        const KvrDamageNotice command;
        EXPECT_EQ(ListIds(t, false), readable);
        EXPECT_FALSE(t.Insert(names, texts));
      }
      EXPECT_EQ(DamageMessages(box), 3);
    }

    // The data check's re-index route: check, rebuild from the blocks, re-index.
    EXPECT_EQ(CKorva::Check(f.path), -1);
    const std::string rebuilt = f.dir.File("t.#1");
    ASSERT_GE(CKorva::Salvage(f.path, rebuilt, 0, 0), 0);
    CKvRecord r;
    r.SetFileName(rebuilt);
    ASSERT_GE(r.ReIndex(nullptr, nullptr), 0);
    // What the rebuild kept of a body without all of its chunks cannot be read whole: set aside.
    std::set<uint32_t> aside(r.SetAside().begin(), r.SetAside().end());
    EXPECT_TRUE(std::includes(hit.ids.begin(), hit.ids.end(), aside.begin(), aside.end()));
    if (c.chunks) {
      EXPECT_FALSE(aside.empty());
    }
    KvrTableCheck found;
    EXPECT_EQ(r.CheckTable(&found), int(readable.size()));
    EXPECT_TRUE(found.Sound());
    EXPECT_GE(CKorva::Check(rebuilt), 0);
    MessageCatcher box;
    ASSERT_EQ(r.Open(), 0);
    EXPECT_EQ(ListIds(r, false), readable);
    EXPECT_EQ(DamageMessages(box), 0);
  }
}

// A key block of the bodies that cannot be read: the walks of a listing go on along the chain of
// data blocks below it, so every record is listed, whether by record id or through a column's
// index, which reads the bodies in id order; each listing meets the damage and says so once.
TEST(KvRecordDamageCases, AKeyBlockThatCannotBeReadHidesNoRecord) {
  TableFixture f({{"no", kvrSigned, 0, 0}, {"name", kvrString, 0, 0}});
  // Bodies of some 150 bytes, a dozen to a data block: two levels of key blocks above them.
  constexpr int kMany = 3000;
  std::set<uint32_t> all, odd;
  {
    CKorvaHold run(*f.table.File());
    for (int i = 1; i <= kMany; ++i) {
      ASSERT_NE(f.Add({{"no", AnsiString(std::to_string(i % 2))}, {"name", AnsiString(140, char('a' + i % 26)) + std::to_string(i)}}), 0u);
      all.insert(uint32_t(i));
      if (i % 2) odd.insert(uint32_t(i));
    }
  }
  f.table.Close();
  const std::string path = f.dir.File("t.kv");
  std::string bytes = ReadFileBytes(path);
  // The level-1 key blocks of the bodies, in file order; the second one is overwritten.
  std::vector<size_t> level1;
  for (size_t a = kHeader + 2 * kKeyBlock; a + kKeyBlock <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const uint16_t kind = korva::Get16(b);
    if (kind == 1 && korva::Get16(b + korva::kBlkModified) == kvrKeyBody) level1.push_back(a);
    a += kind == korva::kKindData || kind == korva::kKindRemoved ? kDataBlock : kKeyBlock;
  }
  ASSERT_GE(level1.size(), 2u);
  for (int i = 0; i < kKeyBlock; ++i) bytes[level1[1] + size_t(i)] = char(0x5A ^ (i * 7));
  WriteFileBytes(path, bytes);

  MessageCatcher box;
  CKvRecord t;
  t.SetFileName(path);
  ASSERT_EQ(t.Open(), 0);
  EXPECT_EQ(ListIds(t, false), all);
  EXPECT_EQ(ListIds(t, true), all);
  EXPECT_EQ(ListIds(t, false, "no", COND_EQL, "1"), odd);
  EXPECT_EQ(DamageMessages(box), 3);
  EXPECT_EQ(CKorva::Check(path), -1);
}

TEST(KvRecordDamageCases, LostColumnDefinitionsAreDamage) {
  DamageCasesFixture f;
  {
    // The column records go; the table information and the records stay.
    CKorva file;
    ASSERT_TRUE(file.Open(f.path));
    CKorvaHold hold(file);
    ASSERT_TRUE(file.SelectKey(kvrKeyTable));
    for (uint32_t n = kvrRecColumn; n < kvrRecColumn + 4; ++n) EXPECT_TRUE(file.Delete(KvrKey(n).bytes)) << n;
  }
  MessageCatcher box;
  CKvRecord t;
  t.SetFileName(f.path);
  EXPECT_EQ(t.Open(), -1);
  EXPECT_EQ(DamageMessages(box), 1);
  KvrTableCheck found;
  EXPECT_EQ(KvrCheckTableFile(f.path, &found), -1);
  EXPECT_TRUE(found.columnsLost);
  // So the data check goes to its rebuild rather than calling the file sound.
  EXPECT_EQ(CKorva::Check(f.path), -1);
}

// A table file cut anywhere inside its header (a copy that stopped, a full disk) is a damaged
// table, told once by every action that meets it, and the data check takes it for damaged too.
TEST(KvRecordDamageCases, AFileCutInsideItsHeaderIsDamage) {
  DamageCasesFixture f;
  const std::string cut = f.dir.File("cut.kv");
  const AnsiString told = Format(SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。").c_str(), cut.c_str());
  for (size_t length = 0; length < size_t(kHeader); ++length) {
    SCOPED_TRACE(length);
    WriteFileBytes(cut, f.sound.substr(0, length));
    MessageCatcher box;
    {
      const KvrDamageNotice action;
      for (int opening = 0; opening < 2; ++opening) {
        CKvRecord t;
        t.SetFileName(cut);
        EXPECT_EQ(t.Open(), -1);
      }
    }
    ASSERT_EQ(box.texts, std::vector<AnsiString>{told});
    EXPECT_EQ(CKorva::Check(cut), -1);
    EXPECT_EQ(db_errdetail, kvInconsistent);
  }
}

// A file cut short after its first blocks (a copy that stopped): the first write that meets the
// cut is refused for the table's damage, named with the data check that mends it, and said once;
// the step that failed on it ("インデックスの書き込みができません。") says nothing the user can
// act on.
TEST(KvRecordDamageCases, AWriteThatMeetsACutFileSaysTheTableIsDamaged) {
  DamageCasesFixture f;
  const std::string cut = f.dir.File("cut.kv");
  const AnsiString told = Format(SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。").c_str(), cut.c_str());
  const struct {
    const char* what;
    std::function<bool(CKvRecord&)> write;
  } writes[] = {
      {"insert",
       [](CKvRecord& t) {
         TStringList names, texts;
         names.Add("no");
         names.Add("name");
         texts.Add("999");
         texts.Add("new");
         return t.Insert(names, texts);
       }},
      {"change",
       [](CKvRecord& t) {
         const AnsiString name = "changed";
         return t.ChangeColumns(kRecords, {{2, &name}});
       }},
  };
  for (const size_t length : {size_t(8192), f.sound.size() / 2}) {
    for (const auto& w : writes) {
      SCOPED_TRACE(std::string(w.what) + " at " + std::to_string(length));
      WriteFileBytes(cut, f.sound.substr(0, length));
      MessageCatcher box;
      {
        const KvrDamageNotice action;
        CKvRecord t;
        t.SetFileName(cut);
        ASSERT_EQ(t.Open(), 0);
        EXPECT_FALSE(w.write(t));
      }
      EXPECT_EQ(box.texts, std::vector<AnsiString>{told});
    }
  }
}
