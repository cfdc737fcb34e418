// The shapes of column values that the engine's cost must not depend on. Value i of n is made
// from its number alone, so every run and both sides of a comparison see the same values.
//
//   control         values that differ from their first byte (8 hex digits, then the number)
//   shared8         8 common bytes, then a random number
//   shared13        13 common bytes, then a random number
//   address         an address of 14 bytes (東京都千代田区), then the number, ascending
//   address_desc    the same, descending
//   address_random  the same numbers in a random order
//   url             the 30 bytes of one site's item pages, then the number
//   path100         a path of 100 bytes, then the number
//   tail            32 common bytes, then the number in 8 digits: values differ in their last bytes
//   equal           one text of 40 bytes in every record
//   few             100 request lines of one site (GET /api/items/…)
//   limit           190 common bytes, then the number in 10 digits: 200 bytes, the most a string
//                   value keeps
//   access_log      the request line of an access log (GET /app/v2/items/view?id=…): 26 common
//                   bytes, then a random number of up to 9 digits, so that nearly every value is
//                   one of its own
#pragma once

#include <cstdint>
#include <numeric>
#include <string>

#include "bench/BenchSupport.h"
#include "platform/AnsiString.h"

class DataShapes {
 public:
  static constexpr int kCount = 13;
  static const char* Name(int shape) {
    static const char* const kNames[kCount] = {"control", "shared8", "shared13", "address", "address_desc",
                                               "address_random", "url", "path100", "tail", "equal", "few", "limit",
                                               "access_log"};
    return shape >= 0 && shape < kCount ? kNames[shape] : "";
  }
  static int Find(const std::string& name) {
    for (int s = 0; s < kCount; ++s)
      if (name == Name(s)) return s;
    return -1;
  }

  // n: how many values the run makes (the descending and the random order span them all).
  explicit DataShapes(uint64_t n) : n_(n), address_(Utf8ToSjis("東京都千代田区")) {
    // A multiplier prime to n makes i * a mod n a permutation of 0 .. n - 1.
    step_ = n > 1 ? 0x9E3779B97F4A7C15ULL % n : 1;
    while (n > 1 && std::gcd(step_, n) != 1) ++step_;
    path_ = "/srv/www/htdocs/catalogue/2024/spring/collection/ladies/outerwear/coats/long/wool/items/detail/id/";
    path_.resize(100, 'x');
    limit_ = std::string(190, 'L');
  }

  std::string Value(int shape, uint64_t i) const {
    const uint64_t number = i + 1;
    switch (shape) {
      case 0: return Hex8(Mix(number) >> 32) + std::to_string(number);
      case 1: return "ABCDEFGH" + std::to_string(Mix(number) % 1000000000);
      case 2: return "ABCDEFGHIJKLM" + std::to_string(Mix(number) % 1000000000);
      case 3: return address_ + std::to_string(number);
      case 4: return address_ + std::to_string(n_ - i);
      case 5: return address_ + std::to_string(1 + uint64_t((unsigned __int128)i * step_ % n_));
      case 6: return "https://www.example.com/items/" + std::to_string(number);
      case 7: return path_ + std::to_string(number);
      case 8: return "CW-ORDER-2024-0000-0000-0000-000" + Digits(number, 8);
      case 9: return "CW-ORDER-2024-THE-SAME-TEXT-IN-EVERY-ROW";
      case 10: return "GET /api/items/" + std::to_string(Mix(number) % 100) + " HTTP/1.1";
      case 11: return limit_ + Digits(number, 10);
      case 12: return "GET /app/v2/items/view?id=" + std::to_string(Mix(number) % 1000000000) + " HTTP/1.1";
      default: return std::string();
    }
  }

 private:
  static std::string Hex8(uint64_t v) {
    char text[9];
    for (int k = 7; k >= 0; --k, v >>= 4) text[k] = "0123456789abcdef"[v & 15];
    text[8] = 0;
    return text;
  }
  static std::string Digits(uint64_t v, int width) {
    std::string text = std::to_string(v);
    return std::string(size_t(width) > text.size() ? size_t(width) - text.size() : 0, '0') + text;
  }

  uint64_t n_, step_ = 1;
  std::string address_, path_, limit_;
};
