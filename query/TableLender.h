// CTableLender: the table objects of a bulk command's local files (query/RecBatch.h).
//
// One table object per file (a file named two ways is one file: the names are made canonical),
// opened, or created, when first asked for and kept for the command; its users borrow it and hand
// it back. A select that needs a file another select walks borrows an object of its own ("apart")
// instead, closed when it comes back. While a run is in hand the lender holds every kept file
// (CKorva::Hold), so that the command's writes reach each file in one run; an object apart would
// find its file held against it, so that file is not held while one is out. A hold that fails
// leaves its file unheld for the run: such a file takes no write of the batch (query/RecBatch.h).
//
// A run ends at a file only when the lender's hold is the file's last one: a file held again
// by someone else is not ended (CKorva::EndRun refuses), and that end counts as failed.
//
// The users' own objects built on the kept tables (an inserter) may be kept for the command too:
// they are dropped before the tables are closed. One thread: the batch's.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Classes.h"

class CKvRecord;

// An object a user of the batch keeps for the command, dropped when the command ends.
class CBatchKept {
 public:
  virtual ~CBatchKept() = default;
};

class CTableLender {
 public:
  static constexpr size_t kNone = size_t(-1);

  CTableLender();
  // Drops what users kept, then closes the kept objects no user holds (a user still holding one
  // closes it).
  ~CTableLender();
  CTableLender(const CTableLender&) = delete;
  CTableLender& operator=(const CTableLender&) = delete;

  // The kept file of a file name, opened (or created) now when it is new; kNone when it cannot be.
  size_t Keep(const AnsiString& file);
  // The kept file of a name, or kNone when the name is not kept.
  size_t Kept(const AnsiString& file) const;
  size_t Find(const CKvRecord* table) const;  // the kept file whose object it is, or kNone
  size_t Count() const { return files_.size(); }
  const AnsiString& Name(size_t n) const { return files_[n]->name; }

  // Lends the kept object (exclusive: to a select, which walks in it); whether a select has it.
  CKvRecord* Lend(size_t n, bool exclusive);
  bool LentExclusive(size_t n) const { return files_[n]->exclusive; }
  // An object of its own for kept file n, open, or null; n is not held while it is out (its run
  // must have ended).
  CKvRecord* LendApart(size_t n);
  // Takes back what Lend or LendApart gave: false when it is none of the lender's.
  bool Return(CKvRecord* table, bool exclusive);

  // A run is in hand from now: every kept file, and those kept from now on, is held, but those
  // with an object apart out (and those whose hold fails). Whether one was in hand or begins.
  bool HoldAll();
  bool Holding() const { return holding_; }
  bool Held(size_t n) const { return files_[n]->held; }
  bool Apart(size_t n) const { return files_[n]->apart > 0; }
  // Holds file n again after its run ended by itself, while a run is in hand and no object of it
  // is apart; whether it is held.
  bool HoldAgain(size_t n);
  std::vector<char> HeldFiles() const;
  // A held file whose run is bound to fail at its end (CKorva::RunFailing), or kNone.
  size_t Failing() const;
  // Ends the run held on file n: true when it was written. Abandon takes it back.
  bool End(size_t n);
  void Abandon(size_t n);
  // No run is in hand from now (the files held have been ended or taken back).
  void HoldNothing() { holding_ = false; }

  // What a user keeps under a key for the command (null: nothing yet); AddKeepsake hands it over.
  // DropKeepsakes drops them all (before the run's end: they may hold kept objects).
  CBatchKept* Keepsake(const void* owner, const AnsiString& key) const;
  void DropKeepsakes();
  CBatchKept* AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept);

 private:
  struct File {
    std::string path;            // canonical
    AnsiString name;             // as first asked for, for messages
    CKvRecord* table = nullptr;  // owned, open
    int users = 0;               // lent and not yet returned
    bool exclusive = false;      // a select has it
    bool held = false;
    int apart = 0;  // objects of its own out
  };
  bool Hold(File& file);
  std::vector<std::unique_ptr<File>> files_;
  std::unordered_map<std::string, size_t> names_;  // file name as given -> its entry
  std::vector<std::pair<CKvRecord*, size_t>> apart_;  // owned, and the kept file each is of
  bool holding_ = false;
  struct KeptObject;
  std::vector<std::unique_ptr<KeptObject>> keepsakes_;
};
