/*
 * Converts between the program's Shift_JIS strings and BGR colours and their Qt counterparts, and
 * implements the font, bitmap and text-fitting parts of the drawing layer. TFont setters store a
 * value and fire OnChange only when it differs. ToQFont turns the stored face into an installed
 * family through DisplayFamily. TBitmap keeps a 32-bit RGB image behind a pointer to its
 * implementation and hands out one lazily made canvas bound to that image. FitText measures with
 * the canvas passed in, so its result depends on that canvas's current font.
 */
#include "platform/Graphics.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/QtBridge.h"

// Font database queries need a GUI application; without one, the font checks below return false or
// skip the installed-family test.
bool HaveGuiApplication() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

QString ToQ(const AnsiString& sjis) { return QString::fromStdString(SjisToUtf8(sjis)); }

AnsiString FromQ(const QString& s) { return Utf8ToSjis(s.toStdString()); }

// Drops single '&' accelerator marks and turns "&&" into one '&': "&&Save &As" gives "&Save As",
// and a trailing '&' is dropped.
QString StripAccelerators(const QString& s) {
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s[i] == u'&') {
      if (i + 1 < s.size() && s[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += s[i];
  }
  return out;
}

// Swaps 0x00BBGGRR into 0x00RRGGBB. A value with the top bit set is a system colour: its low byte
// picks a fixed BGR value, and unknown ones get 0xC0C0C0. Otherwise the top byte is ignored.
// Example: clRed 0x0000FF gives 0xFF0000.
uint32_t ColorToRGB(TColor c) {
  uint32_t u = static_cast<uint32_t>(c);
  uint32_t bgr;
  if (u & 0x80000000u) {
    switch (u & 0xFF) {
      case 0x05: bgr = 0xFFFFFF; break;  // window
      case 0x06: bgr = 0x000000; break;  // window frame
      case 0x08: bgr = 0x000000; break;  // window text
      case 0x0D: bgr = 0x6A240A; break;  // highlight
      case 0x0E: bgr = 0xFFFFFF; break;  // highlight text
      case 0x0F: bgr = 0xC8D0D4; break;  // button face
      case 0x10: bgr = 0x808080; break;  // button shadow
      case 0x11: bgr = 0x808080; break;  // grey text
      case 0x12: bgr = 0x000000; break;  // button text
      case 0x14: bgr = 0xFFFFFF; break;  // button highlight
      case 0x15: bgr = 0x404040; break;  // 3-D dark shadow
      case 0x16: bgr = 0xD4D0C8; break;  // 3-D light
      default: bgr = 0xC0C0C0; break;
    }
  } else {
    bgr = u & 0xFFFFFF;
  }
  return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

QColor ToQColor(TColor c) {
  uint32_t rgb = ColorToRGB(c);
  return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// ---- TFont ----

TFont::TFont() : name_(SJ("ＭＳ Ｐゴシック")) {}

void TFont::Changed() {
  if (OnChange) OnChange();
}

// Every setter compares first, so OnChange fires only on a real change, and a handler that sets
// the same value again cannot loop.
void TFont::SetName(const AnsiString& n) {
  if (n == name_) return;
  name_ = n;
  Changed();
}

int TFont::PixelSize() const { return WholePixels(pixels_); }

void TFont::SetPixelSize(int px) { SetPixelSizeF(px); }

void TFont::SetPixelSizeF(double px) {
  // Doubles are compared exactly: any different value, however close, counts as a change.
  if (px == pixels_) return;
  pixels_ = px;
  Changed();
}

// Points at 96 dpi: 12 px gives lround(9.0) = 9 pt. SetSize(10) stores lround(13.33) = 13 px,
// which reads back as lround(9.75) = 10.
int TFont::Size() const { return static_cast<int>(std::lround(pixels_ * 72.0 / 96.0)); }

void TFont::SetSize(int points) { SetPixelSize(static_cast<int>(std::lround(points * 96.0 / 72.0))); }

void TFont::SetColor(TColor c) {
  if (c == color_) return;
  color_ = c;
  Changed();
}

void TFont::SetCharset(int c) {
  if (c == charset_) return;
  charset_ = c;
  Changed();
}

void TFont::SetPitch(TFontPitch p) {
  if (p == pitch_) return;
  pitch_ = p;
  Changed();
}

void TFont::SetStyle(TFontStyles s) {
  if (s == style_) return;
  style_ = s;
  Changed();
}

// An identical font raises no OnChange; otherwise every field is copied and a single notification
// follows.
void TFont::Assign(const TFont& o) {
  if (o == *this) return;
  name_ = o.name_;
  pixels_ = o.pixels_;
  color_ = o.color_;
  charset_ = o.charset_;
  pitch_ = o.pitch_;
  style_ = o.style_;
  Changed();
}

bool TFont::operator==(const TFont& o) const {
  return name_ == o.name_ && pixels_ == o.pixels_ && color_ == o.color_ && charset_ == o.charset_ &&
         pitch_ == o.pitch_ && style_ == o.style_;
}

namespace {

const char* const kProportional = "IPAPGothic";
const char* const kFixed = "IPAGothic";

bool FamilyInstalled(const QString& family) {
  return HaveGuiApplication() && QFontDatabase::families().contains(family, Qt::CaseInsensitive);
}

}  // namespace

// Faces matching the Japanese name patterns are mapped to a fallback family even when installed.
// Other faces are used as they are when installed; if not installed, the pitch picks the fallback.
// Example: a face with "ゴシック" but no "Ｐ" or "UI" gets the fixed family.
std::string TFont::DisplayFamily() const {
  const std::string face = SjisToUtf8(name_);
  // The Windows Japanese faces: "Ｐ" and "UI" faces are proportional, the others fixed.
  const bool windowsJapanese = face.find("ゴシック") != std::string::npos ||
                               face.find("明朝") != std::string::npos || face.find("MS UI") != std::string::npos ||
                               face.find("Meiryo") != std::string::npos || face.find("メイリオ") != std::string::npos;
  if (!windowsJapanese && FamilyInstalled(QString::fromStdString(face))) return face;
  const bool proportional = face.find("Ｐ") != std::string::npos || face.find("UI") != std::string::npos ||
                            face.find("Meiryo") != std::string::npos || face.find("メイリオ") != std::string::npos;
  if (windowsJapanese) return proportional ? kProportional : kFixed;
  return pitch_ == fpFixed ? kFixed : kProportional;
}

QFont ToQFont(const TFont& f) {
  QFont q;
  // The proportional fallback is listed second so Qt can take glyphs missing from the display
  // family from it.
  q.setFamilies(QStringList{QString::fromStdString(f.DisplayFamily()), kProportional});
  // A zero or negative size is replaced by 12 pixels.
  q.setPixelSize(f.PixelSize() > 0 ? f.PixelSize() : 12);
  q.setBold(f.Style() & fsBold);
  q.setItalic(f.Style() & fsItalic);
  q.setUnderline(f.Style() & fsUnderline);
  q.setStrikeOut(f.Style() & fsStrikeOut);
  if (f.Pitch() == fpFixed) q.setFixedPitch(true);
  return q;
}

// True only when some family supports Japanese writing and at least one of the two fallback
// families is installed.
bool JapaneseFontInstalled() {
  if (!HaveGuiApplication()) return false;
  return !QFontDatabase::families(QFontDatabase::Japanese).isEmpty() &&
         (FamilyInstalled(kProportional) || FamilyInstalled(kFixed));
}

bool FontShowsText(const TFont& font, const AnsiString& text) {
  if (!HaveGuiApplication()) return false;
  QFont q = ToQFont(font);
  // The family list is cut down to the display family alone, so the glyph test concerns that
  // family and not the fallback.
  q.setFamilies({QString::fromStdString(font.DisplayFamily())});
  const QFontMetrics fm(q);
  for (char32_t c : ToQ(text).toUcs4())
    if (!fm.inFontUcs4(c)) return false;
  return true;
}

// ---- TBitmap ----

TBitmap::TBitmap() : impl_(std::make_unique<Impl>()) {}

// A new picture starts white, as does one given a new size.
TBitmap::TBitmap(int width, int height) : impl_(std::make_unique<Impl>()) {
  impl_->image = QImage(width, height, QImage::Format_RGB32);
  impl_->image.fill(Qt::white);
}

TBitmap::~TBitmap() = default;

TBitmap::TBitmap(const TBitmap& o) : impl_(std::make_unique<Impl>(*o.impl_)) {}

TBitmap& TBitmap::operator=(const TBitmap& o) {
  *impl_ = *o.impl_;
  return *this;
}

int TBitmap::Width() const { return impl_->image.width(); }
int TBitmap::Height() const { return impl_->image.height(); }

void TBitmap::SetSize(int width, int height) {
  QImage& img = impl_->Image();
  // Negative sizes become 0, giving an empty picture; the old contents are discarded.
  img = QImage(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
  img.fill(Qt::white);
}

TCanvas* TBitmap::Canvas() {
  // BindCanvasDevice runs on every call, so the canvas is pointed at the image as it is now, even
  // after SetSize or LoadFromFile has replaced it.
  if (!impl_->canvas) impl_->canvas = std::make_unique<TCanvas>();
  BindCanvasDevice(impl_->canvas.get(), &impl_->Image());
  return impl_->canvas.get();
}

uint32_t TBitmap::Pixel(int x, int y) const {
  // Outside the picture the result is 0; inside, the alpha byte of the RGB32 pixel is masked off.
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return 0;
  return impl_->Image().pixel(x, y) & 0xFFFFFF;
}

bool TBitmap::SaveToFile(const std::string& path) const { return impl_->Image().save(QString::fromStdString(path)); }

bool TBitmap::LoadFromFile(const std::string& path) {
  // The path is the file system's bytes (a Shift_JIS name among them): read them as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  QImage img;
  // loadFromData takes an int length, so larger files are refused. A read error or undecodable
  // data also returns false and leaves the current picture unchanged.
  if (in.bad() || bytes.size() > static_cast<size_t>(INT32_MAX) ||
      !img.loadFromData(reinterpret_cast<const uchar*>(bytes.data()), static_cast<int>(bytes.size())))
    return false;
  // Converted so that loaded pictures share the RGB32 format of new ones.
  impl_->Image() = img.convertToFormat(QImage::Format_RGB32);
  return true;
}

AnsiString FitText(TCanvas* canvas, const AnsiString& text, int width, bool fromStart) {
  // Empty or fitting text comes back unchanged, so starts below is never empty and hi cannot
  // underflow.
  if (text.empty() || canvas->TextWidth(text) <= width) return text;
  const AnsiString dots = "\x81\x63";  // "…"
  // Whole characters only: a double-byte one is never split.
  std::vector<size_t> starts;
  for (size_t i = 0; i < text.size();) {
    starts.push_back(i);
    // A lead byte that is the last byte forms a one-byte character.
    i += IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  }
  // The text with n of its characters kept.
  auto kept = [&](size_t n) {
    // fromStart keeps the last n characters; n is at least 1 whenever this is called, so the index
    // stays in range.
    if (fromStart) return dots + text.substr(starts[starts.size() - n]);
    return text.substr(0, n < starts.size() ? starts[n] : text.size()) + dots;
  };
  // The full text already failed, so at most one character fewer is tried. Example: 6 characters
  // give hi 5; the first probe is n 3, then 4 if that fits or 1 if not, until lo equals hi.
  size_t lo = 0, hi = starts.size() - 1;  // the most characters that fit with the dots
  while (lo < hi) {
    // Rounding up makes n at least lo+1, so setting lo to n always narrows the range and the loop
    // ends.
    const size_t n = (lo + hi + 1) / 2;
    if (canvas->TextWidth(kept(n)) <= width)
      lo = n;
    else
      hi = n - 1;
  }
  // When not even one character fits beside the dots, only the dots are returned, even if they are
  // wider than width.
  return lo == 0 ? dots : kept(lo);
}
