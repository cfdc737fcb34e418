#include "store/Kvobj.h"

#include "store/KorvaCore.h"
#include "store/KvRecord.h"

#include <algorithm>
#include <cerrno>

#include "foundation/LogForm.h"
#include "platform/SysUtils.h"

namespace {
// Engine lengths are 16-bit: a longer one is passed as the longest, which every file refuses.
int16_t Length(int length) { return int16_t(std::clamp(length, -1, 0x7FFF)); }

// Files that another table which stood under the name left behind would be taken for the new
// one's: its extension files hold that table's blocks, and its journal would be put back onto
// the new file. They go first, each named in the log; a new file is not made over one of them
// that stays.
bool ClearForNewFile(const AnsiString& path) {
  std::vector<AnsiString> removed;
  const bool cleared = CKorva::RemoveBelongings(path, &removed);
  const int error = errno;
  for (const AnsiString& name : removed)
    WriteLog(SJ("%s を作る前に、前のファイルが残した %s を削除しました。").c_str(), path.c_str(), name.c_str());
  if (!cleared) {
    WriteLog(SJ("%s の前のファイルが残したファイルを削除できないので、作成をやめました。").c_str(), path.c_str());
    db_errclass = kvClassFile;
    db_errdetail = error ? error : EIO;
  }
  return cleared;
}
}  // namespace

CKorva::~CKorva() {
  if (file_) {
    db_flush_hook(file_, nullptr, nullptr);
    db_close(file_);
  }
}

bool CKorva::Keep(int result) {
  last_ = result;
  // A read found past damage succeeds with the damage in the report.
  if (db_errclass == kvClassEngine && (db_errdetail == kvInconsistent || (result < 0 && db_errdetail == kvBadExtension)))
    ++damage_;
  return result >= 0;
}

// A read that the system refused met a block it cannot read. (A refused write or lock is the
// run's failure, reported as such; what is on the disk stays as it was.)
bool CKorva::KeepRead(int result) {
  ++reads_;
  // Records out of order that a step passed over are damage met, and counted apart.
  if (db_passed != 0) {
    passed_ += uint32_t(db_passed);
    damage_ += uint32_t(db_passed);
    if (key_ >= 0 && key_ <= korva::kMaxKeys) passedUnder_[key_] += uint32_t(db_passed);
    db_passed = 0;
  }
  if (result < 0 && db_errclass == kvClassFile) ++unreadable_;
  return Keep(result);
}

bool CKorva::Create(const AnsiString& path, int keyBlock, int dataBlock, const int16_t* keys) {
  if (!ClearForNewFile(path)) return Keep(-1);
  return Keep(db_create_keys(path.c_str(), keyBlock, dataBlock, keys));
}

bool CKorva::AddKeys(const AnsiString& path, const int16_t* keys) { return Keep(db_add_keys(path.c_str(), keys)); }

bool CKorva::Open(const AnsiString& path) {
  if (file_) return false;
  file_ = db_open(path.c_str());
  if (file_ && deferred_) db_flush_hook(file_, &CKorva::SettleForWrite, this);
  return file_ != nullptr;
}

bool CKorva::OpenHeld(const AnsiString& path) {
  if (file_) return false;
  bool held = false;
  file_ = db_open_held(path.c_str(), &held);
  if (file_ && deferred_) db_flush_hook(file_, &CKorva::SettleForWrite, this);
  if (file_ && held) holds_ = 1;
  return file_ != nullptr;
}

bool CKorva::Close() {
  if (!file_) return false;
  // A file closed inside a held run writes the run: what is kept back goes with it.
  const bool settled = !deferred_ || deferred_->Settle(true);
  db_flush_hook(file_, nullptr, nullptr);
  const bool ok = Keep(db_close(file_)) && settled;
  file_ = nullptr;
  key_ = -1;
  if (holds_ > 0) {
    holds_ = 1;
    Ended(ok);
  }
  return ok;
}

bool CKorva::SelectKey(int n) {
  if (!file_) return false;
  if (n == key_) return true;
  const bool ok = Keep(db_select_key(file_, n));
  key_ = ok ? n : -1;
  return ok;
}

bool CKorva::Insert(const void* record, int length) {
  return file_ && Keep(db_insert(file_, record, Length(length)));
}

bool CKorva::Append(const void* record, int length) {
  return file_ && Keep(db_append(file_, record, Length(length)));
}

bool CKorva::InsertSorted(const void* records, int count, int length, int* done) {
  int settled = 0;
  const bool ok = file_ && Keep(db_insert_sorted(file_, records, count, Length(length), &settled));
  if (done) *done = settled;
  return ok;
}

bool CKorva::Prefetch(const void* keys, int count, int stride) {
  return file_ && db_prefetch(file_, keys, count, stride) >= 0;
}

bool CKorva::Delete(const void* key) { return file_ && Keep(db_delete(file_, key)); }

bool CKorva::DeleteSorted(const void* keys, int count, int stride, uint8_t* found, int* done) {
  *done = 0;
  return file_ && Keep(db_delete_sorted(file_, keys, count, Length(stride), found, done));
}

bool CKorva::Update(const void* record, int length, int changes) {
  return file_ && Keep(db_update(file_, record, Length(length), changes));
}

bool CKorva::Forward(int result, const void* key, void* buffer) {
  if (KeepRead(result)) return true;
  unsigned char bounds[2][korva::kMaxKeyLen];
  const void* from = key;
  for (int n = 0; stepOver_ && db_errclass == kvClassEngine && db_errdetail == kvInconsistent; n ^= 1) {
    // Each bound lies above the key before it (the engine refuses a tree that says otherwise).
    if (!Keep(db_leaf_bound(file_, from, bounds[n]))) return false;
    if (KeepRead(db_seek(file_, bounds[n], buffer))) return true;
    from = bounds[n];
  }
  return false;
}

bool CKorva::First(void* buffer) {
  static const unsigned char zero[korva::kMaxKeyLen] = {};
  return file_ && Forward(db_first(file_, buffer), zero, buffer);
}
bool CKorva::Read(const void* key, void* buffer) { return file_ && KeepRead(db_read(file_, key, buffer)); }

bool CKorva::ReadLen(int& length, const void* key, void* buffer) {
  if (!Read(key, buffer)) return false;
  length = last_;
  return true;
}

bool CKorva::Next(const void* key, void* buffer) { return file_ && Forward(db_next(file_, key, buffer), key, buffer); }
bool CKorva::Seek(const void* key, void* buffer) { return file_ && Forward(db_seek(file_, key, buffer), key, buffer); }
bool CKorva::Prev(const void* key, void* buffer) { return file_ && KeepRead(db_prev(file_, key, buffer)); }
bool CKorva::SeekPrev(const void* key, void* buffer) { return file_ && KeepRead(db_seek_prev(file_, key, buffer)); }

int CKorva::DataBlockCap() { return file_ ? db_data_cap(file_) : 0; }

std::vector<int> CKorva::KeyLengths() const {
  int16_t lengths[korva::kMaxKeys + 1] = {};
  const int count = file_ ? db_key_lengths(file_, lengths) : 0;
  return count > 0 ? std::vector<int>(lengths + 1, lengths + 1 + count) : std::vector<int>();
}

std::vector<uint32_t> CKorva::KeyRecords() const {
  uint32_t records[korva::kMaxKeys + 1] = {};
  const int count = file_ ? db_key_records(file_, records) : 0;
  return count > 0 ? std::vector<uint32_t>(records + 1, records + 1 + count) : std::vector<uint32_t>();
}

bool CKorva::Hold() {
  if (!file_) return false;
  if (deferred_ && !deferred_->Settle(false)) return Keep(-1);
  if (!Keep(db_hold(file_))) return false;
  ++holds_;
  return true;
}

void CKorva::Ended(bool written) {
  if (holds_ == 0 || --holds_ > 0) return;
  if (deferred_) deferred_->RunEnded(written);
}

void CKorva::SetDeferred(CKorvaDeferred* deferred) {
  deferred_ = deferred;
  if (file_) db_flush_hook(file_, deferred ? &CKorva::SettleForWrite : nullptr, deferred ? this : nullptr);
}

int CKorva::SettleForWrite(void* self) {
  // Called inside an engine call of this object: the engine selects its key again afterwards,
  // and the caller of that call gets its own result.
  auto* korva = static_cast<CKorva*>(self);
  const int key = korva->key_, last = korva->last_;
  const bool ok = korva->deferred_ && korva->deferred_->Settle(true);
  korva->key_ = key;
  korva->last_ = last;
  return ok ? 0 : -1;
}

uint32_t CKorva::Drops() const { return file_ ? db_drops(file_) : 0; }
uint32_t CKorva::Counter() const { return file_ ? db_counter(file_) : 0; }
bool CKorva::Stat(struct stat& st) const { return file_ && db_stat(file_, &st); }

bool CKorva::Release() {
  if (!file_) return false;
  const bool ok = Keep(db_release(file_));
  Ended(ok);
  return ok;
}

bool CKorva::EndRun() {
  if (!file_) return false;
  const bool still = holds_ > 1;
  const bool ok = Keep(db_end_run(file_));
  if (!still) Ended(ok);
  return ok;
}

bool CKorva::Abandon() {
  if (!file_) return false;
  const bool ok = Keep(db_abandon(file_));
  if (holds_ > 0) {
    holds_ = 1;
    Ended(false);
  }
  return ok;
}
bool CKorva::Waited() const { return file_ && db_waited(file_); }
bool CKorva::RunFailing() const { return file_ && db_run_failing(file_); }

int CKorva::Check(const AnsiString& path, KorvaCheckReport* report, KvrTableCheck* tableReport) {
  const int records = db_check(path.c_str(), report);
  if (records < 0) return records;
  // A record table's blocks may be sound while its records do not agree with one another.
  const int table = KvrCheckTableFile(path, tableReport);
  if (table == kvrNotATable) return records;
  if (table >= 0) {
    db_errclass = kvClassEngine;
    db_errdetail = 0;
    return records;
  }
  db_errclass = kvClassEngine;
  db_errdetail = kvInconsistent;
  return -1;
}

int CKorva::Copy(const AnsiString& source, const AnsiString& target, int keyBlock, int dataBlock) {
  if (!ClearForNewFile(target)) return -1;
  return db_copy(source.c_str(), target.c_str(), keyBlock, dataBlock);
}

int CKorva::Salvage(const AnsiString& source, const AnsiString& target, int keyBlock, int dataBlock, KorvaSalvage* how) {
  if (!ClearForNewFile(target)) return -1;
  return db_salvage(source.c_str(), target.c_str(), keyBlock, dataBlock, how);
}

AnsiString CKorva::ExtensionFileName(const AnsiString& path, int n) {
  using namespace korva;
  return ExtensionName(path, n);
}

AnsiString CKorva::JournalFileName(const AnsiString& path) {
  using namespace korva;
  return KvJournalPath(path);
}

bool CKorva::RemoveBelongings(const AnsiString& path, std::vector<AnsiString>* removed) {
  // A handle kept for the next opening of the file would keep its extension files' descriptors.
  db_forget_idle(path.c_str());
  bool all = true;
  auto remove = [&](const AnsiString& name) {
    if (FileStateMark(name).empty()) return false;
    if (DeleteFile(name)) {
      if (removed) removed->push_back(name);
    } else {
      all = false;
    }
    return true;
  };
  for (int n = 1; n <= korva::kMaxExtension; ++n)
    if (!remove(ExtensionFileName(path, n))) break;
  remove(JournalFileName(path));
  return all;
}
