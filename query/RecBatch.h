// CRecBatch: the runs of a bulk record command (deleting the marked records, saving the edit
// sheet, the record workers of the confirm-and-run dialog), and what stands after each.
//
// While a batch lives on a thread, every local table a record-file list uses on that thread is
// one table object per file kept for the command (query/TableLender.h), its file held, so that
// the command's writes reach each file in runs of a batch of rows (kBatchRows rows or kBatchMs,
// which comes first), each written and made durable once. A killed command leaves every file as
// its last finished run left it (the engine's journal takes the run in hand back).
//
// The rule of a run's end: a record that leaves a table is in its new table, durably, before the
// table it left ends. Each of the command's rows tells the batch what it writes (Inserting,
// Deleting, Changing, WaitDelete), so that
//   - the held files end in the order of the run's moves (query/RunOrder.h); a row that would
//     close a circle of moves ends the run before it, or has the run taken back;
//   - deletes on record servers wait for the run's end and go out after every local file has
//     ended (query/ServerDeletes.h); a run that ends in the middle of a row keeps that row's
//     deletes waiting for the next run's end, after its inserts. Meanwhile the record counts as
//     gone: a read by id and every select over the table (a listing, a lookup, a count, an
//     update) pass over it. An enumeration there, which the server counts itself, ends the run
//     first, and takes it back when the row in hand deleted there. Inserts and changes there stand
//     at once; an insert the server refuses while deletes wait there (a unique value their
//     records still hold) has those of the rows before made first and is offered again, and only
//     when refused still the row's own (it puts a record of that value back);
//   - a run that cannot be ended at a file is taken back at every file not yet ended, and its
//     server deletes are not sent: a record stands in its new table and its old one, or in its
//     old one alone, never in neither. A run whose writing behind failed is taken back at the next
//     row.
// The rule rests on four things: a file's run ends only where its hold is the last one (a release
// that leaves the run held is no end, and counts as failed); a record server's OK to a delete is
// durable; a server table has one name (host, port and path as the client resolves them); and a
// server that answers "no such record" in a live conversation with the table open has no such
// record.
//
// What stands: after a run that was not written whole (kLost), Standing() says of the run's rows
// how many stand whole (moved, or written), in both their old and new tables, written in part,
// or as before, and which tables; LostMessage() is what the user is told. A row split over two
// runs counts what its first run wrote. Only writes made count: a delete of a record that was not
// there (on a server: one it refused, and then said it does not hold) counts in no figure.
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
#include "query/RunOrder.h"
#include "query/ServerDeletes.h"
#include "query/TableLender.h"

class CKvRecord;

// How the rows of a run that was not written whole stand.
struct CRunStanding {
  enum Why { kFileNotWritten, kDeletesNotConfirmed, kOrderNotKept };
  Why why = kFileNotWritten;
  AnsiString where;  // the file, or the server table, that could not be written or confirmed
  int moved = 0;     // every change stands, records left their old tables
  int written = 0;   // every change stands otherwise
  int both = 0;      // records stand in their old tables and were written to new ones
  int partly = 0;    // written to some tables, as before in others (no record left a table)
  int before = 0;    // nothing stands
  int lostCounted = 0;  // rows their caller counted done (Row) that do not stand whole
  std::vector<AnsiString> oldTables, newTables;  // of the rows in both
  std::vector<AnsiString> partWritten, partBefore;
};

class CRecBatch {
 public:
  static constexpr int kBatchRows = 32768;
  static constexpr int kBatchMs = 750;

  // How a row or the end of a run left the run: still going, ended and written whole, or ended
  // with changes that do not all stand (Standing() says how they stand).
  enum RunEnd { kGoing, kWritten, kLost };

  CRecBatch();
  // Ends the run in hand and closes the kept tables; a table still in use stays open for its
  // user, who closes it.
  ~CRecBatch();
  CRecBatch(const CRecBatch&) = delete;
  CRecBatch& operator=(const CRecBatch&) = delete;

  // The batch in charge on this thread, or null.
  static CRecBatch* Current();

  // One row of the command is handled (counted: its caller counts it done). At a batch's end the
  // run ends and the next begins.
  RunEnd Row(bool counted = true);
  // Ends the run in hand now (kWritten also when nothing was held); the next row begins another.
  RunEnd EndRun();
  // Whether the run in hand ends with the next row (a caller shows its progress before).
  bool Due() const;
  // Whether the run ended in the middle of the row in hand, every row before it written (ask
  // before Row or EndRun, which end the row).
  bool EndedInRow() const;
  // After kLost: how the rows of that run stand, and what the user is told of it.
  const CRunStanding& Standing() const;
  AnsiString LostMessage() const;

  // ---- For the record-file list and the inserters ----
  // The table object for a file: the kept one, or, for a select (exclusive) when another select
  // has the kept one, a new one of its own, for which the run in hand ends. Null with own set:
  // the file is on a record server, and the caller opens an object of its own as always; null
  // without: the file could not be opened, or the run was lost (see RunLost).
  CKvRecord* Lend(const AnsiString& file, bool exclusive, bool& own);
  // Whether the batch keeps a table object of the file, so that the file is there.
  bool Keeps(const AnsiString& file) const;
  // Takes back a table that Lend gave: true when it was the batch's (the caller leaves it alone).
  bool Return(CKvRecord* table, bool exclusive);
  // The row is about to insert into, delete from or change records of a table: false when it
  // must not (the run in hand was lost). NotMade: the write the last of these let through was not
  // made (no such record, or refused), and counts in no figure.
  bool Inserting(CKvRecord* table);
  bool Deleting(CKvRecord* table);
  bool Changing(CKvRecord* table);
  bool Changing(const AnsiString& file);  // through a table object that is yet to be lent
  void NotMade();
  // The record id of a table on a record server is deleted at the run's end (an id waiting already
  // is not queued again); false when the run in hand was lost.
  bool WaitDelete(const AnsiString& file, const AnsiString& id);
  // Whether a delete of the record waits for the run's end (then it counts as gone).
  bool Waits(const AnsiString& file, const AnsiString& id) const;
  // An enumeration of a server table is about to begin: false when it must not (the run was lost,
  // or taken back now since the row in hand deleted there).
  bool Enumerating(const AnsiString& file);
  // An insert into a server table was refused: true when deletes waited there and some have been
  // made (the rows before's first, the row's own at the next refusal), so that the insert may be
  // offered again.
  bool InsertRefused(const AnsiString& file);
  // Whether the run in hand was lost and neither Row nor EndRun has said so yet: the table
  // objects are refused meanwhile, and the message is theirs to give.
  bool RunLost() const;
  // Objects a user builds on the kept tables and keeps for the command (TableLender.h).
  CBatchKept* Keepsake(const void* owner, const AnsiString& key);
  CBatchKept* AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept);

 private:
  struct Effect;
  struct RowMark;
  struct RunFate;
  CRecBatch& InCharge() { return outer_ ? *outer_ : *this; }
  const CRecBatch& InCharge() const { return outer_ ? *outer_ : *this; }
  bool InHand() const { return lender_.Holding() || !deletes_.Empty(); }
  void Begin();       // the run in hand begins now
  void HoldIfFree();  // holds the kept files, unless held already or an object is apart
  // Ends the run in hand; with inRow the row in hand goes on in the next run, its server deletes
  // waiting still unless rowDeletesToo.
  RunEnd EndHeldRun(bool inRow, bool rowDeletesToo = false);
  // Ends the run in the middle of a row and holds the files again when resume is set; false
  // (lost_ set) when the run could not be written.
  bool EndRunInRow(bool resume, bool rowDeletesToo = false);
  RunEnd EndRow(bool counted);  // Row, the next row's deletes not yet counted
  // Takes the run in hand back at every held file, its server deletes unsent.
  void TakeBack(CRunStanding::Why why, const AnsiString& where);
  bool TakeBackIfFailing();
  // ---- What the rows wrote ----
  void Note(uint32_t place, uint32_t ref, uint8_t fate, uint8_t op);
  void NoteAtOnce(const CKvRecord& table, uint8_t op);
  uint32_t KeptPlace(size_t file);
  uint32_t ServerPlace(const AnsiString& file);
  uint32_t Place(const std::string& key, const AnsiString& name);
  // How the rows of the run stand after its end, into standing_; the ledger is emptied, but for
  // the row in hand when it goes on (keep).
  void Tell(CRunStanding::Why why, const AnsiString& where, const RunFate& fate);
  // dropped: the server deletes sent or dropped, before those the row in hand keeps waiting.
  void Settle(const RunFate& fate, bool keepRowInHand, size_t dropped = 0);

  CRecBatch* outer_ = nullptr;  // the batch in charge when this one is inner
  CTableLender lender_;
  CRunOrder order_;
  CServerDeletes deletes_;
  std::vector<Effect> effects_;  // what the rows of the run wrote, in order
  std::vector<RowMark> rows_;    // the rows of the run, the last one in hand unless finished
  std::vector<AnsiString> places_;  // the tables effects name, by place
  std::unordered_map<std::string, uint32_t> placeOf_;
  std::vector<uint32_t> keptPlace_;
  CRunStanding standing_;
  bool inHandStood_ = true;  // of a lost run: whether the row in hand stands whole
  int runRows_ = 0;          // rows of the run in hand
  uint32_t since_ = 0;       // when the run in hand began
  bool lost_ = false;        // a run that ended outside Row and EndRun was not written whole
  bool endedInRow_ = false;  // see EndedInRow
  size_t rowDeletes_ = 0;    // the server deletes queued before the row in hand
  size_t lastNoted_ = SIZE_MAX;  // the effect the last write let through added, if any
};

// Hands back a table that CRecFileList::UseTable gave (with the same exclusive): the bulk command
// keeps its own, any other is closed and freed. Null: nothing.
void ReleaseTable(CKvRecord* table, bool exclusive);

// The rows and milliseconds after which a batch's run ends (0: kBatchRows, kBatchMs); for tests.
void RecBatchLimits(int rows, int ms);
