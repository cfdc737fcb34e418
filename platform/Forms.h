// Forms, modal runs and the application object.
//
// ShowModal runs a nested event loop until the modal result is set. Under tests a modal handler
// installed on the application receives the form instead, fills it, presses its buttons and so
// sets the result; a modal run with neither a handler nor an event loop to run is reported to
// the application's OnUnhandledModal (the test harness fails the test) and ends with mrCancel.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Controls.h"

enum TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7 };
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TPosition { poDesigned, poDefault, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormStyle { fsNormal, fsStayOnTop };

// Limits of a form's size that the user and the program can give it (0: no limit).
struct TSizeConstraints {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};

class TForm : public TWinControl {
 public:
  explicit TForm(TComponent* owner);
  ~TForm() override;

  // A form's size is its client size; the window manager adds the frame.
  void SetClientWidth(int w) { SetWidth(w); }
  void SetClientHeight(int h) { SetHeight(h); }

  TBorderStyle BorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle b);
  TPosition Position() const { return position_; }
  void SetPosition(TPosition p) { position_ = p; }
  TFormStyle FormStyle() const { return formStyle_; }
  void SetFormStyle(TFormStyle s);
  // Applied to every later change of the size; set them before the size.
  TSizeConstraints Constraints;
  void SetBounds(int left, int top, int width, int height) override;

  int ModalResult() const { return modalResult_; }
  void SetModalResult(int r);
  bool Modal() const { return modal_; }
  int ShowModal();
  void SetVisible(bool v) override;
  // Shows the form without taking the keyboard focus from the window that has it.
  void ShowNoActivate();
  // Asks OnCloseQuery, then OnClose; a modal form ends its run with mrCancel.
  void Close();
  bool CloseQuery();

  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnDestroy;
  // When the window system draws the form, and when it becomes or stops being the active window.
  TNotifyEvent OnPaint;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  std::function<void(TObject*, TCloseAction&)> OnClose;
  std::function<void(TObject*, bool&)> OnCloseQuery;
  // With KeyPreview the form's key events see the keys of its focused control first.
  bool KeyPreview = false;

  // Delivers a typed character to the form's OnKeyPress (which may change or swallow it).
  using TWinControl::KeyPress;

  // Files dropped on the form from other programs, each with its full path (the bytes the file
  // system names it by), once the form accepts them.
  void DragAcceptFiles(bool accept);
  bool AcceptsFiles() const { return acceptFiles_; }
  std::function<void(TObject* sender, const std::vector<AnsiString>& paths)> OnDropFiles;
  // What the window system does when files are dropped on the form.
  void DropFiles(const std::vector<AnsiString>& paths);

  // The control that has the keyboard focus on this form, or null.
  TWinControl* ActiveControl() const { return activeControl_; }
  void SetActiveControl(TWinControl* c);
  // Platform internals: the window system moved the focus from control, the active one, to a
  // widget of to (null: of no control the form knows); control hears of it (DoExit), and to is
  // the active control from now on and hears of it (DoEnter).
  void FocusTakenFrom(TWinControl* control, TWinControl* to);

  // What the window system reports of the window the user or the window manager moved or
  // resized: the form's bounds follow without placing the window again.
  void WindowPlaced(int left, int top, int width, int height);
  // The widths of the frame the window manager puts around the window's client area (the title
  // bar in Top): while the window is hidden, those it had when last shown; all 0 while it has
  // never had one.
  TRect FrameWidths() const;
  // Places the window so that the outer top-left corner of its frame is at (left, top), also on
  // its first showing, before the frame is known; Left and Top follow the client area.
  void SetFramePos(int left, int top);

  // Fires OnDestroy once. A derived form whose OnDestroy handler uses its own members calls this
  // first thing in its destructor; otherwise ~TForm calls it.
  void Destroying();

 protected:
  QWidget* CreateWidget(QWidget* parent) override;
  void SyncWidget() override;
  void ApplyGeometry() override;
  void CaptionChanged() override;

 private:
  friend class TControl;
  friend class TWinControl;
  void ApplyWindowFlags();
  bool CloseModal();
  void PlaceOnShow();
  TBorderStyle borderStyle_ = bsSizeable;
  TPosition position_ = poDesigned;
  TFormStyle formStyle_ = fsNormal;
  bool acceptFiles_ = false;
  int modalResult_ = mrNone;
  bool modal_ = false;
  bool destroyed_ = false;
  void* modalLoop_ = nullptr;
  TWinControl* activeControl_ = nullptr;
  // The bounds the window was last given or reported; only a change by the program since is
  // given to the window again.
  struct Placed {
    int left = 0, top = 0, width = -1, height = -1;
    bool operator==(const Placed&) const = default;
  } placed_;
  bool followingWindow_ = false;
  bool frameUnknown_ = false;  // placed by its frame before the window system framed it
  mutable TRect frame_;        // the frame's widths when last known
};

class TApplication : public TComponent {
 public:
  TApplication();
  ~TApplication() override;

  const AnsiString& Title() const { return title_; }
  void SetTitle(const AnsiString& t);
  AnsiString HelpFile;

  // Creates a form owned by the application; the first one becomes the main form.
  template <class T>
  void CreateForm(T*& ref) {
    ref = new T(this);
    if (!mainForm_) mainForm_ = ref;
  }
  TForm* MainForm() const { return mainForm_; }
  // The main form is being freed: the application has none from now on.
  void ForgetMainForm() { mainForm_ = nullptr; }
  // Shows the main form and runs the message loop until Terminate; the exit code.
  int Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles pending window-system events and synchronised calls, then returns.
  void ProcessMessages();
  void ShowException(const std::string& what);

  // Test harness: see the header comment.
  std::function<void(TForm*)> ModalHandler;
  std::function<void(TForm*)> OnUnhandledModal;
  bool TestMode = false;

  // Runs whenever an input method composes text anywhere in the program (a popup that lists
  // what is typed steps aside); the window system calls InputMethodComposing.
  std::function<void()> OnInputMethod;
  void InputMethodComposing() {
    if (OnInputMethod) OnInputMethod();
  }

 private:
  AnsiString title_;
  TForm* mainForm_ = nullptr;
  bool terminated_ = false;
};

extern TApplication* Application;

// Creates the window-system application and the global Application. Call once, first thing.
void InitApplication(int& argc, char** argv);
// Frees the global Application (and its forms), then the window-system application.
void DoneApplication();

// Screen size in pixels.
int ScreenWidth();
int ScreenHeight();
// The part of the screen showing the point (the primary screen when none does) that windows may
// take: without the panels and docks the desktop keeps for itself.
TRect WorkAreaAt(TPoint p);

// The screen: its pointer shape overrides every control's while it is not crDefault (the
// hourglass of long work).
class TScreen {
 public:
  TCursor Cursor() const { return cursor_; }
  void SetCursor(TCursor c);
  int Width() const { return ScreenWidth(); }
  int Height() const { return ScreenHeight(); }
  // Installs a pointer shape under a positive number, for controls and drags to use: the
  // picture's pixels of the transparent colour are left out; (hotX, hotY) is where it points.
  void SetCursors(TCursor index, const TBitmap& picture, TColor transparent, int hotX, int hotY);

 private:
  TCursor cursor_ = crDefault;
};

extern TScreen* Screen;

// The window system's side of a form's top-level window, for tests and tools that play the
// user: where its client area stands on the screen, what the window manager does when the user
// drags its title bar or border (and reports back), and where a pixel of a control shows.
TRect WindowRect(const TForm& form);
void PlaceWindowAsUser(TForm& form, const TRect& r);
TPoint PixelOnScreen(const TControl& control, TPoint p);
// What the window system sends when the user right-clicks a pixel of a control (the press, a
// context-menu event and the release, to the widget under it), presses the menu key (the key and
// a context-menu event to the focused widget), or presses and lets go of a key (to the open menu
// or the focused widget; a character key carries its text as typed, Enter a CR).
void RightClickAsUser(const TControl& control, TPoint p);
// What shows when the pointer rests on a pixel of a control: the text of the tool tip the window
// system shows there, "" for none.
AnsiString ToolTipAsUser(const TControl& control, TPoint p);
void MenuKeyAsUser();
void KeyAsUser(uint16_t key, TShiftState shift = 0);
// Whether the control has its window's keyboard focus (the keys go to it once the window is
// active).
bool HasWindowFocus(const TWinControl& control);

// Platform internals: Enter (cancel: Esc) that the focused control left alone is the dialog's: the
// form's default (cancel) button is pressed. False when the form has none.
bool PressDialogButton(TControl* from, bool cancel);

// The mouse pointer's place on the screen ((0, 0) without a window system), and moving it.
void GetCursorPos(int& x, int& y);
void SetCursorPos(int x, int y);
