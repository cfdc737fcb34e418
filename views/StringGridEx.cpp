/*
 * Extends a string grid with per-column settings, marked rows, frozen columns and rows copied from
 * other positions, and typed editing. Each TGridColumn lives in the grid's TGridColumns
 * collection, which SizeChanged keeps at ColCount items. DrawCellStr and the in-place editor read
 * fonts, colours, masks, alignment and editing rules from the column of the cell. RowMarks stores
 * marked rows as half-open runs; selections, clicks and painting in row-select mode set them, and
 * any size change clears them. Frozen slots are fixed columns or rows that DrawCell fills from
 * source cells further on, and TopLeftChanged keeps scrolling from going back before the first
 * movable column or row.
 */
#include "views/StringGridEx.h"

#include <algorithm>

#include "platform/Mask.h"

// ---- TGridColumn ----

TGridColumn::TGridColumn(TCollection* collection) : TCollectionItem(collection) {
  // A column created inside a grid starts with the grid's colour and font. The fixed-cell font
  // copies the cell font in either case.
  if (TStringGridEx* grid = Grid()) {
    color_ = grid->Color();
    font_.Assign(*grid->Font());
  }
  fixCellFont_.Assign(font_);
}

TGridColumn::~TGridColumn() = default;

TStringGridEx* TGridColumn::Grid() const {
  // A column whose collection has no grid gets null here, and then Repaint does nothing.
  auto* columns = static_cast<TGridColumns*>(Collection());
  return columns ? columns->Grid() : nullptr;
}

void TGridColumn::Repaint() {
  if (TStringGridEx* grid = Grid()) grid->Invalidate();
}

void TGridColumn::Assign(const TPersistent* source) {
  const auto* o = dynamic_cast<const TGridColumn*>(source);
  if (!o) return;
  caption_ = o->caption_;
  alignment_ = o->alignment_;
  DataType = o->DataType;
  DisplayMask = o->DisplayMask;
  CanEdit = o->CanEdit;
  color_ = o->color_;
  fixCellFont_.Assign(o->fixCellFont_);
  font_.Assign(o->font_);
  ImeMode = o->ImeMode;
  MultiLine = o->MultiLine;
  wordwrap_ = o->wordwrap_;
  Repaint();
}

void TGridColumn::SetAlignment(TAlignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  Repaint();
}

void TGridColumn::SetCaption(const AnsiString& c) {
  // An empty caption is stored as a single space.
  const AnsiString value = c.empty() ? " " : c;
  if (value == caption_) return;
  caption_ = value;
  Repaint();
}

void TGridColumn::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Repaint();
}

void TGridColumn::SetFont(const TFont& f) {
  // Fonts are not compared, so every call repaints, unlike the other setters.
  font_.Assign(f);
  Repaint();
}

void TGridColumn::SetFixCellFont(const TFont& f) {
  fixCellFont_.Assign(f);
  Repaint();
}

void TGridColumn::SetWordwrap(bool w) {
  if (w == wordwrap_) return;
  wordwrap_ = w;
  Repaint();
}

// ---- TGridColumns ----

TGridColumns::~TGridColumns() { follow_ = false; }

TPersistent* TGridColumns::GetOwner() const { return grid_; }

TCollectionItem* TGridColumns::NewItem() { return new TGridColumn(this); }

void TGridColumns::Update(TCollectionItem*) {
  // While follow_ is false, as during SizeChanged's own adds and deletes or in the destructor, the
  // grid's column count is left alone and only the repaint happens.
  if (follow_ && Count() != grid_->ColCount()) grid_->SetColCount(Count());
  grid_->Invalidate();
}

// ---- TInplaceEditEx ----

void TInplaceEditEx::SetWordWrap(bool w) {
  if (w == wrapLines_) return;
  wrapLines_ = w;
  UpdateWidget();
}

void TInplaceEditEx::KeyDown(uint16_t& key, TShiftState shift) {
  // A single-line editor hands Enter to the base handler as a Right arrow.
  if (!MultiLine) {
    if (key == VK_RETURN) key = VK_RIGHT;
    TInplaceEdit::KeyDown(key, shift);
    return;
  }
  // Ctrl+Enter closes a multi-line editor and swallows the key.
  if (key == VK_RETURN && (shift & ssCtrl)) {
    Grid()->HideEditor();
    key = 0;
    return;
  }
  const bool arrow = key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
  // The grid's OnKeyDown sees a plain arrow first and may clear it. Otherwise the caret moves
  // inside the text, and clearing the key stops the base from changing cells.
  if (arrow && shift == 0) {
    if (Grid()->OnKeyDown) Grid()->OnKeyDown(Grid(), key, shift);
    if (key) MoveCaret(key);
    key = 0;
    return;
  }
  // Ctrl+arrow puts the caret at the end of the text and passes the arrow, without Ctrl, on to the
  // grid.
  if (arrow && shift == ssCtrl) {
    SetSelStart(static_cast<int>(Text().size()));
    SendToGrid(key, 0);
    return;
  }
  TInplaceEdit::KeyDown(key, shift);
}

void TInplaceEditEx::KeyPress(char& key) {
  // In a multi-line editor, Enter inserts a CR LF pair when the grid allows the cell to change;
  // otherwise the base handles it.
  if (MultiLine && key == '\r') {
    if (Grid() && GridCanModify()) {
      SetSelText("\r\n");
      key = 0;
      return;
    }
  }
  TInplaceEdit::KeyPress(key);
}

// ---- Row marks ----

bool TStringGridEx::RowMarks::Get(int row) const {
  // runs_ maps a run's first row to one past its last row. Example: with {2:5}, Get(4) takes
  // upper_bound (end), steps back to {2,5}, and since 4 < 5 the row is marked.
  auto it = runs_.upper_bound(row);
  if (it == runs_.begin()) return false;
  --it;
  return row < it->second;
}

void TStringGridEx::RowMarks::Set(int first, int last, bool on) {
  if (last < first) return;
  int begin = first, end = last + 1;
  // Take out every run that overlaps or touches [begin, end), keeping the parts outside.
  auto it = runs_.upper_bound(begin);
  // The run just before begin is included if it reaches begin, so touching runs are merged.
  if (it != runs_.begin() && std::prev(it)->second >= begin) --it;
  std::vector<std::pair<int, int>> keep;
  // Example with {2:5} and {7:9}, Set(4,7,true): begin is 4 and end is 8. Both runs are erased,
  // begin widens to 2 and end to 9, and {2:9} is left.
  while (it != runs_.end() && it->first <= end) {
    if (on) {
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
    } else {
      // When turning marks off, the parts outside the range survive. Set(3,3,false) on {2:5}
      // leaves {2:3} and {4:5}.
      if (it->first < begin) keep.emplace_back(it->first, begin);
      if (it->second > end) keep.emplace_back(end, it->second);
    }
    it = runs_.erase(it);
  }
  if (on) runs_.emplace(begin, end);
  for (const auto& [b, e] : keep) runs_.emplace(b, e);
}

bool TStringGridEx::RowMarks::Assign(int first, int last) {
  // An empty range clears every mark. The return value tells whether anything changed.
  if (last < first) {
    const bool changed = !runs_.empty();
    runs_.clear();
    return changed;
  }
  // Marks that already form exactly this one run are left as they are, and the caller skips the
  // repaint.
  if (runs_.size() == 1 && runs_.begin()->first == first && runs_.begin()->second == last + 1) return false;
  runs_.clear();
  runs_.emplace(first, last + 1);
  return true;
}

// ---- TStringGridEx ----

TStringGridEx::TStringGridEx(TComponent* owner) : TStringGrid(owner), stripeColor_(Color()) {
  // Before any freeze, the frozen slots start at the ordinary fixed columns.
  colFreeze_.base = TStringGrid::FixedCols();
  // The row freeze starts from the fixed rows (the column count was once taken here by mistake).
  rowFreeze_.base = TStringGrid::FixedRows();
  SetDefaultRowHeight(20);
  SetColCount(4);
  marks_.Clear();
}

TStringGridEx::~TStringGridEx() = default;

void TStringGridEx::SetGridStyle(TGridStyle s) {
  if (s == gridStyle_) return;
  gridStyle_ = s;
  Invalidate();
}

void TStringGridEx::SetStripeColor(TColor c) {
  if (c == stripeColor_) return;
  stripeColor_ = c;
  Invalidate();
}

void TStringGridEx::SetFixedCenter(bool v) {
  if (v == fixedCenter_) return;
  fixedCenter_ = v;
  Invalidate();
}

bool TStringGridEx::GetRowSelects(int row) const {
  // Fixed rows and rows past the end are never marked.
  if (row < TStringGrid::FixedRows() || row >= RowCount()) return false;
  return marks_.Get(row);
}

void TStringGridEx::SetRowSelects(int row, bool on) {
  if (row < TStringGrid::FixedRows() || row >= RowCount()) return;
  // Setting a mark that is already in that state does not repaint.
  if (marks_.Get(row) == on) return;
  marks_.Set(row, row, on);
  Invalidate();
}

void TStringGridEx::SetSelection(const TGridRect& r) {
  TStringGrid::SetSelection(r);
  // The selected data rows are added to the existing marks. A Top inside the fixed rows starts the
  // range at the first data row.
  marks_.Set(std::max(r.Top, TStringGrid::FixedRows()), std::min(r.Bottom, RowCount() - 1), true);
}

void TStringGridEx::MarkSelectionRows() {
  const TGridRect sel = Selection();
  // The marks are replaced by the selected data rows, and the grid repaints only when they change.
  if (marks_.Assign(std::max(sel.Top, TStringGrid::FixedRows()), std::min(sel.Bottom, RowCount() - 1))) Invalidate();
}

int TStringGridEx::GetFirstMoveCol() const {
  return colFreeze_.count > 0 ? colFreeze_.firstMove : TStringGrid::FixedCols();
}

int TStringGridEx::GetFirstMoveRow() const {
  return rowFreeze_.count > 0 ? rowFreeze_.firstMove : TStringGrid::FixedRows();
}

void TStringGridEx::SetFixedColsEx(int base, int count, int from) {
  // The slots of the previous freeze get their own widths back.
  for (size_t i = 0; i < savedWidths_.size(); ++i) SetColWidths(colFreeze_.base + static_cast<int>(i), savedWidths_[i]);
  savedWidths_.clear();
  // Example with ColCount 10, base 1, count 3 and from 5: count stays min(3, 5, 8) = 3, firstMove
  // is 8, FixedCols becomes 4, and slots 1 to 3 take the widths of columns 5 to 7.
  base = std::clamp(base, 0, ColCount() - 1);
  count = std::max(count, 0);
  if (count >= 1) from = std::max(from, base);
  // A freeze reaching past the last column is cut down, and leaves one column to scroll.
  count = std::min({count, ColCount() - from, ColCount() - 1 - base});
  if (count < 1) count = 0;
  colFreeze_.base = base;
  colFreeze_.count = count;
  colFreeze_.from = from;
  if (count >= 1) {
    colFreeze_.firstMove = from + count;
    for (int i = 0; i < count; ++i) {
      savedWidths_.push_back(ColWidths(base + i));
      SetColWidths(base + i, ColWidths(from + i));
    }
  } else {
    colFreeze_.firstMove = base;
  }
  // base + count fixed columns make the slots part of the fixed area.
  TStringGrid::SetFixedCols(base + count);
  if (colFreeze_.firstMove > LeftCol()) SetLeftCol(colFreeze_.firstMove);
  Invalidate();
}

void TStringGridEx::SetFixedRowsEx(int base, int count, int from) {
  // Rows work the same way as columns, except that no row heights are copied or saved.
  base = std::clamp(base, 0, RowCount() - 1);
  count = std::max(count, 0);
  if (count >= 1) from = std::max(from, base);
  count = std::min({count, RowCount() - from, RowCount() - 1 - base});
  if (count < 1) count = 0;
  rowFreeze_.base = base;
  rowFreeze_.count = count;
  rowFreeze_.from = from;
  rowFreeze_.firstMove = count >= 1 ? from + count : base;
  TStringGrid::SetFixedRows(base + count);
  if (rowFreeze_.firstMove > TopRow()) SetTopRow(rowFreeze_.firstMove);
  Invalidate();
}

void TStringGridEx::TopLeftChanged() {
  // A column correction comes first, and rows are checked only if the column is fine. The base
  // handler runs only when nothing needed correcting.
  if (colFreeze_.count > 0 && LeftCol() < colFreeze_.firstMove) {
    SetLeftCol(colFreeze_.firstMove);
  } else if (rowFreeze_.count > 0 && TopRow() < rowFreeze_.firstMove) {
    SetTopRow(rowFreeze_.firstMove);
  } else {
    TStringGrid::TopLeftChanged();
  }
}

void TStringGridEx::AdjustRowHeight(int row) {
  if (row < 0 || row >= RowCount()) return;
  int most = 0;
  for (int col = 0; col < ColCount(); ++col) {
    const AnsiString& text = Cells(col, row);
    int breaks = 0;
    // A line break is a CR, or an LF not preceded by a CR, so "a\r\nb" counts once.
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\r' || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))) ++breaks;
    most = std::max(most, breaks);
  }
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  // Example: a default height of 20, a text height of 12 and two breaks give 20 + 2*13 = 46.
  SetRowHeights(row, DefaultRowHeight() + most * (c->TextHeight("A") + 1));
}

void TStringGridEx::BeginDrag(bool immediate, int threshold) {
  // dragging_ is set only while the base BeginDrag runs, and MouseUp returns at once during that
  // time.
  dragging_ = true;
  TStringGrid::BeginDrag(immediate, threshold);
  dragging_ = false;
}

void TStringGridEx::Assign(const TPersistent* source) {
  const auto* g = dynamic_cast<const TStringGrid*>(source);
  if (!g) return;
  auto* src = const_cast<TStringGrid*>(g);
  SetAlign(g->Align());
  SetBorderStyle(g->BorderStyle());
  // The column and row counts are set before the fixed counts, which have to stay below them.
  SetColCount(g->ColCount());
  SetRowCount(g->RowCount());
  SetColor(g->Color());
  SetCursor(g->Cursor());
  SetDefaultColWidth(g->DefaultColWidth());
  SetDefaultDrawing(g->DefaultDrawing());
  SetDefaultRowHeight(g->DefaultRowHeight());
  DragMode = g->DragMode;
  SetEnabled(g->Enabled());
  SetFixedColor(g->FixedColor());
  SetFixedCols(g->FixedCols());
  SetFixedRows(g->FixedRows());
  Font()->Assign(*src->Font());
  SetGridLineWidth(g->GridLineWidth());
  Hint = g->Hint;
  SetOptions(g->Options());
  SetParentColor(g->ParentColor());
  SetParentFont(g->ParentFont());
  SetPopupMenu(g->PopupMenu());
  SetScrollBars(g->ScrollBars());
  ShowHint = g->ShowHint;
  TabStop = g->TabStop;
  Tag = g->Tag;
  SetBounds(g->Left(), g->Top(), g->Width(), g->Height());
  SetVisible(g->Visible());
  OnClick = g->OnClick;
  OnDblClick = g->OnDblClick;
  OnMouseDown = g->OnMouseDown;
  OnMouseMove = g->OnMouseMove;
  OnMouseUp = g->OnMouseUp;
  OnKeyDown = g->OnKeyDown;
  OnKeyPress = g->OnKeyPress;
  OnKeyUp = g->OnKeyUp;
  OnDragDrop = g->OnDragDrop;
  OnDragOver = g->OnDragOver;
  OnEndDrag = g->OnEndDrag;
  OnStartDrag = g->OnStartDrag;
  OnEnter = g->OnEnter;
  OnExit = g->OnExit;
  OnDrawCell = g->OnDrawCell;
  OnGetEditText = g->OnGetEditText;
  OnSetEditText = g->OnSetEditText;
  OnSelectCell = g->OnSelectCell;
  OnTopLeftChanged = g->OnTopLeftChanged;
}

// ---- Drawing ----

TColor TStringGridEx::GetBrushColor(int col, int row) const {
  // In striped style, even rows take stripeColor_ and odd rows the grid colour, whatever the
  // column colour is.
  if (gridStyle_ == gsStriped) return row % 2 == 0 ? stripeColor_ : Color();
  const TGridColumn* c = Column(col);
  return c ? c->Color() : Color();
}

AnsiString TStringGridEx::GetDisplayText(const AnsiString& text, const AnsiString& mask) const {
  // Text made only of digits, signs and dots goes to FormatFloat, for example "12.5" with the
  // column's mask. Any other text is formatted by FormatMaskText.
  const bool numeric = std::all_of(text.begin(), text.end(), [](char c) { return c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9'); });
  if (numeric) {
    // Only a real number is formatted; "--", "1.2.3" or a date show as they are.
    double v = 0;
    return TryStrToFloat(text, v) ? FormatFloat(mask, v) : text;
  }
  return FormatMaskText(mask, text);
}

void TStringGridEx::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  // Marks follow the painted selection in row-select mode.
  if (RowSelectMode()) {
    // In row-select mode, each selected data row that gets painted is marked. Outside that mode,
    // any row that gets painted loses its mark.
    if (row >= TStringGrid::FixedRows() && (state & gdSelected) && !marks_.Get(row)) marks_.Set(row, row, true);
  } else if (marks_.Get(row)) {
    marks_.Set(row, row, false);
  }
  // Frozen columns and rows show their source cells and look like data cells. Only the frozen
  // slots map: when the view is too wide to scroll past the sources, the columns between the
  // slots and the first movable one show themselves, not cells further right.
  int srcCol = col, srcRow = row;
  TGridDrawState shown = state;
  // Example with colFreeze base 1 and from 5: column 2 paints cell 6 of its row.
  if (col >= colFreeze_.base && col < colFreeze_.base + colFreeze_.count) {
    srcCol = col - colFreeze_.base + colFreeze_.from;
    // The slot loses its fixed look only at or below the row freeze's base, so a header row above
    // that base keeps looking fixed.
    if (row >= rowFreeze_.base) shown &= ~gdFixed;
  }
  if (row >= rowFreeze_.base && row < rowFreeze_.base + rowFreeze_.count) {
    srcRow = row - rowFreeze_.base + rowFreeze_.from;
    if (col >= colFreeze_.base) shown &= ~gdFixed;
  }
  DrawCellStr(Cells(srcCol, srcRow), col, row, rect, shown);
  // OnDrawCell gets the original state, after the default painting is done.
  if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
}

void TStringGridEx::DrawCellStr(AnsiString text, int col, int row, const TRect& rect, TGridDrawState state) {
  if (col >= ColCount()) return;
  TGridColumn* column = Column(col);
  TCanvas* c = Canvas();
  const bool fixed = state & gdFixed;
  if (!fixed) {
    c->Font()->Assign(column ? *column->Font() : *Font());
    // Marked data rows are painted in the highlight colours instead of the brush colour.
    if (marks_.Get(row) && row >= TStringGrid::FixedRows()) {
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
    } else {
      c->Brush()->SetColor(GetBrushColor(col, row));
    }
    // The mask applies only to non-empty data text in a column that has a mask.
    if (!text.empty() && column && !column->DisplayMask.empty()) text = GetDisplayText(text, column->DisplayMask);
  } else {
    c->Font()->Assign(column ? *column->FixCellFont() : *Font());
    c->Brush()->SetColor(FixedColor());
    // An empty cell in row 0 shows the column caption.
    if (text.empty() && row == 0 && column) text = column->Caption();
  }
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(rect);

  // Example: with a default row height of 20, a fixed cell is inset by 3 on every side, and by 5
  // on the left and right.
  const int m = (DefaultRowHeight() >= 18 ? 2 : 1) + (fixed ? 1 : 0);
  TRect r = rect;
  InflateRect(r, -m, -m);
  r.Left += 2;
  r.Right -= 2;
  unsigned format = DT_EDITCONTROL | DT_NOPREFIX;
  if (column && column->Wordwrap()) format |= DT_WORDBREAK;
  if (fixed && fixedCenter_) {
    format |= DT_CENTER;
  } else if (column) {
    if (column->Alignment() == taRightJustify) format |= DT_RIGHT;
    if (column->Alignment() == taCenter) format |= DT_CENTER;
  }
  // A right-aligned or centred line wider than its cell would lose its first characters (the
  // leading digits of a number): it shows its start and "…" instead.
  if ((format & (DT_RIGHT | DT_CENTER)) && !(format & DT_WORDBREAK) && text.find_first_of("\r\n") == AnsiString::npos)
    text = FitText(c, text, r.Width());
  c->DrawText(text, r, format);

  // With DefaultDrawing off, this code draws the fixed edges and the focus rectangle. The focus
  // rectangle is left out in row-select mode and when the editor always shows.
  if (!DefaultDrawing()) {
    if (fixed && Ctl3D) DrawFixedEdges(rect);
    if ((state & gdFocused) && !(Options() & goRowSelect) &&
        (Options() & (goEditing | goAlwaysShowEditor)) != (goEditing | goAlwaysShowEditor))
      c->DrawFocusRect(rect);
  }
}

// ---- Editing ----

TInplaceEdit* TStringGridEx::CreateEditor() { return new TInplaceEditEx(this); }

AnsiString TStringGridEx::GetEditText(int col, int row) {
  // The editor takes the IME mode, font, line mode and wrapping of the cell's column each time
  // editing starts. A cell with no column gets the grid font with the IME closed.
  if (auto* editor = dynamic_cast<TInplaceEditEx*>(InplaceEditor())) {
    if (TGridColumn* column = Column(col)) {
      editor->SetImeMode(column->ImeMode);
      editor->Font()->Assign(*column->Font());
      editor->MultiLine = column->MultiLine;
      editor->SetWordWrap(column->Wordwrap());
    } else {
      editor->SetImeMode(imClose);
      editor->Font()->Assign(*Font());
    }
    editor->SetColor(GetBrushColor(col, row));
  }
  return TStringGrid::GetEditText(col, row);
}

bool TStringGridEx::CanEditModify() {
  const TGridColumn* column = Column(Col());
  // A cell with no column can always be edited.
  return column ? column->CanEdit : true;
}

bool TStringGridEx::CanEditAcceptKey(char key) {
  const TGridColumn* column = Column(Col());
  if (!column || column->DataType != dtInteger) return true;
  const unsigned char c = static_cast<unsigned char>(key);
  // Control keys and space (codes up to 32) always get through, so keys like backspace still work.
  return c <= 32 || key == '+' || key == '-' || key == '.' || (key >= '0' && key <= '9');
}

void TStringGridEx::SetEditText(int col, int row, const AnsiString& value) {
  AnsiString stored = value;
  const TGridColumn* column = Column(col);
  // An integer entry is stored in its normal form: "007" becomes "7" and a lone "-" becomes "-0".
  // An empty entry is stored as it is.
  if (column && column->DataType == dtInteger && !value.empty()) {
    int n = 0;
    if (value == "-") {
      stored = "-0";
    } else if (TryStrToInt(value, n)) {
      stored = IntToStr(n);
    } else {
      // Not a number: the editor shows the cell's text again, its caret a character back.
      if (TInplaceEdit* editor = InplaceEditor()) {
        const int caret = editor->SelStart();
        editor->SetEditorText(Cells(col, row));
        editor->SetSelStart(std::max(0, caret - 1));
      }
      return;
    }
  }
  TStringGrid::SetEditText(col, row, stored);
  // The row height is worked out again, since the new text may have added or removed line breaks.
  AdjustRowHeight(row);
}

void TStringGridEx::SizeChanged(int oldColCount, int oldRowCount) {
  TStringGrid::SizeChanged(oldColCount, oldRowCount);
  // follow_ is off while the collection is fitted to ColCount, so TGridColumns::Update does not
  // change the count.
  columns_.follow_ = false;
  while (columns_.Count() < ColCount()) columns_.Add();
  while (columns_.Count() > ColCount()) columns_.Delete(columns_.Count() - 1);
  columns_.follow_ = true;
  // After any size change, the row marks start empty.
  marks_.Clear();
}

// ---- Keyboard and mouse ----

void TStringGridEx::KeyDown(uint16_t& key, TShiftState shift) {
  const uint16_t pressed = key;
  // In row-select mode the base handler may scroll sideways, so the left column is put back
  // afterwards.
  const int left = LeftCol();
  TStringGrid::KeyDown(key, shift);
  if (RowSelectMode()) {
    SetLeftCol(left);
    // Up, and Down without Ctrl, replace the marks with the new selection.
    if (pressed == VK_UP || (pressed == VK_DOWN && !(shift & ssCtrl))) MarkSelectionRows();
    return;
  }
  // F2 on a multi-line column puts the caret at the end of the text.
  if (pressed == VK_F2)
    if (const TGridColumn* column = Column(Col()); column && column->MultiLine && InplaceEditor() && EditorMode())
      InplaceEditor()->SetSelStart(static_cast<int>(InplaceEditor()->Text().size()));
}

void TStringGridEx::KeyPress(char& key) {
  const bool enter = key == '\r';
  TStringGrid::KeyPress(key);
  // Enter that leaves the editor open on a multi-line column puts the caret at the end of the
  // text.
  if (enter && EditorMode() && InplaceEditor())
    if (const TGridColumn* column = Column(Col()); column && column->MultiLine)
      InplaceEditor()->SetSelStart(static_cast<int>(InplaceEditor()->Text().size()));
}

void TStringGridEx::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (!RowSelectMode()) {
    TStringGrid::MouseDown(button, shift, x, y);
    return;
  }
  // The Shift state and the press target are kept for MouseUp, which decides what the click means.
  shiftAtPress_ = shift;
  pressedOnMarked_ = false;
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  if (GetRowSelects(row)) {
    // The selection stays, so that the marked rows can be dragged together.
    if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
    pressedOnMarked_ = true;
    return;
  }
  const TGridOptions options = Options();
  // The base MouseDown runs with goRowSelect cleared, and the options are put back right after it.
  SetOptions(options & ~goRowSelect);
  TStringGrid::MouseDown(button, shift, x, y);
  SetOptions(options);
  // A new selection without Ctrl replaces the marks.
  if (GridState() == TGridState::Selecting && !(shift & ssCtrl)) MarkSelectionRows();
}

void TStringGridEx::MouseMove(TShiftState shift, int x, int y) {
  // Any move with the left button held turns a press on a marked row into a drag, so MouseUp does
  // not treat it as a click.
  if (shift & ssLeft) pressedOnMarked_ = false;
  TStringGrid::MouseMove(shift, x, y);
}

void TStringGridEx::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (dragging_) return;
  TStringGrid::MouseUp(button, shift, x, y);
  if (!RowSelectMode() || button == mbRight) return;
  if (!pressedOnMarked_) {
    const TGridRect sel = Selection();
    // The selected rows are added to the marks. The range starts at the first data row.
    marks_.Set(std::max(sel.Top, TStringGrid::FixedRows()), sel.Bottom, true);
    Invalidate();
    return;
  }
  // A click on a marked row without a drag.
  pressedOnMarked_ = false;
  int col = -1, row = -1;
  MouseToCell(x, y, col, row);
  // A click on a fixed row acts on the current row instead.
  if (row < TStringGrid::FixedRows()) row = Row();
  int current = row;
  // With Ctrl, the clicked row is unmarked and the first remaining mark, if there is one, becomes
  // current. Without Ctrl, every mark is cleared.
  if (shiftAtPress_ & ssCtrl) {
    marks_.Set(row, row, false);
    const int first = marks_.First();
    if (first >= 0) current = first;
  } else {
    marks_.Clear();
  }
  // SetSelection is the override above, so the selected row is marked again.
  SetSelection(TGridRect{TStringGrid::FixedCols(), current, ColCount() - 1, current});
  Invalidate();
}

bool TStringGridEx::DoMouseWheelDown(TShiftState, TPoint) {
  // The wheel scrolls one row at a time and stops once the last row is in view. Wheel up stops at
  // the first data row.
  if (TopRow() + VisibleRowCount() < RowCount()) SetTopRow(TopRow() + 1);
  return true;
}

bool TStringGridEx::DoMouseWheelUp(TShiftState, TPoint) {
  if (TopRow() > TStringGrid::FixedRows()) SetTopRow(TopRow() - 1);
  return true;
}
