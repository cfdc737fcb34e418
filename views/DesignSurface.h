// What every layout design surface does, whatever it designs: laid over a container of controls
// (its parent, the target), it holds one item per designed control, paints their images, and lets
// the user select them (click, Ctrl+click, rubber band), move them by dragging, snapped to a grid
// while the grid is on, and resize them by eight handles around the selected ones. A surface of
// its own says which controls it designs, how it keeps their items, how it paints them and how a
// dragged left or top edge goes to the grid.
//
// Item rectangles are in the surface's client coordinates; the surface sits at (0, 0) of the
// target while designing. The surface never frees the designed controls.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/Controls.h"
#include "platform/StdCtrls.h"

// The square of side size of sizing handle 0-7 inside r: 0 top-left, 1 bottom-left, 2
// bottom-right, 3 top-right, 4 left middle, 5 bottom middle, 6 right middle, 7 top middle.
void SizingHandleRect(TRect& out, const TRect& r, int handle, int size);
// The handle of a selected control with bounds r: outside the control, so that the control's
// own picture (the first letters of a memo) stays whole.
void SelectionHandleRect(TRect& out, const TRect& r, int handle, int size);
// r with left <= right and top <= bottom.
void NormalizeRect(const TRect& in, TRect& out);
TRect MovedRect(const TRect& r, int dx, int dy);
// Whether the rectangles share some area; touching edges do not count.
bool RectsOverlap(const TRect& a, const TRect& b);
// A moved rectangle put on a grid of g pixels: left and top to the nearest grid line (halfway
// going back), and not above or left of 0; its size is kept.
TRect SnapToGrid(const TRect& r, int g);
// The pointer shape over sizing handle 0-7.
TCursor SizingHandleCursor(int handle);
// The selection mark of a designed control: a two-pixel black frame around r and its eight
// sizing handles filled black, outside r.
void DrawSelectionMark(TCanvas* canvas, const TRect& r, int handleSize);
// One-pixel grid dots every g pixels, from one step on, inside width x height.
void DrawGridDots(TCanvas* canvas, int width, int height, int g);

// One designed control.
struct TDesignSurfaceItem {
  TControl* Control = nullptr;  // not owned
  TRect Rect;                   // its bounds on the surface
  bool Selected = false;
  bool Visible = true;          // the control's visibility before designing, given back after
};

class TDesignSurface : public TPaintBox {
 public:
  static constexpr int kHandleSize = 6;

  explicit TDesignSurface(TComponent* owner);
  ~TDesignSurface() override;

  // The parent becomes the target.
  void SetParent(TWinControl* parent) override;
  TWinControl* Target() const { return target_; }
  // Grid dots, and moves snapped to the grid.
  bool Grid() const { return grid_; }
  void SetGrid(bool v);
  int GridSize() const { return gridSize_; }

  // Takes the target's designed controls, hiding them, and covers the target. Nothing without
  // a target.
  void Start();
  // Gives the tab order by place and the controls their visibility back, and lets the items go.
  void Stop();

  bool IsSelected(TControl* control);
  TDesignSurfaceItem* ItemOf(TControl* control);
  // The last item whose rectangle holds the point, else the last with a handle there, else null;
  // the handles that show (those of selected items) come before everything.
  TDesignSurfaceItem* ItemAt(int x, int y);
  void SetSelect(TDesignSurfaceItem* item, bool selected);
  void SetSelectAll(bool selected);
  // The item's rectangle from its control's bounds now.
  void SetBRect(TDesignSurfaceItem* item);
  // The surface covers the target's client area and every item.
  void CheckSize();
  // Windowed controls get tab positions by their rectangles: top, then left.
  void ResetTabOrder();

  // Put a control at a rectangle given in the target's coordinates: MoveControl keeps its size.
  virtual void MoveControl(TControl* control, const TRect& r);
  virtual void ResizeControl(TControl* control, const TRect& r);

  // A control's image: with frame, a sunken two-pixel edge; the inside filled with the brush and
  // the text drawn in the font, aligned, wrapped or on one line standing at the bottom.
  static void TextFrameRect(TCanvas* canvas, TRect r, const AnsiString& text, const TFont* font,
                            const TBrush* brush, TAlignment alignment, bool wordWrap, bool singleLine,
                            bool frame);

 protected:
  void Paint() override;
  void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;
  void MouseMove(TShiftState shift, int x, int y) override;
  void MouseUp(TMouseButton button, TShiftState shift, int x, int y) override;

  // Between Start and Stop.
  bool Designing() const { return designing_; }
  // Surface coordinates to the target's.
  TRect ToTarget(const TRect& r) const;
  // The target's coordinates to the surface's.
  TPoint FromTarget(TPoint p) const;
  // The pointer shape a press at the point would drag with: a selected item's handle's, the hand
  // over the rest of a selected item, else the default.
  TCursor CursorAt(int x, int y);

  // The items, kept by the surface its own way.
  virtual int DesignedCount() const = 0;
  virtual TDesignSurfaceItem* Designed(int i) const = 0;
  virtual void ClearDesigned() = 0;
  // Adds an item for a control of the target when it is of a kind this surface designs; whether
  // it did.
  virtual bool TakeControl(TControl* control) = 0;
  virtual void PaintControl(TDesignSurfaceItem* item) = 0;
  // Whether the item is painted, selection mark and all.
  virtual bool Shows(const TDesignSurfaceItem*) const { return true; }
  // How far a dragged left or top edge moves for a pointer move of d: on the grid.
  virtual int EdgeStep(int d) const = 0;
  // The pointer rests over the surface at the point with no drag going on.
  virtual void Hover(int, int) {}

 private:
  enum : uint8_t { dmNone = 0, dmBand = 1, dmMove = 2, dmResize = 3 };
  // The handle of the item's rectangle at the point, or -1.
  int CheckResizePos(TDesignSurfaceItem* item, int x, int y);
  TRect SnapMove(const TRect& r) const { return SnapToGrid(r, gridSize_); }
  // The item's rectangle with the edges of the handle dragged by (dx, dy), turned over where an
  // edge went past the opposite one rather than left with no size.
  TRect GetResizeRect(TDesignSurfaceItem* item, int dx, int dy, int handle) const;
  void MoveControls(int dx, int dy);
  void ResizeControls(int dx, int dy, int handle);
  // The outline of the drag now; drawn a second time, it goes away.
  void DrawDragFigure();

  TWinControl* target_ = nullptr;
  bool designing_ = false;
  bool grid_ = true;
  int gridSize_ = 8;
  uint8_t dragMode_ = dmNone;
  bool moved_ = false;
  TPoint dragStart_;
  TPoint dragPoint_;
  int handle_ = 0;
};
