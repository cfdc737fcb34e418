// Expanding a node of the folder tree on a worker thread, and the small modal dialog the
// user-interface thread waits behind when the work takes long.
//
// StartFolderExpansion clears ExpandAbort (and the engine's walk_stop) and ExpandMessage and
// starts a TFolExpandTh that runs the routine once, keeping what it reports from the error box
// (and of that, the damage of a table it read, for the user). The caller processes messages for a while and shows the dialog
// modally only if the worker still runs (Running). The worker's end handler (ThreadDone, on the
// user-interface thread) clears them again, takes what the worker kept (Told, for the caller to
// show once the expansion has ended) and closes the dialog.
//
// Stopping never waits: the abort button (and closing the window) raises ExpandAbort, which the
// enumeration and the record store poll, and walk_stop, which a read that must walk a whole table
// file polls; the dialog stays open until the end handler runs from the event loop. So a worker that is itself waiting for the user-interface thread can
// always finish, and nothing touches the worker after its end handler (it frees itself then).
#pragma once

#include <functional>
#include <vector>

#include "platform/Forms.h"
#include "platform/StdCtrls.h"
#include "platform/Thread.h"

// The work of one expansion: called once on the worker with the argument given at the start.
using TFolExpandRoutine = std::function<void(void* argument)>;

// Runs the routine once, keeping what it reports from the error box (ErrorCapture): the damage
// of a table it read, for the user. Made suspended; frees itself when it ends.
class TFolExpandTh : public TThread {
 public:
  TFolExpandTh(TFolExpandRoutine routine, void* argument);
  // The damage the routine reported, each text once, in the order first reported.
  const std::vector<AnsiString>& Told() const { return told_; }

 protected:
  void Execute() override;

 private:
  TFolExpandRoutine routine_;
  void* argument_;
  std::vector<AnsiString> told_;
};

class TFolExpandDlg : public TForm {
 public:
  explicit TFolExpandDlg(TComponent* owner);
  // A worker still running is asked to stop, and its end handler is run before the dialog goes.
  ~TFolExpandDlg() override;

  TBevel* Bevel1;
  TLabel* Label1;
  TButton* AbortBtn;

  // Whether the worker of this dialog has not yet ended.
  bool Running() const { return worker_ != nullptr; }
  // What the worker reported, once it has ended: to be shown when the expansion is over.
  std::vector<AnsiString> Told;

  void AbortBtnClick(TObject* sender);
  void FormShow(TObject* sender);
  void FormPaint(TObject* sender);
  void FormCloseQuery(TObject* sender, bool& canClose);
  void ThreadDone(TObject* sender);

 private:
  friend void StartFolderExpansion(TFolExpandDlg* dialog, void* argument, TFolExpandRoutine routine);

  TFolExpandTh* worker_ = nullptr;
};

// Starts routine(argument) on a new worker whose end the dialog handles.
void StartFolderExpansion(TFolExpandDlg* dialog, void* argument, TFolExpandRoutine routine);
