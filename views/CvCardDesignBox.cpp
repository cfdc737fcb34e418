/*
 * Provides the card box's design surface, which keeps a card field's pieces together while the
 * user moves or resizes any one of them. FieldOf gathers a control's column, value memo, heading
 * and the field's own barcode. MoveControl and ResizeControl shift the unselected pieces by the
 * same offset through Shift, then leave the control itself to the base designer. A right-click
 * menu, built in the constructor, runs font, heading, border and free-text-frame actions on the
 * selected items. The right-click point is stored so that a new frame appears where the menu was
 * opened.
 */
#include "views/CvCardDesignBox.h"

#include "platform/Dialogs.h"
#include "platform/Image.h"

namespace {

// The memo a control stands in for (its bar code or picture), or null.
TCvCardMemo* SubstitutedMemo(TControl* control) {
  auto* memo = control ? dynamic_cast<TCvCardMemo*>(control->Owner()) : nullptr;
  // A control that the memo owns but that is neither its bar code label nor its picture gives
  // null.
  if (!memo || (control != memo->BcLabel() && control != memo->Picture())) return nullptr;
  return memo;
}

}  // namespace

// Entries with a null action get their handlers after the loop by index, so those indexes depend
// on the order of this table.
TCvCardDesignBox::TCvCardDesignBox(TComponent* owner) : TCvDesignBox(owner), popup_(new TPopupMenu(this)) {
  const struct {
    const char* caption;
    void (TCvCardDesignBox::*action)();
  } items[] = {
      {"フォント", &TCvCardDesignBox::FontClick},
      {"見出しを表示", nullptr},
      {"見出しを隠す", nullptr},
      {"-", nullptr},
      {"文字枠を追加", &TCvCardDesignBox::AddTextFrame},
      {"文字枠を削除", &TCvCardDesignBox::DeleteTextFrames},
      {"-", nullptr},
      {"外枠を表示", nullptr},
      {"外枠を隠す", nullptr},
  };
  for (const auto& it : items) {
    auto* item = new TMenuItem(popup_);
    item->SetCaption(Utf8ToSjis(it.caption));
    popup_->Items()->Add(item);
    // The member pointer is copied into each lambda, because the table exists only in the
    // constructor.
    if (it.action) item->OnClick = [this, action = it.action](TObject*) { (this->*action)(); };
  }
  // Indexes 1, 2, 7 and 8 are the show/hide heading and show/hide border entries in the table
  // above; separators count as entries.
  popup_->Items()->Items(1)->OnClick = [this](TObject*) { ShowHeadings(true); };
  popup_->Items()->Items(2)->OnClick = [this](TObject*) { ShowHeadings(false); };
  popup_->Items()->Items(7)->OnClick = [this](TObject*) { ShowBorders(true); };
  popup_->Items()->Items(8)->OnClick = [this](TObject*) { ShowBorders(false); };
}

TCvCardDesignBox::~TCvCardDesignBox() { delete popup_; }

TCvCardDesignBox::Field TCvCardDesignBox::FieldOf(TControl* control) {
  Field f;
  if (auto* memo = dynamic_cast<TCvCardMemo*>(control)) {
    f.column = memo->Column();
    f.memo = memo;
    f.heading = memo->CaptionLabel();
  } else if (auto* heading = dynamic_cast<TCvCardLabel*>(control)) {
    f.column = heading->Column();
    f.memo = heading->Memo();
    f.heading = heading;
  } else if (auto* bc = dynamic_cast<TCvBcCardLabel*>(control)) {
    f.column = bc->Column();
    f.heading = bc->PartnerLabel();
    f.memo = f.heading ? f.heading->Memo() : dynamic_cast<TCvCardMemo*>(bc->Owner());
  } else if (TCvCardMemo* memo = SubstitutedMemo(control)) {
    f.column = memo->Column();
    f.memo = memo;
    f.heading = memo->CaptionLabel();
  }
  // A free text frame has no column, so it gets an empty Field and is moved alone.
  if (!f.column) return Field{};
  // The field's own barcode is a designed barcode label of the field that no memo stands behind.
  for (int i = 0; i < Items()->Count(); ++i) {
    auto* bc = dynamic_cast<TCvBcCardLabel*>(Items()->Items(i)->Control);
    // If several labels match, the last one in item order is taken.
    if (bc && bc->Column() == f.column && !dynamic_cast<TCvCardMemo*>(bc->Owner())) f.barcode = bc;
  }
  return f;
}

bool TCvCardDesignBox::ValueSelected(TControl* piece) {
  auto* memo = dynamic_cast<TCvCardMemo*>(piece);
  if (!memo) return IsSelected(piece);
  return IsSelected(memo) || IsSelected(memo->BcLabel()) || IsSelected(memo->Picture());
}

void TCvCardDesignBox::Shift(TControl* control, int dx, int dy) {
  if (auto* memo = dynamic_cast<TCvCardMemo*>(control)) {
    memo->SetMemoLeft(memo->Left() + dx);
    memo->SetMemoTop(memo->Top() + dy);
    // Its bar code or picture went along, and shows where it now stands.
    for (TControl* substitute : memo->Substitutes())
      if (TCvDesignItem* item = ItemOf(substitute)) SetBRect(item);
  } else {
    control->SetBounds(control->Left() + dx, control->Top() + dy, control->Width(), control->Height());
  }
  if (TCvDesignItem* item = ItemOf(control)) SetBRect(item);
}

void TCvCardDesignBox::MoveControl(TControl* control, const TRect& r) {
  const Field f = FieldOf(control);
  if (f.column) {
    // For example, a control at (10, 20) dragged to (15, 30) gives dx 5 and dy 10 for every piece
    // that follows.
    const int dx = r.Left - control->Left(), dy = r.Top - control->Top();
    for (TControl* piece : {static_cast<TControl*>(f.memo), static_cast<TControl*>(f.heading),
                            static_cast<TControl*>(f.barcode)}) {
      if (!piece || piece == control) continue;
      // The memo behind a moved bar code or picture goes with it; a piece that is selected gets a
      // turn of its own.
      if (piece == SubstitutedMemo(control) ? IsSelected(piece) : ValueSelected(piece)) continue;
      Shift(piece, dx, dy);
    }
  }
  // The dragged control moves last, so the offsets above are taken from its old position.
  TCvDesignBox::MoveControl(control, r);
}

void TCvCardDesignBox::ResizeControl(TControl* control, const TRect& r) {
  auto* heading = dynamic_cast<TCvCardLabel*>(control);
  auto* memo = dynamic_cast<TCvCardMemo*>(control);
  if (!memo) memo = SubstitutedMemo(control);
  // A heading's partner is its memo, and a memo's or substitute's partner is the heading. A field
  // barcode gets no partner here.
  TControl* partner = heading ? static_cast<TControl*>(heading->Memo())
                      : memo  ? static_cast<TControl*>(memo->CaptionLabel())
                              : nullptr;
  // This must run before the base call, which changes control->Left() and control->Top(). Only the
  // top-left offset moves the partner; it keeps its size.
  if (partner && !ValueSelected(partner)) Shift(partner, r.Left - control->Left(), r.Top - control->Top());
  if (heading)
    TCvDesignBox::MoveControl(control, r);
  else
    TCvDesignBox::ResizeControl(control, r);
  // The memo behind a bar code or picture keeps to its box, so that the field moves on from there.
  if (memo && memo != control) memo->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

void TCvCardDesignBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // The base handler runs first, so the menu reflects the selection after this click.
  TCvDesignBox::MouseUp(button, shift, x, y);
  if (button != mbRight) return;
  bool any = false;
  for (int i = 0; i < Items()->Count(); ++i) any |= Items()->Items(i)->Selected;
  // Only the font and heading entries depend on there being a selection.
  for (int i = 0; i < 3; ++i) popup_->Items()->Items(i)->Enabled = any;
  // This point is kept in surface coordinates for AddTextFrame.
  rightClick_ = {x, y};
  const TPoint screen = ClientToScreen({x, y});
  popup_->Popup(screen.x, screen.y);
}

void TCvCardDesignBox::FontClick() {
  TFontDialog dialog(this);
  // Walking from the end makes the dialog start from the last selected memo's font.
  for (int i = Items()->Count() - 1; i >= 0; --i) {
    auto* memo = dynamic_cast<TMemo*>(Items()->Items(i)->Control);
    if (memo && Items()->Items(i)->Selected) {
      dialog.Font()->Assign(*memo->Font());
      break;
    }
  }
  if (!dialog.Execute()) return;
  bool changed = false;
  for (int i = Items()->Count() - 1; i >= 0; --i) {
    if (!Items()->Items(i)->Selected) continue;
    TControl* c = Items()->Items(i)->Control;
    // Each selected control is handled, then at most its partner (memo to heading, heading to
    // memo).
    for (int step = 0; step < 2 && c; ++step) {
      if (step == 1 && IsSelected(c)) break;  // it gets its own turn
      TControl* next = nullptr;
      if (auto* memo = dynamic_cast<TCvCardMemo*>(c)) {
        memo->Font()->Assign(*dialog.Font());
        next = memo->CaptionLabel();
      } else if (auto* heading = dynamic_cast<TCvCardLabel*>(c)) {
        // The right edge stays fixed while the font changes the width. For example, left 100 and
        // width 40 give right 140; a new width of 50 gives left 90.
        const int right = heading->Left() + heading->Width();
        heading->Font()->Assign(*dialog.Font());
        heading->SetLeft(right - heading->Width());
        if (TCvDesignItem* item = ItemOf(heading)) SetBRect(item);
        next = heading->Memo();
      } else if (auto* other = dynamic_cast<TMemo*>(c)) {
        other->Font()->Assign(*dialog.Font());
      } else {
        // Any other control stops the chain without counting as a change.
        break;
      }
      changed = true;
      c = next;
    }
  }
  if (changed) Repaint();
}

void TCvCardDesignBox::ShowHeadings(bool show) {
  bool changed = false;
  for (int i = 0; i < Items()->Count(); ++i) {
    TCvDesignItem* item = Items()->Items(i);
    if (!item->Selected) continue;
    TCvCardLabel* heading = nullptr;
    if (auto* memo = dynamic_cast<TCvCardMemo*>(item->Control))
      heading = memo->CaptionLabel();
    else if (auto* label = dynamic_cast<TCvCardLabel*>(item->Control))
      heading = label;
    else if (auto* bc = dynamic_cast<TCvBcCardLabel*>(item->Control))
      heading = bc->PartnerLabel();
    TCvDesignItem* headingItem = ItemOf(heading);
    if (headingItem && headingItem->Visible != show) {
      // Only the design item's Visible flag is toggled; the heading control itself is left as it
      // is.
      headingItem->Visible = show;
      changed = true;
    }
  }
  if (changed) Repaint();
}

void TCvCardDesignBox::AddTextFrame() {
  if (!Target()) return;
  auto* memo = new TCvCardMemo(Target());
  // This hides the memo while it is in text mode.
  memo->SetWantVisible(false);
  memo->SetParent(Target());
  memo->SetBounds(rightClick_.x, rightClick_.y, 128, 20);
  memo->SetMemoText(SJ("文字枠"));
  memo->SetBorderStyle(bsNone);
  // A negative Tag marks a free frame, and DeleteTextFrames only removes memos like this.
  memo->Tag = -1;
  TCvDesignItem* item = Items()->Add(memo, TRect{}, true);
  SetBRect(item);
  CheckSize();
  item->Selected = true;
  // The click point is in surface coordinates, and ToTarget gives the same 128 by 20 box in the
  // target's coordinates.
  const TRect r = ToTarget(Rect(rightClick_.x, rightClick_.y, rightClick_.x + 128, rightClick_.y + 20));
  memo->SetMemoLeft(r.Left);
  memo->SetMemoTop(r.Top);
  SetBRect(item);
  Repaint();
}

void TCvCardDesignBox::DeleteTextFrames() {
  bool deleted = false;
  for (int i = Items()->Count() - 1; i >= 0; --i) {
    TCvDesignItem* item = Items()->Items(i);
    if (!item->Selected) continue;
    auto* memo = dynamic_cast<TCvCardMemo*>(item->Control);
    if (!memo && (dynamic_cast<TImage*>(item->Control) || dynamic_cast<TCvBcLabel*>(item->Control)))
      memo = dynamic_cast<TCvCardMemo*>(item->Control->Owner());
    // A Tag of zero or more marks a field's memo, which is never deleted here.
    if (!memo || memo->Tag >= 0) continue;
    // The memo's substitutes go with it: their items first.
    for (int j = Items()->Count() - 1; j >= 0; --j) {
      TCvDesignItem* other = Items()->Items(j);
      if (other != item && other->Control->Owner() == memo) {
        Items()->Remove(other);
        // Removing an item below i shifts the current item down. For example, with i = 5, removing
        // j = 2 leaves the item at 4.
        if (j < i) --i;
      }
    }
    Items()->Remove(item);
    // The substitutes are owned by the memo, so deleting the memo frees them as well.
    delete memo;
    deleted = true;
  }
  if (deleted) Repaint();
}

void TCvCardDesignBox::ShowBorders(bool show) {
  bool changed = false;
  const TBorderStyle style = show ? bsSingle : bsNone;
  for (int i = 0; i < Items()->Count(); ++i) {
    // This applies to any selected TMemo, not only card memos.
    auto* memo = dynamic_cast<TMemo*>(Items()->Items(i)->Control);
    if (memo && Items()->Items(i)->Selected && memo->BorderStyle() != style) {
      memo->SetBorderStyle(style);
      changed = true;
    }
  }
  if (changed) Repaint();
}
