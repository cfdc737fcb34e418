// One record body damaged in place in a table of a dozen data blocks, as a stray write or a
// failing disk leaves it: the id it names (its key) with its stored length, or its id alone. A
// listing, whether it walks the bodies or an index, gives every other record with its own values,
// never the damaged body as another record, and ends with one message naming the table, the
// records passed over and the data check; a delete that meets the damage names it rather than
// the step that failed; the data check's rebuild keeps every record the listing gave.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "store/CondOp.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

constexpr int kRecords = 200;  // bodies of some 110 bytes, seventeen to a data block

AnsiString NameOf(uint32_t id) { return AnsiString(90, char('a' + id % 26)) + std::to_string(id); }

// An id above every id the table handed out.
uint32_t Beyond(uint32_t id) { return id + 0x10000; }

AnsiString PassedMessage(const std::string& path, int passed) {
  return Format(SJ("テーブル %s は壊れています。読めないレコード %d 件を飛ばしました。「データ検査」で修復して下さい。").c_str(),
                path.c_str(), passed);
}

// The records from id `from` on that a listing gives, by id, each checked to hold its own values:
// one that does not (a body shown as another record) counts under id 0.
std::set<uint32_t> Listed(CKvRecord& t, const char* column, uint32_t from, bool nonBlocking) {
  t.ClearCond();
  t.AddCond(column, COND_GRT_EQL, AnsiString(std::to_string(from)));
  t.AddCondEnd();
  CKvrValueList v;
  std::set<uint32_t> ids;
  const auto take = [&] {
    const uint32_t id = v.GetAt(0)->GetUnsigned();
    const bool own = v.GetAt(1)->GetText() == std::to_string(id) && v.GetAt(2)->GetText() == NameOf(id);
    ids.insert(own ? id : 0);
  };
  if (nonBlocking) {
    for (int r; (r = t.GetRecNB(v)) >= 0;)
      if (r == 1) take();
  } else {
    while (t.GetRec(v)) take();
  }
  t.ClearCond();
  return ids;
}

}  // namespace

TEST(KvRecordDamagedKey, ListingsPassOverTheRecordAndSaySoAndTheRepairKeepsTheRest) {
  struct Case {
    const char* what;
    int at;                 // the body: 0 inside its data block, 1 the block's last, 2 the table's last, 3 a block's first
    uint32_t (*names)(uint32_t id);  // the id its key names instead of its own
    bool length;            // its stored length overwritten too
    std::set<int> passed;   // the records passed over, by their ids less its own
    int meets;              // a neighbour whose delete meets the damage (its id less its own), 0 none
    bool rebuilt;           // the rebuild keeps every record listed
  };
  const Case cases[] = {
      {"its id and length", 0, Beyond, true, {0}, 1, true},
      {"its id alone", 0, Beyond, false, {0}, 1, true},
      {"its id alone, that of the next block's first", 1, [](uint32_t id) { return id + 1; }, false, {0}, 0, false},
      {"its id alone, that of the record before it", 0, [](uint32_t id) { return id - 1; }, false, {-1, 0}, -1, true},
      {"its id alone, above every id, in the table's last body", 2, Beyond, false, {0}, 0, true},
      {"its id alone, the table's first, in a block's first body", 3, [](uint32_t) { return 1u; }, false, {0}, 0, true},
  };
  TableFixture f({{"no", kvrSigned, 0, 0}, {"name", kvrString, 0, 0}});
  for (uint32_t i = 1; i <= kRecords; ++i)
    ASSERT_EQ(f.Add({{"no", AnsiString(std::to_string(i))}, {"name", NameOf(i)}}), i);
  f.table.Close();
  const std::string path = f.dir.File("t.kv");
  const std::string sound = ReadFileBytes(path);
  const std::vector<StoredBody> bodies = StoredBodies(sound);
  ASSERT_EQ(bodies.size(), size_t(kRecords));
  // In the second data block of the bodies: its fourth body, and its last.
  size_t firstEnd = 0;
  while (!bodies[firstEnd].last) ++firstEnd;
  size_t secondEnd = firstEnd + 1;
  while (!bodies[secondEnd].last) ++secondEnd;
  ASSERT_GT(secondEnd, firstEnd + 5);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t at[] = {firstEnd + 4, secondEnd, bodies.size() - 1, secondEnd + 1};
    const StoredBody hit = bodies[at[c.at]];
    std::string bytes = sound;
    PutStored32(bytes, hit.at + 2, c.names(hit.id));
    if (c.length) PutStored32(bytes, hit.at + 6, 0x7F7F7F7F);
    WriteFileBytes(path, bytes);
    std::set<uint32_t> readable;
    for (uint32_t i = 1; i <= kRecords; ++i)
      if (!c.passed.count(int(int64_t(i) - int64_t(hit.id)))) readable.insert(i);

    if (c.meets != 0) {
      // A delete in the damaged block, before anything else met the damage: it names the damage,
      // and the record stands as it was.
      MessageCatcher box;
      CKvRecord t;
      t.SetFileName(path);
      ASSERT_EQ(t.Open(), 0);
      const uint32_t neighbour = uint32_t(int64_t(hit.id) + c.meets);
      EXPECT_FALSE(t.DelRecById(std::to_string(neighbour)));
      EXPECT_EQ(box.texts, std::vector<AnsiString>{Format(SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。").c_str(), path.c_str())});
      if (c.meets > 0) {
        EXPECT_EQ(ReadBack(t, neighbour), (std::vector<AnsiString>{std::to_string(neighbour), std::to_string(neighbour), NameOf(neighbour)}));
      }
    }
    {
      // Walking the bodies, from the first of the damaged block (where the key blocks lead) and in
      // steps from the first of all, and through the index of a column.
      MessageCatcher box;
      CKvRecord t;
      t.SetFileName(path);
      ASSERT_EQ(t.Open(), 0);
      const uint32_t block = bodies[firstEnd + 1].id;
      const struct {
        const char* column;
        uint32_t from;
        bool nonBlocking;
      } listings[] = {{"__REC__ID__", block, false}, {"__REC__ID__", 0, true}, {"no", 0, false}};
      for (const auto& l : listings) {
        SCOPED_TRACE(std::string(l.column) + " from " + std::to_string(l.from));
        box.texts.clear();
        EXPECT_EQ(Listed(t, l.column, l.from, l.nonBlocking), std::set<uint32_t>(readable.lower_bound(l.from), readable.end()));
        EXPECT_EQ(box.texts, std::vector<AnsiString>{PassedMessage(path, int(c.passed.size()))});
      }
    }
    if (!c.rebuilt) continue;
    // The data check's rebuild: every record the listing gave, with its values.
    EXPECT_EQ(CKorva::Check(path), -1);
    const std::string rebuilt = f.dir.File("t.#1");
    std::remove(rebuilt.c_str());
    ASSERT_GE(KvrSalvageTableFile(path, rebuilt), 0);
    MessageCatcher box;
    CKvRecord r;
    r.SetFileName(rebuilt);
    ASSERT_GE(r.ReIndex(nullptr, nullptr), 0);
    KvrTableCheck found;
    EXPECT_GE(r.CheckTable(&found), int(readable.size()));
    EXPECT_TRUE(found.Sound());
    ASSERT_EQ(r.Open(), 0);
    for (const uint32_t id : readable) EXPECT_EQ(ReadBack(r, id), (std::vector<AnsiString>{std::to_string(id), std::to_string(id), NameOf(id)})) << id;
    EXPECT_TRUE(box.texts.empty());
  }
}

// An entry of the bodies' key block whose key was damaged to a higher one, still in order, leads
// the first records of its block to the block before, which does not hold them: a read, a change
// and a delete of such a record meet the damage and name it, rather than find no record there.
TEST(KvRecordDamagedKey, ARecordTheKeyBlocksLeadAstrayIsDamageNotMissing) {
  TableFixture f({{"no", kvrSigned, 0, 0}, {"name", kvrString, 0, 0}});
  for (uint32_t i = 1; i <= kRecords; ++i)
    ASSERT_EQ(f.Add({{"no", AnsiString(std::to_string(i))}, {"name", NameOf(i)}}), i);
  f.table.Close();
  const std::string path = f.dir.File("t.kv");
  std::string bytes = ReadFileBytes(path);
  // The bodies' key block of the lowest level; its fourth entry's key raised by four.
  size_t leaves = 0;
  for (size_t a = 1024 + 2 * 1024; a + 1024 <= bytes.size() && !leaves;) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const uint16_t kind = korva::Get16(b);
    if (kind == 1 && korva::Get16(b + korva::kBlkModified) == kvrKeyBody) leaves = a;
    a += kind == korva::kKindData || kind == korva::kKindRemoved ? 2048 : 1024;
  }
  ASSERT_NE(leaves, 0u);
  const size_t entry = leaves + korva::kHeadSize + 3 * 8;
  const uint32_t first = korva::Get32(reinterpret_cast<const uint8_t*>(bytes.data() + entry));
  ASSERT_GT(first, 1u);
  PutStored32(bytes, entry, first + 4);
  WriteFileBytes(path, bytes);

  const AnsiString told = Format(SJ("テーブル %s は壊れています。「データ検査」で修復して下さい。").c_str(), path.c_str());
  MessageCatcher box;
  CKvRecord t;
  t.SetFileName(path);
  ASSERT_EQ(t.Open(), 0);
  CKvrBuffer buf(64);
  CKvrValueList values;
  {
    CKvrLock lock(t.File());
    EXPECT_EQ(t.ReadStoredRecord(first + 1, buf, values), -1);
  }
  box.texts.clear();
  EXPECT_FALSE(t.ChgRecById(std::to_string(first + 2), 2, "x"));
  EXPECT_EQ(box.texts, std::vector<AnsiString>{told});
  box.texts.clear();
  EXPECT_FALSE(t.DelRecById(std::to_string(first)));
  EXPECT_EQ(box.texts, std::vector<AnsiString>{told});
}
