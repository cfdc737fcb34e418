#include "query/RecInserter.h"

#include <algorithm>

#include "foundation/CapInfo.h"
#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "store/KvRecRemote.h"
#include "store/KvRecord.h"
#include "store/Kvobj.h"

struct CRecInserter::Part {
  AnsiString name;
  CKvRecord* table = nullptr;  // owned, open
  std::unique_ptr<TStrings> columns;
  TStringList names, texts;  // one record's part, refilled per insert
  int filled = 0;             // entries of names and texts the insert being built has set
  bool took = false;          // the table took its part of a record in the run held
};

CRecInserter::CRecInserter(CTableSource& files, const TStrings& columns, const TStrings& tables) {
  allOpened_ = tables.Count() > 0;
  for (int i = 0; i < tables.Count(); ++i) {
    CKvRecord* table = files.UseTable(tables[i], false);
    if (!table) {
      allOpened_ = false;
      continue;
    }
    auto part = std::make_unique<Part>();
    part->name = tables[i];
    part->table = table;
    part->columns.reset(table->ListCol(nullptr));
    parts_.push_back(std::move(part));
  }
  target_.assign(size_t(columns.Count()), -1);
  names_.resize(size_t(columns.Count()));
  for (int i = 0; i < columns.Count(); ++i) {
    const AnsiString tablePart = GetTablePart(columns[i]), columnPart = GetFieldPart(columns[i]);
    for (size_t p = 0; p < parts_.size(); ++p) {
      if (!tablePart.empty() && parts_[p]->name != tablePart) continue;
      if (parts_[p]->columns->IndexOf(columnPart) < 0) continue;
      target_[size_t(i)] = int(p);
      names_[size_t(i)] = columnPart;
      break;
    }
  }
}

CRecInserter::~CRecInserter() {
  EndRun();
  for (auto& part : parts_) ReleaseTable(part->table, false);
}

bool CRecInserter::Insert(std::span<const AnsiString* const> values) {
  // The parts' lists are filled again where they are: the names mostly stay as the last insert
  // left them, and the texts reuse their memory.
  for (auto& part : parts_) part->filled = 0;
  const size_t n = std::min(values.size(), target_.size());
  for (size_t i = 0; i < n; ++i) {
    if (target_[i] < 0 || !values[i]) continue;
    Part& part = *parts_[size_t(target_[i])];
    const int at = part.filled++;
    if (at < part.names.Count() && part.names[at] == names_[i]) {
      part.texts.SetString(at, *values[i]);
      continue;
    }
    while (part.names.Count() > at) part.names.Delete(part.names.Count() - 1);
    while (part.texts.Count() > at) part.texts.Delete(part.texts.Count() - 1);
    part.names.Add(names_[i]);
    part.texts.Add(*values[i]);
  }
  for (auto& part : parts_) {
    while (part->names.Count() > part->filled) part->names.Delete(part->names.Count() - 1);
    while (part->texts.Count() > part->filled) part->texts.Delete(part->texts.Count() - 1);
  }
  CRecBatch* batch = CRecBatch::Current();
  for (auto& part : parts_) {
    if (batch && !batch->Inserting(part->table)) return false;
    if (!part->table->Insert(part->names, part->texts) && !(batch && Offered(*batch, *part))) return false;
    part->took = true;
  }
  if (!allOpened_) return false;
  if (!held_.empty()) ++runInserts_;
  return true;
}

bool CRecInserter::Offered(CRecBatch& batch, Part& part) {
  auto* remote = dynamic_cast<CKvRecRemote*>(part.table);
  if (!remote) {
    batch.NotMade();
    return false;
  }
  for (;;) {
    CKvRecRemote::Answer answer = remote->LastAnswer();
    if (answer == CKvRecRemote::kNoAnswer) {
      // (5) The server may make the insert at any time after: a slow one, or one whose conversation
      // something between ended on the client's side only (a close or a reset proves nothing). Only
      // its answer, awaited once more on that conversation, settles it; no look can show it will not
      // land, and offering it again could make a second copy. Without one the row goes no further.
      const CKvRecRemote::Late late = remote->AwaitLate();
      if (late == CKvRecRemote::kLateDone) return true;
      if (late == CKvRecRemote::kMayLand) {
        batch.NotMade();
        batch.Unanswered(part.table->FileName(), true);
        return false;
      }
      answer = CKvRecRemote::kRefused;
    }
    batch.NotMade();
    // Never sent whole (the server cannot have it), or refused: not made. A refused insert may be
    // held up by a unique value a record on its way out still holds: once the deletes of those
    // records are made, the record is offered again.
    if (answer != CKvRecRemote::kRefused || !batch.InsertRefused(*part.table, part.names, part.texts)) return false;
    if (!batch.Inserting(part.table)) return false;
    if (part.table->Insert(part.names, part.texts)) return true;
  }
}

bool CRecInserter::Insert(const TStrings& values) {
  given_.resize(size_t(values.Count()));
  for (int i = 0; i < values.Count(); ++i) given_[size_t(i)] = &values[i];
  return Insert(std::span<const AnsiString* const>(given_));
}

size_t CRecInserter::LongestText() const {
  constexpr size_t kBodyHead = 8, kColumnBytes = 7;
  size_t longest = 0;
  for (const auto& part : parts_) {
    const int body = part->table->LongestBody();
    const CKvrColInfoList* columns = part->table->Columns();
    if (body <= 0 || !columns) continue;
    const size_t spent = kBodyHead + kColumnBytes * size_t(columns->Count());
    const size_t room = size_t(body) > spent ? size_t(body) - spent : 1;
    if (longest == 0 || room < longest) longest = room;
  }
  return longest;
}

char CRecInserter::ColumnType(size_t i) const {
  if (i >= target_.size() || target_[i] < 0) return 0;
  const CKvrColInfoList* columns = parts_[size_t(target_[i])]->table->Columns();
  const CKvrColInfo* column = columns ? columns->Find(names_[i]) : nullptr;
  return column ? column->Type : 0;
}

void CRecInserter::Hold() {
  if (!held_.empty()) return;
  for (auto& part : parts_)
    if (CKorva* file = part->table->File(); file && file->Hold()) held_.push_back(part.get());
  for (auto& part : parts_) part->took = false;
  heldSince_ = GetTickCount();
  runInserts_ = 0;
}

int CRecInserter::EndRun() {
  bool written = true;
  for (auto it = held_.rbegin(); it != held_.rend(); ++it)
    if ((*it)->took ? !(*it)->table->File()->Release() : !(*it)->table->AbandonRun()) written = false;
  held_.clear();
  const int lost = written ? 0 : runInserts_;
  runInserts_ = 0;
  if (lost > 0) ReportError("%s", SJ("レコードの書き込みができません。").c_str());
  return lost;
}

int CRecInserter::Breathe() {
  if (held_.empty()) return 0;
  const uint32_t now = GetTickCount(), lasted = now - heldSince_;
  if (lasted < uint32_t(kBreatheMs)) return 0;
  if (lasted < uint32_t(kLongestRunMs)) {
    if (now - lookedForWaiters_ < uint32_t(kWaiterCheckMs)) return 0;
    lookedForWaiters_ = now;
    const auto waited = [](const Part* part) { return part->table->File()->Waited(); };
    if (std::none_of(held_.begin(), held_.end(), waited)) return 0;
  }
  const int lost = EndRun();
  Hold();
  return lost;
}
