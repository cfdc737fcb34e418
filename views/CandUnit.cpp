/*
 * Runs the candidates popup: it binds to a source folder and a target, prepares the candidate
 * columns for the column being typed, fetches rows from the folder in batches into a grid, places
 * the window by the target and writes a chosen row back. SetSource binds first. ShowCandidates or
 * TakeOverValue then call PrepareColumn, which builds the columns and keeps or drops the current
 * list, start a search with MakeNextChunkCondition and fill rows through FetchCandidates.
 * Scrolling and selection handlers extend the list forward or search backward, while Detached
 * keeps those handlers quiet whenever the code itself moves the selection or adds rows. The
 * fetching_ flag and a captured folder pointer guard against reentry and against a reset while the
 * fetch serves the message loop.
 */
#include "views/CandUnit.h"

#include <algorithm>
#include <chrono>

#include "foundation/CapInfo.h"
#include "views/KelmGrid.h"

namespace {

// The candidate grid draws a value with line breaks on one line.
class TCandGrid : public TStringGridEx {
 public:
  using TStringGridEx::TStringGridEx;

 protected:
  // Only cells whose text holds a CR or LF are drawn here, with the breaks removed; OnDrawCell is
  // then called explicitly, so an owner's handler runs for these cells as well.
  void DrawCell(int col, int row, const TRect& rect, TGridDrawState state) override {
    const AnsiString& text = Cells(col, row);
    if (text.find_first_of("\r\n") == AnsiString::npos) {
      TStringGridEx::DrawCell(col, row, rect, state);
      return;
    }
    DrawCellStr(TCandForm::StripLineBreaks(text), col, row, rect, state);
    if (OnDrawCell) OnDrawCell(this, col, row, rect, state);
  }
};

// Offsets at which a text may be cut without splitting a double-byte character, found by
// scanning from its start (a trail byte can look like a lead byte, so no byte is judged alone).
std::vector<bool> CharBoundaries(const AnsiString& text) {
  // One flag per offset, the end offset included, so a cut at text.size() is always allowed.
  std::vector<bool> at(text.size() + 1, false);
  size_t i = 0;
  while (i < text.size()) {
    at[i] = true;
    // A lead byte advances two only when a byte follows it; a lead byte that ends the text counts
    // as one character. Example: for an ASCII byte followed by a lead byte and its trail byte,
    // offsets 0, 1 and 3 are marked and 2 is not.
    i += IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  at[text.size()] = true;
  return at;
}

}  // namespace

// columns_ is owned by the form and deleted in the destructor; the grid starts as ClearGrid leaves
// it, a heading row and the sentinel row, in one column.
TCandForm::TCandForm(TComponent* owner) : TForm(owner), columns_(new CCapInfoList) {
  Name = "CandForm";
  SetCaption(SJ("候補"));
  SetBorderStyle(bsSizeToolWin);
  SetFormStyle(fsStayOnTop);
  SetColor(clWindow);
  SetVisible(false);
  SetBounds(0, 0, 320, 186);

  Edit1 = new TEdit(this);
  Edit1->Name = "Edit1";
  Edit1->SetParent(this);
  Edit1->SetBounds(0, 0, 1, 1);

  CandGrid = new TCandGrid(this);
  CandGrid->Name = "CandGrid";
  CandGrid->SetParent(this);
  CandGrid->SetAlign(alClient);
  CandGrid->SetBorderStyle(bsNone);
  CandGrid->SetFixedCols(0);
  CandGrid->SetDefaultRowHeight(16);
  CandGrid->SetDefaultColWidth(100);
  CandGrid->SetOptions((CandGrid->Options() & ~goRangeSelect) | goRowSelect | goThumbTracking);
  CandGrid->SetFixedCenter(true);
  CandGrid->TabStop = true;
  CandGrid->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    CandGridMouseDown(s, b, sh, x, y);
  };
  CandGrid->OnExit = [this](TObject* s) { CandGridExit(s); };
  CandGrid->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { CandGridKeyDown(s, k, sh); };
  // OnSelectCell and OnTopLeftChanged are the two handlers Detached takes off while the popup
  // moves the selection or adds rows itself.
  CandGrid->OnSelectCell = [this](TObject* s, int c, int r, bool& can) { CandGridSelectCell(s, c, r, can); };
  CandGrid->OnTopLeftChanged = [this](TObject* s) { CandGridTopLeftChanged(s); };

  OnShow = [this](TObject* s) { FormShow(s); };
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
  OnResize = [this](TObject* s) { FormResize(s); };
  OnActivate = [this](TObject* s) { FormActivate(s); };
  OnDeactivate = [this](TObject* s) { FormDeactivate(s); };
  ClearGrid();
}

TCandForm::~TCandForm() {
  Destroying();
  // The input method hook installed by FormShow is undone here too when the form is destroyed
  // without having been closed, so Application is not left calling into a destroyed form.
  if (hooked_ && Application) Application->OnInputMethod = savedInputMethod_;
  delete columns_;
}

// ---- Text functions ----

AnsiString TCandForm::StripLineBreaks(const AnsiString& text) {
  // Drops every CR and LF, joining the lines: a, CR, LF, b becomes ab; the candidate grid uses it
  // to draw a multi-line value in one row.
  AnsiString out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

AnsiString TCandForm::LfToCrLf(const AnsiString& text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A LF gets a CR before it unless one is already there, so existing pairs are not doubled: a
    // LF b CR LF c becomes a CR LF b CR LF c.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

AnsiString TCandForm::CrLfToLf(const AnsiString& text) {
  AnsiString out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A CR is dropped when a LF follows or when it ends the text; a CR before any other character
    // stays. Example: a CR LF b CR becomes a LF b, while a CR b is kept as it is.
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    out += text[i];
  }
  return out;
}

// ---- Binding ----

void TCandForm::Reset() {
  // A count_ of -1 means no column is prepared, unlike 0, an empty list of a prepared column;
  // clearing folder_ also lets a fetch waiting in the message loop notice the reset and stop.
  targetCol_ = targetRow_ = -1;
  keyText_.clear();
  count_ = -1;
  columns_->Clear();
  keyInfo_ = nullptr;
  folder_ = nullptr;
  listGrid_ = nullptr;
  shown_ = nullptr;
  target_ = nullptr;
  sheet_ = nullptr;
  more_ = false;
  ClearGrid();
}

void TCandForm::SetSource(CCandSource* folder, TStringGridEx* listGrid, TWinControl* target, CCapInfoList* shown) {
  // Reset runs first so nothing of the previous target, column, list or search carries over;
  // sheet_ is set only when the target is a TKelmGrid, and it then decides how columns are looked
  // up and how a choice is written.
  Reset();
  folder_ = folder;
  listGrid_ = listGrid;
  target_ = target;
  shown_ = shown;
  sheet_ = dynamic_cast<TKelmGrid*>(target);
}

// Column lookup needs the list grid or the sheet; without it, or without folder, descriptors and
// target, nothing is offered.
bool TCandForm::HaveSource() const { return (listGrid_ || sheet_) && folder_ && shown_ && target_; }

void TCandForm::CloseCandidates() {
  if (Visible()) Close();
}

// The key column's text in a grid row; candidate rows are 2 to count_ + 1.
const AnsiString& TCandForm::KeyAt(int row) const { return CandGrid->Cells(keyCol_, row); }

void TCandForm::Detached(const std::function<void()>& f) {
  // The handlers are moved out and put back after f, so selection and row count changes made by f
  // do not fetch or search again from inside themselves; nested calls restore empty handlers at
  // the inner level and the real ones at the outer.
  TSelectCellEvent select = std::move(CandGrid->OnSelectCell);
  TNotifyEvent topLeft = std::move(CandGrid->OnTopLeftChanged);
  CandGrid->OnSelectCell = nullptr;
  CandGrid->OnTopLeftChanged = nullptr;
  f();
  CandGrid->OnSelectCell = std::move(select);
  CandGrid->OnTopLeftChanged = std::move(topLeft);
}

// ---- Preparing and showing ----

bool TCandForm::PrepareColumn(int column, int row, const AnsiString& text) {
  // column is 1-based: the list grid is read at column - 1, the sheet at column itself; a row
  // below 1 is refused.
  if (!HaveSource() || column < 1 || row < 1) return false;
  // A new column rebuilds everything; targetCol_ stays -1 until the build succeeds, so a failed
  // build is tried again at the next call.
  if (column != targetCol_) {
    count_ = 0;
    targetCol_ = -1;
    ClearGrid();
    columns_->Clear();
    CCapInfo* key = nullptr;
    // The key descriptor is the list grid's heading object, or for a sheet the heading object read
    // as an index into shown_, checked against its range.
    if (listGrid_ && column - 1 < listGrid_->ColCount()) {
      key = static_cast<CCapInfo*>(listGrid_->Objects(column - 1, 0));
    } else if (sheet_ && column < sheet_->ColCount()) {
      const intptr_t i = reinterpret_cast<intptr_t>(sheet_->Objects(column, 0));
      if (i >= 0 && i < shown_->Count()) key = shown_->GetItem(static_cast<int>(i));
    }
    if (!key || !folder_->CheckEditColumns(*shown_, key, *columns_) || columns_->Count() == 0) return false;
    const int n = columns_->Count();
    CandGrid->SetColCount(n);
    for (int i = 0; i < n; ++i) {
      CCapInfo* c = columns_->GetItem(i);
      CandGrid->SetObjects(i, 0, c);
      CandGrid->SetCells(i, 0, ShownCaption(c));
      CandGrid->SetColWidths(i, c->Width);
    }
    // The key column is the last candidate column named like the key, else the first one that
    // fills a shown column; with neither the column cannot be prepared.
    keyCol_ = -1;
    for (int i = n - 1; i >= 0 && keyCol_ < 0; --i)
      if (columns_->GetItem(i)->Name == key->Name) keyCol_ = i;
    for (int i = 0; i < n && keyCol_ < 0; ++i)
      if (columns_->GetItem(i)->Position >= 0) keyCol_ = i;
    if (keyCol_ < 0) {
      keyCol_ = 0;
      return false;
    }
    keyInfo_ = columns_->GetItem(keyCol_);
    targetCol_ = column;
    targetRow_ = row;  // the popup is placed under this row's cell
    SizeAndPlace();
  }
  // For a column already prepared only the target row moves; the list built before is kept.
  targetRow_ = row;
  const AnsiString key = CrLfToLf(text);
  // The list survives typing while the key stays between its first and last keys.
  // A dropped list takes its selection along, so the new one starts at its first key.
  if (count_ >= 1 && CandGrid->RowCount() == count_ + 2 && key != keyText_)
    if (key < KeyAt(2) || key > KeyAt(count_ + 1)) {
      // count_ of 0 marks the list dropped, so ShowCandidates starts a new search; the old rows
      // stay in the grid until the fetch overwrites and trims them.
      count_ = 0;
      Detached([&] { SelectRow(1); });
    }
  // The selection moves to the first candidate not below the typed key: with keys ab, ac and b,
  // typing ab selects ab at row 2, typing abc selects ac at row 3.
  if (count_ >= 1)
    for (int r = 2; r <= count_ + 1; ++r)
      if (!(KeyAt(r) < key)) {
        SelectRow(r);
        break;
      }
  return true;
}

void TCandForm::ShowCandidates(int column, int row, const AnsiString& text) {
  if (fetching_) return;  // a fetch is waiting for the folder; the next keystroke catches up
  if (!PrepareColumn(column, row, text)) {
    CloseCandidates();
    return;
  }
  const AnsiString key = CrLfToLf(text);
  if (count_ < 1) {
    // Only an empty or dropped list starts a new search; keyText_ records the key it started from,
    // which SearchBackward later shortens.
    more_ = folder_->MakeNextChunkCondition(*columns_, keyInfo_, key);
    if (more_) {
      keyText_ = key;
      count_ = 0;
    }
  }
  // With 0 the fetch asks for a first batch, or for enough rows to fill the view below the top
  // row.
  FetchCandidates(0);
  if (!target_) return;  // reset while the folder was waited for
  if (count_ >= 1) {
    // Opened again, perhaps for another row, it stands by the cell being typed now.
    if (Visible()) {
      FollowTarget();
    } else {
      Place();
      ShowNoActivate();
    }
  } else {
    CloseCandidates();
  }
  // Focus goes back to the edited control, as the popup is shown without activation and typing
  // continues there.
  if (target_ && target_->CanFocus()) target_->SetFocus();
}

bool TCandForm::TakeOverValue(int column, int row, const AnsiString& text) {
  // A single candidate column holds only the key, so at least two are needed for a value to be
  // taken over; a reentrant call during a fetch is refused.
  if (fetching_ || !PrepareColumn(column, row, text) || columns_->Count() < 2) return false;
  const AnsiString key = CrLfToLf(text);
  if (count_ < 1) {
    more_ = folder_->MakeNextChunkCondition(*columns_, keyInfo_, key);
    if (more_) {
      keyText_ = key;
      count_ = 0;
    }
  }
  FetchCandidates(0);
  // Only the rows fetched so far are searched for an exact key; the match is selected because
  // ChooseCandidate writes the grid's current row.
  for (int r = 2; r <= count_ + 1; ++r)
    if (KeyAt(r) == key) {
      SelectRow(r);
      ChooseCandidate();
      return true;
    }
  return false;
}

TRect TCandForm::TargetRect() const {
  TRect r;
  // A sheet cell is measured in the sheet's client coordinates, any other target by its whole
  // client area; without either an empty rectangle comes back.
  if (sheet_)
    r = sheet_->CellRect(targetCol_, targetRow_);
  else if (target_)
    r = Rect(0, 0, target_->Width(), target_->Height());
  else
    return r;
  const TControl* on = sheet_ ? static_cast<const TControl*>(sheet_) : target_;
  const TPoint at = on->ClientToScreen({r.Left, r.Top});
  return Rect(at.x, at.y, at.x + r.Width(), at.y + r.Height());
}

void TCandForm::SizeAndPlace() {
  // OnResize is taken off while the form is resized, so FormResize does not stretch the columns
  // meanwhile; it is restored at the end.
  TNotifyEvent resize = std::move(OnResize);
  OnResize = nullptr;
  CandGrid->SetAlign(alNone);
  CandGrid->SetFixedRows(1);
  CandGrid->SetFixedCols(0);
  // The sentinel row 1 gets a height cancelling its grid line, so it takes no room and is reached
  // only by scrolling up or by the selection.
  CandGrid->SetRowHeights(1, -CandGrid->GridLineWidth());
  int widths = 0;
  for (int i = 0; i < CandGrid->ColCount(); ++i) widths += CandGrid->ColWidths(i);
  // Width is the columns, one grid line each and 16 more, at most 1280: three columns of 100 with
  // a line width of 1 give 319. Height is Batch rows with their lines less one: (16 + 1) × 11 − 1
  // = 186.
  const int w = std::min(CandGrid->GridLineWidth() * CandGrid->ColCount() + widths + 16, 1280);
  const int h = (CandGrid->DefaultRowHeight() + CandGrid->GridLineWidth()) * Batch - 1;
  CandGrid->SetBounds(0, 0, w, h);
  SetBounds(Left(), Top(), w, h);
  Place();
  OnResize = std::move(resize);
}

void TCandForm::Place() {
  const TRect target = TargetRect();
  // The window manager's frame counts: placed by its client area, the popup's title bar stood
  // over the cell. Before the popup's first showing its frame is not known; the target's window
  // has one of the same manager.
  TRect frame = FrameWidths();
  if (frame == TRect{} && target_)
    if (const TForm* form = target_->ParentForm()) frame = form->FrameWidths();
  // outer is the popup's height with its frame, which is what the work area must hold.
  const int outer = frame.Top + Height() + frame.Bottom;
  const TRect work = WorkAreaAt({target.Left, target.Bottom});
  int top = target.Bottom + 1;
  // Above the target is taken only when below overflows the work area and above fits; otherwise
  // the popup stays below even if it overflows.
  if (top + outer > work.Bottom && target.Top - 1 - outer >= work.Top) top = target.Top - 1 - outer;
  int before = 0;  // the key column stands under the typed value
  for (int i = 0; i < keyCol_; ++i) before += CandGrid->ColWidths(i);
  // The widths of the columns left of the key column shift the popup left so the key column starts
  // at the target's left edge; frame.Left is subtracted because SetFramePos places the outer
  // window.
  SetFramePos(target.Left - before - frame.Left, top);
}

void TCandForm::FollowTarget() {
  // A target that grew (a line typed into a cell or a field) must not reach under the popup.
  const TRect target = TargetRect(), frame = FrameWidths();
  // Placed again only when the target's rows meet the popup's rows, frame included; a target that
  // stays clear leaves the popup where it is.
  if (target.Bottom >= Top() - frame.Top && target.Top < Top() + Height() + frame.Bottom) Place();
}

// ---- Fetching ----

void TCandForm::FetchCandidates(int n) {
  // fetching_ refuses a nested fetch started from the message loop served while waiting.
  if (!more_ || fetching_ || !folder_) return;
  if (n < 1) {
    if (count_ < 1) {
      count_ = 0;
      n = Batch;
    } else {
      // When rows exist, enough more are asked for to fill a batch below the top row: with Batch
      // 11, five rows and top row 2, eight more; a result of 0 or less fetches nothing.
      n = Batch - count_ + CandGrid->TopRow();
    }
    if (n <= 0) return;
  }
  // The folder is captured so a reset or rebinding during the wait, which changes folder_, is
  // noticed and the fetch stops without resizing the grid or normalizing the selection.
  CCandSource* const folder = folder_;
  fetching_ = true;
  // Detached keeps SetRowCount, SetCells and NormalizeSelection from firing the selection and
  // scrolling handlers, which would fetch again.
  Detached([&] {
    TStringList row;
    for (int k = 0; k < n; ++k) {
      row.Clear();
      // The folder answers 0 while it looks at records without a result; the wait is bounded,
      // and the window system is served meanwhile so the program stays responsive.
      const auto start = std::chrono::steady_clock::now();
      auto served = start;
      int got;
      while ((got = folder->FindExtendedItem(row)) == 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now - start > std::chrono::milliseconds(FetchWaitMs)) break;
        if (now - served > std::chrono::milliseconds(20)) {
          Application->ProcessMessages();
          served = now;
          if (folder_ != folder) break;  // the popup was reset meanwhile
        }
      }
      if (folder_ != folder) return;
      // A negative answer ends the search: more_ is cleared so scrolling no longer fetches.
      if (got < 0) {
        more_ = false;
        break;
      }
      if (got == 0) break;  // no row in time: scrolling asks again
      ++count_;
      // Rows grow one at a time as they come, the heading and sentinel being rows 0 and 1; cells
      // beyond the row's texts are left empty.
      if (CandGrid->RowCount() < count_ + 2) CandGrid->SetRowCount(count_ + 2);
      for (int i = 0; i < CandGrid->ColCount(); ++i) CandGrid->SetCells(i, count_ + 1, i < row.Count() ? row[i] : "");
    }
    // The final count also trims rows left from an earlier, longer list.
    CandGrid->SetRowCount(count_ + 2);
    NormalizeSelection();
  });
  fetching_ = false;
}

void TCandForm::SearchBackward() {
  // A backward search needs a prepared column and a key text to shorten.
  if (!HaveSource() || targetCol_ < 0 || columns_->Count() == 0 || keyText_.empty() || fetching_) return;
  // first is the current list's first key; a shorter key is kept only when it finds something
  // before it.
  const AnsiString first = count_ >= 1 ? KeyAt(2) : AnsiString();
  const AnsiString full = keyText_;
  const std::vector<bool> boundary = CharBoundaries(full);
  // Keys are tried from the full text down to the empty one, cut only at character starts; each
  // try restarts the search and fetches one row, and a try that finds nothing or sees a reset
  // stops here.
  for (int i = static_cast<int>(full.size()); i >= 0; --i) {
    if (i > 0 && !boundary[i]) continue;
    count_ = 0;
    // keyText_ keeps the shortened key, so the next backward search goes on from there.
    keyText_ = full.substr(0, i);
    more_ = folder_->MakeNextChunkCondition(*columns_, keyInfo_, keyText_);
    FetchCandidates(1);
    if (!folder_ || count_ == 0) return;
    // When the first row is still the old first key, nothing lies between the shorter key and the
    // old list, so a still shorter key is tried; at length 0 the search from the start is kept.
    // Example: keyText_ abc with first key abc1; abc gives abc1 again, then ab giving ab9 is kept.
    if (i > 0 && KeyAt(2) == first) continue;
    FetchCandidates(0);
    return;
  }
}

// ---- Choosing ----

void TCandForm::ChooseCandidate() {
  // Nothing is written without a prepared column and target row, or when the selected row is the
  // heading, the sentinel or past the candidates.
  if (targetCol_ < 0 || targetRow_ < 0 || !target_) return;
  const int r = CandGrid->Row();
  if (r < 2 || r > count_ + 1) return;
  if (sheet_) {
    bool wrote = false;
    // Candidate columns go from last to first, so where two fill the same sheet column the one
    // earlier in the list is written last and stays.
    for (int i = columns_->Count() - 1; i >= 0; --i) {
      const CCapInfo* candidate = columns_->GetItem(i);
      const AnsiString value = LfToCrLf(CandGrid->Cells(i, r));
      for (int j = 0; j < shown_->Count(); ++j) {
        const CCapInfo* column = shown_->GetItem(j);
        // A shown descriptor takes the candidate when its index is the candidate's Position or its
        // name is the same; hidden descriptors are skipped.
        if (!column->Shown || (j != candidate->Position && column->Name != candidate->Name)) continue;
        // The sheet column showing descriptor j, wherever the user moved it.
        for (int c = 1; c < sheet_->ColCount(); ++c)
          if (reinterpret_cast<intptr_t>(sheet_->Objects(c, 0)) == j) {
            sheet_->SubstCell(c, targetRow_, value);
            wrote = true;
            break;
          }
      }
    }
    // The row height is adjusted once, after all writes, since written values may hold line
    // breaks.
    if (wrote) sheet_->AdjustRowHeight(targetRow_);
  } else if (OnCandidateChosen) {
    // Other targets get the candidate columns and the row's texts as the grid holds them, with LF
    // breaks; the card window's CandidateChosen converts them with LfToCrLf.
    TStringList values;
    for (int i = 0; i < CandGrid->ColCount(); ++i) values.Add(CandGrid->Cells(i, r));
    OnCandidateChosen(this, columns_, &values);
  }
}

void TCandForm::ChooseInUndoGroup() {
  // BeginSubst and EndSubst bracket all cells written for one choice on a sheet; other targets go
  // straight through.
  if (sheet_) sheet_->BeginSubst();
  ChooseCandidate();
  if (sheet_) sheet_->EndSubst();
}

// ---- Selection and grid events ----

void TCandForm::SelectRow(int row) {
  // Rows still flagged as selected are unflagged before the one-row selection is set, and the grid
  // scrolls to it only when it is out of view.
  for (int r = 0; r < CandGrid->RowCount(); ++r)
    if (CandGrid->GetRowSelects(r)) CandGrid->SetRowSelects(r, false);
  CandGrid->SetSelection(TGridRect{0, row, CandGrid->ColCount() - 1, row});
  if (row < CandGrid->TopRow() || row >= CandGrid->TopRow() + CandGrid->VisibleRowCount()) CandGrid->SetTopRow(row);
}

void TCandForm::NormalizeSelection() {
  // Fewer than three rows means no candidate; otherwise neither the top row nor the selection may
  // stay on the heading or the sentinel, and a selection past the last row goes to the last
  // candidate.
  if (CandGrid->RowCount() < 3) return;
  if (CandGrid->TopRow() < 2) CandGrid->SetTopRow(2);
  if (CandGrid->Row() < 2)
    SelectRow(2);
  else if (CandGrid->Row() >= CandGrid->RowCount())
    SelectRow(CandGrid->RowCount() - 1);
}

void TCandForm::ClearGrid() {
  // The heading and the sentinel remain, with the sentinel selected, so no candidate can be chosen
  // until a list comes.
  CandGrid->SetRowCount(2);
  CandGrid->SetColCount(1);
  CandGrid->SetTopRow(1);
  SelectRow(1);
}

void TCandForm::CandGridSelectCell(TObject*, int, int row, bool& canSelect) {
  // With no list, on the heading, or on a row past the candidates, nothing is selected.
  if (count_ < 1 || row < 1 || row > count_ + 1) {
    canSelect = false;
    return;
  }
  Detached([&] {
    // The sentinel is never selected: reaching it searches backward. Reaching the last candidate
    // fetches another batch, and the selection then moves as asked.
    if (row == 1) {
      SearchBackward();
      canSelect = false;
    } else if (row == count_ + 1) {
      FetchCandidates(Batch);
    }
  });
}

void TCandForm::CandGridTopLeftChanged(TObject*) {
  if (count_ < 1) return;
  Detached([&] {
    // Scrolling the sentinel into the top row searches backward; scrolling so the last candidate
    // comes into view fetches another batch.
    if (CandGrid->TopRow() == 1)
      SearchBackward();
    else if (CandGrid->TopRow() + CandGrid->VisibleRowCount() >= count_ + 1)
      FetchCandidates(Batch);
  });
}

void TCandForm::CandGridMouseDown(TObject*, TMouseButton button, TShiftState shift, int, int) {
  // Only a left double click chooses; the row written is the grid's current one.
  if (button == mbLeft && (shift & ssDouble)) ChooseInUndoGroup();
}

void TCandForm::CandGridKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  // A lone Shift or Ctrl press keeps the popup, so a modified key can still follow.
  if (key == VK_SHIFT || key == VK_CONTROL) return;
  const bool plain = (shift & (ssShift | ssCtrl | ssAlt)) == 0;
  // Enter without modifiers chooses and closes, and is consumed so the grid does not act on it;
  // plain Up and Down move within the list and keep the focus in the grid.
  if (plain && key == VK_RETURN) {
    ChooseInUndoGroup();
    CloseCandidates();
    key = 0;
  } else if (plain && (key == VK_UP || key == VK_DOWN)) {
    return;
  } else {
    // Any other key closes the popup.
    CloseCandidates();
  }
  // The typing goes on in the edited control.
  if (target_ && target_->CanFocus()) target_->SetFocus();
}

void TCandForm::CandGridExit(TObject*) {
  if (!target_) return;
  // On leaving the grid the focus goes back to the target; on a sheet, cell editing is switched on
  // and the editor shown so typing goes on in the cell.
  if (target_->CanFocus()) target_->SetFocus();
  if (sheet_) {
    sheet_->SetCellEdit(true);
    if (!sheet_->EditorMode()) sheet_->ShowEditor();
  }
  SetActiveControl(CandGrid);
}

// ---- Window ----

void TCandForm::FormShow(TObject*) {
  if (target_ && target_->CanFocus()) target_->SetFocus();
  CandGrid->SetFixedCenter(true);
  CandGrid->SetOptions(CandGrid->Options() | goColSizing);
  // Columns are stretched to the client width now that the form is visible, since FormResize does
  // nothing while hidden.
  FormResize(this);
  // The application's input method handler is wrapped once per showing: the previous one still
  // runs, then the popup closes; FormClose puts the previous one back.
  if (!hooked_ && Application) {
    savedInputMethod_ = Application->OnInputMethod;
    Application->OnInputMethod = [this] {
      if (savedInputMethod_) savedInputMethod_();
      CloseCandidates();
    };
    hooked_ = true;
  }
}

void TCandForm::FormClose(TObject*, TCloseAction&) {
  if (hooked_ && Application) Application->OnInputMethod = savedInputMethod_;
  hooked_ = false;
}

void TCandForm::FormResize(TObject*) {
  if (!Visible()) return;
  const int n = CandGrid->ColCount();
  if (ClientWidth() > CandGrid->Width() && n > 0) {
    // Extra client width is shared evenly among the columns, the remainder left over: 11 pixels
    // over three columns add 3 to each.
    const int add = (ClientWidth() - CandGrid->Width()) / n;
    for (int i = 0; i < n; ++i) CandGrid->SetColWidths(i, CandGrid->ColWidths(i) + add);
  }
  CandGrid->SetBounds(0, 0, ClientWidth(), ClientHeight());
}

// On activation the selection is kept off the heading and sentinel rows.
void TCandForm::FormActivate(TObject*) { NormalizeSelection(); }

void TCandForm::FormDeactivate(TObject*) {
  // Losing activation closes the popup unless the focus went to the target, as it does when the
  // popup hands typing back.
  if (!target_ || !target_->Focused()) CloseCandidates();
}
