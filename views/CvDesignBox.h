// A layout design surface. Put on a container of controls (its parent, the target) and made
// visible, it hides the target's labels, edit boxes, string grids, pictures and memos, paints an
// image of each on itself, and lets the user select them (click, Ctrl+click, rubber band), move
// them by dragging and resize them by eight handles, with an 8-pixel grid. Made invisible, it
// shows the controls again where the user put them, with the tab order following their places.
//
// Rectangles of the designed controls are in the surface's client coordinates; the surface sits
// at (0, 0) of the target while designing. The surface never frees the target's controls; a
// control must not be freed while it is designed unless its item is removed first.
// User-interface thread only.
#pragma once

#include <memory>
#include <vector>

#include "views/DesignSurface.h"

class TStringGrid;

using TCvDesignItem = TDesignSurfaceItem;

// The designed controls' items, owned.
class TCvDesignItems {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  TCvDesignItem* Items(int i) const { return items_.at(i).get(); }
  TCvDesignItem* Add(TControl* control, const TRect& rect, bool visible);
  // Frees the item.
  void Remove(TCvDesignItem* item);
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TCvDesignItem>> items_;
};

class TCvDesignBox : public TDesignSurface {
 public:
  explicit TCvDesignBox(TComponent* owner);
  ~TCvDesignBox() override;

  // With a target: showing starts designing, hiding stops it.
  void SetVisible(bool v) override;
  bool Active() const { return active_; }

  // The target changed its size.
  void DoResize() { CheckSize(); }

  TCvDesignItems* Items() { return &items_; }

  // A string grid's image: its colour, and the cells of its first row as framed, centred texts.
  static void PaintGrid(TCanvas* canvas, const TRect& r, TStringGrid* grid);

  // Over a barcode that does not fit its place: why (TCvBcLabel::MisfitReason).
  AnsiString HintAt(int x, int y) override;

 protected:
  int DesignedCount() const override { return items_.Count(); }
  TDesignSurfaceItem* Designed(int i) const override { return items_.Items(i); }
  void ClearDesigned() override { items_.Clear(); }
  // Labels, shown or not; edit boxes, string grids, pictures and memos that show.
  bool TakeControl(TControl* control) override;
  void PaintControl(TDesignSurfaceItem* item) override;
  // A control hidden before designing stays out of sight.
  bool Shows(const TDesignSurfaceItem* item) const override { return item->Visible; }
  // Half a grid step added, then cut to whole steps toward zero.
  int EdgeStep(int d) const override;
  // The pointer takes the shape a press would drag with.
  void Hover(int x, int y) override { SetCursor(CursorAt(x, y)); }

 private:
  bool active_ = false;
  TCvDesignItems items_;
};
