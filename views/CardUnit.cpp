#include "views/CardUnit.h"

#include <algorithm>

#include "foundation/CapInfo.h"
#include "foundation/CellFormat.h"
#include "foundation/CvMessageUnit.h"
#include "foundation/StringsList.h"
#include "platform/SysUtils.h"
#include "views/CvCardPr.h"
#include "views/PreviewUnit.h"

namespace {

// Card field i is paired with grid column i; its info is the object stored in that column's row 0.
CCapInfo* InfoOf(TStringGridEx* grid, int col) {
  return grid && col >= 0 && col < grid->ColCount() ? static_cast<CCapInfo*>(grid->Objects(col, 0)) : nullptr;
}

}  // namespace

// The actions are made before the buttons and menu items bind to them. The check box is placed
// after the total width of the buttons, so it stands 8 pixels right of the last one.
TCardDlg::TCardDlg(TComponent* owner) : TForm(owner), macro_(std::make_unique<TCvStrMacro>()) {
  Name = "CardDlg";
  SetCaption(SJ("カード表示"));
  Constraints.MinWidth = 400;
  Constraints.MinHeight = 450;
  SetBounds(0, 0, kCardDesignWidth, kCardDesignHeight);
  SetPosition(poOwnerFormCenter);

  ActionList1 = new TActionList(this);
  auto make = [this](const char* name, const char* caption, void (TCardDlg::*handler)(TObject*)) {
    auto* a = new TAction(this);
    a->Name = name;
    a->SetCaption(Utf8ToSjis(caption));
    a->SetActionList(ActionList1);
    a->OnExecute = [this, handler](TObject* s) { (this->*handler)(s); };
    return a;
  };
  OpeClose = make("OpeClose", "閉じる", &TCardDlg::OpeCloseExecute);
  OpeBack = make("OpeBack", "<= 前", &TCardDlg::OpeBackExecute);
  OpeNext = make("OpeNext", "次 =>", &TCardDlg::OpeNextExecute);
  OpeSave = make("OpeSave", "保存", &TCardDlg::OpeSaveExecute);
  OpeAdd = make("OpeAdd", "追加", &TCardDlg::OpeAddExecute);
  OpeDesign = make("OpeDesign", "配置変え", &TCardDlg::OpeDesignExecute);
  OpePrint = make("OpePrint", "印刷", &TCardDlg::OpePrintExecute);
  OpeSetLooks = make("OpeSetLooks", "色とフォントの設定", &TCardDlg::OpeSetLooksExecute);
  // QuerySave treats a disabled save action as nothing to save.
  OpeSave->SetEnabled(false);

  ToolBar1 = new TToolBar(this);
  ToolBar1->Name = "ToolBar1";
  ToolBar1->SetParent(this);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetFlat(true);
  ToolBar1->SetShowCaptions(true);
  ToolBar1->SetAutoSize(true);
  ToolBar1->SetButtonHeight(24);
  auto button = [this](const char* name, TAction* action) {
    auto* b = new TToolButton(this);
    b->Name = name;
    b->SetParent(ToolBar1);
    b->AutoSize = true;
    if (action) {
      b->SetAction(action);
    } else {
      b->SetStyle(tbsSeparator);
      b->SetWidth(8);
    }
    return b;
  };
  ToolButton3 = button("ToolButton3", OpeClose);
  ToolButton1 = button("ToolButton1", OpeBack);
  ToolButton2 = button("ToolButton2", OpeNext);
  ToolButton7 = button("ToolButton7", nullptr);
  ToolButton9 = button("ToolButton9", OpeSave);
  ToolButton10 = button("ToolButton10", OpeAdd);
  ToolButton4 = button("ToolButton4", OpeDesign);
  ToolButton11 = button("ToolButton11", OpePrint);
  // Only the back and next buttons repeat while held down.
  for (TToolButton* b : {ToolButton1, ToolButton2}) {
    b->OnMouseDown = [this](TObject* s, TMouseButton mb, TShiftState sh, int x, int y) {
      PageButtonMouseDown(s, mb, sh, x, y);
    };
    b->OnMouseUp = [this](TObject* s, TMouseButton mb, TShiftState sh, int x, int y) {
      PageButtonMouseUp(s, mb, sh, x, y);
    };
  }
  int x = 0;
  for (int i = 0; i < ToolBar1->ButtonCount(); ++i) x += ToolBar1->ButtonExtent(ToolBar1->Buttons(i));
  CheckBox1 = new TCheckBox(this);
  CheckBox1->Name = "CheckBox1";
  CheckBox1->SetParent(ToolBar1);
  CheckBox1->SetCaption(SJ("全表示"));
  CheckBox1->SetBounds(x + 8, 2, 72, 20);
  CheckBox1->SetChecked(true);

  ScrollBox1 = new TScrollBox(this);
  ScrollBox1->Name = "ScrollBox1";
  ScrollBox1->SetParent(this);
  ScrollBox1->SetAlign(alClient);
  ScrollBox1->SetColor(clWindow);

  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->AutoPopup = false;
  // The null entry becomes a separator.
  for (TAction* a : {OpeBack, OpeNext, static_cast<TAction*>(nullptr), OpeSetLooks}) {
    auto* item = new TMenuItem(PopupMenu1);
    if (a)
      item->SetAction(a);
    else
      item->SetCaption("-");
    PopupMenu1->Items()->Add(item);
  }

  cardBox_ = new TCvCardBox(this);
  cardBox_->Name = "CardBox";
  cardBox_->Assign(ScrollBox1);
  ScrollBox1->SetVisible(false);
  cardBox_->SetOnChange([this](TObject* s) { FieldChange(s); });
  cardBox_->OnEnter = [this](TObject* s) { FieldEnter(s); };
  cardBox_->OnExit = [this](TObject* s) { FieldExit(s); };
  cardBox_->OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FieldKeyDown(s, k, sh); };
  cardBox_->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
    FieldMouseDown(s, b, sh, x, y);
  };
  cardBox_->OnContextPopup = [this](TObject* s, TPoint p, bool& h) { FormContextPopup(s, p, h); };
  OnContextPopup = [this](TObject* s, TPoint p, bool& h) { FormContextPopup(s, p, h); };

  // KeyPreview lets FormKeyDown see paging keys before the focused memo does.
  KeyPreview = true;
  OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };

  macro_->OnGetValue = [this](const AnsiString& name) { return GetMacroValue(name); };
  OnShow = [this](TObject* s) { FormShow(s); };
  OnCloseQuery = [this](TObject* s, bool& c) { FormCloseQuery(s, c); };
}

TCardDlg::~TCardDlg() {
  Destroying();
  // The timer is freed at destruction, so no tick reaches the form afterwards.
  FreeRepeatTimer();
  templates_.Clear();
}

// ---- The main window's side ----

void TCardDlg::SetSource(CCardSource* folder, TStringGridEx* grid, CCapInfoList* columns, CStringsList* rows) {
  folder_ = folder;
  grid_ = grid;
  columns_ = columns;
  rows_ = rows;
}

void TCardDlg::ClearColumns() {
  // Cleared first, so it points to no memo of the cleared columns.
  editMemo_ = nullptr;
  cardBox_->Columns()->Clear();
}

int TCardDlg::RecordIndexOfRow(int row) const {
  if (!grid_ || !rows_ || row < 1 || row >= grid_->RowCount()) return -1;
  // Column 0 of each grid row holds the record index as a pointer-sized integer; a negative value
  // means row - 1. Example: row 5 holding -1 gives 4, row 5 holding 12 gives 12, and an index
  // outside rows_ gives -1.
  const intptr_t object = reinterpret_cast<intptr_t>(grid_->Objects(0, row));
  const intptr_t index = object < 0 ? row - 1 : object;
  return index >= 0 && index < rows_->Count() ? static_cast<int>(index) : -1;
}

TStrings* TCardDlg::CurrentRecord() const {
  const int index = RecordIndexOfRow(currentRow_);
  return index >= 0 ? rows_->Row(index) : nullptr;
}

void TCardDlg::CloseCandidates() {
  if (CandForm && CandForm->Visible()) CandForm->CloseCandidates();
}

void TCardDlg::FreeRepeatTimer() {
  delete repeatTimer_;
  repeatTimer_ = nullptr;
}

// ---- Showing and closing ----

void TCardDlg::ReadLayoutLines(bool sizeWindow) {
  if (!layout_) return;
  for (int i = 0; i < layout_->Count(); ++i) {
    if (i > 0 && i < firstFrameLine_) continue;
    TControl* c = LayoutLineToControl((*layout_)[i]);
    if (!c) continue;
    if (i == 0) {
      if (sizeWindow) {
        // A damaged line never makes a window smaller than the form allows or larger than the screen.
        const int w = std::clamp(c->Width(), Constraints.MinWidth, std::max(Constraints.MinWidth, ScreenWidth()));
        const int h = std::clamp(c->Height(), Constraints.MinHeight, std::max(Constraints.MinHeight, ScreenHeight()));
        SetBounds(Left(), Top(), w, h);
      }
      delete c;
      continue;
    }
    c->SetParent(cardBox_);
    if (auto* memo = dynamic_cast<TCvCardMemo*>(c)) memo->Tag = -(i + 1);
  }
}

void TCardDlg::FormShow(TObject*) {
  OpeBack->SetEnabled(true);
  OpeNext->SetEnabled(true);
  cardBox_->SetPopupMenu(PopupMenu1);
  changeCount_ = 0;
  // Without a folder or grid nothing is built, but paging stays enabled.
  if (!folder_ && !grid_) return;
  layout_ = folder_ ? folder_->GetCardLayout() : nullptr;
  cardBox_->Clear();
  editMemo_ = nullptr;
  notePlaces_ = true;
  SetupFields();
  notePlaces_ = false;
  // The card of the row the user chose in the list, whether the window shows every row or not.
  currentRow_ = 1;
  if (grid_)
    for (int r = 1; r < grid_->RowCount(); ++r)
      if (grid_->GetRowSelects(r)) {
        currentRow_ = r;
        break;
      }
  if (CandForm) {
    CandForm->Hide();
    CandForm->OnCandidateChosen = [this](TObject* s, CCapInfoList* items, TStrings* values) {
      CandidateChosen(s, items, values);
    };
  }
  // The frame lines are read after the fields are set up, and templates are collected from them
  // before the first card is shown.
  ReadLayoutLines(true);
  CollectTemplates();
  ShowCurrent();
}

void TCardDlg::FormCloseQuery(TObject*, bool& canClose) {
  CloseCandidates();
  // Closing is refused when the user cancels or the save does not go through.
  if (!QuerySave()) {
    canClose = false;
    return;
  }
  SetDesignMode(false);
  DropTemplates();
  changeCount_ += StoreLayout();
  canClose = true;
  if (CandForm) CandForm->Reset();
  editMemo_ = nullptr;
  cardBox_->Clear();
}

void TCardDlg::OpeCloseExecute(TObject*) {
  CloseCandidates();
  SetModalResult(mrOk);
}

bool TCardDlg::QuerySave() {
  if (!OpeSave->Enabled()) return true;
  FreeRepeatTimer();
  // The timer is freed before the modal box, so a held button cannot step behind it. Yes counts as
  // success only when the save left the save action disabled; No discards the edits, and any other
  // answer cancels.
  const int r = CvMessageBox(SJ("変更されたデータが保存されていません。保存しますか？"), SJ("保存の確認"), 3, this);
  if (r == mrYes) {
    OpeSaveExecute(this);
    return !OpeSave->Enabled();
  }
  return r == mrNo;
}

// ---- Paging ----

namespace {

bool Counts(TStringGridEx* grid, bool all, int row) { return all || grid->GetRowSelects(row); }

}  // namespace

bool TCardDlg::GoPrevious() {
  if (!QuerySave()) return false;
  if (grid_) {
    int r = currentRow_ - 1;
    while (r >= 1 && !Counts(grid_, CheckBox1->Checked(), r)) --r;
    // r cannot reach RowCount when walking back, so only r >= 1 decides here.
    if (r >= 1 && r < grid_->RowCount()) {
      currentRow_ = r;
      ShowCurrent();
      return true;
    }
  }
  lastMessage_ = SJ("前はありません。");
  // While the button repeats, the message is kept and not shown, so no box pops up on every tick;
  // the tick then stops the timer.
  if (repeatTimer_) return false;
  CvMessageBox(lastMessage_, SJ("確認"), 0, this);
  return false;
}

bool TCardDlg::GoNext() {
  if (!QuerySave()) return false;
  if (grid_) {
    int r = currentRow_ + 1;
    while (r < grid_->RowCount() && !Counts(grid_, CheckBox1->Checked(), r)) ++r;
    if (r >= 1 && r < grid_->RowCount()) {
      currentRow_ = r;
      ShowCurrent();
      return true;
    }
  }
  lastMessage_ = SJ("次はありません。");
  if (repeatTimer_) return false;
  CvMessageBox(lastMessage_, SJ("確認"), 0, this);
  return false;
}

bool TCardDlg::GoEnd(bool last) {
  if (!grid_) return false;
  const int step = last ? -1 : 1;
  // last walks back from the final row; otherwise the walk goes forward from row 1.
  int r = last ? grid_->RowCount() - 1 : 1;
  while (r >= 1 && r < grid_->RowCount() && !Counts(grid_, CheckBox1->Checked(), r)) r += step;
  // Save is asked for only when a different row was found.
  if (r < 1 || r >= grid_->RowCount() || r == currentRow_ || !QuerySave()) return false;
  currentRow_ = r;
  ShowCurrent();
  return true;
}

bool TCardDlg::EditingLines(TWinControl* control) {
  auto* memo = dynamic_cast<TMemo*>(control);
  if (!memo || memo->ReadOnly()) return false;
  // A multi-line memo keeps PageUp, PageDown and Ctrl+Home/End for moving through its own text.
  if (memo->Lines()->Count() > 1) return true;
  // A box tall enough for two lines is one of several lines while its text still has one.
  TCanvas canvas;
  canvas.Font()->Assign(*memo->Font());
  // Example: with a 12-pixel text height, a memo 24 pixels tall counts as multi-line.
  return memo->Height() >= 2 * canvas.TextHeight("A");
}

void TCardDlg::FormKeyDown(TObject*, uint16_t& key, TShiftState shift) {
  // Page keys act only without modifiers, and Home and End only with Ctrl alone.
  const TShiftState mods = shift & (ssShift | ssCtrl | ssAlt);
  const bool page = (key == VK_NEXT || key == VK_PRIOR) && mods == 0;
  const bool end = (key == VK_HOME || key == VK_END) && mods == ssCtrl;
  if ((!page && !end) || EditingLines(ActiveControl())) return;
  // Paging is off while the card is designed.
  if (!OpeNext->Enabled()) return;
  const uint16_t pressed = key;
  // The key is cleared, so the focused control does not also act on it.
  key = 0;
  if (page) {
    (pressed == VK_NEXT ? OpeNext : OpeBack)->Execute();
    return;
  }
  CloseCandidates();
  FreeRepeatTimer();
  GoEnd(pressed == VK_END);
}

void TCardDlg::OpeBackExecute(TObject*) {
  CloseCandidates();
  FreeRepeatTimer();
  GoPrevious();
}

void TCardDlg::OpeNextExecute(TObject*) {
  CloseCandidates();
  FreeRepeatTimer();
  GoNext();
}

void TCardDlg::PageButtonMouseDown(TObject* sender, TMouseButton, TShiftState, int, int) {
  FreeRepeatTimer();
  // No repeat while edits are unsaved, since each step would ask to save. The first tick comes
  // after 1000 ms.
  if (OpeSave->Enabled()) return;
  repeatButton_ = dynamic_cast<TToolButton*>(sender);
  repeatTimer_ = new TTimer(this);
  repeatTimer_->SetInterval(1000);
  repeatTimer_->OnTimer = [this](TObject* s) { RepeatTimerTick(s); };
}

void TCardDlg::PageButtonMouseUp(TObject*, TMouseButton, TShiftState, int, int) { FreeRepeatTimer(); }

// The timer is only stopped here: it is freed when the button is released or the next step
// starts, never inside its own tick.
void TCardDlg::RepeatTimerTick(TObject*) {
  if (!repeatTimer_) return;
  lastMessage_.clear();
  // lastMessage_ is cleared on each tick, so it holds only the latest failure.
  const bool stepped = repeatButton_ == ToolButton1 ? GoPrevious() : GoNext();
  // Stepping can free the timer through QuerySave, so it is checked again before use.
  if (!repeatTimer_) return;
  if (stepped)
    repeatTimer_->SetInterval(200);
  else
    repeatTimer_->SetEnabled(false);
}

// ---- Saving and adding ----

AnsiString TCardDlg::ShownText(int column) const {
  return column >= 0 && column < static_cast<int>(shownTexts_.size()) ? shownTexts_[column] : AnsiString();
}

void TCardDlg::OpeSaveExecute(TObject*) {
  CloseCandidates();
  int index = -1;
  if (OnUpdateRecord) index = RecordIndexOfRow(currentRow_);
  // The card is saved only when it shows the record of the current row; otherwise the save action
  // is just disabled.
  if (index < 0 || index != shownIndex_) {
    OpeSave->SetEnabled(false);
    return;
  }
  TStringList values;
  values.Assign(*rows_->Row(index));
  TCvCardColumns* fields = cardBox_->Columns();
  for (int i = 0; i < fields->Count(); ++i) {
    CCapInfo* info = InfoOf(grid_, i);
    TCvCardMemo* memo = fields->Items(i)->Memo();
    // Fields that cannot be saved, have no memo, or point outside the record are skipped.
    if (!CanSave(info) || !memo || info->Position < 0 || info->Position >= values.Count()) continue;
    const AnsiString text = memo->Text();
    const AnsiString shown = ShownText(i);
    // A field the user left alone keeps the record's stored text, not its display form.
    if (text == shown || RemoveThousandsSeparators(info, text) == RemoveThousandsSeparators(info, shown)) continue;
    // Line breaks are stored as LF, and thousands separators are removed.
    values.SetString(info->Position, RemoveThousandsSeparators(info, CrLfToLf(text)));
  }
  // When the update fails, the record and the save state are left as they were.
  if (!OnUpdateRecord(this, index, &values)) return;
  // The record shown takes what was stored (no field that cannot be saved was sent), so that
  // the card, paging back and the frames' macros show it before the list is read again.
  TStrings* record = rows_->Row(index);
  // Only the positions both lists have are copied.
  for (int i = 0; i < values.Count() && i < record->Count(); ++i)
    if ((*record)[i] != values[i]) record->SetString(i, values[i]);
  ShowCurrent();
}

void TCardDlg::OpeAddExecute(TObject*) {
  CloseCandidates();
  if (!OnAddRecord) return;
  TStringList values;
  TCvCardColumns* fields = cardBox_->Columns();
  for (int i = 0; i < fields->Count(); ++i) {
    CCapInfo* info = InfoOf(grid_, i);
    TCvCardMemo* memo = fields->Items(i)->Memo();
    if (!info || !memo || info->Position < 0) continue;
    while (values.Count() <= info->Position) values.Add(AnsiString());
    values.SetString(info->Position, RemoveThousandsSeparators(info, CrLfToLf(memo->Text())));
  }
  if (CvMessageBox(SJ("データを追加します。よろしいですか？"), SJ("追加の確認"), 1, this) != mrOk) return;
  // After a successful add, any pending edit counts as handled.
  if (OnAddRecord(this, &values)) OpeSave->SetEnabled(false);
}

// ---- Design mode, looks and printing ----

void TCardDlg::SetDesignMode(bool on) {
  // A repeated call to the current mode does nothing, so templates are not collected twice.
  if (on == cardBox_->GetEditting()) return;
  if (on) {
    OpeNext->SetEnabled(false);
    OpeBack->SetEnabled(false);
    cardBox_->SetPopupMenu(nullptr);
    cardBox_->SetEditting(true);
  } else {
    cardBox_->SetEditting(false);
    cardBox_->SetPopupMenu(PopupMenu1);
    OpeNext->SetEnabled(true);
    OpeBack->SetEnabled(true);
    ShowTemplates();
    CollectTemplates();
    ExpandTemplates();
  }
  OpeDesign->SetChecked(on);
}

void TCardDlg::OpeDesignExecute(TObject*) {
  CloseCandidates();
  SetDesignMode(!cardBox_->GetEditting());
}

// The menu acts on the memo clicked, or else on the memo that has the focus.
void TCardDlg::FormContextPopup(TObject* sender, TPoint mousePos, bool& handled) {
  if (!cardBox_->PopupMenu()) return;
  // The sender is the clicked memo when it is one; otherwise the focused memo is searched for.
  ContextMemo = dynamic_cast<TCvCardMemo*>(sender);
  for (int i = 0; i < cardBox_->ControlCount() && !ContextMemo; ++i) {
    auto* memo = dynamic_cast<TCvCardMemo*>(cardBox_->Controls(i));
    if (memo && memo->Focused()) ContextMemo = memo;
  }
  OpeSetLooks->SetEnabled(ContextMemo != nullptr);
  const auto* control = dynamic_cast<TControl*>(sender);
  // The position is in the sender's client coordinates when the sender is a control.
  const TPoint at = control ? control->ClientToScreen(mousePos) : mousePos;
  PopupMenu1->Popup(at.x, at.y);
  handled = true;
}

void TCardDlg::OpeSetLooksExecute(TObject*) {
  if (!ContextMemo) return;
  // Snapping is off while the dialog is open and is turned back on whatever the result.
  cardBox_->SnapToGrid = false;
  if (ContextMemo->OpenFieldDialog() != mrCancel) ++changeCount_;
  cardBox_->SnapToGrid = true;
}

void TCardDlg::OpePrintExecute(TObject*) {
  // The design mode is restored when printing ends, and also when the save question is cancelled.
  const bool designing = cardBox_->GetEditting();
  SetDesignMode(false);
  CloseCandidates();
  if (!QuerySave()) {
    SetDesignMode(designing);
    return;
  }
  changeCount_ += StoreLayout();
  const AnsiString settings = folder_ && folder_->HasCardSettings() ? folder_->GetCardPrintSettings() : AnsiString();
  ShowTemplates();
  firstPrintRow_ = currentRow_;
  auto printer = std::make_unique<TCvCardPr>(this);
  printer->CardWindow = this;
  // printer_ does not own the printer and is cleared before the printer is freed.
  printer_ = printer.get();

  TCvCardBox* shown = cardBox_;
  TCvCardBox* run = MakeRunBox();
  // laidOut_ is copied before the run box is set up and put back after the run.
  const auto laidOut = laidOut_;
  shownTexts_.clear();
  SetupFields();
  ReadLayoutLines(false);
  CollectTemplates();

  AnsiString after = settings;
  {
    auto preview = std::make_unique<TPreviewForm>(this);
    preview->GridPr = printer.get();
    preview->SetCardPanelVisible(true);
    preview->SetPrintSettings(settings);
    preview->ShowModal();
    after = preview->GetPrintSettings();
  }
  printer_ = nullptr;
  printer.reset();
  cardBox_ = shown;
  laidOut_ = laidOut;
  templates_.Clear();
  // The run box's templates are dropped before it is deleted, then collected again from the shown
  // box.
  delete run;

  CollectTemplates();
  currentRow_ = firstPrintRow_;
  ShowCurrent();
  // The settings are written back and counted as a change only when the preview changed them.
  if (folder_ && folder_->HasCardSettings() && after != settings) {
    folder_->SetCardPrintSettings(after);
    ++changeCount_;
  }
  SetDesignMode(designing);
}

// The card box of a print run: hidden behind the window's controls, with the shown box's place,
// colour and font (headings stand on the card's colour on paper too). It becomes the window's
// card box until the run ends.
TCvCardBox* TCardDlg::MakeRunBox() {
  TCvCardBox* shown = cardBox_;
  auto* run = new TCvCardBox(this);
  run->SetVisible(false);
  run->SetParent(this);
  run->SetBounds(shown->Left(), shown->Top(), shown->Width(), shown->Height());
  run->SetColor(shown->Color());
  run->Font()->Assign(*shown->Font());
  run->SendToBack();
  cardBox_ = run;
  return run;
}

// ---- For the card printer ----

int TCardDlg::CountCards() {
  // No cards when the first print row is not a record.
  if (!grid_ || RecordIndexOfRow(firstPrintRow_) < 0) return 0;
  // Example: RowCount 11 and first row 4 give 7 cards.
  if (CheckBox1->Checked()) return grid_->RowCount() - firstPrintRow_;
  // The run starts at the card shown even when its row is not marked.
  int n = grid_->GetRowSelects(firstPrintRow_) ? 0 : 1;
  for (int r = firstPrintRow_; r < grid_->RowCount(); ++r) n += grid_->GetRowSelects(r);
  return n;
}

void TCardDlg::RewindCards() {
  currentRow_ = firstPrintRow_;
  ShowCurrent();
}

// Moves up to |n| counted rows, never before firstPrintRow_ or past the last row, and returns the
// signed count actually moved. Example: current row 4, n = 3, rows 5 and 7 counted and RowCount 8
// ends at row 7 and returns 2.
int TCardDlg::StepCards(int n) {
  if (n == 0 || !grid_) return 0;
  const int dir = n > 0 ? 1 : -1;
  const int want = n > 0 ? n : -n;
  int counted = 0;
  for (int r = currentRow_ + dir; counted < want; r += dir) {
    if (r < firstPrintRow_ || r >= grid_->RowCount()) break;
    if (Counts(grid_, CheckBox1->Checked(), r)) {
      currentRow_ = r;
      ++counted;
    }
  }
  // The card is redrawn only when the row changed.
  if (counted) ShowCurrent();
  return dir * counted;
}
