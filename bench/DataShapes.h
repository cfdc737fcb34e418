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
//   towns200        an address: a prefecture and a town of 14 bytes in all (青森県中大南町), one of
//                   200 alike in their counts, then a number of the value's own, in a random order
//   towns1000       the same with 1,000 towns, town k drawn with weight 1/(k+1) as towns' shares of
//                   a nationwide list go
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/AnsiString.h"

class DataShapes {
 public:
  static constexpr int kCount = 15;
  static const char* Name(int shape) {
    static const char* const kNames[kCount] = {"control",    "shared8",  "shared13",   "address",  "address_desc",
                                               "address_random", "url",  "path100",    "tail",     "equal",
                                               "few",        "limit",    "access_log", "towns200", "towns1000"};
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
    // Town k: a prefecture, then three characters of a town's name and 町, 14 bytes in Shift_JIS.
    static const char* const kPrefectures[] = {
        "北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県", "群馬県", "埼玉県",
        "千葉県", "東京都", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県", "岐阜県", "静岡県", "愛知県",
        "三重県", "滋賀県", "京都府", "大阪府", "兵庫県", "奈良県", "鳥取県", "島根県", "岡山県", "広島県", "山口県",
        "徳島県", "香川県", "愛媛県", "高知県", "福岡県", "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "沖縄県"};
    static const char* const kParts[] = {"中", "上", "下", "大", "小", "東", "西", "南",
                                         "北", "新", "本", "高", "川", "山", "田", "松"};
    constexpr int kPrefectureCount = int(sizeof kPrefectures / sizeof *kPrefectures);
    for (int k = 0; k < 1000; ++k) {
      const int t = k / kPrefectureCount;
      std::string town = std::string(kPrefectures[k % kPrefectureCount]) + kParts[t % 16] + kParts[(t / 16 + 3) % 16] +
                         kParts[(t / 256 + 7) % 16] + "町";
      towns_.push_back(Utf8ToSjis(town.c_str()));
      if (towns_.back().size() != 14) std::abort();
    }
    // Town k of 1,000 drawn with weight 1/(k+1): the sums of the weights up to each town.
    double sum = 0;
    for (int k = 0; k < 1000; ++k) shares_.push_back(sum += 1.0 / (k + 1));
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
      case 13: {
        const uint64_t place = Place(i);
        return towns_[size_t(place % 200)] + std::to_string(place + 1);
      }
      case 14: {
        const double drawn = double(Mix(number) >> 11) / double(uint64_t(1) << 53) * shares_.back();
        const size_t town = std::min<size_t>(size_t(std::upper_bound(shares_.begin(), shares_.end(), drawn) - shares_.begin()), 999);
        return towns_[town] + std::to_string(Place(i) + 1);
      }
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

  // Value i's place in a random order of 0 .. n - 1: a number of its own.
  uint64_t Place(uint64_t i) const { return uint64_t((unsigned __int128)i * step_ % n_); }

  uint64_t n_, step_ = 1;
  std::string address_, path_, limit_;
  std::vector<std::string> towns_;
  std::vector<double> shares_;
};
