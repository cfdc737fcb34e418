#include "views/CvSumCardPr.h"

#include <algorithm>
#include <cmath>

#include "foundation/CvMessageUnit.h"
#include "platform/Image.h"
#include "platform/Memo.h"
#include "platform/SysUtils.h"
#include "views/CvBcLabel.h"
#include "views/CvStrGrid.h"
#include "views/SumCardUnit.h"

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
  CardWindow = window;
}

int TCvSumCardPr::GetPageCount() { return window_ ? pageCount_ : TCvCardPr::GetPageCount(); }

int TCvSumCardPr::PageHeight() {
  const TRect m = MarginPixels();
  return GetPrinter()->PageHeight() - m.Top - m.Bottom;
}

int TCvSumCardPr::SetPrCtrlList() {
  pieces_.clear();
  if (!window_) return 0;
  TSumCardPieces paging;
  paging.factorX = FactorX();
  paging.factorY = FactorY();
  paging.pageHeight = PageHeight();
  return paging.SetPrCtrlList(pieces_, window_->CardBox());
}

int TCvSumCardPr::CountPrPage() {
  SetPrCtrlList();
  TSumCardPieces paging;
  paging.pageHeight = PageHeight();
  return paging.CountPages(pieces_);
}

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
  if (!window_->RewindCards()) return;
  if (!CountRun(SumCardMaxPrint))
    CvMessageBox(Format(SJ("ページ数が制限数(%d)を越えました。").c_str(), SumCardMaxPrint), SJ("集計カード印刷"), 0, nullptr);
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
  const int last = ToPage() < 1 ? pageCount_ : std::min(ToPage(), pageCount_);
  bool first = true;
  for (int page = FromPage(); page <= last; ++page) {
    if (!first) GetPrinter()->NewPage();
    first = false;
    currentPage_ = page;
    PrintCurrentPage();
  }
}

bool TCvSumCardPr::PreviewNextPage() {
  if (!window_) return TCvCardPr::PreviewNextPage();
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
  const int ph = PageHeight();
  if (ph <= 0) return;
  int before = 0;
  int k = 0;
  for (; k < static_cast<int>(pageCounts_.size()); ++k) {
    if (before + pageCounts_[k] >= currentPage_) break;
    before += pageCounts_[k];
  }
  if (k >= static_cast<int>(pageCounts_.size())) return;
  if (k + 1 != currentCard_) {
    const int diff = k + 1 - currentCard_;
    if (window_->StepCards(diff) != diff) return;
    currentCard_ = k + 1;
    SetPrCtrlList();
  }
  const int local = currentPage_ - before;
  const int bandTop = ph * (local - 1), bandBottom = ph * local;
  const TRect m = MarginPixels();
  for (const TPrCtrl& piece : pieces_)
    if (piece.top >= bandTop && piece.bottom <= bandBottom) PrintPrCtrl(m.Left, m.Top - bandTop, piece);
}

void TCvSumCardPr::PrintPrCtrl(int dx, int dy, const TPrCtrl& piece) {
  TControl* c = piece.control;
  if (!c || !c->Visible() || !canvas_) return;
  const TRect r{Trunc((piece.left + dx) * pvRatioX), Trunc((piece.top + dy) * pvRatioY),
                Trunc((piece.right + dx) * pvRatioX), Trunc((piece.bottom + dy) * pvRatioY)};
  if (piece.clip) canvas_->SetClipRect(r);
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
    bc->PaintTo(canvas_, r);
  } else if (auto* label = dynamic_cast<TLabel*>(c)) {
    TFont font;
    ItemFont(label->Font(), font);
    TColor brush = label->Color();
    if (label->ParentColor() && label->Parent()) brush = label->Parent()->Color();
    PrintTextFrameRect(canvas_, r, label->Caption(), &font, brush, label->Alignment(), false, false, 0);
  } else if (auto* grid = dynamic_cast<TCvStrGrid*>(c)) {
    TFont kept;
    kept.Assign(*grid->Font());
    TFont scaled;
    ItemFont(grid->Font(), scaled);
    grid->Font()->Assign(scaled);
    const int rows = piece.rowCount < 1 ? grid->RowCount() : piece.rowCount;
    grid->Print(canvas_, r, pvRatioX * FactorX(), pvRatioY * FactorY(), piece.firstRow, rows);
    grid->Font()->Assign(kept);
  }
  if (piece.clip) canvas_->ResetClip();
}
