#include "views/SumCardUnit.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "foundation/CvMessageUnit.h"
#include "platform/SysUtils.h"
#include "query/SummaryMod.h"
#include "views/CvStrGrid.h"
#include "views/CvSumCardPr.h"
#include "views/DetailCapUnit.h"
#include "views/PreviewUnit.h"
#include "views/SetLooksUnit.h"

namespace {

// Field 5 (the font) of a layout line: empty when the control keeps the window's font.
AnsiString FontField(const AnsiString& line) {
  size_t start = 0;
  for (int i = 0; i < 5; ++i) {
    start = line.find('|', start);
    if (start == AnsiString::npos) return AnsiString();
    ++start;
  }
  const size_t end = line.find('|', start);
  return line.substr(start, end == AnsiString::npos ? AnsiString::npos : end - start);
}

TRect Bounds(const TCvCardColumn* item) {
  return TRect{item->Left(), item->Top(), item->Left() + item->Width(), item->Top() + item->Height()};
}

}  // namespace

TSumCardDlg::TSumCardDlg(TComponent* owner) : TCardDlg(owner) {
  Name = "SumCardDlg";
  SetCaption(SJ("集計カード表示"));
  ReadOnly = true;
  firstFrameLine_ = 2;
  OpeSave->SetEnabled(false);
  OpeAdd->SetEnabled(false);
  // The buttons follow their actions: hidden with them, they stay hidden.
  OpeSave->SetVisible(false);
  OpeAdd->SetVisible(false);
  for (TToolButton* b : {ToolButton9, ToolButton10, ToolButton7}) b->SetVisible(false);
  CheckBox1->SetEnabled(false);
  CheckBox1->SetVisible(false);
  OpeSave->OnExecute = [](TObject*) {};
  OpeAdd->OnExecute = [](TObject*) {};
  OpeDesign->OnExecute = [this](TObject* s) { OpeDesignExecute(s); };
  OpePrint->OnExecute = [this](TObject* s) { OpePrintExecute(s); };

  OpeEditCap = new TAction(this);
  OpeEditCap->Name = "OpeEditCap";
  OpeEditCap->SetCaption(SJ("明細表示カラム設定"));
  OpeEditCap->SetActionList(ActionList1);
  OpeEditCap->OnExecute = [this](TObject* s) { OpeEditCapExecute(s); };
  auto* separator = new TMenuItem(PopupMenu1);
  separator->SetCaption("-");
  PopupMenu1->Items()->Add(separator);
  auto* item = new TMenuItem(PopupMenu1);
  item->SetAction(OpeEditCap);
  PopupMenu1->Items()->Add(item);

  // Editing a card item neither enables saving nor opens the candidates.
  cardBox_->SetOnChange(nullptr);
  cardBox_->OnEnter = nullptr;
  cardBox_->OnExit = nullptr;
  cardBox_->OnKeyDown = nullptr;
  cardBox_->OnMouseDown = nullptr;

  walk_.AddField = [this](int col, CCapInfo* info, const AnsiString& text, int x, int y) {
    return AddField(col, info, text, x, y);
  };
  walk_.AddDetailGrid = [this](int x, int y, TStrings* row) { return AddDetailGrid(x, y, row); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnCloseQuery = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
}

TSumCardDlg::~TSumCardDlg() { Destroying(); }

// ---- Showing ----

void TSumCardDlg::FormShow(TObject*) {
  OpeBack->SetEnabled(true);
  OpeNext->SetEnabled(true);
  cardBox_->SetPopupMenu(PopupMenu1);
  changeCount_ = 0;
  if (!folder_ && !grid_) return;
  layout_ = folder_ ? folder_->GetSumCardLayout() : nullptr;
  cardBox_->Clear();
  walk_.grid = grid_;
  walk_.rows = rows_;
  starts_ = SumCardStarts(grid_, rows_);
  currentCard_ = 0;
  // The card holding the first marked row.
  for (int r = 1; grid_ && r < grid_->RowCount(); ++r) {
    if (!grid_->GetRowSelects(r)) continue;
    for (int k = 0; k < static_cast<int>(starts_.size()) && starts_[k] <= r; ++k) currentCard_ = k;
    break;
  }
  ReadLayoutLines(true);
  CollectTemplates();
  notePlaces_ = true;
  ShowCurrent();
  notePlaces_ = false;
}

void TSumCardDlg::BuildCard(int n) {
  nextItem_ = 0;
  laidOut_.clear();
  placeAt_.clear();
  laidOutGridLine_.clear();
  cardBox_->ResetClearance();
  if (HasCard()) {
    walk_.grid = grid_;
    walk_.rows = rows_;
    walk_.currentStart = starts_[currentCard_];
    FillCardLevel(0, 0, n, 0);
  }
  DropItemsFrom(nextItem_);
}

void TSumCardDlg::DropItemsFrom(int index) {
  TCvCardColumns* items = cardBox_->Columns();
  for (int i = items->Count() - 1; i >= index; --i) items->Delete(i);
}

// Making the controls of a card costs far more than filling them: the item that stood in this
// place on the card before is taken again when it shows the same column (or is a detail grid).
TCvCardColumn* TSumCardDlg::NextItem(int col) {
  TCvCardColumns* items = cardBox_->Columns();
  if (nextItem_ < items->Count()) {
    TCvCardColumn* item = items->Items(nextItem_);
    const bool same = col < 0 ? dynamic_cast<TCvStrGrid*>(item->GetGridControl()) != nullptr
                              : item->Memo() && item->Memo()->Tag == col;
    if (same) {
      ++nextItem_;
      return item;
    }
    DropItemsFrom(nextItem_);
  }
  ++nextItem_;
  return items->Add();
}

bool TSumCardDlg::ShowCurrent() {
  OpeSave->SetEnabled(false);
  OpeAdd->SetEnabled(false);
  TNotifyEvent saved = cardBox_->GetOnChange();
  cardBox_->SetOnChange(nullptr);
  // The box of a print run stays hidden.
  const bool shown = cardBox_->Visible();
  cardBox_->SetVisible(false);
  BuildCard(rows_ ? rows_->Count() : 0);
  ExpandTemplates();
  cardBox_->SetVisible(shown);
  cardBox_->SetOnChange(saved);
  TCvCardColumns* items = cardBox_->Columns();
  for (int i = 0; i < items->Count(); ++i) {
    TCvCardMemo* memo = items->Items(i)->Memo();
    if (!memo || !memo->GetWantVisible()) continue;
    if (shown && memo->CanFocus()) memo->SetFocus();
    break;
  }
  return true;
}

TRect TSumCardDlg::FillCardLevel(int x, int y, int n, int first) { return walk_.FillCardLevel(x, y, n, first); }

TRect TSumCardDlg::AddField(int col, CCapInfo* info, const AnsiString& text, int x, int y) {
  const int index = nextItem_;
  TCvCardColumn* item = NextItem(col);
  if (TCvCardMemo* memo = item->Memo()) memo->Tag = col;
  if (info) ApplyCapInfoToField(item, info);
  // The text before the place: a bar code covers as much of the card as its text makes it.
  item->SetText(text);
  std::optional<TPoint> stored;
  if (TPoint at; info && StoredPlace(item, info, at)) stored = at;
  // Fields flow exactly at the box's margins and gaps.
  cardBox_->SnapToGrid = false;
  PlaceItem(item, col, stored, x, y);
  cardBox_->SnapToGrid = true;
  // How the first path's fields stood as laid out, so that only an arrangement by the user is
  // stored.
  if (grid_ && index < grid_->ColCount()) NoteLaidOut(index, item);
  return Bounds(item);
}

TRect TSumCardDlg::AddDetailGrid(int x, int y, TStrings* row) {
  if (!summary_) return TRect{x, y, x, y};
  const int index = nextItem_;
  TCvCardColumn* item = NextItem(-1);
  auto* grid = dynamic_cast<TCvStrGrid*>(item->GetGridControl());
  const bool fresh = !grid;
  if (fresh) {
    grid = new TCvStrGrid(cardBox_);
    grid->SetParent(cardBox_);
    gridSize_ = {grid->Width(), grid->Height()};
  }
  grid->SetCapInfoList(summary_->GetSourceColumns());
  grid->SetRowsData(summary_->GetRecordGroup(row));
  const int byFirstTwo[] = {0, 1, -1};
  grid->Sort(byFirstTwo);
  if (fresh) {
    item->SetGridControl(grid);
  } else {
    grid->SetTopRow(grid->FixedRows());
    grid->SetBounds(grid->Left(), grid->Top(), gridSize_.first, gridSize_.second);
  }
  const bool placed = ApplyGridLayout(grid, 1);
  std::optional<TPoint> stored;
  if (placed) stored = KeepOnCard(grid->Left(), grid->Top(), 0, grid->Width(), grid->Height());
  const int gridColumn = grid_ ? grid_->ColCount() : -1;
  PlaceItem(item, gridColumn, stored, x, y);
  grid->OnColWidthsChanged = [this](TObject* s) { DetailWidthsChanged(s); };
  // How the card's first detail grid was laid out, so that only a change by the user is stored.
  if (index == gridColumn) laidOutGridLine_ = ControlToLayoutLine(grid);
  return Bounds(item);
}

// A column's item takes the place it has in the card's first block (the first subgroup of every
// level), so that each later subgroup repeats that block lower down. In the first block it stands
// at its stored place or, without one, where the flow puts it. Either way it goes below any item
// before it that it would cover.
void TSumCardDlg::PlaceItem(TCvCardColumn* item, int key, std::optional<TPoint> stored, int x, int y) {
  auto exactly = [this, item](int left, int top) {
    const bool snap = cardBox_->SnapToGrid;
    cardBox_->SnapToGrid = false;
    item->SetPosition(left, top);
    cardBox_->SnapToGrid = snap;
  };
  const auto at = placeAt_.find(key);
  if (at != placeAt_.end())
    exactly(at->second.x + x, at->second.y + y);
  else if (stored)
    exactly(stored->x + x, stored->y + y);
  else
    cardBox_->FlowItem(item);
  cardBox_->KeepClear(item);
  if (at == placeAt_.end()) placeAt_[key] = TPoint{item->Left() - x, item->Top() - y};
}

bool TSumCardDlg::ApplyGridLayout(TControl* grid, int line) {
  if (!grid || !layout_ || line < 0 || line >= layout_->Count()) return false;
  const AnsiString text = (*layout_)[line];
  TControl* read = LayoutLineToControl(text);
  if (!read) return false;
  grid->SetBounds(read->Left(), read->Top(), read->Width(), read->Height());
  auto* to = dynamic_cast<TStringGridEx*>(grid);
  auto* from = dynamic_cast<TStringGridEx*>(read);
  if (to && from) {
    to->SetColor(from->Color());
    to->SetStripeColor(from->StripeColor());
    to->SetFixedColor(from->FixedColor());
    // An empty font field means the window's font: the grid keeps the one it has.
    if (!FontField(text).empty()) SetGridFont(to, from->Font());
  }
  delete read;
  return true;
}

TCvStrGrid* TSumCardDlg::FirstDetailGrid() const {
  TCvCardColumns* items = cardBox_->Columns();
  for (int i = 0; i < items->Count(); ++i)
    if (auto* grid = dynamic_cast<TCvStrGrid*>(items->Items(i)->GetGridControl())) return grid;
  return nullptr;
}

void TSumCardDlg::ResetDetailGrids() {
  if (!summary_) return;
  TCvCardColumns* items = cardBox_->Columns();
  for (int i = 0; i < items->Count(); ++i)
    if (auto* grid = dynamic_cast<TCvStrGrid*>(items->Items(i)->GetGridControl()))
      grid->ResetCapInfoList(summary_->GetSourceColumns());
}

void TSumCardDlg::DetailWidthsChanged(TObject*) {
  ResetDetailGrids();
  if (folder_) folder_->AddModified(1);
}

// ---- Paging ----

bool TSumCardDlg::GoPrevious() {
  if (currentCard_ - 1 >= 0 && currentCard_ - 1 < static_cast<int>(starts_.size())) {
    --currentCard_;
    ShowCurrent();
    return true;
  }
  lastMessage_ = SJ("前はありません。");
  if (!repeatTimer_) CvMessageBox(lastMessage_, SJ("確認"), 0, this);
  return false;
}

bool TSumCardDlg::GoNext() {
  if (currentCard_ + 1 >= 0 && currentCard_ + 1 < static_cast<int>(starts_.size())) {
    ++currentCard_;
    ShowCurrent();
    return true;
  }
  lastMessage_ = SJ("次はありません。");
  if (!repeatTimer_) CvMessageBox(lastMessage_, SJ("確認"), 0, this);
  return false;
}

bool TSumCardDlg::GoEnd(bool last) {
  const int card = last ? static_cast<int>(starts_.size()) - 1 : 0;
  if (card < 0 || card == currentCard_) return false;
  currentCard_ = card;
  ShowCurrent();
  return true;
}

bool TSumCardDlg::RewindCards() {
  currentCard_ = firstPrintCard_;
  if (!HasCard()) return false;
  ShowCurrent();
  return true;
}

int TSumCardDlg::StepCards(int n) {
  if (n == 0) return 0;
  const int dir = n > 0 ? 1 : -1;
  const int want = n > 0 ? n : -n;
  int moved = 0;
  while (moved < want) {
    const int next = currentCard_ + dir;
    if (next < firstPrintCard_ || next >= static_cast<int>(starts_.size())) break;
    currentCard_ = next;
    ++moved;
  }
  if (moved) ShowCurrent();
  return dir * moved;
}

// ---- Layout and macros ----

int TSumCardDlg::StoreLayout() {
  int count = TCardDlg::StoreLayout();
  // The first detail grid stands right after the first path's column fields.
  TCvCardColumns* items = cardBox_->Columns();
  if (!layout_ || !grid_ || grid_->ColCount() >= items->Count()) return count;
  TControl* grid = items->Items(grid_->ColCount())->GetGridControl();
  if (!grid) return count;
  const AnsiString line = ControlToLayoutLine(grid);
  // A grid nobody changed keeps its line, or stays in the flow without one, until the user
  // arranges the card (a field moved before it would move it too). It may stand lower than its
  // line says, below a field it would cover.
  if (line == laidOutGridLine_ && !Arranged()) return count;
  while (layout_->Count() < 2) layout_->Add(AnsiString());
  if ((*layout_)[1] != line) {
    layout_->SetString(1, line);
    ++count;
  }
  return count;
}

AnsiString TSumCardDlg::GetMacroValue(const AnsiString& name) {
  TStrings* row = walk_.SummaryRow(walk_.currentStart);
  return SumCardMacroValue(name, columns_, row, summary_ ? summary_->GetSourceColumns() : nullptr,
                           summary_ && row ? summary_->GetRecordGroup(row) : nullptr);
}

// ---- Handlers ----

void TSumCardDlg::OpeDesignExecute(TObject*) {
  CloseCandidates();
  if (!cardBox_->GetEditting()) {
    // A design card shows one path: every column once and one detail grid.
    TNotifyEvent saved = cardBox_->GetOnChange();
    cardBox_->SetOnChange(nullptr);
    cardBox_->SetVisible(false);
    changeCount_ += StoreLayout();
    BuildCard(1);
    cardBox_->SetVisible(true);
    cardBox_->SetOnChange(saved);
  }
  SetDesignMode(!cardBox_->GetEditting());
  if (!cardBox_->GetEditting()) {
    changeCount_ += StoreLayout();
    ShowCurrent();
  }
}

void TSumCardDlg::OpeEditCapExecute(TObject*) {
  if (!summary_) return;
  auto dlg = std::make_unique<TDetailCapDlg>(this);
  dlg->SetFolder(folder_);
  dlg->SetColumns(summary_->GetSourceColumns());
  dlg->SetGrid(FirstDetailGrid());
  if (dlg->ShowModal() != mrOk) return;
  dlg->ApplyChecks();
  changeCount_ += StoreLayout();
  ResetDetailGrids();
  if (folder_) folder_->AddModified(1);
}

void TSumCardDlg::OpePrintExecute(TObject*) {
  const bool designing = cardBox_->GetEditting();
  if (designing) OpeDesignExecute(this);
  CloseCandidates();
  const AnsiString settings = folder_ && folder_->HasCardSettings() ? folder_->GetSumCardPrintSettings() : AnsiString();
  changeCount_ += StoreLayout();
  firstPrintCard_ = currentCard_;
  auto printer = std::make_unique<TCvSumCardPr>(this);
  printer->SetSummaryWindow(this);

  TCvCardBox* shown = cardBox_;
  TCvCardBox* run = MakeRunBox();
  ReadLayoutLines(false);
  CollectTemplates();

  AnsiString after = settings;
  {
    auto preview = std::make_unique<TPreviewForm>(this);
    preview->GridPr = printer.get();
    preview->SetCardPanelVisible(false);
    preview->SetPrintSettings(settings);
    preview->ShowModal();
    after = preview->GetPrintSettings();
  }
  printer.reset();
  cardBox_ = shown;
  templates_.Clear();
  delete run;

  CollectTemplates();
  currentCard_ = firstPrintCard_;
  firstPrintCard_ = 0;
  ShowCurrent();
  if (folder_ && folder_->HasCardSettings() && after != settings) {
    folder_->SetSumCardPrintSettings(after);
    ++changeCount_;
  }
  if (designing) OpeDesignExecute(this);
}

void TSumCardDlg::FormCloseQuery(TObject*, bool& canClose) {
  CloseCandidates();
  SetDesignMode(false);
  DropTemplates();
  changeCount_ += StoreLayout();
  canClose = true;
  if (CandForm) CandForm->Reset();
  cardBox_->Clear();
  starts_.clear();
}
