// The data check and repair, driven through its dialog as a user drives it: sound, damaged and
// re-indexed tables, the work files it leaves, failures part way and Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>

#include "folderdlgs/DataChkUnit.h"
#include "platform/FileSteps.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"
#include "platform/Timer.h"
#include "store/CondOp.h"
#include "store/KorvaCore.h"
#include "store/KorvaFormat.h"
#include "store/KvrSortedRuns.h"
#include "tests/folders/FolderTestSupport.h"
#include "tests/store/KvRecordTestSupport.h"

namespace {

// Every record's values of the table file (its id left out, since a rebuilt table numbers its
// records anew), sorted.
std::vector<std::string> ValuesOf(const std::string& file) {
  std::vector<std::string> out;
  CKvRecord t;
  t.SetFileName(file);
  if (t.Open() < 0) return out;
  t.AddCond("__REC__ID__", COND_GRT_EQL, "1");
  t.AddCondEnd();
  CKvrValueList values;
  while (t.GetRec(values)) {
    std::string row;
    for (int i = 1; i < values.Count(); ++i) row += values.GetAt(i)->GetText() + "|";
    out.push_back(row);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A table folder "t" over t.kvr holding records of Japanese texts and numbers.
struct CheckFixture {
  explicit CheckFixture(int records = 40) {
    table = tree.AddTable("t", {"name", "n:int"});
    for (int i = 0; i < records; ++i) tree.Insert("t", {{"name", SJ("山田ソ表") + IntToStr(i)}, {"n", IntToStr(i * 7)}});
    file = tree.dir.File("t.kvr");
  }
  std::string Work(const char* extension) const { return tree.dir.File(std::string("t") + extension); }
  std::vector<std::string> Values() const { return ValuesOf(file); }
  // The values of record i as the fixture made it.
  static std::string Row(int i) { return SJ("山田ソ表") + IntToStr(i) + "|" + IntToStr(i * 7) + "|"; }

  FolderTree tree;
  CRuleFolderTbl* table;
  std::string file;
};

// 16 bytes of 0xFF written at offset `from` of the data block that holds the fixture's records
// (the first of their key, where the file was made); the file's bytes after it.
std::string OverwriteBodyBlock(const std::string& file, int from) {
  using namespace korva;
  std::string bytes = ReadFileBytes(file);
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  const int kb = Get16(h + kHdrKeyBlock), db = Get16(h + kHdrDataBlock);
  const size_t at = size_t(kHeaderLarge + 2 * kb + (kvrKeyBody - 1) * (kb + db) + kb);
  EXPECT_LE(at + size_t(db), bytes.size());
  EXPECT_EQ(Get16(h + at + kBlkModified), kvrKeyBody);
  EXPECT_EQ(Get16(h + at + kBlkCount), 41);  // the sentinel and every record
  std::fill(bytes.begin() + std::ptrdiff_t(at) + from, bytes.begin() + std::ptrdiff_t(at) + from + 16, char(0xFF));
  WriteFileBytes(file, bytes);
  return bytes;
}

// A key block overwritten, as a faulty disk leaves it.
void OverwriteBodyRoot(const std::string& file) {
  using namespace korva;
  std::string bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), size_t(kHeaderLarge));
  const auto* h = reinterpret_cast<const uint8_t*>(bytes.data());
  const uint32_t root = Get32(h + kKtDescriptors + kDescSize * (kvrKeyBody - 1) + kDescRoot);
  const int kb = Get16(h + kHdrKeyBlock);
  ASSERT_LE(size_t(root) + size_t(kb), bytes.size());
  std::fill(bytes.begin() + root, bytes.begin() + root + kb, char(0xA5));
  WriteFileBytes(file, bytes);
}

struct CheckRun {
  bool optimize = false;
  bool index = false;
  bool confirm = true;
  std::function<void(TDataChkDlg*)> beforeStart;
  // What the user saw: the log before and after the run, and the state of the buttons.
  std::vector<std::string> shown, log, errors;
  bool startEnabled = false, startAfter = true, closeAfter = false, stopAfter = true, hookAfter = true;
  int steps = -1;
};

std::vector<std::string> Lines(TRichEdit* edit) {
  std::vector<std::string> out;
  for (int i = 0; i < edit->Lines()->Count(); ++i) out.push_back(SjisToUtf8((*edit->Lines())[i]));
  return out;
}

// Opens the dialog on folder as its opener does, starts one run and closes it.
void RunDialog(CRuleFolder* folder, CheckRun& run) {
  ModalHandlerScope scope([&](TForm* f) {
    if (auto* m = dynamic_cast<TCvMessageDlg*>(f)) {
      const bool question = SjisToUtf8(m->Label1->Caption()).find("よろしいですか") != std::string::npos;
      if (!question) run.errors.push_back(SjisToUtf8(m->Label1->Caption()));
      PressButton(m, question ? (run.confirm ? SJ("はい(&Y)") : SJ("いいえ(&N)")) : SJ("ＯＫ"));
      return;
    }
    auto* d = dynamic_cast<TDataChkDlg*>(f);
    ASSERT_NE(d, nullptr);
    run.shown = Lines(d->RichEdit1);
    run.startEnabled = d->OKBtn->Enabled();
    EXPECT_TRUE(d->RadioButton1->Checked());
    d->OptimizeChkBox->SetChecked(run.optimize);
    if (run.beforeStart) run.beforeStart(d);
    if (run.startEnabled) d->OKBtn->Click();
    run.log = Lines(d->RichEdit1);
    run.startAfter = d->OKBtn->Enabled();
    run.closeAfter = d->CancelBtn->Enabled();
    run.stopAfter = d->StopBtn->Enabled();
    run.hookAfter = progress_hook != nullptr;
    d->CancelBtn->Click();
  });
  auto* dialog = new TDataChkDlg(Application);
  dialog->IndexMode = run.index;
  ASSERT_TRUE(dialog->SetFolder(folder));
  EXPECT_EQ(DataChkDlg, dialog);
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  run.steps = dialog->StepCount;
  delete dialog;
  EXPECT_EQ(DataChkDlg, nullptr);
}

std::vector<std::string> Tail(const std::vector<std::string>& log, size_t shown) {
  return std::vector<std::string>(log.begin() + std::min(shown, log.size()), log.end());
}

std::string Started(const std::string& file) { return "ファイル " + file + " の検査を開始します。"; }
std::string Done(const std::string& file) { return "ファイル " + file + " の処理は正常に終了しました。"; }
std::string Partly(const std::string& file) {
  return "ファイル " + file + " は再作成しましたが、すべてのレコードを復元できたとは限りません。";
}
std::string Counted(int records, int held) {
  if (records == held) return Format("再作成した表のレコードは %d 件で、壊れた表のレコード %d 件がすべて残りました。", records, held);
  return Format("再作成した表のレコードは %d 件です。壊れた表のレコード %d 件のうち %d 件は復元できませんでした。", records, held,
                held - records);
}
std::string KeptIn(const std::string& bak) { return "壊れていたファイルは " + bak + " に残してあります。"; }

}  // namespace

TEST(DataChkDlg, SoundTableIsCheckedAndLeftAlone) {
  CheckFixture x;
  const std::string before = ReadFileBytes(x.file);
  CheckRun run;
  RunDialog(x.table, run);
  EXPECT_EQ(run.shown, (std::vector<std::string>{"検査対象は以下の通りです。", "　　　　表名 : t",
                                                 "　ファイル名 : " + x.file}));
  EXPECT_TRUE(run.startEnabled);
  EXPECT_EQ(Tail(run.log, 3), (std::vector<std::string>{Started(x.file), "ファイルは正常です。"}));
  // One run per showing; nothing left running.
  EXPECT_FALSE(run.startAfter);
  EXPECT_TRUE(run.closeAfter);
  EXPECT_FALSE(run.stopAfter);
  EXPECT_FALSE(run.hookAfter);
  EXPECT_EQ(run.steps, 0);
  EXPECT_EQ(ReadFileBytes(x.file), before);
  for (const char* work : {".#1", ".#3", ".#4", ".bak"}) EXPECT_FALSE(FileExists(x.Work(work))) << work;
}

// Each way through the dialog on a small table: what it did, and that every value is kept.
TEST(DataChkDlg, EveryRunKeepsEveryValue) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> damage;
    bool optimize, index;
    std::vector<const char*> messages;
    int steps;
    bool bak;
    bool journal = false;  // the table has a journal, which goes with it to ".bak"
  };
  const std::vector<const char*> repaired = {"エラーがあるので再作成します。", "ファイルを再作成しました。",
                                             "ファイルを最適化します。",         "最適化が終わりました。",
                                             "ファイルを圧縮します。",           "圧縮が終わりました。",
                                             "counted"};
  const Case cases[] = {
      {"sound, optimised and compressed", nullptr, true, false,
       {"ファイルは正常です。", "ファイルを最適化します。", "最適化が終わりました。", "ファイルを圧縮します。",
        "圧縮が終わりました。"},
       2, true, true},
      {"lost index entry, box clear", [](const std::string& f) { LoseFirstEntry(f); }, false, false, repaired, 3, true},
      {"overwritten key block, box checked", OverwriteBodyRoot, true, false, repaired, 3, true},
      {"index mode, sound", nullptr, false, true, {"ファイルは正常です。", "インデックス処理を開始します。", "インデックス処理が終わりました。"}, 0, false},
      {"index mode, overwritten key block", OverwriteBodyRoot, false, true,
       {"エラーがあるので再作成します。", "ファイルを再作成しました。", "インデックス処理を開始します。", "counted"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture x;
    const std::vector<std::string> values = x.Values();
    ASSERT_EQ(values.size(), 40u);
    if (c.damage) {
      c.damage(x.file);
      EXPECT_LT(CKorva::Check(x.file), 0);
    }
    const std::string before = ReadFileBytes(x.file);
    if (c.journal) WriteFileBytes(x.file + ".jnl", "");
    CheckRun run;
    run.optimize = c.optimize;
    run.index = c.index;
    RunDialog(x.table, run);
    // A rebuilt table is counted against the damaged one, which stays in ".bak".
    std::vector<std::string> expected = {Started(x.file)};
    for (const char* m : c.messages) {
      if (m != std::string("counted")) {
        expected.push_back(m);
        continue;
      }
      expected.push_back(Counted(40, 40));
      expected.push_back(KeptIn(x.Work(".bak")));
    }
    if (c.bak) expected.push_back(Done(x.file));
    if (c.index && c.bak) expected.push_back("インデックス処理が終わりました。");
    EXPECT_EQ(Tail(run.log, 3), expected);
    EXPECT_EQ(run.steps, c.steps);
    EXPECT_TRUE(run.errors.empty()) << run.errors.front();
    EXPECT_GE(CKorva::Check(x.file), 0);
    EXPECT_EQ(x.Values(), values);
    EXPECT_EQ(FileExists(x.Work(".bak")), c.bak);
    if (c.bak) EXPECT_EQ(ReadFileBytes(x.Work(".bak")), before);
    EXPECT_FALSE(FileExists(x.file + ".jnl"));
    EXPECT_EQ(FileExists(x.Work(".bak.jnl")), c.journal);
    for (const char* work : {".#1", ".#3", ".#4"}) EXPECT_FALSE(FileExists(x.Work(work))) << work;
  }
}

// A step that fails part way ends the run with its reason; the table file stays as it was.
TEST(DataChkDlg, FailurePartWayKeepsTheOriginal) {
  struct Case {
    const char* what;
    const char* obstacle;  // a directory where the step writes its file
    bool damaged;
    const char* last;
    std::vector<const char*> left;
    bool journal = false;  // the table has a journal, which goes with it to ".bak"
  };
  const Case cases[] = {
      {"rebuild", ".#1", true, "ファイル %s を再作成できないので修復不可能です。", {}},
      {"optimisation", ".#3", false, "最適化に失敗しました。", {}},
      {"optimisation after a rebuild", ".#3", true, "最適化に失敗しました。", {}},
      {"compression", ".#4", false, "ファイルの圧縮に失敗しました。", {}},
      {"renaming to .bak", ".bak", false, "bak ファイルへのリネームに失敗しました。", {".#4"}},
      // The table was already renamed: it is given its name back.
      {"moving the journal", ".bak.jnl", false, "bak ファイルへのリネームに失敗しました。", {".#4"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture x;
    const std::vector<std::string> values = x.Values();
    if (c.damaged) LoseFirstEntry(x.file);
    const std::string before = ReadFileBytes(x.file);
    std::filesystem::create_directories(x.Work(c.obstacle) + "/inside");
    if (c.journal) WriteFileBytes(x.file + ".jnl", "");
    CheckRun run;
    run.optimize = true;
    RunDialog(x.table, run);
    ASSERT_FALSE(run.log.empty());
    std::string last = c.last;
    if (last.find("%s") != std::string::npos) last.replace(last.find("%s"), 2, x.file);
    EXPECT_EQ(run.log.back(), last);
    EXPECT_TRUE(run.closeAfter);
    EXPECT_EQ(ReadFileBytes(x.file), before);
    EXPECT_FALSE(FileExists(x.Work(".bak")));
    EXPECT_EQ(FileExists(x.file + ".jnl"), c.journal);
    if (!c.damaged) EXPECT_EQ(x.Values(), values);
    for (const char* work : {".#1", ".#3", ".#4"}) {
      if (work == std::string(c.obstacle)) continue;
      const bool kept = std::find(c.left.begin(), c.left.end(), std::string(work)) != c.left.end();
      EXPECT_EQ(FileExists(x.Work(work)), kept) << work;
    }
  }
}

// A disk that fills while the data check writes one of its work files (named by extension), or
// the sorted runs its check sets aside ("runs"): every write there after the first two fails as
// a full disk fails it (ENOSPC), and the disk tells `free` bytes free.
class FullDisk {
 public:
  explicit FullDisk(const char* at, int64_t free) {
    at_ = at;
    writes_ = 0;
    db_io_hook(Tables, nullptr);
    CKvrSortedRuns::SetWriteHook(Runs);
    free_ = free;
    SetFreeSpaceHook([](const std::string&) { return free_; });
  }
  ~FullDisk() {
    db_io_hook(nullptr, nullptr);
    CKvrSortedRuns::SetWriteHook(nullptr);
    SetFreeSpaceHook(nullptr);
  }

 private:
  static int Tables(const KorvaRequest* r, void*) {
    if (r->code != kReqWrite && r->code != kReqExtend) return 0;
    return r->path.ends_with(at_) && ++writes_ > 2 ? ENOSPC : 0;
  }
  static int Runs(size_t) { return at_ == "runs" ? ENOSPC : 0; }
  static inline std::string at_;
  static inline int writes_ = 0;
  static inline int64_t free_ = 0;
};

// A disk too full for a step of the run: the run says so, how much room the step needs beside the
// table against how much there is, and that the table is as it was (once a re-index that could not
// be written whole is taken back); never that the table is damaged or beyond repair. The check
// asks for what it sets aside, not for the room of a repair it may not need.
TEST(DataChkDlg, AFullDiskIsToldWithTheRoomNeeded) {
  struct Case {
    const char* what;
    bool damaged, optimize, index;
    const char* full;  // where the disk fills
    const char* lead;
    int least;  // the room a step of its kind takes at least, in table sizes; 0: the check's own
  };
  const char* const checking = "ディスクの空きが足りないので検査できません。";
  const Case cases[] = {
      {"the check of a sound table", false, false, false, "runs", checking, 0},
      {"the check of a damaged table", true, false, false, "runs", checking, 0},
      {"the rebuild", true, false, false, ".#1", "ディスクの空きが足りないので再作成できません。", 2},
      {"the optimisation", false, true, false, ".#3", "ディスクの空きが足りないので最適化できません。", 2},
      {"the compression after a rebuild", true, false, false, ".#4", "ディスクの空きが足りないので圧縮できません。", 2},
      {"the re-index of a sound table", false, false, true, "t.kvr", "ディスクの空きが足りないのでインデックス処理ができません。", 1},
  };
  KvrCheckBatches(1);  // the check sets aside what it compares from its first record on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture x;
    if (c.damaged) LoseFirstEntry(x.file);
    if (c.index) {
      CKvRecord t;
      t.SetFileName(x.file);
      ASSERT_TRUE(t.AddColumn("added", kvrSigned, 0));  // which the records lack: the re-index writes
    }
    const std::string before = ReadFileBytes(x.file);
    // What the check's sorted runs hold at most where the disk has room.
    CKvrSortedRuns::RestartMostHeld();
    KvrCheckTableFile(x.file);
    const uint64_t held = CKvrSortedRuns::MostHeld();
    CheckRun run;
    run.optimize = c.optimize;
    run.index = c.index;
    {
      // Less free than a step of its kind takes: a repair's step more than the table, the check some KB.
      const FullDisk disk(c.full, c.least > 0 ? 10000 : 1024);
      RunDialog(x.table, run);
    }
    const std::vector<std::string> tail = Tail(run.log, 3);
    if (tail.size() < 4) {
      ADD_FAILURE() << "the run ended at: " << (tail.empty() ? std::string() : tail.back());
      continue;
    }
    EXPECT_EQ(tail.front(), Started(x.file));
    EXPECT_EQ(tail[tail.size() - 3], c.lead);
    std::smatch room;
    const std::string told = tail[tail.size() - 2];
    const bool tellsRoom = std::regex_match(
        told, room, std::regex(Format("表と同じディスクに約 (\\d+) KB の空きが要りますが、空きは %d KB です。", c.least > 0 ? 9 : 1)));
    EXPECT_TRUE(tellsRoom) << told;
    // At least what a step of its kind takes: a repair, the table twice over (its rebuilt or
    // optimised copy and the next); a re-index in place, the table once; the check, what its runs
    // held, which is less than the table.
    const int64_t roomTold = tellsRoom ? std::stoll(room[1]) * 1024 : 0;
    if (tellsRoom && c.least > 0) EXPECT_GE(roomTold, c.least * int64_t(before.size()));
    if (tellsRoom && c.least == 0) {
      EXPECT_GE(roomTold, int64_t(held));
      EXPECT_LT(roomTold, int64_t(before.size()));
    }
    EXPECT_EQ(tail.back(), "表は元のままです。");
    EXPECT_EQ(std::count(tail.begin(), tail.end(), "エラーがあるので再作成します。"), c.damaged && c.full != std::string("runs") ? 1 : 0);
    for (const std::string& error : run.errors) EXPECT_EQ(error.find("データ検査"), std::string::npos) << error;
    EXPECT_TRUE(run.closeAfter);
    {
      CKorva table;  // which takes back a run that could not be written whole
      EXPECT_TRUE(table.Open(x.file));
    }
    EXPECT_EQ(ReadFileBytes(x.file), before);
    for (const char* work : {".#1", ".#3", ".#4", ".bak"}) EXPECT_FALSE(FileExists(x.Work(work))) << work;
  }
  KvrCheckBatches(size_t(1) << 16);
}

// A data file that bears a work file's extension is never taken for one of its work files.
TEST(DataChkDlg, DataFileNamedLikeAWorkFile) {
  CheckFixture x;
  const std::vector<std::string> values = x.Values();
  const std::string before = ReadFileBytes(x.file);
  ASSERT_TRUE(RenameFile(x.file, x.Work(".bak")));
  x.file = x.Work(".bak");
  x.table->DataFile = x.file;
  CheckRun run;
  run.optimize = true;
  RunDialog(x.table, run);
  EXPECT_EQ(run.log.back(), Done(x.file));
  EXPECT_EQ(x.Values(), values);
  EXPECT_EQ(ReadFileBytes(x.file + ".bak"), before);
}

// A table written by someone else while it was being repaired is not replaced by the older copy.
TEST(DataChkDlg, TableWrittenMeanwhileIsNotReplaced) {
  CheckFixture x(300);
  DataChkStepMs = 0;
  TTimer writer(nullptr);
  writer.SetInterval(1);
  bool wrote = false;
  TDataChkDlg* shown = nullptr;
  writer.OnTimer = [&](TObject*) {
    if (wrote || !shown) return;
    const std::vector<std::string> log = Lines(shown->RichEdit1);
    if (std::find(log.begin(), log.end(), "ファイルを圧縮します。") == log.end()) return;
    x.tree.Insert("t", {{"name", "late"}, {"n", "1"}});
    wrote = true;
  };
  CheckRun run;
  run.optimize = true;
  run.beforeStart = [&](TDataChkDlg* d) { shown = d; };
  RunDialog(x.table, run);
  DataChkStepMs = 200;
  ASSERT_TRUE(wrote);
  EXPECT_EQ(run.log.back(), "ファイル " + x.file + " は処理中に変更されたので置き換えません。");
  EXPECT_EQ(x.Values().size(), 301u);
  EXPECT_FALSE(FileExists(x.Work(".bak")));
}

// Stop makes the running pass fail: a check that was stopped ends the run with the table as it
// was, neither called damaged nor beyond repair.
TEST(DataChkDlg, StopDuringTheCheck) {
  CheckFixture x;
  const std::string before = ReadFileBytes(x.file);
  DataChkStepMs = 0;
  CheckRun run;
  run.beforeStart = [](TDataChkDlg* d) { QueueOnMainThread([d] { d->StopBtn->Click(); }); };
  RunDialog(x.table, run);
  DataChkStepMs = 200;
  EXPECT_EQ(Tail(run.log, 3), (std::vector<std::string>{Started(x.file), "中止します。", "表は元のままです。"}));
  EXPECT_EQ(run.steps, 0);
  EXPECT_EQ(ReadFileBytes(x.file), before);
  EXPECT_FALSE(FileExists(x.Work(".#1")));
}

TEST(DataChkDlg, MissingFileAndDeclinedStart) {
  CheckFixture x;
  const std::string before = ReadFileBytes(x.file);
  CheckRun declined;
  declined.confirm = false;
  RunDialog(x.table, declined);
  EXPECT_EQ(declined.log, declined.shown);
  EXPECT_TRUE(declined.startAfter);
  EXPECT_EQ(ReadFileBytes(x.file), before);

  ASSERT_TRUE(DeleteFile(x.file));
  CheckRun missing;
  RunDialog(x.table, missing);
  EXPECT_EQ(missing.shown, std::vector<std::string>{"ファイル " + x.file + " がありません。"});
  EXPECT_FALSE(missing.startEnabled);

  // Index mode says what it does in its caption and note, and offers no optimisation.
  CheckFixture y;
  ModalHandlerScope scope([](TForm* f) {
    auto* d = dynamic_cast<TDataChkDlg*>(f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Caption(), SJ("追加項目のインデックス処理"));
    EXPECT_EQ(SjisToUtf8((*d->Memo1->Lines())[0]), "追加した項目のインデックスを処理します。");
    EXPECT_FALSE(d->OptimizeChkBox->Visible());
    d->CancelBtn->Click();
  });
  TDataChkDlg dialog(Application);
  dialog.IndexMode = true;
  ASSERT_TRUE(dialog.SetFolder(y.table));
  dialog.ShowModal();
}

// The indicator moves one button per accepted step, round the five.
TEST(DataChkDlg, IndicatorGoesRound) {
  TDataChkDlg dialog(Application);
  DataChkStepMs = 0;
  dialog.RadioButton1->SetChecked(true);
  std::vector<int> seen;
  for (int step = 0; step < 6; ++step) {
    EXPECT_EQ(TDataChkDlg::ProgressStep(&dialog, step), 0);
    for (int i = 0; i < 5; ++i)
      if (dialog.Indicators[i]->Checked()) seen.push_back(i + 1);
  }
  EXPECT_EQ(seen, (std::vector<int>{2, 3, 4, 5, 1, 2}));
  dialog.StopRequest = true;
  EXPECT_EQ(DataChkProgress(0), -1);
  // Within the least time between steps, a step costs nothing and does not stop.
  DataChkStepMs = 60000;
  EXPECT_EQ(DataChkProgress(0), 0);
  DataChkStepMs = 200;
}

// A table file's extension files go with it, all or nothing.
TEST(DataChkDlg, TableFilesMoveWithTheirExtensionFiles) {
  TempDir dir;
  const std::string t = dir.File("T.kvr");
  EXPECT_EQ(MakeExtFileName(t, 1), dir.File("T#1.kvr"));
  EXPECT_EQ(MakeExtFileName(dir.File("T"), 2), dir.File("T#2"));
  for (const std::string& f : {t, dir.File("T#1.kvr"), dir.File("T#2.kvr"), dir.File("T#4.kvr")}) WriteFileBytes(f, f);
  ASSERT_TRUE(RenameTableFiles(t, dir.File("T.bak")));
  EXPECT_EQ(ReadFileBytes(dir.File("T#2.bak")), dir.File("T#2.kvr"));
  EXPECT_FALSE(FileExists(t));
  EXPECT_FALSE(FileExists(dir.File("T#1.kvr")));
  EXPECT_TRUE(FileExists(dir.File("T#4.kvr")));  // beyond the first missing number: not its own

  // A name already taken stops the renaming, and what was renamed goes back.
  WriteFileBytes(dir.File("U#2.kvr"), "taken");
  EXPECT_FALSE(RenameTableFiles(dir.File("T.bak"), dir.File("U.kvr")));
  EXPECT_TRUE(FileExists(dir.File("T.bak")));
  EXPECT_TRUE(FileExists(dir.File("T#1.bak")));
  EXPECT_FALSE(FileExists(dir.File("U.kvr")));
  EXPECT_EQ(ReadFileBytes(dir.File("U#2.kvr")), "taken");
  EXPECT_FALSE(RenameTableFiles(dir.File("none.kvr"), dir.File("V.kvr")));

  EXPECT_TRUE(DeleteTableFiles(dir.File("T.bak")));
  for (const char* gone : {"T.bak", "T#1.bak", "T#2.bak"}) EXPECT_FALSE(FileExists(dir.File(gone))) << gone;
  EXPECT_FALSE(DeleteTableFiles(dir.File("T.bak")));
}

// Repairing a table whose rebuild kept records without all their chunks, by re-indexing it or by
// optimising it: those records are left out and named in the log, and the table put in place
// passes its own check.
TEST(DataChkDlg, RepairsSetAsideWhatCannotBeReadWhole) {
  using namespace korva;
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "re-index" : "optimise");
    CheckFixture x(0);
    for (int i = 1; i <= 30; ++i)
      x.tree.Insert("t", {{"name", i % 10 == 0 ? AnsiString(1200, char('a' + i % 26)) : SJ("山田") + IntToStr(i)},
                          {"n", IntToStr(i)}});
    // The first data block of the bodies' chunks, overwritten.
    std::string bytes = ReadFileBytes(x.file);
    bool hit = false;
    for (size_t a = kHeaderLarge + 2 * 1024; a + 2048 <= bytes.size() && !hit;) {
      const auto* b = reinterpret_cast<const uint8_t*>(bytes.data() + a);
      if (Get16(b) != kKindData) {
        a += Get16(b) == kKindRemoved ? 2048 : 1024;
        continue;
      }
      if (Get16(b + kBlkModified) == kvrKeysCurrent && Get16(b + kBlkCount) > 1) {
        std::fill(bytes.begin() + std::ptrdiff_t(a), bytes.begin() + std::ptrdiff_t(a) + 2048, char(0x3C));
        hit = true;
      }
      a += 2048;
    }
    ASSERT_TRUE(hit);
    WriteFileBytes(x.file, bytes);
    CheckRun run;
    run.index = index;
    run.optimize = !index;
    RunDialog(x.table, run);
    const auto aside = std::find_if(run.log.begin(), run.log.end(), [](const std::string& l) {
      return l.find("読めないレコード") == 0 && l.find("件を取り除きました。") != std::string::npos;
    });
    ASSERT_NE(aside, run.log.end()) << run.log.back();
    ASSERT_NE(aside + 1, run.log.end());
    EXPECT_EQ((aside + 1)->find("　レコード番号 : 10"), 0u) << *(aside + 1);
    // Records lost with their chunks are not a whole repair, and the log says how many.
    const int removed = std::atoi(aside->c_str() + std::string("読めないレコード ").size());
    EXPECT_GE(removed, 1);
    const size_t last = run.log.size() - (index ? 2 : 1);
    if (index) EXPECT_EQ(run.log.back(), "インデックス処理が終わりました。");
    EXPECT_EQ(run.log[last], Partly(x.file));
    EXPECT_EQ(run.log[last - 2], Counted(30 - removed, 30));
    EXPECT_GE(CKorva::Check(x.file), 0);
    KvrTableCheck found;
    EXPECT_EQ(KvrCheckTableFile(x.file, &found), 30 - removed);
    EXPECT_TRUE(found.Sound());
  }
}

// A table whose table records are gone (its information, version and columns) cannot be mended:
// both modes say so and leave every record where it was, however often they are run.
TEST(DataChkDlg, TableWithoutItsTableRecordsIsLeftAsItWas) {
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "re-index" : "optimise");
    CheckFixture x;
    {
      CKorva file;
      ASSERT_TRUE(file.Open(x.file));
      CKorvaHold hold(file);
      ASSERT_TRUE(file.SelectKey(kvrKeyTable));
      for (const uint32_t n : {1u, 2u, 100u, 101u, 102u}) ASSERT_TRUE(file.Delete(KvrKey(n).bytes)) << n;
    }
    const std::string before = ReadFileBytes(x.file);
    for (int n = 0; n < 2; ++n) {
      CheckRun run;
      run.index = index;
      run.optimize = !index;
      RunDialog(x.table, run);
      EXPECT_EQ(run.log.back(), index ? "インデックス処理に失敗しました。" : "最適化に失敗しました。");
      ASSERT_EQ(run.errors.size(), 1u);
      EXPECT_NE(run.errors[0].find("「データ検査」"), std::string::npos) << run.errors[0];
      EXPECT_EQ(ReadFileBytes(x.file), before);
      for (const char* work : {".#1", ".#3", ".#4", ".bak"}) EXPECT_FALSE(FileExists(x.Work(work))) << work;
    }
  }
}

// The work of a check that optimises a table, killed before each of its file-system steps: the
// table's name holds a whole table with every value after each kill, and the next check removes
// the work files the killed one left and puts its result in place.
TEST(DataChkDlg, ACheckKilledAtAnyStepLeavesAWholeTable) {
  int stop = 1, leftovers = 0;
  for (;; ++stop) {
    CheckFixture x(6);
    const std::vector<std::string> values = x.Values();
    WriteFileBytes(x.file + ".jnl", "");
    const bool killed = KilledAtStep(stop, [&] {
      const AnsiString optimised = x.Work(".#3"), compressed = x.Work(".#4");
      CKvRecord table;
      table.SetFileName(x.file);
      const bool copied = table.CopyTo(optimised) >= 0;
      table.Close();
      return copied && CKorva::Copy(optimised, compressed, 0, 0) >= 0 && DeleteTableFiles(optimised) &&
             ReplaceTableFile(x.file, compressed, x.Work(".bak")) == 0;
    });
    EXPECT_GE(CKorva::Check(x.file), 0) << stop;
    EXPECT_EQ(x.Values(), values) << stop;
    CheckRun run;
    run.optimize = true;
    RunDialog(x.table, run);
    EXPECT_EQ(run.log.back(), Done(x.file)) << stop;
    const auto removed = std::count_if(run.log.begin(), run.log.end(), [](const std::string& line) {
      return line.find("前回の処理が残したファイル") != std::string::npos;
    });
    if (killed) leftovers += int(removed);
    EXPECT_EQ(x.Values(), values) << stop;
    EXPECT_GE(CKorva::Check(x.file), 0) << stop;
    for (const char* work : {".#1", ".#3", ".#4", ".#3.jnl", ".#4.jnl"}) EXPECT_FALSE(FileExists(x.Work(work))) << stop << work;
    if (!killed) break;
  }
  EXPECT_GT(stop, 10);
  EXPECT_GT(leftovers, 0);
}

// A table whose one data block of records is overwritten in part: the repair keeps every record
// whose bytes were not hit, says how many it kept of how many, and keeps the damaged file.
TEST(DataChkDlg, RepairKeepsEveryRecordOutsideTheDamage) {
  struct Case {
    const char* what;
    int from;  // where the 16 bytes lie in the block
    std::vector<int> lost;
  };
  const Case cases[] = {
      // The sentinel and the first record's length, id, total length and first value.
      {"over the first records, just after the head", korva::kHeadSize, {0}},
      {"over the head", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture x;
    std::vector<std::string> kept = x.Values();
    for (const int i : c.lost) kept.erase(std::find(kept.begin(), kept.end(), CheckFixture::Row(i)));
    const std::string damaged = OverwriteBodyBlock(x.file, c.from);
    CheckRun run;
    RunDialog(x.table, run);
    const int records = 40 - int(c.lost.size());
    const std::vector<std::string> end = {"圧縮が終わりました。", Counted(records, 40), KeptIn(x.Work(".bak")),
                                          c.lost.empty() ? Done(x.file) : Partly(x.file)};
    EXPECT_EQ(Tail(run.log, run.log.size() - end.size()), end);
    EXPECT_EQ(run.steps, 3);
    EXPECT_EQ(x.Values(), kept);
    EXPECT_EQ(ReadFileBytes(x.Work(".bak")), damaged);
  }
}

// A table in which an older build stored a text twice (two of its four records refer to a second
// string value of it): the check says so, and the rebuild of either mode keeps every record, with
// the text once.
TEST(DataChkDlg, TextStoredTwiceIsToldAndEveryRecordKept) {
  for (const bool index : {true, false}) {
    SCOPED_TRACE(index ? "re-index" : "check");
    CheckFixture x;
    const AnsiString same = SJ("同じ名前");
    for (int i = 0; i < 4; ++i) x.tree.Insert("t", {{"name", same}, {"n", IntToStr(i)}});
    {
      CKvRecord t;
      t.SetFileName(x.file);
      ASSERT_EQ(t.Open(), 0);
      StoreTextTwice(t, 1, same, {42, 44});
    }
    const std::vector<std::string> values = x.Values();
    ASSERT_EQ(values.size(), 44u);
    KvrTableCheck found;
    ASSERT_EQ(KvrCheckTableFile(x.file, &found), -1);
    EXPECT_EQ(found.textsTwice, 1);
    CheckRun run;
    run.index = index;
    RunDialog(x.table, run);
    const auto told = std::find(run.log.begin(), run.log.end(), "二重に登録された文字列が 1 件あります。");
    ASSERT_NE(told, run.log.end());
    ASSERT_NE(told + 1, run.log.end());
    EXPECT_EQ(*(told + 1), "エラーがあるので再作成します。");
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), Counted(44, 44)), run.log.end());
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), Done(x.file)), run.log.end());
    EXPECT_EQ(x.Values(), values);
    EXPECT_EQ(KvrCheckTableFile(x.file, &found), 44);
    EXPECT_TRUE(found.Sound());
    CKvRecord t;
    t.SetFileName(x.file);
    ASSERT_EQ(t.Open(), 0);
    unsigned count = 0;
    EXPECT_TRUE(t.GetIdByKey("name", same, count));
    EXPECT_EQ(count, 4u);
  }
}

namespace {

// What the table files of a folder hold: the values of the records of each sound one, and the
// bytes of each damaged one, whose records are not all known.
struct Held {
  std::set<std::string> values, damaged;
};

Held HeldIn(const TempDir& dir) {
  Held held;
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename(), path = entry.path();
    if (name.rfind("t.", 0) != 0 || name.find(".jnl") != std::string::npos) continue;
    if (CKorva::Check(path) < 0) {
      held.damaged.insert(ReadFileBytes(path));
      continue;
    }
    for (const std::string& v : ValuesOf(path)) held.values.insert(v);
  }
  return held;
}

// No record that a file held before a run is gone from every file after it.
void ExpectNothingLost(const Held& before, const Held& after) {
  for (const std::string& v : before.values) EXPECT_EQ(after.values.count(v), 1u) << Show(v);
  for (const std::string& d : before.damaged) EXPECT_EQ(after.damaged.count(d), 1u) << "a damaged file is gone";
}

}  // namespace

// A work file that a killed run left is deleted as the next run starts, unless it holds records
// the table lacks: then it stays under a name the log gives.
TEST(DataChkDlg, LeftWorkFileWithRecordsTheTableLacksIsKept) {
  CheckFixture x;
  ASSERT_GE(CKorva::Copy(x.file, x.Work(".#3"), 0, 0), 0);
  {
    CKvRecord t;
    t.SetFileName(x.file);
    ASSERT_EQ(t.Open(), 0);
    ASSERT_TRUE(t.DelRecById("5"));
  }
  ASSERT_GE(CKorva::Copy(x.file, x.Work(".#4"), 0, 0), 0);
  const std::vector<std::string> left = ValuesOf(x.Work(".#3"));
  CheckRun run;
  RunDialog(x.table, run);
  EXPECT_EQ(ValuesOf(x.Work(".bak1")), left);
  for (const char* gone : {".#3", ".#4", ".bak2"}) EXPECT_FALSE(FileExists(x.Work(gone))) << gone;
  for (const std::string& told :
       {"ファイル " + x.Work(".#3") + " には表にないレコードが 1 件あるので、" + x.Work(".bak1") + " に名前を変えて残しました。",
        "前回の処理が残したファイル " + x.Work(".#4") + " を削除しました。"})
    EXPECT_NE(std::find(run.log.begin(), run.log.end(), told), run.log.end()) << told;
}

// Checks run one after another never take the last copy of a record: a damaged table that the
// repair could not mend whole, and an older ".bak" with records the table no longer has, stay
// under a name the log gives; a ".bak" the new table holds whole goes as before.
TEST(DataChkDlg, RunsInARowKeepTheLastCopyOfEveryRecord) {
  struct Case {
    const char* what;
    bool damaged;                   // the first run repairs (box clear), else it optimises
    std::function<void(CheckFixture&)> between;
    const char* kept;               // why the second run keeps the older ".bak", or null
  };
  const Case cases[] = {
      {"a repair that lost a record, then an optimisation", true, nullptr, "には読めないところがあるので、"},
      {"a record deleted between two optimisations", false,
       [](CheckFixture& x) {
         CKvRecord t;
         t.SetFileName(x.file);
         ASSERT_EQ(t.Open(), 0);
         ASSERT_TRUE(t.DelRecById("5"));
       },
       "には表にないレコードが 1 件あるので、"},
      {"two optimisations of an unchanged table", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CheckFixture x;
    if (c.damaged) OverwriteBodyBlock(x.file, korva::kHeadSize);
    Held before = HeldIn(x.tree.dir);
    CheckRun first;
    first.optimize = !c.damaged;
    RunDialog(x.table, first);
    Held after = HeldIn(x.tree.dir);
    ExpectNothingLost(before, after);
    if (c.between) c.between(x);

    before = HeldIn(x.tree.dir);
    CheckRun second;
    second.optimize = true;
    RunDialog(x.table, second);
    ExpectNothingLost(before, HeldIn(x.tree.dir));
    EXPECT_EQ(second.log.back(), Done(x.file));
    EXPECT_EQ(FileExists(x.Work(".bak1")), c.kept != nullptr);
    if (c.kept) {
      const std::string told = "ファイル " + x.Work(".bak") + " " + c.kept + x.Work(".bak1") + " に名前を変えて残しました。";
      EXPECT_NE(std::find(second.log.begin(), second.log.end(), told), second.log.end()) << told;
    }
  }
}
