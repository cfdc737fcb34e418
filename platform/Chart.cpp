/*
 * Draws bar, line, area and pie charts onto a canvas and writes the drawn picture to bitmap and
 * metafile files. Setting objects (axes, legend, marks) and series store values and, through
 * Changed, ask the chart they belong to to repaint. The chart keeps a list of series and each
 * series keeps a back pointer; AddSeries, RemoveSeries and both destructors keep the two in step.
 * Paint and Draw hand the work to a ChartPainter built fresh for each drawing, which lays out
 * titles and legend, then plots either the first series as a pie or all series on shared axes, and
 * leaves the plot rectangle and value range in the chart. The save functions paint to an image and
 * pack it as a device-independent bitmap inside each file format.
 */
#include "platform/Chart.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>

#include "platform/QtBridge.h"

// ---- Settings ----

void TChartPart::Changed() {
  // A part with no chart (null back pointer) only stores its value; nothing is repainted.
  if (chart_) chart_->Invalidate();
}

void TChartAxis::SetTitle(const AnsiString& t) {
  title_ = t;
  Changed();
}

void TChartAxis::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TChartAxis::SetLabelsAngle(int degrees) {
  // Normalises to 0..359 first, so -90 becomes 270, then rounds to the nearest quarter turn: 44
  // gives 89 / 90 * 90 = 0, 45 gives 90, and 315 gives 360, wrapped back to 0 by the final modulo.
  degrees %= 360;
  if (degrees < 0) degrees += 360;
  angle_ = (degrees + 45) / 90 * 90 % 360;
  Changed();
}

void TChartAxis::SetLabelStyle(TAxisLabelStyle s) {
  style_ = s;
  Changed();
}

void TChartLegend::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TChartLegend::SetAlignment(TLegendAlignment a) {
  alignment_ = a;
  Changed();
}

void TChartLegend::SetColorWidth(int w) {
  // The swatch width is kept between 0 and 1000 screen pixels; the painter scales it with Px.
  colorWidth_ = std::clamp(w, 0, 1000);
  Changed();
}

TSeriesMarks::TSeriesMarks(TChart* chart) : TChartPart(chart) {}

void TSeriesMarks::SetVisible(bool v) {
  visible_ = v;
  Changed();
}

void TSeriesMarks::SetStyle(TSeriesMarksStyle s) {
  style_ = s;
  Changed();
}

void TSeriesMarks::SetArrowVisible(bool v) {
  arrowVisible_ = v;
  Changed();
}

void TSeriesMarks::SetArrowLength(int n) {
  // The arrow length is in screen pixels, kept between 0 and 1000, and scaled with Px when drawn.
  arrowLength_ = std::clamp(n, 0, 1000);
  Changed();
}

// ---- Series ----

TChartSeries::TChartSeries(TComponent* owner) : TComponent(owner), marks_(nullptr) {}

TChartSeries::~TChartSeries() {
  // Unhooks itself so the chart's list never holds a destroyed series. The chart's destructor
  // clears chart_ first, so a series that outlives its chart does not call back into it.
  if (chart_) chart_->RemoveSeries(this);
}

void TChartSeries::Changed() {
  if (chart_) chart_->Invalidate();
}

void TChartSeries::SetTitle(const AnsiString& t) {
  title_ = t;
  Changed();
}

void TChartSeries::SetSeriesColor(TColor c) {
  color_ = c;
  Changed();
}

void TChartSeries::SetColorEachPoint(bool v) {
  colorEachPoint_ = v;
  Changed();
}

TColor TChartSeries::ValueColor(int i) const {
  const Point& p = points_.at(i);
  // Colour order: a colour set on the point itself wins; otherwise the series colour, unless
  // colorEachPoint is set, in which case the palette entry for the index. Without a chart every
  // palette entry is used; with one, AutoColor skips the chart's background colour.
  if (p.color != clChartDefault) return p.color;
  if (!colorEachPoint_) return color_;
  return chart_ ? chart_->AutoColor(i) : TChart::DefaultColor(i);
}

int TChartSeries::Add(double value, const AnsiString& label, TColor color) {
  // NaN and infinities are stored as 0, so sums, shares and axis ranges stay finite. The returned
  // index is the new point's, so the first Add returns 0.
  points_.push_back({std::isfinite(value) ? value : 0.0, label, color});
  Changed();
  return Count() - 1;
}

void TChartSeries::Clear() {
  points_.clear();
  Changed();
}

namespace {

// A number as a label shows it: at most 15 significant digits, and no trace of binary fractions.
AnsiString NumberText(double v) {
  // Values within 1e-12 of zero print as 0, so a leftover such as 0.1 + 0.2 - 0.3 does not show as
  // a tiny exponent.
  if (std::fabs(v) < 1e-12) v = 0;
  return FloatToStr(v);
}

// The fraction becomes a percentage rounded to two decimals: 0.123456 gives round(1234.56) = 1235,
// then 12.35, shown as "12.35%".
AnsiString PercentText(double share) { return NumberText(std::round(share * 10000) / 100) + "%"; }

}  // namespace

// Signs are ignored: each point counts by its magnitude. For values 2, -6 and 2 the largest is 6,
// the scaled total 1/3 + 1 + 1/3 = 5/3, and Share(1) is 1 / (5/3) = 0.6. When all values are zero
// every share is 0.
double TChartSeries::Share(int i) const {
  // Scaled by the largest value first, so that the sum of huge values stays finite.
  double largest = 0;
  for (const Point& q : points_) largest = std::max(largest, std::fabs(q.value));
  if (largest <= 0) return 0;
  double total = 0;
  for (const Point& q : points_) total += std::fabs(q.value) / largest;
  return std::fabs(points_.at(i).value) / largest / total;
}

AnsiString TChartSeries::MarkText(int i) {
  const Point& p = points_.at(i);
  double total = 0;
  // This total is unscaled and appears only in the percent-of-total styles.
  for (const Point& q : points_) total += std::fabs(q.value);
  const AnsiString value = NumberText(p.value);
  // A point without its own label shows its value in place of the label.
  const AnsiString label = p.label.empty() ? value : p.label;
  const AnsiString percent = PercentText(Share(i));
  const AnsiString ofTotal = percent + " / " + NumberText(total);
  switch (marks_.Style()) {
    case smsLabel: return label;
    case smsValue: return value;
    case smsPercent: return percent;
    case smsLabelValue: return label + " " + value;
    case smsLabelPercent: return label + " " + percent;
    case smsPercentTotal: return ofTotal;
    case smsLabelPercentTotal: return label + " " + ofTotal;
  }
  // Reached only for a style value the switch does not list; the label is the fallback.
  return label;
}

void TBarSeries::SetMultiBar(TMultiBar m) {
  multiBar_ = m;
  // The arrangement is shared: setting it on one bar series copies it to every bar series of the
  // same chart, because the painter reads it from the first bar series it finds.
  if (TChart* chart = ParentChart())
    for (TChartSeries* s : chart->series_)
      if (auto* bar = dynamic_cast<TBarSeries*>(s)) bar->multiBar_ = m;
  Changed();
}

void TBarSeries::SetBarStyle(TBarStyle s) {
  style_ = s;
  Changed();
}

void TBarSeries::SetDark3D(bool v) {
  dark3D_ = v;
  Changed();
}

void TBarSeries::SetSideMargins(bool v) {
  sideMargins_ = v;
  Changed();
}

void TLineSeries::SetLinePenWidth(int w) {
  penWidth_ = std::clamp(w, 0, 100);
  Changed();
}

void TPieSeries::SetRotationAngle(int degrees) {
  // Adding 360 before the second modulo brings negative input into range: -30 gives -30 + 360 =
  // 330.
  rotation_ = ((degrees % 360) + 360) % 360;
  Changed();
}

std::vector<double> TPieSeries::Sweeps() const {
  std::vector<double> out(Count(), 0.0);
  // Each sweep is the point's share of a full turn, so the sweeps add up to 360 unless every value
  // is zero, in which case all are 0.
  for (int i = 0; i < Count(); ++i) out[i] = Share(i) * 360.0;
  return out;
}

// ---- The chart ----

TChart::TChart(TComponent* owner) : TCustomControl(owner) {
  SetBounds(0, 0, 400, 250);
  SetColor(clWhite);
  // Title and foot are string lists whose edits repaint the chart through these handlers.
  title_.OnChange = [this] { Invalidate(); };
  foot_.OnChange = [this] { Invalidate(); };
}

TChart::~TChart() {
  // The handlers capture this, so they are cleared before the chart goes away. Each series is only
  // detached, not deleted.
  title_.OnChange = nullptr;
  foot_.OnChange = nullptr;
  for (TChartSeries* s : series_) {
    s->chart_ = nullptr;
    s->marks_.chart_ = nullptr;
  }
}

void TChart::AddSeries(TChartSeries* s) {
  if (!s) return;
  // A series belongs to one chart at a time; adding it elsewhere first removes it from its old
  // chart. Adding it again to the same chart removes and re-appends it, moving it to the end.
  if (s->chart_) s->chart_->RemoveSeries(s);
  series_.push_back(s);
  s->chart_ = this;
  s->marks_.chart_ = this;
  Invalidate();
}

void TChart::RemoveSeries(TChartSeries* s) {
  auto it = std::find(series_.begin(), series_.end(), s);
  // Removing a series that is not in the list has no effect, so a second call does nothing.
  if (it == series_.end()) return;
  series_.erase(it);
  s->chart_ = nullptr;
  s->marks_.chart_ = nullptr;
  Invalidate();
}

// Taking from the back means each erase shifts no other entries.
void TChart::RemoveAllSeries() {
  while (!series_.empty()) RemoveSeries(series_.back());
}

void TChart::SetView3D(bool v) {
  view3D_ = v;
  Invalidate();
}

void TChart::SetChart3DPercent(int v) {
  // The painter reads depth as a percentage of the smaller plot side, zoom as a percentage of the
  // plot size, and rotation and elevation in degrees.
  depth_ = std::clamp(v, 1, 100);
  Invalidate();
}

void TChart::SetRotation(int v) {
  rotation_ = std::clamp(v, 0, 360);
  Invalidate();
}

void TChart::SetElevation(int v) {
  elevation_ = std::clamp(v, 0, 360);
  Invalidate();
}

void TChart::SetZoom(int v) {
  zoom_ = std::clamp(v, 1, 1000);
  Invalidate();
}

void TChart::SetOrthogonal(bool v) {
  orthogonal_ = v;
  Invalidate();
}

namespace {
// White is none of them: it is the chart's own background.
constexpr TColor kChartColors[] = {clRed,    clGreen, clYellow, clBlue,   clGray, clFuchsia, clTeal, clNavy,
                                   clMaroon, clLime,  clOlive,  clPurple, clSilver, clAqua,  clBlack};
constexpr int kChartColorCount = sizeof kChartColors / sizeof kChartColors[0];
}  // namespace

// Cycles through the palette: with 15 entries index 16 gives entry 1. The double modulo maps
// negative indexes into range, so -1 gives the last entry.
TColor TChart::DefaultColor(int i) { return kChartColors[((i % kChartColorCount) + kChartColorCount) % kChartColorCount]; }

TColor TChart::AutoColor(int i) const {
  TColor usable[kChartColorCount];
  int n = 0;
  for (TColor c : kChartColors)
    if (c != Color()) usable[n++] = c;
  return usable[((i % n) + n) % n];
}

void TChart::Paint() {
  TCanvas* c = Canvas();
  // The canvas takes the control's font first, because the painter measures all text with the
  // canvas font.
  c->Font()->Assign(*Font());
  Draw(c, Rect(0, 0, ClientWidth(), ClientHeight()));
}

// ---- Drawing ----

namespace {

TColor Shade(TColor c, int percent) {
  const uint32_t u = static_cast<uint32_t>(c) & 0xFFFFFF;
  // Scales each 8-bit channel by percent, capping at 255; below 100 it darkens. A channel of 255
  // at 60 percent becomes 255 * 60 / 100 = 153.
  auto part = [&](int shift) { return std::min(255u, ((u >> shift) & 0xFF) * percent / 100) << shift; };
  return static_cast<TColor>(part(0) | part(8) | part(16));
}

// Towards white by percent.
TColor Lighter(TColor c, int percent) {
  const uint32_t u = static_cast<uint32_t>(c) & 0xFFFFFF;
  auto part = [&](int shift) {
    const uint32_t v = (u >> shift) & 0xFF;
    // Moves each channel that percentage of the way to 255: a channel of 100 at 50 percent becomes
    // 100 + 155 * 50 / 100 = 177.
    return (v + (255 - v) * percent / 100) << shift;
  };
  return static_cast<TColor>(part(0) | part(8) | part(16));
}

// The value axis: its lowest and highest tick and the distance between ticks.
struct Axis {
  double low = 0, high = 1, step = 1;
};

Axis NiceAxis(double lo, double hi) {
  Axis a;
  // Zero is always inside the range, so bars grow from a visible zero line.
  lo = std::min(lo, 0.0);
  hi = std::max(hi, 0.0);
  // An empty span (all values zero) becomes 0..1; an infinite span, from values near the double
  // limit, becomes -1e300..1e300, which keeps hi - lo finite.
  if (!(hi - lo > 0) || !std::isfinite(hi - lo)) {
    if (!std::isfinite(hi - lo)) lo = -1e300, hi = 1e300;
    else hi = lo + 1;
  }
  // Aims at about five ticks, rounding the raw step up to 1, 2, 5 or 10 times a power of ten. For
  // 0..37 the raw step 7.4 gives step 10 and axis 0..40; for -3..12 the raw step 3 gives step 5
  // and axis -5..15; for 0..1 the step is 0.2.
  const double raw = (hi - lo) / 5;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  a.step = (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * mag;
  a.low = std::floor(lo / a.step) * a.step;
  a.high = std::ceil(hi / a.step) * a.step;
  // If rounding leaves low and high equal, one step is added so ValuePos always has a span to
  // divide by.
  if (!(a.high > a.low)) a.high = a.low + a.step;
  return a;
}

}  // namespace

// One drawing of a chart onto a canvas.
struct ChartPainter {
  // Holds only pointers; one painter serves one Draw call and writes the plot rectangle and range
  // back into the chart.
  ChartPainter(TChart* ch, TCanvas* canvas) : chart(ch), c(canvas) {}
  TChart* chart;
  TCanvas* c;
  TRect area;
  int th = 12;      // line height of the canvas font
  double k = 1;     // pixels per screen pixel: text size against the screen's
  std::vector<TChartSeries*> series;

  // Converts screen pixels to canvas pixels: with k = 2, Px(6) is 12.
  int Px(double screenPixels) const { return static_cast<int>(std::lround(screenPixels * k)); }

  void Run(const TRect& r) {
    area = r;
    series = chart->series_;
    th = std::max(1, c->TextHeight("0"));
    // k grows with the font: a line height up to 15 keeps k at 1, a height of 30 gives 2, so
    // margins, pens and marks scale with text on a large canvas.
    k = std::max(1.0, th / 15.0);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(chart->Color());
    c->FillRect(r);
    // area shrinks as each part is placed: the margin first, then the titles and legend take their
    // strips, and the plot gets what remains.
    InflateRect(area, -Px(6), -Px(6));
    Titles();
    Legend();
    // Reset before plotting, so the chart reports an empty plot and range whenever nothing gets
    // plotted below.
    chart->plot_ = TRect{};
    chart->low_ = chart->high_ = 0;
    if (area.Empty() || series.empty()) return;
    // The first series decides the kind: if it is a pie only that series is drawn; otherwise all
    // series share the axes.
    if (series[0]->SeriesKind() == TChartSeries::skPie)
      Pie(static_cast<TPieSeries*>(series[0]));
    else
      Cartesian();
  }

  void Titles() {
    const TFontStyles style = c->Font()->Style();
    c->Font()->SetStyle(style | fsBold);
    c->Brush()->SetStyle(bsClear);
    TStrings* title = chart->Title();
    for (int i = 0; i < title->Count(); ++i) {
      const int w = c->TextWidth(title->Strings(i));
      // Title lines are centred in bold from the top down; half a line of space follows them.
      c->TextOut(area.Left + (area.Width() - w) / 2, area.Top, title->Strings(i));
      area.Top += th;
    }
    if (title->Count()) area.Top += th / 2;
    c->Font()->SetStyle(style);
    TStrings* foot = chart->Foot();
    // Foot lines are placed from the bottom up, last line first, so they still read in order from
    // top to bottom.
    for (int i = foot->Count() - 1; i >= 0; --i) {
      area.Bottom -= th;
      const int w = c->TextWidth(foot->Strings(i));
      c->TextOut(area.Left + (area.Width() - w) / 2, area.Bottom, foot->Strings(i));
    }
    if (foot->Count()) area.Bottom -= th / 2;
    c->Brush()->SetStyle(bsSolid);
  }

  // The legend names the series, or the slices of a pie.
  void Legend() {
    TChartLegend* legend = chart->Legend();
    if (!legend->Visible() || series.empty()) return;
    std::vector<std::pair<AnsiString, TColor>> entries;
    // For a pie the entries are its points, by label and point colour; otherwise one entry per
    // series, by title and series colour.
    if (series[0]->SeriesKind() == TChartSeries::skPie) {
      for (int i = 0; i < series[0]->Count(); ++i) entries.emplace_back(series[0]->XLabel(i), series[0]->ValueColor(i));
    } else {
      for (TChartSeries* s : series) entries.emplace_back(s->Title(), s->SeriesColor());
    }
    if (entries.empty()) return;
    const int pad = Px(4), gap = Px(4), swatch = Px(legend->ColorWidth());
    std::vector<int> widths;
    int widest = 0, row = 0;
    for (auto& e : entries) {
      widths.push_back(c->TextWidth(e.first));
      widest = std::max(widest, widths.back());
      // row is the width of all entries side by side, each with swatch, gaps and trailing space,
      // for a top or bottom legend.
      row += swatch + gap + widths.back() + 2 * gap;
    }
    const bool side = legend->Alignment() == laLeft || legend->Alignment() == laRight;
    TRect box;
    if (side) {
      // A side legend is at most half the area wide and as tall as its entries, centred
      // vertically; its width plus a gap is taken from the area.
      const int w = std::min(pad + swatch + gap + widest + pad, area.Width() / 2);
      const int h = std::min(pad * 2 + th * static_cast<int>(entries.size()), area.Height());
      const int top = area.Top + std::max(0, (area.Height() - h) / 2);
      if (legend->Alignment() == laLeft) {
        box = Rect(area.Left, top, area.Left + w, top + h);
        area.Left += w + Px(8);
      } else {
        box = Rect(area.Right - w, top, area.Right, top + h);
        area.Right -= w + Px(8);
      }
    } else {
      // A top or bottom legend is one line high and at most the area's width, centred; entries
      // past its right edge are cut off by the clip.
      const int w = std::min(row + pad, area.Width());
      const int h = th + 2 * pad;
      const int left = area.Left + (area.Width() - w) / 2;
      if (legend->Alignment() == laTop) {
        box = Rect(left, area.Top, left + w, area.Top + h);
        area.Top += h + Px(6);
      } else {
        box = Rect(left, area.Bottom - h, left + w, area.Bottom);
        area.Bottom -= h + Px(6);
      }
    }
    c->Brush()->SetColor(clWhite);
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(1);
    c->Rectangle(box);
    c->SetClipRect(box);
    int x = box.Left + pad, y = box.Top + pad;
    for (size_t i = 0; i < entries.size(); ++i) {
      // In a side legend, entries that would pass the box's bottom are left out.
      if (side && y + th > box.Bottom) break;
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(entries[i].second);
      c->Rectangle(x, y + th / 6, x + swatch, y + th - th / 6);
      c->Brush()->SetStyle(bsClear);
      c->TextOut(x + swatch + gap, y, entries[i].first);
      if (side)
        y += th;
      else
        x += swatch + gap + widths[i] + 2 * gap;
    }
    c->ResetClip();
    c->Brush()->SetStyle(bsSolid);
  }

  // ---- bars, lines and areas ----

  bool horizontal = false;
  int count = 0;          // categories
  Axis axis;
  TRect plot;
  int dx = 0, dy = 0;     // the depth of the whole plot
  int slices = 1;         // depth slices: one per series one behind the other

  // The first bar series sets the arrangement for all bars; with no bars it is side by side.
  TMultiBar Arrangement() const {
    for (TChartSeries* s : series)
      if (auto* bar = dynamic_cast<TBarSeries*>(s)) return bar->MultiBar();
    return mbSide;
  }
  bool IsBar(const TChartSeries* s) const {
    return s->SeriesKind() == TChartSeries::skBar || s->SeriesKind() == TChartSeries::skHorizBar;
  }

  // The value of point i of series s as drawn, and where its bar starts.
  double Stacked(int s, int i, double& base) const {
    const TMultiBar m = Arrangement();
    // A series shorter than the category count contributes 0 for its missing points.
    const double v = i < series[s]->Count() ? series[s]->YValue(i) : 0;
    base = 0;
    // Lines, areas and unstacked bars are drawn at their own value, from zero.
    if (!IsBar(series[s]) || (m != mbStacked && m != mbStacked100)) return v;
    double below = 0, above = 0, total = 0;
    for (size_t t = 0; t < series.size(); ++t) {
      if (!IsBar(series[t]) || i >= series[t]->Count()) continue;
      const double w = series[t]->YValue(i);
      total += std::fabs(w);
      // Only bar series before s lie beneath it, negatives below zero and positives above. For
      // values 3, -2 and 4 at one index, series 2 runs from 3 to 7 and series 1 from 0 to -2.
      if (static_cast<int>(t) < s) (w < 0 ? below : above) += w;
    }
    base = v < 0 ? below : above;
    double top = base + v;
    if (m == mbStacked100) {
      // Stacking to 100 percent scales by the sum of magnitudes: in the example the total is 9, so
      // series 2 runs from 33.3 to 77.8. A zero or infinite total makes every bar 0.
      const double f = total > 0 && std::isfinite(total) ? 100 / total : 0;
      base *= f;
      top *= f;
    }
    return top;
  }

  // The range covers both ends of every drawn bar, stack bases included, before NiceAxis rounds
  // it.
  void Range() {
    double lo = 0, hi = 0;
    for (size_t s = 0; s < series.size(); ++s)
      for (int i = 0; i < series[s]->Count(); ++i) {
        double base;
        const double top = Stacked(static_cast<int>(s), i, base);
        lo = std::min({lo, base, top});
        hi = std::max({hi, base, top});
      }
    axis = NiceAxis(lo, hi);
  }

  int ValuePos(double v) const {
    // Values beyond the axis (the axis of huge numbers is cut at 1E300) stay near the plot.
    double f = (v - axis.low) / (axis.high - axis.low);
    // NaN positions fall on the axis low end; other values stay within one plot length beyond
    // either edge.
    f = std::isfinite(f) ? std::clamp(f, -1.0, 2.0) : 0.0;
    if (horizontal) return plot.Left + static_cast<int>(std::lround(f * plot.Width()));
    return plot.Bottom - static_cast<int>(std::lround(f * plot.Height()));
  }
  // The start and end of category i along the label axis.
  void Slot(int i, double& from, double& to) const {
    const double len = horizontal ? plot.Height() : plot.Width();
    const double start = horizontal ? plot.Top : plot.Left;
    // Categories split the label axis evenly: a plot 300 wide starting at 100 with 3 categories
    // gives category 1 the span 200..300. Horizontal charts run categories top to bottom.
    from = start + len * i / count;
    to = start + len * (i + 1) / count;
  }

  // The label comes from the first series long enough to have point i; it is empty when none is.
  AnsiString CategoryLabel(int i) const {
    for (TChartSeries* s : series)
      if (i < s->Count()) return s->XLabel(i);
    return AnsiString();
  }

  void Cartesian() {
    horizontal = series[0]->SeriesKind() == TChartSeries::skHorizBar;
    // count is the length of the longest series.
    for (TChartSeries* s : series) count = std::max(count, s->Count());
    Range();
    TChartAxis* valueAxis = horizontal ? chart->BottomAxis() : chart->LeftAxis();
    TChartAxis* labelAxis = horizontal ? chart->LeftAxis() : chart->BottomAxis();
    std::vector<AnsiString> ticks;
    // The half step of slack lets the last tick through despite rounding in the sums, and each
    // tick value is snapped to a multiple of the step so its text shows no accumulated error.
    for (double v = axis.low; v <= axis.high + axis.step / 2; v += axis.step)
      ticks.push_back(NumberText(std::round(v / axis.step) * axis.step));
    std::vector<AnsiString> labels;
    for (int i = 0; i < count; ++i) labels.push_back(CategoryLabel(i));
    auto widest = [&](const std::vector<AnsiString>& texts) {
      int w = 0;
      for (const AnsiString& t : texts) w = std::max(w, c->TextWidth(t));
      return w;
    };
    TChartAxis* left = chart->LeftAxis();
    TChartAxis* bottom = chart->BottomAxis();
    const std::vector<AnsiString>& leftTexts = left == valueAxis ? ticks : labels;
    const std::vector<AnsiString>& bottomTexts = bottom == valueAxis ? ticks : labels;
    // Labels turned by 90 or 270 degrees stand upright, so the bottom margin must hold the widest
    // text rather than one line.
    const bool upright = bottom->LabelsAngle() % 180 != 0;
    plot = area;
    // The left axis takes its widest text, up to a third of the area, and each axis title takes
    // one line; the bottom axis takes a line, or upright labels up to a third of the height.
    if (left->Visible()) plot.Left += std::min(widest(leftTexts), area.Width() / 3) + Px(6);
    if (!left->Title().empty()) plot.Left += th + Px(4);
    if (bottom->Visible()) plot.Bottom -= (upright ? std::min(widest(bottomTexts), area.Height() / 3) : th) + Px(6);
    if (!bottom->Title().empty()) plot.Bottom -= th + Px(4);
    plot.Right -= Px(6);
    plot.Top += th / 2;
    if (chart->View3D()) {
      // In 3D the depth is a percentage of the plot's smaller side and shows at 0.7 of that along
      // each direction.
      const int depth = std::min(plot.Width(), plot.Height()) * chart->Chart3DPercent() / 100;
      double ax = 1, ay = 1;
      if (!chart->Orthogonal()) {
        // Unless orthogonal, rotation and elevation from 270 to 360 degrees scale the depth on
        // each axis from none to full: a rotation of 315 gives ax = 0.5; below 270 that direction
        // has no depth.
        ax = std::clamp((chart->Rotation() - 270) / 90.0, 0.0, 1.0);
        ay = std::clamp((chart->Elevation() - 270) / 90.0, 0.0, 1.0);
      }
      dx = static_cast<int>(depth * ax * 0.7);
      dy = static_cast<int>(depth * ay * 0.7);
      plot.Right -= dx;
      plot.Top += dy;
      // Zoom resizes the plot about its centre; 200 percent doubles it, letting it reach past the
      // area.
      const int zw = plot.Width() * chart->Zoom() / 100, zh = plot.Height() * chart->Zoom() / 100;
      const int cx = (plot.Left + plot.Right) / 2, cy = (plot.Top + plot.Bottom) / 2;
      plot = Rect(cx - zw / 2, cy - zh / 2, cx - zw / 2 + zw, cy - zh / 2 + zh);
    }
    // A plot under 4 pixels either way, or no points, draws no axes and leaves the chart's plot
    // empty.
    if (plot.Width() < 4 || plot.Height() < 4 || count == 0) return;
    chart->plot_ = plot;
    chart->low_ = axis.low;
    chart->high_ = axis.high;
    // Without an arrangement in 3D, each series gets its own depth slice; otherwise all share one
    // slice.
    slices = Arrangement() == mbNone && chart->View3D() ? static_cast<int>(series.size()) : 1;

    Walls();
    // Value axis: grid lines and numbers.
    c->Pen()->SetWidth(1);
    for (size_t t = 0; t < ticks.size(); ++t) {
      // Each grid line's value is computed from its tick index, not from a running sum.
      const int p = ValuePos(axis.low + axis.step * t);
      c->Pen()->SetColor(clSilver);
      // On the back wall, and in depth along the floor or the side wall to the axis.
      if (horizontal) {
        c->MoveTo(p, plot.Bottom);
        c->LineTo(p + dx, plot.Bottom - dy);
        c->LineTo(p + dx, plot.Top - dy);
      } else {
        c->MoveTo(plot.Left, p);
        c->LineTo(plot.Left + dx, p - dy);
        c->LineTo(plot.Right + dx, p - dy);
      }
      if (!valueAxis->Visible()) continue;
      c->Brush()->SetStyle(bsClear);
      const int w = c->TextWidth(ticks[t]);
      if (horizontal)
        AxisText(bottom, p, plot.Bottom + Px(4), ticks[t]);
      else
        c->TextOut(plot.Left - Px(4) - w, p - th / 2, ticks[t]);
      c->Brush()->SetStyle(bsSolid);
    }
    if (labelAxis->Visible()) {
      c->Brush()->SetStyle(bsClear);
      // A label that would overlap the last one drawn is left out.
      int freeFrom = INT_MIN;
      // Labels are placed in order along the axis; freeFrom is where the next may start, the end
      // of the last one plus a small gap. Turned or horizontal labels need only a line height of
      // room.
      for (int i = 0; i < count; ++i) {
        double from, to;
        Slot(i, from, to);
        const int mid = static_cast<int>((from + to) / 2);
        const int extent = horizontal || upright ? th : c->TextWidth(labels[i]);
        if (mid - extent / 2 < freeFrom) continue;
        freeFrom = mid - extent / 2 + extent + Px(2);
        if (horizontal)
          c->TextOut(plot.Left - Px(4) - c->TextWidth(labels[i]), mid - th / 2, labels[i]);
        else
          AxisText(bottom, mid, plot.Bottom + Px(4), labels[i]);
      }
      c->Brush()->SetStyle(bsSolid);
    }
    AxisTitles();
    // Back series first, so that the front ones cover them.
    for (int s = static_cast<int>(series.size()) - 1; s >= 0; --s) {
      // The series index doubles as the slice number when there are several slices, so series 0
      // sits in the front slice.
      const int slice = slices > 1 ? s : 0;
      switch (series[s]->SeriesKind()) {
        case TChartSeries::skBar:
        case TChartSeries::skHorizBar: Bars(s, slice); break;
        case TChartSeries::skLine: Line(s, slice, false); break;
        case TChartSeries::skArea: Line(s, slice, true); break;
        case TChartSeries::skPie: break;
      }
    }
    // Marks come after all series, so no bar covers them, and the zero line is drawn over
    // everything.
    for (int s = 0; s < static_cast<int>(series.size()); ++s) CartesianMarks(s, slices > 1 ? s : 0);
    // The zero line in front.
    c->Pen()->SetColor(clBlack);
    const int zero = ValuePos(0);
    if (horizontal) {
      c->MoveTo(zero, plot.Top);
      c->LineTo(zero, plot.Bottom + 1);
    } else {
      c->MoveTo(plot.Left, zero);
      c->LineTo(plot.Right + 1, zero);
    }
  }

  // A label of the bottom axis centred at x below y, turned by the axis's angle.
  void AxisText(TChartAxis* axisSide, int x, int y, const AnsiString& text) {
    const int w = c->TextWidth(text);
    // Turned text stays centred on x below y: at 90 degrees it starts its width below y and runs
    // upward; at 180 it is upside down and starts from its right end.
    switch (axisSide->LabelsAngle()) {
      case 90: c->TextOutAngle(x - th / 2, y + w, 90, text); break;
      case 180: c->TextOutAngle(x + w / 2, y + th, 180, text); break;
      case 270: c->TextOutAngle(x + th / 2, y, 270, text); break;
      default: c->TextOut(x - w / 2, y, text); break;
    }
  }

  void AxisTitles() {
    c->Brush()->SetStyle(bsClear);
    const AnsiString& leftTitle = chart->LeftAxis()->Title();
    if (!leftTitle.empty()) {
      const int w = c->TextWidth(leftTitle);
      // Text turned 90 degrees starts at its bottom end; starting half its width below the plot's
      // middle centres it vertically.
      c->TextOutAngle(area.Left, (plot.Top + plot.Bottom + w) / 2, 90, leftTitle);
    }
    const AnsiString& bottomTitle = chart->BottomAxis()->Title();
    if (!bottomTitle.empty()) {
      const int w = c->TextWidth(bottomTitle);
      c->TextOut((plot.Left + plot.Right - w) / 2, area.Bottom - th, bottomTitle);
    }
    c->Brush()->SetStyle(bsSolid);
  }

  // The frame of the plot: its back wall and, in depth, the floor and side.
  void Walls() {
    c->Pen()->SetColor(clGray);
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(bsSolid);
    // The side and floor exist only in 3D; the back wall is always drawn, offset by the full
    // depth.
    if (dx || dy) {
      c->Brush()->SetColor(0xF0F0F0);
      const TPoint side[] = {{plot.Left, plot.Top}, {plot.Left + dx, plot.Top - dy},
                             {plot.Left + dx, plot.Bottom - dy}, {plot.Left, plot.Bottom}};
      c->Polygon(side, 4);
      const TPoint floor[] = {{plot.Left, plot.Bottom}, {plot.Left + dx, plot.Bottom - dy},
                              {plot.Right + dx, plot.Bottom - dy}, {plot.Right, plot.Bottom}};
      c->Polygon(floor, 4);
    }
    c->Brush()->SetColor(clWhite);
    c->Rectangle(plot.Left + dx, plot.Top - dy, plot.Right + dx + 1, plot.Bottom - dy + 1);
  }

  // The depth offset of the front of a slice, and the depth of one slice.
  void SliceOffset(int slice, int& ox, int& oy, int& sx, int& sy) const {
    // Depth is split evenly: with dx = 30 and three slices each slice is 10 deep, and slice 2
    // starts 20 back.
    sx = dx / slices;
    sy = dy / slices;
    ox = sx * slice;
    oy = sy * slice;
  }

  // Where bar i of series s lies across the label axis.
  void BarSpan(int s, int i, double& a, double& b) const {
    auto* bar = static_cast<TBarSeries*>(series[s]);
    // place counts the bar series before s and barSeries counts all of them; lines and areas are
    // skipped.
    int barSeries = 0, place = 0;
    for (int t = 0; t < static_cast<int>(series.size()); ++t)
      if (IsBar(series[t])) {
        if (t < s) ++place;
        ++barSeries;
      }
    double from, to;
    Slot(i, from, to);
    // A bar takes 70 percent of its category with side margins and 95 without, centred. In a
    // category 0..100 with margins the bars span 15..85; with two bar series side by side the
    // second gets 50..85.
    const double room = (to - from) * (bar->SideMargins() ? 0.7 : 0.95);
    a = (from + to - room) / 2;
    b = a + room;
    if (Arrangement() == mbSide && barSeries > 1) {
      a += room * place / barSeries;
      b = a + room / barSeries;
    }
  }

  void Bars(int s, int slice) {
    auto* bar = static_cast<TBarSeries*>(series[s]);
    int ox, oy, sx, sy;
    SliceOffset(slice, ox, oy, sx, sy);
    for (int i = 0; i < bar->Count(); ++i) {
      double a, b;
      BarSpan(s, i, a, b);
      double base;
      const double top = Stacked(s, i, base);
      const int p0 = ValuePos(base), p1 = ValuePos(top);
      TRect r = horizontal ? Rect(std::min(p0, p1), static_cast<int>(a), std::max(p0, p1), static_cast<int>(b))
                           : Rect(static_cast<int>(a), std::min(p0, p1), static_cast<int>(b), std::max(p0, p1));
      // A bar of zero length on screen is not drawn at all.
      if (horizontal ? r.Width() == 0 : r.Height() == 0) continue;
      r.Left += ox;
      r.Right += ox;
      r.Top -= oy;
      r.Bottom -= oy;
      const bool upwards = top >= base;
      // A bar's faces reach three quarters of its slice depth, at least one pixel, leaving a gap
      // before the slice behind.
      OneBar(bar, r, bar->ValueColor(i), upwards, std::max(1, sx * 3 / 4), std::max(1, sy * 3 / 4));
    }
  }

  void OneBar(TBarSeries* bar, const TRect& r, TColor color, bool upwards, int depthX, int depthY) {
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(bsSolid);
    // Top and side faces are drawn only for rectangles and only in 3D; Dark3D makes them 80 and 60
    // percent of the colour.
    const bool deep = (dx || dy) && bar->BarStyle() == bsRectangle;
    if (deep) {
      const TColor topColor = bar->Dark3D() ? Shade(color, 80) : color;
      const TColor sideColor = bar->Dark3D() ? Shade(color, 60) : color;
      c->Brush()->SetColor(topColor);
      const TPoint topFace[] = {{r.Left, r.Top}, {r.Left + depthX, r.Top - depthY},
                                {r.Right + depthX, r.Top - depthY}, {r.Right, r.Top}};
      c->Polygon(topFace, 4);
      c->Brush()->SetColor(sideColor);
      const TPoint sideFace[] = {{r.Right, r.Top}, {r.Right + depthX, r.Top - depthY},
                                 {r.Right + depthX, r.Bottom - depthY}, {r.Right, r.Bottom}};
      c->Polygon(sideFace, 4);
    }
    c->Brush()->SetColor(color);
    const int w = r.Width(), h = r.Height();
    // Pointed and rounded shapes point along the bar, towards its value.
    const bool across = horizontal;
    switch (bar->BarStyle()) {
      case bsRectangle: c->Rectangle(r.Left, r.Top, r.Right + 1, r.Bottom + 1); break;
      case bsEllipse: c->Ellipse(r.Left, r.Top, r.Right + 1, r.Bottom + 1); break;
      case bsPyramid:
      case bsInvPyramid: {
        // A pyramid points to the value and an inverted one to the base; for a negative bar both
        // turn around.
        const bool toValue = (bar->BarStyle() == bsPyramid) == upwards;
        TPoint p[3];
        if (!across) {
          const int tipY = toValue ? r.Top : r.Bottom, baseY = toValue ? r.Bottom : r.Top;
          p[0] = {r.Left, baseY}, p[1] = {(r.Left + r.Right) / 2, tipY}, p[2] = {r.Right, baseY};
        } else {
          const int tipX = toValue ? r.Right : r.Left, baseX = toValue ? r.Left : r.Right;
          p[0] = {baseX, r.Top}, p[1] = {tipX, (r.Top + r.Bottom) / 2}, p[2] = {baseX, r.Bottom};
        }
        c->Polygon(p, 3);
        break;
      }
      case bsArrow: {
        // A shaft of half the width and a head of a third of the length (at most the width).
        std::vector<TPoint> p;
        if (!across) {
          // With w = 40 and h = 90 the head is 30 long and the shaft 20 wide, 10 in from each
          // side; a short, wide bar gets a head of a third of its length.
          const int head = std::min(h / 3, w), q = w / 4, mid = (r.Left + r.Right) / 2;
          const int tip = upwards ? r.Top : r.Bottom, neck = upwards ? r.Top + head : r.Bottom - head;
          const int tail = upwards ? r.Bottom : r.Top;
          p = {{r.Left + q, tail}, {r.Left + q, neck}, {r.Left, neck}, {mid, tip},
               {r.Right, neck}, {r.Right - q, neck}, {r.Right - q, tail}};
        } else {
          const int head = std::min(w / 3, h), q = h / 4, mid = (r.Top + r.Bottom) / 2;
          const int tip = upwards ? r.Right : r.Left, neck = upwards ? r.Right - head : r.Left + head;
          const int tail = upwards ? r.Left : r.Right;
          p = {{tail, r.Top + q}, {neck, r.Top + q}, {neck, r.Top}, {tip, mid},
               {neck, r.Bottom}, {neck, r.Bottom - q}, {tail, r.Bottom - q}};
        }
        c->Polygon(p.data(), static_cast<int>(p.size()));
        break;
      }
      case bsCilinder: {
        if (!across) {
          // e is the height of the end ellipses: a third of the width, at most half the height, at
          // least 2. The body runs between their middles, and the top ellipse is darker to read as
          // the lid.
          const int e = std::max(2, std::min(w / 3, h / 2));
          c->Rectangle(r.Left, r.Top + e / 2, r.Right + 1, r.Bottom - e / 2 + 1);
          c->Ellipse(r.Left, r.Bottom - e, r.Right + 1, r.Bottom + 1);
          c->Brush()->SetColor(Shade(color, 85));
          c->Ellipse(r.Left, r.Top, r.Right + 1, r.Top + e);
        } else {
          const int e = std::max(2, std::min(h / 3, w / 2));
          c->Rectangle(r.Left + e / 2, r.Top, r.Right - e / 2 + 1, r.Bottom + 1);
          c->Ellipse(r.Left, r.Top, r.Left + e, r.Bottom + 1);
          c->Brush()->SetColor(Shade(color, 85));
          c->Ellipse(r.Right - e, r.Top, r.Right + 1, r.Bottom + 1);
        }
        break;
      }
      case bsRectGradient: {
        // From the colour at the base to white at the value, in bands.
        const int length = across ? w : h;
        // Up to 32 bands, one per pixel for short bars; band b is lightened by 80 * b / bands
        // percent, from 0 at the base to 77 at the last of 32.
        const int bands = std::max(1, std::min(length, 32));
        for (int b = 0; b < bands; ++b) {
          const int f0 = length * b / bands, f1 = length * (b + 1) / bands;
          c->Brush()->SetColor(Lighter(color, 80 * b / bands));
          if (!across)
            c->FillRect(upwards ? Rect(r.Left, r.Bottom - f1, r.Right, r.Bottom - f0)
                                : Rect(r.Left, r.Top + f0, r.Right, r.Top + f1));
          else
            c->FillRect(upwards ? Rect(r.Left + f0, r.Top, r.Left + f1, r.Bottom)
                                : Rect(r.Right - f1, r.Top, r.Right - f0, r.Bottom));
        }
        c->Brush()->SetColor(Shade(color, 70));
        c->FrameRect(Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1));
        break;
      }
    }
  }

  // The point of a line, or the middle of a bar's value end.
  TPoint LinePoint(int s, int i, int ox, int oy) const {
    double from, to;
    // Bars use their own span, so a mark lands over the bar's middle even when bars stand side by
    // side.
    if (IsBar(series[s]))
      BarSpan(s, i, from, to);
    else
      Slot(i, from, to);
    double base;
    const int v = ValuePos(Stacked(s, i, base));
    const int across = static_cast<int>((from + to) / 2);
    return horizontal ? TPoint{v + ox, across - oy} : TPoint{across + ox, v - oy};
  }

  void Line(int s, int slice, bool area) {
    TChartSeries* ser = series[s];
    if (ser->Count() == 0) return;
    int ox, oy, sx, sy;
    SliceOffset(slice, ox, oy, sx, sy);
    std::vector<TPoint> pts;
    for (int i = 0; i < ser->Count(); ++i) pts.push_back(LinePoint(s, i, ox, oy));
    c->Brush()->SetStyle(bsSolid);
    // In depth the line is a ribbon (an area its top), one band per stretch, front ones last.
    const int rx = std::max(1, sx * 3 / 4), ry = std::max(1, sy * 3 / 4);
    if (dx || dy) {
      c->Pen()->SetWidth(1);
      // Bands go from the last stretch to the first, each from point i-1 to i and back by the
      // ribbon depth; an area's bands are darker. With one point the loop body never runs.
      for (size_t i = pts.size() - 1; i >= 1; --i) {
        const TColor color = ser->ValueColor(static_cast<int>(i));
        const TColor band = area ? Shade(color, 75) : color;
        c->Brush()->SetColor(band);
        c->Pen()->SetColor(Shade(band, 80));
        const TPoint q[] = {pts[i - 1], pts[i], {pts[i].x + rx, pts[i].y - ry}, {pts[i - 1].x + rx, pts[i - 1].y - ry}};
        c->Polygon(q, 4);
      }
      // In 3D a line is drawn only as its ribbon; a line with a single point goes on to be drawn
      // as a dot.
      if (!area && pts.size() > 1) return;
    }
    if (area) {
      std::vector<TPoint> poly = pts;
      // The area is closed down to the zero line of its own slice.
      const int zero = ValuePos(0) - oy;
      poly.push_back({pts.back().x, zero});
      poly.push_back({pts.front().x, zero});
      c->Brush()->SetColor(ser->SeriesColor());
      c->Pen()->SetColor(Shade(ser->SeriesColor(), 60));
      c->Pen()->SetWidth(1);
      c->Polygon(poly.data(), static_cast<int>(poly.size()));
      return;
    }
    const int width = static_cast<TLineSeries*>(ser)->LinePenWidth();
    // The pen is at least one screen pixel wide, scaled with the font.
    c->Pen()->SetWidth(std::max(1, Px(std::max(1, width))));
    if (pts.size() == 1) {
      c->Brush()->SetColor(ser->ValueColor(0));
      c->Pen()->SetColor(ser->ValueColor(0));
      c->Ellipse(pts[0].x - Px(3), pts[0].y - Px(3), pts[0].x + Px(3) + 1, pts[0].y + Px(3) + 1);
    }
    for (size_t i = 1; i < pts.size(); ++i) {
      c->Pen()->SetColor(ser->ValueColor(static_cast<int>(i)));
      c->MoveTo(pts[i - 1].x, pts[i - 1].y);
      c->LineTo(pts[i].x, pts[i].y);
    }
    c->Pen()->SetWidth(1);
  }

  // A data label: a framed box, an arrow length away from the anchor in the direction (ux, uy).
  void Mark(TSeriesMarks* marks, const AnsiString& text, TPoint anchor, double ux, double uy) {
    // The marks font is used only for this mark; the canvas font is put back at the end.
    TFont saved;
    saved.Assign(*c->Font());
    c->Font()->Assign(*marks->Font());
    const int length = Px(marks->ArrowLength());
    const TPoint end{anchor.x + static_cast<int>(ux * length), anchor.y + static_cast<int>(uy * length)};
    if (marks->ArrowVisible() && length > 0) {
      c->Pen()->SetColor(clBlack);
      c->Pen()->SetWidth(1);
      c->MoveTo(anchor.x, anchor.y);
      c->LineTo(end.x, end.y);
    }
    const TSize size = c->TextExtent(text);
    const int pad = Px(2);
    const int w = size.cx + 2 * pad, h = size.cy + 2 * pad;
    // The box sits on the arrow's end, on the side the arrow points to.
    int left = end.x - w / 2, top = end.y - h / 2;
    // A direction component past 0.3 either way puts the box wholly on that side of the arrow's
    // end; smaller ones centre it, so an upward arrow gets a box centred above.
    if (ux > 0.3) left = end.x;
    if (ux < -0.3) left = end.x - w;
    if (uy > 0.3) top = end.y;
    if (uy < -0.3) top = end.y - h;
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(0xC0FFFF);
    c->Pen()->SetColor(clGray);
    c->Rectangle(left, top, left + w, top + h);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(left + pad, top + pad, text);
    c->Brush()->SetStyle(bsSolid);
    c->Font()->Assign(saved);
  }

  void CartesianMarks(int s, int slice) {
    TChartSeries* ser = series[s];
    TSeriesMarks* marks = ser->Marks();
    if (!marks->Visible()) return;
    int ox, oy, sx, sy;
    SliceOffset(slice, ox, oy, sx, sy);
    for (int i = 0; i < ser->Count(); ++i) {
      const TPoint p = LinePoint(s, i, ox, oy);
      // The arrow points away from zero: up for positive vertical bars (uy = -1, as screen y grows
      // down), right for positive horizontal ones.
      const bool negative = ser->YValue(i) < 0;
      if (horizontal)
        Mark(marks, ser->MarkText(i), p, negative ? -1 : 1, 0);
      else
        Mark(marks, ser->MarkText(i), p, 0, negative ? 1 : -1);
    }
  }

  // ---- pie ----

  void Pie(TPieSeries* pie) {
    // Room is reserved around the pie for the widest mark text and its arrow.
    const std::vector<double> sweeps = pie->Sweeps();
    TSeriesMarks* marks = pie->Marks();
    int roomX = 0, roomY = 0;
    if (marks->Visible()) {
      int widest = 0;
      for (int i = 0; i < pie->Count(); ++i) widest = std::max(widest, c->TextWidth(pie->MarkText(i)));
      roomX = Px(marks->ArrowLength()) + widest + Px(6);
      roomY = Px(marks->ArrowLength()) + th + Px(6);
    }
    // In 3D an elevation of 270 or less keeps the pie round (squash 1), 315 gives 0.75 and 360
    // halves its height; outside 3D it stays round.
    const double squash = chart->View3D() ? 0.5 + 0.5 * std::clamp((360 - chart->Elevation()) / 90.0, 0.0, 1.0) : 1.0;
    int thick = 0;
    const int cx = (area.Left + area.Right) / 2;
    // The radius is the largest that fits across and, once squashed, down.
    int rx = std::min(area.Width() / 2 - roomX, static_cast<int>((area.Height() / 2 - roomY) / squash));
    if (chart->View3D()) {
      // Thickness grows with the 3D percent and the squash; a round pie has none. For rx 100,
      // percent 20 and squash 0.75 it is 100 * 0.2 * 0.25 * 2 = 10.
      thick = static_cast<int>(rx * chart->Chart3DPercent() / 100.0 * (1 - squash) * 2);
      rx = std::min(rx, static_cast<int>((area.Height() / 2 - roomY - thick / 2) / squash));
      rx = rx * chart->Zoom() / 100;
    }
    // A pie under 4 pixels wide is not drawn and the chart's plot stays empty.
    if (rx < 4) return;
    const int ry = std::max(2, static_cast<int>(rx * squash));
    const int cy = (area.Top + area.Bottom) / 2 - thick / 2;
    chart->plot_ = Rect(cx - rx, cy - ry, cx + rx, cy + ry);
    // Angles count counterclockwise from the right, so y is subtracted because screen y grows
    // downward; down lowers the point for the rim.
    auto at = [&](double deg, int down) {
      const double a = deg * M_PI / 180;
      return TPoint{cx + static_cast<int>(std::lround(rx * std::cos(a))),
                    cy - static_cast<int>(std::lround(ry * std::sin(a))) + down};
    };
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(bsSolid);
    // The rim: the near half of every slice, pushed down by the thickness.
    if (thick > 0) {
      double start = pie->RotationAngle();
      for (int i = 0; i < pie->Count(); ++i) {
        const double end = start - sweeps[i];
        c->Brush()->SetColor(Shade(pie->ValueColor(i), 65));
        c->Pen()->SetColor(Shade(pie->ValueColor(i), 65));
        // The rim is built from 3-degree strips; strips whose middle lies in the upper half would
        // sit behind the top and are skipped.
        for (double a = start; a > end; a -= 3) {
          const double b = std::max(end, a - 3);
          const double mid = (a + b) / 2 * M_PI / 180;
          if (std::sin(mid) > 0) continue;
          const TPoint q[] = {at(a, 0), at(b, 0), at(b, thick), at(a, thick)};
          c->Polygon(q, 4);
        }
        start = end;
      }
    }
    double start = pie->RotationAngle();
    for (int i = 0; i < pie->Count(); ++i) {
      if (sweeps[i] <= 0) continue;
      const double end = start - sweeps[i];
      std::vector<TPoint> poly{{cx, cy}};
      // Slices run clockwise from the rotation angle in 2-degree steps plus the exact end; slices
      // with no sweep are skipped.
      for (double a = start; a > end; a -= 2) poly.push_back(at(a, 0));
      poly.push_back(at(end, 0));
      c->Brush()->SetColor(pie->ValueColor(i));
      c->Pen()->SetColor(clBlack);
      c->Polygon(poly.data(), static_cast<int>(poly.size()));
      start = end;
    }
    if (!marks->Visible()) return;
    start = pie->RotationAngle();
    for (int i = 0; i < pie->Count(); ++i) {
      // Each mark sits at the middle of its slice and points outward from the centre.
      const double mid = start - sweeps[i] / 2;
      start -= sweeps[i];
      if (sweeps[i] <= 0) continue;
      const double a = mid * M_PI / 180;
      Mark(marks, pie->MarkText(i), at(mid, 0), std::cos(a), -std::sin(a));
    }
  }
};

void TChart::Draw(TCanvas* canvas, const TRect& r) {
  // A null canvas or an empty rectangle draws nothing.
  if (!canvas || r.Empty()) return;
  const TClipScope limit(canvas, r);
  ChartPainter painter(this, canvas);
  painter.Run(r);
}

// ---- Files ----

namespace {

// Low byte first, the little-endian order these file formats use.
void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A device-independent bitmap: its 40-byte header and the rows of 24-bit pixels, bottom row
// first, each padded to four bytes.
std::string Dib(const QImage& source) {
  // Converting to 32-bit RGB lets each scanline be read as QRgb values.
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  const int w = image.width(), h = image.height();
  // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes, rounded to 16.
  const uint32_t rowBytes = (static_cast<uint32_t>(w) * 3 + 3) & ~3u;
  std::string out;
  out.reserve(40 + rowBytes * h);
  // Header fields: its size, width, a positive height (so the bottom row comes first), one plane,
  // 24 bits, no compression, the pixel bytes, the resolution in pixels per metre, and no palette.
  Put32(out, 40);
  Put32(out, w);
  Put32(out, h);
  Put16(out, 1);
  Put16(out, 24);
  Put32(out, 0);
  Put32(out, rowBytes * h);
  Put32(out, 3780);  // 96 dots per inch
  Put32(out, 3780);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = h - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < w; ++x) {
      out.push_back(static_cast<char>(qBlue(line[x])));
      out.push_back(static_cast<char>(qGreen(line[x])));
      out.push_back(static_cast<char>(qRed(line[x])));
    }
    out.append(rowBytes - static_cast<uint32_t>(w) * 3, '\0');
  }
  return out;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  // Truncates any existing file; if writing or closing fails, the partial file is deleted and
  // false returned.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) return false;
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  if (!f) {
    std::remove(path.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool TChart::SaveToBitmapFile(const std::string& path) {
  const TBitmap picture = PaintToImage();
  const std::string dib = Dib(picture.impl()->Image());
  // The 14-byte file header: "BM", the file's size, a reserved zero, and the offset of the pixels
  // past both headers, 54.
  std::string out = "BM";
  Put32(out, static_cast<uint32_t>(14 + dib.size()));
  Put32(out, 0);
  Put32(out, 14 + 40);
  return WriteWhole(path, out + dib);
}

// A placeable metafile: its 22-byte header, the 18-byte metafile header, the window's origin and
// extent, one record that stretches the picture over it, and the end record.
bool TChart::SaveToMetafile(const std::string& path) {
  const TBitmap picture = PaintToImage();
  // Window extents and bounds are 16-bit, so the picture is cut to at most 32767 pixels each way.
  const int w = std::min(picture.Width(), 32767), h = std::min(picture.Height(), 32767);
  const std::string dib = Dib(picture.impl()->Image().copy(0, 0, w, h));
  std::string body;
  // Each record starts with its size in 16-bit words: 3 for the size and function plus one per
  // parameter, so SETWINDOWEXT is 5 words.
  auto record = [&](uint16_t function, std::initializer_list<uint16_t> params) {
    Put32(body, static_cast<uint32_t>(3 + params.size()));
    Put16(body, function);
    for (uint16_t p : params) Put16(body, p);
  };
  record(0x020B, {0, 0});                                                   // SETWINDOWORG y, x
  record(0x020C, {static_cast<uint16_t>(h), static_cast<uint16_t>(w)});     // SETWINDOWEXT y, x
  // The stretch record's fixed part is 28 bytes (size, function, raster operation, colour usage
  // and eight 16-bit parameters); with the bitmap it is rounded up to whole words.
  const uint32_t stretchWords = (28 + static_cast<uint32_t>(dib.size()) + 1) / 2;
  Put32(body, stretchWords);
  Put16(body, 0x0F43);  // STRETCHDIB
  Put32(body, 0x00CC0020);  // copy the source
  Put16(body, 0);            // colours are RGB values
  // Parameters are stored last first: source height, width, y and x, then destination height,
  // width, y and x.
  for (int v : {h, w, 0, 0, h, w, 0, 0}) Put16(body, static_cast<uint16_t>(v));
  body += dib;
  // Pads an odd byte so the next record starts on a word boundary, matching the rounded size.
  if (body.size() % 2) body.push_back('\0');
  record(0x0000, {});  // end
  std::string header;
  Put32(header, 0x9AC6CDD7);
  Put16(header, 0);
  // The bounding box 0, 0, w, h, in units of which 96 make an inch.
  for (int v : {0, 0, w, h}) Put16(header, static_cast<uint16_t>(v));
  Put16(header, 96);
  Put32(header, 0);
  // The checksum is the XOR of the ten 16-bit words before it.
  uint16_t check = 0;
  for (size_t i = 0; i < header.size(); i += 2)
    check ^= static_cast<uint16_t>(static_cast<unsigned char>(header[i]) | static_cast<unsigned char>(header[i + 1]) << 8);
  Put16(header, check);
  std::string meta;
  Put16(meta, 1);       // in a file
  Put16(meta, 9);       // header words
  Put16(meta, 0x0300);
  // Then the file size in words counting this 18-byte header, no objects, the largest record (the
  // stretch one) in words, and an unused zero.
  Put32(meta, static_cast<uint32_t>((18 + body.size()) / 2));
  Put16(meta, 0);
  Put32(meta, stretchWords);
  Put16(meta, 0);
  return WriteWhole(path, header + meta + body);
}

// An enhanced metafile: the 88-byte header, one record that stretches the picture over its
// bounds, and the end record. Frames are in hundredths of a millimetre at 96 dots per inch.
bool TChart::SaveToMetafileEnh(const std::string& path) {
  const TBitmap picture = PaintToImage();
  const std::string dib = Dib(picture.impl()->Image());
  const int w = picture.Width(), h = picture.Height();
  std::string stretch;
  // The record's fixed part is 80 bytes, so the bitmap header follows at 80 and the pixels at 120.
  const uint32_t stretchSize = 80 + static_cast<uint32_t>(dib.size());
  Put32(stretch, 81);  // STRETCHDIBITS
  Put32(stretch, stretchSize);
  // Bounds are inclusive, hence w - 1; then destination x and y, source x and y, and source width
  // and height.
  for (int v : {0, 0, w - 1, h - 1}) Put32(stretch, static_cast<uint32_t>(v));
  for (int v : {0, 0, 0, 0, w, h}) Put32(stretch, static_cast<uint32_t>(v));
  Put32(stretch, 80);                                   // header offset
  Put32(stretch, 40);                                   // header size
  Put32(stretch, 120);                                  // pixels offset
  Put32(stretch, static_cast<uint32_t>(dib.size() - 40));  // pixels size
  Put32(stretch, 0);                                    // RGB values
  Put32(stretch, 0x00CC0020);                           // copy the source
  Put32(stretch, w);
  Put32(stretch, h);
  stretch += dib;
  std::string eof;
  // The end record: type 14, 20 bytes, no palette entries, palette offset 16, and its own size
  // repeated.
  Put32(eof, 14);
  Put32(eof, 20);
  Put32(eof, 0);
  Put32(eof, 16);
  Put32(eof, 20);
  const uint32_t total = 88 + static_cast<uint32_t>(stretch.size() + eof.size());
  std::string head;
  Put32(head, 1);
  Put32(head, 88);
  for (int v : {0, 0, w - 1, h - 1}) Put32(head, static_cast<uint32_t>(v));
  // The frame is in hundredths of a millimetre at 96 pixels per inch: 100 pixels give 100 * 2540 /
  // 96 = 2645.
  for (int v : {0, 0, w * 2540 / 96, h * 2540 / 96}) Put32(head, static_cast<uint32_t>(v));
  Put32(head, 0x464D4520);  // " EMF"
  Put32(head, 0x10000);
  Put32(head, total);
  Put32(head, 3);  // records
  Put16(head, 1);  // handles: the reserved one
  Put16(head, 0);
  Put32(head, 0);  // no description
  Put32(head, 0);
  Put32(head, 0);  // no palette
  // The reference device is fixed at 1920 by 1080 pixels and 508 by 286 millimetres.
  Put32(head, 1920);
  Put32(head, 1080);
  Put32(head, 508);
  Put32(head, 286);
  return WriteWhole(path, head + stretch + eof);
}
