/*
 * Supplies the design surface with its controls: TCvDesignItems owns one item per designed
 * control, with its rectangle and whether it showed, and the base surface reaches them through
 * DesignedCount, Designed and ClearDesigned. TakeControl picks the controls, and PaintControl
 * draws each one by its type.
 */
#include "views/CvDesignBox.h"

#include <algorithm>

#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/Grids.h"
#include "platform/Image.h"
#include "platform/Memo.h"
#include "views/CvBcLabel.h"

// ---- TCvDesignItems ----

TCvDesignItem* TCvDesignItems::Add(TControl* control, const TRect& rect, bool visible) {
  // The item lives on the heap, so the returned pointer stays valid as the vector grows, until
  // Remove or Clear frees it.
  auto item = std::make_unique<TCvDesignItem>();
  item->Control = control;
  item->Rect = rect;
  item->Visible = visible;
  items_.push_back(std::move(item));
  return items_.back().get();
}

void TCvDesignItems::Remove(TCvDesignItem* item) {
  items_.erase(std::remove_if(items_.begin(), items_.end(), [item](const auto& p) { return p.get() == item; }),
               items_.end());
}

// ---- TCvDesignBox ----

TCvDesignBox::TCvDesignBox(TComponent* owner) : TDesignSurface(owner) {}

TCvDesignBox::~TCvDesignBox() = default;

void TCvDesignBox::SetVisible(bool v) {
  // Without a target nothing changes, not even visibility; active_ keeps repeated calls with the
  // same value from starting or stopping twice.
  if (!Target()) return;
  TPaintBox::SetVisible(v);
  if (v && !active_)
    Start();
  else if (!v && active_)
    Stop();
  active_ = v;
}

bool TCvDesignBox::TakeControl(TControl* c) {
  // Labels join even when hidden and stay unseen through their item's Visible flag; other controls
  // must show.
  const bool label = dynamic_cast<TLabel*>(c) != nullptr;
  if (!c->Visible() && !label) return false;
  if (!label && !dynamic_cast<TEdit*>(c) && !dynamic_cast<TStringGrid*>(c) && !dynamic_cast<TImage*>(c) &&
      !dynamic_cast<TMemo*>(c))
    return false;
  SetBRect(items_.Add(c, TRect{}, c->Visible()));
  return true;
}

int TCvDesignBox::EdgeStep(int d) const {
  const int g = GridSize();
  // Rounds to the nearest step with truncating division: with a grid of 8, 13 gives 16, 11 gives 8
  // and -13 gives -8.
  return ((d + g / 2) / g) * g;
}

AnsiString TCvDesignBox::HintAt(int x, int y) {
  TDesignSurfaceItem* item = ItemAt(x, y);
  auto* bc = item && Shows(item) ? dynamic_cast<TCvBcLabel*>(item->Control) : nullptr;
  // Asked with the item's width on the surface; an empty reason falls back to the base hint.
  const AnsiString reason = bc ? bc->MisfitReason(item->Rect.Width()) : AnsiString();
  return reason.empty() ? TDesignSurface::HintAt(x, y) : reason;
}

// ---- Painting ----

void TCvDesignBox::PaintGrid(TCanvas* canvas, const TRect& r, TStringGrid* grid) {
  canvas->Brush()->SetColor(grid->Color());
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(r);
  if (grid->RowCount() < 1) return;
  const bool wasClipped = canvas->Clipped();
  const TRect oldClip = canvas->ClipRect();
  canvas->SetClipRect(r);
  const int line = grid->GridLineWidth();
  TBrush cellBrush;
  cellBrush.SetColor(grid->FixedColor());
  int x = r.Left;
  for (int col = 0; col < grid->ColCount(); ++col) {
    // A heading cell spans its column plus one grid line, and the default row height plus two
    // lines.
    const TRect cell = Rect(x, r.Top, x + grid->ColWidths(col) + line, r.Top + grid->DefaultRowHeight() + 2 * line);
    TextFrameRect(canvas, cell, grid->Cells(col, 0), grid->Font(), &cellBrush, taCenter, false, false, true);
    if (cell.Right >= r.Right) break;
    x = cell.Right;
  }
  // The earlier clip, or no clip, is put back.
  if (wasClipped)
    canvas->SetClipRect(oldClip);
  else
    canvas->ResetClip();
}

void TCvDesignBox::PaintControl(TDesignSurfaceItem* item) {
  TCanvas* c = Canvas();
  TControl* control = item->Control;
  const TRect& r = item->Rect;
  TBrush brush;
  brush.SetColor(control->Color());
  if (auto* memo = dynamic_cast<TMemo*>(control)) {
    TextFrameRect(c, r, memo->Text(), memo->Font(), &brush, memo->Alignment(), memo->WordWrap(), false, true);
  } else if (auto* bc = dynamic_cast<TCvBcLabel*>(control)) {
    bc->PaintTo(c, r);
  } else if (auto* label = dynamic_cast<TLabel*>(control)) {
    TextFrameRect(c, r, label->Caption(), label->Font(), &brush, label->Alignment(), false, true, false);
  } else if (auto* grid = dynamic_cast<TStringGrid*>(control)) {
    PaintGrid(c, r, grid);
  } else if (auto* image = dynamic_cast<TImage*>(control)) {
    if (!image->Picture()->Empty()) c->StretchDraw(image->PictureRect(r), *image->Picture());
  } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
    TextFrameRect(c, r, edit->Text(), edit->Font(), &brush, taLeftJustify, false, false, true);
  }
}
