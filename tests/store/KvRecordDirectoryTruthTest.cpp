// The directory of a crowded group's string values answers only for the file it was built from:
// after a run that fails on a disk refusing every write, and after another file takes the table's
// name while an object of it is open, every text the file holds is found once, with its use
// count, by the object and by the next object of the file; importing the texts again stores none
// of them a second time, and the data check finds the table sound. A LIKE prefix found through
// the order of a group's texts finds what a plain filter of the records finds, after every step
// of a seeded life of the table.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/LogForm.h"
#include "store/CondOp.h"
#include "store/KorvaCore.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

constexpr int kRecords = 3000;

// Texts of one crowded group: their first 14 bytes are the same.
AnsiString GroupText(int i) { return Format("shared-prefix-%04d", i); }

// Every write and sync refused as a failing or full disk refuses it, while it lives.
struct RefusingDisk {
  RefusingDisk() {
    db_io_hook([](const KorvaRequest* r, void*) { return r->code == kReqWrite || r->code == kReqSync ? EIO : 0; },
               nullptr);
  }
  ~RefusingDisk() { db_io_hook(nullptr, nullptr); }
};

// One record a text, imported in one held run; the ids in the order of the texts.
std::vector<uint32_t> Import(CKvRecord& t, const std::vector<AnsiString>& texts) {
  std::vector<uint32_t> ids;
  TStringList names;
  names.Add("s");
  EXPECT_TRUE(t.File()->Hold());
  for (const AnsiString& text : texts) {
    TStringList values;
    values.Add(text);
    unsigned id = 0;
    EXPECT_TRUE(t.InsertEx(names, values, &id, 0)) << text;
    ids.push_back(id);
  }
  EXPECT_TRUE(t.File()->Release());
  return ids;
}

std::vector<AnsiString> GroupTexts(int first, int n) {
  std::vector<AnsiString> texts;
  for (int i = first; i < first + n; ++i) texts.push_back(GroupText(i));
  return texts;
}

// The records a LIKE of the prefix on column s finds, each checked to begin with it.
int LikeFinds(CKvRecord& t, const AnsiString& prefix) {
  t.ClearCond();
  t.AddCond("s", COND_LIKE, prefix + "%");
  t.AddCondEnd();
  int found = 0;
  CKvrValueList values;
  while (t.GetRec(values)) found += values.GetAt(1)->GetText().starts_with(prefix);
  t.ClearCond();
  return found;
}

// The records an equality on column s finds, each checked to hold the text.
int Equal(CKvRecord& t, const AnsiString& text) { return RecordsHolding(t, "s", text); }

// The use count of text's string value, 0 when the table has none.
unsigned UseCount(CKvRecord& t, const AnsiString& text) { return UseCountOf(t, "s", text); }

// Each text held by one record: found once by an equality, its use count 1. Reports how many
// texts are answered wrongly, and the first of them.
void ExpectEachOnce(CKvRecord& t, const std::vector<AnsiString>& texts, const char* who) {
  int wrong = 0;
  std::string first;
  for (const AnsiString& text : texts) {
    const int found = Equal(t, text);
    const unsigned count = UseCount(t, text);
    if (found == 1 && count == 1) continue;
    if (wrong++ == 0) first = Format("%s: %d found, use count %u", text.c_str(), found, count).c_str();
  }
  EXPECT_EQ(wrong, 0) << who << " answers wrongly for " << wrong << " of " << texts.size() << " texts, first " << first;
}

// The texts imported again by the next object of the file: each string value is met again (use
// count 2), none made a second time, and the data check finds the table sound.
void ExpectImportedOnceMore(const AnsiString& path, const std::vector<AnsiString>& texts) {
  CKvRecord next;
  next.SetFileName(path);
  ASSERT_EQ(next.Open(), 0);
  Import(next, texts);
  int twice = 0;
  for (const AnsiString& text : texts) twice += UseCount(next, text) != 2;
  EXPECT_EQ(twice, 0) << "texts imported again without their string value met: " << twice << " of " << texts.size();
  next.Close();
  KvrTableCheck check;
  EXPECT_GE(KvrCheckTableFile(path, &check), 0);
  EXPECT_TRUE(check.Sound()) << "orphan values " << check.orphanValues << ", wrong counts " << check.wrongCounts
                             << ", missing entries " << check.missingEntries << ", extra entries " << check.extraEntries;
}

// The whole check of a table whose texts each record holds once, after the first object closed.
void ExpectTrueAnswers(const AnsiString& path, const std::vector<AnsiString>& texts) {
  {
    CKvRecord next;
    next.SetFileName(path);
    ASSERT_EQ(next.Open(), 0);
    ExpectEachOnce(next, texts, "next object");
  }
  ExpectImportedOnceMore(path, texts);
}

// ---- Runs that fail ---------------------------------------------------------------------------

// An operation that removes the last records of some texts, tried while the disk refuses every
// write: its answer, and the texts (by number) whose values it would have deleted or changed.
struct FailedRun {
  const char* name;
  std::function<bool(CKvRecord& t, const std::vector<uint32_t>& ids)> run;
  std::vector<int> texts;
};
void PrintTo(const FailedRun& c, std::ostream* os) { *os << c.name; }

class KvRecordDirectoryAfterAFailedRun : public testing::TestWithParam<FailedRun> {};

TEST_P(KvRecordDirectoryAfterAFailedRun, KeepsEveryTextTheFileHolds) {
  TableFixture f({{"s", kvrString, 40, 0}});
  const std::vector<uint32_t> ids = Import(f.table, GroupTexts(0, kRecords));
  ASSERT_EQ(ids.size(), size_t(kRecords));
  std::vector<AnsiString> touched;
  for (int i : GetParam().texts) touched.push_back(GroupText(i));
  ExpectEachOnce(f.table, touched, "before");
  const auto before = f.All();
  MessageCatcher box;
  {
    const RefusingDisk disk;
    EXPECT_FALSE(GetParam().run(f.table, ids));
  }
  ASSERT_EQ(f.All(), before) << "the file is as it was";
  ExpectEachOnce(f.table, touched, "same object");
  f.table.Close();
  ExpectTrueAnswers(f.table.FileName(), touched);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, KvRecordDirectoryAfterAFailedRun,
    testing::Values(
        FailedRun{"DelRecById", [](CKvRecord& t, const std::vector<uint32_t>& ids) { return t.DelRecById(UIntToStr(ids[1200])); },
                  {1200}},
        FailedRun{"HeldDeletesWhoseReleaseFails",
                  [](CKvRecord& t, const std::vector<uint32_t>& ids) {
                    if (!t.File()->Hold()) return false;
                    bool ok = true;
                    for (int i : {7, 1500, 2999}) ok = t.DelRecById(UIntToStr(ids[size_t(i)])) && ok;
                    return t.File()->Release() && ok;
                  },
                  {7, 1500, 2999}},
        FailedRun{"ChgRecByIdToATextThere",
                  [](CKvRecord& t, const std::vector<uint32_t>& ids) { return t.ChgRecById(UIntToStr(ids[400]), 1, GroupText(401)); },
                  {400, 401}},
        FailedRun{"DelRecByCond",
                  [](CKvRecord& t, const std::vector<uint32_t>&) {
                    t.ClearCond();
                    t.AddCond("s", COND_EQL, GroupText(2222));
                    t.AddCondEnd();
                    const bool ok = t.DelRecByCond();
                    t.ClearCond();
                    return ok;
                  },
                  {2222}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Another file at the table's name ---------------------------------------------------------

// What puts another file at the name of a table that an object has open: the texts the file at
// the name then holds, one record each.
struct Replacement {
  const char* name;
  std::function<std::vector<AnsiString>(TableFixture& f, const std::vector<uint32_t>& ids)> replace;
};
void PrintTo(const Replacement& c, std::ostream* os) { *os << c.name; }

class KvRecordDirectoryOfAReplacedFile : public testing::TestWithParam<Replacement> {};

TEST_P(KvRecordDirectoryOfAReplacedFile, IsNotHandedToTheNewFile) {
  TableFixture f({{"s", kvrString, 40, 0}});
  const std::vector<uint32_t> ids = Import(f.table, GroupTexts(0, kRecords));
  const std::vector<AnsiString> texts = GetParam().replace(f, ids);
  f.table.Close();  // leaves what it knows of the file it had open
  ExpectTrueAnswers(f.table.FileName(), texts);
}

INSTANTIATE_TEST_SUITE_P(
    Files, KvRecordDirectoryOfAReplacedFile,
    testing::Values(
        // Deleted and imported again under its name, with other texts of the group.
        Replacement{"MadeAnew",
                    [](TableFixture& f, const std::vector<uint32_t>&) {
                      CKvRecord other;
                      other.SetFileName(f.table.FileName());
                      EXPECT_TRUE(other.DelFile());
                      EXPECT_TRUE(other.AddColumn("s", kvrString, 40));
                      const std::vector<AnsiString> texts = GroupTexts(5000, kRecords);
                      Import(other, texts);
                      return texts;
                    }},
        // An older copy (a backup) put back: the texts deleted since it was taken are in it.
        Replacement{"OlderCopyPutBack", [](TableFixture& f, const std::vector<uint32_t>& ids) {
                      namespace fs = std::filesystem;
                      const std::string path = f.table.FileName().c_str(), copy = f.dir.File("copy.kv").c_str(),
                                        next = f.dir.File("next.kv").c_str();
                      fs::copy_file(path, copy);
                      fs::last_write_time(copy, fs::last_write_time(path));
                      std::vector<AnsiString> deleted;
                      for (int i : {3, 1000, 2500}) {
                        EXPECT_TRUE(f.table.DelRecById(UIntToStr(ids[size_t(i)])));
                        EXPECT_EQ(UseCount(f.table, GroupText(i)), 0u);
                        deleted.push_back(GroupText(i));
                      }
                      fs::copy_file(copy, next);
                      fs::last_write_time(next, fs::last_write_time(copy));
                      fs::rename(next, path);
                      return deleted;
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- LIKE prefixes against a plain model ------------------------------------------------------

// The texts of the model's table: Shift_JIS addresses of one town (its name takes the key's 14
// bytes), one site's URLs (with characters a pattern escapes) and a few of the site whose first 14
// bytes come next, and texts longer than the 200 bytes a string value keeps; each with pieces of
// its own after the shared part.
class ModelTexts {
 public:
  AnsiString Make(std::mt19937& random) const {
    const auto pick = [&](int n) { return int(random() % uint32_t(n)); };
    switch (pick(3)) {
      case 0: return town_ + streets_[size_t(pick(4))] + Format("%d", pick(400)) + (pick(4) == 0 ? block_ : AnsiString());
      case 1:
        // Now and then another site, whose first 14 bytes follow the first one's.
        if (pick(6) == 0) return Format("https://www.eyes.org/%d", pick(100));
        return Format("https://www.example.com/%s%d", pick(2) ? "blog/" : "it_ms/", pick(400)) + (pick(5) == 0 ? "%\\_x" : "");
      default: return AnsiString(150, 'L') + Format("%d", pick(60)) + AnsiString(size_t(40 + pick(30)), 'x');
    }
  }
  // A LIKE pattern of the first bytes of text (any count, a two-byte character cut or not) and
  // then "%": its "%", "_" and "\\" escaped, and with escape some other characters too.
  static AnsiString Prefix(std::mt19937& random, const AnsiString& text) {
    const size_t n = 1 + random() % text.size();
    const bool escape = random() % 3 == 0;
    AnsiString pattern;
    for (size_t i = 0; i < n; ++i) {
      const char c = text[i];
      if (c == '%' || c == '_' || c == '\\' || (escape && c >= 'a' && c <= 'z' && random() % 2 == 0)) pattern += '\\';
      pattern += c;
    }
    return pattern + "%";
  }

 private:
  AnsiString town_ = Utf8ToSjis("東京都千代田区"), block_ = Utf8ToSjis("番地");
  std::vector<AnsiString> streets_ = {Utf8ToSjis("丸の内"), Utf8ToSjis("大手町"), "1-", ""};
};

// A table of column s, its records as a plain map, and the steps of its life.
class LikeModel {
 public:
  LikeModel() : f_({{"s", kvrString, 40, 0}}) {}

  void Insert(int n) {
    ASSERT_TRUE(t().File()->Hold());
    for (int i = 0; i < n; ++i) Add(t(), texts_.Make(random_));
    ASSERT_TRUE(t().File()->Release());
  }
  // (Inside a run that is lost, each step may fail: the model is put back after it.)
  void Delete(int n, bool lost = false) {
    for (int i = 0; i < n && !live_.empty(); ++i) {
      const auto it = std::next(live_.begin(), std::ptrdiff_t(random_() % live_.size()));
      const bool done = t().DelRecById(UIntToStr(it->first));
      ASSERT_TRUE(done || lost);
      live_.erase(it);
    }
  }
  void Change(int n, bool lost = false) {
    for (int i = 0; i < n && !live_.empty(); ++i) {
      const auto it = std::next(live_.begin(), std::ptrdiff_t(random_() % live_.size()));
      const AnsiString text = texts_.Make(random_);
      const bool done = t().ChgRecById(UIntToStr(it->first), 1, text);
      ASSERT_TRUE(done || lost);
      it->second = text;
    }
  }
  // Inserts, deletes and changes in a held run that fails (the disk refuses its writes) or is
  // abandoned: the file is as it was, and so is the model.
  void LostRun(bool abandoned) {
    const auto before = live_;
    MessageCatcher box;
    {
      std::unique_ptr<RefusingDisk> disk(abandoned ? nullptr : new RefusingDisk);
      if (t().File()->Hold()) {
        for (int i = 0; i < 5; ++i) Add(t(), texts_.Make(random_), true);
        Delete(3, true);
        Change(3, true);
        if (abandoned)
          EXPECT_TRUE(t().AbandonRun());
        else
          EXPECT_FALSE(t().File()->Release());
      }
    }
    live_ = before;
  }
  // Another file at the table's name: made anew by another object with texts of its own, or an
  // older copy of the file put back; the table's object opens it again.
  void Replace(bool olderCopy) {
    namespace fs = std::filesystem;
    const std::string path = t().FileName().c_str(), copy = f_.dir.File("copy.kv").c_str();
    if (olderCopy) {
      fs::remove(copy);
      fs::copy_file(path, copy);
      fs::last_write_time(copy, fs::last_write_time(path));
      const auto before = live_;
      Delete(5);
      Change(5);
      Insert(5);
      t().Close();
      fs::rename(copy, path);
      live_ = before;
    } else {
      t().Close();
      CKvRecord other;
      other.SetFileName(path);
      ASSERT_TRUE(other.DelFile());
      ASSERT_TRUE(other.AddColumn("s", kvrString, 40));
      live_.clear();
      ASSERT_TRUE(other.File()->Hold());
      for (int i = 0; i < 60; ++i) Add(other, texts_.Make(random_));
      ASSERT_TRUE(other.File()->Release());
    }
    ASSERT_EQ(t().Open(), 0);
  }
  // Another object of the file writes beside the table's, which stays open.
  void OtherWriter() {
    CKvRecord other;
    other.SetFileName(t().FileName());
    ASSERT_EQ(other.Open(), 0);
    for (int i = 0; i < 3; ++i) Add(other, texts_.Make(random_));
  }

  // Prefixes of live texts (and of a text the table lacks) against the model, each as LIKE finds
  // it: every record whose text matches, once.
  void Check(int step, int patterns) {
    for (int p = 0; p < patterns && !live_.empty(); ++p) {
      const AnsiString& of = std::next(live_.begin(), std::ptrdiff_t(random_() % live_.size()))->second;
      const AnsiString pattern = ModelTexts::Prefix(random_, p == 0 ? of + "9" : of);
      CKvrValue b(kvrString);
      b.SetText(pattern.c_str());
      std::vector<uint32_t> want;
      for (const auto& [id, text] : live_) {
        CKvrValue a(kvrString);
        a.SetText(text.c_str());
        if (CKvrValue::Like(a, b)) want.push_back(id);
      }
      t().ClearCond();
      t().AddCond("s", COND_LIKE, pattern);
      t().AddCondEnd();
      std::vector<uint32_t> got;
      CKvrValueList values;
      while (t().GetRec(values)) got.push_back(values.GetAt(0)->GetUnsigned());
      t().ClearCond();
      std::sort(got.begin(), got.end());
      ASSERT_EQ(got, want) << "step " << step << ", LIKE '" << pattern << "' (" << pattern.size() - 1 << " bytes)";
    }
  }

 private:
  CKvRecord& t() { return f_.table; }
  void Add(CKvRecord& table, const AnsiString& text, bool lost = false) {
    TStringList names, values;
    names.Add("s");
    values.Add(text);
    unsigned id = 0;
    const bool done = table.InsertEx(names, values, &id, 0);
    ASSERT_TRUE(done || lost) << text;
    if (done) live_[id] = text;
  }

  TableFixture f_;
  ModelTexts texts_;
  std::mt19937 random_{2027};
  std::map<uint32_t, AnsiString> live_;  // record id -> text
};

// A seeded life of a table of crowded groups under a small budget, its groups moving into the
// store and back, its order of texts written and merged many times: inserts, deletes and changes
// alone and in held runs, runs that fail or are abandoned, another object writing beside it, the
// file replaced under it, the budget changed. After each step, LIKE prefixes of every length,
// those longer than the key's 14 bytes found from the order, find what a plain filter finds.
TEST(KvRecordDirectoryLike, PrefixesFindWhatAPlainFilterFinds) {
  ErrorQuiet = true;
  // Small blocks, so that the runs of the order have many, and each block many entries.
  KvrStringOrderBlocks(512);
  const size_t answered = KvrStringOrderRanges();
  {
    LikeModel m;
    std::mt19937 steps(77);
    m.Insert(400);
    for (int step = 0; step < 160 && !::testing::Test::HasFatalFailure(); ++step) {
      switch (steps() % 12) {
        case 0: case 1: case 2: m.Insert(1 + int(steps() % 40)); break;
        case 3: case 4: m.Delete(1 + int(steps() % 10)); break;
        case 5: case 6: m.Change(1 + int(steps() % 10)); break;
        case 7: m.LostRun(steps() % 2 == 0); break;
        case 8: if (steps() % 4 == 0) m.Replace(steps() % 2 == 0); break;
        case 9: m.OtherWriter(); break;
        default: KvrStringDirectoryBudget(steps() % 3 == 0 ? 0 : (size_t(32) << 10) << (steps() % 3)); break;
      }
      m.Check(step, 6);
    }
  }
  KvrStringDirectoryBudget(0);
  KvrStringOrderBlocks(0);
  ErrorQuiet = false;
  EXPECT_GT(KvrStringOrderRanges() - answered, 200u) << "LIKE prefixes answered from the order";
}

// A LIKE prefix that holds more of a group than a 96th of the budget takes in ids is walked, and one
// that holds fewer is answered from the order; both find every record whose text begins with it.
TEST(KvRecordDirectoryLike, ARangeOfMuchOfTheGroupIsWalked) {
  KvrStringDirectoryBudget(size_t(64) << 10);  // 682 ids
  KvrStringOrderBlocks(512);                    // (its merges take little of it)
  {
    TableFixture f({{"s", kvrString, 40, 0}});
    Import(f.table, GroupTexts(0, kRecords));
    // The prefix, the records it finds, and whether the order answers it.
    const std::tuple<const char*, int, bool> cases[] = {{"shared-prefix-1", 1000, false}, {"shared-prefix-12", 100, true},
                                                        {"shared-prefix-2", 1000, false}, {"shared-prefix-123", 10, true}};
    for (const auto& [prefix, want, ordered] : cases) {
      const size_t answered = KvrStringOrderRanges();
      EXPECT_EQ(LikeFinds(f.table, prefix), want) << prefix;
      EXPECT_EQ(KvrStringOrderRanges() - answered, ordered ? 1u : 0u) << prefix;
    }
  }
  KvrStringDirectoryBudget(0);
  KvrStringOrderBlocks(0);
}

// A group noted into many runs of the order: its runs merge as they grow, so that a LIKE prefix
// answered from the order reads a block or two of a few runs, not one of every run written.
TEST(KvRecordDirectoryLike, APrefixReadsFewRunsOfTheOrder) {
  KvrStringDirectoryBudget(size_t(512) << 10);  // runs of some hundreds of values
  KvrStringOrderBlocks(512);
  {
    TableFixture f({{"s", kvrString, 40, 0}});
    constexpr int kMany = 30000;
    Import(f.table, GroupTexts(0, kMany));
    const size_t answered = KvrStringOrderRanges(), read = KvrStringOrderBlocksRead();
    constexpr int kLookups = 40;
    for (int k = 0; k < kLookups; ++k) {
      // The value and the ten that begin with it.
      const AnsiString prefix = GroupText(1000 + 47 * k);
      EXPECT_EQ(LikeFinds(f.table, prefix), 11) << prefix;
    }
    EXPECT_EQ(KvrStringOrderRanges() - answered, size_t(kLookups));
    const double perLookup = double(KvrStringOrderBlocksRead() - read) / kLookups;
    EXPECT_LE(perLookup, 3.0) << "blocks of the order's runs read by a look-up";
  }
  KvrStringDirectoryBudget(0);
  KvrStringOrderBlocks(0);
}

// A budget too small for the index of a run of the order: the order goes and the group is walked,
// and the user is told nothing, since every folder takes the files.
TEST(KvRecordDirectoryLike, AnOrderWithoutRoomIsNotToldAsAFolderRefusing) {
  KvrStringDirectoryBudget(size_t(24) << 10);
  KvrStringOrderBlocks(512);
  {
    MessageCatcher told;
    TableFixture f({{"s", kvrString, 40, 0}});
    Import(f.table, GroupTexts(0, kRecords));
    EXPECT_TRUE(told.texts.empty()) << Show(told.Last());
    EXPECT_EQ(Equal(f.table, GroupText(1234)), 1);
  }
  KvrStringDirectoryBudget(0);
  KvrStringOrderBlocks(0);
}

}  // namespace
