#include "views/CvSumCardPr.h"

#include <algorithm>

#include "views/CvStrGrid.h"

int SumCardMaxPrint = 5000;

namespace {

// Printer dots from card pixels, truncated toward zero.
int Dots(double v) { return static_cast<int>(v); }

int FloorDiv(int a, int b) { return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0); }

}  // namespace

int TSumCardPieces::PageOf(int y) const { return pageHeight > 0 ? FloorDiv(y, pageHeight) : 0; }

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
    first.rowCount = r - e.firstRow;
    if (first.rowCount > 0) out.push_back(first);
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
  TPrCtrl moved = e;
  if (!atPageTop) {
    // Items other than grids are never cut: the whole item goes to the next page.
    moved.top += boundary - e.top;
    moved.bottom += boundary - e.top;
  }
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
  if (ph <= 0) return static_cast<int>(pieces.size());
  TPrCtrlList split;
  int lastPage = -1;
  int growth = 0;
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
    for (const TPrCtrl& q : split) {
      const int added = q.bottom - e.bottom;
      if (added <= growth) continue;
      for (size_t j = i + 1; j < pieces.size(); ++j) {
        if (pieces[j].top < e.bottom) continue;
        pieces[j].top += added - growth;
        pieces[j].bottom += added - growth;
      }
      growth = added;
    }
    for (const TPrCtrl& q : split) {
      size_t at = i + 1;
      while (at < pieces.size() && pieces[at].top < q.top) ++at;
      pieces.insert(pieces.begin() + static_cast<std::ptrdiff_t>(at), q);
    }
    pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return static_cast<int>(pieces.size());
}

int TSumCardPieces::CountPages(const TPrCtrlList& pieces) const {
  if (pageHeight <= 0 || pieces.empty()) return 0;
  int m = 0;
  for (const TPrCtrl& p : pieces) m = std::max(m, p.bottom);
  return (m + pageHeight - 1) / pageHeight;
}
