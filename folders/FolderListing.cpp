// The folder side of a listing, the update lock, deleting listed records, and the joins a listing
// needs for the columns and extended items it names.
#include "folders/ExtendedItems.h"
#include "folders/FolderText.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "query/CondText.h"
#include "query/DbHandle.h"
#include "query/TableInfo.h"

// Stores the folder's handle as ListHandle, which ListNext, ListNextNB and ListEnd use afterwards.
// Without a handle nothing is started, and ListNext then returns false. FetchedCount is reset
// before the handle's own listing starts.
void CRuleFolder::ListStart(const TStrings& conditions, const AnsiString& columns) {
  ListHandle = GetDbHandle();
  if (!ListHandle) return;
  AddReferencedTables(conditions, columns);
  FetchedCount = 0;
  ListHandle->ListStart(conditions, columns);

  // One vector is shared by every condition's registrar and by the extended-item columns below, so
  // each registration can see what the earlier ones registered.
  std::vector<AnsiString> registered;
  for (int i = 0; i < conditions.Count(); ++i) {
    TCvStrMacro_b registrar;
    registrar.Registered = &registered;
    registrar.Evaluate(conditions[i], this, ListHandle);
  }
  // Only column names in the extended-items table are registered. A name followed by '(' is
  // skipped.
  ForEachName(columns, [&](const AnsiString& name, int next) {
    if (next == '(' || GetTablePart(name) != ExtendedItemsTableName()) return;
    if (CCapInfo* item = GetExtendedItemValue(name)) RegisterExtendedItem(ListHandle, item, registered);
  });
}

bool CRuleFolder::ListNext(TStrings& row) {
  // A negative MaxSearchCount means no limit. With 100, the 101st call returns false once
  // FetchedCount has reached 100.
  if (!ListHandle || (MaxSearchCount >= 0 && FetchedCount >= MaxSearchCount)) return false;
  if (!ListHandle->ListNext(row)) return false;
  ++FetchedCount;
  return true;
}

int CRuleFolder::ListNextNB(TStrings& row) {
  if (!ListHandle || (MaxSearchCount >= 0 && FetchedCount >= MaxSearchCount)) return -1;
  // Only a result of 1 counts as a fetched row. Other results from the handle are passed through
  // unchanged, and -1 also stands for "no handle" or "limit reached".
  const int r = ListHandle->ListNextNB(row);
  if (r == 1) ++FetchedCount;
  return r;
}

void CRuleFolder::ListEnd() {
  if (!ListHandle) return;
  ListHandle->ListEnd();
  // Cleared so that later fetches fail until the next ListStart.
  ListHandle = nullptr;
}

// A folder without a handle has nothing to lock, and it reports success.
bool CRuleFolder::Lock() {
  CDbHandle* handle = GetDbHandle();
  return handle ? handle->Lock() : true;
}

bool CRuleFolder::Unlock() {
  CDbHandle* handle = GetDbHandle();
  return handle ? handle->Unlock() : true;
}

int CRuleFolder::DeleteRecords(CCapInfoList* columns, const std::vector<int>& indexes, const TList& rows,
                               int* deleted) {
  // The result is 1 only when the handle's delete succeeds. It is 0 when there is no handle or no
  // record-id column. Indexes outside rows, and rows too short to hold column k, add no id.
  if (deleted) *deleted = 0;
  CDbHandle* handle = GetDbHandle();
  if (!handle) return 0;
  const int k = IndexOfRecIdColumn(columns, GetTableName());
  if (k < 0) return 0;
  const AnsiString table = GetTablePart(columns->GetItem(k)->Name);
  TStringList ids;
  for (const int r : indexes) {
    if (r < 0 || r >= rows.Count()) continue;
    const auto* row = static_cast<const TStrings*>(rows.Items(r));
    if (row && k < row->Count()) ids.Add((*row)[k]);
  }
  return handle->DeleteRecords(table, ids, deleted) ? 1 : 0;
}

// ---- Joins for columns and extended items ------------------------------------------------------

AnsiString CRuleFolder::ResolveExtendedItems(const AnsiString& condition, CCapInfoList& columns) {
  // n fixes the caller's column count. CollectExpressionColumns appends to columns, and everything
  // past n is removed again once the joins are resolved.
  const int n = columns.Count();
  for (int i = n - 1; i >= 0; --i) {
    const CCapInfo* column = columns.GetItem(i);
    if (GetTablePart(column->Name) != ExtendedItemsTableName()) continue;
    if (const CCapInfo* item = GetExtendedItemValue(column->Name))
      CollectExpressionColumns(this, AnsiString(item->Expression), columns);
  }
  CollectExpressionColumns(this, condition, columns);
  const AnsiString joins = ResolveExtendedCondition(condition, &columns);
  while (columns.Count() > n) columns.Delete(columns.Count() - 1);
  return joins;
}

AnsiString CRuleFolder::MakeColumnCondition(const AnsiString& condition, const AnsiString& columns) {
  TStringList names;
  names.SetCommaText(columns);
  // The temporary list holds columns built from bare names, in reverse order of the comma text.
  CCapInfoList list;
  for (int i = names.Count() - 1; i >= 0; --i) {
    auto* info = new CCapInfo;
    info->Caption = names[i];
    info->Name = names[i];
    list.Add(info);
  }
  return ResolveExtendedItems(condition, list);
}

void CRuleFolder::AddReferencedTables(const TStrings&, const AnsiString&) {}
