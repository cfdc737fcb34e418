// A memo's text as an edit control keeps it: only CR LF (or a bare LF) breaks a line, and what
// the program set comes back byte for byte, also after the user typed into the shown box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "platform/Memo.h"
#include "tests/support/TestSupport.h"

namespace {

TEST(MemoText, KeepsItsBytesAndTheUserTypesAfterThem) {
  TForm form(Application);
  form.SetBounds(0, 0, 300, 200);
  auto* memo = new TMemo(&form);
  memo->SetParent(&form);
  memo->SetBounds(0, 0, 280, 180);
  form.Show();
  struct Case {
    const char* text;
    int lines;
  } cases[] = {
      {"a\rb", 1},         // a CR alone is no line break
      {"a\r\r\nb", 2},     // nor is the one before a CR LF
      {"a\r\nb\r\nc", 3},
      {"end\r\n", 1},      // the break at the end stays
      {"\r\n", 1},
      {"", 0},
  };
  for (const Case& c : cases) {
    memo->SetText(c.text);
    EXPECT_EQ(Show(memo->Text()), Show(c.text));
    EXPECT_EQ(memo->Lines()->Count(), c.lines) << Show(c.text);
    // "X" typed at the end of the shown text.
    memo->SetFocus();
    for (int i = 0; i < 5; ++i) Application->ProcessMessages();
    memo->SetSelStart(static_cast<int>(memo->Text().size()));
    QWidget* to = form.Widget()->focusWidget();
    ASSERT_NE(to, nullptr);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "X");
    QApplication::sendEvent(to, &press);
    EXPECT_EQ(Show(memo->Text()), Show(std::string(c.text) + "X"));
    EXPECT_TRUE(memo->Modified());
  }
  form.Hide();
}

}  // namespace
