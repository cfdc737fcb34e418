// CTextCodeGuess: whether a text of unknown code is Shift_JIS or UTF-8, judged by how likely each
// reading of its bytes is as the text of a Japanese table.
//
// Each reading is scored character by character; ASCII counts nothing, but tells the characters
// beside it whether they stand in a word:
//   +2   a character of everyday Japanese text: kana (but the few seldom written: the small vowels
//        and the p-row of hiragana, ゎゐゑ, ヮヰヱヵヶ), a kanji of JIS level 1, the full-width
//        punctuation, brackets, letters and digits;
//   +2   a Latin, Greek or Cyrillic letter beside a letter of its own script (ASCII letters are
//        Latin): a word of that script;
//   +1   a half-width katakana but the punctuation and small kana (｡｢｣､･ｦｧ-ｯ), seldom written
//        alone, but often what the bytes of UTF-8 kanji read as (翔太 as 鄙泌､ｪ); 0 beside a
//        Latin letter (UTF-8 é reads as Shift_JIS ﾃｩ);
//    0   any other character Shift_JIS has but a kanji: a symbol, a lone letter, a seldom kana,
//        the half-width punctuation and small kana;
//   +1   in the UTF-8 reading, a kanji of JIS level 2 or of the extensions: a true one, as names
//        hold (齋, 濱, 澪);
//   -1   in the Shift_JIS reading, the same kanji: what the first two bytes of a UTF-8 kana or
//        kanji read as (東京 as 譚ｱ莠ｬ);
//   -2   a character Shift_JIS has no form for (UTF-8 only): it would be stored as "?";
//   -20  a byte that is no character of the reading: in UTF-8 one outside a well-formed character;
//        in Shift_JIS 0x80, 0xA0, 0xFD-0xFF, a lead byte without its trail byte, or a pair that
//        names no character.
// Japanese text in either code seldom reads whole in the other, so a few hundred points settle
// it; a stray byte costs one reading 20 points, not the whole file.
//
// The text is UTF-8 when that reading scores more; a tie is Shift_JIS, the code this program
// writes itself (縺ｱ, which UTF-8 reads as ぱ, scores 0 either way). The guess is close when the
// readings lie fewer than kClose points apart: a character or two decided it.
//
// Owns a converter and a table of what it has judged. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TSjisFromUtf8;

class CTextCodeGuess {
 public:
  static constexpr int kClose = 4;
  // A lead past which no more of the text is needed.
  static constexpr int kSettled = 400;

  // window: how many bytes from the first beyond ASCII on the guess looks at (a character cut at
  // its end is taken whole); the rest is left alone, so a guess ends on the same bytes wherever
  // its text was cut into pieces.
  explicit CTextCodeGuess(size_t window = SIZE_MAX);
  ~CTextCodeGuess();
  CTextCodeGuess(const CTextCodeGuess&) = delete;
  CTextCodeGuess& operator=(const CTextCodeGuess&) = delete;

  // The next piece of the text; a character may be cut between two pieces. Past the window, nothing
  // is taken.
  void Take(const unsigned char* p, size_t n);
  // The text ends: a character cut there is a bad one.
  void End();

  bool Utf8() const { return Lead() > 0; }
  bool Close() const;
  bool Settled() const;
  // Whether more of the text would change nothing: settled, or the window is full.
  bool Done() const { return Settled() || full_; }
  // Whether the text so far holds a byte beyond ASCII: only then does the code matter.
  bool BeyondAscii() const { return beyond_; }

 private:
  enum Script : uint8_t { kNoScript, kLatin, kGreek, kCyrillic, kHalfKana };
  struct Glyph {
    Script script = kNoScript;
    int8_t weight = 0;    // alone; a letter of a word, or a half-width kana beside a Latin letter, differs
    bool scored = false;  // ASCII is not
  };
  // One reading's score, each character weighed once its neighbours are known.
  class Reading {
   public:
    void Put(const Glyph& g);
    void Finish();
    int64_t Score() const { return score_; }

   private:
    void Weigh(const Glyph& g, Script before, Script after);
    Glyph held_;
    bool holding_ = false;
    Script before_ = kNoScript;
    int64_t score_ = 0;
  };

  int64_t Lead() const { return utf8_.Score() - sjis_.Score(); }
  void TakeUtf8(unsigned char c);
  void DropCutLead();
  void Utf8Char(const unsigned char* p, int n);
  void TakeSjis(unsigned char c);
  static Glyph Ascii(unsigned char c);

  Reading utf8_, sjis_;
  unsigned char cut_[4] = {};  // a UTF-8 character begun
  int have_ = 0, need_ = 0;
  int lead_ = 0;  // a Shift_JIS lead byte waiting for its trail byte
  bool beyond_ = false;
  bool full_ = false;
  size_t window_;
  size_t seen_ = 0;  // bytes from the first beyond ASCII on
  std::unique_ptr<TSjisFromUtf8> converter_;
  std::vector<int8_t> judged_;  // weight of each character below U+10000 looked up so far, or kUnknown
};
