/*
 * Lays out the columns of a card box in a flow. Each column setter stores its value, re-places the
 * column's pieces and then asks the box to arrange again from that column. PlaceInCardFlow puts
 * one column relative to the column before it in the collection, and ArrangeCardFlow repeats that
 * from a given column to the end. ResetCardTabOrder numbers the value memos by their places.
 * Position sums are worked out in 64 bits and clamped, so they stay within int.
 */
#include "views/CardFlow.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

// grid must not be zero, since it divides. Example: v = -3, grid = 8 gives r = ((-3 % 8) + 8) % 8
// = 5, so the shift is 3 and -3 + 3 = 0. v = 16 gives r = 0, so the shift is 0.
int GridShift(int v, int grid) {
  const int r = ((v % grid) + grid) % grid;
  return r == 0 ? 0 : grid - r;
}

// ---- TCardFlowColumn ----

void TCardFlowColumn::SetNewLine(bool v) {
  newLine_ = v;
  // The column's own pieces keep their places, so only the flow from this column on is redone.
  Arrange();
}

void TCardFlowColumn::SetGap(int v) {
  gap_ = v;
  // PlaceControls runs first, so the pieces stand at the new values and Left and Top are taken
  // back from them before the box reads them to place the columns after this one.
  PlaceControls();
  Arrange();
}

void TCardFlowColumn::SetLeft(int v) {
  left_ = v;
  PlaceControls();
  Arrange();
}

void TCardFlowColumn::SetTop(int v) {
  top_ = v;
  PlaceControls();
  Arrange();
}

void TCardFlowColumn::SetPosition(int left, int top) {
  left_ = left;
  top_ = top;
  // No Arrange here: PlaceInCardFlow calls this for every column, and arranging inside it would
  // restart the flow once per column.
  PlaceControls();
}

bool TCardFlowColumn::CanEdit() const {
  const TMemo* memo = ValueMemo();
  return !memo || !memo->ReadOnly();
}

void TCardFlowColumn::SetCanEdit(bool v) {
  TMemo* memo = ValueMemo();
  if (!memo) return;
  memo->SetReadOnly(!v);
  // TabStop follows the edit state, so a read-only memo is skipped when the user tabs.
  memo->TabStop = v;
}

bool TCardFlowColumn::WordWrap() const {
  const TMemo* memo = ValueMemo();
  return memo && memo->WordWrap();
}

void TCardFlowColumn::SetWordWrap(bool v) {
  if (TMemo* memo = ValueMemo()) memo->SetWordWrap(v);
}

TAlignment TCardFlowColumn::Alignment() const {
  const TMemo* memo = ValueMemo();
  return memo ? memo->Alignment() : taLeftJustify;
}

void TCardFlowColumn::SetAlignment(TAlignment a) {
  if (TMemo* memo = ValueMemo()) memo->SetAlignment(a);
}

// ---- Layout ----

namespace {

TCardFlowColumn* ColumnAt(const TCollection& columns, int i) {
  return static_cast<TCardFlowColumn*>(columns.Items(i));
}

}  // namespace

void PlaceInCardFlow(const TCollection& columns, TCardFlowColumn* c, int leftMargin, int topMargin, int horzGap,
                     int vertGap) {
  // A flow after places read from a file stays a number, however far they reach.
  auto after = [](int from, int size, int gap) {
    // Example: from = INT_MAX - 1, size = 10, gap = 4 gives INT_MAX, not a wrapped negative
    // number.
    return static_cast<int>(std::clamp<int64_t>(int64_t{from} + size + gap, INT_MIN, INT_MAX));
  };
  const int i = c->Index();
  const TCardFlowColumn* prev = i > 0 ? ColumnAt(columns, i - 1) : nullptr;
  int left = leftMargin, top = topMargin;
  // The first column (prev null) ignores NewLine and stands at the margins.
  if (prev && c->NewLine()) {
    top = after(prev->Top(), prev->Height(), vertGap);
  } else if (prev) {
    left = after(prev->Left(), prev->Width(), horzGap);
    top = prev->Top();
  }
  // Example: Width 500 and a flowed left of 32600 give min(32600, 32267) = 32267. A column wider
  // than kCardExtent gets a negative left.
  c->SetPosition(static_cast<int>(std::min<int64_t>(left, int64_t{kCardExtent} - c->Width())), top);
}

void ArrangeCardFlow(const TCollection& columns, const TCardFlowColumn* from, int leftMargin, int topMargin,
                     int horzGap, int vertGap) {
  // A negative index starts the pass at the first column.
  for (int i = from ? std::max(0, from->Index()) : 0; i < columns.Count(); ++i)
    PlaceInCardFlow(columns, ColumnAt(columns, i), leftMargin, topMargin, horzGap, vertGap);
}

void ResetCardTabOrder(const TCollection& columns) {
  std::vector<TCardFlowColumn*> order;
  for (int i = 0; i < columns.Count(); ++i)
    if (ColumnAt(columns, i)->ValueMemo()) order.push_back(ColumnAt(columns, i));
  // stable_sort keeps collection order between columns that share both Top and Left.
  std::stable_sort(order.begin(), order.end(), [](const TCardFlowColumn* a, const TCardFlowColumn* b) {
    return a->Top() != b->Top() ? a->Top() < b->Top() : a->Left() < b->Left();
  });
  // Columns without a value memo were left out, so the numbers run 0..n-1 with no gaps.
  for (size_t i = 0; i < order.size(); ++i) order[i]->ValueMemo()->SetTabOrder(static_cast<int>(i));
}
