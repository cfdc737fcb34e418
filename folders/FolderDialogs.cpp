/*
 * Keeps the one registered dialog set and a built-in set that answers every question as a
 * cancelled dialog would: zero counts, false, nothing filled and nothing done. FolderDialogs
 * chooses between them on each call, so a later registration, or a null one, takes effect at the
 * next question. RunRequestOn fills only the request's folder, columns, rows, start index and
 * grid, and the caller sets the rest.
 */
#include "folders/FolderDialogs.h"

#include "query/CsvFile.h"

namespace {

// Asks no one: every question answers as its dialog does when the user cancels it.
class CNoDialogs : public CFolderDialogs {
 public:
  int AskNewFolder(CRuleFolder*, int) override { return 0; }
  int AskFolderSettings(CRuleFolder*) override { return 0; }
  bool AskTopFolder(CTopRuleFolder*) override { return false; }
  bool AskNewTable(CTopRuleFolder*, CTableDefinition&) override { return false; }
  bool AskTableDefinition(CRuleFolderTbl*, CTableDefinition&) override { return false; }
  void AskIndexAddedColumns(CRuleFolderTbl*) override {}
  int AskDisplayFormat(CRuleFolder*, CCapInfoList*) override { return 0; }
  bool AskCsvImport(CRuleFolder*, const AnsiString&, CCsvImport&) override { return false; }
  // Zero rows handled, and the worker is never called, so a model without windows changes no
  // records.
  int ConfirmRun(const CRunRequest&, TRecordWorker) override { return 0; }
};

CNoDialogs noDialogs;
CFolderDialogs* registered = nullptr;

}  // namespace

// The object is not owned: it must stay alive while the model can ask, or be unregistered with
// null first.
void SetFolderDialogs(CFolderDialogs* dialogs) { registered = dialogs; }

CFolderDialogs& FolderDialogs() { return registered ? *registered : noDialogs; }

CRunRequest RunRequestOn(CRuleFolder* folder, CCapInfoList* columns, CStringsList* rows, int start,
                         TStringGridEx* grid) {
  CRunRequest request;
  request.CmdFolder = folder;
  request.Columns = columns;
  request.Rows = rows;
  request.StartIndex = start;
  request.Grid = grid;
  return request;
}
