// What every record worker of the confirm-and-run dialog shares: the quiet error box and the
// tables' update locks for the time it runs, and the modal run of its dialog.
#pragma once

#include <memory>
#include <vector>

#include "folders/CmdYesNoUnit.h"
#include "foundation/LogForm.h"
#include "query/DbHandle.h"

// The error box stays quiet and the update locks are held while a worker runs; both come back
// however it ends.
class WorkerScope {
 public:
  WorkerScope() { ErrorQuiet = true; }
  ~WorkerScope() {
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

 private:
  std::vector<CDbHandle*> locked_;
};

class CRuleFolder;

// What a transfer worker onto a folder reads from its dialog: the folder the rows come from (the
// target itself when the dialog names none), the listed columns and rows, both tables and their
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
WorkerRows ReadWorkerRows(CRuleFolder* target, const TCmdYesNoDlg* dialog);

// Shows the dialog modally and frees it; the number of rows its worker handled.
inline int RunCmdDialog(TCmdYesNoDlg* made) {
  std::unique_ptr<TCmdYesNoDlg> dialog(made);
  dialog->ShowModal();
  return StrToIntDef(dialog->CountEdit->Text(), 0);
}
