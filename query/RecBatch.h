// CRecBatch: the runs of a bulk record command (deleting the marked records, saving the edit
// sheet, the record workers of the confirm-and-run dialog).
//
// While a batch lives on a thread, every local table that a record-file list uses on that thread
// is one table object per file, kept open for the command, and the files are held: the command's
// writes reach each file in held runs of a batch of rows each (kBatchRows rows or kBatchMs, which
// comes first), each run written and made durable once, instead of one run per record. A killed
// command leaves every file as the end of its last finished batch left it (the engine's journal
// takes the run in hand back).
//
// A run ends file by file, in an order that keeps a moved record somewhere: first the files the
// run only added to or changed, then those it deleted records from, so that a record is written
// into its new table before it leaves the old one. A kill between the two leaves it in both. When
// a file cannot be written, the runs of the files after it are taken back: they stand as the last
// batch left them, and so do the records the run deleted.
//
// Tables on a record server are not kept: they work record by record as always. A select that
// needs a table which another select of the command is walking gets a table object of its own;
// while such objects are out the batch holds no file (a file held through one object is locked
// against every other), and its writes go to the files one by one.
//
// One thread: the one that made it. A batch made while another lives on the thread leaves that
// one in charge: its rows and runs are the outer batch's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Classes.h"

class CKvRecord;
class CRecFileList;
class CRecInserter;

class CRecBatch {
 public:
  static constexpr int kBatchRows = 32768;
  static constexpr int kBatchMs = 750;

  // How a row or the end of a run left the run: still going, ended and written, or ended with
  // changes that could not be written (the rows of that run are not all in the files).
  enum RunEnd { kGoing, kWritten, kLost };

  CRecBatch();
  // Ends the run in hand and closes the kept tables; a table still in use stays open for its
  // user, who closes it.
  ~CRecBatch();
  CRecBatch(const CRecBatch&) = delete;
  CRecBatch& operator=(const CRecBatch&) = delete;

  // The batch in charge on this thread, or null.
  static CRecBatch* Current();

  // One row of the command is handled. At a batch's end the run ends and the next begins.
  RunEnd Row();
  // Ends the run in hand now (kWritten also when nothing was held); the next row begins another.
  RunEnd EndRun();
  // Whether the run in hand ends with the next row (a caller shows its progress before).
  bool Due() const;

  // ---- For CRecFileList ----
  // The table object for a file: the kept one (opened, or created, when first asked for), or,
  // for a select (exclusive) when another select has the kept one, a new one of its own, for which
  // the run in hand ends and no file is held until it is returned. Null with own set: the file is
  // on a record server, and the caller opens an object of its own as always; null without: the
  // file could not be opened, or a run that ended so could not be written and neither Row nor
  // EndRun has said so yet.
  CKvRecord* Lend(const AnsiString& file, bool exclusive, bool& own);
  // Whether the batch keeps a table object of the file, so that the file is there.
  bool Keeps(const AnsiString& file) const;
  // Takes back a table that Lend gave: true when it was the batch's (the caller leaves it alone).
  bool Return(CKvRecord* table, bool exclusive);
  // Records of the table are deleted in the run in hand: its file is written after the others.
  void Deleting(CKvRecord* table);
  // The inserter of columns into tables (texts as CRecFileList::InsertRecord takes them) through
  // files, kept for the command; null unless every table is a local one.
  CRecInserter* Inserter(CRecFileList& files, const AnsiString& columns, const AnsiString& tables);

 private:
  struct Kept;
  Kept* Find(CKvRecord* table);
  void Resume();  // holds every kept file, unless tables are out apart
  RunEnd EndHeldRun();

  CRecBatch* outer_ = nullptr;  // the batch in charge when this one is inner
  std::vector<std::unique_ptr<Kept>> kept_;
  std::unordered_map<std::string, size_t> names_;  // file name as given -> its entry in kept_
  std::vector<CKvRecord*> apart_;  // objects of their own lent to selects, owned
  struct CachedInserter;
  std::vector<std::unique_ptr<CachedInserter>> inserters_;
  int rows_ = 0;        // rows of the run in hand
  uint32_t since_ = 0;  // when the run in hand began
  bool held_ = false;   // the kept files are held
  bool lost_ = false;   // a run that ended outside Row and EndRun could not be written
};

// The rows and milliseconds after which a batch's run ends (0: kBatchRows, kBatchMs); for tests.
void RecBatchLimits(int rows, int ms);
