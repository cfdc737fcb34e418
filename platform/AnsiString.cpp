/*
 * Implements the Shift_JIS text helpers: whole-text conversion to and from UTF-8 through iconv, a
 * per-character UTF-8 converter that keeps one iconv descriptor open between calls, printf-style
 * formatting, integer and real parsing and printing, and ASCII-only case mapping that steps over
 * double-byte pairs. FloatToStr and FormatFloat both start from a 15-significant-digit "%.14e"
 * rendering and rebuild the decimal form from its digits and exponent.
 */
#include "platform/AnsiString.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// One conversion through iconv; an unconvertible or cut sequence becomes `bad` and the scan
// moves on by one byte, so any input converts in full.
std::string Convert(const char* to, const char* from, const std::string& in, const char* bad) {
  // Empty input returns at once without opening a conversion.
  if (in.empty()) return {};
  iconv_t cd = iconv_open(to, from);
  // When iconv cannot open the pair of encodings, the bytes come back unchanged.
  if (cd == reinterpret_cast<iconv_t>(-1)) return in;
  std::string out;
  // Leaves room for text that grows by half, as a double-byte character becoming three UTF-8 bytes
  // does; the string still grows further if needed.
  out.reserve(in.size() * 3 / 2 + 8);
  std::vector<char> buf(4096);
  char* src = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* dst = buf.data();
    size_t room = buf.size();
    // iconv advances src, left, dst and room past what it converted, and whatever reached buf is
    // appended before the error is examined, so no output is lost on a failure or a full buffer.
    size_t r = iconv(cd, &src, &left, &dst, &room);
    out.append(buf.data(), dst - buf.data());
    if (r == static_cast<size_t>(-1)) {
      // E2BIG only means buf filled up: the loop runs again with an emptied buffer from where src
      // stopped.
      if (errno == E2BIG) continue;
      out += bad;  // EILSEQ or EINVAL: skip one byte
      ++src;
      --left;
      // Resets the conversion state after a skipped byte so the next byte starts afresh.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  char* dst = buf.data();
  size_t room = buf.size();
  // This flush call writes any closing sequence the conversion still owes before the descriptor is
  // closed.
  iconv(cd, nullptr, nullptr, &dst, &room);
  out.append(buf.data(), dst - buf.data());
  iconv_close(cd);
  return out;
}

bool IsBlank(char c) { return c == ' '; }

}  // namespace

std::string SjisToUtf8(const AnsiString& sjis) { return Convert("UTF-8", "CP932", sjis, "\xEF\xBF\xBD"); }

AnsiString Utf8ToSjis(const std::string& utf8) { return Convert("CP932", "UTF-8", utf8, "?"); }

TSjisFromUtf8::TSjisFromUtf8() : cd_(iconv_open("CP932", "UTF-8")) {}

TSjisFromUtf8::~TSjisFromUtf8() {
  if (cd_ != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd_));
}

// Only lead bytes give a length; 0xC0, 0xC1, the continuation bytes 0x80 to 0xBF and 0xF5 upward
// all give 0.
int TSjisFromUtf8::CharLength(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

bool TSjisFromUtf8::WellFormed(const unsigned char* p, int n) {
  const int length = CharLength(p[0]);
  // An n past the character's length fails at once; an n below it checks only a prefix, so a
  // reader can test bytes as they arrive.
  if (length == 0 || n > length) return false;
  for (int i = 1; i < n; ++i) {
    // The second byte's range rules out overlong forms, surrogates and code points past U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    // Only the first continuation byte has narrowed bounds: after 0xE0 it must be 0xA0 or more, so
    // E0 80 80 fails as an overlong form.
    if (i == 1) {
      if (p[0] == 0xE0) low = 0xA0;
      if (p[0] == 0xED) high = 0x9F;
      if (p[0] == 0xF0) low = 0x90;
      if (p[0] == 0xF4) high = 0x8F;
    }
    if (p[i] < low || p[i] > high) return false;
  }
  return true;
}

int TSjisFromUtf8::Convert(const unsigned char* p, char* out) {
  const int length = CharLength(p[0]);
  // ASCII copies through without touching iconv.
  if (length == 1) {
    out[0] = static_cast<char>(p[0]);
    return 1;
  }
  if (length == 0 || cd_ == reinterpret_cast<void*>(-1)) return 0;
  auto* cd = static_cast<iconv_t>(cd_);
  char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(p));
  // Two bytes of room is the most a Shift_JIS character takes; a character needing more, one iconv
  // rejects, or input left over all give 0.
  size_t left = size_t(length), room = 2;
  char* to = out;
  if (iconv(cd, &in, &left, &to, &room) == static_cast<size_t>(-1) || left != 0) {
    // The descriptor stays open between calls, so its state is reset after a failure to keep it
    // from reaching the next character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return 0;
  }
  return static_cast<int>(to - out);
}

AnsiString VFormat(const char* fmt, va_list args) {
  va_list copy;
  // vsnprintf consumes a va_list, so the measuring pass works on a copy and the original args stay
  // usable for the second pass.
  va_copy(copy, args);
  char small[256];
  int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  // Results under 256 bytes come straight from the stack buffer; an n of 256 or more means that
  // buffer was cut short.
  if (static_cast<size_t>(n) < sizeof small) return AnsiString(small, n);
  AnsiString out(static_cast<size_t>(n), '\0');
  // The string holds n characters plus its own terminator slot, so n + 1 bytes fit the output with
  // its null.
  std::vsnprintf(out.data(), out.size() + 1, fmt, args);
  return out;
}

AnsiString Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  AnsiString s = VFormat(fmt, args);
  va_end(args);
  return s;
}

bool TryStrToInt(const AnsiString& s, int& value) {
  // Only ' ' is skipped before the sign; a tab, or a space after the digits, fails the text, since
  // every byte after the prefix must be a digit.
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  bool neg = false;
  // A sign may precede a hexadecimal prefix: "-$10" gives -16.
  if (i < n && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  // Hexadecimal starts after "$", a lone "x" or "X", or "0x"; a prefix with no digits after it
  // fails the length check below.
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i < n && (s[i] == 'x' || s[i] == 'X')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= n) return false;
  unsigned long long acc = 0;
  for (; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    acc = acc * base + d;
    // The 32-bit bound stops the accumulator long before it could overflow, and rejects texts such
    // as "$100000000".
    if (acc > 0xFFFFFFFFull) return false;
  }
  long long v;
  // Unsigned hexadecimal reinterprets the bits, so "$80000000" gives -2147483648; a negated one
  // such as "-$FFFFFFFF" takes the decimal path, becomes -4294967295 and fails the range check.
  if (base == 16 && !neg) {
    // Hexadecimal texts cover the 32-bit pattern: $FFFFFFFF is -1.
    v = static_cast<int32_t>(static_cast<uint32_t>(acc));
  } else {
    v = neg ? -static_cast<long long>(acc) : static_cast<long long>(acc);
    // The decimal range allows -2147483648 but not 2147483648.
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) return false;
  }
  value = static_cast<int>(v);
  return true;
}

int StrToIntDef(const AnsiString& s, int def) {
  int v;
  return TryStrToInt(s, v) ? v : def;
}

AnsiString IntToStr(long long v) { return std::to_string(v); }
AnsiString UIntToStr(unsigned long long v) { return std::to_string(v); }

bool TryStrToFloat(const AnsiString& s, double& value) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  // An empty or all-blank text fails.
  if (b == e) return false;
  std::string t = s.substr(b, e - b);
  // Only plain decimal notation: no hexadecimal floats, infinities or NaNs.
  for (char c : t) {
    // A text that passes this filter can still be malformed, as "1e" or "+-1" are; strtod's end
    // pointer catches those below.
    if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) return false;
  }
  char* end = nullptr;
  errno = 0;
  double v = std::strtod(t.c_str(), &end);
  // An ERANGE result fails, so "1e400" is rejected rather than returned as infinity.
  if (end != t.c_str() + t.size() || errno == ERANGE) return false;
  value = v;
  return true;
}

double StrToFloatDef(const AnsiString& s, double def) {
  double v;
  return TryStrToFloat(s, v) ? v : def;
}

AnsiString FloatToStr(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Zero and -0.0 both print as "0", since v == 0 holds for both.
  if (v == 0) return "0";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);  // d.dddddddddddddde±x: 15 significant digits
  const char* p = buf;
  std::string sign;
  if (*p == '-') {
    sign = "-";
    ++p;
  }
  std::string digits;
  // digits collects the mantissa without its point and exp the power of ten: 1234.5 gives
  // "123450000000000" and 3.
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // After trailing zeros drop ("12345"), exponents from -5 to 14 print positionally and the rest
  // as a mantissa, "E" and the exponent.
  std::string out = sign;
  if (exp >= -5 && exp < 15) {
    if (exp < 0) {
      // 0.00012 (exp -4) becomes "0.", three zeros and "12".
      out += "0." + std::string(-exp - 1, '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      // A whole number with fewer digits than its magnitude is padded: 1.5e3 gives digits "15" and
      // then "1500".
      out += digits + std::string(exp + 1 - digits.size(), '0');
    } else {
      // 1234.5 splits after exp + 1 = 4 digits into "1234.5".
      out += digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
    }
  } else {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
  }
  return out;
}

AnsiString FormatFloat(const AnsiString& picture, double v) {
  // intZeros counts '0' before the point, decimals counts each '0' or '#' after it, and required
  // is the number of places up to the last '0' after it: "0.#0" gives 1, 2 and 2; '#' before the
  // point adds nothing.
  int intZeros = 0, decimals = 0, required = 0;
  bool point = false;
  for (char c : picture) {
    if (c == '.' && !point) point = true;
    else if (c == '0' && !point) ++intZeros;
    else if (c == '0') required = ++decimals;
    else if (c == '#') decimals += point ? 1 : 0;
    else return FloatToStr(v);
  }
  // NaN and infinities fall back to FloatToStr as well.
  if (picture.empty() || !std::isfinite(v) || std::fabs(v) >= 1e18) return FloatToStr(v);
  const bool negative = v < 0;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(v));  // d.dddddddddddddde±x
  std::string digits;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  const int before = std::atoi(p + 1) + 1;  // digits before the decimal point
  std::string whole, fraction;
  // 0.05 gives before = -1, so one zero precedes the digits: fraction "05000…".
  if (before <= 0) {
    fraction = std::string(-before, '0') + digits;
  } else if (before >= static_cast<int>(digits.size())) {
    whole = digits + std::string(before - digits.size(), '0');
  } else {
    whole = digits.substr(0, before);
    fraction = digits.substr(before);
  }
  // Rounding looks at the first dropped digit: 2.345 with "0.00" renders as
  // "2.34500000000000e+00", the dropped '5' rounds up, and the result is "2.35".
  if (static_cast<int>(fraction.size()) > decimals) {
    const bool up = fraction[decimals] >= '5';
    fraction.resize(decimals);
    if (up) {
      std::string all = whole + fraction;
      int i = static_cast<int>(all.size()) - 1;
      // A carry through nines can lengthen the number: 9.99 with "0.0" gives all "99", then "100",
      // split back into "10" and "0".
      for (; i >= 0 && all[i] == '9'; --i) all[i] = '0';
      if (i >= 0) ++all[i];
      else all.insert(all.begin(), '1');
      whole = all.substr(0, all.size() - fraction.size());
      fraction = all.substr(whole.size());
    }
  }
  // Pads to the full count of decimals, then drops trailing zeros down to required: 1.5 with
  // "#0.0##" gives "500" and then "5", so "1.5".
  fraction.resize(std::max<size_t>(fraction.size(), decimals), '0');
  while (static_cast<int>(fraction.size()) > required && fraction.back() == '0') fraction.pop_back();
  // Leading zeros go, then intZeros restores a minimum: 0.5 with "0.0" gives "0.5", with ".0"
  // gives ".5".
  size_t lead = 0;
  while (lead < whole.size() && whole[lead] == '0') ++lead;
  whole.erase(0, lead);
  if (static_cast<int>(whole.size()) < intZeros) whole.insert(0, intZeros - whole.size(), '0');
  std::string out = whole;
  if (!fraction.empty()) out += "." + fraction;
  // The minus sign is added only when a nonzero digit remains, so -0.004 with "0.00" gives "0.00".
  if (negative && out.find_first_of("123456789") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

AnsiString DateTimeToStr(std::time_t t) {
  std::tm tm{};
  // localtime_r reads the process's local time zone into tm without localtime's shared buffer.
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

AnsiString NowText() { return DateTimeToStr(std::time(nullptr)); }

AnsiString Trim(const AnsiString& s) {
  // Every byte up to and including ' ' counts as blank, so tabs and line ends are trimmed too;
  // Shift_JIS lead bytes lie above 0x80 and are never trimmed.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

namespace {
AnsiString MapAscii(const AnsiString& s, bool upper) {
  AnsiString out = s;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (IsSjisLeadByte(c)) {
      ++i;  // the trail byte may look like a letter
      continue;
    }
    if (upper && c >= 'a' && c <= 'z') out[i] = static_cast<char>(c - 32);
    if (!upper && c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + 32);
  }
  return out;
}
}  // namespace

AnsiString UpperCase(const AnsiString& s) { return MapAscii(s, true); }
AnsiString LowerCase(const AnsiString& s) { return MapAscii(s, false); }

int CompareText(const AnsiString& a, const AnsiString& b) {
  AnsiString ua = UpperCase(a), ub = UpperCase(b);
  // Bytes compare as unsigned over the common length; on a tie the shorter text sorts first, so
  // "ab" comes before "ABC".
  int c = std::memcmp(ua.data(), ub.data(), std::min(ua.size(), ub.size()));
  if (c != 0) return c < 0 ? -1 : 1;
  return ua.size() < ub.size() ? -1 : (ua.size() > ub.size() ? 1 : 0);
}

bool SameText(const AnsiString& a, const AnsiString& b) { return CompareText(a, b) == 0; }
