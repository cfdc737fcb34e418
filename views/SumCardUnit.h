// The summary card window "集計カード表示": the main window's summary view as cards, one card per
// value of the summary's first column. A card shows the group's own columns, then for every
// subgroup of the next key level that level's columns, down to the innermost key, under which a
// detail grid lists the member records of the group (see SumCardLevels.h for the walk).
//
// The window is the card window read only: no saving, no adding, no candidates. The user pages
// through the cards, rearranges the card ("配置変え": the first path of the card, every column
// once and one detail grid), chooses the detail grid's columns and looks ("明細表示カラム設定"),
// and prints the cards through the preview, a long detail grid continuing on the next pages.
//
// Layout lines (the folder's summary-card layout): line 0 the window, line 1 the detail grid
// ("StrGrid": bounds, colours, font), lines 2.. the free text frames. Column fields keep their
// places in the summary column descriptors, as on the card window.
//
// Calling order (the main window): SetSource, SetSummaryMod, ShowModal, ClearColumns, then
// ChangeCount() is added to the folder's unsaved changes. User-interface thread only.
#pragma once

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "views/CardUnit.h"
#include "views/SumCardLevels.h"

class CSummaryMod;
class TCvStrGrid;

class TSumCardDlg : public TCardDlg {
 public:
  explicit TSumCardDlg(TComponent* owner);
  ~TSumCardDlg() override;

  TAction* OpeEditCap;  // "明細表示カラム設定"

  // The summary whose groups the detail grids list (not owned; null: no detail grids).
  void SetSummaryMod(CSummaryMod* summary) { summary_ = summary; }
  CSummaryMod* SummaryMod() const { return summary_; }

  bool ShowCurrent() override;
  int StoreLayout() override;
  bool QuerySave() override { return true; }
  bool GoPrevious() override;
  bool GoNext() override;
  bool GoEnd(bool last) override;
  AnsiString GetMacroValue(const AnsiString& name) override;

  // Copies the bounds and look of layout line line onto the detail grid; false without such a
  // line or when it makes no control.
  bool ApplyGridLayout(TControl* grid, int line);
  // Every detail grid of the card takes the source columns again (after their visibility or
  // widths changed).
  void ResetDetailGrids();
  TRect FillCardLevel(int x, int y, int n, int first);
  TRect AddDetailGrid(int x, int y, TStrings* row);
  void DetailWidthsChanged(TObject* sender);

  // For the printer: show the first card of the run (false when there is none), move n cards
  // within the run (the signed number moved).
  bool RewindCards();
  int StepCards(int n);

  void FormShow(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void OpeDesignExecute(TObject* sender);
  void OpePrintExecute(TObject* sender);
  void OpeEditCapExecute(TObject* sender);

  // The grid rows at which the cards start, and the card shown (an index into them).
  const std::vector<int>& CardStarts() const { return starts_; }
  int CurrentCard() const { return currentCard_; }
  void SetCurrentCard(int card) { currentCard_ = card; }
  int CurrentStart() const { return walk_.currentStart; }
  // The first card item that is a detail grid, or null.
  TCvStrGrid* FirstDetailGrid() const;

 private:
  TRect AddField(int col, CCapInfo* info, const AnsiString& text, int x, int y);
  // Places the card item of the column key (the detail grid: ColCount), moved by (x, y), clear of
  // the items placed before it; stored is its designed place, when it has one.
  void PlaceItem(TCvCardColumn* item, int key, std::optional<TPoint> stored, int x, int y);
  bool HasCard() const { return currentCard_ >= 0 && currentCard_ < static_cast<int>(starts_.size()); }
  // Lays out the current card's n rows (all of them, or one path for designing).
  void BuildCard(int n);
  TCvCardColumn* NextItem(int col);
  void DropItemsFrom(int index);

  CSummaryMod* summary_ = nullptr;
  std::vector<int> starts_;
  int currentCard_ = 0;
  int firstPrintCard_ = 0;
  TSumCardLevels walk_;
  // Where each column's item (the detail grid under ColCount) stands in the card's first block,
  // less the block's offset.
  std::map<int, TPoint> placeAt_;
  AnsiString laidOutGridLine_;  // the card's first detail grid as it was laid out
  int nextItem_ = 0;  // the card item the card being built takes next
  std::pair<int, int> gridSize_{0, 0};  // a new detail grid's size
};

inline TSumCardDlg* SumCardDlg = nullptr;
