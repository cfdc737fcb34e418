// The card window "カード表示": the records of the main window's list one at a time as cards. The
// user pages through them ("<= 前" / "次 =>", repeating while held), edits fields with input
// candidates and saves the card or adds it as a record, rearranges the card in "配置変え" (fields,
// and free text frames whose "$(...)" macros show the current record's values), and prints the
// cards several to a sheet through the preview.
//
// One card field per list column; a field's place and look live in the column's descriptor, the
// window's size and the free frames in the folder's card layout lines, one line per control:
//   kind|left|top|width|height|font|text|flags|colour|colour2|colour3
// (kind "Memo", "Edit", "StrGrid", "Label" or "Ctrl"; font and text escaped: "," "%c", "|" "%b",
// "%" "%p", LF "%n", CR "%r"; flags 1 single border, 2 centred, 4 right-justified, 16 barcode,
// 32 picture; colours as signed decimals). Line 0 stands for the window itself.
//
// Record index of a list row (one rule for showing, saving and macros): the object of the row's
// cell (0, row); a negative one means row - 1; valid only inside the row list.
//
// Calling order (the main window): SetSource, the two callbacks, ShowModal, ClearColumns, then
// ChangeCount() is added to the folder's unsaved changes. User-interface thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/StrMacro.h"
#include "platform/ActnList.h"
#include "platform/ComCtrls.h"
#include "platform/Forms.h"
#include "platform/Menus.h"
#include "platform/Timer.h"
#include "views/CardSource.h"
#include "views/CvCardBox.h"
#include "views/StringGridEx.h"

class CCapInfo;
class CCapInfoList;
class CStringsList;
class TCvCardPr;

// The window's size as designed; a layout never stored opens so.
constexpr int kCardDesignWidth = 494;
constexpr int kCardDesignHeight = 512;
// A place on the card for a box of that size standing offset pixels right of left: the box kept
// inside 0 .. kCardExtent on both axes.
TPoint KeepOnCard(int left, int top, int offset, int width, int height);

class TCardDlg : public TForm {
 public:
  explicit TCardDlg(TComponent* owner);
  ~TCardDlg() override;

  TToolBar* ToolBar1;
  TToolButton* ToolButton3;   // close
  TToolButton* ToolButton1;   // previous
  TToolButton* ToolButton2;   // next
  TToolButton* ToolButton7;   // separator
  TToolButton* ToolButton9;   // save
  TToolButton* ToolButton10;  // add
  TToolButton* ToolButton4;   // design
  TToolButton* ToolButton11;  // print
  TCheckBox* CheckBox1;       // "全表示"
  TScrollBox* ScrollBox1;     // placeholder of the card box
  TActionList* ActionList1;
  TAction *OpeClose, *OpeBack, *OpeNext, *OpeSave, *OpeAdd, *OpeDesign, *OpePrint, *OpeSetLooks;
  TPopupMenu* PopupMenu1;

  // ---- For the main window ----
  void SetSource(CCardSource* folder, TStringGridEx* grid, CCapInfoList* columns, CStringsList* rows);
  // Empties the card box's fields.
  void ClearColumns();
  // Layout and print-setting changes made while the window was shown.
  int ChangeCount() const { return changeCount_; }
  // Stores the values (one text per record position) of record index; true when stored.
  std::function<bool(TObject* sender, int index, TStrings* values)> OnUpdateRecord;
  // Inserts a record with the values; true when inserted.
  std::function<bool(TObject* sender, TStrings* values)> OnAddRecord;

  // ---- Layout lines ----
  static AnsiString EscapeLayoutText(const char* text);
  static AnsiString UnescapeLayoutText(const char* text);
  static AnsiString FontToLayoutText(const TFont* font);
  // False, with the font untouched, when the text is no font text.
  static bool LayoutTextToFont(TFont* font, const AnsiString& text);
  AnsiString ControlToLayoutLine(TControl* control);
  // A new control owned by the window, without a parent; null for a line that makes none.
  TControl* LayoutLineToControl(const AnsiString& line);

  // ---- For the card printer ----
  // The first list row of a print run (the print command takes the card shown).
  void SetFirstPrintRow(int row) { firstPrintRow_ = row; }
  int CountCards();
  void RewindCards();
  int StepCards(int n);

  // ---- The seam of the summary card ----
  virtual void SetupFields();
  virtual bool ShowCurrent();
  virtual int StoreLayout();
  virtual bool QuerySave();
  virtual bool GoPrevious();
  virtual bool GoNext();
  virtual AnsiString GetMacroValue(const AnsiString& name);
  // The first card, or with last the last one; false when the card shown is already that one.
  virtual bool GoEnd(bool last);

  // ---- Fields ----
  // Also gives the memo its size, kept within the card's extent.
  void ApplyCapInfoToField(TCvCardColumn* column, CCapInfo* info);
  // Where the descriptor's stored place (card top 0 or more) puts the field, styled from it,
  // kept on the card: its memo (or grid control) inside the card's extent, its heading where the
  // memo puts it. False for a field without a stored place. A place or size out of that range is
  // noted in the log while the window is being shown.
  bool StoredPlace(const TCvCardColumn* field, const CCapInfo* info, TPoint& at);
  int SyncWindowLine();
  void CollectTemplates();
  void ShowTemplates();
  void DropTemplates();
  void ExpandTemplates();
  void TemplateEnter(TObject* sender);
  void TemplateExit(TObject* sender);
  void FieldChange(TObject* sender);
  void FieldEnter(TObject* sender);
  void FieldExit(TObject* sender);
  void FieldKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  void FieldMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void CandidateChosen(TObject* sender, CCapInfoList* items, TStrings* values);
  TCvCardMemo* EditableFieldMemo(TObject* control) const;
  // Whether a field of that column can be written back (its field can be edited).
  bool CanSave(const CCapInfo* info) const;
  static AnsiString LfToCrLf(const AnsiString& text);
  static AnsiString CrLfToLf(const AnsiString& text);

  // ---- Handlers ----
  void FormShow(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void FormContextPopup(TObject* sender, TPoint mousePos, bool& handled);
  // Page Down and Page Up page the cards as the paging buttons do, Ctrl+Home and Ctrl+End go to
  // the first and the last card, wherever the focus is, but in a field of several lines being
  // edited (where they move the caret).
  void FormKeyDown(TObject* sender, uint16_t& key, TShiftState shift);
  // Whether the control is a memo of several lines that the user can edit.
  static bool EditingLines(TWinControl* control);
  void OpeCloseExecute(TObject* sender);
  void OpeBackExecute(TObject* sender);
  void OpeNextExecute(TObject* sender);
  void OpeSaveExecute(TObject* sender);
  void OpeAddExecute(TObject* sender);
  void OpeDesignExecute(TObject* sender);
  void OpePrintExecute(TObject* sender);
  void OpeSetLooksExecute(TObject* sender);
  // A paging button held down repeats its step: after a second, then every 200 ms.
  void PageButtonMouseDown(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void PageButtonMouseUp(TObject* sender, TMouseButton button, TShiftState shift, int x, int y);
  void RepeatTimerTick(TObject* sender);

  // ---- State ----
  TCvCardBox* CardBox() const { return cardBox_; }
  int CurrentRow() const { return currentRow_; }
  void SetCurrentRow(int row) { currentRow_ = row; }
  const AnsiString& LastMessage() const { return lastMessage_; }
  TTimer* RepeatTimer() const { return repeatTimer_; }
  TStrings* LayoutLines() const { return layout_; }
  CCardSource* Folder() const { return folder_; }
  TStringGridEx* ListGrid() const { return grid_; }
  CCapInfoList* Columns() const { return columns_; }
  CStringsList* Rows() const { return rows_; }
  TStringList* Templates() { return &templates_; }
  TCvStrMacro* Macro() { return macro_.get(); }
  bool ReadOnly = false;
  TCvCardMemo* ContextMemo = nullptr;
  // The record index of a list row (see the header), or -1.
  int RecordIndexOfRow(int row) const;
  // The record shown, or null.
  TStrings* CurrentRecord() const;
  // The card printer of the running print (null outside it).
  TCvCardPr* CardPrinter() const { return printer_; }

 protected:
  // Reads layout lines 1.. into the card box (free frames get Tag -(i + 1)); line 0 sizes the
  // window when sizeWindow.
  void ReadLayoutLines(bool sizeWindow);
  void SetDesignMode(bool on);
  // Makes the hidden card box of a print run and makes it the window's card box.
  TCvCardBox* MakeRunBox();
  void FreeRepeatTimer();
  void CloseCandidates();
  // Only what the user changed since the card was shown goes back into the record.
  AnsiString ShownText(int column) const;

  CCardSource* folder_ = nullptr;
  TStringGridEx* grid_ = nullptr;
  CCapInfoList* columns_ = nullptr;
  CStringsList* rows_ = nullptr;
  int currentRow_ = 1;
  TTimer* repeatTimer_ = nullptr;
  TToolButton* repeatButton_ = nullptr;
  AnsiString lastMessage_;
  int firstPrintRow_ = 1;
  TCvCardMemo* editMemo_ = nullptr;
  AnsiString editText_;
  TStrings* layout_ = nullptr;
  TStringList templates_;
  std::unique_ptr<TCvStrMacro> macro_;
  TCvCardBox* cardBox_ = nullptr;
  int changeCount_ = 0;
  TCvCardPr* printer_ = nullptr;
  // The field texts as ShowCurrent put them, by list column.
  std::vector<AnsiString> shownTexts_;
  // The record index the card shows, or -1.
  int shownIndex_ = -1;
  // How a field stood when the card was laid out: its place, its memo's size and its heading's
  // width (which moves the fields the flow puts after it).
  struct FieldPlace {
    int left = 0, top = 0, width = 0, height = 0, heading = 0;
    bool operator==(const FieldPlace&) const = default;
  };
  static FieldPlace PlaceOf(const TCvCardColumn* field);
  // Notes how field i stands now as laid out.
  void NoteLaidOut(int i, const TCvCardColumn* field);
  // Whether any field stands elsewhere, or has another size, than when the card was laid out:
  // the user arranged the card, and every field's place is stored so that the card opens again
  // exactly so. A card nobody arranged keeps the fields the flow places in the flow.
  bool Arranged() const;
  std::vector<std::optional<FieldPlace>> laidOut_;  // by field; empty for one not laid out
  // Texts the window sets itself (numbers shown without and with separators) are no edits.
  bool quiet_ = false;
  // The first layout line of the free frames (the summary card keeps its detail grid before them).
  int firstFrameLine_ = 1;
  // While the window lays out its first card: a stored place out of range is noted in the log
  // (once a showing, not on every card).
  bool notePlaces_ = false;
};

inline TCardDlg* CardDlg = nullptr;
