// The Tab key as the window system delivers it: through the tree and the grid to the next control.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/ComCtrls.h"
#include "platform/Grids.h"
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

}  // namespace

TEST(TabKey, MovesOnFromTheTreeAndTheGridUnlessTheGridTakesTabs) {
  TForm form{Application};
  form.SetBounds(0, 0, 500, 300);
  auto* tree = new TTreeView(&form);
  tree->SetParent(&form);
  tree->SetBounds(0, 0, 150, 300);
  tree->Items()->Add(nullptr, "a");
  auto* grid = new TStringGrid(&form);
  grid->SetParent(&form);
  grid->SetBounds(160, 0, 300, 300);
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
