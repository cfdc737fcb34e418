/*
 * Implements the drawing surface on Qt: pens and brushes call Changed on each real change, and
 * TCanvas turns each drawing call into a Device method that paints through a QPainter. The painter
 * is either lent by BindCanvas or, after BindCanvasDevice, made by the canvas on its first draw
 * and ended in ReleaseCanvas. Impl caches the scaled font, its metrics and per-character widths; a
 * font change, a new pixel density, or a new painter or device clears them. The clip rectangle is
 * kept on the canvas and applied to each painter made or bound. DrawText does its own prefix
 * handling, line splitting and word wrapping over Shift_JIS bytes before drawing line by line.
 */
#include <QGuiApplication>
#include <QPaintEngine>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/Graphics.h"
#include "platform/Printers.h"
#include "platform/QtBridge.h"

// ---- Geometry ----

void InflateRect(TRect& r, int dx, int dy) {
  // Positive dx and dy grow the rectangle on every side and negative ones shrink it; the result is
  // not checked for emptiness.
  r.Left -= dx;
  r.Right += dx;
  r.Top -= dy;
  r.Bottom += dy;
}

bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  out = TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
  // Rectangles that do not overlap give an all-zero rectangle and false, never an inverted one.
  if (out.Empty()) {
    out = TRect{};
    return false;
  }
  return true;
}

// ---- Pens and brushes ----

void TPen::SetColor(TColor c) {
  // Changed fires only on a real change, so setting the same colour twice sends no second
  // notification.
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TPen::SetWidth(int w) {
  // Widths below 1 are raised to 1 before the comparison, so SetWidth(0) on a 1-wide pen changes
  // nothing.
  w = std::max(1, w);
  if (w == width_) return;
  width_ = w;
  Changed();
}

void TPen::SetStyle(TPenStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

void TPen::SetMode(TPenMode m) {
  if (m == mode_) return;
  mode_ = m;
  Changed();
}

// Assign copies every field and calls Changed once, even when nothing differs.
void TPen::Assign(const TPen& o) {
  color_ = o.color_;
  width_ = o.width_;
  style_ = o.style_;
  mode_ = o.mode_;
  Changed();
}

void TBrush::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TBrush::SetStyle(TBrushStyle s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

void TBrush::Assign(const TBrush& o) {
  color_ = o.color_;
  style_ = o.style_;
  Changed();
}

// ---- Binding to painters ----

QPainter* TCanvas::Impl::Painter() {
  // A painter is made on the first draw after a device was bound, and only when no lent painter is
  // set; the clip the canvas kept meanwhile is applied to it.
  if (!painter && device) {
    own = std::make_unique<QPainter>(device);
    painter = own.get();
    // A new painter starts with Qt's default font, so Metrics must set this canvas's font on it
    // again.
    painterFont = false;
    if (canvas->Clipped()) {
      const TRect& r = canvas->ClipRect();
      painter->setClipRect(QRect(r.Left, r.Top, std::max(0, r.Width()), std::max(0, r.Height())));
    }
  }
  return painter;
}

const QFontMetrics& TCanvas::Impl::Metrics() {
  // The font is rebuilt only after a font change or a new pixel density; at twice the screen's
  // dots per inch, a 12-pixel font asks for 24.
  if (fontDirty) {
    font = ToQFont(*canvas->Font());
    // Fonts keep their size in points on a device of other dots per inch than the screen's (a
    // printer's page), and a scaled size is drawn in whole dots no larger than it asks.
    const double size = canvas->Font()->PixelSizeF() > 0 ? canvas->Font()->PixelSizeF() : 12.0;
    font.setPixelSize(std::max(1, WholePixels(size * canvas->PixelsPerInchY() / kScreenPixelsPerInch)));
    fontDirty = false;
    painterFont = false;
    // Old metrics and cached widths belong to the previous font and are dropped.
    metrics.reset();
    widths.clear();
  }
  // The font is set on the painter once per painter or font, not on every text call.
  if (painter && !painterFont) {
    painter->setFont(font);
    painterFont = true;
  }
  if (!metrics) {
    // Metrics follow the painter's device when there is one, so a printer page measures in its own
    // dots; with no device, Qt's default metrics are used.
    QPaintDevice* d = painter ? painter->device() : device;
    if (d)
      metrics.emplace(font, d);
    else
      metrics.emplace(font);
  }
  return *metrics;
}

void ReleaseCanvas(TCanvas* canvas) {
  TCanvas::Impl* m = canvas->impl();
  // Only a painter the canvas made itself is ended; a painter lent by BindCanvas is left to its
  // owner.
  if (!m->own) return;
  m->own->end();
  m->own.reset();
  m->painter = nullptr;
}

void BindCanvas(TCanvas* canvas, QPainter* painter) {
  TCanvas::Impl* m = canvas->impl();
  // Any painter the canvas made is ended first, and the device is dropped so Painter() never makes
  // a second painter beside the lent one.
  ReleaseCanvas(canvas);
  m->device = nullptr;
  m->painter = painter;
  m->painterFont = false;
  // The lent painter may draw on another device, so cached metrics and widths are dropped.
  m->metrics.reset();
  m->widths.clear();
  if (painter) {
    // Reapplies the canvas's clip to the new painter, or turns clipping off so a clip left on the
    // painter from earlier use does not hide drawing.
    if (canvas->Clipped())
      canvas->SetClipRect(canvas->ClipRect());
    else
      painter->setClipping(false);
  }
}

void BindCanvasDevice(TCanvas* canvas, QPaintDevice* device) {
  TCanvas::Impl* m = canvas->impl();
  // Binding the same device again keeps the existing painter and caches.
  if (m->device == device) return;
  ReleaseCanvas(canvas);
  // The painter for the new device is made on the next draw.
  m->painter = nullptr;
  m->device = device;
  m->metrics.reset();
  m->widths.clear();
}

// ---- TCanvas ----

namespace {

Qt::PenStyle ToQPenStyle(TPenStyle s) {
  switch (s) {
    case psDash: return Qt::DashLine;
    case psDot: return Qt::DotLine;
    case psDashDot: return Qt::DashDotLine;
    case psDashDotDot: return Qt::DashDotDotLine;
    case psClear: return Qt::NoPen;
    default: return Qt::SolidLine;
  }
}

// Raster operations work only on paint engines that report them; elsewhere the XOR-style pen modes
// draw plainly.
bool HasRasterOps(QPainter* p) { return p->paintEngine() && p->paintEngine()->hasFeature(QPaintEngine::RasterOpModes); }

// The composition that a pen mode asks for (lines and shapes only; fills and text always copy).
void ApplyPenMode(QPainter* p, TPenMode mode) {
  QPainter::CompositionMode cm = QPainter::CompositionMode_SourceOver;
  if (HasRasterOps(p)) {
    if (mode == pmXor) cm = QPainter::RasterOp_SourceXorDestination;
    if (mode == pmNotXor) cm = QPainter::RasterOp_NotSourceXorDestination;
    if (mode == pmNot) cm = QPainter::RasterOp_NotDestination;
  }
  if (p->compositionMode() != cm) p->setCompositionMode(cm);
}

void CopyMode(QPainter* p) {
  if (p->compositionMode() != QPainter::CompositionMode_SourceOver)
    p->setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// The byte length of the character at p (a lead byte at the end of the text stands alone).
int CharLen(const char* p, const char* end) { return IsSjisLeadByte(static_cast<unsigned char>(*p)) && p + 1 < end ? 2 : 1; }

}  // namespace

TCanvas::TCanvas() : impl_(std::make_unique<Impl>(this)) {
  // A font change marks the scaled font stale and empties the width cache; Metrics rebuilds the
  // font on next use.
  font_.OnChange = [this] {
    impl_->fontDirty = true;
    impl_->widths.clear();
  };
}

TCanvas::~TCanvas() {
  // The callback captures this, so it is cleared before the canvas goes away.
  font_.OnChange = nullptr;
  ReleaseCanvas(this);
}

void TCanvas::LineTo(int x, int y) {
  // Draws from the current pen position and then moves it to the end point, so successive calls
  // chain into a path.
  const TPoint pts[2] = {penPos_, {x, y}};
  DevicePolyline(pts, 2);
  penPos_ = {x, y};
}

void TCanvas::Polyline(const TPoint* points, int count) {
  // Fewer than two points draw nothing.
  if (count >= 2) DevicePolyline(points, count);
}

void TCanvas::Polygon(const TPoint* points, int count) {
  if (count >= 2) DevicePolygon(points, count);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) { DeviceShape(skRectangle, Rect(left, top, right, bottom), 0, 0); }

void TCanvas::RoundRect(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight) {
  DeviceShape(skRoundRect, Rect(left, top, right, bottom), ellipseWidth, ellipseHeight);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) { DeviceShape(skEllipse, Rect(left, top, right, bottom), 0, 0); }

void TCanvas::FillRect(const TRect& r) {
  // A clear brush or an empty rectangle fills nothing.
  if (brush_.Style() != bsClear && !r.Empty()) DeviceFill(r, brush_.Color());
}

void TCanvas::FrameRect(const TRect& r) {
  if (r.Empty()) return;
  const TColor c = brush_.Color();
  // Four one-pixel strips in the brush colour, each along an inside edge; a rectangle one pixel
  // high gets the same row twice.
  DeviceFill(Rect(r.Left, r.Top, r.Right, r.Top + 1), c);
  DeviceFill(Rect(r.Left, r.Bottom - 1, r.Right, r.Bottom), c);
  DeviceFill(Rect(r.Left, r.Top, r.Left + 1, r.Bottom), c);
  DeviceFill(Rect(r.Right - 1, r.Top, r.Right, r.Bottom), c);
}

void TCanvas::TextOut(int x, int y, const AnsiString& text) {
  DeviceText(x, y, text);
  // The pen position moves to just past the text, as measured by TextWidth.
  penPos_ = {x + TextWidth(text), y};
}

void TCanvas::TextOutAngle(int x, int y, int degrees, const AnsiString& text) {
  // Degrees are reduced modulo 360, so 360 and -360 draw upright; negative results stay negative
  // and turn the other way.
  degrees %= 360;
  if (degrees == 0)
    DeviceText(x, y, text);
  else
    DeviceTurnedText(x, y, degrees, text);
}

void TCanvas::TextRect(const TRect& r, int x, int y, const AnsiString& text) {
  TRect limit = r;
  // When r lies wholly outside the current clip, nothing is drawn, not even the fill.
  if (clipped_ && !IntersectRect(limit, r, clip_)) return;
  DeviceClip(&limit);
  FillRect(r);
  const TBrushStyle keep = brush_.Style();
  if (keep != bsClear) brush_.SetStyle(bsClear);  // already filled
  DeviceText(x, y, text);
  if (keep != bsClear) brush_.SetStyle(keep);
  // Restores the canvas's own clip, or none.
  DeviceClip(clipped_ ? &clip_ : nullptr);
}

TSize TCanvas::TextExtent(const AnsiString& text) { return DeviceTextExtent(text); }

void TCanvas::SetPixelsPerInch(int x, int y) {
  // Zero or negative values fall back to the screen's density, and the font is rescaled on next
  // use.
  ppiX_ = x > 0 ? x : kScreenPixelsPerInch;
  ppiY_ = y > 0 ? y : kScreenPixelsPerInch;
  impl_->fontDirty = true;
  impl_->widths.clear();
}

int TCanvas::CharWidth(const char* p, int len) {
  // Widths are cached by character code: a pair packs its lead byte high, giving 0x8100 or more,
  // while a single byte stays below 0x100, so the two never share a key.
  const uint32_t code = len == 2 ? (static_cast<unsigned char>(p[0]) << 8 | static_cast<unsigned char>(p[1]))
                                 : static_cast<unsigned char>(p[0]);
  auto it = impl_->widths.find(code);
  if (it != impl_->widths.end()) return it->second;
  const int w = DeviceTextExtent(AnsiString(p, len)).cx;
  impl_->widths.emplace(code, w);
  return w;
}

namespace {

struct Line {
  size_t begin, end;
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where the text of [begin, end) may go on in a new line, as the window's own text layout finds it
// (the Unicode line-breaking rules: after blanks and hyphens, between ideographs, never before a
// closing bracket, "。" or "/"): entry i - begin is true when a line may end before byte i.
std::vector<bool> LineBreaks(const char* data, size_t begin, size_t end) {
  // One entry per byte plus one for the end; entries inside a double-byte character stay false.
  std::vector<bool> breaks(end - begin + 1, false);
  // The characters' first code units in the Unicode text; a character that does not convert to
  // one unit (a broken double-byte pair) is converted alone.
  std::vector<size_t> starts;
  for (size_t i = begin; i < end; i += CharLen(data + i, data + end)) starts.push_back(i);
  QString text = ToQ(AnsiString(data + begin, end - begin));
  std::vector<qsizetype> units(starts.size());
  // Unit k is character k only when the unit count equals the character count; otherwise each
  // character's first unit is recorded as the text is rebuilt.
  if (text.size() == static_cast<qsizetype>(starts.size())) {
    for (size_t k = 0; k < units.size(); ++k) units[k] = static_cast<qsizetype>(k);
  } else {
    text.clear();
    for (size_t k = 0; k < starts.size(); ++k) {
      units[k] = text.size();
      text += ToQ(AnsiString(data + starts[k], CharLen(data + starts[k], data + end)));
    }
  }
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  size_t k = 0;
  // The text's end is excluded, so no break is ever marked at the very end of the line.
  for (qsizetype at = finder.toNextBoundary(); at >= 0 && at < text.size(); at = finder.toNextBoundary()) {
    if (!(finder.boundaryReasons() & QTextBoundaryFinder::BreakOpportunity)) continue;
    while (k < units.size() && units[k] < at) ++k;
    // Boundaries come in increasing order, so k only moves forward; a boundary inside a
    // character's units matches no start and is ignored.
    if (k < units.size() && units[k] == at) breaks[starts[k] - begin] = true;
  }
  return breaks;
}

}  // namespace

int TCanvas::DrawText(const AnsiString& input, TRect& r, unsigned format) {
  // Accelerator marks: "&&" is one "&", "&x" underlines x.
  AnsiString text;
  size_t underline = AnsiString::npos;
  // A lone "&" at the end is kept as text, and when several characters are marked only the last
  // one is underlined.
  if (format & DT_NOPREFIX) {
    text = input;
  } else {
    text.reserve(input.size());
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] == '&' && i + 1 < input.size()) {
        ++i;
        if (input[i] != '&') underline = text.size();
      }
      // A marked double-byte character is copied whole, so underline points at its lead byte.
      const int n = CharLen(input.data() + i, input.data() + input.size());
      text.append(input, i, n);
      i += n - 1;
    }
  }

  std::vector<Line> lines;
  const char* const data = text.data();
  const size_t size = text.size();
  if (format & DT_SINGLELINE) {
    for (char& c : text)
      if (c == '\r' || c == '\n') c = ' ';
    lines.push_back({0, size});
  } else {
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
      if (i == size || data[i] == '\r' || data[i] == '\n') {
        lines.push_back({start, i});
        // "\r\n" ends one line, and a lone "\r" or "\n" each end one, so "a\r\n\nb" gives "a", ""
        // and "b".
        if (i < size && data[i] == '\r' && i + 1 < size && data[i + 1] == '\n') ++i;
        start = i + 1;
      } else if (IsSjisLeadByte(static_cast<unsigned char>(data[i])) && i + 1 < size) {
        ++i;
      }
    }
  }

  if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
    const int width = r.Width();
    std::vector<Line> wrapped;
    for (const Line& line : lines) {
      size_t pos = line.begin;
      std::vector<bool> breaks;  // found when the line is first too wide
      auto breakable = [&](size_t i) { return breaks[i - line.begin]; };
      for (;;) {
        // The rest of the line is measured whole first, so a line that fits needs no break
        // positions.
        if (pos == line.end || TextWidth(text.substr(pos, line.end - pos)) <= width) {
          wrapped.push_back({pos, line.end});
          break;
        }
        if (breaks.empty()) breaks = LineBreaks(data, line.begin, line.end);
        // The first character that does not fit, and the last place before it where a line may
        // end: after blanks, and where the window's text layout would end it.
        int x = 0;
        size_t i = pos, breakAt = AnsiString::npos;
        bool prevBlank = false;
        while (i < line.end) {
          const int n = CharLen(data + i, data + line.end);
          // A break may fall before i when the previous byte was a blank or the layout allows one
          // there; the i > pos test keeps a piece from being empty.
          if (i > pos && (prevBlank || breakable(i))) breakAt = i;
          const int w = CharWidth(data + i, n);
          // The first character is always taken even when wider than the line, so each pass
          // advances.
          if (x + w > width && i > pos) break;
          x += w;
          prevBlank = IsBlank(data[i]);
          i += n;
        }
        // At width 50 with 10-pixel characters, "ab cdef" stops at "e" (x would reach 60), and
        // breakAt is 3, just after the blank, so the piece is "ab" with its blank trimmed and the
        // next pass starts at "cdef", which fits.
        size_t cut;
        if (i >= line.end) {
          cut = line.end;  // fits after all (the whole-line measure counted kerning)
        } else if (IsBlank(data[i])) {
          cut = i;
        } else if (breakAt != AnsiString::npos) {
          cut = breakAt;
        } else if (format & DT_EDITCONTROL) {
          // Edit-control wrapping splits a too-long word at the character that overflowed.
          cut = i;
        } else {
          // A word wider than the line stays whole, running past the edge.
          cut = i;
          while (cut < line.end && !IsBlank(data[cut]) && !breakable(cut)) cut += CharLen(data + cut, data + line.end);
        }
        // Trailing blanks are trimmed from the piece and leading blanks of the next piece skipped,
        // so a line ending in blanks yields no empty last piece.
        size_t end = cut;
        while (end > pos && IsBlank(data[end - 1])) --end;
        wrapped.push_back({pos, end});
        pos = cut;
        while (pos < line.end && IsBlank(data[pos])) ++pos;
        if (pos == line.end) break;
      }
    }
    lines.swap(wrapped);
  }

  // Every line is as high as the font's extent of an empty text.
  const int lineHeight = TextExtent(AnsiString()).cy;
  const int count = static_cast<int>(lines.size());
  int top = r.Top;
  // Vertical centring and bottom alignment apply only to single-line text; DT_BOTTOM wins when
  // both are set.
  if (format & DT_SINGLELINE) {
    if (format & DT_VCENTER) top = r.Top + (r.Height() - lineHeight) / 2;
    if (format & DT_BOTTOM) top = r.Bottom - lineHeight;
  }
  // The returned height counts any offset of the first line from r.Top.
  const int height = (top - r.Top) + count * lineHeight;

  // Measuring only: r is resized to the widest line and the height of all lines, and nothing is
  // drawn.
  if (format & DT_CALCRECT) {
    int widest = 0;
    for (const Line& line : lines) widest = std::max(widest, TextWidth(text.substr(line.begin, line.end - line.begin)));
    r.Right = r.Left + widest;
    r.Bottom = r.Top + count * lineHeight;
    return height;
  }

  const bool clip = !(format & DT_NOCLIP);
  if (clip) {
    TRect limit = r;
    // A rectangle outside the current clip draws nothing but still reports its height.
    if (clipped_ && !IntersectRect(limit, r, clip_)) return height;
    DeviceClip(&limit);
  }
  for (int k = 0; k < count; ++k) {
    const int y = top + k * lineHeight;
    // Edit-control text stops before a line that would show only in part, though the first line is
    // always drawn.
    if (k > 0 && (format & DT_EDITCONTROL) && y + lineHeight > r.Bottom) break;
    // With clipping, lines starting at or below r.Bottom are not drawn at all.
    if (clip && y >= r.Bottom) break;
    const Line& line = lines[k];
    const AnsiString part = text.substr(line.begin, line.end - line.begin);
    int x = r.Left;
    if (format & (DT_CENTER | DT_RIGHT)) {
      const int w = TextWidth(part);
      // Centring halves the leftover width: a 40-pixel line in a 100-pixel rectangle starts 30 in.
      x = (format & DT_CENTER) ? r.Left + (r.Width() - w) / 2 : r.Right - w;
    }
    if (!part.empty()) DeviceText(x, y, part);
    // underline stays npos when nothing was marked, and no line's range contains npos.
    if (underline >= line.begin && underline < line.end) {
      const int ux = x + TextWidth(text.substr(line.begin, underline - line.begin));
      const int uw = CharWidth(data + underline, CharLen(data + underline, data + line.end));
      // The underline is a one-pixel strip on the line's last row, in the font colour and as wide
      // as the marked character.
      DeviceFill(Rect(ux, y + lineHeight - 1, ux + uw, y + lineHeight), font_.Color());
    }
  }
  if (clip) DeviceClip(clipped_ ? &clip_ : nullptr);
  return height;
}

void TCanvas::DrawEdge(TRect& r, unsigned edge, unsigned flags) {
  struct Border {
    unsigned raised, sunken;
    TColor raisedTL, raisedBR, sunkenTL, sunkenBR;
  };
  static const Border borders[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, cl3DLight, cl3DDkShadow, clBtnShadow, clBtnHighlight},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, clBtnHighlight, clBtnShadow, cl3DDkShadow, cl3DLight},
  };
  // The outer ring is drawn first, then the inner: each draws its top-left colour on the left and
  // top and its bottom-right colour on the right and bottom, then shrinks the rectangle by one on
  // each flagged side.
  TRect in = r;
  for (const Border& b : borders) {
    if (!(edge & (b.raised | b.sunken))) continue;
    // When both the raised and the sunken bit of a ring are set, raised wins.
    const bool raised = edge & b.raised;
    const TColor tl = raised ? b.raisedTL : b.sunkenTL;
    const TColor br = raised ? b.raisedBR : b.sunkenBR;
    if (in.Empty()) break;
    if (flags & BF_LEFT) DeviceFill(Rect(in.Left, in.Top, in.Left + 1, in.Bottom), tl);
    if (flags & BF_TOP) DeviceFill(Rect(in.Left, in.Top, in.Right, in.Top + 1), tl);
    if (flags & BF_RIGHT) DeviceFill(Rect(in.Right - 1, in.Top, in.Right, in.Bottom), br);
    if (flags & BF_BOTTOM) DeviceFill(Rect(in.Left, in.Bottom - 1, in.Right, in.Bottom), br);
    if (flags & BF_LEFT) ++in.Left;
    if (flags & BF_TOP) ++in.Top;
    if (flags & BF_RIGHT) --in.Right;
    if (flags & BF_BOTTOM) --in.Bottom;
  }
  if ((flags & BF_MIDDLE) && !in.Empty()) DeviceFill(in, clBtnFace);
  // With BF_ADJUST, r becomes the area inside the rings: both rings on all four sides take
  // 0,0,10,10 to 2,2,8,8.
  if (flags & BF_ADJUST) r = in;
}

void TCanvas::DrawFocusRect(const TRect& r) {
  if (!r.Empty()) DeviceFocusRect(r);
}

// Draws at the picture's own size, so no resampling happens.
void TCanvas::Draw(int x, int y, const TBitmap& picture) {
  DeviceImage(Rect(x, y, x + picture.Width(), y + picture.Height()), picture);
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& picture) { DeviceImage(r, picture); }

void TCanvas::SetClipRect(const TRect& r) {
  clipped_ = true;
  clip_ = r;
  DeviceClip(&clip_);
}

void TCanvas::ResetClip() {
  clipped_ = false;
  clip_ = TRect{};
  DeviceClip(nullptr);
}

TClipScope::TClipScope(TCanvas* canvas, const TRect& r)
    : canvas_(canvas), clipped_(canvas->Clipped()), outer_(canvas->ClipRect()) {
  TRect inside = r;
  // Inside an existing clip, the new area is the overlap; with no overlap, the clip becomes an
  // empty rectangle and hides everything drawn in the scope.
  if (clipped_) IntersectRect(inside, r, outer_);
  canvas_->SetClipRect(inside);
}

TClipScope::~TClipScope() {
  // Restores the clip in force at construction, so scopes nest.
  if (clipped_)
    canvas_->SetClipRect(outer_);
  else
    canvas_->ResetClip();
}

// ---- The painter device ----

namespace {

QPen MakePen(TPen& pen) {
  QPen q(ToQColor(pen.Color()));
  q.setStyle(ToQPenStyle(pen.Style()));
  q.setWidth(pen.Width() <= 1 ? 0 : pen.Width());  // 0: one pixel wide at any scale
  // Flat caps end a line at its end point instead of extending it by half the pen width.
  q.setCapStyle(Qt::FlatCap);
  q.setJoinStyle(Qt::MiterJoin);
  return q;
}

}  // namespace

void TCanvas::DevicePolyline(const TPoint* points, int count) {
  QPainter* p = impl_->Painter();
  // A clear pen draws no polyline; antialiasing is off so XOR drawing covers whole pixels.
  if (!p || pen_.Style() == psClear) return;
  std::vector<QPoint> q(count);
  for (int i = 0; i < count; ++i) q[i] = QPoint(points[i].x, points[i].y);
  // A one-pixel pen with flat caps leaves the last point out, as the program's rubber bands drawn
  // twice in XOR expect.
  p->setRenderHint(QPainter::Antialiasing, false);
  p->setPen(MakePen(pen_));
  ApplyPenMode(p, pen_.Mode());
  p->drawPolyline(q.data(), count);
}

void TCanvas::DevicePolygon(const TPoint* points, int count) {
  QPainter* p = impl_->Painter();
  if (!p) return;
  std::vector<QPoint> q(count);
  for (int i = 0; i < count; ++i) q[i] = QPoint(points[i].x, points[i].y);
  p->setRenderHint(QPainter::Antialiasing, false);
  // The fill and the outline are drawn in one call; either is left out when its style is clear.
  p->setPen(pen_.Style() == psClear ? QPen(Qt::NoPen) : MakePen(pen_));
  p->setBrush(brush_.Style() == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush_.Color())));
  ApplyPenMode(p, pen_.Mode());
  p->drawPolygon(q.data(), count);
}

void TCanvas::DeviceShape(TShapeKind kind, const TRect& r, int ellipseWidth, int ellipseHeight) {
  QPainter* p = impl_->Painter();
  if (!p || r.Empty()) return;
  const bool noPen = pen_.Style() == psClear;
  p->setPen(noPen ? QPen(Qt::NoPen) : MakePen(pen_));
  p->setBrush(brush_.Style() == bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush_.Color())));
  ApplyPenMode(p, pen_.Mode());
  // Outlines are drawn inside the rectangle; curves are smoothed unless bits are being combined.
  const bool smooth = kind != skRectangle && pen_.Mode() == pmCopy;
  p->setRenderHint(QPainter::Antialiasing, smooth);
  // With an outline, Qt's drawing of a w by h rectangle covers w + 1 by h + 1 pixels, so
  // Rectangle(0,0,10,10) draws QRect(0,0,9,9) and touches pixels 0 through 9.
  const int w = r.Width() - (noPen ? 0 : 1), h = r.Height() - (noPen ? 0 : 1);
  if (kind == skRectangle) {
    p->drawRect(QRect(r.Left, r.Top, w, h));
  } else {
    // Smoothed curves are moved half a pixel so the line sits on pixel centres.
    const QRectF box(r.Left + (smooth ? 0.5 : 0), r.Top + (smooth ? 0.5 : 0), w, h);
    if (kind == skEllipse)
      p->drawEllipse(box);
    else
      p->drawRoundedRect(box, ellipseWidth / 2.0, ellipseHeight / 2.0, Qt::AbsoluteSize);
  }
  // Antialiasing is switched off again so later lines and fills are not smoothed.
  p->setRenderHint(QPainter::Antialiasing, false);
}

void TCanvas::DeviceFill(const TRect& r, TColor color) {
  QPainter* p = impl_->Painter();
  if (!p || r.Empty()) return;
  // Fills always copy, whatever pen mode an earlier call left on the painter.
  CopyMode(p);
  p->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), ToQColor(color));
}

void TCanvas::DeviceText(int x, int y, const AnsiString& text) {
  QPainter* p = impl_->Painter();
  if (!p) return;
  const QString s = ToQ(text);
  const QFontMetrics& fm = impl_->Metrics();
  CopyMode(p);
  // y is the text's top: the background, when the brush is not clear, covers the text's advance
  // and height, and the baseline lies ascent below y.
  if (brush_.Style() != bsClear) p->fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), ToQColor(brush_.Color()));
  p->setPen(ToQColor(font_.Color()));
  p->drawText(QPoint(x, y + fm.ascent()), s);
}

void TCanvas::DeviceTurnedText(int x, int y, int degrees, const AnsiString& text) {
  QPainter* p = impl_->Painter();
  if (!p) return;
  const QString s = ToQ(text);
  const QFontMetrics& fm = impl_->Metrics();
  CopyMode(p);
  p->save();
  p->translate(x, y);
  // QPainter turns clockwise for positive angles, so the sign is flipped to turn text
  // counterclockwise for positive degrees; save and restore keep the turn from reaching later
  // calls.
  p->rotate(-degrees);
  if (brush_.Style() != bsClear) p->fillRect(QRect(0, 0, fm.horizontalAdvance(s), fm.height()), ToQColor(brush_.Color()));
  p->setPen(ToQColor(font_.Color()));
  p->drawText(QPoint(0, fm.ascent()), s);
  p->restore();
}

TSize TCanvas::DeviceTextExtent(const AnsiString& text) {
  if (!HaveGuiApplication()) {  // no fonts without a window system: a fixed estimate
    int w = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      const bool dbcs = IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
      // At pixel size 12, "A" and one double-byte character measure 6 + 12 = 18 wide and 12 high;
      // a lead byte at the very end counts as single.
      w += dbcs ? font_.PixelSize() : font_.PixelSize() / 2;
      i += dbcs;
    }
    return {w, font_.PixelSize()};
  }
  const QFontMetrics& fm = impl_->Metrics();
  // An empty text has no width but keeps the font's height, which DrawText uses as its line
  // height.
  return {text.empty() ? 0 : fm.horizontalAdvance(ToQ(text)), fm.height()};
}

void TCanvas::DeviceFocusRect(const TRect& r) {
  QPainter* p = impl_->Painter();
  if (!p) return;
  std::vector<QPoint> dots;
  auto dot = [&](int x, int y) {
    // Only points whose x + y is even are drawn, giving a dotted border; drawn twice in XOR, it
    // disappears again.
    if (((x + y) & 1) == 0) dots.emplace_back(x, y);
  };
  for (int x = r.Left; x < r.Right; ++x) {
    dot(x, r.Top);
    // A rectangle one pixel high draws its single row once.
    if (r.Bottom - 1 > r.Top) dot(x, r.Bottom - 1);
  }
  for (int y = r.Top + 1; y < r.Bottom - 1; ++y) {
    dot(r.Left, y);
    if (r.Right - 1 > r.Left) dot(r.Right - 1, y);
  }
  p->setRenderHint(QPainter::Antialiasing, false);
  if (HasRasterOps(p)) {
    p->setPen(QPen(Qt::white, 0));
    p->setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  } else {
    p->setPen(QPen(Qt::gray, 0));
    CopyMode(p);
  }
  p->drawPoints(dots.data(), static_cast<int>(dots.size()));
  // Leaves the painter in copy mode for the next call.
  CopyMode(p);
}

void TCanvas::DeviceImage(const TRect& r, const TBitmap& picture) {
  QPainter* p = impl_->Painter();
  if (!p || r.Empty() || picture.Empty()) return;
  CopyMode(p);
  // A picture drawn smaller or larger than it is is resampled smoothly: a page of printer dots
  // brought to the preview's size keeps its fine lines as shades instead of dropping them.
  const bool resized = r.Width() != picture.Width() || r.Height() != picture.Height();
  p->setRenderHint(QPainter::SmoothPixmapTransform, resized);
  p->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), picture.impl()->Image());
  p->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

void TCanvas::DeviceClip(const TRect* r) {
  QPainter* p = impl_->Painter();
  if (!p) return;
  // A negative width or height becomes an empty clip; a null rectangle turns clipping off.
  if (r)
    p->setClipRect(QRect(r->Left, r->Top, std::max(0, r->Width()), std::max(0, r->Height())));
  else
    p->setClipping(false);
}
