/*
 * Lays out a summary card apart from the dialog's controls. SumCardStarts splits grid rows into
 * cards by their first cell. TSumCardLevels::FillCardLevel walks the key levels recursively,
 * handing each item to its AddField and AddDetailGrid callbacks. FillCardLevel reads and advances
 * currentStart, so grid, rows and currentStart must be set before each walk.
 */
#include "views/SumCardLevels.h"

#include <algorithm>

#include "foundation/CellFormat.h"
#include "views/CandUnit.h"

namespace {

// Empty text that CellAt can return by reference for a missing row or an out-of-range position.
const AnsiString kNone;

const AnsiString& CellAt(const TStrings* row, int pos) {
  return row && pos >= 0 && pos < row->Count() ? row->Strings(pos) : kNone;
}

void Grow(TRect& r, const TRect& b) {
  r.Left = std::min(r.Left, b.Left);
  r.Top = std::min(r.Top, b.Top);
  r.Right = std::max(r.Right, b.Right);
  r.Bottom = std::max(r.Bottom, b.Bottom);
}

}  // namespace

std::vector<int> SumCardStarts(const TStringGrid* grid, const CStringsList* rows) {
  std::vector<int> starts;
  if (!grid || !rows) return starts;
  // Stops at whichever runs out first: grid rows after the heading row or summary rows.
  for (int r = 1; r < grid->RowCount() && r - 1 < rows->Count(); ++r) {
    const TStrings* row = rows->Row(r - 1);
    // Compares with the first cell of the current card's start row, so first cells A, A, B, A on
    // rows 1 to 4 give starts 1, 3 and 4.
    if (starts.empty() || CellAt(row, 0) != CellAt(rows->Row(starts.back() - 1), 0)) starts.push_back(r);
  }
  return starts;
}

TStrings* TSumCardLevels::SummaryRow(int gridRow) const {
  if (!grid || !rows || gridRow < 1 || gridRow >= grid->RowCount() || gridRow - 1 >= rows->Count()) return nullptr;
  return rows->Row(gridRow - 1);
}

CCapInfo* TSumCardLevels::Column(int col) const {
  return grid && col >= 0 && col < grid->ColCount() ? static_cast<CCapInfo*>(grid->Objects(col, 0)) : nullptr;
}

AnsiString TSumCardLevels::FieldText(const CCapInfo* info, const TStrings* row) {
  if (!info || info->Position < 0) return AnsiString();
  return TCandForm::LfToCrLf(FormatCellValue(info, CellAt(row, info->Position)));
}

TRect TSumCardLevels::FillCardLevel(int x, int y, int n, int first) {
  TRect rect{x, y, x, y};
  TStrings* row = SummaryRow(currentStart);
  if (!row) return rect;
  int keyPos = -1;
  AnsiString key;
  int c = first;
  // A level's columns run from first up to, but not including, the next column marked GroupKey;
  // the key is the first column's cell.
  for (; c < grid->ColCount(); ++c) {
    CCapInfo* info = Column(c);
    if (c > first && info && info->GroupKey) break;
    if (AddField) Grow(rect, AddField(c, info, FieldText(info, row), x, y));
    if (c == first && info && info->Position >= 0) {
      keyPos = info->Position;
      key = CellAt(row, keyPos);
    }
  }
  if (keyPos < 0) return rect;
  // No later key column means this is the innermost level, which ends with the detail grid.
  if (c >= grid->ColCount()) {
    if (AddDetailGrid) {
      const TRect g = AddDetailGrid(x, y, row);
      rect.Right = std::max(rect.Right, g.Right);
      rect.Bottom = std::max(rect.Bottom, g.Bottom);
    }
    return rect;
  }
  const int end = std::min(currentStart + n, grid->RowCount());
  auto sameKey = [&](int gridRow) {
    const TStrings* r = SummaryRow(gridRow);
    return r && CellAt(r, keyPos) == key;
  };
  for (;;) {
    int i = currentStart + 1;
    while (i < end && sameKey(i)) ++i;
    const TRect sub = FillCardLevel(x, y, i - currentStart, c);
    // Moves y down by as far as the sublevel reached below this level's rectangle so far.
    y += sub.Bottom - rect.Bottom;
    rect.Right = std::max(rect.Right, sub.Right);
    rect.Bottom = std::max(rect.Bottom, sub.Bottom);
    // The deeper walk has left currentStart on the last row it showed; the loop goes on only while
    // the next row in range still has this level's key.
    if (currentStart + 1 >= end || !sameKey(currentStart + 1)) break;
    ++currentStart;
  }
  return rect;
}

AnsiString SumCardMacroValue(const AnsiString& name, const CCapInfoList* sumColumns, const TStrings* sumRow,
                             const CCapInfoList* sourceColumns, const TList* group) {
  if (!sumColumns) return name;
  // A name with a table part skips the summary-column captions and is looked up by whole name in
  // the source columns.
  const bool qualified = !GetTablePart(name).empty();
  if (!qualified) {
    const int i = sumColumns->IndexOfCaption(name);
    if (i >= 0) {
      const CCapInfo* info = sumColumns->GetItem(i);
      if (sumRow && info->Position >= 0 && info->Position < sumRow->Count())
        return FormatCellValue(info, sumRow->Strings(info->Position));
    }
  }
  if (!sourceColumns) return name;
  const int s = qualified ? sourceColumns->IndexOfName(name) : sourceColumns->IndexOfFieldName(name);
  if (s < 0 || !group || group->Count() < 1) return name;
  const CCapInfo* info = sourceColumns->GetItem(s);
  const auto* member = static_cast<const TStrings*>(group->Items(0));
  if (!member || info->Position < 0 || info->Position >= member->Count()) return name;
  return FormatCellValue(info, member->Strings(info->Position));
}
