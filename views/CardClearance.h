// What the items laid out on a card so far cover, so that the next item can be put where it
// covers none of them: moved straight down from where it would stand, as little as it must.
//
// The rectangles are kept in a segment tree over the card's x axis. A node stands for a run of
// columns [lo, hi) and keeps, as sorted runs of rows merged where they meet:
//   cover  the rows of the rectangles that span the whole node but not its parent;
//   under  the rows of every rectangle that is kept in the node or below it.
// The rectangles across a run of columns are then those in `cover` of the nodes on the way down
// to it and in `under` of the nodes that make it up; each kind is kept twice, once as the
// rectangles stand and once reaching gap pixels lower, so that a stack of items, each gap below
// the one before, is one run that an item passes in one step. Adding an item and finding its
// place cost about log n each for n items (log of the card's width, times log n).
//
// Plain data; not thread-safe.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "platform/Graphics.h"

class CCardClearance {
 public:
  explicit CCardClearance(int gap = 0) : gap_(gap) {}

  // Forgets every rectangle; gap is how far below an item one that had to move goes.
  void Clear(int gap);
  // An item now covers r (an empty r covers nothing).
  void Add(const TRect& r);
  // The top r must take to cover nothing added: its own when it covers nothing there; else the
  // first below it at which it stands at least gap below each item it would have covered on the
  // way down (and clear of every other item). An empty r stays where it is.
  int ClearTop(const TRect& r) const;

 private:
  // Rows [first, second) that something covers, disjoint and not touching.
  using Runs = std::map<int64_t, int64_t>;
  struct Node {
    Node(int64_t from, int64_t to) : lo(from), hi(to) {}
    int64_t lo, hi;  // the columns [lo, hi)
    int kids[2] = {-1, -1};
    Runs cover[2], under[2];  // [0] as the items stand, [1] reaching gap lower
  };
  static void AddRun(Runs& runs, int64_t from, int64_t to);
  // The end of the run of runs that [from, from + height) meets, or from when it meets none.
  static int64_t PastRun(const Runs& runs, int64_t from, int64_t height);
  // The root spans columns [left, right).
  void Reach(int64_t left, int64_t right);
  void Insert(int node, int64_t left, int64_t right, int64_t top, int64_t bottom);
  // The runs (of kind k) of the rectangles across columns [left, right).
  void Across(int node, int64_t left, int64_t right, int k, std::vector<const Runs*>& out) const;

  int gap_;
  std::deque<Node> nodes_;
  int root_ = -1;
};
