/*
 * Panels and scroll boxes whose state lives in plain members and is pushed into Qt widgets. A
 * TPanel's bevels decide both its frame and its client area, which shrinks by one pixel on each
 * side per bevel, and its widget draws the caption over the frame. Each TControlScrollBar keeps
 * one axis's range and position, clamped against its box's client extent, and every change calls
 * the box's ScrollChanged, which pushes the state into a QScrollArea. With AutoScroll on, the box
 * takes its ranges from its children's extents, and the Qt bars write positions back when the user
 * scrolls.
 */
#include "platform/ExtCtrls.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

#include "platform/QtBridge.h"

// Without a GUI application there is no style to ask, so client sizes are computed with a fixed
// 16-pixel bar.
int ScrollBarExtent() {
  if (!HaveGuiApplication()) return 16;
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

// ---- TPanel ----

namespace {

class PanelWidget : public QFrame {
 public:
  PanelWidget(TPanel* panel, QWidget* parent) : QFrame(parent), panel_(panel) {}

 protected:
  // The frame is painted first, then the caption with accelerator marks stripped, kept 2 pixels in
  // from the left and right of the contents and vertically centred.
  void paintEvent(QPaintEvent* e) override {
    QFrame::paintEvent(e);
    const QString text = StripAccelerators(ToQ(panel_->Caption()));
    if (text.isEmpty()) return;
    QPainter p(this);
    p.setPen(ToQColor(panel_->Font()->Color()));
    Qt::Alignment h = panel_->Alignment() == taLeftJustify    ? Qt::AlignLeft
                      : panel_->Alignment() == taRightJustify ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
    p.drawText(contentsRect().adjusted(2, 0, -2, 0), h | Qt::AlignVCenter, text);
  }

 private:
  TPanel* panel_;
};

}  // namespace

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

// The bevels set the border width and so the client area, which is why aligned children are placed
// again after the widget is updated.
void TPanel::SetBevelOuter(TBevelCut b) {
  bevelOuter_ = b;
  UpdateWidget();
  Realign();
}

void TPanel::SetBevelInner(TBevelCut b) {
  bevelInner_ = b;
  UpdateWidget();
  Realign();
}

void TPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  UpdateWidget();
}

// One pixel per bevel that is not bvNone: both bevels on a 185-wide panel leave a client width of
// 181.
int TPanel::BorderWidth() const { return (bevelOuter_ != bvNone ? 1 : 0) + (bevelInner_ != bvNone ? 1 : 0); }

int TPanel::ClientWidth() const { return std::max(0, Width() - 2 * BorderWidth()); }

int TPanel::ClientHeight() const { return std::max(0, Height() - 2 * BorderWidth()); }

QWidget* TPanel::CreateWidget(QWidget* parent) { return new PanelWidget(this, parent); }

void TPanel::SyncWidget() {
  TWinControl::SyncWidget();
  auto* f = static_cast<QFrame*>(widget_);
  // An empty outer bevel lets the inner one choose the frame; bvSpace takes up room in BorderWidth
  // but draws no line.
  const TBevelCut outer = bevelOuter_ != bvNone ? bevelOuter_ : bevelInner_;
  if (outer == bvNone || outer == bvSpace) {
    f->setFrameStyle(QFrame::NoFrame);
  } else {
    f->setFrameStyle(QFrame::Panel | (outer == bvLowered ? QFrame::Sunken : QFrame::Raised));
    f->setLineWidth(1);
  }
  QPalette pal = f->palette();
  pal.setColor(QPalette::Window, ToQColor(Color()));
  f->setPalette(pal);
  f->setAutoFillBackground(true);
  f->update();
}

// ---- TControlScrollBar ----

void TControlScrollBar::SetPosition(int p) {
  // Position stays within 0..MaxPosition, and an unchanged value skips the widget update.
  p = std::clamp(p, 0, MaxPosition());
  if (p == position_) return;
  position_ = p;
  box_->ScrollChanged();
}

void TControlScrollBar::SetRange(int r) {
  r = std::max(0, r);
  if (r == range_) return;
  range_ = r;
  // A smaller range can push the current position past the new maximum, so it is clamped again.
  position_ = std::clamp(position_, 0, MaxPosition());
  box_->ScrollChanged();
}

void TControlScrollBar::SetTracking(bool t) {
  tracking_ = t;
  box_->ScrollChanged();
}

// A hidden bar has a maximum of 0, so hiding it resets the position to 0.
void TControlScrollBar::SetVisible(bool v) {
  visible_ = v;
  position_ = std::clamp(position_, 0, MaxPosition());
  box_->ScrollChanged();
}

bool TControlScrollBar::IsScrollBarVisible() const {
  if (!visible_) return false;
  return horizontal_ ? range_ > box_->ClientWidth() : range_ > box_->ClientHeight();
}

// Range 500 against a client height of 200 gives a maximum of 300; a range smaller than the client
// gives 0.
int TControlScrollBar::MaxPosition() const {
  if (!visible_) return 0;
  return std::max(0, range_ - (horizontal_ ? box_->ClientWidth() : box_->ClientHeight()));
}

// ---- TScrollBox ----

namespace {

class ScrollBoxWidget : public QScrollArea {
 public:
  ScrollBoxWidget(TScrollBox* box, QWidget* parent) : QScrollArea(parent), box_(box) {}

 protected:
  // The menu key (which the window system turns into a context menu event of the keyboard) and
  // Shift+F10 open the popup a right click would, at the box's current item. A right click
  // reaches the box through its viewport's mouse events instead.
  bool event(QEvent* e) override {
    const bool keys = IsShiftF10(e) || (e->type() == QEvent::ContextMenu &&
                                        static_cast<QContextMenuEvent*>(e)->reason() == QContextMenuEvent::Keyboard);
    if (keys && box_->PopupFromKeys()) {
      e->accept();
      return true;
    }
    // The focus that Tab or a click gave the box makes it the form's active control, and the
    // focus they take away (to a button, say) no longer leaves it so.
    if (e->type() == QEvent::FocusIn) TakeFocusFromWindow(box_, static_cast<QFocusEvent*>(e));
    if (e->type() == QEvent::FocusOut) FocusLeftControl(box_, static_cast<QFocusEvent*>(e));
    return QScrollArea::event(e);
  }
  bool viewportEvent(QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseMove:
      case QEvent::Wheel: return ForwardInput(box_, e, QPoint());
      default: return QScrollArea::viewportEvent(e);
    }
  }

 private:
  TScrollBox* box_;
};

}  // namespace

TScrollBox::TScrollBox(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 185, 41);
  TabStop = true;
}

TScrollBox::~TScrollBox() = default;

void TScrollBox::SetAutoScroll(bool v) {
  autoScroll_ = v;
  UpdateRange();
}

void TScrollBox::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  ScrollChanged();
}

// Each bar's need depends on the other, since a shown bar takes ScrollBarExtent from the other
// axis. With extent 16, width 200, height 100, no border, a horizontal range of 250 and a vertical
// range of 90: the horizontal bar is needed, so the vertical check becomes 90 > 84, and the client
// width is 184.
int TScrollBox::ClientWidth() const {
  const int inner = std::max(0, Width() - 2 * Border());
  const int innerH = std::max(0, Height() - 2 * Border());
  bool needV = vert_.visible_ && vert_.range_ > innerH;
  const bool needH = horz_.visible_ && horz_.range_ > inner - (needV ? ScrollBarExtent() : 0);
  if (needH && !needV) needV = vert_.visible_ && vert_.range_ > innerH - ScrollBarExtent();
  return std::max(0, inner - (needV ? ScrollBarExtent() : 0));
}

// The same two-step check with the axes swapped, so that ClientWidth and ClientHeight agree on
// which bars are shown.
int TScrollBox::ClientHeight() const {
  const int inner = std::max(0, Width() - 2 * Border());
  const int innerH = std::max(0, Height() - 2 * Border());
  bool needH = horz_.visible_ && horz_.range_ > inner;
  const bool needV = vert_.visible_ && vert_.range_ > innerH - (needH ? ScrollBarExtent() : 0);
  if (needV && !needH) needH = horz_.visible_ && horz_.range_ > inner - ScrollBarExtent();
  return std::max(0, innerH - (needH ? ScrollBarExtent() : 0));
}

void TScrollBox::ControlBoundsChanged(TControl*) { UpdateRange(); }

// The ranges are the farthest right and bottom edges of the visible unaligned children, since
// aligned ones follow the client area rather than extend it. Positions are clamped directly so
// that ScrollChanged runs only once.
void TScrollBox::UpdateRange() {
  if (!autoScroll_) return;
  int right = 0, bottom = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    if (!c->Visible() || c->Align() != alNone) continue;
    right = std::max(right, c->Left() + c->Width());
    bottom = std::max(bottom, c->Top() + c->Height());
  }
  horz_.range_ = right;
  vert_.range_ = bottom;
  horz_.position_ = std::clamp(horz_.position_, 0, horz_.MaxPosition());
  vert_.position_ = std::clamp(vert_.position_, 0, vert_.MaxPosition());
  ScrollChanged();
}

// Every call moves three increments; downwards increases the position, and SetPosition clamps it.
bool TScrollBox::DoMouseWheelDown(TShiftState, TPoint) {
  vert_.SetPosition(vert_.position_ + 3 * vert_.Increment);
  return true;
}

bool TScrollBox::DoMouseWheelUp(TShiftState, TPoint) {
  vert_.SetPosition(vert_.position_ - 3 * vert_.Increment);
  return true;
}

void TScrollBox::ScrollChanged() { UpdateWidget(); }

QWidget* TScrollBox::CreateWidget(QWidget* parent) {
  auto* area = new ScrollBoxWidget(this, parent);
  // The content widget is sized by SyncWidget rather than by the area, because widget resizing is
  // turned off.
  content_ = new QWidget;
  area->setWidget(content_);
  area->setWidgetResizable(false);
  // Scrolling done by the user through the Qt bars writes the position back without calling
  // ScrollChanged. It is ignored while syncing_ is set, so values Qt reports while SyncWidget
  // resizes the content and sets the bars cannot overwrite the positions being pushed.
  auto follow = [this](TControlScrollBar* bar, int value) {
    if (!syncing_) bar->position_ = std::clamp(value, 0, bar->MaxPosition());
  };
  QObject::connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, [this, follow](int v) { follow(&horz_, v); });
  QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, [this, follow](int v) { follow(&vert_, v); });
  // The box's keys, and those its controls leave alone, reach its key events before it scrolls.
  ForwardKeys(area, this);
  return area;
}

void TScrollBox::SyncWidget() {
  TWinControl::SyncWidget();
  auto* area = static_cast<QScrollArea*>(widget_);
  syncing_ = true;
  area->setFrameStyle(borderStyle_ == bsNone ? QFrame::NoFrame : QFrame::StyledPanel | QFrame::Sunken);
  area->setHorizontalScrollBarPolicy(horz_.visible_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(vert_.visible_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->horizontalScrollBar()->setTracking(horz_.tracking_);
  area->verticalScrollBar()->setTracking(vert_.tracking_);
  area->horizontalScrollBar()->setSingleStep(horz_.Increment);
  area->verticalScrollBar()->setSingleStep(vert_.Increment);
  QPalette pal = area->palette();
  pal.setColor(QPalette::Window, ToQColor(Color()));
  area->viewport()->setPalette(pal);
  area->viewport()->setAutoFillBackground(true);
  content_->setPalette(pal);
  // The content is at least the client size so that it fills the viewport when the ranges are
  // smaller.
  content_->resize(std::max(horz_.range_, ClientWidth()), std::max(vert_.range_, ClientHeight()));
  area->horizontalScrollBar()->setValue(horz_.position_);
  area->verticalScrollBar()->setValue(vert_.position_);
  syncing_ = false;
}
