#include "query/RecBatch.h"

#include <algorithm>

#include "platform/SysUtils.h"
#include "query/RecFileList.h"
#include "store/KvRecRemote.h"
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
  kHeldFile,  // in a run of a kept file (ref), of one generation: stands once that run ended
  kWaiting,   // a waiting server delete (ref: its entry): stands when the server confirmed it
  kUnknown,   // sent to a record server, which never answered, and not found out since
  kMeant,     // a delete the row stopped before it could be made: the record stays
};
enum Op : uint8_t { kInsert, kDelete, kChange };

// Why a run's server deletes were not all made, as CServerDeletes::Send tells it.
CRunStanding::Why WhyNotDeleted(CServerDeletes::State state) {
  if (state == CServerDeletes::kEdited) return CRunStanding::kRecordEdited;
  if (state == CServerDeletes::kRefused) return CRunStanding::kDeleteRefused;
  if (state == CServerDeletes::kRefusedAndEdited) return CRunStanding::kRefusedAndEdited;
  return CRunStanding::kDeletesNotConfirmed;
}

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
  uint32_t gen;    // of kHeldFile: how many times the file's run had ended when it was written
  uint8_t fate;
  uint8_t op;
};

struct CRecBatch::RowMark {
  size_t first;  // its first effect
  bool finished = false, counted = false;
};

CRecBatch::CRecBatch() {
  if (t_current) outer_ = t_current;
  else t_current = this;
}

CRecBatch::~CRecBatch() {
  if (outer_) return;
  // What users kept holds kept tables, which it hands back while the batch is still in charge.
  lender_.DropKeepsakes();
  EndHeldRun();
  t_current = nullptr;
}

CRecBatch* CRecBatch::Current() { return t_current; }

// ---- Lending ------------------------------------------------------------------------------------

CKvRecord* CRecBatch::Lend(const AnsiString& file, bool exclusive) {
  if (outer_) return outer_->Lend(file, exclusive);
  if (lost_) return nullptr;
  // A server table's users pass over the records whose delete waits (Waits), or ask first
  // (Enumerating, InsertRefused).
  if (IsRemoteName(file.c_str())) return deletes_.Lend(file, exclusive);
  const size_t n = lender_.Keep(file);
  if (n == kNone) return nullptr;
  HoldIfFree();
  if (exclusive && lender_.LentExclusive(n)) {
    // (1) The other select's walk lives in the kept object: this one walks an object of its own,
    // against which the kept object must not hold the file. The file's run ends first, by itself.
    if (lender_.Held(n) && !EndFiles(order_.EndingWith(n), n)) return nullptr;
    return lender_.LendApart(n);
  }
  return lender_.Lend(n, exclusive);
}

bool CRecBatch::Keeps(const AnsiString& file) const { return InCharge().lender_.Kept(file) != kNone; }

bool CRecBatch::Return(CKvRecord* table, bool exclusive) {
  CRecBatch& batch = InCharge();
  return batch.lender_.Return(table, exclusive) || batch.deletes_.Return(table, exclusive);
}

CKvRecRemote* CRecBatch::ForLooks(const AnsiString& file) { return InCharge().deletes_.ForLooks(file); }

bool CRecBatch::ServerTableExists(const AnsiString& file) { return InCharge().deletes_.Exists(file); }

CBatchKept* CRecBatch::Keepsake(const void* owner, const AnsiString& key) {
  return InCharge().lender_.Keepsake(owner, key);
}

CBatchKept* CRecBatch::AddKeepsake(const void* owner, const AnsiString& key, std::unique_ptr<CBatchKept> kept) {
  return InCharge().lender_.AddKeepsake(owner, key, std::move(kept));
}

void ReleaseTable(CKvRecord* table, bool exclusive) {
  if (!table) return;
  if (CRecBatch* batch = CRecBatch::Current(); batch && batch->Return(table, exclusive)) return;
  if (CRecFileList::ReturnServerTable(table, exclusive)) return;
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

bool CRecBatch::Writing(CKvRecord* table, uint8_t op) {
  if (lost_) return false;
  const size_t n = lender_.Find(table);
  if (n == kNone) {
    const AnsiString& file = table->FileName();
    // (2) A local delete the batch cannot hold back would reach its file now, before the row's
    // inserts stand. A server table's object writes at once: a command's deletes there wait
    // through WaitDelete, and only the list's delete of marked records, which inserts nothing,
    // comes here.
    if (op == kDelete && !IsRemoteName(file.c_str())) {
      Note(Place("f:" + std::string(file), file), 0, kMeant, kDelete);
      FailRow(CRunStanding::kFileNotHeld, file);
      return false;
    }
    NoteAtOnce(file, op);
    return true;
  }
  return WritingKept(n, op);
}

bool CRecBatch::WritingKept(size_t n, uint8_t op) {
  HoldIfFree();
  if (!lender_.Held(n)) {
    // (1) A change moves no record: while a select walks the file through an object of its own, it
    // is made at once. Anything else would reach the file outside the run.
    if (op == kChange && lender_.Apart(n)) {
      Note(KeptPlace(n), 0, kStands, op);
      return true;
    }
    NotHeld(n, op);
    return false;
  }
  if (op != kChange && !Ordered(n, op)) return false;
  // (1) A file whose run ended by itself first may not have been held again.
  if (!lender_.Held(n)) {
    NotHeld(n, op);
    return false;
  }
  Note(KeptPlace(n), uint32_t(n), kHeldFile, op);
  return true;
}

void CRecBatch::Means(const AnsiString& insertsInto, const AnsiString& deletesFrom) {
  if (outer_) return outer_->Means(insertsInto, deletesFrom);
  meansInsert_ = insertsInto;
  meansDelete_ = deletesFrom;
}

uint32_t CRecBatch::PlaceOf(const AnsiString& file) {
  if (IsRemoteName(file.c_str())) return ServerPlace(file);
  if (const size_t n = lender_.Kept(file); n != kNone) return KeptPlace(n);
  return Place("f:" + std::string(file), file);
}

void CRecBatch::NoteMeant() {
  const AnsiString into = std::move(meansInsert_), from = std::move(meansDelete_);
  meansInsert_.clear();
  meansDelete_.clear();
  // Only a row that has written something can leave its record in two tables, or in part.
  if (rows_.empty() || rows_.back().finished) return;
  // The row's own writes it did not come to (those made are no longer meant): its record is where
  // they would have moved it from.
  if (!into.empty()) Note(PlaceOf(into), 0, kMeant, kInsert);
  if (!from.empty()) Note(PlaceOf(from), 0, kMeant, kDelete);
}

void CRecBatch::NotHeld(size_t n, uint8_t op) {
  // The write the row meant is told with it: what the row wrote before stands, and its record stays
  // as it was there.
  Note(KeptPlace(n), 0, kMeant, op);
  FailRow(CRunStanding::kFileNotHeld, lender_.Name(n));
}

bool CRecBatch::Deleting(CKvRecord* table) { return outer_ ? outer_->Deleting(table) : Writing(table, kDelete); }

bool CRecBatch::Inserting(CKvRecord* table) { return outer_ ? outer_->Inserting(table) : Writing(table, kInsert); }

bool CRecBatch::Changing(CKvRecord* table) { return outer_ ? outer_->Changing(table) : Writing(table, kChange); }

bool CRecBatch::Changing(const AnsiString& file) {
  if (outer_) return outer_->Changing(file);
  if (lost_) return false;
  if (IsRemoteName(file.c_str())) {
    Note(ServerPlace(file), 0, kStands, kChange);
    return true;
  }
  // The change goes through the kept object, held as a lend holds it, or through an object of its
  // own while another select walks the kept one (1).
  const size_t n = lender_.Keep(file);
  return n == kNone || WritingKept(n, kChange);
}

void CRecBatch::NotMade() {
  if (outer_) return outer_->NotMade();
  if (lastNoted_ != SIZE_MAX && lastNoted_ + 1 == effects_.size()) {
    // The row's own delete found no record: none stays behind for it.
    if (effects_.back().op == kDelete && !meansDelete_.empty() && effects_.back().place == PlaceOf(meansDelete_))
      meansDelete_.clear();
    effects_.pop_back();
  }
  lastNoted_ = SIZE_MAX;
}

void CRecBatch::Unanswered(const AnsiString& file, bool insert) {
  if (outer_) return outer_->Unanswered(file, insert);
  if (lost_) return;
  // (5) Neither refused nor done: the row goes no further, and none of its deletes is made.
  Note(ServerPlace(file), 0, kUnknown, insert ? kInsert : kChange);
  FailRow(CRunStanding::kWriteUnknown, file);
}

bool CRecBatch::Ordered(size_t n, uint8_t op) {
  for (;;) {
    const CRunOrder::Verdict verdict = op == kDelete ? order_.Deleting(n) : order_.Inserting(n);
    if (verdict == CRunOrder::kGo) return true;
    if (verdict == CRunOrder::kTakeBack) {
      // (3) A delete of the row is in the run, and its record may be going where the pairs forbid.
      TakeBack(CRunStanding::kOrderNotKept, AnsiString());
      lost_ = true;
      return false;
    }
    // The file must end first, by itself: its pairs then bind the next run of it only.
    if (!EndFiles(order_.EndingWith(n))) return false;
  }
}

int CRecBatch::WaitDelete(const AnsiString& file, const AnsiString& id) {
  if (outer_) return outer_->WaitDelete(file, id);
  if (lost_) return -1;
  // Gone already, by this row or one before it, which counts the delete.
  if (deletes_.Waits(file, id)) return 1;
  bool absent = false;
  const size_t entry = deletes_.Add(file, id, absent);
  if (absent) {
    if (file == meansDelete_) meansDelete_.clear();
    return 0;
  }
  if (entry == CServerDeletes::kNone) {
    // (2) The record the delete is for could not be read: it stays where it is, told with its row.
    Note(ServerPlace(file), 0, kMeant, kDelete);
    FailRow(CRunStanding::kDeletesNotConfirmed, file);
    return -1;
  }
  if (!InHand()) Begin();
  Note(ServerPlace(file), uint32_t(entry), kWaiting, kDelete);
  return 1;
}

void CRecBatch::ReadFailed(const AnsiString& file) {
  if (outer_) return outer_->ReadFailed(file);
  if (lost_) return;
  // What the row goes on to write would rest on a read that did not come whole.
  FailRow(CRunStanding::kReadFailed, file);
}

void CRecBatch::NotTheRecordRead(const AnsiString& file, bool edited) {
  if (outer_) return outer_->NotTheRecordRead(file, edited);
  if (lost_) return;
  FailRow(edited ? CRunStanding::kRecordEdited : CRunStanding::kRecordNotConfirmed, file);
}

bool CRecBatch::Waits(const AnsiString& file, const AnsiString& id) const {
  return InCharge().deletes_.Waits(file, id);
}

bool CRecBatch::Enumerating(const AnsiString& file) {
  if (outer_) return outer_->Enumerating(file);
  if (lost_) return false;
  // The server would count records that are on their way out. (4) Those of the row in hand cannot
  // go before the row has ended: the row is taken back.
  if (!deletes_.WaitingOn(file, rowDeletes_).empty()) {
    FailRow(CRunStanding::kOrderNotKept, AnsiString());
    return false;
  }
  const std::vector<size_t> earlier = deletes_.WaitingOn(file, 0, rowDeletes_);
  return earlier.empty() || SendEarly(earlier);
}

bool CRecBatch::InsertRefused(CKvRecord& table, const TStrings& names, const TStrings& texts) {
  if (outer_) return outer_->InsertRefused(table, names, texts);
  const AnsiString& file = table.FileName();
  if (lost_ || !IsRemoteName(file.c_str()) || deletes_.WaitingOn(file).empty()) return false;
  // Asked beside a select that walks the table, should one.
  CKvRecRemote* remote = deletes_.ForLooks(file);
  const CKvrColInfoList* columns = table.Columns();
  if (!remote || !columns) return false;
  // (4) In the insert's way are only the waiting deletes whose records hold a unique value it
  // brings: the server is asked which records hold them.
  std::vector<size_t> earlier;
  bool own = false;
  for (int i = 0; i < names.Count() && i < texts.Count(); ++i) {
    const CKvrColInfo* column = columns->Find(names[i]);
    if (!column || !(column->Flags & kvrOptUnique)) continue;
    std::vector<AnsiString> ids;
    if (remote->FindIds(names[i], texts[i], ids) < 0) return false;
    for (const AnsiString& id : ids) {
      const size_t entry = deletes_.Waiting(file, id);
      if (entry == CServerDeletes::kNone) continue;
      if (entry < rowDeletes_) earlier.push_back(entry);
      else own = true;
    }
  }
  if (own) {
    // The row's own delete would have to go before the row has ended.
    FailRow(CRunStanding::kOrderNotKept, AnsiString());
    return false;
  }
  if (earlier.empty()) return false;
  std::sort(earlier.begin(), earlier.end());
  earlier.erase(std::unique(earlier.begin(), earlier.end()), earlier.end());
  return SendEarly(earlier);
}

bool CRecBatch::RunLost() const { return InCharge().lost_; }

bool CRecBatch::EndedInRow() const { return InCharge().endedInRow_; }

// ---- The ledger ---------------------------------------------------------------------------------

void CRecBatch::Note(uint32_t place, uint32_t ref, uint8_t fate, uint8_t op) {
  lastNoted_ = SIZE_MAX;
  if (rows_.empty() || rows_.back().finished) rows_.push_back(RowMark{effects_.size()});
  if (fate == kHeldFile && ends_.size() <= ref) ends_.resize(ref + 1, 0);
  const uint32_t gen = fate == kHeldFile ? ends_[ref] : 0;
  // A row writes a table over and over as one effect. A waiting delete is one of its own each
  // time (an id is queued once), and a row may queue many: it is not looked for.
  if (fate != kWaiting)
    for (size_t i = rows_.back().first; i < effects_.size(); ++i) {
      const Effect& e = effects_[i];
      if (e.place == place && e.ref == ref && e.gen == gen && e.fate == fate && e.op == op) return;
    }
  lastNoted_ = effects_.size();
  effects_.push_back(Effect{place, ref, gen, fate, op});
}

void CRecBatch::NoteAtOnce(const AnsiString& file, uint8_t op) {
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

bool CRecBatch::Held(const Effect& e) const {
  return e.fate == kHeldFile && e.ref < ends_.size() && e.gen == ends_[e.ref];
}

bool CRecBatch::Stands(const Effect& e) const {
  switch (e.fate) {
    case kHeldFile: return e.ref < ends_.size() && e.gen < ends_[e.ref];
    case kWaiting: return deletes_.StateOf(e.ref) == CServerDeletes::kGone;
    case kUnknown:
    case kMeant: return false;
    default: return true;
  }
}

bool CRecBatch::Unknown(const Effect& e) const {
  return e.fate == kUnknown || (e.fate == kWaiting && deletes_.StateOf(e.ref) == CServerDeletes::kUnknown);
}

bool CRecBatch::Made(const Effect& e) const {
  // A delete of a record the server did not hold changed nothing.
  return e.fate != kWaiting || deletes_.StateOf(e.ref) != CServerDeletes::kWasNotThere;
}

// ---- The rule, checked ----------------------------------------------------------------------------

bool CRecBatch::KeepsTheRule(const std::vector<size_t>& ending, bool rowGoesOn,
                             const std::vector<char>& sending) const {
  std::vector<size_t> at(lender_.Count(), kNone);
  for (size_t i = 0; i < ending.size(); ++i) at[ending[i]] = i;
  std::vector<size_t> inserted;  // the held files a row inserted into
  for (size_t r = 0; r < rows_.size(); ++r) {
    const size_t first = rows_[r].first, end = r + 1 < rows_.size() ? rows_[r + 1].first : effects_.size();
    // The row in hand may yet insert anywhere: its deletes pair with those inserts too.
    const bool goesOn = rowGoesOn && r + 1 == rows_.size() && !rows_[r].finished;
    bool unknown = false;
    inserted.clear();
    for (size_t i = first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (e.op != kInsert) continue;
      unknown = unknown || Unknown(e);
      if (Held(e)) inserted.push_back(e.ref);
    }
    for (size_t i = first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (e.op != kDelete) continue;
      const bool ends = Held(e) && at[e.ref] != kNone;
      const bool sent = e.fate == kWaiting && e.ref < sending.size() && sending[e.ref];
      if (!ends && !sent) continue;
      if (goesOn || unknown) return false;
      for (const size_t t : inserted) {
        if (ends && t == e.ref) continue;  // within one file's run
        if (at[t] == kNone || (ends && at[t] > at[e.ref])) return false;
      }
    }
  }
  return true;
}

// ---- Ends of runs -------------------------------------------------------------------------------

bool CRecBatch::EndFiles(const std::vector<size_t>& files, size_t leave) {
  // (3) Checked before any of them ends: among what it refuses is a file the row in hand deleted
  // from, which cannot end before the row has.
  if (!KeepsTheRule(files, true, {})) {
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    lost_ = true;
    return false;
  }
  for (const size_t n : files) {
    if (!lender_.Held(n)) continue;
    if (!lender_.End(n)) {
      TakeBack(CRunStanding::kFileNotWritten, lender_.Name(n));
      lost_ = true;
      return false;
    }
    if (ends_.size() <= n) ends_.resize(n + 1, 0);
    ++ends_[n];
    order_.Ended(n);
    if (n != leave) lender_.HoldAgain(n);
  }
  return true;
}

std::vector<size_t> CRecBatch::FilesBefore(const std::vector<size_t>& entries) const {
  std::vector<char> asked(deletes_.Count(), 0);
  for (const size_t e : entries) asked[e] = 1;
  std::vector<char> ending(lender_.Count(), 0);
  for (size_t r = 0; r < rows_.size(); ++r) {
    const size_t first = rows_[r].first, end = r + 1 < rows_.size() ? rows_[r + 1].first : effects_.size();
    bool wanted = false;
    for (size_t i = first; i < end && !wanted; ++i)
      wanted = effects_[i].fate == kWaiting && effects_[i].ref < asked.size() && asked[effects_[i].ref];
    if (!wanted) continue;
    for (size_t i = first; i < end; ++i)
      if (effects_[i].op == kInsert && Held(effects_[i]))
        for (const size_t n : order_.EndingWith(effects_[i].ref)) ending[n] = 1;
  }
  return order_.EndOrder(ending);
}

bool CRecBatch::SendEarly(const std::vector<size_t>& entries) {
  if (!EndFiles(FilesBefore(entries))) return false;
  std::vector<char> sending(deletes_.Count(), 0);
  for (const size_t e : entries) sending[e] = 1;
  // (4) Checked before any goes out.
  if (!KeepsTheRule({}, true, sending)) {
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    lost_ = true;
    return false;
  }
  CServerDeletes::State why = CServerDeletes::kKept;
  const AnsiString failed = deletes_.Send(entries, &why);
  if (!failed.empty()) {
    FailRow(WhyNotDeleted(why), failed, false);
    return false;
  }
  return true;
}

void CRecBatch::TakeBack(CRunStanding::Why why, const AnsiString& where) {
  if (lender_.Holding())
    for (size_t n = 0; n < lender_.Count(); ++n)
      if (lender_.Held(n)) lender_.Abandon(n);
  lender_.HoldNothing();
  order_.RunEnded();
  deletes_.Keep(0);
  Tell(why, where);
  Settle();
  rowDeletes_ = 0;
  runRows_ = 0;
}

bool CRecBatch::TakeBackIfFailing() {
  if (!lender_.Holding()) return false;
  const size_t failing = lender_.Failing();
  if (failing == kNone) return false;
  TakeBack(CRunStanding::kFileNotWritten, lender_.Name(failing));
  return true;
}

bool CRecBatch::EndAll(size_t sending, bool rowGoesOn, CRunStanding::Why& why, AnsiString& where, bool& takenBack) {
  takenBack = false;
  // A run whose writing behind failed cannot end well at that file: it is taken back whole, rather
  // than ended at the files before it.
  if (TakeBackIfFailing()) {
    takenBack = true;
    return false;
  }
  std::vector<char> sent(deletes_.Count(), 0);
  for (size_t e = 0; e < sending && e < sent.size(); ++e) sent[e] = deletes_.StateOf(e) == CServerDeletes::kWaits;
  std::vector<size_t> order;
  if (lender_.Holding()) order = order_.EndOrder(lender_.HeldFiles());
  // (3), (4) Checked before anything ends or goes out.
  if (!KeepsTheRule(order, rowGoesOn, sent)) {
    TakeBack(CRunStanding::kOrderNotKept, AnsiString());
    takenBack = true;
    return false;
  }
  bool written = true;
  for (const size_t n : order) {
    if (!written) {
      lender_.Abandon(n);
    } else if (lender_.End(n)) {
      if (ends_.size() <= n) ends_.resize(n + 1, 0);
      ++ends_[n];
    } else {
      written = false;
      why = CRunStanding::kFileNotWritten;
      where = lender_.Name(n);
    }
  }
  lender_.HoldNothing();
  order_.RunEnded();
  runRows_ = 0;
  // The deletes on servers go out once every local file has ended.
  if (written) {
    CServerDeletes::State state = CServerDeletes::kKept;
    const AnsiString failed = deletes_.SendFirst(sending, &state);
    if (!failed.empty()) {
      written = false;
      why = WhyNotDeleted(state);
      where = failed;
    }
  }
  // After a failure none is sent.
  if (!written) deletes_.Keep(0);
  return written;
}

CRecBatch::RunEnd CRecBatch::EndHeldRun() {
  CRunStanding::Why why = CRunStanding::kFileNotWritten;
  AnsiString where;
  bool takenBack = false;
  const bool written = EndAll(deletes_.Count(), false, why, where, takenBack);
  if (takenBack) return kLost;
  if (!written) Tell(why, where);
  Settle();
  rowDeletes_ = 0;
  return written ? kWritten : kLost;
}

void CRecBatch::FailRow(CRunStanding::Why why, const AnsiString& where, bool sendEarlier) {
  lost_ = true;
  // A delete of the row in a held file is undone only with that file's run.
  if (order_.RowDeletedAny()) {
    TakeBack(why, where);
    return;
  }
  // (4) None of the row's deletes is ever sent; the rows before it stand as the run ends.
  deletes_.Keep(sendEarlier ? rowDeletes_ : 0);
  CRunStanding::Why endWhy = why;
  AnsiString endWhere = where;
  bool takenBack = false;
  const bool written = EndAll(rowDeletes_, true, endWhy, endWhere, takenBack);
  if (takenBack) return;
  Tell(written ? why : endWhy, written ? where : endWhere);
  Settle();
  rowDeletes_ = 0;
  endedInRow_ = written;
}

// ---- What stands --------------------------------------------------------------------------------

void CRecBatch::Tell(CRunStanding::Why why, const AnsiString& where) {
  NoteMeant();
  standing_ = CRunStanding{};
  standing_.why = why;
  standing_.where = where;
  // What a server table could not show was for want of proof that it is the table the command met:
  // that is what the user is told.
  if (why == CRunStanding::kReadFailed || why == CRunStanding::kDeletesNotConfirmed ||
      why == CRunStanding::kRecordNotConfirmed) {
    standing_.cause = IsRemoteName(where.c_str()) ? deletes_.Refusal(where) : AnsiString();
    if (!standing_.cause.empty()) standing_.why = CRunStanding::kNotTheTable;
  }
  for (size_t r = 0; r < rows_.size(); ++r) {
    const size_t first = rows_[r].first, end = r + 1 < rows_.size() ? rows_[r + 1].first : effects_.size();
    bool made = false, stood = false, lost = false, doubt = false, inserted = false, deleted = false,
         lostDelete = false, stoodInsert = false, insertUnknown = false, deleteUnknown = false;
    for (size_t i = first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (!Made(e)) continue;
      made = true;
      const bool unknown = Unknown(e), stands = !unknown && Stands(e);
      if (unknown) doubt = true;
      else (stands ? stood : lost) = true;
      inserted = inserted || e.op == kInsert;
      deleted = deleted || e.op == kDelete;
      lostDelete = lostDelete || (!stands && e.op == kDelete);
      stoodInsert = stoodInsert || (stands && e.op == kInsert);
      insertUnknown = insertUnknown || (unknown && e.op == kInsert);
      deleteUnknown = deleteUnknown || (unknown && e.op == kDelete);
    }
    if (!made) continue;
    if (!lost && !doubt) {
      ++(inserted && deleted ? standing_.moved : standing_.written);
      continue;
    }
    if (rows_[r].finished && rows_[r].counted) ++standing_.lostCounted;
    if (doubt) {
      // A row whose insert is unknown made none of its deletes (4): its record stays, and may stand
      // where it went too. One whose delete is unknown had every insert stand.
      // Otherwise a write unknown is all there is to tell.
      const bool stays = insertUnknown && deleted, left = !stays && deleteUnknown && stoodInsert;
      ++(stays ? standing_.oldMaybeNew : left ? standing_.newMaybeOld : standing_.unsure);
      std::vector<AnsiString>& from = stays ? standing_.unansweredOld : standing_.unconfirmedOld;
      std::vector<AnsiString>& to = stays ? standing_.unansweredNew : standing_.unconfirmedNew;
      for (size_t i = first; i < end; ++i) {
        const Effect& e = effects_[i];
        if (!Made(e)) continue;
        const AnsiString& name = places_[e.place];
        if (!stays && !left) {
          if (Unknown(e)) AddName(standing_.unsureTables, name);
        } else if (e.op == kDelete) {
          AddName(from, name);
        } else if (e.op == kInsert && (Unknown(e) || Stands(e))) {
          AddName(to, name);
        }
      }
      continue;
    }
    if (!stood) {
      ++standing_.before;
      continue;
    }
    const bool both = lostDelete && stoodInsert;
    ++(both ? standing_.both : standing_.partly);
    for (size_t i = first; i < end; ++i) {
      const Effect& e = effects_[i];
      if (!Made(e)) continue;
      const bool stands = Stands(e);
      if (both && !stands && e.op == kDelete) AddName(standing_.oldTables, places_[e.place]);
      if (both && stands && e.op == kInsert) AddName(standing_.newTables, places_[e.place]);
      if (!both) AddName(stands ? standing_.partWritten : standing_.partBefore, places_[e.place]);
    }
  }
}

void CRecBatch::Settle() {
  lastNoted_ = SIZE_MAX;
  rows_.clear();
  effects_.clear();
  deletes_.Clear();
}

const CRunStanding& CRecBatch::Standing() const { return InCharge().standing_; }

// What stopped the run, as a sentence with a %s for the file or table it concerns (the one about
// order names none).
static const AnsiString& WhyText(CRunStanding::Why why) {
  switch (why) {
    case CRunStanding::kFileNotWritten: return SJ("テーブルのファイル %s に書き込めません。");
    case CRunStanding::kDeletesNotConfirmed: return SJ("テーブル %s のレコードを削除できたか確かめられません。");
    case CRunStanding::kOrderNotKept: return SJ("レコードを移動する順序を保てないため、書き込みを取り消しました。");
    case CRunStanding::kFileNotHeld: return SJ("テーブルのファイル %s を書き込みのために確保できません。");
    case CRunStanding::kWriteUnknown: return SJ("テーブル %s に書き込めたか確かめられません。");
    case CRunStanding::kReadFailed: return SJ("テーブル %s を読み出せません。");
    case CRunStanding::kRecordNotConfirmed: return SJ("テーブル %s のレコードが、読んだときのままか確かめられません。");
    case CRunStanding::kRecordEdited: return SJ("テーブル %s のレコードが、読んだ後にほかから変更されています。");
    case CRunStanding::kDeleteRefused: return SJ("テーブル %s のレコードの削除を、レコードサーバーが断りました。");
    case CRunStanding::kRefusedAndEdited:
      return SJ("テーブル %s のレコードの削除を、レコードサーバーが断りました。読んだ後にほかから変更されていたレコードもあります。");
    case CRunStanding::kNotTheTable: break;
  }
  static const AnsiString none;
  return none;
}

AnsiString CRecBatch::LostMessage() const {
  const CRunStanding& s = Standing();
  AnsiString text = s.why == CRunStanding::kNotTheTable ? s.cause : Format(WhyText(s.why).c_str(), s.where.c_str());
  if (s.moved) text += Format(SJ("%d 件のレコードは移動しました。").c_str(), s.moved);
  if (s.written) text += Format(SJ("%d 件のレコードは書き込みが済んでいます。").c_str(), s.written);
  if (s.both)
    text += Format(SJ("%d 件のレコードは元の %s に残り、%s にも書き込まれています。").c_str(), s.both,
                   JoinedNames(s.oldTables).c_str(), JoinedNames(s.newTables).c_str());
  if (s.partly)
    text += Format(SJ("%d 件のレコードは %s に書き込まれ、%s では元のままです。").c_str(), s.partly,
                   JoinedNames(s.partWritten).c_str(), JoinedNames(s.partBefore).c_str());
  if (s.newMaybeOld)
    text += Format(SJ("%d 件のレコードは %s に書き込まれ、元の %s にも残っているかもしれません。").c_str(), s.newMaybeOld,
                   JoinedNames(s.unconfirmedNew).c_str(), JoinedNames(s.unconfirmedOld).c_str());
  if (s.oldMaybeNew)
    text += Format(SJ("%d 件のレコードは元の %s に残り、%s にも書き込まれているかもしれません。").c_str(), s.oldMaybeNew,
                   JoinedNames(s.unansweredOld).c_str(), JoinedNames(s.unansweredNew).c_str());
  if (s.unsure)
    text += Format(SJ("%d 件のレコードは %s に書き込まれたかどうか確かめられません。").c_str(), s.unsure,
                   JoinedNames(s.unsureTables).c_str());
  if (s.before) text += Format(SJ("%d 件のレコードは元のままです。").c_str(), s.before);
  // A run whose rows wrote nothing (the row that stopped it came to no write) has no count to tell.
  if (!(s.before || s.moved || s.written || s.both || s.partly || s.newMaybeOld || s.oldMaybeNew || s.unsure))
    text += SJ("どのレコードも元のままです。");
  return text;
}

// ---- Rows ---------------------------------------------------------------------------------------

CRecBatch::RunEnd CRecBatch::Row(bool counted) {
  if (outer_) return outer_->Row(counted);
  const RunEnd end = EndRow(counted);
  rowDeletes_ = deletes_.Count();
  return end;
}

CRecBatch::RunEnd CRecBatch::EndRow(bool counted) {
  meansInsert_.clear();
  meansDelete_.clear();
  if (!rows_.empty() && !rows_.back().finished) {
    rows_.back().finished = true;
    rows_.back().counted = counted;
  }
  order_.RowEnded();
  endedInRow_ = false;
  if (lost_) {
    lost_ = false;
    // The row failed in its course: whatever it meant after that was not written.
    if (counted) ++standing_.lostCounted;
    Settle();
    HoldIfFree();
    return kLost;
  }
  if (!InHand()) {
    // Nothing held and nothing waiting: whatever the row wrote stands, and the run goes on.
    Settle();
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
  const RunEnd end = EndHeldRun();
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

void CRecBatch::Stopped() {
  if (outer_) return outer_->Stopped();
  if (lost_ || rows_.empty() || rows_.back().finished) return;
  // A row that deleted nothing stands as it is, with its run; but one whose insert was made and
  // whose own delete could not be (its table did not open) leaves its record in both tables.
  const auto deleted = [](const Effect& e) { return e.op == kDelete; };
  if (std::any_of(effects_.begin() + ptrdiff_t(rows_.back().first), effects_.end(), deleted))
    FailRow(CRunStanding::kOrderNotKept, AnsiString());
  else if (meansInsert_.empty() && !meansDelete_.empty())
    FailRow(CRunStanding::kFileNotHeld, meansDelete_);
}

CRecBatch::RunEnd CRecBatch::EndRun() {
  if (outer_) return kGoing;
  RunEnd end = EndHeldRun();
  if (lost_) end = kLost;
  lost_ = false;
  endedInRow_ = false;
  order_.RowEnded();
  rowDeletes_ = 0;
  meansInsert_.clear();
  meansDelete_.clear();
  return end;
}

void RecBatchLimits(int rows, int ms) {
  g_rows = rows > 0 ? rows : CRecBatch::kBatchRows;
  g_ms = ms > 0 ? ms : CRecBatch::kBatchMs;
}
