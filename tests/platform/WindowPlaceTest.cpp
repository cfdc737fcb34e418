#include <gtest/gtest.h>

#include "platform/ComCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/StdCtrls.h"
#include "tests/support/TestSupport.h"

namespace {

void Settle() {
  for (int i = 0; i < 5; ++i) Application->ProcessMessages();
}

struct ShownForm : ::testing::Test {
  TForm form{Application};
  void SetUp() override {
    form.SetBounds(100, 80, 400, 300);
    form.Show();
    Settle();
  }
  void TearDown() override { form.Hide(); }
};

}  // namespace

TEST_F(ShownForm, TheFormFollowsTheWindowAndAnUnrelatedPropertyNeverMovesIt) {
  ASSERT_EQ(WindowRect(form), Rect(100, 80, 500, 380));
  PlaceWindowAsUser(form, Rect(250, 190, 650, 490));
  EXPECT_EQ(form.Left(), 250);
  EXPECT_EQ(form.Top(), 190);

  form.SetCaption("renamed");
  form.SetColor(clBtnFace);
  form.Font()->SetPixelSize(14);
  Settle();
  EXPECT_EQ(WindowRect(form), Rect(250, 190, 650, 490));
  EXPECT_EQ(form.Left(), 250);

  // Resized by the user partly off the screen: the size follows and the place stays.
  // (The window system may keep a sliver of the frame on the screen; the form takes its word.)
  PlaceWindowAsUser(form, Rect(-40, 190, 480, 530));
  const TRect placed = WindowRect(form);
  ASSERT_LT(placed.Left, 0);
  EXPECT_EQ(form.Left(), placed.Left);
  EXPECT_EQ(form.Width(), 520);
  EXPECT_EQ(form.Height(), 340);
  form.SetCaption("renamed again");
  Settle();
  EXPECT_EQ(WindowRect(form), placed);
  EXPECT_EQ(form.Left(), placed.Left);

  // The program still places its window when it means to.
  form.SetBounds(30, 20, 300, 200);
  Settle();
  EXPECT_EQ(WindowRect(form), Rect(30, 20, 330, 220));
}

TEST_F(ShownForm, APopupOpensAtThePointerWhereverTheWindowStands) {
  auto* tabs = new TTabControl(&form);
  tabs->SetParent(&form);
  tabs->Tabs()->Add("one");
  tabs->Tabs()->Add("two");
  tabs->SetBounds(10, 30, 300, 200);
  auto* box = new TPaintBox(&form);
  box->SetParent(tabs);
  box->SetBounds(5, 5, 200, 100);
  TPopupMenu menu(&form);
  menu.Items()->Add(new TMenuItem(&form));
  box->SetPopupMenu(&menu);
  Settle();

  for (TRect place : {Rect(100, 80, 500, 380), Rect(520, 260, 920, 560), Rect(-30, 10, 370, 310)}) {
    SCOPED_TRACE(place.Left);
    PlaceWindowAsUser(form, place);
    box->PressMouse(mbRight, ssRight, 40, 12);
    box->ReleaseMouse(mbRight, 0, 40, 12);
    // Where the window system itself shows the pressed pixel (the tab strip included).
    const TPoint pointer = PixelOnScreen(*box, {40, 12});
    EXPECT_EQ(menu.PopupPoint(), pointer);
    EXPECT_GT(pointer.y, place.Top + 30 + 5 + 12);  // below the strip, not on it
    EXPECT_EQ(box->ScreenToClient(menu.PopupPoint()), (TPoint{40, 12}));
    // A drop point found from the screen lands on the control under it.
    const TPoint onForm = form.ScreenToClient(menu.PopupPoint());
    EXPECT_EQ(form.ControlAtPos(onForm.x, onForm.y), box);
  }
}

TEST_F(ShownForm, AControlTurnedOffAndOnAgainGetsItsFocusBack) {
  auto* first = new TEdit(&form);
  first->SetParent(&form);
  first->SetBounds(10, 10, 100, 24);
  auto* second = new TEdit(&form);
  second->SetParent(&form);
  second->SetBounds(10, 40, 100, 24);
  Settle();
  first->SetFocus();
  ASSERT_TRUE(HasWindowFocus(*first));
  // What a long piece of work does to the control the user was typing into.
  first->SetEnabled(false);
  Settle();
  first->SetEnabled(true);
  Settle();
  EXPECT_EQ(form.ActiveControl(), first);
  EXPECT_TRUE(HasWindowFocus(*first));
  EXPECT_FALSE(HasWindowFocus(*second));
  // Focus asked for again goes to the window even when the form thinks the control has it.
  second->SetFocus();
  first->SetFocus();
  EXPECT_TRUE(HasWindowFocus(*first));
}
