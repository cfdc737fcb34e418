#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "tests/support/PdfText.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/views/CardFixture.h"
#include "tests/views/CardOverlaps.h"
#include "views/CvBcLabel.h"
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

// Ten cards with Japanese names and a count shown as an NW-7 barcode, printed to a PDF at 2 x 3.
TEST_F(CardWindow, CardsPrintedToAPdf) {
  columns.GetItem(2)->Flags = 0x100;  // without separators, which a barcode cannot show
  Open();
  TempDir dir;
  TPrinter pdf;
  pdf.SetFileName(dir.File("cards.pdf"));
  TCvCardPr pr(&main);
  pr.SetPrinter(&pdf);
  pr.CardWindow = dlg.get();
  pr.SplitX = 2;
  pr.SplitY = 3;
  dlg->SetFirstPrintRow(1);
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

// The characters under a barcode print whole inside the barcode's place on the card, at any
// scale of the page, and as much smaller as the card's other texts; they ran out under it, where
// the next item covered them.
TEST_F(CardWindow, BarcodeCharactersPrintInsideTheirPlaceAtEveryScale) {
  columns.GetItem(2)->Flags = 0x100;
  Open();
  const TCvBcLabel* label = nullptr;
  for (int c = 0; c < dlg->CardBox()->ControlCount() && !label; ++c)
    label = dynamic_cast<const TCvBcLabel*>(dlg->CardBox()->Controls(c));
  ASSERT_NE(label, nullptr);
  TempDir dir;
  double fullSize = 0;
  for (int scale : {100, 80, 50}) {
    SCOPED_TRACE(scale);
    TPrinter pdf;
    pdf.SetFileName(dir.File("cards.pdf"));
    TCvCardPr pr(&main);
    pr.SetPrinter(&pdf);
    pr.CardWindow = dlg.get();
    pr.Scale = scale;
    pr.SetToPage(1);
    dlg->SetFirstPrintRow(1);
    ASSERT_TRUE(pdf.BeginDoc());
    pr.GoPrint();
    ASSERT_TRUE(pdf.EndDoc());
    // The first card's barcode, in points.
    const double pt = 72.0 / pdf.XResolution();
    const TRect m = pr.MarginPixels();
    const int left = static_cast<int>(m.Left + label->Left() * pr.FactorX());
    const int top = static_cast<int>(m.Top + label->Top() * pr.FactorY());
    const double right = (left + static_cast<int>(label->Width() * pr.FactorX())) * pt;
    const double bottom = (top + static_cast<int>(label->Height() * pr.FactorY())) * pt;
    std::string under;
    double size = 0;
    for (const PdfWord& w : PdfWordBoxes(dir.File("cards.pdf"))) {
      const bool nw7 = std::all_of(w.text.begin(), w.text.end(), [](unsigned char c) { return std::isalnum(c); });
      if (w.page != 1 || !nw7 || w.xMin < left * pt || w.xMax > right || w.yMin < top * pt || w.yMin > bottom + 20)
        continue;
      under += w.text;
      size = w.yMax - w.yMin;
      EXPECT_LE(w.yMax, bottom) << w.text;
    }
    EXPECT_EQ(under, "A1234A");
    if (scale == 100) fullSize = size;
    EXPECT_NEAR(size, fullSize * scale / 100, fullSize * 0.1);
  }
}

// A 25-digit value shown as a barcode in a field stored beside another: the barcode fills its
// field's box, whatever the value's length, and covers nothing, on the window and on paper; the
// bars stand inside that box on the page, the neighbour's text beside them.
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
  TCvCardColumn* field = dlg->CardBox()->Columns()->Items(2);
  const TCvBcCardLabel* bc = field->Memo()->BcLabel();
  ASSERT_NE(bc, nullptr);
  ASSERT_TRUE(bc->Visible());
  EXPECT_EQ(BoundsOf(bc), BoundsOf(field->Memo()));
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  const TCvCardMemo* beside = dlg->CardBox()->Columns()->Items(3)->Memo();
  EXPECT_EQ(beside->Top(), 120);
  EXPECT_LT(BoundsOf(bc).Right, dlg->CardBox()->Columns()->Items(3)->Label()->Left());
  // The window shows bars across the box (as many as a pixel each lets it hold).
  const TBitmap shot = const_cast<TCvBcCardLabel*>(bc)->GrabImage();
  int last = -1;
  for (int x = 0; x < shot.Width(); ++x)
    if ((shot.Pixel(x, 2) & 0xFF) < 0x80) last = x;
  EXPECT_GT(last, shot.Width() - 8);

  TRecordingCanvas canvas;
  TPrinter printer(&canvas);
  TCvCardPr pr(&main);
  pr.SetPrinter(&printer);
  pr.CardWindow = dlg.get();
  dlg->SetFirstPrintRow(1);
  pr.BeginPrintRun();
  pr.PrintCardPage(1);
  const TRect m = pr.MarginPixels();
  auto onPaper = [&](const TControl* c) {
    const int l = static_cast<int>(m.Left + c->Left() * pr.FactorX()), t = static_cast<int>(m.Top + c->Top() * pr.FactorY());
    return Rect(l, t, l + static_cast<int>(c->Width() * pr.FactorX()), t + static_cast<int>(c->Height() * pr.FactorY()));
  };
  const TRect box = onPaper(bc);
  int bars = 0;
  for (const auto& op : canvas.Ops) {
    if (op.kind != TRecordingCanvas::opFill || op.color != clBlack) continue;
    TRect shown = op.rect;
    if (op.clipped && !IntersectRect(shown, op.rect, op.clip)) continue;
    ++bars;
    EXPECT_GE(shown.Left, box.Left);
    EXPECT_LE(shown.Right, box.Right);
  }
  EXPECT_GE(bars, 27 * 4);  // the start and stop characters too
  const auto* text = canvas.FindText(SJ("一行"));
  ASSERT_NE(text, nullptr);
  EXPECT_GE(text->rect.Left, box.Right);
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

}  // namespace
