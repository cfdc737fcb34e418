#include "query/ServerDeletes.h"

#include <algorithm>
#include <memory>

#include "platform/SysUtils.h"
#include "store/KvRecRemote.h"

namespace {

// A record id as a row or a condition writes it, the same text however it was written ("007" is
// record 7); any other text as it is.
AnsiString IdKey(const AnsiString& id) {
  if (id.empty() || id.size() > 10 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return id;
  const unsigned long long n = std::stoull(id);
  return n <= 0xFFFFFFFFull ? UIntToStr(unsigned(n)) : id;
}

}  // namespace

const std::string& CServerDeletes::Key(const AnsiString& file) const {
  auto known = keys_.find(file);
  if (known == keys_.end()) known = keys_.emplace(file, CKvRecRemote::TableKey(file)).first;
  return known->second;
}

CServerDeletes::Table* CServerDeletes::TableOf(const AnsiString& file) const {
  const std::string& key = Key(file);
  for (const Table& table : tables_)
    if (Key(table.file) == key) return const_cast<Table*>(&table);
  return nullptr;
}

size_t CServerDeletes::Add(const AnsiString& file, const AnsiString& id) {
  Table* table = TableOf(file);
  if (!table) {
    tables_.push_back(Table{file, {}, {}});
    table = &tables_.back();
  }
  const AnsiString key = IdKey(id);
  if (const auto had = table->ids.find(key); had != table->ids.end()) return had->second;
  const size_t entry = entries_.size();
  entries_.push_back(key);
  table->entries.push_back(entry);
  table->ids.emplace(key, entry);
  return entry;
}

bool CServerDeletes::Waits(const AnsiString& file, const AnsiString& id) const {
  const Table* table = tables_.empty() ? nullptr : TableOf(file);
  return table && table->ids.count(IdKey(id)) > 0;
}

bool CServerDeletes::WaitingOn(const AnsiString& file, size_t from) const {
  const Table* table = entries_.size() > from ? TableOf(file) : nullptr;
  return table && table->entries.back() >= from;
}

CServerDeletes::Sent CServerDeletes::Send(size_t count) {
  Sent sent;
  sent.gone.assign(entries_.size(), 0);
  for (const Table& table : tables_) {
    if (table.entries.empty() || table.entries.front() >= count) continue;
    std::unique_ptr<CKvRecord> object(CreateKvRecord(table.file));
    auto* remote = dynamic_cast<CKvRecRemote*>(object.get());
    bool known = remote && remote->Open() >= 0;
    for (size_t i = 0; known && i < table.entries.size() && table.entries[i] < count; ++i) {
      const size_t entry = table.entries[i];
      if (remote->DelRecById(entries_[entry])) {
        sent.gone[entry] = kGone;
        continue;
      }
      // Refused (the conversation goes on), or no answer: the record is asked after, in a
      // conversation with the table open.
      const bool refused = remote->Connected();
      const int found = remote->FindById(entries_[entry]);
      if (found == 0) sent.gone[entry] = refused ? kWasNotThere : kGone;
      known = found >= 0;
    }
    if (object) object->Close();
    if (sent.failed.empty())
      for (const size_t entry : table.entries)
        if (entry < count && !sent.gone[entry]) {
          sent.failed = table.file;
          break;
        }
  }
  return sent;
}

void CServerDeletes::Drop(size_t count) {
  if (count >= entries_.size()) {
    Clear();
    return;
  }
  entries_.erase(entries_.begin(), entries_.begin() + ptrdiff_t(count));
  std::vector<Table> kept;
  for (Table& table : tables_) {
    Table left{table.file, {}, {}};
    for (const size_t entry : table.entries)
      if (entry >= count) {
        left.entries.push_back(entry - count);
        left.ids.emplace(entries_[entry - count], entry - count);
      }
    if (!left.entries.empty()) kept.push_back(std::move(left));
  }
  tables_ = std::move(kept);
}

void CServerDeletes::Clear() {
  tables_.clear();
  entries_.clear();
}
