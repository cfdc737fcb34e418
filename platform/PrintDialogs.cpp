/*
 * Provides the print and printer setup dialogs. TPrintTargetForm holds the part both share: a
 * printer list whose last entry stands for a PDF file, a file name box and a red message line.
 * LoadTarget fills these from a TPrinter, CheckTarget validates them and StoreTarget writes them
 * back. The derived forms place their own controls from top_ down and validate in OnCloseQuery,
 * where Refuse keeps the dialog open with a message. Each Execute copies the dialog's properties
 * into a form, runs it modally and stores the results only on OK.
 */
#include "platform/PrintDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <algorithm>

#include "platform/Dialogs.h"
#include "platform/QtBridge.h"

namespace {

TLabel* AddLabel(TForm* form, const AnsiString& caption, int x, int y) {
  auto* l = new TLabel(form);
  l->SetParent(form);
  l->SetCaption(caption);
  l->SetLeft(x);
  l->SetTop(y);
  return l;
}

// Where a PDF goes when the user has not named a file yet.
AnsiString DefaultFileName() {
  // Without a GUI application, the default file lies relative to the working directory.
  const QString home = HaveGuiApplication() ? QDir::homePath() : QStringLiteral(".");
  return FromQ(home) + "/" + SJ("印刷.pdf");
}

}  // namespace

// ---- TPrintTargetForm ----

TPrintTargetForm::TPrintTargetForm(TComponent* owner) : TForm(owner) {
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 420, 240);
  AddLabel(this, SJ("プリンタ名:"), 12, 16);
  PrinterBox = new TComboBox(this);
  PrinterBox->SetParent(this);
  PrinterBox->Style = csDropDownList;
  PrinterBox->SetBounds(96, 12, 312, 24);
  PrinterBox->OnChange = [this](TObject*) { TargetChanged(); };
  AddLabel(this, SJ("ファイル名:"), 12, 48);
  FileEdit = new TEdit(this);
  FileEdit->SetParent(this);
  FileEdit->SetBounds(96, 44, 230, 24);
  BrowseBtn = new TButton(this);
  BrowseBtn->SetParent(this);
  BrowseBtn->SetCaption(SJ("参照..."));
  BrowseBtn->SetBounds(334, 43, 74, 26);
  // Browse does nothing under tests or without a GUI; an empty name (the user cancelled) leaves
  // the box as it was.
  BrowseBtn->OnClick = [this](TObject*) {
    if (Application->TestMode || !HaveGuiApplication()) return;
    const QString name = QFileDialog::getSaveFileName(Widget(), ToQ(SJ("PDF ファイル")), ToQ(FileEdit->Text()),
                                                      QStringLiteral("PDF (*.pdf)"));
    if (!name.isEmpty()) FileEdit->SetText(FromQ(name));
  };
  MessageLabel = new TLabel(this);
  MessageLabel->SetParent(this);
  MessageLabel->Font()->SetColor(clRed);
  // The y where derived forms start their own controls, below the printer and file rows.
  top_ = 80;
}

bool TPrintTargetForm::ToFile() const { return PrinterBox->ItemIndex() == PrinterBox->Items()->Count() - 1; }

void TPrintTargetForm::ChooseFile(const AnsiString& fileName) {
  PrinterBox->SetItemIndex(PrinterBox->Items()->Count() - 1);
  FileEdit->SetText(fileName);
  TargetChanged();
}

void TPrintTargetForm::LoadTarget(TPrinter* printer) {
  TStrings* items = PrinterBox->Items();
  items->Assign(*printer->Printers());
  items->Add(SJ("PDF ファイル"));
  const AnsiString target = printer->TargetName();
  // A printer with no file name but a target name selects that printer; an unknown name gives
  // IndexOf -1, which is clamped to the first printer. The file box still gets the default, ready
  // if the user switches to PDF.
  if (printer->FileName().empty() && !target.empty()) {
    PrinterBox->SetItemIndex(std::max(0, items->IndexOf(target)));
    FileEdit->SetText(DefaultFileName());
  } else {
    PrinterBox->SetItemIndex(items->Count() - 1);
    FileEdit->SetText(printer->FileName().empty() ? DefaultFileName() : printer->FileName());
  }
  TargetChanged();
}

void TPrintTargetForm::TargetChanged() {
  FileEdit->SetEnabled(ToFile());
  BrowseBtn->SetEnabled(ToFile());
}

void TPrintTargetForm::Refuse(const AnsiString& message) {
  MessageLabel->SetCaption(message);
  // Centres the label by the width it has after the new caption; a 420-wide form with a 200-wide
  // label gives a left of 110.
  MessageLabel->SetLeft((Width() - MessageLabel->Width()) / 2);
}

bool TPrintTargetForm::CheckTarget() {
  // A name of only spaces counts as empty, and StoreTarget trims it the same way.
  if (ToFile() && Trim(FileEdit->Text()).empty()) {
    Refuse(SJ("ファイル名を入力してください"));
    return false;
  }
  return true;
}

void TPrintTargetForm::StoreTarget(TPrinter* printer) {
  if (ToFile()) {
    printer->SetFileName(Trim(FileEdit->Text()));
  } else {
    printer->SetFileName(AnsiString());
    // The combo index equals the printer index, because LoadTarget copies the printer list first,
    // in order, and appends the PDF entry after it.
    printer->SetPrinterIndex(PrinterBox->ItemIndex());
  }
}

// ---- TPrintDialogForm ----

TPrintDialogForm::TPrintDialogForm(TComponent* owner) : TPrintTargetForm(owner) {
  SetCaption(SJ("印刷"));
  SetHeight(226);
  RangeGroup = new TRadioGroup(this);
  RangeGroup->SetParent(this);
  RangeGroup->SetCaption(SJ("印刷範囲"));
  RangeGroup->SetBounds(12, top_, 180, 76);
  RangeGroup->Items()->Add(SJ("すべて"));
  RangeGroup->Items()->Add(SJ("ページ指定"));
  RangeGroup->SetItemIndex(0);
  RangeGroup->OnClick = [this](TObject*) { RangeChanged(); };
  AddLabel(this, SJ("開始:"), 206, top_ + 44);
  FromEdit = new TEdit(this);
  FromEdit->SetParent(this);
  FromEdit->SetBounds(240, top_ + 40, 60, 24);
  AddLabel(this, SJ("終了:"), 314, top_ + 44);
  ToEdit = new TEdit(this);
  ToEdit->SetParent(this);
  ToEdit->SetBounds(348, top_ + 40, 60, 24);
  MessageLabel->SetTop(top_ + 86);
  AddOkCancelButtons(this);
  RangeChanged();
  // Only OK is checked; Cancel always closes. When Check fails, the dialog stays open showing
  // Refuse's message.
  OnCloseQuery = [this](TObject*, bool& canClose) {
    if (ModalResult() == mrOk) canClose = Check();
  };
}

void TPrintDialogForm::RangeChanged() {
  const bool pages = RangeGroup->ItemIndex() == 1;
  FromEdit->SetEnabled(pages);
  ToEdit->SetEnabled(pages);
}

bool TPrintDialogForm::Check() {
  if (!CheckTarget()) return false;
  if (RangeGroup->ItemIndex() != 1) return true;
  int from = 0, to = 0;
  if (!TryStrToInt(FromEdit->Text(), from) || !TryStrToInt(ToEdit->Text(), to)) {
    Refuse(SJ("ページは数字で指定してください"));
    return false;
  }
  // Pages are counted at OK time, after the chosen target is stored, so the count follows the
  // chosen printer. A count of 0, below 0 or above kMaxPrintPage leaves counted_ false. For a
  // count of 12 with minPage_ 1, maxPage_ becomes 12, and 3 to 15 is refused with the total.
  if (countPages_) {
    const int pages = countPages_();
    counted_ = pages > 0 && pages <= kMaxPrintPage;
    maxPage_ = counted_ ? std::max(minPage_, pages) : kMaxPrintPage;
  }
  // Pages past the end would be sent as nothing at all: the user is told how many there are.
  if (counted_ && (from > maxPage_ || to > maxPage_)) {
    Refuse(Format(SJ("全部で %d ページです。%d から %d の範囲で指定してください").c_str(), maxPage_, minPage_, maxPage_));
    return false;
  }
  // This runs after the total check: with a count of 12, 5 to 3 gets this message, but 5 to 20
  // gets the total.
  if (from > to) {
    Refuse(SJ("開始ページが終了ページより後ろです"));
    return false;
  }
  // Catches a start below minPage_, such as 0 with minPage_ 1, and an end above maxPage_ when the
  // count is unknown.
  if (from < minPage_ || to > maxPage_) {
    Refuse(Format(SJ("ページは %d から %d の範囲で指定してください").c_str(), minPage_, maxPage_));
    return false;
  }
  from_ = from;
  to_ = to;
  return true;
}

bool TPrintDialog::Execute() {
  TPrinter* printer = Printer ? Printer : ::Printer();
  TPrintDialogForm form(nullptr);
  // MinPage below 1 becomes 1. A MaxPage of 0 or above kMaxPrintPage means the count is unknown,
  // and the limit becomes kMaxPrintPage. A MaxPage below MinPage is raised to it.
  form.minPage_ = std::max(1, MinPage);
  form.counted_ = MaxPage > 0 && MaxPage <= kMaxPrintPage;
  form.maxPage_ = form.counted_ ? std::max(form.minPage_, MaxPage) : kMaxPrintPage;
  form.LoadTarget(printer);
  // Without poPageNums, the range group is disabled and set to all pages.
  const bool pages = Options & poPageNums;
  form.RangeGroup->SetEnabled(pages);
  form.RangeGroup->SetItemIndex(pages && PrintRange == prPageNums ? 1 : 0);
  // With MinPage 1, MaxPage 10, FromPage 0 and ToPage 20, the boxes show 1 and 10.
  form.FromEdit->SetText(IntToStr(FromPage >= form.minPage_ ? FromPage : form.minPage_));
  form.ToEdit->SetText(IntToStr(ToPage >= form.minPage_ ? std::min(ToPage, form.maxPage_) : form.minPage_));
  // Saved because countPages_ may store a target while the dialog is open; Cancel puts these back.
  const AnsiString file = printer->FileName();
  const int index = printer->PrinterIndex();
  if (CountPages) {
    // Captures form and printer by reference, so it is used only while ShowModal runs.
    form.countPages_ = [&] {
      form.StoreTarget(printer);
      return CountPages();
    };
  }
  if (form.ShowModal() != mrOk) {
    printer->SetPrinterIndex(index);
    printer->SetFileName(file);
    return false;
  }
  form.StoreTarget(printer);
  // FromPage and ToPage keep their old values when all pages is chosen.
  PrintRange = form.RangeGroup->ItemIndex() == 1 ? prPageNums : prAllPages;
  if (PrintRange == prPageNums) {
    FromPage = form.from_;
    ToPage = form.to_;
  }
  return true;
}

// ---- TPrinterSetupDialogForm ----

TPrinterSetupDialogForm::TPrinterSetupDialogForm(TComponent* owner) : TPrintTargetForm(owner) {
  SetCaption(SJ("プリンタの設定"));
  SetHeight(232);
  AddLabel(this, SJ("用紙サイズ:"), 12, top_ + 4);
  PaperBox = new TComboBox(this);
  PaperBox->SetParent(this);
  PaperBox->Style = csDropDownList;
  PaperBox->SetBounds(96, top_, 150, 24);
  // Items are added in enum order, so a box index equals its TPaperSize value.
  for (int i = 0; i < kPaperSizeCount; ++i) PaperBox->Items()->Add(PaperSizeName(static_cast<TPaperSize>(i)));
  OrientationGroup = new TRadioGroup(this);
  OrientationGroup->SetParent(this);
  OrientationGroup->SetCaption(SJ("印刷の向き"));
  OrientationGroup->SetColumns(2);
  OrientationGroup->SetBounds(12, top_ + 34, 234, 52);
  OrientationGroup->Items()->Add(SJ("縦"));
  OrientationGroup->Items()->Add(SJ("横"));
  MessageLabel->SetTop(top_ + 96);
  AddOkCancelButtons(this);
  OnCloseQuery = [this](TObject*, bool& canClose) {
    if (ModalResult() == mrOk) canClose = CheckTarget();
  };
}

bool TPrinterSetupDialog::Execute() {
  TPrinter* printer = Printer ? Printer : ::Printer();
  TPrinterSetupDialogForm form(nullptr);
  form.LoadTarget(printer);
  form.PaperBox->SetItemIndex(printer->PaperSize());
  form.OrientationGroup->SetItemIndex(printer->Orientation() == poLandscape ? 1 : 0);
  if (form.ShowModal() != mrOk) return false;
  form.StoreTarget(printer);
  // With no paper chosen (index -1) the printer keeps its size; any orientation but the second
  // entry becomes portrait.
  if (form.PaperBox->ItemIndex() >= 0) printer->SetPaperSize(static_cast<TPaperSize>(form.PaperBox->ItemIndex()));
  printer->SetOrientation(form.OrientationGroup->ItemIndex() == 1 ? poLandscape : poPortrait);
  return true;
}
