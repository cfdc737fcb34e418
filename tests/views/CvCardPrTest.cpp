#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <set>

#include "platform/SysUtils.h"
#include "tests/support/PdfText.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/views/CardFixture.h"
#include "tests/views/CardOverlaps.h"
#include "tests/views/PictureFile.h"
#include "views/CvBcLabel.h"
#include "views/CvCardDesignBox.h"
#include "views/CvCardPr.h"
#include "views/PreviewUnit.h"

namespace {

using CardWindow = CardFixture;


// Ten cards printed on a recording canvas; each card's slot is found from where its name is
// drawn.
struct CardPrint : CardFixture {
  TRecordingCanvas canvas;
  TPrinter printer{&canvas};
  TCvCardPr pr{&main};

  CardPrint() {
    pr.SetPrinter(&printer);
    pr.CardWindow = dlg.get();
    Open();
    dlg->SetFirstPrintRow(1);
  }
  ~CardPrint() override { Close(); }
  // Draws one page on the recording canvas; card number (from 1) -> slot number (from 0).
  std::map<int, int> Page(int page) {
    pr.BeginPrintRun();
    canvas.Clear();
    pr.PrintCardPage(page);
    const TRect m = pr.MarginPixels();
    const int left = m.Left, top = m.Top, right = printer.PageWidth() - m.Right;
    const int height = printer.PageHeight() - m.Bottom - top;
    std::map<int, int> slots;
    for (const auto& op : canvas.Ops) {
      if (op.kind != TRecordingCanvas::opText || op.text.rfind(SJ("名前"), 0) != 0 || op.text == SJ("名前")) continue;
      const int card = std::stoi(op.text.substr(SJ("名前").size())) + 1;
      const int i = (op.rect.Left - left) * pr.SafeSplitX() / (right - left);
      const int j = (op.rect.Top - top) * pr.SafeSplitY() / height;
      slots[card] = j * pr.SafeSplitX() + i;
    }
    return slots;
  }
  int SheetsPrinted() {
    EXPECT_TRUE(printer.BeginDoc());
    pr.GoPrint();
    const int n = printer.PageNumber();
    printer.EndDoc();
    return canvas.Ops.empty() ? 0 : n;
  }
};

TEST_F(CardPrint, TenCardsOnTwoByThreeMakeTwoPages) {
  pr.SplitX = 2;
  pr.SplitY = 3;
  std::map<int, int> one = Page(1);
  EXPECT_EQ(pr.CardPageCount(), 2);
  EXPECT_EQ(pr.GetPageCount(), 2);
  EXPECT_EQ(one, (std::map<int, int>{{1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}}));
  EXPECT_EQ(Page(2), (std::map<int, int>{{7, 0}, {8, 1}, {9, 2}, {10, 3}}));
  // A range past the last card prints the card pages only; the dialog's range is theirs.
  pr.SetToPage(5);
  EXPECT_EQ(SheetsPrinted(), 2);
}

TEST_F(CardPrint, SkippedSlotsAndRepeatedCards) {
  pr.SplitX = 2;
  pr.SplitY = 2;
  pr.SkipNum = 2;
  EXPECT_EQ(Page(1), (std::map<int, int>{{1, 2}, {2, 3}}));
  EXPECT_EQ(pr.CardPageCount(), 3);  // (10 + 2) / 4
  pr.SkipNum = 0;
  pr.RepeatNum = 3;
  Page(1);
  EXPECT_EQ(pr.SlotCount(), 30);
  EXPECT_EQ(pr.CardPageCount(), 8);
  // Page 1: card 1 three times, then card 2 in the last slot.
  int ones = 0;
  for (const auto& op : canvas.Ops) ones += op.kind == TRecordingCanvas::opText && op.text == SJ("名前0");
  EXPECT_EQ(ones, 3);
  EXPECT_EQ(Page(1).at(2), 3);
}

// Settings read from a damaged folder file divide by nothing: split and repeat below 1 count as
// 1, a negative skip as 0.
TEST_F(CardPrint, StoredSettingsCannotDivideByZero) {
  pr.SplitX = 0;
  pr.SplitY = -2;
  pr.RepeatNum = 0;
  pr.SkipNum = -5;
  EXPECT_EQ(Page(1), (std::map<int, int>{{1, 0}}));
  EXPECT_EQ(pr.CardPageCount(), 10);
}

TEST_F(CardPrint, RunWithoutCardsPrintsNothing) {
  for (int r = 1; r < grid->RowCount(); ++r) grid->SetObjects(0, r, reinterpret_cast<void*>(intptr_t(50)));
  dlg->SetCurrentRow(1);
  dlg->ShowCurrent();
  EXPECT_TRUE(Page(1).empty());
  EXPECT_EQ(pr.CardPageCount(), 0);
  EXPECT_EQ(SheetsPrinted(), 0);
  TBitmap page;
  pr.BeginPreview(&page);
  EXPECT_FALSE(pr.PreviewNextPage());
  EXPECT_FALSE(pr.PreviewPriorPage());
}

TEST_F(CardPrint, PreviewBelowFullSizeDrawsTheCards) {
  pr.SplitX = 2;
  pr.SplitY = 3;
  pr.ScreenRatioX = pr.ScreenRatioY = 500;
  TBitmap page;
  pr.BeginPreview(&page);
  ASSERT_FALSE(page.Empty());
  EXPECT_GT(pr.pvRatioX, 0.0);
  int ink = 0;
  for (int y = 0; y < page.Height(); ++y)
    for (int x = 0; x < page.Width(); ++x) ink += page.Pixel(x, y) != 0xFFFFFF;
  EXPECT_GT(ink, 100);
  EXPECT_TRUE(pr.PreviewNextPage());
  EXPECT_FALSE(pr.PreviewNextPage());
  EXPECT_TRUE(pr.PreviewPriorPage());
}

TEST_F(CardPrint, BorderedMemoGetsAFrameOfAtLeastOneDot) {
  TRecordingCanvas c;
  TFont font;
  TCvCardPr::PrintTextFrameRect(&c, Rect(10, 10, 110, 40), "x", &font, clWhite, taLeftJustify, false, false, 1);
  ASSERT_GE(c.Ops.size(), 2u);
  EXPECT_EQ(c.Ops[0].kind, TRecordingCanvas::opFill);
  EXPECT_EQ(c.Ops[0].color, clBlack);
  EXPECT_EQ(c.Ops[0].rect, Rect(10, 10, 109, 39));
  EXPECT_EQ(c.Ops[1].rect, Rect(12, 12, 107, 37));
}

// A printer of the card window's cards, from its first row, into a PDF file.
struct PdfCards {
  TPrinter pdf;
  TCvCardPr pr;
  PdfCards(CardFixture& f, const std::string& file) : pr(&f.main) {
    pdf.SetFileName(file);
    pr.SetPrinter(&pdf);
    pr.CardWindow = f.dlg.get();
    f.dlg->SetFirstPrintRow(1);
  }
};

// Ten cards with Japanese names and a count shown as an NW-7 barcode, printed to a PDF at 2 x 3.
TEST_F(CardWindow, CardsPrintedToAPdf) {
  columns.GetItem(2)->Flags = 0x100;  // without separators, which a barcode cannot show
  columns.GetItem(2)->CardWidth = 120;  // a box that holds the bars and the characters under them
  columns.GetItem(2)->CardHeight = 40;
  Open();
  TempDir dir;
  PdfCards cards(*this, dir.File("cards.pdf"));
  TPrinter& pdf = cards.pdf;
  TCvCardPr& pr = cards.pr;
  pr.SplitX = 2;
  pr.SplitY = 3;
  ASSERT_TRUE(pdf.BeginDoc()) << Show(pdf.LastError());
  pr.GoPrint();
  ASSERT_TRUE(pdf.EndDoc()) << Show(pdf.LastError());
  EXPECT_EQ(PdfPageCount(dir.File("cards.pdf")), 2);
  std::string text = PdfText(dir.File("cards.pdf"));
  std::erase(text, ' ');
  for (int r = 0; r < 10; ++r) {
    EXPECT_NE(text.find("名前" + std::to_string(r)), std::string::npos) << r << " in\n" << text;
    // The barcode's characters under its bars: the count's memo itself is not printed.
    EXPECT_NE(text.find(std::to_string(1234 + r)), std::string::npos) << r;
  }
  EXPECT_NE(text.find("備考一行"), std::string::npos) << text;
  // The bars themselves: many narrow fills on a recorded page.
  TRecordingCanvas canvas;
  TPrinter recorder(&canvas);
  pr.SetPrinter(&recorder);
  ASSERT_TRUE(recorder.BeginDoc());
  pr.SetToPage(1);
  pr.GoPrint();
  recorder.EndDoc();
  int bars = 0;
  for (const auto& op : canvas.Ops)
    bars += op.kind == TRecordingCanvas::opFill && op.color == clBlack &&
            op.rect.Bottom - op.rect.Top > 4 * (op.rect.Right - op.rect.Left);
  EXPECT_GE(bars, 6 * 6 * 4);  // six cards of "A1234A", four bars a character
}

// The first page of the card window's cards printed to a PDF file at a scale; the printer stays
// for its measures.
struct FirstPagePdf : PdfCards {
  FirstPagePdf(CardFixture& f, const std::string& file, int scale) : PdfCards(f, file) {
    pr.Scale = scale;
    pr.SetToPage(1);
    EXPECT_TRUE(pdf.BeginDoc()) << Show(pdf.LastError());
    pr.GoPrint();
    EXPECT_TRUE(pdf.EndDoc()) << Show(pdf.LastError());
  }
  // Where an item of the first card stands on the page, in points.
  struct Box {
    double left, top, right, bottom;
  };
  Box Place(const TControl* c) {
    const double pt = 72.0 / pdf.XResolution();
    const TRect m = pr.MarginPixels();
    const int left = static_cast<int>(m.Left + c->Left() * pr.FactorX());
    const int top = static_cast<int>(m.Top + c->Top() * pr.FactorY());
    return {left * pt, top * pt, (left + static_cast<int>(c->Width() * pr.FactorX())) * pt,
            (top + static_cast<int>(c->Height() * pr.FactorY())) * pt};
  }
};

// The first page of the card window's cards printed on a recording of the printer's page.
struct RecordedFirstPage {
  CardFixture& f;
  TRecordingCanvas page;
  TPrinter printer{&page};
  TCvCardPr pr;
  explicit RecordedFirstPage(CardFixture& fixture) : f(fixture), pr(&fixture.main) {
    pr.SetPrinter(&printer);
    pr.CardWindow = f.dlg.get();
    pr.SetToPage(1);
  }
  void Print(int scale) {
    pr.Scale = scale;
    f.dlg->SetFirstPrintRow(1);
    page.Clear();
    EXPECT_TRUE(printer.BeginDoc());
    pr.GoPrint();
    printer.EndDoc();
  }
};

// Where an item of the card in the first slot stands on a page printed at full size.
TRect OnPaper(TCvCardPr& pr, const TControl* c) {
  const TRect m = pr.MarginPixels();
  const int l = static_cast<int>(m.Left + c->Left() * pr.FactorX()), t = static_cast<int>(m.Top + c->Top() * pr.FactorY());
  return Rect(l, t, l + static_cast<int>(c->Width() * pr.FactorX()), t + static_cast<int>(c->Height() * pr.FactorY()));
}

// What an op left on the page: its rectangle within the clip in force; empty when nothing.
TRect Shown(const TRecordingCanvas::Op& op) {
  TRect shown = op.rect;
  if (op.clipped && !IntersectRect(shown, op.rect, op.clip)) return TRect{};
  return shown;
}

// Opens the cards with their count shown as a barcode, in a field wide enough for it at half
// size on paper; the first card's barcode.
const TCvBcLabel* OpenWithBarcode(CardFixture& f) {
  f.columns.GetItem(2)->Flags = 0x100;
  f.columns.GetItem(2)->Width = 170;
  f.Open();
  for (int c = 0; c < f.dlg->CardBox()->ControlCount(); ++c)
    if (auto* label = dynamic_cast<const TCvBcLabel*>(f.dlg->CardBox()->Controls(c))) return label;
  ADD_FAILURE() << "no barcode";
  return nullptr;
}

// The characters under a barcode print whole inside the barcode's place on the card, at any
// scale of the page, and as much smaller as the card's other texts; they ran out under it, where
// the next item covered them.
TEST_F(CardWindow, BarcodeCharactersPrintInsideTheirPlaceAtEveryScale) {
  const TCvBcLabel* label = OpenWithBarcode(*this);
  ASSERT_NE(label, nullptr);
  TempDir dir;
  double fullSize = 0;
  for (int scale : {100, 80, 50}) {
    SCOPED_TRACE(scale);
    FirstPagePdf page(*this, dir.File("cards.pdf"), scale);
    const FirstPagePdf::Box box = page.Place(label);
    std::string under;
    double size = 0;
    for (const PdfWord& w : PdfWordBoxes(dir.File("cards.pdf"))) {
      const bool nw7 = std::all_of(w.text.begin(), w.text.end(), [](unsigned char c) { return std::isalnum(c); });
      if (w.page != 1 || !nw7 || w.xMin < box.left || w.xMax > box.right || w.yMin < box.top ||
          w.yMin > box.bottom + 20)
        continue;
      under += w.text;
      size = w.yMax - w.yMin;
      EXPECT_LE(w.yMax, box.bottom) << w.text;
    }
    EXPECT_EQ(under, "A1234A");
    if (scale == 100) fullSize = size;
    EXPECT_NEAR(size, fullSize * scale / 100, fullSize * 0.1);
  }
}

// Red and black pixels of a picture within r.
struct Ink {
  int red = 0, black = 0;
};
Ink InkIn(const TBitmap& b, const TRect& r) {
  Ink ink;
  for (int y = std::max(0, r.Top); y < std::min(b.Height(), r.Bottom); ++y)
    for (int x = std::max(0, r.Left); x < std::min(b.Width(), r.Right); ++x) {
      const uint32_t p = b.Pixel(x, y);
      const int red = p >> 16 & 0xFF, green = p >> 8 & 0xFF, blue = p & 0xFF;
      if (red > 0xC0 && green < 0x60 && blue < 0x60) ++ink.red;
      if (red < 0x60 && green < 0x60 && blue < 0x60) ++ink.black;
    }
  return ink;
}

// A 25-digit value shown as a barcode in a field stored beside another, far too narrow for it:
// the field keeps its box and covers nothing, on the window and on paper. No bars stand in it
// (cut at the box's edge they read as a shorter code; squeezed in, they come out too thin to be
// read): the value stands in red in a red frame, and the tool tip says how wide the field would
// have to be.
TEST_F(CardWindow, ALongBarcodeStaysInItsFieldsPlaceOnTheWindowAndOnPaper) {
  rows->Row(0)->SetString(2, "1234567890123456789012345");
  CCapInfo* code = columns.GetItem(2);
  code->Type = 0;
  code->Flags = 0x100;
  code->CardLeft = 16;
  code->CardTop = 120;
  code->CardWidth = 160;
  code->CardHeight = 40;
  CCapInfo* note = columns.GetItem(3);
  note->CardLeft = 216;
  note->CardTop = 120;
  Open();
  dlg->Show();
  TCvCardColumn* field = dlg->CardBox()->Columns()->Items(2);
  TCvBcCardLabel* bc = field->Memo()->BcLabel();
  ASSERT_NE(bc, nullptr);
  ASSERT_TRUE(bc->Visible());
  EXPECT_EQ(BoundsOf(bc), BoundsOf(field->Memo()));
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  const TCvCardMemo* beside = dlg->CardBox()->Columns()->Items(3)->Memo();
  EXPECT_EQ(beside->Top(), 120);
  EXPECT_LT(BoundsOf(bc).Right, dlg->CardBox()->Columns()->Items(3)->Label()->Left());
  const TBitmap shot = bc->GrabImage();
  const Ink window = InkIn(shot, Rect(0, 0, shot.Width(), shot.Height()));
  EXPECT_GE(window.red, 2 * (160 + 40)) << "the frame and the value";
  EXPECT_EQ(window.black, 0) << "no bar";
  // 11 + 14 + 25 x 12 + 14 + 11 pixels at one a narrow element.
  const std::string reason =
      "バーコードが欄の幅に入りません。読み取れる太さで描くには幅が 350 ピクセル要ります（今は 160 ピクセル）。";
  EXPECT_EQ(SjisToUtf8(ToolTipAsUser(*bc, {20, 20})), reason);
  // 配置変え shows it so too, and says why over the field alone.
  dlg->OpeDesign->Execute();
  TCvCardDesignBox* design = dlg->CardBox()->DesignBox();
  ASSERT_NE(design, nullptr);
  const TRect item = design->ItemOf(bc)->Rect;
  const Ink designed = InkIn(design->PaintToImage(), item);
  EXPECT_GE(designed.red, 2 * (160 + 40));
  EXPECT_EQ(designed.black, 0);
  EXPECT_EQ(SjisToUtf8(ToolTipAsUser(*design, {item.Left + 20, item.Top + 20})), reason);
  const TRect other = design->ItemOf(const_cast<TCvCardMemo*>(beside))->Rect;
  EXPECT_EQ(ToolTipAsUser(*design, {other.Left + 5, other.Top + 5}), "");
  dlg->OpeDesign->Execute();
  dlg->Hide();

  TRecordingCanvas canvas;
  TPrinter printer(&canvas);
  TCvCardPr pr(&main);
  pr.SetPrinter(&printer);
  pr.CardWindow = dlg.get();
  dlg->SetFirstPrintRow(1);
  pr.BeginPrintRun();
  pr.PrintCardPage(1);
  const TRect box = OnPaper(pr, bc);
  int bars = 0, frame = 0;
  for (const auto& op : canvas.Ops) {
    if (op.kind != TRecordingCanvas::opFill || (op.color != clBlack && op.color != clRed)) continue;
    const TRect shown = Shown(op);
    if (shown.Empty() || shown.Right <= box.Left || shown.Left >= box.Right || shown.Bottom <= box.Top ||
        shown.Top >= box.Bottom)
      continue;
    (op.color == clRed ? frame : bars) += 1;
  }
  EXPECT_EQ(bars, 0);
  EXPECT_EQ(frame, 4);
  const auto* value = canvas.FindText("1234567890123456789012345");
  ASSERT_NE(value, nullptr);
  EXPECT_GE(value->rect.Left, box.Left);
  EXPECT_EQ(value->color, clRed);
  const auto* text = canvas.FindText(SJ("一行"));
  ASSERT_NE(text, nullptr);
  EXPECT_GE(text->rect.Left, box.Right);
}

// The cards in the print preview, printing to a PDF: look plays the user in the window (and
// notes what the page shows); then printing is asked for twice, the question about bar codes
// answered キャンセル and then ＯＫ (every page, to the file).
struct PreviewedCards {
  CardFixture& f;
  TempDir dir;
  PdfCards cards;
  TCvCardPr& pr = cards.pr;
  TPreviewForm preview;
  bool printedOnCancel = true;
  explicit PreviewedCards(CardFixture& fixture) : f(fixture), cards(fixture, dir.File("cards.pdf")), preview(&fixture.main) {
    preview.GridPr = &pr;
    preview.SetCardPanelVisible(true);
  }
  void Run(const std::function<void()>& look) {
    f.other = [&](TForm* form) {
      if (form != &preview) {  // the print dialog
        PressButton(form, "OK");
        return;
      }
      look();
      f.answers = {"キャンセル", "ＯＫ"};
      preview.PrintBtn->Click();
      printedOnCancel = FileExists(dir.File("cards.pdf"));
      preview.PrintBtn->Click();
      form->SetModalResult(mrCancel);
    };
    preview.ShowModal();
  }
  // Where the label of the first card stands on the preview's page, and the tool tip there (in
  // the paint box, around the page's border), 20 pixels in and 4 down.
  TRect OnPage(const TControl* label) const {
    const TRect m = pr.MarginPixels();
    auto x = [&](int px) { return static_cast<int>((m.Left + px * pr.FactorX()) * pr.pvRatioX); };
    auto y = [&](int px) { return static_cast<int>((m.Top + px * pr.FactorY()) * pr.pvRatioY); };
    return Rect(x(label->Left()), y(label->Top()), x(label->Left() + label->Width()), y(label->Top() + label->Height()));
  }
  std::string HintAt(const TRect& place) {
    const TPoint over{TPreviewForm::kBorder + place.Left + 20, TPreviewForm::kBorder + place.Top + 4};
    return SjisToUtf8(ToolTipAsUser(*preview.PaintBox1, over));
  }
  std::string PdfFile() const { return dir.File("cards.pdf"); }
};

// The count shown as a barcode: 98 pixels at one a narrow element, in its field of 120. On the
// window it fits; on paper at half size its bars would come out 0.13 mm wide, too thin to be read.
// The preview shows the bars at 100 % and the mark of a code that does not fit at 50 %; printing
// at 50 % says so once, naming the field, before anything is printed: cancelled, no page is
// printed; confirmed, the cards print with the mark.
TEST_F(CardWindow, ABarcodeTooNarrowForThePaperShowsInThePreviewAndPrintingSaysSoOnce) {
  columns.GetItem(2)->Flags = 0x100;
  Open();
  const TCvBcLabel* label = nullptr;
  for (int c = 0; c < dlg->CardBox()->ControlCount() && !label; ++c)
    label = dynamic_cast<const TCvBcLabel*>(dlg->CardBox()->Controls(c));
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->Width(), 120);
  PreviewedCards cards(*this);
  std::vector<std::string> shown, hints;
  cards.Run([&] {
    for (const char* scale : {"100%", "50%"}) {
      cards.preview.ScaleBox->UserSelect(cards.preview.ScaleBox->Items()->IndexOf(scale));
      TRect place = cards.OnPage(label);
      InflateRect(place, -1, -1);
      const Ink ink = InkIn(*cards.preview.PageBitmap(), place);
      shown.push_back(std::string(scale) + (ink.black > 0 ? " bars" : "") + (ink.red > 0 ? " mark" : ""));
      // Over the mark the tool tip says why, as the card window's does.
      hints.push_back(cards.HintAt(place));
    }
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"100% bars", "50% mark"}));
  // 98 narrow elements of at least 5 dots at 600 dots an inch, in pixels of the card at half size.
  EXPECT_EQ(hints, (std::vector<std::string>{
                       "", "バーコードが欄の幅に入りません。読み取れる太さで描くには幅が 157 ピクセル要ります（今は 120 ピクセル）。"}));
  const std::string said =
      "バーコード: 「件数」のバーコードが欄の幅に入りきらないカードがあります。\n"
      "読み取れる太さでは印刷できないため、そのカードには値を赤い枠で囲んで印刷します。\n印刷しますか？";
  EXPECT_EQ(boxes, (std::vector<std::string>{said, said}));
  EXPECT_FALSE(cards.printedOnCancel);
  EXPECT_EQ(PdfPageCount(cards.PdfFile()), 10);
  EXPECT_NE(PdfText(cards.PdfFile()).find("1234"), std::string::npos);
}

// A 27-digit code in a field wide enough for it, on the window and on paper, printed three cards
// across (縦分割 3): the card's place on the paper (a third of A4's 195 mm inside the margins: 65
// mm, 245 pixels of the card) is narrower than the field, and the code, cut there, would read as
// none. The preview shows it as the mark of a code that does not fit, with a tool tip that says
// why; printing names the field and asks before anything is printed. With the paper's whole
// width the same code is bars.
TEST_F(CardWindow, ABarcodeCutByItsCardsPlaceOnThePaperIsMarkedAndAskedAbout) {
  const char* kCode = "123456789012345678901234567";
  rows->Row(0)->SetString(2, kCode);
  CCapInfo* code = columns.GetItem(2);
  code->Type = 0;
  code->Flags = 0x100;
  PlaceField(2, 16, 120, 400, 40);
  Open();
  const TCvBcLabel* label = dlg->CardBox()->Columns()->Items(2)->Memo()->BcLabel();
  ASSERT_NE(label, nullptr);
  ASSERT_EQ(label->MisfitReason(label->Width()), "") << "it fits its field on the window";
  PreviewedCards cards(*this);
  TCvCardPr& pr = cards.pr;
  std::vector<std::string> shown;
  cards.Run([&] {
    for (int split : {1, 3}) {
      while (pr.SplitX < split) cards.preview.SplitXUD->Step(btNext);
      const TRect place = cards.OnPage(label);
      const TRect start = Rect(place.Left + 1, place.Top + 1, place.Left + 40, place.Bottom - 1);  // where the code begins
      const Ink ink = InkIn(*cards.preview.PageBitmap(), start);
      shown.push_back(std::to_string(split) + (ink.black > 0 ? " bars" : "") + (ink.red > 0 ? " mark" : "") + " " +
                      cards.HintAt(place));
    }
  });
  EXPECT_EQ(shown, (std::vector<std::string>{
                       "1 bars ",
                       "3 mark バーコードが用紙の上のカードの場所に入りきりません。カードの場所は縦分割・横分割・余白で決まり、幅 "
                       "245・高さ 1047 ピクセルです。"}));
  const std::string said =
      "バーコード: 「件数」のバーコードが用紙の上のカードの場所（縦分割・横分割・余白で決まります）に入りきらないカードがあり"
      "ます。\n読み取れる太さでは印刷できないため、そのカードには値を赤い枠で囲んで印刷します。\n印刷しますか？";
  EXPECT_EQ(boxes, (std::vector<std::string>{said, said}));
  EXPECT_FALSE(cards.printedOnCancel);
  EXPECT_EQ(PdfPageCount(cards.PdfFile()), 4);
  // No bars of the first card's code: its value, whole, in the mark, four cards across too,
  // where the place is narrower than the value at the card's size.
  pr.SplitX = 4;
  TRecordingCanvas canvas;
  TPrinter recorder(&canvas);
  pr.SetPrinter(&recorder);
  answers = {"ＯＫ"};
  ASSERT_TRUE(recorder.BeginDoc());
  pr.SetToPage(1);
  pr.GoPrint();
  recorder.EndDoc();
  const auto* value = canvas.FindText(kCode);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->color, clRed);
  // Whole within the mark, which is held to the card's place: a cut value reads as another.
  ASSERT_TRUE(value->clipped);
  TRect drawn;
  IntersectRect(drawn, value->rect, value->clip);
  EXPECT_TRUE(drawn == value->rect) << "drawn " << value->rect.Left << ".." << value->rect.Right << " in the mark's "
                                     << value->clip.Left << ".." << value->clip.Right;
  const TRect m = pr.MarginPixels();
  const int firstSlotRight = m.Left + (recorder.PageWidth() - m.Left - m.Right) / 4;
  int bars = 0;
  for (const auto& op : canvas.Ops)
    bars += op.kind == TRecordingCanvas::opFill && op.color == clBlack && op.rect.Left < firstSlotRight &&
            op.rect.Bottom - op.rect.Top > 4 * op.rect.Width();
  EXPECT_EQ(bars, 0);
}

// A picture far larger than its field's box, stored beside one field and above another: it is
// shown in its box, scaled down to fit with its aspect ratio kept, and covers nothing, on the
// window and on paper.
TEST_F(CardWindow, ALargePictureStaysInItsFieldsPlaceOnTheWindowAndOnPaper) {
  TempDir dir;
  rows->Row(0)->SetString(3, WritePicture(dir.File("photo.bmp"), 400, 300));
  columns.GetItem(3)->Flags = 0x200;
  PlaceField(3, 16, 16, 120, 60);
  PlaceField(0, 240, 16);  // beside it
  PlaceField(1, 16, 96);   // below it, the count flowing after
  Open();
  const TCvCardMemo* memo = FieldMemo(3);
  const TImage* pic = memo->Picture();
  ASSERT_NE(pic, nullptr);
  ASSERT_TRUE(pic->Visible());
  EXPECT_EQ(BoundsOf(pic), BoundsOf(memo));
  EXPECT_EQ(BoundsOf(pic).Width(), 120);
  EXPECT_EQ(pic->PictureRect(Rect(0, 0, 120, 60)), Rect(0, 0, 80, 60));
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});

  RecordedFirstPage paper(*this);
  paper.Print(100);
  const TRect box = OnPaper(paper.pr, pic);
  const TRecordingCanvas::Op* image = nullptr;
  for (const auto& op : paper.page.Ops)
    if (op.kind == TRecordingCanvas::opImage) image = &op;
  ASSERT_NE(image, nullptr);
  const TRect shown = Shown(*image);
  EXPECT_EQ(shown.Left, box.Left);
  EXPECT_EQ(shown.Top, box.Top);
  EXPECT_EQ(shown.Bottom, box.Bottom);
  EXPECT_NEAR(shown.Width() * 3.0, shown.Height() * 4.0, 4.0);
  for (const char* text : {"名前0", "3.14"}) {
    const auto* op = paper.page.FindText(Utf8ToSjis(text));
    ASSERT_NE(op, nullptr) << text;
    TRect common;
    EXPECT_FALSE(IntersectRect(common, op->rect, box)) << text;
  }
}

// Cards larger than their slots at 2 x 3: a field as wide as three slots, another lower than the
// slot reaches. Each card is cut at its slot's edges: whatever is drawn lies in one slot, each
// card's in its own (the slots in turn), its name included; the next card's place is left to it.
TEST_F(CardWindow, CardsLargerThanTheirSlotsAreCutAtTheSlotsEdges) {
  PlaceField(3, 16, 40, 1200, 40);
  PlaceField(1, 16, 500);
  Open();
  RecordedFirstPage paper(*this);
  TCvCardPr& pr = paper.pr;
  TPrinter& printer = paper.printer;
  pr.SplitX = 2;
  pr.SplitY = 3;
  paper.Print(100);
  const TRect m = pr.MarginPixels();
  const int left = m.Left, top = m.Top, right = printer.PageWidth() - m.Right;
  const int height = printer.PageHeight() - m.Bottom - top;
  ASSERT_LT((right - left) / 2, static_cast<int>(1200 * pr.FactorX())) << "wider than its slot";
  ASSERT_LT(height / 3, static_cast<int>(500 * pr.FactorY())) << "taller than its slot";
  std::vector<TRect> slots;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i)
      slots.push_back(Rect(left + (right - left) * i / 2, top + height * j / 3, left + (right - left) * (i + 1) / 2,
                           top + height * (j + 1) / 3));
  int slot = 0;
  std::set<int> named;
  for (const auto& op : paper.page.Ops) {
    const TRect shown = Shown(op);
    if (shown.Empty()) continue;
    int in = -1;
    for (int s = 0; s < 6 && in < 0; ++s)
      if (shown.Left >= slots[s].Left && shown.Right <= slots[s].Right && shown.Top >= slots[s].Top &&
          shown.Bottom <= slots[s].Bottom)
        in = s;
    ASSERT_GE(in, 0) << "op " << op.kind << " " << Show(op.text) << " at " << shown.Left << "," << shown.Top << "-"
                     << shown.Right << "," << shown.Bottom << " lies in no one slot";
    ASSERT_GE(in, slot) << "a card's op in an earlier card's slot: " << Show(op.text);
    slot = in;
    if (op.kind == TRecordingCanvas::opText && op.text.rfind(SJ("名前"), 0) == 0 && op.text != SJ("名前")) {
      EXPECT_EQ(op.text, SJ("名前") + IntToStr(in));
      named.insert(in);
    }
  }
  EXPECT_EQ(named.size(), 6u);
}

// The preview judges a barcode as the paper gets it, at every scale: bars where the paper has
// bars, the mark where it has the mark. "1234" takes 98 narrow elements of at least 5 dots at 600
// dots an inch, 490 dots; the fields below are just as wide on paper, or a few dots short. Judged
// by the page drawn at the preview's size, the field of 157 pixels showed the mark at 50 % and
// the one of 262 pixels at 30 %, where the paper has bars.
TEST_F(CardWindow, ThePreviewShowsABarcodeAsBarsOrAsTheMarkAsThePaperGetsIt) {
  columns.GetItem(2)->Flags = 0x100;
  const struct {
    int width, scale;
  } cases[] = {{157, 50}, {156, 50}, {262, 30}, {261, 30}, {40, 200}, {39, 200}, {120, 100}};
  auto looks = [](const Ink& ink) { return ink.black > 0 && ink.red == 0 ? "bars" : ink.red > 0 && ink.black == 0 ? "mark" : "?"; };
  std::vector<std::string> paper, shown;
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.width) + " at " + std::to_string(c.scale) + "% ";
    PlaceField(2, 16, 120, c.width, 40);
    Open();
    const TCvBcLabel* label = dlg->CardBox()->Columns()->Items(2)->Memo()->BcLabel();
    ASSERT_NE(label, nullptr);
    // On paper: the first card's box in the printer's dots.
    RecordedFirstPage printed(*this);
    printed.Print(c.scale);
    const TRect box = OnPaper(printed.pr, label);
    Ink ink;
    for (const auto& op : printed.page.Ops) {
      const TRect r = Shown(op);
      if (op.kind != TRecordingCanvas::opFill || r.Left < box.Left || r.Right > box.Right || r.Top < box.Top ||
          r.Bottom > box.Bottom)
        continue;
      ink.black += op.color == clBlack;
      ink.red += op.color == clRed;
    }
    paper.push_back(what + looks(ink));
    // In the preview at that scale.
    PreviewedCards cards(*this);
    other = [&](TForm* form) {
      cards.preview.ScaleBox->UserSelect(cards.preview.ScaleBox->Items()->IndexOf(Format("%d%%", c.scale)));
      shown.push_back(what + looks(InkIn(*cards.preview.PageBitmap(), cards.OnPage(label))));
      form->SetModalResult(mrCancel);
    };
    cards.preview.ShowModal();
    other = nullptr;
    ASSERT_TRUE(Close());
  }
  EXPECT_EQ(paper, (std::vector<std::string>{"157 at 50% bars", "156 at 50% mark", "262 at 30% bars", "261 at 30% mark",
                                             "40 at 200% bars", "39 at 200% mark", "120 at 100% bars"}));
  EXPECT_EQ(shown, paper);
}

// The preview shows a barcode as the paper gets it: below full size its bars, finer than the
// screen's pixels, were drawn a pixel wide each, and the barcode ran twice as wide as on paper.
TEST_F(CardWindow, ThePreviewDrawsBarcodesAsThePaperGetsThem) {
  const TCvBcLabel* label = OpenWithBarcode(*this);
  ASSERT_NE(label, nullptr);
  RecordedFirstPage paper(*this);
  TCvCardPr& pr = paper.pr;
  for (int scale : {100, 50}) {
    SCOPED_TRACE(scale);
    paper.Print(scale);
    // The first card's bars on paper, in dots.
    const TRect m = pr.MarginPixels();
    const int top = static_cast<int>(m.Top + label->Top() * pr.FactorY());
    const int bottom = top + static_cast<int>(label->Height() * pr.FactorY());
    int first = INT_MAX, last = INT_MIN;
    for (const auto& op : paper.page.Ops)
      if (op.kind == TRecordingCanvas::opFill && op.color == clBlack && op.rect.Top >= top && op.rect.Bottom <= bottom) {
        first = std::min(first, op.rect.Left);
        last = std::max(last, op.rect.Right);
      }
    ASSERT_LT(first, last);
    // The same bars in the preview, above the characters, from the barcode's place to the page's
    // edge.
    TBitmap page;
    pr.BeginPreview(&page);
    const int y0 = static_cast<int>(top * pr.pvRatioY), y1 = static_cast<int>(bottom * pr.pvRatioY);
    const int x0 = static_cast<int>((m.Left + label->Left() * pr.FactorX()) * pr.pvRatioX);
    int left = INT_MAX, right = INT_MIN;
    for (int y = y0 + 1; y < (y0 + y1) / 2; ++y)
      for (int x = x0; x < page.Width(); ++x)
        if (page.Pixel(x, y) != 0xFFFFFF) {
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
    EXPECT_NEAR(left, first * pr.pvRatioX, 2);
    EXPECT_NEAR(right, last * pr.pvRatioX, 2);
  }
}

// A field widened for a long request prints its lines broken where the window breaks them:
// after the slashes and hyphens of the path too. Broken only at blanks, the print showed "GET"
// alone on the first line, and in a field of one line nothing more.
TEST_F(CardWindow, AWidenedFieldPrintsItsLinesBrokenAsTheWindowBreaksThem) {
  rows->Row(0)->SetString(3, "GET /presentations/logstash-monitorama-2013/images/kibana-search.png HTTP/1.1");
  Open();
  FieldMemo(3)->SetMemoWidth(240);
  RecordedFirstPage paper(*this);
  paper.Print(100);
  std::string first;
  for (const auto& op : paper.page.Ops)
    if (op.kind == TRecordingCanvas::opText && op.text.rfind("GET", 0) == 0 && first.empty()) first = op.text;
  EXPECT_EQ(first.rfind("GET /presentations/", 0), 0u) << first;
  EXPECT_TRUE(first.back() == '/' || first.back() == '-') << first;
}

// The captions of the fields, as an access log's cards show them.
constexpr const char* kCaptions[] = {"Identity", "Referrer", "Request", "User-Agent"};

// The caption labels of the card, by caption.
std::map<std::string, const TLabel*> CaptionLabels(TCardDlg* dlg) {
  std::map<std::string, const TLabel*> out;
  for (int c = 0; c < dlg->CardBox()->ControlCount(); ++c) {
    auto* label = dynamic_cast<const TLabel*>(dlg->CardBox()->Controls(c));
    if (label && !dynamic_cast<const TCvBcLabel*>(label)) out[label->Caption()] = label;
  }
  return out;
}

// Every text printed into a box lies whole inside it at every scale of the page, on a recorded
// page that measures text as the printer does. A caption is as wide as its text on the screen:
// in a font rounded up to whole pixels it came out wider, and aligned right it lost its first
// letter to the box's left edge.
TEST_F(CardWindow, PrintedTextsLieWholeInsideTheirBoxesAtEveryScale) {
  for (int i = 0; i < 4; ++i) columns.GetItem(i)->Caption = kCaptions[i];
  Open();
  RecordedFirstPage paper(*this);
  for (int scale : {100, 90, 80, 70, 60, 50, 40, 30}) {
    SCOPED_TRACE(scale);
    paper.Print(scale);
    int captions = 0;
    for (const auto& op : paper.page.Ops) {
      if (op.kind != TRecordingCanvas::opText || !op.clipped) continue;
      captions += std::count(std::begin(kCaptions), std::end(kCaptions), op.text);
      EXPECT_GE(op.rect.Left, op.clip.Left) << Show(op.text);
      EXPECT_LE(op.rect.Right, op.clip.Right) << Show(op.text);
    }
    EXPECT_EQ(captions, 4);
  }
}

// The same on paper: read back from the PDF at 80 % and 50 %, each caption is a whole word inside
// its label's place.
TEST_F(CardWindow, CaptionsPrintWholeInTheirPlacesBelowFullSize) {
  for (int i = 0; i < 4; ++i) columns.GetItem(i)->Caption = kCaptions[i];
  Open();
  const auto labels = CaptionLabels(dlg.get());
  ASSERT_EQ(labels.size(), 4u);
  TempDir dir;
  for (int scale : {80, 50}) {
    SCOPED_TRACE(scale);
    FirstPagePdf page(*this, dir.File("cards.pdf"), scale);
    std::set<std::string> found;
    for (const PdfWord& w : PdfWordBoxes(dir.File("cards.pdf"))) {
      const auto at = labels.find(w.text);
      if (at == labels.end()) continue;
      found.insert(w.text);
      const FirstPagePdf::Box box = page.Place(at->second);
      EXPECT_GE(w.xMin, box.left - 0.1) << w.text;
      EXPECT_LE(w.xMax, box.right + 0.1) << w.text;
    }
    EXPECT_EQ(found, (std::set<std::string>(std::begin(kCaptions), std::end(kCaptions))));
  }
}

// The print command: design mode left for the preview and taken up again, the settings read
// back into the folder and counted, the card shown before shown again.
TEST_F(CardWindow, PrintCommandRunsThePreviewAndKeepsItsSettings) {
  Open();
  dlg->OpeNext->Execute();
  dlg->OpeDesign->Execute();
  source.settings = "10,10,10,10,0,100,1,1,0,1";
  int pages = -1;
  bool designingMeanwhile = true;
  other = [&](TForm* form) {
    auto* preview = dynamic_cast<TPreviewForm*>(form);
    ASSERT_NE(preview, nullptr);
    designingMeanwhile = dlg->CardBox()->GetEditting();
    preview->SetPrintSettings("10,10,10,10,0,100,2,3,0,1");
    preview->RefreshPreview();
    pages = preview->GridPr->GetPageCount();
    form->SetModalResult(mrCancel);
  };
  dlg->OpePrint->Execute();
  EXPECT_FALSE(designingMeanwhile);
  EXPECT_EQ(pages, 2);  // cards 2..10 at 2 x 3
  EXPECT_TRUE(dlg->CardBox()->GetEditting());
  EXPECT_EQ(dlg->CurrentRow(), 2);
  EXPECT_EQ(Show(Field(0)), Show(SJ("名前1")));
  EXPECT_EQ(source.settings, "10,10,10,10,0,100,2,3,0,1");
  EXPECT_EQ(dlg->ChangeCount(), 1);
  dlg->OpeDesign->Execute();
  EXPECT_TRUE(Close());
}

// 縦分割 typed in the preview, as the user types it: the number counts on Tab, on Return and when
// the focus goes elsewhere, brought inside 1..99; what is no number leaves the split as it was.
// The preview lays the ten cards out anew each time (it took only the arrows' steps).
TEST_F(CardWindow, ThePreviewTakesATypedSplitOnTabReturnAndFocusLoss) {
  Open();
  source.settings = "10,10,10,10,0,100,1,1,0,1";
  std::vector<std::string> seen;
  other = [&](TForm* form) {
    auto* preview = dynamic_cast<TPreviewForm*>(form);
    ASSERT_NE(preview, nullptr);
    const struct {
      std::vector<uint16_t> keys;
      uint16_t leave;  // 0: the focus is given to 横分割
    } steps[] = {{{'2'}, VK_TAB}, {{'3'}, VK_RETURN}, {{'1', '2', '0'}, 0}, {{'X'}, VK_TAB}, {{'5'}, VK_TAB}};
    for (const auto& step : steps) {
      preview->SplitXEdit->SetFocus();
      for (int i = 0; i < 5; ++i) Application->ProcessMessages();
      ASSERT_TRUE(HasWindowFocus(*preview->SplitXEdit));
      KeyAsUser('A', ssCtrl);  // what is typed replaces the number
      for (uint16_t key : step.keys) KeyAsUser(key);
      if (step.leave)
        KeyAsUser(step.leave);
      else
        preview->SplitYEdit->SetFocus();
      seen.push_back(SjisToUtf8(preview->SplitXEdit->Text()) + " " + std::to_string(preview->GridPr->SplitX) + " " +
                     SjisToUtf8(preview->PagenumEdit->Text()));
    }
    form->SetModalResult(mrCancel);
  };
  dlg->OpePrint->Execute();
  EXPECT_EQ(seen, (std::vector<std::string>{"2 2 1/5", "3 3 1/4", "99 99 1/1", "99 99 1/1", "5 5 1/2"}));
  EXPECT_EQ(source.settings, "10,10,10,10,0,100,5,1,0,1");
  EXPECT_TRUE(Close());
}

}  // namespace
