// The card window's fields: built from the list's column descriptors, filled from the current
// record, written back into the descriptors and the layout lines, free frames with text macros,
// and the candidates popup.
#include <algorithm>

#include "foundation/CapInfo.h"
#include "foundation/CellFormat.h"
#include "foundation/LogForm.h"
#include "foundation/StringsList.h"
#include "platform/SysUtils.h"
#include "views/CardUnit.h"

namespace {

// The descriptor a list column carries as its heading object, or null without a grid or for a
// column out of range.
CCapInfo* InfoOf(TStringGridEx* grid, int col) {
  return grid && col >= 0 && col < grid->ColCount() ? static_cast<CCapInfo*>(grid->Objects(col, 0)) : nullptr;
}

template <class F>
void Quietly(TCvCardBox* box, F f) {
  // The box's change handler is taken off while f runs and restored after, so filling or placing
  // fields does not reach it.
  TNotifyEvent saved = box->GetOnChange();
  box->SetOnChange(nullptr);
  f();
  box->SetOnChange(saved);
}

template <class T>
void Update(T& field, const T& value, int& count) {
  // Only a real change is assigned and counted, so StoreLayout's total says how many values
  // differ.
  if (field == value) return;
  field = value;
  ++count;
}

}  // namespace

AnsiString TCardDlg::LfToCrLf(const AnsiString& text) { return TCandForm::LfToCrLf(text); }

AnsiString TCardDlg::CrLfToLf(const AnsiString& text) { return TCandForm::CrLfToLf(text); }

void TCardDlg::SetupFields() {
  Quietly(cardBox_, [&] {
    // One card field per list column: existing fields are reused by index, missing ones added;
    // laidOut_ restarts with no noted place.
    const int count = grid_ ? grid_->ColCount() : 0;
    laidOut_.assign(count, std::nullopt);
    TCvCardColumns* fields = cardBox_->Columns();
    // The clearance is reset so the fields placed now avoid only each other.
    cardBox_->ResetClearance();
    for (int c = 0; c < count; ++c) {
      TCvCardColumn* field = c < fields->Count() ? fields->Items(c) : fields->Add();
      CCapInfo* info = InfoOf(grid_, c);
      // A field memo's Tag is its list column; free frames are told apart elsewhere by a negative
      // Tag.
      if (field->Memo()) field->Memo()->Tag = c;
      if (info) ApplyCapInfoToField(field, info);
      if (TPoint at; info && StoredPlace(field, info, at)) {
        // Snapping is off while a stored place is applied, so the field stands exactly where it
        // was saved; a field without one flows after those placed so far.
        cardBox_->SnapToGrid = false;
        field->SetPosition(at.x, at.y);
        cardBox_->SnapToGrid = true;
      } else {
        cardBox_->FlowItem(field);
      }
      // Each field joins the clearance once placed and its place is noted, so Arranged can later
      // tell whether it moved.
      cardBox_->KeepClear(field);
      NoteLaidOut(c, field);
    }
  });
}

namespace {

// The memo size a descriptor asks for: its card size, or without one the list's width and 20
// pixels.
std::pair<int, int> WantedMemoSize(const CCapInfo* info) {
  // Example: CardWidth -1 and Width 80 give 80 by 20; CardWidth 120 with CardHeight -1 gives 120
  // by 20.
  if (info->CardWidth >= 0) return {info->CardWidth, info->CardHeight >= 0 ? info->CardHeight : 20};
  return {info->Width, 20};
}

int OnCard(int v) { return std::clamp(v, 0, kCardExtent); }

}  // namespace

TPoint KeepOnCard(int left, int top, int offset, int width, int height) {
  // x is clamped so the value box, offset right of the field's left, lies on the card, computed in
  // 64 bits so left plus offset cannot overflow. With a card extent E, left E, offset 40 and width
  // 100 give a box at E − 100 and a field left of E − 140; top is clamped alike without offset.
  const int64_t x = std::clamp<int64_t>(int64_t{left} + offset, 0, kCardExtent - OnCard(width)) - offset;
  return {static_cast<int>(x), std::clamp(top, 0, kCardExtent - OnCard(height))};
}

bool TCardDlg::StoredPlace(const TCvCardColumn* field, const CCapInfo* info, TPoint& at) {
  const bool placed = info->CardTop >= 0;
  // The value's box: the memo, right of its heading, or the grid control in their place.
  const TControl* box = field->GetGridControl();
  // A memo's offset is its heading's width plus the gap, taking the stored field left to the
  // memo's left.
  int offset = 0;
  if (!box) {
    box = field->Memo();
    offset = field->Label()->Width() + field->Gap();
  }
  if (placed) at = KeepOnCard(info->CardLeft, info->CardTop, offset, box->Width(), box->Height());
  const auto [width, height] = WantedMemoSize(info);
  // A grid control counts as sized; a memo is sized when it has the wanted size, which it lacks
  // where OnCard clamped it.
  const bool sized = field->GetGridControl() || (width == box->Width() && height == box->Height());
  // Without notePlaces_ nothing is logged; otherwise a log line reports a stored place or size
  // changed to stay on the card, with the values asked for and those used.
  if (!notePlaces_) return placed;
  if (placed && (!sized || at.x != info->CardLeft || at.y != info->CardTop))
    WriteLog(SJ("カード項目「%s」の位置と大きさ (左 %d, 上 %d, 幅 %d, 高さ %d) がカードの範囲 (0〜%d) を越えるので、"
                "(左 %d, 上 %d, 幅 %d, 高さ %d) にしました。")
                 .c_str(),
             info->Caption.c_str(), info->CardLeft, info->CardTop, width, height, kCardExtent, at.x, at.y,
             box->Width(), box->Height());
  else if (!sized)
    WriteLog(SJ("カード項目「%s」の大きさ (幅 %d, 高さ %d) がカードの範囲 (0〜%d) を越えるので、(幅 %d, 高さ %d) に"
                "しました。")
                 .c_str(),
             info->Caption.c_str(), width, height, kCardExtent, box->Width(), box->Height());
  return placed;
}

// A listing of several tables shows columns of the others too; the record written is the
// folder's own table's, so only its editable columns can be saved.
bool TCardDlg::CanSave(const CCapInfo* info) const {
  return info && info->Editable && (!folder_ || GetTablePart(info->Name) == folder_->GetEditTableName());
}

TCardDlg::FieldPlace TCardDlg::PlaceOf(const TCvCardColumn* field) {
  const TCvCardMemo* memo = field->Memo();
  const TCvCardLabel* heading = field->Label();
  // A field's place is its left, top, memo size and heading width, zeros for a missing memo or
  // heading; any of them changing counts as arranging.
  return {field->Left(), field->Top(), memo ? memo->Width() : 0, memo ? memo->Height() : 0,
          heading ? heading->Width() : 0};
}

void TCardDlg::NoteLaidOut(int i, const TCvCardColumn* field) {
  if (i < 0) return;
  // The list grows to take the index; a negative index is ignored.
  if (i >= static_cast<int>(laidOut_.size())) laidOut_.resize(i + 1);
  laidOut_[i] = PlaceOf(field);
}

bool TCardDlg::Arranged() const {
  const TCvCardColumns* fields = cardBox_->Columns();
  const int n = std::min(static_cast<int>(laidOut_.size()), fields->Count());
  for (int i = 0; i < n; ++i)
    if (laidOut_[i] && !(*laidOut_[i] == PlaceOf(fields->Items(i)))) return true;
  return false;
}

void TCardDlg::ApplyCapInfoToField(TCvCardColumn* column, CCapInfo* info) {
  TCvCardMemo* memo = column->Memo();
  if (!memo || !info) return;
  // The heading takes the memo's font only when the descriptor's font text could be read.
  if (FontFromText(memo->Font(), info->CardFont)) column->Label()->Font()->Assign(*memo->Font());
  column->Label()->SetVisible(info->CardLabel);
  column->SetAutoSize(false);
  column->SetCaption(ShownCaption(info));
  // A field can be edited only when the dialog is not read-only and its column can be saved.
  column->SetCanEdit(!ReadOnly && CanSave(info));
  // Alignment 0 is left, 1 centred, any other value right.
  column->SetAlignment(info->Alignment == 0 ? taLeftJustify : info->Alignment == 1 ? taCenter : taRightJustify);
  column->SetNewLine(info->CardNewLine);
  column->SetWordWrap(info->CardWordWrap);
  const auto [width, height] = WantedMemoSize(info);
  // The wanted size is clamped to the card here; StoredPlace compares against it to see whether
  // clamping changed it.
  memo->SetMemoWidth(OnCard(width));
  memo->SetMemoHeight(OnCard(height));
  memo->SetBorderStyle(info->Flags & CI_CARD_BORDER ? bsSingle : bsNone);
  // Only the two kind values set a display mode; any other kind leaves the memo's mode as it is.
  if ((info->Flags & CI_CARD_KIND) == 0x100)
    memo->SetDisplayMode(1);
  else if ((info->Flags & CI_CARD_KIND) == 0x200)
    memo->SetDisplayMode(2);
  memo->SetColor(info->CardColor);
}

bool TCardDlg::ShowCurrent() {
  Quietly(cardBox_, [&] {
    TCvCardColumns* fields = cardBox_->Columns();
    // shownIndex_ and shownTexts_ record the record shown and each memo's text as displayed.
    const int index = RecordIndexOfRow(currentRow_);
    shownIndex_ = index;
    shownTexts_.assign(fields->Count(), AnsiString());
    // Without a record every field is emptied, saving is off and free frames show their macro
    // sources.
    if (index < 0) {
      for (int i = fields->Count() - 1; i >= 0; --i) fields->Items(i)->SetText(AnsiString());
      OpeSave->SetEnabled(false);
      ShowTemplates();
      return;
    }
    const TStrings* record = rows_->Row(index);
    for (int i = 0; i < fields->Count(); ++i) {
      CCapInfo* info = InfoOf(grid_, i);
      AnsiString text;
      // A field whose descriptor has no place in the record, or one past its texts, is shown
      // empty; record values are formatted and given CR LF breaks for the memo.
      if (info && info->Position >= 0 && info->Position < record->Count())
        text = LfToCrLf(FormatCellValue(info, (*record)[info->Position]));
      fields->Items(i)->SetText(text);
      if (TCvCardMemo* memo = fields->Items(i)->Memo()) shownTexts_[i] = memo->Text();
    }
    // Nothing is edited yet after loading, so saving is off.
    OpeSave->SetEnabled(false);
    // The list grid scrolls so the current row is in view, never above its fixed rows.
    if (currentRow_ < grid_->TopRow())
      grid_->SetTopRow(currentRow_);
    else if (currentRow_ >= grid_->TopRow() + grid_->VisibleRowCount())
      grid_->SetTopRow(std::max(grid_->FixedRows(), currentRow_ - grid_->VisibleRowCount() + 1));
    // Macros are expanded last, once the record they read from is the current one.
    ExpandTemplates();
  });
  return true;
}

int TCardDlg::SyncWindowLine() {
  if (!layout_) return 0;
  // A window never stored and still at its design size needs no line: it opens so anyway.
  if (layout_->Count() == 0 && Width() == kCardDesignWidth && Height() == kCardDesignHeight) {
    // Free frames, memos with a negative Tag, need the window line all the same.
    bool frames = false;
    for (int i = 0; i < cardBox_->ControlCount() && !frames; ++i)
      if (auto* memo = dynamic_cast<TCvCardMemo*>(cardBox_->Controls(i))) frames = memo->Tag < 0;
    if (!frames) return 0;
  }
  if (layout_->Count() == 0) layout_->Add(AnsiString());
  TControl* c = LayoutLineToControl((*layout_)[0]);
  int changed = 0;
  if (!c || c->Width() != Width() || c->Height() != Height()) {
    layout_->SetString(0, ControlToLayoutLine(this));
    changed = 1;
  }
  delete c;
  return changed;
}

int TCardDlg::StoreLayout() {
  // Frames show their macro sources first, so the layout lines store the sources and not the
  // expanded text.
  ShowTemplates();
  int count = SyncWindowLine();
  TCvCardColumns* fields = cardBox_->Columns();
  const int n = grid_ ? std::min(grid_->ColCount(), fields->Count()) : 0;
  // Arranged is asked once, before any descriptor is written.
  const bool arranged = Arranged();
  for (int i = 0; i < n; ++i) {
    CCapInfo* info = InfoOf(grid_, i);
    TCvCardColumn* field = fields->Items(i);
    TCvCardMemo* memo = field->Memo();
    if (!info || !memo) continue;
    // Until the user arranges the card, a field keeps what its descriptor says: the flow, or its
    // stored place (it may stand lower, clear of a field it would cover). Once anything moved,
    // the flow would put the fields after it elsewhere than where the user left them.
    if (arranged) {
      Update(info->CardLeft, field->Left(), count);
      Update(info->CardTop, field->Top(), count);
    }
    // Likewise its size, as the descriptor gives it (kept on the card).
    const auto [width, height] = WantedMemoSize(info);
    // A size clamped onto the card is written back even when nothing was arranged, so the
    // descriptor matches what the card shows.
    if (arranged || memo->Width() != OnCard(width) || memo->Height() != OnCard(height)) {
      Update(info->CardWidth, memo->Width(), count);
      Update(info->CardHeight, memo->Height(), count);
    }
    Update(info->CardFont, FontToText(memo->Font(), Font()), count);
    Update(info->CardLabel, field->Label()->Visible(), count);
    Update(info->CardColor, memo->Color(), count);
    // Alignment and flag values are mapped back the inverse way of ApplyCapInfoToField, so an
    // unchanged field counts no change.
    const int align = memo->Alignment() == taCenter ? 1 : memo->Alignment() == taRightJustify ? 2 : 0;
    Update(info->Alignment, align, count);
    // The kind and border bits are rebuilt from the memo; other flag bits stay.
    unsigned flags = info->Flags & ~(CI_CARD_KIND | CI_CARD_BORDER);
    if (memo->GetDisplayMode() == 1) flags |= 0x100;
    if (memo->GetDisplayMode() == 2) flags |= 0x200;
    if (memo->BorderStyle() == bsSingle) flags |= CI_CARD_BORDER;
    Update(info->Flags, flags, count);
  }
  if (layout_) {
    // Free frames take the lines from firstFrameLine_ on, in the box's control order; a line is
    // replaced only when it differs, and lines left past the last frame are deleted, each counted
    // as a change.
    int k = firstFrameLine_;
    for (int i = 0; i < cardBox_->ControlCount(); ++i) {
      auto* memo = dynamic_cast<TCvCardMemo*>(cardBox_->Controls(i));
      if (!memo || memo->Tag >= 0) continue;
      while (layout_->Count() <= k) layout_->Add(AnsiString());
      const AnsiString line = ControlToLayoutLine(memo);
      if ((*layout_)[k] != line) {
        layout_->SetString(k, line);
        ++count;
      }
      ++k;
    }
    for (int i = layout_->Count() - 1; i >= k; --i) {
      layout_->Delete(i);
      ++count;
    }
  }
  return count;
}

// ---- Text macros of free frames ----

void TCardDlg::CollectTemplates() {
  templates_.Clear();
  // Every free frame gets the template handlers, but only frames whose text holds a macro are
  // kept, with the source text and the memo as object.
  for (int i = cardBox_->ControlCount() - 1; i >= 0; --i) {
    auto* memo = dynamic_cast<TCvCardMemo*>(cardBox_->Controls(i));
    if (!memo || memo->Tag >= 0) continue;
    memo->OnEnter = [this](TObject* s) { TemplateEnter(s); };
    memo->OnExit = [this](TObject* s) { TemplateExit(s); };
    memo->OnContextPopup = [this](TObject* s, TPoint p, bool& h) { FormContextPopup(s, p, h); };
    if (macro_->CountMacros(memo->Text()) > 0) templates_.AddObject(memo->Text(), memo);
  }
}

namespace {

bool IsChildOf(TWinControl* box, const void* control) {
  // Templates may name frames no longer in the box, so each is looked up among its controls before
  // it is cast and used.
  for (int i = 0; i < box->ControlCount(); ++i)
    if (box->Controls(i) == control) return true;
  return false;
}

}  // namespace

void TCardDlg::ShowTemplates() {
  for (int i = templates_.Count() - 1; i >= 0; --i)
    if (IsChildOf(cardBox_, templates_.Objects(i)))
      static_cast<TCvCardMemo*>(templates_.Objects(i))->SetMemoText(templates_[i]);
}

void TCardDlg::DropTemplates() {
  ShowTemplates();
  templates_.Clear();
}

void TCardDlg::ExpandTemplates() {
  for (int i = templates_.Count() - 1; i >= 0; --i) {
    if (!IsChildOf(cardBox_, templates_.Objects(i))) continue;
    auto* memo = static_cast<TCvCardMemo*>(templates_.Objects(i));
    // A focused frame keeps its source so the user edits the macros, not their result.
    if (memo->Focused()) continue;
    AnsiString text = templates_[i];
    macro_->Expand(text);
    memo->SetMemoText(text);
  }
}

void TCardDlg::TemplateEnter(TObject* sender) {
  const int i = templates_.IndexOfObject(sender);
  // Entering a template frame shows its source for editing.
  if (i >= 0) static_cast<TCvCardMemo*>(sender)->SetMemoText(templates_[i]);
}

void TCardDlg::TemplateExit(TObject* sender) {
  auto* memo = dynamic_cast<TCvCardMemo*>(static_cast<TObject*>(sender));
  if (!memo || memo->Tag >= 0) return;
  const AnsiString source = memo->Text();
  AnsiString text = source;
  const int i = templates_.IndexOfObject(memo);
  // On leaving, the text is expanded: when it holds macros the source is stored, a new frame
  // added, and the result shown; a frame no longer holding macros is dropped from the templates.
  if (macro_->Expand(text) > 0) {
    if (i >= 0)
      templates_.SetString(i, source);
    else
      templates_.AddObject(source, memo);
    memo->SetMemoText(text);
  } else if (i >= 0) {
    templates_.Delete(i);
  }
}

// A macro names a column by its item name, its field part or its heading; anything it cannot
// read stays the name itself.
AnsiString TCardDlg::GetMacroValue(const AnsiString& name) {
  if (!columns_) return name;
  int i;
  // A name with a table part is matched whole, otherwise by its field part and then by heading;
  // without a match, a record or a place in it the name itself comes back, else the value
  // formatted as a cell shows it.
  if (!GetTablePart(name).empty()) {
    i = columns_->IndexOfName(name);
  } else {
    i = columns_->IndexOfFieldName(GetFieldPart(name));
    if (i < 0) i = columns_->IndexOfCaption(name);
  }
  if (i < 0) return name;
  const CCapInfo* info = columns_->GetItem(i);
  const TStrings* record = CurrentRecord();
  if (!record || info->Position < 0 || info->Position >= record->Count()) return name;
  return FormatCellValue(info, (*record)[info->Position]);
}

// ---- Field memo events ----

TCvCardMemo* TCardDlg::EditableFieldMemo(TObject* control) const {
  auto* memo = dynamic_cast<TCvCardMemo*>(control);
  // Only a field memo whose Tag is a list column qualifies; free frames and other controls give
  // null.
  if (!grid_ || !memo || memo->Tag < 0 || memo->Tag >= grid_->ColCount()) return nullptr;
  return memo;
}

void TCardDlg::FieldEnter(TObject* sender) {
  editMemo_ = EditableFieldMemo(sender);
  if (!editMemo_) return;
  const CCapInfo* info = InfoOf(grid_, static_cast<int>(editMemo_->Tag));
  // Thousands separators are taken out for editing; quiet_ keeps FieldChange from treating this as
  // typing.
  if (info && (info->Flags & CI_THOUSANDS)) {
    quiet_ = true;
    editMemo_->SetText(RemoveThousandsSeparators(info, editMemo_->Text()));
    quiet_ = false;
  }
  editText_ = editMemo_->Text();
  // The popup is closed and bound to this memo as its target, with the list grid for column
  // lookup; the memo is no TKelmGrid, so choices go to OnCandidateChosen rather than into cells.
  if (CandForm) {
    CloseCandidates();
    CandForm->SetSource(folder_, grid_, editMemo_, columns_);
  }
}

void TCardDlg::FieldExit(TObject*) {
  CloseCandidates();
  if (editMemo_) {
    const CCapInfo* info = InfoOf(grid_, static_cast<int>(editMemo_->Tag));
    if (info && (info->Flags & CI_THOUSANDS)) {
      // The value is formatted again on leaving and Modified put back, so reformatting alone does
      // not mark the field changed.
      const bool modified = editMemo_->Modified();
      quiet_ = true;
      editMemo_->SetText(FormatCellValue(info, RemoveThousandsSeparators(info, editMemo_->Text())));
      quiet_ = false;
      editMemo_->SetModified(modified);
    }
  }
  editMemo_ = nullptr;
}

void TCardDlg::FieldChange(TObject* sender) {
  if (quiet_) return;
  // Any change not made quietly enables saving; only a user modification of the entered memo
  // updates the candidates.
  OpeSave->SetEnabled(true);
  if (!editMemo_ || sender != editMemo_ || !editMemo_->Modified()) return;
  editText_ = editMemo_->Text();
  const CCapInfo* info = InfoOf(grid_, static_cast<int>(editMemo_->Tag));
  // The popup's column is Tag + 1 because PrepareColumn reads the list grid at column − 1.
  if (info && info->Editable && CandForm)
    CandForm->ShowCandidates(static_cast<int>(editMemo_->Tag) + 1, currentRow_, editText_);
}

void TCardDlg::FieldKeyDown(TObject* sender, uint16_t& key, TShiftState shift) {
  if (!editMemo_ || sender != editMemo_ || !CandForm) return;
  const bool modifiers = shift & (ssShift | ssCtrl | ssAlt);
  // Keys with a modifier are left to the memo.
  if (modifiers) return;
  if (!CandForm->Visible()) {
    // While the popup is hidden, four key codes leave it hidden; any other plain key opens it for
    // the memo's current text.
    if (key == 27 || key == 37 || key == 39 || key == 229) return;
    editText_ = editMemo_->Text();
    const CCapInfo* info = InfoOf(grid_, static_cast<int>(editMemo_->Tag));
    if (info && info->Editable) CandForm->ShowCandidates(static_cast<int>(editMemo_->Tag) + 1, currentRow_, editText_);
    return;
  }
  // While it is shown, one key closes it and two others move the focus into the candidate grid and
  // are consumed.
  if (key == 27) {
    CandForm->CloseCandidates();
  } else if (key == 9 || key == 40) {
    CandForm->CandGrid->SetFocus();
    key = 0;
  }
}

void TCardDlg::FieldMouseDown(TObject* sender, TMouseButton, TShiftState shift, int, int) {
  if (!(shift & ssDouble) || !CandForm || CandForm->Visible()) return;
  // A double click with the popup hidden passes a key code FieldKeyDown does not skip, without
  // modifiers, so the popup opens for the field's text.
  uint16_t key = 38;
  FieldKeyDown(sender, key, 0);
}

void TCardDlg::CandidateChosen(TObject*, CCapInfoList* items, TStrings* values) {
  if (!items || !values || !grid_) return;
  TCvCardColumns* fields = cardBox_->Columns();
  // Each candidate column is written into every field whose descriptor shares its Position or
  // Name; going from the last candidate to the first, the earlier one wins where two match a
  // field. Texts get CR LF breaks for the memo.
  for (int i = std::min(items->Count(), values->Count()) - 1; i >= 0; --i) {
    const CCapInfo* item = items->GetItem(i);
    for (int j = grid_->ColCount() - 1; j >= 0; --j) {
      const CCapInfo* info = InfoOf(grid_, j);
      if (!info || j >= fields->Count() || !fields->Items(j)->Memo()) continue;
      if (item->Position == info->Position || item->Name == info->Name)
        fields->Items(j)->Memo()->SetMemoText(LfToCrLf((*values)[i]));
    }
  }
}
