// The card printer: lays SplitX x SplitY card slots on each page, steps the card window from
// card to card and copies the visible items of its card box (memos, labels, barcodes, pictures)
// onto each slot, scaled. Each card fills RepeatNum consecutive slots after SkipNum empty ones.
// Without a card window it prints as the chart printer. User-interface thread only.
#pragma once

#include <functional>
#include <vector>

#include "views/CvGraphPr.h"

class TCardDlg;
class TMemo;
class TLabel;
class TCvBcLabel;
class TImage;

class TCvCardPr : public TCvGraphPr {
 public:
  explicit TCvCardPr(TComponent* owner) : TCvGraphPr(owner) {}

  TCardDlg* CardWindow = nullptr;  // not owned

  int GetPageCount() override;
  void GoPrint() override;
  void BeginPreview(TBitmap* bitmap) override;
  bool PreviewNextPage() override;
  bool PreviewPriorPage() override;
  // Over a bar code the page shows as a red mark: why it is not bars (what it would need).
  AnsiString PreviewHint(int x, int y) override;

  // The card window's list grid becomes the target grid, then the pagination of the grid
  // printer runs (for the margins and factors).
  void UpdateCardPrinter();
  // Rewinds the card window and counts the run's slots and pages.
  void SetUpRun();
  // Starts a run on the printer's canvas at full size; the pages are then drawn one by one.
  void BeginPrintRun();
  // Draws one card page on the current canvas.
  void PrintCardPage(int page);

  int CurrentCard() const { return currentCard_; }
  int CurrentCardPage() const { return currentPage_; }
  int CardPageCount() const { return pageCount_; }
  int SlotCount() const { return slotCount_; }
  // The settings as the run uses them: split and repeat at least 1, skip at least 0.
  int SafeSplitX() const { return SplitX < 1 ? 1 : SplitX; }
  int SafeSplitY() const { return SplitY < 1 ? 1 : SplitY; }
  int SafeRepeat() const { return RepeatNum < 1 ? 1 : RepeatNum; }
  int SafeSkip() const { return SkipNum < 0 ? 0 : SkipNum; }

  // Draws text into rect as a printed card item; the text height.
  static int PrintTextFrameRect(TCanvas* canvas, const TRect& rect, const AnsiString& text, const TFont* font,
                                TColor brush, TAlignment alignment, bool wrap, bool centre, int w);

 protected:
  // Slot (i, j) of a page at ratioX, ratioY output dots a printer dot (pvRatio, or 1 for paper).
  TRect SlotRect(int i, int j, double ratioX, double ratioY) const;
  // An item of the card whose slot begins at (x, y), at pvRatio or at the given ratios.
  TRect ItemRect(int x, int y, const TControl* c) const;
  TRect ItemRect(int x, int y, const TControl* c, double ratioX, double ratioY) const;
  void PrintMemo(int x, int y, TMemo* memo);
  // The label's caption in r, whole: in a font made smaller where the caption comes out wider.
  void PrintLabel(TLabel* label, const TRect& r);
  // A barcode's box and the place of its card on the page: where the card lies on the paper, or
  // on a summary card's page the box itself.
  struct BarcodePlace {
    TRect box, place;
  };
  // The label's barcode in its box, its characters in the item font, as the card's other texts:
  // out on the canvas drawn on (the preview's page at its zoom, or the paper), paper as the
  // printer's dots have them. A code that does not fit its box on paper, or that would reach past
  // its place (cut there, it would read as another value or as none), prints as the mark of a
  // code that does not fit, within its place; the preview judges that by the paper too.
  void PrintCvBcLabel(TCvBcLabel* label, const BarcodePlace& out, const BarcodePlace& paper);
  void PrintImage(int x, int y, TImage* image);
  // The font for a drawn item: scaled by Scale and, in the preview, by its zoom.
  void ItemFont(const TFont* font, TFont& out) const;
  // Sizes bitmap to the page at the preview's zoom, clears it and draws on it from now on.
  void StartPreviewPage(TBitmap* bitmap);
  // Before a job draws its pages first..last (each drawn by page): when the barcode of a field
  // does not fit its box on some card (its bars would come out narrower than the printer's
  // MinimumNarrow) or reaches past the card's place on the paper, and so prints as the mark of a
  // code that does not fit, the user is told once, the fields named by their headings (a free
  // frame as "文字枠") and why, and chooses whether to print; false when they chose not to. The
  // run goes on from where the pages left it.
  bool ConfirmBarcodes(int first, int last, const std::function<void(int page)>& page);
  // The fields whose barcodes do not fit their boxes, and those cut by their cards' places.
  struct Misfits {
    std::vector<AnsiString> box, place;
  };
  // Pages gone through by ConfirmBarcodes note here the fields whose barcodes do not fit, and
  // draw nothing (null while drawing).
  Misfits* misfits_ = nullptr;
  // The marks drawn on the preview's page, with why each is there.
  struct Mark {
    TRect rect;
    AnsiString reason;
  };
  std::vector<Mark> marks_;

  int currentCard_ = 0;
  int currentPage_ = 1;
  int pageCount_ = 0;
  int slotCount_ = 0;
  int cardCount_ = 0;
};
