/*
 * A dialog that edits a rule folder's list of column descriptors (CCapInfo). The left check list
 * holds its own clones of the descriptors, and the first page's controls show the clone that
 * Current points to. Choosing another row writes the controls back into Current with
 * ControlsToCapInfo and then loads the new row with CapInfoToControls. The second page offers
 * candidate columns from related tables, or extended items, that can be moved into the list. The
 * update button writes the clones back into TargetList in list order, first giving the folder a
 * format of its own if it lacks one. SetCapInfoList must fill the list before FormShow runs.
 */
#include "folderdlgs/CapEditForm.h"

#include <algorithm>
#include <string>

#include "folderdlgs/RuleFolForm.h"
#include "folders/RuleFolder.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "query/CondText.h"
#include "query/TableInfo.h"

namespace {

TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* caption, int left, int top) {
  auto* label = NewLabel(owner, parent, caption);
  label->SetBounds(left, top, label->Width(), label->Height());
  return label;
}

// One column per item, so all items lie side by side in one row of the group.
TRadioGroup* MakeRadioGroup(TComponent* owner, TWinControl* parent, const char* caption,
                            std::initializer_list<const char*> items, const TRect& r) {
  auto* group = NewControl<TRadioGroup>(owner, parent);
  group->SetCaption(Utf8ToSjis(caption));
  for (const char* item : items) group->Items()->Add(Utf8ToSjis(item));
  group->SetColumns(static_cast<int>(items.size()));
  group->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  return group;
}

TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* caption, int left, int top, int width) {
  auto* button = NewControl<TButton>(owner, parent);
  button->SetCaption(Utf8ToSjis(caption));
  button->SetBounds(left, top, width, 25);
  return button;
}

// The up-down is placed flush against the right edge of its edit, 17 pixels wide and as tall as
// the edit.
TUpDown* MakeUpDown(TComponent* owner, TWinControl* parent, TEdit* edit, int min, int max, int position) {
  auto* upDown = NewUpDown(owner, parent, edit, min, max, position);
  upDown->SetBounds(edit->Left() + edit->Width(), edit->Top(), 17, edit->Height());
  return upDown;
}

// The decimals a number format shows: -1 for none, else the zeros right after its first ".".
int DecimalsOf(const AnsiString& format) {
  // An empty format gives -1, the lowest value UpDown2 accepts. For example, "#,##0.00" gives 2,
  // "0" gives 0, and "0.0#0" gives 1 because the count stops at '#'.
  if (format.empty()) return -1;
  const size_t dot = format.find('.');
  if (dot == AnsiString::npos) return 0;
  int n = 0;
  for (size_t i = dot + 1; i < format.size() && format[i] == '0'; ++i) ++n;
  return n;
}

// The inverse of DecimalsOf for the formats it builds: -1 gives an empty format, 0 gives "0", and
// 3 gives "0.000", which DecimalsOf reads back as 3.
AnsiString FormatOfDecimals(int decimals) {
  if (decimals < 0) return AnsiString();
  if (decimals == 0) return "0";
  return "0." + AnsiString(static_cast<size_t>(decimals), '0');
}

// The sort kinds of the combo's items 1 to 3.
constexpr unsigned kSortKinds[] = {0, 0x1000, 0x2000, 0x3000};

}  // namespace

TFormCapEdit::TFormCapEdit(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  Font()->SetName(SJ("ＭＳ ゴシック"));
  Font()->SetPitch(fpFixed);
  SetClientWidth(537);
  SetClientHeight(445);

  Label1 = MakeLabel(this, this, "項目一覧", 8, 8);
  CheckListBox1 = NewControl<TCheckListBox>(this, this);
  CheckListBox1->SetBounds(8, 24, 168, 376);
  CheckListBox1->TabStop = true;

  PageControl1 = NewControl<TPageControl>(this, this);
  PageControl1->SetBounds(184, 8, 345, 392);
  TabSheet1 = new TTabSheet(this);
  TabSheet1->SetPageControl(PageControl1);
  TabSheet1->SetCaption(SJ("検索表示"));
  TabSheet2 = new TTabSheet(this);
  TabSheet2->SetPageControl(PageControl1);
  TabSheet2->SetCaption(SJ("他の表"));
  // The page control's client size serves as the usable size of each page for all the layout
  // below.
  const int pw = PageControl1->ClientWidth();
  const int ph = PageControl1->ClientHeight();

  // Page "検索表示": names, then the settings in pairs of groups, the expression last.
  Label2 = MakeLabel(this, TabSheet1, "項目名", 8, 12);
  Edit1 = NewControl<TEdit>(this, TabSheet1);
  Edit1->SetBounds(72, 8, pw - 80, 21);
  Label3 = MakeLabel(this, TabSheet1, "見出し名", 8, 38);
  Edit2 = NewControl<TEdit>(this, TabSheet1);
  Edit2->SetBounds(72, 34, pw - 80, 21);
  // Two groups share a row with 8-pixel margins and an 8-pixel gap. For example, with pw 340, half
  // is 158 and the right group starts at 174.
  const int half = (pw - 24) / 2, right = 16 + half;
  // Rows are 40 pixels apart: row 0 starts at 62 and row 6 at 302.
  auto rowTop = [](int row) { return 62 + row * 40; };
  RadioGroup6 = MakeRadioGroup(this, TabSheet1, "編集", {"可", "不可"}, Rect(8, rowTop(0), 8 + half, rowTop(0) + 36));
  RadioGroup5 = MakeRadioGroup(this, TabSheet1, "罫線表示", {"する", "しない"},
                               Rect(right, rowTop(0), pw - 8, rowTop(0) + 36));
  RadioGroup7 = MakeRadioGroup(this, TabSheet1, "カンマ表示", {"する", "しない"},
                               Rect(8, rowTop(1), 8 + half, rowTop(1) + 36));
  Label4 = MakeLabel(this, TabSheet1, "表示幅", right, rowTop(1) + 17);
  Edit3 = NewControl<TEdit>(this, TabSheet1);
  Edit3->SetBounds(right + 44, rowTop(1) + 13, 48, 21);
  UpDown1 = MakeUpDown(this, TabSheet1, Edit3, 0, 9999, 64);
  RadioGroup2 = MakeRadioGroup(this, TabSheet1, "位置揃え", {"左揃え", "中央揃え", "右揃え"},
                               Rect(8, rowTop(2), pw - 8, rowTop(2) + 36));
  const int side = 214;  // where the text box beside a group begins
  RadioGroup1 = MakeRadioGroup(this, TabSheet1, "同上表示／記号", {"する", "しない"},
                               Rect(8, rowTop(3), side - 6, rowTop(3) + 36));
  Edit4 = NewControl<TEdit>(this, TabSheet1);
  Edit4->SetBounds(side, rowTop(3) + 13, pw - 8 - side, 21);
  RadioGroup3 = MakeRadioGroup(this, TabSheet1, "ソート順／種別", {"昇順", "降順"},
                               Rect(8, rowTop(4), side - 6, rowTop(4) + 36));
  ComboBox2 = NewControl<TComboBox>(this, TabSheet1);
  ComboBox2->Style = csDropDownList;
  for (const char* item : {"なし", "曜日", "IPアドレス", "ドメイン名"}) ComboBox2->Items()->Add(Utf8ToSjis(item));
  ComboBox2->SetBounds(side, rowTop(4) + 13, pw - 8 - side, 21);
  const int typeSide = 244;  // three types need more room
  RadioGroup4 = MakeRadioGroup(this, TabSheet1, "型／少数点以下", {"文字列", "整数", "実数"},
                               Rect(8, rowTop(5), typeSide - 6, rowTop(5) + 36));
  Edit6 = NewControl<TEdit>(this, TabSheet1);
  Edit6->SetBounds(typeSide, rowTop(5) + 13, 48, 21);
  // The range starts at -1 so that "no number format" (DecimalsOf's -1) can be shown and chosen.
  UpDown2 = MakeUpDown(this, TabSheet1, Edit6, -1, 99, -1);
  const int exprTop = rowTop(6) + 2;
  Label6 = MakeLabel(this, TabSheet1, "式", 8, exprTop + 4);
  Memo5 = NewControl<TMemo>(this, TabSheet1);
  // The expression memo fills the rest of the page below exprTop, which is 304.
  Memo5->SetBounds(32, exprTop, pw - 40, ph - exprTop - 6);
  Memo5->SetWordWrap(false);
  Memo5->SetScrollBars(ssBoth);
  // The expression stays hidden until an extended entry is loaded; CapInfoToControls shows or
  // hides it per entry.
  Label6->SetVisible(false);
  Memo5->SetVisible(false);

  // Page "他の表".
  ComboBox1 = NewControl<TComboBox>(this, TabSheet2);
  ComboBox1->Style = csDropDownList;
  ComboBox1->SetBounds(8, 8, pw - 16, 21);
  ListBox1 = NewControl<TListBox>(this, TabSheet2);
  ListBox1->SetMultiSelect(true);
  // The list leaves 41 pixels at the bottom for the two buttons placed at ph - 33.
  ListBox1->SetBounds(8, 36, pw - 16, ph - 36 - 41);
  Button1 = MakeButton(this, TabSheet2, "<==", 8, ph - 33, 75);
  Button2 = MakeButton(this, TabSheet2, "==>", 91, ph - 33, 75);

  Button5 = MakeButton(this, this, "拡張項目", 8, 410, 90);
  Button3 = MakeButton(this, this, "更新", 368, 410, 75);
  Button4 = MakeButton(this, this, "閉じる", 454, 410, 75);
  // Both Enter and Esc press the close button, which ends the dialog with mrCancel.
  Button4->Default = true;
  Button4->Cancel = true;

  CheckListBox1->OnClick = [this](TObject* s) { CheckListBox1Click(s); };
  CheckListBox1->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { CheckListBox1KeyDown(s, k, sh); };
  CheckListBox1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CheckListBox1MouseDown(s, b, sh, x, y);
  };
  // A mouse-up ends a press with no drop target; OnEndDrag passes where a drag ended, so
  // PressEnded can tell a drop into the expression from any other end.
  CheckListBox1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int, int) { PressEnded(nullptr); };
  CheckListBox1->OnEndDrag = [this](TObject*, TObject* target, int, int) { PressEnded(target); };
  // The label and the form also get the drag-over handler so that dragging outside the list
  // scrolls it; only the list and the memo accept drops.
  for (TControl* c : std::initializer_list<TControl*>{CheckListBox1, Memo5, Label1, this})
    c->OnDragOver = [this](TObject* s, TObject* src, int x, int y, TDragState st, bool& a) {
      CheckListBox1DragOver(s, src, x, y, st, a);
    };
  for (TControl* c : std::initializer_list<TControl*>{CheckListBox1, Memo5})
    c->OnDragDrop = [this](TObject* s, TObject* src, int x, int y) { CheckListBox1DragDrop(s, src, x, y); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  // Both arrow buttons share one handler, which tells them apart by sender.
  Button2->OnClick = [this](TObject* s) { Button1Click(s); };
  Button3->OnClick = [this](TObject* s) { Button3Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  Button5->OnClick = [this](TObject* s) { Button5Click(s); };
  ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
}

// Each entry and each candidate owns its descriptor, so both lists' descriptors are deleted before
// the items go.
TFormCapEdit::~TFormCapEdit() {
  Destroying();
  for (int i = 0; i < CheckListBox1->Items()->Count(); ++i) delete EntryInfo(i);
  CheckListBox1->Items()->Clear();
  ClearCandidates();
}

// Returns the descriptor stored with row index of the check list; the index is not range-checked.
CCapInfo* TFormCapEdit::EntryInfo(int index) const {
  return static_cast<CCapInfo*>(const_cast<TCheckListBox*>(CheckListBox1)->Items()->Objects(index));
}

CCapInfo* TFormCapEdit::CandidateInfo(int index) const {
  return static_cast<CCapInfo*>(const_cast<TListBox*>(ListBox1)->Items()->Objects(index));
}

// A linear search comparing the exact stored Name of every entry.
bool TFormCapEdit::HasEntry(const AnsiString& name) const {
  const int n = const_cast<TCheckListBox*>(CheckListBox1)->Items()->Count();
  for (int i = 0; i < n; ++i)
    if (EntryInfo(i)->Name == name) return true;
  return false;
}

// Strips the folder's own table from a qualified name; with no Folder, an empty table name is
// passed.
AnsiString TFormCapEdit::EntryName(const AnsiString& name) const {
  return UnqualifyColumnName(Folder ? Folder->GetTableName() : AnsiString(), name);
}

AnsiString TFormCapEdit::EntryText(const AnsiString& name) const { return ShownItemName(EntryName(name)); }

// Candidate descriptors are clones owned by the list box, so they are deleted before the items are
// cleared.
void TFormCapEdit::ClearCandidates() {
  for (int i = 0; i < ListBox1->Items()->Count(); ++i) delete CandidateInfo(i);
  ListBox1->Items()->Clear();
}

// Entries are clones, so editing never touches list until UpdateCapInfoList. Current is reset
// because its descriptor is deleted here. A null list leaves the item list empty.
void TFormCapEdit::SetCapInfoList(CCapInfoList* list) {
  TargetList = list;
  Current = nullptr;
  for (int i = 0; i < CheckListBox1->Items()->Count(); ++i) delete EntryInfo(i);
  CheckListBox1->Items()->Clear();
  for (int i = 0; list && i < list->Count(); ++i) {
    const CCapInfo* info = list->GetItem(i);
    const int k = CheckListBox1->Items()->AddObject(EntryText(info->Name), CCapInfo::Clone(info));
    CheckListBox1->SetChecked(k, info->Shown);
  }
}

// Only extended items have an editable name and an expression. The sort kind is found by matching
// the masked flags against kSortKinds entries 1 to 3, and any other value selects item 0; for
// example, 0x2000 selects item 2.
void TFormCapEdit::CapInfoToControls(const CCapInfo* info) {
  if (!info) return;
  const bool extended = info->Flags & CI_EXTENDED;
  Edit1->SetReadOnly(!extended);
  Edit1->SetText(ShownItemName(info->Name));
  Edit2->SetText(ShownCaption(info));
  RadioGroup6->SetItemIndex(info->Editable ? 0 : 1);
  UpDown1->SetPosition(info->Width);
  RadioGroup1->SetItemIndex(info->Ditto ? 0 : 1);
  Edit4->SetText(info->DittoMark);
  RadioGroup2->SetItemIndex(info->Alignment);
  RadioGroup3->SetItemIndex(info->Ascending ? 0 : 1);
  const unsigned sort = info->Flags & CI_SORT_KIND;
  int sortItem = 0;
  for (int k = 1; k < 4; ++k)
    if (sort == kSortKinds[k]) sortItem = k;
  ComboBox2->SetItemIndex(sortItem);
  RadioGroup4->SetItemIndex(info->Type);
  UpDown2->SetPosition(DecimalsOf(info->NumberFormat));
  RadioGroup5->SetItemIndex(info->Borders ? 0 : 1);
  RadioGroup7->SetItemIndex(info->Flags & CI_THOUSANDS ? 0 : 1);
  // The memo is emptied for other items so that no stale expression is shown or written back.
  Memo5->SetText(extended ? info->Expression : AnsiString());
  Memo5->SetVisible(extended);
  Label6->SetVisible(extended);
}

void TFormCapEdit::ControlsToCapInfo(CCapInfo* info) {
  if (!info) return;
  if (info->Flags & CI_EXTENDED) {
    // The heading follows the name until the user gives it a text of its own.
    bool follows = info->Caption == GetFieldPart(info->Name);
    if (Edit2->Text() != ShownCaption(info)) {
      info->Caption = Edit2->Text();
      follows = false;
    }
    info->Expression = Memo5->Text();
    // A name typed empty keeps the old one: an item without a name cannot be referred to.
    const AnsiString column = GetFieldPart(Edit1->Text());
    const AnsiString name = column.empty() ? info->Name : ExtendedItemsTableName() + "." + column;
    if (name != info->Name) {
      info->Name = name;
      if (follows) {
        info->Caption = column;
        Edit2->SetText(column);
      }
      // The row holding this descriptor gets its shown text refreshed to the new name.
      for (int i = CheckListBox1->Items()->Count() - 1; i >= 0; --i)
        if (EntryInfo(i) == info) {
          CheckListBox1->Items()->SetString(i, EntryText(name));
          break;
        }
    }
  } else {
    // A heading shown by its user's name (a record id's) stays as it is stored until changed.
    if (Edit2->Text() != ShownCaption(info)) info->Caption = Edit2->Text();
    // Non-extended items never keep an expression.
    info->Expression.clear();
  }
  info->Editable = RadioGroup6->ItemIndex() == 0;
  info->Width = UpDown1->Position();
  info->Ditto = RadioGroup1->ItemIndex() == 0;
  info->DittoMark = Edit4->Text();
  // A value the radio groups could not show (none chosen) stays as it was.
  if (RadioGroup2->ItemIndex() >= 0) info->Alignment = RadioGroup2->ItemIndex();
  info->Ascending = RadioGroup3->ItemIndex() == 0;
  // The sort-kind bits are cleared first, so combo item 0 leaves none set.
  info->Flags &= ~CI_SORT_KIND;
  const int sortItem = ComboBox2->ItemIndex();
  if (sortItem >= 1 && sortItem <= 3) info->Flags |= kSortKinds[sortItem];
  if (RadioGroup4->ItemIndex() >= 0) info->Type = RadioGroup4->ItemIndex();
  // A position of -1 stores an empty format.
  info->NumberFormat = FormatOfDecimals(UpDown2->Position());
  info->Borders = RadioGroup5->ItemIndex() == 0;
  if (RadioGroup7->ItemIndex() == 0) info->Flags |= CI_THOUSANDS;
  else info->Flags &= ~CI_THOUSANDS;
}

// The target list becomes the item list: entry i's descriptor is written over the target's
// descriptor of that name (moved to slot i) or, when the target has none, a copy is put at slot i.
// Slots below i already hold entries 0 to i-1, so the target ends in the item list's order
// whatever the entries that are new and where they stand. Then what no entry names goes, and the
// record-id column of a table goes once no other column of that table is listed, unless shown.
void TFormCapEdit::UpdateCapInfoList(CCapInfoList* list) {
  // Pending edits in the controls are saved into Current first, even when list is null.
  ControlsToCapInfo(Current);
  if (!list) return;
  const int n = CheckListBox1->Items()->Count();
  // Collects each table that has at least one non-record-id entry; the record-id test further down
  // uses it.
  TStringList tables;
  for (int i = 0; i < n; ++i) {
    const AnsiString& name = EntryInfo(i)->Name;
    if (GetFieldPart(name) != REC_ID_COLUMN && tables.IndexOf(GetTablePart(name)) < 0) tables.Add(GetTablePart(name));
  }

  // The folder's listed columns point into the list; they are made again at the next listing.
  for (CRuleFolder* f = Folder; f; f = f->Parent)
    if (f->CapInfoList == list) f->ForgetListedColumns();

  for (int i = 0; i < n; ++i) {
    CCapInfo* entry = EntryInfo(i);
    // Each entry takes its check mark as its Shown state before being copied out.
    entry->Shown = CheckListBox1->Checked(i);
    int k = -1;
    // The search starts at i because slots below i are already placed. For example, list [A,B,C]
    // and entries [C,A]: i=0 finds C at 2 and exchanges, giving [C,B,A]; i=1 finds A at 2, giving
    // [C,A,B]; then the pass below deletes B.
    for (int j = i; j < list->Count() && k < 0; ++j)
      if (list->GetItem(j)->Name == entry->Name) k = j;
    if (k < 0) {
      list->Insert(i, CCapInfo::Clone(entry));
      continue;
    }
    list->GetItem(k)->Assign(entry);
    if (k != i) list->Exchange(i, k);
  }
  // Deleting from the back keeps the indexes still to be visited valid.
  for (int j = list->Count() - 1; j >= 0; --j) {
    const CCapInfo* info = list->GetItem(j);
    const bool orphanId = GetFieldPart(info->Name) == REC_ID_COLUMN && tables.IndexOf(GetTablePart(info->Name)) < 0 &&
                          !info->Shown;
    if (!HasEntry(info->Name) || orphanId) list->Delete(j);
  }
}

// Requires a non-null Folder. The nearest ancestor with its own list supplies the CSV settings,
// sum list, print settings and layouts; with no such ancestor nothing changes. The folder then
// gets a clone of TargetList, and TargetList is redirected to it so that the update writes into
// the folder's own list.
void TFormCapEdit::TakeOwnFormat() {
  CRuleFolder* owner = Folder->Parent;
  while (owner && !owner->CapInfoList) owner = owner->Parent;
  if (!owner) return;
  Folder->CsvFilterIndex = owner->CsvFilterIndex;
  Folder->CsvDir = owner->CsvDir;
  // A sum list the folder already has is kept; otherwise the inherited one, if any, is cloned.
  if (!Folder->SumCapInfoList) {
    auto* sums = new CCapInfoList;
    if (CCapInfoList* inherited = Folder->GetSumCapInfoList())
      for (int i = 0; i < inherited->Count(); ++i) sums->Add(CCapInfo::Clone(inherited->GetItem(i)));
    Folder->SumCapInfoList = sums;
  }
  // A layout without lines stays none.
  auto copyLayout = [](TStringList*& own, const TStringList* inherited) {
    delete own;
    own = nullptr;
    if (!inherited || inherited->Count() == 0) return;
    own = new TStringList;
    own->AddStrings(*inherited);
  };
  Folder->CardPrintSettings = owner->CardPrintSettings;
  copyLayout(Folder->CardLayout, owner->CardLayout);
  Folder->SumCardPrintSettings = owner->SumCardPrintSettings;
  copyLayout(Folder->SumCardLayout, owner->SumCardLayout);
  auto* own = new CCapInfoList;
  for (int i = 0; TargetList && i < TargetList->Count(); ++i) own->Add(CCapInfo::Clone(TargetList->GetItem(i)));
  Folder->CapInfoList = own;
  TargetList = own;
}

// With no entries the method returns before any row is chosen, so Current stays null. The table
// combo lists the related tables other than Folder, then one last item with no object that stands
// for the extended items. ComboBox1Change is called here to fill the candidates for item 0.
void TFormCapEdit::FormShow(TObject*) {
  ComboBox2->SetItemIndex(0);
  ComboBox1->Items()->Clear();
  if (CheckListBox1->Items()->Count() == 0) return;
  if (Folder) {
    TStringList related;
    Folder->CollectRelatedTables(related);
    for (int i = 0; i < related.Count(); ++i) {
      auto* folder = static_cast<CRuleFolderTbl*>(related.Objects(i));
      if (folder && folder != Folder) ComboBox1->Items()->AddObject(related[i], folder);
    }
    ComboBox1->Items()->Add(UserName(ExtendedItemsTableName()));
    ComboBox1->SetItemIndex(0);
    ComboBox1Change(ComboBox1);
  }
  CheckListBox1->SetItemIndex(0);
  Current = EntryInfo(0);
  CapInfoToControls(Current);
}

// Candidates are rebuilt on each change. A chosen item with no object means extended items: defs
// in effect that are not yet entries.
void TFormCapEdit::ComboBox1Change(TObject*) {
  ClearCandidates();
  const int chosen = ComboBox1->ItemIndex();
  if (chosen < 0 || !Folder) return;
  if (!ComboBox1->Items()->Objects(chosen)) {
    // The extended items' entry (no folder): those in effect that the list does not hold yet.
    CCapInfoList defs;
    Folder->GetExtendedItemDefs(defs);
    for (int i = 0; i < defs.Count(); ++i) {
      const CCapInfo* info = defs.GetItem(i);
      if (!HasEntry(info->Name)) ListBox1->Items()->AddObject(ShownItemName(info->Name), CCapInfo::Clone(info));
    }
    return;
  }
  auto* table = static_cast<CRuleFolderTbl*>(ComboBox1->Items()->Objects(chosen));
  const AnsiString tableName = table->GetTableName();
  CCapInfoList* columns = table->GetCapInfoList();
  for (int i = 0; columns && i < columns->Count(); ++i) {
    const CCapInfo* info = columns->GetItem(i);
    // The table's list may hold other tables' columns; those are skipped, as are record-id columns
    // and columns already listed.
    if (GetTablePart(info->Name) != tableName || GetFieldPart(info->Name) == REC_ID_COLUMN || HasEntry(info->Name))
      continue;
    ListBox1->Items()->AddObject(ShownItemName(info->Name), CCapInfo::Clone(info));
  }
}

// GetKeyState is negative while the left button is down, so the choice waits for PressEnded.
void TFormCapEdit::CheckListBox1Click(TObject*) {
  // A press of the button may start a drag into the expression, which must stay in view: the
  // entry pressed is chosen when the press ends.
  if (GetKeyState(VK_LBUTTON) < 0) {
    choosePending_ = true;
    return;
  }
  ChooseSelectedEntry();
}

// Writing back before switching keeps the edits of the row being left. When the same row is chosen
// again nothing is reloaded, so typed text is not overwritten.
void TFormCapEdit::ChooseSelectedEntry() {
  choosePending_ = false;
  ControlsToCapInfo(Current);
  const int i = CheckListBox1->ItemIndex();
  if (i < 0 || EntryInfo(i) == Current) return;
  Current = EntryInfo(i);
  CapInfoToControls(Current);
}

// Only a press that deferred its choice is handled here. A drop anywhere but the memo just
// completes the choice.
void TFormCapEdit::PressEnded(TObject* target) {
  if (!choosePending_) return;
  if (target != Memo5) {
    ChooseSelectedEntry();
    return;
  }
  // Dropped into the expression: the list shows again the entry whose expression it is.
  choosePending_ = false;
  // The press moved the list's selection, so the row of Current is selected again.
  for (int i = 0; i < CheckListBox1->Items()->Count(); ++i)
    if (EntryInfo(i) == Current) CheckListBox1->SetItemIndex(i);
}

// A folder without its own list is asked first; any answer other than yes or no cancels the
// update. Yes gives the folder its own format, and no updates the list it inherits. Afterwards the
// folder is marked modified and told the list changed.
void TFormCapEdit::Button3Click(TObject*) {
  if (Folder && !Folder->CapInfoList) {
    const int answer = CvMessageBox(SJ("現在のフォルダに表示書式を設定しますか？"), SJ("設定の確認"), 3, this);
    if (answer != mrYes && answer != mrNo) return;
    if (answer == mrYes) TakeOwnFormat();
  }
  UpdateCapInfoList(TargetList);
  if (Folder) Folder->AddModified(1);
  ++UpdateCount;
  if (Folder && Folder->OnListChanged) Folder->OnListChanged(Folder);
}

// Closes without saving the controls; only what the update button wrote is kept.
void TFormCapEdit::Button4Click(TObject*) { SetModalResult(mrCancel); }

// Takes the first free name from prefix1 to prefix999; when all are taken nothing is added. The
// new entry is checked but not selected, so Current and the controls stay as they were.
void TFormCapEdit::Button5Click(TObject*) {
  const AnsiString prefix = ExtendedItemsTableName() + "." + SJ("名前なし");
  AnsiString name;
  for (int n = 1; n <= 999 && name.empty(); ++n)
    if (!HasEntry(prefix + std::to_string(n))) name = prefix + std::to_string(n);
  if (name.empty()) return;
  auto* info = new CCapInfo;
  info->Name = name;
  info->Caption = GetFieldPart(name);
  info->Shown = true;
  info->Editable = false;
  info->Flags |= CI_EXTENDED;
  const int k = CheckListBox1->Items()->AddObject(EntryText(name), info);
  CheckListBox1->SetChecked(k, true);
}

// Moves the selected candidates backwards so that each Delete leaves the indexes still to be
// visited valid. Ownership of each descriptor passes to the check list, and a duplicate is deleted
// instead.
void TFormCapEdit::Button1Click(TObject* sender) {
  if (sender == Button1) {
    // Several candidates arrive in the reverse of their order in the candidate list.
    for (int i = ListBox1->Items()->Count() - 1; i >= 0; --i) {
      if (!ListBox1->Selected(i)) continue;
      CCapInfo* info = CandidateInfo(i);
      ListBox1->Items()->Delete(i);
      if (HasEntry(info->Name)) {
        delete info;
        continue;
      }
      info->Shown = true;
      info->Editable = true;
      const int k = CheckListBox1->Items()->AddObject(EntryText(info->Name), info);
      CheckListBox1->SetChecked(k, true);
    }
    return;
  }
  // The folder's own columns are only unchecked, never removed.
  const int i = CheckListBox1->ItemIndex();
  if (i < 0) return;
  // Only entries from other tables or extended items are removed.
  if (Folder && GetTablePart(EntryInfo(i)->Name) == Folder->GetTableName()) return;
  RemoveEntry(i);
}

// The removed descriptor's pending edits are dropped when it is Current; otherwise Current's edits
// are saved first. The row now at the same index gets selected, but when the last row was removed
// this step selects none.
void TFormCapEdit::RemoveEntry(int index) {
  CCapInfo* info = EntryInfo(index);
  if (info == Current) Current = nullptr;
  else ControlsToCapInfo(Current);
  CheckListBox1->Items()->Delete(index);
  delete info;
  if (CheckListBox1->ItemIndex() < 0 && index < CheckListBox1->Items()->Count()) CheckListBox1->SetItemIndex(index);
  // The controls show the selected entry, so that what is typed next goes where the user sees it.
  const int selected = CheckListBox1->ItemIndex();
  if (selected >= 0 && EntryInfo(selected) != Current) {
    Current = EntryInfo(selected);
    CapInfoToControls(Current);
  }
}

void TFormCapEdit::CheckListBox1KeyDown(TObject*, uint16_t& key, TShiftState shift) {
  const int i = CheckListBox1->ItemIndex();
  if (i < 0) return;
  // Only extended items can be deleted with this key, and only after confirmation.
  if (key == VK_DELETE) {
    if (!(EntryInfo(i)->Flags & CI_EXTENDED)) return;
    if (CvMessageBox(SJ("削除します。よろしいですか？"), SJ("削除の確認"), 4, this) == mrYes) RemoveEntry(i);
  } else if (key == VK_SPACE && (shift & ssShift)) {
    // The list's own Space then turns the selected entry's mark, so all end alike.
    const bool mark = !CheckListBox1->Checked(i);
    for (int j = 0; j < CheckListBox1->Items()->Count(); ++j)
      if (j != i) CheckListBox1->SetChecked(j, mark);
  }
}

// The pressed row is remembered for the drop. BeginDrag(false) starts the drag only after the
// mouse moves, so plain clicks still select.
void TFormCapEdit::CheckListBox1MouseDown(TObject*, TMouseButton button, TShiftState, int x, int y) {
  if (button != mbLeft) return;
  const int index = CheckListBox1->ItemAtPos({x, y}, true);
  if (index < 0) return;
  dragFrom_ = index;
  CheckListBox1->BeginDrag(false);
}

// Over the list, a drop is accepted only on a row, and LastDragY is reset. Over the memo it is
// always accepted. Over the label or form nothing is accepted, but the list scrolls using the drag
// point mapped into its coordinates and LastDragY.
void TFormCapEdit::CheckListBox1DragOver(TObject* sender, TObject* source, int x, int y, TDragState, bool& accept) {
  accept = false;
  if (source != CheckListBox1) return;
  if (sender == CheckListBox1) {
    accept = CheckListBox1->ItemAtPos({x, y}, true) >= 0;
    LastDragY = 0;
  } else if (sender == Memo5) {
    accept = true;
  } else {
    AutoScrollDraggedList(CheckListBox1, DragPointIn(CheckListBox1, sender, x, y).y, LastDragY);
  }
}

void TFormCapEdit::CheckListBox1DragDrop(TObject* sender, TObject* source, int x, int y) {
  if (source != CheckListBox1) return;
  if (sender == CheckListBox1) {
    // A drop on the list moves the entry dragged from dragFrom_ to the row under the point.
    DropDraggedEntry(CheckListBox1, dragFrom_, x, y);
  } else if (sender == Memo5 && dragFrom_ >= 0 && dragFrom_ < CheckListBox1->Items()->Count()) {
    // The expression names the item as conditions and macros do, not as the list shows it.
    Memo5->SetSelLength(0);
    Memo5->SetSelText(EntryName(EntryInfo(dragFrom_)->Name));
  }
}
