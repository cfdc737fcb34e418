/*
 * Tests the program's own message box and error report by catching each modal form through
 * ModalHandlerScope, recording its layout and then pressing a button, closing the form or typing a
 * key. The layout checks pin the design size of 313 by 95, buttons 75 wide and 16 apart centred as
 * a group, and growth for long or multi-line texts. The ReportError tests cover the ErrorQuiet
 * flag, the quiet scope kept per thread and a long text.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/CvMessageUnit.h"
#include "foundation/LogForm.h"
#include "tests/support/TestSupport.h"

namespace {

// What the caught box showed for one button: its caption, modal result and position.
struct ButtonSeen {
  AnsiString caption;
  int result, left, top, width;
};

struct BoxSeen {
  AnsiString title, text;
  int clientWidth = 0, clientHeight = 0, bevelWidth = 0, labelLeft = 0, labelWidth = 0;
  std::vector<ButtonSeen> buttons;
};

// Copies what the box shows while it is open; a form of any other class fails the test and yields
// an empty record.
BoxSeen Look(TForm* f) {
  auto* d = dynamic_cast<TCvMessageDlg*>(f);
  EXPECT_NE(d, nullptr);
  BoxSeen s;
  if (!d) return s;
  s.title = d->Caption();
  s.text = d->Label1->Caption();
  s.clientWidth = d->ClientWidth();
  s.clientHeight = d->ClientHeight();
  s.bevelWidth = d->Bevel1->Width();
  s.labelLeft = d->Label1->Left();
  s.labelWidth = d->Label1->Width();
  for (int i = 0; d->ButtonList && i < d->ButtonList->Count(); ++i) {
    auto* b = static_cast<TButton*>(d->ButtonList->Objects(i));
    s.buttons.push_back({b->Caption(), b->ModalResult, b->Left(), b->Top(), b->Width()});
  }
  return s;
}

}  // namespace

// firstLeft comes from centring the buttons in 313: two buttons span 75 + 16 + 75 = 166, so the
// first starts at (313 - 166) / 2 = 73.
TEST(MessageBox, EveryButtonSetInOrderCentredAsAGroup) {
  struct Case {
    int set;
    std::vector<std::pair<const char*, int>> buttons;
    int firstLeft;
  } cases[] = {
      {0, {{"ＯＫ", 1}}, 119},
      {1, {{"ＯＫ", 1}, {"キャンセル", 2}}, 73},
      {2, {{"中止", 3}, {"再試行", 4}, {"無視", 5}}, 28},
      {3, {{"はい(&Y)", 6}, {"いいえ(&N)", 7}, {"キャンセル(&C)", 2}}, 28},
      {4, {{"はい(&Y)", 6}, {"いいえ(&N)", 7}}, 73},
      {5, {{"再試行", 4}, {"キャンセル", 2}}, 73},
  };
  for (const Case& c : cases) {
    for (size_t press = 0; press < c.buttons.size(); ++press) {
      BoxSeen seen;
      ModalHandlerScope scope([&](TForm* f) {
        seen = Look(f);
        PressButton(f, Utf8ToSjis(c.buttons[press].first));
      });
      const int result = CvMessageBox(SJ("短い"), SJ("確認"), c.set, nullptr);
      EXPECT_EQ(result, c.buttons[press].second) << "set " << c.set << " button " << press;
      EXPECT_EQ(seen.title, SJ("確認"));
      EXPECT_EQ(seen.clientWidth, 313);  // a short text keeps the design width
      EXPECT_EQ(seen.bevelWidth, 297);
      EXPECT_EQ(seen.labelLeft, (313 - seen.labelWidth) / 2);
      ASSERT_EQ(seen.buttons.size(), c.buttons.size()) << "set " << c.set;
      int left = c.firstLeft;
      for (size_t i = 0; i < c.buttons.size(); ++i) {
        EXPECT_EQ(seen.buttons[i].caption, Utf8ToSjis(c.buttons[i].first));
        EXPECT_EQ(seen.buttons[i].result, c.buttons[i].second);
        EXPECT_EQ(seen.buttons[i].width, 75);
        EXPECT_EQ(seen.buttons[i].left, left) << "set " << c.set << " button " << i;
        // Each button sits 10 pixels above the bottom of the 95-high client area, taking 25 for
        // its height.
        EXPECT_EQ(seen.buttons[i].top, 95 - 10 - 25);
        left += 75 + 16;
      }
    }
  }
}

TEST(MessageBox, LongTextWidensTheBoxAndTheBevel) {
  const AnsiString text = SJ("とても長いメッセージの本文がここに入ります。ボックスは広がらなければなりません。");
  BoxSeen seen;
  ModalHandlerScope scope([&](TForm* f) {
    seen = Look(f);
    PressButton(f, SJ("ＯＫ"));
  });
  EXPECT_EQ(CvMessageBox(text, SJ("エラー"), 0, nullptr), mrOk);
  // The label must be wider than the 313 - 72 the design leaves for it, or the box would not grow.
  ASSERT_GT(seen.labelWidth, 313 - 32 - 40);
  // The grown width puts 32 pixels before the label and 48 after it, and the bevel stays 16
  // narrower than the client area.
  EXPECT_EQ(seen.clientWidth, 32 + seen.labelWidth + 48);
  EXPECT_EQ(seen.bevelWidth, seen.clientWidth - 16);
  EXPECT_EQ(seen.labelLeft, (seen.clientWidth - seen.labelWidth) / 2);
  ASSERT_EQ(seen.buttons.size(), 1u);
  EXPECT_EQ(seen.buttons[0].left, (seen.clientWidth - 75) / 2);
  EXPECT_EQ(seen.text, text);
}

// A text of several lines: the frame holds every line and the button stands below the last; a
// text of one line keeps the designed height.
TEST(MessageBox, TextOfSeveralLinesHeightensTheBox) {
  for (const int lines : {1, 4}) {
    AnsiString text = SJ("読込成功 998 件、エラー 2 件");
    for (int i = 1; i < lines; ++i) text += "\n" + SJ("エラー: 閉じていない行（1 件: 40 行目）");
    int bevelBottom = 0, labelBottom = 0, buttonTop = 0, clientHeight = 0;
    ModalHandlerScope scope([&](TForm* f) {
      auto* d = static_cast<TCvMessageDlg*>(f);
      bevelBottom = d->Bevel1->Top() + d->Bevel1->Height();
      labelBottom = d->Label1->Top() + d->Label1->Height();
      buttonTop = static_cast<TButton*>(d->ButtonList->Objects(0))->Top();
      clientHeight = d->ClientHeight();
      PressButton(f, SJ("ＯＫ"));
    });
    EXPECT_EQ(CvMessageBox(text, SJ("読込成功"), 0, nullptr), mrOk);
    // Only the one-line text is held to the design height; four lines only need the label inside
    // the bevel and the button below it.
    if (lines == 1) EXPECT_EQ(clientHeight, 95);
    EXPECT_LE(labelBottom, bevelBottom) << lines;
    EXPECT_GT(buttonTop, bevelBottom) << lines;
  }
}

// Closing by the title bar answers mrCancel for every set tried; set 9 has no buttons and keeps
// the design width.
TEST(MessageBox, TitleBarCloseAnswersCancel) {
  for (int set : {0, 3, 4, 9}) {  // 9: no buttons at all, the title bar is the only way out
    BoxSeen seen;
    ModalHandlerScope scope([&](TForm* f) {
      seen = Look(f);
      f->Close();
    });
    EXPECT_EQ(CvMessageBox("x", "t", set, nullptr), mrCancel) << set;
    if (set == 9) {
      EXPECT_TRUE(seen.buttons.empty());
      EXPECT_EQ(seen.clientWidth, 313);
    }
  }
}

// The box is centred over its owner's bounds: (600 - 313) / 2 = 143 right of 100 and (400 - 95) /
// 2 = 152 below 50.
TEST(MessageBox, CentredOverItsOwner) {
  TForm owner(Application);
  owner.SetBounds(100, 50, 600, 400);
  owner.Show();
  int left = -1, top = -1;
  ModalHandlerScope scope([&](TForm* f) {
    left = f->Left();
    top = f->Top();
    f->Close();
  });
  CvMessageBox("x", "t", 0, &owner);
  EXPECT_EQ(left, 100 + (600 - 313) / 2);
  EXPECT_EQ(top, 50 + (400 - 95) / 2);
  owner.Hide();
}

TEST(ReportError, ShowsTheErrorBoxUnlessQuiet) {
  int boxes = 0;
  AnsiString title, text;
  ModalHandlerScope scope([&](TForm* f) {
    ++boxes;
    auto* d = dynamic_cast<TCvMessageDlg*>(f);
    title = d->Caption();
    text = d->Label1->Caption();
    PressButton(f, SJ("ＯＫ"));
  });
  // ReportError returns the length of the formatted text, seven for "file 42", and shows it in a
  // box titled with the error caption.
  EXPECT_EQ(ReportError("%s %d", "file", 42), 7);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(title, SJ("エラー"));
  EXPECT_EQ(text, "file 42");

  ErrorQuiet = true;
  // With ErrorQuiet set, the report still returns the length but no box appears.
  EXPECT_EQ(ReportError("quiet %d", 1), 7);
  ErrorQuiet = false;
  EXPECT_EQ(boxes, 1);
}

// A quiet step keeps its own thread's errors from the box, and no other thread's: two steps that
// overlap on two threads leave nothing quiet behind them, whatever order they end in.
TEST(ReportError, AQuietStepBelongsToItsThread) {
  int boxes = 0;
  ModalHandlerScope scope([&](TForm* f) {
    ++boxes;
    PressButton(f, SJ("ＯＫ"));
  });
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;
  // await blocks until the shared stage reaches s, and reach sets it and wakes the waiters;
  // together they make the two threads' quiet scopes overlap.
  auto await = [&](int s) {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return stage >= s; });
  };
  auto reach = [&](int s) {
    std::lock_guard<std::mutex> lock(m);
    stage = s;
    cv.notify_all();
  };
  bool heardThere = true;
  std::thread other([&] {
    ErrorQuietScope quiet;
    heardThere = ReportErrorHeard();
    reach(1);
    await(2);  // ends after this thread's step began and before it ends
  });
  // This thread's quiet scope opens only after the other thread's has begun, and the other one
  // ends, at the join, while this one is still open.
  await(1);
  {
    ErrorQuietScope quiet;
    EXPECT_FALSE(ReportErrorHeard());
    ReportError("%s", "quiet here");
    reach(2);
    other.join();
  }
  // The other thread could not hear while quiet, and once both scopes are gone this thread hears
  // again; the quiet report showed no box.
  EXPECT_FALSE(heardThere);
  EXPECT_TRUE(ReportErrorHeard());
  EXPECT_EQ(boxes, 0);
  ReportError("%s", "told");
  EXPECT_EQ(boxes, 1);
  // The other thread's quiet step, while it runs, leaves this thread's errors told.
  stage = 0;
  std::thread again([&] {
    ErrorQuietScope quiet;
    reach(1);
    await(2);
  });
  await(1);
  EXPECT_TRUE(ReportErrorHeard());
  ReportError("%s", "told too");
  EXPECT_EQ(boxes, 2);
  reach(2);
  again.join();
}

TEST(ReportError, LongTextIsNotCut) {
  const std::string big(5000, 'e');
  ErrorQuiet = true;
  // ErrorQuiet keeps the box away, so the return value alone shows all 5000 characters were
  // formatted.
  EXPECT_EQ(ReportError("%s", big.c_str()), 5000);
  ErrorQuiet = false;
}

// The questions answer to the letters of their buttons, typed without Alt as the window system
// delivers them while a button has the focus; a letter no button carries does nothing.
TEST(MessageBox, QuestionsAnswerToTheirLetters) {
  const struct {
    int set;
    uint16_t key;
    TShiftState shift;
    int result;
  } cases[] = {
      {3, 'Y', 0, mrYes}, {3, 'N', 0, mrNo}, {3, 'C', 0, mrCancel}, {4, 'N', ssShift, mrNo},
      {4, 'C', 0, mrNone}, {1, 'O', 0, mrNone},
  };
  for (const auto& c : cases) {
    int answered = -1;
    ModalHandlerScope scope([&](TForm* f) {
      // Pending messages are handled first so that the box is fully shown before the key is typed.
      for (int i = 0; i < 5; ++i) Application->ProcessMessages();
      KeyAsUser(c.key, c.shift);
      answered = f->ModalResult();
      // mrNone means the key answered nothing; the handler then cancels so that the box still
      // closes.
      if (answered == mrNone) f->SetModalResult(mrCancel);
    });
    CvMessageBox(SJ("保存しますか？"), SJ("保存の確認"), c.set, nullptr);
    EXPECT_EQ(answered, c.result) << c.set << " " << char(c.key);
  }
}
