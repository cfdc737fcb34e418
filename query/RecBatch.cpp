#include "query/RecBatch.h"

#include <algorithm>

#include "platform/SysUtils.h"
#include "store/KvRecord.h"
#include "store/Kvobj.h"

namespace {

thread_local CRecBatch* t_current = nullptr;
int g_rows = CRecBatch::kBatchRows;
int g_ms = CRecBatch::kBatchMs;
constexpr int kClockRows = 8;
constexpr size_t kNone = CTableLender::kNone;

enum Fate : uint8_t {
  kStands,    // reached its table at once
  kHeldFile,  // in the run held on a kept file (ref): stands when that file's run ended
  kWaiting,   // a waiting server delete (ref: its entry): stands when the server confirmed it
};
enum Op : uint8_t { kInsert, kDelete, kChange };

AnsiString JoinedNames(const std::vector<AnsiString>& names) {
  AnsiString text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? SJ("、") : AnsiString()) + names[i];
  return text;
}

void AddName(std::vector<AnsiString>& names, const AnsiString& name) {
  if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
}

}  // namespace

struct CRecBatch::Effect {
  uint32_t place;  // the table written
  uint32_t ref;    // see Fate
  uint8_t fate;
  uint8_t op;
};

struct CRecBatch::RowMark {
  size_t first;  // its first effect
  bool finished = false, counted = false;
};

struct CRecBatch::RunFate {
  std::vector<char> ended;  // per kept file: its run was ended and written
  std::vector<char> gone;   // per server delete entry: as CServerDeletes::Sent has it
  bool Stands(const Effect& e) const {
    switch (e.fate) {
      case kHeldFile: return e.ref < ended.size() && ended[e.ref];
      case kWaiting: return e.ref < gone.size() && gone[e.ref];
      default: return true;
    }
  }
  // A delete of a record the server did not hold changed nothing.
  bool Made(const Effect& e) const {
    return e.fate != kWaiting || e.ref >= gone.size() || gone[e.ref] != CServerDeletes::kWasNotThere;
  }
};

CRecBatch::CRecBatch() {
  if (t_current) outer_ = t_current;
  else t_current = this;
}

CRecBatch::~CRecBatch() {
  if (outer_) return;
  // What users kept holds kept tables, which it hands back while the batch is still in charge.
  lender_.DropKeepsakes();
  EndHeldRun(false);
  t_current = nullptr;
}

CRecBatch* CRecBatch::Current() { return t_current; }

// ---- Lending ------------------------------------------------------------------------------------

CKvRecord* CRecBatch::Lend(const AnsiString& file, bool exclusive, bool& own) {
  if (outer_) return outer_->Lend(file, exclusive, own);
  own = IsRemoteName(file.c_str());
  if (lost_) {
    own = false;
    return nullptr;
  }
  // A server table's users pass over the records whose delete waits (Waits), or ask first
  // (Enumerating, InsertRefused).
  if (own) return nullptr;
  const size_t n = lender_.Keep(file);
  if (n == kNone) return nullptr;
  if (exclusive && lender_.LentExclusive(n)) {
    // The other select's walk lives in the kept object: this one walks an object of its own, which
    // the kept one must not keep locked meanwhile.
    if (!EndRunInRow(false)) return nullptr;
    return lender_.LendApart(file);
  }
  HoldIfFree();
  return lender_.Lend(n, exclusive);
}

bool CRecBatch::Keeps(const AnsiString& file) const { return InCharge().lender_.Kept(file) != kNone; }

bool CRecBatch::Return(CKvRecord* table, bool exclusive) { return InCharge().lender_.Return(table, exclusive); }

CBatchKept* CRecBatch::Keepsake(const void* owner, const AnsiString& key) {
  return InCharge().lender_.Keepsake(owner, key);
}

CBatchKept* CRecBatch::AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept) {
  return InCharge().lender_.AddKeepsake(owner, key, std::move(kept));
}

void ReleaseTable(CKvRecord* table, bool exclusive) {
  if (!table) return;
  if (CRecBatch* batch = CRecBatch::Current(); batch && batch->Return(table, exclusive)) return;
  table->Close();
  delete table;
}

void CRecBatch::Begin() {
  runRows_ = 0;
  since_ = GetTickCount();
}

void CRecBatch::HoldIfFree() {
  if (lender_.Holding()) return;
  // A run whose first writes were server deletes began with them.
  const bool fresh = deletes_.Empty();
  if (lender_.HoldAll() && fresh) Begin();
}

// ---- What the rows write ------------------------------------------------------------------------

bool CRecBatch::Deleting(CKvRecord* table) {
  if (outer_) return outer_->Deleting(table);
  if (lost_) return false;
  const size_t n = lender_.Find(table);
  if (n == kNone) {
    NoteAtOnce(*table, kDelete);
    return true;
  }
  if (lender_.Holding() && !lender_.Held(n)) {
    // Its deletes reach the disk at once: what the row inserted elsewhere must stand first.
    if (order_.RowInserted() && !EndRunInRow(true)) return false;
  } else if (lender_.Holding() && order_.Deleting(n) == CRunOrder::kEndFirst) {
    // A move that would close a circle of the run's moves is made in a run of its own, the
    // records the row inserted so far standing.
    if (!EndRunInRow(true)) return false;
    if (lender_.Held(n)) order_.Deleting(n);
  }
  Note(KeptPlace(n), uint32_t(n), lender_.Held(n) ? kHeldFile : kStands, kDelete);
  return true;
}

bool CRecBatch::Inserting(CKvRecord* table) {
  if (outer_) return outer_->Inserting(table);
  if (lost_) return false;
  const size_t n = lender_.Find(table);
  if (n == kNone) {
    NoteAtOnce(*table, kInsert);
    return true;
  }
  if (lender_.Held(n) && order_.Inserting(n) == CRunOrder::kTakeBack) {
    // The row deleted before it inserted, and its record may be going where the run's order
    // forbids: no run can hold it, and the one in hand cannot end without it.
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    lost_ = true;
    return false;
  }
  Note(KeptPlace(n), uint32_t(n), lender_.Held(n) ? kHeldFile : kStands, kInsert);
  return true;
}

bool CRecBatch::Changing(CKvRecord* table) {
  if (outer_) return outer_->Changing(table);
  if (lost_) return false;
  const size_t n = lender_.Find(table);
  if (n == kNone) NoteAtOnce(*table, kChange);
  else Note(KeptPlace(n), uint32_t(n), lender_.Held(n) ? kHeldFile : kStands, kChange);
  return true;
}

bool CRecBatch::Changing(const AnsiString& file) {
  if (outer_) return outer_->Changing(file);
  if (lost_) return false;
  if (IsRemoteName(file.c_str())) {
    Note(ServerPlace(file), 0, kStands, kChange);
    return true;
  }
  // The change goes through the kept object, held as a lend holds it.
  const size_t n = lender_.Keep(file);
  if (n == kNone) return true;
  HoldIfFree();
  Note(KeptPlace(n), uint32_t(n), lender_.Held(n) ? kHeldFile : kStands, kChange);
  return true;
}

void CRecBatch::NotMade() {
  if (outer_) return outer_->NotMade();
  if (lastNoted_ != SIZE_MAX && lastNoted_ + 1 == effects_.size()) effects_.pop_back();
  lastNoted_ = SIZE_MAX;
}

bool CRecBatch::WaitDelete(const AnsiString& file, const AnsiString& id) {
  if (outer_) return outer_->WaitDelete(file, id);
  if (lost_) return false;
  // Gone already, by this row or one before it, which counts the delete.
  if (deletes_.Waits(file, id)) return true;
  if (!InHand()) Begin();
  const size_t entry = deletes_.Add(file, id);
  Note(ServerPlace(file), uint32_t(entry), kWaiting, kDelete);
  return true;
}

bool CRecBatch::Waits(const AnsiString& file, const AnsiString& id) const {
  return InCharge().deletes_.Waits(file, id);
}

bool CRecBatch::Enumerating(const AnsiString& file) {
  if (outer_) return outer_->Enumerating(file);
  if (lost_) return false;
  if (!deletes_.WaitingOn(file)) return true;
  // The server would count records that are on their way out: their deletes are made first. Those
  // of the row in hand go out only after its row, whose insert may yet come.
  if (deletes_.WaitingOn(file, rowDeletes_)) {
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    lost_ = true;
    return false;
  }
  return EndRunInRow(true);
}

bool CRecBatch::InsertRefused(const AnsiString& file) {
  if (outer_) return outer_->InsertRefused(file);
  if (lost_ || !IsRemoteName(file.c_str()) || !deletes_.WaitingOn(file)) return false;
  // The deletes of the rows before go out first, once what those rows wrote stands. The row's own
  // go out only when the insert is refused again: the row puts back a record of a unique value
  // that one it deleted there still holds, and until then a record it deleted and has yet to
  // insert elsewhere must stay on the server.
  return EndRunInRow(true, rowDeletes_ == 0);
}

bool CRecBatch::RunLost() const { return InCharge().lost_; }

bool CRecBatch::EndedInRow() const { return InCharge().endedInRow_; }

void CRecBatch::Note(uint32_t place, uint32_t ref, uint8_t fate, uint8_t op) {
  lastNoted_ = SIZE_MAX;
  if (rows_.empty() || rows_.back().finished) rows_.push_back(RowMark{effects_.size()});
  // A row writes a table over and over as one effect. A waiting delete is one of its own each
  // time (an id is queued once), and a row may queue many: it is not looked for.
  if (fate != kWaiting)
    for (size_t i = rows_.back().first; i < effects_.size(); ++i) {
      const Effect& e = effects_[i];
      if (e.place == place && e.ref == ref && e.fate == fate && e.op == op) return;
    }
  lastNoted_ = effects_.size();
  effects_.push_back(Effect{place, ref, fate, op});
}

void CRecBatch::NoteAtOnce(const CKvRecord& table, uint8_t op) {
  const AnsiString& file = table.FileName();
  Note(IsRemoteName(file.c_str()) ? ServerPlace(file) : Place("f:" + std::string(file), file), 0, kStands, op);
}

uint32_t CRecBatch::Place(const std::string& key, const AnsiString& name) {
  const auto [at, added] = placeOf_.emplace(key, uint32_t(places_.size()));
  if (added) places_.push_back(name);
  return at->second;
}

uint32_t CRecBatch::KeptPlace(size_t file) {
  if (file >= keptPlace_.size()) keptPlace_.resize(file + 1, UINT32_MAX);
  if (keptPlace_[file] == UINT32_MAX) keptPlace_[file] = Place("k:" + std::to_string(file), lender_.Name(file));
  return keptPlace_[file];
}

uint32_t CRecBatch::ServerPlace(const AnsiString& file) { return Place("s:" + deletes_.Key(file), file); }

// ---- What stands --------------------------------------------------------------------------------

void CRecBatch::Tell(CRunStanding::Why why, const AnsiString& where, const RunFate& fate) {
  standing_ = CRunStanding{};
  standing_.why = why;
  standing_.where = where;
  inHandStood_ = true;
  for (size_t r = 0; r < rows_.size(); ++r) {
    const size_t end = r + 1 < rows_.size() ? rows_[r + 1].first : effects_.size();
    if (rows_[r].first == end) continue;
    bool made = false, stood = false, lost = false, inserted = false, deleted = false, lostDelete = false,
         stoodInsert = false;
    for (size_t i = rows_[r].first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (!fate.Made(e)) continue;
      made = true;
      const bool stands = fate.Stands(e);
      (stands ? stood : lost) = true;
      inserted = inserted || e.op == kInsert;
      deleted = deleted || e.op == kDelete;
      lostDelete = lostDelete || (!stands && e.op == kDelete);
      stoodInsert = stoodInsert || (stands && e.op == kInsert);
    }
    if (!made) continue;
    if (!lost) {
      ++(inserted && deleted ? standing_.moved : standing_.written);
      continue;
    }
    if (rows_[r].finished && rows_[r].counted) ++standing_.lostCounted;
    if (!rows_[r].finished) inHandStood_ = false;
    if (!stood) {
      ++standing_.before;
      continue;
    }
    const bool both = lostDelete && stoodInsert;
    ++(both ? standing_.both : standing_.partly);
    for (size_t i = rows_[r].first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (!fate.Made(e)) continue;
      const bool stands = fate.Stands(e);
      if (both && !stands && e.op == kDelete) AddName(standing_.oldTables, places_[e.place]);
      if (both && stands && e.op == kInsert) AddName(standing_.newTables, places_[e.place]);
      if (!both) AddName(stands ? standing_.partWritten : standing_.partBefore, places_[e.place]);
    }
  }
}

void CRecBatch::Settle(const RunFate& fate, bool keepRowInHand, size_t dropped) {
  lastNoted_ = SIZE_MAX;
  // A row that goes on in the next run keeps what its ended run wrote, standing now, and its
  // server deletes that still wait, numbered as they are now.
  if (keepRowInHand && !rows_.empty() && !rows_.back().finished) {
    std::vector<Effect> kept;
    for (size_t i = rows_.back().first; i < effects_.size(); ++i) {
      Effect e = effects_[i];
      if (!fate.Made(e)) continue;
      if (fate.Stands(e)) e.fate = kStands;
      else if (e.fate == kWaiting) e.ref -= uint32_t(dropped);
      kept.push_back(e);
    }
    rows_.assign(1, RowMark{0});
    effects_ = std::move(kept);
    return;
  }
  rows_.clear();
  effects_.clear();
}

const CRunStanding& CRecBatch::Standing() const { return InCharge().standing_; }

AnsiString CRecBatch::LostMessage() const {
  const CRunStanding& s = Standing();
  AnsiString text;
  switch (s.why) {
    case CRunStanding::kFileNotWritten:
      text = Format(SJ("テーブルのファイル %s に書き込めません。").c_str(), s.where.c_str());
      break;
    case CRunStanding::kDeletesNotConfirmed:
      text = Format(SJ("テーブル %s のレコードを削除できたか確かめられません。").c_str(), s.where.c_str());
      break;
    case CRunStanding::kOrderNotKept:
      text = SJ("レコードを移動する順序を保てないため、書き込みを取り消しました。");
      break;
  }
  if (s.moved) text += Format(SJ("%d 件のレコードは移動しました。").c_str(), s.moved);
  if (s.written) text += Format(SJ("%d 件のレコードは書き込みが済んでいます。").c_str(), s.written);
  if (s.both)
    text += Format(SJ("%d 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(), s.both,
                   JoinedNames(s.oldTables).c_str(), JoinedNames(s.newTables).c_str());
  if (s.partly)
    text += Format(SJ("%d 件のレコードは %s に書き込まれ、%s では元のままです。").c_str(), s.partly,
                   JoinedNames(s.partWritten).c_str(), JoinedNames(s.partBefore).c_str());
  if (s.before || !(s.moved || s.written || s.both || s.partly))
    text += Format(SJ("%d 件のレコードは元のままです。").c_str(), s.before);
  return text;
}

// ---- Ends of runs -------------------------------------------------------------------------------

void CRecBatch::TakeBack(CRunStanding::Why why, const AnsiString& where) {
  RunFate fate;  // nothing held stands, and no waiting delete was sent
  if (lender_.Holding())
    for (size_t n = 0; n < lender_.Count(); ++n)
      if (lender_.Held(n)) lender_.Abandon(n);
  lender_.HoldNothing();
  order_.RunEnded();
  deletes_.Clear();
  rowDeletes_ = 0;
  runRows_ = 0;
  Tell(why, where, fate);
  Settle(fate, false);
}

bool CRecBatch::TakeBackIfFailing() {
  if (!lender_.Holding()) return false;
  const size_t failing = lender_.Failing();
  if (failing == kNone) return false;
  TakeBack(CRunStanding::kFileNotWritten, lender_.Name(failing));
  return true;
}

CRecBatch::RunEnd CRecBatch::EndHeldRun(bool inRow, bool rowDeletesToo) {
  // A run whose writing behind failed cannot end well at that file: it is taken back whole, rather
  // than ended at the files before it.
  if (TakeBackIfFailing()) return kLost;
  RunFate fate;
  fate.ended.assign(lender_.Count(), 0);
  bool written = true;
  CRunStanding::Why why = CRunStanding::kFileNotWritten;
  AnsiString where;
  if (lender_.Holding()) {
    for (const size_t n : order_.EndOrder(lender_.HeldFiles())) {
      if (!written) {
        lender_.Abandon(n);
      } else if (lender_.End(n)) {
        fate.ended[n] = 1;
      } else {
        written = false;
        where = lender_.Name(n);
      }
    }
    lender_.HoldNothing();
  }
  order_.RunEnded();
  runRows_ = 0;
  // The deletes on servers go out once the records they took out stand where they went: those of
  // a row that goes on wait for its inserts, in the next run.
  const size_t sending = inRow && !rowDeletesToo ? rowDeletes_ : deletes_.Count();
  if (written && sending > 0) {
    CServerDeletes::Sent sent = deletes_.Send(sending);
    fate.gone = std::move(sent.gone);
    if (!sent.failed.empty()) {
      written = false;
      why = CRunStanding::kDeletesNotConfirmed;
      where = sent.failed;
    }
  }
  if (written) deletes_.Drop(sending);
  else deletes_.Clear();
  rowDeletes_ = 0;
  if (!written) Tell(why, where, fate);
  Settle(fate, inRow && written, sending);
  if (!deletes_.Empty()) Begin();  // the next run begins with the deletes the row keeps waiting
  return written ? kWritten : kLost;
}

bool CRecBatch::EndRunInRow(bool resume, bool rowDeletesToo) {
  if (order_.DeleteWaitsForInsert()) {
    // The row deleted a record it has not inserted anywhere yet: an end now would leave it on no
    // table until the row's insert ends.
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    lost_ = true;
    return false;
  }
  const RunEnd end = EndHeldRun(true, rowDeletesToo);
  if (resume) HoldIfFree();
  if (end == kLost) {
    lost_ = true;
    return false;
  }
  endedInRow_ = true;
  return true;
}

CRecBatch::RunEnd CRecBatch::Row(bool counted) {
  if (outer_) return outer_->Row(counted);
  const RunEnd end = EndRow(counted);
  rowDeletes_ = deletes_.Count();
  return end;
}

CRecBatch::RunEnd CRecBatch::EndRow(bool counted) {
  if (!rows_.empty() && !rows_.back().finished) {
    rows_.back().finished = true;
    rows_.back().counted = counted;
  }
  order_.RowEnded();
  endedInRow_ = false;
  if (lost_) {
    lost_ = false;
    if (counted && !inHandStood_) ++standing_.lostCounted;
    rows_.clear();
    effects_.clear();
    HoldIfFree();
    return kLost;
  }
  if (!InHand()) {
    // Nothing held and nothing waiting: whatever the row wrote stands.
    rows_.clear();
    effects_.clear();
    HoldIfFree();
    return kGoing;
  }
  // A write or a sync behind the run that failed dooms it: it ends now, rather than after the
  // rest of its rows.
  if (TakeBackIfFailing()) {
    HoldIfFree();
    return kLost;
  }
  if (!Due()) {
    ++runRows_;
    return kGoing;
  }
  const RunEnd end = EndHeldRun(false);
  HoldIfFree();
  return end;
}

bool CRecBatch::Due() const {
  if (outer_) return outer_->Due();
  // The clock is asked every few rows: a bulk command asks after every row, and a row can take
  // less time than the clock's answer.
  return InHand() && (runRows_ + 1 >= g_rows ||
                      ((runRows_ % kClockRows) == kClockRows - 1 && uint32_t(GetTickCount() - since_) >= uint32_t(g_ms)));
}

CRecBatch::RunEnd CRecBatch::EndRun() {
  if (outer_) return kGoing;
  RunEnd end = EndHeldRun(false);
  if (lost_) end = kLost;
  lost_ = false;
  endedInRow_ = false;
  order_.RowEnded();
  rowDeletes_ = 0;
  return end;
}

void RecBatchLimits(int rows, int ms) {
  g_rows = rows > 0 ? rows : CRecBatch::kBatchRows;
  g_ms = ms > 0 ? ms : CRecBatch::kBatchMs;
}
