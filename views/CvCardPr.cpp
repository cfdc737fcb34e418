#include "views/CvCardPr.h"

#include <algorithm>
#include <cmath>

#include "foundation/CvMessageUnit.h"
#include "platform/Image.h"
#include "platform/Memo.h"
#include "platform/SysUtils.h"
#include "views/CardUnit.h"

namespace {

int Trunc(double v) { return static_cast<int>(std::trunc(v)); }

// How the user knows a barcode's field: by its heading; a free frame has none.
AnsiString BarcodeFieldName(const TCvBcLabel* label) {
  const auto* field = dynamic_cast<const TCvBcCardLabel*>(label);
  if (field && field->Column()) return field->Column()->Caption();
  if (field && field->PartnerLabel()) return field->PartnerLabel()->Caption();
  return SJ("文字枠");
}

bool HasBarcodes(const TWinControl* box) {
  for (int i = 0; box && i < box->ControlCount(); ++i)
    if (box->Controls(i)->Visible() && dynamic_cast<const TCvBcLabel*>(box->Controls(i))) return true;
  return false;
}

}  // namespace

int TCvCardPr::GetPageCount() { return CardWindow ? pageCount_ : TCvGraphPr::GetPageCount(); }

void TCvCardPr::UpdateCardPrinter() {
  if (CardWindow) SetTargetGrid(CardWindow->ListGrid());
  UpdatePrinter();
}

void TCvCardPr::SetUpRun() {
  CardWindow->RewindCards();
  currentCard_ = 1;
  cardCount_ = CardWindow->CountCards();
  slotCount_ = cardCount_ * SafeRepeat() + SafeSkip();
  const int perPage = SafeSplitX() * SafeSplitY();
  pageCount_ = cardCount_ > 0 ? (slotCount_ + perPage - 1) / perPage : 0;
}

void TCvCardPr::BeginPrintRun() {
  canvas_ = GetPrinter()->Canvas();
  pvRatioX = pvRatioY = 1.0;
  UpdateCardPrinter();
  SetUpRun();
}

void TCvCardPr::GoPrint() {
  if (!CardWindow) {
    TCvGraphPr::GoPrint();
    return;
  }
  BeginPrintRun();
  // Only card pages: a range past the last card stops there.
  int first = 0, last = 0;
  if (!ChosenPages(pageCount_, first, last)) return;
  if (!ConfirmBarcodes(first, last, [this](int page) { PrintCardPage(page); })) return;
  for (int page = first; page <= last; ++page) {
    if (page > first) GetPrinter()->NewPage();
    PrintCardPage(page);
  }
}

void TCvCardPr::BeginPreview(TBitmap* bitmap) {
  if (!CardWindow) {
    TCvGraphPr::BeginPreview(bitmap);
    return;
  }
  if (!bitmap) return;
  SetUpRun();
  currentPage_ = 1;
  canvas_ = bitmap->Canvas();
  UpdateCardPrinter();
  canvas_->Font()->Assign(*CardWindow->Font());
  StartPreviewPage(bitmap);
  PrintCardPage(1);
}

void TCvCardPr::StartPreviewPage(TBitmap* bitmap) {
  // The same zoom as the grid printer's: below 100 % the page is drawn smaller, never blank.
  pvRatioX = std::trunc(static_cast<long double>(kScreenPixelsPerInch) * ScreenRatioX / 1000) / double(std::max(1, Xres()));
  pvRatioY = std::trunc(static_cast<long double>(kScreenPixelsPerInch) * ScreenRatioY / 1000) / double(std::max(1, Yres()));
  TPrinter* printer = GetPrinter();
  bitmap->SetSize(Trunc(printer->PageWidth() * pvRatioX), Trunc(printer->PageHeight() * pvRatioY));
  canvas_ = bitmap->Canvas();
  previewRect_ = Rect(0, 0, bitmap->Width(), bitmap->Height());
  ErasePV();
}

bool TCvCardPr::PreviewNextPage() {
  if (!CardWindow) return TCvGraphPr::PreviewNextPage();
  if (!canvas_ || currentPage_ >= pageCount_) return false;
  ++currentPage_;
  ErasePV();
  PrintCardPage(currentPage_);
  return true;
}

AnsiString TCvCardPr::PreviewHint(int x, int y) {
  for (const Mark& mark : marks_)
    if (mark.rect.Contains(x, y)) return mark.reason;
  return AnsiString();
}

bool TCvCardPr::PreviewPriorPage() {
  if (!CardWindow) return TCvGraphPr::PreviewPriorPage();
  if (!canvas_ || currentPage_ <= 1) return false;
  --currentPage_;
  ErasePV();
  PrintCardPage(currentPage_);
  return true;
}

void TCvCardPr::PrintCardPage(int page) {
  if (!canvas_ || !CardWindow) return;
  currentPage_ = page;
  if (!misfits_) marks_.clear();
  const int sx = SafeSplitX(), sy = SafeSplitY();
  int s = (page - 1) * sx * sy;
  for (int j = 0; j < sy; ++j) {
    for (int i = 0; i < sx; ++i) {
      ++s;
      const TRect slot = SlotRect(i, j, pvRatioX, pvRatioY);
      const int x = slot.Left, y = slot.Top;
      const int k = s - SafeSkip();
      if (k <= 0) continue;
      const int card = (k - 1) / SafeRepeat() + 1;
      // Slots past the last card stay empty.
      if (card > cardCount_) return;
      if (card != currentCard_) {
        const int diff = card - currentCard_;
        if (CardWindow->StepCards(diff) != diff) return;
        currentCard_ = card;
      }
      // A card larger than its slot is cut at the slot's edges, not drawn over the next card.
      if (!misfits_) canvas_->SetClipRect(slot);
      TCvCardBox* box = CardWindow->CardBox();
      for (int c = 0; c < box->ControlCount(); ++c) {
        TControl* item = box->Controls(c);
        if (!item->Visible()) continue;
        if (auto* bc = dynamic_cast<TCvBcLabel*>(item)) {
          const TRect paperSlot = SlotRect(i, j, 1.0, 1.0);
          PrintCvBcLabel(bc, {ItemRect(x, y, bc), slot},
                         {ItemRect(paperSlot.Left, paperSlot.Top, bc, 1.0, 1.0), paperSlot});
        } else if (misfits_)
          continue;
        else if (auto* memo = dynamic_cast<TMemo*>(item))
          PrintMemo(x, y, memo);
        else if (auto* label = dynamic_cast<TLabel*>(item))
          PrintLabel(label, ItemRect(x, y, label));
        else if (auto* image = dynamic_cast<TImage*>(item))
          PrintImage(x, y, image);
      }
      if (!misfits_) canvas_->ResetClip();
    }
  }
}

TRect TCvCardPr::SlotRect(int i, int j, double ratioX, double ratioY) const {
  TPrinter* printer = GetPrinter();
  const TRect m = MarginPixels();
  const int left = Trunc(ratioX * m.Left);
  const int top = Trunc(ratioY * m.Top);
  const int right = Trunc(ratioX * (printer->PageWidth() - m.Right));
  const int height = Trunc(ratioY * (printer->PageHeight() - m.Bottom)) - top;
  const int sx = SafeSplitX(), sy = SafeSplitY();
  return Rect(left + (right - left) * i / sx, top + height * j / sy, left + (right - left) * (i + 1) / sx,
              top + height * (j + 1) / sy);
}

TRect TCvCardPr::ItemRect(int x, int y, const TControl* c) const { return ItemRect(x, y, c, pvRatioX, pvRatioY); }

TRect TCvCardPr::ItemRect(int x, int y, const TControl* c, double ratioX, double ratioY) const {
  const double sx = ratioX * FactorX(), sy = ratioY * FactorY();
  const int l = Trunc(x + c->Left() * sx);
  const int t = Trunc(y + c->Top() * sy);
  return Rect(l, t, Trunc(l + c->Width() * sx), Trunc(t + c->Height() * sy));
}

void TCvCardPr::ItemFont(const TFont* font, TFont& out) const {
  out.Assign(*font);
  ScaleFont(&out);
}

int TCvCardPr::PrintTextFrameRect(TCanvas* canvas, const TRect& rect, const AnsiString& text, const TFont* font,
                                  TColor brush, TAlignment alignment, bool wrap, bool centre, int w) {
  TRect r = rect;
  if (w > 0) {
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(clBlack);
    r.Right -= w;
    r.Bottom -= w;
    canvas->FillRect(r);
    r.Left += 2 * w;
    r.Top += 2 * w;
    r.Right -= 2 * w;
    r.Bottom -= 2 * w;
  }
  canvas->Font()->Assign(*font);
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(brush);
  canvas->FillRect(r);
  if (w > 0) {
    r.Left += w;
    r.Top += w;
    r.Right -= w;
    r.Bottom -= w;
  }
  unsigned format = DT_NOPREFIX | DT_EDITCONTROL;
  if (alignment == taCenter) format |= DT_CENTER;
  if (alignment == taRightJustify) format |= DT_RIGHT;
  if (wrap) format |= DT_WORDBREAK;
  if (centre) format |= DT_SINGLELINE | DT_VCENTER;
  canvas->Brush()->SetStyle(bsClear);
  return canvas->DrawText(text, r, format);
}

void TCvCardPr::PrintMemo(int x, int y, TMemo* memo) {
  const double sy = pvRatioY * FactorY();
  int w = memo->BorderStyle() == bsSingle ? 1 : 0;
  if (w > 0) w = std::max(1, Trunc(w * sy));
  TFont font;
  ItemFont(memo->Font(), font);
  AnsiString text;
  for (int i = 0; i < memo->Lines()->Count(); ++i) {
    if (i) text += "\r\n";
    text += (*memo->Lines())[i];
  }
  PrintTextFrameRect(canvas_, ItemRect(x, y, memo), text, &font, memo->Color(), memo->Alignment(), memo->WordWrap(),
                     false, w);
}

void TCvCardPr::PrintLabel(TLabel* label, const TRect& r) {
  TFont font;
  ItemFont(label->Font(), font);
  // A label is as wide as its caption on the screen. Measured at another size (scaled, in a
  // printer's dots) the caption can come out a little wider, and aligned right it lost its first
  // letter to the box's edge.
  FitFont(canvas_, font, label->Caption(), r.Width());
  TColor brush = label->Color();
  if (label->ParentColor() && label->Parent()) brush = label->Parent()->Color();
  PrintTextFrameRect(canvas_, r, label->Caption(), &font, brush, label->Alignment(), false, false, 0);
}

bool TCvCardPr::ConfirmBarcodes(int first, int last, const std::function<void(int page)>& page) {
  // Only a card that shows a barcode walks its run twice.
  if (!CardWindow || !HasBarcodes(CardWindow->CardBox())) return true;
  Misfits fields;
  misfits_ = &fields;
  for (int p = first; p <= last; ++p) page(p);
  misfits_ = nullptr;
  if (fields.box.empty() && fields.place.empty()) return true;
  auto names = [](const std::vector<AnsiString>& list) {
    AnsiString out;
    for (const AnsiString& name : list) out += SJ("「") + name + SJ("」");
    return out;
  };
  AnsiString text;
  if (!fields.box.empty())
    text += Format(SJ("%sのバーコードが欄の幅に入りきらないカードがあります。\n").c_str(), names(fields.box).c_str());
  if (!fields.place.empty())
    text += Format(SJ("%sのバーコードが用紙の上のカードの場所（縦分割・横分割・余白で決まります）に"
                      "入りきらないカードがあります。\n")
                       .c_str(),
                   names(fields.place).c_str());
  text += SJ("読み取れる太さでは印刷できないため、そのカードには値を赤い枠で囲んで印刷します。\n印刷しますか？");
  return CvMessageBox(text, SJ("バーコード"), 1, CardWindow) == mrOk;
}

void TCvCardPr::PrintCvBcLabel(TCvBcLabel* label, const BarcodePlace& out, const BarcodePlace& paper) {
  const bool preview = pvRatioX != 1.0 || pvRatioY != 1.0;
  // Whether it is bars is judged as the paper gets it, in the printer's dots, whatever the
  // preview's scale: the page drawn smaller or larger shows what the paper will have.
  const TRect& box = paper.box;
  const int drawn = label->DrawnWidth(box.Width(), Xres());
  // The bars and the characters fill the box's height and, from its left edge, the width drawn.
  const TRect& place = paper.place;
  const bool whole = box.Left >= place.Left && box.Top >= place.Top && box.Bottom <= place.Bottom &&
                     drawn <= place.Right - box.Left;
  if (misfits_) {
    std::vector<AnsiString>* list = drawn == 0 ? &misfits_->box : !whole ? &misfits_->place : nullptr;
    const AnsiString name = BarcodeFieldName(label);
    if (list && std::find(list->begin(), list->end(), name) == list->end()) list->push_back(name);
    return;
  }
  TFont font;
  ItemFont(label->Font(), font);
  const TRect& r = out.box;
  if (drawn == 0 || !whole) {
    TRect shown;
    if (!IntersectRect(shown, r, out.place)) return;  // nothing of it lies on the paper
    label->PaintMark(canvas_, shown, &font, preview ? 0 : Xres());
    if (!preview) return;
    // The reasons count in the card's pixels, as its window and 配置変え show it.
    const double perPixelX = std::max(FactorX(), 1e-9), perPixelY = std::max(FactorY(), 1e-9);
    const AnsiString reason =
        drawn == 0 ? label->MisfitReason(static_cast<int>(box.Width() / perPixelX), Xres(), FactorX())
                   : Format(SJ("バーコードが用紙の上のカードの場所に入りきりません。"
                               "カードの場所は縦分割・横分割・余白で決まり、幅 %d・高さ %d ピクセルです。")
                                .c_str(),
                            static_cast<int>(place.Width() / perPixelX), static_cast<int>(place.Height() / perPixelY));
    marks_.push_back({shown, reason});
    return;
  }
  if (!preview) {
    // On paper the bars are the printer's dots, whatever the canvas says outside a job.
    label->PaintTo(canvas_, r, &font, Xres());
    return;
  }
  // The preview shows the barcode as the paper gets it: drawn in the printer's dots (whose bars,
  // at least a dot wide, are finer than the screen's pixels) and brought to the preview's size.
  constexpr double kLargestPaper = 1 << 22;  // dots; a barcode of an absurd scale is drawn directly
  if (box.Height() < 1 || double(box.Width()) * box.Height() > kLargestPaper) {
    label->PaintBars(canvas_, r, &font);
    return;
  }
  TBitmap sheet(box.Width(), box.Height());
  sheet.Canvas()->SetPixelsPerInch(Xres(), Yres());
  TFont paperFont;
  paperFont.Assign(*label->Font());
  ScaleFont(&paperFont, true);
  label->PaintBars(sheet.Canvas(), Rect(0, 0, sheet.Width(), sheet.Height()), &paperFont);
  canvas_->StretchDraw(r, sheet);
}

void TCvCardPr::PrintImage(int x, int y, TImage* image) {
  canvas_->StretchDraw(image->PictureRect(ItemRect(x, y, image)), *image->Picture());
}
