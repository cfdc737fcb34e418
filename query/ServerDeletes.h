// CServerDeletes: the deletes a bulk command makes on record servers, waiting for their row's
// inserts to stand (query/RecBatch.h).
//
// A delete on a server stands the moment the server answers it; so that a record moved from a
// server table is never on no table, its delete waits until what its row inserted stands, and goes
// out then. While it waits, the record counts as gone to reads by its id. Entries are numbered in
// the order queued; each is sent once, and keeps what became of it until it is forgotten.
//
// A server table has one name here: two names of it (a host by name and by address, the default
// port spelt out) are one table (CKvRecRemote::TableKey). It is also one table over time: the
// deletes of a table go through one table object, opened when its first delete is queued and kept
// for the command, which must find the table the command's first conversation with it was told of,
// and whose later conversations must find it again (CKvRecRemote: its columns and character code),
// or nothing is queued or sent. A delete counts as made only
// when the server confirmed it in a conversation that has the table open: an OK to the delete (a
// server's OK is durable), or, after any other answer or none, a look by the id, every step of it
// answered, that finds no record ("not found" in such a conversation means gone). A delete whose
// answer never came and that cannot be confirmed so is unknown: the record may stand or not; the
// table's deletes after it are then not sent. A delete the server refused in a live conversation,
// of a record it then does not hold, deleted nothing: the record was not there.
//
// One thread: the batch's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Classes.h"

class CKvRecRemote;

class CServerDeletes {
 public:
  static constexpr size_t kNone = size_t(-1);

  CServerDeletes();
  ~CServerDeletes();
  CServerDeletes(const CServerDeletes&) = delete;
  CServerDeletes& operator=(const CServerDeletes&) = delete;

  // A table object of the command, open: the first of a table tells what the server told of it
  // then, which every later object must find (as the deletes' object does); false when this one
  // does not (it says so, and sends nothing more).
  bool Met(const AnsiString& file, CKvRecRemote& object);
  // Queues the delete of the record of id from server table file: the entry that stands for it (an
  // id waiting already is that entry), or kNone when the table cannot be opened, or is not the one
  // the command met (nothing queued).
  size_t Add(const AnsiString& file, const AnsiString& id);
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
    kUnknown,      // sent, and neither confirmed nor found standing
  };
  State StateOf(size_t entry) const { return State(states_[entry]); }
  // Sends the waiting entries among `entries` (in the order queued); the name of the first table
  // whose deletes sent were not all confirmed, empty when all were.
  AnsiString Send(const std::vector<size_t>& entries);
  AnsiString SendFirst(size_t count);
  // The waiting entries from `from` on are never sent: their records stand (kKept).
  void Keep(size_t from);
  // Forgets every entry (the table objects stay for the command).
  void Clear();

 private:
  struct Queue {
    AnsiString file;                              // as first met
    std::unique_ptr<CKvRecRemote> object;         // open while the command lasts
    std::vector<size_t> entries;                  // in the order deleted
    std::unordered_map<std::string, size_t> ids;  // record id -> waiting entry
  };
  Queue* TableOf(const AnsiString& file) const;

  std::vector<std::unique_ptr<Queue>> tables_;
  std::vector<AnsiString> entries_;  // entry -> record id
  std::vector<char> states_;         // entry -> State
  mutable std::unordered_map<std::string, std::string> keys_;  // name as given -> one name
  std::unordered_map<std::string, AnsiString> met_;            // one name -> what it was told
};
