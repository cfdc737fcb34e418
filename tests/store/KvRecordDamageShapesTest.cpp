// Small tables in 512-byte blocks (where a few hundred records have the long chains, split blocks
// and continuation chunks of a large table), damaged one way per row: what the check says, what a
// listing of the damaged file shows beside what the data check's rebuild gives back, what the
// re-index answers and how many bodies stay, and whether each file holds every byte its header
// says it has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "store/CondOp.h"
#include "store/KorvaFormat.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

constexpr int kBlock = 512, kHeader = 1024;
constexpr int kRecords = 1000;
constexpr int kChunkKey = kvrKeysCurrent;

// Texts of a record; every 7th is long enough to go on in two continuation chunks (a text is at
// most a string value's record, some 90 bytes in these blocks), and so is every 3rd once churned.
AnsiString TextOf(int i, int column, bool churned = false) {
  if (i % 7 == 0 || (churned && i % 3 == 0)) return AnsiString(80 + column, char('a' + (i + column) % 26)) + std::to_string(i);
  return AnsiString(1, char('m' + column)) + std::to_string(i);
}

// A record table whose file has 512-byte key and data blocks, with the given records.
void MakeTable(const std::string& path, bool churn) {
  {
    CKorva file;
    ASSERT_TRUE(file.Create(path, kBlock, kBlock, kvrKeysOfCurrent));
    ASSERT_TRUE(file.Open(path));
    CKorvaHold hold(file);
    CKvrTableInfo info;
    info.ColumnChanges = 1;
    ASSERT_TRUE(info.Write(file));
    CKvrColInfo id;
    id.Name = kvrRecIdName;
    id.KeyLength = 4;
    id.Type = kvrUnsigned;
    id.KeyNumber = kvrKeyBody;
    ASSERT_TRUE(id.Write(file, kvrRecColumn));
  }
  CKvRecord t;
  t.SetFileName(path);
  ASSERT_TRUE(t.AddColumn("no", kvrSigned, 0) && t.AddColumn("name", kvrString, 0) && t.AddColumn("note", kvrString, 0) &&
              t.AddColumn("memo", kvrString, 0) && t.AddColumn("tags", kvrSet, 0));
  TStringList names, texts;
  for (const char* c : {"no", "name", "note", "memo", "tags"}) names.Add(c);
  CKorvaHold run(*t.File());
  for (int i = 1; i <= kRecords; ++i) {
    texts.Clear();
    texts.Add(std::to_string(i));
    for (int c = 2; c <= 4; ++c) texts.Add(TextOf(i, c));
    texts.Add(i % 2 ? "a,b" : "c");
    ASSERT_TRUE(t.Insert(names, texts)) << i;
  }
  // Records changed after loading: their bodies and chunks move to the end of the file.
  for (int i = 3; churn && i <= kRecords; i += 3)
    for (int c = 2; c <= 4; ++c) ASSERT_TRUE(t.ChgRecById(std::to_string(i), c, TextOf(i, c, true))) << i;
}

// Where each record's body and chunks lie (block addresses), read from the file's bytes.
std::map<uint32_t, std::set<uint32_t>> RecordBlocks(const std::string& bytes) {
  std::map<uint32_t, std::set<uint32_t>> at;
  for (size_t a = kHeader + 2 * kBlock; a + kBlock <= bytes.size(); a += kBlock) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const int key = korva::Get16(b + korva::kBlkModified);
    if (korva::Get16(b) != korva::kKindData || (key != kvrKeyBody && key != kChunkKey)) continue;
    int off = korva::kHeadSize;
    for (int n = korva::Get16(b + korva::kBlkCount); n > 0 && off + 6 <= kBlock; --n) {
      if (const uint32_t id = korva::Get32(b + off + 2)) at[id].insert(uint32_t(a));
      off += 2 + korva::Get16(b + off);
    }
  }
  return at;
}

// The blocks of one level of a key's tree, in file order.
std::vector<uint32_t> KeyBlocks(const std::string& bytes, int key, int level) {
  std::vector<uint32_t> out;
  for (size_t a = kHeader + 2 * kBlock; a + kBlock <= bytes.size(); a += kBlock) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    if (korva::Get16(b) == level && korva::Get16(b + korva::kBlkModified) == key) out.push_back(uint32_t(a));
  }
  return out;
}

void Garble(std::string& bytes, uint32_t at, bool zeros) {
  for (int i = 0; i < kBlock; ++i) bytes[at + size_t(i)] = zeros ? '\0' : char(0x5A ^ (i * 7));
}

std::set<uint32_t> ListIds(CKvRecord& t, const char* column = "__REC__ID__") {
  std::set<uint32_t> ids;
  if (t.Open() < 0) return ids;
  t.ClearCond();
  t.AddCond(column, COND_GRT_EQL, "0");
  t.AddCondEnd();
  CKvrValueList values;
  while (t.GetRec(values)) ids.insert(values.GetAt(0)->GetUnsigned());
  return ids;
}

int DamageMessages(const MessageCatcher& box) {
  return int(std::count_if(box.texts.begin(), box.texts.end(),
                           [](const AnsiString& m) { return m.find(SJ("「データ検査」")) != std::string::npos; }));
}

// A re-index of the table at path fails on its damage and says so once.
void ExpectReIndexRefused(const std::string& path) {
  MessageCatcher box;
  CKvRecord t;
  t.SetFileName(path);
  EXPECT_EQ(t.ReIndex(nullptr, nullptr), -1);
  EXPECT_EQ(DamageMessages(box), 1);
}

// Records under a key, counted by walking it (-1 when the walk fails).
int CountRecords(const std::string& path, int key) {
  CKorva file;
  if (!file.Open(path) || !file.SelectKey(key)) return -1;
  std::vector<unsigned char> buf(size_t(file.DataBlockCap()) + 1), at(kvrMaxKey);
  int n = 0;
  for (bool ok = file.First(buf.data()); ok; ok = file.Next(at.data(), buf.data())) {
    ++n;
    std::copy(buf.begin(), buf.begin() + std::min(file.LastResult(), kvrMaxKey), at.begin());
  }
  return file.Failures() == 0 ? n : -1;
}

// The end address the file's header gives (main file only here) and the file's length.
std::pair<uint64_t, uint64_t> EndAndLength(const std::string& path) {
  const std::string head = ReadFileBytes(path).substr(0, 64);
  struct stat st {};
  ::stat(path.c_str(), &st);
  return {korva::AddressOffset(korva::Get32(reinterpret_cast<const uint8_t*>(head.data()) + korva::kHdrEnd)),
          uint64_t(st.st_size)};
}

struct Shape {
  const char* what;
  bool churn;
  // Damages the file's bytes (as read from a sound table) and names the blocks it made unreadable;
  // a cut (a file length) when it truncates the file.
  std::function<void(std::string& bytes, std::set<uint32_t>& lost, size_t& cut)> damage;
  // The table's own records are gone: nothing can list or re-index it, and nothing of it is lost.
  bool tableLost = false;
  uint32_t goneBody = 0;                // a record whose body (not its chunks) is taken out
  std::vector<uint32_t> tableRecords;  // table records taken out
};

}  // namespace

TEST(KvRecordDamageShapes, EachShapeIsReportedListedAsTheRebuildRecoversAndRepairedWithoutLoss) {
  const std::vector<Shape> shapes = {
      {"body data block zeroed", false,
       [](std::string& bytes, std::set<uint32_t>& lost, size_t&) {
         std::set<uint32_t> blocks;
         for (const auto& [id, at] : RecordBlocks(bytes)) blocks.insert(*at.begin());
         const uint32_t hit = *std::next(blocks.begin(), int(blocks.size() / 2));
         Garble(bytes, hit, true);
         lost.insert(hit);
       },
       false, 0, {}},
      {"body leaf key block and a data block under it", false,
       [](std::string& bytes, std::set<uint32_t>& lost, size_t&) {
         const std::vector<uint32_t> leaves = KeyBlocks(bytes, kvrKeyBody, 1);
         ASSERT_GE(leaves.size(), 2u);
         const uint32_t leaf = leaves[leaves.size() / 2];
         const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + leaf);
         const int entries = korva::Get16(b + korva::kBlkCount);
         ASSERT_GE(entries, 3);
         const uint32_t child = korva::Get32(b + korva::kHeadSize + (entries / 2) * 8 + 4);
         Garble(bytes, leaf, false);
         Garble(bytes, child, false);
         lost.insert(child);
       },
       false, 0, {}},
      {"body root key block", false,
       [](std::string& bytes, std::set<uint32_t>&, size_t&) {
         const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
         const uint32_t root = korva::Get32(h + korva::kKtDescriptors + korva::kDescSize * (kvrKeyBody - 1) + korva::kDescRoot);
         Garble(bytes, root, false);
       },
       false, 0, {}},
      {"churned table cut at a third", true,
       [](std::string& bytes, std::set<uint32_t>&, size_t& cut) { cut = bytes.size() / 3 / kBlock * kBlock; }, false, 0,
       {}},
      {"a body gone, its chunks left", false, [](std::string&, std::set<uint32_t>&, size_t&) {}, false, 14, {}},
      {"table records deleted", false, [](std::string&, std::set<uint32_t>&, size_t&) {}, true, 0,
       {1, 2, 100, 101, 102, 103, 104, 105}},
      {"version record deleted", false, [](std::string&, std::set<uint32_t>&, size_t&) {}, true, 0, {2}},
      {"table records block zeroed", false,
       [](std::string& bytes, std::set<uint32_t>&, size_t&) { Garble(bytes, kHeader + 2 * kBlock + kBlock, true); }, true,
       0, {}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.what);
    TempDir dir;
    const std::string path = dir.File("t.kv"), original = dir.File("sound.kv"), one = dir.File("t.#1");
    MakeTable(original, shape.churn);
    std::string bytes = ReadFileBytes(original);
    const std::map<uint32_t, std::set<uint32_t>> where = RecordBlocks(bytes);
    ASSERT_EQ(where.size(), size_t(kRecords));
    std::set<uint32_t> lost;
    size_t cut = bytes.size();
    shape.damage(bytes, lost, cut);
    WriteFileBytes(path, bytes.substr(0, cut));
    if (shape.goneBody) {
      CKorva file;
      ASSERT_TRUE(file.Open(path) && file.SelectKey(kvrKeyBody));
      ASSERT_TRUE(file.Delete(KvrKey(shape.goneBody).bytes));
    }
    if (!shape.tableRecords.empty()) {
      CKorva file;
      ASSERT_TRUE(file.Open(path));
      CKorvaHold hold(file);
      ASSERT_TRUE(file.SelectKey(kvrKeyTable));
      for (const uint32_t n : shape.tableRecords) ASSERT_TRUE(file.Delete(KvrKey(n).bytes)) << n;
    }
    // The records whose body and chunks all lie in blocks that are whole and inside the file.
    std::set<uint32_t> intact;
    for (const auto& [id, at] : where) {
      const bool whole = std::none_of(at.begin(), at.end(), [&](uint32_t a) { return lost.count(a) || a + kBlock > cut; });
      if (whole && id != shape.goneBody) intact.insert(id);
    }
    if (shape.tableLost) intact.clear();

    EXPECT_EQ(CKorva::Check(path), -1);
    if (!shape.tableRecords.empty()) {
      // Sound blocks; what the table holds says the table records are gone.
      KvrTableCheck found;
      EXPECT_EQ(KvrCheckTableFile(path, &found), -1);
      EXPECT_TRUE(found.tableLost);
    }

    // The listing of the damaged file: what can be read, and the damage said once.
    std::set<uint32_t> listed;
    {
      MessageCatcher box;
      CKvRecord t;
      t.SetFileName(path);
      listed = ListIds(t);
      // A body that is simply gone is no damage a listing meets.
      EXPECT_EQ(DamageMessages(box), shape.goneBody ? 0 : 1);
      // Through a column's index, which reads each body by its id, the same records (the index of
      // a file cut short lost entries of its own).
      if (!shape.churn) EXPECT_EQ(ListIds(t, "no"), intact);
    }
    EXPECT_EQ(listed, intact);

    // The data check's rebuild and re-index give back what the listing showed, and no more.
    const int salvaged = CKorva::Salvage(path, one, 0, 0);
    ASSERT_GE(salvaged, 0);
    const int bodies = CountRecords(one, kvrKeyBody);
    {
      MessageCatcher box;
      CKvRecord r;
      r.SetFileName(one);
      const int added = r.ReIndex(nullptr, nullptr);
      if (shape.tableLost) {
        EXPECT_EQ(added, -1);
        EXPECT_EQ(DamageMessages(box), 1);
        EXPECT_EQ(CountRecords(one, kvrKeyBody), bodies);  // nothing removed
        EXPECT_EQ(CKorva::Check(one), -1);
      } else {
        EXPECT_GE(added, 0);
        EXPECT_EQ(CountRecords(one, kvrKeyBody), int(intact.size()));
        KvrTableCheck found;
        EXPECT_EQ(r.CheckTable(&found), int(intact.size()));
        EXPECT_TRUE(found.Sound());
        EXPECT_GE(CKorva::Check(one), 0);
        EXPECT_EQ(ListIds(r), listed);
        EXPECT_EQ(DamageMessages(box), 0);
      }
    }
    const auto [end, length] = EndAndLength(one);
    EXPECT_GE(length, end);

    // A re-index of the damaged file in place (the data check's index mode on a file it took for
    // sound) takes no readable record away.
    if (shape.tableLost) {
      const int before = CountRecords(path, kvrKeyBody);
      for (int run = 0; run < 2; ++run) ExpectReIndexRefused(path);
      EXPECT_EQ(CountRecords(path, kvrKeyBody), before);
    }
    if (shape.goneBody) {
      // The chunks without their body are what the check finds, and what the re-index takes out.
      KvrTableCheck found;
      EXPECT_EQ(KvrCheckTableFile(path, &found), -1);
      EXPECT_GT(found.spareChunks, 0);
      CKvRecord t;
      t.SetFileName(path);
      EXPECT_GE(t.ReIndex(nullptr, nullptr), 0);
      t.Close();
      EXPECT_EQ(KvrCheckTableFile(path, &found), int(intact.size()));
      EXPECT_GE(CKorva::Check(path), 0);
      const auto [e, l] = EndAndLength(path);
      EXPECT_GE(l, e);
    }
  }
}

namespace {

// A table object that makes its files in the older layout (no version record, 21 keys).
class OlderLayoutTable : public CKvRecord {
 public:
  OlderLayoutTable() { Version_ = 0; }
};

}  // namespace

// A re-index of an older-layout table walks its bodies until the damage stops it: the chunks of
// the bodies behind that point are not spare, and the rebuild needs them to give those records
// back whole.
TEST(KvRecordDamageShapes, ReIndexStoppedByDamageKeepsTheChunksOfTheBodiesBehindIt) {
  TempDir dir;
  const std::string path = dir.File("old.kv"), one = dir.File("old.#1");
  constexpr int kOlderRecords = 300, kChunkKeyOlder = kvrKeysOlder;
  {
    OlderLayoutTable t;
    t.SetFileName(path);
    ASSERT_TRUE(t.AddColumn("name", kvrString, 20));
    TStringList names, texts;
    names.Add("name");
    CKorvaHold run(*t.File());
    for (int i = 1; i <= kOlderRecords; ++i) {
      texts.Clear();
      texts.Add(AnsiString(i % 2 ? 3000 : 10, char('a' + i % 26)) + std::to_string(i));
      ASSERT_TRUE(t.Insert(names, texts)) << i;
    }
  }
  // The second data block of the bodies, zeroed: the records it held are lost, the rest are not.
  std::string bytes = ReadFileBytes(path);
  const auto* head = reinterpret_cast<const uint8_t*>(bytes.data());
  const int block = korva::Get16(head + korva::kHdrDataBlock);
  std::vector<size_t> bodies;
  for (size_t a = 0; a + size_t(block) <= bytes.size();) {
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
    const bool body = korva::Get16(b) == korva::kKindData && korva::Get16(b + korva::kBlkModified) == kvrKeyBody;
    if (body) bodies.push_back(a);
    a += body ? size_t(block) : size_t(korva::kBlockUnit);
  }
  ASSERT_GE(bodies.size(), 3u);
  const auto* hit = reinterpret_cast<const uint8_t*>(bytes.data() + bodies[1]);
  const int lost = korva::Get16(hit + korva::kBlkCount);
  std::fill(bytes.begin() + std::ptrdiff_t(bodies[1]), bytes.begin() + std::ptrdiff_t(bodies[1]) + block, '\0');
  WriteFileBytes(path, bytes);
  const int chunks = CountRecords(path, kChunkKeyOlder);
  ASSERT_GT(chunks, kOlderRecords);

  ExpectReIndexRefused(path);
  EXPECT_EQ(CountRecords(path, kChunkKeyOlder), chunks);

  // The rebuild gives back every record outside the zeroed block, whole.
  ASSERT_GE(CKorva::Salvage(path, one, 0, 0), 0);
  CKvRecord r;
  r.SetFileName(one);
  EXPECT_GE(r.ReIndex(nullptr, nullptr), 0);
  KvrTableCheck found;
  EXPECT_EQ(r.CheckTable(&found), kOlderRecords - lost);
  EXPECT_TRUE(found.Sound());
}
