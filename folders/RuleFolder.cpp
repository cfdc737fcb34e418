/*
 * Keeps a tree of folders in which a child answers from its parent whatever it does not hold
 * itself: the database handle, the column lists, the table name, the image and the modified count.
 * Requests such as joins, imports or linked records climb the same chain until a folder overrides
 * them, and end false or empty at a root that does not. Card print settings, card layouts and
 * import options live on the nearest folder with its own column list. CTopRuleFolder is the root:
 * it owns the handle, the shared list, the root node, the modified count and the menu for creating
 * a table, and CreateTable adds a table folder with its file and its column list.
 */
#include "folders/RuleFolder.h"

#include <algorithm>

#include "folders/DbFolder.h"
#include "folders/FolderDialogs.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/LogForm.h"
#include "platform/Menus.h"
#include "platform/SysUtils.h"
#include "query/DbHandle.h"
#include "store/Kvrvalue.h"

// Null until set from outside this file.
TImageList* FolderImageList = nullptr;

// ---- Construction and the child list -----------------------------------------------------------

namespace {

CCapInfoList* CloneCapInfoList(const CCapInfoList* list) {
  if (!list) return nullptr;
  auto* copy = new CCapInfoList;
  // Each item is copied with CCapInfo::Clone; a null list stays null.
  for (int i = 0; i < list->Count(); ++i) copy->Add(CCapInfo::Clone(list->GetItem(i)));
  return copy;
}

TStringList* CloneLines(const TStringList* lines) {
  if (!lines) return nullptr;
  auto* copy = new TStringList;
  copy->Assign(*lines);
  return copy;
}

}  // namespace

// Only the parent pointer is set; the new folder is not added to the parent's Children.
CRuleFolder::CRuleFolder(CRuleFolder* parent) : Name(SJ("名前なし")), Parent(parent) {}

CRuleFolder::~CRuleFolder() {
  Children.Clear();
  // ListedColumns is emptied through the base TList::Clear before it is deleted.
  ForgetListedColumns();
  delete ListedColumns;
  delete CapInfoList;
  delete SumCapInfoList;
  delete DbHandle;
  delete CardLayout;
  delete SumCardLayout;
}

CRuleFolder* CRuleFolder::AddNewChild() {
  auto* child = new CRuleFolder(this);
  Children.Add(child);
  // Adding a child counts as one modification at the top folder.
  AddModified(1);
  return child;
}

int CRuleFolder::AddChild(CRuleFolder* folder) {
  // The folder is not taken out of any earlier parent's Children.
  folder->Parent = this;
  AddModified(1);
  return Children.Add(folder);
}

// The folder is taken out of the list but not deleted, and its Parent is left as it was.
bool CRuleFolder::RemoveChild(CRuleFolder* folder) {
  const int i = Children.IndexOf(folder);
  if (i < 0) return false;
  Children.Delete(i);
  AddModified(1);
  return true;
}

// order must name every current child exactly once in its Objects. A wrong count, an object that
// is not a child, or a duplicate returns false with nothing changed. For example, children c1, c2
// and c3 with the order c2, c2, c1 fail at index 1, because the first c2 sits at 0. A successful
// reorder adds no modification.
bool CRuleFolder::ReorderChildren(const TStrings& order) {
  if (order.Count() != Children.Count()) return false;
  for (int i = 0; i < order.Count(); ++i)
    if (Children.IndexOf(order.Objects(i)) < 0 || order.IndexOfObject(order.Objects(i)) != i) return false;
  for (int i = 0; i < order.Count(); ++i) Children.SetItem(i, order.Objects(i));
  return true;
}

// Copies the settings and the whole subtree, with deep copies of the column lists and card
// layouts. DbHandle and ListedColumns are not copied, so the copy uses its new parent's handle.
// The copy is not added to newParent's Children.
CRuleFolder* CRuleFolder::Clone(CRuleFolder* newParent) {
  auto* copy = new CRuleFolder(newParent);
  copy->Name = Name;
  copy->Kind = Kind;
  copy->Condition = Condition;
  copy->EnumItem = EnumItem;
  copy->StrLength = StrLength;
  copy->MaxEnumCount = MaxEnumCount;
  copy->MaxSearchCount = MaxSearchCount;
  copy->Group = Group;
  copy->CapInfoList = CloneCapInfoList(CapInfoList);
  copy->SumCapInfoList = CloneCapInfoList(SumCapInfoList);
  copy->LockMask = LockMask;
  copy->Flags = Flags;
  copy->OnTreeChanged = OnTreeChanged;
  copy->OnListChanged = OnListChanged;
  copy->ClosedImage = ClosedImage;
  copy->OpenImage = OpenImage;
  copy->CardPrintSettings = CardPrintSettings;
  copy->SumCardPrintSettings = SumCardPrintSettings;
  copy->CardLayout = CloneLines(CardLayout);
  copy->SumCardLayout = CloneLines(SumCardLayout);
  copy->CsvFilterIndex = CsvFilterIndex;
  copy->CsvDir = CsvDir;
  copy->CommandName = CommandName;
  copy->Description = Description;
  copy->Script = Script;
  copy->Target = Target;
  for (int i = 0; i < Children.Count(); ++i) copy->Children.Add(Children.Get(i)->Clone(copy));
  return copy;
}

CTopRuleFolder* CRuleFolder::GetTop() {
  CRuleFolder* f = this;
  while (f->Parent) f = f->Parent;
  // Null when the chain's root is not a CTopRuleFolder.
  return dynamic_cast<CTopRuleFolder*>(f);
}

int CRuleFolder::Depth() const {
  int depth = 0;
  for (const CRuleFolder* f = Parent; f; f = f->Parent) ++depth;
  return depth;
}

void CRuleFolder::ForgetListedColumns() {
  if (ListedColumns) ListedColumns->TList::Clear();
}

void CRuleFolder::DeleteCapInfo(int i) {
  if (!CapInfoList || i < 0 || i >= CapInfoList->Count()) return;
  ForgetListedColumns();
  CapInfoList->Delete(i);
}

// ---- Lookups along the parent chain ------------------------------------------------------------

CRuleFolder* CRuleFolder::FormatOwner() {
  // Starts with this folder itself; null when no folder on the chain has its own column list.
  for (CRuleFolder* f = this; f; f = f->Parent)
    if (f->CapInfoList) return f;
  return nullptr;
}

// The first handle set on the way up the chain.
CDbHandle* CRuleFolder::GetDbHandle() { return DbHandle ? DbHandle : Parent ? Parent->GetDbHandle() : nullptr; }

CCapInfoList* CRuleFolder::GetCapInfoList() {
  return CapInfoList ? CapInfoList : Parent ? Parent->GetCapInfoList() : nullptr;
}

CCapInfoList* CRuleFolder::GetSumCapInfoList() {
  return SumCapInfoList ? SumCapInfoList : Parent ? Parent->GetSumCapInfoList() : nullptr;
}

int CRuleFolder::GetImageIndex(bool open) {
  const int index = open ? OpenImage : ClosedImage;
  // A negative index means unset; at the root, the defaults are 1 when open and 0 when closed.
  if (index >= 0) return index;
  return Parent ? Parent->GetImageIndex(open) : (open ? 1 : 0);
}

AnsiString CRuleFolder::GetOwnerName() { return Parent ? Parent->GetOwnerName() : AnsiString(); }
AnsiString CRuleFolder::GetTypeName() { return AnsiString(); }
// A folder that overrides this supplies the table for its whole subtree.
AnsiString CRuleFolder::GetTableName() { return Parent ? Parent->GetTableName() : AnsiString(); }
TStrings* CRuleFolder::GetSharedList() { return Parent ? Parent->GetSharedList() : nullptr; }
// Only an override, such as the top folder's counter, keeps the count; the base chain returns 0 at
// a plain root.
int CRuleFolder::AddModified(int n) { return Parent ? Parent->AddModified(n) : 0; }
int CRuleFolder::GetModified() { return Parent ? Parent->GetModified() : 0; }
TPopupMenu* CRuleFolder::PopupFolderMenu() { return nullptr; }

void CRuleFolder::SetCardPrintSettings(const AnsiString& text) {
  // Without an owner the text is dropped; the settings below behave the same way.
  if (CRuleFolder* owner = FormatOwner()) owner->CardPrintSettings = text;
}

void CRuleFolder::SetSumCardPrintSettings(const AnsiString& text) {
  if (CRuleFolder* owner = FormatOwner()) owner->SumCardPrintSettings = text;
}

AnsiString CRuleFolder::GetCardPrintSettings() {
  CRuleFolder* owner = FormatOwner();
  return owner ? owner->CardPrintSettings : AnsiString();
}

AnsiString CRuleFolder::GetSumCardPrintSettings() {
  CRuleFolder* owner = FormatOwner();
  return owner ? owner->SumCardPrintSettings : AnsiString();
}

TStrings* CRuleFolder::GetCardLayout() {
  CRuleFolder* owner = FormatOwner();
  if (!owner) return nullptr;
  // The layout is created on the owner the first time it is asked for.
  if (!owner->CardLayout) owner->CardLayout = new TStringList;
  return owner->CardLayout;
}

TStrings* CRuleFolder::GetSumCardLayout() {
  CRuleFolder* owner = FormatOwner();
  if (!owner) return nullptr;
  if (!owner->SumCardLayout) owner->SumCardLayout = new TStringList;
  return owner->SumCardLayout;
}

AnsiString CRuleFolder::GetImportDir() {
  CRuleFolder* owner = FormatOwner();
  return owner ? owner->CsvDir : AnsiString();
}

void CRuleFolder::SetImportDir(const AnsiString& dir) {
  if (CRuleFolder* owner = FormatOwner()) owner->CsvDir = dir;
}

// The import's code choice rides in the filter's number, a hundred a step, so that the folder
// file keeps its fields and a folder that never chose keeps its number as it was.
static constexpr int kImportCodeStep = 100;

int CRuleFolder::GetImportFilter() {
  CRuleFolder* owner = FormatOwner();
  const int value = owner ? owner->CsvFilterIndex : 0;
  // For example, a stored 203 gives filter 3 (and code 2); a negative value is returned as it is.
  return value >= 0 ? value % kImportCodeStep : value;
}

void CRuleFolder::SetImportFilter(int index) {
  // The current code is kept. For example, code 1 with index 4 stores 104, which only reads back
  // right while index stays below 100.
  if (CRuleFolder* owner = FormatOwner()) owner->CsvFilterIndex = index + kImportCodeStep * GetImportCode();
}

int CRuleFolder::GetImportCode() {
  CRuleFolder* owner = FormatOwner();
  const int code = owner && owner->CsvFilterIndex >= 0 ? owner->CsvFilterIndex / kImportCodeStep : 0;
  // A code above 2 reads as 0; for example, a stored 350 gives 3 and so 0.
  return code <= 2 ? code : 0;
}

void CRuleFolder::SetImportCode(int code) {
  if (CRuleFolder* owner = FormatOwner())
    owner->CsvFilterIndex = std::max(GetImportFilter(), 0) + kImportCodeStep * std::clamp(code, 0, 2);
}

// ---- Requests answered further up --------------------------------------------------------------

bool CRuleFolder::ImportFile(int* result, const AnsiString& file, CRuleFolder* origin) {
  // origin is the first folder asked, and it is passed up unchanged.
  if (!origin) origin = this;
  return Parent ? Parent->ImportFile(result, file, origin) : false;
}

// This and the requests after it are passed up unchanged; at a root that does not override them
// they end false, empty, -1 or 0.
bool CRuleFolder::ImportFile_a(const AnsiString& text1, const AnsiString& text2, int value) {
  return Parent ? Parent->ImportFile_a(text1, text2, value) : false;
}

bool CRuleFolder::MakeSubCondition(const AnsiString& condition, const AnsiString& columns, TStrings& row) {
  return Parent ? Parent->MakeSubCondition(condition, columns, row) : false;
}

AnsiString CRuleFolder::MakeJoinCondition(const AnsiString& tableA, const AnsiString& tableB) {
  return Parent ? Parent->MakeJoinCondition(tableA, tableB) : AnsiString();
}

AnsiString CRuleFolder::MakeJoinCondition_a(const AnsiString& tableA, const AnsiString& tableB) {
  return Parent ? Parent->MakeJoinCondition_a(tableA, tableB) : AnsiString();
}

AnsiString CRuleFolder::ResolveExtendedCondition(const AnsiString& condition, CCapInfoList* columns) {
  return Parent ? Parent->ResolveExtendedCondition(condition, columns) : AnsiString();
}

AnsiString CRuleFolder::ResolveExtendedCondition_a(const AnsiString& text1, const AnsiString& text2) {
  return Parent ? Parent->ResolveExtendedCondition_a(text1, text2) : AnsiString();
}

bool CRuleFolder::FindLinkedRecords(const AnsiString& table, AnsiString& column, AnsiString& value) {
  return Parent ? Parent->FindLinkedRecords(table, column, value) : false;
}

bool CRuleFolder::CheckEditColumns(CCapInfoList& shown, CCapInfo* target, CCapInfoList& result) {
  return Parent ? Parent->CheckEditColumns(shown, target, result) : false;
}

bool CRuleFolder::MakeNextChunkCondition(CCapInfoList& columns, CCapInfo* key, const AnsiString& value) {
  return Parent ? Parent->MakeNextChunkCondition(columns, key, value) : false;
}

int CRuleFolder::NextChunkRow(TStrings& row) { return Parent ? Parent->NextChunkRow(row) : -1; }
int CRuleFolder::CollectRelatedTables(TStrings& list) { return Parent ? Parent->CollectRelatedTables(list) : 0; }
int CRuleFolder::CollectAllTableFolders(TList& list) { return Parent ? Parent->CollectAllTableFolders(list) : 0; }
int CRuleFolder::GetTableList(TStrings& list) { return Parent ? Parent->GetTableList(list) : 0; }
int CRuleFolder::GetExtendedItemDefs(CCapInfoList& list) { return Parent ? Parent->GetExtendedItemDefs(list) : 0; }

// ---- Dialogs -----------------------------------------------------------------------------------

int CRuleFolder::CreateChildFolder(int kind) {
  // Without a handle the user is told and -1 is returned.
  if (!GetDbHandle()) {
    CvMessageBox(SJ("作成できません。"), SJ("確認"), 0, nullptr);
    return -1;
  }
  return FolderDialogs().AskNewFolder(this, kind);
}

int CRuleFolder::EditFolder() {
  if (!GetDbHandle()) {
    CvMessageBox(SJ("編集できません。"), SJ("確認"), 0, nullptr);
    return -1;
  }
  const int count = FolderDialogs().AskFolderSettings(this);
  // The tree is reported changed only when the dialog returns a positive count.
  if (count > 0 && OnTreeChanged) OnTreeChanged(this);
  return count;
}

AnsiString GetFolderPath(CRuleFolder* folder) {
  AnsiString path;
  // Each level is put in front. For example, root "R" with child "A" gives "/R/A".
  for (CRuleFolder* f = folder; f; f = f->Parent) path = "/" + f->Name + path;
  return path;
}

// ---- The root ----------------------------------------------------------------------------------

namespace {

// The file-name part of a path with its extension replaced.
AnsiString FileNameWithExtension(const AnsiString& path, const char* extension) {
  // Only '/' counts as a separator. For example, "dir/app.exe" gives "app.fld" and "name" gives
  // "name.fld".
  const size_t slash = path.rfind('/');
  AnsiString name = slash == AnsiString::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  if (dot != AnsiString::npos) name.resize(dot);
  return name + extension;
}

}  // namespace

// The root creates its own handle and root node and points the node back at itself. Reading and
// writing default to a .fld file beside the executable; an empty executable path leaves both paths
// empty.
CTopRuleFolder::CTopRuleFolder()
    : CRuleFolder(nullptr), SharedList(new TStringList), RootNode(new CDbFolder(nullptr)),
      menu_(std::make_unique<TPopupMenu>(nullptr)) {
  Name = "Cindervault";
  Flags = -1;
  DbHandle = new CDbHandle;
  RootNode->Name = Name;
  RootNode->Folder = this;
  const std::string exe = ExecutablePath();
  if (!exe.empty()) {
    const size_t slash = exe.rfind('/');
    // Without a slash, npos + 1 is 0, so no directory is put in front.
    ReadPath = exe.substr(0, slash + 1) + FileNameWithExtension(exe, ".fld");
  }
  WritePath = ReadPath;
  menu_->AutoPopup = false;
  const auto add = [this](const AnsiString& caption, int tag, bool enabled) {
    auto* item = new TMenuItem(menu_.get());
    item->SetCaption(caption);
    item->Tag = tag;
    item->Enabled = enabled;
    menu_->Items()->Add(item);
  };
  // Tags 1 to 4 are dispatched by MenuItemClick and the separator has -1; the two definition items
  // are disabled.
  add(SJ("表作成"), 1, true);
  add(SJ("編集"), 2, true);
  add("-", -1, true);
  add(SJ("表定義の書き出し"), 4, false);
  add(SJ("表定義の読み込み"), 3, false);
}

CTopRuleFolder::~CTopRuleFolder() {
  delete SharedList;
  delete RootNode;
}

TStrings* CTopRuleFolder::GetSharedList() { return SharedList; }

int CTopRuleFolder::AddModified(int n) { return Modified += n; }
int CTopRuleFolder::GetModified() { return Modified; }

TPopupMenu* CTopRuleFolder::PopupFolderMenu() {
  for (int i = 0; i < menu_->Items()->Count(); ++i)
    menu_->Items()->Items(i)->OnClick = [this](TObject* sender) { MenuItemClick(static_cast<TMenuItem*>(sender)->Tag); };
  return menu_.get();
}

void CTopRuleFolder::MenuItemClick(int tag) {
  switch (tag) {
    case 1:
      CreateTable();
      break;
    case 2:
      EditTopFolder();
      break;
    case 3:
      ReadTableDefinitionFile(AnsiString());
      break;
    case 4:
      WriteTableDefinitionFile();
      break;
    default:
      break;
  }
}

void CTopRuleFolder::EditTopFolder() {
  // Nothing changes when the dialog is cancelled.
  if (!FolderDialogs().AskTopFolder(this)) return;
  RootNode->Name = Name;
  AddModified(1);
  if (OnTreeChanged) OnTreeChanged(this);
}

namespace {

// Creates (or takes over) the table file of a new table folder with the given columns and their
// option lines. False with the reason when a step fails; a file that this call created is then
// removed again. The store's own messages are kept back: the caller reports once, with the reason.
bool MakeTableFile(CRuleFolderTbl* table, const TStrings& names, const TStrings& options, AnsiString& reason) {
  CDbHandle* handle = table->DbHandle;
  if (!table->ResetTables()) {
    reason = Format(SJ("ファイル %s が作成できません。").c_str(), table->DataFile.c_str());
    return false;
  }
  const ErrorQuietScope quiet;
  // A remote table is asked for by name; a local one counts as existing when its file does.
  const bool existed =
      IsRemoteName(table->DataFile.c_str()) ? handle->TableExists(table->TableName) : FileExists(table->DataFile);
  bool made = true;
  for (int i = 0; made && i < names.Count(); ++i) {
    // Each column's type code is carried in the Objects slot as an integer.
    const int code = static_cast<int>(reinterpret_cast<intptr_t>(names.Objects(i)));
    if (!handle->AddColumn(table->TableName, names[i], FieldTypeName(code), 16)) {
      made = false;
      // The reason names the column when the table exists, and the file otherwise.
      reason = existed || handle->TableExists(table->TableName)
                   ? Format(SJ("項目 %s が追加できません。").c_str(), names[i].c_str())
                   : Format(SJ("ファイル %s が作成できません。").c_str(), table->DataFile.c_str());
    }
  }
  TStringList columns;
  if (made) handle->GetColumnInfo(table->TableName, columns, nullptr, nullptr);
  // Reading back no columns counts as failing to open the file.
  if (made && columns.Count() == 0) {
    made = false;
    reason = Format(SJ("ファイル %s が開けません。").c_str(), table->DataFile.c_str());
  }
  if (made && handle->SetColumnInfo(table->TableName, names, options) < 0) {
    made = false;
    reason = SJ("項目の設定が書き込めません。");
  }
  // Only a table that this call created is deleted again; one that existed before is left as it
  // is.
  if (!made && !existed && handle->TableExists(table->TableName)) handle->DeleteTable(table->TableName);
  return made;
}

}  // namespace

// Asks for the table definition, creates the folder, makes its table file, then lists every column
// except the id as shown. If the file cannot be made, the error is reported, the folder is deleted
// and false is returned.
bool CTopRuleFolder::CreateTable() {
  CTableDefinition definition;
  if (!FolderDialogs().AskNewTable(this, definition)) return false;
  auto* table = new CRuleFolderTbl(this);
  table->TakeDefinition(definition);
  // A folder left without a name takes the table's name.
  if (table->Name.empty()) table->Name = table->TableName;
  AnsiString reason;
  if (!MakeTableFile(table, definition.Names, definition.Options, reason)) {
    ReportError("%s\n%s", SJ("表は作成できません。").c_str(), reason.c_str());
    delete table;
    return false;
  }
  // Every column of the table is listed, in the table's order.
  TStringList columns;
  table->DbHandle->GetColumnInfo(table->TableName, columns, nullptr, nullptr);
  table->CapInfoList = new CCapInfoList;
  // The totals list starts empty.
  table->SumCapInfoList = new CCapInfoList;
  for (int i = 0; i < columns.Count(); ++i) {
    if (columns[i] == REC_ID_COLUMN) continue;
    auto* info = new CCapInfo;
    info->Name = table->TableName + "." + columns[i];
    info->Caption = columns[i];
    info->Shown = true;
    table->CapInfoList->Add(info);
  }
  // AddChild sets the parent and counts a modification before the column list is synced.
  AddChild(table);
  table->SyncCapInfoList();
  if (OnTreeChanged) OnTreeChanged(this);
  return true;
}

void CTopRuleFolder::SetFolderFilePaths(const AnsiString& readSettings, const AnsiString& writeSettings) {
  // Beside the settings files: the directory of the settings is the user's, the current one may
  // be anything.
  const auto beside = [](const AnsiString& settings) {
    const size_t slash = settings.rfind('/');
    return (slash == AnsiString::npos ? AnsiString() : settings.substr(0, slash + 1)) +
           FileNameWithExtension(settings, ".fld");
  };
  ReadPath = beside(readSettings);
  WritePath = beside(writeSettings);
}

// The root answers empty, so requests for this join stop here.
AnsiString CTopRuleFolder::MakeJoinCondition_a(const AnsiString&, const AnsiString&) { return AnsiString(); }

int CTopRuleFolder::CollectAllTableFolders(TList& list) { return CollectTableFolders(list); }

// Appends to list without clearing it, and returns the number of table folders found.
int CTopRuleFolder::GetTableList(TStrings& list) {
  TList folders;
  CollectAllTableFolders(folders);
  for (int i = 0; i < folders.Count(); ++i) {
    auto* folder = static_cast<CRuleFolder*>(folders.Items(i));
    list.AddObject(folder->GetTableName(), folder);
  }
  return folders.Count();
}

// Both only report an error; the menu items for them are created disabled.
void WriteTableDefinitionFile() { ReportError("%s", SJ("表定義の書き出しはできません。").c_str()); }

bool ReadTableDefinitionFile(const AnsiString&) {
  ReportError("%s", SJ("表定義の読み込みはできません。").c_str());
  return false;
}
