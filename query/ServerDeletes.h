// CServerDeletes: the deletes a bulk command makes on record servers, waiting for its run's end
// (query/RecBatch.h).
//
// A delete on a server stands the moment the server answers it; so that a record moved from a
// server table is never on no table, its delete waits until the local files of the run have
// ended, and goes out then. While it waits, the record counts as gone to reads by its id.
//
// A run that ends in the middle of a row sends the deletes queued before that row only: the row's
// own wait for the next run's end, after the row's inserts (Send and Drop take a count of entries,
// which are numbered in the order queued).
//
// A server table has one name here: two names of it (a host by name and by address, the default
// port spelt out) are one table (CKvRecRemote::TableKey). A delete counts as made only when the
// server confirmed it in a conversation that has the table open: an OK to the delete (a server's
// OK is durable), or, after any other answer or none, a read by the id that the server answers
// with no record (on a live conversation with the table open, "not found" means gone). A delete
// whose answer never came and that cannot be confirmed so is unknown: it and the table's deletes
// after it, which are then not sent, count as not made (their records stand on the server). A
// delete the server refused in a live conversation, of a record it then does not hold, deleted
// nothing: the record was not there.
//
// One thread: the batch's.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Classes.h"

class CServerDeletes {
 public:
  // Queues the delete of the record of id from server table file; the entry that stands for it
  // (an id deleted twice is one entry).
  size_t Add(const AnsiString& file, const AnsiString& id);
  // Whether a delete of the record waits; whether any waits on the table (of the entries from
  // `from` on).
  bool Waits(const AnsiString& file, const AnsiString& id) const;
  bool WaitingOn(const AnsiString& file, size_t from = 0) const;
  bool Empty() const { return entries_.empty(); }
  size_t Count() const { return entries_.size(); }
  // The table's one name as the client resolves it (CKvRecRemote::TableKey), remembered.
  const std::string& Key(const AnsiString& file) const;

  // Sends the first count waiting deletes. gone[entry] (for every entry): kGone when the server
  // confirmed the delete, kWasNotThere when it held no such record, else 0 (unconfirmed or unsent);
  // failed: the name of the first table whose deletes sent were not all confirmed (empty when all
  // were).
  enum : char { kGone = 1, kWasNotThere = 2 };
  struct Sent {
    std::vector<char> gone;
    AnsiString failed;
  };
  Sent Send(size_t count);
  // Forgets the first count entries; those after them are numbered from 0 on.
  void Drop(size_t count);
  void Clear();

 private:
  struct Table {
    AnsiString file;                      // as first met
    std::vector<size_t> entries;          // in the order deleted
    std::unordered_map<std::string, size_t> ids;  // record id -> entry
  };
  Table* TableOf(const AnsiString& file) const;

  std::vector<Table> tables_;
  std::vector<AnsiString> entries_;  // entry -> record id
  mutable std::unordered_map<std::string, std::string> keys_;  // name as given -> one name
};
