// Display columns of a folder: the listed columns, the alignment with the table's columns and the
// display-format dialog.
#include "folders/FolderDialogs.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "query/DbHandle.h"
#include "query/TableInfo.h"
#include "store/Kvrcolinfo.h"

namespace {

// The tables whose record ids a display list needs, in the order given: the table parts of the
// columns, a column without one standing for the folder's own table.
void NoteTable(TStrings& tables, const AnsiString& name, const AnsiString& ownTable) {
  // A name without a table part counts for the folder's own table. The extended-items table and
  // tables already noted are skipped. Example: own table "items", names "qty", "orders.no",
  // "items.id" note "items" and then "orders" only.
  AnsiString table = GetTablePart(name);
  if (table.empty()) table = ownTable;
  if (table.empty() || table == ExtendedItemsTableName() || tables.IndexOf(table) >= 0) return;
  tables.Add(table);
}

// The caller owns the new column until it adds it to a list. It is hidden, so it is carried for
// record ids but never displayed.
CCapInfo* NewRecIdColumn(const AnsiString& table) {
  auto* info = new CCapInfo;
  info->Caption = REC_ID_COLUMN;
  info->Name = table + "." + REC_ID_COLUMN;
  info->Shown = false;
  return info;
}

// "int" gives 1 and "real" gives 2; every other name, the empty one included, gives 0.
int DisplayTypeOf(const AnsiString& typeName) { return typeName == "int" ? 1 : typeName == "real" ? 2 : 0; }

void LoadOptions(CCapInfo* info, const AnsiString& line) {
  uint32_t flags = 0;
  TextToColOpt(line, flags, info->OptionText1, info->OptionText2);
  info->ColumnOptions = flags;
}

}  // namespace

// ListedColumns holds pointers into the format owner's CapInfoList: first the shown columns in
// their order, then one record-id column per table noted. An id column the own list lacks is
// created and appended to the own list, which then owns it. Null when there is no format owner.
CCapInfoList* CRuleFolder::MakeDefaultCapInfoList() {
  CRuleFolder* owner = FormatOwner();
  if (!owner) return nullptr;
  CCapInfoList* own = owner->CapInfoList;
  if (!owner->ListedColumns) {
    owner->ListedColumns = new CCapInfoList;
    owner->ListedColumns->OwnsItems = false;
  } else {
    // Only the pointers go: the items belong to the owner's CapInfoList.
    owner->ListedColumns->TList::Clear();
  }
  CCapInfoList* listed = owner->ListedColumns;
  TStringList tables;
  const AnsiString ownTable = owner->GetTableName();
  for (int i = 0; i < own->Count(); ++i) {
    CCapInfo* info = own->GetItem(i);
    NoteTable(tables, info->Name, ownTable);
    if (info->Shown) listed->Add(info);
  }
  for (int t = 0; t < tables.Count(); ++t) {
    const int k = own->IndexOfName(tables[t] + "." + REC_ID_COLUMN);
    if (k < 0) {
      CCapInfo* info = NewRecIdColumn(tables[t]);
      own->Add(info);
      listed->Add(info);
    } else if (!own->GetItem(k)->Shown) {
      listed->Add(own->GetItem(k));
    }
  }
  return listed;
}

// names are the table's columns as "table.column", with types and options at the same index. The
// steps run in order: id columns for every table named, repeated names dropped (the first kept),
// the table's columns refreshed, stale columns dropped, new table columns appended hidden,
// non-data columns made read-only.
void CRuleFolder::RefreshCapInfoList(CDbHandle* handle, const TStrings& names, const TStrings& types,
                                     const TStrings& options) {
  if (!CapInfoList) return;
  CCapInfoList* own = CapInfoList;
  // ListedColumns points into this list, and items of it are deleted below.
  ForgetListedColumns();

  TStringList tables;
  const AnsiString ownTable = GetTableName();
  for (int i = own->Count() - 1; i >= 0; --i) NoteTable(tables, own->GetItem(i)->Name, ownTable);
  for (int t = 0; t < tables.Count(); ++t)
    if (own->IndexOfName(tables[t] + "." + REC_ID_COLUMN) < 0) own->Add(NewRecIdColumn(tables[t]));

  TStringList others;
  GetTableList(others);
  for (int i = others.Count() - 1; i >= 0; --i)
    if (others[i] == ownTable) others.Delete(i);

  std::vector<bool> seen(static_cast<size_t>(names.Count()), false);
  int shown = 0;
  // Walking backwards lets Delete(i) leave the unvisited items in place. Comparing only with
  // earlier items keeps the first of repeated names: for "a", "b", "a" the item at index 2 goes.
  for (int i = own->Count() - 1; i >= 0; --i) {
    CCapInfo* info = own->GetItem(i);
    bool repeated = false;
    for (int j = 0; j < i && !repeated; ++j) repeated = own->GetItem(j)->Name == info->Name;
    if (repeated) {
      own->Delete(i);
      continue;
    }
    if (info->Shown) ++shown;
    if (info->Flags & CI_EXTENDED) continue;
    const int k = names.IndexOf(info->Name);
    if (k >= 0) {
      // The table's definition of the column: it cannot be stale in the display format.
      seen[static_cast<size_t>(k)] = true;
      // types and options may be shorter than names; a missing entry reads as empty, giving type 0
      // and an empty option line.
      const AnsiString type = k < types.Count() ? types[k] : AnsiString();
      info->Type = DisplayTypeOf(type);
      info->DeclaredType = FieldTypeFromName(type);
      if (handle) info->Editable = handle->IsDataColumn(info->Name);
      LoadOptions(info, k < options.Count() ? options[k] : AnsiString());
      continue;
    }
    // A column that is neither extended nor the table's own stays only while the folder of its
    // table lists the same name. The own table was removed from others, so an own column the table
    // no longer has, such as "items.old", is deleted.
    const int o = others.IndexOf(GetTablePart(info->Name));
    CCapInfoList* theirs = o >= 0 ? static_cast<CRuleFolder*>(others.Objects(o))->GetCapInfoList() : nullptr;
    if (!theirs || theirs->IndexOfName(info->Name) < 0) own->Delete(i);
  }

  for (int k = 0; k < names.Count(); ++k) {
    if (seen[static_cast<size_t>(k)]) continue;
    const AnsiString type = k < types.Count() ? types[k] : AnsiString();
    auto* info = new CCapInfo;
    info->Name = names[k];
    info->Caption = GetFieldPart(names[k]);
    info->Shown = false;
    info->Type = DisplayTypeOf(type);
    info->DeclaredType = FieldTypeFromName(type);
    // Without a handle a new column counts as editable.
    info->Editable = handle ? handle->IsDataColumn(names[k]) : true;
    LoadOptions(info, k < options.Count() ? options[k] : AnsiString());
    own->Add(info);
  }

  // A second pass, so columns of other tables and extended ones also lose Editable when the handle
  // does not call them data columns.
  for (int i = 0; handle && i < own->Count(); ++i)
    if (!handle->IsDataColumn(own->GetItem(i)->Name)) own->GetItem(i)->Editable = false;

  // With no shown column, every column but the id columns is shown. Example: "t.REC" plus "t.a",
  // "t.b", none shown, leaves "t.a" and "t.b" shown.
  if (shown == 0 && own->Count() > 0)
    for (int i = 0; i < own->Count(); ++i)
      if (GetFieldPart(own->GetItem(i)->Name) != REC_ID_COLUMN) own->GetItem(i)->Shown = true;
}

void CRuleFolder::RefreshCapInfoListTree(CDbHandle* handle, const TStrings& names, const TStrings& types,
                                         const TStrings& options) {
  RefreshCapInfoList(handle, names, types, options);
  // Each folder refreshes its own list first, and then every sub-folder below it does the same
  // with the same table columns.
  for (int i = Children.Count() - 1; i >= 0; --i) Children.Get(i)->RefreshCapInfoListTree(handle, names, types, options);
}

void CRuleFolder::SyncCapInfoList() {
  CDbHandle* handle = GetDbHandle();
  if (!CapInfoList || !handle) return;
  const AnsiString table = GetTableName();
  TStringList names, types, options;
  handle->GetColumnInfo(table, names, &types, &options);
  // The handle gives bare column names; they are qualified here because the display columns are
  // matched by their full "table.column" name.
  for (int i = 0; i < names.Count(); ++i) names.SetString(i, table + "." + names[i]);
  RefreshCapInfoList(handle, names, types, options);
}

// -1 without a format owner. The owner's columns are first brought in line with the table, so the
// dialog shows current columns; the result is the dialog's count of changes.
int CRuleFolder::EditCapInfo() {
  CRuleFolder* owner = FormatOwner();
  if (!owner) return -1;
  owner->SyncCapInfoList();
  return FolderDialogs().AskDisplayFormat(this, owner->CapInfoList);
}
