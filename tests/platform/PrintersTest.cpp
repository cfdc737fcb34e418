/*
 * Tests for printing to PDF files and for the print and printer setup dialogs. The TPrinter tests
 * check page sizes in 600-dot units for paper and orientation, that pages and text reach the PDF
 * in order with the requested font, and which targets BeginDoc refuses. The dialog tests use
 * ModalHandlerScope to act on each modal form as it opens, pressing OK or Cancel through
 * PressButton. A dialog that refuses its input opens again, with the reason in MessageLabel, and
 * the handler sees that form once more.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/PrintDialogs.h"
#include "platform/Printers.h"
#include "platform/SysUtils.h"
#include "tests/support/PdfText.h"
#include "tests/support/TestSupport.h"

namespace {

// Removes every space, so the text taken from the PDF can be compared without regard to spacing.
std::string Squeezed(std::string s) {
  std::erase(s, ' ');
  return s;
}

TEST(Printer, ThePaperAndOrientationGiveThePageInDots) {
  TempDir dir;
  TPrinter p;
  p.SetFileName(dir.File("a.pdf"));
  EXPECT_EQ(p.XResolution(), 600);
  EXPECT_EQ(p.YResolution(), 600);
  const int w = p.PageWidth(), h = p.PageHeight();
  // A4 is 210 mm wide: 210 / 25.4 inches at 600 dots per inch is about 4961 dots.
  EXPECT_NEAR(w, 210 / 25.4 * 600, 3);
  EXPECT_NEAR(h, 297 / 25.4 * 600, 3);
  p.SetOrientation(poLandscape);
  // Landscape swaps the width and height of the same paper.
  EXPECT_EQ(p.PageWidth(), h);
  EXPECT_EQ(p.PageHeight(), w);
  p.SetOrientation(poPortrait);
  p.SetPaperSize(dmB5);
  EXPECT_NEAR(p.PageWidth(), 182 / 25.4 * 600, 6);  // Qt keeps paper sizes in points
  EXPECT_NEAR(p.PageHeight(), 257 / 25.4 * 600, 6);
  EXPECT_EQ(PaperSizeName(dmLetter), SJ("レター"));
}

TEST(Printer, PagesReachThePdfInOrderWithFontsAtTheirPointSize) {
  ASSERT_TRUE(JapaneseFontInstalled());
  TempDir dir;
  const std::string file = dir.File("pages.pdf");
  TPrinter p;
  p.SetFileName(file);
  p.Title = SJ("一覧");
  // LastError is printed when the job fails to start.
  ASSERT_TRUE(p.BeginDoc()) << Show(p.LastError());
  EXPECT_TRUE(p.Printing());
  TCanvas* c = p.Canvas();
  c->Font()->SetName(SJ("ＭＳ ゴシック"));
  c->Font()->SetPixelSize(12);
  // 12 pixels at 96 dots per inch are 75 dots at 600.
  EXPECT_GE(c->TextHeight("A"), 75);
  EXPECT_LT(c->TextHeight("A"), 100);
  c->TextOut(600, 600, SJ("一頁目 A&B"));
  p.NewPage();
  p.NewPage();  // a blank sheet asked for in the middle stays
  c->TextOut(600, 600, SJ("三頁目"));
  EXPECT_EQ(p.PageNumber(), 3);
  ASSERT_TRUE(p.EndDoc()) << Show(p.LastError());
  EXPECT_FALSE(p.Printing());

  // Three pages, the second blank, and the text of page one comes before that of page three.
  EXPECT_EQ(PdfPageCount(file), 3);
  const std::string text = Squeezed(PdfText(file));
  const size_t first = text.find("一頁目A&B"), third = text.find("三頁目");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(third, std::string::npos) << text;
  EXPECT_LT(first, third);
  // The font requested by name is written to the PDF as IPAGothic.
  EXPECT_NE(PdfFonts(file).find("IPAGothic"), std::string::npos) << PdfFonts(file);
}

TEST(Printer, AJobThatDrawsNothingLeavesNoFile) {
  TempDir dir;
  TPrinter p;
  p.SetFileName(dir.File("empty.pdf"));
  ASSERT_TRUE(p.BeginDoc());
  EXPECT_TRUE(p.EndDoc());
  // BeginDoc and EndDoc with nothing drawn succeed but write no file.
  EXPECT_FALSE(FileExists(dir.File("empty.pdf")));
  // After the job has ended, a second EndDoc returns false.
  EXPECT_FALSE(p.EndDoc()) << "no job to end";
}

TEST(Printer, TargetsThatCannotTakePagesAreRefusedAtTheStart) {
  TempDir dir;
  mkdir(dir.File("folder").c_str(), 0755);
  // A file in a directory that does not exist and a path that names a directory are both refused
  // by BeginDoc, with an error naming the path.
  for (const std::string& name : {dir.File("missing/x.pdf"), dir.File("folder")}) {
    TPrinter p;
    p.SetFileName(name);
    EXPECT_FALSE(p.BeginDoc()) << name;
    EXPECT_FALSE(p.Printing());
    EXPECT_NE(p.LastError().find(name), AnsiString::npos) << Show(p.LastError());
  }
  TPrinter p;
  // Only checked when the machine has no printer at all, since BeginDoc then has nowhere to send
  // pages.
  if (p.Printers()->Count() == 0) {
    EXPECT_FALSE(p.BeginDoc()) << "neither a printer nor a file";
    EXPECT_FALSE(p.LastError().empty());
  }
  // The caller's canvas takes pages without a printer.
  TCanvas canvas;
  // A printer built on a caller's canvas draws on that canvas and needs no file or printer.
  TPrinter recording(&canvas);
  EXPECT_TRUE(recording.BeginDoc());
  EXPECT_EQ(recording.Canvas(), &canvas);
  EXPECT_FALSE(recording.BeginDoc()) << "already printing";
  EXPECT_TRUE(recording.EndDoc());
}

// The print dialog refuses a missing file name and a page range outside its limits, and hands
// back what the user chose.
TEST(PrintDialog, ChoosesAFileAndAPageRange) {
  TempDir dir;
  TPrinter printer;
  TPrintDialog dialog(nullptr);
  dialog.Printer = &printer;
  dialog.Options = poPageNums;
  dialog.MinPage = 1;
  dialog.MaxPage = 9;
  dialog.FromPage = 1;
  dialog.ToPage = 5;
  int round = 0;
  AnsiString refusals;
  // The handler runs each time the dialog opens; round counts those openings, and from round 1 on
  // the previous refusal is read from MessageLabel.
  ModalHandlerScope scope([&](TForm* f) {
    auto* form = dynamic_cast<TPrintDialogForm*>(f);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Caption(), SJ("印刷"));
    if (round > 0) refusals += form->MessageLabel->Caption() + "|";
    switch (round++) {
      case 0:
        EXPECT_EQ(form->FromEdit->Text(), "1");
        EXPECT_EQ(form->ToEdit->Text(), "5");
        // Range "all" is selected at first, so the page edits are disabled.
        EXPECT_FALSE(form->FromEdit->Enabled());
        EXPECT_EQ(form->PrinterBox->Items()->Strings(form->PrinterBox->Items()->Count() - 1), SJ("PDF ファイル"));
        // An empty file name is refused, which opens the dialog again for round 1.
        form->ChooseFile("");
        break;
      case 1:
        form->ChooseFile(dir.File("out.pdf"));
        form->RangeGroup->SetItemIndex(1);
        EXPECT_TRUE(form->FromEdit->Enabled());
        form->FromEdit->SetText("3");
        // From 3 to 2 is refused because the start comes after the end.
        form->ToEdit->SetText("2");
        break;
      case 2:
        // 10 is past MaxPage 9, so this is refused as out of range.
        form->ToEdit->SetText("10");
        break;
      default:
        form->FromEdit->SetText("2");
        form->ToEdit->SetText("4");
        break;
    }
    PressButton(f, "OK");
  });
  ASSERT_TRUE(dialog.Execute());
  // Four openings: three refusals and the accepted range 2 to 4.
  EXPECT_EQ(round, 4);
  EXPECT_EQ(refusals, SJ("ファイル名を入力してください|開始ページが終了ページより後ろです|全部で 9 ページです。1 から 9 "
                         "の範囲で指定してください|"));
  EXPECT_EQ(dialog.PrintRange, prPageNums);
  EXPECT_EQ(dialog.FromPage, 2);
  EXPECT_EQ(dialog.ToPage, 4);
  EXPECT_EQ(printer.FileName(), dir.File("out.pdf"));
}

TEST(PrintDialog, AllPagesOrCancel) {
  TPrinter printer;
  printer.SetFileName("/tmp/before.pdf");
  TPrintDialog dialog(nullptr);
  dialog.Printer = &printer;
  dialog.PrintRange = prPageNums;
  {
    ModalHandlerScope scope([&](TForm* f) {
      auto* form = dynamic_cast<TPrintDialogForm*>(f);
      // Options does not include poPageNums here, so the range choice is disabled.
      EXPECT_FALSE(form->RangeGroup->Enabled()) << "page numbers not offered";
      EXPECT_EQ(form->FileEdit->Text(), "/tmp/before.pdf");
      form->FileEdit->SetText("/tmp/other.pdf");
      PressButton(f, SJ("キャンセル"));
    });
    EXPECT_FALSE(dialog.Execute());
    // Cancel leaves the printer's file name as it was, even though the edit was changed.
    EXPECT_EQ(printer.FileName(), "/tmp/before.pdf");
  }
  ModalHandlerScope scope([&](TForm* f) { PressButton(f, "OK"); });
  EXPECT_TRUE(dialog.Execute());
  // With page numbers not offered, OK sets the range back to all pages.
  EXPECT_EQ(dialog.PrintRange, prAllPages);
}

// A job whose pages depend on where they go: the range is checked against the pages on the
// target chosen in the dialog, not the one the printer had; cancelled then, the printer keeps
// its own.
TEST(PrintDialog, CountsThePagesOnTheChosenTarget) {
  TPrinter printer;
  printer.SetFileName("/tmp/before.pdf");
  TPrintDialog dialog(nullptr);
  dialog.Printer = &printer;
  dialog.Options = poPageNums;
  dialog.MinPage = 1;
  dialog.MaxPage = 9;
  // The page count depends on the printer's file name, so the dialog must count pages with the
  // chosen file in place: 3 for small.pdf, 9 otherwise.
  dialog.CountPages = [&] { return printer.FileName() == "/tmp/small.pdf" ? 3 : 9; };
  AnsiString refused;
  ModalHandlerScope scope([&](TForm* f) {
    auto* form = dynamic_cast<TPrintDialogForm*>(f);
    ASSERT_TRUE(form);
    // A message means the range was refused; the handler cancels the dialog that opens again.
    if (!form->MessageLabel->Caption().empty()) {
      refused = form->MessageLabel->Caption();
      PressButton(f, SJ("キャンセル"));
      return;
    }
    form->ChooseFile("/tmp/small.pdf");
    form->RangeGroup->SetItemIndex(1);
    form->FromEdit->SetText("5");
    form->ToEdit->SetText("6");
    PressButton(f, "OK");
  });
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(refused, SJ("全部で 3 ページです。1 から 3 の範囲で指定してください"));
  // After the cancel, the printer has its original file name back.
  EXPECT_EQ(printer.FileName(), "/tmp/before.pdf");
}

TEST(PrinterSetupDialog, SetsPaperAndOrientation) {
  TPrinter printer;
  TPrinterSetupDialog dialog(nullptr);
  dialog.Printer = &printer;
  ModalHandlerScope scope([&](TForm* f) {
    auto* form = dynamic_cast<TPrinterSetupDialogForm*>(f);
    ASSERT_TRUE(form);
    EXPECT_EQ(form->Caption(), SJ("プリンタの設定"));
    EXPECT_EQ(form->PaperBox->Text(), "A4");
    EXPECT_EQ(form->OrientationGroup->ItemIndex(), 0);
    // Choosing B5 with landscape orientation gives a page wider than it is high, as the last check
    // shows.
    form->PaperBox->UserSelect(dmB5);
    form->OrientationGroup->SetItemIndex(1);
    form->ChooseFile("/tmp/setup.pdf");
    PressButton(f, "OK");
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(printer.PaperSize(), dmB5);
  EXPECT_EQ(printer.Orientation(), poLandscape);
  EXPECT_EQ(printer.FileName(), "/tmp/setup.pdf");
  EXPECT_GT(printer.PageWidth(), printer.PageHeight());
}

}  // namespace
