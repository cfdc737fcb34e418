/*
 * Implements the table folder: it registers its table on a database handle, builds join conditions
 * by following relation pairs across sibling table folders, looks up linked records, collects
 * related tables and applies an edited table definition. Relations are read two entries at a time,
 * as a left text and a right text. The handle's resolver sends every table-name lookup through
 * ResolveTableFile, and from there to the sibling folders. The recursive join walkers share one
 * visited list per top-level call, so a cycle of relations ends instead of looping.
 */
#include "folders/RuleFolderTbl.h"

#include <memory>

#include "folders/FolderDialogs.h"
#include "folders/FolderText.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "platform/SysUtils.h"
#include "query/CondText.h"
#include "query/DbHandle.h"
#include "query/TableInfo.h"

namespace {

// Index of an entry equal to text ignoring letter case, -1 when none.
int IndexOfText(const TStrings& list, const AnsiString& text) {
  // A linear scan in which the first case-insensitive match wins, so a list holding duplicates
  // still gives one stable index.
  for (int i = 0; i < list.Count(); ++i)
    if (SameText(list[i], text)) return i;
  return -1;
}

// Example: {"a = b", "c = d"} gives "a = b AND c = d"; an empty list gives "".
AnsiString JoinAnd(const TStrings& list) {
  AnsiString text;
  for (int i = 0; i < list.Count(); ++i) text += (i ? " AND " : "") + list[i];
  return text;
}

}  // namespace

CRuleFolderTbl::CRuleFolderTbl(CRuleFolder* parent) : CRuleFolder(parent) {
  Kind = FOLDER_HEADING;
  Flags = FOLDER_FLAGS_TABLE;
  DbHandle = new CDbHandle;
  // With this resolver, the handle finds the data file of any table name through this folder and
  // its siblings.
  DbHandle->SetTableResolver([this](const AnsiString& table) { return ResolveTableFile(table); });
}

CRuleFolderTbl::~CRuleFolderTbl() {
  // ChunkCursor is an owned copy, so it is deleted here.
  if (DbHandle) DbHandle->RemoveTable(TableName);
  delete ChunkCursor;
  // A sibling whose candidates this folder served must not keep pointing here.
  for (int i = 0; Parent && i < Parent->Children.Count(); ++i)
    if (auto* sibling = dynamic_cast<CRuleFolderTbl*>(Parent->Children.Get(i)); sibling && sibling->ChunkFolder == this)
      sibling->ChunkFolder = nullptr;
}

AnsiString CRuleFolderTbl::GetTypeName() { return "table"; }
AnsiString CRuleFolderTbl::GetTableName() { return TableName; }

CRuleFolderTbl* CRuleFolderTbl::FindTableFolder(const AnsiString& table, bool skipSelf) {
  // A folder without a parent has no siblings, so it can only match itself.
  if (!Parent) return !skipSelf && TableName == table ? this : nullptr;
  for (int i = 0; i < Parent->Children.Count(); ++i) {
    auto* folder = dynamic_cast<CRuleFolderTbl*>(Parent->Children.Get(i));
    if (folder && !(skipSelf && folder == this) && folder->TableName == table) return folder;
  }
  return nullptr;
}

AnsiString CRuleFolderTbl::QualifiedLeft(const AnsiString& left) {
  // Example: TableName "orders" with left "cust_id" gives "orders.cust_id"; "x.cust_id" stays as
  // it is.
  return left.find('.') == AnsiString::npos ? TableName + "." + left : left;
}

// ---- Binding -----------------------------------------------------------------------------------

bool CRuleFolderTbl::ResetTables() {
  CDbHandle* handle = GetDbHandle();
  if (!handle) return false;
  // The resolver is installed again before the tables are cleared and re-added, so that any handle
  // GetDbHandle returns can resolve names.
  handle->SetTableResolver([this](const AnsiString& table) { return ResolveTableFile(table); });
  handle->ClearTables();
  return handle->AddTable(DataFile, TableName);
}

AnsiString CRuleFolderTbl::ResolveTableFile(const AnsiString& table) {
  // The own table is checked first, so a sibling of the same name never shadows it.
  if (table == TableName) return DataFile;
  const CRuleFolderTbl* folder = FindTableFolder(table);
  return folder ? folder->DataFile : AnsiString();
}

void CRuleFolderTbl::AddReferencedTables(const TStrings& conditions, const AnsiString& columns) {
  CDbHandle* handle = GetDbHandle();
  if (!handle) return;
  TStringList tables;
  // Collects the distinct table parts of every name; a name without a table part gives an empty
  // part and is skipped.
  auto note = [&](const AnsiString& name, int) {
    const AnsiString table = GetTablePart(name);
    if (!table.empty() && tables.IndexOf(table) < 0) tables.Add(table);
  };
  for (int i = 0; i < conditions.Count(); ++i) ForEachName(conditions[i], note);
  ForEachName(columns, note);
  if (!Parent) return;
  for (int i = 0; i < Parent->Children.Count(); ++i) {
    auto* folder = dynamic_cast<CRuleFolderTbl*>(Parent->Children.Get(i));
    // Only names that some sibling table folder carries get registered; other table parts are
    // ignored.
    if (folder && tables.IndexOf(folder->TableName) >= 0) handle->AddTable(folder->DataFile, folder->TableName);
  }
}

// ---- Relations ---------------------------------------------------------------------------------

AnsiString CRuleFolderTbl::MakeRelationCondition(CRuleFolderTbl* folder, const AnsiString& table) {
  const TStrings& r = folder->Relations;
  // Because of i + 1 < Count, an unpaired trailing left text is ignored.
  for (int i = 0; i + 1 < r.Count(); i += 2)
    if (GetTablePart(r[i + 1]) == table) return folder->QualifiedLeft(r[i]) + " = " + r[i + 1];
  return AnsiString();
}

AnsiString CRuleFolderTbl::MakeJoinPath(CRuleFolderTbl* folder, const AnsiString& table, TList* visited) {
  std::unique_ptr<TList> own;
  // The top-level call owns the visited list and frees it on return; recursive calls share it.
  if (!visited) visited = (own = std::make_unique<TList>()).get();
  // A folder reached a second time gives "", which is what breaks cycles.
  if (visited->IndexOf(folder) >= 0) return AnsiString();
  visited->Add(folder);
  // A path from a table to itself is empty, which callers cannot tell apart from no path.
  if (folder->TableName == table) return AnsiString();
  const AnsiString direct = MakeRelationCondition(folder, table);
  if (!direct.empty()) return direct;
  const TStrings& r = folder->Relations;
  for (int i = 0; i + 1 < r.Count(); i += 2) {
    // Depth-first: the first chain found wins, not the shortest. Example: orders→customers→regions
    // gives "orders.cust_id = customers.id AND customers.region_id = regions.id".
    CRuleFolderTbl* next = folder->FindTableFolder(GetTablePart(r[i + 1]), true);
    if (!next) continue;
    const AnsiString path = MakeJoinPath(next, table, visited);
    if (!path.empty()) return folder->QualifiedLeft(r[i]) + " = " + r[i + 1] + " AND " + path;
  }
  return AnsiString();
}

bool CRuleFolderTbl::CollectJoinConditions(CRuleFolderTbl* folder, TStrings& list, const AnsiString& table,
                                           TList* visited) {
  // The extended-items table is never joined.
  if (table == ExtendedItemsTableName()) return false;
  std::unique_ptr<TList> own;
  if (!visited) visited = (own = std::make_unique<TList>()).get();
  if (visited->IndexOf(folder) >= 0) return false;
  visited->Add(folder);
  // Reaching the target counts as success while adding nothing.
  if (folder->TableName == table) return true;
  const AnsiString direct = MakeRelationCondition(folder, table);
  if (!direct.empty()) {
    // Duplicates are checked ignoring case, so targets that share a route add each comparison only
    // once.
    if (IndexOfText(list, direct) < 0) list.Add(direct);
    return true;
  }
  const TStrings& r = folder->Relations;
  for (int i = 0; i + 1 < r.Count(); i += 2) {
    CRuleFolderTbl* next = folder->FindTableFolder(GetTablePart(r[i + 1]), true);
    if (!next || !CollectJoinConditions(next, list, table, visited)) continue;
    const AnsiString join = folder->QualifiedLeft(r[i]) + " = " + r[i + 1];
    // Each hop is added after its recursive call, so the comparisons nearest the target come first
    // in the list.
    if (IndexOfText(list, join) < 0) list.Add(join);
    return true;
  }
  return false;
}

AnsiString CRuleFolderTbl::MakeTableJoinConditions(CRuleFolderTbl* folder, const AnsiString& text1,
                                                   CCapInfoList* columns, const AnsiString& text2) {
  TStringList tables;
  auto add = [&](const AnsiString& table) {
    if (!table.empty() && table != folder->TableName && tables.IndexOf(table) < 0) tables.Add(table);
  };
  auto note = [&](const AnsiString& name, int next) {
    // A name directly followed by '(' is in call form and is not taken as a column.
    if (next != '(') add(GetTablePart(name));
  };
  ForEachName(text1, note);
  ForEachName(text2, note);
  // columns may be null. For an extended-items column, the names inside its expression are scanned
  // instead of its own table.
  for (int i = columns ? columns->Count() - 1 : -1; i >= 0; --i) {
    const CCapInfo* column = columns->GetItem(i);
    const AnsiString table = GetTablePart(column->Name);
    if (table.empty() || table == folder->TableName) continue;
    if (table == ExtendedItemsTableName()) ForEachName(column->Expression, note);
    else add(table);
  }
  TStringList joins;
  // Each table gets a fresh visited list; an unreachable table adds nothing.
  for (int i = 0; i < tables.Count(); ++i) CollectJoinConditions(folder, joins, tables[i], nullptr);
  // The result is "" when the texts name no table other than the folder's own.
  return JoinAnd(joins);
}

AnsiString CRuleFolderTbl::MakeJoinCondition(const AnsiString& tableA, const AnsiString& tableB) {
  CRuleFolderTbl* folder = FindTableFolder(tableA);
  // Gives only a direct relation from A's folder to B.
  return folder ? MakeRelationCondition(folder, tableB) : AnsiString();
}

AnsiString CRuleFolderTbl::MakeJoinCondition_a(const AnsiString& tableA, const AnsiString& tableB) {
  CRuleFolderTbl* folder = FindTableFolder(tableA);
  // Unlike MakeJoinCondition, this follows chains through intermediate tables.
  return folder ? MakeJoinPath(folder, tableB, nullptr) : AnsiString();
}

AnsiString CRuleFolderTbl::ResolveExtendedCondition(const AnsiString& condition, CCapInfoList* columns) {
  return MakeTableJoinConditions(this, condition, columns, AnsiString());
}

AnsiString CRuleFolderTbl::ResolveExtendedCondition_a(const AnsiString& text1, const AnsiString& text2) {
  return MakeTableJoinConditions(this, text1, nullptr, text2);
}

bool CRuleFolderTbl::FindLinkedRecords(const AnsiString& table, AnsiString& column, AnsiString& value) {
  const AnsiString linked = GetTablePart(column);
  // A column named without its table is a column of the target table itself: nothing to follow.
  if (linked.empty()) {
    column = QualifyColumnName(table, column);
    return true;
  }
  CRuleFolderTbl* from = FindTableFolder(table);
  // The path runs from the target table toward the linked column's table.
  const AnsiString path = from ? MakeJoinPath(from, linked, nullptr) : AnsiString();
  if (path.empty()) return false;
  AnsiString a, b;
  // Keeps the first two names of the path. From "orders.cust_id = customers.id AND …", a is
  // orders.cust_id (in the target table) and b is customers.id.
  ForEachName(path, [&](const AnsiString& name, int) {
    if (a.empty()) a = name;
    else if (b.empty()) b = name;
  });
  // b stays empty when the path holds fewer than two names.
  if (b.empty()) return false;
  CRuleFolderTbl* via = FindTableFolder(GetTablePart(b));
  // rest is empty when b's table is itself the linked table.
  const AnsiString rest = via ? MakeJoinPath(via, linked, nullptr) : AnsiString();
  // Example: column "customers.name" with value "Smith" gives "customers.name = 'Smith'"; quotes
  // inside the value are escaped first.
  AnsiString condition = column + " = '" + EscapeQuotes(value) + "'";
  if (!rest.empty()) condition += " AND " + rest;
  // The query runs over the linked tables alone: over the target table too, it would find nothing
  // while that table is empty, which is when records are first dropped into it.
  CDbHandle* handle = GetDbHandle();
  if (!handle) return false;
  CRecFileList* files = handle->GetRecFileList();
  TStringList row;
  int r = -1;
  // Drains the listing: ListNextNB returns 0 for each row read, and r keeps the code that ended
  // the loop.
  if (files->ListStart(b, GetTablePart(b), condition))
    while ((r = files->ListNextNB(row)) == 0) {
    }
  files->ListEnd();
  // Succeeds only when the listing ended with code 1 and row, as it stands after the loop, is not
  // empty.
  if (r != 1 || row.Count() == 0) return false;
  // The column and value are rewritten to the target table's column a and the matched value of b.
  column = a;
  value = row[0];
  return true;
}

int CRuleFolderTbl::AddRelatedTables(CRuleFolderTbl* folder, TStrings& list) {
  const TStrings& r = folder->Relations;
  for (int i = 0; i + 1 < r.Count(); i += 2) {
    const AnsiString table = GetTablePart(r[i + 1]);
    // Skipping tables already listed ends cycles; each entry's object is its table folder.
    if (IndexOfText(list, table) >= 0) continue;
    CRuleFolderTbl* next = folder->FindTableFolder(table);
    if (!next) continue;
    list.AddObject(table, next);
    // Depth-first, so a table's own related tables follow right after it.
    AddRelatedTables(next, list);
  }
  return list.Count();
}

int CRuleFolderTbl::CollectRelatedTables(TStrings& list) {
  AddRelatedTables(this, list);
  const int own = list.IndexOf(TableName);
  // The own table is dropped because a chain of relations can lead back to it.
  if (own >= 0) list.Delete(own);
  return list.Count();
}

// ---- Editing the table definition --------------------------------------------------------------

int CRuleFolderTbl::ReIndexProgress(void*, int done) { return done < 100 ? 0 : -1; }

void CRuleFolderTbl::AlignDisplayColumns(CDbHandle* handle) {
  TStringList names, types, options;
  handle->GetColumnInfo(TableName, names, &types, &options);
  // Qualified so the names match the table parts of the display columns.
  for (int i = 0; i < names.Count(); ++i) names.SetString(i, TableName + "." + names[i]);
  TStringList related;
  CollectRelatedTables(related);
  // The own table's columns are kept as well.
  if (related.IndexOf(TableName) < 0) related.AddObject(TableName, this);
  KeepTableColumnsTree(this, related);
  RefreshCapInfoListTree(handle, names, types, options);
}

void CRuleFolderTbl::TakeDefinition(const CTableDefinition& definition) {
  TableName = definition.TableName;
  DataFile = definition.DataFile;
  Name = definition.Name;
  ClosedImage = definition.ClosedImage;
  OpenImage = definition.OpenImage;
  Relations.Assign(definition.Relations);
}

int CRuleFolderTbl::EditFolder() {
  CDbHandle* handle = GetDbHandle();
  if (!handle) return -1;
  CTableDefinition definition;
  // The dialog was cancelled, so nothing is changed.
  if (!FolderDialogs().AskTableDefinition(this, definition)) return 0;
  const AnsiString file = definition.DataFile;
  bool exists;
  {
    // A scratch handle probes the new file without touching the folder's handle; it is destroyed
    // at the end of the block.
    CDbHandle probe;
    probe.AddTable(file, definition.TableName);
    exists = probe.TableExists(definition.TableName);
  }
  if (!exists) {
    CvMessageBox(Format(SJ("ファイル %s がありません。").c_str(), file.c_str()), SJ("確認"), 0, nullptr);
    return 0;
  }
  DataFile = file;
  handle->RemoveTable(TableName);
  // Re-registers the table with the new file under the name it had before TakeDefinition, so
  // `current` holds the columns the file has now.
  if (!ResetTables()) return 0;
  TStringList current, currentTypes, currentOptions;
  handle->GetColumnInfo(TableName, current, &currentTypes, &currentOptions);
  TakeDefinition(definition);
  const TStrings& names = definition.Names;
  const TStrings& options = definition.Options;
  int added = 0;
  for (int i = 0; i < names.Count(); ++i) {
    if (current.IndexOf(names[i]) >= 0) continue;
    // The Objects slot of Names carries each column's type code.
    const int code = static_cast<int>(reinterpret_cast<intptr_t>(names.Objects(i)));
    // Stops at the first refused column; the columns added before it stay, and added counts only
    // those.
    if (!handle->AddColumn(TableName, names[i], FieldTypeName(code), 16)) break;
    ++added;
  }
  handle->SetColumnInfo(TableName, names, options);
  AlignDisplayColumns(handle);
  ReorderChildren(definition.ChildOrder);
  // Re-indexes only when columns were added and the file exists; a negative result leads to the
  // dialog about indexing the added columns.
  if (added > 0 && FileExists(DataFile) && handle->ReIndexTable(TableName, ReIndexProgress, this) < 0)
    FolderDialogs().AskIndexAddedColumns(this);
  AddModified(1);
  if (OnTreeChanged) OnTreeChanged(this);
  return 1;
}
