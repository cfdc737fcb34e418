#include "views/CvBcLabel.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/Printers.h"
#include "platform/SysUtils.h"

namespace {

// The NW-7 characters after the digits, in the order of their patterns below.
constexpr std::string_view kNw7Letters = "ABCD.+:/$-";

// The seven elements of each character (0-9, then kNw7Letters), first element first: '1' wide.
constexpr const char* kNw7Patterns[20] = {
    "0000011", "0000110", "0001001", "1100000", "0010010", "1000010", "0100001",
    "0100100", "0110000", "1001000",  // 0-9
    "0011010", "0101001", "0001011", "0001110",  // A B C D
    "1010100", "0010101", "1000101", "1010001",  // . + : /
    "0011000", "0001100",  // $ -
};

// The pattern index of a character, or -1 when NW-7 cannot encode it.
int Nw7Index(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const size_t at = kNw7Letters.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at) + 10;
}

// Narrow widths of a character with its gap, and of a quiet zone.
int CharacterModules(int index) {
  int modules = 1;
  for (const char* e = kNw7Patterns[index]; *e; ++e) modules += *e == '1' ? 3 : 1;
  return modules;
}
constexpr int kQuietModules = 5 + 2 * 3;

}  // namespace

// ---- TCvBarcode ----

TCvBarcode::TCvBarcode(TCanvas* canvas)
    : canvas_(canvas), xres_(canvas->PixelsPerInchX()), yres_(canvas->PixelsPerInchY()) {
  const double dotsPerMm = xres_ / 25.4;
  barHeight_ = static_cast<int>(5.0 * dotsPerMm);
  narrow_ = std::max(1, static_cast<int>(0.25 * dotsPerMm));
  wide_ = 3 * narrow_;
}

void TCvBarcode::Space(int width, int count) { x_ += width * count; }

void TCvBarcode::Bar(int width, int height, int count) {
  const int from = x_;
  x_ += width * count;
  if (measuring_) return;
  TBrush* brush = canvas_->Brush();
  const TColor color = brush->Color();
  const TBrushStyle style = brush->Style();
  brush->SetColor(clBlack);
  brush->SetStyle(bsSolid);
  canvas_->FillRect(Rect(from, y_, x_, y_ + height));
  brush->SetColor(color);
  brush->SetStyle(style);
}

void TCvBarcode::QuietZone() {
  Space(narrow_, 5);
  Space(wide_, 2);
}

bool TCvBarcode::Character(const AnsiString& glyph) {
  if (!measuring_ && ShowText) {
    TBrush* brush = canvas_->Brush();
    const TBrushStyle style = brush->Style();
    brush->SetColor(clWhite);
    brush->SetStyle(bsSolid);
    canvas_->TextOut(x_, y_ + barHeight_, glyph);
    brush->SetStyle(style);
  }
  const int index = glyph.size() == 1 ? Nw7Index(glyph[0]) : -1;
  if (index < 0) return false;
  Space(narrow_, 1);
  const char* pattern = kNw7Patterns[index];
  for (int e = 0; e < 7; ++e) {
    const int width = pattern[e] == '1' ? wide_ : narrow_;
    if (e % 2 == 0)
      Bar(width, barHeight_, 1);
    else
      Space(width, 1);
  }
  return true;
}

int TCvBarcode::Draw(int x, int y, const AnsiString& text) {
  canvas_->Font()->SetColor(clBlack);
  canvas_->Brush()->SetStyle(bsClear);
  x_ = x;
  y_ = y;
  QuietZone();
  Character("A");
  for (size_t i = 0; i < text.size(); ++i) {
    // A double-byte character is shown whole under the bars before the drawing stops at it.
    const bool pair = IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    if (!Character(text.substr(i, pair ? 2 : 1))) return -1;
  }
  Character("A");
  QuietZone();
  return 0;
}

void TCvBarcode::Measure(const AnsiString& text, int& width, int& height) {
  measuring_ = true;
  Draw(0, 0, text);
  measuring_ = false;
  width = x_;
  height = barHeight_ + (ShowText ? canvas_->TextHeight("0") : 0);
}

void TCvBarcode::Scale(double heightFactor, double widthFactor) {
  barHeight_ = static_cast<int>(barHeight_ * heightFactor);
  narrow_ = std::max(1, static_cast<int>(narrow_ * widthFactor));
  wide_ = 3 * narrow_;
}

void TCvBarcode::FitHeight(int height) {
  const int text = ShowText ? canvas_->TextHeight("0") : 0;
  barHeight_ = std::max(0, std::min(barHeight_, height - text));
}

void TCvBarcode::SetNarrow(int dots) {
  narrow_ = std::max(1, dots);
  wide_ = 3 * narrow_;
}

int TCvBarcode::Modules(const AnsiString& text) {
  const int startStop = CharacterModules(Nw7Index('A'));
  int modules = kQuietModules + startStop;
  // A double-byte character stops the code at its lead byte, as Draw stops at the character.
  for (const char c : text) {
    const int index = Nw7Index(c);
    if (index < 0) return modules;
    modules += CharacterModules(index);
  }
  return modules + startStop + kQuietModules;
}

int TCvBarcode::MinimumNarrow(int dpi) {
  // A whole dot more wherever the dots fall short of the millimetres; a hair's rounding is not.
  const double dots = kMinimumNarrowMm * std::max(1, dpi) / 25.4;
  return std::max(1, static_cast<int>(std::ceil(dots - 1e-9)));
}

// ---- TCvBcLabel ----

TCvBcLabel::TCvBcLabel(TComponent* owner) : TLabel(owner) {
  SetOwnerDraw();
  SetAutoSize(false);
  SetColor(clWhite);
  Font()->SetSize(8);
}

TCvBcLabel::~TCvBcLabel() = default;

TCvBarcode* TCvBcLabel::Renderer() {
  if (!renderer_) {
    renderer_ = std::make_unique<TCvBarcode>(Canvas());
    renderer_->ShowText = true;
  }
  return renderer_.get();
}

void TCvBcLabel::SetSizeToBarcode(bool v) {
  sizeToBarcode_ = v;
  FitToBarcode();
  Invalidate();
}

void TCvBcLabel::FitToBarcode() {
  if (!sizeToBarcode_) return;
  TCvBarcode* bc = Renderer();
  Canvas()->Font()->Assign(*Font());
  int w = 0, h = 0;
  bc->Measure(Caption(), w, h);
  SetBounds(Left(), Top(), w, h);
}

void TCvBcLabel::CaptionChanged() { FitToBarcode(); }

void TCvBcLabel::FontChanged() {
  TLabel::FontChanged();
  FitToBarcode();
}

void TCvBcLabel::Paint() {
  if (!sizeToBarcode_) {
    PaintTo(Canvas(), Rect(0, 0, Width(), Height()));
    return;
  }
  FitToBarcode();
  TCanvas* c = Canvas();
  c->Brush()->SetColor(Color());
  c->Brush()->SetStyle(bsSolid);
  c->FillRect(Rect(0, 0, Width(), Height()));
  Renderer()->Draw(0, 0, Caption());
}

long long TCvBcLabel::NeededWidth(int dpi) const {
  return static_cast<long long>(TCvBarcode::Modules(Caption())) * TCvBarcode::MinimumNarrow(dpi);
}

bool TCvBcLabel::FitsIn(int width, int dpi) const { return NeededWidth(dpi) <= width; }

int TCvBcLabel::DrawnWidth(int width, int dpi) const {
  const int modules = TCvBarcode::Modules(Caption());
  const int narrow = width / modules;
  return narrow < TCvBarcode::MinimumNarrow(dpi) ? 0 : narrow * modules;
}

AnsiString TCvBcLabel::MisfitReason(int width, int dpi, double dotsPerPixel) const {
  const auto needed = static_cast<long long>(std::ceil(NeededWidth(dpi) / std::max(dotsPerPixel, 1e-9) - 1e-9));
  if (needed <= width) return AnsiString();
  return Format(SJ("バーコードが欄の幅に入りません。読み取れる太さで描くには幅が %lld ピクセル要ります（今は %d ピクセル）。")
                    .c_str(),
                needed, width);
}

AnsiString TCvBcLabel::HintAt(int x, int y) {
  if (!sizeToBarcode_) {
    const AnsiString reason = MisfitReason(Width());
    if (!reason.empty()) return reason;
  }
  return TLabel::HintAt(x, y);
}

// The label's ground in r, the canvas left with the caption's font (the label's own when null).
static void PaintGround(const TCvBcLabel& label, TCanvas* canvas, const TRect& r, const TFont* font) {
  canvas->Font()->Assign(font ? *font : *label.Font());
  canvas->Brush()->SetColor(label.Color());
  canvas->Brush()->SetStyle(bsSolid);
  canvas->FillRect(r);
}

bool TCvBcLabel::PaintTo(TCanvas* canvas, const TRect& r, const TFont* font, int dpi) {
  // The elements as wide as the place holds in whole dots: squeezed narrower than a reader
  // reads, a code printed as a smear of bars passes for one that can be scanned.
  const int device = dpi > 0 ? dpi : canvas->PixelsPerInchX();
  if (DrawnWidth(r.Width(), device) == 0) {
    PaintGround(*this, canvas, r, font);
    const TClipScope inside(canvas, r);
    PaintMisfit(canvas, r, device);
    return false;
  }
  PaintBars(canvas, r, font);
  return true;
}

void TCvBcLabel::PaintBars(TCanvas* canvas, const TRect& r, const TFont* font) {
  PaintGround(*this, canvas, r, font);
  // Within whatever the canvas was already held to (a strip of a page).
  const TClipScope inside(canvas, r);
  const int narrow = r.Width() / TCvBarcode::Modules(Caption());
  TCvBarcode bc(canvas);
  bc.ShowText = true;
  int w = 0, h = 0;
  bc.Measure(Caption(), w, h);
  if (h > 0) bc.Scale(static_cast<double>(r.Height()) / h, 1.0);
  bc.SetNarrow(narrow);
  // Scaling leaves the characters their font's height: in a rectangle lower than the barcode
  // measured here (a page printed below full size; a printer, whose 5 mm of bars are more than
  // the screen's 18 pixels) they ran out under it, where the next item of a card covered them.
  bc.FitHeight(r.Height());
  bc.Draw(r.Left, r.Top, Caption());
}

// The mark's frame: as thick as a pixel of the screen, on paper too.
static int MarkLine(int dpi) { return std::max(1, dpi / kScreenPixelsPerInch); }

void FitFont(TCanvas* canvas, TFont& font, const AnsiString& text, int width, int height) {
  if (width <= 0) return;
  const double dotsPerPixel = canvas->PixelsPerInchY() / double(kScreenPixelsPerInch);
  for (int tries = 0; tries < 8; ++tries) {
    canvas->Font()->Assign(font);
    TRect r = Rect(0, 0, 0, 0);
    canvas->DrawText(text, r, DT_CALCRECT | DT_NOPREFIX | DT_EDITCONTROL);
    if (r.Width() <= width && (height <= 0 || r.Height() <= height)) return;
    // At least one dot smaller each time: the canvas draws whole dots.
    const double dots = font.PixelSizeF() * dotsPerPixel;
    double share = r.Width() > width ? double(width) / r.Width() : 1.0;
    if (height > 0 && r.Height() > height) share = std::min(share, double(height) / r.Height());
    const double smaller = std::min(std::floor(dots * share), std::floor(dots) - 1);
    if (smaller < 1) return;
    font.SetPixelSizeF(smaller / dotsPerPixel);
  }
}

void TCvBcLabel::PaintMark(TCanvas* canvas, const TRect& r, const TFont* font, int dpi) const {
  PaintGround(*this, canvas, r, font);
  const TClipScope inside(canvas, r);
  const int device = dpi > 0 ? dpi : canvas->PixelsPerInchX();
  // The whole value, smaller where need be: a mark narrower than its text (a card's place on the
  // paper cuts it) would print part of it, which reads as another value.
  TFont fitted;
  fitted.Assign(*canvas->Font());
  const int line = MarkLine(device);
  FitFont(canvas, fitted, Caption(), r.Width() - 4 * line, r.Height() - 2 * line);
  canvas->Font()->Assign(fitted);
  PaintMisfit(canvas, r, device);
}

void TCvBcLabel::PaintMisfit(TCanvas* canvas, const TRect& r, int dpi) const {
  const int line = MarkLine(dpi);
  TBrush* brush = canvas->Brush();
  brush->SetColor(clRed);
  brush->SetStyle(bsSolid);
  canvas->FillRect(Rect(r.Left, r.Top, r.Right, r.Top + line));
  canvas->FillRect(Rect(r.Left, r.Bottom - line, r.Right, r.Bottom));
  canvas->FillRect(Rect(r.Left, r.Top, r.Left + line, r.Bottom));
  canvas->FillRect(Rect(r.Right - line, r.Top, r.Right, r.Bottom));
  canvas->Font()->SetColor(clRed);
  brush->SetStyle(bsClear);
  const int y = r.Top + std::max(line, (r.Height() - canvas->TextHeight("0")) / 2);
  canvas->TextOut(r.Left + 2 * line, y, Caption());
  brush->SetStyle(bsSolid);
}

void TCvBcLabel::Assign(TControl* source) {
  auto* label = dynamic_cast<TLabel*>(source);
  if (!label) return;
  SetParent(label->Parent());
  SetAlign(label->Align());
  SetAlignment(label->Alignment());
  SetAnchors(label->Anchors());
  SetAutoSize(label->AutoSize());
  SetCaption(label->Caption());
  SetColor(label->Color());
  SetEnabled(label->Enabled());
  Font()->Assign(*label->Font());
  SetPopupMenu(label->PopupMenu());
  ShowHint = label->ShowHint;
  Tag = label->Tag;
  SetBounds(label->Left(), label->Top(), label->Width(), label->Height());
  SetVisible(label->Visible());
  OnClick = label->OnClick;
  OnDblClick = label->OnDblClick;
  OnMouseDown = label->OnMouseDown;
  OnMouseMove = label->OnMouseMove;
  OnMouseUp = label->OnMouseUp;
  OnStartDrag = label->OnStartDrag;
  OnDragOver = label->OnDragOver;
  OnDragDrop = label->OnDragDrop;
  OnEndDrag = label->OnEndDrag;
}
