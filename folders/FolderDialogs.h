// What the folder model asks the user through the folder and table dialogs. The dialogs stand a
// layer above the model and are registered once at start-up; the model reaches them only through
// this interface. With none registered every question is answered as a cancelled dialog would
// answer it, so a model without its windows (a test, a tool) goes on without asking anyone.
#pragma once

#include <memory>

#include "folders/RecordRun.h"
#include "platform/Classes.h"

class CCapInfoList;
class CCsvFile;
class CRuleFolder;
class CRuleFolderTbl;
class CTopRuleFolder;

// A table definition as the table-definition dialog gives it back: the table folder's name and
// icons, its table's name and data file, the relations of its columns (pairs as
// CRuleFolderTbl::Relations holds them), the columns of the "項目" list in order (names with the
// type code 0-3 as each entry's object, type names, option lines) and the sub-folder order (the
// sub-folders as objects).
struct CTableDefinition {
  AnsiString Name;
  AnsiString TableName;
  AnsiString DataFile;
  int ClosedImage = -1;
  int OpenImage = -1;
  TStringList Relations;
  TStringList Names;
  TStringList Types;
  TStringList Options;
  TStringList ChildOrder;
};

// What the user chose in the CSV import dialog: the file named, the reader opened on it with the
// chosen settings (none when the file did not open), the records passed over before the first
// imported one, the records to import at most (-1 no limit), the table and the column map (entry k
// a table column, its object the field index that feeds it).
struct CCsvImport {
  AnsiString File;
  std::unique_ptr<CCsvFile> Reader;
  int Skip = 0;
  int Limit = -1;
  AnsiString Table;
  TStringList ColumnMap;
};

class CFolderDialogs {
 public:
  virtual ~CFolderDialogs() = default;

  // The folder dialog for a new sub-folder of parent (kind 1 heading, 2 condition, 3 enumeration
  // folder); the number of folders it stored.
  virtual int AskNewFolder(CRuleFolder* parent, int kind) = 0;
  // The folder dialog of the folder's own kind; the number of folders it stored.
  virtual int AskFolderSettings(CRuleFolder* folder) = 0;
  // The top-folder dialog; true when the user confirmed it, the root then written.
  virtual bool AskTopFolder(CTopRuleFolder* root) = 0;
  // The table-definition dialog for a new table under root; true, definition filled, when the
  // user confirmed it.
  virtual bool AskNewTable(CTopRuleFolder* root, CTableDefinition& definition) = 0;
  // The table-definition dialog on table's definition; true, definition filled, when the user
  // confirmed it.
  virtual bool AskTableDefinition(CRuleFolderTbl* table, CTableDefinition& definition) = 0;
  // The data check that offers to index the columns just added to table's table.
  virtual void AskIndexAddedColumns(CRuleFolderTbl* table) = 0;
  // The display-format dialog on columns, the display columns of folder's format; the number of
  // changes it stored.
  virtual int AskDisplayFormat(CRuleFolder* folder, CCapInfoList* columns) = 0;
  // The CSV import dialog with the import settings of settings; file, when given, filled in and
  // previewed. True, choice filled, when the user started the import.
  virtual bool AskCsvImport(CRuleFolder* settings, const AnsiString& file, CCsvImport& choice) = 0;
  // The confirm-and-run dialog: asks for the target rows of the request and runs worker on them.
  // The number of rows the worker handled; 0 when the user said no.
  virtual int ConfirmRun(const CRunRequest& request, TRecordWorker worker) = 0;
};

// Registers the dialogs the model asks through (not owned); none: every question is cancelled.
void SetFolderDialogs(CFolderDialogs* dialogs);
// The dialogs registered, or the ones that answer every question as cancelled.
CFolderDialogs& FolderDialogs();
