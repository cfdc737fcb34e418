// NW-7 barcodes: a renderer that measures and draws one barcode on any canvas, and a label that
// shows its caption as a barcode.
//
// An NW-7 barcode is a quiet zone (5 narrow and 2 wide widths of space), the start character
// "A", the text's characters, the stop character "A" and the quiet zone again. Each character is
// a narrow gap and seven elements (bar, space, bar, space, bar, space, bar), each narrow or wide;
// there is no check character. Widths and heights are millimetres turned into the canvas's dots:
// bars 5 mm high, the narrow element 0.25 mm (at least one dot) and the wide one three narrow.
//
// A code drawn into a given width is never made narrower than can be read: its narrow element is
// at least a whole dot of the device and at least 0.19 mm (7.5 mil, the narrowest element common
// readers take; a pixel of the screen is 0.26 mm). A code that needs more room than its place
// has is not drawn as bars at all: its value stands in red in a red frame instead.
#pragma once

#include <memory>

#include "platform/Printers.h"
#include "platform/StdCtrls.h"

class TCvBarcode {
 public:
  // Measures in the canvas's dots per inch; the canvas is not owned and must outlive the renderer.
  explicit TCvBarcode(TCanvas* canvas);

  // Draws the text's barcode with its top-left corner at (x, y), and under the bars, while
  // ShowText is on, each character where its gap begins. 0, or -1 when a character cannot be
  // encoded: drawing stops after that character's glyph, without the stop character.
  int Draw(int x, int y, const AnsiString& text);
  // The size Draw would cover at (0, 0): the width up to where it stops; the bar height, plus
  // the text height of "0" in the canvas font while ShowText is on.
  void Measure(const AnsiString& text, int& width, int& height);
  // Multiplies the bar height and the narrow width (at least one dot); wide stays 3 x narrow.
  void Scale(double heightFactor, double widthFactor);
  // Lowers the bars, when need be, so that they and the characters under them (in the canvas
  // font, while ShowText is on) are at most height dots high.
  void FitHeight(int height);
  // Sets the narrow element's width in dots (at least one); wide stays 3 x narrow.
  void SetNarrow(int dots);

  // How many narrow widths the text's barcode takes (a wide element counts three), quiet zones
  // included, up to where Draw stops: Measure's width at one dot a narrow element.
  static int Modules(const AnsiString& text);
  // The narrowest narrow element, in dots, that a device of dpi dots per inch may draw: one dot,
  // and no less than 0.19 mm.
  static int MinimumNarrow(int dpi);
  static constexpr double kMinimumNarrowMm = 0.19;

  bool ShowText = true;
  int BarHeight() const { return barHeight_; }
  int Narrow() const { return narrow_; }
  int Wide() const { return wide_; }

 private:
  void Space(int width, int count);
  void Bar(int width, int height, int count);
  void QuietZone();
  // One character (its glyph: one byte, or a double-byte character) with its gap; false when it
  // cannot be encoded.
  bool Character(const AnsiString& glyph);

  bool measuring_ = false;
  int x_ = 0;
  int y_ = 0;
  TCanvas* canvas_;
  int xres_;
  int yres_;
  int narrow_;
  int wide_;
  int barHeight_;
};

// A label that draws its caption as an NW-7 barcode. White, with an 8-point font for the
// characters under the bars. While it sizes itself to its barcode (as made), it takes the
// barcode's size whenever its caption or font changes and when it paints; otherwise it keeps the
// bounds it is given and draws the barcode fitted into them, as PaintTo does, so that a long
// value never reaches past its place: a value too long for them shows as the mark of a code that
// does not fit, and the label's tool tip tells how wide it would have to be.
class TCvBcLabel : public TLabel {
 public:
  explicit TCvBcLabel(TComponent* owner);
  ~TCvBcLabel() override;
  bool SizeToBarcode() const { return sizeToBarcode_; }
  void SetSizeToBarcode(bool v);
  // The label's barcode drawn into r of another canvas (a page, a design surface), stretched to
  // fill it: the bars as high as r asks, the elements as wide as r's width holds in whole dots.
  // The characters are written in font (the label's own when null) and stay inside r: where r is
  // lower than the barcode measured there, the bars give way to them. When r is too narrow for
  // elements of the device's MinimumNarrow (dpi: its dots per inch, 0 for the canvas's), no bars
  // are drawn: r shows the caption in red in a red frame, and the answer is false. Nothing is
  // drawn outside r.
  bool PaintTo(TCanvas* canvas, const TRect& r, const TFont* font = nullptr, int dpi = 0);
  // The bars as PaintTo draws them into r, whatever their width there (at least a dot): for a
  // place whose fit was judged elsewhere, as a preview's barcode by the paper it shows.
  void PaintBars(TCanvas* canvas, const TRect& r, const TFont* font = nullptr);
  // Whether the caption's barcode fits a width of dots on a device of dpi dots per inch.
  bool FitsIn(int width, int dpi) const;
  // The width in dots the barcode takes drawn into a place width dots wide (the elements as wide
  // as the place holds in whole dots), quiet zones included; 0 when it does not fit there.
  int DrawnWidth(int width, int dpi) const;
  // Why the barcode does not show as bars in a place of width pixels (the width it would need):
  // pixels of the screen, or of a card drawn on a device of dpi dots per inch at dotsPerPixel of
  // its dots a pixel; "" when it fits.
  AnsiString MisfitReason(int width, int dpi = kScreenPixelsPerInch, double dotsPerPixel = 1.0) const;
  // The mark of a code that does not show as bars (its caption in red, in a red frame) in r of
  // another canvas, the caption in font (the label's own when null), made smaller where r is too
  // small for it; dpi as for PaintTo. Nothing is drawn outside r.
  void PaintMark(TCanvas* canvas, const TRect& r, const TFont* font = nullptr, int dpi = 0) const;
  // The tool tip of a label that keeps its bounds: MisfitReason of its width.
  AnsiString HintAt(int x, int y) override;
  // Takes over a label's place, looks, caption and mouse and click handlers; other sources are
  // ignored.
  using TLabel::Assign;
  void Assign(TControl* source);

 protected:
  void Paint() override;
  void CaptionChanged() override;
  void FontChanged() override;

 private:
  TCvBarcode* Renderer();
  void FitToBarcode();
  // The width in dots the caption's barcode takes at the narrowest element a device of dpi dots
  // per inch may draw.
  long long NeededWidth(int dpi) const;
  // The mark of a code that does not fit: the caption in red, in a red frame, inside r of a
  // device of dpi dots per inch.
  void PaintMisfit(TCanvas* canvas, const TRect& r, int dpi) const;
  std::unique_ptr<TCvBarcode> renderer_;
  bool sizeToBarcode_ = true;
};

// Makes font smaller until text, in its lines, is at most width wide on the canvas (and, for a
// height above 0, at most height high).
void FitFont(TCanvas* canvas, TFont& font, const AnsiString& text, int width, int height = 0);
