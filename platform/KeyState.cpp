// Held keys and buttons, the drag pointer, and input forwarding from window-system widgets.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QToolTip>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include <array>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

namespace {

// One flag per virtual-key code, indexed by the code's low byte and true while held. The
// application filter, NoteKey and NoteButton fill it.
std::array<bool, 256> g_held{};
// The shift state of the event now being dispatched, set by EventShiftScope. GetKeyState adds it
// so a handler sees its own event's modifiers even when g_held lags.
TShiftState g_eventShift = 0;

bool Held(int vk) { return g_held[vk & 0xFF]; }

// A set modifier marks only the generic key, since the event does not tell which side is down. A
// clear one releases the generic key and both sides.
void SetModifier(uint16_t generic, uint16_t left, uint16_t right, bool on) {
  if (on) {
    g_held[generic] = true;
    return;
  }
  g_held[generic] = g_held[left] = g_held[right] = false;
}

// The modifiers an event reports are the truth about them (a key released in another program
// is never seen).
void SyncModifiers(Qt::KeyboardModifiers mods) {
  SetModifier(VK_SHIFT, VK_LSHIFT, VK_RSHIFT, mods & Qt::ShiftModifier);
  SetModifier(VK_CONTROL, VK_LCONTROL, VK_RCONTROL, mods & Qt::ControlModifier);
  // Alt is tracked only as the generic key, with no left or right side.
  g_held[VK_MENU] = mods & Qt::AltModifier;
}

void SyncButtons(Qt::MouseButtons buttons) {
  g_held[VK_LBUTTON] = buttons & Qt::LeftButton;
  g_held[VK_RBUTTON] = buttons & Qt::RightButton;
  g_held[VK_MBUTTON] = buttons & Qt::MiddleButton;
}

// X11 key symbols of the modifier keys on the right-hand side.
constexpr quint32 kShiftR = 0xffe2, kControlR = 0xffe4;

class InputStateFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        const bool down = e->type() == QEvent::KeyPress;
        // Auto-repeat releases are skipped because the key stays held between the repeated
        // presses.
        if (!down && k->isAutoRepeat()) break;
        // A right-hand key is recognised only by these native symbols; any other Shift or Control
        // counts as the left one.
        const bool right = k->nativeVirtualKey() == kShiftR || k->nativeVirtualKey() == kControlR;
        if (k->key() == Qt::Key_Shift) {
          g_held[right ? VK_RSHIFT : VK_LSHIFT] = down;
          g_held[VK_SHIFT] = g_held[VK_LSHIFT] || g_held[VK_RSHIFT];
        } else if (k->key() == Qt::Key_Control) {
          g_held[right ? VK_RCONTROL : VK_LCONTROL] = down;
          g_held[VK_CONTROL] = g_held[VK_LCONTROL] || g_held[VK_RCONTROL];
        } else if (k->key() == Qt::Key_Alt) {
          g_held[VK_MENU] = down;
        } else {
          // Keys that KeyFromQt maps to 0 are not tracked. An ordinary key event also carries the
          // modifiers, which correct any stale side flags.
          if (const uint16_t vk = KeyFromQt(k->key())) g_held[vk & 0xFF] = down;
          SyncModifiers(k->modifiers());
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(e);
        SyncButtons(m->buttons());
        SyncModifiers(m->modifiers());
        break;
      }
      case QEvent::InputMethod: {
        auto* im = static_cast<QInputMethodEvent*>(e);
        // Any input-method event with preedit or commit text tells the application that
        // composition is in progress.
        if (Application && (!im->preeditString().isEmpty() || !im->commitString().isEmpty()))
          Application->InputMethodComposing();
        break;
      }
      // Releases made while another program is active never arrive here, so every key and button
      // is dropped on deactivation.
      case QEvent::ApplicationDeactivate: g_held.fill(false); break;
      default: break;
    }
    // The filter only watches: every event goes on to its target.
    return QObject::eventFilter(watched, e);
  }
};

}  // namespace

// Returns -128 (high bit set) for a held key and 0 otherwise; no toggle state is reported. The
// generic Shift and Control also count as down when either side is held or the current event's
// shift state says so.
int16_t GetKeyState(int vk) {
  bool down = Held(vk);
  switch (vk) {
    case VK_SHIFT: down = down || Held(VK_LSHIFT) || Held(VK_RSHIFT) || (g_eventShift & ssShift); break;
    case VK_CONTROL: down = down || Held(VK_LCONTROL) || Held(VK_RCONTROL) || (g_eventShift & ssCtrl); break;
    case VK_MENU: down = down || (g_eventShift & ssAlt); break;
    case VK_LBUTTON: down = down || (g_eventShift & ssLeft); break;
    case VK_RBUTTON: down = down || (g_eventShift & ssRight); break;
    case VK_MBUTTON: down = down || (g_eventShift & ssMiddle); break;
    default: break;
  }
  return down ? static_cast<int16_t>(-128) : 0;
}

// For key changes the program reports itself. A side key recomputes its generic key from both
// sides, so releasing one Shift while the other is held keeps VK_SHIFT down.
void NoteKey(uint16_t vk, bool down) {
  g_held[vk & 0xFF] = down;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) g_held[VK_SHIFT] = g_held[VK_LSHIFT] || g_held[VK_RSHIFT];
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) g_held[VK_CONTROL] = g_held[VK_LCONTROL] || g_held[VK_RCONTROL];
}

void NoteButton(TMouseButton button, bool down) {
  // Any button other than right or middle is recorded as the left one.
  g_held[button == mbRight ? VK_RBUTTON : button == mbMiddle ? VK_MBUTTON : VK_LBUTTON] = down;
}

// The previous value is saved so that nested dispatches restore the outer event's state when they
// end.
EventShiftScope::EventShiftScope(TShiftState shift) : saved_(g_eventShift) { g_eventShift = shift; }

EventShiftScope::~EventShiftScope() { g_eventShift = saved_; }

void InstallInputStateFilter() { InstallApplicationFilter<InputStateFilter>(); }

// *shown records whether this caller has pushed an override cursor. A shown one is changed in
// place rather than pushed again, and crDefault pops it exactly once.
void SetDragCursor(bool* shown, TCursor cursor) {
  if (!HaveGuiApplication()) return;
  if (cursor == crDefault) {
    if (*shown) QGuiApplication::restoreOverrideCursor();
    *shown = false;
  } else if (*shown) {
    QGuiApplication::changeOverrideCursor(ToQCursor(cursor));
  } else {
    QGuiApplication::setOverrideCursor(ToQCursor(cursor));
    *shown = true;
  }
}

namespace {

class KeyForwarder : public QObject {
 public:
  KeyForwarder(QObject* parent, TWinControl* control) : QObject(parent), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(e);
      const TShiftState shift = ShiftFromQt(k->modifiers(), Qt::NoButton);
      // A key press is offered to PressKey as a virtual key, then each nonzero byte of its text to
      // TypeChar. The event is swallowed as soon as the control refuses one.
      if (const uint16_t vk = KeyFromQt(k->key()); vk && !control_->PressKey(vk, shift)) return true;
      for (char ch : FromQ(k->text()))
        if (ch != 0 && !control_->TypeChar(ch)) return true;
    } else if (e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      // A release is swallowed when ReleaseKey refuses it; unmapped keys pass to the widget.
      if (const uint16_t vk = KeyFromQt(k->key());
          vk && !control_->ReleaseKey(vk, ShiftFromQt(k->modifiers(), Qt::NoButton)))
        return true;
    }
    return QObject::eventFilter(watched, e);
  }

 private:
  TWinControl* control_;
};

class MouseForwarder : public QObject {
 public:
  MouseForwarder(QObject* parent, TControl* control) : QObject(parent), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        const QPoint p = m->position().toPoint();
        // Buttons other than right and middle are reported as left. The shift state includes the
        // buttons held after the event.
        const TMouseButton b = m->button() == Qt::RightButton ? mbRight : m->button() == Qt::MiddleButton ? mbMiddle : mbLeft;
        const TShiftState s = ShiftFromQt(m->modifiers(), m->buttons());
        if (e->type() == QEvent::MouseButtonRelease)
          control_->ReleaseMouse(b, s, p.x(), p.y());
        else
          control_->PressMouse(b, s, p.x(), p.y(), e->type() == QEvent::MouseButtonDblClick);
        // Mouse presses, releases and moves are always consumed, so the widget's own handling
        // never sees them.
        return true;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        const QPoint p = m->position().toPoint();
        control_->MoveMouse(ShiftFromQt(m->modifiers(), m->buttons()), p.x(), p.y());
        return true;
      }
      default:
        // Tooltip requests are answered from the control's hint at the widget point with no
        // offset; other events pass through.
        if (ShowControlHint(control_, static_cast<QWidget*>(watched), e, QPoint())) return true;
        return QObject::eventFilter(watched, e);
    }
  }

 private:
  TControl* control_;
};

}  // namespace

// Handles only tooltip events. offset turns the widget point into the control's coordinates, and
// an empty hint hides any tip shown. The event counts as handled either way.
bool ShowControlHint(TControl* control, QWidget* widget, QEvent* e, QPoint offset) {
  if (e->type() != QEvent::ToolTip) return false;
  const auto* help = static_cast<const QHelpEvent*>(e);
  const QPoint p = help->pos() + offset;
  const AnsiString hint = control->HintAt(p.x(), p.y());
  if (hint.empty())
    QToolTip::hideText();
  else
    QToolTip::showText(help->globalPos(), ToQ(hint), widget);
  return true;
}

// The context menu of a text box. Qt gives a right click on a scroll area to its viewport and the
// menu key to the focused widget, so both watch; Shift+F10, which the window system leaves to
// the program, opens the menu as it does on every control.
class TextContextMenu : public QObject {
 public:
  TextContextMenu(QObject* parent, TControl* control) : QObject(parent), control_(control) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    const bool menu = e->type() == QEvent::ContextMenu;
    const bool keys = IsShiftF10(e);
    if (!menu && !keys) return QObject::eventFilter(watched, e);
    // Without a handler or popup menu the event is left unconsumed, so the widget's own menu
    // appears.
    if (!control_->OnContextPopup && !control_->popupMenu_) return false;
    if (keys) return control_->PopupFromKeys();
    auto* c = static_cast<QContextMenuEvent*>(e);
    // Keyboard-raised menus are placed by PopupFromKeys; a mouse one converts its screen position
    // to client coordinates.
    if (c->reason() == QContextMenuEvent::Keyboard) return control_->PopupFromKeys();
    const TPoint p = control_->ScreenToClient({c->globalPos().x(), c->globalPos().y()});
    return control_->ContextPopup(p.x, p.y);
  }

 private:
  TControl* control_;
};

bool IsShiftF10(const QEvent* e) {
  if (e->type() != QEvent::KeyPress) return false;
  const auto* k = static_cast<const QKeyEvent*>(e);
  // Only Shift may be held besides the keypad flag, so Ctrl+Shift+F10 does not count.
  return k->key() == Qt::Key_F10 && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

void ForwardKeys(QWidget* widget, TWinControl* control) {
  // The filter is parented to the widget, so it is deleted with it. The property mark lets
  // ForwardsKeys recognise the widget later.
  widget->installEventFilter(new KeyForwarder(widget, control));
  MarkForwardsKeys(widget);
}

namespace {
constexpr const char* kForwardsKeys = "cwForwardsKeys";
}

void MarkForwardsKeys(QWidget* widget) { widget->setProperty(kForwardsKeys, true); }

bool ForwardsKeys(const QWidget* widget) { return widget && widget->property(kForwardsKeys).toBool(); }

void ForwardContextMenu(QWidget* widget, TControl* control) {
  auto* filter = new TextContextMenu(widget, control);
  widget->installEventFilter(filter);
  // The same filter also watches a scroll area's viewport, since right clicks arrive there.
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) area->viewport()->installEventFilter(filter);
}

void ForwardMouse(QWidget* widget, TControl* control) {
  widget->installEventFilter(new MouseForwarder(widget, control));
  // The attribute is cleared so the widget receives mouse events for the filter to forward.
  widget->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}
