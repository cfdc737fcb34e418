// Conditions and record reads of the record tables: the condition group, the sub-conditions, the
// blocking and the bounded reads, and the look at one column of the group's first record.
//
// A group with conditions on other columns than "__REC__ID__" is answered by its evaluator
// (store/KvrCondMod.h), which also tests the record-id conditions on every record. A group whose
// conditions are all on "__REC__ID__" is walked by the table's own cursor through the bodies in
// id order. A condition on a column the table lacks is dropped; the table notes the first such
// column so that a deletion by condition can refuse to act on a wider set than asked for.
#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/LogForm.h"
#include "store/CondOp.h"
#include "store/KvRecord.h"
#include "store/KvrCondControl.h"
#include "store/KvrCondMod.h"

namespace {

constexpr int kCandidatesNB = 100;  // records one non-blocking read looks at

// Reads the blocks of the bodies the group will hand out next together, when it has just read
// their ids ahead: one system call for them all instead of one per body (store/Kvobj.h).
void PrefetchBodies(CKorva& file, CCondMod& group, uint32_t id) {
  const std::vector<uint32_t>* ahead = group.ReadAhead();
  if (!ahead) return;
  std::vector<unsigned char> keys(4 * (ahead->size() + 1));
  auto put = [&keys](size_t i, uint32_t v) {
    for (int b = 0; b < 4; ++b) keys[4 * i + size_t(b)] = static_cast<unsigned char>(v >> (24 - 8 * b));
  };
  put(0, id);
  for (size_t i = 0; i < ahead->size(); ++i) put(i + 1, (*ahead)[i]);
  if (file.SelectKey(kvrKeyBody)) file.Prefetch(keys.data(), int(keys.size() / 4), 4);
}

}  // namespace

void CKvRecord::DeleteQueryState() {
  delete CondMod_;
  CondMod_ = nullptr;
  delete Cursor_;
  Cursor_ = nullptr;
  FirstCondCol_.clear();
  delete FirstCondOps_;
  FirstCondOps_ = nullptr;
  delete FirstCondTexts_;
  FirstCondTexts_ = nullptr;
  delete SubAnd_;
  SubAnd_ = nullptr;
  delete SubOr_;
  SubOr_ = nullptr;
  DroppedCondCol_.clear();
  BodyDamageShown_ = false;
  ForgetPassed();
  ShortfallSeen_ = 0;
}

void CKvRecord::ClearCond() { DeleteQueryState(); }

void CKvRecord::AddCond(const AnsiString& column, int op, const AnsiString& text) {
  if (CondMod_ && CondMod_->IsEnded()) {
    delete CondMod_;
    CondMod_ = nullptr;
  }
  if (!CondMod_) {
    ForgetPassed();  // a new query
    ShortfallSeen_ = 0;
    CondMod_ = new CCondMod(Version_, this);
    delete Cursor_;
    Cursor_ = nullptr;
    FirstCondCol_.clear();
    delete FirstCondOps_;
    FirstCondOps_ = new TList;
    delete FirstCondTexts_;
    FirstCondTexts_ = new TStringList;
    DroppedCondCol_.clear();
  }
  const int colNo = Cols_ ? Cols_->IndexOf(column) : -1;
  if (colNo < 0) {
    if (DroppedCondCol_.empty()) DroppedCondCol_ = column.empty() ? AnsiString("\"\"") : column;
    return;
  }
  // The table's own cursor walks the first column that exists; it is used only when every
  // condition is on the record id, and then that column is the record id.
  if (FirstCondCol_.empty()) FirstCondCol_ = column;
  CondMod_->AddCond(colNo, Cols_->GetAt(colNo), op, text);
  if (column == FirstCondCol_) {
    FirstCondOps_->Add(CondOpItem(op));
    FirstCondTexts_->Add(text);
  }
}

void CKvRecord::AddEnumCol(const AnsiString& column) { AddCond(column, COND_ALL, AnsiString()); }

void CKvRecord::AddCondEnd() {
  if (!CondMod_ || CondMod_->IsEnded()) return;
  if (CondMod_->End()) {
    if (EnumCol_ >= 0) CondMod_->SetEnumColumn(EnumName_);
    return;
  }
  delete CondMod_;
  CondMod_ = nullptr;
  const int colNo = Cols_ ? Cols_->IndexOf(FirstCondCol_) : -1;
  Cursor_ = new CKvrCondControl;
  Cursor_->Setup(colNo < 0 ? 0 : colNo, colNo < 0 ? nullptr : Cols_->GetAt(colNo), FirstCondOps_, FirstCondTexts_,
                 Version_);
}

bool CKvRecord::AddSubCond(const AnsiString& column, int op, const AnsiString& text) {
  const int colNo = Cols_ ? Cols_->IndexOf(column) : -1;
  if (colNo < 0) return false;
  if (!SubAnd_) SubAnd_ = new CSubCondList;
  SubAnd_->Add(new CSubCond(colNo, op, Cols_->GetAt(colNo)->Type, text));
  return true;
}

bool CKvRecord::AddSubCondEnd() {
  if (!SubAnd_ || SubAnd_->Count() == 0) return false;
  if (!SubOr_) SubOr_ = new CSubCondListList;
  SubOr_->Add(SubAnd_);
  SubAnd_ = new CSubCondList;
  return true;
}

void CKvRecord::QueryCall() {
  if (QueryDropsKnown_) return;
  QueryDrops_ = Korva_->Drops();
  QueryDropsKnown_ = true;
}

int CKvRecord::ReadCandidate(uint32_t id, CKvrValueList& values) {
  const uint32_t damage = Korva_->DamageMet(), failures = Korva_->Failures();
  bool head = false;
  NoteShortfall();
  if (ReadRecordBody(id, *RecBuf_, &head) && DecodeRecord(values, *RecBuf_, *Cols_) >= 0) {
    if (!CondMod_ || CondMod_->Agrees(values)) return 1;
    // An index entry that names a record holding another value: it, or the record's own entry,
    // is damaged.
    IndexDamaged(1);
    return 0;
  }
  PassOver(damage, failures, !head);
  return 0;
}

bool CKvRecord::Unchanged() const { return QueryDropsKnown_ && Korva_->Drops() == QueryDrops_; }

void CKvRecord::IndexDamaged(uint64_t records) {
  // Entries read ahead of their records may only be older than them where another handle wrote
  // the file since the query began.
  if (records == 0 || !Unchanged()) return;
  Passed_ += int(std::min<uint64_t>(records, uint64_t(INT32_MAX) - uint64_t(Passed_)));
  QueryDamaged_ = true;
  SetDamaged(true);
}

void CKvRecord::NoteShortfall() {
  if (!CondMod_) return;
  const uint64_t shortfall = CondMod_->Shortfall();
  // What the index's own counts say it fell short by is a count read from damaged bytes too:
  // the damage is told, without a count.
  if (shortfall != ShortfallSeen_ && Unchanged()) {
    QueryDamaged_ = true;
    PassedUnknown_ = true;
    SetDamaged(true);
  }
  ShortfallSeen_ = shortfall;
}

void CKvRecord::NoteStringValueDamage() {
  if (!Reading_) return;
  QueryDamaged_ = true;
  PassedUnknown_ = true;
  SetDamaged(true);
}

bool CKvRecord::BeyondLastId(uint32_t id) {
  if (id <= QueryLastId_) return false;
  CKvrTableInfo info;
  if (!info.Read(*Korva_)) return false;
  QueryLastId_ = info.LastRecId;
  return id > QueryLastId_;
}

int CKvRecord::NextCursorRecord(CKvrValueList& values) {
  StepBeyond_ = false;
  const CKvrColInfo* col = Cursor_->Column();
  if (!col || !Cursor_->NextKeyInRanges(*Korva_, *RecBuf_)) return -1;
  if (col->KeyNumber != kvrKeyBody) return ReadCandidate(Cursor_->RecordId(), values) > 0 && Cursor_->IsFirstRange(values) ? 1 : 0;
  // A body the walk stepped to names its record by its key. The steps pass over keys out of
  // order among their neighbours; a key above every id the table handed out is a damaged
  // record's too, which would show as another.
  const uint32_t damage = Korva_->DamageMet(), failures = Korva_->Failures();
  StepBeyond_ = BeyondLastId(Cursor_->RecordId());
  if (!StepBeyond_) {
    if (!ReadBodyChunks(*RecBuf_)) {
      WriteLog("%s", SJ("レコードの本体がひけません。").c_str());
    } else if (DecodeRecord(values, *RecBuf_, *Cols_) >= 0) {
      return Cursor_->IsFirstRange(values) ? 1 : 0;
    }
  }
  PassOver(damage, failures, false);
  return 0;
}

bool CKvRecord::GetRecNoSub(CKvrValueList& values) {
  const bool found = [&] {
    if (!Korva_ || !Cols_) return false;
    if (CondMod_ && !CondMod_->IsEnded()) AddCondEnd();
    if (!CondMod_ && !Cursor_) return false;
    CKvrLock lock(Korva_);
    const Reading reading(*this);
    QueryCall();
    if (CondMod_) {
      uint32_t id;
      while (CondMod_->Next(*Korva_, id)) {
        ++Candidates_;
        PrefetchBodies(*Korva_, *CondMod_, id);
        if (ReadCandidate(id, values) > 0 && CondMod_->TestAll(values)) return true;
      }
      NoteShortfall();
      return false;
    }
    for (;;) {
      const int r = NextCursorRecord(values);
      if (r < 0) return false;
      ++Candidates_;
      if (r > 0 && Cursor_->Test(values)) return true;
    }
  }();
  // The walk's end, after the file is let go.
  if (!found) TellPassed();
  return found;
}

int CKvRecord::GetRecNBNoSub(CKvrValueList& values) {
  const int r = [&] {
    if (!Korva_ || !Cols_) return -1;
    if (CondMod_ && !CondMod_->IsEnded()) AddCondEnd();
    if (!CondMod_ && !Cursor_) return -1;
    CKvrLock lock(Korva_);
    const Reading reading(*this);
    QueryCall();
    for (int n = 0; n < kCandidatesNB; ++n) {
      if (CondMod_) {
        uint32_t id;
        const int next = CondMod_->NextNB(*Korva_, id);
        if (next != 1) {
          NoteShortfall();
          return next;
        }
        ++Candidates_;
        PrefetchBodies(*Korva_, *CondMod_, id);
        if (ReadCandidate(id, values) > 0 && CondMod_->TestAll(values)) return 1;
      } else {
        const int next = NextCursorRecord(values);
        if (next < 0) return -1;
        ++Candidates_;
        if (next > 0 && Cursor_->Test(values)) return 1;
        // The step from a damaged record's key is taken now, while the walk's place in its block
        // is known: the key leads elsewhere.
        if (StepBeyond_) --n;
      }
    }
    return 0;
  }();
  if (r < 0) TellPassed();
  return r;
}

bool CKvRecord::GetRec(CKvrValueList& values) {
  if (!SubOr_ || SubOr_->Count() == 0) return GetRecNoSub(values);
  while (GetRecNoSub(values))
    if (SubOr_->TestAny(values)) return true;
  return false;
}

int CKvRecord::GetRecNB(CKvrValueList& values) {
  const int r = GetRecNBNoSub(values);
  if (r != 1 || !SubOr_ || SubOr_->Count() == 0) return r;
  return SubOr_->TestAny(values) ? 1 : 0;
}

bool CKvRecord::GetColValue(const AnsiString& column, AnsiString& text) {
  const int colNo = Cols_ ? Cols_->IndexOf(column) : -1;
  if (colNo < 0 || !CondMod_ || !Korva_) return false;
  if (!CondMod_->IsEnded()) AddCondEnd();
  if (!CondMod_) return false;
  const bool found = [&] {
    CKvrLock lock(Korva_);
    const Reading reading(*this);
    QueryCall();
    CKvrValueList values;
    uint32_t id;
    while (CondMod_->NextUnplanned(*Korva_, id)) {
      if (ReadCandidate(id, values) == 0 || !CondMod_->TestAll(values)) continue;
      text = values.GetAt(colNo)->GetText();
      return true;
    }
    return false;
  }();
  if (!found) TellPassed();
  return found;
}
