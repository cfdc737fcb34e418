#include "query/TextCodeGuess.h"

#include <algorithm>
#include <cstdlib>

#include "platform/AnsiString.h"

namespace {

constexpr int kCommon = 2, kWord = 2, kKana = 1, kLevel2 = 1, kRare = 0, kRareKanji = -1, kNoForm = -2, kBad = -20;
constexpr int8_t kUnknown = INT8_MIN;

bool IsLead(unsigned c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(unsigned c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }
bool In(unsigned t, unsigned low, unsigned high) { return t >= low && t <= high; }

// The half-width punctuation and small kana (A1-AF) stand in a word of half-width katakana, seldom
// alone; they are also what the bytes of many a UTF-8 kanji read as (翔太 as 鄙泌､ｪ).
int HalfKanaWeight(unsigned c) { return c >= 0xB0 ? kKana : kRare; }

// The weight of the Shift_JIS pair (code page 932, whose assigned codes these are), kBad for a
// pair that names no character.
int PairWeight(unsigned lead, unsigned t) {
  switch (lead) {
    case 0x81:  // punctuation and brackets, then symbols
      if (t <= 0x7E) return kCommon;
      return In(t, 0x80, 0xAC) || In(t, 0xB8, 0xBF) || In(t, 0xC8, 0xCE) || In(t, 0xDA, 0xE8) || In(t, 0xF0, 0xF7) ||
                     t == 0xFC
                 ? kRare
                 : kBad;
    case 0x82:  // full-width digits and letters, hiragana (of which the small vowels, the p-row
                // and ゎゐゑ are seldom written)
      if (In(t, 0x9F, 0xA7) && t % 2 == 1) return kRare;
      if (t == 0xCF || t == 0xD2 || t == 0xD5 || t == 0xD8 || t == 0xDB || t == 0xEC || t == 0xEE || t == 0xEF)
        return kRare;
      return In(t, 0x4F, 0x58) || In(t, 0x60, 0x79) || In(t, 0x81, 0x9A) || In(t, 0x9F, 0xF1) ? kCommon : kBad;
    case 0x83:  // katakana (ヮヰヱヵヶ seldom), Greek
      if (t == 0x8E || t == 0x90 || t == 0x91 || t == 0x95 || t == 0x96) return kRare;
      if (t <= 0x96) return kCommon;
      return In(t, 0x9F, 0xB6) || In(t, 0xBF, 0xD6) ? kRare : kBad;
    case 0x84:  // Cyrillic, box drawing
      return In(t, 0x40, 0x60) || In(t, 0x70, 0x91) || In(t, 0x9F, 0xBE) ? kRare : kBad;
    case 0x87:  // circled numbers, units
      return In(t, 0x40, 0x5D) || In(t, 0x5F, 0x75) || In(t, 0x7E, 0x9C) ? kRare : kBad;
    case 0x88:
      return t >= 0x9F ? kCommon : kBad;
    case 0x98:  // the end of level 1, the start of level 2
      if (t <= 0x72) return kCommon;
      return t >= 0x9F ? kRareKanji : kBad;
    case 0xEA:
      return t <= 0xA4 ? kRareKanji : kBad;
    case 0xEE:
      return t <= 0xEC || t >= 0xEF ? kRareKanji : kBad;
    case 0xFC:
      return t <= 0x4B ? kRareKanji : kBad;
    default:
      break;
  }
  if (lead >= 0x89 && lead <= 0x97) return kCommon;  // kanji of JIS level 1
  // Level 2, the extensions and the user-defined area: what the first two bytes of a UTF-8
  // character (E3-E9 for kana and kanji) read as.
  if ((lead >= 0x99 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xE9) || lead == 0xED || (lead >= 0xF0 && lead <= 0xFB))
    return kRareKanji;
  return kBad;  // 0x85, 0x86, 0xEB, 0xEC, 0xEF
}

}  // namespace

// ---- A reading's score ------------------------------------------------------------------------

void CTextCodeGuess::Reading::Put(const Glyph& g) {
  if (holding_) {
    Weigh(held_, before_, g.script);
    before_ = held_.script;
  }
  held_ = g;
  holding_ = true;
}

void CTextCodeGuess::Reading::Finish() {
  if (holding_) Weigh(held_, before_, kNoScript);
  holding_ = false;
  before_ = kNoScript;
}

void CTextCodeGuess::Reading::Weigh(const Glyph& g, Script before, Script after) {
  if (!g.scored) return;
  int weight = g.weight;
  if (g.script == kHalfKana && (before == kLatin || after == kLatin))
    weight = kRare;
  else if ((g.script == kLatin || g.script == kGreek || g.script == kCyrillic) && (before == g.script || after == g.script))
    weight = kWord;
  score_ += weight;
}

// ---- The guess --------------------------------------------------------------------------------

CTextCodeGuess::CTextCodeGuess(size_t window) : window_(window) {}
CTextCodeGuess::~CTextCodeGuess() = default;

bool CTextCodeGuess::Close() const { return beyond_ && std::llabs(Lead()) < kClose; }

bool CTextCodeGuess::Settled() const { return std::llabs(Lead()) >= kSettled; }

CTextCodeGuess::Glyph CTextCodeGuess::Ascii(unsigned char c) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return {letter ? kLatin : kNoScript, 0, false};
}

void CTextCodeGuess::Take(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n && !full_; ++i) {
    const unsigned char c = p[i];
    if (beyond_ && ++seen_ > window_ && need_ == 0 && lead_ == 0) {
      full_ = true;
      break;
    }
    if (c < 0x80 && need_ == 0 && lead_ == 0) {  // the same character in both readings
      const Glyph g = Ascii(c);
      utf8_.Put(g);
      sjis_.Put(g);
      continue;
    }
    if (!beyond_ && c >= 0x80) {
      beyond_ = true;
      seen_ = 1;
    }
    TakeUtf8(c);
    TakeSjis(c);
  }
}

void CTextCodeGuess::End() {
  while (need_ > 0) DropCutLead();
  if (lead_ != 0) sjis_.Put({kNoScript, kBad, true});
  lead_ = 0;
  utf8_.Finish();
  sjis_.Finish();
}

void CTextCodeGuess::TakeUtf8(unsigned char c) {
  if (need_ == 0) {
    if (c < 0x80) {
      utf8_.Put(Ascii(c));
      return;
    }
    const int length = TSjisFromUtf8::CharLength(c);
    if (length < 2) {
      utf8_.Put({kNoScript, kBad, true});
      return;
    }
    cut_[0] = c;
    have_ = 1;
    need_ = length;
    return;
  }
  cut_[have_++] = c;
  if (!TSjisFromUtf8::WellFormed(cut_, have_)) {
    DropCutLead();
    return;
  }
  if (have_ < need_) return;
  Utf8Char(cut_, need_);
  need_ = have_ = 0;
}

// The character begun is none (its bytes go wrong, or the text ends within it): its first byte is
// a bad one, and the bytes after it are read again on their own.
void CTextCodeGuess::DropCutLead() {
  const unsigned char rest[3] = {cut_[1], cut_[2], cut_[3]};
  const int more = have_ - 1;
  need_ = have_ = 0;
  utf8_.Put({kNoScript, kBad, true});
  for (int k = 0; k < more; ++k) TakeUtf8(rest[k]);
}

void CTextCodeGuess::Utf8Char(const unsigned char* p, int n) {
  uint32_t cp = p[0] & (0x7F >> n);
  for (int k = 1; k < n; ++k) cp = cp << 6 | (p[k] & 0x3F);
  Glyph g{kNoScript, 0, true};
  if ((cp >= 0xC0 && cp <= 0x24F && cp != 0xD7 && cp != 0xF7))
    g.script = kLatin;
  else if (cp >= 0x370 && cp <= 0x3FF)
    g.script = kGreek;
  else if (cp >= 0x400 && cp <= 0x4FF)
    g.script = kCyrillic;
  else if (cp >= 0xFF61 && cp <= 0xFF9F)
    g.script = kHalfKana;
  int8_t* judged = nullptr;
  if (cp < 0x10000) {
    if (judged_.empty()) judged_.assign(0x10000, kUnknown);
    judged = &judged_[cp];
  }
  if (judged && *judged != kUnknown) {
    g.weight = *judged;
  } else {
    if (!converter_) converter_ = std::make_unique<TSjisFromUtf8>();
    char sjis[2];
    const int written = converter_->Convert(p, sjis);
    const auto lead = static_cast<unsigned char>(sjis[0]);
    if (written == 0)
      g.weight = kNoForm;
    else if (written == 1)
      g.weight = int8_t(lead >= 0xA1 && lead <= 0xDF ? HalfKanaWeight(lead) : kRare);
    else {
      // A kanji beyond level 1 read as UTF-8 is a true one, as names often hold (齋, 濱, 澪); it
      // scores less in the Shift_JIS reading only because UTF-8's lead bytes read as such kanji.
      const int weight = PairWeight(lead, static_cast<unsigned char>(sjis[1]));
      g.weight = int8_t(weight == kRareKanji ? kLevel2 : std::max(weight, kRare));
    }
    if (judged) *judged = g.weight;
  }
  utf8_.Put(g);
}

void CTextCodeGuess::TakeSjis(unsigned char c) {
  if (lead_ != 0) {
    const int lead = lead_;
    lead_ = 0;
    if (IsTrail(c)) {
      const int weight = PairWeight(unsigned(lead), c);
      Script script = kNoScript;
      if (lead == 0x83 && c >= 0x9F)
        script = kGreek;
      else if (lead == 0x84 && c <= 0x91)
        script = kCyrillic;
      sjis_.Put({script, int8_t(weight), true});
      return;
    }
    sjis_.Put({kNoScript, kBad, true});  // the lead stands alone; its next byte is read on its own
  }
  if (c < 0x80)
    sjis_.Put(Ascii(c));
  else if (c >= 0xA1 && c <= 0xDF)
    sjis_.Put({kHalfKana, int8_t(HalfKanaWeight(c)), true});
  else if (IsLead(c))
    lead_ = c;
  else
    sjis_.Put({kNoScript, kBad, true});
}
