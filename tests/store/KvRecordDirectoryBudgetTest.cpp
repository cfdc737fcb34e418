// The directories of crowded groups within their budget: a group larger than the budget, or a
// budget filled by another open table, leaves an insert costing a few reads, and every text keeps
// one string value with its count. Objects of one file share what they noted of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "store/CondOp.h"
#include "store/KvrSortedRuns.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

// The directories' budget lowered for one test.
struct LowBudget {
  explicit LowBudget(size_t bytes) { KvrStringDirectoryBudget(bytes); }
  ~LowBudget() { KvrStringDirectoryBudget(0); }
};

AnsiString Text(const char* head, int i) { return Format("%s-%07d", head, int(uint64_t(i) * 7919 % 1000003)); }

// Inserts n records of texts head-i into t's column s in one held run; the most reads one insert
// took past the first 200, and the reads of all of them.
struct Cost {
  uint64_t dearest = 0, total = 0;
};
Cost InsertGroup(TableFixture& f, const char* head, int n, int from = 0) {
  Cost cost;
  EXPECT_TRUE(f.table.File()->Hold());
  for (int i = from; i < from + n; ++i) {
    const uint64_t before = f.table.File()->Reads();
    EXPECT_NE(f.Add({{"s", Text(head, i)}}), 0u) << i;
    const uint64_t reads = f.table.File()->Reads() - before;
    cost.total += reads;
    if (i >= from + 200) cost.dearest = std::max(cost.dearest, reads);
  }
  EXPECT_TRUE(f.table.File()->Release());
  return cost;
}

unsigned UseCount(CKvRecord& t, const AnsiString& text) { return UseCountOf(t, "s", text); }

int Equal(CKvRecord& t, const AnsiString& text) { return RecordsHolding(t, "s", text); }

// Some texts of the group found once each, and one it lacks not at all; inserting a text again
// meets its string value.
void ExpectExact(TableFixture& f, const char* head, int n) {
  for (int i : {0, 1, n / 3, n / 2, n - 1}) {
    EXPECT_EQ(UseCount(f.table, Text(head, i)), 1u) << Text(head, i);
    EXPECT_EQ(Equal(f.table, Text(head, i)), 1) << Text(head, i);
  }
  EXPECT_EQ(UseCount(f.table, Text(head, n + 5)), 0u);
  ASSERT_NE(f.Add({{"s", Text(head, n / 2)}}), 0u);
  EXPECT_EQ(UseCount(f.table, Text(head, n / 2)), 2u);
}

int RefuseWrites(size_t) { return ENOSPC; }

}  // namespace

// One group larger than the budget: its directory moves to a file beside the table, and every
// insert still costs a few reads; the budget holds. Where that file cannot be written, the inserts
// walk past what could not be noted, and the texts stay exact.
TEST(KvRecordDirectoryBudget, GroupLargerThanTheBudgetIsNotWalked) {
  constexpr int kRecords = 80000;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "file refused" : "file written");
    const LowBudget budget(size_t(256) << 10);
    if (refused) CKvrSortedRuns::SetWriteHook(&RefuseWrites);
    TableFixture f({{"s", kvrString, 40, 0}});
    const Cost cost = InsertGroup(f, "one-crowded-group", refused ? 20000 : kRecords);
    CKvrSortedRuns::SetWriteHook(nullptr);
    if (!refused) {
      EXPECT_LE(cost.dearest, 40u);
      EXPECT_LE(cost.total, uint64_t(4) * kRecords);
    }
    EXPECT_LE(KvrStringDirectoryBytes(), size_t(256) << 10);
    ExpectExact(f, "one-crowded-group", refused ? 20000 : kRecords);
  }
}

// A group in a file whose merge once failed (its file could not be written): what the failure
// let go of is walked again, and every text, noted before, during or after it, is found once.
TEST(KvRecordDirectoryBudget, AFailedMergeLeavesEveryTextFoundOnce) {
  const LowBudget budget(size_t(256) << 10);
  TableFixture f({{"s", kvrString, 40, 0}});
  InsertGroup(f, "refused-merge-group", 60000);
  CKvrSortedRuns::SetWriteHook(&RefuseWrites);
  InsertGroup(f, "refused-merge-group", 6000, 60000);
  CKvrSortedRuns::SetWriteHook(nullptr);
  InsertGroup(f, "refused-merge-group", 12000, 66000);
  for (int i : {60001, 65999, 66000, 70000, 77999}) {
    EXPECT_EQ(Equal(f.table, Text("refused-merge-group", i)), 1) << i;
    EXPECT_EQ(UseCount(f.table, Text("refused-merge-group", i)), 1u) << i;
  }
  ExpectExact(f, "refused-merge-group", 78000);
}

// A table whose open object's directory fills the budget: the inserts into another table's
// crowded group cost what they cost alone.
TEST(KvRecordDirectoryBudget, OpenTableDoesNotMakeAnothersInsertsWalk) {
  const LowBudget budget(size_t(256) << 10);
  TableFixture a({{"s", kvrString, 40, 0}}, "a.kv");
  InsertGroup(a, "first-table-group", 25000);
  ASSERT_GE(KvrStringDirectoryBytes(), size_t(128) << 10);  // a's directory fills the budget
  TableFixture b({{"s", kvrString, 40, 0}}, "b.kv");
  const Cost cost = InsertGroup(b, "other-table-group", 20000);
  EXPECT_LE(cost.dearest, 40u);
  EXPECT_LE(cost.total, uint64_t(4) * 20000);
  EXPECT_LE(KvrStringDirectoryBytes(), size_t(256) << 10);
  ExpectExact(b, "other-table-group", 20000);
  ExpectExact(a, "first-table-group", 25000);
}

// A second object of a file that another object has open uses what the first noted: its
// equalities walk no group; and it follows what the first writes afterwards.
TEST(KvRecordDirectoryBudget, ObjectsOfOneFileShareTheDirectory) {
  TableFixture f({{"s", kvrString, 40, 0}});
  constexpr int kRecords = 3000;
  InsertGroup(f, "shared-crowded-group", kRecords);
  CKvRecord other;
  other.SetFileName(f.table.FileName());
  ASSERT_EQ(other.Open(), 0);
  const uint64_t first = other.File()->Reads();
  for (int k = 0; k < 40; ++k) EXPECT_EQ(Equal(other, Text("shared-crowded-group", k * 73)), 1) << k;
  EXPECT_LE(other.File()->Reads() - first, 40u * 20);
  // The first object deletes one text's record and adds new texts of the group; the second
  // follows both.
  f.table.ClearCond();
  f.table.AddCond("s", COND_EQL, Text("shared-crowded-group", 5));
  f.table.AddCondEnd();
  ASSERT_TRUE(f.table.DelRecByCond());
  f.table.ClearCond();
  InsertGroup(f, "shared-crowded-group", 50, kRecords);
  EXPECT_EQ(Equal(other, Text("shared-crowded-group", 5)), 0);
  EXPECT_EQ(UseCount(other, Text("shared-crowded-group", 5)), 0u);
  EXPECT_EQ(Equal(other, Text("shared-crowded-group", kRecords + 7)), 1);
  EXPECT_EQ(UseCount(other, Text("shared-crowded-group", kRecords + 49)), 1u);
  EXPECT_EQ(UseCount(other, Text("shared-crowded-group", 6)), 1u);
  // And the first what the second writes.
  ASSERT_TRUE(other.File()->Hold());
  TStringList names, values;
  names.Add("s");
  values.Add(Text("shared-crowded-group", 5));
  unsigned id = 0;
  ASSERT_TRUE(other.InsertEx(names, values, &id, 0));
  ASSERT_TRUE(other.File()->Release());
  EXPECT_EQ(UseCount(f.table, Text("shared-crowded-group", 5)), 1u);
  EXPECT_EQ(Equal(f.table, Text("shared-crowded-group", 5)), 1);
}
