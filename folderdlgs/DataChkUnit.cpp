#include "folderdlgs/DataChkUnit.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "folders/DbFolder.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CvMessageUnit.h"
#include "platform/FileSteps.h"
#include "platform/SysUtils.h"
#include "store/KvRecord.h"

TDataChkDlg* DataChkDlg = nullptr;
int DataChkStepMs = 200;

namespace {

uint32_t g_lastStep = 0;  // tick count of the last accepted progress step, shared by all runs

constexpr int kMostExtensions = 255;

bool Exists(const AnsiString& name) { return !FileStateMark(name).empty(); }

// The room a step takes on the table's disk at its fullest, in sizes of the table's files: an
// optimisation (the optimised copy and its compressed copy at once), a rebuild (the rebuilt file,
// its optimised copy and the sorted runs of that copy at once; or the rebuilt file and what its
// re-index adds), and a re-index of the table in place (what it adds, and its journal). Measured
// on tables of eight columns (1.98, 3.02 and 1.03 sizes), with a margin. The check itself takes
// what its sorted runs hold (KvrCheckRoom), some third of the table on those tables.
constexpr double kOptimiseRoom = 2.5, kRebuildRoom = 3.5, kIndexRoom = 1.5;

// A count of bytes as the log shows it, rounded up (or down) to its last figure.
AnsiString BytesText(uint64_t bytes, bool up) {
  const auto round = [up](double v) { return (up ? std::ceil(v * 10) : std::floor(v * 10)) / 10; };
  if (bytes < (uint64_t(1) << 20)) return Format("%.0f KB", up ? std::ceil(bytes / 1024.0) : std::floor(bytes / 1024.0));
  if (bytes < (uint64_t(1) << 30)) return Format("%.1f MB", round(bytes / 1048576.0));
  return Format("%.1f GB", round(bytes / 1073741824.0));
}

}  // namespace

// ---- Table files ----------------------------------------------------------------------------

AnsiString MakeExtFileName(const AnsiString& name, int n) { return CKorva::ExtensionFileName(name, n); }

bool DeleteTableFiles(const AnsiString& name) {
  const bool deleted = DeleteFile(name);
  CKorva::RemoveBelongings(name);
  return deleted;
}

namespace {

// The file and its extension files 1, 2, ... up to the first missing one.
std::vector<AnsiString> TableFiles(const AnsiString& name) {
  std::vector<AnsiString> files;
  if (!Exists(name)) return files;
  files.push_back(name);
  for (int n = 1; n <= kMostExtensions && Exists(MakeExtFileName(name, n)); ++n) files.push_back(MakeExtFileName(name, n));
  return files;
}

// The name in table `to` of file i of a table (0 the file itself, else extension file i).
AnsiString Counterpart(const AnsiString& to, size_t i) { return i == 0 ? to : MakeExtFileName(to, int(i)); }

}  // namespace

int ReplaceTableFile(const AnsiString& dataFile, const AnsiString& result, const AnsiString& bak) {
  const std::vector<AnsiString> current = TableFiles(dataFile), made = TableFiles(result);
  if (current.empty() || made.empty()) return current.empty() ? 1 : 2;
  // 1. The backup: second names of the data file's files; the data file keeps its own.
  DeleteTableFiles(bak);
  const AnsiString journal = CKorva::JournalFileName(dataFile);
  bool linked = true;
  for (size_t i = 0; linked && i < current.size(); ++i) linked = LinkOrCopyFile(current[i], Counterpart(bak, i));
  if (linked && Exists(journal)) linked = LinkOrCopyFile(journal, CKorva::JournalFileName(bak));
  if (!linked) {
    DeleteTableFiles(bak);
    return 1;
  }
  // 2. The result takes the names. The journal belongs to the previous content, whose runs were
  // taken back before the check: it must not lie beside the new file, where it would be put back.
  if (Exists(journal) && !DeleteFile(journal)) return 2;
  size_t moved = 0;
  bool ok = true;
  for (size_t i = made.size(); ok && i-- > 1;) {
    ok = RenameFile(made[i], Counterpart(dataFile, i));
    if (ok) ++moved;
  }
  ok = ok && RenameFile(result, dataFile);
  if (!ok) {
    // Back as it was: the result's extension files return to it, and the data file's own come
    // back from the backup.
    for (size_t i = made.size(); moved > 0 && i-- > 1; --moved) {
      RenameFile(Counterpart(dataFile, i), made[i]);
      if (i < current.size()) LinkOrCopyFile(Counterpart(bak, i), current[i]);
    }
    return 2;
  }
  // 3. Extension files of the previous content that the result does not have.
  for (size_t i = made.size(); i < current.size(); ++i) DeleteFile(current[i]);
  SyncFolderOf(dataFile);
  return 0;
}

bool RenameTableFiles(const AnsiString& oldName, const AnsiString& newName) {
  // A name already taken is refused: the renaming would destroy that file, and could not be taken
  // back.
  std::vector<std::pair<AnsiString, AnsiString>> done;
  auto move = [&](const AnsiString& from, const AnsiString& to) {
    if (Exists(to) || !RenameFile(from, to)) return false;
    done.emplace_back(from, to);
    return true;
  };
  bool ok = move(oldName, newName);
  for (int n = 1; ok && n <= kMostExtensions; ++n) {
    const AnsiString from = MakeExtFileName(oldName, n);
    if (!Exists(from)) break;
    ok = move(from, MakeExtFileName(newName, n));
  }
  if (ok) return true;
  for (auto it = done.rbegin(); it != done.rend(); ++it) RenameFile(it->second, it->first);
  return false;
}

// ---- The dialog -----------------------------------------------------------------------------

namespace {

template <class T>
T* Make(TForm* form, int left, int top, int width, int height) {
  auto* c = new T(form);
  c->SetParent(form);
  c->SetBounds(left, top, width, height);
  return c;
}

TButton* MakeButton(TForm* form, const char* caption, int left) {
  auto* b = Make<TButton>(form, left, 268, 75, 25);
  b->SetCaption(Utf8ToSjis(caption));
  return b;
}

const char* const kNote[] = {"データの検査、修復には数分～数十分かかる時があります。", "",
                             "検査、修復中は、データの書き込みが伴う作業をしないで下さい。"};
const char* const kIndexNote[] = {"追加した項目のインデックスを処理します。",
                                  "インデックス処理には、数分～数十分かかる時があります。",
                                  "処理中は、データの書き込みが伴う作業をしないで下さい。"};

}  // namespace

TDataChkDlg::TDataChkDlg(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("データの検査、修復"));
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  Font()->SetName(SJ("ＭＳ Ｐゴシック"));
  Font()->SetPixelSize(12);
  Font()->SetCharset(SHIFTJIS_CHARSET);
  SetClientWidth(374);
  SetClientHeight(301);

  Label1 = Make<TLabel>(this, 8, 8, 0, 0);
  Label1->Font()->SetStyle(fsBold);
  Label1->SetCaption(SJ("**** 注意 ****"));
  Memo1 = Make<TMemo>(this, 8, 26, 358, 52);
  Memo1->SetReadOnly(true);
  for (const char* line : kNote) Memo1->Lines()->Add(Utf8ToSjis(line));
  // Settings its window takes when it is made.
  RichEdit1 = new TRichEdit(this);
  RichEdit1->ReadOnly = true;
  RichEdit1->ScrollBars = ssVertical;
  RichEdit1->SetParent(this);
  RichEdit1->SetBounds(8, 86, 358, 146);
  OptimizeChkBox = Make<TCheckBox>(this, 8, 240, 200, 17);
  OptimizeChkBox->SetCaption(SJ("最適化と圧縮を行う"));
  for (int i = 0; i < 5; ++i) Indicators[i] = Make<TRadioButton>(this, 8 + 18 * i, 273, 16, 16);
  RadioButton1 = Indicators[0];
  RadioButton2 = Indicators[1];
  RadioButton3 = Indicators[2];
  RadioButton4 = Indicators[3];
  RadioButton5 = Indicators[4];
  OKBtn = MakeButton(this, "開始", 131);
  StopBtn = MakeButton(this, "中止", 211);
  StopBtn->SetEnabled(false);
  CancelBtn = MakeButton(this, "閉じる", 291);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Cancel = true;
  CancelBtn->Default = true;

  OnShow = [this](TObject* s) { FormShow(s); };
  OKBtn->OnClick = [this](TObject* s) { OKBtnClick(s); };
  StopBtn->OnClick = [this](TObject* s) { StopBtnClick(s); };
  // A run calls back into the dialog until it ends: the dialog stays until then.
  OnCloseQuery = [this](TObject*, bool& canClose) { canClose = !running_; };
  DataChkDlg = this;
}

TDataChkDlg::~TDataChkDlg() {
  Destroying();
  if (DataChkDlg == this) DataChkDlg = nullptr;
}

bool TDataChkDlg::SetFolder(CRuleFolder* folder) {
  for (CRuleFolder* f = folder; f; f = f->Parent) {
    if (f->GetTypeName() != "table") continue;
    auto* table = static_cast<CRuleFolderTbl*>(f);
    DataFile = table->DataFile;
    TableName = table->TableName;
    return true;
  }
  return false;
}

bool TDataChkDlg::SetDbFolder(CDbFolder* node) { return node && SetFolder(node->Folder); }

AnsiString TDataChkDlg::WorkFile(const char* extension) const {
  // A data file that bears a work file's extension itself keeps it, so that no work file is it.
  for (const char* own : {".#1", ".#3", ".#4", ".bak"})
    if (ChangeFileExt(DataFile, own) == DataFile) return DataFile + extension;
  return ChangeFileExt(DataFile, extension);
}

void TDataChkDlg::FormShow(TObject*) {
  StepCount = 0;
  RadioButton1->SetChecked(true);
  for (TRadioButton* b : Indicators) b->SetEnabled(false);
  if (!FileExists(DataFile)) {
    AddMessage("ファイル %s がありません。", DataFile);
    OKBtn->SetEnabled(false);
    StopBtn->SetEnabled(false);
    CancelBtn->SetEnabled(true);
  } else {
    AddMessage(SJ("検査対象は以下の通りです。"));
    AddMessage("　　　　表名 : %s", TableName);
    AddMessage("　ファイル名 : %s", DataFile);
  }
  if (!IndexMode) return;
  OptimizeChkBox->SetVisible(false);
  SetCaption(SJ("追加項目のインデックス処理"));
  Memo1->Lines()->Clear();
  for (const char* line : kIndexNote) Memo1->Lines()->Add(Utf8ToSjis(line));
}

void TDataChkDlg::AddMessage(const AnsiString& text) {
  RichEdit1->Lines()->Add(text);
  int end = 0;
  for (int i = 0; i < RichEdit1->Lines()->Count(); ++i) end += int((*RichEdit1->Lines())[i].size()) + 2;
  RichEdit1->SetSelStart(end);
  RichEdit1->ScrollToCaret();
  Application->ProcessMessages();
}

void TDataChkDlg::AddMessage(const char* utf8Format, const AnsiString& name) {
  AddMessage(Format(Utf8ToSjis(utf8Format).c_str(), name.c_str()));
}

// ---- Progress -------------------------------------------------------------------------------

void TDataChkDlg::AdvanceIndicator() {
  int checked = 4;
  for (int i = 0; i < 5; ++i)
    if (Indicators[i]->Checked()) {
      checked = i;
      break;
    }
  Indicators[(checked + 1) % 5]->SetChecked(true);
}

int TDataChkDlg::ProgressStep(void* dialog, int) {
  const uint32_t now = GetTickCount();
  // The store calls this for every record: most calls must cost nothing.
  if (now - g_lastStep < uint32_t(DataChkStepMs)) return 0;
  g_lastStep = now;
  auto* self = static_cast<TDataChkDlg*>(dialog);
  if (!self) return 0;
  self->AdvanceIndicator();
  Application->ProcessMessages();
  return self->StopRequest ? -1 : 0;
}

int DataChkProgress(int count) { return TDataChkDlg::ProgressStep(DataChkDlg, count); }

void TDataChkDlg::StopBtnClick(TObject*) {
  AddMessage(SJ("中止します。"));
  StopRequest = true;
}

// ---- The run --------------------------------------------------------------------------------

void TDataChkDlg::SetRunning(bool running) {
  running_ = running;
  if (running) OKBtn->SetEnabled(false);
  CancelBtn->SetEnabled(!running);
  StopBtn->SetEnabled(running);
  for (TRadioButton* b : Indicators) b->SetEnabled(running);
  if (running) StopRequest = false;
  progress_hook = running ? &DataChkProgress : nullptr;
}

void TDataChkDlg::OKBtnClick(TObject*) {
  rebuilt_ = false;
  salvage_ = KvrSalvageReport();
  const AnsiString& question =
      IndexMode ? SJ("インデックス処理を開始します。よろしいですか？") : SJ("データファイルの検査を開始します。よろしいですか？");
  if (CvMessageBox(question, SJ("確認"), 4, this) != mrYes) return;
  SetRunning(true);
  AddMessage("ファイル %s の検査を開始します。", DataFile);
  if (!FileExists(DataFile)) {
    // Work files stay: without the data file one of them may be all that is left of it.
    AddMessage("ファイル %s がありません。", DataFile);
  } else if (RemoveLeftWorkFiles()) {
    if (IndexMode)
      RunIndex();
    else
      RunCheck();
  }
  SetRunning(false);
}

bool TDataChkDlg::RemoveLeftWorkFiles() {
  for (const char* extension : {".#1", ".#3", ".#4"}) {
    const AnsiString work = WorkFile(extension);
    // Such a file was made from the data file; one that holds more is kept, and the run, which
    // would write over it, does not start while it cannot be.
    if (FileExists(work)) {
      const int missing = KvrRecordsMissing(work, DataFile);
      if (missing > 0) {
        if (!KeepAside(work, missing)) return false;
        continue;
      }
    }
    std::vector<AnsiString> removed;
    if (Exists(work) && DeleteFile(work)) removed.push_back(work);
    CKorva::RemoveBelongings(work, &removed);
    for (const AnsiString& name : removed) AddMessage("前回の処理が残したファイル %s を削除しました。", name);
  }
  return true;
}

AnsiString TDataChkDlg::CheckedFile(const char* failure) {
  // A run that the table's writer left unfinished goes back first (opening the table for writing
  // does so): the check is to see the table as its last finished run left it.
  {
    CKorva table;
    table.Open(DataFile);
  }
  // A check that could not set aside what it compares found no damage: it ran out of room.
  uint32_t refused = db_room_failures();
  KvrTableCheck found;
  const bool sound = CKorva::Check(DataFile, nullptr, &found) >= 0;
  // What the replacement compares with: a file written meanwhile is not replaced.
  checkedState_ = FileStateMark(DataFile);
  if (sound) {
    AddMessage(SJ("ファイルは正常です。"));
    return DataFile;
  }
  // The check ran out of room before it could tell whether the table is sound: the room it needs is
  // what it sets aside; a rebuild, should the table need one, says what it needs in its turn.
  if (ToldNoRoom(refused, "ディスクの空きが足りないので検査できません。", std::max(KvrCheckRoom(DataFile), uint64_t(1))))
    return AnsiString();
  // A check that was stopped found nothing either.
  if (StopRequest) {
    AddMessage(SJ("表は元のままです。"));
    return AnsiString();
  }
  // Texts stored twice (by an older build) are told apart from damage: the rebuild keeps each once.
  if (found.textsTwice > 0) AddMessage(Format(SJ("二重に登録された文字列が %d 件あります。").c_str(), found.textsTwice));
  AddMessage(SJ("エラーがあるので再作成します。"));
  const AnsiString rebuilt = WorkFile(".#1");
  // A file of the name left by an earlier run would be written over, not replaced.
  DeleteTableFiles(rebuilt);
  refused = db_room_failures();
  if (KvrSalvageTableFile(DataFile, rebuilt, &salvage_) < 0) {
    DeleteTableFiles(rebuilt);
    if (ToldNoRoom(refused, "ディスクの空きが足りないので再作成できません。", Sizes(kRebuildRoom))) return AnsiString();
    if (StopRequest)
      AddMessage(SJ("表は元のままです。"));
    else
      AddMessage(failure, DataFile);
    return AnsiString();
  }
  AddMessage(SJ("ファイルを再作成しました。"));
  rebuilt_ = true;
  ++StepCount;
  return rebuilt;
}

void TDataChkDlg::ReportRebuild(int records) {
  const KvrSalvageReport& s = salvage_;
  // A header that counts fewer records than were found cannot be trusted either.
  const bool counted = s.held >= 0 && s.held >= records;
  const bool whole = counted && s.held == records;
  if (whole) {
    AddMessage(Format(SJ("再作成した表のレコードは %d 件で、壊れた表のレコード %d 件がすべて残りました。").c_str(), records, s.held));
  } else if (counted) {
    AddMessage(Format(SJ("再作成した表のレコードは %d 件です。壊れた表のレコード %d 件のうち %d 件は復元できませんでした。").c_str(),
                      records, s.held, s.held - records));
  } else {
    AddMessage(Format(SJ("再作成した表のレコードは %d 件です。壊れた表のレコードの件数は分かりません。").c_str(), records));
    if (s.lost > 0) AddMessage(Format(SJ("少なくとも %d 件は復元できませんでした。").c_str(), s.lost));
  }
  if (!s.twice.empty()) {
    AddMessage(Format(SJ("レコード番号が他のレコードと重なるレコード %d 件は、別のレコードとして残しました。").c_str(),
                      int(s.twice.size())));
    AddIdLines(s.twice);
  }
  if (s.twiceLost > 0)
    AddMessage(Format(SJ("レコード番号が他のレコードと重なるレコード %d 件は残せませんでした。").c_str(), s.twiceLost));
  AddMessage("壊れていたファイルは %s に残してあります。", WorkFile(".bak"));
  if (whole)
    AddMessage("ファイル %s の処理は正常に終了しました。", DataFile);
  else
    AddMessage("ファイル %s は再作成しましたが、すべてのレコードを復元できたとは限りません。", DataFile);
}

void TDataChkDlg::RunCheck() {
  const AnsiString current = CheckedFile("ファイル %s を再作成できないので修復不可能です。");
  if (current.empty() || (current == DataFile && !OptimizeChkBox->Checked())) return;
  // What the optimisation and compression need: after a rebuild, the rebuilt file stays beside
  // them until the optimised copy is made.
  const uint64_t rooms = Sizes(rebuilt_ ? kRebuildRoom : kOptimiseRoom);

  const AnsiString optimised = WorkFile(".#3");
  DeleteTableFiles(optimised);
  AddMessage(SJ("ファイルを最適化します。"));
  int copied;
  uint32_t refused = db_room_failures();
  {
    CKvRecord table;
    table.SetFileName(current);
    table.SetProgress(&TDataChkDlg::ProgressStep, this);
    copied = table.CopyTo(optimised);
    if (copied >= 0) ReportSetAside(table.SetAside());
  }
  if (current != DataFile) DeleteTableFiles(current);
  if (copied < 0) {
    DeleteTableFiles(optimised);
    if (!ToldNoRoom(refused, "ディスクの空きが足りないので最適化できません。", rooms)) AddMessage(SJ("最適化に失敗しました。"));
    return;
  }
  AddMessage(SJ("最適化が終わりました。"));
  ++StepCount;

  const AnsiString compressed = WorkFile(".#4");
  DeleteTableFiles(compressed);
  AddMessage(SJ("ファイルを圧縮します。"));
  refused = db_room_failures();
  const int kept = CKorva::Copy(optimised, compressed, 0, 0);
  DeleteTableFiles(optimised);
  if (kept < 0) {
    DeleteTableFiles(compressed);
    if (!ToldNoRoom(refused, "ディスクの空きが足りないので圧縮できません。", rooms)) AddMessage(SJ("ファイルの圧縮に失敗しました。"));
    return;
  }
  AddMessage(SJ("圧縮が終わりました。"));
  ++StepCount;

  if (!Replace(compressed)) return;
  if (rebuilt_)
    ReportRebuild(copied);
  else
    AddMessage("ファイル %s の処理は正常に終了しました。", DataFile);
}

void TDataChkDlg::RunIndex() {
  const AnsiString current = CheckedFile("ファイル %s を再作成できないので処理不可能です。");
  if (current.empty()) return;
  AddMessage(SJ("インデックス処理を開始します。"));
  int added, records = salvage_.records;
  const uint32_t refused = db_room_failures();
  {
    CKvRecord table;
    table.SetFileName(current);
    added = table.ReIndex(&TDataChkDlg::ProgressStep, this);
    if (added >= 0) ReportSetAside(table.SetAside());
    records -= int(table.SetAside().size());
  }
  if (added < 0) {
    if (current != DataFile) DeleteTableFiles(current);
    // A re-index in place that could not be written whole is taken back by its journal.
    if (!ToldNoRoom(refused, "ディスクの空きが足りないのでインデックス処理ができません。",
                    Sizes(current != DataFile ? kRebuildRoom : kIndexRoom)))
      AddMessage(SJ("インデックス処理に失敗しました。"));
    return;
  }
  if (current != DataFile && Replace(current)) ReportRebuild(records);
  AddMessage(SJ("インデックス処理が終わりました。"));
}

uint64_t TDataChkDlg::Sizes(double sizes) const {
  uint64_t size = 0;
  for (const AnsiString& file : TableFiles(DataFile)) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) size += uint64_t(st.st_size);
  }
  return uint64_t(std::ceil(sizes * double(size)));
}

bool TDataChkDlg::ToldNoRoom(uint32_t refused, const char* lead, uint64_t need) {
  if (db_room_failures() == refused) return false;
  const size_t slash = DataFile.rfind('/');
  const int64_t room = FreeSpaceAt(slash == AnsiString::npos ? AnsiString(".") : DataFile.substr(0, std::max<size_t>(slash, 1)));
  AddMessage(Utf8ToSjis(lead));
  if (room < 0)
    AddMessage(Format(SJ("表と同じディスクに約 %s の空きが要ります。").c_str(), BytesText(need, true).c_str()));
  else if (uint64_t(room) < need)
    AddMessage(Format(SJ("表と同じディスクに約 %s の空きが要りますが、空きは %s です。").c_str(),
                      BytesText(need, true).c_str(), BytesText(uint64_t(room), false).c_str()));
  else
    AddMessage(Format(SJ("表と同じディスクの空き %s では足りませんでした。").c_str(), BytesText(uint64_t(room), false).c_str()));
  AddMessage(SJ("表は元のままです。"));
  return true;
}

void TDataChkDlg::ReportSetAside(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return;
  AddMessage(Format(SJ("読めないレコード %d 件を取り除きました。").c_str(), int(ids.size())));
  AddIdLines(ids);
}

void TDataChkDlg::AddIdLines(const std::vector<uint32_t>& ids) {
  // Ten to a line.
  for (size_t i = 0; i < ids.size(); i += 10) {
    AnsiString line = SJ("　レコード番号 :");
    for (size_t k = i; k < ids.size() && k < i + 10; ++k) line += " " + UIntToStr(ids[k]);
    AddMessage(line);
  }
}

bool TDataChkDlg::KeepAside(const AnsiString& file, int missing) {
  AnsiString kept;
  for (int n = 1; kept.empty() && n <= 9999; ++n) {
    const AnsiString name = WorkFile(Format(".bak%d", n).c_str());
    if (name != DataFile && !Exists(name) && !Exists(CKorva::JournalFileName(name))) kept = name;
  }
  const AnsiString journal = CKorva::JournalFileName(file);
  if (kept.empty() || !RenameTableFiles(file, kept) ||
      (Exists(journal) && !RenameFile(journal, CKorva::JournalFileName(kept)))) {
    AddMessage("ファイル %s の名前を変えられません。", file);
    return false;
  }
  if (missing > 0)
    AddMessage(Format(SJ("ファイル %s には表にないレコードが %d 件あるので、%s に名前を変えて残しました。").c_str(), file.c_str(),
                      missing, kept.c_str()));
  else
    AddMessage(Format(SJ("ファイル %s には読めないところがあるので、%s に名前を変えて残しました。").c_str(), file.c_str(),
                      kept.c_str()));
  return true;
}

bool TDataChkDlg::Replace(const AnsiString& result) {
  if (FileStateMark(DataFile) != checkedState_) {
    AddMessage("ファイル %s は処理中に変更されたので置き換えません。", DataFile);
    return false;
  }
  // The older ".bak" goes only when the new table holds every record it holds.
  const AnsiString bak = WorkFile(".bak");
  if (FileExists(bak)) {
    const int missing = KvrRecordsMissing(bak, result);
    if (missing != 0 && !KeepAside(bak, missing)) return false;
  }
  switch (ReplaceTableFile(DataFile, result, bak)) {
    case 0:
      return true;
    case 1:
      AddMessage(SJ("bak ファイルへのリネームに失敗しました。"));
      return false;
    default:
      AddMessage(SJ("元ファイルへのリネームに失敗しました。"));
      return false;
  }
}
