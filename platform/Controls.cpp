/*
 * Builds a tree of controls on top of Qt widgets and carries the window system's input down to
 * them. Components delete the components they own. Controls keep their bounds, visibility, font
 * and colour and copy them onto a QWidget that is made only once a GUI application and a parent
 * widget exist. Windowed controls also keep their children, their Tab order, anchoring and
 * alignment. ForwardInput turns Qt events into press, move, release, wheel, key and character
 * calls that run the handlers, and a single shared DragSession follows a drag from BeginDrag
 * through Follow to EndDrag. Self-drawn controls paint into an off-screen bitmap, which
 * CanvasWidget copies to the screen.
 */
#include "platform/Controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>

#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/QtBridge.h"

// The one drag in progress: begun on a control, started once the pointer has moved far enough,
// ended by the release of the button.
struct DragSession {
  // The control that owns the session; null means no session exists, and BeginDrag refuses to
  // start another while it is set.
  TControl* source = nullptr;
  // Stays false until the pointer has moved by threshold or the drag was begun as immediate; a
  // release before then counts as an ordinary click.
  bool started = false;
  TPoint origin;  // screen point where the drag was begun
  // Measured as the larger of the horizontal and vertical distance from origin: with origin
  // (100,100), a move to (103,104) gives 4 and does not start; a move to (100,106) gives 6 and
  // starts.
  int threshold = 5;
  // The control last found under the pointer; it is sent dsDragLeave when the pointer moves to
  // another control or the drag ends without a drop on it.
  TControl* target = nullptr;
  // The target's latest answer, cleared before each DragOver, so a spot with no target shows the
  // no-drop cursor.
  bool accepted = false;
  TPoint last;  // screen point of the pointer's latest move
  // Passed by address to SetDragCursor and cleared along with the rest of the session when the
  // session is replaced by a fresh one.
  bool cursorShown = false;

  // A function-local static: one session for the whole program, made on first use.
  static DragSession& Current() {
    static DragSession session;
    return session;
  }
  // started is set before DoStartDrag, so Dragging() already reports true inside OnStartDrag.
  void Start() {
    started = true;
    source->DoStartDrag();
  }
  // The pointer follows the target's answer: the source's drag cursor or "no drop".
  void ShowCursor() {
    if (!started || !source) return;
    SetDragCursor(&cursorShown, accepted ? source->DragCursor : crNoDrop);
  }
  void HideCursor() { SetDragCursor(&cursorShown, crDefault); }
  // The control under a screen point on the source's form, and whether it takes the source.
  void Follow(TPoint screen) {
    last = screen;
    TControl* over = nullptr;
    TPoint local;
    if (TForm* form = source->ParentForm()) {
      const TPoint p = form->ScreenToClient(screen);
      over = form->ControlAtPos(p.x, p.y);
      if (over) local = over->ScreenToClient(screen);
    }
    // A leave carries no point, and its answer is thrown away.
    if (target && target != over) {
      bool ignored = false;
      target->DragOver(source, 0, 0, dsDragLeave, ignored);
    }
    // A move over the same control is dsDragMove and a change of control is dsDragEnter; the leave
    // for the old control is always sent before the enter for the new one.
    const TDragState state = over == target ? dsDragMove : dsDragEnter;
    target = over;
    accepted = false;
    if (target) target->DragOver(source, local.x, local.y, state, accepted);
    ShowCursor();
  }
};

// ---- TComponent ----

TComponent::TComponent(TComponent* owner) : owner_(owner) {
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  if (owner_) {
    auto& v = owner_->components_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

void TComponent::DestroyComponents() {
  while (!components_.empty()) delete components_.back();  // each removes itself from the list
}

// ---- TControl ----

TControl::TControl(TComponent* owner) : TComponent(owner) {
  font_.OnChange = [this] {
    if (!followingParent_) parentFont_ = false;
    FontChanged();
  };
}

// A control that is the drag source clears the whole session, and one that is the target is
// forgotten, so later pointer moves never reach a deleted control.
TControl::~TControl() {
  DragSession& drag = DragSession::Current();
  if (drag.source == this) {
    drag.HideCursor();
    drag = DragSession();
  }
  if (drag.target == this) drag.target = nullptr;
  // Cleared before leaving the parent, so a font change during teardown no longer runs this
  // control's FontChanged.
  font_.OnChange = nullptr;
  if (parent_) parent_->RemoveControl(this);
  DestroyWidget();
}

void TControl::DestroyWidget() {
  delete widget_;
  widget_ = nullptr;
}

// Takes the new parent's font and colour while the matching parent flags are set, then moves the
// existing widget or tries to make one. A windowed control with a widget then takes its place in
// the Tab chain, and the parent realigns.
void TControl::SetParent(TWinControl* parent) {
  if (parent == parent_) return;
  if (parent_) parent_->RemoveControl(this);
  parent_ = parent;
  if (parent_) {
    parent_->InsertControl(this);
    if (parentFont_) {
      // With followingParent_ set, the font's OnChange keeps parentFont_ on; without it, copying
      // the parent's font would turn following off.
      followingParent_ = true;
      font_.Assign(*parent_->Font());
      followingParent_ = false;
    }
    if (parentColor_ && color_ != parent_->Color()) {
      color_ = parent_->Color();
      ColorChanged();
    }
  }
  if (widget_) {
    widget_->setParent(parent_ ? parent_->ClientWidget() : nullptr);
    SyncWidget();
  } else {
    // This may still make nothing, when no GUI application exists or the parent has no widget yet.
    EnsureWidget();
  }
  if (!parent_) return;
  if (auto* self = dynamic_cast<TWinControl*>(this); self && widget_) parent_->TakeTabPlace(self);
  parent_->Realign();
}

// Width and height are clamped to at least 0 and so that left plus width cannot pass INT_MAX: left
// 2147483000 with width 1000 becomes width 647, while a negative left allows up to INT_MAX.
// Unchanged bounds fire nothing. Otherwise the widget is updated, the parent realigns when this
// control is aligned, and the parent is told. Resize runs last and only when the size changed.
void TControl::SetBounds(int left, int top, int width, int height) {
  // The right and bottom edges stay numbers (bounds read from a damaged file may be far out).
  width = std::clamp(width, 0, INT_MAX - std::max(left, 0));
  height = std::clamp(height, 0, INT_MAX - std::max(top, 0));
  if (left == left_ && top == top_ && width == width_ && height == height_) return;
  const bool resized = width != width_ || height != height_;
  left_ = left;
  top_ = top;
  width_ = width;
  height_ = height;
  UpdateWidget();
  if (parent_ && align_ != alNone) parent_->Realign();
  if (parent_) parent_->ControlBoundsChanged(this);
  if (resized) Resize();
}

void TControl::Resize() {
  if (OnResize) OnResize(this);
}

void TControl::SetVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  UpdateWidget();
  if (parent_) parent_->Realign();
}

// The form's active control is read before UpdateWidget, since turning the widget off can move the
// window system's focus.
void TControl::SetEnabled(bool v) {
  if (v == enabled_) return;
  enabled_ = v;
  // The window system hands the focus of a control turned off to the next one; the form keeps
  // its active control, which takes the focus back when it is turned on again (a tree turned
  // off while a folder expands answers the arrow keys again afterwards).
  TForm* form = ParentForm();
  auto* self = dynamic_cast<TWinControl*>(this);
  // A form is its own ParentForm, so a form never treats itself as its own active control here.
  const bool active = self && form && form != this && form->ActiveControl() == self;
  UpdateWidget();
  if (!active) return;
  if (!v) {
    form->activeControl_ = self;
  } else if (widget_ && self->CanFocus()) {
    widget_->setFocus();
  }
}

void TControl::SetCaption(const AnsiString& text) {
  if (text == caption_) return;
  caption_ = text;
  CaptionChanged();
  UpdateWidget();
}

void TControl::SetAlign(TAlign a) {
  if (a == align_) return;
  align_ = a;
  if (parent_) parent_->Realign();
}

// Turning the flag off keeps the current font as it is.
void TControl::SetParentFont(bool v) {
  parentFont_ = v;
  if (v && parent_) {
    followingParent_ = true;
    font_.Assign(*parent_->Font());
    followingParent_ = false;
  }
}

// Any explicit colour stops following the parent, even one equal to the current colour.
void TControl::SetColor(TColor c) {
  parentColor_ = false;
  if (c == color_) return;
  color_ = c;
  ColorChanged();
}

void TControl::SetParentColor(bool v) {
  parentColor_ = v;
  if (v && parent_ && color_ != parent_->Color()) {
    color_ = parent_->Color();
    ColorChanged();
  }
}

void TControl::SetCursor(TCursor c) {
  if (c == cursor_) return;
  cursor_ = c;
  UpdateWidget();
}

void TControl::FontChanged() { UpdateWidget(); }

void TControl::Click() {
  if (OnClick) OnClick(this);
}

// The end of the parent's list is the top: ControlAtPos searches from the back, so this control is
// hit first where it overlaps others.
void TControl::BringToFront() {
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
  }
  if (widget_) widget_->raise();
}

// The front of the list is the bottom, so ControlAtPos reaches this control last.
void TControl::SendToBack() {
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.insert(v.begin(), this);
  }
  if (widget_) widget_->lower();
}

// Walks to the root of the parent chain; the result is null when that root is not a TForm, and a
// form returns itself.
TForm* TControl::ParentForm() {
  TControl* c = this;
  while (c->parent_) c = c->parent_;
  return dynamic_cast<TForm*>(c);
}

// The default widget is a plain QWidget; subclasses override this to make their own.
QWidget* TControl::CreateWidget(QWidget* parent) { return new QWidget(parent); }

void TControl::ApplyGeometry() { widget_->setGeometry(left_, top_, width_, height_); }

// Needs widget_ to be set; the geometry is in the parent's client coordinates.
void TControl::SyncWidget() {
  ApplyGeometry();
  widget_->setEnabled(enabled_);
  widget_->setFont(ToQFont(font_));
  if (cursor_ != crDefault)
    widget_->setCursor(ToQCursor(cursor_));
  else
    widget_->unsetCursor();
  // A control shows only while it and its parent do; a form decides for itself.
  if (parent_) widget_->setVisible(visible_);
}

// Without a GUI application, controls work with no widget at all. A child of a parent with no
// widget waits; TWinControl::EnsureWidget makes it after the parent's own widget.
void TControl::EnsureWidget() {
  if (widget_ || !HaveGuiApplication()) return;
  if (parent_ && !parent_->Widget()) return;  // created with the parent's widget
  widget_ = CreateWidget(parent_ ? parent_->ClientWidget() : nullptr);
  SyncWidget();
}

// Gives an empty bitmap when no widget can be made. Otherwise the widget is synced and polished
// first, so the image shows the current state and style.
TBitmap TControl::GrabImage() {
  TBitmap bmp;
  EnsureWidget();
  if (!widget_) return bmp;
  SyncWidget();
  widget_->ensurePolished();
  bmp.impl()->image = widget_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  return bmp;
}

// Values outside the named cases try RegisteredCursor and fall back to the arrow.
QCursor ToQCursor(int cursor) {
  switch (cursor) {
    case crCross: return Qt::CrossCursor;
    case crIBeam: return Qt::IBeamCursor;
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crUpArrow: return Qt::UpArrowCursor;
    case crHourGlass: return Qt::WaitCursor;
    case crDrag:
    case crMultiDrag: return Qt::DragMoveCursor;
    case crNoDrop:
    case crNo: return Qt::ForbiddenCursor;
    case crHSplit: return Qt::SplitHCursor;
    case crVSplit: return Qt::SplitVCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    default:
      if (const QCursor* own = RegisteredCursor(cursor)) return *own;
      return Qt::ArrowCursor;
  }
}

// ---- Mouse input ----

void TControl::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TControl::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TControl::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
}

void TControl::DblClick() {
  if (OnDblClick) OnDblClick(this);
}

// The handler sees the wheel first; when it does not set handled, a negative delta (such as -120)
// goes to DoMouseWheelDown and any other goes to DoMouseWheelUp.
bool TControl::DoMouseWheel(TShiftState shift, int delta, TPoint mousePos) {
  bool handled = false;
  if (OnMouseWheel) OnMouseWheel(this, shift, delta, mousePos, handled);
  if (handled) return true;
  return delta < 0 ? DoMouseWheelDown(shift, mousePos) : DoMouseWheelUp(shift, mousePos);
}

namespace {
// In screen coordinates; BeginDrag takes its origin from here, not from the current pointer.
TPoint g_lastPress;  // screen point of the latest mouse press, where a drag begins
}

// Only presses are dropped for a disabled control; clicked_ then stays unset, so the matching
// release raises no Click.
void TControl::PressMouse(TMouseButton button, TShiftState shift, int x, int y, bool doubleClick) {
  if (!enabled_) return;
  NoteButton(button, true);
  const EventShiftScope held(shift);
  // Recorded before any handler runs, so a BeginDrag called from OnMouseDown starts at this press.
  g_lastPress = ClientToScreen({x, y});
  // A double-click raises DblClick before MouseDown and adds ssDouble to its shift. It does not
  // set clicked_, so its release raises no Click.
  if (doubleClick) {
    DblClick();
    shift |= ssDouble;
  } else {
    clicked_ = button == mbLeft;
  }
  // An automatic drag only arms the session here; it starts once the pointer passes the threshold.
  if (button == mbLeft && !doubleClick && DragMode == dmAutomatic) BeginDrag(false);
  MouseDown(button, shift, x, y);
}

// Once this control's drag has started, moves go to Follow and no longer reach MouseMove or
// OnMouseMove.
void TControl::MoveMouse(TShiftState shift, int x, int y) {
  const EventShiftScope held(shift);
  DragSession& drag = DragSession::Current();
  if (drag.source == this) {
    const TPoint screen = ClientToScreen({x, y});
    if (!drag.started &&
        std::max(std::abs(screen.x - drag.origin.x), std::abs(screen.y - drag.origin.y)) >= drag.threshold)
      drag.Start();
    if (drag.started) {
      drag.Follow(screen);
      return;
    }
  }
  MouseMove(shift, x, y);
}

// Ends a started drag with a drop at the release point, and then no MouseUp or Click runs. A Click
// needs an armed left press and a release inside the control: with width 50, x=49 clicks and x=50
// does not. A right release opens the context menu after MouseUp.
void TControl::ReleaseMouse(TMouseButton button, TShiftState shift, int x, int y) {
  NoteButton(button, false);
  const EventShiftScope held(shift);
  DragSession& drag = DragSession::Current();
  if (drag.source == this) {
    if (drag.started) {
      drag.Follow(ClientToScreen({x, y}));
      EndDrag(true);
      clicked_ = false;
      return;
    }
    drag = DragSession();  // released before it moved far enough: an ordinary click
  }
  const bool click = clicked_ && button == mbLeft && x >= 0 && y >= 0 && x < width_ && y < height_;
  clicked_ = false;
  MouseUp(button, shift, x, y);
  if (click) Click();
  if (button == mbRight) ContextPopup(x, y);
}

// Runs the handler first, then walks up from this control to the nearest one with a popup menu.
// When that menu's AutoPopup is off, the search stops there and returns false. PopupComponent is
// set to the clicked control, not to the menu's holder.
bool TControl::ContextPopup(int x, int y) {
  bool handled = false;
  if (OnContextPopup) OnContextPopup(this, TPoint{x, y}, handled);
  if (handled) return true;
  for (TControl* c = this; c; c = c->parent_) {
    TPopupMenu* menu = c->popupMenu_;
    if (!menu) continue;
    if (!menu->AutoPopup) return false;
    menu->PopupComponent = this;
    const TPoint p = ClientToScreen({x, y});
    menu->Popup(p.x, p.y);
    return true;
  }
  return false;
}

// An item with no width gives (0,0). Otherwise the point is 2 pixels inside the left edge at the
// vertical middle, clamped to the client area: Left 10, Top 20, Bottom 40 on a 100x30 client gives
// (12,30), which is clamped to (12,29).
TPoint TControl::PopupPointOn(const TRect& item) {
  if (item.Right <= item.Left) return {0, 0};
  return {std::clamp(item.Left + 2, 0, std::max(0, ClientWidth() - 1)),
          std::clamp((item.Top + item.Bottom) / 2, 0, std::max(0, ClientHeight() - 1))};
}

bool TControl::PopupFromKeys() {
  const TPoint p = PopupPointFromKeys();
  return ContextPopup(p.x, p.y);
}

// The point passed on is in screen coordinates.
void TControl::TurnWheel(TShiftState shift, int delta, int x, int y) {
  const EventShiftScope held(shift);
  if (enabled_) DoMouseWheel(shift, delta, ClientToScreen({x, y}));
}

// ---- Drag and drop ----

void TControl::BeginDrag(bool immediate, int threshold) {
  // Any session in progress, on this control or another, makes the call do nothing.
  DragSession& drag = DragSession::Current();
  if (drag.source) return;
  drag = DragSession();
  drag.source = this;
  // A negative threshold means the default of 5 pixels.
  drag.threshold = threshold < 0 ? 5 : threshold;
  drag.origin = drag.last = g_lastPress;
  if (immediate) drag.Start();
}

bool TControl::Dragging() const {
  const DragSession& drag = DragSession::Current();
  return drag.source == this && drag.started;
}

// The session is copied and cleared before any handler runs, so Dragging() is false inside them
// and a handler may begin a new drag. A drag that never started raises nothing.
void TControl::EndDrag(bool drop) {
  DragSession& drag = DragSession::Current();
  if (drag.source != this) return;
  drag.HideCursor();
  const DragSession ended = drag;
  drag = DragSession();
  if (!ended.started) return;
  // A drop reaches the target only when drop is true and the target accepted; a cancelled or
  // refused drop sends the target a leave, and DoEndDrag gets a null target.
  TControl* target = drop && ended.accepted ? ended.target : nullptr;
  if (ended.target && !target) {
    bool ignored = false;
    ended.target->DragOver(this, 0, 0, dsDragLeave, ignored);
  }
  TPoint at;
  if (target) {
    at = target->ScreenToClient(ended.last);
    target->DragDrop(this, at.x, at.y);
  }
  DoEndDrag(target, at.x, at.y);
}

// With no OnDragOver handler the control refuses the drop; with one, accept starts true and the
// handler may clear it.
void TControl::DragOver(TObject* source, int x, int y, TDragState state, bool& accept) {
  accept = false;
  if (OnDragOver) {
    accept = true;
    OnDragOver(this, source, x, y, state, accept);
  }
}

void TControl::DragDrop(TObject* source, int x, int y) {
  if (OnDragDrop) OnDragDrop(this, source, x, y);
}

void TControl::DoStartDrag() {
  if (OnStartDrag) OnStartDrag(this);
}

void TControl::DoEndDrag(TObject* target, int x, int y) {
  if (OnEndDrag) OnEndDrag(this, target, x, y);
}

// When the control's client widget lies in the top control's window, Qt maps through the widget
// layout, which counts tab strips and borders, and the top control's left and top give the
// window's place. Otherwise the left and top values are summed up the chain: a point (1,1) in a
// button at (5,5), in a panel at (10,20), on a form at (100,50) gives (116,76).
TPoint TControl::ClientToScreen(TPoint p) const {
  const TControl* top = this;
  while (top->parent_) top = top->parent_;
  const auto* win = dynamic_cast<const TWinControl*>(this);
  QWidget* client = win ? win->ClientWidget() : widget_;
  if (client && top->widget_ && client->window() == top->widget_) {
    // The window's place is the form's (which follows the window); inside it the widgets say.
    const QPoint q = client->mapTo(top->widget_, QPoint(p.x, p.y));
    return {top->left_ + q.x(), top->top_ + q.y()};
  }
  for (const TControl* c = this; c; c = c->parent_) {
    p.x += c->left_;
    p.y += c->top_;
  }
  return p;
}

// The inverse of ClientToScreen: subtracts the screen point of this control's client origin.
TPoint TControl::ScreenToClient(TPoint p) const {
  const TPoint origin = ClientToScreen({0, 0});
  return {p.x - origin.x, p.y - origin.y};
}

// ---- TWinControl ----

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// A form whose active control is this one forgets it.
TWinControl::~TWinControl() {
  if (TForm* form = ParentForm(); form && form != this && form->ActiveControl() == this) form->activeControl_ = nullptr;
  // Children go first, while this control and its widget are still whole.
  destroying_ = true;
  while (!controls_.empty()) delete controls_.back();
}

// Takes coordinates in this control's client area. Children are searched topmost first and
// invisible ones are skipped; a windowed child is searched in turn, so the deepest control is
// returned, and this control when no child is hit.
TControl* TWinControl::ControlAtPos(int x, int y) {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TControl* c = *it;
    if (!c->visible_ || x < c->left_ || y < c->top_ || x >= c->left_ + c->width_ || y >= c->top_ + c->height_) continue;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
      // Children stand in the client area, which may start below a tab strip or inside a border.
      QPoint origin;
      if (w->widget_ && w->ClientWidget() && w->ClientWidget() != w->widget_)
        origin = w->ClientWidget()->mapTo(w->widget_, QPoint(0, 0));
      return w->ControlAtPos(x - c->left_ - origin.x(), y - c->top_ - origin.y());
    }
    return c;
  }
  return this;
}

void TWinControl::SetImeMode(TImeMode m) {
  if (m == imeMode_) return;
  imeMode_ = m;
  UpdateWidget();
}

// imDontCare leaves the widget's input-method settings as they are; imDisable turns input methods
// off, and the three Latin modes ask for Latin input.
void TWinControl::SyncWidget() {
  TControl::SyncWidget();
  if (imeMode_ == imDontCare) return;
  widget_->setAttribute(Qt::WA_InputMethodEnabled, imeMode_ != imDisable);
  const bool latin = imeMode_ == imClose || imeMode_ == imAlpha || imeMode_ == imSAlpha;
  widget_->setInputMethodHints(latin ? Qt::ImhPreferLatin : Qt::ImhNone);
}

// The control, its parents and its form must all be visible and enabled; TabStop is not checked
// here.
bool TWinControl::CanFocus() const {
  for (const TControl* c = this; c; c = c->parent_)
    if (!c->visible_ || !c->enabled_) return false;
  return true;
}

// Focus goes through the form; a form calling this on itself, or a control with no form, changes
// nothing.
void TWinControl::SetFocus() {
  if (TForm* form = ParentForm(); form && form != this) form->SetActiveControl(this);
}

bool TWinControl::Focused() const {
  const TForm* form = const_cast<TWinControl*>(this)->ParentForm();
  return form && form->ActiveControl() == this;
}

void TWinControl::DoEnter() {
  if (OnEnter) OnEnter(this);
}

void TWinControl::DoExit() {
  if (OnExit) OnExit(this);
}

void TWinControl::KeyDown(uint16_t& key, TShiftState shift) {
  if (OnKeyDown) OnKeyDown(this, key, shift);
}

void TWinControl::KeyUp(uint16_t& key, TShiftState shift) {
  if (OnKeyUp) OnKeyUp(this, key, shift);
}

void TWinControl::KeyPress(char& key) {
  if (OnKeyPress) OnKeyPress(this, key);
}

namespace {

TWinControl* PreviewForm(TWinControl* c) {
  TForm* form = c->ParentForm();
  return form && form != c && form->KeyPreview ? form : nullptr;
}

}  // namespace

// With KeyPreview set, the form's KeyDown sees the key first, and a key it sets to 0 never reaches
// this control. The result is true when the key survived every handler.
bool TWinControl::PressKey(uint16_t key, TShiftState shift) {
  NoteKey(key, true);
  const EventShiftScope held(shift);
  if (TWinControl* form = PreviewForm(this)) {
    static_cast<TWinControl*>(form)->KeyDown(key, shift);
    if (key == 0) return false;
  }
  KeyDown(key, shift);
  return key != 0;
}

bool TWinControl::ReleaseKey(uint16_t key, TShiftState shift) {
  NoteKey(key, false);
  const EventShiftScope held(shift);
  if (TWinControl* form = PreviewForm(this)) {
    static_cast<TWinControl*>(form)->KeyUp(key, shift);
    if (key == 0) return false;
  }
  KeyUp(key, shift);
  return key != 0;
}

// The same preview order as PressKey, for characters.
bool TWinControl::TypeChar(char key) {
  if (TWinControl* form = PreviewForm(this)) {
    static_cast<TWinControl*>(form)->KeyPress(key);
    if (key == 0) return false;
  }
  KeyPress(key);
  return key != 0;
}

// Children that follow the parent's colour take the new one; a windowed child passes it on through
// its own ColorChanged.
void TWinControl::ColorChanged() {
  TControl::ColorChanged();
  for (TControl* c : controls_) {
    if (!c->parentColor_ || c->color_ == Color()) continue;
    c->color_ = Color();
    c->ColorChanged();
  }
}

// A new windowed child goes to the end of the Tab list.
void TWinControl::InsertControl(TControl* c) {
  controls_.push_back(c);
  if (auto* w = dynamic_cast<TWinControl*>(c)) tabList_.push_back(w);
}

void TWinControl::RemoveControl(TControl* c) {
  controls_.erase(std::remove(controls_.begin(), controls_.end(), c), controls_.end());
  tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), c), tabList_.end());
  // Skipped while this control is being destroyed, so each child's removal does not realign the
  // half-emptied parent.
  if (!destroying_) Realign();
}

// -1 when there is no parent or the control is not in its Tab list.
int TWinControl::TabOrder() const {
  if (!Parent()) return -1;
  const auto& list = Parent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// The place is clamped to the list: with three siblings, 99 puts it last and -1 puts it first. The
// Qt focus chain is then rebuilt.
void TWinControl::SetTabOrder(int order) {
  TWinControl* p = Parent();
  if (!p) return;
  auto& list = p->tabList_;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  list.insert(list.begin() + std::clamp(order, 0, static_cast<int>(list.size())), this);
  p->ApplyTabOrder();
}

// Children without a widget are skipped, and each widget is chained after the previous one that
// has a widget.
void TWinControl::ApplyTabOrder() {
  QWidget* prev = nullptr;
  for (TWinControl* w : tabList_) {
    if (!w->widget_) continue;
    if (prev) QWidget::setTabOrder(prev, w->widget_);
    prev = w->widget_;
  }
}

namespace {

// Lets a widget take a place in its window's Tab chain whatever its focus policy (the window
// system moves only widgets that take the focus).
class ChainPlaceScope {
 public:
  // The policy is changed only when it was NoFocus, and only then restored by the destructor.
  explicit ChainPlaceScope(QWidget* w) : w_(w), policy_(w->focusPolicy()) {
    if (policy_ == Qt::NoFocus) w_->setFocusPolicy(Qt::TabFocus);
  }
  ~ChainPlaceScope() {
    if (policy_ == Qt::NoFocus) w_->setFocusPolicy(policy_);
  }
  ChainPlaceScope(const ChainPlaceScope&) = delete;
  ChainPlaceScope& operator=(const ChainPlaceScope&) = delete;

 private:
  QWidget* w_;
  Qt::FocusPolicy policy_;
};

}  // namespace

// The nearest earlier sibling in the Tab list that has a widget is the anchor; with none, or one
// in another window, nothing changes.
void TWinControl::TakeTabPlace(TWinControl* child) {
  // A widget made under a parent that has been shown lands at the end of its window's Tab chain,
  // after every control made since the parent was: it goes back to follow the controls placed
  // before it.
  QWidget* w = child->widget_;
  // Placed last, as a rule: looked for from the end.
  auto it = std::find(tabList_.rbegin(), tabList_.rend(), child);
  QWidget* before = nullptr;
  if (it != tabList_.rend())
    for (++it; it != tabList_.rend() && !before; ++it) before = (*it)->widget_;
  if (!before || before->window() != w->window()) return;
  QWidget* last = before;
  // The walk ends on wrapping back to the anchor or at the first widget outside it, so the child
  // goes after the anchor's whole subtree.
  for (QWidget* next = before->nextInFocusChain(); next != before && before->isAncestorOf(next);
       next = next->nextInFocusChain())
    last = next;
  // Nothing is done when the child already follows directly.
  if (last->nextInFocusChain() == w) return;
  const ChainPlaceScope first(last), second(w);
  QWidget::setTabOrder(last, w);
}

// Children are made after this widget, since they wait for it. The Tab order is applied only when
// this call made the widget.
void TWinControl::EnsureWidget() {
  const bool had = widget_ != nullptr;
  TControl::EnsureWidget();
  if (!widget_) return;
  for (TControl* c : controls_) c->EnsureWidget();
  if (!had) ApplyTabOrder();
}

// Each child that follows the parent's font copies it, with followingParent_ set so its
// parentFont_ stays on.
void TWinControl::FontChanged() {
  TControl::FontChanged();
  for (TControl* c : controls_) {
    if (!c->parentFont_) continue;
    c->followingParent_ = true;
    c->font_.Assign(*Font());
    c->followingParent_ = false;
  }
}

// Client sizes are taken before and after, so anchoring moves by the change in client area, not in
// outer size.
void TWinControl::SetBounds(int left, int top, int width, int height) {
  const bool resized = width != Width() || height != Height();
  const int oldW = ClientWidth(), oldH = ClientHeight();
  TControl::SetBounds(left, top, width, height);
  if (!resized) return;
  AnchorChildren(ClientWidth() - oldW, ClientHeight() - oldH);
  Realign();
}

// With dw 40, a child anchored left and right widens by 40, one anchored right only moves by 40,
// and one anchored to neither side moves by 20 so it stays centred. Aligned children and the
// default left-and-top anchoring are skipped. Each child's SetBounds may anchor its own children
// in turn.
void TWinControl::AnchorChildren(int dw, int dh) {
  if (dw == 0 && dh == 0) return;
  for (TControl* c : controls_) {
    const TAnchors a = c->anchors_;
    if (c->align_ != alNone || a == (akLeft | akTop)) continue;
    int l = c->left_, t = c->top_, w = c->width_, h = c->height_;
    if ((a & akLeft) && (a & akRight)) w += dw;
    else if (a & akRight) l += dw;
    else if (!(a & akLeft)) l += dw / 2;
    if ((a & akTop) && (a & akBottom)) h += dh;
    else if (a & akBottom) t += dh;
    else if (!(a & akTop)) t += dh / 2;
    c->SetBounds(l, t, w, h);
  }
}

// Aligned children call Realign on this parent from their SetBounds; the flag turns those nested
// calls into no-ops.
void TWinControl::Realign() {
  if (realigning_) return;
  realigning_ = true;
  AlignControls();
  realigning_ = false;
}

// Top, bottom, left, right and client controls each take space from the shrinking area: on a
// 200x100 client, a top control of height 20, a bottom one of height 10, a left one of width 30
// and a client one get (0,0,200,20), (0,90,200,10), (0,20,30,70) and (30,20,170,70). When the area
// runs out, negative sizes are clamped to 0 by SetBounds.
void TWinControl::AlignControls() {
  int l = 0, t = 0, r = ClientWidth(), b = ClientHeight();
  // Each kind in turn, its controls in the order of their places (the one nearest its side
  // first); controls at the same place keep the order they were placed in.
  auto ofKind = [this](TAlign kind) {
    std::vector<TControl*> list;
    for (TControl* c : controls_)
      if (c->visible_ && c->align_ == kind) list.push_back(c);
    std::stable_sort(list.begin(), list.end(), [kind](const TControl* a, const TControl* b) {
      switch (kind) {
        case alTop: return a->top_ < b->top_;
        // Bottom and right controls sort by their far edge, largest first, so the one nearest that
        // side is placed first.
        case alBottom: return a->top_ + a->height_ > b->top_ + b->height_;
        case alLeft: return a->left_ < b->left_;
        case alRight: return a->left_ + a->width_ > b->left_ + b->width_;
        default: return false;
      }
    });
    return list;
  };
  for (TControl* c : ofKind(alTop)) {
    c->SetBounds(l, t, r - l, c->height_);
    t += c->height_;
  }
  for (TControl* c : ofKind(alBottom)) {
    c->SetBounds(l, b - c->height_, r - l, c->height_);
    b -= c->height_;
  }
  for (TControl* c : ofKind(alLeft)) {
    c->SetBounds(l, t, c->width_, b - t);
    l += c->width_;
  }
  for (TControl* c : ofKind(alRight)) {
    c->SetBounds(r - c->width_, t, c->width_, b - t);
    r -= c->width_;
  }
  for (TControl* c : ofKind(alClient)) c->SetBounds(l, t, r - l, b - t);
}

// ---- Input from the window system ----

TShiftState ShiftFromQt(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons) {
  // Only Shift, Ctrl and Alt and the three main buttons are carried over.
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= ssShift;
  if (mods & Qt::ControlModifier) s |= ssCtrl;
  if (mods & Qt::AltModifier) s |= ssAlt;
  if (buttons & Qt::LeftButton) s |= ssLeft;
  if (buttons & Qt::RightButton) s |= ssRight;
  if (buttons & Qt::MiddleButton) s |= ssMiddle;
  return s;
}

// Qt's codes for digits and capital letters equal their ASCII codes and pass through unchanged; F1
// to F24 keep their offset from F1. Any other key gives 0.
uint16_t KeyFromQt(int key) {
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return static_cast<uint16_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return static_cast<uint16_t>(VK_F1 + (key - Qt::Key_F1));
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab:
    // Shift+Tab arrives as Backtab and is reported as Tab.
    case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    default: return 0;
  }
}

namespace {

// Any button other than right or middle is reported as left.
TMouseButton ButtonFromQt(Qt::MouseButton b) {
  if (b == Qt::RightButton) return mbRight;
  if (b == Qt::MiddleButton) return mbMiddle;
  return mbLeft;
}

void TypeText(TWinControl* c, const QString& text) {
  // Each character goes through TypeChar on its own, so a handler that zeroes one does not stop
  // the rest.
  for (char ch : FromQ(text)) c->TypeChar(ch);
}

}  // namespace

// Returns true when the event was consumed here, so the widget's own handling is skipped. offset
// turns widget coordinates into the control's client coordinates.
bool ForwardInput(TWinControl* c, QEvent* e, QPoint offset) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint() + offset;
      // A focusable control with TabStop takes the focus before the press reaches its handlers.
      if (c->TabStop && c->CanFocus()) c->SetFocus();
      c->PressMouse(ButtonFromQt(m->button()), ShiftFromQt(m->modifiers(), m->buttons()), p.x(), p.y(),
                    e->type() == QEvent::MouseButtonDblClick);
      return true;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint() + offset;
      c->MoveMouse(ShiftFromQt(m->modifiers(), m->buttons()), p.x(), p.y());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(e);
      const QPoint p = m->position().toPoint() + offset;
      c->ReleaseMouse(ButtonFromQt(m->button()), ShiftFromQt(m->modifiers(), m->buttons()), p.x(), p.y());
      return true;
    }
    case QEvent::Wheel: {
      auto* w = static_cast<QWheelEvent*>(e);
      const QPoint p = w->position().toPoint() + offset;
      // A wheel event with only horizontal movement is consumed without reaching the control.
      if (w->angleDelta().y() != 0)
        c->TurnWheel(ShiftFromQt(w->modifiers(), w->buttons()), w->angleDelta().y(), p.x(), p.y());
      return true;
    }
    case QEvent::KeyPress: {
      auto* k = static_cast<QKeyEvent*>(e);
      // The keypad flag is dropped, so keypad Enter and the Menu key count the same wherever they
      // are pressed.
      const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
      // The Menu key alone and Shift+F10 open the context menu and never reach PressKey.
      if ((k->key() == Qt::Key_Menu && mods == Qt::NoModifier) || IsShiftF10(e)) {
        c->PopupFromKeys();
        return true;
      }
      const uint16_t key = KeyFromQt(k->key());
      // Keys with no mapped code skip PressKey and count as typed, so their text can still be
      // typed.
      const bool typed = !key || c->PressKey(key, ShiftFromQt(k->modifiers(), Qt::NoButton));
      // A Tab the control leaves alone moves the focus on through the window, as everywhere.
      const bool tab = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab;
      // A Tab that survived KeyDown is left for Qt (false), which moves the focus; a Tab a handler
      // zeroed is consumed.
      if (tab && !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return !typed;
      // Enter and Esc that the control leaves alone are the dialog's default and cancel buttons'.
      const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
      // Enter and Esc first go through TypeChar as a character; only when that character survives
      // is the dialog's default button (Enter) or cancel button (Esc) pressed.
      if (typed && (enter || k->key() == Qt::Key_Escape) && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
        if (c->TypeChar(enter ? '\r' : 27)) PressDialogButton(c, !enter);
        return true;
      }
      // Other text is typed only when its key survived KeyDown.
      if (typed && !k->text().isEmpty()) TypeText(c, k->text());
      return true;
    }
    case QEvent::KeyRelease: {
      auto* k = static_cast<QKeyEvent*>(e);
      if (const uint16_t key = KeyFromQt(k->key())) c->ReleaseKey(key, ShiftFromQt(k->modifiers(), Qt::NoButton));
      return true;
    }
    case QEvent::InputMethod: {
      auto* im = static_cast<QInputMethodEvent*>(e);
      // Only committed input-method text is typed; text still being composed is ignored.
      if (!im->commitString().isEmpty()) TypeText(c, im->commitString());
      return true;
    }
    case QEvent::FocusIn:
      // Returns false, so Qt still handles the focus change itself.
      TakeFocusFromWindow(c, static_cast<QFocusEvent*>(e));
      return false;
    case QEvent::ToolTip: return ShowControlHint(c, c->Widget(), e, offset);
    default: return false;
  }
}

// ---- TCustomControl ----

// The widget of a control that draws itself: it shows the control's image and hands the input to
// the control.
class CanvasWidget : public QWidget {
 public:
  // The paint covers the whole widget, so it is marked opaque; mouse tracking lets moves with no
  // button held reach MoveMouse.
  CanvasWidget(TCustomControl* control, QWidget* parent) : QWidget(parent), control_(control) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_InputMethodEnabled);
    setMouseTracking(true);
  }

 protected:
  // Surface repaints the bitmap if it is out of date, and the paint then copies it unscaled from
  // the top-left corner.
  void paintEvent(QPaintEvent*) override {
    ++control_->timesShown_;
    const QImage& image = control_->Surface().impl()->Image();
    QPainter p(this);
    p.drawImage(0, 0, image);
  }
  bool event(QEvent* e) override {
    if (ForwardInput(control_, e, QPoint())) return true;
    return QWidget::event(e);
  }

 private:
  TCustomControl* control_;
};

TCustomControl::TCustomControl(TComponent* owner) : TWinControl(owner) {}

TCustomControl::~TCustomControl() = default;

// During PaintOn, drawing goes to the canvas passed in. The width is capped at 32767, and the
// height so that width times height stays within 2^24 pixels: width 1000 allows a height of 16777.
// A change of size marks the picture for repainting.
TCanvas* TCustomControl::Canvas() {
  if (target_) return target_;
  // A control far larger than a screen (a design surface over a card that reaches far) keeps the
  // picture of its first part only: an image of its whole size might not fit in memory.
  constexpr int64_t kMostPixels = int64_t{1} << 24;
  const int w = std::clamp(ClientWidth(), 0, 32767);
  const int h = static_cast<int>(std::clamp<int64_t>(ClientHeight(), 0, kMostPixels / std::max(1, w)));
  if (surface_.Width() != w || surface_.Height() != h) {
    surface_.SetSize(w, h);
    valid_ = false;
  }
  if (!painting_ && ClientWidget()) ClientWidget()->update();  // drawn outside Paint: show it
  return surface_.Canvas();
}

const TBitmap& TCustomControl::Surface() {
  // The surface is read to be shown: that asks for no further update, or every paint would
  // schedule the next one and the control would repaint for as long as it is visible.
  const bool wasPainting = painting_;
  painting_ = true;
  TCanvas* c = Canvas();
  painting_ = wasPainting;
  // valid_ is set before Paint runs, so an Invalidate called from inside Paint leaves the picture
  // out of date for the next paint.
  if (!valid_ && !painting_) {
    painting_ = true;
    valid_ = true;
    Erase(c);
    Paint();
    painting_ = false;
  }
  return surface_;
}

// The clip is reset so the whole client area is filled, and the brush is put back so Paint starts
// with the canvas's previous brush.
void TCustomControl::Erase(TCanvas* c) {
  c->ResetClip();
  TBrush saved;
  saved.Assign(*c->Brush());
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(Rect(0, 0, ClientWidth(), ClientHeight()));
  c->Brush()->Assign(saved);
}

// Draws onto another canvas without touching the surface; a call made while painting is already
// under way does nothing.
void TCustomControl::PaintOn(TCanvas* canvas) {
  if (painting_) return;
  painting_ = true;
  target_ = canvas;
  Erase(canvas);
  Paint();
  target_ = nullptr;
  painting_ = false;
}

// Only marks the picture and asks Qt for a paint event later.
void TCustomControl::Invalidate() {
  valid_ = false;
  if (ClientWidget()) ClientWidget()->update();
}

// Paints at once when the widget is shown; otherwise it brings the off-screen surface up to date
// directly.
void TCustomControl::Repaint() {
  valid_ = false;
  if (ClientWidget() && ClientWidget()->isVisible())
    ClientWidget()->repaint();
  else
    Surface();
}

// Forces a fresh render and returns the surface by value.
TBitmap TCustomControl::PaintToImage() {
  valid_ = false;
  return Surface();
}

QWidget* TCustomControl::CreateWidget(QWidget* parent) {
  auto* w = new CanvasWidget(this, parent);
  MarkForwardsKeys(w);
  return w;
}

void TCustomControl::SyncWidget() {
  TWinControl::SyncWidget();
  // The focus policy follows TabStop on every sync.
  widget_->setFocusPolicy(TabStop ? Qt::StrongFocus : Qt::NoFocus);
  widget_->update();
}

void TCustomControl::ColorChanged() {
  TWinControl::ColorChanged();
  Invalidate();
}

void TCustomControl::FontChanged() {
  TWinControl::FontChanged();
  Invalidate();
}

// ---- TPaintBox ----

TPaintBox::TPaintBox(TComponent* owner) : TCustomControl(owner) {
  // Starts at 105x105 and takes its parent's colour.
  SetBounds(0, 0, 105, 105);
  SetParentColor(true);
}

void TPaintBox::Paint() {
  // The canvas font and brush colour are reset from the control before each OnPaint.
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  c->Brush()->SetColor(Color());
  if (OnPaint) OnPaint(this);
}
