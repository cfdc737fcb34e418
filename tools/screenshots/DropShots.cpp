// Records of the ledger dragged from the list onto folders of the tree: the popup that asks
// between copy and move over a table that shares the ledger's columns, and the confirmation of a
// drop on a table related to the ledger.
#include <filesystem>

#include "folderdlgs/CmdYesNoUnit.h"
#include "folderdlgs/FlowBox.h"
#include "folders/RecordDrop.h"
#include "folders/RuleFolder.h"
#include "folders/RuleFolderTbl.h"
#include "mainwin/MainForm.h"
#include "platform/SysUtils.h"
#include "tools/screenshots/PopupGrab.h"
#include "tools/screenshots/Shots.h"
#include "views/StringGridEx.h"

namespace {

TPoint shotOrigin;  // where the window's client area stands on the screen

// The ledger, the bills that refer to its customers by name, and last year's ledger with the same
// columns.
bool MakeDropFolder(const std::string& dir) {
  CTopRuleFolder root;
  AddShotTable(root, dir, "顧客台帳", {"氏名", "所属", "金額:int"},
               {{"山田 太郎", "営業部", "12000"},
                {"鈴木 花子", "総務部", "8500"},
                {"佐藤 一郎", "開発部", "23400"},
                {"高橋 美咲", "営業部", "31200"},
                {"田中 健", "営業部", "4800"}});
  CRuleFolderTbl* bills = AddShotTable(root, dir, "請求", {"宛名", "件名", "金額:int"}, {});
  bills->Relations.Add(Utf8ToSjis("宛名"));
  bills->Relations.Add(Utf8ToSjis("顧客台帳.氏名"));
  AddShotTable(root, dir, "旧顧客台帳", {"氏名", "所属", "金額:int"}, {{"小林 大輔", "営業部", "21000"}});
  root.WritePath = dir + "/work.fld";
  TStringList ini;
  ini.Add("[TreeView1]");
  ini.Add("Width=240");
  return root.SaveFolderFile() && ini.SaveToFile(dir + "/work.ini");
}

TTreeNode* TopNode(TFormMain* main, int index) {
  TTreeNode* top = main->TreeView1->Items()->GetFirstNode();
  return top && index < top->Count() ? top->Item(index) : nullptr;
}

// The main window listing the ledger with two rows marked; the marked rows are dragged onto the
// tree node of the table at index, with the pointer over it when they are dropped.
bool DropLedgerRowsOn(TFormMain* main, int index) {
  TTreeNode* ledger = TopNode(main, 0);
  TTreeNode* target = TopNode(main, index);
  if (!ledger || !target) return false;
  main->TreeView1->SetSelected(ledger);
  if (main->ListedNode != ledger) return false;
  TStringGridEx* grid = main->StringGridEx1;
  grid->SetSelection(TGridRect{grid->FixedCols(), 2, grid->ColCount() - 1, 2});
  for (int r = 1; r < grid->RowCount(); ++r) grid->SetRowSelects(r, r == 2 || r == 4);
  for (int i = 0; i < 10; ++i) Application->ProcessMessages();
  const TRect cell = grid->CellRect(1, 2);
  const int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
  const TRect text = target->DisplayRect(true);
  const TPoint screen = main->TreeView1->ClientToScreen({(text.Left + text.Right) / 2, (text.Top + text.Bottom) / 2});
  const TPoint over = grid->ScreenToClient(screen);
  grid->PressMouse(mbLeft, ssLeft, x, y);
  grid->MoveMouse(ssLeft, x + 12, y);
  grid->MoveMouse(ssLeft, over.x, over.y);
  SetCursorPos(screen.x, screen.y);
  grid->ReleaseMouse(mbLeft, 0, over.x, over.y);
  return true;
}

bool ShotDropWindow(const std::string& file, int index, const std::function<void(bool&)>& arm) {
  const std::string dir = std::filesystem::temp_directory_path() / "cw_drop_shot";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  if (!MakeDropFolder(dir)) return false;
  SetParams({ExecutablePath(), dir + "/work.txt"});
  auto* main = new TFormMain(Application);
  main->SetBounds(0, 0, 1280, 800);
  main->Show();
  main->Timer1->SetEnabled(false);
  for (int i = 0; i < 20; ++i) Application->ProcessMessages();
  shotOrigin = main->ClientToScreen({0, 0});
  bool saved = false;
  arm(saved);
  const bool dropped = DropLedgerRowsOn(main, index);
  OnDropPopup = nullptr;
  Application->ModalHandler = nullptr;
  delete main->DiagramBox;
  delete main;
  SetParams({});
  std::filesystem::remove_all(dir);
  return dropped && saved;
}

}  // namespace

// The popup at the pointer over last year's ledger, the window behind it; the popup is then
// dismissed, which cancels the drop.
bool ShotDropPopup(const std::string& file) {
  return ShotDropWindow(file, 2, [&file](bool& saved) {
    OnDropPopup = [&file, &saved](TPopupMenu*) {
      GrabScreenWithPopup(shotOrigin.x, shotOrigin.y, 1280, 800, file, &saved);
    };
  });
}

// The confirmation of a drop on the bills, which makes a bill per marked customer; declined.
bool ShotDropRelateConfirm(const std::string& file) {
  return ShotDropWindow(file, 1, [&file](bool& saved) {
    Application->ModalHandler = [&file, &saved](TForm* form) {
      auto* dialog = dynamic_cast<TCmdYesNoDlg*>(form);
      if (!dialog) {
        form->Close();
        return;
      }
      saved = SaveFormPicture(dialog, file);
      dialog->CancelBtn->Click();
    };
  });
}
