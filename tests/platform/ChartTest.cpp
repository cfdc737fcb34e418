/*
 * Checks how TChart lays out and paints bar, horizontal bar, line, pie and area series, mostly by
 * painting to an image and counting pixels in a series colour that nothing else of the chart uses.
 * ChartFixture gives each test a chart of a chosen size, with 3D view off, created under a local
 * owner component, and it adds series whose points are labelled P0, P1 and so on. Other tests read
 * computed values directly: pie sweeps, axis bounds, mark texts, and recorded label rectangles.
 * The last test checks the header fields of the saved bitmap and metafile files.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>

#include "platform/Chart.h"
#include "platform/SysUtils.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TestSupport.h"

namespace {

// TColor is blue-green-red; pixels read back red-green-blue.
uint32_t Rgb(TColor c) { return ColorToRGB(c); }

// Counts pixels of exactly colour c inside r, clipped to the bitmap; the default rectangle is
// large enough to cover any image.
int CountColor(const TBitmap& b, TColor c, TRect r = TRect{0, 0, 100000, 100000}) {
  const uint32_t want = Rgb(c);
  int n = 0;
  for (int y = std::max(0, r.Top); y < std::min(b.Height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(b.Width(), r.Right); ++x) n += b.Pixel(x, y) == want;
  return n;
}

constexpr TColor kSeries = 0xCC6633;  // a colour nothing else of the chart uses
// A second colour for a second series or slice, told apart from kSeries by exact match.
constexpr TColor kOther = 0x33AA22;

struct ChartFixture {
  // The chart and each series the fixture adds are created with owner as their owner.
  TComponent owner{nullptr};
  TChart* chart = new TChart(&owner);
  // Sized 400 by 300 unless given otherwise; 3D view starts off, and tests that want it turn it
  // on.
  ChartFixture(int w = 400, int h = 300) {
    chart->SetBounds(0, 0, w, h);
    chart->SetView3D(false);
  }
  template <class S>
  S* Add(std::initializer_list<double> values, TColor color = kSeries) {
    auto* s = new S(&owner);
    s->SetSeriesColor(color);
    int i = 0;
    for (double v : values) s->Add(v, "P" + IntToStr(i++));
    chart->AddSeries(s);
    return s;
  }
};

TEST(ChartTest, EveryKindDrawsItsPointsInTheSeriesColour) {
  for (bool view3D : {false, true}) {
    // Kinds 0 to 4 are bar, horizontal bar, line, pie and area; each must paint over 100 pixels of
    // its colour and leave a non-empty plot rectangle in both 2D and 3D.
    for (int kind = 0; kind < 5; ++kind) {
      ChartFixture f;
      f.chart->SetView3D(view3D);
      TChartSeries* s = nullptr;
      switch (kind) {
        case 0: s = f.Add<TBarSeries>({3, 5, 2}); break;
        case 1: s = f.Add<THorizBarSeries>({3, 5, 2}); break;
        case 2: s = f.Add<TLineSeries>({3, 5, 2}); static_cast<TLineSeries*>(s)->SetLinePenWidth(3); break;
        case 3: s = f.Add<TPieSeries>({3, 5, 2}); break;
        case 4: s = f.Add<TAreaSeries>({3, 5, 2}); break;
      }
      const TBitmap image = f.chart->PaintToImage();
      EXPECT_GT(CountColor(image, kSeries), 100) << "kind " << kind << " 3D " << view3D;
      EXPECT_FALSE(f.chart->PlotRect().Empty()) << kind;
      ASSERT_NE(s, nullptr);
    }
  }
}

TEST(ChartTest, BarStylesAllDraw) {
  for (TBarStyle style : {bsRectangle, bsArrow, bsCilinder, bsPyramid, bsInvPyramid, bsEllipse, bsRectGradient}) {
    for (bool horizontal : {false, true}) {
      ChartFixture f;
      f.chart->SetView3D(true);
      // One positive and one negative value, so each style is drawn both above and below the zero
      // line.
      TBarSeries* s = horizontal ? f.Add<THorizBarSeries>({4, -2}) : f.Add<TBarSeries>({4, -2});
      s->SetBarStyle(style);
      EXPECT_GT(CountColor(f.chart->PaintToImage(), kSeries), 50) << style << " " << horizontal;
    }
  }
}

TEST(ChartTest, PieSweepsShareTheCircleByAbsoluteValue) {
  TComponent owner(nullptr);
  TPieSeries pie(&owner);
  // A series with no points has no sweeps.
  EXPECT_TRUE(pie.Sweeps().empty());
  for (double v : {1.0, -3.0, 0.0, 4.0}) pie.Add(v, "");
  // Sweeps share 360 degrees by absolute value: |1|+|-3|+0+|4|=8, so 1 gets 45, -3 gets 135, 0
  // gets none and 4 the remaining 180.
  const std::vector<double> sweeps = pie.Sweeps();
  ASSERT_EQ(sweeps.size(), 4u);
  EXPECT_NEAR(std::accumulate(sweeps.begin(), sweeps.end(), 0.0), 360.0, 1e-9);
  EXPECT_NEAR(sweeps[0], 45.0, 1e-9);
  EXPECT_NEAR(sweeps[1], 135.0, 1e-9);
  EXPECT_EQ(sweeps[2], 0.0);
  // When every value is zero, each point still gets a sweep, and every one of them is zero.
  TPieSeries zeros(&owner);
  zeros.Add(0, "");
  zeros.Add(0, "");
  EXPECT_EQ(zeros.Sweeps(), (std::vector<double>{0, 0}));
}

TEST(ChartTest, PieSlicesRunClockwiseFromTheRotationAngle) {
  ChartFixture f;
  f.chart->Legend()->SetVisible(false);
  auto* pie = new TPieSeries(&f.owner);
  pie->SetRotationAngle(90);  // twelve o'clock
  pie->Add(3, "a", kSeries);
  pie->Add(1, "b", kOther);
  f.chart->AddSeries(pie);
  const TBitmap image = f.chart->PaintToImage();
  const TRect r = f.chart->PlotRect();
  ASSERT_FALSE(r.Empty());
  // Samples one point in each quadrant, a quarter of the plot width from the plot's centre.
  const int cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2, q = r.Width() / 4;
  // The first slice covers three quarters from twelve o'clock to nine; the second the last quarter.
  EXPECT_EQ(image.Pixel(cx + q, cy - q), Rgb(kSeries));
  EXPECT_EQ(image.Pixel(cx + q, cy + q), Rgb(kSeries));
  EXPECT_EQ(image.Pixel(cx - q, cy + q), Rgb(kSeries));
  EXPECT_EQ(image.Pixel(cx - q, cy - q), Rgb(kOther));
}

TEST(ChartTest, EverySliceOfAnAutomaticallyColouredPieShows) {
  // For each background, the six automatic slice colours must differ from it and from each other,
  // and each must cover over 500 pixels of the plot.
  for (TColor background : {clWhite, clBlack, clYellow}) {
    SCOPED_TRACE(background);
    ChartFixture f;
    f.chart->SetColor(background);
    f.chart->Legend()->SetVisible(false);
    auto* pie = new TPieSeries(&f.owner);
    pie->SetColorEachPoint(true);
    for (int i = 0; i < 6; ++i) pie->Add(1, "s" + IntToStr(i));
    f.chart->AddSeries(pie);
    const TBitmap image = f.chart->PaintToImage();
    for (int i = 0; i < 6; ++i) {
      const TColor c = pie->ValueColor(i);
      EXPECT_NE(c, background) << "slice " << i;
      for (int j = 0; j < i; ++j) EXPECT_NE(c, pie->ValueColor(j)) << "slices " << j << " and " << i;
      EXPECT_GT(CountColor(image, c, f.chart->PlotRect()), 500) << "slice " << i;
    }
  }
}

TEST(ChartTest, NegativeValuesHangBelowTheZeroLine) {
  for (bool horizontal : {false, true}) {
    ChartFixture f;
    if (horizontal)
      f.Add<THorizBarSeries>({-5, 5});
    else
      f.Add<TBarSeries>({-5, 5});
    const TBitmap image = f.chart->PaintToImage();
    EXPECT_LT(f.chart->AxisLow(), 0);
    EXPECT_GT(f.chart->AxisHigh(), 0);
    const TRect p = f.chart->PlotRect();
    const double span = f.chart->AxisHigh() - f.chart->AxisLow();
    if (!horizontal) {
      // The zero row comes from the axis range: for an axis from -6 to 6 on a 200-pixel plot,
      // -low/span is 0.5, so zero sits 100 pixels above the bottom. The negative bar must be
      // coloured 5 pixels below that row and not above it; the positive bar the reverse.
      const int zero = p.Bottom - static_cast<int>(std::lround(-f.chart->AxisLow() / span * p.Height()));
      const int x0 = p.Left + p.Width() / 4, x1 = p.Left + 3 * p.Width() / 4;
      EXPECT_EQ(image.Pixel(x0, zero + 5), Rgb(kSeries));
      EXPECT_NE(image.Pixel(x0, zero - 5), Rgb(kSeries));
      EXPECT_EQ(image.Pixel(x1, zero - 5), Rgb(kSeries));
      EXPECT_NE(image.Pixel(x1, zero + 5), Rgb(kSeries));
    } else {
      // Horizontally the zero column is measured from the plot's left edge, and the negative bar
      // reaches left of it.
      const int zero = p.Left + static_cast<int>(std::lround(-f.chart->AxisLow() / span * p.Width()));
      const int y0 = p.Top + p.Height() / 4, y1 = p.Top + 3 * p.Height() / 4;
      EXPECT_EQ(image.Pixel(zero - 5, y0), Rgb(kSeries));
      EXPECT_NE(image.Pixel(zero + 5, y0), Rgb(kSeries));
      EXPECT_EQ(image.Pixel(zero + 5, y1), Rgb(kSeries));
      EXPECT_NE(image.Pixel(zero - 5, y1), Rgb(kSeries));
    }
  }
}

TEST(ChartTest, EmptyChartsDrawOnlyTheirFrame) {
  ChartFixture none;
  none.chart->Title()->Add("T");
  // A chart with only a title has no plot rectangle and nothing in the series colour.
  EXPECT_EQ(CountColor(none.chart->PaintToImage(), kSeries), 0);
  EXPECT_TRUE(none.chart->PlotRect().Empty());

  // Series without points, and a pie whose values are all zero, add no series-coloured pixels.
  for (int kind = 0; kind < 3; ++kind) {
    ChartFixture f;
    f.chart->Legend()->SetVisible(false);
    if (kind == 0) f.Add<TBarSeries>({});
    if (kind == 1) f.Add<TPieSeries>({0, 0});
    if (kind == 2) f.Add<TLineSeries>({});
    EXPECT_EQ(CountColor(f.chart->PaintToImage(), kSeries), 0) << kind;
  }
  // Too small to hold a plot.
  ChartFixture tiny(3, 3);
  tiny.Add<TBarSeries>({1, 2});
  // Only checks that painting a 3 by 3 chart that has data completes.
  tiny.chart->PaintToImage();
}

// Ten thousand points: every bar is drawn, and the labels that would overlap are left out.
TEST(ChartTest, CrowdedLabelsAreThinnedOut) {
  ChartFixture f(600, 300);
  auto* bars = new TBarSeries(&f.owner);
  for (int i = 0; i < 10000; ++i) bars->Add(i % 7 + 1, "L" + IntToStr(i));
  f.chart->AddSeries(bars);
  TRecordingCanvas canvas;
  canvas.Font()->SetPixelSize(12);
  // Drawing onto a recording canvas lets the label texts, which start with 'L', be picked out
  // together with their rectangles.
  f.chart->Draw(&canvas, Rect(0, 0, 600, 300));
  std::vector<TRect> labels;
  for (const auto& op : canvas.Ops)
    if (op.kind == TRecordingCanvas::opText && op.text[0] == 'L') labels.push_back(op.rect);
  // Some labels, but fewer than 200 of the 10000, are drawn, and each one starts at or after the
  // right edge of the one before, so none overlap.
  ASSERT_GT(labels.size(), 5u);
  EXPECT_LT(labels.size(), 200u);
  for (size_t i = 1; i < labels.size(); ++i) EXPECT_GE(labels[i].Left, labels[i - 1].Right) << i;
}

// Values at the ends of the number range draw without overflow, and a pie still shares its circle.
TEST(ChartTest, HugeValuesStayInsideThePicture) {
  for (int kind = 0; kind < 5; ++kind) {
    ChartFixture f;
    f.chart->SetView3D(kind % 2 == 1);
    // Values at the top and bottom of the double range plus an ordinary one; odd kinds are drawn
    // in 3D.
    std::initializer_list<double> values = {DBL_MAX, -DBL_MAX, 1e308, 3};
    TChartSeries* s = nullptr;
    switch (kind) {
      case 0: s = f.Add<TBarSeries>(values); break;
      case 1: s = f.Add<THorizBarSeries>(values); break;
      case 2: s = f.Add<TLineSeries>(values); break;
      case 3: s = f.Add<TPieSeries>(values); break;
      case 4: s = f.Add<TAreaSeries>(values); break;
    }
    // Marks showing label, percentage and total must also be worked out from these values.
    s->Marks()->SetVisible(true);
    s->Marks()->SetStyle(smsLabelPercentTotal);
    // Bar kinds also get a second series in the other colour and are stacked to 100%.
    if (auto* bar = dynamic_cast<TBarSeries*>(s)) {
      f.Add<TBarSeries>(values, kOther);
      bar->SetMultiBar(mbStacked100);
    }
    f.chart->PaintToImage();
    EXPECT_GT(CountColor(f.chart->PaintToImage(), kSeries), 0) << kind;
  }
  TComponent owner(nullptr);
  TPieSeries pie(&owner);
  // A plain sum of two DBL_MAX values overflows to infinity, yet each must still get half the
  // circle.
  pie.Add(DBL_MAX, "");
  pie.Add(DBL_MAX, "");
  const std::vector<double> sweeps = pie.Sweeps();
  EXPECT_NEAR(sweeps[0], 180.0, 1e-9);
  EXPECT_NEAR(sweeps[1], 180.0, 1e-9);
}

TEST(ChartTest, StackedBarsSpanTheirSumsAndHundredPercent) {
  ChartFixture f;
  TBarSeries* a = f.Add<TBarSeries>({30, 10});
  f.Add<TBarSeries>({50, 10}, kOther);
  a->SetMultiBar(mbStacked);
  // Setting the style on one bar series changes it on the chart's other bar series too.
  EXPECT_EQ(static_cast<TBarSeries*>(f.chart->Series(1))->MultiBar(), mbStacked);
  f.chart->PaintToImage();
  // Stacked sums are 30+50=80 and 10+10=20, so the axis top lies from 80 up to just below 120; at
  // 100% the axis runs exactly from 0 to 100.
  EXPECT_GE(f.chart->AxisHigh(), 80);
  EXPECT_LT(f.chart->AxisHigh(), 120);
  a->SetMultiBar(mbStacked100);
  f.chart->PaintToImage();
  EXPECT_EQ(f.chart->AxisHigh(), 100);
  EXPECT_EQ(f.chart->AxisLow(), 0);
}

TEST(ChartTest, MarkTextsFollowTheStyle) {
  TComponent owner(nullptr);
  TBarSeries s(&owner);
  s.Add(1, SJ("東京"));
  s.Add(3, SJ("大阪"));
  // For the second point, 3 out of a total of 4 is 75%.
  const std::pair<TSeriesMarksStyle, const char*> cases[] = {
      {smsLabel, "大阪"},          {smsValue, "3"},          {smsPercent, "75%"},
      {smsLabelValue, "大阪 3"},   {smsLabelPercent, "大阪 75%"}, {smsPercentTotal, "75% / 4"},
      {smsLabelPercentTotal, "大阪 75% / 4"},
  };
  for (const auto& [style, text] : cases) {
    s.Marks()->SetStyle(style);
    EXPECT_EQ(SjisToUtf8(s.MarkText(1)), text) << style;
  }
}

TEST(ChartTest, SeriesAndChartMayGoInEitherOrder) {
  TComponent owner(nullptr);
  // The chart has no owner while the series do, so each can be destroyed on its own.
  auto chart = std::make_unique<TChart>(nullptr);
  auto* a = new TBarSeries(&owner);
  auto* b = new TLineSeries(&owner);
  chart->AddSeries(a);
  chart->AddSeries(b);
  // Deleting a series removes it from its chart, leaving only b.
  delete a;
  ASSERT_EQ(chart->SeriesCount(), 1);
  EXPECT_EQ(chart->Series(0), b);
  // Destroying the chart clears the remaining series' link to it, so a later change on the series
  // has no chart to reach.
  chart.reset();
  EXPECT_EQ(b->ParentChart(), nullptr);
  b->SetTitle("x");  // no chart to tell
}

// Little-endian fields of a file.
uint32_t U32(const std::string& s, size_t at) {
  // Builds the value from four bytes, least significant first; the top byte is widened to unsigned
  // before the 24-bit shift so it never passes through a signed int.
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 | static_cast<uint32_t>(static_cast<unsigned char>(s[at + 3])) << 24;
}
uint16_t U16(const std::string& s, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

TEST(ChartTest, SavedFilesHoldTheChartAtItsSize) {
  TempDir dir;
  ChartFixture f(321, 207);
  f.Add<TBarSeries>({1, 2, 3});
  const TBitmap shown = f.chart->PaintToImage();

  const std::string bmp = dir.File("c.bmp");
  ASSERT_TRUE(f.chart->SaveToBitmapFile(bmp));
  TBitmap back;
  // The bitmap file reloads at the chart's size with as many series-coloured pixels as the image
  // painted on screen.
  ASSERT_TRUE(back.LoadFromFile(bmp));
  EXPECT_EQ(back.Width(), 321);
  EXPECT_EQ(back.Height(), 207);
  EXPECT_EQ(CountColor(back, kSeries), CountColor(shown, kSeries));

  // The lambda saves the chart and returns the path, whose bytes are then read back.
  const std::string emf = ReadFileBytes([&] {
    const std::string p = dir.File("c.emf");
    EXPECT_TRUE(f.chart->SaveToMetafileEnh(p));
    return p;
  }());
  ASSERT_GE(emf.size(), 88u);
  // Header fields: the first record's type at 0, a fixed signature at 40 and the whole file size
  // at 48. The bounds at 16 and 20 are inclusive, so a 321 by 207 picture ends at 320 and 206.
  EXPECT_EQ(U32(emf, 0), 1u);
  EXPECT_EQ(U32(emf, 40), 0x464D4520u);
  EXPECT_EQ(U32(emf, 48), emf.size());
  EXPECT_EQ(U32(emf, 16), 320u);  // inclusive bounds
  EXPECT_EQ(U32(emf, 20), 206u);
  EXPECT_EQ(U32(emf, 88), 81u);   // the picture
  // The width, 321, lies 84 bytes into that record.
  EXPECT_EQ(U32(emf, 88 + 80 + 4), 321u);
  EXPECT_EQ(U32(emf, emf.size() - 20), 14u);  // the end

  const std::string wmf = ReadFileBytes([&] {
    const std::string p = dir.File("c.wmf");
    EXPECT_TRUE(f.chart->SaveToMetafile(p));
    return p;
  }());
  ASSERT_GE(wmf.size(), 40u);
  // The file starts with a fixed key, and the width and height follow as 16-bit fields at 10 and
  // 12.
  EXPECT_EQ(U32(wmf, 0), 0x9AC6CDD7u);
  EXPECT_EQ(U16(wmf, 10), 321);
  EXPECT_EQ(U16(wmf, 12), 207);
  // The checksum at 20 is the XOR of the ten 16-bit words before it.
  uint16_t check = 0;
  for (size_t i = 0; i < 20; i += 2) check ^= U16(wmf, i);
  EXPECT_EQ(U16(wmf, 20), check);
  // The standard header begins at byte 22, and its size field at offset 6 counts 16-bit words, so
  // twice that value is the file size less the 22 leading bytes.
  EXPECT_EQ(U32(wmf, 22 + 6) * 2, wmf.size() - 22);  // the size in words
  EXPECT_EQ(U16(wmf, wmf.size() - 2), 0);  // the end record
  // The size field six bytes from the end must read 3 words.
  EXPECT_EQ(U32(wmf, wmf.size() - 6), 3u);

  // Saving into a directory that doesn't exist returns false for both formats.
  EXPECT_FALSE(f.chart->SaveToBitmapFile(dir.File("missing/c.bmp")));
  EXPECT_FALSE(f.chart->SaveToMetafile(dir.File("missing/c.wmf")));
}

}  // namespace
