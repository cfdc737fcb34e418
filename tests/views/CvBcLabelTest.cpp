#include <gtest/gtest.h>

#include "platform/Forms.h"
#include "platform/Printers.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/support/TestSupport.h"
#include "views/CvBcLabel.h"

namespace {

// One pixel row of a picture as '#' (dark) and '.' (light).
std::string Row(const TBitmap& b, int y, int from, int to) {
  std::string s;
  for (int x = from; x < to; ++x) s += (b.Pixel(x, y) & 0xFF) < 0x80 ? '#' : '.';
  return s;
}

// The bars of the start (and stop) character "A" and of "1", each with the narrow gap before it,
// at one dot narrow and three wide.
const std::string kQuiet(11, '.');
const std::string kA = ".#.###...#...#";
const std::string k1 = ".#.#.###...#";

TEST(Barcode, WidthsAndResultsAtScreenResolution) {
  struct Case {
    const char* text;
    int width;  // up to where the drawing stops
    int result;
  } cases[] = {
      {"123", 86, 0},         // 11 + 14 + 3 x 12 + 14 + 11
      {"", 50, 0},            // start and stop only
      {"0-$", 86, 0},         // two wide elements: 12 each
      {".+:/", 106, 0},       // three wide elements: 14 each
      {"ABCD", 106, 0},       //
      {"1a2", 37, -1},        // lower case ends the barcode, without a stop character
      {"1 2", 37, -1},        // so does a blank
      {"12\r\n", 49, -1},     // and a line break
  };
  TBitmap b(200, 40);
  for (const Case& c : cases) {
    TCvBarcode bc(b.Canvas());
    bc.ShowText = false;
    int w = -1, h = -1;
    bc.Measure(c.text, w, h);
    EXPECT_EQ(w, c.width) << c.text;
    EXPECT_EQ(TCvBarcode::Modules(c.text), c.width) << c.text;
    EXPECT_EQ(h, 18) << c.text;
    EXPECT_EQ(bc.Draw(0, 0, c.text), c.result) << c.text;
  }
  TCvBarcode bc(b.Canvas());
  int w = 0, h = 0;
  const AnsiString dbcs = "1" + SJ("ア") + "2";
  bc.Measure(dbcs, w, h);
  EXPECT_EQ(w, 37);
  EXPECT_EQ(TCvBarcode::Modules(dbcs), 37);
  EXPECT_EQ(bc.Draw(0, 0, dbcs), -1);
  bc.Measure(AnsiString("1\0" "2", 3), w, h);
  EXPECT_EQ(w, 37) << "a NUL byte is no NW-7 character";
  EXPECT_EQ(TCvBarcode::Modules(AnsiString("1\0" "2", 3)), 37);
}

TEST(Barcode, DrawsTheBarsOfEachCharacter) {
  TBitmap b(80, 30);
  TCvBarcode bc(b.Canvas());
  bc.ShowText = false;
  ASSERT_EQ(bc.Draw(0, 2, "1"), 0);
  const std::string expected = kQuiet + kA + k1 + kA + kQuiet;
  EXPECT_EQ(Row(b, 2, 0, 62), expected);
  EXPECT_EQ(Row(b, 19, 0, 62), expected) << "bars are 18 dots high";
  EXPECT_EQ(Row(b, 1, 0, 62), std::string(62, '.'));
  EXPECT_EQ(Row(b, 20, 0, 62), std::string(62, '.'));
}

// The narrowest element a code fitted into a place may have: a whole dot, and 0.19 mm at least
// (two dots at 300 dpi are 0.17 mm).
TEST(Barcode, SizesFollowTheDeviceResolution) {
  struct Case {
    int dpi, bar, narrow, minimum;
  } cases[] = {{96, 18, 1, 1}, {300, 59, 2, 3}, {600, 118, 5, 5}, {50, 9, 1, 1}, {1200, 236, 11, 9}, {254, 50, 2, 2}};
  for (const Case& c : cases) {
    TBitmap b(10, 10);
    b.Canvas()->SetPixelsPerInch(c.dpi, c.dpi);
    TCvBarcode bc(b.Canvas());
    EXPECT_EQ(bc.BarHeight(), c.bar) << c.dpi;
    EXPECT_EQ(bc.Narrow(), c.narrow) << c.dpi;
    EXPECT_EQ(bc.Wide(), 3 * c.narrow) << c.dpi;
    EXPECT_EQ(TCvBarcode::MinimumNarrow(c.dpi), c.minimum) << c.dpi;
  }
}

TEST(Barcode, OnAPrintedPageItKeepsItsMillimetres) {
  TRecordingCanvas page;
  TPrinter printer(&page);
  ASSERT_TRUE(printer.BeginDoc());
  ASSERT_EQ(printer.XResolution(), 600);
  TCvBarcode bc(printer.Canvas());
  bc.ShowText = false;
  ASSERT_EQ(bc.Draw(100, 200, "1"), 0);
  printer.EndDoc();
  // The first bar of the start character: after 11 narrow widths of quiet zone and one of gap.
  const TRecordingCanvas::Op* bar = nullptr;
  for (const auto& op : page.Ops)
    if (op.kind == TRecordingCanvas::opFill && op.color == clBlack) {
      bar = &op;
      break;
    }
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->rect, Rect(100 + 12 * 5, 200, 100 + 13 * 5, 200 + 118));
}

TEST(Barcode, WritesEachCharacterUnderItsBarsWithStartAndStop) {
  TRecordingCanvas rec;
  TCvBarcode bc(&rec);
  ASSERT_EQ(bc.Draw(5, 3, "123"), 0);
  std::vector<int> xs;
  for (const auto& op : rec.Ops)
    if (op.kind == TRecordingCanvas::opText) {
      xs.push_back(op.rect.Left);
      EXPECT_EQ(op.rect.Top, 3 + 18);
      EXPECT_EQ(op.color, clBlack);
    }
  EXPECT_EQ(rec.Texts(), (std::vector<AnsiString>{"A", "1", "2", "3", "A"}));
  EXPECT_EQ(xs, (std::vector<int>{16, 30, 42, 54, 66}));

  rec.Clear();
  EXPECT_EQ(bc.Draw(0, 0, "1" + SJ("ア") + "2"), -1);
  EXPECT_EQ(rec.Texts(), (std::vector<AnsiString>{"A", "1", SJ("ア")})) << "the glyph that stops it is shown";
}

TEST(Barcode, DrawnIntoARectangleTheElementsStretch) {
  TForm form(Application);
  TCvBcLabel label(&form);
  label.SetCaption("1");
  ASSERT_EQ(label.Width(), 62);
  TBitmap b(200, 120);
  label.PaintTo(b.Canvas(), Rect(10, 10, 10 + 124, 10 + 2 * label.Height()));
  std::string doubled;
  for (char ch : kQuiet + kA + k1 + kA + kQuiet) doubled += std::string(2, ch);
  EXPECT_EQ(Row(b, 12, 10, 134), doubled);
  EXPECT_EQ(Row(b, 10 + 35, 10, 134), doubled) << "bars twice as high: 36 dots";

  // Narrower than its barcode at a dot an element: no bars, squeezed or cut (a cut code reads as
  // a shorter one); the caption stands in red inside a red frame, and nothing is drawn past the
  // rectangle (it would lie over the next item of a card).
  TBitmap narrow(200, 60);
  EXPECT_FALSE(label.PaintTo(narrow.Canvas(), Rect(0, 0, 61, 40)));
  int red = 0, black = 0, outside = 0;
  for (int y = 0; y < narrow.Height(); ++y)
    for (int x = 0; x < narrow.Width(); ++x) {
      const uint32_t p = narrow.Pixel(x, y);
      if (p == 0xFFFFFFu) continue;
      if (x >= 61 || y >= 40) ++outside;
      if (p == 0xFF0000u) ++red;
      if ((p & 0xFFFF) == (p >> 8 & 0xFFFF) && (p & 0xFF) < 0x80) ++black;
    }
  EXPECT_GE(red, 2 * (61 + 40) - 4) << "the frame";
  EXPECT_EQ(black, 0) << "no bar";
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(Row(narrow, 1, 0, 61), "#" + std::string(59, '.') + "#") << "the frame's sides, and no bar between";
  EXPECT_TRUE(label.PaintTo(narrow.Canvas(), Rect(0, 0, 62, 40))) << "a dot an element is enough on the screen";
}

// Drawn into a rectangle lower than its barcode (a card printed below full size, or on a printer,
// whose 5 mm of bars are more than the label's 18 pixels), the characters stay whole inside the
// rectangle, under bars that give way to them; in the label's font or in one made smaller with
// the page.
TEST(Barcode, DrawnIntoALowerRectangleItsCharactersStayInside) {
  TForm form(Application);
  TCvBcLabel label(&form);
  label.SetCaption("123");
  TFont half;
  half.Assign(*label.Font());
  half.SetPixelSize(label.Font()->PixelSize() / 2);
  struct Case {
    const TFont* font;
    int height;
  } cases[] = {{nullptr, label.Height()}, {nullptr, 20}, {&half, label.Height() / 2}};
  for (const Case& c : cases) {
    TBitmap b(120, 80);
    const TRect r = Rect(10, 10, 10 + label.Width(), 10 + c.height);
    label.PaintTo(b.Canvas(), r, c.font);
    const std::string bars = Row(b, r.Top, 0, 120);
    int barsEnd = r.Top, lastInk = -1;
    while (barsEnd < b.Height() && Row(b, barsEnd, 0, 120) == bars) ++barsEnd;
    for (int y = barsEnd; y < b.Height(); ++y)
      if (Row(b, y, 0, 120).find('#') != std::string::npos) lastInk = y;
    SCOPED_TRACE(c.height);
    EXPECT_GT(barsEnd, r.Top + 2) << "bars";
    EXPECT_GT(lastInk, barsEnd) << "the characters under them";
    EXPECT_LT(lastInk, r.Bottom) << "and nothing below the rectangle";
  }
}

TEST(BarcodeLabel, TakesTheSizeOfItsBarcodeAndShowsIt) {
  TForm form(Application);
  form.SetBounds(0, 0, 300, 200);
  auto* label = new TCvBcLabel(&form);
  label->SetParent(&form);
  EXPECT_EQ(label->Color(), clWhite);
  EXPECT_EQ(label->Font()->Size(), 8);
  TBitmap probe(1, 1);
  probe.Canvas()->Font()->Assign(*label->Font());
  const int textHeight = probe.Canvas()->TextHeight("0");

  label->SetCaption("123");
  EXPECT_EQ(label->Width(), 86);
  EXPECT_EQ(label->Height(), 18 + textHeight);
  label->SetCaption("12x3");
  EXPECT_EQ(label->Width(), 49) << "the width measured up to the character that stops it";
  label->SetCaption("");
  EXPECT_EQ(label->Width(), 50);

  label->SetCaption("1");
  const TBitmap shot = label->GrabImage();
  ASSERT_EQ(shot.Width(), 62);
  EXPECT_EQ(Row(shot, 0, 0, 62), kQuiet + kA + k1 + kA + kQuiet);
  EXPECT_EQ(shot.Pixel(0, 0), 0xFFFFFFu);
  int dark = 0;  // the characters under the bars
  for (int y = 18; y < shot.Height(); ++y)
    for (int x = 0; x < shot.Width(); ++x) dark += (shot.Pixel(x, y) & 0xFF) < 0x80;
  EXPECT_GT(dark, 10);
}

}  // namespace
