// TCmdYesNoDlg: the confirm-and-run dialog of every bulk operation on listed records. It names
// the operation, lets the user choose all, the selected or the unselected rows (with their
// counts), and after "はい" runs the operation's worker on TCmdYesNoDlgTh while it shows the rows
// handled, the worker's log lines and "中止". It stays open after the run until "閉じる". Its message
// box grows with the log, so that what the run says of its records can be read without scrolling.
//
// Modal results: 1 after "閉じる"; 2 after "いいえ", Esc or the close box (before or after a
// run). While the worker runs every close is refused; "中止" asks it to stop before its next row.
//
// The user of the dialog makes it with the application as owner, calls SetupCmdYesNo, fills the
// request its worker reads, shows it modally once and frees it. The rows stay the caller's.
//
// Threads: the dialog and its handlers run on the user-interface thread; the worker runs on the
// dialog's thread and reaches the dialog only through ReportProgress, ShowProgress and AddLogLine,
// which hand the display to the user-interface thread. The thread frees itself after its end
// handler.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "folders/RecordRun.h"
#include "platform/Forms.h"
#include "platform/Memo.h"
#include "platform/StdCtrls.h"
#include "platform/Thread.h"

class CCapInfoList;
class CRuleFolder;
class CStringsList;
class TCmdYesNoDlg;
class TStringGridEx;

class TCmdYesNoDlgTh : public TThread, public CRecordThread {
 public:
  explicit TCmdYesNoDlgTh(bool createSuspended) : TThread(createSuspended) {}
  ~TCmdYesNoDlgTh() override = default;

  const CRunRequest& Request() const override;
  bool ReportProgress(int count) override;
  void ShowProgress(int count) override;
  void AddLogLine(const AnsiString& text) override;

  int Count = 0;       // rows handled, as last reported
  AnsiString LogLine;  // the line being handed to the memo
  uint32_t LastTick = 0;
  uint32_t NowTick = 0;
  TCmdYesNoDlg* Dialog = nullptr;

  // The count reaches the screen at most this often while the worker runs.
  static constexpr uint32_t kDisplayMs = 250;

 protected:
  void Execute() override;
};

// The operation the dialog runs; called once on the dialog's thread, with the dialog's Rows set
// to the rows of the chosen target.
using TCmdWorker = std::function<void(TCmdYesNoDlgTh* thread)>;

// The request's fields are the dialog's: SetupCmdYesNo fills the rows and their target counts.
class TCmdYesNoDlg : public TForm, public CRunRequest {
 public:
  explicit TCmdYesNoDlg(TComponent* owner);
  // A worker still running is asked to stop and its end handler run before the dialog goes.
  ~TCmdYesNoDlg() override;

  TLabel* Label1;
  TLabel* Label2;
  TBevel* Bevel1;
  TBevel* Bevel2;
  TRadioGroup* RadioGroup1;
  TLabel* Label3;
  TMemo* Memo1;
  TLabel* CountLabel;
  TEdit* CountEdit;
  TButton* OKBtn;
  TButton* CancelBtn;
  TButton* AbortBtn;

  AnsiString SavedCaption;
  TCmdYesNoDlgTh* Thread = nullptr;  // the running worker thread, null when none runs
  // The grid's marks of the rows when the dialog was set up, by list row: -1 no grid row, 0 not
  // selected, 1 selected. The targets are taken from these, so the worker gets the rows that
  // were counted (whatever becomes of the grid meanwhile) and its thread never reads the grid.
  std::vector<signed char> GridMarks;
  TCmdWorker Worker;

  void FormShow(TObject* sender);
  void OKBtnClick(TObject* sender);
  void AbortBtnClick(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void ThreadDone(TObject* sender);
  // The message box takes the lines it holds, as they wrap at its width: it grows, and the dialog
  // with it, within the work area of the screen the dialog shows on; past that it scrolls.
  void FitMessages();
  std::vector<int> LineWidths;  // of the message box's lines, as measured so far
};

// Stores the five values in the dialog and writes the counted target texts, each the number of
// rows from the start index on that the choice hands to the worker: all; those whose grid row
// is selected (none without a grid); those whose grid row is not (all without a grid).
void SetupCmdYesNo(TCmdYesNoDlg* dialog, CRuleFolder* folder, CCapInfoList* columns, CStringsList* rows, int start,
                   TStringGridEx* grid);
void ShowTargetCounts(TCmdYesNoDlg* dialog, int all, int selected, int unselected);

// Shows the dialog modally and frees it; the number of rows its worker handled.
int RunCmdDialog(TCmdYesNoDlg* made);
