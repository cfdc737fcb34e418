#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "foundation/CvMessageUnit.h"
#include "platform/PrintDialogs.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfText.h"
#include "tests/support/RecordingCanvas.h"
#include "tests/views/CardOverlaps.h"
#include "tests/views/SumCardFixture.h"
#include "views/CvSumCardPr.h"
#include "views/DetailCapUnit.h"
#include "views/PreviewUnit.h"

namespace {

using Texts = std::vector<std::string>;

// The summary cards of a window printed into a PDF file at a scale (up to page toPage, -1: all);
// the printer stays for its measures.
struct PdfSumCards {
  TPrinter pdf;
  TCvSumCardPr printer;
  PdfSumCards(TComponent* owner, TSumCardDlg* window, const std::string& file, int scale, int toPage = -1)
      : printer(owner) {
    pdf.SetFileName(file.c_str());
    printer.SetPrinter(&pdf);
    printer.SetSummaryWindow(window);
    printer.Scale = scale;
    printer.SetToPage(toPage);
    EXPECT_TRUE(pdf.BeginDoc());
    printer.GoPrint();
    EXPECT_TRUE(pdf.EndDoc());
  }
};

struct SumCards : ::testing::Test {
  SalesSummary sales;
  SumCardFolder folder;
  TForm owner{Application};
  TStringGridEx* list = new TStringGridEx(&owner);
  std::unique_ptr<TSumCardDlg> dlg = std::make_unique<TSumCardDlg>(Application);
  std::vector<std::string> messages;
  ModalHandlerScope modal{[this](TForm* form) {
    if (auto* box = dynamic_cast<TCvMessageDlg*>(form)) {
      messages.push_back(SjisToUtf8(box->Label1->Caption()));
      form->SetModalResult(mrOk);
      return;
    }
    form->SetModalResult(mrCancel);
  }};

  SumCards() { sales.Show(list); }
  void Open() {
    dlg->SetSource(&folder, list, &sales.columns, &sales.rows);
    dlg->SetSummaryMod(&sales.sum);
    dlg->FormShow(dlg.get());
  }
  Texts Card() { return CardTexts(dlg->CardBox()); }
  TCvStrGrid* Grid() { return dlg->FirstDetailGrid(); }
  int Close() {
    bool can = false;
    dlg->FormCloseQuery(dlg.get(), can);
    EXPECT_TRUE(can);
    dlg->ClearColumns();
    return dlg->ChangeCount();
  }
};

TEST_F(SumCards, OneCardPerFirstKeyWithItsSubgroupsStackedAndTheirMembers) {
  list->SetRowSelects(3, true);  // (東, 本店): the card of 東
  Open();
  EXPECT_EQ(dlg->Caption(), Utf8ToSjis("集計カード表示"));
  EXPECT_EQ(dlg->CardStarts(), (std::vector<int>{1, 2}));
  EXPECT_EQ(dlg->CurrentCard(), 1);
  EXPECT_EQ(Card(), (Texts{"東", "3", "支店", "50", "grid:みかん/50", "本店", "130", "grid:りんご/100;バナナ/30"}));
  // The second subgroup stands below the first one's detail grid.
  TCvCardColumns* items = dlg->CardBox()->Columns();
  EXPECT_GE(items->Items(5)->Top(), items->Items(4)->Top() + items->Items(4)->Height());

  dlg->OpeBack->Execute();
  EXPECT_EQ(Card(), (Texts{"西", "1", "本店", "70", "grid:ぶどう/70"}));
  dlg->OpeBack->Execute();
  EXPECT_EQ(messages, (Texts{"前はありません。"}));
  EXPECT_EQ(dlg->CurrentCard(), 0);
  dlg->OpeNext->Execute();
  dlg->OpeNext->Execute();
  EXPECT_EQ(messages.back(), "次はありません。");
  EXPECT_EQ(dlg->CurrentCard(), 1);
  // Read only: no saving, no adding, no edits.
  EXPECT_FALSE(dlg->OpeSave->Enabled());
  EXPECT_FALSE(dlg->OpeAdd->Enabled());
  EXPECT_FALSE(dlg->CheckBox1->Visible());
  EXPECT_FALSE(items->Items(0)->CanEdit());
  EXPECT_EQ(Close(), 0);  // looking changes nothing
}

TEST_F(SumCards, NoCardsShowNothingAndPrintNothing) {
  sales.rows.DeleteAll();
  list->SetRowCount(1);
  Open();
  EXPECT_TRUE(dlg->CardStarts().empty());
  EXPECT_TRUE(Card().empty());
  dlg->OpeNext->Execute();
  dlg->OpeDesign->Execute();
  EXPECT_TRUE(Card().empty());
  dlg->OpeDesign->Execute();
  EXPECT_FALSE(dlg->RewindCards());
  TCvSumCardPr printer(&owner);
  printer.SetSummaryWindow(dlg.get());
  TBitmap page;
  printer.BeginPreview(&page);
  EXPECT_EQ(printer.GetPageCount(), 0);
  Close();
}

TEST_F(SumCards, DesigningShowsOnePathAndTheMovedGridIsStoredInLineOne) {
  Open();
  dlg->OpeNext->Execute();  // 東, two subgroups
  dlg->OpeDesign->Execute();
  EXPECT_EQ(Card(), (Texts{"東", "3", "支店", "50", "grid:みかん/50"}));
  Grid()->SetBounds(200, 160, 260, 90);
  dlg->OpeDesign->Execute();
  ASSERT_GE(folder.sumLayout.Count(), 2);
  const std::string line = SjisToUtf8(folder.sumLayout[1]);
  EXPECT_EQ(line.rfind("StrGrid|", 0), 0u) << line;
  // Every detail grid of the card now stands there, the second moved below the first.
  EXPECT_EQ(Card().size(), 8u);
  EXPECT_EQ(Grid()->Left(), 200);
  EXPECT_EQ(Grid()->Top(), 160);
  EXPECT_EQ(Grid()->Height(), 90);
  EXPECT_GT(Close(), 0);

  // Opened again, the layout is read back.
  Open();
  dlg->OpeNext->Execute();
  EXPECT_EQ(Grid()->Left(), 200);
  EXPECT_EQ(Grid()->Width(), 260);
  EXPECT_EQ(Close(), 0);
}

// Summary columns that carry the places of an arranged record card, as columns made from their
// source columns did: the first key far down, the count and the sum at one place, and a detail
// grid line over them. Every card opens with nothing over anything, on the window and on paper,
// and looking changes none of what is stored.
TEST_F(SumCards, CopiedPlacesThatCoverOneAnotherOpenApart) {
  for (int i : {1, 3}) {
    sales.columns.GetItem(i)->CardLeft = 10;
    sales.columns.GetItem(i)->CardTop = 40;
  }
  sales.columns.GetItem(0)->CardLeft = 10;
  sales.columns.GetItem(0)->CardTop = 200;
  folder.sumLayout.Add(dlg->ControlToLayoutLine(dlg.get()));
  const AnsiString gridLine = "StrGrid|8|40|300|120|||0|-2147483643|-2147483643|-2147483633";
  folder.sumLayout.Add(gridLine);
  Open();
  TCvSumCardPr printer(&owner);
  printer.SetSummaryWindow(dlg.get());
  TBitmap page;
  printer.BeginPreview(&page);
  for (int card = 0; card < 2; ++card) {
    SCOPED_TRACE(card);
    dlg->SetCurrentCard(card);
    dlg->ShowCurrent();
    EXPECT_EQ(Card().size(), card == 0 ? 5u : 8u);
    EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
    printer.SetPrCtrlList();
    EXPECT_EQ(Overlaps(PrintedPieces(printer)), std::vector<std::string>{});
  }
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(sales.columns.GetItem(3)->CardTop, 40);
  EXPECT_EQ(folder.sumLayout[1], gridLine);
  // The design card too.
  Open();
  dlg->OpeDesign->Execute();
  EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  Close();
}

// Places and sizes a damaged folder file may hold on the summary columns: every card opens with
// each value inside the card's width, nothing over anything; the log names each such column
// once a showing, however many cards are paged; looking stores nothing.
TEST_F(SumCards, StoredPlacesOutOfRangeAreKeptOnEveryCardAndNotedOnce) {
  for (int i : {0, 3}) {
    sales.columns.GetItem(i)->CardLeft = 16;
    sales.columns.GetItem(i)->CardTop = 2147483626;
  }
  CCapInfo* count = sales.columns.GetItem(1);
  count->CardLeft = INT32_MIN;
  count->CardTop = 40;
  count->CardWidth = INT32_MAX;
  count->CardHeight = INT32_MAX;
  LogCapture log;
  Open();
  for (int card = 0; card < 2; ++card) {
    SCOPED_TRACE(card);
    if (card) dlg->OpeNext->Execute();
    TCvCardColumns* items = dlg->CardBox()->Columns();
    for (int i = 0; i < items->Count(); ++i) {
      const TCvCardColumn* item = items->Items(i);
      const TRect value = BoundsOf(item->Memo() ? static_cast<TControl*>(item->Memo()) : item->GetGridControl());
      EXPECT_GE(value.Left, 0) << i;
      EXPECT_LE(value.Right, 32767) << i;
      EXPECT_GE(value.Top, 0) << i;
    }
    EXPECT_EQ(Overlaps(DrawnOn(dlg->CardBox())), std::vector<std::string>{});
  }
  EXPECT_EQ(log.Quoted({"地域", "件数", "店舗", "合計"}), (std::vector<std::string>{"地域", "件数", "合計"}));
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(sales.columns.GetItem(3)->CardTop, 2147483626);
}

TEST_F(SumCards, TheDetailGridKeepsTheWindowFontUnlessItsLineNamesOne) {
  dlg->Font()->SetSize(15);
  const TFont windowFont = *dlg->Font();
  folder.sumLayout.Add(dlg->ControlToLayoutLine(dlg.get()));
  // A grid line as written for a grid in the window's font (an empty font field), below the
  // fields.
  folder.sumLayout.Add("StrGrid|8|120|300|120|||0|-2147483643|-2147483643|-2147483633");
  Open();
  EXPECT_EQ(Grid()->Font()->Name(), windowFont.Name());
  EXPECT_EQ(Grid()->Font()->Size(), 15);
  EXPECT_EQ(Grid()->Top(), 120);
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(folder.sumLayout[1], "StrGrid|8|120|300|120|||0|-2147483643|-2147483643|-2147483633");

  TFont big;
  big.Assign(windowFont);
  big.SetSize(21);
  folder.sumLayout.SetString(1, AnsiString("StrGrid|8|120|300|120|") + TCardDlg::FontToLayoutText(&big) +
                                    "||0|-2147483643|-2147483643|-2147483633");
  Open();
  EXPECT_EQ(Grid()->Font()->Size(), 21);
  Close();
}

TEST_F(SumCards, FreeFramesShowTheGroupAndItsFirstMember) {
  folder.sumLayout.Add(dlg->ControlToLayoutLine(dlg.get()));
  folder.sumLayout.Add(AnsiString());
  folder.sumLayout.Add(AnsiString("Memo|300|8|160|24||") + TCardDlg::EscapeLayoutText(Utf8ToSjis("$(地域)/$(商品)/$(合計)").c_str()) +
                       "|0|-2147483643|-2147483643|-2147483643");
  Open();
  auto frameText = [&] {
    for (int i = 0; i < dlg->CardBox()->ControlCount(); ++i)
      if (auto* m = dynamic_cast<TCvCardMemo*>(dlg->CardBox()->Controls(i)); m && m->Tag < 0) return SjisToUtf8(m->Text());
    return std::string("(none)");
  };
  EXPECT_EQ(frameText(), "西/ぶどう/70");
  dlg->OpeNext->Execute();
  // The walk ends on the card's last subgroup: (東, 本店), whose first member is りんご.
  EXPECT_EQ(frameText(), "東/りんご/130");
  EXPECT_EQ(Close(), 0);
  EXPECT_EQ(folder.sumLayout.Count(), 3);  // the frame kept in line 2
}

TEST_F(SumCards, ResizingADetailColumnStoresItsWidthAndMarksTheFolder) {
  Open();
  Grid()->SetColWidths(0, 150);
  EXPECT_EQ(sales.source.GetItem(2)->Width, 150);
  EXPECT_EQ(folder.modified, 1);
  Close();
}

TEST_F(SumCards, TheDetailColumnsAreChosenInTheSettingsDialog) {
  Open();
  ModalHandlerScope choose([](TForm* form) {
    auto* d = dynamic_cast<TDetailCapDlg*>(form);
    ASSERT_NE(d, nullptr);
    d->CheckListBox1->SetChecked(0, true);   // 地域 shown
    d->CheckListBox1->SetChecked(3, false);  // 金額 hidden
    form->SetModalResult(mrOk);
  });
  dlg->OpeEditCap->Execute();
  EXPECT_EQ(Card().back(), "grid:西/ぶどう");
  EXPECT_EQ(folder.modified, 1);
  EXPECT_TRUE(sales.source.GetItem(0)->Flags & CI_DETAIL_SHOWN);
  EXPECT_FALSE(sales.source.GetItem(3)->Flags & CI_DETAIL_SHOWN);
  Close();
}

// ---- Printing ----

struct SumCardPrinting : SumCards {
  TCvSumCardPr printer{&owner};
  SumCardPrinting() {
    // 30 more members of (東, 支店): its detail grid runs over a page at Scale 300.
    for (int i = 0; i < 30; ++i) sales.Add("東", "支店", ("商品" + std::to_string(i)).c_str(), "10");
    sales.Recalculate();
    sales.Show(list);
    Open();
    printer.SetSummaryWindow(dlg.get());
  }
};

// At Scale 300 a card is wider than the page: the 金額 column goes on in a second strip of pages
// (one card's pages down its first strip, then down the second), and the long group of 東 runs
// three pages down; the PDF holds every cell the cards show.
TEST_F(SumCardPrinting, ToAPdfEachGroupWithItsMembersALongGroupOnTheNextPagesAWideOneInStrips) {
  TempDir dir;
  TPrinter pdf;
  pdf.SetFileName(dir.File("cards.pdf").c_str());
  printer.SetPrinter(&pdf);
  printer.Scale = 300;
  ASSERT_TRUE(pdf.BeginDoc());
  printer.GoPrint();
  ASSERT_TRUE(pdf.EndDoc());
  ASSERT_EQ(printer.PageCounts(), (std::vector<int>{1 * 2, 3 * 2}));
  ASSERT_EQ(PdfPageCount(dir.File("cards.pdf")), 8);
  std::vector<Texts> pages(1);
  {
    const std::string text = PdfText(dir.File("cards.pdf"));
    std::string line;
    for (char ch : text) {
      if (ch == '\f') {
        pages.emplace_back();
      } else if (ch == '\n') {
        if (!line.empty()) pages.back().push_back(line);
        line.clear();
      } else {
        line += ch;
      }
    }
  }
  auto on = [&](int page, const std::string& t) {
    return std::count(pages.at(page).begin(), pages.at(page).end(), t);
  };
  // 西: its member on the first strip, the member's amount on the second.
  EXPECT_EQ(on(0, "ぶどう"), 1);
  EXPECT_EQ(on(0, "金額"), 0);
  EXPECT_EQ(on(1, "金額"), 1);
  EXPECT_EQ(on(1, "70"), 1);
  // 東: 商品0 to 商品29 down the first strip, their amounts down the second.
  EXPECT_EQ(on(2, "商品0"), 1);
  EXPECT_EQ(on(3, "商品29"), 1);
  int amounts = 0, items = 0;
  for (int page = 2; page < 8; ++page) {
    amounts += on(page, "10");
    for (int i = 0; i < 30; ++i) items += on(page, "商品" + std::to_string(i));
    // The heading row where each of the card's two detail grids starts.
    EXPECT_EQ(on(page, "金額"), page == 5 || page == 7 ? 1 : 0) << page;
  }
  EXPECT_EQ(items, 30);
  EXPECT_EQ(amounts, 30);
  for (const char* t : {"りんご", "バナナ", "100", "30", "50"}) {
    int seen = 0;
    for (int page = 2; page < 8; ++page) seen += on(page, t);
    EXPECT_EQ(seen, 1) << t;
  }
}

TEST_F(SumCardPrinting, APreviewOverTheLimitIsRefused) {
  const int kept = SumCardMaxPrint;
  SumCardMaxPrint = 1;
  TBitmap page;
  printer.BeginPreview(&page);
  SumCardMaxPrint = kept;
  EXPECT_EQ(messages, (Texts{"ページ数が制限数(1)を越えました。"}));
  EXPECT_EQ(printer.GetPageCount(), 0);
  EXPECT_FALSE(printer.PreviewNextPage());
}

TEST_F(SumCardPrinting, APreviewBelowFullSizeDrawsTheCards) {
  printer.ScreenRatioX = printer.ScreenRatioY = 500;
  printer.Scale = 300;
  TBitmap page;
  printer.BeginPreview(&page);
  ASSERT_EQ(printer.PageCounts().size(), 2u);
  EXPECT_GE(printer.GetPageCount(), 3);  // 西 on one page or two strips, 東 on more
  ASSERT_GT(page.Width(), 0);
  int dark = 0;
  for (int y = 0; y < page.Height(); y += 2)
    for (int x = 0; x < page.Width(); x += 2) dark += (page.Pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_GT(dark, 50);
  for (int i = 1; i < printer.PageCounts()[0]; ++i) {
    EXPECT_TRUE(printer.PreviewNextPage());
    EXPECT_EQ(dlg->CurrentCard(), 0);
  }
  EXPECT_TRUE(printer.PreviewNextPage());
  EXPECT_EQ(dlg->CurrentCard(), 1);
}

// Page 2 chosen in the preview's print dialog prints the second card and no other, also where the
// window's list, wider than the page, takes two strips.
TEST_F(SumCardPrinting, ThePreviewsPrintDialogChoosesThePagesOfTheRun) {
  for (int c = 0; c < list->ColCount(); ++c) list->SetColWidths(c, 200);
  TempDir dir;
  TPrinter pdf;
  pdf.SetFileName(dir.File("cards.pdf").c_str());
  printer.SetPrinter(&pdf);
  TPreviewForm preview(&owner);
  preview.GridPr = &printer;
  ModalHandlerScope user([&](TForm* form) {
    if (form == &preview) {
      EXPECT_EQ(preview.PagenumEdit->Text(), "1/2");
      EXPECT_GT(printer.PageCountX(), 1);
      preview.PrintBtn->Click();
      PressButton(form, SJ("閉じる"));
    } else if (auto* dialog = dynamic_cast<TPrintDialogForm*>(form)) {
      dialog->RangeGroup->SetItemIndex(1);
      dialog->FromEdit->SetText("2");
      dialog->ToEdit->SetText("2");
      PressButton(form, "OK");
    } else {
      ADD_FAILURE() << "unexpected dialog " << Show(form->Caption());
      form->SetModalResult(mrCancel);
    }
  });
  preview.ShowModal();
  EXPECT_EQ(PdfPageCount(dir.File("cards.pdf")), 1);
  const std::string text = PdfText(dir.File("cards.pdf"));
  EXPECT_NE(text.find("東"), std::string::npos) << text;
  EXPECT_EQ(text.find("西"), std::string::npos) << text;
}

// Read back from the PDF at 80 % and 50 %, each heading of a summary card is a whole word inside
// its place: as wide as its text on the screen, a heading printed in a font rounded up to whole
// pixels came out wider, and aligned right it lost its first letter.
TEST_F(SumCards, HeadingsPrintWholeInTheirPlacesBelowFullSize) {
  const char* captions[] = {"Identity", "Referrer", "Request", "Agent"};
  for (int i = 0; i < 4; ++i) sales.columns.GetItem(i)->Caption = captions[i];
  sales.Show(list);
  Open();
  TempDir dir;
  for (int scale : {80, 50}) {
    SCOPED_TRACE(scale);
    PdfSumCards printed(&owner, dlg.get(), dir.File("cards.pdf"), scale, 1);
    TPrinter& pdf = printed.pdf;
    TCvSumCardPr& printer = printed.printer;
    // The headings of the first card, where they stand on its page, in points.
    const double pt = 72.0 / pdf.XResolution();
    const TRect m = printer.MarginPixels();
    std::map<std::string, std::pair<double, double>> places;
    for (const TPrCtrl& piece : printer.Pieces())
      if (auto* label = dynamic_cast<TCvCardLabel*>(piece.control))
        places[SjisToUtf8(label->Caption())] = {(piece.left + m.Left) * pt, (piece.right + m.Left) * pt};
    ASSERT_TRUE(places.count("Identity") && places.count("Referrer"));
    std::set<std::string> found;
    for (const PdfWord& w : PdfWordBoxes(dir.File("cards.pdf"))) {
      const auto at = places.find(w.text);
      if (at == places.end()) continue;
      found.insert(w.text);
      EXPECT_GE(w.xMin, at->second.first - 0.1) << w.text;
      EXPECT_LE(w.xMax, at->second.second + 0.1) << w.text;
    }
    EXPECT_EQ(found.size(), places.size());
  }
  Close();
}

// A summary card's count shown as a barcode, 62 pixels at one a narrow element in its field of
// 80: it prints at full size; at half size its bars would come out too thin to be read, and
// printing says so once before it prints, naming the field, however many cards show it.
TEST_F(SumCards, ABarcodeTooNarrowForThePaperIsToldOnceBeforePrinting) {
  sales.columns.GetItem(1)->Flags = 0x100;
  sales.Show(list);
  Open();
  TempDir dir;
  std::vector<std::vector<std::string>> told;
  for (int scale : {100, 50}) {
    messages.clear();
    PdfSumCards printed(&owner, dlg.get(), dir.File("cards.pdf"), scale);
    told.push_back(messages);
    EXPECT_EQ(PdfPageCount(dir.File("cards.pdf")), 2) << scale;
  }
  EXPECT_EQ(told, (std::vector<std::vector<std::string>>{
                      {},
                      {"「件数」のバーコードが欄の幅に入りきらないカードがあります。\n"
                       "読み取れる太さでは印刷できないため、そのカードには値を赤い枠で囲んで印刷します。\n印刷しますか？"}}));
  Close();
}

TEST_F(SumCardPrinting, NoPrintableHeightCountsNoPages) {
  printer.TopMargin = 200;
  printer.BottomMargin = 150;  // more than an A4 page
  TBitmap page;
  printer.BeginPreview(&page);
  EXPECT_EQ(printer.GetPageCount(), 0);
  TRecordingCanvas canvas;
  TPrinter recording(&canvas);
  printer.SetPrinter(&recording);
  recording.BeginDoc();
  printer.GoPrint();
  recording.EndDoc();
  EXPECT_TRUE(canvas.Texts().empty());
}

// "印刷" previews from the card shown, keeps the settings the preview ends with in the folder and
// shows the card again, also when it was started in design mode.
TEST_F(SumCards, ThePrintCommandPreviewsAndKeepsItsSettings) {
  Open();
  dlg->OpeNext->Execute();
  dlg->OpeDesign->Execute();
  int previews = 0, pages = 0;
  {
    ModalHandlerScope preview([&](TForm* f) {
      auto* p = dynamic_cast<TPreviewForm*>(f);
      ASSERT_NE(p, nullptr);
      ++previews;
      pages = p->GridPr->GetPageCount();
      p->LandscapeBtn->Click();
      f->SetModalResult(mrOk);
    });
    dlg->OpePrint->Execute();
  }
  EXPECT_EQ(previews, 1);
  EXPECT_EQ(pages, 1);  // the run starts at the card shown: 東 only
  EXPECT_FALSE(folder.sumSettings.empty());
  EXPECT_EQ(dlg->CurrentCard(), 1);
  EXPECT_TRUE(dlg->CardBox()->GetEditting());
  EXPECT_EQ(Card().size(), 5u);  // the design card again
  EXPECT_GT(Close(), 0);
}

struct PeekSumPr : TCvSumCardPr {
  using TCvSumCardPr::TCvSumCardPr;
  using TCvSumCardPr::canvas_;
};

// A memo's frame is as thick as the vertical ratio makes it, also where the two ratios differ.
TEST_F(SumCards, AFramedMemoPrintsItsFrameByTheVerticalRatio) {
  Open();
  auto* memo = new TCvCardMemo(dlg->CardBox());
  memo->SetParent(dlg->CardBox());
  memo->SetBounds(10, 10, 100, 30);
  memo->SetBorderStyle(bsSingle);
  TRecordingCanvas canvas;
  TPrinter recording(&canvas);
  PeekSumPr printer(&owner);
  printer.SetPrinter(&recording);
  printer.SetSummaryWindow(dlg.get());
  printer.UpdateCardPrinter();
  printer.canvas_ = recording.Canvas();
  printer.pvRatioX = 0.05;
  printer.pvRatioY = 1.0;
  TPrCtrl piece;
  piece.control = memo;
  piece.right = 6000;
  piece.bottom = 200;
  printer.PrintPrCtrl(0, 0, piece);
  const int w = static_cast<int>(printer.FactorY());
  ASSERT_GT(w, 1);
  std::vector<TRect> fills;
  for (const auto& op : canvas.Ops)
    if (op.kind == TRecordingCanvas::opFill) fills.push_back(op.rect);
  ASSERT_GE(fills.size(), 2u);
  EXPECT_EQ(fills[1].Top - fills[0].Top, 2 * w);  // the black frame, then the memo inside it
  Close();
}

}  // namespace
