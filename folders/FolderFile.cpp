// The folder file: the whole tree as a sequence of length-prefixed text records.
//
// Per folder, its block:
//   1. table folders only: the table-folder record (5 fields: table name, data file, "", "",
//      the comma text of the relations)
//   2. the folder record (26 fields, below)
//   3. field 8 display-column trees, then field 13 summary-column trees (descriptor records, each
//      followed by its nested ones)
//   4. with own display columns only: field 17 card-layout lines, field 18 summary-card lines
//   5. field 9 not 0: the two table records of the database handle
//   6. per sub-folder: its type key ("table" or "", a length-prefixed text without line feed),
//      then its block
// The root is a plain block: no type key, no table-folder record, field 9 always 0.
//
// Folder record (integers in decimal; a field that is no whole decimal number reads as the
// default shown):
//   0 name ""            7 sub-folders 0        14 closed icon -1      21 CSV directory ""
//   1 kind 0             8 display columns 0    15 open icon -1        22 command name ""
//   2 condition ""       9 own handle 0/1       16 card print ""       23 description ""
//   3 enumeration item   10 max search -1       17 card lines 0        24 script ""
//   4 string length 0    11 lock mask 0         18 sum-card lines 0    25 target 0
//   5 max enum count 0   12 flags 0             19 sum-card print ""
//   6 group ""           13 summary columns 0   20 CSV filter 0
// Fields 16-21 carry the folder's own values only when it has own display columns. Field 20 is
// the import's filter plus 100 times its code choice (CRuleFolder::GetImportCode).
//
// Reading trusts nothing: a unit that does not read is left out (a sub-folder with its subtree)
// and counted at the root; a loop stops at the first read that consumed nothing, and folders
// nest at most FOLDER_MAX_DEPTH levels. A count larger than the rest of the file could hold is
// damaged itself and counted: the units behind it are read for as long as they are of its kind,
// and when they end between records their last ones go to the counts after it that expect them, so
// that the folders behind a damaged count still load where they stood.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "folders/DbFolder.h"
#include "folders/RuleFolder.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/LengthPrefixedText.h"
#include "foundation/LogForm.h"
#include "foundation/StreamUtil.h"
#include "platform/FileSteps.h"
#include "platform/SysUtils.h"
#include "query/DbHandle.h"

namespace {

bool WriteRecord(TStream* stream, const TStrings& fields) {
  return WriteLengthPrefixedString(stream, fields.CommaText() + "\n");
}

bool ReadRecord(TStream* stream, TStrings& fields) {
  AnsiString line;
  if (!ReadLengthPrefixedLine(stream, line)) return false;
  fields.SetCommaText(line);
  return true;
}

// A whole decimal number ("-" allowed) within the int range, else def.
int DecimalField(const CStreamUtil& record, int index, int def) {
  const AnsiString text = CStreamUtil::GetField(&record, index);
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i >= text.size()) return def;
  long long value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return def;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) return def;
  }
  if (text[0] == '-') value = -value;
  if (value > 2147483647LL) return def;
  return static_cast<int>(value);
}

AnsiString BaseOf(const AnsiString& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return path;
  return path.substr(0, dot);
}

// The name of backup generation k (1 the newest) of the folder file at path.
AnsiString BackupName(const AnsiString& path, int k) { return Format("%s_%d.fld", BaseOf(path).c_str(), k); }

}  // namespace

// ---- Saving ------------------------------------------------------------------------------------

bool CRuleFolder::Save(TStream* stream) {
  const bool own = CapInfoList != nullptr;
  TStringList f;
  f.Add(Name);
  f.Add(IntToStr(Kind));
  f.Add(Condition);
  f.Add(EnumItem);
  f.Add(IntToStr(StrLength));
  f.Add(IntToStr(MaxEnumCount));
  f.Add(Group);
  f.Add(IntToStr(Children.Count()));
  f.Add(IntToStr(own ? CapInfoList->Count() : 0));
  f.Add(DbHandle ? "1" : "0");
  f.Add(IntToStr(MaxSearchCount));
  f.Add(IntToStr(LockMask));
  f.Add(IntToStr(Flags));
  f.Add(IntToStr(SumCapInfoList ? SumCapInfoList->Count() : 0));
  f.Add(IntToStr(ClosedImage));
  f.Add(IntToStr(OpenImage));
  f.Add(own ? CardPrintSettings : AnsiString());
  f.Add(IntToStr(own && CardLayout ? CardLayout->Count() : 0));
  f.Add(IntToStr(own && SumCardLayout ? SumCardLayout->Count() : 0));
  f.Add(own ? SumCardPrintSettings : AnsiString());
  f.Add(IntToStr(own ? CsvFilterIndex : 0));
  f.Add(own ? CsvDir : AnsiString());
  f.Add(CommandName);
  f.Add(Description);
  f.Add(Script);
  f.Add(IntToStr(Target));
  if (!WriteRecord(stream, f)) return false;

  for (int i = 0; own && i < CapInfoList->Count(); ++i)
    if (!CapInfoListToText(CapInfoList->GetItem(i), stream)) return false;
  for (int i = 0; SumCapInfoList && i < SumCapInfoList->Count(); ++i)
    if (!CapInfoListToText(SumCapInfoList->GetItem(i), stream)) return false;
  for (const TStringList* lines : {CardLayout, SumCardLayout})
    for (int i = 0; own && lines && i < lines->Count(); ++i)
      if (!WriteLengthPrefixedString(stream, (*lines)[i])) return false;
  if (DbHandle && !DbHandle->SaveTables(stream)) return false;
  for (int i = 0; i < Children.Count(); ++i) {
    CRuleFolder* child = Children.Get(i);
    if (!WriteLengthPrefixedString(stream, child->GetTypeName()) || !child->Save(stream)) return false;
  }
  return true;
}

bool CTopRuleFolder::Save(TStream* stream) {
  CDbHandle* handle = DbHandle;
  DbHandle = nullptr;
  const bool saved = CRuleFolder::Save(stream);
  DbHandle = handle;
  return saved;
}

bool CRuleFolderTbl::Save(TStream* stream) {
  TStringList f;
  f.Add(TableName);
  f.Add(DataFile);
  f.Add(AnsiString());
  f.Add(AnsiString());
  f.Add(Relations.CommaText());
  if (!WriteRecord(stream, f)) return false;
  return CRuleFolder::Save(stream);
}

// ---- Loading -----------------------------------------------------------------------------------

void CRuleFolder::NoteLoadSkip() {
  if (CTopRuleFolder* top = GetTop()) ++top->LoadSkipped;
}

namespace {

// The smallest units of the file: a text is its eight digits; a record adds its line feed; a
// sub-folder is its type key and its folder record.
constexpr int64_t kMinTextBytes = 8;
constexpr int64_t kMinRecordBytes = kMinTextBytes + 1;
constexpr int64_t kMinFolderBytes = kMinTextBytes + kMinRecordBytes;

// Whether the rest of the stream could hold count units of unitBytes at least. A count that it
// could not is damaged itself: what follows it is then read for what it is (below).
bool Fits(TStream* stream, int count, int64_t unitBytes) {
  return count <= (stream->Size() - stream->Position()) / unitBytes;
}

// A card layout line holds a "|" and never a line feed.
bool LayoutLineAhead(TStream* stream) {
  AnsiString text;
  return PeekLengthPrefixedString(stream, text) && text.find('|') != AnsiString::npos && text.find('\n') == AnsiString::npos;
}

// A sub-folder's type key names one of the folder classes.
bool TypeKeyAhead(TStream* stream) {
  AnsiString text;
  return PeekLengthPrefixedString(stream, text) && (text.empty() || text == "table");
}

}  // namespace

bool CRuleFolder::LoadColumns(TStream* stream, int count, bool damaged, int64_t after, CCapInfoList*& list,
                              std::deque<CCapInfo*>& queued) {
  if (list == CapInfoList) ForgetListedColumns();
  if (list) list->Clear();
  if (count <= 0) return true;
  if (!list) list = new CCapInfoList;
  if (damaged) NoteLoadSkip();
  for (int i = 0; damaged || i < count; ++i) {
    // Trees that a damaged nested count read on stand in the file before those still to come.
    if (!queued.empty()) {
      if (damaged && queued.size() <= static_cast<size_t>(after)) break;
      list->Add(queued.front());
      queued.pop_front();
      continue;
    }
    const int64_t at = stream->Position();
    if (damaged && !CapInfoRecordAhead(stream)) {
      // The descriptor records ended between records: the last trees are those of the list after
      // this one.
      if (after > 0 && list->Count() >= after && AtRecordBoundary(stream))
        for (int64_t k = 0; k < after; ++k) {
          queued.push_front(list->GetItem(list->Count() - 1));
          list->TList::Delete(list->Count() - 1);
        }
      break;
    }
    auto* info = new CCapInfo;
    CCapInfoRun run;
    run.expected = (damaged ? 0 : count - i - 1) + after;
    if (CapInfoListFromText(info, stream, &run)) {
      list->Add(info);
      for (int k = 0; k < run.damaged; ++k) NoteLoadSkip();
      queued.insert(queued.end(), run.after.begin(), run.after.end());
      continue;
    }
    delete info;
    NoteLoadSkip();
    if (stream->Position() <= at) return false;
  }
  return true;
}

bool CRuleFolder::LoadLines(TStream* stream, int count, bool damaged, int after, TStringList*& lines) {
  if (count <= 0) {
    delete lines;
    lines = nullptr;
    return true;
  }
  if (lines) lines->Clear();
  else lines = new TStringList;
  // Past a damaged count the lines are read only as long as they can be layout lines: the records
  // of the folder's handle and sub-folders that follow them are read as what they are, not
  // swallowed as lines.
  if (damaged) NoteLoadSkip();
  std::vector<int64_t> starts;
  for (int i = 0; damaged || i < count; ++i) {
    const int64_t at = stream->Position();
    if (damaged) {
      if (!LayoutLineAhead(stream)) {
        // The lines ended between records: the last ones are those of the count after this one.
        if (after > 0 && lines->Count() >= after && AtRecordBoundary(stream)) {
          stream->SetPosition(starts[starts.size() - after]);
          for (int k = 0; k < after; ++k) lines->Delete(lines->Count() - 1);
        }
        return true;
      }
      starts.push_back(at);
    }
    AnsiString line;
    if (ReadLengthPrefixedString(stream, line)) {
      lines->Add(line);
      continue;
    }
    NoteLoadSkip();
    if (stream->Position() <= at) return false;
  }
  return true;
}

bool CRuleFolder::Load(TStream* stream) {
  TStringList fields;
  if (!ReadRecord(stream, fields)) return false;
  const CStreamUtil r(stream, &fields);
  Name = CStreamUtil::GetField(&r, 0);
  Kind = DecimalField(r, 1, 0);
  Condition = CStreamUtil::GetField(&r, 2);
  EnumItem = CStreamUtil::GetField(&r, 3);
  StrLength = DecimalField(r, 4, 0);
  MaxEnumCount = DecimalField(r, 5, 0);
  Group = CStreamUtil::GetField(&r, 6);
  const int children = DecimalField(r, 7, 0);
  const int columns = DecimalField(r, 8, 0);
  const bool handle = DecimalField(r, 9, 0) != 0;
  MaxSearchCount = DecimalField(r, 10, -1);
  LockMask = DecimalField(r, 11, 0);
  Flags = DecimalField(r, 12, 0);
  const int sumColumns = DecimalField(r, 13, 0);
  ClosedImage = DecimalField(r, 14, -1);
  OpenImage = DecimalField(r, 15, -1);
  CardPrintSettings = CStreamUtil::GetField(&r, 16);
  const int cardLines = DecimalField(r, 17, 0);
  const int sumCardLines = DecimalField(r, 18, 0);
  SumCardPrintSettings = CStreamUtil::GetField(&r, 19);
  CsvFilterIndex = DecimalField(r, 20, 0);
  CsvDir = CStreamUtil::GetField(&r, 21);
  CommandName = CStreamUtil::GetField(&r, 22);
  Description = CStreamUtil::GetField(&r, 23);
  Script = CStreamUtil::GetField(&r, 24);
  Target = DecimalField(r, 25, 0);

  // Each step reads on from wherever the one before stopped; only a step that could read nothing
  // at all ends the rest of this folder's block. A count that the rest of the file could not hold
  // reads on for as long as what follows is of its kind, and leaves the counts after it theirs.
  const bool columnsDamaged = !Fits(stream, columns, kMinRecordBytes);
  const bool sumColumnsDamaged = !Fits(stream, sumColumns, kMinRecordBytes);
  std::deque<CCapInfo*> queued;
  bool more = LoadColumns(stream, columns, columnsDamaged, sumColumnsDamaged ? 0 : std::max(sumColumns, 0),
                          CapInfoList, queued) &&
              LoadColumns(stream, sumColumns, sumColumnsDamaged, 0, SumCapInfoList, queued);
  for (CCapInfo* tree : queued) delete tree;
  if (more) {
    const bool cardDamaged = !Fits(stream, cardLines, kMinTextBytes);
    const bool sumCardDamaged = !Fits(stream, sumCardLines, kMinTextBytes);
    more = LoadLines(stream, cardLines, cardDamaged, sumCardDamaged ? 0 : std::max(sumCardLines, 0), CardLayout) &&
           LoadLines(stream, sumCardLines, sumCardDamaged, 0, SumCardLayout);
  }

  // A sub-folder's type key where the handle's records belong: the flag is damaged. The folder
  // then has no handle of its own (an empty one would hide the tables of the folders above it),
  // and the sub-folder is left to be read as one.
  const bool flagDamaged = handle && more && TypeKeyAhead(stream);
  if (flagDamaged) NoteLoadSkip();
  if (!handle || flagDamaged) {
    delete DbHandle;
    DbHandle = nullptr;
  } else if (more) {
    if (!DbHandle) DbHandle = new CDbHandle;
    if (!DbHandle->LoadTables(stream)) NoteLoadSkip();
  }

  Children.Clear();
  const int depth = Depth();
  CTopRuleFolder* top = GetTop();
  // Past a damaged count, the sub-folders are read for as long as type keys follow. When they end
  // between records, the last of them are those that the folders above this one still expect.
  const bool damaged = more && !Fits(stream, children, kMinFolderBytes);
  if (damaged) NoteLoadSkip();
  for (int i = 0; more && (damaged || i < children); ++i) {
    loadLeft_ = damaged ? 0 : children - i - 1;
    if (top && !top->loadPassed_.empty()) {
      CRuleFolder* passed = top->loadPassed_.front();
      top->loadPassed_.pop_front();
      passed->Parent = this;
      Children.Add(passed);
      continue;
    }
    if (depth >= FOLDER_MAX_DEPTH) {
      NoteLoadSkip();
      break;
    }
    if (damaged && !TypeKeyAhead(stream)) break;
    const int64_t at = stream->Position();
    CRuleFolder* child = CreateChild(this, stream);
    if (!child) {
      NoteLoadSkip();
      more = stream->Position() > at;
      continue;
    }
    Children.Add(child);
    // A sub-folder whose own records do not read is left out with its subtree, rather than kept
    // with the settings of a new folder that the next save would write as real.
    if (!child->Load(stream)) {
      Children.Delete(Children.Count() - 1);
      NoteLoadSkip();
    }
  }
  loadLeft_ = 0;
  if (damaged && top) {
    int64_t above = 0;
    for (const CRuleFolder* f = Parent; f; f = f->Parent) above += f->loadLeft_;
    if (above > 0 && Children.Count() >= above && AtRecordBoundary(stream))
      for (int64_t k = 0; k < above; ++k) {
        top->loadPassed_.push_front(Children.Get(Children.Count() - 1));
        Children.SetItem(Children.Count() - 1, nullptr);
        Children.TList::Delete(Children.Count() - 1);
      }
  }
  return true;
}

CRuleFolder* CRuleFolder::CreateChild(CRuleFolder* parent, TStream* stream) {
  if (Parent) return Parent->CreateChild(parent, stream);
  AnsiString key;
  if (!ReadLengthPrefixedString(stream, key)) return nullptr;
  return new CRuleFolder(parent);
}

CRuleFolder* CTopRuleFolder::CreateChild(CRuleFolder* parent, TStream* stream) {
  AnsiString key;
  if (!ReadLengthPrefixedString(stream, key)) return nullptr;
  if (key == "table") return new CRuleFolderTbl(parent);
  if (key.empty()) return new CRuleFolder(parent);
  return nullptr;
}

bool CTopRuleFolder::Load(TStream* stream) {
  LoadSkipped = 0;
  if (!CRuleFolder::Load(stream)) return false;
  // Folders passed on past a damaged count that no folder took are kept, last under the root.
  for (CRuleFolder* passed : loadPassed_) {
    passed->Parent = this;
    Children.Add(passed);
  }
  loadPassed_.clear();
  delete DbHandle;
  DbHandle = new CDbHandle;
  for (int i = 0; i < Children.Count(); ++i)
    if (Children.Get(i)->GetTypeName() == "table") static_cast<CRuleFolderTbl*>(Children.Get(i))->ResetTables();
  return true;
}

bool CRuleFolderTbl::Load(TStream* stream) {
  TStringList fields;
  if (!ReadRecord(stream, fields)) return false;
  const CStreamUtil r(stream, &fields);
  TableName = CStreamUtil::GetField(&r, 0);
  DataFile = CStreamUtil::GetField(&r, 1);
  Relations.SetCommaText(CStreamUtil::GetField(&r, 4));
  // Relations are pairs whose related item is never empty: empty entries at the end carry
  // nothing, and a comma text would lose one of them at each save, so a file would never read
  // back as it was written.
  while (Relations.Count() > 0 && Relations[Relations.Count() - 1].empty()) Relations.Delete(Relations.Count() - 1);
  if (!CRuleFolder::Load(stream)) return false;
  // The flags are kept as saved: they hold when the folder's command runs. The commands a table
  // folder never offers stay off whatever the record says.
  Flags |= FOLDER_FLAGS_TABLE;
  if (!CapInfoList) CapInfoList = new CCapInfoList;
  if (!SumCapInfoList) SumCapInfoList = new CCapInfoList;
  // A table folder always has a handle of its own, also when its record said otherwise: binding
  // its table must never empty the handle of the root.
  if (!DbHandle) DbHandle = new CDbHandle;
  DbHandle->SetTableResolver([this](const AnsiString& table) { return ResolveTableFile(table); });
  return true;
}

// ---- The file ----------------------------------------------------------------------------------

bool RotateFolderBackups(CTopRuleFolder* root, int generations, const AnsiString& newFile) {
  if (!root || root->WritePath.empty()) return false;
  auto generation = [&](int k) { return k == 0 ? root->WritePath : BackupName(root->WritePath, k); };
  struct Move {
    AnsiString from, to;
  };
  std::vector<Move> done;
  AnsiString linked;
  auto undo = [&] {
    if (!linked.empty()) DeleteFile(linked);
    for (auto it = done.rbegin(); it != done.rend(); ++it) RenameFile(it->to, it->from);
    return false;
  };
  auto move = [&](const AnsiString& from, const AnsiString& to) {
    if (!RenameFile(from, to)) return undo();
    done.push_back({from, to});
    return true;
  };
  // The oldest generation is only put aside until every other step has succeeded. One put aside
  // by a save that was stopped is the oldest again, unless that save had moved another into its
  // place.
  AnsiString aside;
  if (generations > 0 && FileExists(generation(generations) + ".old")) {
    if (FileExists(generation(generations)))
      DeleteFile(generation(generations) + ".old");
    else
      RenameFile(generation(generations) + ".old", generation(generations));
  }
  if (generations > 0 && FileExists(generation(generations))) {
    aside = generation(generations) + ".old";
    if (!move(generation(generations), aside)) return false;
  }
  for (int k = generations; k >= 2; --k)
    if (FileExists(generation(k - 1)) && !move(generation(k - 1), generation(k))) return false;
  // The current file keeps its name until the new one takes it in one renaming: the newest backup
  // is a second name of it, made beside it first.
  if (generations >= 1 && FileExists(generation(0))) {
    if (newFile.empty()) {
      if (!move(generation(0), generation(1))) return false;
    } else {
      if (!LinkOrCopyFile(generation(0), generation(1))) return undo();
      linked = generation(1);
    }
  }
  if (!newFile.empty() && !move(newFile, root->WritePath)) return false;
  // The new names reach the disk before the oldest version is let go.
  SyncFolderOf(root->WritePath);
  if (!aside.empty()) DeleteFile(aside);
  return true;
}

bool CTopRuleFolder::SaveFolderFile() {
  SaveError.clear();
  if (WritePath.empty()) {
    SaveError = SJ("保存先のファイル名がありません");
    return false;
  }
  TMemoryStream bytes;
  if (!Save(&bytes)) {
    SaveError = SJ("フォルダの情報を書き出せません");
    return false;
  }
  const AnsiString temporary = WritePath + ".tmp";
  const bool written = WriteFileDurably(temporary, bytes.Memory(), static_cast<size_t>(bytes.Size()));
  if (!written || !RotateFolderBackups(this, 4, temporary)) {
    // The reason is taken before the clean-up can overwrite it.
    SaveError = (written ? WritePath : temporary) + " (" + std::strerror(errno) + ")";
    DeleteFile(temporary);
    return false;
  }
  return true;
}

namespace {

// Whether the file at path reads whole as a folder file: every record of it, and nothing after.
bool ReadsWhole(const AnsiString& path) {
  TMemoryStream bytes;
  if (!FileExists(path) || !bytes.LoadFromFile(path)) return false;
  CTopRuleFolder scratch;
  return scratch.Load(&bytes) && scratch.LoadSkipped == 0 && bytes.Position() == bytes.Size();
}

// When the folder file is missing, the versions a save that was stopped may have left: its
// temporary file and the backups, newest first.
std::vector<AnsiString> LeftVersions(const CTopRuleFolder& root) {
  std::vector<std::pair<std::string, AnsiString>> found;
  for (const AnsiString& path : {root.ReadPath, root.WritePath}) {
    if (path.empty()) continue;
    std::vector<AnsiString> names{path + ".tmp"};
    for (int k = 1; k <= 4; ++k) names.push_back(BackupName(path, k));
    for (const AnsiString& name : names) {
      struct stat st {};
      if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      bool seen = false;
      for (const auto& f : found) seen = seen || f.second == name;
      if (!seen)
        found.emplace_back(Format("%020lld.%09ld", static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec), name);
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<AnsiString> out;
  for (const auto& f : found) out.push_back(f.second);
  return out;
}

// The sentence of a message about the folder file that names its backups, those that exist.
AnsiString EarlierVersions(const CTopRuleFolder& root) {
  AnsiString names;
  for (int k = 1; k <= 4; ++k) {
    const AnsiString name = BackupName(root.WritePath, k);
    if (!FileExists(name)) continue;
    if (!names.empty()) names += SJ("、");
    names += name;
  }
  if (names.empty()) return SJ("以前の版は残っていません。");
  return Format(SJ("以前の版は %s にあります。").c_str(), names.c_str());
}

}  // namespace

bool CTopRuleFolder::LoadFolderFile() {
  AnsiString path = ReadPath;
  if (!FileExists(ReadPath)) {
    // A save stopped part way (by an older program, or a file removed by hand) can leave the name
    // empty with the work in a newer file beside it: an empty tree would be saved over that work.
    path.clear();
    for (const AnsiString& version : LeftVersions(*this))
      if (ReadsWhole(version)) {
        path = version;
        break;
      }
    if (path.empty()) return false;
    ReportError(SJ("フォルダファイル %s がないので、残っていた一番新しい版 %s を読みこみました。").c_str(), ReadPath.c_str(),
                path.c_str());
  }
  TMemoryStream bytes;
  if (!bytes.LoadFromFile(path)) return false;
  RootNode->Children.Clear();
  if (!Load(&bytes)) {
    ReportError(SJ("フォルダファイル %s を読めませんでした。%s").c_str(), ReadPath.c_str(), EarlierVersions(*this).c_str());
    return false;
  }
  RootNode->Name = Name;
  if (LoadSkipped > 0)
    ReportError(SJ("フォルダファイル %s の %d 個の項目が読めなかったため、読み飛ばしました。%s").c_str(), ReadPath.c_str(),
                LoadSkipped, EarlierVersions(*this).c_str());
  // Offered for saving, so that the version read takes the folder file's name again.
  if (path != ReadPath) AddModified(1);
  return true;
}
