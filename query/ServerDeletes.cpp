#include "query/ServerDeletes.h"

#include <algorithm>

#include "store/KvRecRemote.h"

CServerDeletes::CServerDeletes() = default;

CServerDeletes::~CServerDeletes() {
  for (auto& table : tables_)
    if (table->object) table->object->Close();
}

const std::string& CServerDeletes::Key(const AnsiString& file) const {
  auto known = keys_.find(file);
  if (known == keys_.end()) known = keys_.emplace(file, CKvRecRemote::TableKey(file)).first;
  return known->second;
}

CServerDeletes::Queue* CServerDeletes::TableOf(const AnsiString& file) const {
  const std::string& key = Key(file);
  for (const auto& table : tables_)
    if (Key(table->file) == key) return table.get();
  return nullptr;
}

size_t CServerDeletes::Add(const AnsiString& file, const AnsiString& id) {
  Queue* table = TableOf(file);
  if (!table) {
    // The conversation whose table every later one must find again, as the command met it.
    auto object = std::make_unique<CKvRecRemote>();
    object->SetFileName(file);
    if (object->Open() < 0 || !Met(file, *object)) return kNone;
    tables_.push_back(std::make_unique<Queue>());
    table = tables_.back().get();
    table->file = file;
    table->object = std::move(object);
  }
  const AnsiString key = CKvRecRemote::IdKey(id);
  if (const auto had = table->ids.find(key); had != table->ids.end()) return had->second;
  const size_t entry = entries_.size();
  entries_.push_back(key);
  states_.push_back(kWaits);
  table->entries.push_back(entry);
  table->ids.emplace(key, entry);
  return entry;
}

bool CServerDeletes::Met(const AnsiString& file, CKvRecRemote& object) {
  const auto [met, first] = met_.emplace(Key(file), object.TableTold());
  return first || object.IsTable(met->second);
}

size_t CServerDeletes::Waiting(const AnsiString& file, const AnsiString& id) const {
  const Queue* table = entries_.empty() ? nullptr : TableOf(file);
  if (!table) return kNone;
  const auto at = table->ids.find(CKvRecRemote::IdKey(id));
  return at == table->ids.end() ? kNone : at->second;
}

std::vector<size_t> CServerDeletes::WaitingOn(const AnsiString& file, size_t from, size_t to) const {
  std::vector<size_t> waiting;
  const Queue* table = entries_.size() > from ? TableOf(file) : nullptr;
  if (!table) return waiting;
  for (auto e = std::lower_bound(table->entries.begin(), table->entries.end(), from);
       e != table->entries.end() && *e < to; ++e)
    if (states_[*e] == kWaits) waiting.push_back(*e);
  return waiting;
}

AnsiString CServerDeletes::Send(const std::vector<size_t>& entries) {
  std::vector<char> asked(entries_.size(), 0);
  for (const size_t e : entries)
    if (e < asked.size() && states_[e] == kWaits) asked[e] = 1;
  AnsiString failed;
  for (const auto& table : tables_) {
    CKvRecRemote& remote = *table->object;
    // Whether the server can still be believed of this table: after a delete it neither confirmed
    // nor showed undone, the table's later ones are not sent.
    bool believed = true;
    bool all = true;
    for (const size_t e : table->entries) {
      if (!asked[e]) continue;
      table->ids.erase(entries_[e]);
      if (!believed) {
        states_[e] = kKept;
        all = false;
        continue;
      }
      if (remote.DelRecById(entries_[e])) {
        states_[e] = kGone;
        continue;
      }
      // Refused (the conversation goes on), unsent, or no answer: the record is asked after, in a
      // conversation with the table open.
      const CKvRecRemote::Answer answer = remote.LastAnswer();
      const int found = answer == CKvRecRemote::kNotSent ? -1 : remote.FindById(entries_[e]);
      if (found == 0) {
        states_[e] = answer == CKvRecRemote::kRefused ? kWasNotThere : kGone;
        continue;
      }
      all = false;
      if (found == 1 || answer != CKvRecRemote::kNoAnswer) {
        states_[e] = kKept;
      } else {
        states_[e] = kUnknown;
        believed = false;
      }
      if (found < 0) believed = false;
    }
    if (!all && failed.empty()) failed = table->file;
  }
  return failed;
}

AnsiString CServerDeletes::SendFirst(size_t count) {
  std::vector<size_t> entries;
  for (size_t e = 0; e < count && e < states_.size(); ++e)
    if (states_[e] == kWaits) entries.push_back(e);
  return entries.empty() ? AnsiString() : Send(entries);
}

void CServerDeletes::Keep(size_t from) {
  for (const auto& table : tables_)
    for (auto e = std::lower_bound(table->entries.begin(), table->entries.end(), from); e != table->entries.end(); ++e)
      if (states_[*e] == kWaits) {
        states_[*e] = kKept;
        table->ids.erase(entries_[*e]);
      }
}

void CServerDeletes::Clear() {
  for (const auto& table : tables_) {
    table->entries.clear();
    table->ids.clear();
  }
  entries_.clear();
  states_.clear();
}
