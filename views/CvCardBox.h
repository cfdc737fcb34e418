// The card box: one record shown as a card, a set of fields each made of a heading and a value
// memo (or, for the summary card, one grid control in their place), laid out in flow order or at
// stored places inside a scrolling area. In design mode a card design surface lies over the box
// and the user moves the fields and free text frames; leaving it, each field takes its place from
// where its memo ended up.
//
// Field places: Left is the heading's left edge, Top the memo's top. While snap to grid is on
// (the default) every placing moves the memo right and down to the next multiple of 8 pixels;
// leaving design mode does so only for a memo the user moved.
//
// The box owns its fields; a field owns its memo, heading, barcode label and grid control, all
// children of the box. User-interface thread only.
#pragma once

#include <memory>

#include "platform/Classes.h"
#include "platform/ExtCtrls.h"
#include "views/CardClearance.h"
#include "views/CardFlow.h"
#include "views/CvCardMemo.h"

class TCvCardBox;
class TCvCardDesignBox;

class TCvCardColumn : public TCardFlowColumn {
 public:
  explicit TCvCardColumn(TCollection* collection);
  ~TCvCardColumn() override;

  AnsiString Caption() const;
  void SetCaption(const AnsiString& text);
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  void SetAutoSize(bool v);
  int Width() const override;
  int Height() const override;
  int TextWidth() const;
  void SetTextWidth(int v);
  // What the field covers on the box: its heading and its value (the memo, or the bar code or
  // picture shown in its place), or its grid control; empty when none of them shows.
  TRect Extent() const;
  void SetEnabled(bool v);
  // The field's own barcode label over the memo, made or freed.
  bool BarcodeMode() const { return bcLabel_ != nullptr; }
  void SetBarcodeMode(bool v);

  TCvCardMemo* Memo() const { return memo_; }
  TCvCardLabel* Label() const { return label_; }
  TCvBcCardLabel* BcLabel() const { return bcLabel_; }
  TCvCardBox* Box() const;

  void UpdatePositions();
  // Left and Top from where the memo stands (after designing); a memo moved since the field put
  // it there goes onto the grid first, while snap to grid is on.
  void PositionFromMemo();
  TControl* GetGridControl() const { return grid_; }
  // The control becomes the field in place of memo, heading and barcode label, which are freed;
  // it takes the size of the grid control it replaces, when there was one. Null or the same
  // control changes nothing.
  void SetGridControl(TControl* control);
  // How far the heading stands below the memo's top when the memo has a single border.
  int HeadingOffset = 3;

 protected:
  void PlaceControls() override { UpdatePositions(); }
  void Arrange() override;
  // None once a grid control stands in for the memo.
  TMemo* ValueMemo() const override { return memo_; }

 private:
  void FitMemoHeight();
  TCvCardMemo* memo_ = nullptr;
  TCvCardLabel* label_ = nullptr;
  TControl* grid_ = nullptr;
  TCvBcCardLabel* bcLabel_ = nullptr;
  TPoint placedMemo_;  // where the field last put its memo
};

class TCvCardColumns : public TCollection {
 public:
  explicit TCvCardColumns(TCvCardBox* box) : box_(box) {}
  ~TCvCardColumns() override;
  TPersistent* GetOwner() const override;
  TCvCardBox* CardBox() const { return box_; }
  TCvCardColumn* Items(int i) const { return static_cast<TCvCardColumn*>(TCollection::Items(i)); }
  // A new field at the end, arranged, its memo's events raised by the box.
  TCvCardColumn* Add();
  // Frees every field, last first.
  void Clear();

 protected:
  TCollectionItem* NewItem() override;

 private:
  TCvCardBox* box_;
};

// A scroll box takes a placeholder's place and looks: bounds, parent, alignment, anchors, border,
// colour, cursor, enabled state, font, scroll bars, popup menu, hint, tab order, visibility,
// automatic scrolling and the click and mouse handlers.
void TakeScrollBoxPlace(TScrollBox* to, TScrollBox* from);

class TCvCardBox : public TScrollBox {
 public:
  explicit TCvCardBox(TComponent* owner);
  ~TCvCardBox() override;

  int LeftMargin = 10;
  int TopMargin = 10;
  int HorzGap = 6;
  int VertGap = 2;
  int ItemGap = 2;
  // Changing a field's caption, text, gap, place, line break or auto size lays the box out again
  // from that field on.
  bool AutoArrange = false;
  bool SnapToGrid = true;
  int GridSize() const { return 8; }

  TCvCardColumns* Columns() const { return columns_.get(); }
  // Frees the fields, the design surface and every other child (free text frames), last first.
  void Clear();
  void ArrangeItem(TCvCardColumn* column);
  // The flow layout from column on (from the first when null).
  void DoArrangeItem(TCvCardColumn* column);
  // Puts column alone where the flow puts it after the field before it.
  void FlowItem(TCvCardColumn* column);
  // A layout that keeps its fields clear of one another starts with ResetClearance; KeepClear
  // then moves each field, as it is placed, straight down until it covers none placed before it
  // since (a field at a stored place, or flowing after one, may land on another), VertGap below
  // what it passed, and counts it among them. True when it moved.
  void ResetClearance() { clearance_.Clear(VertGap); }
  bool KeepClear(TCvCardColumn* column);
  TCvCardColumn* AddItem(const AnsiString& caption, const TStrings* text, bool newLine);
  // Takes a placeholder scroll box's place, looks and handlers; other sources are ignored.
  void Assign(TControl* source);
  void Set(TScrollBox* box);

  bool GetEditting() const { return editting_; }
  void SetEditting(bool v);
  TCvCardDesignBox* DesignBox() const { return designBox_; }
  // Tab order of the memos by place: top, then left.
  void ResetTabOrder();

  TNotifyEvent GetOnChange() const { return onChange_; }
  void SetOnChange(TNotifyEvent e) { onChange_ = std::move(e); }

  // Raised for every field memo with the memo as sender.
  void MemoChange(TObject* sender);
  void MemoEnter(TObject* sender);
  void MemoExit(TObject* sender);
  void MemoKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void MemoMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);

 protected:
  void Resize() override;
  bool DoMouseWheel(TShiftState shift, int delta, TPoint mousePos) override;
  void MouseUp(TMouseButton, TShiftState, int, int) override {}

 private:
  std::unique_ptr<TCvCardColumns> columns_;
  CCardClearance clearance_;
  TCvCardDesignBox* designBox_ = nullptr;
  bool editting_ = false;
  TNotifyEvent onChange_;
};
