// Creating, opening and closing KORVA files, adding keys and selecting the current key.
//
// A new file holds, in address order: the header, the key free-list head, the data free-list
// head, then for each key its root key block (one entry: the all-zero key -> the data block) and
// its first data block (only the sentinel). Both lists are empty and the end address follows the
// last block.
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "store/KorvaBehind.h"
#include "store/KorvaCore.h"

using namespace korva;

namespace {

std::string Absolute(const char* path) {
  if (!path || !*path || path[0] == '/') return path ? path : "";
  std::vector<char> cwd(4096);
  if (!::getcwd(cwd.data(), cwd.size())) return path;
  return std::string(cwd.data()) + "/" + path;
}

// Key lengths of a creation or addition; 0 when they are fine, else the refusing detail.
int CheckKeys(const int16_t* lengths, int count, int offset, int keyBlock, int dataBlock) {
  for (int i = 0; i < count; ++i)
    if (lengths[i] < 1 || lengths[i] > kMaxKeyLen || offset < 0) return kvBadKey;
  if (!BlockSizeOk(keyBlock) || !BlockSizeOk(dataBlock)) return kvBadBlockSize;
  for (int i = 0; i < count; ++i)
    if (!KeyFits(lengths[i], offset, keyBlock, dataBlock)) return kvBadBlockSize;
  return 0;
}

// A root key block and a first data block of key number key, as on disk.
void FormatTree(uint8_t* root, uint8_t* data, int key, int keyLen, int keyBlock, int dataBlock, uint32_t dataAddress) {
  std::memset(root, 0, size_t(keyBlock));
  Put16(root + kBlkKind, 1);
  Put16(root + kBlkModified, unsigned(key));
  Put16(root + kBlkCount, 1);
  Put16(root + kBlkFree, unsigned(keyBlock - kHeadSize - (keyLen + 4)));
  Put32(root + kHeadSize + keyLen, dataAddress);
  std::memset(data, 0, size_t(dataBlock));
  Put16(data + kBlkKind, kKindData);
  Put16(data + kBlkModified, unsigned(key));
  Put16(data + kBlkCount, 1);
  Put16(data + kBlkFree, unsigned(dataBlock - kHeadSize - (keyLen + 2)));
  Put32(data + kDatNext, kNoBlock);
  Put16(data + kHeadSize, unsigned(keyLen));
}

// Handles kept for the next opening. A handle whose runs all ended written is not closed at once:
// its descriptor and its cached blocks wait, with the status the descriptor showed (device, inode,
// size, modification and change times), for the next opening of the same path in this process
// (at most kIdleHandles files, one handle a file, the one left longest going first; together they
// keep at most half the cache, a handle that would pass it none of it). An opening
// takes it only while the path names the very file (an open descriptor keeps its inode from being
// given to another file) and its status is as the handle left it: nobody wrote, truncated,
// replaced or made the file anew meanwhile, in this process or another. Under the lock, as every
// opening does, it then reads the header, and goes on only while the header is the one it left (a
// write within the clock's last tick leaves the times as they were); its first run checks the
// change counter as every later run of an open handle does. A handle of another process (a child inherits the
// parent's descriptors, and with them its locks) is never taken. This process making the file
// anew or deleting it lets go of its handle (db_forget_idle). While a hook sees the requests
// (db_io_hook: tests that fail or count them), handles are closed and opened as requests say.
struct IdleHandle {
  KorvaFile* f;
  pid_t pid;
  struct stat st;
};
constexpr size_t kIdleHandles = 4;

std::vector<IdleHandle>& IdleHandles() {
  static auto* idle = new std::vector<IdleHandle>;  // never freed: reachable until the process ends
  return *idle;
}

// This process's id, asked of the system once and again in each child.
pid_t g_pid = 0;
pid_t ThisProcess() {
  static const bool watched = [] { return ::pthread_atfork(nullptr, nullptr, [] { g_pid = ::getpid(); }) == 0; }();
  if (g_pid == 0 || !watched) g_pid = ::getpid();
  return g_pid;
}

bool SameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec && a.st_mode == b.st_mode;
}

size_t IdleBytes(const KorvaFile* f) { return f->pages.Count() * size_t(std::max(f->key_block, f->data_block)); }

// The state of a handle as an opening leaves it: no position, the header's current key, and no
// shortcut of its reads (a handle kept for the next opening keeps its cached blocks alone).
void PrepareOpening(KorvaFile* f) {
  f->positions.assign(size_t(kMaxKeys + 1) * kMaxKeyLen, 0);
  f->position_valid.assign(size_t(kMaxKeys + 1), 0);
  const int current = Get16(f->hdr + kHdrCurrentKey);
  f->key_no = f->key_table && current >= 1 && current <= Get16(f->hdr + kKtKeys) ? current : 1;
  KvApplyKey(f);
  f->path_valid = false;
  f->insert_known = false;
  f->range_known = false;
  f->ahead_known = false;
  for (KorvaFile::Hint& h : f->hints) h = KorvaFile::Hint();
  f->route_known = false;
  KvForgetLeaves(f);
  KvForgetScans(f);
  f->flush_hook = nullptr;
  f->flush_context = nullptr;
}

// Closes the handle: its blocks, the journal its opening made, its descriptors. False when the
// descriptor would not close.
bool CloseForGood(KorvaFile* f) {
  KvDropAll(f);
  WbSynced(f->req.fd);  // the descriptor is not synced once closed (nor another file that gets its number)
  KvJournalClose(f);
  KvLeaveFile(f);
  const bool closed = KvRequest(&f->req, kReqClose);
  delete f;
  return closed;
}

void CloseQuietly(KorvaFile* f) {
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  CloseForGood(f);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
}

// Keeps a handle that no run holds for the next opening of its file; false when it cannot wait
// (read-only, its file's status unknown, a sync behind its runs failed): it is to be closed.
bool Idle(KorvaFile* f) {
  if (KvHooked() || f->req.read_only || f->req.fd < 0 || f->fresh || !f->dirty.empty() || f->run_failed_class != 0) return false;
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  const bool synced = WbSynced(f->req.fd) == 0;
  // The journal this opening made goes now, as at a close: the handle may wait long.
  KvJournalClose(f);
  f->journal = KorvaJournal();
  db_errclass = saved_class;
  db_errdetail = saved_detail;
  IdleHandle kept{f, ThisProcess(), {}};
  if (!synced || ::fstat(f->req.fd, &kept.st) != 0) return false;
  KvLeaveFile(f);
  auto& idle = IdleHandles();
  // The handles kept hold at most half the cache among them: one that would pass it (an
  // import's) gives its blocks back, so that what comes after it has the room a close would leave.
  size_t kept_bytes = IdleBytes(f);
  for (const IdleHandle& h : idle)
    if (h.f->req.path != f->req.path) kept_bytes += IdleBytes(h.f);
  if (kept_bytes > KvCacheLimit() / 2) KvDropAll(f);
  for (size_t i = 0; i < idle.size(); ++i) {
    if (idle[i].f->req.path != f->req.path) continue;
    KorvaFile* older = idle[i].f;
    idle.erase(idle.begin() + ptrdiff_t(i));
    CloseQuietly(older);
    break;
  }
  idle.push_back(kept);
  if (idle.size() > kIdleHandles) {
    KorvaFile* oldest = idle.front().f;
    idle.erase(idle.begin());
    CloseQuietly(oldest);
  }
  return true;
}

// The handle waiting for path, when the file there is the one it left and no hook sees the
// requests; null otherwise (one that waited for it is closed).
KorvaFile* TakeIdle(const std::string& path) {
  auto& idle = IdleHandles();
  const auto at = std::find_if(idle.begin(), idle.end(), [&](const IdleHandle& h) { return h.f->req.path == path; });
  if (at == idle.end()) return nullptr;
  const IdleHandle kept = *at;
  idle.erase(at);
  struct stat now {};
  if (kept.pid == ThisProcess() && !KvHooked() && ::stat(path.c_str(), &now) == 0 && SameStatus(now, kept.st)) return kept.f;
  CloseQuietly(kept.f);
  return nullptr;
}

// Closes a short-lived request after a failure, keeping the failure's report.
void Abandon(KorvaRequest* r, bool locked) {
  const int saved_class = db_errclass, saved_detail = db_errdetail;
  if (locked) KvRequest(r, kReqUnlock, 0, nullptr, 1);
  KvRequest(r, kReqClose);
  db_errclass = saved_class;
  db_errdetail = saved_detail;
}

}  // namespace

int16_t db_create(const char* path, const KorvaCreation& c) {
  KvStartReport();
  db_forget_idle(path);
  const int keys = c.key_table ? c.key_count : 1;
  if (c.key_table && (keys < 1 || keys > kMaxKeys)) return KvRefuse(kvTooManyKeys);
  const int16_t one[1] = {int16_t(c.key_length)};
  const int16_t* lengths = c.key_table ? c.key_lengths : one;
  if (!c.key_table && (c.key_length < 1 || c.key_length > kMaxKeyLen)) return KvRefuse(kvBadKey);
  if (const int detail = CheckKeys(lengths, keys, c.key_table ? 0 : c.key_offset, c.key_block, c.data_block))
    return KvRefuse(detail);
  if (KvFreeSlot() < 0) return -1;

  const int h = c.key_table ? kHeaderLarge : kHeaderSmall, kb = c.key_block, db = c.data_block;
  const uint32_t size = uint32_t(h + 2 * kb + keys * (kb + db));
  std::vector<uint8_t> image;
  try {
    image.assign(size, 0);
  } catch (const std::bad_alloc&) {
    return KvRefuse(kvNoMemory);
  }
  uint8_t* hdr = image.data();
  Put16(hdr + kHdrKind, kKindWord);
  Put16(hdr + kHdrKeyBlock, unsigned(kb));
  Put16(hdr + kHdrDataBlock, unsigned(db));
  Put16(hdr + kHdrWord8, 1);
  Put32(hdr + kHdrOne16, 1);
  Put32(hdr + kHdrOne20, 1);
  Put16(hdr + kHdrKeyOffset, unsigned(c.key_table ? 0 : c.key_offset));
  Put16(hdr + kHdrDepth, 1);
  Put32(hdr + kHdrKeyFree, uint32_t(h));
  Put32(hdr + kHdrDataFree, uint32_t(h + kb));
  Put16(hdr + kHdrKeyTable, c.key_table ? kKeyTableFlag : 0);
  std::memcpy(hdr + kHdrBanner, kBanner, 32);
  Put16(image.data() + h, kKindKeyList);
  Put16(image.data() + h + kb, kKindDataList);
  uint32_t address = uint32_t(h + 2 * kb);
  for (int k = 1; k <= keys; ++k) {
    const int len = lengths[k - 1];
    const uint32_t root = address, data = root + uint32_t(kb);
    FormatTree(image.data() + root, image.data() + data, k, len, kb, db, data);
    address = data + uint32_t(db);
    // The key created last is the current one.
    Put16(hdr + kHdrKeyLen, unsigned(len));
    Put16(hdr + kHdrGivenKeyLen, unsigned(len));
    Put32(hdr + kHdrLevels + 4, root);
    Put16(hdr + kHdrCurrentKey, unsigned(k));
    if (c.key_table) {
      uint8_t* d = hdr + kKtDescriptors + kDescSize * (k - 1);
      Put16(d + kDescKeyLen, unsigned(len));
      Put16(d + kDescDepth, 1);
      Put32(d + kDescRoot, root);
      Put16(hdr + kKtKeys, unsigned(k));
      Put16(hdr + kKtCurrent, unsigned(k));
    }
  }
  Put32(hdr + kHdrEnd, address);

  KorvaRequest r;
  r.path = Absolute(path);
  r.mode = kOpenCreate;
  if (!KvRequest(&r, kReqOpen)) return -1;
  if (!KvRequest(&r, kReqLock, 0, nullptr, 1)) {
    Abandon(&r, false);
    return -1;
  }
  // A journal left beside a table that stood here before belongs to nothing now.
  KorvaRequest old;
  old.path = KvJournalPath(r.path);
  if (!KvRequest(&old, kReqRemove) && db_errdetail != ENOENT) {
    Abandon(&r, true);
    return -1;
  }
  KvStartReport();
  if (!KvRequest(&r, kReqWrite, 0, image.data(), int(size))) {
    Abandon(&r, true);
    return -1;
  }
  const bool unlocked = KvRequest(&r, kReqUnlock, 0, nullptr, 1);
  const bool closed = KvRequest(&r, kReqClose);
  return unlocked && closed ? 0 : -1;
}

int16_t db_create_one(const char* path, int key_offset, int key_length, int key_block, int data_block) {
  KorvaCreation c;
  c.key_block = key_block;
  c.data_block = data_block;
  c.key_length = key_length;
  c.key_offset = key_offset;
  return db_create(path, c);
}

int16_t db_create_keys(const char* path, int key_block, int data_block, const int16_t* table) {
  KvStartReport();
  if (!table || table[0] < 1 || table[0] > kMaxKeys) return KvRefuse(kvTooManyKeys);
  KorvaCreation c;
  c.key_block = key_block;
  c.data_block = data_block;
  c.key_table = true;
  c.key_count = table[0];
  std::memcpy(c.key_lengths, table + 1, sizeof(int16_t) * size_t(table[0]));
  return db_create(path, c);
}

int16_t db_add_keys(const char* path, const int16_t* table) {
  KvStartReport();
  KorvaRequest r;
  r.path = Absolute(path);
  r.mode = kOpenReadWrite;
  if (!KvRequest(&r, kReqOpen)) return KvRefuse(kvNotKorva);
  // Other processes may be writing the header: adding keys takes the lock like any change.
  if (!KvRequest(&r, kReqLock, 0, nullptr, 1)) {
    Abandon(&r, false);
    return -1;
  }
  if (!KvJournalRecover(&r)) {
    Abandon(&r, true);
    return -1;
  }
  uint8_t hdr[kHeaderLarge];
  auto refuse = [&](int detail) {
    KvRefuse(detail);
    Abandon(&r, true);
    return int16_t(-1);
  };
  if (!KvRequest(&r, kReqRead, 0, hdr, kHeaderLarge)) return refuse(kvNoSpace);
  int detail = 0;
  if (!KvHeaderSane(hdr, &detail)) return refuse(kvNotKorva);
  if (Get16(hdr + kHdrKeyTable) != kKeyTableFlag) return refuse(kvNoKeyTable);
  const int present = Get16(hdr + kKtKeys), added = table ? table[0] : 0;
  if (added < 1 || present + added > kMaxKeys) return refuse(kvTooManyKeys);
  const int kb = Get16(hdr + kHdrKeyBlock), db = Get16(hdr + kHdrDataBlock);
  if (const int bad = CheckKeys(table + 1, added, 0, kb, db)) return refuse(bad);

  std::vector<uint8_t> root(static_cast<size_t>(kb)), data(static_cast<size_t>(db));
  uint32_t end = Get32(hdr + kHdrEnd);
  for (int i = 0; i < added; ++i) {
    const int key = present + i + 1, len = table[1 + i];
    if (AddressFile(end) > kMaxExtension || AddressFile(NextAddress(end, kb)) > kMaxExtension)
      return refuse(kvNoSpace);
    const uint32_t root_address = end, data_address = NextAddress(end, kb);
    end = NextAddress(data_address, db);
    FormatTree(root.data(), data.data(), key, len, kb, db, data_address);
    if (!KvRequest(&r, kReqWrite, root_address, root.data(), kb) ||
        !KvRequest(&r, kReqWrite, data_address, data.data(), db)) {
      Abandon(&r, true);
      return -1;
    }
    uint8_t* d = hdr + kKtDescriptors + kDescSize * (key - 1);
    std::memset(d, 0, kDescSize);
    Put16(d + kDescKeyLen, unsigned(len));
    Put16(d + kDescDepth, 1);
    Put32(d + kDescRoot, root_address);
  }
  Put16(hdr + kKtKeys, unsigned(present + added));
  Put32(hdr + kHdrEnd, end);
  if (!KvRequest(&r, kReqWrite, 0, hdr, kHeaderLarge)) {
    Abandon(&r, true);
    return -1;
  }
  const bool unlocked = KvRequest(&r, kReqUnlock, 0, nullptr, 1);
  const bool closed = KvRequest(&r, kReqClose);
  return unlocked && closed ? 0 : -1;
}

namespace {

// db_open, and db_open_held where held is given.
KorvaFile* OpenFile(const char* path, bool* held) {
  KvStartReport();
  const int slot = KvFreeSlot();
  if (slot < 0) return nullptr;
  if (KorvaFile* kept = TakeIdle(Absolute(path))) {
    // Like every opening it waits for the file's lock (a file another process keeps in its run
    // does not open) and reads the header. The handle goes on only while the header is the one it
    // left: a run that never ended has changed the counter there before any block it overwrote,
    // so there is nothing to take back. Else the opening starts afresh.
    if (held) {
      // The hold takes the lock and reads the header: the handle goes on held.
      uint8_t left[kHeaderLarge];
      std::memcpy(left, kept->hdr, sizeof left);
      PrepareOpening(kept);
      KvEnterFile(kept, slot);
      if (KvHold(kept) == 0) {
        if (std::memcmp(left, kept->hdr, size_t(kept->header_size)) == 0) {
          *held = true;
          return kept;
        }
        KvRelease(kept);
      }
    } else {
      KorvaRequest* r = &kept->req;
      uint8_t header[kHeaderLarge];
      bool same = false;
      if (KvRequest(r, kReqLock, 0, nullptr, 1)) {
        same = KvRequest(r, kReqRead, 0, header, kept->header_size) &&
               std::memcmp(header, kept->hdr, size_t(kept->header_size)) == 0;
        same = KvRequest(r, kReqUnlock, 0, nullptr, 1) && same;
      }
      if (same) {
        PrepareOpening(kept);
        KvEnterFile(kept, slot);
        return kept;
      }
    }
    CloseQuietly(kept);
    KvStartReport();
  }
  KorvaFile* f = new (std::nothrow) KorvaFile;
  if (!f) {
    KvRefuse(kvNoMemory);
    return nullptr;
  }
  KorvaRequest* r = &f->req;
  r->path = Absolute(path);
  r->mode = kOpenReadWrite;
  if (!KvRequest(r, kReqOpen)) {
    r->mode = kOpenReadOnly;
    if (!KvRequest(r, kReqOpen)) {
      delete f;
      return nullptr;
    }
  }
  if (!KvRequest(r, kReqLock, 0, nullptr, 1)) {
    Abandon(r, false);
    delete f;
    return nullptr;
  }
  if (!KvJournalRecover(r)) {
    Abandon(r, true);
    delete f;
    return nullptr;
  }
  const bool read = KvRequest(r, kReqRead, 0, f->hdr, kHeaderLarge);
  int detail = 0;
  if (!read || !KvHeaderSane(f->hdr, &detail)) {
    // A file that ends inside its header has lost it, as surely as one whose header was
    // overwritten: damaged, not unreadable.
    if (read)
      KvRefuse(detail);
    else if (KvBeyondEnd(r, 0, kHeaderLarge))
      KvRefuse(kvInconsistent);
    Abandon(r, true);
    delete f;
    return nullptr;
  }
  if (!KvRequest(r, kReqUnlock, 0, nullptr, 1)) {
    Abandon(r, false);
    delete f;
    return nullptr;
  }
  f->key_table = Get16(f->hdr + kHdrKeyTable) == kKeyTableFlag;
  f->header_size = f->key_table ? kHeaderLarge : kHeaderSmall;
  f->key_block = Get16(f->hdr + kHdrKeyBlock);
  f->data_block = Get16(f->hdr + kHdrDataBlock);
  PrepareOpening(f);
  KvEnterFile(f, slot);
  if (held) {
    *held = KvHold(f) == 0;
    if (!*held) KvStartReport();  // opened all the same: the first hold of its user tells
  }
  return f;
}

}  // namespace

KorvaFile* db_open(const char* path) { return OpenFile(path, nullptr); }

KorvaFile* db_open_held(const char* path, bool* held) {
  *held = false;
  return OpenFile(path, held);
}

int16_t db_close(KorvaFile* f) {
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  int16_t result = 0;
  const bool held = f->holds > 0;
  if (held) {
    f->holds = 1;
    result = KvRelease(f);
  }
  // A handle whose runs all ended written waits for the next opening of its file; one closed
  // inside its run, or whose run or sync failed, goes.
  if (!held && result == 0 && Idle(f)) return 0;
  return CloseForGood(f) && result == 0 ? 0 : -1;
}

void KvTrimIdle() {
  size_t bytes = 0;
  for (const IdleHandle& h : IdleHandles()) bytes += IdleBytes(h.f);
  if (bytes <= KvCacheLimit() / 2) return;
  for (const IdleHandle& h : IdleHandles()) KvDropAll(h.f);
}

void db_forget_idle(const char* path) {
  const std::string absolute = Absolute(path);
  auto& idle = IdleHandles();
  for (size_t i = 0; i < idle.size();) {
    if (idle[i].f->req.path != absolute) {
      ++i;
      continue;
    }
    KorvaFile* f = idle[i].f;
    idle.erase(idle.begin() + ptrdiff_t(i));
    CloseQuietly(f);
  }
}

int16_t db_key_lengths(KorvaFile* f, int16_t* lengths) {
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  if (!f->key_table) return 0;
  const int count = std::min<int>(Get16(f->hdr + kKtKeys), kMaxKeys);
  for (int k = 1; k <= count; ++k) lengths[k] = int16_t(Get16(f->hdr + kKtDescriptors + kDescSize * (k - 1) + kDescKeyLen));
  return int16_t(count);
}

int16_t db_key_records(KorvaFile* f, uint32_t* records) {
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  if (!f->key_table) return 0;
  const int count = std::min<int>(Get16(f->hdr + kKtKeys), kMaxKeys);
  for (int k = 1; k <= count; ++k) records[k] = Get32(f->hdr + kKtDescriptors + kDescSize * (k - 1) + kDescRecords);
  return int16_t(count);
}

int16_t db_select_key(KorvaFile* f, int n) {
  KvStartReport();
  if (!KvIsOpen(f)) return KvRefuse(kvBadHandle);
  if (!f->key_table || n < 1 || n > Get16(f->hdr + kKtKeys)) return -1;
  f->key_no = n;
  KvApplyKey(f);
  f->path_valid = false;
  f->insert_known = false;
  return 0;
}
