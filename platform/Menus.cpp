/*
 * Keeps a tree of menu items in which each item knows its parent and frees the children in its
 * list, and shows parts of that tree as Qt menus. Each time a menu opens, FillMenu builds a new
 * QMenu from the items' current state, and RunSubmenu runs it modally. The chosen item is only
 * recorded while the menu is open, and its Click runs after exec returns. For a menu dropped from
 * a menu bar by the keyboard, MenuSteps reports <- and -> through a TMenuEnd.
 */
#include "platform/Menus.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>

#include "platform/Forms.h"
#include "platform/QtBridge.h"

// ---- TMenuItem ----

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner) {}

// The order matters: releasing the action first stops it from calling back into this item, leaving
// the parent removes the pointer from its list, and then Clear deletes every child.
TMenuItem::~TMenuItem() {
  SetAction(nullptr);
  if (parent_) parent_->Remove(this);
  Clear();
}

// Binding the same action again returns early, so AddClient is never called twice for one item;
// after binding, ActionChanged copies the action's state at once.
void TMenuItem::SetAction(TAction* a) {
  if (a == action_) return;
  if (action_) action_->RemoveClient(this);
  action_ = a;
  if (action_) {
    action_->AddClient(this);
    ActionChanged();
  }
}

// Overwrites the caption, states and short cut with the action's values; anything set on the item
// directly before is lost.
void TMenuItem::ActionChanged() {
  if (!action_) return;
  caption_ = action_->Caption();
  Enabled = action_->Enabled();
  Checked = action_->Checked();
  Visible = action_->Visible();
  ShortCut = action_->ShortCut();
}

void TMenuItem::ActionFreed() { SetAction(nullptr); }

int TMenuItem::MenuIndex() const { return parent_ ? parent_->IndexOf(this) : -1; }

int TMenuItem::IndexOf(const TMenuItem* item) const {
  auto it = std::find(items_.begin(), items_.end(), item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// An item that already sits in a submenu, this one included, is taken out first, so it is in one
// list only; the index is clamped, so Insert(99, x) on three items appends at 3.
void TMenuItem::Insert(int index, TMenuItem* item) {
  if (!item || item == this) return;
  if (item->parent_) item->parent_->Remove(item);
  items_.insert(items_.begin() + std::clamp(index, 0, Count()), item);
  item->parent_ = this;
}

void TMenuItem::Remove(TMenuItem* item) {
  const int i = IndexOf(item);
  if (i >= 0) Delete(i);
}

// items_.at throws std::out_of_range on a bad index before anything changes; the item is not
// freed.
void TMenuItem::Delete(int index) {
  TMenuItem* item = items_.at(index);
  items_.erase(items_.begin() + index);
  item->parent_ = nullptr;
}

void TMenuItem::Clear() {
  while (!items_.empty()) delete items_.back();  // each leaves the list as it goes
}

// A disabled item ignores the click, radio handling included. Every radio sibling of the same
// GroupIndex, this item among them, is unchecked before this one is checked. OnClick, when set,
// replaces running the action.
void TMenuItem::Click() {
  if (!Enabled) return;
  if (RadioItem) {
    if (parent_)
      for (TMenuItem* sibling : parent_->items_)
        if (sibling->RadioItem && sibling->GroupIndex == GroupIndex) sibling->Checked = false;
    Checked = true;
  }
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->Execute();
}

// ---- TPopupMenu ----

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner), items_(nullptr) {}

namespace {

// The Qt menu of an item's submenu. The chosen item is reported, not run, so that it runs after
// the menu has closed.
void FillMenu(QMenu* menu, TMenuItem* parent, TMenuItem*& chosen) {
  // Hidden items are skipped entirely. An item with children becomes a submenu, filled recursively
  // with the same chosen reference, and its short cut text is not shown.
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible) continue;
    if (item->IsLine()) {
      menu->addSeparator();
      continue;
    }
    QString caption = ToQ(item->Caption());
    if (item->ShortCut && item->Count() == 0) caption += QLatin1Char('\t') + ToQ(ShortCutToText(item->ShortCut));
    if (item->Count() > 0) {
      QMenu* sub = menu->addMenu(caption);
      sub->setEnabled(item->Enabled);
      FillMenu(sub, item, chosen);
      continue;
    }
    QAction* a = menu->addAction(caption);
    a->setEnabled(item->Enabled);
    // Radio items are always checkable, so an unchecked radio item still shows the check mark's
    // space.
    a->setCheckable(item->Checked || item->RadioItem);
    a->setChecked(item->Checked);
    if (item->Default) {
      QFont bold = a->font();
      bold.setBold(true);
      a->setFont(bold);
    }
    // chosen is RunSubmenu's local, captured by reference; triggered fires inside menu.exec, while
    // that local still exists.
    QObject::connect(a, &QAction::triggered, [item, &chosen] { chosen = item; });
  }
}

}  // namespace

// The point is stored before OnPopup, so the handler can read PopupPoint() and change the items
// before the menu is built.
void TPopupMenu::Popup(int x, int y) {
  popupPoint_ = {x, y};
  if (OnPopup) OnPopup(this);
  PopupSubmenu(&items_, x, y);
}

void PopupSubmenu(TMenuItem* parent, int x, int y) {
  TMenuEnd how;
  if (TMenuItem* chosen = RunSubmenu(parent, x, y, &how)) chosen->Click();
}

namespace {

// <- and -> in a menu of the menu bar where the menu itself has no use for them.
class MenuSteps : public QObject {
 public:
  explicit MenuSteps(TMenuEnd* how) : how_(how) {}

 protected:
  // Esc only records escaped and is passed on, so QMenu still closes itself. -> on an enabled
  // entry with a submenu is passed on so Qt opens it. Every other <- or -> is consumed: the
  // direction is recorded and the menu closes.
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* menu = static_cast<QMenu*>(watched);
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Escape) *how_ = TMenuEnd::escaped;
    if (key != Qt::Key_Left && key != Qt::Key_Right) return false;
    const QAction* active = menu->activeAction();
    if (key == Qt::Key_Right && active && active->menu() && active->isEnabled()) return false;  // opens it
    *how_ = key == Qt::Key_Left ? TMenuEnd::left : TMenuEnd::right;
    menu->close();
    return true;
  }

 private:
  TMenuEnd* how_;
};

}  // namespace

TMenuItem* RunSubmenu(TMenuItem* parent, int x, int y, TMenuEnd* how, bool barKeys) {
  *how = TMenuEnd::closed;
  // Without a GUI application or under tests, nothing shows and the result is null with how set to
  // closed.
  if (!HaveGuiApplication() || (Application && Application->TestMode)) return nullptr;
  QMenu menu;
  TMenuItem* chosen = nullptr;
  FillMenu(&menu, parent, chosen);
  // If every item is hidden, nothing opens.
  if (menu.isEmpty()) return nullptr;
  MenuSteps steps(how);
  if (barKeys) {
    menu.installEventFilter(&steps);
    // A zero-delay timer runs once exec's event loop has started, so the first enabled entry that
    // is not a separator is activated in the menu as shown.
    QTimer::singleShot(0, &menu, [&menu] {
      for (QAction* a : menu.actions())
        if (a->isEnabled() && !a->isSeparator()) return menu.setActiveAction(a);
    });
  }
  menu.exec(QPoint(x, y));
  // A chosen item always ends as closed, whatever key was recorded before.
  if (chosen) *how = TMenuEnd::closed;
  return chosen;
}

// ---- TMainMenu ----

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner), items_(nullptr) {}
