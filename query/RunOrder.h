// CRunOrder: the order in which the held files of a bulk command's run end (query/RecBatch.h).
//
// The rule: a record that leaves a file is in its new file, durably, before the file it left
// ends. The order is learnt row by row from what the rows write, files being numbered by the
// caller:
//   - A row that deletes from file s after it inserted into file t moved records from s to t:
//     t ends before s. A delete the row made before its first insert (a delete-first row: a
//     folder script may move a record so) orders s after every file the row inserts into later.
//   - Files that took part in no move end in any order, those that lost no record first.
//   - A move that would close a circle (s to t, then t to s in one run) cannot be ordered. Before
//     a delete that would close one the run must end (the row's inserts standing first). A
//     delete-first row cannot end the run in its middle, its record being on no file yet: its
//     first delete ends the run first when the row could close a circle, judged by where the rows
//     before it went after such a delete (a file whose delete-first rows were never seen could go
//     anywhere). A row that closes one all the same, or needs the run ended while its delete
//     waits for its insert, can only have its run taken back.
//
// Nothing here touches a file. One thread: its batch's.
#pragma once

#include <cstddef>
#include <vector>

class CRunOrder {
 public:
  // What the row in hand may do next.
  enum Verdict {
    kGo,        // go on in this run
    kEndFirst,  // end the run first, then go on in the next
    kTakeBack,  // no run can take it: the run in hand must be taken back
  };

  // The row is about to delete from, or insert into, held file n.
  Verdict Deleting(size_t n);
  Verdict Inserting(size_t n);
  // Whether the row inserted into a held file in this run (a delete that reaches its file at once
  // must wait for those to end).
  bool RowInserted() const { return !inserted_.empty(); }
  // Whether the row deleted before inserting anything, the run holding that delete: ending the
  // run now would leave that record on no file until the row's insert ends.
  bool DeleteWaitsForInsert() const { return !firstDeleted_.empty(); }
  // Whether file n lost records in this run.
  bool Deleted(size_t n) const { return n < files_.size() && files_[n].deleting; }

  // The row ended: what it inserted after its deletes is learnt for the rows to come.
  void RowEnded();
  // The run ended (in a row or between rows): its moves are forgotten.
  void RunEnded();
  // Of the files marked held, the order in which they end.
  std::vector<size_t> EndOrder(const std::vector<char>& held) const;

 private:
  struct File {
    std::vector<size_t> to;   // files records of this one went to in the run
    bool deleting = false;    // lost records in the run
    bool inserted = false, deleted = false;  // by the row in hand, in this run
    // Where rows went after a delete-first from this file, over the whole command.
    std::vector<size_t> after;
    bool seen = false;  // a delete-first row from it has ended
  };
  File& At(size_t n);
  bool Leads(size_t from, size_t to) const;  // records went, move after move, from `from` to `to`
  bool IsTarget(size_t n) const;             // records of another file went to n in this run
  bool CouldCloseCircle(size_t n) const;
  void AddMove(size_t from, size_t to);

  std::vector<File> files_;
  std::vector<size_t> inserted_, deleted_;  // by the row in hand, in this run
  std::vector<size_t> firstDeleted_;        // deleted by the row in this run before any insert
  std::vector<size_t> rowFirst_;            // deleted by the row before its first insert, in any run
  bool rowInsertedEver_ = false;            // the row inserted in this run or an earlier one
};
