/*
 * Builds the CSV import dialog in code and runs its preview. The constructor lays out the grid
 * above a three-row bottom panel and wires every handler. SetFolder fills the headings and
 * restores the stored choices, and StoreSettings saves them back. A file is loaded by browsing, by
 * pressing Enter in the name, or by changing the filter or code of the file already shown; each
 * path goes through LoadCsvPreview, which gets its reader from CreateCsvReader set up from the
 * dialog's controls, the hidden ones included. GetColumnMap, GetSkipCount and GetRowLimit turn the
 * headings and numbers into what the import reads.
 */
#include "folderdlgs/ReadCsvUnit.h"

#include <algorithm>
#include <memory>

#include "folderdlgs/FolderDialogParts.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/LogForm.h"
#include "query/CsvFile.h"

namespace {

// Creates a control owned by the form, so the form frees it, and places it in parent; the other
// helpers build on this.
template <class T>
T* Put(TForm* form, TWinControl* parent) {
  auto* c = new T(form);
  c->SetParent(parent);
  return c;
}

TLabel* PutLabel(TForm* form, TWinControl* parent, const AnsiString& caption, int left, int top) {
  auto* l = Put<TLabel>(form, parent);
  l->SetCaption(caption);
  l->SetLeft(left);
  l->SetTop(top);
  return l;
}

// A number typed into an edit, stepped by an up-down beside it.
TUpDown* PutNumber(TForm* form, TWinControl* parent, TEdit*& edit, int left, int top, int min, int max, int value) {
  // The edit is 56 wide and the up-down sits directly after it, 17 wide; associating them ties the
  // edit's number to the up-down's position.
  edit = Put<TEdit>(form, parent);
  edit->SetBounds(left, top, 56, 21);
  auto* ud = Put<TUpDown>(form, parent);
  ud->SetBounds(left + 56, top, 17, 21);
  ud->SetMin(min);
  ud->SetMax(max);
  ud->SetPosition(value);
  ud->SetAssociate(edit);
  return ud;
}

// A drop-down list of the items, the first one chosen.
TComboBox* PutChoices(TForm* form, TWinControl* parent, int left, int top, int width,
                      std::initializer_list<AnsiString> items) {
  auto* box = Put<TComboBox>(form, parent);
  // csDropDownList lets the user only pick an entry, so the index always names one of the given
  // items.
  box->Style = csDropDownList;
  box->SetBounds(left, top, width, 21);
  for (const AnsiString& item : items) box->Items()->Add(item);
  box->SetItemIndex(0);
  return box;
}

// The directory part of a path: up to its last "/", which a trail byte never is.
AnsiString DirectoryPart(const AnsiString& path) {
  // Examples: "/data/in.csv" gives "/data", "/in.csv" gives "/" (the root rather than an empty
  // string), and "in.csv" with no slash gives an empty string, which StoreSettings stores as no
  // directory.
  const size_t slash = path.rfind('/');
  if (slash == AnsiString::npos) return AnsiString();
  return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

// ColumnMap is made here and deleted in the destructor; GetColumnMap refills it on each call.
TReadCsvDlg::TReadCsvDlg(TComponent* owner) : TForm(owner), ColumnMap(new TStringList) {
  SetCaption(SJ("CSV 取込"));
  SetPosition(poOwnerFormCenter);
  Constraints.MinWidth = 620;
  Constraints.MinHeight = 300;
  SetClientWidth(620);
  SetClientHeight(300);

  // The panel's 89 pixels are kFilterRowTop (64) plus the 25 of the filter row, which FormShow can
  // take off.
  Panel1 = Put<TPanel>(this, this);
  Panel1->SetAlign(alBottom);
  Panel1->SetBevelOuter(bvNone);
  Panel1->SetHeight(89);

  StringGrid1 = Put<TStringGrid>(this, this);
  StringGrid1->SetAlign(alClient);
  // Row 0 is the fixed heading row; SetFolder sets the columns to the table's and LoadCsvPreview
  // sets the rows to the records read. goColMoving lets headings be dragged, and
  // StringGrid1ColumnMoved turns that into a heading-only move.
  StringGrid1->SetColCount(2);
  StringGrid1->SetRowCount(2);
  StringGrid1->SetFixedCols(0);
  StringGrid1->SetFixedRows(1);
  StringGrid1->SetDefaultRowHeight(20);
  StringGrid1->SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect | goColSizing |
                          goColMoving);
  StringGrid1->TabStop = true;

  // Three rows: the file, the records to import with the buttons, and the filter, which is taken
  // off as a whole when no filter is offered.
  Label3 = PutLabel(this, Panel1, SJ("ファイル名"), 8, 12);
  Edit3 = Put<TEdit>(this, Panel1);
  Edit3->SetBounds(72, 8, 449, 21);
  Edit3->SetAnchors(akLeft | akTop | akRight);
  Button1 = Put<TButton>(this, Panel1);
  Button1->SetCaption(SJ("参照"));
  Button1->SetBounds(529, 6, 75, 25);
  Button1->SetAnchors(akTop | akRight);

  Label1 = PutLabel(this, Panel1, SJ("開始行"), 8, 40);
  // The start row counts from 1 and GetSkipCount subtracts one; the record count may be -1,
  // meaning all records, and starts there.
  UpDown1 = PutNumber(this, Panel1, Edit1, 72, 36, 1, 32767, 1);
  Label2 = PutLabel(this, Panel1, SJ("取込行数"), 168, 40);
  UpDown2 = PutNumber(this, Panel1, Edit2, 232, 36, -1, 32767, -1);
  OKBtn = Put<TButton>(this, Panel1);
  OKBtn->SetCaption(SJ("開始"));
  // Both buttons end the modal run through their ModalResult; Cancel also answers Escape.
  OKBtn->ModalResult = mrOk;
  OKBtn->SetBounds(448, 34, 75, 25);
  OKBtn->SetAnchors(akTop | akRight);
  CancelBtn = Put<TButton>(this, Panel1);
  CancelBtn->SetCaption(SJ("キャンセル"));
  CancelBtn->ModalResult = mrCancel;
  CancelBtn->Cancel = true;
  CancelBtn->SetBounds(529, 34, 75, 25);
  CancelBtn->SetAnchors(akTop | akRight);

  Label7 = PutLabel(this, Panel1, SJ("フィルタ"), 8, kFilterRowTop + 4);
  ComboBox2 = PutChoices(this, Panel1, 72, kFilterRowTop, 177,
                         {SJ("なし"), SJ("sendmail ログ"), SJ("apache アクセス・ログ")});
  // In the order of CCsvFile::TextCode's values.
  Label8 = PutLabel(this, Panel1, SJ("文字コード"), 264, kFilterRowTop + 4);
  ComboBox3 = PutChoices(this, Panel1, 328, kFilterRowTop, 89, {SJ("自動判定"), "Shift_JIS", "UTF-8"});
  Label9 = PutLabel(this, Panel1, AnsiString(), 425, kFilterRowTop + 4);

  // The reader's other settings: never shown, so every import takes these values.
  Label4 = PutLabel(this, Panel1, SJ("区切り文字"), 264, kFilterRowTop + 4);
  // These share the filter row's places with ComboBox3 and Label9 but are hidden below, so
  // CreateCsvReader always reads their starting values: comma, CCsvFile::kImportQuotePairs and one
  // line per record.
  ComboBox1 = PutChoices(this, Panel1, 328, kFilterRowTop, 65, {SJ("カンマ"), SJ("タブ"), SJ("空白")});
  Label5 = PutLabel(this, Panel1, SJ("文字列指示文字組"), 400, kFilterRowTop + 4);
  Edit4 = Put<TEdit>(this, Panel1);
  Edit4->SetBounds(500, kFilterRowTop, 41, 21);
  Edit4->SetText(CCsvFile::kImportQuotePairs);
  Label6 = PutLabel(this, Panel1, SJ("単位行数"), 400, kFilterRowTop + 4);
  UpDown3 = PutNumber(this, Panel1, Edit5, 460, kFilterRowTop, 1, 100, 1);
  for (TControl* c : std::initializer_list<TControl*>{Label4, ComboBox1, Label5, Edit4, Label6, Edit5, UpDown3})
    c->SetVisible(false);

  OpenDialog1 = new TOpenDialog(this);
  OpenDialog1->Filter = SJ("CSVファイル (*.csv)|*.csv|すべてのファイル (*.*)|*.*");
  // ofFileMustExist keeps the dialog from returning a name that does not exist; ofNoChangeDir
  // leaves the current directory as it was after browsing.
  OpenDialog1->Options = ofHideReadOnly | ofNoChangeDir | ofFileMustExist | ofEnableSizing;

  ActionList1 = new TActionList(this);
  SkipCol = new TAction(this);
  SkipCol->SetCaption(SJ("読み飛ばし"));
  SkipCol->SetActionList(ActionList1);
  StartRow = new TAction(this);
  StartRow->SetCaption(SJ("開始行"));
  StartRow->SetActionList(ActionList1);
  PopupMenu1 = new TPopupMenu(this);
  // Both actions go in the grid's popup menu; StringGrid1ContextPopup enables the one that fits
  // the cell under the mouse.
  for (TAction* action : {SkipCol, StartRow}) {
    auto* item = new TMenuItem(PopupMenu1);
    item->SetAction(action);
    PopupMenu1->Items()->Add(item);
  }
  StringGrid1->SetPopupMenu(PopupMenu1);

  // Tab order: the file first, then the numbers, the filter and the buttons.
  int order = 0;
  for (TWinControl* c :
       std::initializer_list<TWinControl*>{Edit3, Button1, Edit1, Edit2, ComboBox2, ComboBox3, OKBtn, CancelBtn}) {
    c->SetTabOrder(order++);
    c->TabStop = true;
  }

  OnShow = [this](TObject* s) { FormShow(s); };
  Button1->OnClick = [this](TObject* s) { Button1Click(s); };
  Edit3->OnKeyPress = [this](TObject* s, char& key) { Edit3KeyPress(s, key); };
  ComboBox2->OnChange = [this](TObject* s) { ComboBox2Change(s); };
  ComboBox3->OnChange = [this](TObject* s) { ComboBox3Change(s); };
  StringGrid1->OnColumnMoved = [this](TObject* s, int from, int to) { StringGrid1ColumnMoved(s, from, to); };
  StringGrid1->OnContextPopup = [this](TObject* s, TPoint p, bool& handled) { StringGrid1ContextPopup(s, p, handled); };
  SkipCol->OnExecute = [this](TObject* s) { SkipColExecute(s); };
  StartRow->OnExecute = [this](TObject* s) { StartRowExecute(s); };
}

TReadCsvDlg::~TReadCsvDlg() {
  Destroying();
  // ColumnMap is not a component of the form, so it is deleted here by hand.
  delete ColumnMap;
}

// ---- Settings ----------------------------------------------------------------------------------

void TReadCsvDlg::SetFolder(CRuleFolder* folder) {
  // SettingsFolder is kept even when null, and a null folder changes nothing else: the grid keeps
  // its two starting columns.
  SettingsFolder = folder;
  if (!folder) return;
  // Holding the right Shift key here forgets the stored import directory, so the open dialog
  // starts in the current directory.
  if (GetKeyState(VK_RSHIFT) < 0) folder->SetImportDir(AnsiString());
  TableName = folder->GetTableName();

  int n = 0;
  if (CCapInfoList* columns = folder->MakeDefaultCapInfoList()) {
    for (int i = 0; i < columns->Count(); ++i) {
      CCapInfo* column = columns->GetItem(i);
      // Only columns of the folder's own table become headings, and its record id column never
      // does.
      if (GetTablePart(column->Name) != TableName || GetFieldPart(column->Name) == REC_ID_COLUMN) continue;
      // Column n is made to exist before it is written; the count only grows here, and
      // SetColCount(n) below cuts what is left over, e.g. a one-column table ends with one grid
      // column, not the constructor's two.
      StringGrid1->SetColCount(std::max(StringGrid1->ColCount(), n + 1));
      StringGrid1->SetCells(n, 0, column->Caption);
      // The heading's object is the display column; GetColumnMap and SkipColExecute read it back.
      StringGrid1->SetObjects(n, 0, column);
      StringGrid1->SetColWidths(n, column->Width);
      ++n;
    }
  }
  StringGrid1->SetColCount(n);

  OpenDialog1->InitialDir = folder->GetImportDir();  // empty: the current directory
  SetClientWidth(CancelBtn->Left() + CancelBtn->Width() + 16);
  SetClientHeight(CancelBtn->Top() + CancelBtn->Height() + 10);

  // Without FiltersOffered the stored filter and code are not read, and both boxes keep their
  // first entry.
  if (FiltersOffered) {
    const int filter = folder->GetImportFilter();
    // A stored filter outside the three entries falls back to 0, plain CSV: e.g. 5 gives 0, 2
    // gives the access log.
    ComboBox2->SetItemIndex(filter >= 0 && filter < ComboBox2->Items()->Count() ? filter : 0);
    // A log format makes the open dialog start on its second filter, all files, since logs are not
    // *.csv.
    if (ComboBox2->ItemIndex() != 0) OpenDialog1->FilterIndex = 2;
    ComboBox3->SetItemIndex(folder->GetImportCode());
  }
  while (ComboBox2->Items()->Count() > 3) ComboBox2->Items()->Delete(ComboBox2->Items()->Count() - 1);
}

void TReadCsvDlg::StoreSettings(CRuleFolder* folder) {
  if (!folder) return;
  folder->SetImportFilter(ComboBox2->ItemIndex());
  folder->SetImportCode(ComboBox3->ItemIndex());
  // The directory is taken from the typed name, so a name without a slash stores an empty
  // directory; right Shift held at this moment stores an empty one too.
  folder->SetImportDir(GetKeyState(VK_RSHIFT) < 0 ? AnsiString() : DirectoryPart(Edit3->Text()));
}

// UpDown1 counts from 1, so start row 1 skips 0 records and start row 5 skips 4.
int TReadCsvDlg::GetSkipCount() { return UpDown1->Position() - 1; }

int TReadCsvDlg::GetRowLimit() { return UpDown2->Position(); }

TStrings* TReadCsvDlg::GetColumnMap() {
  // Rebuilt each call: headings A over column 0, none over 1 and B over 2 give A→0 and B→2, and
  // the grid order makes the field indexes increase.
  ColumnMap->Clear();
  for (int i = 0; i < StringGrid1->ColCount(); ++i)
    if (auto* column = static_cast<CCapInfo*>(StringGrid1->Objects(i, 0)))
      ColumnMap->AddObject(GetFieldPart(column->Name), reinterpret_cast<void*>(intptr_t(i)));
  return ColumnMap;
}

// ---- Handlers ----------------------------------------------------------------------------------

void TReadCsvDlg::FormShow(TObject*) {
  Edit3->SetFocus();  // the file name: what the user types first goes there
  if (ItemCreation) SetCaption(SJ("CSV 項目作成"));
  if (!FiltersOffered) {
    // Panel1 is bottom-aligned, so taking height off it drops its lowest part, the filter row: 89
    // − 64 = 25 pixels, also taken off the dialog.
    const int lost = Panel1->Height() - kFilterRowTop;
    Panel1->SetHeight(Panel1->Height() - lost);
    SetClientHeight(Height() - lost);
  }
}

void TReadCsvDlg::Button1Click(TObject*) {
  // A cancelled open dialog changes nothing; a chosen file is previewed at once.
  if (!OpenDialog1->Execute()) return;
  Edit3->SetText(OpenDialog1->FileName);
  LoadCsvPreview(this);
}

void TReadCsvDlg::Edit3KeyPress(TObject*, char& key) {
  // Only Enter loads the typed name; setting key to 0 keeps the edit from handling that Enter any
  // further.
  if (key != '\r') return;
  key = 0;
  LoadCsvPreview(this);
}

// The preview shows the file read the new way at once, for the filter as for the code: the
// choice is made by looking at it, and the import reads the file so.
void TReadCsvDlg::ComboBox2Change(TObject*) {
  // As in SetFolder, a log format switches the open dialog to all files.
  if (ComboBox2->ItemIndex() != 0) OpenDialog1->FilterIndex = 2;
  ReloadPreview();
}

void TReadCsvDlg::ComboBox3Change(TObject*) { ReloadPreview(); }

void TReadCsvDlg::ReloadPreview() {
  // The name must match the previewed one exactly, so a new name typed without Enter is not loaded
  // by a filter or code change.
  if (!PreviewFile.empty() && PreviewFile == Edit3->Text()) LoadCsvPreview(this);
}

void TReadCsvDlg::StringGrid1ColumnMoved(TObject*, int from, int to) {
  // The grid moved the whole column; the data go back, so only the heading has moved.
  const int step = from > to ? 1 : -1;
  for (int row = StringGrid1->RowCount() - 1; row >= 1; --row)
    for (int c = to; c != from; c += step) {
      const AnsiString text = StringGrid1->Cells(c, row);
      StringGrid1->SetCells(c, row, StringGrid1->Cells(c + step, row));
      StringGrid1->SetCells(c + step, row, text);
    }
}

void TReadCsvDlg::StringGrid1ContextPopup(TObject*, TPoint mousePos, bool&) {
  int col = -1, row = -1;
  // Outside any cell MouseToCell gives -1, which disables both actions and leaves the selection as
  // it was.
  StringGrid1->MouseToCell(mousePos.x, mousePos.y, col, row);
  SkipCol->SetEnabled(col >= 0 && row == 0);
  StartRow->SetEnabled(col >= 0 && row > 0);
  if (col < 0) return;
  // A heading selects the whole data column under it and a data cell selects only itself, so the
  // actions read the clicked cell from Selection.
  if (row == 0)
    StringGrid1->SetSelection({col, 1, col, StringGrid1->RowCount() - 1});
  else
    StringGrid1->SetSelection({col, row, col, row});
}

void TReadCsvDlg::SkipColExecute(TObject*) {
  // The heading and its object are cleared in place, so the file column under it is not imported.
  // If there was a display column, its heading moves to a new last grid column with no data: e.g.
  // skipping column 1 of 4 puts the heading in column 4, and GetColumnMap maps it to field 4. An
  // empty heading just stays empty.
  const int col = StringGrid1->Selection().Left;
  auto* column = static_cast<CCapInfo*>(StringGrid1->Objects(col, 0));
  const AnsiString heading = StringGrid1->Cells(col, 0);
  StringGrid1->SetCells(col, 0, AnsiString());
  StringGrid1->SetObjects(col, 0, nullptr);
  if (!column) return;
  const int last = StringGrid1->ColCount();
  StringGrid1->SetColCount(last + 1);
  StringGrid1->SetCells(last, 0, heading);
  StringGrid1->SetObjects(last, 0, column);
  StringGrid1->SetColWidths(last, column->Width);
}

// With records from row 1, the selected row is the record's number: row 3 starts at the third
// record, so the import skips 2.
void TReadCsvDlg::StartRowExecute(TObject*) { UpDown1->SetPosition(StringGrid1->Selection().Top); }

// ---- The reader and the preview ----------------------------------------------------------------

CCsvFile* CreateCsvReader(TReadCsvDlg* dialog) {
  // The reader stays in a unique_ptr until it is set up, so a file that fails to open frees it and
  // gives nullptr.
  auto reader = std::make_unique<CCsvFile>();
  if (!reader->Open(dialog->Edit3->Text(), "rb")) return nullptr;
  // Separator index 0 is a comma, 1 is a tab, and anything else is a space.
  switch (dialog->ComboBox1->ItemIndex()) {
    case 0: reader->Separator = ','; break;
    case 1: reader->Separator = '\t'; break;
    default: reader->Separator = ' '; break;
  }
  // An empty quote-pairs edit leaves the reader's own QuotePairs.
  if (!dialog->Edit4->Text().empty()) reader->QuotePairs = dialog->Edit4->Text();
  reader->RowsPerRecord = dialog->UpDown3->Position();
  // The format is applied only where the filter row is offered; otherwise the reader keeps its
  // own.
  if (dialog->FiltersOffered) reader->FileFormat = dialog->ComboBox2->ItemIndex();
  // No code chosen (-1) reads as 0, the first entry, 自動判定.
  reader->TextCode = std::max(dialog->ComboBox3->ItemIndex(), 0);
  return reader.release();
}

void LoadCsvPreview(TReadCsvDlg* dialog) {
  std::unique_ptr<CCsvFile> reader(CreateCsvReader(dialog));
  // A file that does not open is reported, and both the grid and PreviewFile keep what the earlier
  // preview left.
  if (!reader) {
    ReportError(SJ("ファイル %s がありません。").c_str(), dialog->Edit3->Text().c_str());
    return;
  }
  dialog->PreviewFile = dialog->Edit3->Text();
  // Shown as a file without records: what the import would refuse as a whole.
  const bool text = !reader->NotText();
  TStringGrid* grid = dialog->StringGrid1;
  // A line of millions of fields would take as many columns.
  reader->FieldLimit = std::max(TReadCsvDlg::kPreviewFields, grid->ColCount());
  // In item-creation mode rows 0 to 21 take the first 22 records, with row 0 as headings;
  // otherwise rows 1 to 20 take the first 20 under the table's headings.
  const int last = dialog->ItemCreation ? TReadCsvDlg::kPreviewRecords + 1 : TReadCsvDlg::kPreviewRecords;
  const int first = dialog->ItemCreation ? 0 : 1;
  grid->SetRowCount(last + 1);
  // A file without records left the heading row alone, and with it no fixed row.
  grid->SetFixedRows(1);
  HourGlass wait;
  TStringList fields;
  for (int row = first; row <= last; ++row) {
    fields.Clear();
    if (!text || !reader->ReadRecord(&fields)) {
      // Rows end after the last record read: 7 records give 8 rows, the heading plus 7. In
      // item-creation mode a single record keeps 2 rows, an empty row under it, and no record
      // leaves 0.
      grid->SetRowCount(dialog->ItemCreation && row == 1 ? 2 : row);
      break;
    }
    // A longer record widens the grid, and later rows fill the new columns too.
    if (fields.Count() > grid->ColCount()) grid->SetColCount(fields.Count());
    // What an earlier file left in the row goes, so no column shows another file's data.
    for (int c = 0; c < grid->ColCount(); ++c) {
      grid->SetCells(c, row, c < fields.Count() ? fields[c] : AnsiString());
      // In item-creation mode row 0 holds the file's own names, so no heading keeps a display
      // column and nothing is assigned.
      if (row == 0) grid->SetObjects(c, row, nullptr);
    }
  }
  // A file that is not text ends here, after its rows are cut back; the code label says so instead
  // of naming a code.
  if (!text) {
    dialog->Label9->SetCaption(SJ("テキストではありません"));
    ReportError("%s", Format(SJ("ファイル %s はテキストファイルではありません。").c_str(), reader->FileName().c_str()).c_str());
    return;
  }
  dialog->Label9->SetCaption(reader->ReadsUtf8() ? SJ("UTF-8 として読みます") : SJ("Shift_JIS として読みます"));
  // Both kinds of replaced characters go into one message, one line each, shown after the preview
  // is complete.
  AnsiString replaced;
  if (reader->Unconverted() > 0)
    replaced += Format(SJ("UTF-8 のファイルの %lld 文字は Shift_JIS にないため「?」にしました。").c_str(),
                       static_cast<long long>(reader->Unconverted()));
  if (reader->StrayBytes() > 0)
    replaced += (replaced.empty() ? "" : "\n") +
                Format(SJ("%s として正しくない %lld バイトを「?」にしました。").c_str(),
                       reader->ReadsUtf8() ? "UTF-8" : "Shift_JIS", static_cast<long long>(reader->StrayBytes()));
  if (!replaced.empty()) CvMessageBox(replaced, SJ("確認"), 0, nullptr);
}
