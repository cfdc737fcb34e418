/*
 * Keeps the registered (file, table) pairs in two parallel string lists beside an owned
 * record-file list, and forwards every data operation to that list, adding only name defaults,
 * argument checks and result shaping. Registration goes through AddTable, which succeeds only when
 * the record-file list also accepts the table, so the lists and the record-file list stay in step.
 * Each removal path deletes from both name lists at the same index. Row 0 supplies the default
 * table for empty names and unqualified columns, and its file carries the update lock. An import
 * takes that lock, runs the worker under its modal dialog, releases the lock and only then
 * reports.
 */
#include "query/DbHandle.h"

#include <algorithm>

#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/LengthPrefixedText.h"
#include "foundation/LogForm.h"
#include "platform/FileLock.h"
#include "query/CondText.h"
#include "query/CsvFile.h"
#include "query/ReadingDlgUnit.h"
#include "store/KvRecord.h"

// files_ is created here and only ever replaced by another new list in LoadTables, so the
// forwarding methods never meet a null list.
CDbHandle::CDbHandle() : files_(std::make_unique<CRecFileList>()) {}

CDbHandle::~CDbHandle() = default;

// ---- Tables ------------------------------------------------------------------------------------

CDbHandle* CDbHandle::Clone() {
  auto* copy = new CDbHandle;
  // Going through AddTable registers each pair again with the copy's own record-file list in the
  // same order, so row 0 names the same table in the copy.
  for (int i = 0; i < tableNames_.Count(); ++i) copy->AddTable(fileNames_[i], tableNames_[i]);
  return copy;
}

bool CDbHandle::AddTable(const AnsiString& file, const AnsiString& table) {
  // The duplicate check comes first, so a name that is already registered never reaches the
  // record-file list; a refusal by that list leaves both name lists untouched.
  if (tableNames_.IndexOf(table) >= 0 || !files_->AddTable(file, table)) return false;
  fileNames_.Add(file);
  tableNames_.Add(table);
  return true;
}

bool CDbHandle::RemoveTable(const AnsiString& table) {
  const int i = tableNames_.IndexOf(table);
  if (i < 0) return false;
  files_->RemoveTable(table);
  fileNames_.Delete(i);
  tableNames_.Delete(i);
  return true;
}

bool CDbHandle::DeleteTable(const AnsiString& table) {
  const bool deleted = files_->DeleteTable(table);
  // The name is forgotten whether or not the files were deleted; the result reports only the
  // deletion.
  RemoveTable(table);
  return deleted;
}

bool CDbHandle::RemoveTableByFile(const AnsiString& file) {
  // IndexOf finds only the first row with this file; any other tables registered on the same file
  // stay.
  const int i = fileNames_.IndexOf(file);
  if (i < 0) return false;
  files_->RemoveTable(tableNames_[i]);
  fileNames_.Delete(i);
  tableNames_.Delete(i);
  return true;
}

bool CDbHandle::MainTableExists() {
  if (tableNames_.Count() == 0) return false;
  // A single missing table is enough to make the answer false.
  for (int i = tableNames_.Count() - 1; i >= 0; --i)
    if (!files_->TableExists(tableNames_[i])) return false;
  return true;
}

bool CDbHandle::IsRecIdColumn(const AnsiString& column) {
  return tableNames_.Count() > 0 && GetFieldPart(column) == kvrRecIdName;
}

bool CDbHandle::IsDataColumn(const AnsiString& column) {
  return tableNames_.Count() > 0 && GetFieldPart(column) != kvrRecIdName;
}

bool CDbHandle::TableExists(const AnsiString& table) { return files_->TableExists(table); }

void CDbHandle::SetTableResolver(TableResolver resolver) { files_->SetTableResolver(std::move(resolver)); }

void CDbHandle::ClearTables() {
  fileNames_.Clear();
  tableNames_.Clear();
  files_->ClearTables();
}

AnsiString CDbHandle::TableOrFirst(const AnsiString& table) const {
  // For example, "" with the single row ("a.dat", "main") gives "main", while "" with no rows
  // stays empty.
  return table.empty() && tableNames_.Count() > 0 ? tableNames_[0] : table;
}

AnsiString CDbHandle::Qualified(const AnsiString& column) const {
  return tableNames_.Count() > 0 ? QualifyColumnName(tableNames_[0], column) : column;
}

// ---- Writing -----------------------------------------------------------------------------------

bool CDbHandle::UpdateRecords(const AnsiString& columns, const AnsiString& table, const TStrings& values,
                              const AnsiString& condition) {
  return files_->UpdateRecords(columns, table, values, condition);
}

bool CDbHandle::InsertRecord(const AnsiString& columns, const AnsiString& tables, const TStrings& values) {
  return files_->InsertRecord(columns, tables, values);
}

bool CDbHandle::Lock() {
  // Only the outermost call touches the file. With no registered table the depth still rises, but
  // nothing is locked.
  if (lockDepth_ == 0 && fileNames_.Count() > 0) {
    if (!updateLock_) updateLock_ = std::make_unique<TFileByteLock>();
    // A refused byte lock returns before the depth changes, so a failed Lock needs no Unlock.
    if (updateLock_->TryAcquire(fileNames_[0], DB_UPDATE_LOCK_BYTE) == 0) return false;
  }
  ++lockDepth_;
  return true;
}

bool CDbHandle::Unlock() {
  if (lockDepth_ == 0) return false;
  // Calls pair up: after Lock, Lock the depth is 2, the first Unlock leaves the byte locked, and
  // the second releases it.
  if (--lockDepth_ == 0 && updateLock_) updateLock_->Release();
  return true;
}

bool CDbHandle::DeleteRecords(const AnsiString& table, const TStrings& ids, int* deleted) {
  if (deleted) *deleted = 0;
  if (ids.Count() == 0) return true;
  // A negative count from the record-file list is clamped to 0 for the caller. With three ids and
  // a count of 2, deleted gets 2 and the result is false; an empty id list succeeds with 0 and
  // makes no call.
  const int done = files_->DeleteRecords(TableOrFirst(table), ids);
  if (deleted) *deleted = std::max(done, 0);
  return done == ids.Count();
}

bool CDbHandle::SetValue(const AnsiString& table, const TStrings& ids, const AnsiString& column,
                         const AnsiString& value, const CListedRecords* listed) {
  // True only when the change count reported by the record-file list equals the number of ids.
  return files_->SetValue(TableOrFirst(table), ids, column, value, listed) == ids.Count();
}

bool CDbHandle::TableDamaged(const AnsiString& table) { return files_->TableDamaged(TableOrFirst(table)); }

// ---- Cursors -----------------------------------------------------------------------------------

bool CDbHandle::ListStart(const TStrings& conditions, const AnsiString& columns) {
  AnsiString joined;
  // The conditions {"a=1", "b=2"} become "(a=1) OR (b=2)", so each condition keeps its own
  // grouping. An empty list gives an empty condition.
  for (int i = 0; i < conditions.Count(); ++i) joined += (i == 0 ? "(" : " OR (") + conditions[i] + ")";
  WriteLog("ListStart(): conds=%s", joined.c_str());
  WriteLog("             cols=%s", columns.c_str());
  // The empty tables argument leaves the choice of table to the record-file list.
  return files_->ListStart(columns, AnsiString(), joined);
}

bool CDbHandle::ListStartCond(const AnsiString& condition, const AnsiString& columns) {
  return files_->ListStart(columns, AnsiString(), condition);
}

bool CDbHandle::ListNext(TStrings& row) { return files_->ListNext(row); }
int CDbHandle::ListNextNB(TStrings& row) { return files_->ListNextNB(row); }
void CDbHandle::ListEnd() { files_->ListEnd(); }

void CDbHandle::EnumStart(const AnsiString& condition, const AnsiString& column, int cut, TStrings& out,
                          RecEnumProgress progress) {
  // Qualified gives a bare column the first registered table as its table part; a column that
  // already has a table part passes as given.
  files_->EnumStart(condition, Qualified(column), cut, out, progress);
}

void CDbHandle::EnumStartCond(const AnsiString& condition, const AnsiString& column, int cut) {
  files_->EnumStartCond(condition, Qualified(column), cut);
}

bool CDbHandle::EnumNext(TStrings& list) { return files_->EnumNext(list); }
int CDbHandle::EnumNextNB(TStrings& list) { return files_->EnumNextNB(list); }
void CDbHandle::EnumEnd() { files_->EnumEnd(); }

void CDbHandle::GetExtendedValue(const CCapInfo* column) {
  if (!column) return;
  // Descriptor types 1, 2 and 3 map to signed, real and set; any other value is read as string.
  char type = kvrString;
  if (column->Type == 1) type = kvrSigned;
  else if (column->Type == 2) type = kvrReal;
  else if (column->Type == 3) type = kvrSet;
  files_->GetExtendedValue(GetFieldPart(column->Name), type, column->Expression);
}

bool CDbHandle::GetRecordById(const AnsiString& id, const AnsiString& tables, const AnsiString& columns,
                              TStrings& row) {
  row.Clear();
  // The id goes into the condition as it stands: anything but digits would read as more of the
  // condition than one comparison.
  if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  // For the id "42" the condition is the record-id name followed by "=42", so only the matching
  // record can be listed.
  if (!files_->ListStart(columns, tables, Format("%s=%s", kvrRecIdName, id.c_str()))) return false;
  const bool found = files_->ListNext(row);
  // The cursor is closed whether or not a row came, so the list cursor is free again after this
  // call.
  files_->ListEnd();
  return found;
}

// ---- Columns -----------------------------------------------------------------------------------

int CDbHandle::GetAllColumns(TStrings& names, TStrings& types) {
  files_->GetAllColumns(names, types);
  return names.Count();
}

void CDbHandle::GetColumnTypes(const AnsiString& table, TStrings& names, TStrings* types) {
  if (TableExists(table)) files_->GetColumnTypes(table, names, types);
}

void CDbHandle::GetColumnInfo(const AnsiString& table, TStrings& names, TStrings* types, TStrings* options) {
  if (TableExists(table)) files_->GetColumnInfo(table, names, types, options);
}

AnsiString CDbHandle::GetColumnType(const AnsiString& column) {
  AnsiString table = GetTablePart(column);
  if (table.empty()) {
    // With no table part and nothing registered there is nowhere to look, so the default type is
    // returned.
    if (tableNames_.Count() == 0) return "string";
    table = tableNames_[0];
  }
  TStringList names, types;
  files_->GetColumnTypes(table, names, &types);
  const int i = names.IndexOf(GetFieldPart(column));
  // A name missing from the column list, or a types list shorter than the names list, falls back
  // to "string".
  if (i < 0 || i >= types.Count()) return "string";
  // Unsigned columns are reported as "int", so callers see a single integer type.
  return types[i] == "unsigned" ? AnsiString("int") : types[i];
}

bool CDbHandle::AddColumn(const AnsiString& table, const AnsiString& column, const AnsiString& type, int length) {
  // A negative result from the record-file list means the column was not added; any other value
  // counts as added.
  return files_->AddColumn(table, column, type, length) >= 0;
}

int CDbHandle::SetColumnInfo(const AnsiString& table, const TStrings& names, const TStrings& options) {
  return files_->SetColumnInfo(table, names, options);
}

int CDbHandle::ReIndexTable(const AnsiString& table, RecProgress progress, void* context) {
  return files_->ReIndexTable(table, progress, context);
}

// ---- Import ------------------------------------------------------------------------------------

bool CDbHandle::ImportFile(const AnsiString& file, int skip, int limit, const AnsiString& table, TStrings* map) {
  CCsvFile reader;
  if (!reader.Open(file, "rb")) return false;
  // An import that stores no record also gives false, just as a file that does not open does.
  return ImportRecords(&reader, skip, limit, table, map) != 0;
}

int CDbHandle::ImportRecords(CCsvFile* reader, int skip, int limit, const AnsiString& table, TStrings* map) {
  // With no table known, nothing is locked or shown except the error.
  if (files_->Count() == 0) {
    ReportError("%s", SJ("データファイルが設定されていません。").c_str());
    return 0;
  }
  // A program or an image read as text would fill the table with junk that only deleting by
  // hand takes away again.
  if (reader && reader->NotText()) {
    ReportError("%s", Format(SJ("ファイル %s はテキストファイルではありません。読み込みを中止しました。").c_str(),
                             reader->FileName().c_str())
                          .c_str());
    return 0;
  }
  // An import writes like an edit from the window: an edit or a delete in another process must
  // not fall between its records.
  if (!Lock()) {
    ReportError("%s", SJ("他で処理中なので、更新ができません。").c_str());
    return 0;
  }
  // ReadingDlg names this dialog only while the import runs; it is set back to null before the
  // delete, so it never points at a freed dialog.
  auto* dialog = new TReadingDlg(Application);
  ReadingDlg = dialog;
  TReadingTh* thread = dialog->Thread;
  // The thread gets pointers it does not own: the record-file list, the reader and the map all
  // outlive the modal loop below.
  thread->FileList = files_.get();
  thread->Reader = reader;
  thread->ColumnMap = map;
  thread->TableName = table;
  thread->SkipCount = skip;
  thread->RecordLimit = limit;
  // ShowModal returns only after the dialog closes, and the dialog refuses to close until
  // ThreadDone has run, so the thread has ended here.
  dialog->ShowModal();
  // The results are copied out before the dialog is deleted, because they are stored in it.
  const int success = dialog->SuccessCount;
  const int errors = dialog->ErrorCount;
  const AnsiString failure = dialog->Failure;
  const int64_t failedAt = dialog->FailedAtLine;
  AnsiString notes;
  for (const AnsiString& note : dialog->Notes) notes += "\n" + note;
  ReadingDlg = nullptr;
  delete dialog;
  // The lock covers the whole run and is released before any message box, so the tables are free
  // again while the user reads the result.
  Unlock();
  if (!failure.empty()) {
    CvMessageBox(Format(SJ("読み込みを中止しました: %s。\n%lld 行目で止まりました。書き込んだレコード %d 件、エラー %d 件")
                            .c_str(),
                        failure.c_str(), static_cast<long long>(failedAt), success, errors) +
                     notes,
                 SJ("エラー"), 0, nullptr);
    // A stopped import still returns the number of records written before the stop.
    return success;
  }
  if (reader && reader->FileFormat == CCsvFile::kSendmailLog && reader->NoMailLines()) {
    ReportError("%s", Format(SJ("ファイル %s にはsendmailのログがありません。").c_str(), reader->FileName().c_str()).c_str());
    return success;
  }
  // The title says at a glance whether every record was stored.
  const AnsiString& title = errors == 0 ? SJ("読込成功") : success == 0 ? SJ("読込失敗") : SJ("読込完了（エラーあり）");
  // Counts 5 and 2 give the mixed title, and 0 and 3 the failure title. Counts 0 and 0, as an
  // empty file gives, get the success title, because errors are tested first.
  CvMessageBox(Format(SJ("読込成功 %d 件、エラー %d 件").c_str(), success, errors) + notes, title, 0, nullptr);
  return success;
}

// ---- The table block ---------------------------------------------------------------------------

bool CDbHandle::SaveTables(TStream* stream) {
  if (!stream) return false;
  // This is an empty list's comma text plus a line feed, and both records get the same text, so a
  // block saved here loads back with no tables.
  const AnsiString record = TStringList().CommaText() + "\n";
  return WriteLengthPrefixedString(stream, record) && WriteLengthPrefixedString(stream, record);
}

bool CDbHandle::LoadTables(TStream* stream) {
  // The list is replaced before the stream is checked, so even a null stream or a short read
  // leaves an empty list with no resolver and no registered tables.
  files_ = std::make_unique<CRecFileList>();
  fileNames_.Clear();
  tableNames_.Clear();
  if (!stream) return false;
  AnsiString fileLine, tableLine;
  if (!ReadLengthPrefixedLine(stream, fileLine) || !ReadLengthPrefixedLine(stream, tableLine)) return false;
  TStringList files, tables;
  files.SetCommaText(fileLine);
  tables.SetCommaText(tableLine);
  // Rows are paired by index, and extra names in the longer list are dropped. A duplicate name, or
  // one the new list refuses, is skipped by AddTable without stopping the load.
  for (int i = 0; i < files.Count() && i < tables.Count(); ++i)
    if (!files[i].empty() && !tables[i].empty()) AddTable(files[i], tables[i]);
  return true;
}
