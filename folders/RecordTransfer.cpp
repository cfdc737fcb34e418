// Confirmed bulk work on the listed records of a folder's table: set one column, change (or copy
// and change) records, copy or move them into another table, and make related records there.
// Each confirmation runs its worker in the confirm-and-run dialog; the workers hold the tables'
// update locks, put record ids into conditions only as numbers, and leave a log line for every row
// they could not write.
#include <algorithm>
#include <vector>

#include "folders/FolderDialogs.h"
#include "folders/FolderScript.h"
#include "folders/RecordStore.h"
#include "folders/RuleFolder.h"
#include "folders/WorkerScope.h"
#include "foundation/CapInfo.h"
#include "foundation/Lexer.h"
#include "foundation/Listfunc.h"
#include "foundation/StringsList.h"
#include "query/CondText.h"
#include "query/DbHandle.h"
#include "query/RecBatch.h"
#include "query/RecFileList.h"
#include "store/KvRecord.h"

bool ReadStoredRecord(CDbHandle* handle, const AnsiString& table, const AnsiString& id, const AnsiString& columns,
                      TStrings& row) {
  // Clearing first means a false return always leaves row empty.
  row.Clear();
  // Not through the handle's listing cursor, which may hold the list the user sees.
  return handle && IsRecordIdText(id) && handle->GetRecFileList()->GetRecordById(table, id, columns, row);
}

// Writes one record into the target table. On a move it then deletes the source record by its id.
// Each failure leaves one log line and returns false.
bool WorkerScope::Transfer(CRecordThread* thread, CDbHandle* target, const AnsiString& targetTable,
                           const AnsiString& columns, const TStrings& values, CDbHandle* source,
                           const AnsiString& sourceTable, const AnsiString& id, bool move,
                           const AnsiString& insertFailed) {
  // The store reads an id from the leading digits of its text: a record is deleted only by a
  // whole number, and nothing is copied for a row that could not be moved.
  if (move && !IsRecordIdText(id)) {
    AddLogLine(thread, SJ("コピー元のデータが見つかりません。"));
    return false;
  }
  // The current batch, if there is one, is told which files the insert touches.
  Means(target, targetTable, source, sourceTable, move);
  if (!target->InsertRecord(columns, targetTable, values)) {
    AddLogLine(thread, insertFailed);
    return false;
  }
  CRecBatch* batch = CRecBatch::Current();
  // On a move, the source file stays named to the batch between the insert and the delete, and
  // both names are cleared once the delete succeeds.
  if (batch) batch->Means(AnsiString(), move ? source->GetRecFileList()->GetFileName(sourceTable) : AnsiString());
  if (!move) return true;
  TStringList ids;
  ids.Add(id);
  if (source->DeleteRecords(sourceTable, ids)) {
    if (batch) batch->Means(AnsiString(), AnsiString());
    return true;
  }
  AddLogLine(thread, SJ("データを削除できません。"));
  return false;
}

void WorkerScope::Means(CDbHandle* target, const AnsiString& targetTable, CDbHandle* source,
                        const AnsiString& sourceTable, bool move) {
  // Nothing happens when no batch is current; on a copy the source file's name is empty.
  if (CRecBatch* batch = CRecBatch::Current())
    batch->Means(target->GetRecFileList()->GetFileName(targetTable),
                 move ? source->GetRecFileList()->GetFileName(sourceTable) : AnsiString());
}

// Locks the handles in the given order and records each one in locked_. Null entries are skipped,
// which is how a copy leaves the source unlocked. The first handle that refuses logs a line and
// returns false; those locked before it stay recorded.
bool WorkerScope::Lock(CRecordThread* thread, std::initializer_list<CDbHandle*> handles) {
  for (CDbHandle* handle : handles) {
    if (!handle) continue;
    if (!handle->Lock()) {
      AddLogLine(thread, SJ("他で処理中なので、更新ができません。"));
      return false;
    }
    locked_.push_back(handle);
  }
  return true;
}

// Calls row for each index from 0 and counts the rows that end kDone. kByRow reports the index as
// progress and kByDone the count. The loop stops when a stop is asked for, when a row returns
// kStop, or when the batch loses a run. The run is ended and the final count reported even after a
// break, and the count returned excludes rows that a lost run took with it.
int WorkerScope::Rows(CRecordThread* thread, int rows, Progress progress, const std::function<RowEnd(int row)>& row) {
  int done = 0;
  for (int r = 0; r < rows; ++r) {
    // Progress is reported before each row, so a stop asked for during a row takes effect before
    // the next one.
    if (!ReportProgress(thread, progress == kByRow ? r : done)) break;
    const RowEnd end = row(r);
    TellRow(thread, end);
    if (end == kStop) {
      batch_.Stopped();
      break;
    }
    // A kNotDone row is counted nowhere, and the loop goes on to the next row.
    if (end == kDone) ++done;
    // Writing a run takes a while: the dialog shows the rows handled while it does.
    if (batch_.Due()) ShowProgress(thread, done);
    if (!Stood(thread, batch_.Row(end == kDone), done)) break;
  }
  Stood(thread, batch_.EndRun(), done);
  ReportProgress(thread, done);
  return done;
}

// The messages gathered during the row are taken every time. Only damage messages of rows that
// were not done are logged, and each text only once per run through logged_.
void WorkerScope::TellRow(CRecordThread* thread, RowEnd end) {
  for (const AnsiString& text : told_.Take())
    if (end != kDone && KvrDamageMessage(text) && logged_.insert(text).second) AddLogLine(thread, text);
}

bool WorkerScope::Stood(CRecordThread* thread, CRecBatch::RunEnd end, int& done) {
  if (end != CRecBatch::kLost) return true;
  AddLogLine(thread, batch_.LostMessage());
  // Rows already counted as done but lost with the run are taken back out of done.
  done -= batch_.Standing().lostCounted;
  return false;
}

namespace {

// For example, names a and b with prefix "T." give "T.a,T.b"; an empty list gives an empty text.
AnsiString CommaText(const TStrings& names, const AnsiString& prefix = AnsiString()) {
  AnsiString text;
  for (int i = 0; i < names.Count(); ++i) text += (i ? "," : "") + prefix + names[i];
  return text;
}

AnsiString RowText(CStringsList* rows, int r, int column) {
  TStrings* row = rows->Row(r);
  // A missing row or an out-of-range column gives an empty text.
  return row && column >= 0 && column < row->Count() ? (*row)[column] : AnsiString();
}

void AddAssignmentLines(AnsiString& description, TStrings* names, TStrings* values) {
  // Names or values beyond the shorter list are ignored.
  const int pairs = names && values ? std::min(names->Count(), values->Count()) : 0;
  for (int i = 0; i < pairs; ++i)
    description +=
        Format(SJ("\r\nカラム「%s」の内容を「%s」にします。").c_str(), (*names)[i].c_str(), (*values)[i].c_str());
}

// "target.column = name": the left and right names, or false.
bool ReadJoin(const AnsiString& join, const AnsiString& targetTable, AnsiString& left, AnsiString& right) {
  CLexer lexer(join.c_str());
  lexer.NextToken();
  const bool leftOk = lexer.Kind == LEX_NAME && GetTablePart(lexer.Token) == targetTable;
  left = lexer.Token;
  lexer.NextToken();
  const bool equalOk = lexer.Kind == LEX_COMPARE && lexer.Token == "=";
  lexer.NextToken();
  const bool rightOk = lexer.Kind == LEX_NAME;
  right = lexer.Token;
  lexer.NextToken();
  // Every token is read even after an early mismatch, so left and right always hold the first and
  // third tokens. For example, "T.parent = S.id" with targetTable T gives T.parent and S.id;
  // anything after the third token makes it false.
  return leftOk && equalOk && rightOk && lexer.Kind == LEX_END;
}

}  // namespace

// Sets one column on the records of all listed rows with a single SetValue under the handle's
// lock. Needs the list's id column of this table. A column of another table must be turned into
// this table's linking column by FindLinkedRecords, or nothing is written.
bool CRuleFolder::ChangeRecord(CCapInfoList* columns, CStringsList* rows, const AnsiString& column,
                               const AnsiString& value) {
  CDbHandle* handle = GetDbHandle();
  const int k = columns ? IndexOfRecIdColumn(columns, GetTableName()) : -1;
  if (!handle || k < 0 || !rows) return false;
  // The table is taken from the id column's name, not from GetTableName.
  const AnsiString table = GetTablePart(columns->GetItem(k)->Name);
  AnsiString name = column, text = value;
  if (GetTablePart(name) != table && !FindLinkedRecords(table, name, text)) return false;
  // What the list shows of each record's own columns: a record changed or gone since is told,
  // never written over.
  CListedRecords listed;
  std::vector<int> shown;
  for (int c = 0; c < columns->Count(); ++c) {
    const AnsiString item = columns->GetItem(c)->Name;
    // Only the record's own columns are kept, each field once, with shown keeping their list
    // positions in the same order.
    if (GetTablePart(item) != table || std::find(listed.columns.begin(), listed.columns.end(), GetFieldPart(item)) !=
                                           listed.columns.end())
      continue;
    listed.columns.push_back(GetFieldPart(item));
    shown.push_back(c);
  }
  TStringList ids;
  for (int r = 0; r < rows->Count(); ++r) {
    const AnsiString id = RowText(rows, r, k);
    // A single row without a usable id fails the whole call before anything is locked or written.
    if (!IsRecordIdText(id)) return false;
    ids.Add(id);
    std::vector<AnsiString>& texts = listed.texts.emplace_back();
    for (const int c : shown) texts.push_back(RowText(rows, r, c));
  }
  // If the handle cannot be locked, false is returned and nothing is written.
  if (!handle->Lock()) return false;
  const bool changed = handle->SetValue(table, ids, name, text, &listed);
  handle->Unlock();
  return changed;
}

// Opens the confirm-and-run dialog for changing, or copying and changing, the listed records of
// this table. The description has one line per assignment, the selected rows are the default
// target, and ChangeRecordsWorker is the worker. Always returns 0.
int CRuleFolder::ChangeRecords(CCapInfoList* columns, CStringsList* rows, TStringGridEx* grid, TStrings* names,
                               TStrings* values, bool copy) {
  CRunRequest run = RunRequestOn(this, columns, rows, 0, grid);
  run.Names = names;
  run.Values = values;
  run.CopyFlag = copy;
  run.Title = copy ? SJ("レコードの複写と内容の変更") : SJ("レコード内容の変更");
  run.Description = Format((copy ? SJ("表「%s」のレコードを複写し内容を変更します。")
                                     : SJ("表「%s」のレコード内容を変更します。"))
                                   .c_str(),
                               GetTableName().c_str());
  AddAssignmentLines(run.Description, names, values);
  run.DefaultTarget = 1;
  FolderDialogs().ConfirmRun(run, [this](CRecordThread* thread) { ChangeRecordsWorker(thread); });
  return 0;
}

void CRuleFolder::ChangeRecordsWorker(CRecordThread* thread) {
  const CRunRequest& request = thread->Request();
  ChangeRecordsRun(request.Columns, request.Rows, request.Names, request.Values, request.CopyFlag, thread);
}

// For each row, the stored record is read (its id column left out), the assigned columns are
// overwritten, and the result is either inserted as a copy or updated by id. True only when every
// row was done.
bool CRuleFolder::ChangeRecordsRun(CCapInfoList* columns, CStringsList* rows, TStrings* names, TStrings* values,
                                   bool copy, CRecordThread* thread) {
  CDbHandle* handle = GetDbHandle();
  const AnsiString table = GetTableName();
  const int idColumn = columns ? IndexOfRecIdColumn(columns, table) : -1;
  if (!handle || idColumn < 0 || !rows) return false;

  // Pairs of another table become the linking column of this one; one that cannot stops the run
  // before any record is touched.
  TStringList pairNames, pairValues;
  const int pairs = names && values ? std::min(names->Count(), values->Count()) : 0;
  for (int i = 0; i < pairs; ++i) {
    AnsiString name = (*names)[i], value = (*values)[i];
    if (GetTablePart(name) != table && !FindLinkedRecords(table, name, value)) return false;
    pairNames.Add(name);
    pairValues.Add(value);
  }

  // The record is read and written without its id column: a copy is a new record with an id of
  // its own, and a change keeps the one it has.
  TStringList tableColumns;
  handle->GetColumnTypes(table, tableColumns, nullptr);
  const int idAt = tableColumns.IndexOf(REC_ID_COLUMN);
  if (idAt >= 0) tableColumns.Delete(idAt);
  std::vector<int> positions;
  // Walks backwards so that deleting a pair not in the table keeps the earlier indexes valid.
  // Inserting at the front keeps positions[k] paired with pairValues[k]. For example, T.a, T.x and
  // T.b where x is no column leave a and b with their two positions.
  for (int i = pairNames.Count() - 1; i >= 0; --i) {
    const int at = FindString(&tableColumns, GetFieldPart(pairNames[i]), false);
    if (at < 0) {
      pairNames.Delete(i);
      pairValues.Delete(i);
    } else {
      positions.insert(positions.begin(), at);
    }
  }
  // For example, table T with columns id, a and b gives "a,b" to write and "T.a,T.b" to read.
  const AnsiString columnText = CommaText(tableColumns);
  const AnsiString readText = CommaText(tableColumns, table + ".");

  WorkerScope scope;
  if (!scope.Lock(thread, {handle})) return false;
  TStringList record;
  const int written = scope.Rows(thread, rows->Count(), WorkerScope::kByDone, [&](int r) {
    const AnsiString id = RowText(rows, r, idColumn);
    // A damaged table refuses every write from here on, naming itself and the data check (the
    // worker's log tells that once): the run stops there.
    const auto failed = [&](const AnsiString& line) {
      if (handle->TableDamaged(table)) return WorkerScope::kStop;
      AddLogLine(thread, line);
      return WorkerScope::kNotDone;
    };
    if (!ReadStoredRecord(handle, table, id, readText, record)) return failed(SJ("レコードがありません。"));
    while (record.Count() < tableColumns.Count()) record.Add(AnsiString());
    for (size_t k = 0; k < positions.size(); ++k) record.SetString(positions[k], pairValues[int(k)]);
    if (copy) {
      if (handle->InsertRecord(columnText, table, record)) return WorkerScope::kDone;
      return failed(SJ("データを挿入できません。"));
    }
    // ReadStoredRecord already required id to be record-id text, so the condition only ever gets a
    // number.
    const AnsiString condition = Format("%s.%s = %s", table.c_str(), REC_ID_COLUMN, id.c_str());
    if (handle->UpdateRecords(columnText, table, record, condition)) return WorkerScope::kDone;
    return failed(SJ("データを更新できません。"));
  });
  return written == rows->Count();
}

// Copies or moves each listed record from the source table into this folder's table. Only the
// columns both tables have by name are carried, the id excepted. The first row that cannot be
// read, inserted or deleted stops the whole run.
void CRuleFolder::MoveCopyWorker(CRecordThread* thread) {
  const CRunRequest& request = thread->Request();
  const WorkerRows in = ReadWorkerRows(this, request);
  const auto& [source, columns, rows, sourceTable, targetTable, idColumn, targetHandle, sourceHandle] = in;
  // These cases end the run without a log line.
  if (idColumn < 0 || !rows || !targetHandle || !sourceHandle) return;

  // The columns both tables have by name, the id excepted: every stored value there is carried.
  TStringList targetColumns, sourceColumns, shared;
  targetHandle->GetColumnTypes(targetTable, targetColumns, nullptr);
  sourceHandle->GetColumnTypes(sourceTable, sourceColumns, nullptr);
  for (int i = 0; i < targetColumns.Count(); ++i)
    if (targetColumns[i] != REC_ID_COLUMN && FindString(&sourceColumns, targetColumns[i], false) >= 0)
      shared.Add(targetColumns[i]);
  if (shared.Count() == 0) {
    AddLogLine(thread, SJ("コピーするカラムがありません。"));
    return;
  }
  const AnsiString insertText = CommaText(shared);
  const AnsiString readText = CommaText(shared, sourceTable + ".");

  WorkerScope scope;
  // The source is locked only on a move, where its records are deleted.
  if (!scope.Lock(thread, {targetHandle, request.MoveFlag ? sourceHandle : nullptr})) return;
  TStringList values;
  scope.Rows(thread, rows->Count(), WorkerScope::kByRow, [&](int r) {
    // The lambda reads in's members rather than the bound names, since lambdas cannot capture
    // structured bindings before C++20.
    const AnsiString id = RowText(in.rows, r, in.idColumn);
    if (!ReadStoredRecord(in.sourceHandle, in.sourceTable, id, readText, values)) {
      AddLogLine(thread, SJ("コピー元のデータが見つかりません。"));
      return WorkerScope::kStop;
    }
    return WorkerScope::Transfer(thread, in.targetHandle, in.targetTable, insertText, values, in.sourceHandle,
                                 in.sourceTable, id, request.MoveFlag, SJ("コピー先にデータを挿入できません。"))
               ? WorkerScope::kDone
               : WorkerScope::kStop;
  });
}

int CRuleFolder::CreateRelatedRecords(CRuleFolder* source, CCapInfoList* columns, CStringsList* rows,
                                      TStringGridEx* grid, const AnsiString& join) {
  // The form without assignments: the worker then writes only the joined column.
  return CreateRelatedRecords_a(source, columns, rows, grid, join, nullptr, nullptr);
}

// Opens the confirm-and-run dialog for making one record in this folder's table per listed source
// row, related through join, with the assignments set when both names and values are given. The
// selected rows are the default target and RelatedRecordsWorker is the worker. Always returns 0.
int CRuleFolder::CreateRelatedRecords_a(CRuleFolder* source, CCapInfoList* columns, CStringsList* rows,
                                        TStringGridEx* grid, const AnsiString& join, TStrings* names,
                                        TStrings* values) {
  CRunRequest run = RunRequestOn(this, columns, rows, 0, grid);
  run.SourceFolder = source;
  run.JoinText = join;
  run.Names = names;
  run.Values = values;
  run.Title = SJ("関連付いたレコードの作製");
  const AnsiString sourceTable = source ? source->GetTableName() : AnsiString();
  const bool assigning = names && values;
  run.Description = Format((assigning ? SJ("表「%s」にレコードを作り\r\n表「%s」と関連付けし\r\n内容を変更します。")
                                          : SJ("表「%s」にレコードを作り\r\n表「%s」と関連付けます。"))
                                   .c_str(),
                               GetTableName().c_str(), sourceTable.c_str());
  if (assigning) AddAssignmentLines(run.Description, names, values);
  run.DefaultTarget = 1;
  FolderDialogs().ConfirmRun(run, [this](CRecordThread* thread) { RelatedRecordsWorker(thread); });
  return 0;
}

// For each row, the source record's value named on the right of the join is fetched by its id
// through MakeSubCondition. That value goes into the left column, the kept assignment values into
// the columns after it, and the record is inserted. The first row that fails stops the run.
void CRuleFolder::RelatedRecordsWorker(CRecordThread* thread) {
  const CRunRequest& request = thread->Request();
  const WorkerRows in = ReadWorkerRows(this, request);
  const auto& [source, columns, rows, sourceTable, targetTable, idColumn, targetHandle, sourceHandle] = in;
  if (idColumn < 0 || !rows || !targetHandle) return;
  AnsiString left, right;
  if (!ReadJoin(request.JoinText, targetTable, left, right)) {
    AddLogLine(thread, SJ("関連付けがありません。"));
    return;
  }
  TStringList kept, keptValues;
  TStrings* names = request.Names;
  TStrings* values = request.Values;
  // The first pair that cannot be made a column of the target table ends the list; the pairs
  // before it are kept.
  for (int i = 0; names && values && i < std::min(names->Count(), values->Count()); ++i) {
    AnsiString name = (*names)[i], value = (*values)[i];
    if (GetTablePart(name) != targetTable && !FindLinkedRecords(targetTable, name, value)) break;
    kept.Add(name);
    keptValues.Add(value);
  }
  // For example, left T.parent with the kept name T.kind gives "T.parent,T.kind".
  const AnsiString columnText = kept.Count() ? left + "," + CommaText(kept) : left;

  WorkerScope scope;
  if (!scope.Lock(thread, {targetHandle})) return;
  TStringList record;
  scope.Rows(thread, rows->Count(), WorkerScope::kByRow, [&](int r) {
    const AnsiString id = RowText(in.rows, r, in.idColumn);
    // The id is checked as record-id text on the next line before this condition is used.
    const AnsiString condition = Format("%s.%s=%s", in.sourceTable.c_str(), REC_ID_COLUMN, id.c_str());
    record.Clear();
    if (!IsRecordIdText(id) || !in.source->MakeSubCondition(condition, right, record)) {
      AddLogLine(thread, SJ("コピー元のデータが見つかりません。"));
      return WorkerScope::kStop;
    }
    while (record.Count() < keptValues.Count() + 1) record.Add(AnsiString());
    // Slot 0 holds the joined value from MakeSubCondition; slot 1 onward take the kept values in
    // order.
    for (int j = 0; j < keptValues.Count(); ++j) record.SetString(j + 1, keptValues[j]);
    if (in.targetHandle->InsertRecord(columnText, in.targetTable, record)) return WorkerScope::kDone;
    AddLogLine(thread, SJ("コピー先にデータを挿入できません。"));
    return WorkerScope::kStop;
  });
}
