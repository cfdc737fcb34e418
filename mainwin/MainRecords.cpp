// The record commands of the list: editing and adding records, the card window's write-backs,
// importing into the selected folder, deleting the marked records and freezing list columns or
// rows. Every write goes through the listed folder's node while its update lock is held.
#include <algorithm>
#include <cstdint>

#include "folders/DbFolder.h"
#include "folders/RuleFolder.h"
#include "foundation/CapInfo.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/LogForm.h"
#include "foundation/StringsList.h"
#include "mainwin/MainForm.h"
#include "platform/SysUtils.h"
#include "query/CondText.h"
#include "query/RecBatch.h"
#include "views/CardUnit.h"
#include "views/EditForm.h"

namespace {

// The tree node's Data holds the folder it shows; a null node gives a null folder, which every
// command below treats as nothing to do.
CDbFolder* FolderOf(TTreeNode* node) { return node ? static_cast<CDbFolder*>(node->Data) : nullptr; }

// Gives an empty name when the folder or its Folder is null, so no column's table part can match
// it in CollectChanges.
AnsiString TableOf(CDbFolder* folder) { return folder && folder->Folder ? folder->Folder->GetTableName() : AnsiString(); }

// The lock of a folder for the life of the scope.
class FolderLock {
 public:
  // The folder must not be null. Lock is tried once, and Unlock runs only when that try succeeded,
  // so a failed lock is never released by this scope.
  explicit FolderLock(CDbFolder* folder) : folder_(folder), held_(folder->Lock()) {}
  ~FolderLock() {
    if (held_) folder_->Unlock();
  }
  // Copies are barred so that one taken lock cannot be released twice.
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool Held() const { return held_; }

 private:
  CDbFolder* folder_;
  bool held_;
};

}  // namespace

// ---- Texts and rows ------------------------------------------------------------------------------

void SelectedRowIndexes(TStringGridEx* grid, TList* out) {
  // Row 0 is the heading row, so grid row r stands for record index r - 1; for example, selected
  // rows 2 and 5 add 1 and 4, stored as pointer-sized integers.
  for (int r = 1; r < grid->RowCount(); ++r)
    if (grid->GetRowSelects(r)) out->Add(reinterpret_cast<void*>(intptr_t(r - 1)));
}

// A bare LF becomes CRLF and an LF already after a CR is kept as is, so "a\nb\r\nc" becomes
// "a\r\nb\r\nc".
AnsiString LfToCrLf(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// A CR is dropped when an LF follows it or when it ends the text; a lone CR elsewhere is kept. For
// example, "a\r\nb\r" becomes "a\nb".
AnsiString CrLfToLf(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    out += text[i];
  }
  return out;
}

// ---- Writing one row -----------------------------------------------------------------------------

void CollectChanges(const std::vector<EditedCell>& cells, const TStrings* base, const AnsiString& table,
                    bool anyColumn, CCapInfoList& columns, TStringList& values) {
  for (const EditedCell& cell : cells) {
    CCapInfo* column = cell.column;
    // anyColumn is true only when adding, so a new record may fill columns that editing leaves
    // read-only.
    if (!column || (!anyColumn && !column->Editable)) continue;
    // Only the columns of the folder's own table are written, and the record id column is never
    // written as a changed value.
    if (GetTablePart(column->Name) != table || GetFieldPart(column->Name) == REC_ID_COLUMN) continue;
    const int at = column->Position;
    // The old value is read at the column's Position in the row; with no base row, or a position
    // outside it, the old value is empty, so empty cells of a new record are skipped.
    const AnsiString& old = base && at >= 0 && at < base->Count() ? (*base)[at] : AnsiString();
    // Sheet texts carry CRLF; they are turned back to LF before comparing, so an untouched
    // multi-line cell is not taken as a change.
    const AnsiString text = CrLfToLf(cell.text);
    if (text == old) continue;
    columns.Add(column);
    values.Add(text);
  }
}

// Returns 0 when no cell differs, 1 when the record was written and -1 when the write failed or
// the record cannot be named. A null base inserts a new record, and any other base updates that
// row's record.
int WriteEditedRow(CDbFolder* folder, CCapInfoList* listColumns, const TStrings* base,
                   const std::vector<EditedCell>& cells) {
  const AnsiString table = TableOf(folder);
  CCapInfoList changed;
  // The list borrows columns owned by listColumns, so it must not free them; they are emptied
  // through the base TList before it goes.
  changed.OwnsItems = false;
  TStringList values;
  CollectChanges(cells, base, table, base == nullptr, changed, values);
  int result = 1;
  if (changed.Count() == 0) {
    result = 0;
  } else if (!base) {
    result = folder->InsertRecord(&changed, values) ? 1 : -1;
  } else {
    // The record id column goes last with the row's own id value, to name the record to update; a
    // list without that column, or a row too short to hold it, fails the row.
    const int k = IndexOfRecIdColumn(listColumns, table);
    if (k < 0 || k >= base->Count()) {
      result = -1;
    } else {
      changed.Add(listColumns->GetItem(k));
      values.Add((*base)[k]);
      result = folder->UpdateRecord(&changed, values) ? 1 : -1;
    }
  }
  changed.TList::Clear();
  return result;
}

AnsiString WriteSheetRows(TStringGrid* sheet, CDbFolder* folder, CCapInfoList* columns, CStringsList* rows,
                          bool adding, std::vector<int>& failed) {
  // The rows go to the tables in runs of a batch each. A run that could not be written stops the
  // save, as the other bulk commands stop: its rows and the rows after it stay in the sheet, and a
  // file that cannot be held is not waited for again row after row.
  CRecBatch batch;
  // The sheet rows written in the run still open, which fail together if that run is lost.
  std::vector<int> inRun;
  AnsiString lost;
  // On a lost run the message is kept and the run's rows join the failed ones. Any end other than
  // kGoing closes the run, and the result is false only for kLost.
  const auto stood = [&](CRecBatch::RunEnd end) {
    if (end == CRecBatch::kLost) {
      lost = batch.LostMessage();
      failed.insert(failed.end(), inRun.begin(), inRun.end());
    }
    if (end != CRecBatch::kGoing) inRun.clear();
    return end != CRecBatch::kLost;
  };
  const AnsiString table = TableOf(folder);
  for (int r = 1; r < sheet->RowCount(); ++r) {
    // Column 0 holds the record index plus one, so a row naming no record reads as -1, a new
    // record. Such rows are written only when adding, and indexes outside the rows are skipped.
    const auto index = reinterpret_cast<intptr_t>(sheet->Objects(0, r)) - 1;
    if (index < -1 || index >= rows->Count() || (index < 0 && !adding)) continue;
    std::vector<EditedCell> cells;
    for (int c = 1; c < sheet->ColCount(); ++c) {
      // A heading cell holds the column's Position, or -1 for a list column without column info;
      // only positions within the column list give cells.
      const auto at = reinterpret_cast<intptr_t>(sheet->Objects(c, 0));
      if (at >= 0 && at < columns->Count()) cells.push_back({columns->GetItem(int(at)), sheet->Cells(c, r)});
    }
    const TStrings* base = index < 0 ? nullptr : rows->Row(int(index));
    // Once a run is lost no further row is tried, and a row is kept as failed only when it holds a
    // change.
    if (!lost.empty()) {
      // Not tried: kept with the others when it would write anything.
      CCapInfoList changed;
      changed.OwnsItems = false;
      TStringList values;
      CollectChanges(cells, base, table, base == nullptr, changed, values);
      if (changed.Count() > 0) failed.push_back(r);
      changed.TList::Clear();
      continue;
    }
    // A result of 0 wrote nothing, so that row is neither failed nor part of the run.
    const int written = WriteEditedRow(folder, columns, base, cells);
    if (written < 0) failed.push_back(r);
    else if (written > 0) inRun.push_back(r);
    // When a run closed inside this row's write, the rows before it are done and only this row, if
    // it was written, starts the next run.
    if (batch.EndedInRow()) {
      // A run ended while this row was written: the rows before it stand.
      const bool current = !inRun.empty() && inRun.back() == r;
      inRun.clear();
      if (current) inRun.push_back(r);
    }
    stood(batch.Row());
  }
  // Closing the last run can still lose it, and its rows then join the failed ones too.
  stood(batch.EndRun());
  // Ascending order lets KeepSheetRows move rows upward without overwriting one it still needs,
  // and lists the rows in order in the message.
  std::sort(failed.begin(), failed.end());
  return lost;
}

namespace {

// The number of blank rows offered for new records after any rows that were selected.
constexpr int kNewRecordRows = 50;

TAlignment AlignmentOf(const CCapInfo* column) {
  // Alignment 1 centres a column, 2 right-justifies it, and any other value keeps it
  // left-justified.
  return column->Alignment == 1 ? taCenter : column->Alignment == 2 ? taRightJustify : taLeftJustify;
}

void SetSheetColumn(TStringGridEx* sheet, int c, const AnsiString& heading, const CCapInfo* column, bool canEdit) {
  sheet->SetCells(c, 0, heading);
  // The heading cell's object keeps the column's Position; FillEditSheet and WriteSheetRows read
  // each cell's value at that position.
  sheet->SetObjects(c, 0, reinterpret_cast<void*>(intptr_t(column->Position)));
  sheet->SetColWidths(c, column->Width);
  TGridColumn* look = sheet->GridColumns()->Items(c);
  look->SetAlignment(AlignmentOf(column));
  look->CanEdit = canEdit;
  look->MultiLine = true;
}

}  // namespace

// When adding, the sheet shows every Shown column in list order; when editing, it shows the list
// grid's columns as its heading objects give them. Sheet column c shows entry c - 1, and column 0
// is a fixed column carrying the record index plus one.
void FillEditSheet(TStringGridEx* sheet, TStringGridEx* list, CCapInfoList* columns, CStringsList* rows, bool adding) {
  std::vector<const CCapInfo*> shown;
  if (adding) {
    for (int i = 0; i < columns->Count(); ++i)
      if (columns->GetItem(i)->Shown) shown.push_back(columns->GetItem(i));
  } else {
    for (int c = 0; c < list->ColCount(); ++c) shown.push_back(static_cast<const CCapInfo*>(list->Objects(c, 0)));
  }
  sheet->SetColCount(int(shown.size()) + 1);
  // The sheet starts with a heading and one blank row naming no record, so it stays usable even
  // when no list row is selected.
  sheet->SetRowCount(2);
  sheet->SetFixedCols(1);
  sheet->SetFixedRows(1);
  for (int c = 0; c < sheet->ColCount(); ++c) {
    sheet->SetCells(c, 1, AnsiString());
    sheet->SetObjects(c, 1, nullptr);  // a row that names no record
  }
  for (size_t k = 0; k < shown.size(); ++k) {
    const int c = int(k) + 1;
    // A list column without column info gets position -1, so its cells stay empty and are never
    // written.
    if (!shown[k]) {
      sheet->SetObjects(c, 0, reinterpret_cast<void*>(intptr_t(-1)));
      continue;
    }
    // Adding lets every column be typed into, while editing allows only the Editable ones.
    SetSheetColumn(sheet, c, adding ? ShownCaption(shown[k]) : list->Cells(c - 1, 0), shown[k],
                   adding || shown[k]->Editable);
  }
  int r = 1;
  for (int g = 1; g < list->RowCount(); ++g) {
    if (!list->GetRowSelects(g)) continue;
    const int index = GridRowIndex(list, g);
    // Grid rows whose record index lies outside the rows are left out of the sheet.
    if (index < 0 || index >= rows->Count()) continue;
    const TStrings* row = rows->Row(index);
    // The first selected record reuses the blank row 1; each later one grows the sheet by a row.
    sheet->SetRowCount(r + 1);
    sheet->SetObjects(0, r, reinterpret_cast<void*>(intptr_t(index + 1)));
    for (int c = 1; c < sheet->ColCount(); ++c) {
      const auto at = reinterpret_cast<intptr_t>(sheet->Objects(c, 0));
      // Values are shown with CRLF line breaks, as the multi-line cells hold them.
      sheet->SetCells(c, r, at >= 0 && at < row->Count() ? LfToCrLf((*row)[int(at)]) : AnsiString());
    }
    sheet->AdjustRowHeight(r++);
  }
  if (!adding) return;
  // For example, with three records selected r is 4, the sheet gets 54 rows, and rows 4 to 53 are
  // blank, each naming no record.
  sheet->SetRowCount(r + kNewRecordRows);
  for (; r < sheet->RowCount(); ++r) {
    sheet->SetObjects(0, r, nullptr);
    for (int c = 1; c < sheet->ColCount(); ++c) sheet->SetCells(c, r, AnsiString());
  }
}

// Moves the kept rows, given by sheet row number in ascending order, up under the heading with
// their objects and heights, and drops the rest. For example, kept rows 2 and 5 of six become rows
// 1 and 2, leaving three rows.
void KeepSheetRows(TStringGrid* sheet, const std::vector<int>& kept) {
  int to = 1;
  for (const int from : kept) {
    // Numbers outside the sheet's data rows are ignored.
    if (from < 1 || from >= sheet->RowCount()) continue;
    if (from != to) {
      for (int c = 0; c < sheet->ColCount(); ++c) {
        sheet->SetCells(c, to, sheet->Cells(c, from));
        sheet->SetObjects(c, to, sheet->Objects(c, from));
      }
      sheet->SetRowHeights(to, sheet->RowHeights(from));
    }
    ++to;
  }
  // At least the heading and one row remain; when no row was kept, row 1 is blanked to a row
  // naming no record.
  sheet->SetRowCount(std::max(to, 2));
  if (to == 1)
    for (int c = 0; c < sheet->ColCount(); ++c) {
      sheet->SetCells(c, 1, AnsiString());
      sheet->SetObjects(c, 1, nullptr);
    }
}

AnsiString WriteErrorText(const std::vector<int>& failed, const AnsiString& lost) {
  AnsiString rows;
  // The sheet row numbers are joined with ", ", for example "3, 7".
  for (const int r : failed) rows += (rows.empty() ? "" : ", ") + IntToStr(r);
  // The lost run's message, when there is one, replaces the general update error text.
  return (lost.empty() ? SJ("データの更新時にエラーが発生しました。") : lost) + "\r\n" + SJ("書き込めなかった行: ") + rows;
}

// ---- Commands ------------------------------------------------------------------------------------

bool TFormMain::RunEditDialog(CDbFolder* folder, CCapInfoList* columns, CStringsList* rows, bool adding) {
  // The dialog reopens until the user leaves it without OK or every row is written; the result
  // tells whether any save was tried.
  TKelmGrid* sheet = EditDlg->Sheet;
  ResetEditGrid(sheet);
  sheet->SetCellEdit(false);
  sheet->ClearUndo();
  sheet->SetCsvSeparator(ClipSeparator);
  FillEditSheet(sheet, StringGridEx1, columns, rows, adding);
  sheet->SetRowCount(sheet->RowCount());  // numbers the rows
  EditDlg->SetCaption(adding ? SJ("データの追加") : SJ("データの編集"));
  bool wrote = false;
  for (;;) {
    // The dialog lets go of its sources when it closes.
    EditDlg->Folder = folder;
    EditDlg->ListGrid = StringGridEx1;
    EditDlg->CapList = columns;
    if (EditDlg->ShowModal() != mrOk) break;
    // The lock is taken anew for each save; when another holder has it, the user is told and the
    // dialog reopens with the texts unchanged.
    FolderLock lock(folder);
    if (!lock.Held()) {
      ReportError("%s", SJ("他で処理中なので、更新ができません。").c_str());
      continue;
    }
    std::vector<int> failed;
    AnsiString lost;
    {
      CChangeCursor hourglass;
      lost = WriteSheetRows(sheet, folder, columns, rows, adding, failed);
    }
    // Set even when rows failed, since some may have been written and the list must be shown
    // again.
    wrote = true;
    if (failed.empty()) break;
    // The rows written are done; the others stay with the user's texts for another try. One box
    // says why, how the rows of the run that stopped the save stand, and which rows wait.
    ReportError("%s", WriteErrorText(failed, lost).c_str());
    // Undo is cleared after the rows move, so it cannot bring back the rows already written.
    KeepSheetRows(sheet, failed);
    sheet->SetRowCount(sheet->RowCount());
    sheet->ClearUndo();
  }
  // The sheet is emptied after the dialog, so it keeps none of these records' texts.
  sheet->SetColCount(2);
  sheet->SetRowCount(2);
  return wrote;
}

// Records are written only from the list view: the other views' rows are summary rows, whose
// positions name no record, even when a command is reached with its action disabled.
void TFormMain::OpeEditExecute(TObject*) {
  CCapInfoList* columns;
  CStringsList* rows;
  CDbFolder* folder = FolderOf(ListedNode);
  // ViewTab 0 is the list view, the only one whose rows name records.
  if (ViewTab != 0 || !folder || !GetGridRows(StringGridEx1, columns, rows)) return;
  if (RunEditDialog(folder, columns, rows, false)) RefreshTreeAndList();
}

void TFormMain::OpeAddExecute(TObject*) {
  CCapInfoList* columns = nullptr;
  CStringsList* rows = nullptr;
  // An empty row list, used when the listed grid cannot supply columns and rows, so records go to
  // the folder selected in the tree.
  CStringsList none;
  if (ViewTab != 0) return;
  CDbFolder* folder = FolderOf(ListedNode);
  if (!folder || !GetGridRows(StringGridEx1, columns, rows)) {
    folder = FolderOf(TreeView1->Selected());
    columns = folder ? folder->GetCapInfoList() : nullptr;
    rows = &none;
    // The folder's columns are given positions in their own order, which the sheet stores in its
    // heading cells.
    for (int i = 0; columns && i < columns->Count(); ++i) columns->GetItem(i)->Position = i;
  }
  if (!folder || !columns) return;
  int shown = 0;
  // Shown is summed as a count; with no shown column the dialog would have no cell to type into,
  // so nothing opens.
  for (int i = 0; i < columns->Count(); ++i) shown += columns->GetItem(i)->Shown;
  if (shown == 0) return;
  if (RunEditDialog(folder, columns, rows, true)) RefreshTreeAndList();
}

void TFormMain::OpeCardExecute(TObject*) {
  CCapInfoList* columns;
  CStringsList* rows;
  CDbFolder* folder = FolderOf(ListedNode);
  if (!folder || !GetGridRows(StringGridEx1, columns, rows)) return;
  // Views other than the list show their summary rows as cards instead.
  if (ViewTab != 0) {
    ShowSummaryCards(folder, columns, rows);
    return;
  }
  if (!CardDlg) return;
  // CardState counts the card window's write-backs, and the list is refreshed after it closes only
  // when some were tried.
  CardState = 0;
  CardDlg->OnUpdateRecord = [this](TObject*, int index, TStrings* values) {
    return CardUpdateRecord(index, values) != 0;
  };
  CardDlg->OnAddRecord = [this](TObject*, TStrings* values) { return CardAddRecord(values) != 0; };
  CardDlg->SetSource(folder, StringGridEx1, columns, rows);
  CardDlg->ShowModal();
  CardDlg->ClearColumns();
  // The card window's changes are added to the folder's modified count, and Save is enabled only
  // while the top folder holds changes.
  if (CardDlg->ChangeCount() > 0 && folder->Folder) folder->Folder->AddModified(CardDlg->ChangeCount());
  FileSaveFol->SetEnabled(TopFolder && TopFolder->GetModified() > 0);
  if (CardState > 0) RefreshTreeAndList();
}

int TFormMain::CardUpdateRecord(int index, TStrings* values) {
  CCapInfoList* columns;
  CStringsList* rows;
  // Outside the list view, or for an index outside the rows or missing values, nothing is written
  // and 0 is returned.
  if (ViewTab != 0 || !GetGridRows(StringGridEx1, columns, rows) || index < 0 || index >= rows->Count() || !values)
    return 0;
  // Counted before the write, so even a failed write shows the list again after the card window
  // closes.
  ++CardState;
  CDbFolder* folder = FolderOf(ListedNode);
  if (!folder) return 0;
  const TStrings* row = rows->Row(index);
  std::vector<EditedCell> cells;
  // The card's values pair with the columns by position, and only as many as the row, the values
  // and the columns all hold are taken.
  for (int i = 0; i < row->Count() && i < values->Count() && i < columns->Count(); ++i)
    cells.push_back({columns->GetItem(i), (*values)[i]});
  FolderLock lock(folder);
  if (!lock.Held()) return 0;
  // A card that changed nothing still counts as success.
  return WriteEditedRow(folder, columns, row, cells) >= 0 ? 1 : 0;
}

int TFormMain::CardAddRecord(TStrings* values) {
  CCapInfoList* columns;
  CStringsList* rows;
  if (ViewTab != 0 || !GetGridRows(StringGridEx1, columns, rows) || !values) return 0;
  ++CardState;
  CDbFolder* folder = FolderOf(ListedNode);
  if (!folder) return 0;
  std::vector<EditedCell> cells;
  for (int i = 0; i < values->Count() && i < columns->Count(); ++i) cells.push_back({columns->GetItem(i), (*values)[i]});
  FolderLock lock(folder);
  if (!lock.Held()) return 0;
  const int written = WriteEditedRow(folder, columns, nullptr, cells);
  // Zero means no field differed from empty; anything else reports the insert's own result.
  if (written != 0) return written > 0 ? 1 : 0;
  // Every field of the table is empty: the user confirmed adding the card all the same, and the
  // record is added with the values the table gives a record of empty fields.
  CCapInfoList none;
  none.OwnsItems = false;
  return folder->InsertRecord(&none, TStringList()) ? 1 : 0;
}

void TFormMain::OpeCsvGetExecute(TObject*) { ImportIntoSelection(AnsiString()); }

void TFormMain::ImportIntoSelection(const AnsiString& file) {
  CDbFolder* folder = FolderOf(TreeView1->Selected());
  int count = 0;
  if (!folder || !folder->ImportFile(&count, file)) {
    ReportError("%s", SJ("選択中のフォルダには取りこめません。").c_str());
    return;
  }
  // The list is shown again only when some records came in.
  if (count > 0) RefreshTreeAndList();
}

void TFormMain::OpeDeleteExecute(TObject*) { DeleteSelectedRecords(); }

TFormMain::DeleteResult TFormMain::DeleteSelectedRecords() {
  CCapInfoList* columns;
  CStringsList* rows;
  CDbFolder* folder = FolderOf(ListedNode);
  if (ViewTab != 0 || !GetGridRows(StringGridEx1, columns, rows) || !folder) return DeleteResult::Nothing;
  TList marked;
  SelectedRowIndexes(StringGridEx1, &marked);
  // With no marked row nothing is asked, and Nothing is returned.
  if (marked.Count() == 0) return DeleteResult::Nothing;
  if (CvMessageBox(SJ("削除します。よろしいですか？"), SJ("削除の確認"), 1, this) != mrOk) return DeleteResult::Nothing;
  DeleteResult result = DeleteResult::Deleted;
  {
    FolderLock lock(folder);
    if (!lock.Held()) {
      ReportError("%s", SJ("他で処理中なので、削除ができません。").c_str());
      return DeleteResult::Locked;
    }
    CChangeCursor hourglass;
    std::vector<int> indexes;
    // The marked list holds record indexes, not grid rows.
    for (int i = 0; i < marked.Count(); ++i) indexes.push_back(int(reinterpret_cast<intptr_t>(marked.Items(i))));
    int deleted = 0;
    if (!folder->DeleteRecords(columns, indexes, *rows, &deleted)) {
      // The records deleted before the failure stay deleted: the user is told how many, and the
      // list shown again below matches the table.
      ReportError(SJ("削除でエラーが起きました。選ばれた %d 件のうち %d 件を削除しました。").c_str(), int(indexes.size()),
                  deleted);
      result = DeleteResult::Failed;
    }
  }
  // Runs after the lock's scope has ended, for a full or a partial delete alike.
  RefreshTreeAndList();
  return result;
}

void TFormMain::OpeFixColExecute(TObject*) {
  TStringGridEx* grid = StringGridEx1;
  // With nothing frozen, the columns from the leftmost visible one through the last clicked one
  // are frozen; for example, LeftCol 3 and clicked column 5 freeze 3 columns starting at 3.
  if (grid->FrozenColCount() == 0) {
    int col = -1, row = -1;
    grid->MouseToCell(MouseDownX, MouseDownY, col, row);
    const int left = grid->LeftCol();
    // A click left of the visible columns or outside the grid freezes nothing.
    if (col >= left && col < grid->ColCount()) grid->SetFixedColsEx(0, col - left + 1, left);
    return;
  }
  // Unfreezing scrolls back by the frozen count, never before column 0; for example, LeftCol 6
  // with 3 frozen goes back to 3.
  const int back = grid->LeftCol() - grid->FrozenColCount();
  grid->SetFixedColsEx(0, 0, 0);
  grid->SetLeftCol(std::max(back, 0));
}

void TFormMain::OpeFixRowExecute(TObject*) {
  TStringGridEx* grid = StringGridEx1;
  if (grid->FrozenRowCount() == 0) {
    int col = -1, row = -1;
    grid->MouseToCell(MouseDownX, MouseDownY, col, row);
    const int top = grid->TopRow();
    // The heading stays fixed; the rows from TopRow through the clicked row are frozen under it.
    if (row >= top && row < grid->RowCount()) grid->SetFixedRowsEx(1, row - top + 1, top);
    return;
  }
  // Unfreezing scrolls back by the frozen count, never above row 1, the first row under the
  // heading.
  const int back = grid->TopRow() - grid->FrozenRowCount();
  grid->SetFixedRowsEx(1, 0, 0);
  grid->SetTopRow(std::max(back, 1));
}
