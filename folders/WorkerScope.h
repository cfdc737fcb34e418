// What every record worker of a confirmed run shares: its errors kept from the error box, the
// tables' update locks and the runs in which its writes reach the tables (query/RecBatch.h) for
// the time it runs, the loop over its rows, and the rows and tables its request names.
#pragma once

#include <functional>
#include <initializer_list>
#include <set>
#include <vector>

#include "folders/RecordRun.h"
#include "foundation/LogForm.h"
#include "query/DbHandle.h"
#include "query/RecBatch.h"

// The error box stays shut and the update locks are held while a worker runs; the locks come
// back however it ends, the run in hand written first. A damaged table that a row which was not
// done met (its message names the table and the data check) goes to the log, each text once. The
// worker's rows stand once their run is written: a run that was not written whole stops the
// worker, the log says where its rows stand, and the count loses the rows that do not stand.
class WorkerScope {
 public:
  // What one row came to: done (counted), not done (the next row follows), or stop (the row
  // failed after its log line, and the worker ends; none of the row's deletes is made).
  enum RowEnd { kDone, kNotDone, kStop };
  // What the count shown while the rows go is: the rows handed to the worker so far, or the rows
  // done.
  enum Progress { kByRow, kByDone };

  WorkerScope() = default;
  ~WorkerScope() {
    batch_.EndRun();
    for (CDbHandle* handle : locked_) handle->Unlock();
  }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
  // Takes the update lock of each handle given (null ones are skipped; one locked already nests);
  // false after the log line when another holder has one.
  bool Lock(CRecordThread* thread, std::initializer_list<CDbHandle*> handles);
  // Runs row(r) for the rows from 0 while rows is not reached and no stop is asked for, each row
  // counted in the batch's runs, and the last run written; the rows done, reported last.
  int Rows(CRecordThread* thread, int rows, Progress progress, const std::function<RowEnd(int row)>& row);

  // One record copied or moved: values inserted into the target table, then, for a move, the
  // record of id deleted from its source, so that it is never in neither. False after a log line
  // (insertFailed when the insert was refused) when either could not be made.
  static bool Transfer(CRecordThread* thread, CDbHandle* target, const AnsiString& targetTable,
                       const AnsiString& columns, const TStrings& values, CDbHandle* source,
                       const AnsiString& sourceTable, const AnsiString& id, bool move,
                       const AnsiString& insertFailed);
  // Tells the batch what the row's transfer means to write, before anything of the row (its script)
  // is written: a row that stops before it is told by that.
  static void Means(CDbHandle* target, const AnsiString& targetTable, CDbHandle* source,
                    const AnsiString& sourceTable, bool move);

 private:
  // After a run's end: false, with the log line and done lowered by the rows that do not stand,
  // when it was not written whole.
  bool Stood(CRecordThread* thread, CRecBatch::RunEnd end, int& done);

  // The damage the tables told while a row went: to the log when the row was not done, each
  // text once.
  void TellRow(CRecordThread* thread, RowEnd end);

  ErrorCapture told_;  // made on the worker's thread
  std::set<AnsiString> logged_;
  std::vector<CDbHandle*> locked_;
  CRecBatch batch_;
};

class CRuleFolder;

// What a transfer worker onto a folder reads from its request: the folder the rows come from (the
// target itself when the request names none), the listed columns and rows, both tables and their
// handles, and where the record id stands in a row (-1: not listed).
struct WorkerRows {
  CRuleFolder* source;
  CCapInfoList* columns;
  CStringsList* rows;
  AnsiString sourceTable, targetTable;
  int idColumn;
  CDbHandle* targetHandle;
  CDbHandle* sourceHandle;
};
WorkerRows ReadWorkerRows(CRuleFolder* target, const CRunRequest& request);
