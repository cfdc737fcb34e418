#include "query/RecInserter.h"

#include <algorithm>
#include <cstdlib>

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
  Before before;              // of a server table within a bulk command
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
    // Within a command, the records a server table held before the insert are told from what may
    // be its own, should its answer never come, by the highest record id then, learnt once a run
    // (or every kBatchMs): records above it may be the insert's, or another client's.
    auto* remote = batch ? dynamic_cast<CKvRecRemote*>(part->table) : nullptr;
    if (remote) part->before.Learn(*batch, *remote);
    if (!part->table->Insert(part->names, part->texts) && !(batch && Offered(*batch, *part))) return false;
    part->took = true;
  }
  if (!allOpened_) return false;
  if (!held_.empty()) ++runInserts_;
  return true;
}

void CRecInserter::Before::Learn(const CRecBatch& batch, CKvRecRemote& table) {
  const uint32_t now = GetTickCount();
  if (learnt && run == batch.RunNumber() && now - at < uint32_t(CRecBatch::kBatchMs)) return;
  learnt = true;
  run = batch.RunNumber();
  at = now;
  AnsiString text;
  // A table without records, or a file of the older layout, tells none.
  highest = table.GetHighest(kvrRecIdName, text) ? std::strtoull(text.c_str(), nullptr, 10) : 0;
  known = highest > 0 || table.LastAnswer() == CKvRecRemote::kAnswered;
}

bool CRecInserter::Before::There(const AnsiString& id) const {
  return known && std::strtoull(id.c_str(), nullptr, 10) <= highest;
}

bool CRecInserter::Offered(CRecBatch& batch, Part& part) {
  auto* remote = dynamic_cast<CKvRecRemote*>(part.table);
  if (!remote) {
    batch.NotMade();
    return false;
  }
  const AnsiString& file = part.table->FileName();
  for (int looks = 0;;) {
    CKvRecRemote::Answer answer = remote->LastAnswer();
    if (answer == CKvRecRemote::kNoAnswer) {
      // A server slower than the client's limit may make the insert at any time after: until it
      // answers late or ends the conversation the insert came in, no look can show it will not
      // land, and offering it again could make a second copy. Then the row goes no further.
      const CKvRecRemote::Late late = remote->AwaitLate();
      if (late == CKvRecRemote::kLateDone) return true;
      if (late == CKvRecRemote::kLateRefused) answer = CKvRecRemote::kRefused;
      if (late == CKvRecRemote::kMayLand) {
        batch.NotMade();
        batch.Unanswered(file, true);
        return false;
      }
    }
    batch.NotMade();
    if (answer == CKvRecRemote::kRefused) {
      // The table may hold the insert's unique value in a record whose delete waits for its row:
      // once those deletes are made, the record is offered again.
      if (!batch.InsertRefused(*part.table, part.names, part.texts)) return false;
    } else if (answer == CKvRecRemote::kNoAnswer) {
      // (5) The server ended the conversation without answering: it will not make the insert now,
      // but may have made it. Nothing the server tells proves that a record of its values is this
      // insert's and no other client's (an insert answers no id), so one found where the table
      // held none before counts as unknown, never as made: the row goes no further. Only a look
      // that finds none, every step of it answered, shows the insert was not made: then it is
      // offered again.
      CKvRecRemote* looker = batch.ForLooks(file);
      std::vector<AnsiString> ids;
      const int found = looker ? looker->FindRecords(part.names, part.texts, ids) : -1;
      bool maybe = found < 0;
      for (const AnsiString& id : ids)
        if (!batch.Waits(file, id) && !part.before.There(id)) maybe = true;
      if (maybe) {
        batch.Unanswered(file, true);
        return false;
      }
      // Twice not made: the server takes it not, and the row fails as with a refusal.
      if (++looks > 2) return false;
    } else {
      return false;
    }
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
