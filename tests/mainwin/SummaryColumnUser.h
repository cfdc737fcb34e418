// The user who changes the summary's columns on the summary view: a right click on a heading, a
// choice in the summary's popup menu, and the column dialog played.
#pragma once

#include <string>

#include "query/SumColUnit.h"
#include "tests/mainwin/MainWindowTestSupport.h"

// A right click on the heading of grid column col of the main window's list (a point right of
// the last column when col is past it): the summary's popup menu is filled for that point.
inline void RightClickSummaryHeading(int col) {
  TStringGridEx* grid = FormMain->StringGridEx1;
  const TRect last = grid->CellRect(grid->ColCount() - 1, 0);
  const TRect cell =
      col < grid->ColCount() ? grid->CellRect(col, 0) : TRect{last.Right + 4, last.Top, last.Right + 8, last.Bottom};
  const int x = (cell.Left + cell.Right) / 2, y = (cell.Top + cell.Bottom) / 2;
  grid->PressMouse(mbRight, ssRight, x, y);
  grid->ReleaseMouse(mbRight, 0, x, y);
}

// Chooses the summary popup's item with that caption ("集計追加/合計" for a sub-item); false when
// it is not there, hidden or disabled.
inline bool ChooseSummaryItem(const std::string& path) {
  TMenuItem* items = FormMain->PopupMenuSum->Items();
  size_t from = 0;
  while (true) {
    const size_t slash = path.find('/', from);
    const std::string caption = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    TMenuItem* found = nullptr;
    for (int i = 0; i < items->Count() && !found; ++i)
      if (SjisToUtf8(items->Items(i)->Caption()) == caption) found = items->Items(i);
    if (!found || !found->Visible || !found->Enabled) return false;
    if (slash == std::string::npos) {
      found->Click();
      return true;
    }
    items = found;
    from = slash + 1;
  }
}

// The column dialog played by the user: the item, kind and method chosen and a heading typed
// (null: the dialog's own proposal), then OK, or Cancel when ok is false.
struct ColumnInput {
  const char* item;
  bool key;
  int methodRadio;  // 件数 合計 平均 範囲 最小 最大
  const char* heading = nullptr;
  bool ok = true;
};

class ColumnUser {
 public:
  explicit ColumnUser(ColumnInput input) : input_(input), scope_([this](TForm* f) { Play(f); }) {}
  int shown = 0;
  std::string caption, loaded;  // the dialog's caption, and the item and heading it showed

 private:
  void Play(TForm* f) {
    auto* d = dynamic_cast<TSumColDlg*>(f);
    ASSERT_NE(d, nullptr) << "unexpected dialog \"" << Show(f->Caption()) << "\"";
    ++shown;
    caption = SjisToUtf8(d->Caption());
    loaded = SjisToUtf8(d->DbNameCBox->Text()) + "|" + SjisToUtf8(d->NameEdit->Text());
    d->DbNameCBox->SetItemIndex(d->DbNameCBox->Items()->IndexOf(Utf8ToSjis(input_.item)));
    d->SumKindRg->SetItemIndex(input_.key ? 0 : 1);
    d->SumMethodRg->SetItemIndex(input_.methodRadio);
    d->ChangeItem(d);
    if (input_.heading) d->NameEdit->SetText(Utf8ToSjis(input_.heading));
    PressButton(d, input_.ok ? AnsiString("OK") : SJ("キャンセル"));
  }
  ColumnInput input_;
  ModalHandlerScope scope_;
};
