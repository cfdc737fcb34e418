/*
 * Routes error and log texts by the calling thread's state. ReportError checks, in order, the
 * thread's quiet scopes, then its newest ErrorCapture, then the global ErrorQuiet, and only then
 * shows a box on the user-interface thread. WriteLog checks g_logShown first, then checks the
 * window again on the user-interface thread. TFormLog keeps g_logShown in step with its
 * visibility.
 */
#include "foundation/LogForm.h"

#include <cstring>
#include <limits>
#include <utility>

#include "foundation/CvMessageUnit.h"
#include "platform/Thread.h"

TFormLog* FormLog = nullptr;
std::atomic<bool> ErrorQuiet{false};

namespace {
constexpr size_t kLongestLogFormat = 10000;
// Whether a log window is shown, readable from any thread: a worker that logs while no window
// shows it returns at once instead of waiting for the user-interface thread.
std::atomic<bool> g_logShown{false};
// The thread's newest capture; each capture remembers the one before, so they unwind as a stack.
thread_local ErrorCapture* t_capture = nullptr;
thread_local int t_quiet = 0;  // ErrorQuietScopes of the thread
}

TFormLog::TFormLog(TComponent* owner) : TForm(owner) {
  SetCaption(SJ("ログ"));
  SetBounds(2, 491, 467, 270);
  RichEdit1 = new TRichEdit(this);
  RichEdit1->SetParent(this);
  RichEdit1->ScrollBars = ssVertical;
  RichEdit1->SetAlign(alClient);
}

TFormLog::~TFormLog() {
  if (FormLog == this) FormLog = nullptr;
  g_logShown = false;
}

void TFormLog::SetVisible(bool v) {
  TForm::SetVisible(v);
  g_logShown = Visible();
}

int ReportError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const AnsiString text = VFormat(fmt, args);
  va_end(args);
  // Quiet wins over capture: a quiet step inside a capture keeps nothing.
  if (t_quiet > 0) {
  } else if (t_capture) {
    // Past kKept (16) texts, later ones are dropped and the first are kept.
    if (t_capture->texts_.size() < ErrorCapture::kKept) t_capture->texts_.push_back(text);
  } else if (!ErrorQuiet) {
    TThread::Synchronize([&] { CvMessageBox(text, SJ("エラー"), 0, nullptr); });
  }
  return static_cast<int>(text.size());
}

bool ReportErrorHeard() { return t_quiet == 0 && (t_capture || !ErrorQuiet); }

ErrorQuietScope::ErrorQuietScope() { ++t_quiet; }

ErrorQuietScope::~ErrorQuietScope() { --t_quiet; }

ErrorCapture::ErrorCapture() : previous_(t_capture) { t_capture = this; }

ErrorCapture::~ErrorCapture() { t_capture = previous_; }

std::vector<AnsiString> ErrorCapture::Take() { return std::exchange(texts_, {}); }

int WriteLog(const char* fmt, ...) {
  // The window may close after this check, so the lambda checks it again.
  if (!g_logShown) return -1;
  int result;
  AnsiString text;
  // A format over 10000 bytes is not formatted: the placeholder line is written and 0 returned.
  if (std::strlen(fmt) > kLongestLogFormat) {
    text = SJ("ログ：文字列がたぶん長すぎる");
    result = 0;
  } else {
    va_list args;
    va_start(args, fmt);
    text = VFormat(fmt, args);
    va_end(args);
    result = static_cast<int>(text.size());
  }
  TThread::Synchronize([&] {
    if (!FormLog || !FormLog->Visible()) {
      result = -1;
      return;
    }
    TRichEdit* edit = FormLog->RichEdit1;
    edit->Lines()->Add("<" + NowText() + ">" + text);
    edit->SetSelStart(std::numeric_limits<int>::max());  // the end of the text
    edit->ScrollToCaret();
  });
  return result;
}
