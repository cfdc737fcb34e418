/*
 * Shows records in a string grid: each data row holds a TStrings record, and each visible column's
 * CCapInfo, kept as the object of its heading cell, picks a value by its Position. CheckCellsData
 * fills a row's cells only when it is drawn or printed, and its per-row state then records where
 * the row stops repeating the row above; ShownText and LineBelow use it for ditto marks and
 * missing lines. Sorting reorders the records and marks every row for filling again.
 */
#include "views/CvStrGrid.h"

#include <algorithm>

#include "foundation/CellFormat.h"

namespace {

const AnsiString kNoText;

// The record's text at pos, "" where the record has none.
const AnsiString& RawAt(const TStrings* data, int pos) {
  return data && pos >= 0 && pos < data->Count() ? data->Strings(pos) : kNoText;
}

bool HasAt(const TStrings* data, int pos) { return data && pos >= 0 && pos < data->Count(); }

// A printed length: grid pixels times the scale, truncated toward zero.
int Scaled(double v) { return static_cast<int>(v); }

// Sets the canvas pen for a grid line and gives the one it replaced back at the end of the scope.
class PenScope {
 public:
  PenScope(TCanvas* canvas, TColor color, int width) : canvas_(canvas) {
    kept_.Assign(*canvas->Pen());
    TPen* pen = canvas->Pen();
    pen->SetColor(color);
    pen->SetWidth(std::max(1, width));
    pen->SetStyle(psSolid);
    pen->SetMode(pmCopy);
  }
  ~PenScope() { canvas_->Pen()->Assign(kept_); }
  void Width(int w) { canvas_->Pen()->SetWidth(std::max(1, w)); }

 private:
  TCanvas* canvas_;
  TPen kept_;
};

void Line(TCanvas* canvas, int x1, int y1, int x2, int y2) {
  canvas->MoveTo(x1, y1);
  canvas->LineTo(x2, y2);
}

}  // namespace

TCvStrGrid::TCvStrGrid(TComponent* owner) : TStringGridEx(owner) {
  SetDefaultRowHeight(17);
  SetFixedCenter(true);
  SetOptions(goFixedVertLine | goFixedHorzLine | goVertLine | goColSizing | goThumbTracking);
  SetGridStyle(gsStriped);
  // A heading and one empty row until records are given: a group without members shows no rows
  // of records that are not there.
  SetRowCount(2);
  rows_.resize(RowCount());
}

TCvStrGrid::~TCvStrGrid() = default;

// ---- Columns ----

bool TCvStrGrid::IsVisibleColumn(const CCapInfo* info) {
  if (!info) return false;
  // A column with its own detail flag shows by that flag; others by Shown.
  return (info->Flags & CI_DETAIL_OWN) ? (info->Flags & CI_DETAIL_SHOWN) != 0 : info->Shown;
}

CCapInfo* TCvStrGrid::ColumnInfo(int col) const {
  if (col < 0 || col >= ColCount()) return nullptr;
  return static_cast<CCapInfo*>(Objects(col, 0));
}

void TCvStrGrid::Bind(CCapInfoList* list) {
  // Guards ColWidthsChanged, so widths set here are not counted as the user's changes.
  binding_ = true;
  const int count = list ? list->Count() : 0;
  int visible = 0;
  for (int i = 0; i < count; ++i) {
    CCapInfo* info = list->GetItem(i);
    // Position is the index in the full list, hidden columns included, and selects a value from
    // each record.
    info->Position = i;
    if (IsVisibleColumn(info)) ++visible;
  }
  // Without a visible column the grid keeps one empty column: a grid has at least one.
  if (ColCount() != std::max(visible, 1)) SetColCount(std::max(visible, 1));
  int col = 0;
  for (int i = 0; i < count; ++i) {
    CCapInfo* info = list->GetItem(i);
    if (!IsVisibleColumn(info)) continue;
    SetObjects(col, 0, info);
    SetCells(col, 0, ShownCaption(info));
    SetColWidths(col, info->Width);
    const TAlignment alignment = info->Alignment == 1 ? taCenter : info->Alignment == 2 ? taRightJustify : taLeftJustify;
    GridColumns()->Items(col)->SetAlignment(alignment);
    ++col;
  }
  // Leftover columns arise only with no visible column: the single kept column is emptied and
  // loses its info.
  for (; col < ColCount(); ++col) {
    SetObjects(col, 0, nullptr);
    SetCells(col, 0, "");
  }
  // The columns changed under the rows: every row is filled again.
  for (TCvsgRowInfo& info : rows_) info.state = -1;
  binding_ = false;
}

// A new list starts afresh: heading row fixed, no fixed column, no sort, no changes counted;
// ResetCapInfoList instead keeps and reapplies the sort.
void TCvStrGrid::SetCapInfoList(CCapInfoList* list) {
  Bind(list);
  SetFixedCols(0);
  SetFixedRows(1);
  changeCount_ = 0;
  sortColumns_.clear();
}

void TCvStrGrid::ResetCapInfoList(CCapInfoList* list) {
  Bind(list);
  Sort_b();
  Invalidate();
  ++changeCount_;
}

void TCvStrGrid::ColWidthsChanged() {
  TStringGridEx::ColWidthsChanged();
  // Widths the user dragged are copied back into the columns' infos, one change counted per
  // column, and the handler fires once.
  if (binding_) return;
  bool changed = false;
  for (int col = ColCount() - 1; col >= 0; --col) {
    CCapInfo* info = ColumnInfo(col);
    if (!info || info->Width == ColWidths(col)) continue;
    info->Width = ColWidths(col);
    ++changeCount_;
    changed = true;
  }
  if (changed && OnColWidthsChanged) OnColWidthsChanged(this);
}

// ---- Rows ----

void TCvStrGrid::SizeChanged(int oldColCount, int oldRowCount) {
  TStringGridEx::SizeChanged(oldColCount, oldRowCount);
  rows_.resize(RowCount());
}

void TCvStrGrid::SetRowData(int row, TStrings* data) {
  // Row 0 is the heading; the grid is cut or grown to end at row, so later rows are dropped, and
  // the record fills when drawn.
  if (row < 1) return;
  if (RowCount() != row + 1) SetRowCount(row + 1);
  rows_.resize(row + 1);
  rows_[row] = TCvsgRowInfo{-1, data};
}

void TCvStrGrid::SetRowsData(const TList* data) {
  std::vector<TStrings*> given;
  // Null records are skipped and the rest close up from row 1: three records give four rows.
  for (int i = 0; data && i < data->Count(); ++i)
    if (auto* row = static_cast<TStrings*>(data->Items(i))) given.push_back(row);
  // Without rows the grid is as made: a heading and one empty row.
  const int count = std::max(2, static_cast<int>(given.size()) + 1);
  if (RowCount() != count) SetRowCount(count);
  rows_.assign(count, TCvsgRowInfo{});
  for (size_t r = 0; r < given.size(); ++r) rows_[r + 1] = TCvsgRowInfo{-1, given[r]};
}

TStrings* TCvStrGrid::RowData(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].data : nullptr;
}

int TCvStrGrid::RowState(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[row].state : -1;
}

AnsiString TCvStrGrid::CookedStr(const AnsiString& value, const CCapInfo* info) { return FormatCellValue(info, value); }

AnsiString TCvStrGrid::strip_crlf(const AnsiString& text) {
  // CR and LF are never the second byte of a Shift_JIS character.
  AnsiString out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

// Fills a row once, only while its state is -1 and it has a record; values are formatted with line
// breaks removed, and a missing value leaves the cell empty.
void TCvStrGrid::CheckCellsData(int row) {
  if (row < 0 || row >= RowCount() || row >= static_cast<int>(rows_.size())) return;
  TCvsgRowInfo& info = rows_[row];
  if (info.state != -1 || !info.data) return;
  const TStrings* data = info.data;
  // Row 1 has no row above to repeat.
  const TStrings* previous = row - 1 >= 1 ? rows_[row - 1].data : nullptr;
  int differs = -1;
  for (int col = 0; col < ColCount(); ++col) {
    const CCapInfo* column = ColumnInfo(col);
    AnsiString text;
    if (column && HasAt(data, column->Position)) text = strip_crlf(CookedStr(data->Strings(column->Position), column));
    SetCells(col, row, text);
    // The ditto rule looks at the stored values, line breaks and all.
    if (differs < 0 && previous && column && column->Ditto &&
        RawAt(data, column->Position) != RawAt(previous, column->Position))
      differs = col;
  }
  // The state is the first ditto column whose stored value differs from the row above, else 0;
  // ShownText marks ditto columns left of it, so state 2 marks columns 0 and 1.
  info.state = differs < 0 ? 0 : differs;
}

AnsiString TCvStrGrid::ShownText(int col, int row) {
  const CCapInfo* info = ColumnInfo(col);
  if (info && info->Ditto && RowState(row) > col) return info->DittoMark;
  return Cells(col, row);
}

bool TCvStrGrid::LineBelow(int col, int row) {
  // The last row always has a line; a bordered ditto column gets one only where the next row,
  // filled first, shows no mark: next state 2 leaves column 1 without.
  if (row >= RowCount() - 1) return true;
  const CCapInfo* info = ColumnInfo(col);
  if (!info || !info->Borders) return false;
  if (!info->Ditto) return true;
  CheckCellsData(row + 1);
  return RowState(row + 1) <= col;
}

// ---- Sorting ----

void TCvStrGrid::Sort(const int* columns) {
  sortColumns_.clear();
  // The list ends at the first negative or out-of-range column, columns without info are left out,
  // and null clears the sort.
  if (columns)
    for (const int* c = columns; *c >= 0 && *c < ColCount(); ++c)
      if (ColumnInfo(*c)) sortColumns_.push_back(*c);
  Sort_b();
}

int TCvStrGrid::CompareRows(const TStrings* a, const TStrings* b) const {
  // The first column telling the rows apart decides; on CELL_MISSING the row having the value
  // comes first, and if both or neither have it the next column decides.
  for (int col : sortColumns_) {
    const CCapInfo* info = ColumnInfo(col);
    if (!info) continue;
    const int result = CompareCellValues(info, a, b);
    if (result == CELL_MISSING) {
      const bool hasA = HasAt(a, info->Position), hasB = HasAt(b, info->Position);
      if (hasA != hasB) return hasA ? -1 : 1;
      continue;
    }
    if (result != 0) return result < 0 ? -1 : 1;
  }
  return 0;
}

void TCvStrGrid::Sort_b() {
  // With no sort columns the rows and their states stay as they are.
  if (sortColumns_.empty()) return;
  // The rows with data are sorted among their own places; a row without data stays where it is.
  std::vector<int> places;
  TCvsgRowInfoList items;
  for (int row = 1; row < static_cast<int>(rows_.size()); ++row)
    if (rows_[row].data) {
      places.push_back(row);
      items.push_back(rows_[row]);
    }
  // A merge sort: stable, n log n comparisons, and it stays inside its lists whatever the
  // comparison answers.
  const size_t n = items.size();
  TCvsgRowInfoList merged(n);
  // Passes merge runs of width 1, 2, 4 and so on: with 5 records, pairs, then fours, then all
  // five.
  for (size_t width = 1; width < n; width *= 2) {
    for (size_t lo = 0; lo < n; lo += 2 * width) {
      const size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
      size_t i = lo, j = mid, k = lo;
      while (i < mid && j < hi) merged[k++] = CompareRows(items[j].data, items[i].data) < 0 ? items[j++] : items[i++];
      while (i < mid) merged[k++] = items[i++];
      while (j < hi) merged[k++] = items[j++];
    }
    items.swap(merged);
  }
  for (size_t i = 0; i < n; ++i) rows_[places[i]] = items[i];
  // Cells belong to grid rows, and ditto marks to the row above: both are made again.
  for (TCvsgRowInfo& info : rows_) info.state = -1;
  Invalidate();
}

// ---- Screen ----

void TCvStrGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  CheckCellsData(row);
  if (row < TopRow()) {
    TStringGridEx::DrawCell(col, row, rect, state);
    return;
  }
  if (row == TopRow()) {
    // The top row in view shows its full texts: the row its marks refer to is scrolled away.
    TStringGridEx::DrawCell(col, row, rect, state);
    topRowDrawn_ = row;
  } else {
    DrawCellStr(ShownText(col, row), col, row, rect, state);
  }
  if (LineBelow(col, row)) {
    TCanvas* canvas = Canvas();
    PenScope pen(canvas, clWindowText, GridLineWidth());
    Line(canvas, rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom - 1);
  }
}

void TCvStrGrid::TopLeftChanged() {
  TStringGridEx::TopLeftChanged();
  // The new top row must show its full texts and the former one its ditto marks again.
  if (TopRow() != topRowDrawn_) Invalidate();
  topRowDrawn_ = -1;
}

// ---- Printing ----

std::vector<int> TCvStrGrid::PrintedColumnEdges(double scaleX) const {
  std::vector<int> edges;
  edges.reserve(static_cast<size_t>(ColCount()) + 1);
  const int lineWidth = GridLineWidth();
  int x = lineWidth;
  edges.push_back(Scaled(x * scaleX));
  for (int col = 0; col < ColCount(); ++col) {
    x += ColWidths(col) + lineWidth;
    edges.push_back(Scaled(x * scaleX));
  }
  return edges;
}

void TCvStrGrid::Print(TCanvas* canvas, const TRect& area, double scaleX, double scaleY, int first, int count,
                       int firstCol, int colCount) {
  if (!canvas) return;
  printScaleX_ = scaleX;
  printScaleY_ = scaleY;
  first = std::max(first, 0);
  // Rows first to first+count-1, cut at the grid's end: first 10, count 30 in 25 rows prints 10 to
  // 24; a negative colCount means every column from firstCol.
  const int last = std::min(first + std::max(count, 0), RowCount()) - 1;
  firstCol = std::max(firstCol, 0);
  const int lastCol = colCount < 0 ? ColCount() - 1 : std::min(firstCol + colCount, ColCount()) - 1;
  if (first > last || firstCol > lastCol) return;
  canvas->Font()->Assign(*Font());
  const int lineWidth = GridLineWidth();
  const std::vector<int> edges = PrintedColumnEdges(scaleX);
  int y = lineWidth;
  const int blockLeft = area.Left + edges[firstCol], blockRight = area.Left + edges[lastCol + 1];
  int blockTop = area.Top, blockBottom = area.Top;
  for (int row = first; row <= last; ++row) {
    CheckCellsData(row);
    const int top = area.Top + Scaled(y * scaleY);
    y += RowHeights(row) + lineWidth;
    const int bottom = area.Top + Scaled(y * scaleY);
    for (int col = firstCol; col <= lastCol; ++col) {
      const TGridDrawState state = row < FixedRows() || col < FixedCols() ? gdFixed : 0;
      PrintCell(canvas, col, row, Rect(area.Left + edges[col], top, area.Left + edges[col + 1], bottom), state,
                row == first);
    }
    if (row == first) blockTop = top;
    blockBottom = bottom;
  }
  // The frame takes two line widths on a side where the block reaches the grid's edge and one
  // where more rows or columns lie beyond.
  const int thick = Scaled(2 * lineWidth * scaleY), thin = Scaled(lineWidth * scaleY);
  PenScope pen(canvas, clBlack, firstCol == 0 ? thick : thin);
  Line(canvas, blockLeft, blockTop, blockLeft, blockBottom);
  pen.Width(lastCol == ColCount() - 1 ? thick : thin);
  Line(canvas, blockRight, blockTop, blockRight, blockBottom);
  pen.Width(first == 0 ? thick : thin);
  Line(canvas, blockLeft, blockTop, blockRight, blockTop);
  pen.Width(last == RowCount() - 1 ? thick : thin);
  Line(canvas, blockLeft, blockBottom, blockRight, blockBottom);
}

void TCvStrGrid::PrintCell(TCanvas* canvas, int col, int row, const TRect& rect, TGridDrawState state,
                           bool firstPrinted) {
  const bool fixed = state & gdFixed;
  // The first printed row and fixed cells print full texts, so a block never opens with marks that
  // refer to a row not printed above them.
  const AnsiString text = firstPrinted || fixed ? Cells(col, row) : ShownText(col, row);
  const int lineWidth = GridLineWidth();
  int w;
  TBrush* brush = canvas->Brush();
  if (fixed) {
    w = Scaled(2 * lineWidth * printScaleY_);
    brush->SetColor(FixedColor());
  } else {
    w = Scaled(lineWidth * printScaleY_);
    brush->SetColor(row % 2 == 1 ? Color() : StripeColor());
  }
  w = std::max(w, 1);
  brush->SetStyle(bsSolid);
  // The fill starts half a pen width in, so it does not cover the lines of the cells left of and
  // above this one.
  canvas->FillRect(Rect(rect.Left + (w + 1) / 2, rect.Top + (w + 1) / 2, rect.Right, rect.Bottom));

  // Rows under 18 pixels by default get half the margins, 2 and 1 instead of 4 and 2, scaled,
  // never less than 1.
  const bool small = DefaultRowHeight() < 18;
  const int marginX = std::max(1, Scaled((small ? 2 : 4) * printScaleX_));
  const int marginY = std::max(1, Scaled((small ? 1 : 2) * printScaleY_));
  {
    PenScope pen(canvas, clBlack, w);
    Line(canvas, rect.Right, rect.Top, rect.Right, rect.Bottom);
    // Each cell draws its own right and bottom lines; the bottom one is always drawn under fixed
    // cells, elsewhere where LineBelow allows.
    if (fixed || LineBelow(col, row)) Line(canvas, rect.Left, rect.Bottom, rect.Right, rect.Bottom);
  }

  TGridColumn* column = col < GridColumns()->Count() ? GridColumns()->Items(col) : nullptr;
  unsigned format = DT_EDITCONTROL | DT_NOPREFIX;
  if (column && column->Wordwrap()) format |= DT_WORDBREAK;
  if (fixed) {
    format |= DT_CENTER;
  } else if (column) {
    if (column->Alignment() == taRightJustify) format |= DT_RIGHT;
    if (column->Alignment() == taCenter) format |= DT_CENTER;
  }
  TRect box = Rect(rect.Left + w + marginX, rect.Top + w + marginY, rect.Right - w - marginX, rect.Bottom);
  brush->SetStyle(bsClear);
  canvas->DrawText(text, box, format);
}

void TCvStrGrid::GetPrintCellString(AnsiString& text, bool& drawLine, int col, int row, bool firstLine) {
  CheckCellsData(row);
  const bool fixed = row < FixedRows() || col < FixedCols();
  text = fixed || firstLine ? Cells(col, row) : ShownText(col, row);
  // The printer draws the line above a cell: the line under the row above.
  if (!fixed && !firstLine && row - 1 >= FixedRows()) drawLine = LineBelow(col, row - 1);
}
