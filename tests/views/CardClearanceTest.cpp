#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "views/CardClearance.h"

namespace {

// Where an item goes, found the slow way: while anything it would cover is in the way (at its
// own place: overlapping it; once moved: reaching less than gap above it), it goes gap below that.
int SlowClearTop(const std::vector<TRect>& placed, const TRect& r, int gap) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return r.Top;
  const int h = r.Bottom - r.Top;
  auto across = [&](const TRect& p) {
    return p.Left < r.Right && r.Left < p.Right && p.Right > p.Left && p.Bottom > p.Top;
  };
  int top = r.Top;
  bool moved = false;
  for (bool again = true; again;) {
    again = false;
    for (const TRect& p : placed) {
      if (!across(p) || p.Top >= top + h || p.Bottom + (moved ? gap : 0) <= top) continue;
      top = p.Bottom + gap;
      again = moved = true;
    }
  }
  return top;
}

TEST(CardClearance, AnItemGoesBelowWhatItWouldCoverAndNoFurther) {
  CCardClearance clear(2);
  for (const TRect& r : {Rect(10, 10, 110, 30), Rect(200, 10, 300, 30), Rect(10, 100, 110, 130)}) clear.Add(r);
  clear.Add(Rect(5, 5, 5, 500));  // empty: covers nothing
  const struct {
    TRect r;
    int top;
  } cases[] = {
      {Rect(10, 40, 110, 60), 40},     // below everything it spans
      {Rect(120, 10, 190, 30), 10},    // between two, on their line
      {Rect(10, 30, 110, 50), 30},     // touching the one above
      {Rect(10, 80, 110, 100), 80},    // touching the one below
      {Rect(50, 20, 250, 40), 32},     // over two at once: below both
      {Rect(10, 25, 110, 95), 132},    // no room for it before the next: below that one too
      {Rect(10, 25, 110, 60), 32},     // room enough before the next
      {Rect(10, 25, 110, 25), 25},     // empty: stays
  };
  for (const auto& c : cases) EXPECT_EQ(clear.ClearTop(c.r), c.top) << c.r.Left << "," << c.r.Top;
  clear.Clear(2);
  EXPECT_EQ(clear.ClearTop(Rect(10, 10, 110, 30)), 10);
}

// Items stacked one below another are passed in one step, however many: each new one at that
// place goes below the last.
TEST(CardClearance, ItemsAtOnePlaceStackUp) {
  CCardClearance clear(2);
  for (int i = 0; i < 5000; ++i) {
    const TRect r = Rect(8, 16, 8 + 100 + i % 7, 16 + 20);
    const int top = clear.ClearTop(r);
    ASSERT_EQ(top, 16 + i * 22) << i;
    clear.Add(Rect(r.Left, top, r.Right, top + 20));
  }
}

// Random cards, items of any size anywhere (far out and of negative places too), each put where
// the clearance says and then counted: the same places as the slow way finds, and nothing over
// anything.
TEST(CardClearance, AgreesWithTheSlowWayOnRandomCards) {
  std::mt19937 random(49);
  for (int round = 0; round < 200; ++round) {
    const int gap = static_cast<int>(random() % 4);
    CCardClearance clear(gap);
    std::vector<TRect> placed;
    const int n = 1 + static_cast<int>(random() % 60);
    const int spread = round % 2 ? 200 : 5000;
    for (int i = 0; i < n; ++i) {
      const int left = static_cast<int>(random() % spread) - 50, top = static_cast<int>(random() % spread) - 50;
      const int w = static_cast<int>(random() % 120), h = static_cast<int>(random() % 40);
      const TRect r = Rect(left, top, left + w, top + h);
      const int want = SlowClearTop(placed, r, gap);
      ASSERT_EQ(clear.ClearTop(r), want) << "round " << round << " item " << i;
      const TRect at = Rect(r.Left, want, r.Right, want + h);
      for (const TRect& p : placed) {
        TRect common;
        ASSERT_FALSE(IntersectRect(common, at, p)) << "round " << round << " item " << i;
      }
      clear.Add(at);
      placed.push_back(at);
    }
  }
}

}  // namespace
