// What a summary card shows, apart from the controls that show it: where the cards start in the
// list grid of summary rows, how one card walks down its key levels, and the values of the free
// frames' macros.
//
// The list grid shows the summary rows, grid row r (from 1) being summary row r - 1; the object
// of heading cell (c, 0) is the summary column of grid column c. A card is one value of the first
// column. Walking a card, each key level shows its columns (from its key up to the next key) once
// for each distinct key text within the level above, the subgroups stacked downwards; the
// innermost level ends with a detail grid of the group's member records. User-interface thread
// only.
#pragma once

#include <functional>
#include <vector>

#include "foundation/CapInfo.h"
#include "foundation/StringsList.h"
#include "platform/Graphics.h"
#include "platform/Grids.h"

// The grid rows at which cards start: row 1 and every row whose first cell differs from that of
// the card before it, over the rows that have a summary row.
std::vector<int> SumCardStarts(const TStringGrid* grid, const CStringsList* rows);

class TSumCardLevels {
 public:
  const TStringGrid* grid = nullptr;  // the list grid of summary rows
  const CStringsList* rows = nullptr;
  int currentStart = 0;  // the grid row being laid out; the walk moves it to the last row shown

  // Adds the card item of grid column col (descriptor info, may be null) showing text, at its
  // designed place moved by (x, y); answers its bounds.
  std::function<TRect(int col, CCapInfo* info, const AnsiString& text, int x, int y)> AddField;
  // Adds a detail grid of the summary row's members moved by (x, y); answers its bounds.
  std::function<TRect(int x, int y, TStrings* row)> AddDetailGrid;

  // Lays out the key level whose first column is first, for the n rows from the current start,
  // moved by (x, y); answers the rectangle of what it laid out, from (x, y).
  TRect FillCardLevel(int x, int y, int n, int first);

  // The summary row of a grid row, or null.
  TStrings* SummaryRow(int gridRow) const;
  CCapInfo* Column(int col) const;
  // The text a card item of the descriptor shows for a summary row: "" without a position.
  static AnsiString FieldText(const CCapInfo* info, const TStrings* row);
};

// The value of name in a free frame of a summary card: a summary column's heading gives the
// group's cell, a record column (by whole name with a table part, by column name without) the
// first member's value, formatted; anything else the name itself.
AnsiString SumCardMacroValue(const AnsiString& name, const CCapInfoList* sumColumns, const TStrings* sumRow,
                             const CCapInfoList* sourceColumns, const TList* group);
