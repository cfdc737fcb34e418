// The card layout lines of the card window: escaping, font texts, and controls to lines and back.
#include <algorithm>
#include <vector>

#include "foundation/CapInfo.h"
#include "platform/SysUtils.h"
#include "views/CardUnit.h"
#include "views/SetLooksUnit.h"

namespace {

// The result always holds at least one field. "" gives one empty field, "a||b" gives "a", "", "b",
// and a trailing bar adds an empty last field. Bars are not unescaped here, so texts must be
// escaped before they are joined.
std::vector<AnsiString> SplitBars(const AnsiString& text) {
  std::vector<AnsiString> fields(1);
  for (char c : text) {
    if (c == '|')
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

// A missing index and an unreadable field both give def.
int IntField(const std::vector<AnsiString>& f, size_t i, int def) {
  return i < f.size() ? StrToIntDef(f[i], def) : def;
}

}  // namespace

// '%' is escaped as well, so every '%' in the output starts a two-character code and the text can
// be decoded without ambiguity. Null input gives an empty string.
AnsiString TCardDlg::EscapeLayoutText(const char* text) {
  AnsiString out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case ',': out += "%c"; break;
      case '|': out += "%b"; break;
      case '%': out += "%p"; break;
      case '\n': out += "%n"; break;
      case '\r': out += "%r"; break;
      default: out += *p;
    }
  }
  return out;
}

AnsiString TCardDlg::UnescapeLayoutText(const char* text) {
  AnsiString out;
  if (!text) return out;
  for (const char* p = text; *p; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    // A lone '%' at the end is dropped.
    if (!p[1]) break;
    ++p;
    switch (*p) {
      case 'b': out += '|'; break;
      case 'c': out += ','; break;
      case 'n': out += '\n'; break;
      case 'p': out += '%'; break;
      case 'r': out += '\r'; break;
      // An unknown code drops both characters. Example: "a%xb" becomes "ab".
      default: break;
    }
  }
  return out;
}

AnsiString TCardDlg::FontToLayoutText(const TFont* font) {
  if (!font) return AnsiString();
  // The name is escaped inside the inner text and the whole text is escaped again, so no bar is
  // left and the font fits in one field of a layout line. Example: name "A|B" becomes "A%bB", then
  // "A%pbB"; LayoutTextToFont undoes the outer layer and then the name's own layer.
  const AnsiString text = Format("%d|%d|%s|%d|%d|%d", font->Charset(), static_cast<int>(font->Color()),
                                 EscapeLayoutText(font->Name().c_str()).c_str(), static_cast<int>(font->Pitch()),
                                 font->Size(), FontStyleToBits(font->Style()));
  return EscapeLayoutText(text.c_str());
}

// Fields that do not read keep the font's own value: a size outside 1..1638 points or a pitch
// outside 0..2 would give the control an unusable font (and sizes derived from a size near the
// integers' end would not fit them).
bool TCardDlg::LayoutTextToFont(TFont* font, const AnsiString& text) {
  if (!font) return false;
  const AnsiString plain = UnescapeLayoutText(text.c_str());
  // At least five bars means six fields. With fewer, the font is left untouched and false is
  // returned.
  if (std::count(plain.begin(), plain.end(), '|') < 5) return false;
  const std::vector<AnsiString> f = SplitBars(plain);
  // An unreadable charset gives 0, and only the low 8 bits are kept.
  font->SetCharset(StrToIntDef(f[0], 0) & 0xFF);
  font->SetColor(static_cast<TColor>(StrToIntDef(f[1], 0)));
  font->SetName(UnescapeLayoutText(f[2].c_str()));
  const int pitch = StrToIntDef(f[3], 0);
  // A pitch outside 0..2 gives fpDefault.
  font->SetPitch(pitch >= 0 && pitch <= 2 ? static_cast<TFontPitch>(pitch) : fpDefault);
  const int size = StrToIntDef(f[4], 0);
  // A size that is out of range or unreadable leaves the font's size as it was.
  if (size >= 1 && size <= 1638) font->SetSize(size);
  font->SetStyle(BitsToFontStyle(StrToIntDef(f[5], 0)));
  return true;
}

AnsiString TCardDlg::ControlToLayoutLine(TControl* control) {
  if (!control) return AnsiString();
  // These defaults are stored for kinds that have fewer colours.
  TColor colour = clWindow, colour2 = clWindow, colour3 = clWindow;
  int flags = 0;
  AnsiString text, font;
  // A control font equal to the dialog's own is stored as an empty field. Reading it back then
  // fails in LayoutTextToFont, which leaves the new control's own font.
  const AnsiString reference = FontToLayoutText(Font());
  // A scroll box's children keep their places in its content, whatever is scrolled into view,
  // so the stored place never depends on the scrolling.
  const char* kind = "Ctrl";
  if (auto* memo = dynamic_cast<TMemo*>(control)) {
    kind = "Memo";
    text = EscapeLayoutText(memo->Text().c_str());
    font = FontToLayoutText(memo->Font());
    // Flag bits: 1 is a single border, 2 is centred, 4 is right-justified, and 16 and 32 are card
    // display modes 1 and 2.
    if (memo->BorderStyle() == bsSingle) flags |= 1;
    if (memo->Alignment() == taCenter)
      flags |= 2;
    else if (memo->Alignment() == taRightJustify)
      flags |= 4;
    if (auto* card = dynamic_cast<TCvCardMemo*>(memo)) {
      if (card->GetDisplayMode() == 1) flags |= 16;
      if (card->GetDisplayMode() == 2) flags |= 32;
    }
    colour = memo->Color();
  } else if (auto* edit = dynamic_cast<TEdit*>(control)) {
    kind = "Edit";
    text = EscapeLayoutText(edit->Caption().c_str());
    font = FontToLayoutText(edit->Font());
    colour = edit->Color();
  } else if (auto* grid = dynamic_cast<TStringGridEx*>(control)) {
    kind = "StrGrid";
    font = FontToLayoutText(grid->Font());
    colour = grid->Color();
    colour2 = grid->StripeColor();
    colour3 = grid->FixedColor();
  } else if (auto* label = dynamic_cast<TLabel*>(control)) {
    kind = "Label";
    text = EscapeLayoutText(label->Caption().c_str());
    font = FontToLayoutText(label->Font());
    colour = label->Color();
  }
  if (font == reference) font.clear();
  // Eleven fields: kind, left, top, width, height, font, text, flags and three colours.
  return Format("%s|%d|%d|%d|%d|%s|%s|%d|%d|%d|%d", kind, control->Left(), control->Top(),
                control->Width(), control->Height(), font.c_str(), text.c_str(), flags, static_cast<int>(colour),
                static_cast<int>(colour2), static_cast<int>(colour3));
}

TControl* TCardDlg::LayoutLineToControl(const AnsiString& line) {
  const std::vector<AnsiString> f = SplitBars(line);
  // Only fields 0..6 (up to the text) are required; the flags and colours are read only when the
  // line has them.
  if (f.size() < 7) return nullptr;
  const AnsiString& kind = f[0];
  TControl* control = nullptr;
  if (kind == "Memo") {
    auto* memo = new TCvCardMemo(this);
    LayoutTextToFont(memo->Font(), f[5]);
    memo->SetMemoText(UnescapeLayoutText(f[6].c_str()));
    if (f.size() >= 8) {
      const int flags = IntField(f, 7, 0);
      // When flags are present, the border is always set, to single or none.
      memo->SetBorderStyle(flags & 1 ? bsSingle : bsNone);
      if (flags & 2)
        memo->SetAlignment(taCenter);
      else if (flags & 4)
        memo->SetAlignment(taRightJustify);
      if (flags & 16)
        memo->SetDisplayMode(1);
      else if (flags & 32)
        memo->SetDisplayMode(2);
    }
    if (f.size() >= 9) memo->SetColor(static_cast<TColor>(IntField(f, 8, clWindow)));
    control = memo;
  } else if (kind == "Edit") {
    auto* edit = new TEdit(this);
    LayoutTextToFont(edit->Font(), f[5]);
    edit->SetCaption(UnescapeLayoutText(f[6].c_str()));
    // An Edit always gets a colour, clWindow when the field is absent.
    edit->SetColor(f.size() >= 9 ? static_cast<TColor>(IntField(f, 8, clWindow)) : clWindow);
    control = edit;
  } else if (kind == "StrGrid") {
    auto* grid = new TStringGridEx(this);
    // The font is read into a temporary and applied only when it reads, so an empty font field
    // leaves the grid's own font.
    TFont font;
    if (LayoutTextToFont(&font, f[5])) SetGridFont(grid, &font);
    // Grid colours are set only when all three colour fields are present.
    if (f.size() >= 11) {
      grid->SetColor(static_cast<TColor>(IntField(f, 8, clWindow)));
      grid->SetStripeColor(static_cast<TColor>(IntField(f, 9, clWindow)));
      grid->SetFixedColor(static_cast<TColor>(IntField(f, 10, clBtnFace)));
    }
    control = grid;
  } else if (kind == "Label") {
    auto* label = new TLabel(this);
    LayoutTextToFont(label->Font(), f[5]);
    label->SetCaption(UnescapeLayoutText(f[6].c_str()));
    if (f.size() >= 9) label->SetColor(static_cast<TColor>(IntField(f, 8, clWindow)));
    control = label;
  } else if (kind == "Ctrl") {
    // A "Ctrl" line becomes an empty label with a fixed size.
    auto* label = new TLabel(this);
    label->SetAutoSize(false);
    control = label;
  } else {
    return nullptr;
  }
  // Places and sizes stay within what a window's coordinates hold (16 bits), so that a damaged
  // line puts no control where the card's extent would no longer fit an integer.
  constexpr int kMost = 32767;
  // A missing, unreadable or negative size falls back to 64 by 24.
  int width = IntField(f, 3, 64), height = IntField(f, 4, 24);
  if (width < 0) width = 64;
  if (height < 0) height = 24;
  // Auto-size is off, so the stored size holds instead of one derived from the caption.
  if (auto* label = dynamic_cast<TLabel*>(control)) label->SetAutoSize(false);
  // Example: left 40000 becomes 32767, top -40000 becomes -32768, and width 100000 becomes 32767.
  // The control is owned by the dialog and returned to the caller.
  control->SetBounds(std::clamp(IntField(f, 1, 0), -kMost - 1, kMost), std::clamp(IntField(f, 2, 0), -kMost - 1, kMost),
                     std::min(width, kMost), std::min(height, kMost));
  return control;
}
