// Sorted runs set aside beside a table: what goes aside comes back merged in byte order, list by
// list, and a run that cannot be set aside or handed on says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "store/KvrSortedRuns.h"
#include "tests/support/TestSupport.h"

namespace {

using Records = std::vector<std::string>;

// count sorted records of length bytes drawn from a few prefixes, so that neighbours share
// leading bytes now more, now less.
Records Sorted(std::mt19937& rng, size_t count, int length) {
  Records out;
  for (size_t i = 0; i < count; ++i) {
    std::string r(size_t(length), '\0');
    const int fixed = int(rng() % unsigned(length + 1));
    for (int k = 0; k < length; ++k) r[size_t(k)] = char(k < fixed ? 'p' + k % 3 : rng() % 256);
    out.push_back(r);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string Joined(const Records& records) {
  std::string s;
  for (const std::string& r : records) s += r;
  return s;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Everything merged for tag, checking that each piece is sorted, follows the one before and
// holds at most kPiece records of the length.
Records Merged(CKvrSortedRuns& runs, int tag, const Records& more, int length, bool* ok) {
  Records out;
  const std::string joined = Joined(more);
  *ok = runs.Merge(tag, Bytes(joined), more.size(), length, [&](const uint8_t* piece, size_t count, int size) {
    EXPECT_EQ(size, length);
    EXPECT_GE(count, 1u);
    EXPECT_LE(count, CKvrSortedRuns::kPiece);
    for (size_t i = 0; i < count; ++i) out.emplace_back(reinterpret_cast<const char*>(piece) + i * size_t(size), size_t(size));
    return true;
  });
  EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
  return out;
}

// A run handed over in pieces reads back as one written whole: each piece's first record is told
// apart from the last of the piece before.
TEST(KvrSortedRuns, RunWrittenInPiecesIsOneRun) {
  TempDir dir;
  std::mt19937 rng(11);
  const Records records = Sorted(rng, 3000, 12);
  CKvrSortedRuns runs(dir.Path());
  ASSERT_TRUE(runs.StartRun(4, 12));
  for (size_t at = 0; at < records.size();) {
    const size_t n = std::min<size_t>(1 + rng() % 700, records.size() - at);
    const std::string piece = Joined(Records(records.begin() + std::ptrdiff_t(at), records.begin() + std::ptrdiff_t(at + n)));
    ASSERT_TRUE(runs.AddToRun(Bytes(piece), n));
    at += n;
  }
  ASSERT_TRUE(runs.EndRun());
  bool ok = false;
  EXPECT_EQ(Merged(runs, 4, {}, 12, &ok), records);
  EXPECT_TRUE(ok);
}

TEST(KvrSortedRuns, ListsComeBackMergedInByteOrder) {
  TempDir dir;
  std::mt19937 rng(7);
  CKvrSortedRuns runs(dir.Path());
  const uint64_t before = CKvrSortedRuns::Written();
  // Tag 1: records of 8 bytes in five runs and in memory; tag 2: 255 bytes; tag 3: one byte.
  struct List {
    int tag, length;
    Records all, memory;
  };
  List lists[] = {{1, 8, {}, {}}, {2, 255, {}, {}}, {3, 1, {}, {}}};
  for (int round = 0; round < 5; ++round)
    for (List& l : lists) {
      const Records run = Sorted(rng, size_t(300 + rng() % 3000), l.length);
      const std::string joined = Joined(run);
      ASSERT_TRUE(runs.Add(l.tag, Bytes(joined), run.size(), l.length));
      l.all.insert(l.all.end(), run.begin(), run.end());
    }
  // The last list has nothing in memory: its runs alone come back.
  for (List& l : lists) {
    if (l.tag != 3) l.memory = Sorted(rng, 1500, l.length);
    l.all.insert(l.all.end(), l.memory.begin(), l.memory.end());
    std::sort(l.all.begin(), l.all.end());
    EXPECT_TRUE(runs.Has(l.tag));
  }
  EXPECT_GT(CKvrSortedRuns::Written(), before);
  for (List& l : lists) {
    bool ok = false;
    EXPECT_EQ(Merged(runs, l.tag, l.memory, l.length, &ok), l.all);
    EXPECT_TRUE(ok);
    EXPECT_FALSE(runs.Has(l.tag));
  }
  // The file takes the next runs as the first.
  const Records again = Sorted(rng, 5000, 12);
  const std::string joined = Joined(again);
  ASSERT_TRUE(runs.Add(1, Bytes(joined), again.size(), 12));
  bool ok = false;
  EXPECT_EQ(Merged(runs, 1, {}, 12, &ok), again);
  EXPECT_TRUE(ok);
}

TEST(KvrSortedRunsRefusals, SayWhatWasNotKept) {
  TempDir dir;
  std::mt19937 rng(3);
  const Records run = Sorted(rng, 2000, 8);
  const std::string joined = Joined(run);
  // A folder that is not there: nothing is set aside.
  CKvrSortedRuns nowhere(dir.File("missing"));
  EXPECT_FALSE(nowhere.Add(1, Bytes(joined), run.size(), 8));
  EXPECT_FALSE(nowhere.Has(1));
  // Lengths outside 1 to 255.
  CKvrSortedRuns runs(dir.Path());
  EXPECT_FALSE(runs.Add(1, Bytes(joined), 1, 0));
  EXPECT_FALSE(runs.Add(1, Bytes(joined), 1, 256));
  // A sink that refuses ends the merge; the runs are gone all the same.
  ASSERT_TRUE(runs.Add(1, Bytes(joined), run.size(), 8));
  ASSERT_TRUE(runs.Add(1, Bytes(joined), run.size(), 8));
  size_t handed = 0;
  EXPECT_FALSE(runs.Merge(1, nullptr, 0, 0, [&](const uint8_t*, size_t count, int) {
    handed += count;
    return handed < 2 * CKvrSortedRuns::kPiece;
  }));
  EXPECT_EQ(handed, 2 * CKvrSortedRuns::kPiece);
  EXPECT_FALSE(runs.Has(1));
  // Records of another length than the runs of their list are not merged with them.
  ASSERT_TRUE(runs.Add(2, Bytes(joined), run.size(), 8));
  EXPECT_FALSE(runs.Merge(2, Bytes(joined), 4, 16, [](const uint8_t*, size_t, int) { return true; }));
}

}  // namespace
