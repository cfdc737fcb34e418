/*
 * Drives a TStringGridEx on a real form with simulated presses, moves, keys, wheel turns and
 * typing, then checks what it produced: row marks, current row and column, cell text, and what it
 * paints onto a recording canvas or into reference images. The Grid fixture builds a fresh
 * borderless 400x300 grid with 5 columns and 10 rows for each test. Its helpers click rows,
 * collect marked rows, and read back the text drawn into a cell or the colour a cell is filled
 * with. Tests that need row marking first turn on goRowSelect through RowSelect.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/Forms.h"
#include "tests/support/ImageCompare.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TestSupport.h"
#include "views/StringGridEx.h"

namespace {

// Each test gets its own form and grid; the grid is created with the form as owner and parent and
// is never deleted here.
struct Grid : ::testing::Test {
  TForm form{Application};
  TStringGridEx* grid = nullptr;

  Grid() {
    grid = new TStringGridEx(&form);
    grid->SetParent(&form);
    grid->SetBorderStyle(bsNone);
    grid->SetBounds(0, 0, 400, 300);
    grid->SetColCount(5);
    grid->SetRowCount(10);
    // Each cell holds its column letter and row number, so column 2, row 4 reads "c4" ('a' + 2 =
    // 'c'); tests use these texts to tell which source column or row a slot shows.
    for (int r = 0; r < 10; ++r)
      for (int c = 0; c < 5; ++c) grid->SetCells(c, r, Format("%c%d", 'a' + c, r));
  }
  // ORs goRowSelect into the current options, so flags set earlier stay on.
  void RowSelect() { grid->SetOptions(grid->Options() | goRowSelect); }
  TPoint Centre(int col, int row) const {
    const TRect r = grid->CellRect(col, row);
    // Integer midpoint of the cell rectangle: a rect from 10 to 31 gives 20.
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Always presses in column 2 of the given row; the press carries ssLeft as a held button would,
  // and the release carries only the caller's modifiers.
  void Click(int row, TShiftState shift = 0) {
    const TPoint p = Centre(2, row);
    grid->PressMouse(mbLeft, shift | ssLeft, p.x, p.y);
    grid->ReleaseMouse(mbLeft, shift, p.x, p.y);
  }
  std::set<int> Marks() const {
    std::set<int> out;
    // Scans from -1 to RowCount inclusive, one past each end, so a mark accepted at an
    // out-of-range index would also show up; MarkEdgesAndTheirLife relies on this.
    for (int r = -1; r <= grid->RowCount(); ++r)
      if (grid->GetRowSelects(r)) out.insert(r);
    return out;
  }
  // What the grid draws into a cell's rectangle, on a recording canvas.
  std::vector<AnsiString> Drawn(int col, int row) {
    // Paints the whole grid afresh and keeps, in paint order, each text whose rectangle's top-left
    // corner lies in the cell; text that starts in a neighbour and spills over is not counted.
    TRecordingCanvas c;
    grid->PaintOn(&c);
    const TRect cell = grid->CellRect(col, row);
    std::vector<AnsiString> texts;
    for (const auto& op : c.Ops)
      if (op.kind == TRecordingCanvas::opText && cell.Contains(op.rect.Left, op.rect.Top)) texts.push_back(op.text);
    return texts;
  }
  // The colour the grid fills a cell with first.
  TColor Fill(int col, int row) {
    TRecordingCanvas c;
    grid->PaintOn(&c);
    const TRect cell = grid->CellRect(col, row);
    // Ends as the colour of the last fill whose rectangle equals the cell's exactly, or -1 when no
    // fill matches.
    TColor last = -1;
    for (const auto& op : c.Ops)
      if (op.kind == TRecordingCanvas::opFill && op.rect == cell) last = op.color;
    return last;
  }
};

using Rows = std::set<int>;

}  // namespace

TEST_F(Grid, MarksFollowClicksWithShiftAndCtrl) {
  RowSelect();
  // A plain click on an unmarked row marks that row alone.
  Click(2);
  EXPECT_EQ(Marks(), Rows({2}));
  Click(4, ssCtrl);
  EXPECT_EQ(Marks(), Rows({2, 4}));
  Click(6, ssShift);  // the selection reaches from the anchor, and the marks are made equal to it
  EXPECT_EQ(Marks(), Rows({4, 5, 6}));
  // Ctrl with Shift still reaches from anchor row 4, now to row 8, so rows 7 and 8 join 4, 5 and
  // 6.
  Click(8, ssCtrl | ssShift);
  EXPECT_EQ(Marks(), Rows({4, 5, 6, 7, 8}));
  Click(5, ssCtrl);  // a marked row leaves; the first marked row becomes current
  EXPECT_EQ(Marks(), Rows({4, 6, 7, 8}));
  EXPECT_EQ(grid->Row(), 4);
  Click(7);  // a click on a marked row leaves only that row marked
  EXPECT_EQ(Marks(), Rows({7}));
  EXPECT_EQ(grid->Row(), 7);
  Click(7, ssCtrl);  // the last marked row stays marked as the current one
  EXPECT_EQ(Marks(), Rows({7}));

  // Painting marks the rows it paints selected; it keeps the others.
  Click(3, ssCtrl);
  // Row 3 was marked by the Ctrl click and row 7 was already marked, so both rows must survive the
  // paint.
  grid->PaintToImage();
  EXPECT_EQ(Marks(), Rows({3, 7}));

  // The keyboard: Up, and Down without Ctrl, make the marks the selection's rows.
  grid->PressKey(VK_DOWN, 0);
  EXPECT_EQ(Marks(), Rows({4}));
  // Shift+Down stretches the selection from row 4 to row 5, and the marks follow it.
  grid->PressKey(VK_DOWN, ssShift);
  EXPECT_EQ(Marks(), Rows({4, 5}));
  grid->PressKey(VK_DOWN, ssCtrl);
  EXPECT_EQ(Marks(), Rows({4, 5}));
  // The result {5} means Ctrl+Down had moved the current row to 6 without touching the marks; Up
  // then goes to 5 and leaves only that row marked.
  grid->PressKey(VK_UP, 0);
  EXPECT_EQ(Marks(), Rows({5}));
}

TEST_F(Grid, DraggingAcrossRowsMarksThemAndMarkedRowsCanBeDragged) {
  RowSelect();
  const TPoint a = Centre(2, 2), b = Centre(2, 5);
  // Row 2 is unmarked, so the press starts a range selection rather than going to OnMouseDown.
  grid->PressMouse(mbLeft, ssLeft, a.x, a.y);
  EXPECT_EQ(grid->GetGridState(), TGridState::Selecting);
  grid->MoveMouse(ssLeft, b.x, b.y);
  grid->ReleaseMouse(mbLeft, 0, b.x, b.y);
  EXPECT_EQ(Marks(), Rows({2, 3, 4, 5}));
  EXPECT_EQ(grid->GetGridState(), TGridState::Normal);

  // A press on a marked row goes to OnMouseDown only, which starts a drag of all marked rows.
  int downs = 0, ends = 0;
  // The handler is set only after the first drag, so that drag's press never reaches it.
  grid->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
    ++downs;
    // Not immediate, with a 5-pixel threshold; the 60-pixel move below passes it, so Dragging()
    // turns true.
    grid->BeginDrag(false, 5);
  };
  grid->OnEndDrag = [&](TObject*, TObject*, int, int) { ++ends; };
  const TPoint c = Centre(2, 3);
  grid->PressMouse(mbLeft, ssLeft, c.x, c.y);
  grid->MoveMouse(ssLeft, c.x, c.y + 60);
  EXPECT_TRUE(grid->Dragging());
  grid->ReleaseMouse(mbLeft, 0, c.x, c.y + 60);
  EXPECT_EQ(downs, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(Marks(), Rows({2, 3, 4, 5}));
  // The current row stays at 5, the end of the earlier drag, even though the press was on row 3.
  EXPECT_EQ(grid->Row(), 5);
}

TEST_F(Grid, MarkEdgesAndTheirLife) {
  EXPECT_FALSE(grid->GetRowSelects(0));
  grid->SetRowSelects(0, true);  // a fixed row
  grid->SetRowSelects(10, true);  // past the end
  grid->SetRowSelects(3, true);
  // Row 0 and row 10 were refused, so only row 3 is marked.
  EXPECT_EQ(Marks(), Rows({3}));
  grid->SetSelection(TGridRect{1, 0, 4, 12});  // marks the data rows it covers, never unmarks
  EXPECT_EQ(Marks(), Rows({1, 2, 3, 4, 5, 6, 7, 8, 9}));
  grid->SetRowSelects(5, false);
  EXPECT_FALSE(grid->GetRowSelects(5));
  // Changing the row count, and below the column count, clears every mark.
  grid->SetRowCount(11);
  EXPECT_TRUE(Marks().empty());
  grid->SetRowSelects(2, true);
  grid->SetColCount(6);
  EXPECT_TRUE(Marks().empty());

  // Outside row-select mode every painted row loses its mark.
  grid->SetRowSelects(2, true);
  // goRowSelect is off here, so painting row 2 drops its mark.
  grid->PaintToImage();
  EXPECT_FALSE(grid->GetRowSelects(2));
}

TEST_F(Grid, StripesIgnoreColumnColours) {
  grid->SetGridStyle(gsStriped);
  grid->SetStripeColor(clYellow);
  grid->SetColor(clWhite);
  grid->GridColumns()->Items(2)->SetColor(clAqua);
  // In striped style, row 2 takes the stripe colour and rows 1 and 3 the grid colour, even in
  // column 2 with its own aqua.
  for (int col : {1, 2}) {
    EXPECT_EQ(Fill(col, 2), clYellow);
    EXPECT_EQ(Fill(col, 1), clWhite);
    EXPECT_EQ(Fill(col, 3), clWhite);
  }
  grid->SetGridStyle(gsNormal);  // each column its own colour, taken from the grid when it was made
  EXPECT_EQ(Fill(2, 2), clAqua);
  EXPECT_EQ(Fill(1, 2), clWindow);
  // A marked row in row-select mode fills with clHighlight; fixed row 0 keeps FixedColor.
  grid->SetRowSelects(3, true);
  RowSelect();
  EXPECT_EQ(Fill(1, 3), clHighlight);
  EXPECT_EQ(Fill(1, 0), grid->FixedColor());
}

TEST_F(Grid, FrozenColumnsShowTheirSourceAndScrollingStartsAfterIt) {
  grid->SetBounds(0, 0, 150, 300);
  grid->SetColCount(10);
  for (int c = 0; c < 10; ++c) {
    // Widths are 20 + c, so column 5 is 25 wide and column 6 is 26, which lets the tests see which
    // source a slot copies.
    grid->SetColWidths(c, 20 + c);
    for (int r = 0; r < 10; ++r) grid->SetCells(c, r, Format("%c%d", 'a' + c, r));
  }
  // One base fixed column plus two frozen slots copied from columns 5 and 6, so FixedCols is 3 and
  // scrolling starts after the source, at 5 + 2 = 7.
  grid->SetFixedColsEx(1, 2, 5);
  EXPECT_EQ(grid->FixedCols(), 3);
  EXPECT_EQ(grid->FrozenColCount(), 2);
  EXPECT_EQ(grid->ColWidths(1), 25);
  EXPECT_EQ(grid->ColWidths(2), 26);
  EXPECT_EQ(grid->LeftCol(), 7);
  EXPECT_EQ(grid->GetFirstMoveCol(), 7);
  // Slot 1 shows column 5 ("f3"), slot 2 shows column 6 ("g0"), and column 7 shows itself.
  EXPECT_EQ(Drawn(1, 3), std::vector<AnsiString>{"f3"});
  EXPECT_EQ(Drawn(2, 0), std::vector<AnsiString>{"g0"});
  EXPECT_EQ(Drawn(7, 3), std::vector<AnsiString>{"h3"});
  EXPECT_EQ(Fill(1, 3), grid->Color());  // frozen cells look like data cells below the fixed rows
  EXPECT_EQ(Fill(1, 0), grid->FixedColor());
  // LeftCol cannot go back before the first column after the frozen source.
  grid->SetLeftCol(4);
  EXPECT_EQ(grid->LeftCol(), 7);

  grid->SetFixedCols(1);  // the slots get their widths back
  EXPECT_EQ(grid->ColWidths(1), 21);
  EXPECT_EQ(grid->ColWidths(2), 22);
  EXPECT_EQ(grid->FrozenColCount(), 0);
  EXPECT_EQ(grid->GetFirstMoveCol(), 1);

  grid->SetFixedColsEx(1, 2, 0);  // from is raised to the base
  EXPECT_EQ(grid->FrozenColFrom(), 1);
  EXPECT_EQ(grid->GetFirstMoveCol(), 3);
  EXPECT_EQ(Drawn(2, 4), std::vector<AnsiString>{"c4"});

  // Columns 8 and 9 are the only ones from 8 onward, so slot 2 shows column 9 ("j4").
  grid->SetFixedColsEx(1, 5, 8);  // would pass the last column: cut to the two that exist
  EXPECT_EQ(grid->FrozenColCount(), 2);
  EXPECT_EQ(grid->FixedCols(), 3);
  EXPECT_EQ(Drawn(2, 4), std::vector<AnsiString>{"j4"});
  // A source past the last column freezes nothing and leaves only the base fixed column.
  grid->SetFixedColsEx(1, 3, 40);
  EXPECT_EQ(grid->FrozenColCount(), 0);
  EXPECT_EQ(grid->FixedCols(), 1);
}

TEST_F(Grid, FrozenRowsStartFromTheFixedRowsAndAreClamped) {
  grid->SetBounds(0, 0, 400, 100);
  grid->SetColCount(3);
  grid->SetFixedCols(2);  // a base taken from the column count would put the band at row 2
  // One base fixed row plus one frozen row copied from row 6, so scrolling starts at row 7.
  grid->SetFixedRowsEx(1, 1, 6);
  EXPECT_EQ(grid->FixedRows(), 2);
  EXPECT_EQ(grid->TopRow(), 7);
  EXPECT_EQ(grid->FrozenRowFrom(), 6);
  EXPECT_EQ(Drawn(2, 1), std::vector<AnsiString>{"c6"});
  grid->SetTopRow(3);
  EXPECT_EQ(grid->TopRow(), 7);
  // Only rows 8 and 9 exist from row 8 onward, so slot 2 shows "c9".
  grid->SetFixedRowsEx(1, 4, 8);
  EXPECT_EQ(grid->FrozenRowCount(), 2);
  EXPECT_EQ(Drawn(2, 2), std::vector<AnsiString>{"c9"});
  grid->SetFixedRows(1);
  EXPECT_EQ(grid->FrozenRowCount(), 0);
  EXPECT_EQ(grid->GetFirstMoveRow(), 1);
}

TEST_F(Grid, IntegerColumnsNormaliseWhatIsTyped) {
  grid->SetOptions(grid->Options() | goEditing);
  grid->GridColumns()->Items(1)->DataType = dtInteger;
  grid->SetCells(1, 1, "");
  grid->SetCol(1);
  grid->SetRow(1);
  grid->TypeChar('x');  // refused: no editor opens
  EXPECT_FALSE(grid->EditorMode());
  // A minus sign can begin an integer, so it opens the editor.
  grid->TypeChar('-');
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  EXPECT_EQ(editor->Text(), "-");
  editor->TypeChar('a');
  EXPECT_EQ(editor->Text(), "-");
  grid->HideEditor();
  // A lone minus sign is stored as "-0".
  EXPECT_EQ(grid->Cells(1, 1), "-0");

  struct Case {
    const char* typed;
    const char* stored;
  };
  // "+5" loses its plus sign, "007" its leading zeros, and the 'x' of "1x2" is refused while
  // typing, so "12" is stored; empty text stays empty.
  for (const Case& c : {Case{"+5", "5"}, Case{"007", "7"}, Case{"-12", "-12"}, Case{"", ""}, Case{"1x2", "12"}}) {
    grid->ShowEditor();
    editor->SelectAll();
    editor->PressKey(VK_DELETE, 0);
    // Typed one character at a time, so the editor filters each key.
    for (const char* k = c.typed; *k; ++k) editor->TypeChar(*k);
    grid->HideEditor();
    EXPECT_EQ(grid->Cells(1, 1), c.stored) << c.typed;
  }

  grid->SetCells(1, 1, "7");
  grid->ShowEditor();
  editor->SelectAll();
  editor->SetSelText("12a");  // pasted: not a number, so leaving brings the old text back
  // The caret sits after the pasted text, at 3.
  EXPECT_EQ(editor->SelStart(), 3);
  grid->HideEditor();
  EXPECT_EQ(grid->Cells(1, 1), "7");
  EXPECT_EQ(editor->Text(), "7");
  // After the old text comes back, the caret sits at its end, 1.
  EXPECT_EQ(editor->SelStart(), 1);

  grid->ShowEditor();  // moving to another cell (Ctrl+arrow in a multi-line column) stores the text too
  editor->TypeChar('9');
  editor->PressKey(VK_DOWN, ssCtrl);
  EXPECT_EQ(grid->Cells(1, 1), "9");
  EXPECT_EQ(grid->Row(), 2);

  // With CanEdit off, typing in column 2 opens no editor and leaves "c2" as it was.
  grid->GridColumns()->Items(2)->CanEdit = false;
  grid->HideEditor();
  grid->SetCol(2);
  grid->TypeChar('9');
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(2, 2), "c2");
}

TEST_F(Grid, MultiLineCellsGrowTheirRowAndEnterMovesOnInOthers) {
  TBitmap probe(10, 10);
  probe.Canvas()->Font()->Assign(*grid->Font());
  // One text line's height in the grid's font plus one pixel; a row's default height of 20 holds
  // one line and each extra line adds this much.
  const int line = probe.Canvas()->TextHeight("A") + 1;

  grid->SetCells(2, 3, "a\r\nb\nc");
  grid->AdjustRowHeight(3);
  // "\r\n" and "\n" both break lines, so three lines give 20 + 2 * line.
  EXPECT_EQ(grid->RowHeights(3), 20 + 2 * line);
  grid->SetCells(2, 3, "\r\r");
  grid->SetCells(3, 3, "x\n\n\ny");
  grid->AdjustRowHeight(3);
  // The row grows to fit its tallest cell: column 3's four lines give 20 + 3 * line.
  EXPECT_EQ(grid->RowHeights(3), 20 + 3 * line);

  grid->SetOptions(grid->Options() | goEditing);
  grid->SetCol(1);
  grid->SetRow(1);
  grid->TypeChar('\r');  // Enter opens the editor of a multi-line column, caret at the end
  ASSERT_TRUE(grid->EditorMode());
  TInplaceEdit* editor = grid->InplaceEditor();
  // The caret lands after "b1", at 2, with nothing selected.
  EXPECT_EQ(editor->SelStart(), 2);
  EXPECT_EQ(editor->SelLength(), 0);
  // Inside a multi-line editor, Enter inserts "\r\n" instead of leaving.
  editor->TypeChar('\r');
  editor->TypeChar('z');
  EXPECT_EQ(editor->Text(), "b1\r\nz");
  editor->PressKey(VK_UP, 0);  // stays in the text
  EXPECT_EQ(editor->SelStart(), 1);
  EXPECT_EQ(grid->Row(), 1);
  // Ctrl+Enter closes the editor and stores both lines, and the row grows by one line.
  editor->PressKey(VK_RETURN, ssCtrl);
  EXPECT_FALSE(grid->EditorMode());
  EXPECT_EQ(grid->Cells(1, 1), "b1\r\nz");
  EXPECT_EQ(grid->RowHeights(1), 20 + line);

  grid->GridColumns()->Items(1)->MultiLine = false;
  grid->ShowEditor();
  // With MultiLine off, the cell's text is not changed, only the column moves.
  editor->PressKey(VK_RETURN, 0);  // as Right: the whole text is selected, so on to the next cell
  EXPECT_EQ(grid->Col(), 2);
  EXPECT_EQ(grid->Cells(1, 1), "b1\r\nz");
}

TEST_F(Grid, NumbersInMaskedColumnsOnlyWhenTheyAreNumbers) {
  TGridColumn* column = grid->GridColumns()->Items(1);
  column->DisplayMask = "0.00";
  const char* cells[] = {"3.14159", "--", "2024-01-05", "1.2.3", "-", "+.", "12"};
  // Only texts that read as whole numbers take the mask ("3.14159" to "3.14", "12" to "12.00");
  // dashes, dates and partial signs are drawn unchanged.
  const char* shown[] = {"3.14", "--", "2024-01-05", "1.2.3", "-", "+.", "12.00"};
  for (int i = 0; i < 7; ++i) grid->SetCells(1, i + 1, cells[i]);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Drawn(1, i + 1), std::vector<AnsiString>{shown[i]}) << cells[i];
  grid->GridColumns()->Items(2)->DisplayMask = ">LL-00;0;_";  // texts go through the edit mask
  grid->SetCells(2, 1, "ab1");
  // '>' upper-cases the letters, the dash is inserted, and the missing second digit shows as the
  // blank character '_'.
  EXPECT_EQ(Drawn(2, 1), std::vector<AnsiString>{"AB-1_"});
}

TEST_F(Grid, ColumnsFollowTheColumnCountAndTheOtherWayRound) {
  EXPECT_EQ(grid->GridColumns()->Count(), 5);
  // Adding or deleting a column item changes ColCount, and setting ColCount trims the items.
  grid->GridColumns()->Add();
  EXPECT_EQ(grid->ColCount(), 6);
  delete grid->GridColumns()->Items(0);
  EXPECT_EQ(grid->ColCount(), 5);
  grid->SetColCount(2);
  EXPECT_EQ(grid->GridColumns()->Count(), 2);

  TGridColumn* c = grid->GridColumns()->Items(1);
  c->SetCaption("");
  // An empty caption is kept as a single space.
  EXPECT_EQ(c->Caption(), " ");
  c->SetCaption(SJ("件名"));
  // The cell text of row 0 is emptied so that the drawn heading comes from the caption.
  grid->SetCells(1, 0, "");
  EXPECT_EQ(Drawn(1, 0), std::vector<AnsiString>{SJ("件名")});
  c->SetAlignment(taRightJustify);
  c->DataType = dtInteger;
  c->Font()->SetPixelSize(20);
  // Item 0 then reports column 1's caption, alignment, data type and font size.
  grid->GridColumns()->SetItems(0, c);
  const TGridColumn* copy = grid->GridColumns()->Items(0);
  EXPECT_EQ(copy->Caption(), SJ("件名"));
  EXPECT_EQ(copy->Alignment(), taRightJustify);
  EXPECT_EQ(copy->DataType, dtInteger);
  EXPECT_EQ(const_cast<TGridColumn*>(copy)->Font()->PixelSize(), 20);
}

TEST_F(Grid, WheelScrollsWithoutMovingTheCurrentRow) {
  grid->SetRowCount(100);
  const int row = grid->Row();
  grid->TurnWheel(0, -120, 10, 10);
  grid->TurnWheel(0, -120, 10, 10);
  // Each -120 notch scrolls one row, so two notches move TopRow from 1 to 3 and the current row
  // stays put.
  EXPECT_EQ(grid->TopRow(), 3);
  EXPECT_EQ(grid->Row(), row);
  for (int i = 0; i < 200; ++i) grid->TurnWheel(0, -120, 10, 10);
  // Scrolling stops once the last of the 100 rows is visible.
  EXPECT_EQ(grid->TopRow() + grid->VisibleRowCount(), 100);
  for (int i = 0; i < 200; ++i) grid->TurnWheel(0, 120, 10, 10);
  EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(Grid, TakesOverADesignedGrid) {
  TStringGrid designed(&form);
  designed.SetColCount(7);
  designed.SetRowCount(3);
  designed.SetFixedCols(2);
  designed.SetOptions(goRowSelect | goFixedVertLine);
  designed.SetBounds(5, 6, 70, 80);
  designed.Tag = 42;
  int clicks = 0;
  designed.OnClick = [&](TObject*) { ++clicks; };
  // Freezing columns first shows that Assign drops them: FrozenColCount comes back 0.
  grid->SetFixedColsEx(1, 1, 3);
  grid->Assign(&designed);
  EXPECT_EQ(grid->ColCount(), 7);
  EXPECT_EQ(grid->GridColumns()->Count(), 7);
  EXPECT_EQ(grid->RowCount(), 3);
  EXPECT_EQ(grid->FixedCols(), 2);
  EXPECT_EQ(grid->FrozenColCount(), 0);
  EXPECT_EQ(grid->Options(), goRowSelect | goFixedVertLine);
  EXPECT_EQ(grid->Width(), 70);
  EXPECT_EQ(grid->Tag, 42);
  grid->Click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(grid->Cells(0, 0), "a0");  // cells are not copied
}

TEST_F(Grid, LooksLikeItsReferencePictures) {
  // The pictures hold Japanese text, so the comparison would be meaningless without the font.
  ASSERT_TRUE(JapaneseFontInstalled());
  grid->SetBounds(0, 0, 260, 150);
  grid->SetColCount(5);
  grid->SetRowCount(7);
  for (int c = 0; c < 5; ++c) grid->SetColWidths(c, c == 0 ? 24 : 56);
  const char* heads[] = {"", "名前", "数量", "メモ", "ｶﾅ"};
  for (int c = 0; c < 5; ++c) grid->SetCells(c, 0, Utf8ToSjis(heads[c]));
  for (int r = 1; r < 7; ++r) {
    grid->SetCells(0, r, IntToStr(r));
    grid->SetCells(1, r, Utf8ToSjis(r % 2 ? "東京" : "大阪"));
    grid->SetCells(2, r, IntToStr(r * 125));
    grid->SetCells(3, r, Format("note %d", r));
    grid->SetCells(4, r, Utf8ToSjis("ｱｲｳ"));
  }
  grid->GridColumns()->Items(2)->SetAlignment(taRightJustify);
  grid->SetColor(clWhite);
  grid->SetGridStyle(gsStriped);
  grid->SetStripeColor(0xE0FFFF);
  EXPECT_TRUE(MatchesReference(grid->PaintToImage(), "grid_striped"));

  RowSelect();
  grid->SetRowSelects(2, true);
  grid->SetRowSelects(3, true);
  grid->SetSelection(TGridRect{1, 3, 4, 3});
  EXPECT_TRUE(MatchesReference(grid->PaintToImage(), "grid_marked"));

  grid->SetWidth(200);
  // Freezing column 2 into one slot makes scrolling start at column 3.
  grid->SetFixedColsEx(1, 1, 2);  // the amounts stay while the rest scrolls
  EXPECT_EQ(grid->LeftCol(), 3);
  EXPECT_TRUE(MatchesReference(grid->PaintToImage(), "grid_frozen"));
}

TEST_F(Grid, ARightAlignedNumberWiderThanItsCellShowsItsStartAndAnEllipsis) {
  grid->GridColumns()->Items(1)->SetAlignment(taRightJustify);
  grid->GridColumns()->Items(3)->SetAlignment(taCenter);
  grid->SetCells(1, 2, "2,747,282,740");
  grid->SetCells(3, 2, "2,747,282,740");
  grid->SetCells(1, 3, "12,000");
  for (int col : {1, 3}) {
    grid->SetColWidths(col, 60);
    TRecordingCanvas c;
    grid->PaintOn(&c);
    const TRect cell = grid->CellRect(col, 2);
    const TRecordingCanvas::Op* drawn = nullptr;
    // Takes the last text starting with "2,7" that overlaps the cell horizontally, for the
    // right-aligned and the centred column alike.
    for (const auto& op : c.Ops)
      if (op.kind == TRecordingCanvas::opText && op.text.find("2,7") == 0 && op.rect.Left < cell.Right &&
          op.rect.Right > cell.Left)
        drawn = &op;
    ASSERT_TRUE(drawn) << col;
    // Compares the last two bytes of the drawn text with SJ("…").
    EXPECT_EQ(drawn->text.substr(drawn->text.size() - 2), SJ("…")) << col;
    EXPECT_GE(drawn->rect.Left, cell.Left) << "the leading digits stay in the cell";
    EXPECT_LE(drawn->rect.Right, cell.Right);
  }
  EXPECT_EQ(Drawn(1, 3), std::vector<AnsiString>{"12,000"}) << "what fits is drawn as it is";
}
