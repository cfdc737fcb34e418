/*
 * Builds and runs the folder properties dialog for a CRuleFolder, either creating a new child of
 * Folder (EditMode 0) or editing Folder itself. SetFolder must come first: it fills the item,
 * group and sub-folder lists from the folder's table, parent and children, and in edit mode it
 * also loads the fields and locks. FormShow then sets the buttons and focus. The 作成/更新 button and
 * a confirmed close both go through Write and end with mrOk, and StoreFolder writes the controls
 * into the target once, guarded by written_. FormCloseQuery compares Content() with shown_ to find
 * unsaved changes; the free functions serve the icon boxes and the drag reordering of the
 * sub-folder list.
 */
#include "folderdlgs/RuleFolForm.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "folderdlgs/FolderDialogParts.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "platform/ImgList.h"
#include "query/CondText.h"

// ---- Folder icons ----------------------------------------------------------------------------

void InitFolderIconCombo(TComboBox* combo) {
  // SetupIconCombo runs before the items are emptied, leaving 省略値 as the only entry, at index 0.
  SetupIconCombo(combo);
  combo->Items()->Clear();
  combo->Items()->Add(SJ("省略値"));
}

// ---- Dragging in a list ------------------------------------------------------------------------

void AutoScrollDraggedList(TListBox* list, int y, int& lastY) {
  // lastY 0 means no reference point yet, so the first call only records y. lastY is the last y in
  // list coordinates, so a negative value lies above the list.
  if (lastY == 0) {
    lastY = y;
  } else if (lastY < 0) {
    // Above the list: moving further up scrolls up.
    if (y > lastY) {
      // Moving back down only moves the reference, so an upward move of 3 pixels or more scrolls
      // one entry: from -10, a move to -14 scrolls and a move to -12 does not.
      lastY = y;
    } else if (lastY - y >= 3) {
      lastY = y;
      if (list->TopIndex() > 0) list->SetTopIndex(list->TopIndex() - 1);
    }
  } else {
    // From the top edge down the same rule runs the other way, scrolling one entry for each 3
    // pixels moved down.
    if (y < lastY) {
      lastY = y;
    } else if (y - lastY >= 3) {
      lastY = y;
      // This counts the whole entries that fit, with a zero item height taken as one; scrolling
      // stops once the last entry is in view, e.g. 10 entries with 4 visible stop at top index 6.
      const int visible = list->ItemHeight() > 0 ? list->ClientHeight() / list->ItemHeight() : 1;
      if (list->TopIndex() + visible < list->Items()->Count()) list->SetTopIndex(list->TopIndex() + 1);
    }
  }
}

TPoint DragPointIn(TListBox* list, TObject* sender, int x, int y) {
  // A point on another control is carried through screen coordinates into the list's; a sender
  // that is not a control, or is the list itself, is taken as already in list coordinates.
  auto* control = dynamic_cast<TControl*>(sender);
  if (!control || control == list) return {x, y};
  return list->ScreenToClient(control->ClientToScreen({x, y}));
}

bool DropDraggedEntry(TListBox* list, int from, int x, int y) {
  // ItemAtPos with true gives -1 below the last entry, so nothing is dropped there, and a drop on
  // the entry itself changes nothing; the moved entry is selected at its new place.
  const int to = list->ItemAtPos({x, y}, true);
  if (to < 0 || from < 0 || from >= list->Items()->Count() || to == from) return false;
  list->Items()->Move(from, to);
  list->SetItemIndex(to);
  return true;
}

// ---- The form ----------------------------------------------------------------------------------

TLabel* NewLabel(TComponent* owner, TWinControl* parent, const char* caption) {
  auto* label = NewControl<TLabel>(owner, parent);
  // Captions are written as UTF-8 literals and converted with Utf8ToSjis.
  label->SetCaption(Utf8ToSjis(caption));
  return label;
}

TUpDown* NewUpDown(TComponent* owner, TWinControl* parent, TEdit* edit, int min, int max, int position) {
  auto* upDown = NewControl<TUpDown>(owner, parent);
  upDown->SetMin(min);
  upDown->SetMax(max);
  upDown->SetAssociate(edit);
  upDown->SetPosition(position);
  return upDown;
}

namespace {

void PlaceUpDown(TEdit* edit, TUpDown* upDown, int left, int top) {
  // The edit is 48 wide, with the 17-wide up-down directly to its right.
  edit->SetBounds(left, top, 48, 21);
  upDown->SetBounds(left + 48, top, 17, 21);
}

}  // namespace

TFolForm::TFolForm(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("フォルダ"));
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);

  // There are two pages, 一般 and 処理, and Arrange places every control on them.
  PageControl1 = NewControl<TPageControl>(this, this);
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetPageControl(PageControl1);
  TabSheet1->SetCaption(SJ("一般"));
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetPageControl(PageControl1);
  TabSheet2->SetCaption(SJ("処理"));

  // Page "一般", in the order the keyboard goes through it.
  Label1 = NewLabel(this, TabSheet1, "フォルダ名");
  Edit1 = NewControl<TEdit>(this, TabSheet1);
  Edit1->SetText(SJ("名前無し"));
  Label3 = NewLabel(this, TabSheet1, "列挙項目");
  ComboBox1 = NewControl<TComboBox>(this, TabSheet1);
  ComboBox1->DropDownCount = 16;
  Label5 = NewLabel(this, TabSheet1, "文字長");
  Edit3 = NewControl<TEdit>(this, TabSheet1);
  // The three numbers range from -1 to 9999; 文字長 and 最大列挙数 start at 0 and 最大検索数 at -1.
  UpDown1 = NewUpDown(this, TabSheet1, Edit3, -1, 9999, 0);
  Label6 = NewLabel(this, TabSheet1, "最大列挙数");
  Edit4 = NewControl<TEdit>(this, TabSheet1);
  UpDown2 = NewUpDown(this, TabSheet1, Edit4, -1, 9999, 0);
  Label7 = NewLabel(this, TabSheet1, "最大検索数");
  Edit5 = NewControl<TEdit>(this, TabSheet1);
  UpDown3 = NewUpDown(this, TabSheet1, Edit5, -1, 9999, -1);
  Label10 = NewLabel(this, TabSheet1, "アイコン 閉");
  Image0CB = NewControl<TComboBox>(this, TabSheet1);
  Label11 = NewLabel(this, TabSheet1, "開");
  Image1CB = NewControl<TComboBox>(this, TabSheet1);
  for (TComboBox* combo : {Image0CB, Image1CB}) {
    // Both icon boxes start with the single 省略値 entry and are drawn by ImageCBDrawItem from
    // ImageList.
    InitFolderIconCombo(combo);
    combo->OnDrawItem = [this](TWinControl* c, int i, TRect r, TOwnerDrawState s) { ImageCBDrawItem(c, i, r, s); };
  }
  Label8 = NewLabel(this, TabSheet1, "下位フォルダの順序");
  ListBox1 = NewControl<TListBox>(this, TabSheet1);

  // Kept from the form's design but never shown: they play no part in what is stored.
  RadioGroup1 = NewControl<TRadioGroup>(this, TabSheet1);
  RadioGroup1->SetCaption(SJ("型"));
  RadioGroup1->Items()->Add(SJ("検索型"));
  RadioGroup1->Items()->Add(SJ("展開型"));
  Label2 = NewLabel(this, TabSheet1, "検索条件");
  Edit2 = NewControl<TEdit>(this, TabSheet1);
  RadioGroup2 = NewControl<TRadioGroup>(this, TabSheet1);
  RadioGroup2->SetCaption(SJ("比較方法"));
  for (const char* item : {"で始まる", "と等しい", "を含む"}) RadioGroup2->Items()->Add(Utf8ToSjis(item));
  Label4 = NewLabel(this, TabSheet1, "型");
  Label9 = NewLabel(this, TabSheet1, "グループ");
  ComboBox2 = NewControl<TComboBox>(this, TabSheet1);
  for (TControl* c : std::initializer_list<TControl*>{RadioGroup1, Label2, Edit2, RadioGroup2, Label4, Label9, ComboBox2})
    c->SetVisible(false);

  // Page "処理".
  Label12 = NewLabel(this, TabSheet2, "処理名");
  Edit6 = NewControl<TEdit>(this, TabSheet2);
  Label13 = NewLabel(this, TabSheet2, "説明");
  Memo1 = NewControl<TMemo>(this, TabSheet2);
  Memo1->SetScrollBars(ssVertical);
  Label14 = NewLabel(this, TabSheet2, "指示");
  Memo2 = NewControl<TMemo>(this, TabSheet2);
  Memo2->Font()->SetName(SJ("ＭＳ ゴシック"));
  Memo2->Font()->SetPitch(fpFixed);
  Memo2->SetScrollBars(ssVertical);
  GroupBox1 = NewControl<TGroupBox>(this, TabSheet2);
  GroupBox1->SetCaption(SJ("実行場面"));
  CheckBox1 = NewControl<TCheckBox>(this, GroupBox1);
  CheckBox1->SetCaption(SJ("検索時"));
  CheckBox2 = NewControl<TCheckBox>(this, GroupBox1);
  CheckBox2->SetCaption(SJ("メニュー"));
  CheckBox3 = NewControl<TCheckBox>(this, GroupBox1);
  CheckBox3->SetCaption(SJ("ドロップ"));
  RadioGroup3 = NewControl<TRadioGroup>(this, TabSheet2);
  RadioGroup3->SetCaption(SJ("処理対象"));
  for (const char* item : {"全部", "選択", "非選択"}) RadioGroup3->Items()->Add(Utf8ToSjis(item));
  RadioGroup3->SetColumns(3);
  RadioGroup3->SetItemIndex(0);

  Button1 = NewControl<TButton>(this, this);
  Button1->SetCaption(SJ("作成"));
  Button2 = NewControl<TButton>(this, this);
  Button2->SetCaption(SJ("閉じる"));
  Button2->Cancel = true;

  // RadioGroup1 stays hidden, but UpdateFolder writes its index as Kind and SetFolder names it in
  // the caption; -1, no choice, is named 見出しフォルダ.
  RadioGroup1->SetItemIndex(-1);
  // The client area is 544 by 327 with topHeight 0, so the order list reaches down to the page's
  // foot.
  Arrange(544, 327, 0);

  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  ListBox1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    ListBox1MouseDown(s, b, sh, x, y);
  };
  // The order list scrolls while an entry is dragged above or below it. The page stands where
  // the form's surface would be around the list.
  for (TControl* c : std::initializer_list<TControl*>{ListBox1, this, Label8, TabSheet1})
    c->OnDragOver = [this](TObject* s, TObject* src, int x, int y, TDragState st, bool& a) {
      ListBox1DragOver(s, src, x, y, st, a);
    };
  ListBox1->OnDragDrop = [this](TObject* s, TObject* src, int x, int y) { ListBox1DragDrop(s, src, x, y); };
  // NoteShown runs after FormShow, so it sees the buttons, the list and the item text as FormShow
  // left them.
  OnShow = [this](TObject* s) {
    FormShow(s);
    NoteShown();
  };
  OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
}

TFolForm::~TFolForm() { Destroying(); }

int TFolForm::Arrange(int width, int height, int topHeight) {
  SetClientWidth(width);
  SetClientHeight(height);
  // The pages take all but the bottom 33 pixels, where the two buttons sit 29 up; the anchors keep
  // this layout when the form is resized.
  PageControl1->SetBounds(0, 0, width, height - 33);
  PageControl1->SetAnchors(akLeft | akTop | akRight | akBottom);
  Button1->SetBounds(8, height - 29, 75, 25);
  Button2->SetBounds(91, height - 29, 75, 25);
  for (TButton* b : {Button1, Button2}) b->SetAnchors(akLeft | akBottom);

  // Page "一般": the rows on the left, the order list on the right.
  const int pageWidth = PageControl1->ClientWidth();
  const int pageHeight = PageControl1->ClientHeight();
  int y = 8;
  // Each label sits 4 pixels below its row's top, and the next row starts height + 6 lower: the
  // first row is at 8 and the second at 8 + 21 + 6 = 35.
  auto row = [&](TLabel* label, int height) {
    label->SetBounds(8, y + 4, label->Width(), label->Height());
    const int top = y;
    y += height + 6;
    return top;
  };
  Edit1->SetBounds(84, row(Label1, 21), 200, 21);
  // A hidden item box or length row takes no place, so the rows below it move up.
  if (ComboBox1->Visible()) ComboBox1->SetBounds(84, row(Label3, 21), 200, 21);
  if (Edit3->Visible()) {
    const int top = row(Label5, 21);
    PlaceUpDown(Edit3, UpDown1, 84, top);
    // 最大列挙数 shares the 文字長 row, with its edit 8 pixels right of its label.
    Label6->SetBounds(160, top + 4, Label6->Width(), Label6->Height());
    PlaceUpDown(Edit4, UpDown2, Label6->Left() + Label6->Width() + 8, top);
  }
  PlaceUpDown(Edit5, UpDown3, 84, row(Label7, 21));
  const int iconTop = row(Label10, 22);
  Image0CB->SetBounds(84, iconTop, 72, 22);
  Label11->SetBounds(164, iconTop + 4, Label11->Width(), Label11->Height());
  Image1CB->SetBounds(180, iconTop, 72, 22);
  // rowsBottom is the bottom of the last row, with the 6-pixel gap taken back.
  const int rowsBottom = y - 6;

  const int listLeft = 300;
  // A positive topHeight ends the list at the rows' bottom or at topHeight, whichever is further
  // down; 0 lets the list run to 8 pixels above the page's foot.
  const int listBottom = topHeight > 0 ? std::max(rowsBottom, topHeight) : pageHeight - 8;
  Label8->SetBounds(listLeft, 8, Label8->Width(), Label8->Height());
  ListBox1->SetBounds(listLeft, 24, pageWidth - 8 - listLeft, listBottom - 24);
  ListBox1->SetAnchors(akLeft | akTop | akRight);

  // Page "処理": the script takes what the other controls leave.
  const int fieldWidth = pageWidth - 68;
  Label12->SetBounds(8, 12, Label12->Width(), Label12->Height());
  Edit6->SetBounds(60, 8, fieldWidth, 21);
  Label13->SetBounds(8, 38, Label13->Width(), Label13->Height());
  Memo1->SetBounds(60, 34, fieldWidth, 40);
  Label14->SetBounds(8, 84, Label14->Width(), Label14->Height());
  // The flags box and the target group take the bottom 50 pixels, and the script memo fills from
  // 80 down to 8 pixels above them.
  const int groupTop = pageHeight - 50;
  Memo2->SetBounds(60, 80, fieldWidth, groupTop - 8 - 80);
  GroupBox1->SetBounds(60, groupTop, 220, 42);
  CheckBox1->SetBounds(10, 17, 62, 17);
  CheckBox2->SetBounds(76, 17, 72, 17);
  CheckBox3->SetBounds(150, 17, 64, 17);
  RadioGroup3->SetBounds(288, groupTop, pageWidth - 8 - 288, 42);
  for (TControl* c : std::initializer_list<TControl*>{Edit6, Memo1}) c->SetAnchors(akLeft | akTop | akRight);
  Memo2->SetAnchors(akLeft | akTop | akRight | akBottom);
  GroupBox1->SetAnchors(akLeft | akBottom);
  RadioGroup3->SetAnchors(akLeft | akRight | akBottom);

  // Returns the lower end of the rows and the list, plus an 8-pixel margin.
  return std::max(rowsBottom, listBottom) + 8;
}

void TFolForm::SetFolder(CRuleFolder* folder) {
  // Folder is set and UpdateCount reset even for null, which only empties the lists.
  Folder = folder;
  SetImageList(FolderImageList);
  SetFolderLists(folder);
  UpdateCount = 0;
  if (!folder) return;

  // The kind name comes from the hidden RadioGroup1: 0 is a condition folder, 1 an enumeration,
  // and anything else a heading folder.
  const int kind = RadioGroup1->ItemIndex();
  const AnsiString kindName = kind == 0 ? SJ("条件フォルダ") : kind == 1 ? SJ("列挙フォルダ") : SJ("見出しフォルダ");
  const AnsiString path = GetFolderPath(folder);
  if (EditMode == 0) {
    SetCaption(Format(SJ("%sの作成 - %s").c_str(), kindName.c_str(), path.c_str()));
  } else {
    SetCaption(Format("%s - %s", kindName.c_str(), path.c_str()));
    // Locks and stored values are loaded only when editing; creating keeps the form's starting
    // values.
    SetLockMask(folder->LockMask);
    Edit1->SetText(folder->Name);
    // The stored item is shown without its table part and then through ShownItemName; if that
    // shown name differs, it is kept in shownEnumItem_ so UpdateFolder can write the stored item
    // back unchanged.
    const AnsiString item = UnqualifyColumnName(folder->GetTableName(), folder->EnumItem);
    ComboBox1->SetText(ShownItemName(item));
    if (ComboBox1->Text() != item) shownEnumItem_ = ComboBox1->Text();
    UpDown1->SetPosition(folder->StrLength);
    UpDown2->SetPosition(folder->MaxEnumCount);
    UpDown3->SetPosition(folder->MaxSearchCount);
    ComboBox2->SetText(folder->Group);
  }

  // A new sub-folder starts with its parent's icons and command.
  shownClosed_ = folder->ClosedImage;
  shownOpen_ = folder->OpenImage;
  ShowIconIndex(Image0CB, shownClosed_);
  ShowIconIndex(Image1CB, shownOpen_);
  Edit6->SetText(folder->CommandName);
  Memo1->SetText(folder->Description);
  Memo2->SetText(folder->Script);
  // Flag bits 0x100, 0x200 and 0x400 are the three 実行場面 boxes; UpdateFolder clears only these bits
  // and keeps the others.
  CheckBox1->SetChecked(folder->Flags & 0x100);
  CheckBox2->SetChecked(folder->Flags & 0x200);
  CheckBox3->SetChecked(folder->Flags & 0x400);
  RadioGroup3->SetItemIndex(folder->Target);
}

void TFolForm::SetImageList(TImageList* list) {
  // A null list leaves the current list and the icon boxes as they are.
  if (!list) return;
  ImageList = list;
  FillIconCombo(Image0CB, list);
  FillIconCombo(Image1CB, list);
}

void TFolForm::SetFolderLists(CRuleFolder* folder) {
  Folder = folder;
  ComboBox1->Items()->Clear();
  ComboBox2->Items()->Clear();
  ListBox1->Items()->Clear();
  // ComboBox2's first entry is empty, so no group can be chosen.
  ComboBox2->Items()->Add(AnsiString());
  if (!folder) return;

  const AnsiString table = folder->GetTableName();
  // Record ids and extended items enumerate nothing (a folder a record, or one folder): they are
  // not offered, nor shown by the names the program keeps for itself.
  if (CCapInfoList* columns = folder->GetCapInfoList())
    for (int i = 0; i < columns->Count(); ++i) {
      const AnsiString& name = columns->GetItem(i)->Name;
      if (!IsInternalName(GetTablePart(name)) && !IsInternalName(GetFieldPart(name)))
        ComboBox1->Items()->Add(UnqualifyColumnName(table, name));
    }
  // The item box starts at the first offered item, or empty when none is offered.
  ComboBox1->SetText(ComboBox1->Items()->Count() > 0 ? (*ComboBox1->Items())[0] : AnsiString());

  // The groups offered are those of the parent's children, this folder included, with each
  // nonempty name listed once.
  if (CRuleFolder* parent = folder->Parent)
    for (int i = 0; i < parent->Children.Count(); ++i) {
      const AnsiString& group = parent->Children.Get(i)->Group;
      if (!group.empty() && ComboBox2->Items()->IndexOf(group) < 0) ComboBox2->Items()->Add(group);
    }

  for (int i = 0; i < folder->Children.Count(); ++i) {
    CRuleFolder* child = folder->Children.Get(i);
    // Each entry's object is the child folder itself; Content uses these objects to tell children
    // of the same name apart.
    ListBox1->Items()->AddObject(child->Name, child);
  }
}

void TFolForm::SetLockMask(int mask) {
  const struct {
    int bit;
    std::vector<TControl*> controls;
  } locks[] = {
      {0x1, {Edit1}},           {0x2, {RadioGroup1}},     {0x4, {Edit2}},
      {0x8, {ComboBox1}},       {0x10, {UpDown1, Edit3}}, {0x20, {UpDown2, Edit4}},
      {0x40, {UpDown3, Edit5}}, {0x80, {ComboBox2}},      {0x100, {ListBox1}},
  };
  // A set bit disables its controls and a clear bit enables them, so every call sets all nine
  // groups: e.g. 0x11 disables Edit1, UpDown1 and Edit3 and enables the rest.
  for (const auto& lock : locks)
    for (TControl* c : lock.controls) c->SetEnabled(!(mask & lock.bit));
}

void TFolForm::UpdateFolder(CRuleFolder* target) {
  // In create mode Folder is the parent: its table qualifies the item, and it is the folder marked
  // as modified.
  const AnsiString table = Folder ? Folder->GetTableName() : AnsiString();
  if (Folder) Folder->AddModified(1);
  // UpdateCount counts the writes since SetFolder reset it.
  ++UpdateCount;

  target->Name = Edit1->Text();
  target->Kind = RadioGroup1->ItemIndex();
  // Condition is cleared for every kind of folder.
  target->Condition.clear();
  if (target->Kind == FOLDER_ENUMERATION) {
    // An item shown by its user's name is written back as the folder held it.
    const bool kept = EditMode == 1 && !shownEnumItem_.empty() && ComboBox1->Text() == shownEnumItem_;
    // Otherwise the chosen text is qualified with the table's name.
    target->EnumItem = kept ? Folder->EnumItem : QualifyColumnName(table, ComboBox1->Text());
    target->StrLength = UpDown1->Position();
    target->MaxEnumCount = UpDown2->Position();
  } else {
    target->EnumItem.clear();
    // A folder that is not an enumeration stores no item and -1 for both limits.
    target->StrLength = -1;
    target->MaxEnumCount = -1;
  }
  target->Group = ComboBox2->Text();
  target->MaxSearchCount = UpDown3->Position();
  target->ClosedImage = IconIndexOf(Image0CB, shownClosed_);
  target->OpenImage = IconIndexOf(Image1CB, shownOpen_);
  target->CommandName = Edit6->Text();
  target->Description = Memo1->Text();
  target->Script = Memo2->Text();
  target->Flags &= ~0x700;
  if (CheckBox1->Checked()) target->Flags |= 0x100;
  if (CheckBox2->Checked()) target->Flags |= 0x200;
  if (CheckBox3->Checked()) target->Flags |= 0x400;
  // A target the radio group cannot show (none chosen) keeps its value.
  if (RadioGroup3->ItemIndex() >= 0) target->Target = RadioGroup3->ItemIndex();

  // The list holds exactly the target's children in edit mode and nothing in create mode, which
  // the model refuses without touching the order.
  target->ReorderChildren(*ListBox1->Items());
}

CRuleFolder* TFolForm::StoreFolder() {
  // A second press while the dialog closes must not write again.
  if (!Folder || written_) return nullptr;
  written_ = true;
  // Create mode adds a new child of Folder and writes into it, while edit mode writes into Folder;
  // written_ is already set, so a failed AddNewChild is not tried again.
  CRuleFolder* target = EditMode == 0 ? Folder->AddNewChild() : Folder;
  if (target) UpdateFolder(target);
  return target;
}

AnsiString TFolForm::Content() const {
  // Joins every shown value into one comma text, which FormCloseQuery compares with shown_ to find
  // unsaved changes.
  TStringList parts;
  for (const TControl* text : std::initializer_list<const TControl*>{Edit1, ComboBox1, Edit6}) parts.Add(text->Text());
  for (const TMemo* memo : {Memo1, Memo2}) parts.Add(memo->Text());
  for (const TUpDown* number : {UpDown1, UpDown2, UpDown3}) parts.Add(IntToStr(number->Position()));
  for (const TComboBox* icon : {Image0CB, Image1CB}) parts.Add(IntToStr(icon->ItemIndex()));
  for (const TCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) parts.Add(box->Checked() ? "1" : "0");
  parts.Add(IntToStr(RadioGroup3->ItemIndex()));
  // The sub-folders in the order the list shows them (two of one name told apart).
  for (int i = 0; i < ListBox1->Items()->Count(); ++i)
    parts.Add(std::to_string(reinterpret_cast<std::uintptr_t>(ListBox1->Items()->Objects(i))));
  return parts.CommaText();
}

void TFolForm::FormShow(TObject*) {
  // Without a folder the dialog closes at once as cancelled.
  if (!Folder) {
    SetModalResult(mrCancel);
    return;
  }
  // Return makes or updates the folder, as it completes every other dialog of the program: what
  // the user typed must not go with a close they did not ask for.
  Button1->Default = true;
  Button2->Default = false;
  if (EditMode == 1) {
    Button1->SetCaption(SJ("更新"));
  } else {
    Button1->SetCaption(SJ("作成"));
    // A folder being created has no children, so the order list and its label are hidden and the
    // list is emptied.
    for (TControl* c : std::initializer_list<TControl*>{ListBox1, Label8}) {
      c->SetVisible(false);
      c->SetLeft(0);
    }
    ListBox1->Items()->Clear();
  }
  // The item text is shown without its table part in both modes.
  ComboBox1->SetText(UnqualifyColumnName(Folder->GetTableName(), ComboBox1->Text()));
  // What the user types first goes to the first field that takes it (a locked name is passed by).
  for (TWinControl* field : std::initializer_list<TWinControl*>{Edit1, ComboBox1, Edit3, Edit4, Edit5})
    if (field->CanFocus()) {
      field->SetFocus();
      break;
    }
}

void TFolForm::Button1Click(TObject*) {
  // Once a result is set the dialog is closing, so a second press must not write again.
  if (ModalResult() != mrNone) return;
  Write();
  SetModalResult(mrOk);
}

void TFolForm::Button2Click(TObject*) { SetModalResult(mrCancel); }

void TFolForm::FormCloseQuery(TObject*, bool& canClose) {
  // No question is asked when the folder is already written, the dialog is closing with OK, shown_
  // is empty, or Content() still equals shown_.
  if (written_ || ModalResult() == mrOk || shown_.empty() || Content() == shown_) return;
  const bool editing = EditMode == 1;
  const AnsiString question = editing ? SJ("フォルダの変更はまだ更新していません。更新しますか？")
                                      : SJ("フォルダはまだ作成していません。作成しますか？");
  // Yes writes and closes with OK, No closes without writing, and any other answer keeps the
  // dialog open.
  switch (CvMessageBox(question, editing ? SJ("更新の確認") : SJ("作成の確認"), 3, this)) {
    case mrYes:
      Write();
      SetModalResult(mrOk);
      break;
    case mrNo:
      break;
    default:
      canClose = false;
      break;
  }
}

void TFolForm::ImageCBDrawItem(TWinControl* control, int index, TRect rect, TOwnerDrawState) {
  // Only combo boxes are drawn, with the item's icon taken from ImageList.
  if (auto* combo = dynamic_cast<TComboBox*>(control)) DrawIconItem(combo, ImageList, index, rect);
}

void TFolForm::ListBox1MouseDown(TObject*, TMouseButton button, TShiftState, int x, int y) {
  if (button != mbLeft) return;
  const int index = ListBox1->ItemAtPos({x, y}, true);
  // A press below the last entry starts no drag.
  if (index < 0) return;
  // Tag holds the dragged entry's index for the drop; BeginDrag(false) starts the drag only once
  // the mouse moves a little, so a plain click still selects.
  ListBox1->Tag = index;
  ListBox1->BeginDrag(false);
}

void TFolForm::ListBox1DragOver(TObject* sender, TObject* source, int x, int y, TDragState, bool& accept) {
  // Over the list, only its own entries are accepted and only above an entry; LastDragY returns to
  // 0 so that scrolling outside the list starts from a fresh reference.
  if (sender == ListBox1) {
    accept = source == ListBox1 && ListBox1->ItemAtPos({x, y}, true) >= 0;
    LastDragY = 0;
    return;
  }
  // Outside the list nothing is accepted, and the drag only scrolls the list.
  accept = false;
  if (source != ListBox1) return;
  AutoScrollDraggedList(ListBox1, DragPointIn(ListBox1, sender, x, y).y, LastDragY);
}

void TFolForm::ListBox1DragDrop(TObject*, TObject* source, int x, int y) {
  // The entry whose index is in Tag moves to the entry under the drop point.
  if (source == ListBox1) DropDraggedEntry(ListBox1, ListBox1->Tag, x, y);
}
