#include "query/RecBatch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/SysUtils.h"
#include "query/RecFileList.h"
#include "query/RecInserter.h"
#include "store/KvRecord.h"
#include "store/Kvobj.h"

namespace {

thread_local CRecBatch* t_current = nullptr;
int g_rows = CRecBatch::kBatchRows;
int g_ms = CRecBatch::kBatchMs;
constexpr int kClockRows = 8;

std::string CanonicalPath(const AnsiString& file) {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::weakly_canonical(std::filesystem::path(file), error);
  return error ? std::string(file) : path.string();
}

// A table object of its own for file, open, or null.
CKvRecord* OpenOwn(const AnsiString& file) {
  CKvRecord* table = CreateKvRecord(file);
  if (table && table->OpenOrCreate()) return table;
  delete table;
  return nullptr;
}

}  // namespace

struct CRecBatch::Kept {
  std::string path;            // the file, canonical
  CKvRecord* table = nullptr;  // owned, open
  int users = 0;               // lent and not yet returned
  bool exclusive = false;      // a select has it
  bool held = false;
  bool deleting = false;       // records were deleted in the run in hand
};

struct CRecBatch::CachedInserter {
  CRecFileList* files;
  AnsiString columns, tables;
  std::unique_ptr<CRecInserter> inserter;
};

CRecBatch::CRecBatch() {
  if (t_current) outer_ = t_current;
  else t_current = this;
}

CRecBatch::~CRecBatch() {
  if (outer_) return;
  inserters_.clear();
  EndHeldRun();
  for (auto& kept : kept_) {
    if (kept->users > 0) continue;  // still in use: its user closes it
    kept->table->Close();
    delete kept->table;
  }
  t_current = nullptr;
}

CRecBatch* CRecBatch::Current() { return t_current; }

CRecBatch::Kept* CRecBatch::Find(CKvRecord* table) {
  for (auto& kept : kept_)
    if (kept->table == table) return kept.get();
  return nullptr;
}

CKvRecord* CRecBatch::Lend(const AnsiString& file, bool exclusive, bool& own) {
  if (outer_) return outer_->Lend(file, exclusive, own);
  own = IsRemoteName(file.c_str());
  if (own || lost_) return nullptr;
  Kept* kept = nullptr;
  if (const auto name = names_.find(file); name != names_.end()) {
    kept = kept_[name->second].get();
  } else {
    const std::string path = CanonicalPath(file);
    size_t at = 0;
    while (at < kept_.size() && kept_[at]->path != path) ++at;
    if (at == kept_.size()) {
      CKvRecord* table = OpenOwn(file);
      if (!table) return nullptr;
      kept_.push_back(std::make_unique<Kept>());
      kept_.back()->path = path;
      kept_.back()->table = table;
      if (held_ && table->File()) kept_.back()->held = table->File()->Hold();
    }
    names_.emplace(file, at);
    kept = kept_[at].get();
  }
  if (exclusive && kept->exclusive) {
    // The other select's walk lives in the kept object: this one walks an object of its own, which
    // the kept one must not keep locked meanwhile.
    if (EndHeldRun() == kLost) {
      lost_ = true;
      return nullptr;
    }
    CKvRecord* table = OpenOwn(file);
    if (table) apart_.push_back(table);
    return table;
  }
  if (!held_ && apart_.empty()) Resume();
  kept->exclusive = kept->exclusive || exclusive;
  ++kept->users;
  return kept->table;
}

bool CRecBatch::Keeps(const AnsiString& file) const {
  return outer_ ? outer_->Keeps(file) : names_.count(file) > 0;
}

bool CRecBatch::Return(CKvRecord* table, bool exclusive) {
  if (outer_) return outer_->Return(table, exclusive);
  if (Kept* kept = Find(table)) {
    --kept->users;
    if (exclusive) kept->exclusive = false;
    return true;
  }
  const auto apart = std::find(apart_.begin(), apart_.end(), table);
  if (apart == apart_.end()) return false;
  apart_.erase(apart);
  table->Close();
  delete table;
  return true;
}

void CRecBatch::Deleting(CKvRecord* table) {
  if (outer_) return outer_->Deleting(table);
  if (Kept* kept = Find(table)) kept->deleting = true;
}

CRecInserter* CRecBatch::Inserter(CRecFileList& files, const AnsiString& columns, const AnsiString& tables) {
  if (outer_) return outer_->Inserter(files, columns, tables);
  for (auto& cached : inserters_)
    if (cached->files == &files && cached->columns == columns && cached->tables == tables)
      return cached->inserter.get();
  std::unique_ptr<TStringList> tableNames(CRecFileList::SplitNames(tables));
  for (int i = 0; i < tableNames->Count(); ++i) {
    const AnsiString file = files.GetFileName((*tableNames)[i]);
    if (file.empty() || IsRemoteName(file.c_str())) return nullptr;
  }
  std::unique_ptr<TStringList> columnNames(CRecFileList::SplitNames(columns));
  auto cached = std::make_unique<CachedInserter>();
  cached->files = &files;
  cached->columns = columns;
  cached->tables = tables;
  cached->inserter = std::make_unique<CRecInserter>(files, *columnNames, *tableNames);
  inserters_.push_back(std::move(cached));
  return inserters_.back()->inserter.get();
}

void CRecBatch::Resume() {
  held_ = true;
  rows_ = 0;
  since_ = GetTickCount();
  for (auto& kept : kept_)
    if (CKorva* file = kept->table->File()) kept->held = file->Hold();
}

CRecBatch::RunEnd CRecBatch::EndHeldRun() {
  if (!held_) return kWritten;
  held_ = false;
  rows_ = 0;
  bool written = true;
  // The files that records left come last: each of those records stands elsewhere by then.
  for (const bool deleting : {false, true}) {
    for (auto& kept : kept_) {
      if (kept->deleting != deleting || !kept->held) continue;
      kept->held = false;
      if (written) written = kept->table->File()->Release();
      else kept->table->AbandonRun();
    }
  }
  for (auto& kept : kept_) kept->deleting = false;
  return written ? kWritten : kLost;
}

CRecBatch::RunEnd CRecBatch::Row() {
  if (outer_) return outer_->Row();
  if (lost_) {
    lost_ = false;
    return kLost;
  }
  if (!held_) {
    if (apart_.empty() && !kept_.empty()) Resume();
    return kGoing;
  }
  if (!Due()) {
    ++rows_;
    return kGoing;
  }
  const RunEnd end = EndHeldRun();
  if (apart_.empty()) Resume();
  return end;
}

bool CRecBatch::Due() const {
  if (outer_) return outer_->Due();
  // The clock is asked every few rows: a bulk command asks after every row, and a row can take
  // less time than the clock's answer.
  return held_ && (rows_ + 1 >= g_rows ||
                   ((rows_ % kClockRows) == kClockRows - 1 && uint32_t(GetTickCount() - since_) >= uint32_t(g_ms)));
}

CRecBatch::RunEnd CRecBatch::EndRun() {
  if (outer_) return kGoing;
  RunEnd end = EndHeldRun();
  if (lost_) end = kLost;
  lost_ = false;
  return end;
}

void RecBatchLimits(int rows, int ms) {
  g_rows = rows > 0 ? rows : CRecBatch::kBatchRows;
  g_ms = ms > 0 ? ms : CRecBatch::kBatchMs;
}
