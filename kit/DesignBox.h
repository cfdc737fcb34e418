// A generic layout design surface, a stand-alone component. Given a container of controls as its
// parent (the target) and made visible, it hides the target's labels, edit boxes and memos, paints
// an image of each on itself, and lets the user select them (click, Ctrl+click, rubber band), move
// them by dragging and resize them by eight handles, with an optional snap grid. Made invisible,
// it gives the controls back their visibility in their new places, with the tab order following
// their places.
//
// Item rectangles are in the surface's client coordinates; the surface sits at (0, 0) of the
// target while designing. The surface never frees the designed controls. Descendants put a
// control in place their own way by overriding MoveControl and ResizeControl.
// User-interface thread only.
#pragma once

#include "platform/Classes.h"
#include "views/DesignSurface.h"

// One designed control; its Visible is the control's visibility when designing started.
using TDesignItem = TDesignSurfaceItem;

// The items of a design surface, owned: Clear frees them, last first.
class TDesignItems : public TList {
 public:
  TDesignItems() = default;
  TDesignItems(const TDesignItems&) = delete;
  TDesignItems& operator=(const TDesignItems&) = delete;
  ~TDesignItems() override;
  TDesignItem* Items(int i) const { return static_cast<TDesignItem*>(TList::Items(i)); }
  // Takes ownership of the item.
  int Add(TDesignItem* item) { return TList::Add(item); }
  void Clear() override;
};

class TDesignBox : public TDesignSurface {
 public:
  explicit TDesignBox(TComponent* owner);
  ~TDesignBox() override;

  // Only with a target: showing starts designing, hiding stops it.
  void SetVisible(bool v) override;
  bool Running() const { return Designing(); }

  TDesignItems* Items() { return &items_; }
  // The square of sizing handle 0-7 of a rectangle.
  static TRect GetSizingRect(const TRect& r, int handle);

 protected:
  // Surface coordinates to the target's.
  TRect TransRect(const TRect& r) const { return ToTarget(r); }

  int DesignedCount() const override { return items_.Count(); }
  TDesignSurfaceItem* Designed(int i) const override { return items_.Items(i); }
  void ClearDesigned() override { items_.Clear(); }
  // Labels, edit boxes and memos, shown or not.
  bool TakeControl(TControl* control) override;
  void PaintControl(TDesignSurfaceItem* item) override;
  // d rounded to the nearest grid step, halves up (also below zero).
  int EdgeStep(int d) const override;

 private:
  TDesignItems items_;
};
