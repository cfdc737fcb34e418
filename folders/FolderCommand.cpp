// The folder command and the confirmed record work: the confirmation of the run and the one
// worker that carries a plan out row by row (copy, move or relate into the target table, set the
// assignments, run the target folder's script, write changed records back).
#include <algorithm>
#include <memory>
#include <vector>

#include "folders/DbFolder.h"
#include "folders/FolderDialogs.h"
#include "folders/FolderScript.h"
#include "folders/RecordStore.h"
#include "folders/RuleFolder.h"
#include "folders/WorkerScope.h"
#include "foundation/CapInfo.h"
#include "foundation/Lexer.h"
#include "foundation/Listfunc.h"
#include "foundation/LogForm.h"
#include "foundation/StringsList.h"
#include "query/CondText.h"
#include "query/DbHandle.h"


// False without a command name or a script, when rows are given but none lie at or after start (a
// negative start counts as 0), or when the occasion is outside 0-2 or its flag is not set on the
// folder. With execute false only these checks run. Example: 5 rows and start 5 give false.
bool CRuleFolder::RunCommand(int occasion, CCapInfoList* columns, CStringsList* rows, int start, TStringGridEx* grid,
                             bool execute) {
  if (CommandName.empty() || Script.empty()) return false;
  if (rows && rows->Count() <= std::max(0, start)) return false;
  // Indexed by occasion: 0 after a listing, 1 from the menu, 2 on a drop.
  static constexpr int kOccasionFlags[] = {FOLDER_COMMAND_AFTER_LISTING, FOLDER_COMMAND_IN_MENU, FOLDER_COMMAND_ON_DROP};
  if (occasion < 0 || occasion > 2 || !(Flags & kOccasionFlags[occasion])) return false;
  if (!execute) return true;

  CRunRequest run = RunRequestOn(this, columns, rows, start, grid);
  run.PlanFlags = DropCommand;
  run.SourceFolder = this;
  run.Title = CommandName;
  run.Description = Description;
  // After a listing the command offers all the new rows, whatever the folder's target says.
  run.DefaultTarget = occasion == 0 || Target < 0 || Target > 2 ? 0 : Target;
  // Rows handled count as a run even when the dialog was then closed with its close box: the
  // records have changed, and the caller shows them again.
  return FolderDialogs().ConfirmRun(run, [this](CRecordThread* thread) { TransferWorker(thread); }) > 0;
}

// The source folder falls back to this folder when the source node has none. The title parts are
// joined by "、", and move wins over relate, which wins over a plain copy. The result is 0 whatever
// the dialog did.
int CRuleFolder::ConfirmDropRecords(int plan, CDbFolder*, CDbFolder* source, CCapInfoList* columns, CStringsList* rows,
                                    TStringGridEx* grid, const AnsiString& join, TStrings* names, TStrings* values) {
  CRuleFolder* sourceFolder = source && source->Folder ? source->Folder : this;
  const AnsiString sourceTable = sourceFolder->GetTableName();
  const AnsiString targetTable = GetTableName();
  CRunRequest run = RunRequestOn(this, columns, rows, 0, grid);
  run.PlanFlags = plan;
  run.SourceFolder = sourceFolder;
  run.JoinText = join;
  run.Names = names;
  run.Values = values;

  std::vector<AnsiString> title;
  AnsiString description;
  if (plan & (DropInsert | DropCopy)) {
    if (plan & DropMove) {
      title.push_back(SJ("レコードの移動"));
      description += Format(SJ("表「%s」のレコードを\r\n表「%s」に移動します。\r\n").c_str(), sourceTable.c_str(),
                            targetTable.c_str());
    } else if (plan & DropRelate) {
      title.push_back(SJ("関連付いたレコードの作製"));
      description += Format(SJ("表「%s」にレコードを作り\r\n表「%s」と関連付けします。\r\n").c_str(),
                            targetTable.c_str(), sourceTable.c_str());
    } else {
      title.push_back(SJ("レコードの複写"));
      description += Format(SJ("表「%s」のレコードを\r\n表「%s」に複写します。\r\n").c_str(), sourceTable.c_str(),
                            targetTable.c_str());
    }
  }
  if (plan & DropChange) {
    title.push_back(SJ("内容の変更"));
    // Pairs run to the shorter of the two lists; without either list none are described.
    const int pairs = names && values ? std::min(names->Count(), values->Count()) : 0;
    for (int i = 0; i < pairs; ++i)
      description += Format(SJ("カラム「%s」の内容を「%s」にします。\r\n").c_str(), GetFieldPart((*names)[i]).c_str(),
                            (*values)[i].c_str());
  }
  if (plan & DropCommand) {
    title.push_back(CommandName);
    description += Description;
  }
  for (size_t i = 0; i < title.size(); ++i) run.Title += (i ? SJ("、") : AnsiString()) + title[i];
  run.Description = description;
  run.DefaultTarget = 1;
  FolderDialogs().ConfirmRun(run, [this](CRecordThread* thread) { TransferWorker(thread); });
  return 0;
}

// The id column is the position, among the listed columns, of the source table's record-id column,
// or -1 without columns.
WorkerRows ReadWorkerRows(CRuleFolder* target, const CRunRequest& request) {
  CRuleFolder* source = request.SourceFolder ? request.SourceFolder : target;
  const AnsiString sourceTable = source->GetTableName();
  return {source,
          request.Columns,
          request.Rows,
          sourceTable,
          target->GetTableName(),
          request.Columns ? IndexOfRecIdColumn(request.Columns, sourceTable) : -1,
          target->GetDbHandle(),
          source->GetDbHandle()};
}

// Ends without logging when there is no id column, no rows or either handle is missing. It builds
// the target column names, each linked to the listed column that feeds it, and then for each row
// gathers values (stored record, listed texts, assignments), runs the script, and inserts or
// updates.
void CRuleFolder::TransferWorker(CRecordThread* thread) {
  const CRunRequest& request = thread->Request();
  const WorkerRows in = ReadWorkerRows(this, request);
  const auto& [source, columns, rows, sourceTable, targetTable, idColumn, targetHandle, sourceHandle] = in;
  const int plan = request.PlanFlags;
  if (idColumn < 0 || !rows || !targetHandle || !sourceHandle) return;

  WorkerScope scope;
  // The source handle is locked as well only for a move between two different handles; if locking
  // fails the run ends.
  if (!scope.Lock(thread, {targetHandle, sourceHandle != targetHandle && (plan & DropMove) ? sourceHandle : nullptr}))
    return;

  // Target names, each linked to the listed column that feeds it (-1: none).
  const bool sameTable = sourceTable == targetTable;
  TStringList targetNames, targetValues, changedValues;
  // Same table: the target names follow the listed columns, own-table names reduced to their field
  // part. Otherwise the target table's own columns are used.
  if (sameTable) {
    for (int i = 0; i < columns->Count(); ++i) {
      const AnsiString& name = columns->GetItem(i)->Name;
      targetNames.Add(GetTablePart(name) == sourceTable ? GetFieldPart(name) : name);
    }
  } else {
    targetHandle->GetColumnTypes(targetTable, targetNames, nullptr);
  }
  std::vector<int> links(size_t(targetNames.Count()), -1);
  for (int i = 0; i < targetNames.Count(); ++i) targetValues.Add(AnsiString());

  int relateTarget = -1, relateSource = -1;
  if (plan & DropRelate) {
    // The join must read "target.column = listed column", exactly three tokens.
    CLexer lexer(request.JoinText.c_str());
    // Example: with target "orders", "orders.cust = customers.id" passes; a fourth token, as in
    // "... AND x", fails the end check.
    lexer.NextToken();
    const bool leftOk = lexer.Kind == LEX_NAME && GetTablePart(lexer.Token) == targetTable;
    const AnsiString left = lexer.Token;
    lexer.NextToken();
    const bool equalOk = lexer.Kind == LEX_COMPARE && lexer.Token == "=";
    lexer.NextToken();
    const bool rightOk = lexer.Kind == LEX_NAME;
    const AnsiString right = lexer.Token;
    lexer.NextToken();
    if (!leftOk || !equalOk || !rightOk || lexer.Kind != LEX_END) {
      AddLogLine(thread, SJ("関連付けがありません。"));
      return;
    }
    relateSource = columns->IndexOfName(right);
    if (relateSource < 0) {
      AddLogLine(thread, Format(SJ("カラム %s が見つかりません。").c_str(), right.c_str()));
      return;
    }
    relateTarget = FindString(&targetNames, GetFieldPart(left), false);
    if (relateTarget < 0) {
      AddLogLine(thread, Format(SJ("カラム %s が見つかりません。").c_str(), left.c_str()));
      return;
    }
    links[size_t(relateTarget)] = relateSource;
  } else {
    // Every target name but the record id is linked to the listed column of the same field in the
    // source table; a name without one keeps -1.
    for (int i = 0; i < targetNames.Count(); ++i)
      if (targetNames[i] != REC_ID_COLUMN) links[size_t(i)] = columns->IndexOfName(sourceTable + "." + targetNames[i]);
  }

  // Assignments of a change: a column of another table becomes the linking column of the target
  // table, or is dropped; each keeps the position of its target name. A column of the target
  // table that no listed column feeds is written all the same: what the confirmation named is
  // what the run does.
  TStrings* names = request.Names;
  TStrings* values = request.Values;
  std::vector<int> assigned;
  TStringList tableColumns;
  if (sameTable || (plan & DropChange)) targetHandle->GetColumnTypes(targetTable, tableColumns, nullptr);
  const auto addTargetName = [&](const AnsiString& name) {
    targetNames.Add(name);
    targetValues.Add(AnsiString());
    links.push_back(-1);
    return targetNames.Count() - 1;
  };
  if ((plan & DropChange) && names && values) {
    // Backwards, so a deleted pair leaves the unvisited indexes intact; a kept pair takes the name
    // and value as FindLinkedRecords leaves them.
    for (int i = std::min(names->Count(), values->Count()) - 1; i >= 0; --i) {
      AnsiString name = (*names)[i], value = (*values)[i];
      if (GetTablePart(name) == targetTable) continue;
      if (FindLinkedRecords(targetTable, name, value)) {
        names->SetString(i, name);
        values->SetString(i, value);
      } else {
        names->Delete(i);
        values->Delete(i);
      }
    }
    // Each assignment gets the position of its field among the target names. A target-table field
    // not yet named is appended; anything else gets -1 and is ignored per row.
    for (int i = 0; i < std::min(names->Count(), values->Count()); ++i) {
      const AnsiString field = GetFieldPart((*names)[i]);
      int at = FindString(&targetNames, field, false);
      if (at < 0 && field != REC_ID_COLUMN && FindString(&tableColumns, field, false) >= 0) at = addTargetName(field);
      assigned.push_back(at);
    }
  }
  // A copy or a move carries every value the source record holds in a column the target table
  // has, listed or not; listed texts and assignments then take precedence. Only what the list
  // does not show is read from the stored record.
  const bool carries = (plan & (DropInsert | DropCopy)) && !(plan & DropRelate);
  if (carries && sameTable)
    for (int i = 0; i < tableColumns.Count(); ++i)
      if (tableColumns[i] != REC_ID_COLUMN && FindString(&targetNames, tableColumns[i], false) < 0)
        addTargetName(tableColumns[i]);
  AnsiString storedColumns;
  std::vector<int> storedTargets;
  // Unlinked, non-id target names that the source table also has are read from the stored record
  // as "source.column"; storedTargets maps the k-th value read to its target position.
  if (carries) {
    TStringList sourceColumns;
    if (sameTable) sourceColumns.Assign(tableColumns);
    else sourceHandle->GetColumnTypes(sourceTable, sourceColumns, nullptr);
    for (int j = 0; j < targetNames.Count(); ++j) {
      if (targetNames[j] == REC_ID_COLUMN || links[size_t(j)] >= 0) continue;
      if (FindString(&sourceColumns, targetNames[j], false) < 0) continue;
      storedColumns += (storedColumns.empty() ? "" : ",") + sourceTable + "." + targetNames[j];
      storedTargets.push_back(j);
    }
  }
  TStringList stored;
  std::vector<bool> isAssigned(size_t(targetNames.Count()), false);
  for (int at : assigned)
    if (at >= 0) isAssigned[size_t(at)] = true;

  AnsiString insertColumns;
  // The column list follows targetNames, so it lines up with targetValues at insert time.
  for (int i = 0; i < targetNames.Count(); ++i) insertColumns += (i ? "," : "") + targetNames[i];
  ScriptTotal = rows->Count();

  // Each row returns kStop to end the run, with a log line when something failed, or kDone once
  // the row is handled.
  scope.Rows(thread, rows->Count(), WorkerScope::kByRow, [&](int i) {
    ScriptOrdinal = i + 1;
    TStrings* row = in.rows->Row(i);
    // A row shorter than a column position supplies no value for that column.
    const auto has = [row](int position) { return position >= 0 && position < row->Count(); };
    // Cleared for each row, so no value of the previous row is carried over.
    for (int j = 0; j < targetValues.Count(); ++j) targetValues.SetString(j, AnsiString());
    // Stored values come first, then listed texts, then assignments; this order is what gives
    // listed texts and assignments precedence.
    if (!storedTargets.empty()) {
      const AnsiString from = has(in.idColumn) ? (*row)[in.idColumn] : AnsiString();
      if (!ReadStoredRecord(in.sourceHandle, in.sourceTable, from, storedColumns, stored)) {
        AddLogLine(thread, SJ("コピー元のデータが見つかりません。"));
        return WorkerScope::kStop;
      }
      for (size_t k = 0; k < storedTargets.size() && int(k) < stored.Count(); ++k)
        targetValues.SetString(storedTargets[k], stored[int(k)]);
    }
    if (plan & DropRelate) {
      if (has(relateSource)) targetValues.SetString(relateTarget, (*row)[relateSource]);
    } else {
      for (int j = 0; j < targetValues.Count(); ++j)
        if (has(links[size_t(j)])) targetValues.SetString(j, (*row)[links[size_t(j)]]);
    }
    for (size_t k = 0; k < assigned.size(); ++k)
      if (assigned[k] >= 0) targetValues.SetString(assigned[k], (*values)[int(k)]);

    if (plan & DropCommand) {
      if (plan & (DropInsert | DropCopy))
        WorkerScope::Means(in.targetHandle, in.targetTable, in.sourceHandle, in.sourceTable, plan & DropMove);
      AnsiString log;
      // The script reads the target values when the table is the same, otherwise the listed row;
      // it may change targetValues before they are written.
      if (!RunScriptOnValues(in.sourceTable, in.columns, sameTable ? &targetValues : row, &targetNames, &targetValues,
                             log)) {
        AddLogLine(thread, log);
        return WorkerScope::kStop;
      }
      if (!log.empty()) AddLogLine(thread, log);
    }

    const AnsiString id = has(in.idColumn) ? (*row)[in.idColumn] : AnsiString();
    if (plan & (DropInsert | DropCopy))
      return WorkerScope::Transfer(thread, in.targetHandle, in.targetTable, insertColumns, targetValues,
                                   in.sourceHandle, in.sourceTable, id, plan & DropMove, SJ("データを挿入できません。"))
                 ? WorkerScope::kDone
                 : WorkerScope::kStop;
    // Only the listed columns whose value really changed are written back.
    AnsiString changed;
    changedValues.Clear();
    for (int j = targetNames.Count() - 1; j >= 0; --j) {
      const int at = links[size_t(j)];
      // A linked column is written only when its value differs from the listed text; an unlinked
      // one only when assigned. Example: listed qty "3" that the script set to "4" is written, an
      // untouched "3" is not.
      if (has(at) ? targetValues[j] == (*row)[at] : !isAssigned[size_t(j)]) continue;
      changed += (changed.empty() ? "" : ",") + targetNames[j];
      changedValues.Add(targetValues[j]);
    }
    if (!changed.empty()) {
      // An id that is no number must not reach the condition, where it could name other records.
      const AnsiString condition = in.targetTable + "." + REC_ID_COLUMN + " = " + id;
      // The id is checked before any update.
      if (!IsRecordIdText(id) || !in.targetHandle->UpdateRecords(changed, in.targetTable, changedValues, condition)) {
        AddLogLine(thread, SJ("データを更新できません。"));
        return WorkerScope::kStop;
      }
    }
    return WorkerScope::kDone;
  });
}

// The script's inputs are kept in members for the callback to read during the run; they stay set
// after it returns.
bool CRuleFolder::RunScriptOnValues(const AnsiString& sourceTable, CCapInfoList* columns, TStrings* values,
                                    TStrings* targetNames, TStrings* targetValues, AnsiString& log) {
  ScriptTable = sourceTable;
  ScriptColumns = columns;
  ScriptRow = values;
  ScriptTargetNames = targetNames;
  ScriptTargetValues = targetValues;
  return RunFolderScriptText(this, CallScriptFunctionOnValues, log);
}
