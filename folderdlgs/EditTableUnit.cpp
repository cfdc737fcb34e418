/*
 * Edits, or creates, the definition of one table folder across four tabs: folder name, table name,
 * data file, icons and sub-folder order; the columns and their types; each column's
 * automatic-value settings; and relations from own columns to columns of other tables.
 * ColumnNames, ColumnTypes and ColumnOptions are parallel lists indexed by column. ListBox2 holds
 * the listed columns, each item's object being that index, and ListBox3, ListBox4 and ComboBox3
 * are copies of it. CurrentColumn is the list position whose settings the controls show; those
 * settings are written back when the selection moves and in GetDefinition. The caller fills the
 * dialog with SetTableFolder (and SetImageList), shows it, and after mrOk reads it back with
 * GetDefinition.
 */
#include "folderdlgs/EditTableUnit.h"

#include <filesystem>
#include <system_error>

#include "folderdlgs/FolderDialogParts.h"
#include "folderdlgs/ReadCsvUnit.h"
#include "folders/FolderDialogs.h"
#include "folders/RuleFolderTbl.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/Lexer.h"
#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "query/DbHandle.h"
#include "store/Kvrcolinfo.h"
#include "store/Kvrvalue.h"

namespace {

// The type names in the order of RadioGroup1 and TypeCB.
const char* const kTypeNames[] = {"string", "keyword", "int", "real"};
// Same order as kTypeNames; TypeCB repeats these captions literally, so the three lists must
// change together.
const char* const kTypeCaptions[] = {"文字列", "キーワード", "整数", "実数"};

// Unknown or empty types count as "string": "real" gives 3, and "" or "text" give 0.
int TypeIndexOf(const AnsiString& type) {
  for (int i = 0; i < 4; ++i)
    if (type == kTypeNames[i]) return i;
  return 0;
}

// Items of DefvalCB: the automatic value is the item index times 2 in bits 0xE.
enum { kNoValue = 0, kIdNumber = 1, kDate = 2, kDateTime = 3, kFixed = 4 };
// Bit 0x1 is no duplicates, 0xE the automatic value, 0x10 update too, 0x20 only when empty, 0x40
// append. OptionLineFromControls carries over any other bits unchanged.
constexpr uint32_t kShownFlags = 0x7F;

// The error_code overload does not throw; when the directory cannot be read the answer is "".
AnsiString CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::current_path(error);
  return error ? AnsiString() : AnsiString(dir.string());
}

// A name must be one word of the condition language (which takes "table.column" as one word, so
// a dot is refused too): "" and other tokens are refused with a message; of several words the
// first becomes the name when the user agrees. what is "項目名" or "表名".
bool SettleWord(TForm* owner, AnsiString& name, const char* what) {
  const AnsiString kind = Utf8ToSjis(what);
  if (name.empty()) {
    ReportError("%s%s", kind.c_str(), SJ("がありません。").c_str());
    return false;
  }
  // Only the first token is read. "price" passes unchanged, while "a.b" and tokens that are not
  // names are refused.
  CLexer lexer(name.c_str());
  lexer.NextToken();
  if (lexer.Kind != LEX_NAME || lexer.Token.find('.') != AnsiString::npos) {
    ReportError((kind + SJ("に %s は使えません。")).c_str(), name.c_str());
    return false;
  }
  // Several words, such as "price 2", give the token "price", and the caller's name becomes it
  // only after a Yes.
  if (lexer.Token != name) {
    const AnsiString question = kind + Format(SJ("は %s になります。よろしいですか？").c_str(), lexer.Token.c_str());
    if (CvMessageBox(question, SJ("確認"), 4, owner) != mrYes) return false;
    name = lexer.Token;
  }
  return true;
}

// Only the position is set; no size is given.
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char* caption, int left, int top) {
  auto* label = new TLabel(owner);
  label->SetParent(parent);
  label->SetCaption(Utf8ToSjis(caption));
  label->SetLeft(left);
  label->SetTop(top);
  return label;
}

TEdit* MakeEdit(TComponent* owner, TWinControl* parent, int left, int top, int width) {
  auto* edit = new TEdit(owner);
  edit->SetParent(parent);
  edit->SetBounds(left, top, width, 22);
  return edit;
}

TComboBox* MakeCombo(TComponent* owner, TWinControl* parent, int left, int top, int width,
                     std::initializer_list<const char*> items) {
  auto* combo = new TComboBox(owner);
  combo->SetParent(parent);
  combo->SetBounds(left, top, width, 22);
  // A combo made without items keeps its default style and is filled later (the icon and relation
  // combos). With items it becomes a drop-down list with its first item chosen.
  if (items.size() > 0) {
    combo->Style = csDropDownList;
    for (const char* item : items) combo->Items()->Add(Utf8ToSjis(item));
    combo->SetItemIndex(0);
  }
  return combo;
}

TListBox* MakeList(TComponent* owner, TWinControl* parent, int left, int top, int width, int height) {
  auto* list = new TListBox(owner);
  list->SetParent(parent);
  list->SetBounds(left, top, width, height);
  return list;
}

TButton* MakeButton(TComponent* owner, TWinControl* parent, const char* caption, int left, int top, int width = 75) {
  auto* button = new TButton(owner);
  button->SetParent(parent);
  button->SetCaption(Utf8ToSjis(caption));
  button->SetBounds(left, top, width, 25);
  return button;
}

}  // namespace

TEditTableDlg::TEditTableDlg(TComponent* owner) : TForm(owner) {
  // The default header reader shows the CSV dialog in item-creation mode and takes row 0 of its
  // grid as the column names; false when that dialog is not closed with OK.
  ReadCsvHeader = [this](TStrings& cells) {
    TReadCsvDlg dialog(this);
    dialog.ItemCreation = true;
    if (dialog.ShowModal() != mrOk) return false;
    for (int c = 0; c < dialog.StringGrid1->ColCount(); ++c) cells.Add(dialog.StringGrid1->Cells(c, 0));
    return true;
  };
  SetCaption(SJ("表の編集"));
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);
  SetClientWidth(521);
  SetClientHeight(302);

  PageControl1 = new TPageControl(this);
  PageControl1->SetParent(this);
  PageControl1->SetBounds(4, 4, 513, 262);
  const auto page = [this](const char* caption) {
    auto* sheet = new TTabSheet(this);
    sheet->SetPageControl(PageControl1);
    sheet->SetCaption(Utf8ToSjis(caption));
    return sheet;
  };
  // TabSheet4 is made before TabSheet3, so values are the third tab and relations the fourth.
  TabSheet1 = page("全般");
  TabSheet2 = page("項目");
  TabSheet4 = page("値指定");
  TabSheet3 = page("関連付け");

  // 全般
  TWinControl* p = TabSheet1;
  Label3 = MakeLabel(this, p, "フォルダ名", 8, 12);
  Edit3 = MakeEdit(this, p, 76, 8, 190);
  Label1 = MakeLabel(this, p, "表名", 8, 42);
  Edit1 = MakeEdit(this, p, 76, 38, 190);
  // Existing tables keep their name; FormShow makes this editable for a new table.
  Edit1->SetReadOnly(true);
  Label2 = MakeLabel(this, p, "ファイル名", 8, 72);
  Edit2 = MakeEdit(this, p, 76, 68, 162);
  Button1 = MakeButton(this, p, "...", 242, 67, 24);
  Label4 = MakeLabel(this, p, "アイコン 閉", 8, 102);
  // Stays empty until SetImageList fills it.
  Image0CB = MakeCombo(this, p, 76, 98, 72, {});
  SetupIconCombo(Image0CB);
  Label5 = MakeLabel(this, p, "開", 158, 102);
  Image1CB = MakeCombo(this, p, 176, 98, 72, {});
  SetupIconCombo(Image1CB);
  Label6 = MakeLabel(this, p, "項目", 280, 8);
  ListBox2 = MakeList(this, p, 280, 24, 100, 196);
  Label7 = MakeLabel(this, p, "下位フォルダの順序", 390, 8);
  ListBox1 = MakeList(this, p, 390, 24, 107, 196);

  // 項目
  p = TabSheet2;
  Label8 = MakeLabel(this, p, "項目名", 8, 12);
  ColNameEdit = MakeEdit(this, p, 76, 8, 190);
  RadioGroup1 = new TRadioGroup(this);
  RadioGroup1->SetParent(p);
  RadioGroup1->SetCaption(SJ("型"));
  RadioGroup1->SetBounds(8, 40, 258, 68);
  RadioGroup1->SetColumns(2);
  for (const char* caption : kTypeCaptions) RadioGroup1->Items()->Add(Utf8ToSjis(caption));
  RadioGroup1->SetItemIndex(0);
  ColAddBtn = MakeButton(this, p, "追加", 8, 120);
  CsvBtn = MakeButton(this, p, "CSV", 91, 120);
  Label9 = MakeLabel(this, p, "項目", 280, 8);
  ListBox3 = MakeList(this, p, 280, 24, 217, 196);
  // TypeCB is hidden and holds the chosen type; RadioGroup1 shows it and both are kept equal
  // through TypeCBChange and RadioGroup1Click.
  TypeCB = MakeCombo(this, p, 8, 160, 100, {"文字列", "キーワード", "整数", "実数"});
  TypeCB->SetVisible(false);

  // 値指定
  p = TabSheet4;
  Label10 = MakeLabel(this, p, "項目名", 8, 12);
  ColNameEdit2 = MakeEdit(this, p, 76, 8, 190);
  ColNameEdit2->SetReadOnly(true);
  Label11 = MakeLabel(this, p, "内容重複", 8, 41);
  DupCB = MakeCombo(this, p, 76, 37, 190, {"可能", "不可"});
  Label12 = MakeLabel(this, p, "入力指定", 8, 70);
  DefvalCB = MakeCombo(this, p, 76, 66, 190,
                       {"なし", "ＩＤ番号（自動加算）", "その時の日付", "その時の日付と時刻", "固定内容"});
  Label13 = MakeLabel(this, p, "固定内容", 8, 99);
  FixStrEdit = MakeEdit(this, p, 76, 95, 190);
  Label14 = MakeLabel(this, p, "実行時期", 8, 128);
  ChgAlwaysCB = MakeCombo(this, p, 76, 124, 190, {"新規作成時", "新規と更新時"});
  Label15 = MakeLabel(this, p, "実行条件", 8, 157);
  NullOnlyCB = MakeCombo(this, p, 76, 153, 190, {"内容が空の時", "常時"});
  Label16 = MakeLabel(this, p, "挿入方法", 8, 186);
  AppendCB = MakeCombo(this, p, 76, 182, 190, {"上書", "追加"});
  Label17 = MakeLabel(this, p, "項目", 280, 8);
  ListBox4 = MakeList(this, p, 280, 24, 217, 196);

  // 関連付け
  p = TabSheet3;
  StringGrid1 = new TStringGrid(this);
  StringGrid1->SetParent(p);
  StringGrid1->SetBounds(8, 8, 489, 128);
  StringGrid1->SetColCount(3);
  StringGrid1->SetRowCount(2);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(1);
  StringGrid1->SetDefaultRowHeight(20);
  StringGrid1->SetOptions(StringGrid1->Options() | goRowSelect);
  StringGrid1->SetScrollBars(ssVertical);
  StringGrid1->SetLeftCol(0);
  StringGrid1->SetCol(0);
  // Gives widths of 158, 158 and 160.
  for (int c = 0; c < 3; ++c) StringGrid1->SetColWidths(c, c < 2 ? 158 : 160);
  StringGrid1->SetCells(0, 0, SJ("　　　　　　項目"));
  StringGrid1->SetCells(1, 0, SJ("　　　　関連付ける表"));
  StringGrid1->SetCells(2, 0, SJ("　　　　関連付ける項目"));
  Label18 = MakeLabel(this, p, "項目", 8, 144);
  ComboBox3 = MakeCombo(this, p, 8, 160, 158, {});
  Label19 = MakeLabel(this, p, "関連付ける表", 172, 144);
  ComboBox1 = MakeCombo(this, p, 172, 160, 158, {});
  Label20 = MakeLabel(this, p, "関連付ける項目", 336, 144);
  ComboBox2 = MakeCombo(this, p, 336, 160, 161, {});
  Button2 = MakeButton(this, p, "決定", 341, 194);
  Button4 = MakeButton(this, p, "削除", 422, 194);

  // No ModalResult is set here: OKBtnClick sets mrOk only after its checks pass.
  OKBtn = MakeButton(this, this, "OK", 356, 272);
  CancelBtn = MakeButton(this, this, "キャンセル", 438, 272);
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Cancel = true;

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Title = SJ("表のデータファイル名の指定");
  OpenDialog1->Filter = SJ("KelmDB データファイル (*.kvr)|*.kvr");
  OpenDialog1->DefaultExt = "kvr";
  // The file picker opens here; SetTableFolder takes the directory again.
  startDir_ = CurrentDirectory();

  OnShow = [this](TObject* s) { FormShow(s); };
  TabSheet1->OnShow = [this](TObject* s) { TabSheet1Show(s); };
  TabSheet2->OnShow = [this](TObject* s) { TabSheet2Show(s); };
  TabSheet4->OnShow = [this](TObject* s) { TabSheet4Show(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  ColAddBtn->OnClick = [this](TObject* s) { ColAddBtnClick(s); };
  CsvBtn->OnClick = [this](TObject* s) { CsvBtnClick(s); };
  // Delete in any of the three lists removes the same position from ListBox2, which matches
  // because the other two are copies of it.
  for (TListBox* list : {ListBox2, ListBox3, ListBox4})
    list->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { ListBox2KeyDown(s, k, sh); };
  // The two lists share the handler, which keeps their selections equal.
  for (TListBox* list : {ListBox3, ListBox4}) list->OnClick = [this](TObject* s) { ListBox3Click(s); };
  RadioGroup1->OnClick = [this](TObject* s) { RadioGroup1Click(s); };
  // Any change of type or value setting runs TypeCBChange, so the rules tying automatic values to
  // types hold after each one.
  for (TComboBox* combo : {TypeCB, DupCB, DefvalCB, ChgAlwaysCB, NullOnlyCB, AppendCB})
    combo->OnChange = [this](TObject* s) { TypeCBChange(s); };
  ComboBox1->OnChange = [this](TObject* s) { ComboBox1Change(s); };
  StringGrid1->OnClick = [this](TObject* s) { StringGrid1Click(s); };
  Button2->OnClick = [this](TObject* s) { Button2Click(s); };
  Button4->OnClick = [this](TObject* s) { Button4Click(s); };
  for (TComboBox* combo : {Image0CB, Image1CB})
    combo->OnDrawItem = [this](TWinControl* c, int i, TRect r, TOwnerDrawState st) { ImageCBDrawItem(c, i, r, st); };
  ListBox1->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    ListBox1MouseDown(s, b, sh, x, y);
  };
  const TDragOverEvent over = [this](TObject* s, TObject* src, int x, int y, TDragState st, bool& a) {
    ListBox1DragOver(s, src, x, y, st, a);
  };
  // The list and the controls around it share one drag-over handler, which always passes ListBox1
  // as the list.
  for (TControl* target : std::initializer_list<TControl*>{ListBox1, this, TabSheet1, PageControl1, Label7})
    target->OnDragOver = over;
  ListBox1->OnDragDrop = [this](TObject* s, TObject* src, int x, int y) { ListBox1DragDrop(s, src, x, y); };
  OKBtn->OnClick = [this](TObject* s) { OKBtnClick(s); };
}

TEditTableDlg::~TEditTableDlg() { Destroying(); }

void TEditTableDlg::SetImageList(TImageList* list) {
  // A null list leaves the icon combos as they are.
  if (!list) return;
  ImageList = list;
  FillIconCombo(Image0CB, list);
  FillIconCombo(Image1CB, list);
  Image0CB->SetItemIndex(0);
  Image1CB->SetItemIndex(0);
}

// ---- Filling ------------------------------------------------------------------------------------

void TEditTableDlg::SetTableFolder(CRuleFolderTbl* folder, CCapInfoList* columns) {
  Edit1->SetText(folder->TableName);
  Edit2->SetText(folder->DataFile);
  Edit3->SetText(folder->Name);
  // Kept and passed back to IconIndexOf when the definition is read.
  shownClosed_ = folder->ClosedImage;
  shownOpen_ = folder->OpenImage;
  ShowIconIndex(Image0CB, shownClosed_);
  ShowIconIndex(Image1CB, shownOpen_);
  FillOrderList(ListBox1, folder);

  ColumnNames.Clear();
  ColumnTypes.Clear();
  ColumnOptions.Clear();
  ListBox2->Clear();
  OldColumnCount = 0;
  // With no database handle the table's own columns stay empty; the loops below pad types and
  // options to the length of the names.
  if (CDbHandle* handle = folder->GetDbHandle())
    handle->GetColumnInfo(folder->TableName, ColumnNames, &ColumnTypes, &ColumnOptions);
  while (ColumnTypes.Count() < ColumnNames.Count()) ColumnTypes.Add(AnsiString());
  while (ColumnOptions.Count() < ColumnNames.Count()) ColumnOptions.Add(AnsiString());
  // The record-id column stays in ColumnNames but is not listed. The item objects keep the true
  // indices: for names [id, a, b], "a" carries 1 and "b" carries 2.
  for (int i = 0; i < ColumnNames.Count(); ++i)
    if (ColumnNames[i] != REC_ID_COLUMN) ListBox2->Items()->AddObject(ColumnNames[i], reinterpret_cast<void*>(intptr_t{i}));
  // Indices below OldColumnCount are columns the table already has, and their type cannot change
  // (StoreSettingsInto, TypeCBChange).
  OldColumnCount = ColumnNames.Count();

  // Columns of this table that the column info names but the handle did not report are added after
  // the existing ones, with their declared type and options.
  for (int i = 0; columns && i < columns->Count(); ++i) {
    const CCapInfo* info = columns->GetItem(i);
    const AnsiString column = GetFieldPart(info->Name);
    if (GetTablePart(info->Name) != folder->TableName || column == REC_ID_COLUMN || ColumnNames.IndexOf(column) >= 0)
      continue;
    AddColumn(column, FieldTypeName(info->DeclaredType),
              ColOptToText(info->ColumnOptions, info->OptionText1, info->OptionText2));
  }
  RefillColumnLists();
  startDir_ = CurrentDirectory();

  // The tables a relation can target are the sibling table folders, each item's object being its
  // folder, which FillRelationColumns reads.
  ComboBox1->Items()->Clear();
  if (CRuleFolder* parent = folder->Parent)
    for (int i = 0; i < parent->Children.Count(); ++i) {
      CRuleFolder* sibling = parent->Children.Get(i);
      if (sibling != folder && sibling->GetTypeName() == "table")
        ComboBox1->Items()->AddObject(sibling->GetTableName(), sibling);
    }

  // Relations alternate own column and "table.column". Three pairs give a grid of four rows,
  // including the header.
  const int pairs = folder->Relations.Count() / 2;
  // At least one data row is kept, because the grid has a fixed header row. A single blank row
  // counts as no relation (RelationCount), so row 1 is cleared for tables without relations.
  StringGrid1->SetRowCount(std::max(2, pairs + 1));
  for (int c = 0; c < 3; ++c) StringGrid1->SetCells(c, 1, AnsiString());
  for (int i = 0; i < pairs; ++i) {
    const AnsiString& target = folder->Relations[2 * i + 1];
    StringGrid1->SetCells(0, i + 1, folder->Relations[2 * i]);
    StringGrid1->SetCells(1, i + 1, GetTablePart(target));
    StringGrid1->SetCells(2, i + 1, GetFieldPart(target));
  }
  // Selecting the first relation loads it into the three combos.
  if (pairs > 0) {
    StringGrid1->SetRow(1);
    StringGrid1Click(StringGrid1);
  }
}

void TEditTableDlg::FormShow(TObject*) {
  if (NewTable) {
    SetCaption(SJ("表の作成"));
    TabSheet2->SetCaption(SJ("項目の追加"));
    Edit1->SetReadOnly(false);
    ListBox1->SetVisible(false);
    Label7->SetVisible(false);
    CsvBtn->SetVisible(true);
    // The relations of a new table can name any table of the tree.
    if (ComboBox1->Items()->Count() == 0 && ExistingTables)
      for (int i = 0; i < ExistingTables->Count(); ++i)
        ComboBox1->Items()->AddObject((*ExistingTables)[i], ExistingTables->Objects(i));
  } else {
    CsvBtn->SetVisible(false);
  }
  // ListBox3Click with 0 differing from -1 stores nothing (StoreColumnSettings ignores -1) and
  // shows column 0.
  CurrentColumn = -1;
  if (ListBox3->Items()->Count() > 0) {
    ListBox3->SetItemIndex(0);
    ListBox3Click(ListBox3);
    CurrentColumn = ListBox3->ItemIndex();
  }
  TabSheet1Show(TabSheet1);
}

void TEditTableDlg::TabSheet1Show(TObject*) {
  Edit3->SetFocus();
  // Enter adds a column only while the column tab is shown.
  ColAddBtn->Default = false;
}

void TEditTableDlg::TabSheet2Show(TObject*) {
  ColNameEdit->SetFocus();
  ColAddBtn->Default = true;
}

void TEditTableDlg::TabSheet4Show(TObject*) { ListBox4->SetFocus(); }

void TEditTableDlg::Button1Click(TObject*) {
  OpenDialog1->InitialDir = startDir_;
  if (OpenDialog1->Execute()) Edit2->SetText(OpenDialog1->FileName);
}

// ---- Columns ------------------------------------------------------------------------------------

int TEditTableDlg::AddColumn(const AnsiString& name, const AnsiString& type, const AnsiString& options) {
  while (ColumnTypes.Count() < ColumnNames.Count()) ColumnTypes.Add(AnsiString());
  while (ColumnOptions.Count() < ColumnNames.Count()) ColumnOptions.Add(AnsiString());
  // Callers refill the copied lists themselves (RefillColumnLists); the index returned is the
  // column's place in ColumnNames.
  const int index = ColumnNames.Add(name);
  ColumnTypes.Add(type);
  ColumnOptions.Add(options);
  ListBox2->Items()->AddObject(name, reinterpret_cast<void*>(intptr_t{index}));
  return index;
}

void TEditTableDlg::RefillColumnLists() {
  // Each copy gets ListBox2's items with their objects, so a position in any copy resolves through
  // ListIndexOf.
  for (TStrings* items : {ListBox3->Items(), ListBox4->Items(), ComboBox3->Items()}) items->Assign(*ListBox2->Items());
}

// Maps a list position to its ColumnNames index, or -1 when either index is out of range.
int TEditTableDlg::ListIndexOf(int index) {
  if (index < 0 || index >= ListBox2->Items()->Count()) return -1;
  const auto i = static_cast<int>(reinterpret_cast<intptr_t>(ListBox2->Items()->Objects(index)));
  return i >= 0 && i < ColumnNames.Count() ? i : -1;
}

void TEditTableDlg::ShowColumnSettings(int index) {
  // The flag keeps TypeCBChange and RadioGroup1Click from acting on the programmatic changes
  // below. The controls are reset first, so an invalid index shows blank defaults.
  typeChanging_ = true;
  ColNameEdit->SetText(AnsiString());
  ColNameEdit2->SetText(AnsiString());
  TypeCB->SetItemIndex(0);
  RadioGroup1->SetItemIndex(0);
  for (TComboBox* combo : {DupCB, DefvalCB, ChgAlwaysCB, NullOnlyCB, AppendCB}) combo->SetItemIndex(0);
  FixStrEdit->SetText(AnsiString());
  const int i = ListIndexOf(index);
  if (i >= 0) {
    ColNameEdit->SetText(ColumnNames[i]);
    ColNameEdit2->SetText(ColumnNames[i]);
    const int type = TypeIndexOf(i < ColumnTypes.Count() ? ColumnTypes[i] : AnsiString());
    TypeCB->SetItemIndex(type);
    RadioGroup1->SetItemIndex(type);
    uint32_t flags = 0;
    AnsiString fixed, second;
    TextToColOpt(i < ColumnOptions.Count() ? ColumnOptions[i] : AnsiString(), flags, fixed, second);
    // Flags 0x25 show: duplicates refused; value (0x4 >> 1) = 2, the date; 0x20 set, so only when
    // empty.
    DupCB->SetItemIndex(flags & 0x1 ? 1 : 0);
    const int value = static_cast<int>((flags & 0xE) >> 1);
    // The values 5 to 7 have no item and show as none.
    DefvalCB->SetItemIndex(value <= kFixed ? value : kNoValue);
    ChgAlwaysCB->SetItemIndex(flags & 0x10 ? 1 : 0);
    NullOnlyCB->SetItemIndex(flags & 0x20 ? 0 : 1);
    AppendCB->SetItemIndex(flags & 0x40 ? 1 : 0);
    FixStrEdit->SetText(fixed);
  }
  typeChanging_ = false;
}

AnsiString TEditTableDlg::OptionLineFromControls(const AnsiString& keep) {
  uint32_t flags = 0;
  AnsiString fixed, second;
  TextToColOpt(keep, flags, fixed, second);
  // Only the seven shown bits are replaced. For DupCB 1, DefvalCB 4 (fixed) and NullOnlyCB 0, the
  // flags are 0x1 | (4 << 1) | 0x20 = 0x29.
  flags &= ~kShownFlags;
  if (DupCB->ItemIndex() == 1) flags |= 0x1;
  if (DefvalCB->ItemIndex() > 0) flags |= static_cast<uint32_t>(DefvalCB->ItemIndex()) << 1;
  if (ChgAlwaysCB->ItemIndex() == 1) flags |= 0x10;
  if (NullOnlyCB->ItemIndex() == 0) flags |= 0x20;
  if (AppendCB->ItemIndex() == 1) flags |= 0x40;
  return ColOptToText(flags, FixStrEdit->Text(), AnsiString());
}

void TEditTableDlg::StoreSettingsInto(int i) {
  if (i < 0 || i >= ColumnNames.Count()) return;
  while (ColumnTypes.Count() <= i) ColumnTypes.Add(AnsiString());
  while (ColumnOptions.Count() <= i) ColumnOptions.Add(AnsiString());
  // A column the table has keeps its type, whatever the controls show.
  if (i >= OldColumnCount && TypeCB->ItemIndex() >= 0) ColumnTypes.SetString(i, kTypeNames[TypeCB->ItemIndex()]);
  // The options are stored for every column, old or new.
  ColumnOptions.SetString(i, OptionLineFromControls(ColumnOptions[i]));
}

void TEditTableDlg::StoreColumnSettings(int index) {
  // When ColNameEdit no longer shows the listed name (a new name being typed), the controls do not
  // describe that column and nothing is stored.
  if (index < 0 || index >= ListBox2->Items()->Count() || (*ListBox2->Items())[index] != ColNameEdit->Text()) return;
  StoreSettingsInto(ListIndexOf(index));
}

void TEditTableDlg::TypeCBChange(TObject* sender) {
  if (typeChanging_) return;
  typeChanging_ = true;
  // A type chosen for an existing column snaps back to its stored type; only new columns may
  // change type.
  if (sender == TypeCB) {
    const int i = ListIndexOf(CurrentColumn);
    if (i >= 0 && i < OldColumnCount && (*ListBox2->Items())[CurrentColumn] == ColNameEdit->Text())
      TypeCB->SetItemIndex(TypeIndexOf(i < ColumnTypes.Count() ? ColumnTypes[i] : AnsiString()));
  }
  RadioGroup1->SetItemIndex(TypeCB->ItemIndex());
  const int value = DefvalCB->ItemIndex();
  // Keyword refuses an ID number, int refuses dates, and real refuses all three, each falling back
  // to none; string takes every value.
  switch (TypeCB->ItemIndex()) {
    case 1:  // keyword
      if (value == kIdNumber) DefvalCB->SetItemIndex(kNoValue);
      break;
    case 2:  // int
      if (value == kDate || value == kDateTime) DefvalCB->SetItemIndex(kNoValue);
      break;
    case 3:  // real
      if (value == kIdNumber || value == kDate || value == kDateTime) DefvalCB->SetItemIndex(kNoValue);
      break;
    default:
      break;
  }
  // An ID number is set only on creation, only when empty, and by overwriting.
  if (DefvalCB->ItemIndex() == kIdNumber) {
    ChgAlwaysCB->SetItemIndex(0);
    NullOnlyCB->SetItemIndex(0);
    AppendCB->SetItemIndex(0);
  }
  typeChanging_ = false;
}

void TEditTableDlg::RadioGroup1Click(TObject*) {
  if (typeChanging_) return;
  // Hands the choice to TypeCB so that the same rules run.
  TypeCB->SetItemIndex(RadioGroup1->ItemIndex());
  TypeCBChange(TypeCB);
}

void TEditTableDlg::ListBox3Click(TObject* sender) {
  TListBox* from = sender == ListBox4 ? ListBox4 : ListBox3;
  TListBox* other = from == ListBox3 ? ListBox4 : ListBox3;
  const int selected = from->ItemIndex();
  // Keeps both lists on the same column.
  other->SetItemIndex(selected);
  if (selected != CurrentColumn) {
    // The sender is a list, not TypeCB, so only the value rules run. Then the controls are stored
    // into the column shown until now, and the new one is shown.
    TypeCBChange(sender);
    StoreColumnSettings(CurrentColumn);
    ShowColumnSettings(selected);
    CurrentColumn = selected;
    return;
  }
  // Clicking the same column again refreshes only its name and type; the value controls keep any
  // unsaved changes.
  const int i = ListIndexOf(selected);
  if (i < 0) return;
  typeChanging_ = true;
  ColNameEdit->SetText(ColumnNames[i]);
  ColNameEdit2->SetText(ColumnNames[i]);
  const int type = TypeIndexOf(i < ColumnTypes.Count() ? ColumnTypes[i] : AnsiString());
  TypeCB->SetItemIndex(type);
  RadioGroup1->SetItemIndex(type);
  typeChanging_ = false;
}

bool TEditTableDlg::CheckColumnName(AnsiString& name) {
  if (!SettleWord(this, name, "項目名")) return false;
  // ListBox2 does not list the record-id column, so that name is refused separately.
  if (ListBox2->Items()->IndexOf(name) >= 0 || name == REC_ID_COLUMN) {
    ReportError(SJ("項目 %s は、存在します。").c_str(), name.c_str());
    return false;
  }
  return true;
}

void TEditTableDlg::ColAddBtnClick(TObject*) {
  AnsiString name = ColNameEdit->Text();
  if (!CheckColumnName(name)) return;
  const int type = TypeCB->ItemIndex() >= 0 ? TypeCB->ItemIndex() : 0;
  const int i = AddColumn(name, kTypeNames[type], AnsiString());
  RefillColumnLists();
  // The new column takes the type and value settings the controls show now.
  StoreSettingsInto(i);
  // With -1, the next list click stores nothing and simply shows the clicked column.
  CurrentColumn = -1;
  ColNameEdit->SetText(AnsiString());  // the next name is typed afresh, not after this one
}

void TEditTableDlg::CsvBtnClick(TObject*) {
  TStringList cells;
  if (!ReadCsvHeader || !ReadCsvHeader(cells)) return;
  for (int c = 0; c < cells.Count(); ++c) {
    AnsiString name = cells[c];
    // Empty header cells are skipped silently; refused names are reported by CheckColumnName and
    // skipped, and the rest become string columns.
    if (!name.empty() && CheckColumnName(name)) AddColumn(name, "string", AnsiString());
  }
  RefillColumnLists();
}

void TEditTableDlg::ListBox2KeyDown(TObject* sender, uint16_t& key, TShiftState) {
  if (!CanDeleteColumns || (key != VK_DELETE && key != VK_BACK)) return;
  const int selected = static_cast<TListBox*>(sender)->ItemIndex();
  if (selected < 0 || selected >= ListBox2->Items()->Count()) return;
  // Only the list item goes; its ColumnNames entry stays, and GetDefinition, which walks ListBox2,
  // leaves it out.
  ListBox2->Items()->Delete(selected);
  RefillColumnLists();
  CurrentColumn = ListBox2->ItemIndex();
  // Clearing the key stops the list from handling it too.
  key = 0;
}

// ---- Relations ----------------------------------------------------------------------------------

int TEditTableDlg::RelationCount() const {
  // Row 0 is the header: a RowCount of 4 gives 3, and a single blank data row gives 0.
  const int rows = StringGrid1->RowCount() - 1;
  if (rows == 1 && StringGrid1->Cells(0, 1).empty() && StringGrid1->Cells(1, 1).empty() &&
      StringGrid1->Cells(2, 1).empty())
    return 0;
  return rows;
}

void TEditTableDlg::FillRelationColumns() {
  ComboBox2->Items()->Clear();
  // The table typed or chosen in ComboBox1 must be one of its items; otherwise no columns are
  // offered.
  const int i = ComboBox1->Items()->IndexOf(ComboBox1->Text());
  auto* folder = i >= 0 ? static_cast<CRuleFolder*>(ComboBox1->Items()->Objects(i)) : nullptr;
  CCapInfoList* columns = folder ? folder->GetCapInfoList() : nullptr;
  if (!columns) return;
  const AnsiString table = folder->GetTableName();
  for (int k = 0; k < columns->Count(); ++k) {
    const AnsiString& name = columns->GetItem(k)->Name;
    // Names are "table.column"; only this table's columns, record id excluded, are offered.
    if (GetTablePart(name) == table && GetFieldPart(name) != REC_ID_COLUMN) ComboBox2->Items()->Add(GetFieldPart(name));
  }
}

void TEditTableDlg::ComboBox1Change(TObject*) { FillRelationColumns(); }

void TEditTableDlg::StringGrid1Click(TObject*) {
  const int row = StringGrid1->Row();
  if (row < 1 || row > RelationCount()) return;
  // The text is set after the index so that a name missing from a list still shows. ComboBox2 is
  // filled for the row's table before its column is chosen.
  ComboBox3->SetItemIndex(ComboBox3->Items()->IndexOf(StringGrid1->Cells(0, row)));
  ComboBox3->SetText(StringGrid1->Cells(0, row));
  ComboBox1->SetItemIndex(ComboBox1->Items()->IndexOf(StringGrid1->Cells(1, row)));
  ComboBox1->SetText(StringGrid1->Cells(1, row));
  FillRelationColumns();
  ComboBox2->SetItemIndex(ComboBox2->Items()->IndexOf(StringGrid1->Cells(2, row)));
  ComboBox2->SetText(StringGrid1->Cells(2, row));
}

void TEditTableDlg::Button2Click(TObject*) {
  const AnsiString own = ComboBox3->Text(), table = ComboBox1->Text(), column = ComboBox2->Text();
  if (own.empty() || table.empty() || column.empty()) return;
  const int count = RelationCount();
  for (int r = 1; r <= count; ++r) {
    // A row with the same own column and table is updated in place, so each pair of own column and
    // table appears at most once.
    if (StringGrid1->Cells(0, r) == own && StringGrid1->Cells(1, r) == table) {
      StringGrid1->SetCells(2, r, column);
      StringGrid1->SetRow(r);
      return;
    }
  }
  // With no relations the blank row 1 is reused; otherwise the grid grows by a row.
  const int row = count + 1;
  if (row >= StringGrid1->RowCount()) StringGrid1->SetRowCount(row + 1);
  StringGrid1->SetCells(0, row, own);
  StringGrid1->SetCells(1, row, table);
  StringGrid1->SetCells(2, row, column);
  StringGrid1->SetRow(row);
}

void TEditTableDlg::Button4Click(TObject*) {
  const int count = RelationCount();
  const int row = StringGrid1->Row();
  if (count == 0 || row < 1 || row > count) return;
  // Rows below the deleted one move up a row. Shrinking the grid to count rows drops the last one,
  // and a single relation is blanked instead, because the grid keeps one data row.
  for (int r = row; r < count; ++r)
    for (int c = 0; c < 3; ++c) StringGrid1->SetCells(c, r, StringGrid1->Cells(c, r + 1));
  if (count == 1) {
    for (int c = 0; c < 3; ++c) StringGrid1->SetCells(c, 1, AnsiString());
  } else {
    StringGrid1->SetRowCount(count);
  }
}

// ---- Icons and the sub-folder order --------------------------------------------------------------

void TEditTableDlg::ImageCBDrawItem(TWinControl* control, int index, TRect rect, TOwnerDrawState) {
  DrawIconItem(static_cast<TComboBox*>(control), ImageList, index, rect);
}

void TEditTableDlg::ListBox1MouseDown(TObject*, TMouseButton button, TShiftState, int x, int y) {
  OrderListMouseDown(ListBox1, button, x, y);
}

void TEditTableDlg::ListBox1DragOver(TObject* sender, TObject* source, int x, int y, TDragState state, bool& accept) {
  OrderListDragOver(ListBox1, sender, source, x, y, state, LastDragY, accept);
}

void TEditTableDlg::ListBox1DragDrop(TObject* sender, TObject* source, int x, int y) {
  OrderListDragDrop(ListBox1, sender, source, x, y);
}

// ---- Confirming and reading back ----------------------------------------------------------------

void TEditTableDlg::OKBtnClick(TObject*) {
  // The name of an existing table cannot be edited here, so only a new one is checked.
  if (NewTable) {
    AnsiString table = Edit1->Text();
    if (!SettleWord(this, table, "表名")) return;
    Edit1->SetText(table);
    if (ExistingTables && ExistingTables->IndexOf(table) >= 0) {
      ReportError(SJ("表名 %s は、既に存在します。").c_str(), table.c_str());
      return;
    }
  }
  if (Edit2->Text().empty()) {
    ReportError("%s", SJ("ファイル名がありません。").c_str());
    return;
  }
  const AnsiString file = GetDataFileName();
  // A local file that does not exist yet needs at least one column; an existing or remote file
  // passes without any.
  if (!IsRemoteName(file.c_str()) && !FileExists(file) && ListBox2->Items()->Count() == 0) {
    ReportError("%s", SJ("項目がありません。").c_str());
    return;
  }
  SetModalResult(mrOk);
}

AnsiString TEditTableDlg::GetDataFileName() const {
  const AnsiString file = Edit2->Text();
  const size_t slash = file.rfind('/');
  const size_t dot = file.rfind('.');
  // The extension becomes ".kvr": "data/t" gives "data/t.kvr", "t.csv" gives "t.kvr", and "a.b/t"
  // (dot before the slash) gives "a.b/t.kvr".
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash)) return file + ".kvr";
  return file.substr(0, dot) + ".kvr";
}

void TEditTableDlg::GetDefinition(CTableDefinition& definition) {
  // The shown column's unsaved settings are stored first.
  StoreColumnSettings(CurrentColumn);
  definition.TableName = Edit1->Text();
  definition.DataFile = GetDataFileName();
  definition.Name = Edit3->Text();
  definition.ClosedImage = IconIndexOf(Image0CB, shownClosed_);
  definition.OpenImage = IconIndexOf(Image1CB, shownOpen_);
  definition.Relations.Clear();
  // Rows with any empty cell are left out; each kept row adds the own column and then
  // "table.column".
  for (int r = 1; r <= RelationCount(); ++r) {
    if (StringGrid1->Cells(0, r).empty() || StringGrid1->Cells(1, r).empty() || StringGrid1->Cells(2, r).empty())
      continue;
    definition.Relations.Add(StringGrid1->Cells(0, r));
    definition.Relations.Add(StringGrid1->Cells(1, r) + "." + StringGrid1->Cells(2, r));
  }
  // Columns follow the ListBox2 order, which leaves out deleted and record-id columns. An empty
  // type counts as "string", and each name's object is the type code from FieldTypeFromName.
  for (int k = 0; k < ListBox2->Items()->Count(); ++k) {
    const int i = ListIndexOf(k);
    if (i < 0) continue;
    const AnsiString type = i < ColumnTypes.Count() && !ColumnTypes[i].empty() ? ColumnTypes[i] : AnsiString("string");
    definition.Names.AddObject(ColumnNames[i], reinterpret_cast<void*>(static_cast<intptr_t>(FieldTypeFromName(type))));
    definition.Types.Add(type);
    definition.Options.Add(i < ColumnOptions.Count() ? ColumnOptions[i] : AnsiString());
  }
  // The sub-folder order as the user arranged it by dragging in ListBox1.
  definition.ChildOrder.Assign(*ListBox1->Items());
}
