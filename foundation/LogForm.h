// The error box, the log window and their globals.
//
// ReportError shows a printf-style text in the program's message box with the caption "エラー"
// unless ErrorQuiet is set; WriteLog appends a time-stamped line to the log window while it
// exists and is visible. Both may be called from any thread: the window part runs on the
// user-interface thread (the calling worker waits for it).
#pragma once

#include <atomic>
#include <vector>

#include "platform/Forms.h"
#include "platform/StdCtrls.h"

class TFormLog : public TForm {
 public:
  explicit TFormLog(TComponent* owner);
  ~TFormLog() override;  // clears FormLog when it points here
  void SetVisible(bool v) override;
  TRichEdit* RichEdit1;
};

// The log window; set by the start-up (and the main window's log action), cleared by the window.
extern TFormLog* FormLog;
// While true, ReportError only formats, on every thread: for a program without a user to tell (a
// tool, a fuzzer, a benchmark). The program itself keeps a step quiet with ErrorQuietScope, on
// that step's thread alone, and a worker keeps its errors with an ErrorCapture.
extern std::atomic<bool> ErrorQuiet;

// While one lives, ReportError on the thread that made it only formats: a step whose failures
// its caller tells in its own words (a check, a look at a file beside a table). Scopes nest; no
// scope quiets another thread's errors. Used by that thread only.
class ErrorQuietScope {
 public:
  ErrorQuietScope();
  ~ErrorQuietScope();
  ErrorQuietScope(const ErrorQuietScope&) = delete;
  ErrorQuietScope& operator=(const ErrorQuietScope&) = delete;
};

// The length in bytes of the formatted text.
int ReportError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Whether ReportError on this thread now shows its text or keeps it for the user (an ErrorCapture),
// rather than only formatting it (an ErrorQuietScope of this thread, or ErrorQuiet).
bool ReportErrorHeard();

// While one lives, ReportError on the thread that made it keeps its texts here instead of showing
// them, for a worker that tells what went wrong once, at its end or in its log. The newest one of
// a thread takes the texts; the one before it comes back when it goes. A quiet step inside it
// (ErrorQuietScope) keeps nothing. Used by that thread only.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The texts reported since the last call, oldest first (at most kKept of them: the first ones).
  std::vector<AnsiString> Take();
  static constexpr size_t kKept = 16;

 private:
  friend int ReportError(const char* fmt, ...);
  std::vector<AnsiString> texts_;
  ErrorCapture* previous_;
};
// The number of bytes formatted; 0 when the format text was over 10000 bytes and the placeholder
// line was written instead; -1 when the log window is missing or hidden (nothing is written).
int WriteLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
