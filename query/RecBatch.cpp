#include "query/RecBatch.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/SysUtils.h"
#include "query/RecFileList.h"
#include "query/RecInserter.h"
#include "store/CondOp.h"
#include "store/KvRecRemote.h"
#include "store/KvRecord.h"
#include "store/Kvobj.h"

namespace {

thread_local CRecBatch* t_current = nullptr;
int g_rows = CRecBatch::kBatchRows;
int g_ms = CRecBatch::kBatchMs;
constexpr int kClockRows = 8;
constexpr size_t kNone = size_t(-1);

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

// A record id as a row or a condition writes it, the same text however it was written ("007" is
// record 7); any other text as it is.
AnsiString IdKey(const AnsiString& id) {
  if (id.empty() || id.size() > 10 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return id;
  const unsigned long long n = std::stoull(id);
  return n <= 0xFFFFFFFFull ? UIntToStr(unsigned(n)) : id;
}

// Whether the server table answers that it holds no record of the id (a failed delete of a
// record already gone is no failure); false when it cannot tell.
bool GoneFromServer(CKvRecord& table, const AnsiString& id) {
  auto* remote = dynamic_cast<CKvRecRemote*>(&table);
  if (!remote) return false;
  CKvrValueList record;
  table.ClearCond();
  table.AddCond(kvrRecIdName, COND_EQL, id);
  table.AddCondEnd();
  return !table.GetRec(record) && remote->Connected();
}

}  // namespace

struct CRecBatch::Kept {
  std::string path;            // the file, canonical
  AnsiString name;             // the file as first asked for, for messages
  CKvRecord* table = nullptr;  // owned, open
  int users = 0;               // lent and not yet returned
  bool exclusive = false;      // a select has it
  bool held = false;
  bool deleting = false;       // records were deleted in the run in hand
  std::vector<size_t> to;      // the kept files records of this one went to in the run in hand
  bool insertedRow = false, deletedRow = false;  // in the row in hand
};

struct CRecBatch::Waiting {
  AnsiString file;
  std::vector<AnsiString> ids;  // in the order deleted
  std::unordered_set<std::string> given;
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

CRecBatch::ReadingById::ReadingById(CRecBatch* batch) : batch_(batch && batch->outer_ ? batch->outer_ : batch) {
  if (batch_) ++batch_->readingById_;
}

CRecBatch::ReadingById::~ReadingById() {
  if (batch_) --batch_->readingById_;
}

size_t CRecBatch::Find(const CKvRecord* table) const {
  for (size_t i = 0; i < kept_.size(); ++i)
    if (kept_[i]->table == table) return i;
  return kNone;
}

CRecBatch::Waiting* CRecBatch::WaitingOn(const AnsiString& file) const {
  for (auto& waiting : waiting_)
    if (waiting->file == file) return waiting.get();
  return nullptr;
}

CKvRecord* CRecBatch::Lend(const AnsiString& file, bool exclusive, bool& own) {
  if (outer_) return outer_->Lend(file, exclusive, own);
  own = IsRemoteName(file.c_str());
  if (lost_) {
    own = false;
    return nullptr;
  }
  if (own) {
    // Whatever reads or writes a server table, but a read by the record's id, must find the
    // deletes waiting there made.
    if (readingById_ == 0 && WaitingOn(file) && !EndRunInRow(true)) own = false;
    return nullptr;
  }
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
      kept_.back()->name = file;
      kept_.back()->table = table;
      if (held_ && table->File()) kept_.back()->held = table->File()->Hold();
    }
    names_.emplace(file, at);
    kept = kept_[at].get();
  }
  if (exclusive && kept->exclusive) {
    // The other select's walk lives in the kept object: this one walks an object of its own, which
    // the kept one must not keep locked meanwhile.
    if (!EndRunInRow(false)) return nullptr;
    CKvRecord* table = OpenOwn(file);
    if (table) apart_.push_back(table);
    return table;
  }
  ResumeIfFree();
  kept->exclusive = kept->exclusive || exclusive;
  ++kept->users;
  return kept->table;
}

bool CRecBatch::Keeps(const AnsiString& file) const {
  return outer_ ? outer_->Keeps(file) : names_.count(file) > 0;
}

bool CRecBatch::Return(CKvRecord* table, bool exclusive) {
  if (outer_) return outer_->Return(table, exclusive);
  if (const size_t at = Find(table); at != kNone) {
    --kept_[at]->users;
    if (exclusive) kept_[at]->exclusive = false;
    return true;
  }
  const auto apart = std::find(apart_.begin(), apart_.end(), table);
  if (apart == apart_.end()) return false;
  apart_.erase(apart);
  table->Close();
  delete table;
  return true;
}

bool CRecBatch::Deleting(CKvRecord* table) {
  if (outer_) return outer_->Deleting(table);
  if (lost_) return false;
  const size_t s = Find(table);
  if (s == kNone || !held_) return true;
  Kept& kept = *kept_[s];
  if (!kept.held) {
    // Its deletes reach the disk at once: what the row inserted elsewhere must stand first.
    if (!rowInserted_.empty() && !EndRunInRow(true)) return false;
    return true;
  }
  // The records it loses after the row inserted elsewhere went there. A move that would close a
  // circle of the run's moves is made in a run of its own, the records inserted so far standing.
  if (std::any_of(rowInserted_.begin(), rowInserted_.end(), [&](size_t t) { return t != s && Leads(t, s); }) &&
      !EndRunInRow(true))
    return false;
  for (const size_t t : rowInserted_)
    if (t != s) AddMove(s, t);
  kept.deleting = true;
  if (!kept.deletedRow) {
    kept.deletedRow = true;
    rowDeleted_.push_back(s);
  }
  return true;
}

bool CRecBatch::Inserting(CKvRecord* table) {
  if (outer_) return outer_->Inserting(table);
  if (lost_) return false;
  if (!held_) return true;
  const size_t t = Find(table);
  if (t == kNone || !kept_[t]->held || kept_[t]->insertedRow) return true;
  // A record deleted earlier in the row may be on its way here: where that closes no circle, the
  // file it left ends after this one too.
  for (const size_t s : rowDeleted_)
    if (s != t && !Leads(t, s)) AddMove(s, t);
  kept_[t]->insertedRow = true;
  rowInserted_.push_back(t);
  return true;
}

bool CRecBatch::DeleteWaits() const {
  if (outer_) return outer_->DeleteWaits();
  return !rowInserted_.empty();
}

bool CRecBatch::WaitDelete(const AnsiString& file, const AnsiString& id) {
  if (outer_) return outer_->WaitDelete(file, id);
  if (lost_) return false;
  if (!InHand()) Begin();
  Waiting* waiting = WaitingOn(file);
  if (!waiting) {
    waiting_.push_back(std::make_unique<Waiting>());
    waiting = waiting_.back().get();
    waiting->file = file;
  }
  const AnsiString key = IdKey(id);
  if (waiting->given.insert(key).second) waiting->ids.push_back(key);
  return true;
}

bool CRecBatch::Waits(const AnsiString& file, const AnsiString& id) const {
  if (outer_) return outer_->Waits(file, id);
  const Waiting* waiting = WaitingOn(file);
  return waiting && waiting->given.count(IdKey(id)) > 0;
}

bool CRecBatch::RunLost() const { return outer_ ? outer_->RunLost() : lost_; }

bool CRecBatch::EndedInRow() const { return outer_ ? outer_->EndedInRow() : endedInRow_; }

AnsiString CRecBatch::LostMessage(int rows) const {
  if (outer_) return outer_->LostMessage(rows);
  return Format((partlyWritten_ ? SJ("テーブルのファイル %s に書き込めません。%d 件のレコードは、ほかの表に書き込んだものも元の表に残っています。")
                                : SJ("テーブルのファイル %s に書き込めません。%d 件のレコードは元のままです。"))
                    .c_str(),
                lostFile_.c_str(), rows);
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

void CRecBatch::Begin() {
  rows_ = 0;
  since_ = GetTickCount();
}

void CRecBatch::ResumeIfFree() {
  if (held_ || !apart_.empty() || kept_.empty()) return;
  if (waiting_.empty()) Begin();  // else the run began with its first waiting delete
  held_ = true;
  for (auto& kept : kept_)
    if (CKorva* file = kept->table->File()) kept->held = file->Hold();
}

// ---- Moves within a run ---------------------------------------------------------------------------

bool CRecBatch::Leads(size_t from, size_t to) const {
  std::vector<size_t> stack{from};
  std::vector<char> seen(kept_.size(), 0);
  while (!stack.empty()) {
    const size_t at = stack.back();
    stack.pop_back();
    for (const size_t next : kept_[at]->to) {
      if (next == to) return true;
      if (!seen[next]) {
        seen[next] = 1;
        stack.push_back(next);
      }
    }
  }
  return false;
}

void CRecBatch::AddMove(size_t s, size_t t) {
  std::vector<size_t>& to = kept_[s]->to;
  if (std::find(to.begin(), to.end(), t) == to.end()) to.push_back(t);
}

void CRecBatch::ForgetRow() {
  for (const size_t i : rowInserted_) kept_[i]->insertedRow = false;
  for (const size_t i : rowDeleted_) kept_[i]->deletedRow = false;
  rowInserted_.clear();
  rowDeleted_.clear();
}

void CRecBatch::ForgetMoves() {
  for (auto& kept : kept_) {
    kept->to.clear();
    kept->deleting = false;
  }
}

// ---- Ends of runs ---------------------------------------------------------------------------------

std::vector<CRecBatch::Kept*> CRecBatch::EndOrder() {
  std::vector<Kept*> order;
  std::vector<char> placed(kept_.size(), 0);
  const auto ready = [&](size_t i) {
    if (placed[i] || !kept_[i]->held) return false;
    for (const size_t t : kept_[i]->to)
      if (!placed[t] && kept_[t]->held) return false;
    return true;
  };
  for (bool more = true; more;) {
    more = false;
    // Among the files whose records' new files have ended, those that lost no record go first.
    for (const bool deleting : {false, true}) {
      for (size_t i = 0; i < kept_.size() && !more; ++i) {
        if (kept_[i]->deleting != deleting || !ready(i)) continue;
        placed[i] = 1;
        order.push_back(kept_[i].get());
        more = true;
      }
      if (more) break;
    }
  }
  // The moves form no circle, so nothing is left; should one have, its files still end.
  for (size_t i = 0; i < kept_.size(); ++i)
    if (!placed[i] && kept_[i]->held) order.push_back(kept_[i].get());
  return order;
}

void CRecBatch::TakeBack() {
  for (auto& kept : kept_) {
    if (!kept->held) continue;
    kept->held = false;
    kept->table->AbandonRun();
  }
  held_ = false;
  rows_ = 0;
  waiting_.clear();
  ForgetMoves();
  ForgetRow();
}

bool CRecBatch::TakeBackIfFailing() {
  for (auto& kept : kept_)
    if (kept->held && kept->table->File()->RunFailing()) {
      Lost(kept->name, false);
      TakeBack();
      return true;
    }
  return false;
}

bool CRecBatch::EndKeptFiles() {
  // A run whose writing behind failed cannot end well at that file: it is taken back whole, rather
  // than ended at the files before it.
  if (TakeBackIfFailing()) return false;
  bool written = true, ended = false;
  for (Kept* kept : EndOrder()) {
    kept->held = false;
    if (!written) {
      kept->table->AbandonRun();
    } else if (kept->table->File()->Release()) {
      ended = true;
    } else {
      written = false;
      Lost(kept->name, ended);
    }
  }
  return written;
}

bool CRecBatch::SendWaitingDeletes() {
  // The local files have ended by now: the records these deletes take out stand where they went.
  for (auto& waiting : waiting_) {
    std::unique_ptr<CKvRecord> table(CreateKvRecord(waiting->file));
    bool sent = table && table->Open() >= 0;
    for (size_t i = 0; sent && i < waiting->ids.size(); ++i)
      sent = table->DelRecById(waiting->ids[i]) || GoneFromServer(*table, waiting->ids[i]);
    if (table) table->Close();
    if (!sent) {
      Lost(waiting->file, true);
      return false;
    }
  }
  return true;
}

CRecBatch::RunEnd CRecBatch::EndHeldRun() {
  bool written = true;
  if (held_) {
    held_ = false;
    written = EndKeptFiles();
  }
  rows_ = 0;
  ForgetMoves();
  ForgetRow();
  // The deletes on servers go out once the records they took out stand where they went.
  if (written) written = SendWaitingDeletes();
  waiting_.clear();
  return written ? kWritten : kLost;
}

bool CRecBatch::EndRunInRow(bool resume) {
  const RunEnd end = EndHeldRun();
  if (resume) ResumeIfFree();
  if (end == kLost) {
    lost_ = true;
    return false;
  }
  endedInRow_ = true;
  return true;
}

void CRecBatch::Lost(const std::string& file, bool partly) {
  lostFile_ = file;
  partlyWritten_ = partly;
}

CRecBatch::RunEnd CRecBatch::Row() {
  if (outer_) return outer_->Row();
  ForgetRow();
  endedInRow_ = false;
  if (lost_) {
    lost_ = false;
    ResumeIfFree();
    return kLost;
  }
  if (!InHand()) {
    ResumeIfFree();
    return kGoing;
  }
  // A write or a sync behind the run that failed dooms it: it ends now, rather than after the
  // rest of its rows.
  if (TakeBackIfFailing()) {
    ResumeIfFree();
    return kLost;
  }
  if (!Due()) {
    ++rows_;
    return kGoing;
  }
  const RunEnd end = EndHeldRun();
  ResumeIfFree();
  return end;
}

bool CRecBatch::Due() const {
  if (outer_) return outer_->Due();
  // The clock is asked every few rows: a bulk command asks after every row, and a row can take
  // less time than the clock's answer.
  return InHand() && (rows_ + 1 >= g_rows ||
                      ((rows_ % kClockRows) == kClockRows - 1 && uint32_t(GetTickCount() - since_) >= uint32_t(g_ms)));
}

CRecBatch::RunEnd CRecBatch::EndRun() {
  if (outer_) return kGoing;
  RunEnd end = EndHeldRun();
  if (lost_) end = kLost;
  lost_ = false;
  endedInRow_ = false;
  return end;
}

void RecBatchLimits(int rows, int ms) {
  g_rows = rows > 0 ? rows : CRecBatch::kBatchRows;
  g_ms = ms > 0 ? ms : CRecBatch::kBatchMs;
}
