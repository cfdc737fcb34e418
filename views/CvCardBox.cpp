/*
 * Implements the card's fields, their collection and the scrolling box that holds them. Each field
 * is a right-justified heading with its value memo beside it, and it can carry a barcode label
 * laid over the memo. A grid control can instead replace the heading, memo and barcode label,
 * which are then freed and left null. Methods test grid_ before they touch the memo or heading.
 * UpdatePositions places the heading at the field's Left and the memo after it, and
 * PositionFromMemo works the other way round, from where the memo stands. The box relays each
 * memo's events to its own handlers and swaps a design surface in and out.
 */
#include "views/CvCardBox.h"

#include <algorithm>
#include <cstdint>

#include "views/CvCardDesignBox.h"
#include "views/StringGridEx.h"

namespace {

// A barcode caption is a single line, so carriage returns and line feeds are dropped: "12\r\n34"
// becomes "1234".
AnsiString WithoutLineBreaks(const AnsiString& text) {
  AnsiString out;
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

}  // namespace

// ---- TCvCardColumn ----

TCvCardColumn::TCvCardColumn(TCollection* collection) : TCardFlowColumn(collection) {
  // The heading sizes itself to its caption, so the memo's left edge, which UpdatePositions
  // derives from the heading's width, follows the heading.
  TCvCardBox* box = Box();
  memo_ = new TCvCardMemo(box);
  label_ = new TCvCardLabel(box);
  memo_->SetParent(box);
  label_->SetParent(box);
  label_->SetParentColor(true);  // the heading stands on the card's own colour, on paper too
  label_->SetAutoSize(true);
  label_->SetAlignment(taRightJustify);
  memo_->SetColumn(this);
  memo_->SetCaptionLabel(label_);
  label_->SetColumn(this);
  label_->SetMemo(memo_);
  FitMemoHeight();
  UpdatePositions();
}

// After SetGridControl the memo, heading and barcode label are null and only grid_ is freed;
// deleting a null pointer does nothing.
TCvCardColumn::~TCvCardColumn() {
  delete bcLabel_;
  delete memo_;
  delete label_;
  delete grid_;
}

TCvCardBox* TCvCardColumn::Box() const { return static_cast<TCvCardColumns*>(Collection())->CardBox(); }

void TCvCardColumn::Arrange() { Box()->ArrangeItem(this); }

void TCvCardColumn::FitMemoHeight() { memo_->SetMemoHeight(TWinCanvas::GetMemoHeight(memo_)); }

// With a grid control the caption is the top-left cell when the control is a TStringGridEx, and
// empty for any other control.
AnsiString TCvCardColumn::Caption() const {
  if (grid_) {
    auto* grid = dynamic_cast<TStringGridEx*>(grid_);
    return grid ? grid->Cells(0, 0) : AnsiString();
  }
  return label_->Caption();
}

// A new caption can change the auto-sized heading's width, so the memo is placed again before the
// flow is rearranged.
void TCvCardColumn::SetCaption(const AnsiString& text) {
  if (grid_ || text == label_->Caption()) return;
  label_->SetCaption(text);
  UpdatePositions();
  Arrange();
}

AnsiString TCvCardColumn::Text() const {
  if (grid_) {
    auto* grid = dynamic_cast<TStringGridEx*>(grid_);
    return grid ? grid->Cells(0, 0) : AnsiString();
  }
  return memo_->Text();
}

// An unchanged value returns early, so nothing is laid out again; the barcode label, when there is
// one, gets the value as one line.
void TCvCardColumn::SetText(const AnsiString& text) {
  if (grid_ || text == memo_->Text()) return;
  memo_->SetMemoText(text);
  if (autoSize_) FitMemoHeight();
  Arrange();
  if (bcLabel_) bcLabel_->SetCaption(WithoutLineBreaks(text));
}

void TCvCardColumn::SetAutoSize(bool v) {
  autoSize_ = v;
  if (v && !grid_) {
    FitMemoHeight();
    Arrange();
  }
}

// Heading, gap and memo stand side by side.
int TCvCardColumn::Width() const {
  if (grid_) return grid_->Width();
  return memo_->Width() + label_->Width() + gap_;
}

// A barcode or picture standing in for the memo counts as high as it stands, so that the next
// line of the flow starts below it.
int TCvCardColumn::Height() const {
  if (grid_) return grid_->Height();
  int h = std::max(memo_->Height(), label_->Height());
  if (const TCvBcCardLabel* bc = memo_->BcLabel(); bc && memo_->GetDisplayMode() == 1) h = std::max(h, bc->Height());
  if (const TImage* pic = memo_->Picture(); pic && pic->Visible()) h = std::max(h, pic->Height());
  if (bcLabel_) h = std::max(h, bcLabel_->Height());
  return h;
}

// The result starts as an empty rectangle at the field's place. The first visible control replaces
// it and each later one widens it, e.g. heading (10,10,40,25) and memo (46,10,146,30) give
// (10,10,146,30).
TRect TCvCardColumn::Extent() const {
  TRect r{left_, top_, left_, top_};
  bool any = false;
  auto add = [&](const TControl* c) {
    if (!c || !c->Visible()) return;
    const TRect b{c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height()};
    r = any ? TRect{std::min(r.Left, b.Left), std::min(r.Top, b.Top), std::max(r.Right, b.Right),
                    std::max(r.Bottom, b.Bottom)}
            : b;
    any = true;
  };
  if (grid_) {
    add(grid_);
    return r;
  }
  for (const TControl* c : {static_cast<const TControl*>(label_), static_cast<const TControl*>(memo_),
                            static_cast<const TControl*>(memo_->BcLabel()),
                            static_cast<const TControl*>(memo_->Picture()), static_cast<const TControl*>(bcLabel_)})
    add(c);
  return r;
}

int TCvCardColumn::TextWidth() const { return grid_ ? grid_->Width() : memo_->Width(); }

void TCvCardColumn::SetTextWidth(int v) {
  if (!grid_) memo_->SetMemoWidth(v);
}

void TCvCardColumn::SetEnabled(bool v) {
  enabled_ = v;
  if (grid_) {
    grid_->SetEnabled(v);
    return;
  }
  memo_->SetEnabled(v);
  label_->SetEnabled(v);
}

// Does nothing once a grid control stands in. The barcode label is made only once, over the memo's
// bounds, and hiding the memo goes through SetWantVisible in both directions.
void TCvCardColumn::SetBarcodeMode(bool v) {
  if (grid_) return;
  if (v) {
    if (!bcLabel_) {
      bcLabel_ = new TCvBcCardLabel(memo_->Owner());
      bcLabel_->SetColumn(this);
      bcLabel_->SetPartnerLabel(label_);
      bcLabel_->SetParent(memo_->Parent());
      bcLabel_->SetBounds(memo_->Left(), memo_->Top(), memo_->Width(), memo_->Height());
      bcLabel_->SetCaption(WithoutLineBreaks(memo_->Text()));
    }
    memo_->SetWantVisible(false);
  } else {
    delete bcLabel_;
    bcLabel_ = nullptr;
    memo_->SetWantVisible(true);
  }
}

void TCvCardColumn::UpdatePositions() {
  const bool snap = Box()->SnapToGrid;
  const int grid = Box()->GridSize();
  // Across, a snap goes back to the grid line before where going on would take the box off the
  // card's right edge.
  auto across = [grid](int left, int width) {
    const int dx = GridShift(left, grid);
    // A 64-bit sum keeps left + dx + width from overflowing. When the shifted box would pass
    // kCardExtent, the shift is one grid step smaller: a dx of 3 with a grid of 8 becomes -5.
    return dx && int64_t{left} + dx + width > kCardExtent ? dx - grid : dx;
  };
  if (grid_) {
    int l = left_, t = top_;
    if (snap) {
      l += across(l, grid_->Width());
      t += GridShift(t, grid);
    }
    if (grid_->Left() != l || grid_->Top() != t) grid_->SetBounds(l, t, grid_->Width(), grid_->Height());
    // Left and Top are read back from the control, so the field's place is where the control
    // actually stands.
    left_ = grid_->Left();
    top_ = grid_->Top();
    return;
  }
  // The heading sits HeadingOffset below the memo's top only when the memo has a single border.
  const int offset = memo_->BorderStyle() == bsSingle ? HeadingOffset : 0;
  if (label_->Left() != left_) label_->SetLeft(left_);
  const int memoLeft = left_ + label_->Width() + gap_;
  if (memo_->Left() != memoLeft) memo_->SetMemoLeft(memoLeft);
  if (label_->Top() != top_ + offset) label_->SetTop(top_ + offset);
  if (memo_->Top() != top_) memo_->SetMemoTop(top_);
  if (snap) {
    // Heading and memo move by the same amount, so the gap between them is kept while the memo
    // lands on the grid.
    if (const int dx = across(memo_->Left(), memo_->Width())) {
      label_->SetLeft(label_->Left() + dx);
      memo_->SetMemoLeft(memo_->Left() + dx);
    }
    if (const int dy = GridShift(memo_->Top(), grid)) {
      label_->SetTop(label_->Top() + dy);
      memo_->SetMemoTop(memo_->Top() + dy);
    }
  }
  // placedMemo_ records where the field put the memo, so PositionFromMemo can tell a user's move
  // from no move. The barcode label follows the memo's final bounds.
  left_ = label_->Left();
  top_ = memo_->Top();
  placedMemo_ = {memo_->Left(), memo_->Top()};
  if (bcLabel_) bcLabel_->SetBounds(memo_->Left(), memo_->Top(), memo_->Width(), memo_->Height());
}

void TCvCardColumn::PositionFromMemo() {
  if (grid_) return;
  // A field the user did not move keeps its exact place: only where a move ends is snapped.
  const bool moved = memo_->Left() != placedMemo_.x || memo_->Top() != placedMemo_.y;
  if (moved && Box()->SnapToGrid) {
    const int grid = Box()->GridSize();
    const int dx = GridShift(memo_->Left(), grid), dy = GridShift(memo_->Top(), grid);
    if (dx || dy) {
      memo_->SetMemoLeft(memo_->Left() + dx);
      memo_->SetMemoTop(memo_->Top() + dy);
    }
  }
  // Inverse of the placing above: a memo at 120 with a gap of 6 and a heading 50 wide gives a Left
  // of 64.
  left_ = memo_->Left() - gap_ - label_->Width();
  top_ = memo_->Top();
  const int offset = memo_->BorderStyle() == bsSingle ? HeadingOffset : 0;
  label_->SetBounds(left_, top_ + offset, label_->Width(), label_->Height());
  placedMemo_ = {memo_->Left(), memo_->Top()};
}

// A field without a grid control yet keeps the size its new control was made with.
void TCvCardColumn::SetGridControl(TControl* control) {
  // The old grid control's size passes to the new one before the old one is freed.
  if (!control || control == grid_) return;
  if (grid_) {
    control->SetBounds(control->Left(), control->Top(), grid_->Width(), grid_->Height());
    delete grid_;
  }
  grid_ = control;
  delete bcLabel_;
  bcLabel_ = nullptr;
  delete memo_;
  memo_ = nullptr;
  delete label_;
  label_ = nullptr;
  UpdatePositions();
}

// ---- TCvCardColumns ----

TCvCardColumns::~TCvCardColumns() { Clear(); }

TPersistent* TCvCardColumns::GetOwner() const { return box_; }

TCollectionItem* TCvCardColumns::NewItem() { return new TCvCardColumn(this); }

// Deletes from the end, so the indices still to be deleted stay valid.
void TCvCardColumns::Clear() {
  for (int i = Count() - 1; i >= 0; --i) Delete(i);
}

TCvCardColumn* TCvCardColumns::Add() {
  // The new field is arranged before its memo's handlers are attached. Each handler captures the
  // box pointer and forwards to the box's relay method.
  auto* item = static_cast<TCvCardColumn*>(TCollection::Add());
  box_->ArrangeItem(item);
  TCvCardBox* box = box_;
  TCvCardMemo* memo = item->Memo();
  memo->OnChange = [box](TObject* s) { box->MemoChange(s); };
  memo->OnEnter = [box](TObject* s) { box->MemoEnter(s); };
  memo->OnExit = [box](TObject* s) { box->MemoExit(s); };
  memo->OnKeyDown = [box](TObject* s, uint16_t& key, TShiftState shift) { box->MemoKeyDown(s, key, shift); };
  memo->OnMouseDown = [box](TObject* s, TMouseButton b, TShiftState shift, int x, int y) {
    box->MemoMouseDown(s, b, shift, x, y);
  };
  // A right click on a memo is the box's, so that one menu serves the whole card.
  memo->OnContextPopup = [box](TObject* s, TPoint p, bool& handled) {
    if (box->OnContextPopup) box->OnContextPopup(s, p, handled);
  };
  return item;
}

// ---- TCvCardBox ----

TCvCardBox::TCvCardBox(TComponent* owner) : TScrollBox(owner), columns_(std::make_unique<TCvCardColumns>(this)) {
  // Tracking scrolls the content while a scroll bar's thumb is still being dragged.
  HorzScrollBar()->SetTracking(true);
  VertScrollBar()->SetTracking(true);
}

// The fields go first, while the box they call back into is still whole; their controls are
// children of the box and would otherwise be freed twice.
TCvCardBox::~TCvCardBox() {
  delete designBox_;
  designBox_ = nullptr;
  columns_.reset();
}

// Fields go first, which frees their controls. The design surface goes next, and then the
// remaining children are deleted from the last index down, which keeps lower indices valid.
void TCvCardBox::Clear() {
  columns_->Clear();
  delete designBox_;
  designBox_ = nullptr;
  editting_ = false;
  for (int i = ControlCount() - 1; i >= 0; --i) delete Controls(i);
}

void TCvCardBox::ArrangeItem(TCvCardColumn* column) {
  if (AutoArrange) DoArrangeItem(column);
}

void TCvCardBox::DoArrangeItem(TCvCardColumn* column) {
  ArrangeCardFlow(*columns_, column, LeftMargin, TopMargin, HorzGap, VertGap);
}

void TCvCardBox::FlowItem(TCvCardColumn* column) {
  PlaceInCardFlow(*columns_, column, LeftMargin, TopMargin, HorzGap, VertGap);
}

// The field is shifted by the distance between its top and the clear top. Snap to grid is off
// during the move, so the field lands exactly there and is not snapped again. Its final extent is
// then added to the fields placed so far.
bool TCvCardBox::KeepClear(TCvCardColumn* column) {
  const TRect r = column->Extent();
  const int top = clearance_.ClearTop(r);
  const bool moved = top != r.Top;
  if (moved) {
    const bool snap = SnapToGrid;
    SnapToGrid = false;
    column->SetPosition(column->Left(), column->Top() + (top - r.Top));
    SnapToGrid = snap;
  }
  clearance_.Add(column->Extent());
  return moved;
}

// A null text gives an empty value. The field is laid out through DoArrangeItem, whatever
// AutoArrange says.
TCvCardColumn* TCvCardBox::AddItem(const AnsiString& caption, const TStrings* text, bool newLine) {
  TCvCardColumn* c = columns_->Add();
  c->SetCaption(caption);
  c->SetNewLine(newLine);
  c->SetText(text ? text->Text() : AnsiString());
  DoArrangeItem(c);
  return c;
}

void TCvCardBox::Assign(TControl* source) {
  if (auto* box = dynamic_cast<TScrollBox*>(source)) Set(box);
}

void TakeScrollBoxPlace(TScrollBox* to, TScrollBox* box) {
  to->SetBounds(box->Left(), box->Top(), box->Width(), box->Height());
  to->SetParent(box->Parent());
  to->SetAlign(box->Align());
  to->SetAnchors(box->Anchors());
  to->SetBorderStyle(box->BorderStyle());
  to->SetColor(box->Color());
  to->SetCursor(box->Cursor());
  to->SetEnabled(box->Enabled());
  to->Font()->Assign(*box->Font());
  for (bool horizontal : {true, false}) {
    TControlScrollBar* from = horizontal ? box->HorzScrollBar() : box->VertScrollBar();
    TControlScrollBar* bar = horizontal ? to->HorzScrollBar() : to->VertScrollBar();
    bar->SetVisible(from->Visible());
    bar->SetTracking(from->Tracking());
    bar->Increment = from->Increment;
  }
  // These come after the explicit colour and font, so a source that follows its parent's colour or
  // font leaves the box following its parent too.
  if (box->ParentColor()) to->SetParentColor(true);
  if (box->ParentFont()) to->SetParentFont(true);
  to->SetPopupMenu(box->PopupMenu());
  to->ShowHint = box->ShowHint;
  to->SetTabOrder(box->TabOrder());
  to->TabStop = box->TabStop;
  to->SetVisible(box->Visible());
  to->SetAutoScroll(box->AutoScroll());
  to->OnClick = box->OnClick;
  to->OnDblClick = box->OnDblClick;
  to->OnMouseDown = box->OnMouseDown;
  to->OnMouseMove = box->OnMouseMove;
}

void TCvCardBox::Set(TScrollBox* box) { TakeScrollBoxPlace(this, box); }

// Entering, every memo releases focus before the design surface is laid over the box. Leaving, the
// surface is freed and the memos restored, and only then does each field take its place from its
// memo, last field first.
void TCvCardBox::SetEditting(bool v) {
  if (v == editting_) return;
  if (v) {
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* memo = dynamic_cast<TCvCardMemo*>(Controls(i))) memo->ReleaseFocus();
    designBox_ = new TCvCardDesignBox(this);
    designBox_->SetParent(this);
    designBox_->SetVisible(true);
  } else {
    designBox_->SetVisible(false);
    delete designBox_;
    designBox_ = nullptr;
    for (int i = 0; i < ControlCount(); ++i)
      if (auto* memo = dynamic_cast<TCvCardMemo*>(Controls(i))) memo->RestoreAfterDesign();
    for (int i = columns_->Count() - 1; i >= 0; --i) columns_->Items(i)->PositionFromMemo();
  }
  editting_ = v;
}

void TCvCardBox::ResetTabOrder() { ResetCardTabOrder(*columns_); }

// Forwarded only when a handler is set; the same holds for the other relays below.
void TCvCardBox::MemoChange(TObject* sender) {
  if (onChange_) onChange_(sender);
}

void TCvCardBox::MemoEnter(TObject* sender) {
  if (OnEnter) OnEnter(sender);
}

void TCvCardBox::MemoExit(TObject* sender) {
  if (OnExit) OnExit(sender);
}

void TCvCardBox::MemoKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(sender, key, shift);
}

void TCvCardBox::MemoMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(sender, button, shift, x, y);
}

void TCvCardBox::Resize() {
  if (editting_ && designBox_) designBox_->DoResize();
}

// The wheel scrolls vertically; only when the vertical position does not change does it scroll
// horizontally. At Position 200 a delta of 120 asks for 80. Returning true marks the wheel event
// as handled.
bool TCvCardBox::DoMouseWheel(TShiftState, int delta, TPoint) {
  TControlScrollBar* v = VertScrollBar();
  const int before = v->Position();
  v->SetPosition(before - delta);
  if (v->Position() == before) HorzScrollBar()->SetPosition(HorzScrollBar()->Position() - delta);
  return true;
}
