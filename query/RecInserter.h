// CRecInserter: records inserted into the tables of a record-file list, the tables opened once
// for any number of records.
//
// The columns are matched to the tables once, when the inserter is made: a name with a table part
// ("t.c") goes to that table only, a bare name to the first table, in the order given, that has a
// column of that name; a name that no table has takes nothing. Each insert then hands every table
// the values of its own columns, in table order, and stops at the first table that refuses; a
// table that did not open (its message has been shown) makes every insert fail, since no record
// would be whole. CRecFileList::InsertRecord is one insert through a short-lived inserter. Within
// a bulk command, an insert a record server refuses may be offered again once the deletes of
// earlier rows whose records hold its unique value are made. One the server did not answer (in
// time, or before its conversation ended, by whoever) is waited for once more on the conversation
// it came in (CKvRecRemote::AwaitLate): it stands when the server answers it late, and is refused
// when the server refuses it late; otherwise it may still land and is unknown, never offered again
// (query/RecBatch.h).
//
// A held run: Hold() holds the files of the local tables, so that the inserts that follow lock,
// check and write each file once per run instead of once per record. Breathe() ends the run and
// begins the next once it has lasted kBreatheMs and another opening waits for one of the files,
// so that other processes get their turn, or once it has lasted kLongestRunMs: every run's end
// makes the table durable and its next run saves again the blocks it overwrites, so short runs
// cost a large import much of its speed. Ending a run writes what it changed; when that fails, the
// run's records are lost, which the inserter reports ("レコードの書き込みができません。") and answers
// as a count. A table that took no part of a record in the run has nothing written to it, even
// where another table of the same records took theirs: what refused inserts changed on their way
// (into a damaged table, say) is not theirs to keep.
//
// Owns the open tables it took from its table source (a bulk command's kept ones are lent:
// query/RecBatch.h) and hands them back when destroyed, ending a run first. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/Classes.h"
#include "query/RecBatch.h"

class CKorva;
class CKvRecord;

// Where an inserter takes its tables from by name (the record-file list): a table object, open,
// handed back with ReleaseTable (query/RecBatch.h); null after a message.
class CTableSource {
 public:
  virtual CKvRecord* UseTable(const AnsiString& table, bool exclusive) = 0;

 protected:
  ~CTableSource() = default;
};

class CRecInserter : public CBatchKept {
 public:
  static constexpr int kBreatheMs = 2000;
  static constexpr int kLongestRunMs = 10000;
  static constexpr int kWaiterCheckMs = 50;  // how often a run past kBreatheMs looks for waiters

  CRecInserter(CTableSource& files, const TStrings& columns, const TStrings& tables);
  ~CRecInserter() override;
  CRecInserter(const CRecInserter&) = delete;
  CRecInserter& operator=(const CRecInserter&) = delete;

  // Value i goes to column i; values beyond the columns, and columns beyond the values, take
  // nothing. A null value supplies nothing for its column. True when every table took its part.
  bool Insert(std::span<const AnsiString* const> values);
  bool Insert(const TStrings& values);

  void Hold();
  // Each answers the number of inserts of the ended run that were lost (0 when none was).
  int EndRun();
  int Breathe();
  // Inserts of the run under way that its end would write (0 when no run is held, and right after
  // a run ended).
  int RunInserts() const { return runInserts_; }
  // The most bytes of text a record may bring that every local table can still store: its longest
  // body (CKvRecord::LongestBody) less what the body holds besides the texts, up to 7 bytes a
  // column (a real's stored form and every text's end); 0 when no table says.
  size_t LongestText() const;
  // The type (kvrSigned, kvrReal, ...) of the table column that column i goes to; 0 when none.
  char ColumnType(size_t i) const;

 private:
  struct Part;
  // After the insert of part was not taken within a bulk command: whether it was made after all
  // (answered late, or refused and offered again and taken).
  static bool Offered(CRecBatch& batch, Part& part);
  std::vector<std::unique_ptr<Part>> parts_;
  // Column i -> the part that takes it (-1: none) and the name it has there.
  std::vector<int> target_;
  std::vector<AnsiString> names_;
  bool allOpened_ = false;
  std::vector<Part*> held_;  // the parts whose tables' files the run holds
  uint32_t heldSince_ = 0;
  uint32_t lookedForWaiters_ = 0;
  int runInserts_ = 0;
  std::vector<const AnsiString*> given_;  // reused by Insert(const TStrings&)
};
