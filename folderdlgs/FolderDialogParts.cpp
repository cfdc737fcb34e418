/*
 * Sets up the shared parts of the folder and table dialogs: the icon combos, the drag-ordered list
 * of sub-folders and the OK and Cancel buttons. The icon combo keeps one item per icon plus item 0
 * for the default. ShowIconIndex, IconIndexOf and DrawIconItem each shift by one between combo
 * items and icon indexes. The order list's three handlers share the dragged index through the
 * list's Tag and the pointer memory held in lastDragY.
 */
#include "folderdlgs/FolderDialogParts.h"

#include "folders/RuleFolder.h"

void SetupIconCombo(TComboBox* combo) {
  combo->Style = csOwnerDrawFixed;
  combo->ItemHeight = 16;
  combo->DropDownCount = 12;
}

void FillIconCombo(TComboBox* combo, const TImageList* images) {
  if (!images) return;
  combo->Items()->Clear();
  combo->Items()->Add(SJ("省略値"));
  // The empty items only make the item count right: item k stands for icon k-1, and DrawIconItem
  // paints each one.
  for (int i = 0; i < images->Count(); ++i) combo->Items()->Add(AnsiString());
}

void ShowIconIndex(TComboBox* combo, int icon) {
  // A stored -1 selects item 0, and a stored 3 selects item 4.
  combo->SetItemIndex(icon < 0 ? 0 : icon + 1);
}

// Item 4 gives icon 3, and item 0 gives -1, the stored default.
int IconIndexOf(const TComboBox* combo, int keep) { return combo->ItemIndex() < 0 ? keep : combo->ItemIndex() - 1; }

void DrawIconItem(TComboBox* combo, const TImageList* images, int index, const TRect& rect) {
  if (index < 0) return;
  TCanvas* canvas = combo->Canvas();
  if (index == 0) {
    canvas->TextOut(rect.Left, rect.Top + 2, (*combo->Items())[0]);
    return;
  }
  // Item k draws icon k-1, so items 1 to Count are the only valid ones.
  if (!images || index > images->Count()) return;
  canvas->FillRect(rect);
  images->Draw(canvas, rect.Left + 16, rect.Top, index - 1, true);
}

void FillOrderList(TListBox* list, CRuleFolder* folder) {
  list->Items()->Clear();
  for (int i = 0; i < folder->Children.Count(); ++i)
    list->Items()->AddObject(folder->Children.Get(i)->Name, folder->Children.Get(i));
}

void OrderListMouseDown(TListBox* list, TMouseButton button, int x, int y) {
  if (button != mbLeft) return;
  const int i = list->ItemAtPos({x, y}, true);
  if (i < 0) return;
  // DragDrop reads the dragged index back from Tag.
  list->Tag = i;
  list->BeginDrag(false);
}

void OrderListDragOver(TListBox* list, TObject* sender, TObject* source, int x, int y, TDragState state,
                       int& lastDragY, bool& accept) {
  accept = false;
  if (source != list || state == dsDragLeave) return;
  if (sender == list) {
    // Coming back over the list resets the memory, so the next move outside starts a fresh
    // reference height.
    lastDragY = 0;
    accept = list->ItemAtPos({x, y}, true) >= 0;
    return;
  }
  // Outside the list: the pointer's height in the list's coordinates says where it is.
  const TPoint screen = static_cast<TControl*>(sender)->ClientToScreen({x, y});
  const int at = list->ScreenToClient(screen).y;
  // The first event outside only records the height. A negative height lies above the list, and a
  // positive one lies below it.
  if (lastDragY == 0) {
    lastDragY = at;
  } else if (lastDragY < 0) {
    // Above the list, each 3 pixels further up scrolls one line up. For example, with lastDragY
    // -5, a pointer at -8 scrolls and becomes the new reference. Moving back down only lowers the
    // reference.
    if (at <= lastDragY - 3) {
      lastDragY = at;
      if (list->TopIndex() > 0) list->SetTopIndex(list->TopIndex() - 1);
    } else if (at > lastDragY) {
      lastDragY = at;
    }
  } else {
    if (at >= lastDragY + 3) {
      lastDragY = at;
      // Scrolls down only while entries remain below the visible lines.
      if (list->TopIndex() + list->VisibleLines() < list->Items()->Count()) list->SetTopIndex(list->TopIndex() + 1);
    } else if (at < lastDragY) {
      lastDragY = at;
    }
  }
}

void OrderListDragDrop(TListBox* list, TObject* sender, TObject* source, int x, int y) {
  if (sender != list || source != list) return;
  const int from = list->Tag;
  const int to = list->ItemAtPos({x, y}, true);
  // Ignores a drop onto the dragged entry itself and any index outside the list.
  if (to < 0 || from < 0 || from >= list->Items()->Count() || to == from) return;
  list->Items()->Move(from, to);
  list->SetItemIndex(to);
}

void AddOkCancelButtons(TForm* form, int okLeft, int top, TButton*& ok, TButton*& cancel) {
  ok = new TButton(form);
  ok->SetParent(form);
  ok->SetCaption("OK");
  ok->ModalResult = mrOk;
  ok->Default = true;
  ok->SetBounds(okLeft, top, 75, 25);
  cancel = new TButton(form);
  cancel->SetParent(form);
  cancel->SetCaption(SJ("キャンセル"));
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;
  // 75 pixels of button width plus an 11 pixel gap give the 86 pixel offset.
  cancel->SetBounds(okLeft + 86, top, 75, 25);
}
