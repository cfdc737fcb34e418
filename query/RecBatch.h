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
// The end of a run keeps one rule: a record that leaves a file is in its new file, durably,
// before the file it left is ended. A row moves a record when it deletes it after inserting it
// elsewhere, as the bulk commands move records; a delete the row makes before it inserts anything
// is written as the row asks, in its place. So:
//   - Where records went is learnt row by row: a row that deleted from file S after it inserted
//     into file T moved records from S to T, and T ends before S. Files that took part in no move
//     end in any order (those that lost no record first). A delete made before the row's insert
//     orders the two files too where that closes no circle.
//   - A move that would close a circle of the run's moves (A to B, then B to A) is not made in the
//     same run: the run ends before its delete, the records the row inserted so far standing.
//   - Deletes on a record server made after the row inserted into a local file wait for the run's
//     end and go out after every local file of the run has ended (inserts there are made at once,
//     and stand before any local end). While they wait, a record among them is not read by its id,
//     and any other use of that server table first ends the run, so that no write or select sees
//     a record the command took out.
//   - A run that cannot be ended at some file takes back every file not yet ended, and the deletes
//     waiting for it are not sent: each record stands in its new file and in its old one, or in
//     its old one alone, never in neither. A run whose writing behind failed already (a write or a
//     sync the engine made in the middle of the run) is taken back whole at the next row.
//
// Tables on a record server are not kept: they work record by record as always, but for their
// deletes. A select that needs a table which another select of the command is walking gets a
// table object of its own; while such objects are out the batch holds no file (a file held through
// one object is locked against every other), and its writes go to the files one by one.
//
// One thread: the one that made it. A batch made while another lives on the thread leaves that
// one in charge: its rows and runs are the outer batch's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
  // Whether the run ended in the middle of the row in hand, every row before it written (ask
  // before Row or EndRun, which end the row).
  bool EndedInRow() const;
  // After kLost: what the user is told, the file that could not be written named, and rows the
  // number of rows of the run, which stand as they were before it.
  AnsiString LostMessage(int rows) const;

  // ---- For CRecFileList and CRecInserter ----
  // The table object for a file: the kept one (opened, or created, when first asked for), or,
  // for a select (exclusive) when another select has the kept one, a new one of its own, for which
  // the run in hand ends and no file is held until it is returned. Null with own set: the file is
  // on a record server, and the caller opens an object of its own as always; null without: the
  // file could not be opened (see RunLost).
  CKvRecord* Lend(const AnsiString& file, bool exclusive, bool& own);
  // Whether the batch keeps a table object of the file, so that the file is there.
  bool Keeps(const AnsiString& file) const;
  // Takes back a table that Lend gave: true when it was the batch's (the caller leaves it alone).
  bool Return(CKvRecord* table, bool exclusive);
  // A record is about to be deleted from, or inserted into, the table: false when it must not be
  // (the run in hand was lost).
  bool Deleting(CKvRecord* table);
  bool Inserting(CKvRecord* table);
  // Whether a delete on a record server waits for the run's end: the row has inserted into a
  // local file (else it goes out at once, as nothing it moved waits to be written).
  bool DeleteWaits() const;
  // The record id of a table on a record server is deleted at the run's end; false when the run
  // in hand was lost.
  bool WaitDelete(const AnsiString& file, const AnsiString& id);
  // Whether a delete of the record waits for the run's end (then it counts as gone).
  bool Waits(const AnsiString& file, const AnsiString& id) const;
  // Whether the run in hand was lost and neither Row nor EndRun has said so yet: the table
  // objects are refused meanwhile, and the message is theirs to give.
  bool RunLost() const;
  // The inserter of columns into tables (texts as CRecFileList::InsertRecord takes them) through
  // files, kept for the command; null unless every table is a local one.
  CRecInserter* Inserter(CRecFileList& files, const AnsiString& columns, const AnsiString& tables);

  // While one lives, the selects read records by their ids on a record server, which the deletes
  // waiting there do not keep from it (each such read asks Waits first).
  class ReadingById {
   public:
    explicit ReadingById(CRecBatch* batch);
    ~ReadingById();
    ReadingById(const ReadingById&) = delete;
    ReadingById& operator=(const ReadingById&) = delete;

   private:
    CRecBatch* batch_;
  };

 private:
  struct Kept;
  struct Waiting;
  size_t Find(const CKvRecord* table) const;  // its entry in kept_, or size_t(-1)
  Waiting* WaitingOn(const AnsiString& file) const;
  bool InHand() const { return held_ || !waiting_.empty(); }
  void Begin();         // the run in hand begins now
  void ResumeIfFree();  // holds every kept file, unless held already or tables are out apart
  RunEnd EndHeldRun();
  // The held files, each after every file that records of it went to.
  std::vector<Kept*> EndOrder();
  bool EndKeptFiles();
  bool SendWaitingDeletes();
  // Ends the run in the middle of a row and holds the files again when resume is set; false (lost_
  // set) when the run could not be written.
  bool EndRunInRow(bool resume);
  // Takes back every held file and forgets the waiting deletes.
  void TakeBack();
  // Takes the run back when the writing behind it failed at a held file (naming that file).
  bool TakeBackIfFailing();
  // What LostMessage names: the file, and whether files of the run had ended before it failed.
  void Lost(const std::string& file, bool partly);
  // Whether records went, move after move, from kept file `from` to kept file `to` in this run.
  bool Leads(size_t from, size_t to) const;
  void AddMove(size_t s, size_t t);  // records of kept file s went to kept file t
  void ForgetRow();
  void ForgetMoves();

  CRecBatch* outer_ = nullptr;  // the batch in charge when this one is inner
  std::vector<std::unique_ptr<Kept>> kept_;
  std::unordered_map<std::string, size_t> names_;  // file name as given -> its entry in kept_
  std::vector<CKvRecord*> apart_;  // objects of their own lent to selects, owned
  struct CachedInserter;
  std::vector<std::unique_ptr<CachedInserter>> inserters_;
  std::vector<std::unique_ptr<Waiting>> waiting_;  // deletes on record servers, per file
  std::vector<size_t> rowInserted_, rowDeleted_;   // kept files written so in the row in hand
  int rows_ = 0;        // rows of the run in hand
  uint32_t since_ = 0;  // when the run in hand began
  bool held_ = false;   // the kept files are held
  bool lost_ = false;   // a run that ended outside Row and EndRun could not be written
  int readingById_ = 0;
  bool endedInRow_ = false;  // see EndedInRow
  std::string lostFile_;     // the file whose run could not be written, for LostMessage
  bool partlyWritten_ = false;
};

// The rows and milliseconds after which a batch's run ends (0: kBatchRows, kBatchMs); for tests.
void RecBatchLimits(int rows, int ms);
