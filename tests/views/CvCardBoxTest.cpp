/*
 * Exercises the card box on a 600x500 form, building fields through a helper that sets caption,
 * line break and text width. The tests cover flow layout, snapping to an 8-pixel grid, auto-sized
 * memos, the mouse wheel, grid controls on fields, tab order, clearing and leaving design mode.
 * Each test arranges fields and then checks the positions or members that result.
 */
#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "tests/support/TestSupport.h"
#include "views/CvCardBox.h"
#include "views/StringGridEx.h"

namespace {

struct CardBox : ::testing::Test {
  TForm form{Application};
  TCvCardBox* box;
  CardBox() {
    form.SetBounds(0, 0, 600, 500);
    box = new TCvCardBox(&form);
    box->SetParent(&form);
    box->SetBounds(0, 0, 600, 500);
  }
  // Adds a field, converting the UTF-8 caption to Shift JIS. newLine says whether it starts a new
  // row of the flow; width defaults to 80.
  TCvCardColumn* Field(const char* caption, bool newLine, int width = 80) {
    TCvCardColumn* c = box->Columns()->Add();
    c->SetCaption(Utf8ToSjis(caption));
    c->SetNewLine(newLine);
    c->SetTextWidth(width);
    return c;
  }
};

// With snapping off, the first field stands at (10,10). A field on the same line follows 6 pixels
// after the previous one, and a new line starts at left 10.
TEST_F(CardBox, FlowLayoutStartsANewLineBelowThePreviousField) {
  box->SnapToGrid = false;
  TCvCardColumn* a = Field("氏名", true);
  a->SetAutoSize(false);
  a->Memo()->SetMemoHeight(60);  // the tall first field
  TCvCardColumn* b = Field("年齢", false);
  TCvCardColumn* c = Field("住所", true);
  for (TCvCardColumn* f : {b, c}) {
    f->SetAutoSize(false);
    f->Memo()->SetMemoHeight(20);
  }
  box->DoArrangeItem(nullptr);
  EXPECT_EQ(a->Left(), 10);
  EXPECT_EQ(a->Top(), 10);
  EXPECT_EQ(b->Left(), a->Left() + a->Width() + 6);
  EXPECT_EQ(b->Top(), 10);
  EXPECT_EQ(c->Left(), 10);
  // Below the field just before it, not below the taller first one.
  EXPECT_EQ(c->Top(), b->Top() + b->Height() + 2);
  EXPECT_LT(c->Top(), a->Top() + a->Height());
  // Heading and memo: the memo right after its heading; a single border lowers the heading by 3.
  EXPECT_EQ(a->Memo()->Left(), a->Left() + a->Label()->Width() + a->Gap());
  // With a single border the heading sits 3 pixels below the memo's top; with no border the two
  // tops match.
  EXPECT_EQ(a->Label()->Top(), a->Memo()->Top() + 3);
  a->Memo()->SetBorderStyle(bsNone);
  a->UpdatePositions();
  EXPECT_EQ(a->Label()->Top(), a->Memo()->Top());
}

TEST_F(CardBox, SnapMovesTheMemoToTheEightPixelGrid) {
  TCvCardColumn* a = Field("氏名", true);
  // Asked for (10,13), the memo's top snaps to 16 and its left to a multiple of 8. The field's
  // left follows from the memo and stays in [10,18).
  a->SetPosition(10, 13);
  EXPECT_EQ(a->Memo()->Left() % 8, 0);
  EXPECT_EQ(a->Memo()->Top(), 16);
  EXPECT_EQ(a->Top(), 16);
  EXPECT_EQ(a->Left(), a->Label()->Left());
  EXPECT_GE(a->Left(), 10);
  EXPECT_LT(a->Left(), 18);
  box->SnapToGrid = false;
  a->SetPosition(10, 13);
  EXPECT_EQ(a->Left(), 10);
  EXPECT_EQ(a->Top(), 13);
}

TEST_F(CardBox, AutoSizedMemoFollowsItsLinesAndTheWheelFallsBackToHorizontal) {
  TCvCardColumn* a = Field("備考", true);
  a->SetText("");
  const int one = a->Memo()->Height();
  // Three lines make the memo more than twice its one-line height.
  a->SetText("1\r\n2\r\n3");
  EXPECT_GT(a->Memo()->Height(), 2 * one);
  // No vertical range: the wheel scrolls across.
  box->SnapToGrid = false;
  a->SetAutoSize(false);
  a->Memo()->SetMemoHeight(20);
  a->SetTextWidth(2000);
  a->SetPosition(10, 10);
  ASSERT_EQ(box->VertScrollBar()->Position(), 0);
  // The field is only 20 high but 2000 wide, so there is nothing to scroll down: a wheel delta of
  // -40 moves the horizontal bar to 40.
  box->TurnWheel(0, -40, 10, 10);
  EXPECT_EQ(box->VertScrollBar()->Position(), 0);
  EXPECT_EQ(box->HorzScrollBar()->Position(), 40);
}

// The summary card gives a field its grid control with no grid control there before: the field
// keeps the new control's size and nothing else is freed.
TEST_F(CardBox, GridControlOnAFieldWithoutOne) {
  TCvCardColumn* a = Field("明細", true);
  // Barcode mode creates the barcode label. Setting a grid control then drops both the memo and
  // that label.
  a->SetBarcodeMode(true);
  ASSERT_NE(a->BcLabel(), nullptr);
  auto* grid = new TStringGridEx(box);
  grid->SetBounds(0, 0, 300, 120);
  a->SetGridControl(grid);
  EXPECT_EQ(a->GetGridControl(), grid);
  EXPECT_EQ(grid->Width(), 300);
  EXPECT_EQ(grid->Height(), 120);
  EXPECT_EQ(a->Memo(), nullptr);
  EXPECT_EQ(a->BcLabel(), nullptr);
  // A second control takes the first one's size.
  auto* next = new TStringGridEx(box);
  next->SetBounds(0, 0, 50, 50);
  a->SetGridControl(next);
  EXPECT_EQ(next->Width(), 300);
  EXPECT_EQ(a->Width(), 300);
  // Passing null keeps the grid control already there.
  a->SetGridControl(nullptr);
  EXPECT_EQ(a->GetGridControl(), next);
}

TEST_F(CardBox, AGridFieldHasNoMemoToEditOrToTabTo) {
  TCvCardColumn* a = Field("氏名", true);
  TCvCardColumn* grid = Field("明細", true);
  TCvCardColumn* b = Field("住所", false);
  grid->SetGridControl(new TStringGridEx(box));
  // On a grid field these setters have no effect: CanEdit stays true, WordWrap false, alignment
  // left.
  grid->SetCanEdit(false);
  grid->SetWordWrap(true);
  grid->SetAlignment(taCenter);
  EXPECT_TRUE(grid->CanEdit());
  EXPECT_FALSE(grid->WordWrap());
  EXPECT_EQ(grid->Alignment(), taLeftJustify);

  a->SetPosition(200, 8);
  b->SetPosition(16, 8);
  // Both fields are at top 8, so b at left 16 comes before a at left 200.
  box->ResetTabOrder();
  EXPECT_EQ(b->Memo()->TabOrder(), 0) << "top, then left; the grid field left out";
  EXPECT_EQ(a->Memo()->TabOrder(), 1);
}

TEST_F(CardBox, ClearFreesFieldsFreeFramesAndBarcodes) {
  TCvCardColumn* a = Field("番号", true);
  a->SetText("123");
  // The barcode caption follows the text without line breaks: "4\r\n5" shows as "45".
  a->SetBarcodeMode(true);
  EXPECT_EQ(a->BcLabel()->Caption(), "123");
  a->SetText("4\r\n5");
  EXPECT_EQ(a->BcLabel()->Caption(), "45");
  auto* frame = new TCvCardMemo(&form);
  frame->SetParent(box);
  // The frame is owned by the form, yet Clear still leaves the box with no controls.
  box->Clear();
  EXPECT_EQ(box->Columns()->Count(), 0);
  EXPECT_EQ(box->ControlCount(), 0);
}

TEST_F(CardBox, LeavingDesignPlacesFieldsFromTheirMemos) {
  TCvCardColumn* a = Field("氏名", true);
  a->SetPosition(16, 16);
  box->SetEditting(true);
  ASSERT_NE(box->DesignBox(), nullptr);
  // The memo is moved 13 and 21 pixels in design mode. Leaving design snaps it to the grid and
  // places the field from it: field left equals memo left minus gap minus heading width.
  a->Memo()->SetMemoLeft(a->Memo()->Left() + 13);
  a->Memo()->SetMemoTop(a->Memo()->Top() + 21);
  box->SetEditting(false);
  EXPECT_EQ(box->DesignBox(), nullptr);
  EXPECT_EQ(a->Memo()->Left() % 8, 0);
  EXPECT_EQ(a->Memo()->Top() % 8, 0);
  EXPECT_EQ(a->Left(), a->Memo()->Left() - a->Gap() - a->Label()->Width());
  EXPECT_EQ(a->Top(), a->Memo()->Top());
}

}  // namespace
