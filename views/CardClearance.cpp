/*
 * Keeps the card's laid-out rectangles in a segment tree over x that grows by doubling, with
 * merged row runs in each node, and answers how far down a rectangle must move to clear them. Add
 * first makes the root reach the rectangle's columns, then Insert records its rows in under at
 * each node it touches and in cover at the nodes it spans whole. ClearTop gathers through Across
 * the run sets bearing on its columns, checks with the plain kind whether r meets anything at all,
 * and only then walks the gap-extended kind until no set moves it.
 */
#include "views/CardClearance.h"

#include <algorithm>
#include <climits>
#include <iterator>

namespace {

// A new tree spans at least this many columns.
constexpr int64_t kFirstSpan = 64;

}  // namespace

void CCardClearance::Clear(int gap) {
  gap_ = gap;
  nodes_.clear();
  root_ = -1;
}

void CCardClearance::AddRun(Runs& runs, int64_t from, int64_t to) {
  if (to <= from) return;
  // Runs that overlap or touch [from, to) merge with it: runs [0, 5) and [8, 10) with [5, 8) added
  // become [0, 10).
  auto it = runs.upper_bound(from);
  if (it != runs.begin()) {
    auto before = std::prev(it);
    if (before->second >= from) {
      from = before->first;
      to = std::max(to, before->second);
      it = runs.erase(before);
    }
  }
  while (it != runs.end() && it->first <= to) {
    to = std::max(to, it->second);
    it = runs.erase(it);
  }
  runs.emplace_hint(it, from, to);
}

int64_t CCardClearance::PastRun(const Runs& runs, int64_t from, int64_t height) {
  // Runs are disjoint, so the last one starting before from + height reaches furthest; it blocks
  // only when it ends after from. With run [10, 20), from 15 height 3 gives 20; from 0 height 10
  // gives 0, as touching is not meeting.
  auto it = runs.lower_bound(from + height);
  if (it == runs.begin()) return from;
  --it;
  return it->second > from ? it->second : from;
}

void CCardClearance::Reach(int64_t left, int64_t right) {
  if (root_ < 0) {
    int64_t span = kFirstSpan;
    while (span < right - left) span *= 2;
    nodes_.emplace_back(left, left + span);
    root_ = 0;
  }
  // Each step doubles the tree towards the rectangle; the new root holds all it did.
  while (left < nodes_[root_].lo || right > nodes_[root_].hi) {
    const Node& old = nodes_[root_];
    const int64_t span = old.hi - old.lo;
    // Growing left, the old root becomes the right half, growing right the left half; its under
    // runs are copied since the new root holds all the old one did, while cover stays empty.
    Node grown = left < old.lo ? Node(old.lo - span, old.hi) : Node(old.lo, old.hi + span);
    grown.kids[left < old.lo ? 1 : 0] = root_;
    for (int k = 0; k < 2; ++k) grown.under[k] = old.under[k];
    nodes_.push_back(std::move(grown));
    root_ = static_cast<int>(nodes_.size()) - 1;
  }
}

void CCardClearance::Insert(int node, int64_t left, int64_t right, int64_t top, int64_t bottom) {
  Node& n = nodes_[node];
  // Every node met records the rows in under; a node spanned whole records them in cover and stops
  // there.
  if (right <= n.lo || left >= n.hi) return;
  AddRun(n.under[0], top, bottom);
  AddRun(n.under[1], top, bottom + gap_);
  if (left <= n.lo && n.hi <= right) {
    AddRun(n.cover[0], top, bottom);
    AddRun(n.cover[1], top, bottom + gap_);
    return;
  }
  const int64_t mid = n.lo + (n.hi - n.lo) / 2;
  for (int k = 0; k < 2; ++k) {
    const int64_t lo = k == 0 ? n.lo : mid, hi = k == 0 ? mid : n.hi;
    if (right <= lo || left >= hi) continue;
    // Halves are made only when a rectangle reaches into them; kids are indexes into nodes_.
    if (nodes_[node].kids[k] < 0) {
      nodes_.emplace_back(lo, hi);
      nodes_[node].kids[k] = static_cast<int>(nodes_.size()) - 1;
    }
    Insert(nodes_[node].kids[k], left, right, top, bottom);
  }
}

void CCardClearance::Across(int node, int64_t left, int64_t right, int k, std::vector<const Runs*>& out) const {
  if (node < 0) return;
  const Node& n = nodes_[node];
  if (right <= n.lo || left >= n.hi) return;
  // A node inside the asked columns gives under, every rectangle in it; a node only partly inside
  // gives cover, the rectangles spanning it, before its halves are visited.
  if (left <= n.lo && n.hi <= right) {
    out.push_back(&n.under[k]);
    return;
  }
  out.push_back(&n.cover[k]);
  for (int kid : n.kids) Across(kid, left, right, k, out);
}

void CCardClearance::Add(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  Reach(r.Left, r.Right);
  Insert(root_, r.Left, r.Right, r.Top, r.Bottom);
}

int CCardClearance::ClearTop(const TRect& r) const {
  if (r.Right <= r.Left || r.Bottom <= r.Top || root_ < 0) return r.Top;
  const int64_t height = static_cast<int64_t>(r.Bottom) - r.Top;
  std::vector<const Runs*> runs;
  Across(root_, r.Left, r.Right, 0, runs);
  // A first pass uses the runs as they stand: if nothing meets r, it keeps its top without the
  // gap.
  if (std::none_of(runs.begin(), runs.end(), [&](const Runs* s) { return PastRun(*s, r.Top, height) != r.Top; }))
    return r.Top;
  runs.clear();
  Across(root_, r.Left, r.Right, 1, runs);
  int64_t top = r.Top;
  // A push by one set can meet another, so the sets are passed until none moves top. With an item
  // over rows [0, 30) and gap 5, r at top 10 and height 20 ends at top 35.
  for (bool moved = true; moved;) {
    moved = false;
    for (const Runs* s : runs) {
      const int64_t past = PastRun(*s, top, height);
      if (past != top) {
        top = past;
        moved = true;
      }
    }
  }
  // Clamped so top plus height still fits an int.
  return static_cast<int>(std::min<int64_t>(top, INT_MAX - height));
}
