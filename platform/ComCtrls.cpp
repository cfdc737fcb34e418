// Tabs, the status bar, up-down buttons, the tool bar and the cool bar.
#include "platform/ComCtrls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QTabBar>
#include <QToolButton>
#include <QToolTip>
#include <QWidget>

#include <algorithm>

#include "platform/ActnList.h"
#include "platform/Menus.h"
#include "platform/QtBridge.h"

namespace {

int TextHeightOf(const TFont& font) {
  // Without a GUI application there are no font metrics, so the font's pixel size serves as the
  // height.
  return HaveGuiApplication() ? QFontMetrics(ToQFont(font)).height() : font.PixelSize();
}

int TextWidthOf(const TFont& font, const AnsiString& text) {
  // Accelerator marks are stripped first so they add no width; without a GUI each character counts
  // one pixel size, so "Open" at 12 px gives 48.
  const QString s = StripAccelerators(ToQ(text));
  return HaveGuiApplication() ? QFontMetrics(ToQFont(font)).horizontalAdvance(s)
                              : static_cast<int>(s.size()) * font.PixelSize();
}

}  // namespace

// ---- TCustomTabControl ----

namespace {

// Inset of the page area inside the frame on each side; ClientWidth and ClientHeight subtract it
// twice.
constexpr int kBodyBorder = 2;
// Every live tab control, so the key filter can map a focused widget to the control around it.
std::vector<TCustomTabControl*> g_tabControls;

// Ctrl+Tab and Ctrl+Shift+Tab anywhere inside a tab control choose its next or previous tab, as a
// click on it would; the innermost tab control around the focus takes them.
class TabKeysFilter : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Returning false lets the key go on; a popup that is open keeps its keys.
    if (e->type() != QEvent::KeyPress || QApplication::activePopupWidget()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    // Qt may report Shift+Tab as Key_Backtab, so either form means the previous tab.
    const bool back = k->key() == Qt::Key_Backtab || (mods & Qt::ShiftModifier);
    if ((k->key() != Qt::Key_Tab && k->key() != Qt::Key_Backtab) || !(mods & Qt::ControlModifier) ||
        (mods & (Qt::AltModifier | Qt::MetaModifier)))
      return false;
    // Walks from the watched widget up to its window, innermost first; the key is consumed only if
    // StepTab moved.
    for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->isWindow() ? nullptr : w->parentWidget())
      for (TCustomTabControl* c : g_tabControls)
        if (c->Widget() == w) return c->StepTab(back);
    return false;
  }
};

}  // namespace

TCustomTabControl::TCustomTabControl(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 289, 193);
  TabStop = true;
  // The registration is undone in the destructor, so the filter never reaches a freed control.
  g_tabControls.push_back(this);
  InstallApplicationFilter<TabKeysFilter>();
}

TCustomTabControl::~TCustomTabControl() { std::erase(g_tabControls, this); }

bool TCustomTabControl::StepTab(bool back) {
  const int n = TabCount();
  // Fewer than two tabs or a disabled control returns false, leaving the key to other handlers.
  if (n < 2 || !Enabled()) return false;
  // The focus stays on a control that is still shown (the area of a tab control is one for every
  // tab). One on a page that goes is let go first, so that the page coming may take it (its OnShow
  // may give it to a control of its own), else it goes to the page's first control.
  const QPointer<QWidget> focus = QApplication::focusWidget();
  const auto* pages = dynamic_cast<TPageControl*>(this);
  const QWidget* page = pages && pages->ActivePage() ? pages->ActivePage()->Widget() : nullptr;
  // Only a page control swaps content; a plain tab control shows one area for every tab, so its
  // focus stays put.
  const bool leaves = focus && page && page->isAncestorOf(focus);
  if (leaves) focus->clearFocus();
  // Wraps both ways: with 3 tabs and tab 0 current, back gives (0 + 2) % 3 = 2; no current tab
  // counts as tab 0.
  UserSelect((std::max(CurrentTab(), 0) + (back ? n - 1 : 1)) % n);
  if (!leaves) return true;
  const QWidget* now = QApplication::focusWidget();
  // A visible control inside the body that already has the focus (say, given by OnShow) keeps it.
  if (now && now->isVisible() && body_->isAncestorOf(now)) return true;
  // Otherwise the focus chain is searched from the body for the first visible, enabled control
  // that takes Tab focus.
  for (QWidget* w = body_->nextInFocusChain(); w && w != body_; w = w->nextInFocusChain())
    if (body_->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
      w->setFocus(Qt::TabFocusReason);
      break;
    }
  return true;
}

int TCustomTabControl::TabHeight() const { return TextHeightOf(*Font()) + 10; }

int TCustomTabControl::ClientWidth() const { return std::max(0, Width() - 2 * kBodyBorder); }

// For example a height of 193 with tabs 24 high leaves 193 - 24 - 4 = 165.
int TCustomTabControl::ClientHeight() const { return std::max(0, Height() - TabHeight() - 2 * kBodyBorder); }

void TCustomTabControl::UserSelect(int i) {
  // Out-of-range or current indexes do nothing, so OnChange fires only for a real move.
  if (i < 0 || i >= TabCount() || i == CurrentTab()) return;
  ChooseTab(i);
  if (OnChange) OnChange(this);
}

void TCustomTabControl::TabsChanged() { UpdateWidget(); }

void TCustomTabControl::FontChanged() {
  TWinControl::FontChanged();
  // Realign recomputes the page area below tabs whose height changed with the font.
  Realign();  // the tabs' height follows the font
}

QWidget* TCustomTabControl::CreateWidget(QWidget* parent) {
  auto* w = new QWidget(parent);
  bar_ = new QTabBar(w);
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  auto* frame = new QFrame(w);
  frame->setObjectName("frame");
  frame->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
  body_ = new QWidget(frame);
  // syncing_ distinguishes the bar's signals caused by SyncWidget from real clicks, so only clicks
  // reach UserSelect.
  QObject::connect(bar_, &QTabBar::currentChanged, [this](int i) {
    if (!syncing_) UserSelect(i);
  });
  return w;
}

void TCustomTabControl::SyncWidget() {
  TControl::SyncWidget();
  syncing_ = true;
  // The tabs are rebuilt only when their count or a caption differs, so an unchanged bar is not
  // disturbed.
  bool same = bar_->count() == TabCount();
  for (int i = 0; same && i < TabCount(); ++i) same = bar_->tabText(i) == ToQ(TabCaption(i));
  if (!same) {
    while (bar_->count() > 0) bar_->removeTab(bar_->count() - 1);
    for (int i = 0; i < TabCount(); ++i) bar_->addTab(ToQ(TabCaption(i)));
  }
  bar_->setCurrentIndex(CurrentTab());
  syncing_ = false;
  bar_->setFont(ToQFont(*Font()));
  const int tabs = TabHeight();
  bar_->setGeometry(0, 0, Width(), tabs);
  auto* frame = widget_->findChild<QFrame*>("frame");
  // The frame starts one pixel up, under the tab bar, and the bar is raised at the end so it draws
  // over the frame's top edge.
  frame->setGeometry(0, tabs - 1, Width(), std::max(0, Height() - tabs + 1));
  body_->setGeometry(kBodyBorder, kBodyBorder, ClientWidth(), ClientHeight());
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(Color()));
  frame->setPalette(pal);
  frame->setAutoFillBackground(true);
  bar_->raise();
}

// ---- TTabControl ----

TTabControl::TTabControl(TComponent* owner) : TCustomTabControl(owner) {
  tabs_.OnChange = [this] {
    // Keeps tabIndex_ in range: with 3 tabs and index 2, deleting one gives 1; adding tabs to an
    // empty list makes index 0 current.
    if (tabs_.Count() == 0)
      tabIndex_ = -1;
    else if (tabIndex_ < 0 || tabIndex_ >= tabs_.Count())
      tabIndex_ = tabIndex_ < 0 ? 0 : tabs_.Count() - 1;
    TabsChanged();
  };
}

TTabControl::~TTabControl() { tabs_.OnChange = nullptr; }

void TTabControl::SetTabIndex(int i) {
  // -1 selects no tab; other out-of-range values are ignored, and OnChange is not called.
  if (i < -1 || i >= tabs_.Count()) return;
  tabIndex_ = i;
  TabsChanged();
}

// ---- TTabSheet ----

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner) { TControl::SetVisible(false); }

TTabSheet::~TTabSheet() {
  // Leaving the page control keeps it from holding a pointer to a freed page.
  if (pageControl_) pageControl_->RemovePage(this);
}

void TTabSheet::SetPageControl(TPageControl* p) {
  if (p == pageControl_) return;
  // The old control is left first, so the page is never listed by two controls.
  if (pageControl_) pageControl_->RemovePage(this);
  pageControl_ = p;
  SetParent(p);
  if (p) p->InsertPage(this);
}

int TTabSheet::PageIndex() const {
  if (!pageControl_) return -1;
  const auto& v = pageControl_->pages_;
  return static_cast<int>(std::find(v.begin(), v.end(), this) - v.begin());
}

void TTabSheet::CaptionChanged() {
  // A caption change re-syncs the tab texts.
  if (pageControl_) pageControl_->TabsChanged();
}

// ---- TPageControl ----

TPageControl::TPageControl(TComponent* owner) : TCustomTabControl(owner) {}

TPageControl::~TPageControl() {
  // The pages are freed with the control's children, after this control has stopped being one.
  for (TTabSheet* p : pages_) p->pageControl_ = nullptr;
  pages_.clear();
  active_ = nullptr;
}

void TPageControl::InsertPage(TTabSheet* page) {
  pages_.push_back(page);
  // The first page becomes active; Realign sizes it and shows only the active one.
  if (!active_) active_ = page;
  TabsChanged();
  Realign();
}

void TPageControl::RemovePage(TTabSheet* page) {
  auto it = std::find(pages_.begin(), pages_.end(), page);
  if (it == pages_.end()) return;
  const size_t at = it - pages_.begin();
  pages_.erase(it);
  page->pageControl_ = nullptr;
  // The page now at the removed index becomes active, or the last: removing active B from A, B, C
  // activates C, removing active C activates B.
  if (active_ == page) active_ = pages_.empty() ? nullptr : pages_[std::min(at, pages_.size() - 1)];
  TabsChanged();
  Realign();
}

int TPageControl::ActivePageIndex() const {
  auto it = std::find(pages_.begin(), pages_.end(), active_);
  // -1 when no page is active.
  return it == pages_.end() ? -1 : static_cast<int>(it - pages_.begin());
}

void TPageControl::SetActivePageIndex(int i) {
  if (i >= 0 && i < PageCount()) SetActivePage(pages_[i]);
}

void TPageControl::SetActivePage(TTabSheet* page) {
  // A page of another control is refused; null is allowed and leaves no page active.
  if (page == active_ || (page && page->pageControl_ != this)) return;
  TTabSheet* old = active_;
  active_ = page;
  // Visibility and tabs are updated before the handlers, so OnHide of the old page and then OnShow
  // of the new one see the new page shown.
  Realign();
  TabsChanged();
  if (old && old->OnHide) old->OnHide(old);
  if (page && page->OnShow) page->OnShow(page);
}

void TPageControl::AlignControls() {
  TCustomTabControl::AlignControls();
  for (TTabSheet* p : pages_) {
    // Every page fills the client area; only the active one is visible.
    p->SetBounds(0, 0, ClientWidth(), ClientHeight());
    p->SetVisible(p == active_);
  }
}

// ---- TStatusBar ----

void TStatusPanel::SetText(const AnsiString& t) {
  // Unchanged text skips the repaint.
  if (t == text_) return;
  text_ = t;
  bar_->Invalidate();
}

void TStatusPanel::SetWidth(int w) {
  width_ = std::max(0, w);
  bar_->Invalidate();
}

void TStatusPanel::SetAlignment(TAlignment a) {
  alignment_ = a;
  bar_->Invalidate();
}

int TStatusPanel::Index() const {
  const auto& v = bar_->panels_.panels_;
  // Linear search by identity; -1 when the panel is not in its bar.
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].get() == this) return static_cast<int>(i);
  return -1;
}

TStatusPanel* TStatusPanels::Add() {
  // The bar's list owns each panel; the returned pointer lives until Clear.
  panels_.push_back(std::unique_ptr<TStatusPanel>(new TStatusPanel(bar_)));
  bar_->Invalidate();
  return panels_.back().get();
}

void TStatusPanels::Clear() {
  // Pointers returned by Add are no longer valid after this.
  panels_.clear();
  bar_->Invalidate();
}

TStatusBar::TStatusBar(TComponent* owner) : TCustomControl(owner) {
  // At least 19 pixels high, more when the font needs it.
  SetBounds(0, 0, 200, std::max(19, TextHeightOf(*Font()) + 8));
  SetAlign(alBottom);
}

TStatusBar::~TStatusBar() = default;

void TStatusBar::FontChanged() {
  TCustomControl::FontChanged();
  SetHeight(std::max(19, TextHeightOf(*Font()) + 8));
}

TRect TStatusBar::PanelRect(int index) {
  // A panel's left edge is the sum of the widths before it.
  int x = 0;
  for (int i = 0; i < index && i < panels_.Count(); ++i) x += panels_.Items(i)->Width();
  if (index < 0 || index >= panels_.Count()) return TRect{};
  const bool last = index == panels_.Count() - 1;
  // The last panel runs to the bar's right edge; others stop 2 pixels short: widths 100 and 50 on
  // a 300-wide bar give 0 to 98 and 100 to 300.
  const int right = last ? Width() : x + panels_.Items(index)->Width() - 2;
  // std::max keeps the right edge from passing the left when a panel is narrower than 2.
  return Rect(x, 2, std::max(x, right), Height());
}

namespace {

// Marks a widget that already has its PanelTips filter, so it is installed once.
constexpr const char* kPanelTips = "cwPanelTips";

// A shortened panel shows its whole text as a tool tip while the pointer rests on it.
class PanelTips : public QObject {
 public:
  PanelTips(QObject* parent, TStatusBar* bar) : QObject(parent), bar_(bar) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    // Other events go to the base class; a tool tip event is always consumed.
    if (e->type() != QEvent::ToolTip) return QObject::eventFilter(watched, e);
    auto* help = static_cast<QHelpEvent*>(e);
    AnsiString hint;
    for (int i = 0; i < bar_->Panels()->Count(); ++i)
      if (bar_->PanelRect(i).Contains(help->pos().x(), help->pos().y())) hint = bar_->PanelHint(i);
    if (hint.empty())
      QToolTip::hideText();
    else
      QToolTip::showText(help->globalPos(), ToQ(hint), static_cast<QWidget*>(watched));
    return true;
  }

 private:
  TStatusBar* bar_;
};

}  // namespace

void TStatusBar::Paint() {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  for (int i = 0; i < panels_.Count(); ++i) {
    TRect r = PanelRect(i);
    // Panels with an empty rectangle are skipped.
    if (r.Empty()) continue;
    c->DrawEdge(r, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    const TStatusPanel* p = panels_.Items(i);
    TRect text = r;
    InflateRect(text, -2, 0);
    unsigned format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    if (p->Alignment() == taCenter) format |= DT_CENTER;
    if (p->Alignment() == taRightJustify) format |= DT_RIGHT;
    // A clear brush draws the text without filling its background; the solid brush is restored
    // afterwards.
    c->Brush()->SetStyle(bsClear);
    c->DrawText(ShownText(i), text, format);
    c->Brush()->SetStyle(bsSolid);
  }
  // The filter is installed at the first paint, when widget_ exists.
  if (widget_ && !widget_->property(kPanelTips).toBool()) {
    widget_->installEventFilter(new PanelTips(widget_, this));
    widget_->setProperty(kPanelTips, true);
  }
}

AnsiString TStatusBar::ShownText(int index) {
  const TStatusPanel* p = panels_.Items(index);
  TRect r = PanelRect(index);
  // The text gets 3 pixels of room on each side, one more than the painted text rectangle.
  InflateRect(r, -3, 0);
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  // A path loses its start, so that the file's name stays in sight.
  return FitText(c, p->Text(), r.Width(), p->Text().find('/') != AnsiString::npos);
}

AnsiString TStatusBar::PanelHint(int index) {
  const AnsiString& text = panels_.Items(index)->Text();
  // Empty when the text fits whole, so only shortened panels get a tool tip.
  return ShownText(index) == text ? AnsiString() : text;
}

// ---- TToolButton ----

TToolButton::TToolButton(TComponent* owner) : TControl(owner) { SetBounds(0, 0, 23, 22); }

namespace {

// Null when the button's parent is not a tool bar.
TToolBar* BarOf(const TControl* c) { return dynamic_cast<TToolBar*>(c->Parent()); }

// The bar the keyboard is going through as a menu bar, and its hot button; every bar, to find a
// window's menu bar by.
TToolBar* g_keyBar = nullptr;
// The button drawn as hot while the keyboard is on a menu bar; null otherwise.
TToolButton* g_hot = nullptr;
// Every live tool bar, searched by MenuBarOf.
std::vector<TToolBar*> g_bars;

}  // namespace

TToolButton::~TToolButton() {
  // A hot button that goes ends keyboard menu mode, so g_hot does not point to a freed button.
  if (g_hot == this) TToolBar::EndMenuKeys();
  SetAction(nullptr);
}

void TToolButton::SetAction(TAction* a) {
  if (a == action_) return;
  // Leaves the old action's clients first; a null action only detaches.
  if (action_) action_->RemoveClient(this);
  action_ = a;
  if (!a) return;
  a->AddClient(this);
  ActionChanged();
}

void TToolButton::ActionChanged() {
  if (!action_) return;
  SetCaption(action_->Caption());
  SetEnabled(action_->Enabled());
  SetVisible(action_->Visible());
  Hint = action_->Hint;
}

void TToolButton::SetMenuItem(TMenuItem* item) {
  menuItem_ = item;
  // The menu item's caption is copied at this call.
  if (item) SetCaption(item->Caption());
}

void TToolButton::SetStyle(TToolButtonStyle s) {
  style_ = s;
  // A separator's width differs from a button's, so the bar lays out again.
  if (TToolBar* bar = BarOf(this)) bar->Realign();
  UpdateWidget();
}

void TToolButton::CaptionChanged() {
  if (TToolBar* bar = BarOf(this)) bar->Realign();
}

void TToolButton::Click() {
  // Separators and disabled buttons ignore clicks; OnClick takes precedence over the action.
  if (style_ == tbsSeparator || !Enabled()) return;
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->Execute();
  // A menu item is handled as well: one with children drops down, a leaf is clicked.
  if (menuItem_) {
    if (menuItem_->Count() > 0)
      DropDown();
    else
      menuItem_->Click();
  }
}

void TToolButton::DropDown() {
  TMenuEnd how;
  // The chosen item is clicked after the menu has closed.
  if (TMenuItem* chosen = RunDropDown(&how, false)) chosen->Click();
}

TMenuItem* TToolButton::RunDropDown(TMenuEnd* how, bool barKeys) {
  // Below the button's bottom-left corner; the button is held down while its menu is open.
  QPoint at(0, Height());
  // The button may go while its menu is open.
  const QPointer<QToolButton> shown = static_cast<QToolButton*>(widget_);
  if (shown) {
    at = shown->mapToGlobal(at);
    shown->setDown(true);
  }
  TMenuItem* chosen = RunSubmenu(menuItem_, at.x(), at.y(), how, barKeys);
  if (shown) shown->setDown(false);
  return chosen;
}

QWidget* TToolButton::CreateWidget(QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // NoFocus keeps a click from taking the focus away from the control being edited.
  b->setFocusPolicy(Qt::NoFocus);
  QObject::connect(b, &QToolButton::clicked, [this] { Click(); });
  return b;
}

void TToolButton::SyncWidget() {
  TControl::SyncWidget();
  auto* b = static_cast<QToolButton*>(widget_);
  const TToolBar* bar = BarOf(this);
  // The hot button of a menu bar in keyboard use stands out raised.
  b->setAutoRaise(bar ? bar->Flat() && g_hot != this : false);
  // A separator shows no text, is disabled, and is auto-raised so it draws no frame.
  b->setText(style_ == tbsSeparator ? QString() : StripAccelerators(ToQ(Caption())));
  b->setEnabled(Enabled() && style_ != tbsSeparator);
  b->setToolTip(ShowHint ? ToQ(Hint) : QString());
  if (style_ == tbsSeparator) b->setAutoRaise(true);
}

// ---- TToolBar ----

namespace {

// The buttons of a bar that the keyboard goes through as a menu bar's: shown, enabled, with a menu.
std::vector<TToolButton*> MenuButtons(const TToolBar* bar) {
  // Buttons pushed into the overflow sit past the bar's end, so the keyboard skips them.
  const auto& hidden = bar->OverflowButtons();
  std::vector<TToolButton*> menus;
  for (int i = 0; i < bar->ButtonCount(); ++i) {
    TToolButton* b = bar->Buttons(i);
    if (b->MenuItem() && b->Visible() && b->Enabled() && b->Style() != tbsSeparator &&
        std::find(hidden.begin(), hidden.end(), b) == hidden.end())
      menus.push_back(b);
  }
  return menus;
}

}  // namespace

// Watches the keys and presses of every window for the ways into a menu bar and, while the
// keyboard is on one, takes the keys that move through it.
class MenuKeysFilter : public QObject {
 public:
  static void MakeHot(TToolButton* b) {
    TToolButton* was = g_hot;
    g_hot = b;
    // Both the old and the new hot button re-sync, so only the new one stands out.
    if (was) was->UpdateWidget();
    if (b) b->UpdateWidget();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    switch (e->type()) {
      case QEvent::KeyPress: {
        if (QApplication::activePopupWidget()) return false;  // a dropped menu has the keys
        auto* k = static_cast<QKeyEvent*>(e);
        // While a bar has the keyboard, every key goes to OnBar and is consumed.
        if (g_keyBar) {
          OnBar(k);
          return true;
        }
        const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
        if (k->key() == Qt::Key_Alt) {
          // Alt alone arms a start on release; the Alt press may carry the Alt modifier or none.
          if (!k->isAutoRepeat()) altAlone_ = mods == Qt::AltModifier || mods == Qt::NoModifier;
          return false;
        }
        // Any other key disarms it, so a key combination with Alt does not start menu mode.
        altAlone_ = false;
        return k->key() == Qt::Key_F10 && mods == Qt::NoModifier && Start(watched);
      }
      case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        // The releases matching keys OnBar took are consumed too.
        if (g_keyBar && !QApplication::activePopupWidget()) return true;
        if (k->key() != Qt::Key_Alt || k->isAutoRepeat() || !altAlone_) return false;
        altAlone_ = false;
        return Start(watched);
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::WindowDeactivate:
      case QEvent::ApplicationDeactivate:
        altAlone_ = false;
        // A click or a window or application losing activation ends keyboard menu mode unless a
        // menu is dropped.
        if (g_keyBar && !QApplication::activePopupWidget()) TToolBar::EndMenuKeys();
        return false;
      default: return false;
    }
  }

 private:
  static bool Start(QObject* watched) {
    auto* w = qobject_cast<QWidget*>(watched);
    // The menu bar of the watched widget's window; false lets the key go on when the window has
    // none.
    TToolBar* bar = w ? TToolBar::MenuBarOf(w->window()) : nullptr;
    if (!bar) return false;
    bar->StartMenuKeys();
    return true;
  }
  static void OnBar(QKeyEvent* k) {
    switch (k->key()) {
      case Qt::Key_Left: g_keyBar->MoveHotMenuButton(-1); return;
      case Qt::Key_Right: g_keyBar->MoveHotMenuButton(1); return;
      case Qt::Key_Down:
      case Qt::Key_Up:
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space: g_keyBar->DropHotMenu(); return;
      case Qt::Key_Shift:
      case Qt::Key_Control: return;
      default: TToolBar::EndMenuKeys();  // Esc, F10, Alt and any key the bar has no use for
    }
  }
  bool altAlone_ = false;
};

TToolBar::TToolBar(TComponent* owner) : TWinControl(owner) {
  SetBounds(0, 0, 150, 29);
  SetAlign(alTop);
  // Registering the bar makes it findable by MenuBarOf; the destructor removes it.
  g_bars.push_back(this);
  InstallApplicationFilter<MenuKeysFilter>();
}

TToolBar::~TToolBar() {
  // A bar that goes while the keyboard is on it ends the mode first, so g_keyBar does not dangle.
  if (g_keyBar == this) EndMenuKeys();
  std::erase(g_bars, this);
}

TToolButton* TToolBar::HotMenuButton() { return g_hot; }

TToolBar* TToolBar::MenuBarOf(QWidget* window) {
  for (TToolBar* bar : g_bars)
    if (bar->widget_ && bar->widget_->window() == window && bar->widget_->isVisible() && !MenuButtons(bar).empty())
      return bar;
  return nullptr;
}

void TToolBar::StartMenuKeys() {
  // Ends any keyboard menu mode first, so one bar at most has it; the first menu button becomes
  // hot.
  EndMenuKeys();
  const std::vector<TToolButton*> menus = MenuButtons(this);
  if (menus.empty()) return;
  g_keyBar = this;
  MenuKeysFilter::MakeHot(menus.front());
}

void TToolBar::EndMenuKeys() {
  g_keyBar = nullptr;
  MenuKeysFilter::MakeHot(nullptr);
}

void TToolBar::MoveHotMenuButton(int step) {
  const std::vector<TToolButton*> menus = MenuButtons(this);
  if (menus.empty()) return EndMenuKeys();
  const auto at = std::find(menus.begin(), menus.end(), g_hot);
  const int n = static_cast<int>(menus.size());
  // A hot button no longer among the menu buttons counts as index 0.
  const int from = at == menus.end() ? 0 : static_cast<int>(at - menus.begin());
  // Wraps both ways: with 4 buttons, from 0 a step of -1 gives ((-1 % 4) + 4) % 4 = 3.
  MenuKeysFilter::MakeHot(menus[static_cast<size_t>(((from + step) % n + n) % n)]);
}

void TToolBar::DropHotMenu() {
  // Loops so that closing a menu with Left or Right opens the neighbouring button's menu at once.
  while (g_keyBar == this && g_hot) {
    TToolButton* b = g_hot;
    TMenuItem* item = b->MenuItem();
    if (item->Count() == 0) {
      // A button without a submenu ends the mode before its click, so its handler runs with normal
      // keyboard.
      EndMenuKeys();
      b->Click();
      return;
    }
    TMenuEnd how;
    TMenuItem* chosen = b->RunDropDown(&how, true);
    if (g_hot != b) return;  // the button went, or the keys left the bar, while the menu was open
    if (how == TMenuEnd::left || how == TMenuEnd::right) {
      // Makes the neighbour hot; the loop then drops its menu.
      MoveHotMenuButton(how == TMenuEnd::left ? -1 : 1);
      continue;
    }
    if (how == TMenuEnd::escaped) return;  // back on the button
    // Keyboard mode ends before the chosen item runs.
    EndMenuKeys();
    if (chosen) chosen->Click();
    return;
  }
}

int TToolBar::ButtonCount() const {
  int n = 0;
  // Only tool button children count; other controls on the bar are skipped.
  for (int i = 0; i < ControlCount(); ++i) n += dynamic_cast<TToolButton*>(Controls(i)) != nullptr;
  return n;
}

TToolButton* TToolBar::Buttons(int i) const {
  for (int k = 0; k < ControlCount(); ++k)
    if (auto* b = dynamic_cast<TToolButton*>(Controls(k)); b && i-- == 0) return b;
  return nullptr;
}

void TToolBar::SetButtonWidth(int w) {
  // Clamped to at least 1.
  buttonWidth_ = std::max(1, w);
  Realign();
}

void TToolBar::SetButtonHeight(int h) {
  buttonHeight_ = std::max(1, h);
  Realign();
}

void TToolBar::SetShowCaptions(bool v) {
  showCaptions_ = v;
  Realign();
}

void TToolBar::SetFlat(bool v) {
  flat_ = v;
  // Buttons re-sync to pick up the flat look.
  for (int i = 0; i < ButtonCount(); ++i) Buttons(i)->UpdateWidget();
}

void TToolBar::SetAutoSize(bool v) {
  autoSize_ = v;
  Realign();
}

int TToolBar::ButtonExtent(const TToolButton* b) const {
  if (b->Style() == tbsSeparator) return 8;
  // With captions an auto-sized button is 14 pixels wider than its text; otherwise buttonWidth_
  // applies.
  if (showCaptions_ && b->AutoSize) return TextWidthOf(*Font(), b->Caption()) + 14;
  return buttonWidth_;
}

void TToolBar::AlignControls() {
  TWinControl::AlignControls();
  std::vector<TToolButton*> shown;
  int total = 0;
  for (int i = 0; i < ControlCount(); ++i) {
    auto* b = dynamic_cast<TToolButton*>(Controls(i));
    if (!b || !b->Visible()) continue;
    shown.push_back(b);
    total += ButtonExtent(b);
  }
  // What does not fit goes past the end and into the chevron's menu (a separator alone is not
  // worth offering).
  const bool overflows = Width() > 0 && total > Width();
  // When anything overflows, the chevron's width is kept free at the right.
  const int room = overflows ? Width() - kChevronWidth : Width();
  overflow_.clear();
  int x = 0;
  for (TToolButton* b : shown) {
    const int w = ButtonExtent(b);
    // Once a button overflows, all later ones do too, so the bar keeps its order and shows no gap.
    if (overflows && (x + w > room || !overflow_.empty())) {
      if (b->Style() != tbsSeparator) overflow_.push_back(b);
      // Overflowed buttons are placed past the bar's right edge, out of sight.
      b->SetBounds(Width() + x, 0, w, buttonHeight_);
    } else {
      b->SetBounds(x, 0, w, buttonHeight_);
    }
    x += w;
  }
  if (autoSize_) SetHeight(buttonHeight_);
  if (chevron_) {
    chevron_->setGeometry(Width() - kChevronWidth, 0, kChevronWidth, buttonHeight_);
    // The chevron shows only when some button overflowed.
    chevron_->setVisible(!overflow_.empty());
    chevron_->raise();
  }
}

void TToolBar::ShowOverflowMenu() {
  TMenuItem items(nullptr);
  std::vector<TMenuItem*> made;
  // The menu opens under the chevron, in screen coordinates.
  const TPoint at = ClientToScreen({Width() - kChevronWidth, Height()});
  for (TToolButton* b : overflow_) {
    auto* item = new TMenuItem(nullptr);
    made.push_back(item);
    item->SetCaption(b->Caption());
    item->Enabled = b->Enabled();
    // A menu's button drops its menu down under the chevron, where the user is looking.
    item->OnClick = [b, at](TObject*) {
      if (b->MenuItem() && b->MenuItem()->Count() > 0)
        PopupSubmenu(b->MenuItem(), at.x, at.y);
      else
        b->Click();
    };
    items.Add(item);
  }
  PopupSubmenu(&items, at.x, at.y);
  // Each temporary item is removed from the local root before deletion, so the root keeps no
  // pointer to it.
  for (TMenuItem* item : made) {
    items.Remove(item);
    delete item;
  }
}

QWidget* TToolBar::CreateWidget(QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* chevron = new QToolButton(w);
  chevron->setText(QStringLiteral("\u00BB"));
  chevron->setAutoRaise(true);
  chevron->setFocusPolicy(Qt::NoFocus);
  // Hidden until AlignControls finds an overflow; chevron_ lets it place the chevron.
  chevron->hide();
  QObject::connect(chevron, &QToolButton::clicked, [this] { ShowOverflowMenu(); });
  chevron_ = chevron;
  return w;
}

void TToolBar::SyncWidget() {
  TWinControl::SyncWidget();
  QPalette pal = widget_->palette();
  pal.setColor(QPalette::Window, ToQColor(Color()));
  widget_->setPalette(pal);
  // Fills the background with the bar's Color.
  widget_->setAutoFillBackground(true);
}

// ---- TCoolBar ----

namespace {
constexpr int kGripper = 12;  // the band's gripper, left of its control
constexpr int kBandPad = 2;   // above and below a band's control
}  // namespace

void TCoolBand::SetControl(TWinControl* c) {
  control_ = c;
  // A control belonging to another parent is moved onto the bar, where LayOut looks for it among
  // the children.
  if (auto* bands = dynamic_cast<TCoolBands*>(Collection()); bands && c && c->Parent() != bands->bar_)
    c->SetParent(bands->bar_);
  // Changed(false) reaches TCoolBands::Update, which realigns the bar unless an update is pending.
  Changed(false);
}

void TCoolBand::SetVisible(bool v) {
  visible_ = v;
  Changed(false);
}

void TCoolBand::SetBreak(bool v) {
  break_ = v;
  Changed(false);
}

void TCoolBand::SetWidth(int w) {
  width_ = std::max(0, w);
  Changed(false);
}

void TCoolBand::SetMinWidth(int w) {
  minWidth_ = std::max(0, w);
  Changed(false);
}

TPersistent* TCoolBands::GetOwner() const { return bar_; }

// Any change, whichever item, lays the whole bar out again.
void TCoolBands::Update(TCollectionItem*) { bar_->Realign(); }

TCoolBar::TCoolBar(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 150, 75);
  SetAlign(alTop);
}

TCoolBar::~TCoolBar() = default;

bool TCoolBar::Holds(const TControl* c) const {
  // Direct children only.
  for (int k = 0; k < ControlCount(); ++k)
    if (Controls(k) == c) return true;
  return false;
}

std::vector<TRect> TCoolBar::LayOut(int* height) {
  // A band's control that was freed is no longer among the children: the band forgets it.
  for (int i = 0; i < bands_.Count(); ++i)
    if (bands_.Items(i)->control_ && !Holds(bands_.Items(i)->control_)) bands_.Items(i)->control_ = nullptr;
  // Hidden bands keep an empty rectangle, so the result is indexed like the bands.
  std::vector<TRect> rects(bands_.Count());
  // Rows of visible bands: a band with Break begins a new row (the first always does).
  std::vector<std::vector<int>> rows;
  for (int i = 0; i < bands_.Count(); ++i) {
    const TCoolBand* b = bands_.Items(i);
    if (!b->visible_) continue;
    // A band with Break, or the first visible band, opens a new row.
    if (rows.empty() || b->break_) rows.emplace_back();
    rows.back().push_back(i);
  }
  int y = 0;
  for (const auto& row : rows) {
    int h = 0;
    for (int i : row) {
      const TWinControl* c = bands_.Items(i)->control_;
      // A row is as high as its tallest control plus padding; a band without one counts as 22
      // high, making 26.
      h = std::max(h, (c ? c->Height() : 22) + 2 * kBandPad);
    }
    int x = 0;
    for (size_t k = 0; k < row.size(); ++k) {
      const TCoolBand* b = bands_.Items(row[k]);
      int w = std::max(b->width_, b->minWidth_);
      // The last band of a row stretches to the bar's right edge: widths 100 and 50 on a 300-wide
      // bar give 0 to 100 and 100 to 300.
      if (k + 1 == row.size()) w = std::max(w, Width() - x);
      rects[row[k]] = Rect(x, y, x + w, y + h);
      x += w;
    }
    y += h;
  }
  if (height) *height = y;
  return rects;
}

TRect TCoolBar::BandRect(int index) {
  if (index < 0 || index >= bands_.Count()) return TRect{};
  return LayOut(nullptr)[index];
}

void TCoolBar::AlignControls() {
  TCustomControl::AlignControls();
  int height = 0;
  const std::vector<TRect> rects = LayOut(&height);
  for (int i = 0; i < bands_.Count(); ++i) {
    TCoolBand* b = bands_.Items(i);
    TWinControl* c = b->control_;
    if (!c) continue;
    const TRect& r = rects[i];
    if (b->visible_)
      c->SetBounds(r.Left + kGripper, r.Top + kBandPad, std::max(0, r.Width() - kGripper - 2), c->Height());
    // Hidden bands hide their controls.
    c->SetVisible(b->visible_);
  }
  // AutoSize takes the total height of the rows, unless there are none.
  if (AutoSize && height > 0) SetHeight(height);
  Invalidate();
}

void TCoolBar::Paint() {
  TCanvas* c = Canvas();
  const std::vector<TRect> rects = LayOut(nullptr);
  for (int i = 0; i < bands_.Count(); ++i) {
    if (!bands_.Items(i)->visible_) continue;
    TRect r = rects[i];
    c->DrawEdge(r, EDGE_ETCHED, BF_RECT);
    // The gripper: two raised lines down the band's left side.
    for (int k = 0; k < 2; ++k) {
      // Each line is 3 pixels wide, 3 pixels apart, inset 3 from the band's top and bottom.
      TRect g = Rect(r.Left + 3 + 3 * k, r.Top + 3, r.Left + 6 + 3 * k, r.Bottom - 3);
      c->DrawEdge(g, BDR_RAISEDINNER, BF_LEFT | BF_RIGHT);
    }
  }
}
