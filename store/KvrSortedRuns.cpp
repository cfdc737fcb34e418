// Sorted runs set aside in a file of their own (see KvrSortedRuns.h).
#include "store/KvrSortedRuns.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "store/KorvaEngine.h"

namespace {

std::atomic<uint64_t> g_written{0};
std::atomic<uint64_t> g_held{0}, g_most_held{0};

// The file of a set of runs holds size bytes instead of was.
void Held(uint64_t was, uint64_t size) {
  const uint64_t now = g_held += size - was;
  for (uint64_t most = g_most_held; now > most && !g_most_held.compare_exchange_weak(most, now);) {
  }
}

// Bytes gathered before each write, and read at a time by each run's cursor.
constexpr size_t kStage = size_t(64) << 10;
constexpr size_t kReadAhead = size_t(32) << 10;

// The first eight bytes of a record (zeros after a shorter one) as a number that orders as they
// do: most comparisons of a merge end there.
uint64_t Head(const uint8_t* r, int length) {
  if (length >= 8) {
    uint64_t v;
    std::memcpy(&v, r, 8);
    return __builtin_bswap64(v);
  }
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | (i < length ? r[i] : 0);
  return v;
}

// How many leading bytes of a and b (length bytes each) are equal.
int Shared(const uint8_t* a, const uint8_t* b, int length) {
  int n = 0;
  for (; n + 8 <= length; n += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + __builtin_ctzll(x ^ y) / 8;  // the first differing byte in memory
  }
  while (n < length && a[n] == b[n]) ++n;
  return n;
}

CKvrSortedRuns::WriteHook g_write_hook = nullptr;
KvrFolderHook g_folder_hook = nullptr;

}  // namespace

bool KvrWriteAt(int fd, const uint8_t* p, size_t n, uint64_t at) {
  if (const int refused = g_write_hook ? g_write_hook(n) : 0) {
    errno = refused;
    return false;
  }
  while (n > 0) {
    const ssize_t done = ::pwrite(fd, p, n, off_t(at));
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      if (done == 0) errno = ENOSPC;  // nothing more was written: the file system took no more
      return false;
    }
    p += done;
    n -= size_t(done);
    at += uint64_t(done);
    g_written += uint64_t(done);
  }
  return true;
}


// The records of one run, or of a sorted array in memory, one at a time.
class CKvrSortedRuns::Cursor {
 public:
  Cursor(int fd, const Run& run) : fd_(fd), at_(run.at), left_(run.bytes), count_(run.count), length_(run.length) {
    buffer_.resize(kReadAhead);
  }
  Cursor(const uint8_t* records, size_t count, int length) : memory_(records), count_(count), length_(length) {}

  // Moves to the next record: false at the end, or when the run does not read back as written
  // (failed() then).
  bool Next() {
    if (count_ == 0) return false;
    --count_;
    if (memory_) {
      record_ = memory_;
      memory_ += length_;
    } else if (!Decode()) {
      failed_ = true;
      return false;
    }
    head_ = Head(record_, length_);
    return true;
  }
  bool failed() const { return failed_; }
  const uint8_t* record() const { return record_; }
  // Whether this record comes before other's.
  bool Before(const Cursor& other) const {
    if (head_ != other.head_) return head_ < other.head_;
    return length_ > 8 && std::memcmp(record_ + 8, other.record_ + 8, size_t(length_ - 8)) < 0;
  }
  size_t BufferBytes() const { return buffer_.capacity(); }

 private:
  // Decodes the next record of the run into last_: the count of bytes it shares with the one
  // before, then the rest.
  bool Decode() {
    // Mostly the whole record is in the buffer already.
    if (filled_ - pos_ > size_t(length_)) {
      const int shared = buffer_[pos_];
      if (shared > length_ || (shared > 0 && !started_)) return false;
      std::memcpy(last_ + shared, &buffer_[pos_ + 1], size_t(length_ - shared));
      pos_ += size_t(1 + length_ - shared);
      started_ = true;
      record_ = last_;
      return true;
    }
    if (!Fill(1)) return false;
    const int shared = buffer_[pos_];
    if (shared > length_ || (shared > 0 && !started_)) return false;
    const int rest = length_ - shared;
    if (!Fill(size_t(1 + rest))) return false;
    std::memcpy(last_ + shared, &buffer_[pos_ + 1], size_t(rest));
    pos_ += size_t(1 + rest);
    started_ = true;
    record_ = last_;
    return true;
  }
  // At least n bytes from pos_ on in the buffer, reading on in the run when needed.
  bool Fill(size_t n) {
    if (filled_ - pos_ >= n) return true;
    std::memmove(buffer_.data(), buffer_.data() + pos_, filled_ - pos_);
    filled_ -= pos_;
    pos_ = 0;
    while (filled_ < n) {
      const size_t want = size_t(std::min<uint64_t>(buffer_.size() - filled_, left_));
      if (want == 0) return false;
      const ssize_t got = ::pread(fd_, buffer_.data() + filled_, want, off_t(at_));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      filled_ += size_t(got);
      at_ += uint64_t(got);
      left_ -= uint64_t(got);
    }
    return true;
  }

  const uint8_t* memory_ = nullptr;
  int fd_ = -1;
  uint64_t at_ = 0, left_ = 0;
  size_t count_ = 0;
  int length_ = 0;
  std::vector<uint8_t> buffer_;
  size_t pos_ = 0, filled_ = 0;
  bool started_ = false, failed_ = false;
  uint8_t last_[kLongest] = {};
  const uint8_t* record_ = nullptr;
  uint64_t head_ = 0;
};

CKvrSortedRuns::CKvrSortedRuns(std::string folder) : folder_(std::move(folder)) {}

CKvrSortedRuns::~CKvrSortedRuns() {
  if (fd_ >= 0) ::close(fd_);
  Held(size_, 0);
}

uint64_t CKvrSortedRuns::Written() { return g_written.load(); }

uint64_t CKvrSortedRuns::MostHeld() { return g_most_held.load(); }

void CKvrSortedRuns::RestartMostHeld() { g_most_held = g_held.load(); }

void CKvrSortedRuns::SetWriteHook(WriteHook hook) { g_write_hook = hook; }

bool CKvrSortedRuns::Open() {
  if (fd_ >= 0) return true;
  if (failed_) return false;
  const std::string folder = folder_.empty() ? std::string(".") : folder_;
  fd_ = KvrNamelessFile(folder);
  failed_ = fd_ < 0;
  if (failed_) db_note_write_failure(errno);
  return !failed_;
}

int KvrNamelessFile(const std::string& folder, int* error) {
  int fd = -1;
  if (const int refused = g_folder_hook ? g_folder_hook(folder) : 0) {
    errno = refused;
  } else {
#ifdef O_TMPFILE
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#endif
    if (fd < 0) {
      // A file system without nameless files: a name that goes again at once.
      std::string name = folder + "/.cw-sorted-XXXXXX";
      fd = ::mkostemp(name.data(), O_CLOEXEC);
      if (fd >= 0) ::unlink(name.c_str());
    }
  }
  if (fd < 0 && error) *error = errno;
  return fd;
}

std::string KvrTempFolder() {
  std::error_code error;
  const std::string folder = std::filesystem::temp_directory_path(error).string();
  return error || folder.empty() ? std::string("/tmp") : folder;
}

void KvrSetFolderHook(KvrFolderHook hook) { g_folder_hook = hook; }

bool CKvrSortedRuns::WriteOut(const uint8_t* bytes, size_t n) {
  if (!KvrWriteAt(fd_, bytes, n, end_)) {
    db_note_write_failure(errno);
    return false;
  }
  end_ += n;
  if (end_ > size_) {
    Held(size_, end_);
    size_ = end_;
  }
  return true;
}

bool CKvrSortedRuns::Add(int tag, const uint8_t* records, size_t count, int length) {
  if (count == 0) return true;
  return StartRun(tag, length) && AddToRun(records, count) && EndRun();
}

bool CKvrSortedRuns::StartRun(int tag, int length) {
  if (length < 1 || length > kLongest || !Open()) return false;
  open_ = Run{tag, end_, 0, 0, length};
  staged_ = 0;
  stage_.resize(kStage + size_t(length) + 1);
  return true;
}

bool CKvrSortedRuns::AddToRun(const uint8_t* records, size_t count) {
  const int length = open_.length;
  if (length == 0) return false;
  uint8_t* const stage = stage_.data();
  bool ok = true;
  // Each record is written as the bytes it does not share with the one before; the last of a
  // piece is kept for the first of the next.
  const uint8_t* before = open_.count > 0 ? before_ : nullptr;
  for (size_t i = 0; ok && i < count; ++i) {
    const uint8_t* r = records + i * size_t(length);
    const int shared = before ? Shared(r, before, length) : 0;
    stage[staged_] = uint8_t(shared);
    std::memcpy(stage + staged_ + 1, r + shared, size_t(length - shared));
    staged_ += size_t(1 + length - shared);
    before = r;
    if (staged_ >= kStage) {
      ok = WriteOut(stage, staged_);
      staged_ = 0;
    }
  }
  open_.count += count;
  if (count > 0) std::memcpy(before_, before, size_t(length));
  if (!ok) {
    end_ = open_.at;  // what was written of it is overwritten by the next run
    open_.length = 0;
  }
  return ok;
}

bool CKvrSortedRuns::EndRun() {
  if (open_.length == 0) return false;
  const bool ok = WriteOut(stage_.data(), staged_);
  staged_ = 0;
  if (!ok) {
    end_ = open_.at;
    open_.length = 0;
    return false;
  }
  open_.bytes = end_ - open_.at;
  if (open_.count > 0) runs_.push_back(open_);
  open_.length = 0;
  return true;
}

bool CKvrSortedRuns::Has(int tag) const {
  return std::any_of(runs_.begin(), runs_.end(), [tag](const Run& r) { return r.tag == tag; });
}

void CKvrSortedRuns::Clear() {
  runs_.clear();
  end_ = 0;
  // The room goes back to the file system; the next runs take it again.
  if (fd_ >= 0 && ::ftruncate(fd_, 0) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
  Held(size_, 0);
  size_ = 0;
}

bool CKvrSortedRuns::Merge(int tag, const uint8_t* more, size_t count, int length, const Sink& sink) {
  std::vector<std::unique_ptr<Cursor>> cursors;
  bool ok = true;
  if (count == 0) length = 0;
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->tag != tag) {
      ++it;
      continue;
    }
    if (length == 0) length = it->length;
    if (it->length != length) ok = false;
    cursors.push_back(std::make_unique<Cursor>(fd_, *it));
    it = runs_.erase(it);
  }
  if (runs_.empty()) end_ = 0;
  if (count > 0) cursors.push_back(std::make_unique<Cursor>(more, count, length));
  long long buffers = 0;
  for (const auto& c : cursors) buffers += static_cast<long long>(c->BufferBytes());
  db_cache_share(buffers);
  // A heap of the cursors by their records: the first is the least.
  std::vector<Cursor*> heap;
  for (const auto& c : cursors) {
    if (c->Next())
      heap.push_back(c.get());
    else if (c->failed())
      ok = false;
  }
  const auto after = [](const Cursor* a, const Cursor* b) { return b->Before(*a); };
  std::make_heap(heap.begin(), heap.end(), after);
  std::vector<uint8_t> piece(kPiece * size_t(length));
  size_t inPiece = 0;
  while (ok && !heap.empty()) {
    Cursor* c = heap.front();
    std::memcpy(&piece[inPiece * size_t(length)], c->record(), size_t(length));
    if (++inPiece == kPiece) {
      ok = sink(piece.data(), inPiece, length);
      inPiece = 0;
    }
    if (!c->Next()) {
      if (c->failed()) ok = false;
      std::pop_heap(heap.begin(), heap.end(), after);
      heap.pop_back();
      continue;
    }
    // The first cursor moved on: it goes down the heap as far as its record now belongs. Runs
    // that hold long stretches of neighbouring records mostly stay where they are.
    const size_t n = heap.size();
    for (size_t i = 0;;) {
      size_t least = i;
      const size_t l = 2 * i + 1, r = l + 1;
      if (l < n && heap[l]->Before(*heap[least])) least = l;
      if (r < n && heap[r]->Before(*heap[least])) least = r;
      if (least == i) break;
      std::swap(heap[i], heap[least]);
      i = least;
    }
  }
  if (ok && inPiece > 0) ok = sink(piece.data(), inPiece, length);
  db_cache_share(-buffers);
  if (runs_.empty()) Clear();
  return ok;
}
