// The files a table leaves behind: what deleting it removes, what making a table under its name
// finds, and what a reader that may not write does with the journal of a run a killed writer left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "store/CondOp.h"
#include "store/KorvaCore.h"
#include "store/KvRecord.h"
#include "tests/store/KvRecordTestSupport.h"
#include "tests/support/ForkAlone.h"

namespace {

std::set<std::string> Values(const std::string& path) {
  std::set<std::string> out;
  CKvRecord t;
  t.SetFileName(path);
  if (t.Open() < 0) return {"<does not open>"};
  t.AddCond("__REC__ID__", COND_GRT_EQL, "1");
  t.AddCondEnd();
  for (CKvrValueList v; t.GetRec(v); v.Clear()) out.insert(v.GetAt(1)->GetText());
  return out;
}

bool Insert(CKvRecord& t, const AnsiString& value) {
  TStringList names, texts;
  names.Add("v");
  texts.Add(value);
  return t.Insert(names, texts);
}

void MakeTable(const std::string& path, std::initializer_list<const char*> values) {
  CKvRecord t;
  t.SetFileName(path);
  ASSERT_TRUE(t.AddColumn("v", kvrString, 20));
  for (const char* v : values) ASSERT_TRUE(Insert(t, v));
  t.Close();
}

bool JournalHoldsARun(const std::string& table) {
  const std::string bytes = ReadFileBytes(KvJournalPath(table));
  return bytes.size() > 64 && bytes.compare(0, 8, "CWJRNL01") == 0;
}

// A writer killed in the middle of a run that adds many values: the table file holds part of the
// run and its journal the blocks as they were.
void KillWriterInARun(const std::string& path) {
  const pid_t pid = ForkAlone();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    static std::string table;
    table = path;
    // Killed at the first block written after the header: the header is the run's and so may be
    // some of the blocks.
    static bool headerWritten = false;
    db_io_hook(
        [](const KorvaRequest* r, void*) -> int {
          if (r->code != kReqWrite || r->path != table) return 0;
          if (headerWritten) ::raise(SIGKILL);
          headerWritten = r->address == 0;
          return 0;
        },
        nullptr);
    CKvRecord t;
    t.SetFileName(path);
    if (t.Open() < 0 || !t.File()->Hold()) ::_exit(1);
    for (int i = 0; i < 400; ++i)
      if (!Insert(t, Format("run %03d", i))) ::_exit(2);
    t.File()->Release();
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << WEXITSTATUS(status);
  ASSERT_TRUE(JournalHoldsARun(path));
}

// Opens the table file read-only, as for a user who may not write it.
struct ReadOnlyOpening {
  explicit ReadOnlyOpening(const std::string& path) {
    table = path;
    db_io_hook(
        [](const KorvaRequest* r, void*) -> int {
          return r->code == kReqOpen && r->mode == kOpenReadWrite && r->path == table ? EACCES : 0;
        },
        nullptr);
  }
  ~ReadOnlyOpening() { db_io_hook(nullptr, nullptr); }
  static std::string table;
};
std::string ReadOnlyOpening::table;

class LogShown {
 public:
  LogShown() {
    FormLog = new TFormLog(Application);
    FormLog->Show();
  }
  ~LogShown() { delete FormLog; }
  std::string Text() const {
    std::string all;
    for (int i = 0; i < FormLog->RichEdit1->Lines()->Count(); ++i) all += SjisToUtf8((*FormLog->RichEdit1->Lines())[i]) + "\n";
    return all;
  }
};

}  // namespace

// Deleting removes the table's extension files and the journal of its killed run with it, so a
// table made later under the name neither sees their blocks nor has the old run put back on it.
TEST(KvRecordLeftovers, DeletingATableRemovesAllOfItsFiles) {
  TempDir dir;
  const std::string path = dir.File("t.kv");
  MakeTable(path, {"old a", "old b"});
  KillWriterInARun(path);
  for (int n : {1, 2}) WriteFileBytes(CKorva::ExtensionFileName(path, n), std::string(4096, char(0x5A)));
  {
    std::unique_ptr<CKvRecord> t(CreateKvRecord(path));
    EXPECT_TRUE(t->DelFile());
  }
  for (const std::string& f : {path, CKorva::ExtensionFileName(path, 1), CKorva::ExtensionFileName(path, 2),
                               CKorva::JournalFileName(path)})
    EXPECT_FALSE(std::filesystem::exists(f)) << f;

  MakeTable(path, {"new"});
  EXPECT_EQ(Values(path), (std::set<std::string>{"new"}));
  EXPECT_GE(CKorva::Check(path), 0);
  std::unique_ptr<CKvRecord> gone(CreateKvRecord(dir.File("none.kv")));
  EXPECT_FALSE(gone->DelFile());
}

// Files of another table found where a table is made are removed first, and the log names each;
// one that cannot be removed stops the making.
TEST(KvRecordLeftovers, MakingATableClearsWhatAnotherLeft) {
  TempDir dir;
  LogShown log;
  const std::string path = dir.File("t.kv");
  MakeTable(path, {"old"});
  KillWriterInARun(path);
  ASSERT_TRUE(DeleteFile(path));  // deleted by hand, its other files forgotten
  const std::string ext1 = CKorva::ExtensionFileName(path, 1), journal = CKorva::JournalFileName(path);
  WriteFileBytes(ext1, std::string(2048, char(0x5A)));

  MakeTable(path, {"new"});
  EXPECT_FALSE(std::filesystem::exists(ext1));
  EXPECT_FALSE(JournalHoldsARun(path));
  EXPECT_EQ(Values(path), (std::set<std::string>{"new"}));
  const std::string text = log.Text();
  EXPECT_NE(text.find(ext1 + " を削除しました"), std::string::npos) << text;
  EXPECT_NE(text.find(journal + " を削除しました"), std::string::npos) << text;

  // A copy's target is made the same way.
  WriteFileBytes(CKorva::ExtensionFileName(dir.File("c.kv"), 1), "stale");
  EXPECT_GE(CKorva::Copy(path, dir.File("c.kv"), 0, 0), 0);
  EXPECT_FALSE(std::filesystem::exists(CKorva::ExtensionFileName(dir.File("c.kv"), 1)));

  const std::string other = dir.File("u.kv");
  ASSERT_TRUE(std::filesystem::create_directory(CKorva::ExtensionFileName(other, 1)));
  WriteFileBytes(CKorva::ExtensionFileName(other, 1) + "/inside", "x");
  CKvRecord u;
  u.SetFileName(other);
  MessageCatcher messages;
  EXPECT_FALSE(u.AddColumn("v", kvrString, 20));
  EXPECT_FALSE(std::filesystem::exists(other));
  EXPECT_NE(log.Text().find(other + " の前のファイルが残したファイルを削除できない"), std::string::npos) << log.Text();
}

// A reader that may not write finds a killed writer's run: it refuses with a message that says
// why, rather than read the half-written blocks; once a writer has opened the table and put the
// run back, it reads the table as it was before that run.
TEST(KvRecordLeftovers, ReadOnlyReaderRefusesAnUnfinishedRun) {
  TempDir dir;
  const std::string path = dir.File("t.kv");
  MakeTable(path, {"a", "b", "c"});
  KillWriterInARun(path);
  {
    ReadOnlyOpening readOnly(path);
    MessageCatcher messages;
    CKvRecord t;
    t.SetFileName(path);
    EXPECT_LT(t.Open(), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    const std::string text = SjisToUtf8(messages.texts[0]);
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find("終わっていない更新が残っている"), std::string::npos) << text;
    EXPECT_TRUE(JournalHoldsARun(path));
  }
  EXPECT_EQ(Values(path), (std::set<std::string>{"a", "b", "c"}));  // a writer puts the run back
  ReadOnlyOpening readOnly(path);
  CKvRecord t;
  t.SetFileName(path);
  ASSERT_GE(t.Open(), 0);
  EXPECT_TRUE(t.File()->Hold());
  t.File()->Release();
  t.Close();
  EXPECT_EQ(Values(path), (std::set<std::string>{"a", "b", "c"}));
}
