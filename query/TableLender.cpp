/*
 * Keeps one open table object per canonical file path for a bulk command, lends it to users and
 * takes it back, and opens separate apart objects when another walker needs the same file. Keep
 * maps each name as given to an index into files_, and opens a file only when no entry shares its
 * canonical path. While holding_ is set, each kept file is held for the run unless an apart object
 * is out. Returning the last apart object re-holds its file through HoldAgain.
 */
#include "query/TableLender.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "store/KvRecord.h"
#include "store/Kvobj.h"

namespace {

std::string CanonicalPath(const AnsiString& file) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::path(file), error);
  // On a filesystem error the name as given is used, so two spellings of one file then stay two
  // entries.
  return error ? std::string(file) : path.string();
}

CKvRecord* OpenOwn(const AnsiString& file) {
  CKvRecord* table = CreateKvRecord(file);
  // A table that is made but fails to open or be created is deleted here, so callers see only null
  // or an open table.
  if (table && table->OpenOrCreate()) return table;
  delete table;
  return nullptr;
}

}  // namespace

struct CTableLender::KeptObject {
  const void* owner;
  AnsiString key;
  std::unique_ptr<CBatchKept> kept;
};

CTableLender::CTableLender() = default;

CTableLender::~CTableLender() {
  DropKeepsakes();
  for (auto& file : files_) {
    if (file->users > 0) continue;  // still in use: its user closes it
    file->table->Close();
    delete file->table;
  }
}

void CTableLender::DropKeepsakes() { keepsakes_.clear(); }

size_t CTableLender::Kept(const AnsiString& file) const {
  const auto name = names_.find(file);
  return name == names_.end() ? kNone : name->second;
}

size_t CTableLender::Keep(const AnsiString& file) {
  // A name already mapped returns its index without touching the filesystem again.
  if (const size_t n = Kept(file); n != kNone) return n;
  const std::string path = CanonicalPath(file);
  size_t at = 0;
  while (at < files_.size() && files_[at]->path != path) ++at;
  // When the scan runs off the end, push_back places the new entry at index at, so at is its index
  // either way.
  if (at == files_.size()) {
    CKvRecord* table = OpenOwn(file);
    if (!table) return kNone;
    auto kept = std::make_unique<File>();
    kept->path = path;
    kept->name = file;
    kept->table = table;
    // A file kept after HoldAll has begun is held at once and so joins the run in hand.
    if (holding_) Hold(*kept);
    files_.push_back(std::move(kept));
  }
  // A second name for a kept path is recorded too, e.g. "a.db" and "./a.db" both mapping to index
  // 0.
  names_.emplace(file, at);
  return at;
}

size_t CTableLender::Find(const CKvRecord* table) const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i]->table == table) return i;
  return kNone;
}

CKvRecord* CTableLender::Lend(size_t n, bool exclusive) {
  File& file = *files_[n];
  file.exclusive = file.exclusive || exclusive;
  ++file.users;
  return file.table;
}

CKvRecord* CTableLender::LendApart(size_t n) {
  ++files_[n]->apart;
  CKvRecord* table = OpenOwn(files_[n]->name);
  if (!table) {
    // The count raised above is undone, and when it reaches zero the file is held again if a run
    // is in hand.
    if (--files_[n]->apart == 0) HoldAgain(n);
    return nullptr;
  }
  apart_.emplace_back(table, n);
  return table;
}

bool CTableLender::Return(CKvRecord* table, bool exclusive) {
  if (const size_t n = Find(table); n != kNone) {
    --files_[n]->users;
    if (exclusive) files_[n]->exclusive = false;
    return true;
  }
  const auto apart = std::find_if(apart_.begin(), apart_.end(), [table](const auto& a) { return a.first == table; });
  if (apart == apart_.end()) return false;
  const size_t n = apart->second;
  apart_.erase(apart);
  table->Close();
  delete table;
  // Back in the run in hand, if one is.
  if (--files_[n]->apart == 0) HoldAgain(n);
  return true;
}

bool CTableLender::Hold(File& file) {
  // An already held file returns true without another hold; a file with an apart object out, or
  // with no CKorva, stays unheld.
  if (!file.held && file.apart == 0)
    if (CKorva* korva = file.table->File()) file.held = korva->Hold();
  return file.held;
}

bool CTableLender::HoldAll() {
  // A second call returns true without holding again; with no files it returns false and no run
  // begins. Failed holds still return true.
  if (holding_ || files_.empty()) return holding_;
  holding_ = true;
  for (auto& file : files_) Hold(*file);
  return true;
}

bool CTableLender::HoldAgain(size_t n) { return holding_ && Hold(*files_[n]); }

std::vector<char> CTableLender::HeldFiles() const {
  std::vector<char> held(files_.size(), 0);
  for (size_t i = 0; i < files_.size(); ++i) held[i] = files_[i]->held;
  return held;
}

size_t CTableLender::Failing() const {
  for (size_t i = 0; i < files_.size(); ++i)
    if (files_[i]->held && files_[i]->table->File()->RunFailing()) return i;
  return kNone;
}

bool CTableLender::End(size_t n) {
  File& file = *files_[n];
  // held is cleared first, so a file whose end fails also stays unheld until HoldAgain.
  file.held = false;
  if (file.table->File()->EndRun()) return true;
  // Not written, or held again elsewhere and so not ended: either way nothing of it stands.
  file.table->AbandonRun();
  return false;
}

void CTableLender::Abandon(size_t n) {
  files_[n]->held = false;
  files_[n]->table->AbandonRun();
}

CBatchKept* CTableLender::Keepsake(const void* owner, const AnsiString& key) const {
  for (const auto& k : keepsakes_)
    if (k->owner == owner && k->key == key) return k->kept.get();
  return nullptr;
}

CBatchKept* CTableLender::AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept) {
  // Duplicates are not checked: Keepsake returns the first match, so a later add under the same
  // owner and key is never found.
  keepsakes_.push_back(std::make_unique<KeptObject>(KeptObject{owner, key, std::move(kept)}));
  return keepsakes_.back()->kept.get();
}
