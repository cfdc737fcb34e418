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
//
// Memory. The directories of all tables share one budget (KvrStringDirectoryBudget). A value that
// would pass it first lets go of the groups used least recently of any directory, open or idle,
// apart from those of the last kRecent look-ups of the process; then it moves the largest group
// held in memory into a nameless file beside its table, where the group keeps answering: its
// values sorted there, with every kBlock-th of them in memory to find the block a look-up reads
// (one read of at most kBlock values; none where a bit in memory for the hash's first bits shows
// that no value of the group has them), and values noted since gathered in memory and merged into
// the file when they fill their share of the budget. A group is so never walked again for want
// of memory; only a file that cannot be written makes its walks go on past what it could not note.
//
// Threads: like the engine, one thread at a time uses the directories; the list of them is
// guarded so that closing and opening objects may come from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  static constexpr size_t kBlock = 256;  // values of a group in a file per entry of its index
  // Room a group takes besides its values: its place in the table of groups and its parts' own.
  static constexpr size_t kGroupBytes = 160;
  static constexpr size_t kPartBytes = sizeof(std::vector<uint8_t>) + 16;

  struct Spilled;
  // A group's values held in memory in 2^bits parts by the first bits of their text hash, each
  // part in ascending order of the rest of the hash and then the id. An entry holds that rest and
  // the id in as few bytes as they take (Width): 8 in a small group, 7 from 16 parts on, 6 from
  // 4,096 on. A group moved to a file (spilled) holds no parts.
  struct Group {
    Group();
    ~Group();
    Group(Group&&) noexcept;
    Group& operator=(Group&&) noexcept;
    std::vector<std::vector<uint8_t>> parts = std::vector<std::vector<uint8_t>>(1);
    std::unique_ptr<Spilled> spilled;
    uint32_t bits = 0;
    size_t count = 0;
    size_t bytes = kGroupBytes + kPartBytes;
    uint32_t through = 0;  // every value with an id up to this one is noted
    bool noting = false;   // walked once: the next walk notes what it meets
    bool whole = false;    // every value of the group is noted
    uint64_t used = 0;     // the process's look-ups when it was last used

    // Calls attempt(id) for each value with the hash until it answers true; true when one did.
    // A spilled group whose file cannot be read answers through failed (set, nothing found).
    template <class Try>
    bool Each(uint32_t hash, Try&& attempt, bool& failed);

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
    long long Add(uint32_t hash, uint32_t id);
    void Erase(uint32_t hash, uint32_t id);
    void Split();
    // The ids of the values with the hash, of a spilled group; false when its file failed.
    bool SpilledIds(uint32_t hash, std::vector<uint32_t>& ids) const;
    bool SpilledIdsOnce(uint32_t hash, std::vector<uint32_t>& ids) const;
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

  // ---- Trust ----
  // Whether the directory is current for the handle (2, 4); binds it to the handle's run when
  // the handle holds the file (3). A dropped directory answers false for good.
  bool CurrentFor(const CKorva& file);
  // The run of the handle ended (3).
  void RunEnded(const CKorva& file, bool written);
  // Drops the directory for every object that uses it.
  void Drop();
  bool Dropped() const { return dropped_; }

  // ---- Groups ----
  // Most columns have no crowded group: their look-ups skip the table of groups.
  Group* Find(const unsigned char* rec);
  Group& MakeGroup(const unsigned char* rec);
  // Notes the value of rec; false when it could not be noted (no room, or its file failed).
  bool Note(Group& group, const unsigned char* rec, uint32_t id);
  void Erase(Group& group, const unsigned char* rec, uint32_t id);

  uint32_t lastStringId = 0;
  uint32_t columnChanges = 0;
  bool hasInfo = false;  // lastStringId and columnChanges were set

 private:
  using Key = std::array<unsigned char, 16>;
  struct KeyHash {
    size_t operator()(const Key& k) const;
  };
  static Key GroupKey(const unsigned char* rec);
  void Grew(long long delta);
  // Lets go of cold groups of every directory, then spills the largest group held in memory,
  // until the budget has room for a value; whether it has.
  static bool MakeRoom(const Group* keep);
  // Moves the dropped directories off the list into gone (to be freed outside its lock); with
  // unused, only those no object uses.
  struct Registry;
  static Registry& TheRegistry();
  static void TakeDropped(Registry& r, std::vector<std::shared_ptr<KvStringDirectory>>& gone, bool unused = false);
  bool Spill(Group& group);
  static size_t SpilledBytes(uint64_t count);
  bool Merge(Group& group);
  void EraseGroup(const Key& key);
  int SpillFile();

  std::unordered_map<Key, Group, KeyHash> groups_;  // by the 16 key bytes before the id
  std::vector<uint32_t> groupsOf_;                   // column number -> its groups here
  size_t bytes_ = 0;                                 // this directory's part of the budget
  AnsiString path_;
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
bool KvStringDirectory::Group::Each(uint32_t hash, Try&& attempt, bool& failed) {
  failed = false;
  if (spilled) {
    std::vector<uint32_t> ids;
    if (!SpilledIds(hash, ids)) {
      failed = true;
      return false;
    }
    for (uint32_t id : ids)
      if (attempt(id)) return true;
    return false;
  }
  const int w = Width();
  const std::vector<uint8_t>& part = PartOf(hash);
  const uint64_t first = Entry(hash, 0);
  for (size_t i = LowerBound(part, w, first), n = part.size() / size_t(w); i < n; ++i) {
    const uint64_t v = Load(&part[i * size_t(w)], w);
    if (v >> 32 != first >> 32) break;
    if (attempt(uint32_t(v))) return true;
  }
  return false;
}
