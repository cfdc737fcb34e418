// Keys as the window system delivers them: Tab through the tree and the grid to the next control,
// and the keys of every control seen by a form that previews them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "platform/ComCtrls.h"
#include "platform/ExtCtrls.h"
#include "platform/Grids.h"
#include "platform/Memo.h"
#include "platform/StdCtrls.h"
#include "tests/support/TestSupport.h"

namespace {

void Type(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QKeyEvent release(QEvent::KeyRelease, key, mods);
  QApplication::sendEvent(focus, &press);
  QApplication::sendEvent(focus, &release);
}

// A control of form on parent, at the given bounds.
template <class T>
T* Put(TForm& form, TWinControl* parent, int left, int top, int width, int height) {
  auto* c = new T(&form);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

}  // namespace

TEST(TabKey, MovesOnFromTheTreeAndTheGridUnlessTheGridTakesTabs) {
  TForm form{Application};
  form.SetBounds(0, 0, 500, 300);
  auto* tree = Put<TTreeView>(form, &form, 0, 0, 150, 300);
  tree->Items()->Add(nullptr, "a");
  auto* grid = Put<TStringGrid>(form, &form, 160, 0, 300, 300);
  form.Show();
  tree->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(tree->Focused());

  Type(Qt::Key_Tab);
  EXPECT_TRUE(grid->Focused());
  Type(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_TRUE(tree->Focused());
  Type(Qt::Key_Tab);
  ASSERT_TRUE(grid->Focused());
  Type(Qt::Key_Tab);
  EXPECT_TRUE(tree->Focused());

  // A grid that moves between its cells with Tab keeps the focus.
  grid->SetOptions(grid->Options() | goTabs);
  grid->SetFocus();
  const int col = grid->Col();
  Type(Qt::Key_Tab);
  EXPECT_TRUE(grid->Focused());
  EXPECT_EQ(grid->Col(), col + 1);
  form.Hide();
}

// A control placed on a panel after later controls of the window were made takes its Tab place
// after the panel's controls placed before it, not after every control of the window; so does a
// control moved there from another parent.
TEST(TabKey, AControlPlacedLaterFollowsThoseOfItsParentPlacedBefore) {
  TForm form{Application};
  form.SetBounds(0, 0, 400, 300);
  auto* panel = Put<TPanel>(form, &form, 0, 0, 400, 200);
  auto* first = new TEdit(&form);
  first->SetParent(panel);
  auto* button = Put<TButton>(form, &form, 0, 220, 75, 25);
  auto* late = new TEdit(&form);
  late->SetParent(panel);
  late->SetTop(40);
  auto* moved = Put<TEdit>(form, &form, 100, 220, 80, 24);
  moved->SetParent(panel);
  form.Show();
  first->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(HasWindowFocus(*first));
  for (TWinControl* next : std::initializer_list<TWinControl*>{late, moved, button, first}) {
    Type(Qt::Key_Tab);
    EXPECT_TRUE(HasWindowFocus(*next)) << next->TabOrder();
  }
  form.Hide();
}

// A form that previews keys sees every key once, whatever control has the focus: one that hands
// its keys to its events (an edit, a memo, a scroll box), one that does not (a check box), or a
// key that a control's widget leaves alone on its way to the window.
TEST(KeyPreview, TheFormSeesTheKeysOfEveryControlOnce) {
  TForm form{Application};
  form.SetBounds(0, 0, 500, 300);
  form.KeyPreview = true;
  int downs = 0, presses = 0;
  form.OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { downs += key == VK_NEXT; };
  form.OnKeyPress = [&](TObject*, char& key) { presses += key == 'a'; };
  auto place = [&](TWinControl* c, int top) {
    c->SetParent(&form);
    c->SetBounds(10, top, 200, 40);
    return c;
  };
  auto* edit = place(new TEdit(&form), 0);
  auto* memo = place(new TMemo(&form), 50);
  auto* box = place(new TScrollBox(&form), 100);
  auto* check = place(new TCheckBox(&form), 150);
  form.Show();
  for (TWinControl* c : {edit, memo, box, check}) {
    downs = presses = 0;
    c->SetFocus();
    QApplication::processEvents();
    ASSERT_TRUE(HasWindowFocus(*c));
    Type(Qt::Key_PageDown);
    EXPECT_EQ(downs, 1) << c->ClassName();
    QWidget* focus = QApplication::focusWidget();
    QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    QApplication::sendEvent(focus, &a);
    EXPECT_EQ(presses, 1) << c->ClassName();
  }
  // A key the form swallows goes no further.
  form.OnKeyDown = [&](TObject*, uint16_t& key, TShiftState) { key = 0; };
  memo->SetFocus();
  QApplication::processEvents();
  QWidget* focus = QApplication::focusWidget();
  QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(focus, &a);
  EXPECT_EQ(memo->Text(), "");
  form.Hide();
}

// What the user types into an edit that the program gave the focus to, before the window was
// shown (a dialog's first field) or after, replaces its text; so does typing after Tab. A click
// keeps the caret where it fell.
TEST(EditFocus, TheTextIsSelectedWhenEnteredByTheProgramOrTabNotByAClick) {
  TForm form{Application};
  form.SetBounds(0, 0, 300, 120);
  auto* first = Put<TEdit>(form, &form, 10, 10, 200, 24);
  first->SetText("名前無し");
  auto* second = Put<TEdit>(form, &form, 10, 50, 200, 24);
  second->SetText("old");
  first->SetFocus();
  form.Show();
  QApplication::setActiveWindow(form.Widget());
  QApplication::processEvents();
  KeyAsUser('X');
  EXPECT_EQ(first->Text(), "x");

  KeyAsUser(VK_TAB);
  KeyAsUser('Y');
  EXPECT_EQ(second->Text(), "y");

  second->SetText("old");
  first->SetFocus();
  second->SetFocus();
  QApplication::processEvents();
  KeyAsUser('Z');
  EXPECT_EQ(second->Text(), "z");

  first->SetText("ab");
  QWidget* w = first->Widget();
  const QPoint at(w->width() - 5, w->height() / 2);
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  w->setFocus(Qt::MouseFocusReason);
  QApplication::sendEvent(w, &press);
  QApplication::sendEvent(w, &release);
  QApplication::processEvents();
  KeyAsUser('C');
  EXPECT_EQ(first->Text(), "abc");
  form.Hide();
}

// Tab or a click out of a scroll box that holds the keys itself (a diagram drawn on it): the
// control the focus goes to hears that it was entered, and how (a click chooses for itself what a
// control would choose on its own), and the box that it was left; each once.
TEST(TabKey, LeavingAScrollBoxEntersTheNextControl) {
  TForm form{Application};
  form.SetBounds(0, 0, 300, 300);
  auto* box = Put<TScrollBox>(form, &form, 0, 0, 200, 100);
  auto* edit = Put<TEdit>(form, &form, 10, 120, 100, 24);
  auto* other = Put<TScrollBox>(form, &form, 0, 160, 200, 100);
  std::vector<std::string> heard;
  edit->OnEnter = [&](TObject*) { heard.push_back(FocusGivenByMouse() ? "edit by mouse" : "edit"); };
  other->OnEnter = [&](TObject*) { heard.push_back(FocusGivenByMouse() ? "other by mouse" : "other"); };
  box->OnExit = [&](TObject*) { heard.push_back("box left"); };
  form.Show();
  box->SetFocus();
  QApplication::processEvents();
  ASSERT_TRUE(HasWindowFocus(*box));
  heard.clear();
  Type(Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_TRUE(edit->Focused());
  EXPECT_EQ(heard, (std::vector<std::string>{"box left", "edit"}));
  box->SetFocus();
  QApplication::processEvents();
  heard.clear();
  other->Widget()->setFocus(Qt::MouseFocusReason);  // as a press on it gives it
  QApplication::processEvents();
  EXPECT_TRUE(other->Focused());
  EXPECT_EQ(heard, (std::vector<std::string>{"box left", "other by mouse"}));
  form.Hide();
}
