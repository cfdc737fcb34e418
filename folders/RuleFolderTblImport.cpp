// The import of a text file into a table folder's table.
#include "folders/FolderDialogs.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CvMessageUnit.h"
#include "query/CsvFile.h"
#include "query/DbHandle.h"

bool CRuleFolderTbl::ImportFile(int* result, const AnsiString& file, CRuleFolder* origin) {
  if (result) *result = 0;
  CRuleFolder* settings = origin ? origin : this;
  CCsvImport import;
  if (!FolderDialogs().AskCsvImport(settings, file, import)) return true;
  if (!import.Reader) {
    // Said, rather than a silent end: the user pressed "開始" and would take silence for success.
    CvMessageBox(Format(SJ("ファイル %s がありません。").c_str(), import.File.c_str()), SJ("確認"), 0, nullptr);
    return true;
  }
  CDbHandle* handle = GetDbHandle();
  const int stored =
      handle ? handle->ImportRecords(import.Reader.get(), import.Skip, import.Limit, import.Table, &import.ColumnMap)
             : 0;
  if (result) *result = stored;
  return true;
}
