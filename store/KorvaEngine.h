// The KORVA block-file engine: plain functions over open files (KorvaFile), in the layout of
// store/KorvaFormat.h. CKorva (store/Kvobj.h) is its only caller outside the engine.
//
// Results are signed 16-bit: -1 on failure, else 0 or a record length. A failure leaves its reason
// in the process-wide error report (db_errclass, db_errdetail): class 0x1000 for a file access
// the system refused (the detail is the errno value), class 0x2000 for an operation the engine
// refused (the detail is one of the kv codes below). A successful call leaves the report as the
// call found it after setting class 0x2000 and detail 0 on entry; but a read that met a damaged
// key block and found its record past it, along the chain of data blocks or among the sound data
// blocks of the whole file read end to end, answers with the record and leaves kvInconsistent in
// the report, so that the damage is known. A block that the header places past the end of the
// file (a file cut short) is damage too, not a failed read. A record is given only where it stands
// in place: inside the range of keys by which the key blocks lead to its data block, and in every
// longest ascending run of its block's keys (a damaged record's key stands out of them; two keys
// swapped leave neither in place). A step (next, seek, first) passes over the others and counts
// them in db_passed, and goes on to the block the key blocks lead to from the block's upper bound,
// which must be the one its chain goes on to; a search for a key looks among the records in place
// only. A change of a block whose keys do not all ascend fails as damage, and so does a read or a
// change of a key that its block does not hold while a neighbouring block holds a key on the wrong
// side of it (damaged key blocks led it astray): not found is said only where it is known.
//
// Runs. Every operation on an open file takes the lock on the file's first byte, re-reads the
// header, lets the change counter decide whether its cached blocks still hold, works, writes what
// it changed and releases the lock. A caller that makes many calls in a row brackets them with
// db_hold / db_release (they nest): the lock and the header are then taken once, blocks stay in
// memory between the calls, and the outermost db_release writes every changed block and the header
// once, before it lets the lock go (a run whose changes outgrow the block cache also writes them
// all between two of its calls). Other processes wait for at most one such run. An operation that
// fails inside a run takes back everything it changed; the run's earlier calls stand, unless the
// file refused a read or a write (then the whole run fails).
//
// Runs are all or nothing on the disk too: before a run first overwrites a block (or the header)
// in place, the block's old bytes go to the journal "<file>.jnl" and are synced; the run's end
// syncs the file and then empties the journal. A run that never ended (a killed process, a lost
// power supply, a write that failed) is taken back from the journal by whoever next takes the
// lock, before anything reads the file. A file opened read-only cannot take a run back: while the
// journal holds one, its opening and its runs are refused (kvUnfinished) rather than let it read
// the run's half-written blocks. Three syncs a run, and one more behind each flush in its middle
// (store/KorvaBehind.h), so that its end has little left to wait for.
//
// Threads: the open-file table, the error report and each open file are process-wide and
// unguarded; one thread at a time may be inside the engine.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Progress callback of the engine's long passes (check, copy, salvage, and the walk over a whole
// file that a read past damaged key blocks makes): called once per step with the count of steps
// so far; a negative result stops the pass. Null by default; installed by the data check.
using ProgressHook = int (*)(int count);
extern ProgressHook progress_hook;

// A stop request for the walks over a whole file: the salvage, and a read past damaged key blocks,
// which looks for its key's data blocks so. While it is not 0 (or progress_hook answers below 0)
// such a walk ends early, and its read or salvage fails as damaged (kvInconsistent). The listing's
// cancel and the folder expansion's abort raise it; whoever raised it lowers it once the stopped
// work has ended.
extern std::atomic<int> walk_stop;

extern int db_errclass;
extern int db_errdetail;
// The records out of order that the last operation's steps passed over (see above).
extern int db_passed;

constexpr int kvClassFile = 0x1000, kvClassEngine = 0x2000;
enum KorvaDetail : int {
  kvNoMemory = 0x1100,
  kvTooDeep = 0x1200,        // a key tree would need a 16th level
  kvTooManyFiles = 0x1220,   // 20 files already open
  kvTooManyKeys = 0x1240,    // a key table would hold no key or more than 24
  kvZeroKey = 0x1300,        // a record's key is all zero bytes
  kvNotKorva = 0x1308,       // not a file of this format, or not openable for adding keys
  kvNoKeyTable = 0x1309,
  kvBadHandle = 0x1320,      // not an open file
  kvBadLength = 0x1340,      // record shorter than its key or longer than the data blocks take
  kvBadKey = 0x1360,         // key length outside 1..256, or a negative key offset
  kvBadBlockSize = 0x1380,   // block sizes not multiples of 128 in 128..32640, or too small for the key
  kvNoPosition = 0x1400,
  kvNotFound = 0x1500,
  kvNoNext = 0x1520,
  kvNoPrev = 0x1540,
  kvExists = 0x1600,
  kvLocked = 0x1720,         // the lock was not obtained in 16 one-second rounds
  kvUnfinished = 0x1730,     // opened read-only beside the journal of a run that never ended
  kvStillHeld = 0x1740,      // db_end_run of a run held more than once
  kvInconsistent = 0x1800,   // a block or header is damaged, or a check pass found a fault
  kvNoSpace = 0x1900,        // the address space is used up; or no header to add keys to
  kvBadExtension = 0x2100,   // an address names an extension file above 127
};

struct KorvaFile;
struct stat;

// Creation record of db_create: the key-length table holds key_count lengths when key_table is
// set (key offset 0), else the one key is key_length bytes at key_offset.
struct KorvaCreation {
  int key_block = 1024;
  int data_block = 2048;
  bool key_table = false;
  int key_length = 0;
  int key_offset = 0;
  int key_count = 0;
  int16_t key_lengths[25] = {};
};

// Key-length tables of db_create_keys and db_add_keys: table[0] = count, then that many lengths.
int16_t db_create(const char* path, const KorvaCreation& creation);
int16_t db_create_one(const char* path, int key_offset, int key_length, int key_block, int data_block);
int16_t db_create_keys(const char* path, int key_block, int data_block, const int16_t* table);
int16_t db_add_keys(const char* path, const int16_t* table);
// The open file, or null. A file that refuses writing is opened read-only and takes no locks.
// A handle closed with its runs ended waits, with its cached blocks, for the next opening of the
// same file in this process, which takes it while the file is as it left it (store/KorvaFile.cpp).
KorvaFile* db_open(const char* path);
// As db_open, the file then held as by db_hold where *held says so: a handle that waited for the
// file takes the lock once for both.
KorvaFile* db_open_held(const char* path, bool* held);
int16_t db_close(KorvaFile* f);
// Closes the handle waiting for the file at path, if any (the file is made anew or deleted).
void db_forget_idle(const char* path);
// Makes key n (1-based) of a key table current; -1 without detail when there is no such key.
int16_t db_select_key(KorvaFile* f, int n);
// The number of keys of a key table (0 for a file with one key at an offset), and their lengths
// into lengths[1..count] (room for 24); -1 when f is not open.
int16_t db_key_lengths(KorvaFile* f, int16_t* lengths);
// The same count, and the records under each key as the header counts them into
// records[1..count] (room for 24); -1 when f is not open.
int16_t db_key_records(KorvaFile* f, uint32_t* records);

int16_t db_hold(KorvaFile* f);
int16_t db_release(KorvaFile* f);  // -1 when the run's changes could not be made durable: they are gone
// The outermost db_release, for a caller whose hold must be the last one: -1 (kvStillHeld) when
// the run is held more than once, the run and its holds left as they were (a release that leaves
// the run going is no end of it); otherwise db_release. 0 also when no run is held.
int16_t db_end_run(KorvaFile* f);
// Ends the held run without writing it, whatever its depth: every change it made is taken back
// (blocks a flush wrote in the middle of it come back from the journal) and the lock is let go, as
// when writing the run fails. For a run that must not stand because another file's run, on which
// it depends, could not be written. 0 also when no run is held.
int16_t db_abandon(KorvaFile* f);
// Whether the run held on f is bound to fail at its end already: an operation of it failed on the
// file, or a write or a sync made behind it did. Asks nothing of the disk and waits for nothing.
bool db_run_failing(KorvaFile* f);
// Memory that callers keep for their writes to the engine's files (sorted batches of keys, say)
// counts against the block cache's budget: delta bytes more (or fewer, when negative).
void db_cache_share(long long delta);
// Bytes this process has written so far to table files (with their extension files) and to their
// journals, for measurements.
void db_written(uint64_t* tables, uint64_t* journals);
// Writes this process could not make for want of room on their file system (ENOSPC, EDQUOT), so
// far: those to table files, their extension files and journals, and those of the sorted runs set
// aside beside them. A step during which the count grew ran out of room.
uint32_t db_room_failures();
// Counts a write that failed with error when that error is a want of room; for the files written
// beside the engine's own (the sorted runs).
void db_note_write_failure(int error);
// Whether another opening (of this process or another) is waiting for the file's lock at this
// moment: a long run can end sooner for it. False for a read-only file and on any failure.
bool db_waited(KorvaFile* f);
// A caller that keeps some of its changes back in memory during a held run (the record tables'
// use counts) has them made by the hook: it is called when the run ends, before its changed
// blocks are written (the outermost db_release, or an operation outside any held run; a flush
// between two operations of an over-full cache does not wait for it), and may call the engine on
// the same file; the key selected before it is selected again after it, and the error report is
// left as it was. A negative answer fails the write: the run's changes are lost, as when writing
// them fails. Null: none.
using FlushHook = int (*)(void* context);
void db_flush_hook(KorvaFile* f, FlushHook hook, void* context);
// Changes every time the file's cached blocks are dropped: at the first run of an opening, at the
// start of a run when another handle wrote the file since this one last saw it, and when a failed
// write lost a run's changes; no two openings share a value. What a caller keeps about the file's
// contents holds while this stays the same.
uint32_t db_drops(KorvaFile* f);
// The file's change counter as f last read it from the disk or wrote it there; 0 when not open.
uint32_t db_counter(KorvaFile* f);
// fstat of f's own descriptor (the file f opened, whatever its path names now); false on failure.
bool db_stat(KorvaFile* f, struct stat* st);

// Record operations under the current key. Keys are the current key's length; a record's key
// lies at the key offset. Buffers must hold db_data_cap bytes. The key of the record concerned
// becomes the current position.
int16_t db_insert(KorvaFile* f, const void* record, int16_t length);
int16_t db_append(KorvaFile* f, const void* record, int16_t length);  // dense blocks for ascending keys
// Inserts count records of length bytes each, given in ascending key order: the records bound for
// one data block are merged into it together, and a block they overfill is followed by new blocks
// (filled whole at the end of the chain). A record whose key is in the file already, or earlier in
// the list, is passed over as inserted. Each data block's merge is an operation of its own, so a
// failure takes back that merge alone: *done tells how many records of the list are in the file
// (or were there), also then. Records out of order are inserted too, only more slowly.
int16_t db_insert_sorted(KorvaFile* f, const void* records, int count, int16_t length, int* done);
int16_t db_delete(KorvaFile* f, const void* key);
// Deletes the records of count keys (stride bytes apart, the key at the start of each), given in
// ascending order: the keys bound for one data block leave it together. found[i] tells whether key
// i had a record (a key without one is passed over). Each data block's deletes are an operation of
// their own, so a failure takes back that block's alone: *done tells how many keys of the list
// were settled, also then. Keys out of order are deleted too, only more slowly.
int16_t db_delete_sorted(KorvaFile* f, const void* keys, int count, int16_t stride, uint8_t* found, int* done);
// changes: how many changes the update stands for (at least one); the change counter rises by as
// many, as it would for that many updates of the record one after another.
int16_t db_update(KorvaFile* f, const void* record, int16_t length, int changes = 1);
int16_t db_read(KorvaFile* f, const void* key, void* buffer);
int16_t db_next(KorvaFile* f, const void* key, void* buffer);       // first record above key
int16_t db_seek(KorvaFile* f, const void* key, void* buffer);       // first record at or above
int16_t db_first(KorvaFile* f, void* buffer);
int16_t db_prev(KorvaFile* f, const void* key, void* buffer);       // last record below key
int16_t db_seek_prev(KorvaFile* f, const void* key, void* buffer);  // last record at or below
int16_t db_next_pos(KorvaFile* f, void* buffer);                    // next after the position
// The key that bounds from above the data block where key belongs, by the key blocks alone (the
// data block is not read): where a walk goes on past a damaged data block. kvNoNext for the last.
// Where the key blocks cannot be read, the first key of the next sound data block of the whole
// file, with the damage in the report.
int16_t db_leaf_bound(KorvaFile* f, const void* key, void* bound);
int16_t db_data_cap(KorvaFile* f);
// Brings the data blocks holding the given keys of the current key into the block cache ahead of
// the reads that will ask for them: count keys, each at stride bytes from the one before. Changes
// neither the file nor the position. 0, also when some block could not be read (the read of its
// record will fail then) or when the system reads block by block; -1 when a key block is damaged.
int16_t db_prefetch(KorvaFile* f, const void* keys, int count, int stride);

// Findings of db_check beyond its result.
struct KorvaCheckReport {
  std::vector<uint32_t> damaged;  // blocks found damaged, in the order met; 0 = the header's counts
  uint64_t accounted = 0;         // bytes of blocks found in trees, chains and free lists
  uint64_t allocated = 0;         // bytes between the header's end and the end address
};
// Records of all keys, or -1 (kvInconsistent when the file is damaged or the hook stopped it).
int db_check(const char* path, KorvaCheckReport* report = nullptr);
// Copies every record into a new file with the given block sizes (0 = the source's); the record
// count, or -1.
int db_copy(const char* source, const char* target, int key_block, int data_block);
// How db_salvage tells apart the records of a damaged data block, and what it found, key by key.
struct KorvaSalvage {
  // What the caller knows of the records of key `key` (of `keys`): whether the length bytes at
  // record, read from a damaged data block, can be one of them. cap: the longest record the file
  // takes. Null: any record whose length the key allows.
  std::function<bool(int key, int keys, int cap, const uint8_t* record, int length)> fits;
  // Whether fits tells the records of key `key` (of `keys`) from any other bytes by themselves,
  // so that one may be taken wherever it stands between two damaged places of a block. Null: none.
  std::function<bool(int key, int keys)> strong;
  struct Key {
    int held = -1;     // records the source's header counts; -1 when the header could not be read
    int placed = 0;    // records placed in the target
    int mended = 0;    // of those, read from damaged data blocks
    int lost = 0;      // records the heads of damaged data blocks count and that were not found
    int headless = 0;  // damaged data blocks whose head is lost too: what they held is not known
  };
  std::vector<Key> keys;    // by key number (index 0 unused)
  int damaged_blocks = 0;   // damaged data blocks read record by record
  // Records whose key a record standing in place took (two records of one key, one of them
  // damaged): set aside, not placed, in the order met; the first kAsideKept of them, and how many
  // more there were.
  struct Aside {
    int key;
    std::vector<uint8_t> record;
  };
  static constexpr size_t kAsideKept = 20000;
  std::vector<Aside> aside;
  int aside_lost = 0;
};
// Builds a new file from the records that the blocks of a damaged one still hold: those of its
// sound data blocks, and those that can be told apart in its damaged ones; the records placed
// (of all keys), or -1. how, when given, says how records are told apart and gets the findings.
int db_salvage(const char* source, const char* target, int key_block, int data_block, KorvaSalvage* how = nullptr);
