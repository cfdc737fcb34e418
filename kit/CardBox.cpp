/*
 * Implements the card box, whose items each build a label and a memo as children of the box and
 * keep them side by side with the memo on an 8-pixel grid. Caption, text and autosize setters
 * resize the controls, then call Arrange, which reaches the shared card-flow layout through the
 * box's ArrangeItem only when AutoArrange is on. TCardColumns::Add makes items through NewItem,
 * lays them out and routes each memo's changes to the box's OnChange. In editing mode a
 * TCardDesignBox moves each label and memo as a pair, and leaving it makes every item read its
 * place back from its memo.
 */
#include "kit/CardBox.h"

#include <algorithm>

#include "views/CvCardBox.h"
#include "views/CvCardMemo.h"

namespace {

// Item memos stand on multiples of this many pixels.
constexpr int kItemGrid = 8;

// Measures with a canvas of its own that holds a copy of the font, so no control needs a canvas
// yet.
TSize TextExtentIn(const TFont* font, const AnsiString& text) {
  TCanvas canvas;
  canvas.Font()->Assign(*font);
  return canvas.TextExtent(text);
}

}  // namespace

// ---- TCardColumn ----

TCardColumn::TCardColumn(TCollection* collection) : TCardFlowColumn(collection) {
  TCardBox* box = Box();
  memo_ = new TCardMemo(box);
  label_ = new TCardLabel(box);
  memo_->SetParent(box);
  label_->SetParent(box);
  memo_->SetLabel(label_);
  label_->SetMemo(memo_);
  label_->SetAutoSize(false);
  label_->SetAlignment(taRightJustify);
  // With AutoSize off, the label keeps this height: the height of "A" in its font plus 3 pixels.
  label_->SetHeight(TextExtentIn(label_->Font(), "A").cy + 3);
  // The label of an empty caption is sized by the same rule as any other, so that the memo
  // starts on the item grid.
  FitLabelWidth("");
  FitMemoHeight();
  PlaceControls();
}

TCardColumn::~TCardColumn() {
  delete memo_;
  delete label_;
}

TCardBox* TCardColumn::Box() const { return static_cast<TCardColumns*>(Collection())->CardBox(); }

void TCardColumn::Arrange() { Box()->ArrangeItem(this); }

void TCardColumn::PlaceControls() {
  if (label_->Left() != left_) label_->SetLeft(left_);
  // The memo's left follows from the label's width, so a caption change that alters the width
  // moves the memo too.
  const int memoLeft = left_ + label_->Width() + gap_;
  if (memo_->Left() != memoLeft) memo_->SetLeft(memoLeft);
  if (label_->Top() != top_) {
    label_->SetTop(top_);
    memo_->SetTop(top_);
  }
  // Both controls move by the same shift, so the label stays Gap pixels left of the memo while the
  // memo lands on the grid.
  if (const int dx = GridShift(memo_->Left(), kItemGrid)) {
    label_->SetLeft(label_->Left() + dx);
    memo_->SetLeft(memo_->Left() + dx);
  }
  if (const int dy = GridShift(memo_->Top(), kItemGrid)) {
    label_->SetTop(label_->Top() + dy);
    memo_->SetTop(memo_->Top() + dy);
  }
  // The stored corner is read back after the shift, so the next call starts from the snapped
  // place.
  left_ = label_->Left();
  top_ = memo_->Top();
}

void TCardColumn::FitMemoHeight() { memo_->SetHeight(TWinCanvas::GetMemoHeight(memo_)); }

const AnsiString& TCardColumn::Caption() const { return label_->Caption(); }

// The label is as wide as the caption, less Gap, rounded so that label and gap together span a
// whole number of grid steps.
void TCardColumn::FitLabelWidth(const AnsiString& caption) {
  // Worked example with a caption 37 pixels wide and a Gap of 5: (37 + 5 + 7) / 8 * 8 = 48, so the
  // label is 43 wide. The memo then starts 48 pixels right of the label's left, a whole number of
  // grid steps.
  const int span = (TextExtentIn(label_->Font(), caption).cx + gap_ + kItemGrid - 1) / kItemGrid * kItemGrid;
  label_->SetWidth(span - gap_);
}

void TCardColumn::SetCaption(const AnsiString& text) {
  // An unchanged caption returns at once, with no re-measuring and no layout.
  if (text == label_->Caption()) return;
  FitLabelWidth(text);
  label_->SetCaption(text);
  PlaceControls();
  Arrange();
}

AnsiString TCardColumn::Text() const { return memo_->Text(); }

void TCardColumn::SetText(const AnsiString& text) {
  if (text == memo_->Text()) return;
  memo_->SetText(text);
  if (autoSize_) FitMemoHeight();
  Arrange();
}

void TCardColumn::SetAutoSize(bool v) {
  autoSize_ = v;
  if (!v) return;
  FitMemoHeight();
  Arrange();
}

void TCardColumn::TakePlaceFromMemo() {
  // The reverse of PlaceControls: the label goes where it would stand for the memo's current
  // place, and the memo itself does not move.
  left_ = memo_->Left() - gap_ - label_->Width();
  top_ = memo_->Top();
  label_->SetBounds(left_, top_, label_->Width(), label_->Height());
}

int TCardColumn::Width() const { return label_->Width() + gap_ + memo_->Width(); }

int TCardColumn::Height() const { return std::max(label_->Height(), memo_->Height()); }

int TCardColumn::TextWidth() const { return memo_->Width(); }

void TCardColumn::SetTextWidth(int v) { memo_->SetWidth(v); }

void TCardColumn::SetEnabled(bool v) {
  enabled_ = v;
  label_->SetEnabled(v);
  memo_->SetEnabled(v);
}

// ---- TCardColumns ----

TCollectionItem* TCardColumns::NewItem() { return new TCardColumn(this); }

TCardColumn* TCardColumns::Add() {
  auto* item = static_cast<TCardColumn*>(TCollection::Add());
  box_->ArrangeItem(item);
  TCardBox* box = box_;
  // The handler captures only the box, so a memo change reports to the box's OnChange with the
  // memo as sender.
  item->Memo()->OnChange = [box](TObject* sender) { box->MemoChange(sender); };
  return item;
}

// ---- TCardDesignBox ----

namespace {

// The label of a memo, the memo of a label.
TControl* PartnerOf(TControl* c) {
  if (auto* memo = dynamic_cast<TCardMemo*>(c)) return memo->Label();
  if (auto* label = dynamic_cast<TCardLabel*>(c)) return label->Memo();
  return nullptr;
}

}  // namespace

// An unselected partner follows the control's move to r; a selected one moves by itself.
void TCardDesignBox::MovePartner(TControl* control, const TRect& r) {
  TControl* partner = PartnerOf(control);
  if (!partner || IsSelected(partner)) return;
  // The shift is r's corner less the control's current corner. It must be taken before the base
  // class moves the control, while Left and Top still hold the old place.
  partner->SetBounds(partner->Left() + r.Left - control->Left(), partner->Top() + r.Top - control->Top(),
                     partner->Width(), partner->Height());
  if (TDesignItem* item = ItemOf(partner)) SetBRect(item);
}

void TCardDesignBox::MoveControl(TControl* control, const TRect& r) {
  MovePartner(control, r);
  TDesignBox::MoveControl(control, r);
}

void TCardDesignBox::ResizeControl(TControl* control, const TRect& r) {
  MovePartner(control, r);
  // A resized label is only moved to r's corner, so labels keep their size in the designer.
  if (dynamic_cast<TCardLabel*>(control))
    TDesignBox::MoveControl(control, r);
  else
    TDesignBox::ResizeControl(control, r);
}

// ---- TCardBox ----

TCardBox::TCardBox(TComponent* owner) : TScrollBox(owner), columns_(std::make_unique<TCardColumns>(this)) {
  HorzScrollBar()->SetTracking(true);
  VertScrollBar()->SetTracking(true);
}

// The items go first, while the box they call back into is still whole; their controls are
// children of the box and would otherwise be freed twice.
TCardBox::~TCardBox() {
  // The design surface goes first, then the items, whose controls call back into the box, while
  // the box is still whole.
  designBox_.reset();
  columns_.reset();
}

TCardColumn* TCardBox::AddItem(const AnsiString& caption, const TStrings* lines, bool newLine) {
  TCardColumn* item = columns_->Add();
  item->SetCaption(caption);
  item->SetNewLine(newLine);
  item->SetText(lines ? lines->Text() : AnsiString());
  DoArrangeItem(item);
  return item;
}

void TCardBox::ArrangeItem(TCardColumn* item) {
  if (autoArrange_) DoArrangeItem(item);
}

void TCardBox::DoArrangeItem(TCardColumn* item) {
  ArrangeCardFlow(*columns_, item, leftMargin_, topMargin_, horzGap_, vertGap_);
}

void TCardBox::Assign(const TPersistent* source) {
  if (auto* box = dynamic_cast<TScrollBox*>(const_cast<TPersistent*>(source))) Set(box);
}

void TCardBox::Set(TScrollBox* box) {
  TakeScrollBoxPlace(this, box);
  Name = box->Name + "CB";
  OnDragDrop = box->OnDragDrop;
  OnDragOver = box->OnDragOver;
  OnMouseUp = box->OnMouseUp;
}

void TCardBox::MemoChange(TObject* sender) {
  if (onChange_) onChange_(sender);
}

void TCardBox::SetEditting(bool v) {
  if (v == editting_) return;
  if (v) {
    designBox_ = std::make_unique<TCardDesignBox>(this);
    designBox_->SetParent(this);
    designBox_->SetVisible(true);
  } else {
    designBox_->SetVisible(false);
    designBox_.reset();
    for (int i = columns_->Count() - 1; i >= 0; --i) columns_->Items(i)->TakePlaceFromMemo();
  }
  editting_ = v;
}

void TCardBox::ResetTabOrder() { ResetCardTabOrder(*columns_); }
