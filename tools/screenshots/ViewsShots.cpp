// The views' windows: the list grid (striped, marked, frozen), the appearance dialog, the colour
// and font dialogs, the print preview and the print dialogs.
#include "platform/Dialogs.h"
#include "platform/ExtCtrls.h"
#include "platform/Forms.h"
#include "platform/PrintDialogs.h"
#include "tools/screenshots/Shots.h"
#include "views/PreviewUnit.h"
#include "views/SetLooksUnit.h"
#include "views/StringGridEx.h"

namespace {

// A list like the main window's: a striped grid of Japanese records with marked rows.
TStringGridEx* ListForm(TForm* form) {
  // The grid is owned by the form and fills it. It has 41 rows, a heading row plus 40 records, and
  // six columns, where column 0 holds the row number.
  form->SetCaption(SJ("一覧"));
  form->SetBounds(40, 40, 640, 360);
  auto* grid = new TStringGridEx(form);
  grid->SetParent(form);
  grid->SetAlign(alClient);
  grid->SetOptions(grid->Options() | goRowSelect | goColSizing);
  grid->SetColCount(6);
  grid->SetRowCount(41);
  grid->SetGridStyle(gsStriped);
  grid->SetColor(clWhite);
  grid->SetStripeColor(0xE8F8FF);
  grid->SetFixedCenter(true);
  const char* heads[] = {"", "氏名", "所属", "金額", "日付", "備考"};
  const int widths[] = {36, 110, 120, 90, 90, 170};
  const char* names[] = {"山田 太郎", "鈴木 花子", "佐藤 一郎", "高橋 美咲", "渡辺 健", "伊藤 さくら"};
  const char* units[] = {"営業部", "総務部", "開発部 第二課", "経理部", "ｼｽﾃﾑ管理"};
  const char* notes[] = {"申込書あり", "表示確認済み", "予定変更 & 連絡待ち", "ソフト更新", "―"};
  for (int c = 0; c < 6; ++c) {
    grid->SetColWidths(c, widths[c]);
    grid->GridColumns()->Items(c)->SetCaption(Utf8ToSjis(heads[c]));
  }
  grid->GridColumns()->Items(3)->SetAlignment(taRightJustify);
  // The rows cycle through the sample arrays by r modulo their sizes. For example, r = 1 gives
  // names[1], units[1], and the amount Format("%d,%03d", 1*7%90+1, 1*137%1000), which is "8,137".
  for (int r = 1; r < 41; ++r) {
    grid->SetCells(0, r, IntToStr(r));
    grid->SetCells(1, r, Utf8ToSjis(names[r % 6]));
    grid->SetCells(2, r, Utf8ToSjis(units[r % 5]));
    grid->SetCells(3, r, Format("%d,%03d", r * 7 % 90 + 1, r * 137 % 1000));
    grid->SetCells(4, r, Format("2024/%02d/%02d", r % 12 + 1, r % 28 + 1));
    grid->SetCells(5, r, Utf8ToSjis(notes[r % 5]));
  }
  // Rows 3 and 4 are marked as selected rows, and the cursor selection covers columns 1 to 5 of
  // row 7.
  grid->SetRowSelects(3, true);
  grid->SetRowSelects(4, true);
  grid->SetSelection(TGridRect{1, 7, 5, 7});
  return grid;
}

}  // namespace

bool ShotListGrid(const std::string& file) {
  TForm list(Application);
  ListForm(&list);
  return SaveFormPicture(&list, file);
}

// The form is made narrower than the grid's columns, so that scrolling to column 3 shows the
// frozen column staying in place.
bool ShotListGridFrozen(const std::string& file) {
  TForm list(Application);
  TStringGridEx* grid = ListForm(&list);
  list.SetBounds(40, 40, 470, 300);
  grid->SetFixedColsEx(1, 1, 1);  // the names stay while the rest scrolls
  grid->SetLeftCol(3);
  return SaveFormPicture(&list, file);
}

// The appearance dialog is given the list form and its grid to work on. Page 0 is taken for the
// tree shot and page 1 for the list shot.
static bool ShotLooks(const std::string& file, int page) {
  TForm list(Application);
  TStringGridEx* grid = ListForm(&list);
  TSetLooksDlg looks(Application);
  looks.MainForm = &list;
  looks.ListGrid = grid;
  looks.PageControl1->SetActivePageIndex(page);
  return SaveFormPicture(&looks, file);
}

bool ShotLooksTree(const std::string& file) { return ShotLooks(file, 0); }
bool ShotLooksList(const std::string& file) { return ShotLooks(file, 1); }

bool ShotColorDialog(const std::string& file) {
  TColorDialogForm colors(Application);
  // The dialog opens on the same colour as the list's stripes.
  colors.SetSelectedColor(0xE8F8FF);
  return SaveFormPicture(&colors, file);
}

bool ShotFontDialog(const std::string& file) {
  TFontDialogForm fonts(Application);
  fonts.SelectedFont()->SetName(SJ("ＭＳ Ｐゴシック"));
  fonts.SelectedFont()->SetSize(10);
  return SaveFormPicture(&fonts, file);
}

namespace {

// The list printer as the main window sets it up: the headings come with the cell texts.
void BindListPrinter(TKelmGridPr* printer, TStringGridEx* grid) {
  // The grid's row 0 carries its headings in the column captions, not in the cells. So the
  // callback returns the caption for row 0 and the cell text for every other row.
  printer->SetTargetGrid(grid);
  printer->SetOnGetCellString([grid](AnsiString& text, bool&, int col, int row, bool) {
    text = row == 0 ? grid->GridColumns()->Items(col)->Caption() : grid->Cells(col, row);
  });
}

// With cards, the preview is smaller and is switched to landscape by clicking its button. Without
// them, it uses the list layout at 860 x 700.
bool ShotPreview(const std::string& file, bool cards) {
  TForm list(Application);
  TStringGridEx* grid = ListForm(&list);
  TKelmGridPr printer(Application);
  BindListPrinter(&printer, grid);
  TPreviewForm preview(Application);
  preview.GridPr = &printer;
  preview.SetCardPanelVisible(cards);
  if (cards) {
    preview.SetBounds(0, 0, 760, 420);
    preview.LandscapeBtn->Click();
  } else {
    preview.SetBounds(0, 0, 860, 700);
  }
  return SaveFormPicture(&preview, file);
}

}  // namespace

bool ShotPreviewList(const std::string& file) { return ShotPreview(file, false); }
bool ShotPreviewCardsLandscape(const std::string& file) { return ShotPreview(file, true); }

// The list's first page printed to a PDF file beside the pictures.
bool ShotPrintListPdf(const std::string& file) {
  TForm list(Application);
  TStringGridEx* grid = ListForm(&list);
  TKelmGridPr printer(Application);
  BindListPrinter(&printer, grid);
  // A TPrinter given a file name is used as the output, and printing stops after page 1. If
  // BeginDoc fails the shot returns false without printing; otherwise the result is that of
  // EndDoc.
  TPrinter pdf;
  pdf.SetFileName(file);
  printer.SetPrinter(&pdf);
  printer.SetToPage(1);
  if (!pdf.BeginDoc()) return false;
  printer.GoPrint();
  return pdf.EndDoc();
}

bool ShotPrintDialog(const std::string& file) {
  TPrintDialogForm print(Application);
  print.LoadTarget(Printer());
  // Range index 1 is chosen with pages 1 to 3, so the range fields appear filled in.
  print.ChooseFile(SJ("/home/user/一覧.pdf"));
  print.RangeGroup->SetItemIndex(1);
  print.FromEdit->SetText("1");
  print.ToEdit->SetText("3");
  return SaveFormPicture(&print, file);
}

// A range past the nine pages a job has, refused with the count.
bool ShotPrintDialogPastTheEnd(const std::string& file) {
  // The job allows pages 1 to 9. While Execute runs, every modal form goes to the handler below,
  // and the previous handler is restored afterwards so later shots are unaffected.
  TPrintDialog dialog(Application);
  dialog.Options = poPageNums;
  dialog.MinPage = 1;
  dialog.MaxPage = 9;
  bool saved = false;
  auto before = Application->ModalHandler;
  // On a print form with no message yet, the handler enters the range 20 to 30, beyond page 9, and
  // presses the dialog button. Once the form shows a message, it is saved and cancelled; any other
  // form is just cancelled. If no message ever appears, saved stays false.
  Application->ModalHandler = [&](TForm* form) {
    auto* print = dynamic_cast<TPrintDialogForm*>(form);
    if (!print || !print->MessageLabel->Caption().empty()) {
      if (print) saved = SaveFormPicture(print, file);
      form->SetModalResult(mrCancel);
      return;
    }
    print->ChooseFile(SJ("/home/user/カード.pdf"));
    print->RangeGroup->SetItemIndex(1);
    print->FromEdit->SetText("20");
    print->ToEdit->SetText("30");
    PressDialogButton(print, false);
  };
  dialog.Execute();
  Application->ModalHandler = before;
  return saved;
}

bool ShotPrinterSetupDialog(const std::string& file) {
  TPrinterSetupDialogForm setup(Application);
  setup.LoadTarget(Printer());
  setup.ChooseFile(SJ("/home/user/一覧.pdf"));
  // The setup dialog is shown with A4 paper and orientation index 0 selected.
  setup.PaperBox->SetItemIndex(dmA4);
  setup.OrientationGroup->SetItemIndex(0);
  return SaveFormPicture(&setup, file);
}
