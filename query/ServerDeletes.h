// CServerDeletes: the tables a bulk command reaches on record servers, and the deletes it makes
// there, waiting for their row's inserts to stand (query/RecBatch.h).
//
// A server table has one name here: two names of it (a host by name and by address, the default
// port spelt out) are one table (CKvRecRemote::TableKey). The command keeps one table object of
// each, opened when first asked for and kept for the command: its inserts, reads and deletes go
// through that one conversation, which is opened again only after a reconnection. The object
// keeps a marker (CKvRecRemote::KeepMarker), so that a later conversation that meets another file
// at the path sends nothing. A select that finds the kept object walked by another select walks an
// object of its own ("apart"), and a look needed while a select walks it goes to one beside it;
// each of those must find the table the command met (its character code and columns, and the kept
// object's marker), or is not used.
//
// A delete on a server stands the moment the server answers it; so that a record moved from a
// server table is never on no table, its delete waits until what its row inserted stands, and goes
// out then. While it waits, the record counts as gone to reads by its id. Entries are numbered in
// the order queued; each is sent once, and keeps what became of it until it is forgotten.
//
// A delete reaches only the record the command read: when queued, the record is read (or taken as
// the object last read it) in a live conversation, its id and every value. The protocol deletes by
// id alone, so every delete is sent only once a read just before it, in the conversation the delete
// goes out in (the same one or a later one), finds the record as it was; one found changed (another
// client edited it) is not sent, and the record stands (kEdited), and one that cannot be read is not
// sent either (kKept), unless the end of the conversation broke the read off: it is then read once
// more in a new conversation, whose table is proved the one the command met. What remains is the time between the read's answer and the delete's arrival
// at the server: an edit made in it is lost with the record. It counts as made only when the
// server confirmed it in a conversation that has the table open: an OK to the delete (a server's
// OK is durable), or, after any other answer or none, a look by the id, every step of it answered,
// that finds no record ("not found" in such a conversation means gone). A delete whose answer
// never came is settled by its late answer, awaited once more on the conversation it went out in
// (CKvRecRemote::AwaitLate). Where none comes (the server slow, or the conversation ended, by
// whoever), the delete may still be made; since a delete by id can take out no record but the one
// read, it is sent once more where a read in a new conversation, whose table is proved the one the
// command met, finds the record as read, and counts as made when the server confirms that one. It
// is unknown otherwise (the record may stand or not, even where a look found it) unless a look finds
// no record. When a read or a look got no whole answer, the table's deletes after it are not sent.
// A delete the server refused in a live conversation, of a record it then does not hold, deleted
// nothing: the record was not there; of one it still holds, it was refused (kRefused). What the
// client reported on the way (a conversation that broke, an answer that did not come) is shown
// only where the delete was not made: one made after all needs no word.
//
// One thread: the batch's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Classes.h"

class CKvRecord;
class CKvRecRemote;

class CServerDeletes {
 public:
  static constexpr size_t kNone = size_t(-1);

  CServerDeletes();
  // Closes the kept objects no user holds (a user still holding one closes it).
  ~CServerDeletes();
  CServerDeletes(const CServerDeletes&) = delete;
  CServerDeletes& operator=(const CServerDeletes&) = delete;

  // ---- The command's objects ----
  // The kept object of server table file (opened, or created, when new), lent: exclusive to a
  // select, which walks in it, and then, to another select, an object apart. Null when none opens,
  // or is of the table the command met (it said so).
  CKvRecRemote* Lend(const AnsiString& file, bool exclusive);
  // Whether the server table is there: the kept object, opened now (never made) when the table is
  // new to the command. A select asks it of its tables for every record.
  bool Exists(const AnsiString& file);
  // Why the command's objects of the table send nothing more of it (CKvRecRemote::Refusal): empty
  // while they send.
  AnsiString Refusal(const AnsiString& file) const;
  // Takes back what Lend gave: false when it is none of these.
  bool Return(CKvRecord* table, bool exclusive);
  // The object to look at the table in now: the kept one, or, while a select walks that, one beside
  // it; null when none opens (or the table was never kept).
  CKvRecRemote* ForLooks(const AnsiString& file);
  // A table object of the command opened elsewhere: the first of a table tells what the server told
  // of it then, which every later object must find; false when this one does not (it says so, and
  // sends nothing more).
  bool Met(const AnsiString& file, CKvRecRemote& object);

  // ---- The deletes ----
  // Queues the delete of the record of id from server table file, the record read now: the entry
  // that stands for it (an id waiting already is that entry), or kNone; then `absent` tells that the
  // table holds no such record (nothing to delete), else that the record could not be read (the
  // table does not open, is not the one the command met, or did not answer; a read the end of its
  // conversation broke off is made once more in a new one first).
  size_t Add(const AnsiString& file, const AnsiString& id, bool& absent);
  // The entry of a waiting delete of the record, or kNone; whether there is one.
  size_t Waiting(const AnsiString& file, const AnsiString& id) const;
  bool Waits(const AnsiString& file, const AnsiString& id) const { return Waiting(file, id) != kNone; }
  // The waiting entries of the table from `from` on, below `to`.
  std::vector<size_t> WaitingOn(const AnsiString& file, size_t from = 0, size_t to = kNone) const;
  bool Empty() const { return entries_.empty(); }
  size_t Count() const { return entries_.size(); }
  // The table's one name as the client resolves it (CKvRecRemote::TableKey), remembered.
  const std::string& Key(const AnsiString& file) const;

  // What became of an entry.
  enum State : char {
    kWaits = 0,
    kGone,         // the server confirmed it
    kWasNotThere,  // the server held no such record: the delete changed nothing
    kKept,         // not made: the record stands (not sent, or the server still holds it)
    kEdited,       // not sent: the record stands, changed since the command read it
    kRefused,      // not made: the server refused it, and still holds the record
    kUnknown,      // sent, unanswered, and not confirmed: it may stand or not, or land yet
    kRefusedAndEdited,  // (only as Send's why) some refused, the others of records found changed
  };
  State StateOf(size_t entry) const { return State(entries_[entry].state); }
  // Sends the waiting entries among `entries` (in the order queued); the name of the first table
  // whose deletes sent were not all confirmed, empty when all were. why (when given): of that
  // table, what became of the deletes not made, where that is known of each: kEdited (every one was
  // of a record found changed since it was read), kRefused (the server refused every one), or
  // kRefusedAndEdited (each one of the two); else kKept.
  AnsiString Send(const std::vector<size_t>& entries, State* why = nullptr);
  AnsiString SendFirst(size_t count, State* why = nullptr);
  // The waiting entries from `from` on are never sent: their records stand (kKept).
  void Keep(size_t from);
  // Forgets every entry (the table objects stay for the command).
  void Clear();

 private:
  struct Table;
  struct Entry {
    AnsiString id;              // its one text (CKvRecRemote::IdKey)
    char state = kWaits;
    AnsiString record;          // as read
  };
  Table* TableOf(const AnsiString& file) const;
  // The table's entry, its kept object opened (create: made when missing) and met; null when none.
  Table* Kept(const AnsiString& file, bool create);
  // An object of the table beside the kept one, met as the kept one; null when it is not.
  std::unique_ptr<CKvRecRemote> Beside(Table& table, bool create);
  CKvRecRemote* ForLooks(Table& table);
  // Sends one waiting entry through `object`: its new state; false in `believed` when the server can
  // no longer be believed of the table.
  State SendOne(CKvRecRemote& object, const Entry& entry, bool& believed);
  // SendOne, what the client reported on the way shown only where the delete was not made.
  State Settle(CKvRecRemote& object, const Entry& entry, bool& believed);
  // After a delete of entry went unmade (refused: the server refused it; inFlight: one sent before
  // may land yet): what a look by its id, in a conversation with the table open, shows of it.
  State LookAfter(CKvRecRemote& object, const Entry& entry, bool refused, bool inFlight, bool& believed);

  std::vector<std::unique_ptr<Table>> tables_;
  std::vector<Entry> entries_;
  mutable std::unordered_map<std::string, std::string> keys_;  // name as given -> one name
  std::unordered_map<std::string, AnsiString> met_;            // one name -> what it was told
};
