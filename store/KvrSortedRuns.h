// Sorted runs set aside: lists of fixed-length records, each sorted on its own, written one after
// another to a file of their own while a run of inserts goes on, and merged back in byte order
// when they are wanted (store/KvRecordIndex.cpp). An import's index keys so reach their trees once
// per run, in key order, however many of them memory could not hold.
//
// The file has no name: it is made in the folder of the table it serves (on the table's file
// system, which has room for what the table will take) and is gone with this object or with the
// process, killed or not. Nothing in it outlives the run it belongs to, so its layout is this
// process's own: the runs one after another, each record as the count of its leading bytes that
// equal those of the record before it (one byte) followed by the rest of its bytes.
//
// Owns the file. One thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CKvrSortedRuns {
 public:
  // Records handed on by Merge at a time, at most.
  static constexpr size_t kPiece = 1024;
  // A longer record is refused.
  static constexpr int kLongest = 255;

  // The file will be made in folder (empty: the current one).
  explicit CKvrSortedRuns(std::string folder);
  ~CKvrSortedRuns();
  CKvrSortedRuns(const CKvrSortedRuns&) = delete;
  CKvrSortedRuns& operator=(const CKvrSortedRuns&) = delete;

  // Sets aside count records of length bytes each (1 to kLongest), in ascending byte order, as a
  // run of the list tag. False when they could not be written: nothing of them is kept then.
  bool Add(int tag, const uint8_t* records, size_t count, int length);
  // The same for a run handed over a piece at a time: StartRun, then AddToRun with each piece
  // (ascending, each after the one before), then EndRun. False when it could not be written:
  // nothing of the run is kept then, and the pieces still to come are refused.
  bool StartRun(int tag, int length);
  bool AddToRun(const uint8_t* records, size_t count);
  bool EndRun();
  bool Has(int tag) const;
  // Hands the records of every run of tag, together with count more (sorted, of the runs' length;
  // length is not looked at when count is 0), to sink in ascending byte order, in pieces of at
  // most kPiece records (each piece sorted, and each after the one before). The runs of tag are
  // gone afterwards, whatever happened. False when a run could not be read back as it was
  // written, or sink answered false: the rest is not handed on then.
  using Sink = std::function<bool(const uint8_t* records, size_t count, int length)>;
  bool Merge(int tag, const uint8_t* more, size_t count, int length, const Sink& sink);
  // Forgets every run; the file keeps its room for the next ones.
  void Clear();

  // Bytes this process has written to such files, and the most they held at once (since
  // RestartMostHeld), for measurements.
  static uint64_t Written();
  static uint64_t MostHeld();
  static void RestartMostHeld();
  // For tests: asked before each write to such a file with its length in bytes; an answer above 0
  // fails the write with that error number (as a full disk fails it with ENOSPC). Null: none.
  using WriteHook = int (*)(size_t bytes);
  static void SetWriteHook(WriteHook hook);

 private:
  struct Run {
    int tag = 0;
    uint64_t at = 0, bytes = 0;
    size_t count = 0;
    int length = 0;
  };
  class Cursor;
  bool Open();
  bool WriteOut(const uint8_t* bytes, size_t n);

  std::string folder_;
  int fd_ = -1;
  bool failed_ = false;  // the file could not be made: nothing is set aside
  uint64_t end_ = 0;     // where the next run goes
  uint64_t size_ = 0;    // bytes the file holds
  std::vector<Run> runs_;
  std::vector<uint8_t> stage_;  // bytes of the run being written
  Run open_;                    // the run being written (length 0: none)
  size_t staged_ = 0;
  uint8_t before_[kLongest] = {};  // its last record
};

// A file without a name in folder (a name unlinked at once where the file system has no nameless
// files), open for reading and writing: its descriptor, or -1 with the error number in errno and
// in *error when given. The caller counts a failure it gives up on (db_note_write_failure).
int KvrNamelessFile(const std::string& folder, int* error = nullptr);
// Writes n bytes at offset at, as the runs' writes go (the write hook may refuse them); false,
// with the error number in errno, when they could not all be written (counted by the caller, as
// for KvrNamelessFile).
bool KvrWriteAt(int fd, const uint8_t* p, size_t n, uint64_t at);
// The program's temporary folder: TMPDIR's, else /tmp.
std::string KvrTempFolder();
// For tests: asked before a nameless file is made in a folder; an answer above 0 refuses it with
// that error number (as a read-only or full folder refuses it). Null: none.
using KvrFolderHook = int (*)(const std::string& folder);
void KvrSetFolderHook(KvrFolderHook hook);
