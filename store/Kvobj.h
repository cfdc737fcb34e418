// CKorva: the handle through which the rest of the system uses one KORVA file.
//
// Each method maps onto one engine operation (store/KorvaEngine.h), keeps the engine's result as
// the last result where it says so, and answers true when that result is not negative. Methods
// that need a file answer false without one. The object owns its open file and closes it when
// destroyed. SelectKey calls the engine only when the key changes, so every change of the current
// key goes through it. Like the engine, an object is used by one thread at a time.
#pragma once

#include <cstdint>

#include <sys/stat.h>
#include <vector>

#include "platform/AnsiString.h"
#include "store/KorvaEngine.h"
#include "store/KorvaFormat.h"

struct KvrTableCheck;

// Changes that a user of a CKorva keeps back in memory while it holds the file (the record
// tables' use counts), made through the same CKorva when Settle is called. Settle(true) comes
// before the run's changed blocks are written and must make them all; Settle(false) comes
// before another hold of the file begins, so that the work it starts sees them made (a user
// may keep them back across its own holds). False when they could not be made.
class CKorvaDeferred {
 public:
  virtual bool Settle(bool writing) = 0;
  // The outermost hold of the file ended (Release, EndRun, Abandon, or the file closed while held):
  // written tells whether what the run changed reached the disk.
  virtual void RunEnded(bool written) { (void)written; }

 protected:
  ~CKorvaDeferred() = default;
};

class CKorva {
 public:
  CKorva() = default;
  ~CKorva();
  CKorva(const CKorva&) = delete;
  CKorva& operator=(const CKorva&) = delete;

  // Key-length tables: keys[0] = count, then that many lengths. Create leaves the file closed.
  bool Create(const AnsiString& path, int keyBlock, int dataBlock, const int16_t* keys);
  bool AddKeys(const AnsiString& path, const int16_t* keys);
  bool Open(const AnsiString& path);  // false when this object already has a file
  // As Open, the file then held as by Hold where Held() says so.
  bool OpenHeld(const AnsiString& path);
  bool Close();
  bool SelectKey(int n);              // 1-based; true at once when n is already selected

  // Records under the selected key; buffers must hold DataBlockCap() bytes. After a read the
  // record's length is the last result.
  bool Insert(const void* record, int length);
  // As Insert, for a key above every key of the selected key: a full block gives up only its
  // last record, so records inserted in ascending order fill their blocks.
  bool Append(const void* record, int length);
  // Records of length bytes each, count of them, in ascending key order (store/KorvaEngine.h,
  // db_insert_sorted): a key that is there already counts as inserted. *done (when given): how many
  // of them are in the file, also after a failure.
  bool InsertSorted(const void* records, int count, int length, int* done = nullptr);
  bool Delete(const void* key);
  // Keys in ascending order, stride bytes apart (db_delete_sorted); found[i]: key i had a record,
  // *done: how many keys were settled, also when it fails.
  bool DeleteSorted(const void* keys, int count, int stride, uint8_t* found, int* done);
  // changes > 1: the update stands for that many of the record (the change counter rises as much).
  bool Update(const void* record, int length, int changes = 1);
  bool First(void* buffer);
  bool Read(const void* key, void* buffer);
  bool ReadLen(int& length, const void* key, void* buffer);
  bool Next(const void* key, void* buffer);
  bool Seek(const void* key, void* buffer);
  bool Prev(const void* key, void* buffer);
  bool SeekPrev(const void* key, void* buffer);
  int DataBlockCap();  // the longest record, 0 without a file
  // The lengths of the keys of the file's key table, key 1 first; empty without a file or for a
  // file with one key at an offset.
  std::vector<int> KeyLengths() const;
  // The records under each key of the file's key table as its header counts them, key 1 first.
  std::vector<uint32_t> KeyRecords() const;
  // Reads ahead the blocks of records about to be read under the selected key: count keys, each
  // stride bytes after the one before. Not kept; the reads themselves meet any failure.
  bool Prefetch(const void* keys, int count, int stride);
  // While set, First, Next and Seek go on past a data block that is damaged to the next one the
  // key blocks lead to, instead of failing there (each damaged block still counts in DamageMet):
  // a listing then gives every record that can still be read.
  void SetStepOverDamage(bool on) { stepOver_ = on; }

  // Holds the file across a run of calls (nestable); the outermost Release writes what changed.
  bool Hold();
  bool Release();
  // The outermost Release, for a holder whose hold must be the last: false, the run going on as it
  // was, when the file is held more than once (db_end_run).
  bool EndRun();
  // Ends the held run, however deep, without writing it (db_abandon): the file is as the run found
  // it. What a deferred user kept back for the run is that user's to forget.
  bool Abandon();
  // Whether the held run can no longer be written (db_run_failing): its end would fail.
  bool RunFailing() const;
  // Whether another opening waits for the file's lock now (db_waited).
  bool Waited() const;
  // The user whose kept-back changes the file's writes and holds wait for (null: none). It must
  // stay alive while it is set and the file open.
  void SetDeferred(CKorvaDeferred* deferred);
  // db_drops of the file: while it stays the same, no other handle wrote the file and no run's
  // changes were lost.
  uint32_t Drops() const;
  // Whether this object holds the file (a run of its own is going on).
  bool Held() const { return holds_ > 0; }
  // The file's change counter as this object last read or wrote it (db_counter): at the start of
  // a run, what the disk says; after a run that was written, what it wrote.
  uint32_t Counter() const;
  // The open file's own status (fstat of its descriptor); false without a file.
  bool Stat(struct stat& st) const;

  int LastResult() const { return last_; }
  bool HasFile() const { return file_ != nullptr; }
  // How many calls of this object failed on a block that is not what the file's structure says
  // it is (a damaged file); and how many failed on one at all, also one the system could not
  // read (a failing disk), as opposed to an ordinary answer such as a missing key. A caller
  // compares them before and after its work.
  uint32_t DamageMet() const { return damage_; }
  uint32_t Failures() const { return damage_ + unreadable_; }
  // How many records out of order among their neighbours (a damaged record's key, which names
  // another record than the one stored) the steps of this object passed over; each counts in
  // DamageMet too.
  uint32_t PassedOver() const { return passed_; }
  // Of those, the ones passed over under key `key` (1 to korva::kMaxKeys).
  uint32_t PassedOver(int key) const { return key >= 0 && key <= korva::kMaxKeys ? passedUnder_[key] : 0; }
  // How many records this object has asked for (First, Read, Next, Seek, Prev, SeekPrev), found
  // or not: what a walk of the keys costs, however many of their blocks the cache holds.
  uint64_t Reads() const { return reads_; }

  // The file's blocks, then, for a record table, its records against one another (the findings in
  // table when given).
  static int Check(const AnsiString& path, KorvaCheckReport* report = nullptr, KvrTableCheck* table = nullptr);
  static int Copy(const AnsiString& source, const AnsiString& target, int keyBlock, int dataBlock);
  // The records placed in target, of all keys (db_salvage); how: as db_salvage takes it.
  static int Salvage(const AnsiString& source, const AnsiString& target, int keyBlock, int dataBlock,
                     KorvaSalvage* how = nullptr);
  // The names of the files that belong to the file at path: its extension file n (1 to 127), and
  // the journal of its unfinished runs.
  static AnsiString ExtensionFileName(const AnsiString& path, int n);
  static AnsiString JournalFileName(const AnsiString& path);
  // Removes the files that belong to the file at path, not the file itself: its extension files
  // (from 1 up to the first number that is missing) and its journal. The names of those removed
  // are added to removed; false when one that is there could not be removed.
  static bool RemoveBelongings(const AnsiString& path, std::vector<AnsiString>* removed = nullptr);

 private:
  bool Keep(int result);
  bool KeepRead(int result);
  // A forward read's result; with stepOver_, past the damaged blocks after key.
  bool Forward(int result, const void* key, void* buffer);
  static int SettleForWrite(void* self);

  KorvaFile* file_ = nullptr;
  CKorvaDeferred* deferred_ = nullptr;
  int last_ = 0;
  int key_ = -1;
  uint32_t damage_ = 0, unreadable_ = 0;
  uint64_t reads_ = 0;
  bool stepOver_ = false;
  uint32_t passed_ = 0;
  uint32_t passedUnder_[korva::kMaxKeys + 1] = {};
  int holds_ = 0;
  // One hold fewer: at the outermost, the deferred user hears whether the run was written.
  void Ended(bool written);
};

// Holds a CKorva's file for the life of the scope.
class CKorvaHold {
 public:
  explicit CKorvaHold(CKorva& korva) : korva_(korva), held_(korva.Hold()) {}
  ~CKorvaHold() {
    if (held_) korva_.Release();
  }
  CKorvaHold(const CKorvaHold&) = delete;
  CKorvaHold& operator=(const CKorvaHold&) = delete;
  bool Held() const { return held_; }

 private:
  CKorva& korva_;
  bool held_;
};
