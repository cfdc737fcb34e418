#include <gtest/gtest.h>

#include <vector>

#include "platform/Grids.h"
#include "tests/support/TestSupport.h"

namespace {

struct Big : ::testing::Test {
  TForm form{Application};
  TStringGrid* grid = nullptr;
  Big() {
    grid = new TStringGrid(&form);
    grid->SetParent(&form);
    // With no border, the client area is the full 300 × 200, which the cell counts in the first
    // test depend on.
    grid->SetBorderStyle(bsNone);
    grid->SetBounds(0, 0, 300, 200);
    grid->SetDefaultRowHeight(20);
    grid->SetColCount(10);
    grid->SetRowCount(1000000);
  }
};

}  // namespace

TEST_F(Big, PaintsOnlyTheCellsInView) {
  int cells = 0, lastRow = 0;
  // Each painted cell adds one to the count, and the highest row painted is kept, so the test can
  // check that painting stopped at the edge of the view.
  grid->OnDrawCell = [&](TObject*, int, int row, TRect, TGridDrawState) {
    ++cells;
    lastRow = std::max(lastRow, row);
  };
  grid->PaintToImage();
  // Rows take 20 plus 1 pixel and columns 64 plus 1: 200 / 21 + 1 = 10 rows and 300 / 65 + 1 = 5
  // columns, so at most 50 cells can be in view.
  const int rowsInView = 200 / 21 + 1, colsInView = 300 / 65 + 1;
  EXPECT_LE(cells, rowsInView * colsInView);
  // On the first screen, only rows 0 to 9 may be painted.
  EXPECT_LT(lastRow, rowsInView);

  cells = 0;
  grid->SetTopRow(500000);
  grid->PaintToImage();
  // Scrolled to row 500000, painting still covers only the view, not the rows above it.
  EXPECT_LE(cells, rowsInView * colsInView);
  grid->PressKey(VK_END, ssCtrl);
  EXPECT_EQ(grid->Row(), 999999);
  EXPECT_EQ(grid->Col(), 9);
  // Ctrl+End puts the last row at the bottom of the view, so the top row plus the rows in view is
  // exactly the row count.
  EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount(), 1000000);
  const TRect last = grid->CellRect(9, 999999);
  EXPECT_FALSE(last.Empty());
  EXPECT_LE(last.Bottom, grid->ClientHeight());
  // Row 10 is far above the view after the jump, so its rectangle is empty.
  EXPECT_TRUE(grid->CellRect(9, 10).Empty());
}

TEST_F(Big, FewerRowsFillTheViewFromTheLastRowUp) {
  grid->PressKey(VK_END, ssCtrl);
  ASSERT_GT(grid->TopRow(), 1000);
  // A short table after a long one: every row of it in view, none below the fixed row hidden.
  grid->SetRowCount(5);
  // With 5 rows, the view goes back to top row 1, so no data row stays hidden behind a large top
  // row.
  EXPECT_EQ(grid->TopRow(), 1);
  grid->SetRowCount(100);
  grid->PressKey(VK_END, ssCtrl);
  const int top = grid->TopRow();
  grid->SetRowCount(50);
  EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount(), 50);
  // Cutting 100 rows to 50 moves the top row up, so the view again ends on the last row instead of
  // showing empty space.
  EXPECT_LT(grid->TopRow(), top);
}

TEST_F(Big, KeysMoveTheCurrentCellAndTheViewFollows) {
  grid->SetRowCount(100);
  grid->PressKey(VK_DOWN, 0);
  grid->PressKey(VK_RIGHT, 0);
  // The current cell starts at (1, 1), the first data cell, so one step down and one right gives
  // (2, 2).
  EXPECT_EQ(grid->Row(), 2);
  EXPECT_EQ(grid->Col(), 2);
  grid->PressKey(VK_DOWN, ssShift);
  grid->PressKey(VK_RIGHT, ssShift);
  // Shift with the arrow keys extends the selection from the anchor at (2, 2) to (3, 3).
  EXPECT_EQ(grid->Selection(), (TGridRect{2, 2, 3, 3}));
  grid->PressKey(VK_NEXT, 0);
  // PageDown without Shift collapses the selection to one row and scrolls the view.
  EXPECT_EQ(grid->Selection().Top, grid->Selection().Bottom);
  EXPECT_GT(grid->TopRow(), 1);
  grid->PressKey(VK_HOME, ssCtrl);
  EXPECT_EQ(grid->Row(), 1);
  EXPECT_EQ(grid->TopRow(), 1);
  EXPECT_EQ(grid->LeftCol(), 1);
  grid->PressKey(VK_UP, 0);  // stays on the first data row
  EXPECT_EQ(grid->Row(), 1);

  bool refuse = true;
  // The handler refuses row 2 only while refuse is true: the first Down is cancelled and the row
  // stays 1; the second Down is allowed.
  grid->OnSelectCell = [&](TObject*, int, int row, bool& can) { can = !(refuse && row == 2); };
  grid->PressKey(VK_DOWN, 0);
  EXPECT_EQ(grid->Row(), 1);
  refuse = false;
  grid->PressKey(VK_DOWN, 0);
  EXPECT_EQ(grid->Row(), 2);
}

TEST_F(Big, MousePicksCellsAndSizesColumns) {
  grid->SetOptions(grid->Options() | goColSizing);
  const TRect r = grid->CellRect(3, 4);
  // A point just inside a cell's rectangle maps back to that cell's column and row.
  EXPECT_EQ(grid->MouseCoord(r.Left + 1, r.Top + 1), (TGridCoord{3, 4}));
  grid->PressMouse(mbLeft, ssLeft, r.Left + 1, r.Top + 1);
  grid->ReleaseMouse(mbLeft, 0, r.Left + 1, r.Top + 1);
  EXPECT_EQ(grid->Col(), 3);
  EXPECT_EQ(grid->Row(), 4);

  // The release handler still sees the sizing it ends, so that it can keep the width.
  std::vector<TGridState> seenOnRelease;
  grid->OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int, int) { seenOnRelease.push_back(grid->GridState()); };
  const TRect head = grid->CellRect(2, 0);
  // With goColSizing, pressing on the right edge of column 2's header cell starts sizing instead
  // of selecting a cell.
  grid->PressMouse(mbLeft, ssLeft, head.Right, 5);
  EXPECT_EQ(grid->GridState(), TGridState::ColSizing);
  grid->MoveMouse(ssLeft, head.Right + 30, 5);
  grid->ReleaseMouse(mbLeft, 0, head.Right + 30, 5);
  // The width is the default 64 plus the 30 pixels dragged.
  EXPECT_EQ(grid->ColWidths(2), 64 + 30);
  EXPECT_EQ(grid->GridState(), TGridState::Normal);
  // OnMouseUp ran once and saw ColSizing, so the state returns to Normal only after the handler.
  EXPECT_EQ(seenOnRelease, std::vector<TGridState>{TGridState::ColSizing});
}

TEST_F(Big, EditorStoresOnEnterAndEscapeBringsTheTextBack) {
  grid->SetOptions(grid->Options() | goEditing);
  grid->SetCells(1, 1, SJ("表示"));
  grid->PressKey(VK_F2, 0);
  // F2 opens the editor on the current cell (1, 1), holding that cell's text.
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  EXPECT_EQ(editor->Text(), SJ("表示"));
  editor->SetSelStart(static_cast<int>(editor->Text().size()));
  editor->TypeChar('\x83');  // "ソ", whose second byte is a backslash, in two parts
  editor->TypeChar('\x5C');
  // The backspace removes both bytes typed before it as one character; the text then ends with "!"
  // with no byte left over.
  editor->TypeChar('\b');
  editor->TypeChar('!');
  EXPECT_EQ(editor->Text(), SJ("表示!"));
  editor->TypeChar('\r');
  // Enter closes the editor and writes its text into the cell.
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), SJ("表示!"));

  grid->TypeChar('x');  // typing opens the editor with the key in place of the text
  // The editor from before is reused, with the typed key replacing the cell's text.
  EXPECT_EQ(editor->Text(), "x");
  editor->TypeChar(27);
  EXPECT_FALSE(grid->EditorMode());
  // Escape closes the editor and leaves the cell's stored text unchanged.
  EXPECT_EQ(grid->Cells(1, 1), SJ("表示!"));

  std::vector<AnsiString> stored;
  grid->OnSetEditText = [&](TObject*, int, int, const AnsiString& v) { stored.push_back(v); };
  grid->TypeChar('y');
  editor->PressKey(VK_RIGHT, 0);  // at the end of the text: on to the next cell, storing it
  EXPECT_EQ(grid->Col(), 2);
  // The move right stored "y" once through OnSetEditText.
  EXPECT_EQ(stored, std::vector<AnsiString>{"y"});
}
