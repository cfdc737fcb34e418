// The columns of a card box and their flow layout, whatever pieces a column is made of: a column
// stands at Left (its caption's left edge) and Top, with Gap pixels between caption and value,
// and the box lays its columns out in rows, left to right, a new row starting at a column that
// asks for one.
// User-interface thread only.
#pragma once

#include "platform/Classes.h"
#include "platform/Memo.h"

// How far a card reaches: what a window's coordinates hold (16 bits). A field's stored place and
// size are kept within it, its value's box inside 0 .. kCardExtent on both axes; the flow keeps
// a column's right edge there too.
constexpr int kCardExtent = 32767;

// How far v must move forward to reach a multiple of grid (negative v included).
int GridShift(int v, int grid);

class TCardFlowColumn : public TCollectionItem {
 public:
  using TCollectionItem::TCollectionItem;

  bool NewLine() const { return newLine_; }
  void SetNewLine(bool v);
  // The value memo's height follows its text.
  bool AutoSize() const { return autoSize_; }
  int Gap() const { return gap_; }
  void SetGap(int v);
  int Left() const { return left_; }
  void SetLeft(int v);
  int Top() const { return top_; }
  void SetTop(int v);
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  // The value memo's; a column without one can always be edited, never wraps and aligns left.
  bool CanEdit() const;
  void SetCanEdit(bool v);
  bool WordWrap() const;
  void SetWordWrap(bool v);
  TAlignment Alignment() const;
  void SetAlignment(TAlignment a);
  bool Enabled() const { return enabled_; }

  // Stores both coordinates and places the pieces, without re-laying the box out.
  void SetPosition(int left, int top);

 protected:
  // Puts the pieces where Left, Top and Gap say, and takes Left and Top back from where they
  // ended up.
  virtual void PlaceControls() = 0;
  // The box lays its columns out again from this one, when it does so by itself.
  virtual void Arrange() = 0;
  // The memo that shows the value, or null.
  virtual TMemo* ValueMemo() const = 0;

  bool newLine_ = true;
  bool autoSize_ = true;
  int left_ = 0;
  int top_ = 0;
  int gap_ = 4;
  bool enabled_ = true;

 private:
  friend void ResetCardTabOrder(const TCollection& columns);
};

// The flow layout of the columns (each a TCardFlowColumn) from column from on (from the first
// when null): the first at the margins, one asking for a new line at the left margin below the
// column before it, any other right of the column before it at its top. A new row starts below
// the previous column only, not below the row's tallest one. A column that would reach past
// kCardExtent is moved left until its right edge stands there (its value, at its right, on the
// card; a caption wider than what is left stands off the card's left edge).
void ArrangeCardFlow(const TCollection& columns, const TCardFlowColumn* from, int leftMargin, int topMargin,
                     int horzGap, int vertGap);
// Puts that one column where the flow puts it after the column before it, leaving the others.
void PlaceInCardFlow(const TCollection& columns, TCardFlowColumn* column, int leftMargin, int topMargin,
                     int horzGap, int vertGap);
// The value memos get tab orders 0, 1, ... by their columns' places: top, then left.
void ResetCardTabOrder(const TCollection& columns);
