#include "query/ServerDeletes.h"

#include <algorithm>

#include "foundation/LogForm.h"
#include "store/KvRecRemote.h"

struct CServerDeletes::Table {
  AnsiString file;                                   // as first met
  CKvRecRemote* object = nullptr;                    // owned, open, unless a user holds it at the end
  int users = 0;                                     // lent and not yet returned
  bool exclusive = false;                            // a select walks in it
  std::unique_ptr<CKvRecRemote> side;                // looks while a select walks the kept one
  std::vector<std::unique_ptr<CKvRecRemote>> apart;  // the walks of other selects
  std::vector<size_t> entries;                       // in the order deleted
  AnsiString apartId, apartRecord;                   // the last record the last select apart read
  AnsiString refusal;                                // why an object apart given back sent nothing more
  std::unordered_map<std::string, size_t> ids;       // record id -> waiting entry
};

CServerDeletes::CServerDeletes() = default;

CServerDeletes::~CServerDeletes() {
  for (auto& table : tables_) {
    if (table->side) table->side->Close();
    for (auto& apart : table->apart) apart->Close();
    if (table->users > 0) continue;  // still in use: its user closes it
    table->object->Close();
    delete table->object;
  }
}

const std::string& CServerDeletes::Key(const AnsiString& file) const {
  auto known = keys_.find(file);
  if (known == keys_.end()) known = keys_.emplace(file, CKvRecRemote::TableKey(file)).first;
  return known->second;
}

CServerDeletes::Table* CServerDeletes::TableOf(const AnsiString& file) const {
  const std::string& key = Key(file);
  for (const auto& table : tables_)
    if (Key(table->file) == key) return table.get();
  return nullptr;
}

bool CServerDeletes::Met(const AnsiString& file, CKvRecRemote& object) {
  const auto [met, first] = met_.emplace(Key(file), object.TableTold());
  return first || object.IsTable(met->second);
}

namespace {

std::unique_ptr<CKvRecRemote> OpenObject(const AnsiString& file, bool create) {
  auto object = std::make_unique<CKvRecRemote>();
  object->SetFileName(file);
  const bool open = create ? object->OpenOrCreate() : object->Open() >= 0;
  return open ? std::move(object) : nullptr;
}

}  // namespace

CServerDeletes::Table* CServerDeletes::Kept(const AnsiString& file, bool create) {
  if (Table* table = TableOf(file)) return table;
  std::unique_ptr<CKvRecRemote> object = OpenObject(file, create);
  if (!object || !Met(file, *object)) return nullptr;
  object->KeepMarker();
  tables_.push_back(std::make_unique<Table>());
  Table* table = tables_.back().get();
  table->file = file;
  table->object = object.release();
  return table;
}

std::unique_ptr<CKvRecRemote> CServerDeletes::Beside(Table& table, bool create) {
  std::unique_ptr<CKvRecRemote> object = OpenObject(table.file, create);
  // Its own conversation began after the kept one's: it must find the record the kept one marks.
  if (!object || !Met(table.file, *object) || !object->AdoptMarker(*table.object)) return nullptr;
  return object;
}

CKvRecRemote* CServerDeletes::Lend(const AnsiString& file, bool exclusive) {
  Table* table = Kept(file, true);
  if (!table) return nullptr;
  table->apartId.clear();  // a new select: what the last one read is no longer the latest read
  if (exclusive && table->exclusive) {
    std::unique_ptr<CKvRecRemote> apart = Beside(*table, true);
    if (!apart) return nullptr;
    table->apart.push_back(std::move(apart));
    return table->apart.back().get();
  }
  table->exclusive = table->exclusive || exclusive;
  ++table->users;
  return table->object;
}

bool CServerDeletes::Return(CKvRecord* object, bool exclusive) {
  for (auto& table : tables_) {
    if (object == table->object) {
      --table->users;
      if (exclusive) table->exclusive = false;
      return true;
    }
    for (auto at = table->apart.begin(); at != table->apart.end(); ++at)
      if (at->get() == object) {
        // What the select read last may be what the command goes on to delete.
        if (!(*at)->LastReadAny(table->apartId, table->apartRecord)) table->apartId.clear();
        if (table->refusal.empty()) table->refusal = (*at)->Refusal();
        (*at)->Close();
        table->apart.erase(at);
        return true;
      }
  }
  return false;
}

bool CServerDeletes::Exists(const AnsiString& file) { return Kept(file, false) != nullptr; }

AnsiString CServerDeletes::Refusal(const AnsiString& file) const {
  const Table* table = TableOf(file);
  if (!table) return AnsiString();
  if (!table->object->Refusal().empty()) return table->object->Refusal();
  if (table->side && !table->side->Refusal().empty()) return table->side->Refusal();
  for (const auto& apart : table->apart)
    if (!apart->Refusal().empty()) return apart->Refusal();
  return table->refusal;
}

CKvRecRemote* CServerDeletes::ForLooks(Table& table) {
  // A look sets the conversation's conditions: it would end the walk of a select in the kept one.
  if (!table.exclusive) return table.object;
  if (!table.side) table.side = Beside(table, false);
  return table.side.get();
}

CKvRecRemote* CServerDeletes::ForLooks(const AnsiString& file) {
  Table* table = TableOf(file);
  return table ? ForLooks(*table) : nullptr;
}

size_t CServerDeletes::Add(const AnsiString& file, const AnsiString& id, bool& absent) {
  absent = false;
  Table* table = Kept(file, false);
  if (!table) return kNone;
  const AnsiString key = CKvRecRemote::IdKey(id);
  // What the select apart read last stands only for the delete asked right after it: the command
  // may write the record through the kept object later.
  const bool fromApart = table->apartId == key;
  table->apartId.clear();
  if (const auto had = table->ids.find(key); had != table->ids.end()) return had->second;
  CKvRecRemote* object = ForLooks(*table);
  if (!object) return kNone;
  // The record the delete is for: as the command read it last (through a select apart, which ended
  // just before, or the object), or as it stands now.
  Entry entry{key, kWaits, AnsiString()};
  if (fromApart) {
    entry.record = table->apartRecord;
  } else if (!object->LastRead(key, entry.record)) {
    int found = object->ReadRecord(key, entry.record);
    // A read the conversation's end broke off proves nothing: it is made once more in a new one,
    // whose table must be proved the one met.
    if (found < 0 && !object->Connected() && object->Refusal().empty()) found = object->ReadRecord(key, entry.record);
    absent = found == 0;
    if (found != 1) return kNone;
  }
  const size_t n = entries_.size();
  entries_.push_back(std::move(entry));
  table->entries.push_back(n);
  table->ids.emplace(key, n);
  return n;
}

size_t CServerDeletes::Waiting(const AnsiString& file, const AnsiString& id) const {
  const Table* table = entries_.empty() ? nullptr : TableOf(file);
  if (!table) return kNone;
  const auto at = table->ids.find(CKvRecRemote::IdKey(id));
  return at == table->ids.end() ? kNone : at->second;
}

std::vector<size_t> CServerDeletes::WaitingOn(const AnsiString& file, size_t from, size_t to) const {
  std::vector<size_t> waiting;
  const Table* table = entries_.size() > from ? TableOf(file) : nullptr;
  if (!table) return waiting;
  for (auto e = std::lower_bound(table->entries.begin(), table->entries.end(), from);
       e != table->entries.end() && *e < to; ++e)
    if (entries_[*e].state == kWaits) waiting.push_back(*e);
  return waiting;
}

CServerDeletes::State CServerDeletes::SendOne(CKvRecRemote& object, const Entry& entry, bool& believed) {
  // The server deletes by id alone, and since the command read the record another client may have
  // changed it (or, in a later conversation, the path may hold another file): it is read again
  // just before, and the delete goes out in that same conversation only where it is as read. A
  // delete that may still land (its answer never came, and no late one either) is sent once more
  // so: a delete by id takes out no record but the one read, whichever of the two the server makes.
  // So is one whose read the conversation's end broke off before anything was sent: a read changes
  // nothing, and the next conversation must prove the table the one met.
  bool inFlight = false;  // a delete sent before may land yet
  for (int round = 0; round < 2; ++round) {
    AnsiString now;
    const int read = object.SpareMarker(entry.id) ? object.ReadRecord(entry.id, now) : -1;
    if (read == 0) return inFlight ? kGone : kWasNotThere;
    if (read < 0) {
      if (round == 0 && !object.Connected() && object.Refusal().empty()) continue;
      believed = false;
      return inFlight ? kUnknown : kKept;
    }
    // Changed since it was read: a delete in flight may yet take it out.
    if (now != entry.record) return inFlight ? kUnknown : kEdited;
    if (object.DelRecByIdIn(entry.id, object.Conversation())) return kGone;
    // Refused (the conversation goes on), unsent, or no answer. After no answer a late one settles
    // it; without one the server may make it yet, whoever ended the conversation.
    const CKvRecRemote::Answer answer = object.LastAnswer();
    if (answer == CKvRecRemote::kRefused) return LookAfter(object, entry, true, inFlight, believed);
    if (answer == CKvRecRemote::kNoAnswer) {
      // A second delete unanswered: the first may land yet, so the record stays in doubt unless the
      // look after finds it gone. Its late answer could show it gone only later, and is not waited
      // for, so that a server that hangs holds the command up for one late answer, not two.
      if (inFlight) break;
      const CKvRecRemote::Late late = object.AwaitLate();
      if (late == CKvRecRemote::kLateDone) return kGone;
      if (late == CKvRecRemote::kLateRefused) return LookAfter(object, entry, true, inFlight, believed);
      inFlight = true;
    }
  }
  return LookAfter(object, entry, false, inFlight, believed);
}

CServerDeletes::State CServerDeletes::Settle(CKvRecRemote& object, const Entry& entry, bool& believed) {
  // A conversation that broke on the way, or a late answer, is no news once the delete is settled:
  // what the client said of it is told only where the delete was not made.
  std::vector<AnsiString> told;
  State state;
  {
    ErrorCapture capture;
    state = SendOne(object, entry, believed);
    told = capture.Take();
  }
  if (state != kGone && state != kWasNotThere)
    for (const AnsiString& text : told) ReportError("%s", text.c_str());
  return state;
}

CServerDeletes::State CServerDeletes::LookAfter(CKvRecRemote& object, const Entry& entry, bool refused, bool inFlight,
                                                bool& believed) {
  const int found = object.FindById(entry.id);
  if (found == 0) return refused && !inFlight ? kWasNotThere : kGone;
  if (found < 0) believed = false;
  if (inFlight) return kUnknown;
  return found == 1 && refused ? kRefused : kKept;
}

AnsiString CServerDeletes::Send(const std::vector<size_t>& entries, State* why) {
  std::vector<char> asked(entries_.size(), 0);
  for (const size_t e : entries)
    if (e < asked.size() && entries_[e].state == kWaits) asked[e] = 1;
  AnsiString failed;
  for (const auto& table : tables_) {
    CKvRecRemote* object = nullptr;
    // Whether the server can still be believed of this table: after a delete it neither confirmed
    // nor showed undone, the table's later ones are not sent.
    bool believed = true;
    bool all = true, edits = false, refusals = false, others = false;
    for (const size_t e : table->entries) {
      if (!asked[e]) continue;
      Entry& entry = entries_[e];
      table->ids.erase(entry.id);
      if (believed && !object) object = ForLooks(*table);
      entry.state = believed && object ? Settle(*object, entry, believed) : kKept;
      if (entry.state == kGone || entry.state == kWasNotThere) continue;
      all = false;
      (entry.state == kEdited ? edits : entry.state == kRefused ? refusals : others) = true;
    }
    if (!all && failed.empty()) {
      failed = table->file;
      if (why) *why = others ? kKept : !refusals ? kEdited : !edits ? kRefused : kRefusedAndEdited;
    }
  }
  return failed;
}

AnsiString CServerDeletes::SendFirst(size_t count, State* why) {
  std::vector<size_t> entries;
  for (size_t e = 0; e < count && e < entries_.size(); ++e)
    if (entries_[e].state == kWaits) entries.push_back(e);
  return entries.empty() ? AnsiString() : Send(entries, why);
}

void CServerDeletes::Keep(size_t from) {
  for (const auto& table : tables_)
    for (auto e = std::lower_bound(table->entries.begin(), table->entries.end(), from); e != table->entries.end(); ++e)
      if (entries_[*e].state == kWaits) {
        entries_[*e].state = kKept;
        table->ids.erase(entries_[*e].id);
      }
}

void CServerDeletes::Clear() {
  for (const auto& table : tables_) {
    table->entries.clear();
    table->ids.clear();
  }
  entries_.clear();
}
