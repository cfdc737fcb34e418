/*
 * Print preview for a TKelmGridPr in GridPr, which must be set before the window is shown: the
 * tool bars are built in code, the printer object renders a page into bitmap_, and the page's
 * margins can be dragged as dotted guide lines. Scale, orientation, card settings, printer setup
 * and margin drags each write into GridPr and call RefreshPreview. That renders again and returns
 * to page 1. FormShow sets updating_ while it loads the controls, so their change events write
 * nothing back. GetPrintSettings and SetPrintSettings carry the ten settings as comma text.
 */
#include "views/PreviewUnit.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/LogForm.h"

namespace {

// The scale choices in percent; the combo box's item index is the index into this table.
constexpr int kScales[] = {30, 40, 50, 60, 70, 80, 90, 100, 125, 150, 175, 200};
constexpr int kScaleCount = sizeof(kScales) / sizeof(kScales[0]);

// Defaults of the print settings text's positions.
constexpr int kSettingDefaults[10] = {10, 10, 10, 10, 0, 100, 1, 1, 0, 1};

template <class T>
T* Put(TForm* form, TWinControl* parent) {
  // The form owns and frees every control made here; the parent only places it.
  auto* c = new T(form);
  c->SetParent(parent);
  return c;
}

// A panel of the tool bars: its caption at the left, its controls to the right.
TPanel* ToolPanel(TForm* form, TWinControl* parent, const AnsiString& caption, int left, int width) {
  // Panels sit at the top of their bar at a fixed height of 30; the caller gives the left edge and
  // width.
  auto* p = Put<TPanel>(form, parent);
  p->SetCaption(caption);
  p->SetAlignment(taLeftJustify);
  p->SetBounds(left, 3, width, 30);
  return p;
}

// A number with its up-down, as the card settings show them: typed, or stepped by the arrows.
TUpDown* CardSetting(TForm* form, TPanel* panel, TEdit*& edit, int min, int max) {
  // Edit and up-down sit at the panel's right edge; the associated up-down writes its position
  // into the edit.
  edit = Put<TEdit>(form, panel);
  edit->SetBounds(panel->Width() - 60, 3, 36, 24);
  auto* ud = Put<TUpDown>(form, panel);
  ud->SetMin(min);
  ud->SetMax(max);
  ud->SetBounds(panel->Width() - 23, 3, 20, 24);
  ud->SetAssociate(edit);
  return ud;
}

// The page: over what the printer drew otherwise than it was meant (a card's bar code that
// cannot print), the tool tip says why.
class TPagePaintBox : public TPaintBox {
 public:
  TPagePaintBox(TComponent* owner, const TPreviewForm* form) : TPaintBox(owner), form_(form) {}
  // The bitmap is painted kBorder pixels in from the box's corner, so the point is shifted back
  // into page coordinates first.
  AnsiString HintAt(int x, int y) override {
    if (!form_->GridPr || !form_->PageBitmap()) return TPaintBox::HintAt(x, y);
    return form_->GridPr->PreviewHint(x - TPreviewForm::kBorder, y - TPreviewForm::kBorder);
  }

 private:
  const TPreviewForm* form_;
};

}  // namespace

TPreviewForm::TPreviewForm(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("印刷プレビュー"));
  SetPosition(poScreenCenter);
  // Goes through this form's SetBounds override, which keeps the minimum size.
  SetBounds(0, 0, 860, 700);

  Panel1 = Put<TPanel>(this, this);
  Panel1->SetAlign(alTop);
  Panel1->SetHeight(36);
  PrintBtn = Put<TButton>(this, Panel1);
  PrintBtn->SetCaption(SJ("印刷"));
  PrintBtn->SetBounds(6, 5, 64, 26);
  PrintSetup = Put<TButton>(this, Panel1);
  PrintSetup->SetCaption(SJ("設定"));
  PrintSetup->SetBounds(74, 5, 64, 26);
  CloseBtn = Put<TButton>(this, Panel1);
  CloseBtn->SetCaption(SJ("閉じる"));
  // Cancel lets Esc press the close button.
  CloseBtn->Cancel = true;
  CloseBtn->SetBounds(142, 5, 64, 26);

  Panel2 = ToolPanel(this, Panel1, SJ(" 用紙向き"), 214, 136);
  PortraitBtn = Put<TSpeedButton>(this, Panel2);
  PortraitBtn->SetCaption(SJ("縦"));
  // Group 1 makes the two orientation buttons exclusive; portrait starts down.
  PortraitBtn->GroupIndex = 1;
  PortraitBtn->SetBounds(70, 3, 30, 24);
  LandscapeBtn = Put<TSpeedButton>(this, Panel2);
  LandscapeBtn->SetCaption(SJ("横"));
  LandscapeBtn->GroupIndex = 1;
  LandscapeBtn->SetBounds(102, 3, 30, 24);
  PortraitBtn->SetDown(true);

  Panel3 = ToolPanel(this, Panel1, SJ(" ページ"), 354, 190);
  PagenumEdit = Put<TEdit>(this, Panel3);
  // Read-only because the text is built by code as page/total.
  PagenumEdit->ReadOnly = true;
  PagenumEdit->SetBounds(54, 3, 88, 24);
  PagenumUD = Put<TUpDown>(this, Panel3);
  PagenumUD->SetOrientation(udHorizontal);
  PagenumUD->SetMin(1);
  PagenumUD->SetBounds(146, 3, 40, 24);
  PagenumUD->SetAssociate(PagenumEdit);

  Panel4 = ToolPanel(this, Panel1, SJ(" 拡大/縮小"), 548, 176);
  ScaleBox = Put<TComboBox>(this, Panel4);
  ScaleBox->Style = csDropDownList;
  ScaleBox->DropDownCount = kScaleCount;
  ScaleBox->SetBounds(84, 3, 86, 24);
  for (int s : kScales) ScaleBox->Items()->Add(Format("%d%%", s));
  // Starts at 100%, found in the table rather than by a fixed index.
  ScaleBox->SetItemIndex(static_cast<int>(std::find(kScales, kScales + kScaleCount, 100) - kScales));

  Panel1B = Put<TPanel>(this, this);
  Panel1B->SetAlign(alTop);
  Panel1B->SetHeight(36);
  // The card bar sits below the first bar; SetCardPanelVisible hides it.
  Panel1B->SetTop(36);
  SplitXPanel = ToolPanel(this, Panel1B, SJ("縦分割"), 6, 120);
  SplitXUD = CardSetting(this, SplitXPanel, SplitXEdit, 1, 99);
  SplitYPanel = ToolPanel(this, Panel1B, SJ("横分割"), 130, 120);
  SplitYUD = CardSetting(this, SplitYPanel, SplitYEdit, 1, 99);
  SkipPanel = ToolPanel(this, Panel1B, SJ("スキップ"), 254, 120);
  SkipUD = CardSetting(this, SkipPanel, SkipEdit, 0, 99);
  RepeatPanel = ToolPanel(this, Panel1B, SJ("繰り返し"), 378, 120);
  RepeatUD = CardSetting(this, RepeatPanel, RepeatEdit, 1, 99);

  ScrollBox1 = Put<TScrollBox>(this, this);
  ScrollBox1->SetAlign(alClient);
  ScrollBox1->SetColor(clGray);
  ScrollBox1->HorzScrollBar()->SetTracking(true);
  ScrollBox1->VertScrollBar()->SetTracking(true);
  PaintBox1 = new TPagePaintBox(this, this);
  PaintBox1->SetParent(ScrollBox1);
  PaintBox1->SetParentColor(true);

  PrintDialog = new TPrintDialog(this);
  PrinterSetupDialog = new TPrinterSetupDialog(this);

  OnShow = [this](TObject*) { FormShow(); };
  PaintBox1->OnPaint = [this](TObject*) { PaintBox1Paint(); };
  PaintBox1->OnMouseDown = [this](TObject*, TMouseButton b, TShiftState, int x, int y) { PaintBox1MouseDown(b, x, y); };
  PaintBox1->OnMouseMove = [this](TObject*, TShiftState, int x, int y) { PaintBox1MouseMove(x, y); };
  PaintBox1->OnMouseUp = [this](TObject*, TMouseButton, TShiftState, int x, int y) { PaintBox1MouseUp(x, y); };
  // The same handler is on the scroll box and the page, so the wheel scrolls wherever the pointer
  // rests.
  auto wheel = [this](TObject*, TShiftState, int delta, TPoint, bool& handled) { MouseWheel(delta, handled); };
  ScrollBox1->OnMouseWheel = wheel;
  PaintBox1->OnMouseWheel = wheel;
  PagenumEdit->OnChange = [this](TObject*) { PagenumEditChange(); };
  PagenumUD->OnChangingEx = [this](TObject*, bool& allow, int value, TUpDownDirection direction) {
    // Steps outside 1..page count are refused, and the printer object itself moves one page for
    // each accepted step; its position then reaches the edit, whose change handler appends the
    // total.
    allow = GridPr && value >= 1 && value <= GridPr->GetPageCount();
    if (!allow) return;
    if (direction == updUp)
      GridPr->PreviewNextPage();
    else
      GridPr->PreviewPriorPage();
    PaintBox1->Invalidate();
  };
  PortraitBtn->OnClick = [this](TObject*) { OrientationClick(); };
  LandscapeBtn->OnClick = [this](TObject*) { OrientationClick(); };
  ScaleBox->OnChange = [this](TObject*) {
    // ItemIndex -1 means no choice and would index before the table.
    if (updating_ || !GridPr || ScaleBox->ItemIndex() < 0) return;
    GridPr->Scale = kScales[ScaleBox->ItemIndex()];
    RefreshPreview();
  };
  // The card settings: each up-down allows its range and stores the value in the printer.
  auto cardSetting = [this](TUpDown* ud, int min, int TKelmGridPr::*field) {
    ud->OnChangingEx = [this, min, field](TObject*, bool& allow, int value, TUpDownDirection) {
      // The range matches the one CardSetting gave the up-down; refused values leave the printer
      // unchanged.
      allow = value >= min && value <= 99;
      if (!allow || updating_ || !GridPr) return;
      GridPr->*field = value;
      RefreshPreview();
    };
  };
  cardSetting(SplitXUD, 1, &TKelmGridPr::SplitX);
  cardSetting(SplitYUD, 1, &TKelmGridPr::SplitY);
  cardSetting(SkipUD, 0, &TKelmGridPr::SkipNum);
  cardSetting(RepeatUD, 1, &TKelmGridPr::RepeatNum);
  PrintBtn->OnClick = [this](TObject*) { PrintBtnClick(); };
  PrintSetup->OnClick = [this](TObject*) {
    PrinterSetupDialog->Printer = SystemPrinter();
    // Only an accepted setup renders again; RefreshPreview also takes up an orientation changed in
    // the dialog.
    if (PrinterSetupDialog->Execute()) RefreshPreview();
  };
  CloseBtn->OnClick = [this](TObject*) { Close(); };
}

TPreviewForm::~TPreviewForm() {
  // A window closed mid-drag would otherwise leave the screen's sizing cursor on.
  if (drag_ >= 0) Screen->SetCursor(crDefault);
}

void TPreviewForm::SetBounds(int left, int top, int width, int height) {
  // Example: a request of 600 by 200 becomes 730 by 256.
  TForm::SetBounds(left, top, std::max(width, 730), std::max(height, 256));
}

void TPreviewForm::SetCardPanelVisible(bool visible) { Panel1B->SetVisible(visible); }

// ---- Print settings text ----

AnsiString TPreviewForm::GetPrintSettings() const {
  // Order: left, top, right and bottom margin, orientation, scale, split X, split Y, skip, repeat,
  // which is the order SetPrintSettings reads.
  if (!GridPr) return AnsiString();
  const TKelmGridPr& p = *GridPr;
  const int values[10] = {p.LeftMargin, p.TopMargin, p.RightMargin, p.BottomMargin, p.Orientation,
                          p.Scale,      p.SplitX,    p.SplitY,      p.SkipNum,      p.RepeatNum};
  TStringList list;
  for (int v : values) list.Add(IntToStr(v));
  return list.CommaText();
}

void TPreviewForm::SetPrintSettings(const AnsiString& text) {
  if (!GridPr || text.empty()) return;
  TKelmGridPr& p = *GridPr;
  int* fields[10] = {&p.LeftMargin, &p.TopMargin, &p.RightMargin, &p.BottomMargin, &p.Orientation,
                     &p.Scale,      &p.SplitX,    &p.SplitY,      &p.SkipNum,      &p.RepeatNum};
  TStringList list;
  list.SetCommaText(text);
  // Fewer than ten values leave the remaining fields untouched, and extra values are ignored. A
  // value that is no number takes the kSettingDefaults entry at the same position.
  for (int i = 0; i < std::min(10, list.Count()); ++i) *fields[i] = StrToIntDef(list[i], kSettingDefaults[i]);
  // Margins read from the text are brought back onto the page.
  p.HoldMarginsToPage();
}

// ---- Showing and paging ----

void TPreviewForm::FormShow() {
  // Does nothing without a printer object.
  if (!GridPr) return;
  updating_ = true;
  // Until the new bitmap exists, painting and mouse handling find no bitmap and do nothing.
  bitmap_.reset();
  hover_ = drag_ = -1;
  const int* scale = std::find(kScales, kScales + kScaleCount, GridPr->Scale);
  if (scale != kScales + kScaleCount) ScaleBox->SetItemIndex(static_cast<int>(scale - kScales));
  // A scale not in the table keeps the box's current choice and is replaced by it; e.g. 110
  // becomes 100 the first time.
  if (ScaleBox->ItemIndex() >= 0) GridPr->Scale = kScales[ScaleBox->ItemIndex()];
  struct {
    TUpDown* ud;
    int value;
  } const cards[] = {
      {SplitXUD, GridPr->SplitX}, {SplitYUD, GridPr->SplitY}, {SkipUD, GridPr->SkipNum}, {RepeatUD, GridPr->RepeatNum}};
  for (const auto& c : cards) {
    c.ud->SetBounds(c.ud->Left(), 3, 20, 24);
    c.ud->SetPosition(c.value);
  }
  const bool landscape = GridPr->Orientation == 1;
  (landscape ? LandscapeBtn : PortraitBtn)->SetDown(true);
  // The system printer takes GridPr's orientation before the first render.
  SystemPrinter()->SetOrientation(landscape ? poLandscape : poPortrait);
  bitmap_ = std::make_unique<TBitmap>();
  RefreshPreview();
  updating_ = false;
}

void TPreviewForm::RefreshPreview() {
  if (!GridPr || !bitmap_) return;
  GridPr->HoldMarginsToPage();  // a turn of the paper may have put them past its edge
  // Rendering starts again from the first page.
  GridPr->BeginPreview(bitmap_.get());
  // At least 1, so an empty list still gives the up-down a valid range.
  PagenumUD->SetMax(std::max(1, GridPr->GetPageCount()));
  PagenumUD->SetPosition(1);
  PagenumEdit->SetText("1");
  PagenumEditChange();  // the edit may have shown "1" already, and then heard of no change
  // The printer's orientation may have been changed by the set-up dialog: the buttons and the
  // printer object's value follow it, so that the settings text keeps what is printed.
  const bool portrait = SystemPrinter()->Orientation() == poPortrait;
  (portrait ? PortraitBtn : LandscapeBtn)->SetDown(true);
  GridPr->Orientation = portrait ? 0 : 1;
  // The box is the bitmap plus kBorder on every side; the scroll box scrolls it.
  PaintBox1->SetBounds(0, 0, bitmap_->Width() + 2 * kBorder, bitmap_->Height() + 2 * kBorder);
  PaintBox1->Invalidate();
}

// The associated up-down writes a bare number, and this appends the total: 3 becomes 3/7. SetText
// raises OnChange again, and the '/' test ends that second call.
void TPreviewForm::PagenumEditChange() {
  const AnsiString text = PagenumEdit->Text();
  if (!GridPr || text.find('/') != AnsiString::npos) return;
  PagenumEdit->SetText(text + "/" + IntToStr(GridPr->GetPageCount()));
}

void TPreviewForm::MouseWheel(int delta, bool& handled) {
  TControlScrollBar* bar = ScrollBox1->VertScrollBar();
  // Each wheel notch scrolls two increments, down for negative delta; a page that fits leaves the
  // bar alone.
  if (bar->IsScrollBarVisible()) bar->SetPosition(bar->Position() + (delta < 0 ? 2 : -2) * bar->Increment);
  // Always handled, so the scroll box does not scroll a second time.
  handled = true;
}

void TPreviewForm::OrientationClick() {
  if (updating_ || !GridPr) return;
  TPrinter* printer = SystemPrinter();
  printer->SetOrientation(LandscapeBtn->Down() ? poLandscape : poPortrait);
  // The value is read back from the printer, so GridPr records the orientation the printer took.
  GridPr->Orientation = printer->Orientation() == poLandscape ? 1 : 0;
  RefreshPreview();
}

void TPreviewForm::PrintBtnClick() {
  if (!GridPr) return;
  TPrinter* printer = SystemPrinter();
  PrintDialog->Printer = printer;
  PrintDialog->Options = poPageNums;
  PrintDialog->PrintRange = prAllPages;
  PrintDialog->MinPage = 1;
  // The pages as this window counts and numbers them, across the strips of a wide list: a range
  // past them would print nothing.
  PrintDialog->MaxPage = std::max(1, GridPr->GetPageCount());
  PrintDialog->FromPage = 1;
  PrintDialog->ToPage = PrintDialog->MaxPage;
  if (!PrintDialog->Execute()) return;
  const bool range = PrintDialog->PrintRange == prPageNums;
  // FromPage..ToPage are the pages down one strip of a list, which every strip prints; the
  // sheet range counts as this window does, and every printer of the family keeps it.
  if (range && GridPr->PageCountX() <= 1) {
    GridPr->SetFromPage(PrintDialog->FromPage);
    GridPr->SetToPage(PrintDialog->ToPage);
  } else {
    GridPr->SetFromPage(1);
    GridPr->SetToPage(-1);
    if (range) GridPr->SetSheetRange(PrintDialog->FromPage, PrintDialog->ToPage);
  }
  if (!printer->BeginDoc()) {
    // The sheet range is reset on failure too, as after a finished job.
    GridPr->SetSheetRange(1, -1);
    ReportError("%s", printer->LastError().c_str());
    return;
  }
  GridPr->GoPrint();
  GridPr->SetSheetRange(1, -1);  // the next job, from here or elsewhere, starts from all pages
  if (!printer->EndDoc()) ReportError("%s", printer->LastError().c_str());
  // Renders again and returns the preview to page 1.
  RefreshPreview();
}

// ---- The page and its guide lines ----

void TPreviewForm::ComputeLines() {
  if (!GridPr || !bitmap_) return;
  const int w = bitmap_->Width(), h = bitmap_->Height();
  const int left = kBorder + GridPr->printerPixelsX(GridPr->LeftMargin);
  const int right = kBorder + w - GridPr->printerPixelsX(GridPr->RightMargin);
  const int top = kBorder + GridPr->printerPixelsY(GridPr->TopMargin);
  const int bottom = kBorder + h - GridPr->printerPixelsY(GridPr->BottomMargin);
  lines_[0] = {left, kBorder, left, kBorder + h};
  lines_[1] = {right, kBorder, right, kBorder + h};
  lines_[2] = {kBorder, top, kBorder + w, top};
  lines_[3] = {kBorder, bottom, kBorder + w, bottom};
}

void TPreviewForm::PaintBox1Paint() {
  TCanvas* c = PaintBox1->Canvas();
  if (!GridPr || !bitmap_) return;
  c->Draw(kBorder, kBorder, *bitmap_);
  // Recomputed on every paint so the lines follow margins changed elsewhere.
  ComputeLines();
  TPen* pen = c->Pen();
  pen->SetMode(pmCopy);
  pen->SetColor(clBlack);
  pen->SetWidth(1);
  pen->SetStyle(psDot);
  for (const Line& l : lines_) {
    c->MoveTo(l.x1, l.y1);
    c->LineTo(l.x2, l.y2);
  }
  pen->SetStyle(psSolid);
}

// A hit lies within 2 pixels across the line and inside its length; e.g. a vertical line at x 50
// is hit from 48 to 52. Where lines cross, the lower index wins.
int TPreviewForm::HitLine(int x, int y) const {
  for (int i = 0; i < 4; ++i) {
    const Line& l = lines_[i];
    if (l.Vertical() ? std::abs(x - l.x1) <= 2 && y >= l.y1 && y < l.y2
                     : std::abs(y - l.y1) <= 2 && x >= l.x1 && x < l.x2)
      return i;
  }
  return -1;
}

void TPreviewForm::DrawDragLine() {
  TCanvas* c = PaintBox1->Canvas();
  const Line& l = lines_[drag_];
  c->Pen()->SetMode(pmNotXor);  // drawn twice, the line is gone
  c->Pen()->SetColor(clBlack);
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (l.Vertical()) {
    c->MoveTo(dragPos_, l.y1);
    c->LineTo(dragPos_, l.y2);
  } else {
    c->MoveTo(l.x1, dragPos_);
    c->LineTo(l.x2, dragPos_);
  }
  c->Pen()->SetMode(pmCopy);
}

// Both cursors are restored: the box's hover cursor and the screen's drag cursor.
void TPreviewForm::EndDrag() {
  drag_ = -1;
  hover_ = -1;
  PaintBox1->SetCursor(crDefault);
  Screen->SetCursor(crDefault);
}

void TPreviewForm::PaintBox1MouseDown(TMouseButton button, int x, int y) {
  if (drag_ >= 0) {  // a second button cancels the drag
    EndDrag();
    PaintBox1->Invalidate();
    return;
  }
  if (button != mbLeft || !bitmap_) return;
  // The hit test uses lines computed from the current margins.
  ComputeLines();
  hover_ = HitLine(x, y);
  if (hover_ < 0) return;
  drag_ = hover_;
  hover_ = -1;
  dragStart_ = dragLast_ = {x, y};
  // The drag starts on the line's own position, so a press with no move changes nothing.
  dragPos_ = lines_[drag_].Vertical() ? lines_[drag_].x1 : lines_[drag_].y1;
  Screen->SetCursor(lines_[drag_].Vertical() ? crSizeWE : crSizeNS);
  // First drawing shows the line; each move erases it by drawing it again and then draws it anew.
  DrawDragLine();
}

void TPreviewForm::PaintBox1MouseMove(int x, int y) {
  if (!bitmap_) return;
  if (drag_ < 0) {
    ComputeLines();
    hover_ = HitLine(x, y);
    // Indexes 0 and 1 are vertical, so they take the left-right sizing cursor.
    const TCursor cursor = hover_ < 0 ? crDefault : hover_ < 2 ? crSizeWE : crSizeNS;
    if (PaintBox1->Cursor() != cursor) PaintBox1->SetCursor(cursor);
    return;
  }
  DrawDragLine();  // away from where it was
  const int w = bitmap_->Width(), h = bitmap_->Height();
  // Between the page's edge and the opposite line; a bound past the other gives way to it.
  auto hold = [](int v, int lo, int hi) { return std::clamp(v, lo, std::max(lo, hi)); };
  switch (drag_) {
    case 0:
      // The left line follows the pointer's offset from the press, kept between the page's left
      // edge and one pixel left of the right line.
      dragPos_ = hold(lines_[0].x1 + x - dragStart_.x, kBorder, std::min(lines_[1].x1 - 1, kBorder + w));
      break;
    case 1:
      // The right line stays one pixel right of the left line and inside the page's right edge.
      dragPos_ = hold(lines_[1].x1 + x - dragStart_.x, std::max(lines_[0].x1 + 1, kBorder), kBorder + w);
      break;
    case 2:
      dragPos_ = hold(lines_[2].y1 + y - dragStart_.y, kBorder, std::min(lines_[3].y1 - 1, kBorder + h));
      break;
    default:
      dragPos_ = hold(lines_[3].y1 + y - dragStart_.y, std::max(lines_[2].y1 + 1, kBorder), kBorder + h);
      break;
  }
  dragLast_ = {x, y};
  DrawDragLine();
}

void TPreviewForm::PaintBox1MouseUp(int, int) {
  if (drag_ < 0) return;
  const int line = drag_;
  // A release on the starting position changes no margin.
  const bool moved = dragPos_ != (lines_[line].Vertical() ? lines_[line].x1 : lines_[line].y1);
  // EndDrag runs first, and the repaint or new render then removes the xor line.
  EndDrag();
  if (!moved || !GridPr) {
    PaintBox1->Invalidate();
    return;
  }
  const int w = bitmap_->Width(), h = bitmap_->Height();
  switch (line) {
    case 0:
      // The pixel distance from the page edge is converted back to margin units; RefreshPreview
      // then holds the margins to the page.
      GridPr->LeftMargin = GridPr->printerMmX(dragPos_ - kBorder);
      break;
    case 1:
      GridPr->RightMargin = GridPr->printerMmX(kBorder + w - dragPos_);
      break;
    case 2:
      GridPr->TopMargin = GridPr->printerMmY(dragPos_ - kBorder);
      break;
    default:
      GridPr->BottomMargin = GridPr->printerMmY(kBorder + h - dragPos_);
      break;
  }
  RefreshPreview();
}
