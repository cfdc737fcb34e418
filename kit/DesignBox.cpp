/*
 * Keeps an owned list of the target's labels, edit boxes and memos and supplies the surface's
 * hooks over it: TakeControl records each control's bounds and visibility, PaintControl draws its
 * image from that control's text, font and colour, and EdgeStep snaps edges to the grid. Showing
 * and hiding the box start and stop designing.
 */
#include "kit/DesignBox.h"

#include "platform/Memo.h"

// ---- TDesignItems ----

TDesignItems::~TDesignItems() { Clear(); }

void TDesignItems::Clear() {
  // Frees the items last first, then empties the list so that no freed pointer stays in it.
  for (int i = Count() - 1; i >= 0; --i) delete Items(i);
  TList::Clear();
}

// ---- TDesignBox ----

TDesignBox::TDesignBox(TComponent* owner) : TDesignSurface(owner) {}

TDesignBox::~TDesignBox() = default;

void TDesignBox::SetVisible(bool v) {
  // Without a target the visibility itself is left unchanged.
  if (!Target()) return;
  TPaintBox::SetVisible(v);
  // Starts or stops only on a real change, so showing twice does not restart designing.
  if (v && !Designing())
    Start();
  else if (!v && Designing())
    Stop();
}

TRect TDesignBox::GetSizingRect(const TRect& r, int handle) {
  TRect out;
  SelectionHandleRect(out, r, handle, kHandleSize);
  return out;
}

bool TDesignBox::TakeControl(TControl* c) {
  // Any other kind of control is refused and left untouched.
  if (!dynamic_cast<TLabel*>(c) && !dynamic_cast<TEdit*>(c) && !dynamic_cast<TMemo*>(c)) return false;
  auto* item = new TDesignItem;
  item->Control = c;
  item->Rect = Rect(c->Left(), c->Top(), c->Left() + c->Width(), c->Top() + c->Height());
  item->Visible = c->Visible();
  items_.Add(item);
  return true;
}

int TDesignBox::EdgeStep(int d) const {
  const int g = GridSize();
  const int n = d + g / 2;
  // Rounds down below zero, where C++ division truncates toward zero: with g = 8, d = 4 gives 8, d
  // = -4 gives 0 and d = -5 gives -8.
  return (n >= 0 ? n / g : -((-n + g - 1) / g)) * g;
}

// ---- Painting ----

void TDesignBox::PaintControl(TDesignSurfaceItem* item) {
  TCanvas* c = Canvas();
  TControl* control = item->Control;
  const TRect& r = item->Rect;
  TBrush brush;
  brush.SetColor(control->Color());
  if (auto* memo = dynamic_cast<TMemo*>(control))
    TextFrameRect(c, r, memo->Text(), memo->Font(), &brush, memo->Alignment(), memo->WordWrap(), false, true);
  else if (auto* label = dynamic_cast<TLabel*>(control))
    TextFrameRect(c, r, label->Caption(), label->Font(), &brush, label->Alignment(), false, true, false);
  else if (auto* edit = dynamic_cast<TEdit*>(control))
    TextFrameRect(c, r, edit->Text(), edit->Font(), &brush, taLeftJustify, false, false, true);
}
