// The directory of crowded groups of a record table's string values: which ids hold which texts,
// so that a look-up of a text in a group of thousands or millions of values need not walk it.
//
// A group: the string values of one column whose texts share their first 14 bytes. Their keys
// differ only in the string-value id, so a look-up walks the group in id order comparing whole
// texts (a text of at most 13 bytes is alone in its group). A walk that passes kCrowded values
// makes its group crowded. The next walk of a crowded group notes the text hash and id of every
// value it meets, and every later walk goes on from where the values noted in id order end
// (`through`), so no walk passes a noted value twice. A walk that reaches the group's end makes
// the group whole, after which a text the directory lacks is known to be absent: a look-up then
// costs the reads of the values whose hash it shares, however large the group. (The first walk
// notes nothing, so that a single look-up, an edit's or a query's, costs no more than its walk.)
//
// A value is noted as a 28-bit hash of its kept text and its id. Texts are not kept: a noted id
// whose hash matches is read back and its text compared before it is trusted, and two texts of
// one group with the same hash are both tried.
//
// When it is trusted. The statements below are what the code checks (KvStringDirectory.cpp and
// the table's use of it name them by number):
//  1. A directory answers for one file: the one whose device and inode its first user's open
//     descriptor showed. Objects find it through their own descriptor (fstat), never by the path.
//  2. It is current for a file handle when nothing was dropped from the handle's cache since the
//     directory was last made to match it (CKorva::Drops the same), or when no run is bound to it
//     and the handle's change counter (CKorva::Counter) is the one it was last known written at.
//     Only a current directory is used; it may answer "not there" only for a whole group.
//  3. Used or changed inside a held run, a directory is bound to that run: no other handle uses
//     it until the run ends. A run that ends written leaves it current at the file's new counter;
//     a run that fails, is abandoned or is closed while held drops it, for every object.
//  4. A current directory whose handle's drops changed inside the run it is bound to (a write of
//     the run failed and its changes went) is dropped.
//  5. A directory whose last object closes waits for the next opening of the same file (at most
//     kIdle files): it keeps the status of the closing object's descriptor (taken before the file
//     closes: device, inode, size, modification and change times) with the change counter, and
//     an opening takes it only when its own descriptor shows all of them alike. Otherwise it goes.
//  6. A noted id whose text does not read back with its noted hash drops the directory.
//  7. The table information showing string values or column changes that the directory does not
//     know of (another process or object wrote without it) drops the directory.
//  8. This process making the file anew or deleting it drops the directory of the file at path.
//  9. A block of the store's file that does not read back as it was written (the value the index
//     holds for it and a check of its values) drops the directory, as a file that cannot be read.
//     So does a block of the order's files (below).
// 10. The order of a group's texts answers a range of texts only while the group is whole and
//     every value noted in it since it was made went into the order too: its mark (ordered) is
//     the directory's order's own (orderEpoch_). An order that loses a change (no room, no folder
//     takes its file, a write that failed) goes whole, with every mark, and the groups are walked.
//     The order may list values the table no longer holds (erased while their group was let go):
//     they are passed over where they are read, as ids are never given out twice.
//
// Memory. The directories of all tables share one budget (KvrStringDirectoryBudget), and what
// they hold, moves and merges included, stays within it: every buffer is counted before it is
// taken, and the room a merge needs for the new forms it builds is counted with what it replaces.
// A value or a group that would pass the budget first moves groups held in memory (those unused
// longest first, then the largest) into their directory's store, until a quarter of the budget is
// free, passing over a directory whose store no folder takes (it tries again later, waiting twice
// as long after each refusal); then it has the stores give back the room their gathered changes
// took; then the groups in the stores, those unused longest first, rest there: only their slots'
// entries stay in memory, and the next use of one holds it in memory again, its values noted as
// before (a group that rests is never walked whole again); then smaller moves; then the
// directories no object uses go (5); then a directory that cannot store gives up
// its largest groups past an even share of the budget to another that asks (such a directory
// takes no room past its share either); then it lets go of the coldest small groups held in
// memory (at most kLetGo values: walking one again costs about what a few look-ups do). Only when
// none of that finds room does a value go unnoted, and walks go on past it, or a crowded group
// go without a directory, walked as before it was crowded, or a group resting in the store stay
// there unused (no longer whole; a value of it erased then drops the directory). A group held in memory takes its place
// in the table of groups (kGroupBytes) besides its values; a group resting in the store takes its
// slot's entry and where its run begins, some 32 bytes, counted twice for the new forms a merge
// builds: past about a budget's worth of those (some 300,000 groups at the default), a new crowded
// group finds no room.
//
// The store: one nameless file a directory (a table), holding every group of it that left
// memory, so that a group of any size can leave memory, and a hundred thousand groups as easily as
// one. In the file each group's values lie sorted, one run after another in the order of their
// slots, and the slots in the order of their groups' keys; in memory the store keeps each slot's
// key, where its run begins and what a walk of it noted (through, whole), so that a group resting
// there is found again by its key in a few steps, every kBlock-th value of the file
// to find the block a look-up reads (one read of at most kBlock values) and a check of each
// block's values (9), two bits for each value by its group and hash (a look-up of a text that is
// not there finds one clear and reads nothing), and the changes since the file was written, noted and erased values alike, each found in one
// step by its group and hash. The changes go into a new file in one streaming pass when they fill
// their room (they take more of the budget while it is free), and so do the groups moving in. The
// file is made in the table's folder, which has room for what the table holds; where that folder
// cannot take it (read-only, full, refused) it is made in the program's temporary folder; where
// neither can, the user is told once for the table, with what each folder lacks, when the
// operation that met it ends its run, and the groups that cannot leave memory are walked past what
// could not be noted.
//
// The order of the texts. Each value noted is also kept, with its text (the kept text after the
// column number), in the order of the texts and ids of its group, so that the values of a group
// whose texts lie in a range (a LIKE prefix longer than the key's 14 bytes) are found by a search
// and read as one run, without reading the others. The order is one for a directory, across its
// groups, in memory or in the store alike: the changes since it was last written (values noted and
// erased, in up to a 64th of the budget; sorted with 16 bytes more each, counted while the sort
// lasts, where the budget has them) in memory, and the rest in sorted runs, each a nameless file of
// its own in the store's folder, written once and merged two at a time as they grow: runs lie in
// classes of size, each sixteen times the one before, and the newest two merge while the newer is
// of the older's class or a larger one, so that there is a run of a class at most (a search reads
// two or three runs at millions of values; an entry is rewritten some five to seven times in each
// class it goes through, which costs an import little). A run's entries lie in blocks of some
// 4 KB, each entry as the count of its leading bytes that equal those of the entry before it and
// the rest, every 16th whole; in memory a run keeps where each block begins, a check of its bytes
// (9) and its first text, these too as the bytes each shares with the one before and the rest,
// every 16th whole (some 20 bytes a block for texts that share most of their bytes). A search reads
// one block of each run, mostly, and goes through a few of its entries. Where the budget is large,
// a run is written, and read by a merge, up to sixteen blocks at a time (an eighth of the changes'
// room, counted with the merge). Values erased are kept as such until a merge reaches the oldest
// run. A range that holds more than a quarter of its group, or more than MostInRange values, is
// walked.
//
// Threads: like the engine, one thread at a time uses the directories; the list of them is
// guarded so that closing and opening objects may come from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "platform/AnsiString.h"

class CKorva;

class KvStringDirectory {
 public:
  static constexpr int kCrowded = 8;
  static constexpr size_t kPartValues = 512;
  static constexpr uint32_t kHashBits = 28;
  static constexpr uint32_t kMostBits = 16;
  static constexpr uint64_t kRecent = 4096;
  static constexpr size_t kIdle = 4;
  static constexpr size_t kBlock = 256;   // values of the store's file per entry of its index
  static constexpr size_t kLetGo = 64;    // the most values of a group that may be let go
  // The most values a range of texts is answered with from the order (262,144 at the default
  // budget, a 96th of it in ids): a range that holds more is walked, so that what its answer takes
  // stays within a few megabytes.
  static size_t MostInRange();
  static constexpr uint32_t kNoSlot = ~uint32_t(0);
  // Room a group takes besides its values: its place in the table of groups; and each part's own.
  static constexpr size_t kGroupBytes = 128;
  static constexpr size_t kPartBytes = sizeof(std::vector<uint8_t>) + 16;

  // A group's values held in memory in 2^bits parts by the first bits of their text hash, each
  // part in ascending order of the rest of the hash and then the id. An entry holds that rest and
  // the id in as few bytes as they take (Width): 8 in a small group, 7 from 16 parts on, 6 from
  // 4,096 on. A group in the store (slot set) holds no parts.
  struct Group {
    std::vector<std::vector<uint8_t>> parts = std::vector<std::vector<uint8_t>>(1);
    uint32_t slot = kNoSlot;  // its place in the store
    uint32_t tag = 0;         // a hash of its key: its values' marks in the store go by it
    uint32_t bits = 0;
    uint32_t through = 0;  // every value with an id up to this one is noted
    size_t count = 0;      // its values; of a group in the store, as the changes since tell (not exact)
    size_t bytes = kGroupBytes + kPartBytes;  // what its parts take, the table of groups included
    uint64_t used = 0;     // the process's look-ups when it was last used
    uint32_t ordered = 0;  // the order's mark when the group was made: its values are in it (10)
    bool noting = false;   // walked once: the next walk notes what it meets
    bool whole = false;    // every value of the group is noted

    bool Stored() const { return slot != kNoSlot; }

   private:
    friend class KvStringDirectory;
    int Width() const { return int(kHashBits - bits + 32 + 7) / 8; }
    std::vector<uint8_t>& PartOf(uint32_t hash) { return parts[bits == 0 ? 0 : hash >> (kHashBits - bits)]; }
    uint64_t Entry(uint32_t hash, uint32_t id) const {
      return uint64_t(hash & ((uint32_t(1) << (kHashBits - bits)) - 1)) << 32 | id;
    }
    static uint64_t Load(const uint8_t* p, int w);
    static void Store(uint8_t* p, int w, uint64_t v);
    static size_t LowerBound(const std::vector<uint8_t>& part, int w, uint64_t v);
    void Add(uint32_t hash, uint32_t id);
    void Erase(uint32_t hash, uint32_t id);
    void Split();
  };

  explicit KvStringDirectory(const AnsiString& path);
  ~KvStringDirectory();
  KvStringDirectory(const KvStringDirectory&) = delete;
  KvStringDirectory& operator=(const KvStringDirectory&) = delete;

  // A kHashBits hash of the kept text of a string-value record (its length byte and bytes).
  static uint32_t TextHash(const unsigned char* rec);

  // ---- The directories of the process's files ----
  // The directory that an object opening a file may use: one that other objects of the same file
  // use now, or one left by the last of them that closed, while the file is as it left it (5).
  // Null when there is none. The object is counted as a user until it calls Leave.
  static std::shared_ptr<KvStringDirectory> Join(const CKorva& file);
  // A new directory of the file for an object that has none (replacing one no run is bound to);
  // null when another handle's run is bound to the file's directory, or the file's status cannot
  // be read. The object is counted as a user.
  static std::shared_ptr<KvStringDirectory> Make(const CKorva& file, const AnsiString& path);
  // An object of the file lets go of its directory; file: its handle, still open (its status is
  // kept for the next opening when this was the last user).
  static void Leave(std::shared_ptr<KvStringDirectory> directory, const CKorva* file);
  // Drops the directory of the file that path names now, and any made for that path (8).
  static void DropPath(const AnsiString& path);
  // Drops the directories no object uses (those kept for the next opening of their files).
  static void DropIdle();
  // Every directory looks for room again at its next value (the budget changed).
  static void TryAgain();

  // ---- Trust ----
  // Whether the directory is current for the handle (2, 4); binds it to the handle's run when
  // the handle holds the file (3). A dropped directory answers false for good.
  bool CurrentFor(const CKorva& file);
  // The run of the handle ended (3).
  void RunEnded(const CKorva& file, bool written);
  // Drops the directory for every object that uses it.
  void Drop();
  bool Dropped() const { return dropped_; }
  // Tells the user what the directory's store lacks, if that waits to be told and the user hears
  // errors reported on this thread now (else it waits for a later call). Called by a table's
  // operation when its run ended, outside the file's lock.
  void TellUntold();

  // ---- Groups ----
  // Most columns have no crowded group: their look-ups skip the table of groups. A group resting
  // in the store is held in memory again; where the budget has no room for it, null, and
  // unfollowed (when given) is set: the group no longer counts as whole, and a change of its
  // values cannot be kept.
  Group* Find(const unsigned char* rec, bool* unfollowed = nullptr);
  // The group of rec's key, made when it is not there; null when the budget has no room for it.
  Group* MakeGroup(const unsigned char* rec);
  // Calls attempt(id) for each value of the group with the hash until it answers true; true when
  // one did. A group in the store whose file cannot be read answers through failed (set, nothing
  // found).
  template <class Try>
  bool Each(Group& group, uint32_t hash, Try&& attempt, bool& failed);
  // Notes the value of rec; false when it could not be noted (no room, and no file to take it).
  bool Note(Group& group, const unsigned char* rec, uint32_t id);
  void Erase(Group& group, const unsigned char* rec, uint32_t id);

  // ---- The order of the texts (10) ----
  // Whether the values of the group can be found by the order of their texts.
  bool Ordered(const Group& group) const { return group.whole && group.noting && group.ordered == orderEpoch_ && !dropped_; }
  // The ids of the group of key (its 16 bytes) whose kept text lies between lower and upper (kept
  // texts: each end included or not), ascending: 1. At most most of them: 0 (and ids as they
  // were) when more. -1 when the order's files cannot be read or fail their check: the directory
  // is dropped (9).
  int Range(const Group& group, const unsigned char* key, const std::string& lower, bool lowerIncluded,
            const std::string& upper, bool upperIncluded, size_t most, std::vector<uint32_t>& ids);

  uint32_t lastStringId = 0;
  uint32_t columnChanges = 0;
  bool hasInfo = false;  // lastStringId and columnChanges were set

 private:
  using Key = std::array<unsigned char, 16>;
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  struct Store;
  struct Order;
  // A group of the store, by its slot: its key, and what a group held in memory keeps of it while
  // it rests (only its slot's entry stays in memory).
  struct Slot {
    Key key;
    uint32_t through = 0;
    bool whole = false;
    bool gone = false;  // let go of: its run is left out of the next file
    uint32_t ordered = 0;
  };
  using Moving = std::vector<std::pair<Key, Group*>>;
  static Key GroupKey(const unsigned char* rec);
  static uint32_t Tag(const Key& key) { return uint32_t(KeyHash()(key) >> 16); }
  // Whether it holds any group, in memory or resting in the store.
  bool Holding() const;
  // The slot of the group of key resting in the store, or kNoSlot.
  uint32_t Resting(const Key& key) const;
  // The group resting in the store held in memory again (room made for it); null when none rests
  // there, or no room was found (unfollowed set, the slot's entry no longer whole).
  Group* Wake(const Key& key, bool* unfollowed);
  // A group in the store leaves memory; its slot's entry keeps what it knew.
  void Rest(const Key& key);
  void Grew(long long delta);
  // What a group takes: in memory its parts and its place in a merge's new forms; in the store
  // its place in the table of groups.
  static size_t Footprint(const Group& group);
  // Makes room for need bytes more for asking (moving groups into stores, having the stores give
  // back room, letting go of groups); whether the budget has it. keep is not let go of.
  static bool MakeRoom(KvStringDirectory* asking, const Group* keep, size_t need);
  // Whether groups may move into the store now: no file was refused lately.
  bool Storing(uint64_t now) const;
  // No folder took the store's file: retry (storeRetry_ or the store's) is set to when to try
  // again, each refusal in a row waiting twice as long as the one before.
  void Refused(uint64_t& retry);
  // Moves the dropped directories off the list into gone (to be freed outside its lock); with
  // unused, only those no object uses.
  struct Registry;
  static Registry& TheRegistry();
  static void TakeDropped(Registry& r, std::vector<std::shared_ptr<KvStringDirectory>>& gone, bool unused = false);
  // Drops the directories no object uses, those left first first, until enough() (r locked by lock).
  template <class Enough>
  static bool DropIdle(Registry& r, std::unique_lock<std::mutex>& lock, Enough&& enough);
  // The ids of the values with the hash, of a group in the store; false when its file failed.
  bool StoredIds(const Group& group, uint32_t hash, std::vector<uint32_t>& ids);
  // Notes (or erases) a value of a group in the store; false when the change could not be kept.
  bool StoreChange(Group& group, uint32_t hash, uint32_t id, bool erase);
  // Writes the store's file anew: its groups with their changes, and moving (groups of this
  // directory held in memory) after them; with shrink, the changes' room goes back to its least.
  // The store is made with its first file. False when no folder took the file (told), or the
  // store's file could not be read (the directory is dropped).
  bool Merge(Moving moving, bool shrink);
  bool Stream(int fd, const Moving& moving, std::vector<uint64_t>& start, std::vector<Slot>& slots,
              std::vector<uint64_t>& index, std::vector<uint32_t>& sums, uint64_t& written, bool mark, bool& unread);
  // A new nameless file for the store, in the table's folder or else in the temporary folder;
  // from, the folder to try first, and none that failed already; -1 when neither takes it
  // (failures: the folders and what each said).
  int MakeFile(int from, int& folder, std::vector<std::pair<std::string, int>>& failures);
  // The folder a store's file goes in: 0 the table's own, 1 the program's temporary folder.
  std::string StoreFolder(int folder) const;
  // Keeps the text telling that no folder takes the store, for TellUntold (once for the file).
  void TellRefused(const std::vector<std::pair<std::string, int>>& failures);
  void EraseGroup(const Key& key);
  // The order's mark a group made now takes: 0 while the order waits to be tried again.
  uint32_t OrderMark() const;
  // Keeps the value of rec (or that it was erased) in the order; false when the order could not
  // keep it (the order is gone then, or the group left out).
  bool OrderNote(Group& group, const unsigned char* rec, uint32_t id, bool erase);
  // Writes a run of the order: fill hands a writer its entries (false: a run it read failed its
  // check, and unread is set); false when no folder took the file (failures tell), the budget had
  // no room for the run's index (roomless set) or fill failed. keep: the group not let go of.
  template <class Run, class Fill>
  bool OrderWrite(Run& run, const Group* keep, std::vector<std::pair<std::string, int>>& failures, bool& unread,
                  bool& roomless, Fill&& fill);
  // Writes the order's changes as a new run, and merges runs as they call for; false when that
  // failed (the order is gone).
  bool OrderFlush(const Group* keep);
  bool OrderCompact(const Group* keep);
  // The order goes, with every group's mark (10); failures: the folders that refused its file.
  void OrderBreak(const std::vector<std::pair<std::string, int>>* failures = nullptr);
  // Room for need bytes more of the order; false when the budget has none.
  bool OrderRoom(size_t need, const Group* keep);
  // Sorts the order's changes not yet sorted.
  void OrderSort();

  std::unordered_map<Key, Group, KeyHash> groups_;  // by the 16 key bytes before the id
  std::vector<uint32_t> groupsOf_;                   // column number -> its groups here
  std::unique_ptr<Store> store_;                     // the groups that left memory
  std::unique_ptr<Order> order_;                     // the order of the texts (10)
  uint32_t orderEpoch_ = 1;                          // the order's mark
  uint64_t orderRetry_ = 0;                          // the order went: when to begin one again
  uint64_t storeRetry_ = 0;                          // no file could be made: when to try again
  uint64_t backoff_ = kRecent / 4;                   // how long the next refusal waits
  uint64_t nextTry_ = 0;  // room was not found for this directory: when to look for it again
  size_t bytes_ = 0;                                 // this directory's part of the budget
  AnsiString path_;
  AnsiString untold_;  // what no folder taking the store lacks, not told yet (guarded)
  // Identity and trust (1-5).
  dev_t device_ = 0;
  ino_t inode_ = 0;
  off_t size_ = 0;
  timespec modified_{}, changed_{};
  int users_ = 0;
  uint64_t left_ = 0;            // when it became idle (the process's leaves so far)
  uint32_t drops_ = 0;           // the drops of the handle it was last current for
  uint32_t counter_ = 0;         // the change counter it was last known written at
  const CKorva* boundTo_ = nullptr;  // the handle whose run it is bound to (3)
  bool dropped_ = false;
};

template <class Try>
bool KvStringDirectory::Each(Group& group, uint32_t hash, Try&& attempt, bool& failed) {
  failed = false;
  if (group.Stored()) {
    std::vector<uint32_t> ids;
    if (!StoredIds(group, hash, ids)) {
      failed = true;
      return false;
    }
    for (uint32_t id : ids)
      if (attempt(id)) return true;
    return false;
  }
  const int w = group.Width();
  const std::vector<uint8_t>& part = group.PartOf(hash);
  const uint64_t first = group.Entry(hash, 0);
  for (size_t i = Group::LowerBound(part, w, first), n = part.size() / size_t(w); i < n; ++i) {
    const uint64_t v = Group::Load(&part[i * size_t(w)], w);
    if (v >> 32 != first >> 32) break;
    if (attempt(uint32_t(v))) return true;
  }
  return false;
}
