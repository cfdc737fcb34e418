/*
 * Implements the base layout design surface: helpers for handle squares, grid snapping and overlap
 * tests, then a paint box that, once Start has hidden the target's controls and taken items for
 * them, paints their images and turns presses into selection, band, move or resize drags.
 * MouseDown picks a drag mode from what lies under the pointer. MouseMove draws an XOR outline
 * once the pointer has gone two pixels. MouseUp applies the drag to the controls through
 * MoveControl or ResizeControl and rereads each item's rectangle with SetBRect. Stop gives back
 * visibility and tab order.
 */
#include "views/DesignSurface.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"

// ---- Rectangles ----

void SizingHandleRect(TRect& out, const TRect& r, int handle, int size) {
  // Horizontal place: handles 0, 1 and 4 sit at the left edge, 5 and 7 are centred, the rest sit
  // at the right edge. With r narrower than size, min and max keep each square against its own
  // edge: r.Left 10, r.Right 14, size 6 gives a left square at 8..14 and a right one at 10..16.
  switch (handle) {
    case 0: case 1: case 4: out.Left = std::min(r.Left, r.Right - size); break;
    case 5: case 7: out.Left = (r.Left + r.Right - size) / 2; break;
    default: out.Left = std::max(r.Right - size, r.Left); break;
  }
  // Vertical place, built the same way: handles 0, 3 and 7 sit at the top, 4 and 6 are centred,
  // and 1, 2 and 5 sit at the bottom.
  switch (handle) {
    case 0: case 3: case 7: out.Top = std::min(r.Top, r.Bottom - size); break;
    case 4: case 6: out.Top = (r.Top + r.Bottom - size) / 2; break;
    default: out.Top = std::max(r.Bottom - size, r.Top); break;
  }
  out.Right = out.Left + size;
  out.Bottom = out.Top + size;
}

void SelectionHandleRect(TRect& out, const TRect& r, int handle, int size) {
  // Grows r by size on every side, so each square lands in the ring just outside r: r
  // (10,10,50,30) with size 6 gives handle 0 at (4,4,10,10), meeting r's corner without covering
  // it.
  SizingHandleRect(out, Rect(r.Left - size, r.Top - size, r.Right + size, r.Bottom + size), handle, size);
}

void NormalizeRect(const TRect& in, TRect& out) {
  out = Rect(std::min(in.Left, in.Right), std::min(in.Top, in.Bottom), std::max(in.Left, in.Right),
             std::max(in.Top, in.Bottom));
}

TRect MovedRect(const TRect& r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }

bool RectsOverlap(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

// g must be positive. With g 8, a Left of 13 has remainder 5 > 4 and goes +3 to 16, while 12 has
// remainder 4 and goes back to 8.
TRect SnapToGrid(const TRect& in, int g) {
  TRect r = in;
  const int remX = r.Left % g;
  r = MovedRect(r, remX > g / 2 ? g - remX : -remX, 0);
  const int remY = r.Top % g;
  r = MovedRect(r, 0, remY > g / 2 ? g - remY : -remY);
  // C++ % keeps the sign, so a negative Left of -13 has remainder -5 and is moved only to -8; this
  // last shift brings such a rectangle to 0.
  return MovedRect(r, r.Left < 0 ? -r.Left : 0, r.Top < 0 ? -r.Top : 0);
}

// The middle handles of the left and right sides get the horizontal arrows, those of the top and
// bottom the vertical ones, and the corners the four-way pointer.
TCursor SizingHandleCursor(int handle) {
  switch (handle) {
    case 4: case 6: return crSizeWE;
    case 5: case 7: return crSizeNS;
    default: return crSizeAll;
  }
}

void DrawSelectionMark(TCanvas* c, const TRect& r, int handleSize) {
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clBlack);
  // Around the control, never over it.
  c->FrameRect(Rect(r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1));
  c->FrameRect(Rect(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2));
  // Same squares that CheckResizePos hit-tests, so what is painted is what a press finds.
  for (int h = 0; h < 8; ++h) {
    TRect hr;
    SelectionHandleRect(hr, r, h, handleSize);
    c->FillRect(hr);
  }
}

// g must be positive, or the loops never end; dots begin at g, so row and column 0 stay bare.
void DrawGridDots(TCanvas* c, int width, int height, int g) {
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clGray);
  for (int y = g; y < height; y += g)
    for (int x = g; x < width; x += g) c->FillRect(Rect(x, y, x + 1, y + 1));
}

// ---- TDesignSurface ----

TDesignSurface::TDesignSurface(TComponent* owner) : TPaintBox(owner) { TPaintBox::SetVisible(false); }

TDesignSurface::~TDesignSurface() = default;

// alNone keeps the surface at the bounds that Start and CheckSize give it, rather than at bounds
// set by an alignment.
void TDesignSurface::SetParent(TWinControl* parent) {
  TPaintBox::SetParent(parent);
  target_ = parent;
  SetAlign(alNone);
}

void TDesignSurface::SetGrid(bool v) {
  grid_ = v;
  Repaint();
}

// Only the top-left corner goes through screen coordinates; the whole rectangle is then shifted by
// that offset, so its size is kept. Needs a target.
TRect TDesignSurface::ToTarget(const TRect& r) const {
  const TPoint p = target_->ScreenToClient(ClientToScreen({r.Left, r.Top}));
  return MovedRect(r, p.x - r.Left, p.y - r.Top);
}

TPoint TDesignSurface::FromTarget(TPoint p) const { return ScreenToClient(target_->ClientToScreen(p)); }

// The scroll positions are saved, set to 0 for placing the surface, taking the controls and
// sizing, and put back afterwards, so the user's view does not jump.
void TDesignSurface::Start() {
  if (!target_) return;
  designing_ = true;
  // Laid over the top-left corner of the target, not over where it is scrolled to.
  auto* box = dynamic_cast<TScrollBox*>(target_);
  const int horz = box ? box->HorzScrollBar()->Position() : 0;
  const int vert = box ? box->VertScrollBar()->Position() : 0;
  if (box) {
    box->HorzScrollBar()->SetPosition(0);
    box->VertScrollBar()->SetPosition(0);
  }
  SetBounds(0, 0, Width(), Height());
  BringToFront();
  // Drops any items from an earlier Start, so starting again does not list a control twice.
  ClearDesigned();
  for (int i = 0; i < target_->ControlCount(); ++i) {
    TControl* c = target_->Controls(i);
    // The surface is itself a child of the target and is skipped; only controls that TakeControl
    // accepts are hidden.
    if (c != this && TakeControl(c)) c->Hide();
  }
  // Sized after the items exist, so the surface reaches the farthest of them.
  CheckSize();
  if (box) {
    box->HorzScrollBar()->SetPosition(horz);
    box->VertScrollBar()->SetPosition(vert);
  }
  Repaint();
}

void TDesignSurface::Stop() {
  // Runs while the items still exist, since the tab order is read from their rectangles.
  ResetTabOrder();
  for (int i = DesignedCount() - 1; i >= 0; --i) {
    TDesignSurfaceItem* item = Designed(i);
    item->Control->SetVisible(item->Visible);
  }
  ClearDesigned();
  designing_ = false;
}

bool TDesignSurface::IsSelected(TControl* control) {
  TDesignSurfaceItem* item = ItemOf(control);
  return item && item->Selected;
}

// Linear search; null for a null control or one without an item.
TDesignSurfaceItem* TDesignSurface::ItemOf(TControl* control) {
  if (!control) return nullptr;
  for (int i = 0; i < DesignedCount(); ++i)
    if (Designed(i)->Control == control) return Designed(i);
  return nullptr;
}

// Tries handles 0 to 7 and returns the first that holds the point; the squares lie outside the
// item's rectangle.
int TDesignSurface::CheckResizePos(TDesignSurfaceItem* item, int x, int y) {
  for (int h = 0; h < 8; ++h) {
    TRect r;
    SelectionHandleRect(r, item->Rect, h, kHandleSize);
    if (r.Contains(x, y)) return h;
  }
  return -1;
}

TDesignSurfaceItem* TDesignSurface::ItemAt(int x, int y) {
  // The handles that show come first: they stand outside their control, maybe over another.
  for (int i = DesignedCount() - 1; i >= 0; --i)
    if (Designed(i)->Selected && CheckResizePos(Designed(i), x, y) >= 0) return Designed(i);
  // Paint draws items in index order, so searching from the end finds the one drawn on top.
  for (int i = DesignedCount() - 1; i >= 0; --i)
    if (Designed(i)->Rect.Contains(x, y)) return Designed(i);
  // Handle areas of unselected items still count, so a press just outside a control picks it.
  for (int i = DesignedCount() - 1; i >= 0; --i)
    if (CheckResizePos(Designed(i), x, y) >= 0) return Designed(i);
  return nullptr;
}

TCursor TDesignSurface::CursorAt(int x, int y) {
  TDesignSurfaceItem* item = ItemAt(x, y);
  // An unselected item gives the default pointer, even over its body.
  if (!item || !item->Selected) return crDefault;
  const int h = CheckResizePos(item, x, y);
  return h < 0 ? crHandPoint : SizingHandleCursor(h);
}

void TDesignSurface::SetSelect(TDesignSurfaceItem* item, bool selected) {
  // A null item or no change leaves the surface unpainted.
  if (!item || item->Selected == selected) return;
  item->Selected = selected;
  Repaint();
}

// Repaints once at most, whatever the number of changed items.
void TDesignSurface::SetSelectAll(bool selected) {
  bool changed = false;
  for (int i = 0; i < DesignedCount(); ++i) {
    TDesignSurfaceItem* item = Designed(i);
    if (item->Selected != selected) {
      item->Selected = selected;
      changed = true;
    }
  }
  if (changed) Repaint();
}

void TDesignSurface::SetBRect(TDesignSurfaceItem* item) {
  const TControl* c = item->Control;
  // The control's Left and Top are in the target's client coordinates; without a target they are
  // used as they stand.
  const TPoint p = target_ ? FromTarget({c->Left(), c->Top()}) : TPoint{c->Left(), c->Top()};
  item->Rect = Rect(p.x, p.y, p.x + c->Width(), p.y + c->Height());
}

// Never smaller than the target's client area: a client of 300 by 200 with an item whose Right is
// 420 makes the surface 420 by 200.
void TDesignSurface::CheckSize() {
  if (!target_) return;
  int w = target_->ClientWidth(), h = target_->ClientHeight();
  for (int i = 0; i < DesignedCount(); ++i) {
    w = std::max(w, Designed(i)->Rect.Right);
    h = std::max(h, Designed(i)->Rect.Bottom);
  }
  SetBounds(Left(), Top(), w, h);
}

void TDesignSurface::ResetTabOrder() {
  // Only windowed controls take part. stable_sort keeps item order for equal places: items at (top
  // 10, left 50), (top 10, left 5) and (top 4, left 90) get tab positions 2, 1 and 0.
  std::vector<TDesignSurfaceItem*> order;
  for (int i = 0; i < DesignedCount(); ++i)
    if (dynamic_cast<TWinControl*>(Designed(i)->Control)) order.push_back(Designed(i));
  std::stable_sort(order.begin(), order.end(), [](const TDesignSurfaceItem* a, const TDesignSurfaceItem* b) {
    return a->Rect.Top != b->Rect.Top ? a->Rect.Top < b->Rect.Top : a->Rect.Left < b->Rect.Left;
  });
  for (size_t i = 0; i < order.size(); ++i)
    static_cast<TWinControl*>(order[i]->Control)->SetTabOrder(static_cast<int>(i));
}

void TDesignSurface::MoveControl(TControl* control, const TRect& r) {
  // Only r's corner is used; width and height stay the control's own.
  control->SetBounds(r.Left, r.Top, control->Width(), control->Height());
}

void TDesignSurface::ResizeControl(TControl* control, const TRect& r) {
  control->SetBounds(r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// ---- Dragging ----

TRect TDesignSurface::GetResizeRect(TDesignSurfaceItem* item, int dx, int dy, int handle) const {
  // Left and top edges go by grid steps, right and bottom edges follow the pointer exactly.
  const int sdx = EdgeStep(dx), sdy = EdgeStep(dy);
  // Handles 0, 1 and 4 move the left edge, 0, 3 and 7 the top, 2, 3 and 6 the right, 1, 2 and 5
  // the bottom. Dragging handle 2 of (10,10,50,30) by dx -60 gives Right -10, which NormalizeRect
  // turns into (-10,10,10,30).
  TRect r = item->Rect;
  if (handle == 0 || handle == 1 || handle == 4) r.Left += sdx;
  if (handle == 0 || handle == 3 || handle == 7) r.Top += sdy;
  if (handle == 2 || handle == 3 || handle == 6) r.Right += dx;
  if (handle == 1 || handle == 2 || handle == 5) r.Bottom += dy;
  TRect out;
  NormalizeRect(r, out);
  return out;
}

// Every selected item gets the same delta, but each is snapped on its own.
void TDesignSurface::MoveControls(int dx, int dy) {
  for (int i = 0; i < DesignedCount(); ++i) {
    TDesignSurfaceItem* item = Designed(i);
    if (!item->Selected) continue;
    TRect r = MovedRect(item->Rect, dx, dy);
    if (grid_) r = SnapMove(r);
    MoveControl(item->Control, ToTarget(r));
    // Rereads the control's real bounds, so the item follows what the control accepted.
    SetBRect(item);
  }
}

void TDesignSurface::ResizeControls(int dx, int dy, int handle) {
  for (int i = 0; i < DesignedCount(); ++i) {
    TDesignSurfaceItem* item = Designed(i);
    if (!item->Selected) continue;
    // No grid snap here; only EdgeStep steps the left and top edges.
    ResizeControl(item->Control, ToTarget(GetResizeRect(item, dx, dy, handle)));
    SetBRect(item);
  }
}

// The pen is NotXor and the brush clear, so drawing the same outline twice gives back the pixels
// beneath. The rectangles are computed as MouseUp computes them, so the outline shows the result
// the release will give.
void TDesignSurface::DrawDragFigure() {
  TCanvas* c = Canvas();
  c->Pen()->SetColor(clWindowFrame);
  c->Pen()->SetMode(pmNotXor);
  c->Pen()->SetStyle(psSolid);
  c->Brush()->SetStyle(bsClear);
  const int dx = dragPoint_.x - dragStart_.x, dy = dragPoint_.y - dragStart_.y;
  if (dragMode_ == dmBand) {
    TRect r;
    NormalizeRect(Rect(dragStart_.x, dragStart_.y, dragPoint_.x, dragPoint_.y), r);
    c->Rectangle(r);
    return;
  }
  for (int i = 0; i < DesignedCount(); ++i) {
    TDesignSurfaceItem* item = Designed(i);
    if (!item->Selected) continue;
    TRect r;
    if (dragMode_ == dmMove) {
      r = MovedRect(item->Rect, dx, dy);
      if (grid_) r = SnapMove(r);
    } else {
      r = GetResizeRect(item, dx, dy, handle_);
    }
    c->Rectangle(r);
  }
}

void TDesignSurface::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  // A press while a drag is going on ends it: the mode is cleared, the repaint wipes the outline,
  // and nothing is applied.
  const uint8_t was = dragMode_;
  dragMode_ = dmNone;
  moved_ = false;
  if (was != dmNone) {
    Repaint();
    return;
  }
  TDesignSurfaceItem* item = ItemAt(x, y);
  // Ctrl toggles the item under the pointer, or begins a band that keeps the present selection. A
  // plain press on empty space clears the selection first. On a selected item it resizes from a
  // handle or moves the whole selection. On an unselected item it selects just that one and moves
  // it.
  if (shift & ssCtrl) {
    if (item)
      SetSelect(item, !item->Selected);
    else
      dragMode_ = dmBand;
  } else if (!item) {
    SetSelectAll(false);
    dragMode_ = dmBand;
  } else if (item->Selected) {
    const int h = CheckResizePos(item, x, y);
    if (h < 0) {
      dragMode_ = dmMove;
    } else {
      dragMode_ = dmResize;
      handle_ = h;
    }
  } else {
    SetSelectAll(false);
    SetSelect(item, true);
    dragMode_ = dmMove;
  }
  if (dragMode_ != dmNone) {
    // The outline starts with a zero delta.
    dragStart_ = dragPoint_ = {x, y};
    if (dragMode_ == dmMove)
      Screen->SetCursor(crHandPoint);
    else if (dragMode_ == dmResize)
      Screen->SetCursor(SizingHandleCursor(handle_));
  }
  TPaintBox::MouseDown(button, shift, x, y);
}

void TDesignSurface::MouseMove(TShiftState shift, int x, int y) {
  if (dragMode_ == dmNone) {
    Hover(x, y);
  } else if (moved_ || std::abs(x - dragStart_.x) >= 2 || std::abs(y - dragStart_.y) >= 2) {
    if (moved_) DrawDragFigure();  // drawn again, it goes away
    dragPoint_ = {x, y};
    DrawDragFigure();
    moved_ = true;
  }
  TPaintBox::MouseMove(shift, x, y);
}

void TDesignSurface::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  // Applied only after a real drag; a plain click has done all it does in MouseDown.
  if (dragMode_ != dmNone && moved_) {
    const int dx = x - dragStart_.x, dy = y - dragStart_.y;
    if (dragMode_ == dmMove) {
      MoveControls(dx, dy);
      CheckSize();
    } else if (dragMode_ == dmResize) {
      ResizeControls(dx, dy, handle_);
      CheckSize();
    } else {
      TRect band;
      // Each item overlapping the band flips its selection. A plain band cleared the selection at
      // the press, so it selects what it touches; a Ctrl band toggles.
      NormalizeRect(Rect(dragStart_.x, dragStart_.y, x, y), band);
      for (int i = 0; i < DesignedCount(); ++i)
        if (RectsOverlap(Designed(i)->Rect, band)) Designed(i)->Selected = !Designed(i)->Selected;
    }
    // Wipes the last XOR outline and paints the new state.
    Repaint();
  }
  dragMode_ = dmNone;
  moved_ = false;
  // Reset on every release, drag or not.
  Screen->SetCursor(crDefault);
  TPaintBox::MouseUp(button, shift, x, y);
}

// ---- Painting ----

void TDesignSurface::TextFrameRect(TCanvas* canvas, TRect r, const AnsiString& text, const TFont* font,
                                   const TBrush* brush, TAlignment alignment, bool wordWrap, bool singleLine,
                                   bool frame) {
  TBrush* b = canvas->Brush();
  // Four nested frames: highlight on the outside, shadow offset up and left, button face, then the
  // window frame, giving a sunken edge. For r (0,0,100,20) the fill then covers (2,2,98,18) and
  // the text (3,3,97,17).
  if (frame) {
    b->SetStyle(bsSolid);
    b->SetColor(clBtnHighlight);
    canvas->FrameRect(r);
    b->SetColor(clBtnShadow);
    canvas->FrameRect(Rect(r.Left, r.Top, r.Right - 1, r.Bottom - 1));
    b->SetColor(clBtnFace);
    canvas->FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
    b->SetColor(clWindowFrame);
    canvas->FrameRect(Rect(r.Left + 1, r.Top + 1, r.Right - 2, r.Bottom - 2));
    InflateRect(r, -2, -2);
  }
  // The canvas keeps this font and brush after the call.
  canvas->Font()->Assign(*font);
  b->Assign(*brush);
  canvas->FillRect(r);
  if (frame) InflateRect(r, -1, -1);
  unsigned format = DT_NOPREFIX | DT_EDITCONTROL;
  if (alignment == taRightJustify)
    format |= DT_RIGHT;
  else if (alignment == taCenter)
    format |= DT_CENTER;
  if (wordWrap) format |= DT_WORDBREAK;
  // DrawText honours DT_BOTTOM only with DT_SINGLELINE.
  if (singleLine) format |= DT_SINGLELINE | DT_BOTTOM;
  const TBrushStyle style = b->Style();
  b->SetStyle(bsClear);  // already filled
  canvas->DrawText(text, r, format);
  // Only the brush style is given back; its other properties stay as the Assign set them.
  b->SetStyle(style);
}

void TDesignSurface::Paint() {
  TCanvas* c = Canvas();
  // DrawDragFigure leaves the pen in NotXor mode; painting needs plain copying.
  c->Pen()->SetMode(pmCopy);
  // Grid dots come first, so the controls' images cover them.
  if (grid_) DrawGridDots(c, CanvasWidth(), CanvasHeight(), gridSize_);
  for (int i = 0; i < DesignedCount(); ++i) {
    TDesignSurfaceItem* item = Designed(i);
    if (!Shows(item)) continue;
    PaintControl(item);
    if (item->Selected) DrawSelectionMark(c, item->Rect, kHandleSize);
  }
}
