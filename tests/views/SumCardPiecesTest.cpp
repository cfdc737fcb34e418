#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "platform/Memo.h"
#include "views/CvStrGrid.h"
#include "views/CvSumCardPr.h"

namespace {

// A card of memos and detail grids on a box, cut into pages 180 dots high at one printer dot per
// card pixel. A grid row is 17 pixels under a grid line of 1: 18 dots a row, the first one from 1.
struct CardPieces : ::testing::Test {
  TForm box{Application};
  TSumCardPieces paging;
  TPrCtrlList pieces;

  CardPieces() { paging.pageHeight = 180; }

  TMemo* Memo(int left, int top, int width, int height) {
    auto* m = new TMemo(&box);
    m->SetParent(&box);
    m->SetBounds(left, top, width, height);
    return m;
  }
  // A grid of rows rows (the heading included) whose control is exactly as tall as its rows.
  TCvStrGrid* Grid(int left, int top, int rows) {
    auto* g = new TCvStrGrid(&box);
    g->SetParent(&box);
    g->SetGridLineWidth(1);
    g->SetRowCount(rows);
    g->SetBounds(left, top, 200, FullHeight(g));
    return g;
  }
  static int FullHeight(TCvStrGrid* g) {
    int full = 2 + g->FixedRows() + g->GridLineWidth() * g->RowCount();
    for (int r = 0; r < g->RowCount(); ++r) full += g->RowHeights(r);
    return full;
  }
  int Layout() { return paging.SetPrCtrlList(pieces, &box); }
  int Pages() {
    Layout();
    return paging.CountPages(pieces);
  }
  std::vector<const TPrCtrl*> Of(TControl* c) const {
    std::vector<const TPrCtrl*> out;
    for (const TPrCtrl& p : pieces)
      if (p.control == c) out.push_back(&p);
    return out;
  }
  // No piece reaches over the end of the page its top lies on.
  void ExpectOnePageEach() const {
    for (const TPrCtrl& p : pieces)
      EXPECT_LE(p.bottom, (paging.PageOf(p.top) + 1) * paging.pageHeight) << p.top << ".." << p.bottom;
  }
};

TEST_F(CardPieces, AGridTwoAndAHalfPagesLongTakesThreePagesAndPushesWhatIsBelow) {
  TCvStrGrid* grid = Grid(0, 0, 25);  // 453 dots: two and a half pages
  TMemo* below = Memo(0, 460, 100, 20);
  EXPECT_EQ(Pages(), 3);
  ExpectOnePageEach();
  auto parts = Of(grid);
  ASSERT_EQ(parts.size(), 3u);
  // Rows are never cut and the heading is not repeated: 9 rows a page, the rest on page 3.
  EXPECT_EQ(parts[0]->firstRow, 0);
  EXPECT_EQ(parts[0]->rowCount, 9);
  EXPECT_EQ(parts[0]->bottom, 1 + 9 * 18);
  EXPECT_EQ(parts[1]->top, 180);
  EXPECT_EQ(parts[1]->firstRow, 9);
  EXPECT_EQ(parts[1]->rowCount, 9);
  EXPECT_EQ(parts[2]->top, 360);
  EXPECT_EQ(parts[2]->firstRow, 18);
  EXPECT_EQ(parts[2]->rowCount, 7);
  EXPECT_EQ(parts[2]->bottom, 360 + 1 + 7 * 18);
  // The memo keeps its 7-dot gap below the grid's end.
  ASSERT_EQ(Of(below).size(), 1u);
  EXPECT_EQ(Of(below)[0]->top, parts[2]->bottom + 7);
}

TEST_F(CardPieces, TwoGridsCutAtOneBoundaryPushOnceByTheLargerGrowth) {
  TCvStrGrid* narrow = Grid(0, 100, 6);  // cut after row 3
  TCvStrGrid* wide = Grid(300, 100, 6);
  wide->SetRowHeights(3, 40);  // cut after row 2, leaving more blank space
  wide->SetHeight(FullHeight(wide));
  TMemo* below = Memo(0, 300, 100, 20);
  Layout();
  ExpectOnePageEach();
  ASSERT_EQ(Of(narrow).size(), 2u);
  ASSERT_EQ(Of(wide).size(), 2u);
  const int narrowGrowth = Of(narrow)[1]->bottom - (100 + FullHeight(narrow));
  const int wideGrowth = Of(wide)[1]->bottom - (100 + FullHeight(wide));
  EXPECT_GT(wideGrowth, narrowGrowth);
  EXPECT_GT(narrowGrowth, 0);
  EXPECT_EQ(Of(below)[0]->top, 300 + wideGrowth);
}

TEST_F(CardPieces, ItemsEndingExactlyAtThePageBottomStayOnOnePage) {
  TMemo* a = Memo(0, 80, 100, 100);
  TMemo* b = Memo(120, 0, 100, 180);
  EXPECT_EQ(Pages(), 1);
  EXPECT_EQ(Of(a)[0]->top, 80);
  EXPECT_EQ(Of(b)[0]->bottom, 180);
}

TEST_F(CardPieces, AMemoTallerThanAPage) {
  // Crossing a boundary it moves whole to the next page's top, cut one dot short of a page.
  TMemo* low = Memo(0, 50, 100, 400);
  // Already at a page's top it stays there, cut to the page, rather than leave its page empty.
  TMemo* high = Memo(150, 0, 100, 400);
  EXPECT_EQ(Pages(), 2);
  const TPrCtrl* l = Of(low)[0];
  EXPECT_EQ(l->top, 180);
  EXPECT_EQ(l->bottom, 180 + 179);
  EXPECT_TRUE(l->clip);
  const TPrCtrl* h = Of(high)[0];
  EXPECT_EQ(h->top, 0);
  EXPECT_EQ(h->bottom, 179);
  EXPECT_TRUE(h->clip);
}

TEST_F(CardPieces, ARowTallerThanAPageEnds) {
  TCvStrGrid* grid = Grid(0, 100, 3);
  grid->SetRowHeights(1, 250);
  grid->SetHeight(FullHeight(grid));
  TMemo* below = Memo(0, 500, 50, 20);
  const int pages = Pages();
  ExpectOnePageEach();
  auto parts = Of(grid);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0]->rowCount, 1);  // the heading on page 1
  // The tall row takes the whole of page 2, clipped; the last row follows on page 3.
  EXPECT_EQ(parts[1]->firstRow, 1);
  EXPECT_EQ(parts[1]->rowCount, 1);
  EXPECT_EQ(parts[1]->top, 180);
  EXPECT_EQ(parts[1]->bottom, 360);
  EXPECT_TRUE(parts[1]->clip);
  EXPECT_EQ(parts[2]->firstRow, 2);
  EXPECT_EQ(parts[2]->top, 360);
  EXPECT_EQ(pages, paging.PageOf(Of(below)[0]->top) + 1);

  // A heading taller than a page at the card's very top.
  grid->SetTop(0);
  grid->SetRowHeights(0, 400);
  grid->SetHeight(FullHeight(grid));
  Layout();
  ExpectOnePageEach();
  ASSERT_GE(Of(grid).size(), 3u);
  EXPECT_EQ(Of(grid)[0]->rowCount, 1);
  EXPECT_EQ(Of(grid)[0]->bottom, 180);
}

TEST_F(CardPieces, AnItemOfNoHeightOnABoundaryCountsOnce) {
  TMemo* flat = Memo(0, 180, 100, 0);
  Memo(0, 0, 100, 20);
  EXPECT_EQ(Pages(), 1);
  EXPECT_EQ(Of(flat)[0]->top, 180);
}

TEST_F(CardPieces, NoPrintableHeightGivesNoPages) {
  Grid(0, 0, 30);
  Memo(0, 600, 100, 20);
  for (int ph : {0, -40}) {
    paging.pageHeight = ph;
    EXPECT_EQ(Pages(), 0) << ph;
  }
  // Nor does a card without visible items.
  paging.pageHeight = 180;
  for (int i = 0; i < box.ControlCount(); ++i) box.Controls(i)->SetVisible(false);
  EXPECT_EQ(Pages(), 0);
}

TEST_F(CardPieces, EqualTopsKeepTheBoxOrderAndScaleByTheFactors) {
  TMemo* first = Memo(200, 40, 30, 10);
  TMemo* second = Memo(0, 40, 30, 10);
  TMemo* third = Memo(100, 40, 30, 10);
  TMemo* earlier = Memo(0, 20, 30, 10);
  paging.factorX = 2.5;
  paging.factorY = 1.5;
  Layout();
  ASSERT_EQ(pieces.size(), 4u);
  EXPECT_EQ(pieces[0].control, earlier);
  EXPECT_EQ(pieces[1].control, first);
  EXPECT_EQ(pieces[2].control, second);
  EXPECT_EQ(pieces[3].control, third);
  EXPECT_EQ(pieces[1].left, 500);
  EXPECT_EQ(pieces[1].right, 575);
  EXPECT_EQ(pieces[1].top, 60);
  EXPECT_EQ(pieces[1].bottom, 75);
}

TEST_F(CardPieces, AGridShorterThanItsRowsTakesItsRowsAndMovesWhatFollows) {
  TCvStrGrid* grid = Grid(0, 0, 5);
  const int full = grid->Height();
  grid->SetHeight(40);
  TMemo* after = Memo(0, 50, 10, 10);
  Layout();
  EXPECT_EQ(Of(grid)[0]->bottom, full);
  EXPECT_EQ(Of(after)[0]->top, 50 + full - 40);
}

// A card wider than the page goes on in strips, cut between two columns of its detail grid
// where one fits; a column wider than a page is cut at the page's edge; items beyond the grids
// get strips of their own. Grid lines of 1: a column of width w takes w + 1 dots.
TEST_F(CardPieces, AWideCardGoesOnInStripsCutBetweenColumns) {
  struct Case {
    std::vector<int> widths;  // of the grid's columns; none: no grid
    int memoLeft;             // a memo 100 wide there, or none below 0
    std::vector<int> strips;
  } cases[] = {
      {{100, 100, 100}, -1, {0, 203}},   // the page ends at 250, between the second and third column
      {{100, 100}, -1, {0}},             // 203 dots fit one page
      {{400, 50}, -1, {0, 250}},         // the first column is cut at the page's edge
      {{400, 200}, -1, {0, 250, 402}},   // and the next one starts a strip of its own
      {{}, 500, {0, 250, 500}},          // no grid: cut at the page's width
      {{100, 100, 100}, 280, {0, 203}},  // a memo over the cut goes on in the next strip
  };
  paging.pageWidth = 250;
  for (const Case& c : cases) {
    for (int i = box.ControlCount() - 1; i >= 0; --i) delete box.Controls(i);
    if (!c.widths.empty()) {
      TCvStrGrid* grid = Grid(0, 0, 3);
      grid->SetColCount(static_cast<int>(c.widths.size()));
      for (size_t k = 0; k < c.widths.size(); ++k) grid->SetColWidths(static_cast<int>(k), c.widths[k]);
    }
    if (c.memoLeft >= 0) Memo(c.memoLeft, 100, 100, 20);
    Layout();
    EXPECT_EQ(paging.StripStarts(pieces), c.strips) << c.strips.size();
    EXPECT_EQ(paging.CountPages(pieces), static_cast<int>(c.strips.size()));
  }
}

}  // namespace
