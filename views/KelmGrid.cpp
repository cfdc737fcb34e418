/*
 * Keeps its own selection of several rectangular ranges, built from the current_ and anchor_
 * corners, which the mouse and key handlers update and DrawCell paints; the base grid's editor is
 * shown only in cell edit mode, which SetCellEdit switches on and off. Every change of cell text
 * is recorded as a step of cell changes in history_, with stepIndex_ on the last applied step, so
 * that Undo and Redo can replay it. This covers editor typing, clear, cut and paste. Copying
 * builds text through EscapeCsvField, and pasting reads it back through ReadCsvField inside a
 * BeginSubst/EndSubst pair, so one paste is one undo step. The popup menu runs the same commands.
 */
#include "views/KelmGrid.h"

#include <algorithm>

#include "platform/Clipbrd.h"
#include "platform/Menus.h"

namespace {

// The editor of the sheet: every change of its text (typed, pasted, composed by the input
// method) reaches the cell at once, and keys the editor keeps for itself are heard by the sheet's
// OnKeyDown first, so that the owner can follow the typing.
class TKelmInplaceEdit : public TInplaceEditEx {
 public:
  // sheet_ is the grid that made this editor through CreateEditor, so it outlives the editor.
  explicit TKelmInplaceEdit(TKelmGrid* grid) : TInplaceEditEx(grid), sheet_(grid) {}

 protected:
  // Navigation keys go straight to the base editor; any other key is offered to the owner's
  // OnKeyDown first, with the sheet as sender.
  void KeyDown(uint16_t& key, TShiftState shift) override {
    switch (key) {
      case VK_UP: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_TAB:
      case VK_LEFT: case VK_RIGHT: case VK_HOME: case VK_END:
        break;  // these reach the sheet's own key handling when the editor hands them over
      default:
        if (sheet_->OnKeyDown) sheet_->OnKeyDown(sheet_, key, shift);
        // A handler that sets key to 0 swallows it, so the base editor never sees that key.
        if (key == 0) return;
    }
    TInplaceEditEx::KeyDown(key, shift);
  }
  // The base runs first so the editor's text is current; the EditorMode test keeps text set while
  // the editor is closed from reaching the cell.
  void CaptionChanged() override {
    TInplaceEditEx::CaptionChanged();
    if (sheet_->EditorMode()) sheet_->EditorChanged();
  }

 private:
  TKelmGrid* sheet_;
};

// The characters that make EscapeCsvField enclose a field in double quotes.
bool IsBlankOrQuoteTrigger(char c) { return c == ' ' || c == ',' || c == '"' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

// Example: a"b becomes a""b, which holds a quote and so is returned as "a""b"; abc comes back
// unchanged. A lead byte that is the last byte falls through and is treated as a single character.
AnsiString EscapeCsvField(const AnsiString& field) {
  AnsiString out;
  out.reserve(field.size() + 2);
  bool quote = false;
  for (size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    // The byte after a lead byte is copied without the quote and blank tests, even when its value
    // equals one of those characters.
    if (IsSjisLeadByte(static_cast<unsigned char>(c)) && i + 1 < field.size()) {
      out += c;
      out += field[++i];
      continue;
    }
    if (c == '"') out += '"';
    if (IsBlankOrQuoteTrigger(c)) quote = true;
    out += c;
  }
  // Quoting wraps the already escaped text, so the doubled quotes end up inside the enclosing
  // ones.
  return quote ? "\"" + out + "\"" : out;
}

// Example with ',' and the text of two blanks, "a,b", a blank, then ",x": the blanks are skipped,
// a,b is stored inside quotes, and the blank after the closing quote is stored. The field stops at
// the ',' at index 8, the blank is then cut, and 8 is returned. The caller must step over the
// terminator itself.
int ReadCsvField(const AnsiString& text, size_t pos, AnsiString& field, char separator) {
  field.clear();
  const size_t start = pos, n = text.size();
  while (pos < n && text[pos] == ' ') ++pos;
  bool quoted = false;
  // Quoted bytes and lead-byte pairs move keep too, so blanks inside quotes survive the final
  // resize.
  size_t keep = 0;  // stored bytes that trailing blanks may not remove
  while (pos < n) {
    const char c = text[pos];
    if (IsSjisLeadByte(static_cast<unsigned char>(c))) {
      if (pos + 1 < n) {
        field += c;
        field += text[pos + 1];
        keep = field.size();
      }
      // When the lead byte is the last byte, pos passes n; the min in the return keeps the count
      // inside the text.
      pos += 2;
      continue;
    }
    if (quoted) {
      if (c == '"') {
        // A doubled quote inside quotes stores one quote and consumes both bytes; a single one
        // only closes the quoted part.
        if (pos + 1 < n && text[pos + 1] == '"') {
          field += '"';
          ++pos;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      keep = field.size();
      ++pos;
      continue;
    }
    if (c == '"') {
      quoted = true;
      ++pos;
      continue;
    }
    // The terminator stays at pos, so the caller can tell a separator from a line end.
    if (c == separator || c == '\r' || c == '\n') break;
    field += c;
    if (c != ' ') keep = field.size();
    ++pos;
  }
  // Drops only unquoted blanks after the last kept byte, e.g. abc followed by two blanks stored as
  // abc.
  field.resize(keep);
  return static_cast<int>(std::min(pos, n) - start);
}

// ---- Construction ----

TKelmGrid::TKelmGrid(TComponent* owner) : TStringGridEx(owner) {
  // ranges_ is never empty: code throughout reads ranges_[0] unchecked, and it starts as the range
  // with -1 corners, which selects nothing.
  ranges_.push_back(TSelRange{});
  SetColCount(30);
  SetRowCount(30);
  SetFixedCols(1);
  SetFixedRows(1);
  // Column 0 is the narrow row-number column, centred below.
  SetColWidths(0, 32);
  SetCells(0, 0, "");
  GridColumns()->Items(0)->SetAlignment(taCenter);
  // Editing and range selection are driven by the sheet itself; editing comes back only through
  // SetCellEdit(true).
  SetOptions(Options() & ~(goEditing | goAlwaysShowEditor | goRangeSelect | goRowSelect | goColMoving | goRowMoving));
  BuildPopup();
}

// batch_ is left here only when BeginSubst had no matching EndSubst.
TKelmGrid::~TKelmGrid() { delete batch_; }

// Each item's Tag is its position, and PopupOpening reaches undo, redo and paste by positions 0, 1
// and 5, so the entries' order is part of that contract. The "-" entry has no action and gets no
// OnClick.
void TKelmGrid::BuildPopup() {
  // The menu is owned by the grid's owner when there is one, otherwise by the grid.
  popup_ = new TPopupMenu(Owner() ? Owner() : this);
  struct Entry {
    const AnsiString& caption;
    TShortCut shortCut;
    std::function<void()> action;
  };
  const Entry entries[] = {
      {SJ("元に戻す"), ShortCut('Z', ssCtrl), [this] { Undo(); }},
      {SJ("繰り返し"), ShortCut('Y', ssCtrl), [this] { Redo(); }},
      {"-", 0, nullptr},
      {SJ("切り取り"), ShortCut('X', ssCtrl), [this] { SelCopy(true); }},
      {SJ("コピー"), ShortCut('C', ssCtrl), [this] { SelCopy(false); }},
      {SJ("貼り付け"), ShortCut('V', ssCtrl), [this] { SelPaste(); }},
      {SJ("クリア"), ShortCut(VK_DELETE, 0), [this] { SelClear(); }},
  };
  int position = 0;
  for (const Entry& e : entries) {
    auto* item = new TMenuItem(popup_);
    item->SetCaption(e.caption);
    item->ShortCut = e.shortCut;
    item->Tag = position++;
    // The action is copied into the handler because the entries array ends with this call.
    if (e.action) item->OnClick = [action = e.action](TObject*) { action(); };
    popup_->Items()->Add(item);
  }
  popup_->OnPopup = [this](TObject*) { PopupOpening(); };
}

void TKelmGrid::PopupOpening() {
  TMenuItem* items = popup_->Items();
  items->Items(0)->Enabled = CanUndo();
  items->Items(1)->Enabled = CanRedo();
  // Paste is offered only while the clipboard holds text; cut, copy and clear stay enabled.
  items->Items(5)->Enabled = Clipboard()->HasFormat(CF_TEXT);
}

// Popup wants screen coordinates, so the client point of the click is converted first.
void TKelmGrid::DoGridPopup(int x, int y) {
  const TPoint p = ClientToScreen({x, y});
  popup_->PopupComponent = this;
  popup_->Popup(p.x, p.y);
}

// Options are copied from the designed grid and then reduced again at the end, so that editing and
// range selection stay with the sheet whatever the designer set.
void TKelmGrid::SetParms(TStringGrid* g) {
  SetParent(g->Parent());
  SetAlign(g->Align());
  SetAnchors(g->Anchors());
  SetDefaultRowHeight(g->DefaultRowHeight());
  TStringGridEx::SetFixedCols(g->FixedCols());
  TStringGridEx::SetFixedRows(g->FixedRows());
  SetGridLineWidth(g->GridLineWidth());
  SetBounds(g->Left(), g->Top(), g->Width(), g->Height());
  SetOptions(g->Options());
  SetPopupMenu(g->PopupMenu());
  SetScrollBars(g->ScrollBars());
  TabStop = g->TabStop;
  SetTabOrder(g->TabOrder());
  Tag = g->Tag;
  SetVisible(g->Visible());
  OnEnter = g->OnEnter;
  OnExit = g->OnExit;
  OnKeyDown = g->OnKeyDown;
  OnKeyPress = g->OnKeyPress;
  OnKeyUp = g->OnKeyUp;
  OnMouseDown = g->OnMouseDown;
  OnMouseMove = g->OnMouseMove;
  OnMouseUp = g->OnMouseUp;
  OnMouseWheel = g->OnMouseWheel;
  OnClick = g->OnClick;
  OnDblClick = g->OnDblClick;
  OnDrawCell = g->OnDrawCell;
  OnGetEditText = g->OnGetEditText;
  OnSetEditText = g->OnSetEditText;
  OnSelectCell = g->OnSelectCell;
  OnTopLeftChanged = g->OnTopLeftChanged;
  OnColumnMoved = g->OnColumnMoved;
  SetOptions(Options() & ~(goEditing | goAlwaysShowEditor | goRangeSelect | goRowSelect | goColMoving | goRowMoving));
}

// Numbering costs one cell write per row, which is why PasteBlock grows rows through the base
// setter and numbers only once.
void TKelmGrid::SetRowCount(int n) {
  TStringGridEx::SetRowCount(n);
  for (int r = 0; r < RowCount(); ++r) SetCells(0, r, IntToStr(r));
}

// Columns past the GridColumns list count as read-only.
bool TKelmGrid::ColumnCanEdit(int col) {
  return col >= 0 && col < GridColumns()->Count() && GridColumns()->Items(col)->CanEdit;
}

// ---- Selection ----

TSelRange TKelmGrid::MakeRange() const {
  // Example: current (3,5) and anchor (1,2) give Left 1, Top 2, Right 3, Bottom 5. A corner on the
  // row numbers makes whole rows, and one on the headings whole columns; two -1 corners give the
  // empty range.
  TSelRange r{std::min(current_.X, anchor_.X), std::min(current_.Y, anchor_.Y), std::max(current_.X, anchor_.X),
              std::max(current_.Y, anchor_.Y)};
  if (r.Left == 0) r.Right = INT_MAX;
  if (r.Top == 0) r.Bottom = INT_MAX;
  return r;
}

// A range whose Left or Top is -1 is skipped, so the initial range selects nothing.
bool TKelmGrid::IsSelected(int col, int row) const {
  for (const TSelRange& r : ranges_)
    if (r.Left >= 0 && r.Top >= 0 && r.Left <= col && col <= r.Right && r.Top <= row && row <= r.Bottom) return true;
  return false;
}

bool TKelmGrid::SingleCellSelected() const {
  if (ranges_.size() != 1) return false;
  const TSelRange& r = ranges_[0];
  // A range begun on a heading has Right or Bottom at INT_MAX, so it never counts as one cell.
  return r.Left >= 0 && r.Left == r.Right && r.Top == r.Bottom;
}

// Without Shift the anchor jumps to current. Ctrl first keeps a copy of the old active range at
// the end, so earlier ranges stay selected; a plain move drops all others. With Shift the anchor
// stays, and range 0 stretches from it.
void TKelmGrid::ResetRanges(TShiftState shift) {
  if (!(shift & ssShift)) {
    anchor_ = current_;
    // The copy must be taken before range 0 is overwritten below.
    if (shift & ssCtrl)
      ranges_.push_back(ranges_[0]);
    else
      ranges_.resize(1);
  }
  ranges_[0] = MakeRange();
}

// Collapses the selection to the base grid's selected cell and leaves cell edit mode.
void TKelmGrid::ClearSelRange() {
  const TGridRect sel = Selection();
  current_ = anchor_ = TGridCoord{sel.Left, sel.Top};
  ranges_.assign(1, MakeRange());
  SetCellEdit(false);
  Invalidate();
}

// Switching off always hides the editor even when already off; switching on returns early if edit
// mode is already on, so the editor is not reopened.
void TKelmGrid::SetCellEdit(bool on) {
  if (!on) {
    SetOptions(Options() & ~(goEditing | goAlwaysShowEditor));
    HideEditor();
    cellEdit_ = false;
    return;
  }
  if (cellEdit_) return;
  cellEdit_ = true;
  // Only a data cell can be edited: a selection begun on a heading edits the cell below it.
  if (current_.X < 0 || current_.Y < 0) current_ = TGridCoord{Col(), Row()};
  // Example: a selection begun on heading (3,0) with one fixed row edits (3,1).
  current_ = TGridCoord{std::max(current_.X, FixedCols()), std::max(current_.Y, FixedRows())};
  TStringGrid::SetSelection(TGridRect{current_.X, current_.Y, current_.X, current_.Y});
  anchor_ = current_;
  ranges_.assign(1, MakeRange());
  SetOptions(Options() | goEditing | goAlwaysShowEditor);
  ShowEditor();
  Invalidate();
}

// The editor may change text only in an editable column and only while exactly one cell is
// selected.
bool TKelmGrid::CanEditModify() { return ColumnCanEdit(Col()) && SingleCellSelected(); }

// ---- Mouse ----

void TKelmGrid::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // Only the first press of a double click updates the selection.
  if (shift & ssDouble) return;  // the double click switched cell edit mode on; the press changes nothing
  // A press while a drag selection is still running is ignored.
  if (selecting_) return;
  if (button == mbRight) {
    // A menu taken from the designed grid by SetParms is left to the base grid; only without one
    // does the sheet show its own.
    if (!PopupMenu())
      DoGridPopup(x, y);
    else
      TStringGridEx::MouseDown(button, shift, x, y);
    return;
  }
  if (button != mbLeft) return;
  // A press on a sizing line belongs to the base grid alone.
  TStringGridEx::MouseDown(button, shift, x, y);
  // A press that began sizing a column or row leaves the selection as it was.
  if (GetGridState() == TGridState::ColSizing || GetGridState() == TGridState::RowSizing) return;
  const TGridCoord cell = MouseCoord(x, y);
  current_ = cell;
  ResetRanges(shift);
  selecting_ = true;
  SetCellEdit(false);
  // The base grid's cell is clamped into the data area, while current_ may stay on a heading so
  // that the range spans whole rows or columns.
  TStringGrid::SetSelection(TGridRect{std::max(cell.X, FixedCols()), std::max(cell.Y, FixedRows()),
                                      std::max(cell.X, FixedCols()), std::max(cell.Y, FixedRows())});
  Invalidate();
}

void TKelmGrid::MouseMove(TShiftState shift, int x, int y) {
  // lastMove_ starts off-screen so the first move always counts; repeated events at one point are
  // dropped.
  if (lastMove_.x == x && lastMove_.y == y) return;
  lastMove_ = {x, y};
  if (selecting_) {
    const TGridCoord cell = MouseCoord(x, y);
    // Moving off the cells (MouseCoord gives -1) keeps the last range instead of emptying it.
    if (cell.X >= 0 && cell.Y >= 0 && !(cell == current_)) {
      current_ = cell;
      ranges_[0] = MakeRange();
      Invalidate();
    }
  }
  TStringGridEx::MouseMove(shift, x, y);
}

void TKelmGrid::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) selecting_ = false;
  TStringGridEx::MouseUp(button, shift, x, y);
}

void TKelmGrid::DblClick() {
  SetCellEdit(true);
  TStringGridEx::DblClick();
}

// ---- Keyboard ----

void TKelmGrid::BaseKeyDown(uint16_t& key, TShiftState shift) {
  // The owner's OnKeyDown has been heard already.
  TKeyEvent saved = std::move(OnKeyDown);
  // Clearing OnKeyDown for the base call keeps the handler from hearing the same key twice; it is
  // put back right after.
  OnKeyDown = nullptr;
  TStringGridEx::KeyDown(key, shift);
  OnKeyDown = std::move(saved);
}

// Order: the owner hears the key first and may swallow it by zeroing it. A non-command key on one
// selected cell opens the editor and marks typingStarts_ for KeyPress. In edit mode every key goes
// to the base grid, and a move collapses the selection to the new cell. Otherwise arrows move or
// extend, Back and Delete clear, and Ctrl letters run clipboard and history commands.
void TKelmGrid::KeyDown(uint16_t& key, TShiftState shift) {
  typingStarts_ = false;
  if (OnKeyDown) OnKeyDown(this, key, shift);
  if (key == 0) return;
  const bool ctrl = shift & ssCtrl;
  const bool arrow = key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN;
  // Modifier keys pressed alone never start editing: Shift+arrow must still extend the selection.
  // Nor does Esc, which belongs to the dialog while no cell is being edited.
  const bool command = arrow || key == VK_BACK || key == VK_DELETE || key == VK_CONTROL || key == VK_SHIFT ||
                       key == VK_MENU || key == VK_ESCAPE ||
                       (ctrl && (key == 'C' || key == 'X' || key == 'V' || key == 'Y' || key == 'Z'));
  // Example: pressing A with one cell selected opens the editor; with several cells selected A
  // does nothing.
  if (!cellEdit_ && !command && SingleCellSelected()) {
    SetCellEdit(true);
    typingStarts_ = true;
  }
  const TGridCoord before{Col(), Row()};
  if (cellEdit_) {
    BaseKeyDown(key, shift);
    // The base key handling may have moved to another cell; the sheet's ranges then follow to it
    // alone.
    if (!(TGridCoord{Col(), Row()} == before)) {
      current_ = anchor_ = TGridCoord{Col(), Row()};
      ranges_.assign(1, MakeRange());
    }
    return;
  }
  if (arrow) {
    BaseKeyDown(key, shift);
    if (!(TGridCoord{Col(), Row()} == before)) {
      current_ = TGridCoord{Col(), Row()};
      // With Shift the anchor stays, so Shift+arrow grows range 0; Ctrl keeps the earlier ranges.
      ResetRanges(shift);
    }
    Invalidate();
  } else if (key == VK_BACK || key == VK_DELETE) {
    SelClear();
  } else if (ctrl) {
    switch (key) {
      case 'C': SelCopy(false); break;
      case 'X': SelCopy(true); break;
      case 'V': SelPaste(); break;
      case 'Y': Redo(); break;
      case 'Z': Undo(); break;
      default: break;
    }
  }
}

void TKelmGrid::KeyPress(char& key) {
  // Esc puts the cell's text back and leaves cell edit mode, so that a second Esc is the dialog's.
  if (key == 27 && cellEdit_) {
    // While the base puts the text back, Reverting() is true, so handlers can tell that change
    // from typing.
    reverting_ = true;
    TStringGridEx::KeyPress(key);
    reverting_ = false;
    SetCellEdit(false);
    // Zeroing the key keeps this Esc from reaching the dialog.
    key = 0;
    return;
  }
  // The character whose key opened the editor is typed into it, replacing the cell's text.
  if (typingStarts_) {
    typingStarts_ = false;
    // Control characters below 32 go on to the base grid as usual.
    if (EditorMode() && InplaceEditor() && static_cast<unsigned char>(key) >= 32) {
      const char typed = key;
      // The key is zeroed so the base does not insert the character a second time.
      key = 0;
      InplaceEditor()->TypeChar(typed);
      return;
    }
  }
  TStringGridEx::KeyPress(key);
}

// ---- Editing and drawing ----

TInplaceEdit* TKelmGrid::CreateEditor() { return new TKelmInplaceEdit(this); }

// An unchanged value is dropped before the base sees it; the history takes the text as stored
// after the base call, and records nothing if the cell ends up as it was.
void TKelmGrid::SetEditText(int col, int row, const AnsiString& value) {
  const AnsiString old = Cells(col, row);
  if (value == old) return;
  TStringGridEx::SetEditText(col, row, value);
  // An integer column may have refused or normalised the text: what the cell holds is recorded.
  if (Cells(col, row) != old) UndoAddEditText(col, row, old, Cells(col, row));
}

// Columns past GridColumns are not drawn. The selection colours come from the sheet's own ranges,
// not the base grid's selection. An empty heading in row 0 shows the column's caption.
void TKelmGrid::DrawCell(int col, int row, const TRect& rect, TGridDrawState state) {
  if (col >= GridColumns()->Count()) return;
  TGridColumn* column = GridColumns()->Items(col);
  TCanvas* c = Canvas();
  AnsiString text = Cells(col, row);
  const bool fixed = state & gdFixed;
  if (fixed) {
    c->Font()->Assign(*column->FixCellFont());
    if (text.empty() && row == 0) text = column->Caption();
  } else {
    c->Font()->Assign(*column->Font());
    if (IsSelected(col, row)) {
      c->Brush()->SetColor(clHighlight);
      c->Font()->SetColor(clHighlightText);
    } else {
      c->Brush()->SetColor(Color());
    }
    c->Brush()->SetStyle(bsSolid);
    c->FillRect(rect);
  }
  TRect r = rect;
  const int inset = fixed ? 3 : 2;
  // Example: a data cell from x 0 to 100 draws text from 4 to 98: inset 2 on each side plus 2 more
  // at the left.
  InflateRect(r, -inset, -inset);
  r.Left += 2;
  unsigned format = DT_EDITCONTROL | DT_NOPREFIX;
  if (column->Wordwrap()) format |= DT_WORDBREAK;
  if (fixed)
    format |= DT_CENTER;
  else if (column->Alignment() == taRightJustify)
    format |= DT_RIGHT;
  else if (column->Alignment() == taCenter)
    format |= DT_CENTER;
  c->Brush()->SetStyle(bsClear);
  c->DrawText(text, r, format);
  // Fixed cell edges are drawn here only when the base grid's default drawing is off.
  if (fixed && !DefaultDrawing() && Ctl3D) DrawFixedEdges(rect);
}

// ---- Undo history ----

void TKelmGrid::ClearUndo() {
  // stepIndex_ -1 means nothing to undo; CanUndo tests exactly that.
  history_.clear();
  stepIndex_ = -1;
}

// Example: five steps with stepIndex_ 2 after two undos: the resize keeps steps 0 to 2, the push
// makes four, and stepIndex_ becomes 3, so the undone steps can no longer be redone.
void TKelmGrid::UndoAdd(TKelmCmdList step) {
  history_.resize(stepIndex_ + 1);
  history_.push_back(std::move(step));
  stepIndex_ = static_cast<int>(history_.size()) - 1;
}

void TKelmGrid::UndoAdd(TKelmCmdType type, int col, int row, const AnsiString& oldText, const AnsiString& newText) {
  UndoAdd(TKelmCmdList{TKelmCmd{col, row, type, oldText, newText}});
}

// Typing a, ab, abc into one cell makes one step from the old text to abc, so one Undo restores
// the text before typing. The reference into history_ stays valid because the resize only shrinks
// or keeps its size.
void TKelmGrid::UndoAddEditText(int col, int row, const AnsiString& oldText, const AnsiString& newText) {
  if (stepIndex_ >= 0 && stepIndex_ < static_cast<int>(history_.size())) {
    TKelmCmdList& step = history_[stepIndex_];
    if (step.size() == 1 && step[0].Type == kcText && step[0].Col == col && step[0].Row == row) {
      history_.resize(stepIndex_ + 1);
      step[0].NewText = newText;
      return;
    }
  }
  UndoAdd(kcText, col, row, oldText, newText);
}

// Undo walks the step backwards, so a cell changed twice in one step ends with its first OldText.
void TKelmGrid::ApplyStep(const TKelmCmdList& step, bool undo) {
  const bool editing = EditorMode();
  if (undo) {
    for (auto it = step.rbegin(); it != step.rend(); ++it) SetCells(it->Col, it->Row, it->OldText);
  } else {
    for (const TKelmCmd& cmd : step) SetCells(cmd.Col, cmd.Row, cmd.NewText);
  }
  // An open editor shows the cell's restored text.
  if (editing && InplaceEditor()) InplaceEditor()->SetEditorText(Cells(Col(), Row()));
  Invalidate();
}

// Undo applies the current step and then moves back; Redo moves forward and then applies, so
// stepIndex_ always names the last applied step.
void TKelmGrid::Undo() {
  if (stepIndex_ < 0 || stepIndex_ >= static_cast<int>(history_.size())) return;
  ApplyStep(history_[stepIndex_], true);
  --stepIndex_;
}

void TKelmGrid::Redo() {
  const int i = stepIndex_ + 1;
  if (i < 0 || i >= static_cast<int>(history_.size())) return;
  stepIndex_ = i;
  ApplyStep(history_[i], false);
}

// A second BeginSubst before EndSubst keeps the same batch, and the first EndSubst closes it.
void TKelmGrid::BeginSubst() {
  if (!batch_) batch_ = new TKelmCmdList;
}

void TKelmGrid::SubstCell(int col, int row, const AnsiString& text) {
  if (col < 0 || col >= ColCount() || row < 0 || row >= RowCount()) return;
  // old refers to the cell's text, so the command copies it before SetCells overwrites it.
  const AnsiString& old = Cells(col, row);
  if (old == text) return;
  // Outside a batch the change is made but not recorded for undo.
  if (batch_) batch_->push_back(TKelmCmd{col, row, kcText, old, text});
  SetCells(col, row, text);
}

void TKelmGrid::EndSubst() {
  if (!batch_) return;
  TKelmCmdList* step = batch_;
  batch_ = nullptr;
  if (!step->empty()) UndoAdd(std::move(*step));
  delete step;
  Invalidate();
}

// ---- Clipboard ----

void TKelmGrid::SelClear() {
  TKelmCmdList step;
  for (int r = FixedRows(); r < RowCount(); ++r)
    for (int c = FixedCols(); c < ColCount(); ++c) {
      if (!IsSelected(c, r) || !ColumnCanEdit(c)) continue;
      step.push_back(TKelmCmd{c, r, kcText, Cells(c, r), ""});
      SetCells(c, r, "");
    }
  if (!step.empty()) UndoAdd(std::move(step));
  Invalidate();
}

// Example: cells a, b c, d, e selected in a 2x2 block give a,"b c" CR LF d,e CR LF. OnCopyCell may
// replace a cell's text before escaping; rows without a selected cell add no line.
AnsiString TKelmGrid::SelectionText() {
  AnsiString out;
  for (int r = FixedRows(); r < RowCount(); ++r) {
    bool any = false;
    for (int c = FixedCols(); c < ColCount(); ++c) {
      if (!IsSelected(c, r)) continue;
      AnsiString text = Cells(c, r);
      if (OnCopyCell) OnCopyCell(this, c, r, text);
      if (any) out += separator_;
      out += EscapeCsvField(text);
      any = true;
    }
    if (any) out += "\r\n";
  }
  return out;
}

// The text is taken before the clear, so a cut copies the cells' old values.
void TKelmGrid::SelCopy(bool cut) {
  Clipboard()->SetAsText(SelectionText());
  // A cut empties what a clear would, and can be undone like it; read-only values stay.
  if (cut) SelClear();
}

void TKelmGrid::SelPaste() {
  if (!Clipboard()->HasFormat(CF_TEXT)) return;
  PasteText(Clipboard()->AsText());
}

// One selected cell anchors a block that may add rows; a larger selection receives the text cell
// by cell, repeating it.
void TKelmGrid::PasteText(const AnsiString& text) {
  BeginSubst();
  if (SingleCellSelected())
    PasteBlock(text, ranges_[0].Left, ranges_[0].Top);
  else
    PasteOver(text);
  EndSubst();
}

// An OnPasteCell handler takes every field, whatever the column; without one, fields for columns
// past the grid or read-only columns are dropped.
void TKelmGrid::PasteField(int col, int row, const AnsiString& field) {
  if (OnPasteCell)
    OnPasteCell(this, col, row, field);
  else if (col < ColCount() && ColumnCanEdit(col))
    SubstCell(col, row, field);
}

// Example with ',': the text a,b CR LF c pasted at (2,3) puts a in (2,3), b in (3,3) and c in
// (2,4). Rows are added as needed; columns are not.
void TKelmGrid::PasteBlock(const AnsiString& text, int col0, int row) {
  const size_t n = text.size();
  size_t pos = 0;
  int col = col0;
  AnsiString field;
  // Rows grow one at a time as the text needs them; the row numbers are written once at the end,
  // which leaves what numbering at every step would, without its quadratic cost.
  const int rowsBefore = RowCount();
  while (pos < n) {
    pos += ReadCsvField(text, pos, field, separator_);
    if (row >= RowCount()) {
      TStringGridEx::SetRowCount(row + 1);
      // A new row starts with no object attached to its column 0.
      SetObjects(0, row, nullptr);
    }
    PasteField(col, row, field);
    // A text ending in CR LF stops here after the last line, so copied text adds no empty row.
    if (pos >= n) break;
    if (text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n') {
      pos += 2;
    } else if (text[pos] == '\n') {
      ++pos;
    } else {
      // Any other byte that ended the field, such as the separator or a CR without LF, moves on to
      // the next column.
      ++pos;
      ++col;
      continue;
    }
    col = col0;
    ++row;
  }
  // Renumbers once, and only when rows were added.
  if (RowCount() != rowsBefore) SetRowCount(RowCount());
}

// Fields are read in order across the selected cells row by row; line ends count like separators.
// Example: x,y over three selected cells gives x, y, x.
void TKelmGrid::PasteOver(const AnsiString& text) {
  const size_t n = text.size();
  size_t pos = 0;
  AnsiString field;
  for (int r = FixedRows(); r < RowCount(); ++r)
    for (int c = FixedCols(); c < ColCount(); ++c) {
      if (!IsSelected(c, r)) continue;
      // An empty text leaves pos at 0 and reads empty fields, so every selected cell is emptied.
      if (pos >= n) pos = 0;  // a short text repeats over the selection
      pos += ReadCsvField(text, pos, field, separator_);
      if (pos < n && text[pos] == '\r' && pos + 1 < n && text[pos + 1] == '\n')
        pos += 2;
      else if (pos < n)
        ++pos;
      PasteField(c, r, field);
    }
}
