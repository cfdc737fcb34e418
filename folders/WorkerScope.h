// What every record worker of a confirmed run shares: the quiet error box, the tables' update
// locks and the runs in which its writes reach the tables (query/RecBatch.h) for the time it runs,
// and the rows and tables its request names.
#pragma once

#include <vector>

#include "folders/RecordRun.h"
#include "foundation/LogForm.h"
#include "query/DbHandle.h"
#include "query/RecBatch.h"

// The error box stays quiet and the update locks are held while a worker runs; both come back
// however it ends, the run in hand written first. The worker's rows stand once their run is
// written: it counts each row with RowDone and ends with Finish before it reports its count.
class WorkerScope {
 public:
  WorkerScope() { ErrorQuiet = true; }
  ~WorkerScope() {
    batch_.EndRun();
    for (CDbHandle* handle : locked_) handle->Unlock();
    ErrorQuiet = false;
  }
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;
  // False when another holder has the handle's lock. A handle locked already nests.
  bool Lock(CDbHandle* handle) {
    if (!handle->Lock()) return false;
    locked_.push_back(handle);
    return true;
  }
  // One more row handled (done counts it already). False when the run that ended with it could
  // not be written: done goes back to the rows of the runs written, the log says so, and the
  // worker stops.
  bool RowDone(CRecordThread* thread, int& done) {
    // Writing a run takes a while: the dialog shows the rows handled while it does.
    if (batch_.Due()) ShowProgress(thread, done);
    if (batch_.EndedInRow()) stood_ = before_;
    const bool going = Stood(thread, batch_.Row(), done);
    before_ = done;
    return going;
  }
  // Writes the run in hand, as RowDone.
  void Finish(CRecordThread* thread, int& done) {
    if (batch_.EndedInRow()) stood_ = before_;
    Stood(thread, batch_.EndRun(), done);
  }
  // One record copied or moved: values inserted into the target table, then, for a move, the
  // record of id deleted from its source, so that it is never in neither. False after a log line
  // (insertFailed when the insert was refused) when either could not be made.
  static bool Transfer(CRecordThread* thread, CDbHandle* target, const AnsiString& targetTable,
                       const AnsiString& columns, const TStrings& values, CDbHandle* source,
                       const AnsiString& sourceTable, const AnsiString& id, bool move,
                       const AnsiString& insertFailed);

 private:
  bool Stood(CRecordThread* thread, CRecBatch::RunEnd end, int& done) {
    if (end == CRecBatch::kWritten) stood_ = done;
    if (end != CRecBatch::kLost) return true;
    AddLogLine(thread, batch_.LostMessage(done - stood_));
    done = stood_;
    return false;
  }

  std::vector<CDbHandle*> locked_;
  CRecBatch batch_;
  int stood_ = 0;   // rows of the runs written
  int before_ = 0;  // rows done before the row in hand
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
