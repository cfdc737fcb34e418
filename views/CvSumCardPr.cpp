/*
 * Lays summary cards out for the printer and draws them page by page. TSumCardPieces turns the
 * visible children of a card box into pieces in printer dots, sorts them by top, stretches string
 * grids to their full row height, splits every piece that crosses a page boundary, and finds the
 * strip starts across. TCvSumCardPr first counts the pages of every card by stepping the window
 * through its cards, keeping one count per card in pageCounts_. For a page number it then finds
 * the card, steps the window there and lays that card out again into pieces_, strips_ and
 * pagesDown_. Finally it draws the pieces that lie in the page's band and strip. The window must
 * be rewound before counting and again before drawing, so that currentCard_ matches the card the
 * window shows.
 */
#include "views/CvSumCardPr.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "foundation/CvMessageUnit.h"
#include "platform/Image.h"
#include "platform/Memo.h"
#include "platform/SysUtils.h"
#include "views/CvBcLabel.h"
#include "views/CvStrGrid.h"
#include "views/SumCardUnit.h"

// BeginPreview passes this to CountRun as the page limit; GoPrint passes -1 and so counts without
// a limit.
int SumCardMaxPrint = 5000;

namespace {

// Printer dots from card pixels, truncated toward zero.
int Dots(double v) { return static_cast<int>(v); }

// Rounds toward negative infinity, unlike the / operator, so a position above the card's origin
// lies on page -1: FloorDiv(-1, 1000) is -1, while FloorDiv(1999, 1000) is 1.
int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

// With no printable height every position counts as page 0.
int TSumCardPieces::PageOf(int y) const { return pageHeight > 0 ? FloorDiv(y, pageHeight) : 0; }

// The left and the width are scaled and truncated separately, so right is left plus the scaled
// width rather than the scaled right edge; hidden and null children get no piece.
void TSumCardPieces::SetControls(TPrCtrlList& pieces, TWinControl* parent) const {
  if (!parent) return;
  for (int i = 0; i < parent->ControlCount(); ++i) {
    TControl* c = parent->Controls(i);
    if (!c || !c->Visible()) continue;
    TPrCtrl p;
    p.control = c;
    p.left = Dots(c->Left() * factorX);
    p.top = Dots(c->Top() * factorY);
    p.right = p.left + Dots(c->Width() * factorX);
    p.bottom = p.top + Dots(c->Height() * factorY);
    pieces.push_back(p);
  }
}

// The full height adds up every row height, one grid line per row, 2 and FixedRows. Example: with
// 3 rows of 20, a line of 1 and 1 fixed row, the full height is 66; a control of height 50 then
// grows the piece by Dots(16 * factorY). A taller control gives a negative difference and shrinks
// it. Every later piece in the list shifts by the same amount.
void TSumCardPieces::CheckGridHeight(TPrCtrlList& pieces) const {
  for (size_t i = 0; i < pieces.size(); ++i) {
    auto* grid = dynamic_cast<TStringGridEx*>(pieces[i].control);
    if (!grid) continue;
    int full = 2 + grid->FixedRows() + grid->GridLineWidth() * grid->RowCount();
    for (int r = 0; r < grid->RowCount(); ++r) full += grid->RowHeights(r);
    if (full == grid->Height()) continue;
    const int d = Dots((full - grid->Height()) * factorY);
    pieces[i].bottom += d;
    for (size_t j = i + 1; j < pieces.size(); ++j) {
      pieces[j].top += d;
      pieces[j].bottom += d;
    }
  }
}

// Starts with one line above the first row and then adds each row with the line below it, in
// pixels, before scaling.
int TSumCardPieces::RowsHeight(const TCvStrGrid* grid, int first) const {
  const int line = grid->GridLineWidth();
  int y = line;
  for (int r = first; r < grid->RowCount(); ++r) y += grid->RowHeights(r) + line;
  return Dots(y * factorY);
}

int TSumCardPieces::AdjustCtrl(TPrCtrlList& out, const TPrCtrl& e, int ph, int boundary) const {
  const bool atPageTop = e.top == boundary - ph;
  if (auto* grid = dynamic_cast<TCvStrGrid*>(e.control)) {
    const int rows = grid->RowCount();
    if (e.firstRow >= rows) return static_cast<int>(out.size());
    TPrCtrl first = e;
    const int line = grid->GridLineWidth();
    int y = line;
    int r = e.firstRow;
    for (; r < rows; ++r) {
      y += grid->RowHeights(r) + line;
      const int b = Dots(y * factorY + e.top);
      if (b >= boundary) break;
      first.bottom = b;
    }
    if (r == e.firstRow && atPageTop) {
      // Not even one row fits on a whole page: it is printed cut at the page's end, or the
      // rest would start at the same row on every following page.
      first.bottom = boundary;
      first.clip = true;
      ++r;
    }
    // When not even the first row fits and the piece is not at a page top, no first piece is added
    // and the whole grid continues on the next page.
    first.rowCount = r - e.firstRow;
    if (first.rowCount > 0) out.push_back(first);
    // The rest may cross the next boundary as well; SetPrCtrlList meets it again and splits it
    // once more.
    if (r < rows) {
      TPrCtrl rest;
      rest.control = e.control;
      rest.left = e.left;
      rest.right = e.right;
      rest.top = boundary;
      rest.firstRow = r;
      rest.rowCount = rows - r;
      rest.bottom = boundary + RowsHeight(grid, r);
      out.push_back(rest);
    }
    return static_cast<int>(out.size());
  }
  // atPageTop means the item already starts at its page's top, so moving it would not help; it
  // stays and is only clipped.
  TPrCtrl moved = e;
  if (!atPageTop) {
    // Items other than grids are never cut: the whole item goes to the next page.
    moved.top += boundary - e.top;
    moved.bottom += boundary - e.top;
  }
  // Clipping to ph - 1 keeps the bottom below the next boundary, so the loop in SetPrCtrlList does
  // not split this piece again.
  if (moved.bottom - moved.top >= ph) {
    moved.bottom = moved.top + ph - 1;
    moved.clip = true;
  }
  out.push_back(moved);
  return static_cast<int>(out.size());
}

int TSumCardPieces::SetPrCtrlList(TPrCtrlList& pieces, TWinControl* parent) const {
  pieces.clear();
  SetControls(pieces, parent);
  std::stable_sort(pieces.begin(), pieces.end(), [](const TPrCtrl& a, const TPrCtrl& b) { return a.top < b.top; });
  CheckGridHeight(pieces);
  const int ph = pageHeight;
  // Without printable height the pieces stay unsplit; CountPagesDown then reports no pages.
  if (ph <= 0) return static_cast<int>(pieces.size());
  TPrCtrlList split;
  int lastPage = -1;
  int growth = 0;
  // i does not advance after a split: the piece at i is erased and its parts are inserted after
  // it, so the next pass looks at the first part, which passes if it fits or is split again.
  for (size_t i = 0; i < pieces.size();) {
    const TPrCtrl e = pieces[i];
    const int p = PageOf(e.top);
    // An item ending at most at the end of its page lies on it (an item of no height on a
    // boundary included).
    if (e.bottom <= (p + 1) * ph) {
      ++i;
      continue;
    }
    split.clear();
    AdjustCtrl(split, e, ph, (p + 1) * ph);
    if (p != lastPage) {
      lastPage = p;
      growth = 0;
    }
    // Several pieces crossing one boundary push the pieces below only by the largest addition.
    // Example: if the first adds 40 and the second 25, everything moves by 40; if the second adds
    // 60, everything moves by a further 20.
    for (const TPrCtrl& q : split) {
      const int added = q.bottom - e.bottom;
      if (added <= growth) continue;
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        // Pieces starting above the split piece's bottom stand beside it and are not pushed.
        if (pieces[j].top < e.bottom) continue;
        pieces[j].top += added - growth;
        pieces[j].bottom += added - growth;
      }
      growth = added;
    }
    // Each part goes before the first later piece whose top is not above its own, so the list
    // stays sorted by top for the rest of the loop.
    for (const TPrCtrl& q : split) {
      size_t at = i + 1;
      while (at < pieces.size() && pieces[at].top < q.top) ++at;
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), q);
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return static_cast<int>(pieces.size());
}

// Rounds the lowest bottom up to whole pages: a bottom of 2500 on pages of 1000 gives 3.
int TSumCardPieces::CountPagesDown(const TPrCtrlList& pieces) const {
  if (pageHeight <= 0 || pieces.empty()) return 0;
  int m = 0;
  for (const TPrCtrl& p : pieces) m = std::max(m, p.bottom);
  return (m + pageHeight - 1) / pageHeight;
}

int TSumCardPieces::CountPages(const TPrCtrlList& pieces) const {
  return CountPagesDown(pieces) * static_cast<int>(StripStarts(pieces).size());
}

// A grid's columns can reach past its control's width, and the printed width is taken from its
// column edges at the horizontal factor.
int TSumCardPieces::PrintedRight(const TPrCtrl& piece) const {
  if (const auto* grid = dynamic_cast<const TCvStrGrid*>(piece.control))
    return std::max(piece.right, piece.left + grid->PrintedColumnEdges(factorX).back());
  return piece.right;
}

// start is at most 0 and end at least 0, so the first strip always begins at the card's origin or
// left of it.
std::vector<int> TSumCardPieces::StripStarts(const TPrCtrlList& pieces) const {
  int start = 0, end = 0;
  for (const TPrCtrl& p : pieces) {
    start = std::min(start, p.left);
    end = std::max(end, PrintedRight(p));
  }
  std::vector<int> starts{start};
  if (pageWidth <= 0 || end - start <= pageWidth) return starts;
  // Where the detail grids' columns meet, and the columns themselves (a cut inside one is not
  // between two columns of every grid). The pieces of one grid share them.
  std::set<int> meets;
  std::set<std::pair<int, int>> columns;
  std::set<std::pair<const TControl*, int>> seen;
  for (const TPrCtrl& p : pieces) {
    const auto* grid = dynamic_cast<const TCvStrGrid*>(p.control);
    // All pieces of one grid share its control and left edge, so its columns are gathered once; a
    // grid's own left edge is not a meeting point.
    if (!grid || !seen.insert({grid, p.left}).second) continue;
    const std::vector<int> edges = grid->PrintedColumnEdges(factorX);
    for (size_t c = 0; c + 1 < edges.size(); ++c) {
      columns.insert({p.left + edges[c], p.left + edges[c + 1]});
      if (c > 0) meets.insert(p.left + edges[c]);
    }
  }
  auto cutsAColumn = [&](int x) {
    for (const auto& [left, right] : columns)
      if (left < x && x < right) return true;
    return false;
  };
  // Each cut is the rightmost meeting point past b, at most one page width on, that lies inside no
  // column of any grid; without one it is b + pageWidth. Example: a page width of 1000, meets at
  // 400 and 950, and a column from 900 to 1100 give a cut at 400, because 950 lies inside that
  // column. Each cut lies right of b, so the loop ends.
  for (int b = start; end - b > pageWidth;) {
    int next = b + pageWidth;
    for (auto it = meets.upper_bound(next); it != meets.begin();) {
      const int x = *--it;
      if (x <= b) break;
      if (!cutsAColumn(x)) {
        next = x;
        break;
      }
    }
    starts.push_back(next);
    b = next;
  }
  return starts;
}

// ---- The printer ----

namespace {

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// Hourglass while the run is counted.
class BusyCursor {
 public:
  BusyCursor() : kept_(Screen ? Screen->Cursor() : crDefault) {
    if (Screen) Screen->SetCursor(crHourGlass);
  }
  ~BusyCursor() {
    if (Screen) Screen->SetCursor(kept_);
  }

 private:
  TCursor kept_;
};

}  // namespace

void TCvSumCardPr::SetSummaryWindow(TSumCardDlg* window) {
  window_ = window;
  // The base card printer gets the same window, so its own code sees the summary window too.
  CardWindow = window;
}

// pageCount_ holds the total only after CountRun has run.
int TCvSumCardPr::GetPageCount() { return window_ ? pageCount_ : TCvCardPr::GetPageCount(); }

int TCvSumCardPr::PageHeight() {
  const TRect m = MarginPixels();
  return GetPrinter()->PageHeight() - m.Top - m.Bottom;
}

int TCvSumCardPr::PageWidth() {
  const TRect m = MarginPixels();
  return GetPrinter()->PageWidth() - m.Left - m.Right;
}

TSumCardPieces TCvSumCardPr::Paging() {
  TSumCardPieces paging;
  paging.factorX = FactorX();
  paging.factorY = FactorY();
  paging.pageHeight = PageHeight();
  // A page without printable width still takes the card in one strip.
  paging.pageWidth = std::max(PageWidth(), 0);
  return paging;
}

// The layout is reset before the window check, so no earlier card's pieces or strips outlive a
// call.
int TCvSumCardPr::SetPrCtrlList() {
  pieces_.clear();
  strips_.assign(1, 0);
  pagesDown_ = 0;
  if (!window_) return 0;
  const TSumCardPieces paging = Paging();
  const int n = paging.SetPrCtrlList(pieces_, window_->CardBox());
  strips_ = paging.StripStarts(pieces_);
  pagesDown_ = paging.CountPagesDown(pieces_);
  return n;
}

int TCvSumCardPr::CountPrPage() {
  SetPrCtrlList();
  return pagesDown_ * static_cast<int>(strips_.size());
}

// Counts from the card the window shows, one card per StepCards(1), until that call moves no card.
// When the total passes the limit, the counts are cleared, so PrintCurrentPage finds no card to
// draw. The window is left where counting stopped, and the callers rewind it. window_ must be set.
bool TCvSumCardPr::CountRun(int limit) {
  BusyCursor busy;
  for (;;) {
    const int n = CountPrPage();
    pageCount_ += n;
    if (limit >= 0 && pageCount_ > limit) {
      pageCount_ = 0;
      pageCounts_.clear();
      return false;
    }
    pageCounts_.push_back(n);
    if (window_->StepCards(1) == 0) return true;
  }
}

void TCvSumCardPr::BeginPreview(TBitmap* bitmap) {
  if (!window_) {
    TCvCardPr::BeginPreview(bitmap);
    return;
  }
  if (!bitmap) return;
  RepeatNum = 1;
  SkipNum = 0;
  SplitX = SplitY = 1;
  slotCount_ = 1;
  canvas_ = bitmap->Canvas();
  UpdateCardPrinter();
  canvas_->Font()->Assign(*window_->Font());
  StartPreviewPage(bitmap);
  currentCard_ = 0;
  currentPage_ = 0;
  pageCount_ = 0;
  pageCounts_.clear();
  // Without a card to show, the preview stays empty.
  if (!window_->RewindCards()) return;
  if (!CountRun(SumCardMaxPrint))
    CvMessageBox(Format(SJ("ページ数が制限数(%d)を越えました。").c_str(), SumCardMaxPrint), SJ("集計カード印刷"), 0, nullptr);
  // Counting left the window on the last card; rewinding and laying the first card out makes
  // currentCard_ 1 true.
  window_->RewindCards();
  SetPrCtrlList();
  currentCard_ = 1;
  currentPage_ = 1;
  PrintCurrentPage();
}

void TCvSumCardPr::GoPrint() {
  if (!window_) {
    TCvCardPr::GoPrint();
    return;
  }
  if (FromPage() < 1) return;
  canvas_ = GetPrinter()->Canvas();
  // On the printer canvas dots are drawn as they are, so the preview ratios are 1.
  pvRatioX = pvRatioY = 1.0;
  UpdateCardPrinter();
  slotCount_ = 1;
  currentCard_ = 0;
  currentPage_ = 0;
  pageCount_ = 0;
  pageCounts_.clear();
  if (!window_->RewindCards()) return;
  CountRun(-1);
  window_->RewindCards();
  SetPrCtrlList();
  currentCard_ = 1;
  int first = 0, last = 0;
  if (!ChosenPages(pageCount_, first, last)) return;
  auto draw = [this](int page) {
    currentPage_ = page;
    PrintCurrentPage();
  };
  // The same draw callback goes to ConfirmBarcodes, so the barcode check goes through the pages in
  // the chosen range.
  if (!ConfirmBarcodes(first, last, draw)) return;
  for (int page = first; page <= last; ++page) {
    if (page > first) GetPrinter()->NewPage();
    draw(page);
  }
}

bool TCvSumCardPr::PreviewNextPage() {
  if (!window_) return TCvCardPr::PreviewNextPage();
  // Without a canvas, before a preview has begun, there is no page to move to.
  if (!canvas_ || currentPage_ >= pageCount_) return false;
  ++currentPage_;
  ErasePV();
  PrintCurrentPage();
  return true;
}

bool TCvSumCardPr::PreviewPriorPage() {
  if (!window_) return TCvCardPr::PreviewPriorPage();
  if (!canvas_ || currentPage_ < 2) return false;
  --currentPage_;
  ErasePV();
  PrintCurrentPage();
  return true;
}

void TCvSumCardPr::PrintCurrentPage() {
  if (!window_ || !canvas_ || currentPage_ < 1) return;
  // Barcode marks gathered earlier are kept only while misfits_ is set.
  if (!misfits_) marks_.clear();
  const int ph = PageHeight();
  if (ph <= 0) return;
  int before = 0;
  int k = 0;
  // Finds the card whose run of pages covers currentPage_. Example: with counts {2, 3} and page 4,
  // card 1 ends at page 2, so k is 1 (the second card) and the page is that card's local page 1.
  for (; k < static_cast<int>(pageCounts_.size()); ++k) {
    if (before + pageCounts_[k] >= currentPage_) break;
    before += pageCounts_[k];
  }
  if (k >= static_cast<int>(pageCounts_.size())) return;
  // The window moves by the difference from its current card, and the card is laid out again; if
  // the window cannot move that far, nothing is drawn and currentCard_ stays as it was.
  if (k + 1 != currentCard_) {
    const int diff = k + 1 - currentCard_;
    if (window_->StepCards(diff) != diff) return;
    currentCard_ = k + 1;
    SetPrCtrlList();
  }
  if (pagesDown_ <= 0 || strips_.empty()) return;
  // The card's pages: down its first strip, then down the next.
  const int local = currentPage_ - before - 1;
  const int strip = local / pagesDown_, down = local % pagesDown_;
  if (strip >= static_cast<int>(strips_.size())) return;
  const int bandTop = ph * down, bandBottom = ph * (down + 1);
  const int stripLeft = strips_[strip];
  const int stripRight = strip + 1 < static_cast<int>(strips_.size()) ? strips_[strip + 1] : INT_MAX;
  const TSumCardPieces paging = Paging();
  const TRect m = MarginPixels();
  for (const TPrCtrl& piece : pieces_) {
    // Splitting makes every piece lie within one page, so a piece is drawn only on the band that
    // holds it whole.
    if (piece.top < bandTop || piece.bottom > bandBottom) continue;
    // A piece of no width lies in the strip where it stands.
    const int right = std::max(paging.PrintedRight(piece), piece.left + 1);
    if (piece.left >= stripRight || right <= stripLeft) continue;
    // Subtracting stripLeft puts the strip's left edge at the left margin.
    PrintPrCtrl(m.Left - stripLeft, m.Top - bandTop, piece, stripLeft, stripRight);
  }
}

void TCvSumCardPr::PrintPrCtrl(int dx, int dy, const TPrCtrl& piece, int stripLeft, int stripRight) {
  TControl* c = piece.control;
  if (!c || !c->Visible() || !canvas_) return;
  // r is in canvas units (preview ratio applied); paper stays in printer dots.
  const TRect r{Trunc((piece.left + dx) * pvRatioX), Trunc((piece.top + dy) * pvRatioY),
                Trunc((piece.right + dx) * pvRatioX), Trunc((piece.bottom + dy) * pvRatioY)};
  const TRect paper{piece.left + dx, piece.top + dy, piece.right + dx, piece.bottom + dy};
  if (misfits_) {  // only barcodes are looked at, and nothing is drawn
    if (auto* bc = dynamic_cast<TCvBcLabel*>(c)) PrintCvBcLabel(bc, {r, r}, {paper, paper});
    return;
  }
  // What lies outside the strip is another page's: a detail grid prints the columns that reach
  // into the strip, and an item cut by the strip's edges is drawn within them.
  auto* grid = dynamic_cast<TCvStrGrid*>(c);
  int firstCol = 0, colCount = -1;
  int left = piece.left, right = piece.right;
  // Of the grid's columns, the first whose right edge lies past stripLeft and the last whose left
  // edge lies before stripRight are printed. Example: with left 100, edges {0, 300, 600, 900} and
  // a strip from 500 to 1500, columns 1 and 2 are printed, from 400 to 1000.
  if (grid) {
    const std::vector<int> edges = grid->PrintedColumnEdges(FactorX());
    const int cols = grid->ColCount();
    while (firstCol < cols && piece.left + edges[firstCol + 1] <= stripLeft) ++firstCol;
    // No column reaches into the strip, so this page shows nothing of the grid.
    if (firstCol >= cols) return;
    int lastCol = firstCol;
    while (lastCol + 1 < cols && piece.left + edges[lastCol + 1] < stripRight) ++lastCol;
    colCount = lastCol - firstCol + 1;
    left = piece.left + edges[firstCol];
    right = piece.left + edges[lastCol + 1];
  }
  // The clip starts as good as unbounded on every side, and only the sides that apply are
  // narrowed.
  constexpr int kFar = 1 << 28;
  TRect clip{-kFar, -kFar, kFar, kFar};
  if (piece.clip) {
    // Cut short at the page's end; a grid's columns go on across.
    clip.Top = r.Top;
    clip.Bottom = r.Bottom;
    if (!grid) {
      clip.Left = r.Left;
      clip.Right = r.Right;
    }
  }
  if (left < stripLeft) clip.Left = std::max(clip.Left, Trunc((stripLeft + dx) * pvRatioX));
  if (right > stripRight) clip.Right = std::min(clip.Right, Trunc((stripRight + dx) * pvRatioX));
  const bool clipped = piece.clip || left < stripLeft || right > stripRight;
  // The clip is set only when something is cut, and it is reset at the end.
  if (clipped) canvas_->SetClipRect(clip);
  if (auto* memo = dynamic_cast<TMemo*>(c)) {
    // The frame is as thick as the card printer draws it: by the vertical ratio.
    int w = memo->BorderStyle() == bsSingle ? 1 : 0;
    if (w > 0) w = std::max(1, Trunc(FactorY() * pvRatioY));
    TFont font;
    ItemFont(memo->Font(), font);
    AnsiString text;
    for (int i = 0; i < memo->Lines()->Count(); ++i) {
      if (i) text += "\r\n";
      text += (*memo->Lines())[i];
    }
    PrintTextFrameRect(canvas_, r, text, &font, memo->Color(), memo->Alignment(), memo->WordWrap(), false, w);
  } else if (auto* bc = dynamic_cast<TCvBcLabel*>(c)) {
    PrintCvBcLabel(bc, {r, r}, {paper, paper});
  } else if (auto* label = dynamic_cast<TLabel*>(c)) {
    PrintLabel(label, r);
  } else if (grid) {
    // The grid prints with its font scaled for the printer; the screen font is put back right
    // after.
    TFont kept;
    kept.Assign(*grid->Font());
    TFont scaled;
    ItemFont(grid->Font(), scaled);
    grid->Font()->Assign(scaled);
    // A rowCount of 0 marks a whole grid, printed from firstRow to its end.
    const int rows = piece.rowCount < 1 ? grid->RowCount() : piece.rowCount;
    grid->Print(canvas_, r, pvRatioX * FactorX(), pvRatioY * FactorY(), piece.firstRow, rows, firstCol, colCount);
    grid->Font()->Assign(kept);
  }
  if (clipped) canvas_->ResetClip();
}
