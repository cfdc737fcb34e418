/*
 * Paginates an extended string grid for a printer and draws its pages either on the printer's
 * canvas or into a preview bitmap. UpdatePrinter turns the margins into printer dots, derives
 * printer dots per grid pixel from the resolution and Scale, and cuts rows into vertical pages and
 * columns into strips with Paginate. Print draws one page of one strip row by row through
 * PrintCell, repeating the fixed rows and columns when asked, then adds a frame and the footer.
 * GoPrint and BeginPreview set canvas_ and pvRatio and paginate before drawing, which Print relies
 * on. curX_ and curY_ hold the page last drawn, which the preview steps from.
 */
#include "views/KGridPr.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

// The footer band: inset from each side of the paper, distance from its bottom edge, height (mm).
constexpr int kFooterSide = 10, kFooterBottom = 0, kFooterHeight = 8;

// Cuts items first..count-1 into runs that fit room beside the repeated part fixed. An item that
// fills the room exactly closes its run; one that overflows a run it shares starts the next run
// and is measured again there; one that overflows a run of its own stays there, cut off at the
// paper's edge. Writes the first item of every run into starts (from entry 1) and returns the
// number of runs.
template <class Size>
int Paginate(std::vector<int>& starts, int first, int count, long double fixed, long double room, const Size& size) {
  // Entry 0 pads the list so runs are counted from 1.
  starts.assign({0, first});
  long double used = 0;
  bool alone = true;  // the item is the first of its run
  // Example: fixed 20, room 100, four items of 30: totals 50, 80, then 110 overflows a shared run,
  // so item 3 starts run 2 and is measured again (50, 80); two runs. With no items at all one
  // empty run is still counted.
  for (int i = first; i < count;) {
    used += size(i);
    const long double total = fixed + used;
    // Strictly less: an item ending exactly at the room closes its run below.
    if (total < room) {
      alone = false;
      ++i;
      continue;
    }
    if (total == room || alone) ++i;
    // No start is pushed past the last item, so every listed run holds at least one item.
    if (i < count) starts.push_back(i);
    used = 0;
    alone = true;
  }
  return static_cast<int>(starts.size()) - 1;
}

// A length on the page, truncated. Settings texts from outside may hold any margin or scale: far
// beyond any page, a length stops at a billion dots, so that nothing overflows on the way.
int Trunc(long double v) {
  constexpr long double kLimit = 1e9;
  return static_cast<int>(std::clamp(v, -kLimit, kLimit));
}

int Entry(const std::vector<int>& list, int i) { return i >= 0 && i < static_cast<int>(list.size()) ? list[i] : 0; }

void SetEntry(std::vector<int>& list, int i, int value) {
  if (i < 0) return;
  // Entries after i are dropped and any gap below it is filled with 0.
  list.resize(i + 1);
  list[i] = value;
}

}  // namespace

TKelmGridPr::TKelmGridPr(TComponent* owner) : TComponent(owner) { UpdatePrinter(); }

TKelmGridPr::~TKelmGridPr() = default;

void TKelmGridPr::SetNormalGridWidth(int w) {
  if (w >= 1) normalGridWidth_ = w;
}

void TKelmGridPr::SetFixedGridWidth(int w) {
  if (w >= 1) fixedGridWidth_ = w;
}

void TKelmGridPr::SetDrawFixedArea(bool v) {
  if (v == drawFixedArea_) return;
  drawFixedArea_ = v;
  UpdatePrinter();
}

int TKelmGridPr::GetYokopageStartAt(int i) const { return Entry(stripStarts_, i); }
void TKelmGridPr::SetYokopageStartAt(int i, int col) { SetEntry(stripStarts_, i, col); }
int TKelmGridPr::GetTatepageStartAt(int i) const { return Entry(pageStarts_, i); }
void TKelmGridPr::SetTatepageStartAt(int i, int row) { SetEntry(pageStarts_, i, row); }

// Example: 600 dots per inch, pvRatio 1 and 10 mm give 236.2, truncated to 236.
int TKelmGridPr::printerPixelsX(int mm) const { return Trunc(pvRatioX * xres_ * static_cast<long double>(mm) / 25.4); }
int TKelmGridPr::printerPixelsY(int mm) const { return Trunc(pvRatioY * yres_ * static_cast<long double>(mm) / 25.4); }
int TKelmGridPr::printerMmX(int px) const {
  // Before the resolution is known, or with a zero ratio, the result is 0 rather than a division
  // by zero.
  return pvRatioX > 0 && xres_ > 0 ? Trunc(px / pvRatioX / xres_ * 25.4) : 0;
}
int TKelmGridPr::printerMmY(int px) const {
  return pvRatioY > 0 && yres_ > 0 ? Trunc(px / pvRatioY / yres_ * 25.4) : 0;
}

// ---- Pagination ----

void TKelmGridPr::UpdatePrinter() {
  // Without a grid the margins stay in millimetres, and the page counts and starts keep their last
  // values.
  marginPx_ = Rect(LeftMargin, TopMargin, RightMargin, BottomMargin);
  if (!grid_) return;
  try {
    TPrinter* printer = GetPrinter();
    // Held to at least 1 so the divisions by xres_ and yres_ stay defined.
    xres_ = std::max(1, printer->XResolution());
    yres_ = std::max(1, printer->YResolution());
    // Printer dots per inch over screen pixels per inch, times Scale as a fraction: a grid pixel
    // covers as many dots as it would inches on screen, scaled.
    factorX_ = double(xres_) / kScreenPixelsPerInch * Scale / 100.0;
    factorY_ = double(yres_) / kScreenPixelsPerInch * Scale / 100.0;
    auto dots = [](int dpi, int mm) { return Trunc(dpi * static_cast<long double>(mm) / 25.4); };
    marginPx_ =
        Rect(dots(xres_, LeftMargin), dots(yres_, TopMargin), dots(xres_, RightMargin), dots(yres_, BottomMargin));
    // Margins wider than the page leave a negative room, in which every row or column overflows
    // and gets a run of its own.
    printableWidth_ = printer->PageWidth() - marginPx_.Left - marginPx_.Right;
    printableHeight_ = printer->PageHeight() - marginPx_.Top - marginPx_.Bottom;

    const TStringGridEx& g = *grid_;
    const long double fy = factorY_, fx = factorX_;
    long double fixedHeight = 0, fixedWidth = 0;
    // The fixed rows and columns take room on every page only when they are repeated.
    if (drawFixedArea_) {
      for (int r = 0; r < g.FixedRows(); ++r) fixedHeight += fy * g.RowHeights(r);
      for (int c = 0; c < g.FixedCols(); ++c) fixedWidth += fx * g.ColWidths(c);
    }
    // When fixed rows repeat, runs begin after them; otherwise they paginate as ordinary rows from
    // row 0.
    pageCountY_ = Paginate(pageStarts_, drawFixedArea_ ? g.FixedRows() : 0, g.RowCount(), fixedHeight, printableHeight_,
                           [&](int r) { return fy * g.RowHeights(r); });
    pageCountX_ = Paginate(stripStarts_, drawFixedArea_ ? g.FixedCols() : 0, g.ColCount(), fixedWidth, printableWidth_,
                           [&](int c) { return fx * g.ColWidths(c); });
  } catch (...) {
  }
}

int TKelmGridPr::GetPageCount() { return PageCount(); }

void TKelmGridPr::HoldMarginsToPage() {
  TPrinter* printer = GetPrinter();
  // The page's size in millimetres, from dots and resolution.
  const long double w = printer->PageWidth() * 25.4L / std::max(1, printer->XResolution());
  const long double h = printer->PageHeight() * 25.4L / std::max(1, printer->YResolution());
  const bool landscape = Orientation == 1;
  // Landscape takes the longer side across; portrait the shorter.
  const int across = static_cast<int>(std::llround(landscape ? std::max(w, h) : std::min(w, h)));
  const int down = static_cast<int>(std::llround(landscape ? std::min(w, h) : std::max(w, h)));
  auto hold = [](int& first, int& second, int page) {
    const int room = std::max(0, page);
    first = std::clamp(first, 0, room);
    // Example: a page 210 mm across with LeftMargin 250 sets it to 210 and RightMargin to 0.
    second = std::clamp(second, 0, room - first);
  };
  hold(LeftMargin, RightMargin, across);
  hold(TopMargin, BottomMargin, down);
}

// ---- Drawing ----

void TKelmGridPr::ScaleFont(TFont* font, bool paper) const {
  // Exactly as the cells and items are scaled: a font rounded up to whole pixels came out a few
  // per cent wider than its box, and a text aligned right lost its first letter.
  double px = font->PixelSizeF();
  // The preview's zoom applies only off paper and only when the preview ratio is not 1.
  if (!paper && pvRatioY != 1.0 && ScreenRatioY != 1000) px = px * ScreenRatioY / 1000;
  if (Scale != 100) px = px * Scale / 100;
  // Kept between 1 and a million pixels so no font collapses to nothing or grows without bound.
  font->SetPixelSizeF(std::clamp(px, 1.0, 1e6));
}

void TKelmGridPr::UseFont(const TFont& font) {
  // Scaled before it reaches the canvas, so that cells in the same font keep the canvas's
  // measures.
  TFont scaled;
  scaled.Assign(font);
  ScaleFont(&scaled);
  canvas_->Font()->Assign(scaled);
}

void TKelmGridPr::SetUpCanvas() {
  canvas_->Pen()->SetColor(clBlack);
  canvas_->Brush()->SetStyle(bsClear);
  // The grid's font is the page's default until a cell sets its own.
  UseFont(*grid_->Font());
}

void TKelmGridPr::Print(bool preview, int strip, int page) {
  if (!grid_ || !canvas_) return;
  try {
    const TStringGridEx& g = *grid_;
    // Text insets follow the printed size of the cells.
    mx_ = Trunc(pvRatioX * MojiLeft * factorX_ + 0.5);
    my_ = Trunc(pvRatioY * MojiTop * factorY_ + 0.5);
    curX_ = strip;
    curY_ = page;
    SetUpCanvas();
    if (OnBeginPage) {
      OnBeginPage(this);
      // Set up again so a handler's changes to the pen, brush or font do not reach the cells.
      SetUpCanvas();
    }
    // A page ends just before the next one's first row; the last page runs to the grid's last row.
    const int lastRow = page < pageCountY_ ? GetTatepageStartAt(page + 1) - 1 : g.RowCount() - 1;
    const int lastCol = strip < pageCountX_ ? GetYokopageStartAt(strip + 1) - 1 : g.ColCount() - 1;
    const int firstCol = GetYokopageStartAt(strip);
    const long double left = pvRatioX * marginPx_.Left;
    // Drawing starts at the top-left margin, scaled to the output.
    long double y = pvRatioY * marginPx_.Top, x = left;

    // Each row restarts at the left margin, draws the repeated fixed columns, then the strip's
    // columns, and moves y down by its height.
    auto printRow = [&](int row, bool headRow, bool firstLine) {
      const long double h = static_cast<long double>(g.RowHeights(row)) * factorY_ * pvRatioY;
      x = left;
      if (drawFixedArea_)
        for (int c = 0; c < g.FixedCols(); ++c) PrintCell(c, row, true, firstLine, x, y, h);
      for (int c = firstCol; c <= lastCol; ++c)
        PrintCell(c, row, headRow || c < g.FixedCols() || row < g.FixedRows(), firstLine, x, y, h);
      y += h;
    };
    if (drawFixedArea_)
      for (int r = 0; r < g.FixedRows(); ++r) printRow(r, true, false);
    // firstLine is true only for the page's first body row.
    for (int r = GetTatepageStartAt(page); r <= lastRow; ++r) printRow(r, false, r == GetTatepageStartAt(page));

    // The open-line style draws a frame around the printed block, out to where x and y ended.
    if (DrawLine && KelmLine) {
      const int keep = canvas_->Pen()->Width();
      canvas_->Pen()->SetWidth(Trunc(pvRatioX * g.GridLineWidth() * fixedGridWidth_ * factorX_));
      canvas_->Brush()->SetStyle(bsClear);
      // Rectangle leaves out its right and bottom edges, so one pixel is added to include them.
      canvas_->Rectangle(Trunc(left), Trunc(pvRatioY * marginPx_.Top), Trunc(x) + 1, Trunc(y) + 1);
      canvas_->Pen()->SetWidth(keep);
    }
    PrintFooter(page);
    if (OnEndPage) OnEndPage(this);
  } catch (...) {
  }
}

void TKelmGridPr::PrintCell(int col, int row, bool fixed, bool firstLine, long double& x, long double y,
                            long double h) {
  const TStringGridEx& g = *grid_;
  // x advances before any custom drawing, so a cell drawn by OnDrawCell still takes its width.
  const long double w = static_cast<long double>(g.ColWidths(col)) * factorX_ * pvRatioX;
  const TRect rect = Rect(Trunc(x), Trunc(y), Trunc(x + w), Trunc(y + h));
  x += w;
  if (OnDrawCell) {
    OnDrawCell(col, row, rect);
    return;
  }
  AnsiString text;
  bool drawLine = true;
  // The handler may also clear drawLine, which removes only a data cell's top edge in the
  // open-line style.
  if (OnGetCellString)
    OnGetCellString(text, drawLine, col, row, firstLine);
  else
    text = g.Cells(col, row);

  // Columns beyond the column list use the grid's font and left alignment.
  TGridColumn* column = col < grid_->GridColumns()->Count() ? grid_->GridColumns()->Items(col) : nullptr;
  // Record data may hold "&": it is printed as it stands, never as an accelerator mark.
  unsigned format = DT_EDITCONTROL | DT_NOPREFIX;
  if (column && column->Wordwrap()) format |= DT_WORDBREAK;
  if (fixed) {
    format |= DT_CENTER;
  } else if (column) {
    if (column->Alignment() == taRightJustify) format |= DT_RIGHT;
    if (column->Alignment() == taCenter) format |= DT_CENTER;
  }

  if (fixed) {
    UseFont(column ? *column->FixCellFont() : *g.Font());
    canvas_->Brush()->SetColor(g.FixedColor());
  } else {
    UseFont(column ? *column->Font() : *g.Font());
    // Even rows take the stripe colour, odd rows the grid's colour.
    canvas_->Brush()->SetColor(row % 2 == 0 ? g.StripeColor() : g.Color());
  }
  canvas_->Brush()->SetStyle(bsSolid);
  canvas_->FillRect(rect);

  if (DrawLine) {
    const long double lw = pvRatioX * g.GridLineWidth() * factorX_;
    TPen* pen = canvas_->Pen();
    const int keep = pen->Width();
    pen->SetWidth(Trunc(lw * (fixed ? fixedGridWidth_ : normalGridWidth_)));
    canvas_->Brush()->SetStyle(bsClear);
    // Fixed cells, and every cell in the full style, get a whole rectangle; an open-line data cell
    // draws its top and left edges, leaving the right and bottom to its neighbours and the frame.
    if (fixed || !KelmLine) {
      canvas_->Rectangle(rect.Left, rect.Top, rect.Right + 1, rect.Bottom + 1);
    } else {
      if (drawLine) {
        canvas_->MoveTo(rect.Left, rect.Top);
        canvas_->LineTo(rect.Right, rect.Top);
      }
      canvas_->MoveTo(rect.Left, rect.Top);
      canvas_->LineTo(rect.Left, rect.Bottom);
    }
    pen->SetWidth(keep);
  }

  // The inset applies on both sides but only at the top.
  TRect textRect = Rect(rect.Left + mx_, rect.Top + my_, rect.Right - mx_, rect.Bottom);
  canvas_->Brush()->SetStyle(bsClear);
  canvas_->DrawText(text, textRect, format);
}

void TKelmGridPr::PrintFooter(int page) {
  if (!ShowPageNum && !ShowPrintDate) return;
  TPrinter* printer = GetPrinter();
  TFont keep;
  keep.Assign(*canvas_->Font());
  // The footer uses the grid's font unscaled; the page's font is put back afterwards.
  canvas_->Font()->Assign(*grid_->Font());
  canvas_->Brush()->SetStyle(bsClear);
  TRect band;
  // The band is measured from the paper's edges, not the margins: 10 mm in from each side and 8 mm
  // tall at the bottom.
  band.Left = printerPixelsX(kFooterSide);
  band.Right = Trunc(printer->PageWidth() * pvRatioX) - printerPixelsX(kFooterSide);
  band.Bottom = Trunc(printer->PageHeight() * pvRatioY) - printerPixelsY(kFooterBottom);
  band.Top = band.Bottom - printerPixelsY(kFooterHeight);
  if (ShowPageNum) {
    TRect r = band;
    // Vertical page 1 prints StartPageNum; every strip repeats the same numbers.
    canvas_->DrawText(SJ("－ ") + IntToStr(page + StartPageNum - 1) + SJ(" －"), r, DT_CENTER | DT_NOPREFIX);
  }
  if (ShowPrintDate) {
    TRect r = band;
    // Only the first ten characters of the formatted time are kept.
    canvas_->DrawText(SJ("印刷日：") + DateTimeToStr(std::time(nullptr)).substr(0, 10), r, DT_RIGHT | DT_NOPREFIX);
  }
  canvas_->Font()->Assign(keep);
}

// ---- Printing and preview ----

void TKelmGridPr::GoPrint() {
  if (!grid_) return;
  canvas_ = GetPrinter()->Canvas();
  // Ratios left by a preview are reset before paginating, so dots map one to one.
  pvRatioX = pvRatioY = 1.0;
  UpdatePrinter();
  // Pages past the end are never asked for: no blank sheets.
  const int last = toPage_ >= 1 && toPage_ <= pageCountY_ ? toPage_ : pageCountY_;
  bool first = true;
  for (int x = 1; x <= pageCountX_; ++x) {
    for (int y = fromPage_; y <= last; ++y) {
      // Pages count strip by strip: with 5 pages a strip, page 3 of strip 2 is 8.
      const int sheet = (x - 1) * pageCountY_ + y;
      if (sheet < firstSheet_ || (lastSheet_ >= 1 && sheet > lastSheet_)) continue;
      // A new sheet is fed between pages, never before the first.
      if (!first) GetPrinter()->NewPage();
      first = false;
      Print(false, x, y);
    }
  }
}

bool TKelmGridPr::ChosenPages(int count, int& first, int& last) const {
  // Example: FromPage 2, first sheet 3, count 10, ToPage 8 and no last sheet give 3..8.
  first = std::max(fromPage_, firstSheet_);
  last = count;
  if (toPage_ >= 1) last = std::min(last, toPage_);
  if (lastSheet_ >= 1) last = std::min(last, lastSheet_);
  return first <= last;
}

void TKelmGridPr::ErasePV() {
  if (!canvas_) return;
  canvas_->Brush()->SetColor(clWhite);
  canvas_->Brush()->SetStyle(bsSolid);
  canvas_->FillRect(previewRect_);
  canvas_->Brush()->SetStyle(bsClear);
}

void TKelmGridPr::BeginPreview(TBitmap* bitmap) {
  if (!grid_ || !bitmap) return;
  canvas_ = bitmap->Canvas();
  // Paginated first, because the ratios below divide by the resolution it reads.
  UpdatePrinter();
  canvas_->Font()->Assign(*grid_->Font());
  // Screen pixels per inch at the zoom, truncated to whole pixels, over printer dots per inch: a
  // zoom of 1500 gives half as many again as 1000.
  pvRatioX = Trunc(static_cast<long double>(kScreenPixelsPerInch) * ScreenRatioX / 1000) / double(xres_);
  pvRatioY = Trunc(static_cast<long double>(kScreenPixelsPerInch) * ScreenRatioY / 1000) / double(yres_);
  TPrinter* printer = GetPrinter();
  bitmap->SetSize(Trunc(printer->PageWidth() * pvRatioX), Trunc(printer->PageHeight() * pvRatioY));
  canvas_ = bitmap->Canvas();
  previewRect_ = Rect(0, 0, bitmap->Width(), bitmap->Height());
  curX_ = curY_ = 1;
  ErasePV();
  Print(true, 1, 1);
}

bool TKelmGridPr::PreviewNextPage() {
  if (!grid_ || !canvas_) return false;
  // Steps down the strip, then to page 1 of the next strip; with 2 strips of 3 pages, strip 1 page
  // 3 is followed by strip 2 page 1.
  int x = curX_, y = curY_ + 1;
  if (y > pageCountY_) {
    ++x;
    y = 1;
  }
  if (x > pageCountX_) return false;
  ErasePV();
  Print(true, x, y);
  // False once the page drawn is the last of the last strip.
  return !(x == pageCountX_ && y == pageCountY_);
}

bool TKelmGridPr::PreviewPriorPage() {
  if (!grid_ || !canvas_) return false;
  // Steps up the strip, then to the last page of the previous strip.
  int x = curX_, y = curY_ - 1;
  if (y < 1) {
    --x;
    y = pageCountY_;
  }
  if (x < 1) return false;
  ErasePV();
  Print(true, x, y);
  // False once the page drawn is the first of the first strip.
  return !(x == 1 && y == 1);
}
