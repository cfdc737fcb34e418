// CRecBatch: the runs of a bulk command (deleting the marked records, saving the edit sheet, the
// record workers of the confirm-and-run dialog), and what stands after each.
//
// While a batch lives on a thread, every local table a record-file list uses on that thread is
// one table object per file kept for the command (query/TableLender.h), its file held, so that
// the command's writes reach each file in runs of a batch of rows (kBatchRows rows or kBatchMs,
// which comes first), each written and made durable once. A killed command leaves every file as
// its last finished run left it (the engine's journal takes the run in hand back). Every server
// table is one table object kept for the command too (query/ServerDeletes.h): one conversation.
//
// The rule of a run's end: a record that leaves a table is in its new table, durably, before the
// table it left ends. The batch does not guess which of a row's inserts carries the record one of
// its deletes took out: a row's deletes pair with every insert of the row, wherever they stand in
// it. Each of the command's rows tells the batch what it writes (Inserting, Deleting, Changing,
// WaitDelete), and the rule is kept from those writes as made, resting on these preconditions,
// each checked where its number stands in the code (RecBatch.cpp, and RecInserter.cpp,
// RecFileList.cpp and store/KvRecRemote.cpp for 5 and 6):
//   1. A kept file is held for the whole run, or the row writes nothing there: a write through a
//      kept table object whose file is not held (its hold failed) fails the row before anything
//      is written there, and the command stops and says why. A select that must walk a file
//      through an object of its own (another select walks the kept one) has that file's run ended
//      first and changes it at once: a change moves no record.
//   2. No delete reaches its table before the batch ends it: a local delete goes into its file's
//      held run, and a delete on a record server waits in the batch (query/ServerDeletes.h); while
//      it waits the record counts as gone: a read by id and every select over the table (a
//      listing, a lookup, a count, an update) pass over it.
//   3. A held file ends only once every table the rows that deleted there inserted into has
//      ended, and only when no row that deleted there may still insert (the row in hand, which
//      goes on): the order of the ends follows the pairs (query/RunOrder.h), and before any file
//      ends the batch checks the order against the writes recorded; an end that would break it is
//      not made, the run being taken back instead. A delete that would close a circle of pairs
//      has the file it deletes from end first, by itself (with what must end before it); an
//      insert that would close one, or a delete that cannot be so freed, has the run taken back.
//   4. A server delete is sent only after every local file its row wrote into has ended, once its
//      row has ended, and never when a write of its row is unknown (5): at the run's end after
//      every local file; earlier only where something cannot wait for it (an enumeration of the
//      table, which the server counts itself; an insert the server refused for a unique value
//      that a record on its way out still holds), and then only the deletes of the rows before
//      that are in its way, their files ended first. Where the row's own delete would have to go
//      first, the row is taken back and told: its record would be on no table between the two
//      requests, and later inserts of the row could not be ordered after it.
//   5. An unanswered request is unknown, never refused or done, and only what the server proves is
//      acted on. The server may still make an unanswered insert at any time: a slow one, or one
//      whose conversation something between (a proxy, a NAT, a firewall) ended on the client's side
//      alone, which a close or a reset from the server cannot be told from. So it is never offered
//      again: its late answer is awaited once more on the conversation it came in, and without one
//      it fails its row as unknown, its deletes never made, and the user is told the record stays
//      and may stand in that table too. So does a change that got no answer. A waiting delete counts
//      as made only as query/ServerDeletes.h says; one that stays unknown is told as such.
//   6. A server table is the table the command met first: every later object of it the
//      command opens, and every later conversation of one, must find what the server told of it
//      then (its character code and columns) and the record the kept object marks, or is not used
//      (store/KvRecRemote.h); a waiting delete goes out only to the record read, as read
//      (query/ServerDeletes.h), a select's change only in the conversation it found its record in,
//      where a read just before it finds the record as the select found it, and a column set on
//      listed records where that read finds it as listed (CRecFileList::SetValue); what is not sent
//      so is told unconfirmed, or edited where the record was found changed, and where the table is
//      sent nothing more, by the reason the client gives (kNotTheTable).
// Besides these, the rule rests on what the batch cannot check: a file's run ends only where its
// hold is the last one (a release that leaves the run held is no end, and counts as failed); a
// record server's OK is durable; a server table has one name (host, port and path as the client
// resolves them); and a server that answers "no such record" in a live conversation with the
// table open has no such record.
//
// A run that cannot be ended at a file is taken back at every file not yet ended, and its server
// deletes are not sent: a record stands in its new table and its old one, or in its old one alone,
// never in neither. A run whose writing behind failed is taken back at the next row.
//
// What stands: after a run that was not written whole (kLost), Standing() says of the run's rows
// how many stand whole (moved, or written), in both their old and new tables, written in part, or
// as before, and how many are in doubt (a write unanswered), and which tables; LostMessage() is
// what the user is told. Only writes made count, and the writes a row meant and did not come to
// (Means, and a write refused for want of a hold): a delete of a record that was not there (on a
// server: one it refused, and then said it does not hold) counts in no figure. A row that failed in
// its course is not counted done (lostCounted), whatever of it stands.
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
class CKvRecRemote;

// How the rows of a run that was not written whole stand.
struct CRunStanding {
  enum Why {
    kFileNotWritten, kDeletesNotConfirmed, kOrderNotKept, kFileNotHeld, kWriteUnknown,
    kReadFailed,          // a server did not give a read whole
    kRecordNotConfirmed,  // a server could not show the record a change was for as it was read
    kRecordEdited,        // a server's record a delete or a change was for was changed since it was read
    kDeleteRefused,       // a server refused to delete a record it holds
    kRefusedAndEdited,    // both of the two before, each of some of a server's records
    kNotTheTable,         // a server table is sent nothing more: cause says why
  };
  Why why = kFileNotWritten;
  AnsiString where;  // the file, or the server table, that could not be written, held or confirmed
  AnsiString cause;  // of kNotTheTable: the sentence that says why
  int moved = 0;     // every change stands, records left their old tables
  int written = 0;   // every change stands otherwise
  int both = 0;      // records stand in their old tables and were written to new ones
  int partly = 0;    // written to some tables, as before in others (no record left a table)
  int before = 0;    // nothing stands
  int newMaybeOld = 0;  // written to their new tables, a delete from their old ones unconfirmed
  int oldMaybeNew = 0;  // kept in their old tables, an insert into their new ones unanswered
  int unsure = 0;       // a write unknown, no record left a table
  int lostCounted = 0;  // rows their caller counted done (Row) that do not stand whole
  std::vector<AnsiString> oldTables, newTables;  // of the rows in both
  std::vector<AnsiString> partWritten, partBefore;
  // Of the rows in doubt: where they left and where they went, a delete unconfirmed or an insert
  // unanswered.
  std::vector<AnsiString> unconfirmedOld, unconfirmedNew, unansweredOld, unansweredNew;
  std::vector<AnsiString> unsureTables;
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
  // A row in hand ends with it: the command writes nothing more of it.
  RunEnd EndRun();
  // The row in hand failed and the command stops there (before EndRun): none of its deletes is
  // made, since a record it took out may not have reached the table it was going on to; the rows
  // before it stand, or, where a delete of the row is in a held file, the run is taken back.
  void Stopped();
  // What the row in hand means to write of its own and has not yet (a command's insert of its record
  // into one file, and for a move the delete from another; empty: none, or made): should the row
  // stop before it, it is told by what it meant, the record staying where it was (and, where its
  // insert stands, in both tables).
  void Means(const AnsiString& insertsInto, const AnsiString& deletesFrom);
  // Whether the run in hand ends with the next row (a caller shows its progress before).
  bool Due() const;
  // Whether the run ended in the middle of the row in hand, every row before it written, the row
  // in hand not standing whole (ask before Row or EndRun, which end the row).
  bool EndedInRow() const;
  // After kLost: how the rows of that run stand, and what the user is told of it.
  const CRunStanding& Standing() const;
  AnsiString LostMessage() const;

  // ---- For the record-file list and the inserters ----
  // The table object for a file: the kept one, or, for a select (exclusive) when another select
  // has the kept one, a new one of its own (for a local file, its run ended first). Null: the file
  // could not be opened (or is not the table the command met), or the run was lost (see RunLost).
  CKvRecord* Lend(const AnsiString& file, bool exclusive);
  // Whether the batch keeps a table object of the file, so that the file is there.
  bool Keeps(const AnsiString& file) const;
  // Takes back a table that Lend gave: true when it was the batch's (the caller leaves it alone).
  bool Return(CKvRecord* table, bool exclusive);
  // The row is about to insert into, delete from or change records of a table: false when it
  // must not (the row failed, or the run in hand was lost: see RunLost). NotMade: the write the
  // last of these let through was not made (no such record, or refused), and counts in no
  // figure. Unanswered: a write to a server table got no answer and could not be found out: the
  // row fails, and whether the write was made is told as unknown.
  bool Inserting(CKvRecord* table);
  bool Deleting(CKvRecord* table);
  bool Changing(CKvRecord* table);
  bool Changing(const AnsiString& file);  // through a table object that is yet to be lent
  void NotMade();
  void Unanswered(const AnsiString& file, bool insert);
  // The record id of a table on a record server is deleted once its row's inserts stand (an id
  // waiting already is not queued again): 1 it waits, 0 the table holds no such record (nothing to
  // delete), -1 the run in hand was lost or the delete could not be queued (the record could not be
  // read: the row failed, its record told as staying).
  int WaitDelete(const AnsiString& file, const AnsiString& id);
  // A read of a server table that the row rests on did not come whole (a walk that failed rather
  // than ended): the row fails.
  void ReadFailed(const AnsiString& file);
  // A change by id on a server table was not made: the record could not be shown as the one read,
  // in the conversation it was to be made in, or (edited) was found changed since. The row fails.
  void NotTheRecordRead(const AnsiString& file, bool edited = false);
  // The command's object of a server table to look at it in (query/ServerDeletes.h), or null.
  CKvRecRemote* ForLooks(const AnsiString& file);
  // Whether a server table is there, as the command's kept object of it tells (it is opened now,
  // never made, when the command has none yet).
  bool ServerTableExists(const AnsiString& file);
  // Whether a delete of the record waits (then it counts as gone).
  bool Waits(const AnsiString& file, const AnsiString& id) const;
  // An enumeration of a server table is about to begin: false when it must not (the row failed,
  // or the run was lost).
  bool Enumerating(const AnsiString& file);
  // An insert of the texts for the column names into a server table was refused: true when the
  // deletes of the rows before whose records hold one of its unique values have been made, so
  // that it may be offered again; false when it stays refused (the row failing where its own
  // delete is in the way).
  bool InsertRefused(CKvRecord& table, const TStrings& names, const TStrings& texts);
  // Whether the run in hand was lost (or the row in hand failed) and neither Row nor EndRun has
  // said so yet: the table objects are refused meanwhile, and the message is theirs to give.
  bool RunLost() const;
  // Objects a user builds on the kept tables and keeps for the command (TableLender.h).
  CBatchKept* Keepsake(const void* owner, const AnsiString& key);
  CBatchKept* AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept);

 private:
  struct Effect;
  struct RowMark;
  CRecBatch& InCharge() { return outer_ ? *outer_ : *this; }
  const CRecBatch& InCharge() const { return outer_ ? *outer_ : *this; }
  bool InHand() const { return lender_.Holding() || !deletes_.Empty(); }
  void Begin();       // the run in hand begins now
  void HoldIfFree();  // holds the kept files, unless held already
  // A write through a table object (op: Effect's), let through or not.
  bool Writing(CKvRecord* table, uint8_t op);
  bool WritingKept(size_t n, uint8_t op);  // through kept file n's object, or one of its own apart
  void NotHeld(size_t n, uint8_t op);       // a write to kept file n, not held, fails its row
  void NoteMeant();  // the writes the row in hand meant (Means) and did not come to
  uint32_t PlaceOf(const AnsiString& file);
  // The pairs of a write to held file n, ending files first where they need it; false when the
  // run was lost.
  bool Ordered(size_t n, uint8_t op);
  // Ends the runs of held files by themselves, in the order given (each once those that must end
  // before it have); `leave` is not held again. False when one is a file the row in hand deleted
  // from (the row failed), or could not be ended (the run lost).
  bool EndFiles(const std::vector<size_t>& files, size_t leave = CTableLender::kNone);
  // The files that must end before the waiting deletes of these entries may go out, with those
  // that must end before them, in an order to end them.
  std::vector<size_t> FilesBefore(const std::vector<size_t>& entries) const;
  // Sends waiting deletes of rows before the row in hand now, their files ended first; false when
  // they could not be made (the row failed, or the run was lost).
  bool SendEarly(const std::vector<size_t>& entries);
  // Whether ending the files in `ending` (in that order), then sending the entries marked in
  // `sending`, keeps the rule by what the rows wrote; rowGoesOn: the row in hand may write more.
  bool KeepsTheRule(const std::vector<size_t>& ending, bool rowGoesOn, const std::vector<char>& sending) const;
  // Ends every held file in the order of the pairs, then sends the waiting deletes among the first
  // `sending` (rowGoesOn: the row in hand may write more): true when all was written and
  // confirmed. Otherwise why and where say what failed, and no waiting delete is ever sent; or
  // (takenBack) the run was taken back, told and settled, the order being refused or a run behind
  // having failed.
  bool EndAll(size_t sending, bool rowGoesOn, CRunStanding::Why& why, AnsiString& where, bool& takenBack);
  // Ends the run in hand between rows (or at the command's end), every waiting delete sent.
  RunEnd EndHeldRun();
  RunEnd EndRow(bool counted);  // Row, the next row's deletes not yet counted
  // The row in hand can go no further: nothing more of it is let through, none of its deletes is
  // made, and the run ends with the rows before it standing (sendEarlier: their server deletes
  // going out) where no delete of the row is in a held file, or is taken back; told with why.
  void FailRow(CRunStanding::Why why, const AnsiString& where, bool sendEarlier = true);
  // Takes the run in hand back at every held file, its server deletes unsent.
  void TakeBack(CRunStanding::Why why, const AnsiString& where);
  bool TakeBackIfFailing();
  // ---- What the rows wrote ----
  void Note(uint32_t place, uint32_t ref, uint8_t fate, uint8_t op);
  void NoteAtOnce(const AnsiString& file, uint8_t op);
  uint32_t KeptPlace(size_t file);
  uint32_t ServerPlace(const AnsiString& file);
  uint32_t Place(const std::string& key, const AnsiString& name);
  bool Stands(const Effect& e) const;
  bool Unknown(const Effect& e) const;
  bool Made(const Effect& e) const;
  bool Held(const Effect& e) const;  // in a held file's run that has not ended
  // How the rows of the run stand now, into standing_.
  void Tell(CRunStanding::Why why, const AnsiString& where);
  // The run is over: its ledger and its server deletes are forgotten.
  void Settle();

  CRecBatch* outer_ = nullptr;  // the batch in charge when this one is inner
  CTableLender lender_;
  CRunOrder order_;
  CServerDeletes deletes_;
  std::vector<Effect> effects_;  // what the rows of the run wrote, in order
  std::vector<RowMark> rows_;    // the rows of the run, the last one in hand unless finished
  std::vector<AnsiString> places_;  // the tables effects name, by place
  std::unordered_map<std::string, uint32_t> placeOf_;
  std::vector<uint32_t> keptPlace_;
  std::vector<uint32_t> ends_;  // per kept file: how many times its run ended (its writes' generation)
  CRunStanding standing_;
  int runRows_ = 0;          // rows of the run in hand
  uint32_t since_ = 0;       // when the run in hand began
  bool lost_ = false;        // a run that ended outside Row and EndRun was not written whole
  bool endedInRow_ = false;  // see EndedInRow
  size_t rowDeletes_ = 0;    // the server deletes queued before the row in hand
  size_t lastNoted_ = SIZE_MAX;  // the effect the last write let through added, if any
  AnsiString meansInsert_, meansDelete_;  // see Means
};

// Hands back a table that CRecFileList::UseTable gave (with the same exclusive): the bulk command
// keeps its own, any other is closed and freed. Null: nothing.
void ReleaseTable(CKvRecord* table, bool exclusive);

// The rows and milliseconds after which a batch's run ends (0: kBatchRows, kBatchMs); for tests.
void RecBatchLimits(int rows, int ms);
