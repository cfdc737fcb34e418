// Record operations of the KORVA engine: their answers at the edges, block filling and merging,
// free lists, held runs, and operations that fail part-way leaving the file as it was.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "store/KorvaCore.h"
#include "tests/store/KorvaTestFiles.h"
#include "tests/support/ForkAlone.h"
#include "tests/support/TestSupport.h"

using namespace korva;
using namespace korva_test;

namespace {

class KorvaRecords : public ::testing::Test {
 protected:
  // A one-key file with 4-byte keys and the given block sizes, open as f_.
  void Make(int kb = 1024, int db = 2048, int key_len = 4) {
    path_ = dir_.File("records.kvr");
    key_len_ = key_len;
    ASSERT_EQ(db_create_one(path_.c_str(), 0, key_len, kb, db), 0);
    f_ = db_open(path_.c_str());
    ASSERT_NE(f_, nullptr);
  }
  void TearDown() override {
    if (f_) {
      EXPECT_EQ(db_close(f_), 0);
    }
  }
  int16_t Insert(uint32_t n, int len, int tag = 0) {
    const std::string r = Record(n, key_len_, len, tag);
    return db_insert(f_, r.data(), int16_t(r.size()));
  }
  std::string Read(uint32_t n) {
    const int16_t len = db_read(f_, Key(n, key_len_).data(), buffer_);
    return len < 0 ? std::string() : std::string(buffer_, size_t(len));
  }
  // (record count, free bytes) of every data block, in chain order.
  std::vector<std::pair<int, int>> Blocks() {
    std::vector<std::pair<int, int>> blocks;
    for (uint32_t a : Chain(path_, FirstDataBlock(512, f_->key_block, f_->data_block, 1))) {
      const std::vector<uint8_t> head = ReadBlock(path_, a, 16);
      blocks.emplace_back(Get16(head.data() + kBlkCount), Get16(head.data() + kBlkFree));
    }
    return blocks;
  }

  TempDir dir_;
  std::string path_;
  KorvaFile* f_ = nullptr;
  int key_len_ = 4;
  char buffer_[32768];
};

TEST_F(KorvaRecords, AnswersAtTheEdges) {
  Make();
  EXPECT_EQ(db_next_pos(f_, buffer_), -1);
  EXPECT_EQ(db_errdetail, kvNoPosition);
  EXPECT_EQ(db_first(f_, buffer_), -1);
  EXPECT_EQ(db_errdetail, kvNoNext);
  EXPECT_EQ(db_prev(f_, Key(5, 4).data(), buffer_), -1);
  EXPECT_EQ(db_errdetail, kvNoPrev);
  EXPECT_EQ(db_data_cap(f_), 503);

  const std::string missing = Record(9, 4, 10);
  const struct {
    std::function<int16_t()> call;
    int detail;  // 0: succeeds
  } cases[] = {
      {[&] { return Insert(1, 503); }, 0},
      {[&] { return Insert(2, 504); }, kvBadLength},
      {[&] { return db_insert(f_, Key(3, 4).data(), 3); }, kvBadLength},
      {[&] { return Insert(0, 10); }, kvZeroKey},
      {[&] { return Insert(1, 20); }, kvExists},
      {[&] { return db_delete(f_, Key(9, 4).data()); }, kvNotFound},
      {[&] { return db_update(f_, missing.data(), 10); }, kvNotFound},
      {[&] { return db_read(f_, Key(0, 4).data(), buffer_); }, kvNotFound},  // the sentinel is no record
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const int16_t result = cases[i].call();
    if (cases[i].detail) {
      EXPECT_EQ(result, -1) << i;
      EXPECT_EQ(db_errdetail, cases[i].detail) << i;
    } else {
      EXPECT_EQ(result, 0) << i;
    }
  }
  ASSERT_EQ(Insert(5, 120), 0);
  EXPECT_EQ(db_next(f_, Key(5, 4).data(), buffer_), -1);
  EXPECT_EQ(db_errdetail, kvNoNext);
  EXPECT_EQ(db_seek(f_, Key(5, 4).data(), buffer_), 120);
  EXPECT_EQ(db_seek(f_, Key(0, 4).data(), buffer_), 503);  // the sentinel is passed over
  EXPECT_EQ(db_seek_prev(f_, Key(1, 4).data(), buffer_), 503);
  EXPECT_EQ(db_prev(f_, Key(1, 4).data(), buffer_), -1);
  EXPECT_EQ(db_errdetail, kvNoPrev);
  EXPECT_EQ(db_next_pos(f_, buffer_), -1);  // a failed step leaves no position
  EXPECT_EQ(db_errdetail, kvNoPosition);
  EXPECT_EQ(db_first(f_, buffer_), 503);
  EXPECT_EQ(db_next_pos(f_, buffer_), 120);
  EXPECT_EQ(db_insert(nullptr, buffer_, 10), -1);
  EXPECT_EQ(db_errdetail, kvBadHandle);
  const uint8_t a[] = {1, 2}, b[] = {1, 3};
  EXPECT_EQ(key_cmp(a, b, 2), kKeyBelow);
  EXPECT_EQ(key_cmp(b, a, 2), 0);
  EXPECT_EQ(key_cmp(a, a, 2), kKeyEqual);
  EXPECT_EQ(key_cmp(a, b, 0), kKeyEqual);
}

// Ascending appends fill blocks up to the last record that fits; ordinary inserts split in halves.
TEST_F(KorvaRecords, AppendFillsBlocksAndInsertHalvesThem) {
  Make();
  for (uint32_t n = 1; n <= 1000; ++n) {
    const std::string r = Record(n, 4, 100);
    ASSERT_EQ(db_append(f_, r.data(), 100), 0);
  }
  std::vector<std::pair<int, int>> blocks = Blocks();
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    EXPECT_LT(blocks[i].second, 2 * 102) << i;
    EXPECT_EQ(blocks[i].first, i == 0 ? 19 : 18) << i;  // the first holds the sentinel as well
  }
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;

  Make();
  for (uint32_t n = 1; n <= 1000; ++n) ASSERT_EQ(Insert(n, 100), 0);
  blocks = Blocks();
  int used = 0;
  for (size_t i = 0; i + 1 < blocks.size(); ++i) used += 2032 - blocks[i].second;
  const double fill = double(used) / (2032.0 * double(blocks.size() - 1));
  EXPECT_GT(fill, 0.45);
  EXPECT_LT(fill, 0.6);
}

// A sorted list goes in block by block: at the end of the chain its records fill the blocks as
// appends do, in the middle a block they overfill is shared evenly with new ones. Keys there
// already, in the file or earlier in the list, count as inserted and keep their records.
TEST_F(KorvaRecords, SortedListsFillBlocksAtTheEndAndShareThemInTheMiddle) {
  Make();
  auto list = [](uint32_t from, uint32_t to, uint32_t step, int tag) {
    std::string l;
    for (uint32_t n = from; n <= to; n += step) l += Record(n, 4, 100, tag);
    return l;
  };
  int done = 0;
  std::string evens = list(2, 2000, 2, 0);
  ASSERT_EQ(db_insert_sorted(f_, evens.data(), 1000, 100, &done), 0);
  EXPECT_EQ(done, 1000);
  std::vector<std::pair<int, int>> blocks = Blocks();
  for (size_t i = 0; i + 1 < blocks.size(); ++i) EXPECT_LT(blocks[i].second, 2 * 102) << i;
  // The odd keys between them, and a second time the first hundred evens with other bytes and
  // each twice.
  std::string odds = list(1, 1999, 2, 0);
  ASSERT_EQ(db_insert_sorted(f_, odds.data(), 1000, 100, &done), 0);
  EXPECT_EQ(done, 1000);
  std::string again;
  for (uint32_t n = 2; n <= 200; n += 2) again += Record(n, 4, 100, 7) + Record(n, 4, 100, 8);
  ASSERT_EQ(db_insert_sorted(f_, again.data(), 200, 100, &done), 0);
  EXPECT_EQ(done, 200);
  for (uint32_t n = 1; n <= 2000; ++n) ASSERT_EQ(Read(n), Record(n, 4, 100)) << n;
  blocks = Blocks();
  int used = 0;
  for (size_t i = 0; i + 1 < blocks.size(); ++i) used += 2032 - blocks[i].second;
  EXPECT_GT(double(used) / (2032.0 * double(blocks.size() - 1)), 0.45);
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  EXPECT_EQ(db_check(path_.c_str()), 2000);
}

// When the file refuses a block part-way, the blocks merged before stay and count; the rest of
// the list is not in the file.
TEST_F(KorvaRecords, ASortedListStoppedPartWayKeepsWhatWentIn) {
  Make(128, 256);
  std::string first;
  for (uint32_t n = 1; n <= 40; ++n) first += Record(n * 100, 4, 20);
  int done = 0;
  ASSERT_EQ(db_insert_sorted(f_, first.data(), 40, 20, &done), 0);
  ASSERT_EQ(db_close(f_), 0);
  ASSERT_TRUE(Patch32(path_, kHdrEnd, 0xFF000000));  // the address space is used up
  f_ = db_open(path_.c_str());
  ASSERT_NE(f_, nullptr);
  std::string more;
  for (uint32_t n = 1; n <= 400; ++n) more += Record(n * 10 + 1, 4, 20);
  EXPECT_EQ(db_insert_sorted(f_, more.data(), 400, 20, &done), -1);
  EXPECT_EQ(db_errdetail, kvNoSpace);
  ASSERT_LT(done, 400);
  for (uint32_t n = 1; n <= 400; ++n) EXPECT_EQ(Read(n * 10 + 1).empty(), int(n) > done) << n;
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  EXPECT_EQ(db_check(path_.c_str()), 40 + done);
}

// Deleting from a block until it is less than half full moves its records into the block before
// it when they fit there; the emptied block goes to the free list.
TEST_F(KorvaRecords, DeletesMergeIntoThePreviousBlock) {
  Make();
  for (uint32_t n = 1; n <= 60; ++n) ASSERT_EQ(Insert(n, 100), 0);
  const size_t before = Blocks().size();
  ASSERT_GE(before, 3u);
  for (uint32_t n = 1; n <= 60; n += 2) ASSERT_EQ(db_delete(f_, Key(n, 4).data()), 0);
  EXPECT_LT(Blocks().size(), before);
  for (uint32_t n = 2; n <= 60; n += 2) EXPECT_EQ(Read(n), Record(n, 4, 100));
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  KorvaCheckReport report;
  EXPECT_EQ(db_check(path_.c_str(), &report), 30);
  EXPECT_EQ(report.accounted, report.allocated);
}

// A tree never grows a 16th level: the insert that would need one is refused and leaves the file
// as it was. Two entries per key block make the tree binary.
TEST_F(KorvaRecords, SixteenthLevelRefused) {
  Make(128, 256, 52);
  ASSERT_EQ(db_hold(f_), 0);
  uint32_t n = 1;
  for (; n < 200000; ++n) {
    if (Insert(n, 52) < 0) break;
  }
  ASSERT_EQ(db_errdetail, kvTooDeep);
  EXPECT_EQ(KvDepth(f_), 15);
  EXPECT_EQ(Read(n), "");
  ASSERT_EQ(db_release(f_), 0);
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  EXPECT_EQ(db_check(path_.c_str()), int(n - 1));
}

// A change that fails part-way (here: no address left for a new block) is taken back whole: an
// update that had to delete and insert gets the old record back.
TEST_F(KorvaRecords, FailedChangesLeaveTheFileAsItWas) {
  Make(128, 256);
  for (uint32_t n = 1; n <= 40; ++n) ASSERT_EQ(Insert(n, 20), 0);
  ASSERT_EQ(db_close(f_), 0);
  ASSERT_TRUE(Patch32(path_, kHdrEnd, 0xFF000000));  // the address space is used up
  const std::vector<uint8_t> before = ReadBytes(path_);
  f_ = db_open(path_.c_str());
  ASSERT_NE(f_, nullptr);

  // A block that the longer record no longer fits: the update deletes, the insert must split.
  uint32_t victim = 0;
  for (uint32_t n = 2; n <= 40 && !victim; ++n) {
    const std::string longer = Record(n, 4, 55, 1);
    if (db_update(f_, longer.data(), 55) < 0) victim = n;
  }
  ASSERT_NE(victim, 0u);
  EXPECT_EQ(db_errdetail, kvNoSpace);
  EXPECT_EQ(Read(victim), Record(victim, 4, 20));
  uint32_t added = 0;
  while (Insert(1000 + added, 55) == 0) ++added;
  EXPECT_EQ(db_errdetail, kvNoSpace);
  EXPECT_EQ(Read(1000 + added), "");
  const std::string too_long = Record(victim, 4, 56);
  EXPECT_EQ(db_update(f_, too_long.data(), 56), -1);
  EXPECT_EQ(db_errdetail, kvBadLength);
  EXPECT_EQ(Read(victim), Record(victim, 4, 20));
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  // Only the updates that fitted changed anything.
  f_ = db_open(path_.c_str());
  for (uint32_t n = 1; n <= 40; ++n) EXPECT_EQ(Read(n).size(), n < victim && n > 1 ? 55u : 20u) << n;
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  EXPECT_EQ(db_check(path_.c_str()), int(40 + added));
  EXPECT_EQ(ReadBytes(path_).size(), before.size());
}

// A list head takes (key block size - 20) / 4 + 1 addresses; the next free starts a new head
// block linked to the full one, and taking blocks back empties both and returns the emptied head.
TEST_F(KorvaRecords, FreeListHeadsFillAndEmpty) {
  Make();
  const int capacity = ListCapacity(1024);
  ASSERT_EQ(capacity, 252);
  ASSERT_TRUE(KvBeginOp(f_));
  std::vector<uint32_t> blocks;
  for (int i = 0; i <= capacity; ++i) blocks.push_back(get_blk(f_, 0));
  const uint32_t head = Get32(f_->hdr + kHdrDataFree);
  for (int i = 0; i < capacity; ++i) ASSERT_EQ(fre_blk(f_, blocks[size_t(i)], 0), 0);
  EXPECT_EQ(Get32(f_->hdr + kHdrDataFree), head);
  ASSERT_EQ(fre_blk(f_, blocks.back(), 0), 0);
  const uint32_t fresh = Get32(f_->hdr + kHdrDataFree);
  EXPECT_NE(fresh, head);
  KorvaPage* p = KvListPage(f_, fresh, kKindDataList);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Get16(p->data() + kListCount), 1);
  EXPECT_EQ(Get32(p->data() + kListNext), head);
  for (int i = 0; i <= capacity; ++i) EXPECT_EQ(get_blk(f_, 0), blocks[size_t(capacity - i)]);
  EXPECT_EQ(Get32(f_->hdr + kHdrDataFree), head);
  // The emptied head went to the key free list: the next key block is that one.
  EXPECT_EQ(get_blk(f_, 1), fresh);
  ASSERT_EQ(KvEndOp(f_, 0), 0);
}

// A run that places blocks at the end of the file and gives them back before it ends never writes
// them, yet its header keeps the end address past them: the file still reaches that address.
TEST_F(KorvaRecords, BlocksGivenBackInTheirRunLeaveTheFileAsLongAsItsEndAddress) {
  Make(512, 512);
  ASSERT_EQ(Insert(1, 100), 0);
  auto length = [&] {
    struct stat st {};
    EXPECT_EQ(::stat(path_.c_str(), &st), 0);
    return uint64_t(st.st_size);
  };
  const uint64_t before = length();
  ASSERT_EQ(db_hold(f_), 0);
  for (uint32_t n = 2; n <= 200; ++n) ASSERT_EQ(Insert(n, 100), 0);
  for (uint32_t n = 200; n >= 2; --n) ASSERT_EQ(db_delete(f_, Key(n, 4).data()), 0);
  ASSERT_EQ(db_release(f_), 0);
  const uint32_t end = Get32(ReadAt(path_, kHdrEnd, 4).data());
  ASSERT_GT(AddressOffset(end), before);
  EXPECT_GE(length(), AddressOffset(end));
  EXPECT_EQ(db_check(path_.c_str()), 1);
}

// Within a held run the header is written once, at the end; nested holds write nothing.
TEST_F(KorvaRecords, HeldRunsWriteAtTheEnd) {
  Make();
  auto records_on_disk = [&] { return Get32(ReadAt(path_, kHdrRecords, 4).data()); };
  ASSERT_EQ(db_hold(f_), 0);
  ASSERT_EQ(db_hold(f_), 0);
  for (uint32_t n = 1; n <= 300; ++n) ASSERT_EQ(Insert(n, 100), 0);
  ASSERT_EQ(db_release(f_), 0);
  EXPECT_EQ(records_on_disk(), 0u);
  ASSERT_EQ(db_release(f_), 0);
  EXPECT_EQ(records_on_disk(), 300u);
  EXPECT_EQ(db_check(path_.c_str()), 300);
}

// Two handles of one file each keep blocks in memory; a change through one is seen through the
// other, also after a run of exactly 65536 changes, which must not leave the counter's low word
// (all that other writers compare) where the run found it.
TEST_F(KorvaRecords, CachedBlocksFollowOtherWriters) {
  Make();
  ASSERT_EQ(Insert(1, 30), 0);
  KorvaFile* other = db_open(path_.c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(db_read(other, Key(1, 4).data(), buffer_), 30);
  const std::string changed = Record(1, 4, 30, 7);
  ASSERT_EQ(db_update(f_, changed.data(), 30), 0);
  EXPECT_EQ(db_read(other, Key(1, 4).data(), buffer_), 30);
  EXPECT_EQ(std::string(buffer_, 30), changed);

  ASSERT_EQ(db_hold(f_), 0);
  for (int i = 0; i < 65536; ++i) {
    const std::string r = Record(1, 4, 30, i);
    ASSERT_EQ(db_update(f_, r.data(), 30), 0);
  }
  ASSERT_EQ(db_release(f_), 0);
  EXPECT_NE(Get16(ReadAt(path_, kHdrCounter, 2).data()), Get16(other->hdr + kHdrCounter));
  EXPECT_EQ(db_read(other, Key(1, 4).data(), buffer_), 30);
  EXPECT_EQ(std::string(buffer_, 30), Record(1, 4, 30, 65535));
  EXPECT_EQ(db_close(other), 0);
}

// Where a read found a record last time is not trusted in a block that another process rewrote
// since, even when the bytes there now look like that record.
TEST_F(KorvaRecords, StaleReadPositionIgnored) {
  Make();
  ASSERT_EQ(Insert(1, 30), 0);
  ASSERT_EQ(Insert(2, 30), 0);
  ASSERT_EQ(Read(2), Record(2, 4, 30));  // found at offset 54 of the block
  KorvaFile* other = db_open(path_.c_str());
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(db_delete(other, Key(1, 4).data()), 0);
  const std::string two = Record(2, 4, 10);
  ASSERT_EQ(db_update(other, two.data(), 10), 0);
  // Record 3 now begins at offset 34; its bytes at offset 54 read as a 1000-byte record 2.
  std::string three = Record(3, 4, 40);
  three.replace(18, 6, std::string("\x03\xE8\0\0\0\x02", 6));
  ASSERT_EQ(db_insert(other, three.data(), 40), 0);
  ASSERT_EQ(db_close(other), 0);
  ASSERT_EQ(db_hold(f_), 0);
  ASSERT_EQ(db_descend(f_, reinterpret_cast<const uint8_t*>(Key(2, 4).data())), 0);
  EXPECT_EQ(Read(2), two);
  ASSERT_EQ(db_release(f_), 0);
}

// A handle closed with its runs ended waits, its blocks cached, for the next opening of its file,
// which takes it only while the file is the one it left, as it left it: after another handle's
// change, a file made anew in place by another process (its counter may come out as the old one's),
// another file moved to the path or one made anew there by this process, the opening reads the file
// as it is now. A handle closed inside its run, and one inherited by a child process (whose locks
// would be the parent's), is never taken.
TEST_F(KorvaRecords, AClosedHandleIsTakenAgainOnlyForTheFileItLeft) {
  Make();
  ASSERT_EQ(Insert(1, 30, 1), 0);
  ASSERT_EQ(Read(1), Record(1, 4, 30, 1));
  // The reopenings below read nothing new before the first change: its file, made anew with one
  // record, comes out at the counter and size this one has now.
  const auto reopen = [&](const std::function<void()>& meanwhile) {
    KorvaFile* closed = f_;
    EXPECT_EQ(db_close(f_), 0);
    meanwhile();
    f_ = db_open(path_.c_str());
    EXPECT_NE(f_, nullptr);
    return f_ == closed && !f_->pages.All().empty();  // the same handle, its blocks kept
  };
  EXPECT_TRUE(reopen([] {}));
  EXPECT_EQ(Read(1), Record(1, 4, 30, 1));

  const std::string other = dir_.File("other.kvr");
  const std::function<void()> changes[] = {
      [&] {  // another process makes the file anew in place, with one record under the same key
        const pid_t pid = ForkAlone();
        if (pid == 0) {
          const std::string r = Record(1, 4, 30, 2);
          KorvaFile* g = nullptr;
          const bool ok = db_create_one(path_.c_str(), 0, 4, 1024, 2048) == 0 && (g = db_open(path_.c_str())) &&
                          db_insert(g, r.data(), 30) == 0;
          ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      },
      [&] {  // another handle changes the record
        KorvaFile* g = db_open(path_.c_str());
        const std::string r = Record(1, 4, 30, 3);
        ASSERT_EQ(db_update(g, r.data(), 30), 0);
        ASSERT_EQ(db_close(g), 0);
      },
      [&] {  // another file moved to the path
        ASSERT_EQ(db_create_one(other.c_str(), 0, 4, 1024, 2048), 0);
        KorvaFile* g = db_open(other.c_str());
        const std::string r = Record(1, 4, 30, 4);
        ASSERT_EQ(db_insert(g, r.data(), 30), 0);
        ASSERT_EQ(db_close(g), 0);
        ASSERT_EQ(::rename(other.c_str(), path_.c_str()), 0);
      },
      [&] {  // this process makes the file anew
        ASSERT_EQ(db_create_one(path_.c_str(), 0, 4, 1024, 2048), 0);
        KorvaFile* g = db_open(path_.c_str());
        const std::string r = Record(1, 4, 30, 5);
        ASSERT_EQ(db_insert(g, r.data(), 30), 0);
        ASSERT_EQ(db_close(g), 0);
      },
  };
  for (size_t c = 0; c < std::size(changes); ++c) {
    reopen(changes[c]);
    EXPECT_EQ(Read(1), Record(1, 4, 30, int(c) + 2)) << "change " << c;
  }

  // Closed inside its run: its run is written, and the handle goes.
  ASSERT_EQ(db_hold(f_), 0);
  ASSERT_EQ(Insert(2, 30), 0);
  EXPECT_FALSE(reopen([] {}));
  EXPECT_EQ(Read(2), Record(2, 4, 30));

  // A child opens a handle of its own: without the blocks the waiting one keeps (its address may
  // well be the waiting one's, which the child lets go of first).
  ASSERT_EQ(db_close(f_), 0);
  KorvaFile* waiting = f_;
  ASSERT_FALSE(waiting->pages.All().empty());
  const pid_t pid = ForkAlone();
  if (pid == 0) {
    KorvaFile* g = db_open(path_.c_str());
    ::_exit(g && g->pages.All().empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  f_ = db_open(path_.c_str());
  EXPECT_EQ(f_, waiting);
}

// An opening that holds the file at once takes the waiting handle, held, while the file is as
// it left it; after another process changed the file it opens afresh, held all the same.
TEST_F(KorvaRecords, AnOpeningThatHoldsTakesTheWaitingHandleOnlyForTheFileItLeft) {
  Make();
  ASSERT_EQ(Insert(1, 30, 1), 0);
  ASSERT_EQ(Read(1), Record(1, 4, 30, 1));
  const auto reopen = [&](int expected) {
    KorvaFile* closed = f_;
    EXPECT_EQ(db_close(f_), 0);
    bool held = false;
    f_ = db_open_held(path_.c_str(), &held);
    EXPECT_TRUE(held);
    EXPECT_TRUE(LockedByAnother(path_));
    EXPECT_EQ(Read(1), Record(1, 4, 30, expected));
    EXPECT_EQ(db_release(f_), 0);
    EXPECT_FALSE(LockedByAnother(path_));
    return f_ == closed;
  };
  EXPECT_TRUE(reopen(1));
  EXPECT_FALSE(f_->pages.All().empty());
  const pid_t pid = ForkAlone();
  if (pid == 0) {
    KorvaFile* g = db_open(path_.c_str());
    const std::string r = Record(1, 4, 30, 2);
    ::_exit(g && db_update(g, r.data(), 30) == 0 && db_close(g) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  reopen(2);
}

TEST_F(KorvaRecords, TwentyFilesAtOnce) {
  Make();
  EXPECT_EQ(db_select_key(f_, 1), -1);  // no key table
  std::vector<KorvaFile*> more;
  for (int i = 1; i < 20; ++i) more.push_back(db_open(path_.c_str()));
  for (KorvaFile* m : more) EXPECT_NE(m, nullptr);
  EXPECT_EQ(db_open(path_.c_str()), nullptr);
  EXPECT_EQ(db_errdetail, kvTooManyFiles);
  EXPECT_EQ(db_create_one(dir_.File("other.kvr").c_str(), 0, 4, 1024, 2048), -1);
  EXPECT_EQ(db_errdetail, kvTooManyFiles);
  for (KorvaFile* m : more) EXPECT_EQ(db_close(m), 0);
  EXPECT_EQ(db_close(more[0]), -1);
  EXPECT_EQ(db_errdetail, kvBadHandle);
}

// A file that refuses writing opens read-only: it reads, takes no locks, and refuses changes.
TEST_F(KorvaRecords, WriteProtectedFileOpensReadOnly) {
  if (::geteuid() == 0) GTEST_SKIP() << "write protection does not hold for root";
  Make();
  ASSERT_EQ(Insert(1, 30), 0);
  ASSERT_EQ(db_close(f_), 0);
  ASSERT_EQ(::chmod(path_.c_str(), 0444), 0);
  f_ = db_open(path_.c_str());
  ASSERT_NE(f_, nullptr);
  EXPECT_TRUE(f_->req.read_only);
  EXPECT_EQ(Read(1), Record(1, 4, 30));
  EXPECT_EQ(Insert(2, 30), -1);
  EXPECT_EQ(db_errclass, kvClassFile);
  EXPECT_EQ(Read(2), "");
  EXPECT_EQ(Read(1), Record(1, 4, 30));
}

}  // namespace

// Inserts that take turns between several places of a tree go to the blocks earlier descents
// found, while splits, merges and failed operations change the tree between them.
TEST_F(KorvaRecords, InsertsTakingTurnsBetweenPlacesOfATree) {
  Make(128, 256);
  std::map<uint32_t, std::string> model;
  ASSERT_EQ(db_hold(f_), 0);
  for (uint32_t i = 1; i <= 400; ++i) {
    for (uint32_t stream = 0; stream < 12; ++stream) {
      const uint32_t n = stream * 100000 + i * 3;
      const std::string r = Record(n, 4, 10 + int(n % 30));
      ASSERT_EQ(db_insert(f_, r.data(), int16_t(r.size())), 0) << n;
      model[n] = r;
    }
    // Now and then a key between two earlier ones, a refused duplicate, and the deletion of a
    // stretch of a stream, which merges and frees blocks.
    if (i % 7 == 0) {
      const uint32_t n = (i % 12) * 100000 + i * 3 - 4;
      const std::string r = Record(n, 4, 12);
      ASSERT_EQ(db_insert(f_, r.data(), int16_t(r.size())), 0) << n;
      model[n] = r;
      const std::string again = Record(n, 4, 20);
      EXPECT_LT(db_insert(f_, again.data(), int16_t(again.size())), 0);
    }
    if (i % 50 == 0) {
      const uint32_t base = (i / 50 % 12) * 100000;
      for (uint32_t k = i * 3 - 120; k < i * 3 - 30; k += 3) {
        ASSERT_EQ(db_delete(f_, Key(base + k, 4).data()), 0) << base + k;
        model.erase(base + k);
      }
      // Some of them come back, into blocks whose ranges the deletions moved or freed.
      for (uint32_t k = i * 3 - 120; k < i * 3 - 30; k += 9) {
        const std::string r = Record(base + k, 4, 14);
        ASSERT_EQ(db_insert(f_, r.data(), int16_t(r.size())), 0) << base + k;
        model[base + k] = r;
      }
    }
  }
  ASSERT_EQ(db_release(f_), 0);
  std::vector<uint32_t> walked;
  for (int16_t len = db_first(f_, buffer_); len >= 0; len = db_next(f_, buffer_, buffer_)) {
    const uint32_t n = Get32(reinterpret_cast<const uint8_t*>(buffer_));
    walked.push_back(n);
    ASSERT_TRUE(model.count(n)) << n;
    EXPECT_EQ(std::string(buffer_, size_t(len)), model[n]);
  }
  EXPECT_EQ(walked.size(), model.size());
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(db_check(path_.c_str()), int(model.size()));
}

// A descent that starts from the level-1 key block the last such descent passed (the steps of a
// walk from block to block) leads where a whole descent does: for keys that follow one another and
// keys that jump, while inserts and deletes change the tree, and where a damaged upper key block
// sends keys away from the blocks that hold them.
TEST_F(KorvaRecords, ADescentFromTheLastLevelOneBlockLeadsWhereAWholeOneDoes) {
  Make(128, 256);
  std::vector<uint32_t> order;
  for (uint32_t n = 1; n <= 3000; ++n) order.push_back(4 * n);
  std::mt19937 rng(11);
  std::shuffle(order.begin(), order.end(), rng);
  ASSERT_EQ(db_hold(f_), 0);
  for (const uint32_t n : order) ASSERT_EQ(Insert(n, 12 + int(n % 20)), 0);
  ASSERT_EQ(db_release(f_), 0);
  ASSERT_GE(KvDepth(f_), 3);
  int compared = 0;
  auto same = [&](uint32_t n) {
    const std::string key = Key(n, 4);
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key.data());
    auto bound = [](const uint8_t* b) { return b ? std::string(reinterpret_cast<const char*>(b), 4) : "none"; };
    uint32_t routed_at = 0, whole_at = 0, routed_path[kMaxDepth + 1] = {}, whole_path[kMaxDepth + 1] = {};
    const uint8_t *low, *high;
    const int routed = key_leaf(f_, k, &routed_at, &low, &high, routed_path, true);
    const std::string routed_low = bound(low), routed_high = bound(high);
    const int whole = key_leaf(f_, k, &whole_at, &low, &high, whole_path);
    ASSERT_EQ(routed, whole) << n;
    if (whole < 0) return;
    ++compared;
    ASSERT_EQ(routed_at, whole_at) << n;
    ASSERT_EQ(routed_low, bound(low)) << n;
    ASSERT_EQ(routed_high, bound(high)) << n;
    for (int level = 1; level <= KvDepth(f_); ++level) ASSERT_EQ(routed_path[level], whole_path[level]) << n;
  };
  auto walk = [&]() {
    for (uint32_t n = 0; n <= 12010; ++n) ASSERT_NO_FATAL_FAILURE(same(n));
  };
  ASSERT_NO_FATAL_FAILURE(walk());
  for (int i = 0; i < 2000; ++i) ASSERT_NO_FATAL_FAILURE(same(rng() % 12010));
  // Changes between the steps: a split or a merge of key blocks on the way must not be missed.
  for (uint32_t n = 0; n <= 12010; ++n) {
    ASSERT_NO_FATAL_FAILURE(same(n));
    if (n % 400 == 201) {
      // Enough records at one place to split the level-1 key block there, and then keys on
      // either side of them, which the split may have moved to a new block.
      for (uint32_t k = n + 1; k < n + 80; ++k)
        if (k % 4 != 0) ASSERT_EQ(Insert(k, 30), 0);
      for (const uint32_t near : {n - 1, n + 30, n + 90, n - 60, n + 200}) ASSERT_NO_FATAL_FAILURE(same(near));
    }
    if (n % 400 == 20) {
      for (uint32_t gone = n + 8; gone < n + 200; gone += 4) ASSERT_EQ(db_delete(f_, Key(gone, 4).data()), 0);
    }
  }
  ASSERT_GT(compared, 20000);
  const uint32_t root = KvRoot(f_);
  const int depth = KvDepth(f_);
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;

  // An entry of an upper key block raised halfway to the next: the keys between its old and new
  // value go down to the block before.
  bool damaged = false;
  for (const TreeBlock& t : Tree(path_, root, depth, 4, 128)) {
    if (t.level != 2 || t.children.size() < 3) continue;
    const std::vector<uint8_t> b = ReadBlock(path_, t.address, 128);
    const uint32_t from = Get32(b.data() + kHeadSize + 8), to = Get32(b.data() + kHeadSize + 16);
    ASSERT_TRUE(Patch32(path_, AddressOffset(t.address) + kHeadSize + 8, from + (to - from) / 2));
    damaged = true;
    break;
  }
  ASSERT_TRUE(damaged);
  f_ = db_open(path_.c_str());
  ASSERT_NE(f_, nullptr);
  compared = 0;
  ASSERT_NO_FATAL_FAILURE(walk());
  for (int i = 0; i < 2000; ++i) ASSERT_NO_FATAL_FAILURE(same(rng() % 12010));
  EXPECT_GT(compared, 10000);
}

// An update may stand for several: the change counter rises by as many.
TEST_F(KorvaRecords, AnUpdateRaisesTheCounterByTheChangesItStandsFor) {
  Make();
  auto counter = [&] {
    const std::vector<uint8_t> h = ReadAt(path_, 0, 16);
    return uint32_t(Get16(h.data() + kHdrCounterHigh)) << 16 | Get16(h.data() + kHdrCounter);
  };
  ASSERT_EQ(Insert(1, 40), 0);
  const uint32_t before = counter();
  const std::string same = Record(1, 4, 40, 1), longer = Record(1, 4, 60, 2);
  ASSERT_EQ(db_update(f_, same.data(), int16_t(same.size()), 5), 0);
  EXPECT_EQ(counter(), before + 5);
  ASSERT_EQ(db_update(f_, same.data(), int16_t(same.size())), 0);
  EXPECT_EQ(counter(), before + 6);
  // A change of length is a deletion and an insert, each counted.
  ASSERT_EQ(db_update(f_, longer.data(), int16_t(longer.size()), 3), 0);
  EXPECT_EQ(counter(), before + 12);
  EXPECT_EQ(Read(1), longer);
}

// A record that changes length and still fits its block is rewritten where it stands, first, last
// or between others of the block, growing up to the slack an insert leaves and shrinking; the
// records after it move, the block's free bytes follow, and no block is added or taken away.
TEST_F(KorvaRecords, AChangeOfLengthThatFitsStaysInItsBlock) {
  Make(128, 256);
  for (uint32_t n = 1; n <= 30; ++n) ASSERT_EQ(Insert(n, 20), 0);
  const std::vector<std::pair<int, int>> before = Blocks();
  ASSERT_GE(before.size(), 3u);
  std::map<uint32_t, std::string> want;
  for (uint32_t n = 1; n <= 30; ++n) want[n] = Record(n, 4, 20);
  // Every record once longer then shorter, in key order, within the room its block has: the
  // changes never outgrow a block, so its count stays and only its free bytes move.
  for (uint32_t n = 1; n <= 30; ++n) {
    for (int len : {31, 9}) {
      const std::string r = Record(n, 4, len, len);
      ASSERT_EQ(db_update(f_, r.data(), int16_t(len)), 0) << n;
      want[n] = r;
    }
  }
  const std::vector<std::pair<int, int>> after = Blocks();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first) << i;
    EXPECT_EQ(after[i].second, before[i].second + 11 * (before[i].first - (i == 0))) << i;
  }
  for (const auto& [n, r] : want) EXPECT_EQ(Read(n), r) << n;
  ASSERT_EQ(db_close(f_), 0);
  f_ = nullptr;
  EXPECT_EQ(db_check(path_.c_str()), 30);
}

// Reads whose key blocks are damaged go among the data blocks that a walk of the disk found. In a
// held run the disk is behind memory: a block the walk found for one key may since have been
// emptied and given to another, whose records must not be taken for the first key's.
TEST(KorvaRecordsPastDamage, ABlockGivenToAnotherKeyInTheRunIsNotReadAsTheKeys) {
  TempDir dir;
  const std::string path = dir.File("keys.kvr");
  const int16_t keys[] = {2, 4, 4};
  ASSERT_EQ(db_create_keys(path.c_str(), 512, 512, keys), 0);
  KorvaFile* f = db_open(path.c_str());
  ASSERT_NE(f, nullptr);
  auto insert = [&](uint32_t n, int tag) {
    const std::string r = Record(n, 4, 100, tag);
    return db_insert(f, r.data(), int16_t(r.size()));
  };
  ASSERT_EQ(db_select_key(f, 1), 0);
  ASSERT_EQ(db_hold(f), 0);
  for (uint32_t n = 1; n <= 600; ++n) ASSERT_EQ(insert(10 * n, 1), 0);
  ASSERT_EQ(db_release(f), 0);
  ASSERT_EQ(db_close(f), 0);

  // Key 1's first leaf key block garbled; the first data block under its second leaf is X.
  const std::vector<uint8_t> h = ReadAt(path, 0, 1024);
  std::vector<TreeBlock> leaves;
  for (const TreeBlock& t : Tree(path, Get32(h.data() + kKtDescriptors + kDescRoot), Get16(h.data() + kKtDescriptors + kDescDepth), 4, 512))
    if (t.level == 1) leaves.push_back(t);
  ASSERT_GE(leaves.size(), 2u);
  const std::vector<uint8_t> x = ReadBlock(path, leaves[1].children[0], 512);
  std::vector<uint32_t> inX;
  for (int i = 0, off = kHeadSize; i < Get16(x.data() + kBlkCount); ++i, off += 2 + Get16(x.data() + off))
    inX.push_back(Get32(x.data() + off + 2));
  std::vector<uint8_t> junk(512);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(0x5A ^ (i * 7));
  ASSERT_TRUE(WriteAt(path, AddressOffset(leaves[0].address), junk));

  f = db_open(path.c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(db_hold(f), 0);
  // X emptied and freed, then taken by key 2's splits, all in memory.
  ASSERT_EQ(db_select_key(f, 1), 0);
  for (const uint32_t k : inX) ASSERT_EQ(db_delete(f, Key(k, 4).data()), 0) << k;
  ASSERT_EQ(db_select_key(f, 2), 0);
  for (uint32_t n = 1; n <= 12; ++n) ASSERT_EQ(insert(900000 + n, 2), 0);
  // A seek under the garbled leaf, going on past the damage as a listing does, meets key 1's
  // first record above X's.
  ASSERT_EQ(db_select_key(f, 1), 0);
  char buffer[1024];
  std::string from = Key(inX.front() - 5, 4), bound(4, '\0');
  int16_t got = -1;
  for (int step = 0; step < 10 && (got = db_seek(f, from.data(), buffer)) < 0; ++step) {
    ASSERT_EQ(db_errdetail, kvInconsistent);
    ASSERT_EQ(db_leaf_bound(f, from.data(), bound.data()), 0);
    from = bound;
  }
  EXPECT_EQ(std::string(buffer, size_t(std::max<int16_t>(got, 0))), Record(inX.back() + 10, 4, 100, 1));
  EXPECT_EQ(db_release(f), 0);
  EXPECT_EQ(db_close(f), 0);
}

namespace {

// A file of two keys whose first key's top key block is garbled, so that every read of that key
// goes on among the data blocks a walk of the disk finds: key 1 has 4-byte keys and 600 records
// of 100 bytes, key 2 has 100-byte keys and 1500 records that fill most of the file.
class KorvaPastDamage : public ::testing::Test {
 protected:
  static constexpr int kBlock = 512, kKeyBlock = 1024, kRecords = 600;

  void SetUp() override {
    path_ = dir_.File("past.kvr");
    const int16_t keys[] = {2, 4, 100};
    ASSERT_EQ(db_create_keys(path_.c_str(), kKeyBlock, kBlock, keys), 0);
    f_ = db_open(path_.c_str());
    ASSERT_NE(f_, nullptr);
    ASSERT_EQ(db_hold(f_), 0);
    for (int key = 1; key <= 2; ++key) {
      ASSERT_EQ(db_select_key(f_, key), 0);
      for (uint32_t n = 1; n <= (key == 1 ? kRecords : 1500); ++n) {
        const std::string r = key == 1 ? Record(10 * n, 4, 100) : Record(n, 100, 110);
        ASSERT_EQ(db_insert(f_, r.data(), int16_t(r.size())), 0);
      }
    }
    ASSERT_EQ(db_release(f_), 0);
    ASSERT_EQ(db_close(f_), 0);
    const std::vector<uint8_t> h = ReadAt(path_, 0, 1024);
    std::vector<uint8_t> junk(kKeyBlock);
    for (size_t i = 0; i < junk.size(); ++i) junk[i] = uint8_t(0x5A ^ (i * 7));
    ASSERT_TRUE(WriteAt(path_, Get32(h.data() + kKtDescriptors + kDescRoot), junk));
    f_ = db_open(path_.c_str());
    ASSERT_NE(f_, nullptr);
    ASSERT_EQ(db_select_key(f_, 1), 0);
  }
  void TearDown() override {
    if (f_) {
      EXPECT_EQ(db_close(f_), 0);
    }
  }

  // The data blocks of key k on disk, in file order.
  std::vector<uint32_t> DataBlocks(int k) const {
    const std::vector<uint8_t> bytes = ReadBytes(path_);
    std::vector<uint32_t> out;
    for (size_t a = 1024 + 2 * kKeyBlock; a + kBlock <= bytes.size();) {
      const uint8_t* b = bytes.data() + a;
      const int kind = Get16(b);
      if (kind == kKindData && Get16(b + kBlkModified) == k) out.push_back(uint32_t(a));
      a += (kind >= 1 && kind <= kMaxDepth) || kind == kKindDataList || kind == kKindKeyList ? kKeyBlock : kBlock;
    }
    return out;
  }
  // The keys (as numbers) of key 1's records, read as a listing reads them: where a step meets
  // damage, on from the first key of the next sound block.
  std::vector<uint32_t> List() {
    std::vector<uint32_t> got;
    char buffer[1024];
    std::string from(4, '\0'), bound(4, '\0');
    int16_t len = db_first(f_, buffer);
    for (int guard = 0; guard < 10 * kRecords; ++guard) {
      if (len >= 0) {
        got.push_back(Get32(reinterpret_cast<const uint8_t*>(buffer)));
        from.assign(buffer, 4);
        len = db_next_pos(f_, buffer);
      } else if (db_errclass == kvClassEngine && db_errdetail == kvInconsistent && db_leaf_bound(f_, from.data(), bound.data()) == 0) {
        from = bound;
        len = db_seek(f_, from.data(), buffer);
      } else {
        break;
      }
    }
    return got;
  }
  // Bytes the handle keeps of what the walks of the disk found.
  size_t Kept() const {
    size_t bytes = f_->scan.capacity() * sizeof(KorvaFile::Scanned);
    for (const KorvaFile::Scanned& s : f_->scan) bytes += s.addresses.capacity() * 4 + s.firsts.capacity();
    return bytes;
  }
  std::vector<uint32_t> All() const {
    std::vector<uint32_t> all;
    for (uint32_t n = 1; n <= kRecords; ++n) all.push_back(10 * n);
    return all;
  }

  TempDir dir_;
  std::string path_;
  KorvaFile* f_ = nullptr;
};

}  // namespace

// What a read past damage keeps is an address and a first key for each data block of the key it
// reads, the blocks of other keys not at all, and nothing once the file has changed.
TEST_F(KorvaPastDamage, ReadsKeepLittleOfTheWalkAndNothingOnceTheFileChanges) {
  EXPECT_EQ(List(), All());
  const size_t blocks = DataBlocks(1).size();
  EXPECT_GT(Kept(), blocks * 4);
  EXPECT_LE(Kept(), (kMaxKeys + 1) * sizeof(KorvaFile::Scanned) + blocks * (4 + 4));
  ASSERT_EQ(db_select_key(f_, 2), 0);
  const std::string r = Record(5000, 100, 110);
  ASSERT_EQ(db_insert(f_, r.data(), int16_t(r.size())), 0);
  EXPECT_EQ(Kept(), 0u);
  ASSERT_EQ(db_select_key(f_, 1), 0);
  EXPECT_EQ(List(), All());
}

// The walk of the disk that a read past damage makes stops when asked to, as the other long
// passes do, and the read then fails as damaged rather than answering from part of the file; the
// next read, no longer stopped, walks it whole.
TEST_F(KorvaPastDamage, AStoppedWalkFailsItsReadAsDamaged) {
  static int asked;
  const struct {
    const char* what;
    ProgressHook hook;
    int stop;
  } cases[] = {
      {"the progress hook says stop", [](int) { return ++asked, -1; }, 0},
      {"the stop request is raised", nullptr, 1},
  };
  char buffer[1024];
  const std::string from = Key(3005, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    asked = 0;
    progress_hook = c.hook;
    walk_stop = c.stop;
    EXPECT_EQ(db_seek(f_, from.data(), buffer), -1);
    EXPECT_EQ(db_errdetail, kvInconsistent);
    EXPECT_EQ(db_read(f_, Key(3010, 4).data(), buffer), -1);
    EXPECT_EQ(db_errdetail, kvInconsistent);
    std::string bound(4, '\0');
    EXPECT_EQ(db_leaf_bound(f_, from.data(), bound.data()), -1);
    EXPECT_EQ(db_errdetail, kvInconsistent);
    EXPECT_EQ(asked, c.hook ? 3 : 0);  // once each, at the walk's first step
    progress_hook = nullptr;
    walk_stop = 0;
    EXPECT_EQ(db_seek(f_, from.data(), buffer), 100);
    EXPECT_EQ(std::string(buffer, 100), Record(3010, 4, 100));
    // A handle of its own for the next case: the record read last would lead its reads.
    ASSERT_EQ(db_close(f_), 0);
    f_ = db_open(path_.c_str());
    ASSERT_NE(f_, nullptr);
    ASSERT_EQ(db_select_key(f_, 1), 0);
  }
  // The salvage's walk stops alike.
  walk_stop = 1;
  EXPECT_EQ(db_salvage(path_.c_str(), dir_.File("salvaged.kvr").c_str(), 0, 0), -1);
  EXPECT_EQ(db_errdetail, kvInconsistent);
  walk_stop = 0;
}

// Bytes in the middle of the file that cannot be read (a failing sector) hide only the blocks
// they hold: a read past damage finds the records behind them, and the salvage keeps them, and
// the records of those blocks that the bytes do not cover.
TEST_F(KorvaPastDamage, UnreadableBytesHideOnlyTheBlocksTheyHold) {
  const std::vector<uint32_t> blocks = DataBlocks(1);
  ASSERT_GT(blocks.size(), 20u);
  struct Unreadable {
    std::string path;
    uint32_t from, to;
  } bad{path_, blocks[blocks.size() / 2] + 128, blocks[blocks.size() / 2] + 128 + 2048};
  const std::vector<uint8_t> bytes = ReadBytes(path_);
  std::set<uint32_t> lost;  // key 1's records in the blocks that the stretch touches
  int lostOfKey2 = 0;       // and how many of key 2's records it covers
  int keptOfKey1 = 0;       // key 1's records there that it does not cover
  for (int k = 1; k <= 2; ++k)
    for (const uint32_t a : DataBlocks(k)) {
      if (a + kBlock <= bad.from || a >= bad.to) continue;
      const uint8_t* b = &bytes[a];
      for (int i = 0, off = kHeadSize; i < Get16(b + kBlkCount); ++i, off += 2 + Get16(b + off)) {
        if (off == kHeadSize && Get32(b + kDatPre) == 0) continue;  // the sentinel
        const bool covered = a + uint32_t(off) < bad.to && a + uint32_t(off + 2 + Get16(b + off)) > bad.from;
        if (k == 1)
          lost.insert(Get32(b + off + 2));
        else if (covered)
          ++lostOfKey2;
        if (k == 1 && !covered) ++keptOfKey1;
      }
    }
  ASSERT_FALSE(lost.empty());
  db_io_hook(
      [](const KorvaRequest* r, void* context) {
        const auto* u = static_cast<const Unreadable*>(context);
        return r->code == kReqRead && r->path == u->path && r->address < u->to && r->address + uint32_t(r->length) > u->from
                   ? EIO
                   : 0;
      },
      &bad);
  // Each record of key 1, sought on its own as a look-up does.
  char buffer[1024];
  std::set<uint32_t> read, readable;
  for (const uint32_t n : All()) {
    if (db_read(f_, Key(n, 4).data(), buffer) == 100) read.insert(n);
    if (!lost.count(n)) readable.insert(n);
  }
  EXPECT_EQ(read, readable);
  const std::string salvaged = dir_.File("salvaged.kvr");
  EXPECT_EQ(db_salvage(path_.c_str(), salvaged.c_str(), 0, 0), kRecords - int(lost.size()) + keptOfKey1 + 1500 - lostOfKey2);
  db_io_hook(nullptr, nullptr);
}

// A run that places blocks at the end and gives them back before it ends never writes them. Each
// header that goes to the disk names only bytes its files already hold: the file the end address
// lies in, and the file whose limit the run crossed (a sparse file stands in for its 2 GB). A disk
// that refuses to make a file longer fails the run before its header is written.
TEST(KorvaRecordsEnd, HeadersNameOnlyBytesTheFilesHold) {
  struct Watch {
    std::string path;
    uint64_t mainFile;  // how long the main file must be once the end lies past its limit
    bool refuse;        // fail every request to make a file longer
    int headers = 0, short_ = 0, refused = 0;
  };
  const struct {
    const char* what;
    uint32_t end;       // the end address the file is given before the run, 0: as made
    uint64_t mainFile;
    bool refuse;
  } cases[] = {
      {"in the main file", 0, 0, false},
      // Blocks of 512 bytes from 0x7FFEF900: the fourth crosses the limit and ends at 0x7FFF0100.
      {"across the main file's limit", 0x7FFEF900, 0x7FFF0100, false},
      {"a disk that will not make the file longer", 0, 0, true},
      {"a disk that will not make the files longer", 0x7FFEF900, 0x7FFF0100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string path = dir.File("end.kvr");
    ASSERT_EQ(db_create_one(path.c_str(), 0, 4, 512, 512), 0);
    if (c.end) {
      ASSERT_TRUE(Patch32(path, kHdrEnd, c.end));
      std::filesystem::resize_file(path, c.end);
    }
    const uint32_t before = Get32(ReadAt(path, kHdrEnd, 4).data());
    KorvaFile* f = db_open(path.c_str());
    ASSERT_NE(f, nullptr);
    auto insert = [&](uint32_t n) {
      const std::string r = Record(n, 4, 100);
      return db_insert(f, r.data(), int16_t(r.size()));
    };
    ASSERT_EQ(insert(1), 0);
    Watch watch{path, c.mainFile, c.refuse};
    db_io_hook(
        [](const KorvaRequest* r, void* context) {
          auto* w = static_cast<Watch*>(context);
          if (r->code == kReqExtend && w->refuse) return ++w->refused, ENOSPC;
          if (r->code != kReqWrite || r->address != 0 || r->path != w->path) return 0;
          const auto* bytes = r->iov_count ? static_cast<const uint8_t*>(r->iov[0].iov_base) : r->buffer;
          const uint32_t end = Get32(bytes + kHdrEnd);
          const int file = AddressFile(end);
          std::error_code e;
          const uint64_t main = std::filesystem::file_size(w->path, e);
          const uint64_t last = file ? std::filesystem::file_size(ExtensionName(w->path, file), e) : main;
          ++w->headers;
          if (e || last < AddressOffset(end) || (file && main < w->mainFile)) ++w->short_;
          return 0;
        },
        &watch);
    ASSERT_EQ(db_hold(f), 0);
    bool ran = true;
    for (uint32_t n = 2; n <= 200 && ran; ++n) ran = insert(n) == 0;
    for (uint32_t n = 200; n >= 2 && ran; --n) ran = db_delete(f, Key(n, 4).data()) == 0;
    ran = db_release(f) == 0 && ran;
    db_io_hook(nullptr, nullptr);
    db_close(f);

    EXPECT_EQ(watch.short_, 0);
    EXPECT_EQ(ran, !c.refuse);
    EXPECT_EQ(watch.refused > 0, c.refuse);
    const uint32_t end = Get32(ReadAt(path, kHdrEnd, 4).data());
    if (c.refuse) {
      EXPECT_EQ(end, before);
    } else {
      EXPECT_GT(watch.headers, 0);
    }
    const int endFile = AddressFile(end);
    EXPECT_GE(std::filesystem::file_size(endFile ? ExtensionName(path, endFile) : path), AddressOffset(end));
    if (endFile) EXPECT_GE(std::filesystem::file_size(path), c.mainFile);
    EXPECT_EQ(db_check(path.c_str()), 1);
  }
}
