// TReadingTh: the import's worker. Reads records from a text-file reader and inserts them into a
// table through the record-file list, with the table open and held for the whole run.
//
// The column map names the columns: entry k holds the name of the table column that takes value
// k of the inserted record, and as its object the index of the record field that supplies it. A
// field index at or beyond the record's field count supplies no value for that column. The reader
// keeps only the fields the map takes, and no record longer than the table can store.
//
// Nothing is lost without a word. A record the reader or the table refuses counts as an error,
// and so does one whose value for an integer column is no whole number as written ("1,200",
// "12.7", "１２３", a heading): it is not stored; a log's "-", which stands for no value, is the
// empty value there. The messages of the refusals are not shown one by one: Notes tells them at
// the end, a line per cause with the count and the first lines, and what was stored with a note
// (a quote cut at its line's end, characters that Shift_JIS lacks and bytes that are no UTF-8,
// recipients of a mail log without a sender line). A failure (an exception, memory running out, a
// file that changed or could not be read) ends the import: Failure says what it was and
// FailedAtLine where.
//
// The creator sets the public fields before the thread starts; while it runs the thread alone
// uses the list and the map, and the reader only through a reading thread of its own, which
// Execute ends and waits for before it returns (the user-interface thread waits in the modal
// import dialog). The counts and the texts are final once the thread has ended (OnTerminate).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/StdCtrls.h"
#include "platform/Thread.h"

class CCsvFile;
class CRecFileList;
class ErrorCapture;

class TReadingTh : public TThread {
 public:
  explicit TReadingTh(bool createSuspended) : TThread(createSuspended) {}

  int RecordsDone = 0;  // records offered to the table (skipped ones not counted)
  CRecFileList* FileList = nullptr;  // not owned
  CCsvFile* Reader = nullptr;        // not owned, opened and set up
  TStrings* ColumnMap = nullptr;     // not owned
  AnsiString TableName;
  int SkipCount = 0;     // leading records read and thrown away
  int RecordLimit = -1;  // records to offer at most; negative: no limit
  int SuccessCount = 0;
  int ErrorCount = 0;
  TEdit* CountDisplay = nullptr;  // not owned; written on the user-interface thread only
  AnsiString Failure;        // empty unless a failure ended the import
  int64_t FailedAtLine = 0;  // the line of the file it ended on
  std::vector<AnsiString> Notes;

  // Minimum time between two updates of the count display; 0: after every record.
  static inline std::atomic<uint32_t> DisplayMs{250};
  // An import that took this long gives the memory it freed back to the system at its end.
  static constexpr uint32_t kReleaseAfterMs = 2000;

  // Shows RecordsDone in the count display. User-interface thread.
  void UpdateCount();

 protected:
  void Execute() override;

 private:
  struct Report;
  void Import(ErrorCapture& capture, Report& report);
};
