// The directories of crowded groups within their budget: a group larger than the budget, many
// groups that fill it together, or a budget filled by another open table, leave an insert costing
// a few reads, and every text keeps one string value with its count; the budget holds through the
// moves and merges of the store. A folder that cannot take the store's file is passed over, and
// where none can, the user is told once. Objects of one file share what they noted of it.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/LogForm.h"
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

// The inserts of n values into b's group "other-table-group", beside table a whose group filled the
// budget first: each cost a few reads, the directories stay within the 256 KB budget, and both
// groups stay exact.
void ExpectBesideCheap(const Cost& cost, TableFixture& b, int n, TableFixture& a, const char* aHead, int aCount) {
  EXPECT_LE(cost.dearest, 40u);
  EXPECT_LE(cost.total, uint64_t(4) * uint64_t(n));
  EXPECT_LE(KvrStringDirectoryBytes(), size_t(256) << 10);
  ExpectExact(b, "other-table-group", n);
  ExpectExact(a, aHead, aCount);
}

int RefuseWrites(size_t) { return ENOSPC; }

// Value k of group g: the group's 14 bytes, then a number of the value's own.
AnsiString TownText(int g, int k) { return Format("town-%04d-----%07d", g, int(uint64_t(k) * 7919 % 1000003)); }

// The folders the store's file may not be made in, with the error each gives, and those asked.
std::vector<std::pair<std::string, int>> g_refusedFolders;
std::vector<std::string> g_askedFolders;
int RefuseFolders(const std::string& folder) {
  g_askedFolders.push_back(folder);
  for (const auto& [refused, error] : g_refusedFolders)
    if (refused == folder) return error;
  return 0;
}

// The program's temporary folder set to another one while it lives.
struct TemporaryFolder {
  explicit TemporaryFolder(const std::string& folder) {
    if (const char* was = getenv("TMPDIR")) before = was;
    setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (before)
      setenv("TMPDIR", before->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  std::optional<std::string> before;
};

// The descriptors of this process open on nameless files in folder (the stores' files).
std::vector<int> NamelessFiles(const std::string& folder) {
  std::vector<int> fds;
  DIR* d = opendir("/proc/self/fd");
  while (const dirent* e = d ? readdir(d) : nullptr) {
    char link[4096];
    const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), link, sizeof link - 1);
    if (n <= 0) continue;
    const std::string target(link, size_t(n));
    if (target.rfind(folder + "/", 0) == 0 && target.find("(deleted)") != std::string::npos) fds.push_back(atoi(e->d_name));
  }
  if (d) closedir(d);
  return fds;
}

AnsiString RefusedText(const std::string& table, const std::string& lacking) {
  return Format(SJ("テーブル %s の作業ファイルを置けません（%s）。先頭の同じ値が多い項目では、登録と検索が遅くなります。").c_str(),
                table.c_str(), lacking.c_str());
}

}  // namespace

// Many groups that fill the budget together, of one size or spread as towns' shares of addresses
// are (group k drawn with weight 1/(k+1)): their values leave memory for the table's store, and
// an insert costs the same few reads at the end as in the middle; the directories' memory never
// passes the budget, moves and merges included.
TEST(KvRecordDirectoryBudget, ManyGroupsPastTheBudgetAreNotWalked) {
  struct Spread {
    const char* name;
    int groups;
    bool weighted;
    size_t budget;  // a twentieth of it or less for the groups' own places, as at the default
    int records;    // more than the budget holds in memory
  };
  for (const Spread& spread : {Spread{"200 groups alike", 200, false, size_t(256) << 10, 60000},
                               Spread{"1,000 groups by 1/(k+1)", 1000, true, size_t(1) << 20, 150000}}) {
    SCOPED_TRACE(spread.name);
    const int kRecords = spread.records;
    const size_t kBudget = spread.budget;
    const LowBudget budget(kBudget);
    KvrStringDirectoryPeak(true);
    TableFixture f({{"s", kvrString, 40, 0}});
    std::vector<double> upTo;
    double sum = 0;
    for (int k = 0; k < spread.groups; ++k) upTo.push_back(sum += spread.weighted ? 1.0 / (k + 1) : 1.0);
    std::vector<int> made(size_t(spread.groups));
    uint64_t seed = 12345, reads = 0, dearest = 0;
    ASSERT_TRUE(f.table.File()->Hold());
    for (int i = 0; i < kRecords; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      const double u = double(seed >> 11) / double(uint64_t(1) << 53) * sum;
      const int g = std::min(int(std::upper_bound(upTo.begin(), upTo.end(), u) - upTo.begin()), spread.groups - 1);
      const uint64_t before = f.table.File()->Reads();
      ASSERT_NE(f.Add({{"s", TownText(g, made[size_t(g)]++)}}), 0u) << i;
      if (i < kRecords / 2) continue;
      reads += f.table.File()->Reads() - before;
      dearest = std::max(dearest, f.table.File()->Reads() - before);
    }
    ASSERT_TRUE(f.table.File()->Release());
    EXPECT_LE(reads, uint64_t(3) * (kRecords / 2));
    EXPECT_LE(dearest, 40u);
    EXPECT_LE(KvrStringDirectoryPeak(), kBudget);
    for (int g : {0, 1, spread.groups / 2, spread.groups - 1}) {
      const int n = made[size_t(g)];
      for (int k : {0, n / 2, n - 1}) {
        if (k < 0) continue;
        EXPECT_EQ(Equal(f.table, TownText(g, k)), 1) << g << " " << k;
        EXPECT_EQ(UseCount(f.table, TownText(g, k)), 1u) << g << " " << k;
      }
      EXPECT_EQ(UseCount(f.table, TownText(g, n + 3)), 0u) << g;
    }
  }
}

// More crowded groups than the budget has places for, each too large to be let go of: the
// directories' memory stays within the budget, and every text keeps one string value.
TEST(KvRecordDirectoryBudget, MoreGroupsThanTheBudgetHoldsStayWithinIt) {
  constexpr size_t kBudget = size_t(64) << 10;
  constexpr int kGroups = 1000, kEach = 70;
  const LowBudget budget(kBudget);
  KvrStringDirectoryPeak(true);
  TableFixture f({{"s", kvrString, 40, 0}});
  ASSERT_TRUE(f.table.File()->Hold());
  for (int k = 0; k < kEach; ++k)
    for (int g = 0; g < kGroups; ++g) ASSERT_NE(f.Add({{"s", TownText(g, k)}}), 0u) << g << " " << k;
  ASSERT_TRUE(f.table.File()->Release());
  EXPECT_LE(KvrStringDirectoryPeak(), kBudget);
  for (int g : {0, kGroups / 2, kGroups - 1}) {
    EXPECT_EQ(UseCount(f.table, TownText(g, 5)), 1u) << g;
    EXPECT_EQ(UseCount(f.table, TownText(g, kEach + 5)), 0u) << g;
  }
  ASSERT_NE(f.Add({{"s", TownText(kGroups - 1, 7)}}), 0u);
  EXPECT_EQ(UseCount(f.table, TownText(kGroups - 1, 7)), 2u);
}

// More crowded groups than the budget holds in memory, each too large to be let go of, inserted
// into round after round: the groups rest in the table's store, only their keys left in memory,
// so an insert into any of them costs the same few reads in the last rounds as in the first, and
// the directories' memory stays within the budget.
TEST(KvRecordDirectoryBudget, GroupsRestingInTheStoreAreNotWalked) {
  constexpr size_t kBudget = size_t(256) << 10;
  constexpr int kGroups = 2500, kEach = 80, kCounted = 10;
  const LowBudget budget(kBudget);
  KvrStringDirectoryPeak(true);
  TableFixture f({{"s", kvrString, 40, 0}});
  uint64_t reads = 0, dearest = 0;
  ASSERT_TRUE(f.table.File()->Hold());
  for (int k = 0; k < kEach; ++k)
    for (int g = 0; g < kGroups; ++g) {
      const uint64_t before = f.table.File()->Reads();
      ASSERT_NE(f.Add({{"s", TownText(g, k)}}), 0u) << g << " " << k;
      if (k < kEach - kCounted) continue;
      reads += f.table.File()->Reads() - before;
      dearest = std::max(dearest, f.table.File()->Reads() - before);
    }
  ASSERT_TRUE(f.table.File()->Release());
  EXPECT_LE(reads, uint64_t(3) * kCounted * kGroups);
  EXPECT_LE(dearest, 20u);
  EXPECT_LE(KvrStringDirectoryPeak(), kBudget);
  for (int g : {0, kGroups / 2, kGroups - 1}) {
    EXPECT_EQ(UseCount(f.table, TownText(g, 5)), 1u) << g;
    EXPECT_EQ(UseCount(f.table, TownText(g, kEach + 5)), 0u) << g;
  }
  ASSERT_NE(f.Add({{"s", TownText(0, 7)}}), 0u);
  EXPECT_EQ(UseCount(f.table, TownText(0, 7)), 2u);
}

// Values of a group in the store erased, then noted again, while groups in memory fill the budget
// and move into the store: past many merges, the directories' memory never passes the budget, and
// every text is found as the table holds it.
TEST(KvRecordDirectoryBudget, TheBudgetHoldsThroughMovesAndMerges) {
  constexpr size_t kBudget = size_t(256) << 10;
  constexpr int kRecords = 40000, kTowns = 100;
  const LowBudget budget(kBudget);
  KvrStringDirectoryPeak(true);
  TableFixture f({{"s", kvrString, 40, 0}});
  InsertGroup(f, "erased-in-store", kRecords);
  ASSERT_TRUE(f.table.File()->Hold());
  for (int i = 0; i < kRecords; i += 4) {
    f.table.ClearCond();
    f.table.AddCond("s", COND_EQL, Text("erased-in-store", i));
    f.table.AddCondEnd();
    ASSERT_TRUE(f.table.DelRecByCond()) << i;
    for (int k = i; k < i + 4; ++k) ASSERT_NE(f.Add({{"s", TownText(k % kTowns, k / kTowns)}}), 0u) << k;
  }
  f.table.ClearCond();
  ASSERT_TRUE(f.table.File()->Release());
  for (int i : {0, 4, kRecords / 2, kRecords - 4}) {
    EXPECT_EQ(Equal(f.table, Text("erased-in-store", i)), 0) << i;
    EXPECT_EQ(UseCount(f.table, Text("erased-in-store", i)), 0u) << i;
    EXPECT_EQ(Equal(f.table, Text("erased-in-store", i + 1)), 1) << i + 1;
    EXPECT_EQ(UseCount(f.table, TownText(i % kTowns, i / kTowns)), 1u) << i;
  }
  // The erased texts come back, each once.
  InsertGroup(f, "erased-in-store", 2000, 0);
  for (int i : {0, 1, 4, 1996}) EXPECT_EQ(UseCount(f.table, Text("erased-in-store", i)), i % 4 == 0 ? 1u : 2u) << i;
  EXPECT_LE(KvrStringDirectoryPeak(), kBudget);
}

// Where the table's folder cannot take the store's file, it goes to the program's temporary
// folder, and nothing is told; where neither can, the user is told once, with what each folder
// lacks, and every text is still found once.
TEST(KvRecordDirectoryBudget, AFolderThatCannotTakeTheFileIsPassedOverOrTold) {
  struct Case {
    const char* name;
    int tableFolder, temporaryFolder;  // the error each refuses the file with, 0: none
    bool writesRefused;                // every write of the file fails for want of room
  };
  for (const Case& c : {Case{"table's folder read-only", EROFS, 0, false},
                        Case{"table's folder full", ENOSPC, 0, false},
                        Case{"both folders refused", EROFS, EACCES, false},
                        Case{"no room for the writes", 0, 0, true}}) {
    SCOPED_TRACE(c.name);
    const LowBudget budget(size_t(128) << 10);
    TempDir temporary;
    TableFixture f({{"s", kvrString, 40, 0}});
    const TemporaryFolder tmp(temporary.Path());
    g_refusedFolders = {{f.dir.Path(), c.tableFolder}, {temporary.Path(), c.temporaryFolder}};
    g_askedFolders.clear();
    KvrSetFolderHook(&RefuseFolders);
    if (c.writesRefused) CKvrSortedRuns::SetWriteHook(&RefuseWrites);
    MessageCatcher told;
    const uint32_t roomFailures = db_room_failures();
    const Cost cost = InsertGroup(f, "refused-folder-grp", 17000);
    InsertGroup(f, "refused-folder-grp", 500, 17000);  // told once only
    CKvrSortedRuns::SetWriteHook(nullptr);
    KvrSetFolderHook(nullptr);
    // A want of room is counted only where no folder took the file.
    EXPECT_EQ(db_room_failures() != roomFailures, c.writesRefused);
    if (c.tableFolder && !c.temporaryFolder) {
      EXPECT_TRUE(told.texts.empty()) << Show(told.Last());
      EXPECT_NE(std::find(g_askedFolders.begin(), g_askedFolders.end(), temporary.Path()), g_askedFolders.end());
      EXPECT_LE(cost.dearest, 40u);
    } else {
      const std::string lacking =
          c.writesRefused ? f.dir.Path() + ": " + std::string(SJ("空き容量の不足")) + std::string(SJ("、")) +
                                temporary.Path() + ": " + std::string(SJ("空き容量の不足"))
                          : f.dir.Path() + ": " + std::string(SJ("読み取り専用")) + std::string(SJ("、")) +
                                temporary.Path() + ": " + std::string(SJ("書き込み権限がない"));
      ASSERT_EQ(told.texts.size(), 1u) << Show(told.Last());
      EXPECT_EQ(Show(told.texts[0]), Show(RefusedText(f.table.FileName(), lacking)));
    }
    ExpectExact(f, "refused-folder-grp", 17500);
  }
}

// A table whose store no folder takes (told once) keeps no more than its share of the budget: the
// inserts into another table's crowded group still cost a few reads, and both stay exact.
TEST(KvRecordDirectoryBudget, ATableThatCannotStoreLeavesAnotherItsRoom) {
  const LowBudget budget(size_t(256) << 10);
  TempDir temporary;
  TableFixture a({{"s", kvrString, 40, 0}}, "a.kv");
  TableFixture b({{"s", kvrString, 40, 0}}, "b.kv");
  const TemporaryFolder tmp(temporary.Path());
  g_refusedFolders = {{a.dir.Path(), EROFS}, {temporary.Path(), EACCES}};
  KvrSetFolderHook(&RefuseFolders);
  MessageCatcher told;
  InsertGroup(a, "refused-table-grp", 30000);
  const Cost cost = InsertGroup(b, "other-table-group", 40000);
  KvrSetFolderHook(nullptr);
  EXPECT_EQ(told.texts.size(), 1u);
  ExpectBesideCheap(cost, b, 40000, a, "refused-table-grp", 30000);
}

// That no folder takes the store is told after the run that met it, not inside it, and once: though
// the first refusals met a step whose errors nobody hears.
TEST(KvRecordDirectoryBudget, TheRefusalIsToldOnceAfterTheRun) {
  const LowBudget budget(size_t(128) << 10);
  TempDir temporary;
  TableFixture f({{"s", kvrString, 40, 0}});
  const TemporaryFolder tmp(temporary.Path());
  g_refusedFolders = {{f.dir.Path(), EROFS}, {temporary.Path(), EROFS}};
  KvrSetFolderHook(&RefuseFolders);
  MessageCatcher told;
  ErrorQuiet = true;
  InsertGroup(f, "quiet-told-group", 17000);
  ErrorQuiet = false;
  ASSERT_TRUE(f.table.File()->Hold());
  for (int i = 17000; i < 20000; ++i) ASSERT_NE(f.Add({{"s", Text("quiet-told-group", i)}}), 0u) << i;
  EXPECT_TRUE(told.texts.empty()) << Show(told.Last());
  ASSERT_TRUE(f.table.File()->Release());
  EXPECT_EQ(told.texts.size(), 1u);
  f.table.Close();
  ASSERT_EQ(f.table.Open(), 0);
  InsertGroup(f, "quiet-told-group", 3000, 20000);
  KvrSetFolderHook(nullptr);
  EXPECT_EQ(told.texts.size(), 1u);
}

// The store's file changed under it (zeroed, cut short, or the hash of every value but those that
// head its blocks of 256 moved by one, which keeps them sorted): no text is answered "not there" for it, and a text inserted again meets its
// string value.
TEST(KvRecordDirectoryBudget, AStoreFileChangedUnderItIsNotTrusted) {
  enum Change { kZeros, kCut, kHashMoved };
  for (const Change change : {kZeros, kCut, kHashMoved}) {
    SCOPED_TRACE(change);
    const LowBudget budget(size_t(128) << 10);
    TableFixture f({{"s", kvrString, 40, 0}});
    InsertGroup(f, "changed-store-gp", 30000);
    const std::vector<int> files = NamelessFiles(f.dir.Path());
    ASSERT_FALSE(files.empty());
    for (const int fd : files) {
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      std::vector<uint64_t> values(size_t(st.st_size) / sizeof(uint64_t));
      ASSERT_EQ(pread(fd, values.data(), values.size() * sizeof(uint64_t), 0), ssize_t(values.size() * sizeof(uint64_t)));
      for (size_t i = 0; i < values.size(); ++i)
        if (change == kZeros || i % 256 != 0) values[i] = change == kZeros ? 0 : values[i] + (uint64_t(1) << 32);
      if (change == kCut)
        ASSERT_EQ(ftruncate(fd, st.st_size / 3), 0);
      else
        ASSERT_EQ(pwrite(fd, values.data(), values.size() * sizeof(uint64_t), 0), ssize_t(values.size() * sizeof(uint64_t)));
    }
    for (int i = 0; i < 30000; i += 1000) EXPECT_EQ(UseCount(f.table, Text("changed-store-gp", i)), 1u) << i;
    ASSERT_NE(f.Add({{"s", Text("changed-store-gp", 5000)}}), 0u);
    EXPECT_EQ(UseCount(f.table, Text("changed-store-gp", 5000)), 2u);
    EXPECT_EQ(Equal(f.table, Text("changed-store-gp", 5000)), 2);
  }
}

// The runs of the order of texts changed under it (bytes of their entries turned here and there),
// where a merge reads several blocks at a time (the default budget) and one at a time (a small
// one): no LIKE prefix misses a text or finds another, whether a look-up or a merge of the changed
// runs meets them first.
TEST(KvRecordDirectoryBudget, OrderRunsChangedUnderThemAreNotTrusted) {
  const auto like = [](CKvRecord& t, const AnsiString& prefix) {
    t.ClearCond();
    t.AddCond("s", COND_LIKE, prefix + "%");
    t.AddCondEnd();
    int found = 0;
    CKvrValueList values;
    while (t.GetRec(values)) found += values.GetAt(1)->GetText().starts_with(prefix) ? 1 : 1000;
    t.ClearCond();
    return found;
  };
  for (const auto& [budget, mergeFirst] : {std::pair{size_t(0), false}, std::pair{size_t(0), true},
                                           std::pair{size_t(128) << 10, false}, std::pair{size_t(128) << 10, true}}) {
    SCOPED_TRACE(testing::Message() << "budget " << budget << (mergeFirst ? ", merged before a look-up" : ""));
    const LowBudget low(budget);
    TableFixture f({{"s", kvrString, 40, 0}});
    InsertGroup(f, "changed-order-gp", 30000);
    std::vector<AnsiString> texts;
    for (int i = 0; i < 60000; ++i) texts.push_back(Text("changed-order-gp", i));
    const auto expect = [&](int n) {
      for (int i = 0; i < n; i += 2003) {
        const AnsiString prefix = texts[size_t(i)].substr(0, texts[size_t(i)].size() - 2);
        const int want = int(std::count_if(texts.begin(), texts.begin() + n, [&](const AnsiString& t) { return t.starts_with(prefix); }));
        EXPECT_EQ(like(f.table, prefix), want) << prefix;
      }
    };
    expect(30000);
    for (const int fd : NamelessFiles(f.dir.Path())) {
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      std::string bytes(size_t(st.st_size), '\0');
      ASSERT_EQ(pread(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
      for (size_t i = 40; i < bytes.size(); i += 97) bytes[i] = char(bytes[i] ^ 0x01);
      ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }
    if (!mergeFirst) expect(30000);
    InsertGroup(f, "changed-order-gp", 30000, 30000);
    expect(60000);
  }
}

// One group larger than the budget: its directory moves to the table's store, and every insert
// still costs a few reads; the budget holds. Where that file cannot be written, the inserts walk
// past what could not be noted (the user is told), and the texts stay exact.
TEST(KvRecordDirectoryBudget, GroupLargerThanTheBudgetIsNotWalked) {
  constexpr int kRecords = 80000;
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "file refused" : "file written");
    const size_t most = size_t(refused ? 128 : 256) << 10;
    const LowBudget budget(most);
    if (refused) CKvrSortedRuns::SetWriteHook(&RefuseWrites);
    TableFixture f({{"s", kvrString, 40, 0}});
    MessageCatcher told;
    const Cost cost = InsertGroup(f, "one-crowded-group", refused ? 18000 : kRecords);
    CKvrSortedRuns::SetWriteHook(nullptr);
    EXPECT_EQ(told.texts.size(), refused ? 1u : 0u);
    if (!refused) {
      EXPECT_LE(cost.dearest, 40u);
      EXPECT_LE(cost.total, uint64_t(4) * kRecords);
    }
    EXPECT_LE(KvrStringDirectoryBytes(), most);
    ExpectExact(f, "one-crowded-group", refused ? 18000 : kRecords);
  }
}

// A group in a file whose merge once failed (its file could not be written): what the failure
// let go of is walked again, and every text, noted before, during or after it, is found once.
TEST(KvRecordDirectoryBudget, AFailedMergeLeavesEveryTextFoundOnce) {
  const LowBudget budget(size_t(256) << 10);
  TableFixture f({{"s", kvrString, 40, 0}});
  InsertGroup(f, "refused-merge-group", 60000);
  CKvrSortedRuns::SetWriteHook(&RefuseWrites);
  {
    MessageCatcher told;
    InsertGroup(f, "refused-merge-group", 6000, 60000);
    EXPECT_EQ(told.texts.size(), 1u);
  }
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
  InsertGroup(a, "first-table-group", 20000);
  ASSERT_GE(KvrStringDirectoryBytes(), size_t(128) << 10);  // a's directory fills the budget
  TableFixture b({{"s", kvrString, 40, 0}}, "b.kv");
  const Cost cost = InsertGroup(b, "other-table-group", 20000);
  ExpectBesideCheap(cost, b, 20000, a, "first-table-group", 20000);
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
