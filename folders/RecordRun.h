// A confirmed run of bulk work on listed records (a folder's command, a record drop, a change of
// many records): what the confirmation is asked with, and what its worker sees of the thread it
// runs on. The confirm-and-run dialog shows the request, lets the user choose the target rows and
// runs the worker on a thread of its own while it shows the rows handled and the log lines.
#pragma once

#include <functional>

#include "platform/Classes.h"

class CCapInfoList;
class CRuleFolder;
class CStringsList;
class TStringGridEx;

// What the confirmation shows and what the worker reads. Every pointer is borrowed.
struct CRunRequest {
  CCapInfoList* Columns = nullptr;   // the listed columns
  CRuleFolder* CmdFolder = nullptr;  // the folder whose operation runs
  CStringsList* Rows = nullptr;      // the listed rows; while the worker runs, those of the chosen target
  int StartIndex = 0;                // first row the counts and the targets consider
  TStringGridEx* Grid = nullptr;     // whose row selection defines the selected rows, or none
  CRuleFolder* SourceFolder = nullptr;
  bool MoveFlag = false;
  AnsiString JoinText;
  TStrings* Names = nullptr;  // column assignments
  TStrings* Values = nullptr;
  bool CopyFlag = false;
  int PlanFlags = 0;
  AnsiString Title;
  AnsiString Description;
  int DefaultTarget = 0;  // 0 all, 1 selected, 2 unselected rows
};

// The thread a record worker runs on, as the worker sees it.
class CRecordThread {
 public:
  // The request the run was confirmed with, its rows those of the chosen target.
  virtual const CRunRequest& Request() const = 0;
  // Notes the rows handled (shown at most every few hundred milliseconds); false once a stop was
  // asked for.
  virtual bool ReportProgress(int count) = 0;
  // Shows the count now, whenever it was shown last (before work that keeps the worker a while).
  virtual void ShowProgress(int count) = 0;
  // Appends a line to the log the user sees.
  virtual void AddLogLine(const AnsiString& text) = 0;

 protected:
  ~CRecordThread() = default;
};

// The operation a confirmed run carries out; called once on the run's thread.
using TRecordWorker = std::function<void(CRecordThread* thread)>;

inline bool ReportProgress(CRecordThread* thread, int count) { return thread->ReportProgress(count); }
inline void ShowProgress(CRecordThread* thread, int count) { thread->ShowProgress(count); }
inline void AddLogLine(CRecordThread* thread, const AnsiString& text) { thread->AddLogLine(text); }

// A request over the rows from start on (grid: whose selection decides the selected rows, or
// none), for the operation of folder.
CRunRequest RunRequestOn(CRuleFolder* folder, CCapInfoList* columns, CStringsList* rows, int start,
                         TStringGridEx* grid);
