/*
 * Registers the dialogs that the folder model asks through. Each Ask method builds a dialog owned
 * by a unique_ptr, fills it from the model and runs it modally. On OK it copies the result back,
 * and the dialog is freed when the method returns. The folder dialogs share RunFolderDialog, which
 * returns how many folders the dialog stored. ConfirmRun alone hands a raw dialog to RunCmdDialog.
 * InstallFolderDialogs registers a single static instance.
 */
#include "folderdlgs/InstallDialogs.h"

#include <memory>

#include "folderdlgs/CapEditForm.h"
#include "folderdlgs/CmdYesNoUnit.h"
#include "folderdlgs/DataChkUnit.h"
#include "folderdlgs/EditTableUnit.h"
#include "folderdlgs/EditTopFolderUnit.h"
#include "folderdlgs/FolCreateUnit1.h"
#include "folderdlgs/FolExpLogUnit.h"
#include "folderdlgs/FolLogiUnit.h"
#include "folderdlgs/ReadCsvUnit.h"
#include "folders/FolderDialogs.h"
#include "folders/RuleFolderTbl.h"
#include "query/CsvFile.h"

namespace {

// The folder dialog of a kind (1 heading, 2 condition, 3 enumeration folder) run modally in a
// mode (0 make a sub-folder of folder, 1 edit folder); the number of folders it stored.
int RunFolderDialog(CRuleFolder* folder, int kind, int mode) {
  std::unique_ptr<TFolForm> dialog;
  // Kind 2 picks the condition dialog and kind 3 the enumeration dialog. Kind 1, and any other
  // number, picks the heading dialog.
  if (kind == 2) dialog = std::make_unique<TFolLogiDlg>(Application);
  else if (kind == 3) dialog = std::make_unique<TFolExpLogDlg>(Application);
  else dialog = std::make_unique<TFolCreate1>(Application);
  dialog->EditMode = mode;
  dialog->SetFolder(folder);
  dialog->ShowModal();
  // UpdateCount is read after the modal run and before the unique_ptr frees the dialog on return.
  return dialog->UpdateCount;
}

class CFormDialogs : public CFolderDialogs {
 public:
  int AskNewFolder(CRuleFolder* parent, int kind) override { return RunFolderDialog(parent, kind, 0); }

  int AskFolderSettings(CRuleFolder* folder) override {
    // A condition folder maps to 2 and an enumeration folder to 3. Any other kind opens the
    // heading dialog.
    const int kind = folder->Kind == FOLDER_CONDITION ? 2 : folder->Kind == FOLDER_ENUMERATION ? 3 : 1;
    return RunFolderDialog(folder, kind, 1);
  }

  bool AskTopFolder(CTopRuleFolder* root) override {
    auto dialog = std::make_unique<TEditTopFolderDlg>(Application);
    dialog->SetImageList(FolderImageList);
    dialog->SetFolder(root);
    // Cancel returns false and leaves root as it was. The folder is changed only after OK.
    if (dialog->ShowModal() != mrOk) return false;
    dialog->UpdateFolder(root);
    return true;
  }

  bool AskNewTable(CTopRuleFolder* root, CTableDefinition& definition) override {
    // existing is declared before the dialog, so the dialog is destroyed first and never holds a
    // pointer to a list that is already gone.
    TStringList existing;
    auto dialog = std::make_unique<TEditTableDlg>(Application);
    dialog->SetImageList(FolderImageList);
    dialog->NewTable = true;
    dialog->CanDeleteColumns = true;
    root->GetTableList(existing);
    dialog->ExistingTables = &existing;
    if (dialog->ShowModal() != mrOk) return false;
    dialog->GetDefinition(definition);
    return true;
  }

  bool AskTableDefinition(CRuleFolderTbl* table, CTableDefinition& definition) override {
    auto dialog = std::make_unique<TEditTableDlg>(Application);
    dialog->SetImageList(FolderImageList);
    // Unlike AskNewTable, this binds an existing table and its column information, and NewTable is
    // left unset.
    dialog->SetTableFolder(table, table->CapInfoList);
    if (dialog->ShowModal() != mrOk) return false;
    dialog->GetDefinition(definition);
    return true;
  }

  void AskIndexAddedColumns(CRuleFolderTbl* table) override {
    auto check = std::make_unique<TDataChkDlg>(Application);
    check->IndexMode = true;
    check->SetFolder(table);
    check->ShowModal();
  }

  int AskDisplayFormat(CRuleFolder* folder, CCapInfoList* columns) override {
    auto dialog = std::make_unique<TFormCapEdit>(Application);
    dialog->Folder = folder;
    dialog->SetCaption(Format(SJ("表示書式設定 - %s").c_str(), GetFolderPath(folder).c_str()));
    // The count is reset before the run, so the returned number counts only this run's changes.
    dialog->UpdateCount = 0;
    dialog->SetCapInfoList(columns);
    dialog->ShowModal();
    return dialog->UpdateCount;
  }

  bool AskCsvImport(CRuleFolder* settings, const AnsiString& file, CCsvImport& choice) override {
    // The main window owns the dialog when one exists. Otherwise the application owns it, for
    // example when no main form has been made yet.
    TComponent* owner = Application->MainForm() ? static_cast<TComponent*>(Application->MainForm()) : Application;
    auto dialog = std::make_unique<TReadCsvDlg>(owner);
    dialog->FiltersOffered = true;
    dialog->SetFolder(settings);
    if (!file.empty()) {
      dialog->Edit3->SetText(file);
      // A file named by the caller is previewed before the dialog appears.
      LoadCsvPreview(dialog.get());
    }
    if (dialog->ShowModal() != mrOk) return false;
    choice.File = dialog->Edit3->Text();
    choice.Reader.reset(CreateCsvReader(dialog.get()));
    // Without a reader the call still reports OK, but only File is set. The other fields of choice
    // stay as they were, and the settings are not stored.
    if (!choice.Reader) return true;
    choice.Skip = dialog->GetSkipCount();
    choice.Limit = dialog->GetRowLimit();
    choice.Table = dialog->GetTableName();
    choice.ColumnMap.Assign(*dialog->GetColumnMap());
    dialog->StoreSettings(settings);
    return true;
  }

  int ConfirmRun(const CRunRequest& request, TRecordWorker worker) override {
    auto* dialog = new TCmdYesNoDlg(Application);
    // Copies the request into the dialog's CRunRequest base part.
    static_cast<CRunRequest&>(*dialog) = request;
    SetupCmdYesNo(dialog, request.CmdFolder, request.Columns, request.Rows, request.StartIndex, request.Grid);
    // Moves the worker into a lambda that the dialog calls with its thread.
    dialog->Worker = [worker = std::move(worker)](TCmdYesNoDlgTh* thread) { worker(thread); };
    return RunCmdDialog(dialog);
  }
};

}  // namespace

void InstallFolderDialogs() {
  // One function-local instance lives for the whole program, so repeated calls register the same
  // object again.
  static CFormDialogs dialogs;
  SetFolderDialogs(&dialogs);
}
