// The directory of a crowded group's string values answers only for the file it was built from:
// after a run that fails on a disk refusing every write, and after another file takes the table's
// name while an object of it is open, every text the file holds is found once, with its use
// count, by the object and by the next object of the file; importing the texts again stores none
// of them a second time, and the data check finds the table sound.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

}  // namespace
