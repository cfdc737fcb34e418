// The table-definition dialog (each of its pages), the top-folder dialog and the single-comparison
// dialog, over a small tree of two related tables made in a temporary folder.
#include <filesystem>
#include <memory>

#include "folderdlgs/CondUnit.h"
#include "folderdlgs/EditTableUnit.h"
#include "folderdlgs/EditTopFolderUnit.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "query/DbHandle.h"
#include "tools/screenshots/Shots.h"
#include "tools/screenshots/TableShotTree.h"

using shots::ShotTree;

namespace {

// The dialog of an existing table on one of its pages.
bool ShotExistingTable(const std::string& file, CRuleFolderTbl* ShotTree::*which, int page) {
  // ShotTree builds its tables in a temporary folder. An empty dir means that failed, and the shot
  // is then skipped with false.
  ShotTree tree;
  if (tree.dir.empty()) return false;
  TEditTableDlg dialog(Application);
  dialog.SetImageList(FolderImageList);
  // which is a pointer to a ShotTree member, so one helper serves both the customers table (page
  // 0) and the orders table (page 3, relations).
  CRuleFolderTbl* folder = tree.*which;
  dialog.SetTableFolder(folder, folder->CapInfoList);
  dialog.PageControl1->SetActivePageIndex(page);
  return SaveFormPicture(&dialog, file);
}

}  // namespace

bool ShotTableDialog(const std::string& file) { return ShotExistingTable(file, &ShotTree::customers, 0); }

bool ShotTableDialogValues(const std::string& file) {
  ShotTree tree;
  if (tree.dir.empty()) return false;
  TEditTableDlg dialog(Application);
  dialog.SetImageList(FolderImageList);
  dialog.SetTableFolder(tree.customers, tree.customers->CapInfoList);
  dialog.PageControl1->SetActivePageIndex(2);
  // The dialog is first shown and saved once to a temporary file that is deleted at once. Only the
  // second picture, taken after the selection below, is kept, but a failure of the first save
  // still makes the shot fail.
  const bool shown = SaveFormPicture(&dialog, file + ".tmp.png");
  std::filesystem::remove(file + ".tmp.png");
  // The date column, whose automatic value the page shows.
  dialog.ListBox4->SetItemIndex(3);
  dialog.ListBox3Click(dialog.ListBox4);
  return shown && SaveFormPicture(&dialog, file);
}

bool ShotTableDialogRelations(const std::string& file) { return ShotExistingTable(file, &ShotTree::orders, 3); }

bool ShotTableDialogNew(const std::string& file) {
  ShotTree tree;
  if (tree.dir.empty()) return false;
  TEditTableDlg dialog(Application);
  dialog.SetImageList(FolderImageList);
  // The names of the tables already in the tree are given to the dialog. existing lives in the
  // same scope as the dialog, so it outlasts every use the dialog can make of it.
  TStringList existing;
  tree.root.GetTableList(existing);
  dialog.NewTable = true;
  dialog.CanDeleteColumns = true;
  dialog.ExistingTables = &existing;
  dialog.Edit1->SetText(SJ("アクセス"));
  // Five columns are added through the Add button's handler, the way a user would add them. 参照元 is
  // then only typed into the edit box and left unadded, so the page shows a pending entry.
  for (const char* name : {"日時", "ホスト", "要求", "状態", "バイト数"}) {
    dialog.ColNameEdit->SetText(Utf8ToSjis(name));
    dialog.ColAddBtnClick(dialog.ColAddBtn);
  }
  dialog.ColNameEdit->SetText(SJ("参照元"));
  dialog.PageControl1->SetActivePageIndex(1);
  return SaveFormPicture(&dialog, file);
}

bool ShotTopFolderDialog(const std::string& file) {
  ShotTree tree;
  if (tree.dir.empty()) return false;
  // The folder's image is changed before SetFolder, so the dialog picks up that image.
  tree.root.ClosedImage = 2;
  TEditTopFolderDlg dialog(Application);
  dialog.SetImageList(FolderImageList);
  dialog.SetFolder(&tree.root);
  return SaveFormPicture(&dialog, file);
}

// This shot needs no table tree: the column list is filled by hand, and the condition text is set
// directly.
bool ShotCondDialog(const std::string& file) {
  TCondDlg dialog(Application);
  for (const char* name : {"日時", "ホスト", "要求", "状態", "バイト数", "参照元"})
    dialog.ComboBox1->Items()->Add(Utf8ToSjis(name));
  dialog.SetConditionText(SJ("要求 UNLIKE '%/画像/%'"));
  return SaveFormPicture(&dialog, file);
}
