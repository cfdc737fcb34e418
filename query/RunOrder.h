// CRunOrder: the order in which the held files of a bulk command's run end (query/RecBatch.h).
//
// The rule: a record that leaves a file is in its new file, durably, before the file it left
// ends. The batch cannot tell which of a row's inserts carries the record a delete of the row
// took out, so a row's deletes pair with every insert of the row, wherever they stand in it: each
// file a row inserted into ends before each file the row deleted from. Those pairs are kept as a
// graph over the held files (files numbered by the caller), built from the writes the rows made:
//   - an insert into a file that would have to end before a file the row deleted from, where that
//     file must already end before it, closes a circle no run can end in: the run must be taken
//     back (the delete is in the run, and the row may yet insert its record anywhere);
//   - a delete that would close a circle is made after the file it deletes from has ended by
//     itself, with the files that must end before it (its run so far standing), unless the row
//     deleted from one of those: then the run must be taken back. A file that records went to,
//     deleted from by a row that may go on to one of the files it must end before (the rows
//     deleting there before went on so, or none has been seen yet), is ended so first as well:
//     that is a guess, which spares a take-back, and costs an early end of one file when wrong.
// Files that took part in no pair end in any order, those that lost no record first. Whether an
// order keeps the rule is checked again, from what the rows wrote, before any file ends
// (CRecBatch::KeepsTheRule).
//
// Nothing here touches a file. One thread: its batch's.
#pragma once

#include <cstddef>
#include <vector>

class CRunOrder {
 public:
  enum Verdict {
    kGo,        // go on in this run
    kEndFirst,  // end EndingWith(file) first, then ask again
    kTakeBack,  // no run can take it: the run in hand must be taken back
  };

  // The row in hand is about to delete from, or insert into, held file n.
  Verdict Deleting(size_t n);
  Verdict Inserting(size_t n);
  // Whether the row in hand deleted from held file n in this run (it cannot end before the row's
  // end), or from any held file.
  bool RowDeleted(size_t n) const { return n < files_.size() && files_[n].rowDeleted; }
  bool RowDeletedAny() const { return !rowDeleted_.empty(); }
  // Whether file n lost records in this run.
  bool Deleted(size_t n) const { return n < files_.size() && files_[n].deleting; }

  // File n, and the files that must end before it, in an order to end them.
  std::vector<size_t> EndingWith(size_t n) const;
  // Of the files marked held, the order in which they end.
  std::vector<size_t> EndOrder(const std::vector<char>& held) const;
  // Whether any of the files may not end before the row in hand has ended.
  bool HoldsRowDelete(const std::vector<size_t>& files) const;

  // File n's run ended: what it held stands, and its pairs are kept.
  void Ended(size_t n);
  // The row ended: where it went after its deletes is learnt for the rows to come.
  void RowEnded();
  // The run ended (in a row or between rows): every held file ended or was taken back.
  void RunEnded();

 private:
  struct File {
    std::vector<size_t> before;  // files that must end before this one
    std::vector<size_t> after;   // files this one must end before
    bool deleting = false;       // lost records in the run
    bool rowInserted = false, rowDeleted = false;
    // Where rows went after deleting from this file, over the whole command; whether such a row
    // has ended.
    std::vector<size_t> wentOn;
    bool seen = false;
  };
  File& At(size_t n);
  bool Leads(size_t from, size_t to) const;  // `from` must end before `to`, pair after pair
  void Pair(size_t inserted, size_t deleted);
  bool MayCloseCircle(size_t n) const;

  std::vector<File> files_;
  std::vector<size_t> rowInserted_, rowDeleted_;  // by the row in hand, in this run
  std::vector<size_t> rowDeletedEver_;             // by the row in hand, in any run
};
