// The summary-card printer and its page arithmetic.
//
// A summary card has no fixed size: its detail grids grow with the members of the group, so one
// card may take several pages. The card is laid out as one long strip of printer dots, cut into
// pages of the printable height (the page height minus the top and bottom margins):
//
//   - every visible item of the card box becomes a piece: its rectangle in printer dots (scaled by
//     the printer-per-pixel factors) relative to the card's origin, sorted by top (equal tops keep
//     the order of the box's children, so a printout is the same every time);
//   - a detail grid whose control is shorter or taller than its rows is taken at its full height,
//     and the pieces after it move by the difference;
//   - a piece that crosses a page boundary is split: a detail grid between two rows (the rows
//     that fit stay, the rest continues at the top of the next page without a heading row), any
//     other item moved whole to the top of the next page; the pieces below are pushed down by the
//     height the cut added, once per boundary by the largest addition.
//
// Every split makes progress: a grid piece that starts at a page's top keeps at least one row
// (a row taller than a page is drawn clipped to it), and an item taller than a page keeps one
// page of itself, clipped, at the top of its page. A page with no printable height has no pieces
// to split and counts no pages.
//
// A card wider than the printable width goes on in strips, as the list printer's do: the card is
// cut across into runs that fit a page, between two columns of its detail grids wherever one
// fits (a column wider than a page is cut at the page's edge and goes on in the next strip).
// The pages of a card are its pages down the first strip, then down the second, and so on; each
// page shows the columns and items of its strip where they stand in the strip, so that no cell
// of the card is left out. User-interface thread only.
#pragma once

#include <climits>
#include <vector>

#include "platform/Controls.h"
#include "views/CvCardPr.h"

class TSumCardDlg;

// Page limit of a summary-card preview (printing has none); the main window sets it from the
// settings key "MaxPrint" of the section "SumCard".
extern int SumCardMaxPrint;

// One printable piece of a card. Coordinates in printer dots from the card's origin; top and
// bottom run on over all the card's pages.
struct TPrCtrl {
  TControl* control = nullptr;  // the card item's control (not owned)
  int left = 0, top = 0, right = 0, bottom = 0;
  int firstRow = 0;  // a detail grid: the first grid row of the piece; 0 for a whole control
  int rowCount = 0;  // a detail grid: its rows in the piece; 0 through the grid's last row
  bool clip = false;  // the piece is cut short of its control: drawing stays inside it
};
using TPrCtrlList = std::vector<TPrCtrl>;

// The page arithmetic of one card, for given printer factors and printable page height.
class TSumCardPieces {
 public:
  double factorX = 1.0, factorY = 1.0;  // printer dots per card pixel
  int pageHeight = 0;                   // printable height of a page in dots
  int pageWidth = 0;                    // printable width of a page in dots (0: one strip)

  // The pieces of the card whose items are the visible children of parent, split into pages;
  // returns their number.
  int SetPrCtrlList(TPrCtrlList& pieces, TWinControl* parent) const;
  // One piece per visible child of parent, in child order.
  void SetControls(TPrCtrlList& pieces, TWinControl* parent) const;
  // String-grid pieces take the height of all their rows; the pieces after each move with it.
  void CheckGridHeight(TPrCtrlList& pieces) const;
  // Splits piece e at boundary (the end of e's page) into pieces appended to out; returns out's
  // count.
  int AdjustCtrl(TPrCtrlList& out, const TPrCtrl& e, int ph, int boundary) const;
  // Pages the pieces take down one strip: up to the lowest bottom; 0 without pieces or
  // printable height.
  int CountPagesDown(const TPrCtrlList& pieces) const;
  // Pages the pieces take: the pages down times the strips across.
  int CountPages(const TPrCtrlList& pieces) const;
  // The left edges of the strips, the first at the card's left edge (0, or further left when an
  // item stands there); one entry while the card fits a page across.
  std::vector<int> StripStarts(const TPrCtrlList& pieces) const;
  // How far right a piece is printed: a detail grid prints all its columns, also those beyond its
  // control's width.
  int PrintedRight(const TPrCtrl& piece) const;
  // The page (from 0) a position lies on.
  int PageOf(int y) const;

 private:
  // The printed height of rows first .. the grid's end with the grid line above the first one.
  int RowsHeight(const class TCvStrGrid* grid, int first) const;
};

// Prints and previews the cards of a summary card window, one card per run of pages, the pages
// numbered on over the whole run. A preview longer than SumCardMaxPrint pages is refused
// ("ページ数が制限数(%d)を越えました。"); printing has no limit. Without a summary window it prints
// as the card printer.
class TCvSumCardPr : public TCvCardPr {
 public:
  explicit TCvSumCardPr(TComponent* owner) : TCvCardPr(owner) {}

  void SetSummaryWindow(TSumCardDlg* window);
  TSumCardDlg* SummaryWindow() const { return window_; }

  int GetPageCount() override;
  void GoPrint() override;
  void BeginPreview(TBitmap* bitmap) override;
  bool PreviewNextPage() override;
  bool PreviewPriorPage() override;

  // Lays out the pieces of the window's current card; their number.
  int SetPrCtrlList();
  // Pages of the window's current card.
  int CountPrPage();
  // Draws the current page of the run, moving the window to its card.
  void PrintCurrentPage();
  // Draws one piece moved by (dx, dy) printer dots; of a strip from stripLeft to stripRight (in
  // the card's dots), only what lies in it.
  void PrintPrCtrl(int dx, int dy, const TPrCtrl& piece, int stripLeft = INT_MIN, int stripRight = INT_MAX);
  // The printer's page height less the top and bottom margins, in dots.
  int PageHeight();
  // The printer's page width less the left and right margins, in dots.
  int PageWidth();
  // The strips of the card laid out last (their left edges).
  const std::vector<int>& StripStarts() const { return strips_; }

  const std::vector<int>& PageCounts() const { return pageCounts_; }
  const TPrCtrlList& Pieces() const { return pieces_; }

 private:
  // Counts every card's pages from the first of the run; false when the count went over limit
  // (limit below 0: none).
  bool CountRun(int limit);

  TSumCardPieces Paging();

  TSumCardDlg* window_ = nullptr;
  std::vector<int> pageCounts_;
  TPrCtrlList pieces_;
  std::vector<int> strips_;  // of the card laid out last
  int pagesDown_ = 0;        // of the card laid out last, down one strip
};
