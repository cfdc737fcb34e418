// A multi-line text box the user edits.
#pragma once

#include <memory>
#include <string>

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

// A text box of several lines. Lines() holds the text, one line per string; Text() is the whole
// text with CR LF between the lines. As in an edit control, only CR LF (or a bare LF) breaks a
// line: a CR alone is a character of its line (the box shows a sign for it), and a text that
// ends with a line break keeps it, so Text() gives back what SetText was given. The user's edits
// reach the lines as they are made; text the user did not edit keeps its bytes. The caret and
// the selection are byte offsets into Text().
class TMemo : public TWinControl {
 public:
  explicit TMemo(TComponent* owner);
  ~TMemo() override;
  TStrings* Lines() { return &lines_; }
  AnsiString Text() const;
  void SetText(const AnsiString& text);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle s);
  bool WordWrap() const { return wordWrap_; }
  void SetWordWrap(bool v);
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool v);
  // A single border (sunken frame) or none.
  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  // Where each line stands across the box.
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  int SelStart() const { return selStart_; }
  void SetSelStart(int pos);
  int SelLength() const { return selLength_; }
  void SetSelLength(int n);
  // Puts text in place of the selection (at the caret when nothing is selected); the caret
  // follows it.
  void SetSelText(const AnsiString& text);
  TNotifyEvent OnChange;
  // Set by the user's edits (and SetSelText), cleared when the program sets the text; OnChange
  // already sees the new state.
  bool Modified() const { return modified_; }
  void SetModified(bool v) { modified_ = v; }
  // What an edit by the user does: the box then shows text (UTF-8, lines joined by LF). Only the
  // part that differs from what it showed before is converted; the rest keeps its bytes.
  void UserEdit(const std::string& utf8);

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void SyncWidget() override;
  // At the caret.
  TPoint PopupPointFromKeys() override;

 private:
  void LinesChanged();
  // Takes text as the box's whole text.
  void TakeText(const AnsiString& text);
  // Puts a changed text into the widget.
  void SyncText();
  void ShowCaret();
  TStringList lines_;
  TScrollStyle scrollBars_ = ssNone;
  bool wordWrap_ = true;
  bool readOnly_ = false;
  TBorderStyle borderStyle_ = bsSingle;
  TAlignment alignment_ = taLeftJustify;
  int selStart_ = 0;
  int selLength_ = 0;
  bool syncing_ = false;
  bool dirty_ = true;
  bool modified_ = false;
  // The text set ends with a line break (the lines cannot tell); lines changed through Lines()
  // end without one.
  bool endsWithBreak_ = false;
  bool takingText_ = false;
};
