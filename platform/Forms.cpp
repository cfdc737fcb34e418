#include "platform/Forms.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QtTest/qtestspontaneevent.h>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QDropEvent>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QMoveEvent>
#include <QPixmap>
#include <QUrl>
#include <QScreen>
#include <QToolTip>
#include <QTranslator>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/QtBridge.h"
#include "platform/StdCtrls.h"
#include "platform/SysUtils.h"
#include "platform/Thread.h"

TApplication* Application = nullptr;

namespace {

// The pointer shapes installed in the screen's list; they go before the window system does.
std::map<int, QCursor>& Cursors() {
  static std::map<int, QCursor> cursors;
  return cursors;
}

void ForgetCursors() { Cursors().clear(); }

}  // namespace

namespace {

// The form's default button (Enter) or cancel button (Esc), at any depth.
TButton* FindButton(TWinControl* parent, bool cancel) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c); b && b->Visible() && b->Enabled() && (cancel ? b->Cancel : b->Default))
      return b;
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (TButton* b = FindButton(w, cancel)) return b;
  }
  return nullptr;
}

// The top-level window of a form. It forwards the window system's close and key events to the
// form, which decides; the window never closes by itself.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(TForm* form) : form_(form) {}

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    form_->Close();
  }
  void keyPressEvent(QKeyEvent* e) override {
    // A form that previews keys sees those of a control that does not hand its keys to the form
    // itself (a button, a check box), and its own.
    const bool previewed = form_->KeyPreview && PassedAForwarder();
    if (form_->KeyPreview && !previewed) {
      const uint16_t key = KeyFromQt(e->key());
      if (key && !form_->PressKey(key, ShiftFromQt(e->modifiers(), Qt::NoButton))) return;
    }
    const QString text = e->text();
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
      // A focused push button is pressed; on a check box or a radio button Enter is the default
      // button's, as on any other control.
      if (auto* b = qobject_cast<QAbstractButton*>(focusWidget()); b && !b->isCheckable()) {
        b->click();
        return;
      }
      if (TButton* b = FindButton(form_, false)) {
        b->Click();
        return;
      }
    }
    if (e->key() == Qt::Key_Escape) {
      if (TButton* b = FindButton(form_, true)) {
        b->Click();
        return;
      }
    }
    if (text.size() == 1 && text[0].unicode() < 0x80) {
      char key = static_cast<char>(text[0].unicode());
      if (!previewed) form_->KeyPress(key);
      if (key != 0 && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) PressAccelerator(text[0]);
      return;
    }
    QWidget::keyPressEvent(e);
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    Follow();
  }
  // Whether the key on its way here went through a widget that showed it to the form already.
  bool PassedAForwarder() const {
    for (const QWidget* w = focusWidget(); w && w != this; w = w->parentWidget())
      if (ForwardsKeys(w)) return true;
    return false;
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    Follow();
  }
  void paintEvent(QPaintEvent* e) override {
    QWidget::paintEvent(e);
    if (form_->OnPaint) form_->OnPaint(form_);
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::WindowActivate && form_->OnActivate) form_->OnActivate(form_);
    if (e->type() == QEvent::WindowDeactivate && form_->OnDeactivate) form_->OnDeactivate(form_);
    return QWidget::event(e);
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (form_->AcceptsFiles() && e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    std::vector<AnsiString> paths;
    for (const QUrl& url : e->mimeData()->urls())
      if (url.isLocalFile()) paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    if (paths.empty()) return;
    e->acceptProposedAction();
    form_->DropFiles(paths);
  }

 private:
  // A button's accelerator letter ("はい(&Y)") without Alt, while the focus is on a control that
  // takes no typed text (a button, a check box, a radio button; a typed letter comes this far only
  // from those): a push button is pressed; a check box or radio button takes the focus and is
  // clicked. Several buttons with the letter share it: the focus goes to the next of them.
  void PressAccelerator(QChar typed) {
    QWidget* focus = focusWidget();
    if (!qobject_cast<QAbstractButton*>(focus) || !typed.isLetterOrNumber()) return;
    std::vector<QAbstractButton*> matches;
    for (QAbstractButton* b : findChildren<QAbstractButton*>())
      if (b->isVisible() && b->isEnabled() && AcceleratorOf(b->text()) == typed.toUpper()) matches.push_back(b);
    if (matches.empty()) return;
    if (matches.size() > 1) {
      auto at = std::find(matches.begin(), matches.end(), focus);
      QAbstractButton* next = at == matches.end() || at + 1 == matches.end() ? matches.front() : *(at + 1);
      next->setFocus(Qt::ShortcutFocusReason);
      return;
    }
    QAbstractButton* b = matches.front();
    if (b->isCheckable()) b->setFocus(Qt::ShortcutFocusReason);
    b->click();
  }
  // The letter after a single "&" of a caption, in upper case; none when there is none.
  static QChar AcceleratorOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
      if (caption[i] != QLatin1Char('&')) continue;
      if (caption[i + 1] != QLatin1Char('&')) return caption[i + 1].toUpper();
      ++i;  // "&&" shows a "&"
    }
    return QChar();
  }
  void Follow() {
    if (!isWindow()) return;
    const QRect g = geometry();
    form_->WindowPlaced(g.x(), g.y(), g.width(), g.height());
  }
  TForm* form_;
};

}  // namespace

// ---- TForm ----

TForm::TForm(TComponent* owner) : TWinControl(owner) {
  TControl::SetVisible(false);
  Font()->SetPixelSize(12);
  SetBounds(0, 0, 320, 240);
  EnsureWidget();
}

TForm::~TForm() {
  Destroying();
  DestroyComponents();  // while the form is still a form for what they call on the way out
  if (Application && Application->MainForm() == this) {
    Application->Terminate();
    Application->ForgetMainForm();
  }
}

void TForm::Destroying() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) OnDestroy(this);
}

QWidget* TForm::CreateWidget(QWidget*) {
  auto* w = new FormWidget(this);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  return w;
}

void TForm::SyncWidget() {
  TControl::SyncWidget();
  widget_->setWindowTitle(ToQ(Caption()));
  if (borderStyle_ == bsDialog || borderStyle_ == bsSingle || borderStyle_ == bsToolWindow) {
    widget_->setFixedSize(Width(), Height());
  } else {
    widget_->setMinimumSize(Constraints.MinWidth, Constraints.MinHeight);
    widget_->setMaximumSize(Constraints.MaxWidth > 0 ? Constraints.MaxWidth : QWIDGETSIZE_MAX,
                            Constraints.MaxHeight > 0 ? Constraints.MaxHeight : QWIDGETSIZE_MAX);
  }
  widget_->setAcceptDrops(acceptFiles_);
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(Color()));
  widget_->setPalette(pal);
  widget_->setAutoFillBackground(true);
}

void TForm::CaptionChanged() {}

void TForm::ApplyGeometry() {
  const Placed wanted{Left(), Top(), Width(), Height()};
  // A top-level window stays where the user or the window manager put it until the program
  // places it; a caption or a colour set meanwhile does not carry the old place back.
  if (!Parent() && (followingWindow_ || wanted == placed_)) return;
  placed_ = wanted;
  TWinControl::ApplyGeometry();
}

void TForm::WindowPlaced(int left, int top, int width, int height) {
  if (Parent()) return;
  FrameWidths();  // noted while the window has its frame
  placed_ = Placed{left, top, width, height};
  followingWindow_ = true;
  SetBounds(left, top, width, height);
  followingWindow_ = false;
}

TRect TForm::FrameWidths() const {
  if (Parent() || !widget_) return {};
  // A hidden window has no frame until it shows again (the manager takes it off with the
  // window); the one it had is the one it gets back.
  const QRect frame = widget_->frameGeometry(), client = widget_->geometry();
  const TRect now = Rect(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                         frame.bottom() - client.bottom());
  if (now != TRect{}) frame_ = now;
  return frame_;
}

void TForm::SetFramePos(int left, int top) {
  const TRect frame = FrameWidths();
  if (Parent() || !widget_ || frame != TRect{}) {
    SetBounds(left + frame.Left, top + frame.Top, Width(), Height());
    return;
  }
  // Never framed yet: a window that Qt moves as a whole, rather than by its client area, is
  // framed with the corner there.
  frameUnknown_ = true;
  widget_->move(left, top);
  WindowPlaced(left, top, Width(), Height());
}

void TForm::SetBorderStyle(TBorderStyle b) {
  borderStyle_ = b;
  ApplyWindowFlags();
}

void TForm::SetFormStyle(TFormStyle s) {
  formStyle_ = s;
  ApplyWindowFlags();
}

void TForm::ApplyWindowFlags() {
  if (!widget_) return;
  Qt::WindowFlags flags = Qt::Window;
  if (borderStyle_ == bsDialog)
    flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
  if (borderStyle_ == bsToolWindow || borderStyle_ == bsSizeToolWin) flags = Qt::Tool;
  if (formStyle_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
  const bool shown = widget_->isVisible();
  widget_->setWindowFlags(flags);
  SyncWidget();
  if (shown) widget_->show();
}

void TForm::SetBounds(int left, int top, int width, int height) {
  const TSizeConstraints& c = Constraints;
  if (c.MaxWidth > 0) width = std::min(width, c.MaxWidth);
  if (c.MaxHeight > 0) height = std::min(height, c.MaxHeight);
  width = std::max(width, c.MinWidth);
  height = std::max(height, c.MinHeight);
  TWinControl::SetBounds(left, top, width, height);
}

void TForm::ShowNoActivate() {
  if (widget_) widget_->setAttribute(Qt::WA_ShowWithoutActivating, true);
  Show();
  if (widget_) widget_->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

void TForm::DragAcceptFiles(bool accept) {
  acceptFiles_ = accept;
  UpdateWidget();
}

void TForm::DropFiles(const std::vector<AnsiString>& paths) {
  if (acceptFiles_ && OnDropFiles) OnDropFiles(this, paths);
}

void TForm::SetModalResult(int r) {
  modalResult_ = r;
  if (r != mrNone && modalLoop_) static_cast<QEventLoop*>(modalLoop_)->quit();
}

void TForm::PlaceOnShow() {
  const TForm* center = nullptr;
  if (position_ == poOwnerFormCenter) center = dynamic_cast<TForm*>(Owner());
  if ((position_ == poOwnerFormCenter || position_ == poMainFormCenter) && !center && Application)
    center = Application->MainForm();
  if (center == this || (center && !center->Visible())) center = nullptr;
  int x = Left(), y = Top();
  if (position_ == poOwnerFormCenter || position_ == poMainFormCenter) {
    if (center) {
      x = center->Left() + (center->Width() - Width()) / 2;
      y = center->Top() + (center->Height() - Height()) / 2;
    } else {
      x = (ScreenWidth() - Width()) / 2;
      y = (ScreenHeight() - Height()) / 2;
    }
  } else if (position_ == poScreenCenter) {
    x = (ScreenWidth() - Width()) / 2;
    y = (ScreenHeight() - Height()) / 2;
  } else {
    return;
  }
  SetBounds(std::max(0, x), std::max(0, y), Width(), Height());
}

void TForm::SetVisible(bool v) {
  if (v == Visible()) return;
  TControl::SetVisible(v);
  if (v) {
    if (OnShow) OnShow(this);
    PlaceOnShow();
    if (widget_) {
      SyncWidget();
      widget_->show();
      // Placed by a frame it did not have yet, the client area stands where the window system
      // put it now (some report no move for it).
      if (frameUnknown_) {
        frameUnknown_ = false;
        const QRect g = widget_->geometry();
        WindowPlaced(g.x(), g.y(), g.width(), g.height());
      }
    }
  } else {
    if (widget_) widget_->hide();
    if (OnHide) OnHide(this);
  }
}

bool TForm::CloseQuery() {
  bool can = true;
  if (OnCloseQuery) OnCloseQuery(this, can);
  return can;
}

bool TForm::CloseModal() {
  TCloseAction action = caNone;
  if (CloseQuery()) {
    action = caHide;
    if (OnClose) OnClose(this, action);
  }
  if (action == caNone) {
    modalResult_ = mrNone;
    return false;
  }
  return true;
}

void TForm::Close() {
  if (modal_) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  const bool isMain = Application && Application->MainForm() == this;
  TCloseAction action = isMain ? caFree : caHide;
  if (OnClose) OnClose(this, action);
  if (action == caNone) return;
  if (action == caMinimize) {
    if (widget_) widget_->showMinimized();
    return;
  }
  Hide();
  if (isMain) Application->Terminate();
}

void TForm::SetActiveControl(TWinControl* c) {
  if (c == activeControl_) {
    // Already the form's, maybe not the window's: the window system may have moved its focus. A
    // part of the control that has it (a grid's cell editor) keeps it.
    QWidget* w = c ? c->Widget() : nullptr;
    const QWidget* focus = QApplication::focusWidget();
    if (w && w != widget_ && c->CanFocus() && focus != w && !(focus && w->isAncestorOf(focus))) w->setFocus();
    return;
  }
  TWinControl* old = activeControl_;
  activeControl_ = c;
  if (old) old->DoExit();
  if (c) {
    c->DoEnter();
    if (c->Widget() && c->Widget() != widget_) c->Widget()->setFocus();
  }
}

void TForm::FocusTakenFrom(TWinControl* control, TWinControl* to) {
  if (activeControl_ != control || to == control) return;
  activeControl_ = to;
  control->DoExit();
  // The focus-in that follows finds it active already.
  if (to) to->DoEnter();
}

namespace {

// The innermost windowed control below parent whose widget is w or holds it; null for none.
TWinControl* ControlOfWidget(TWinControl* parent, const QWidget* w) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* c = dynamic_cast<TWinControl*>(parent->Controls(i));
    if (!c || !c->Widget() || (c->Widget() != w && !c->Widget()->isAncestorOf(w))) continue;
    TWinControl* inner = ControlOfWidget(c, w);
    return inner ? inner : c;
  }
  return nullptr;
}

}  // namespace

namespace {

bool g_focusByMouse = false;

// While the window system's focus change e is made the form's.
class FocusReasonScope {
 public:
  explicit FocusReasonScope(const QFocusEvent* e) : saved_(g_focusByMouse) {
    g_focusByMouse = e->reason() == Qt::MouseFocusReason;
  }
  ~FocusReasonScope() { g_focusByMouse = saved_; }
  FocusReasonScope(const FocusReasonScope&) = delete;
  FocusReasonScope& operator=(const FocusReasonScope&) = delete;

 private:
  bool saved_;
};

}  // namespace

bool FocusGivenByMouse() { return g_focusByMouse; }

void TakeFocusFromWindow(TWinControl* control, const QFocusEvent* e) {
  if (control->Focused()) return;
  const FocusReasonScope scope(e);
  control->SetFocus();
}

void FocusLeftControl(TWinControl* control, const QFocusEvent* e) {
  // A popup, the menu bar or another window takes the focus only for a while.
  const Qt::FocusReason reason = e->reason();
  if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason || reason == Qt::MenuBarFocusReason)
    return;
  TForm* form = control->ParentForm();
  const QWidget* now = QApplication::focusWidget();
  const QWidget* own = control->Widget();
  if (!form || form == control || !now || !own || now == own || own->isAncestorOf(now) || now->window() != own->window())
    return;
  // The control the focus went to hears of it now (a click on the diagram chooses its own box).
  const FocusReasonScope scope(e);
  form->FocusTakenFrom(control, ControlOfWidget(form, now));
}

int TForm::ShowModal() {
  if (modal_) return mrCancel;
  modal_ = true;
  modalResult_ = mrNone;
  if (widget_) widget_->setWindowModality(Qt::ApplicationModal);
  Show();
  if (Application && Application->ModalHandler) {
    // The handler plays the user; it is asked again while the form refuses to close.
    for (int round = 0;; ++round) {
      auto handler = Application->ModalHandler;
      handler(this);
      if (modalResult_ == mrNone || round == 100) {
        if (Application->OnUnhandledModal) Application->OnUnhandledModal(this);
        modalResult_ = mrCancel;
        break;
      }
      if (CloseModal()) break;
    }
  } else if (!Application || Application->TestMode) {
    if (Application && Application->OnUnhandledModal) Application->OnUnhandledModal(this);
    modalResult_ = mrCancel;
  } else {
    for (;;) {
      if (modalResult_ == mrNone) {
        QEventLoop loop;
        modalLoop_ = &loop;
        loop.exec();
        modalLoop_ = nullptr;
      }
      if (modalResult_ == mrNone && Application->Terminated()) modalResult_ = mrCancel;
      if (modalResult_ != mrNone && CloseModal()) break;
      if (Application->Terminated()) break;
    }
  }
  const int result = modalResult_ == mrNone ? mrCancel : modalResult_;
  Hide();
  if (widget_) widget_->setWindowModality(Qt::NonModal);
  modal_ = false;
  return result;
}

// ---- TApplication ----

TApplication::TApplication() : TComponent(nullptr) {}

TApplication::~TApplication() {
  // The forms go while the application is still whole (a closing main form asks for it); the
  // main form goes last, as it was made first.
  mainForm_ = nullptr;
  DestroyComponents();
}

// The title is not Qt's display name: the window system would show it after every window's
// caption ("表の作成 — Cinderwatch"), where the user should read the caption alone.
void TApplication::SetTitle(const AnsiString& t) { title_ = t; }

int TApplication::Run() {
  if (!mainForm_) return 0;
  mainForm_->Show();
  if (!terminated_ && HaveGuiApplication()) QApplication::exec();
  return 0;
}

void TApplication::Terminate() {
  terminated_ = true;
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
  CheckSynchronize();
}

void TApplication::ShowException(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  if (TestMode || !HaveGuiApplication()) return;
  QMessageBox::critical(nullptr, ToQ(title_), QString::fromStdString(what));
}

namespace {
QApplication* g_qapp = nullptr;
}

void InitApplication(int& argc, char** argv) {
  SetMainThread();
  if (!g_qapp && !QCoreApplication::instance()) {
    g_qapp = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Qt adopts the environment's locale; numbers in texts and files always use the C rules.
    std::setlocale(LC_NUMERIC, "C");
    // The window system's own dialogs (colour, font, print) speak the program's language.
    static QTranslator japanese;
    if (japanese.load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
      QCoreApplication::installTranslator(&japanese);
  }
  if (!Application) Application = new TApplication;
  InstallInputStateFilter();
  // After the window system took its own options out of argv.
  SetParams(std::vector<std::string>(argv, argv + argc));
}

void DoneApplication() {
  delete Application;
  Application = nullptr;
  ForgetCursors();
  delete g_qapp;
  g_qapp = nullptr;
}

namespace {
TScreen g_screen;
}
TScreen* Screen = &g_screen;


const QCursor* RegisteredCursor(int index) {
  auto it = Cursors().find(index);
  return it == Cursors().end() ? nullptr : &it->second;
}

void TScreen::SetCursors(TCursor index, const TBitmap& picture, TColor transparent, int hotX, int hotY) {
  if (index <= 0 || !HaveGuiApplication() || picture.Empty()) return;
  Cursors()[index] = QCursor(QPixmap::fromImage(MaskedImage(picture, transparent)), hotX, hotY);
}

void TScreen::SetCursor(TCursor c) {
  if (c == cursor_) return;
  const bool had = cursor_ != crDefault;
  cursor_ = c;
  if (!HaveGuiApplication()) return;
  if (had) QGuiApplication::restoreOverrideCursor();
  if (c != crDefault) QGuiApplication::setOverrideCursor(ToQCursor(c));
}

int ScreenWidth() {
  if (!HaveGuiApplication() || !QGuiApplication::primaryScreen()) return 1024;
  return QGuiApplication::primaryScreen()->geometry().width();
}

int ScreenHeight() {
  if (!HaveGuiApplication() || !QGuiApplication::primaryScreen()) return 768;
  return QGuiApplication::primaryScreen()->geometry().height();
}

TRect WorkAreaAt(TPoint p) {
  QScreen* screen = HaveGuiApplication() ? QGuiApplication::screenAt(QPoint(p.x, p.y)) : nullptr;
  if (!screen && HaveGuiApplication()) screen = QGuiApplication::primaryScreen();
  if (!screen) return Rect(0, 0, ScreenWidth(), ScreenHeight());
  const QRect a = screen->availableGeometry();
  return Rect(a.x(), a.y(), a.x() + a.width(), a.y() + a.height());
}

TRect WindowRect(const TForm& form) {
  const QWidget* w = form.Widget();
  if (!w) return {};
  const QRect g = w->windowHandle() ? w->windowHandle()->geometry() : w->geometry();
  return Rect(g.x(), g.y(), g.x() + g.width(), g.y() + g.height());
}

void PlaceWindowAsUser(TForm& form, const TRect& r) {
  QWidget* w = form.Widget();
  if (!w || !w->windowHandle()) return;
  w->windowHandle()->setGeometry(QRect(r.Left, r.Top, r.Width(), r.Height()));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

bool PressDialogButton(TControl* from, bool cancel) {
  TForm* form = from ? from->ParentForm() : nullptr;
  TButton* button = form ? FindButton(form, cancel) : nullptr;
  if (!button) return false;
  button->Click();
  return true;
}

bool HasWindowFocus(const TWinControl& control) {
  const QWidget* w = control.Widget();
  if (!w) return false;
  const QWidget* focus = w->window()->focusWidget();
  return focus && (focus == w || w->isAncestorOf(focus));
}

TPoint PixelOnScreen(const TControl& control, TPoint p) {
  const QWidget* w = control.Widget();
  if (!w) return p;
  // Mouse input reaches a windowed control in its client area's coordinates.
  if (const auto* win = dynamic_cast<const TWinControl*>(&control); win && win->ClientWidget()) w = win->ClientWidget();
  const QPoint g = w->mapToGlobal(QPoint(p.x, p.y));
  return {g.x(), g.y()};
}

void RightClickAsUser(const TControl& control, TPoint p) {
  QWidget* base = control.Widget();
  if (const auto* win = dynamic_cast<const TWinControl*>(&control); win && win->ClientWidget()) base = win->ClientWidget();
  if (!base) return;
  QWidget* to = base->childAt(p.x, p.y);
  if (!to) to = base;
  const QPoint local = to->mapFrom(base, QPoint(p.x, p.y));
  const QPoint global = to->mapToGlobal(local);
  // Delivered as the window system's events are: the press gives the focus by the widgets'
  // policies and goes on to the parents while a widget leaves it alone.
  const auto deliver = [to](QEvent* e) {
    QSpontaneKeyEvent::setSpontaneous(e);
    QApplication::instance()->notify(to, e);
  };
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
  deliver(&press);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, local, global);
  deliver(&menu);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
  deliver(&release);
}

AnsiString ToolTipAsUser(const TControl& control, TPoint p) {
  QWidget* base = control.Widget();
  if (const auto* win = dynamic_cast<const TWinControl*>(&control); win && win->ClientWidget()) base = win->ClientWidget();
  if (!base) return AnsiString();
  QWidget* to = base->childAt(p.x, p.y);
  if (!to) to = base;
  const QPoint local = to->mapFrom(base, QPoint(p.x, p.y));
  // A tip still showing goes at once (the window system lets it fade).
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->inherits("QLabel") && w->objectName() == QLatin1String("qtooltip_label")) w->hide();
  // Delivered as the window system's: to the widget under the pointer, then on to its parents
  // while a widget leaves it alone.
  QHelpEvent help(QEvent::ToolTip, local, to->mapToGlobal(local));
  QSpontaneKeyEvent::setSpontaneous(&help);
  QApplication::instance()->notify(to, &help);
  return QToolTip::isVisible() ? FromQ(QToolTip::text()) : AnsiString();
}

void MenuKeyAsUser() {
  QWidget* to = QApplication::focusWidget();
  if (!to) return;
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Menu, Qt::NoModifier);
  QApplication::sendEvent(to, &press);
  if ((to = QApplication::focusWidget())) {
    QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(), to->mapToGlobal(QPoint()));
    QApplication::sendEvent(to, &e);
  }
  if ((to = QApplication::focusWidget())) {
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Menu, Qt::NoModifier);
    QApplication::sendEvent(to, &release);
  }
}

void KeyAsUser(uint16_t key, TShiftState shift) {
  int qtKey = 0;
  for (int k : {Qt::Key_Backspace, Qt::Key_Tab, Qt::Key_Return, Qt::Key_Escape, Qt::Key_Space, Qt::Key_PageUp,
                Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Down,
                Qt::Key_Insert, Qt::Key_Delete})
    if (KeyFromQt(k) == key) qtKey = k;
  if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) qtKey = key;
  if (key >= VK_F1 && key <= VK_F12) qtKey = Qt::Key_F1 + (key - VK_F1);
  if (!qtKey) return;
  Qt::KeyboardModifiers mods;
  if (shift & ssShift) mods |= Qt::ShiftModifier;
  if (shift & ssCtrl) mods |= Qt::ControlModifier;
  if (shift & ssAlt) mods |= Qt::AltModifier;
  QString text;
  if (key >= 'A' && key <= 'Z')
    text = (shift & ssCtrl) ? QString(QChar(key & 0x1F)) : QString(QChar((shift & ssShift) ? key : key + 32));
  else if (key >= '0' && key <= '9')
    text = QString(QChar(key));
  else if (key == VK_RETURN || key == VK_ESCAPE || key == VK_TAB || key == VK_BACK || key == VK_SPACE)
    text = QString(QChar(key));
  for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
    QWidget* to = QApplication::activePopupWidget();
    if (!to) to = QApplication::focusWidget();
    if (!to) to = QApplication::activeWindow();
    if (!to) return;
    QKeyEvent e(type, qtKey, mods, text);
    QApplication::sendEvent(to, &e);
  }
}

void GetCursorPos(int& x, int& y) {
  x = y = 0;
  if (!HaveGuiApplication()) return;
  const QPoint p = QCursor::pos();
  x = p.x();
  y = p.y();
}

void SetCursorPos(int x, int y) {
  if (HaveGuiApplication()) QCursor::setPos(x, y);
}
