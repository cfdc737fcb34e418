#include "query/RecFileList.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <unordered_set>

#include "foundation/Lexer.h"
#include "foundation/Listfunc.h"
#include "foundation/LogForm.h"
#include "platform/SysUtils.h"
#include "query/RecBatch.h"
#include "query/RecInserter.h"
#include "query/RecSelect.h"
#include "store/KvRecRemote.h"
#include "store/KvRecord.h"
#include "store/Kvrbuffer.h"

namespace {

// Hands back a table that UseTable gave for one operation.
struct TableReturner {
  void operator()(CKvRecord* table) const { ReleaseTable(table, false); }
};
using UsedTable = std::unique_ptr<CKvRecord, TableReturner>;

AnsiString TypeName(char type) {
  switch (type) {
    case kvrSigned:
    case kvrUnsigned: return "int";
    case kvrReal: return "real";
    case kvrSet: return "keyword";
    default: return "string";
  }
}

char TypeCode(const AnsiString& name) {
  if (name == "int") return kvrSigned;
  if (name == "unsigned") return kvrUnsigned;
  if (name == "real") return kvrReal;
  if (name == "keyword") return kvrSet;
  return kvrString;
}

void* CutFlag(bool cut) { return cut ? reinterpret_cast<void*>(intptr_t(1)) : nullptr; }

}  // namespace

struct CRecFileList::Read {
  CKvrBuffer body{1024};
  CKvrValueList values;
};

struct CRecFileList::ServerKept {
  std::string key;  // the table's one name (CKvRecRemote::TableKey)
  std::unique_ptr<CKvRecRemote> object;
  int users = 0;           // lent and not yet given back
  bool exclusive = false;  // a select walks in it
};

namespace {

// The server table objects lent by the lists of the process, to their lists: what ReleaseTable is
// handed back is found here. Lists live on several threads.
std::mutex& LentLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_map<const CKvRecord*, CRecFileList*>& Lenders() {
  static std::unordered_map<const CKvRecord*, CRecFileList*> lenders;
  return lenders;
}

// The idle objects of one server table a list keeps besides those in use: a listing's walk holds
// one, the reads beside it (a card's, a detail view's) share another.
constexpr int kIdleKept = 2;

// A kept object let go closes its table: a conversation that ended meanwhile is nothing to tell.
void CloseKept(CKvRecRemote& object) {
  ErrorCapture quiet;
  object.Close();
}

}  // namespace

CRecFileList::CRecFileList() = default;

CRecFileList::~CRecFileList() {
  list_.reset();
  enum_.reset();
  // An object still lent goes to its user, who closes it (ReleaseTable no longer finds it here).
  {
    std::lock_guard<std::mutex> hold(LentLock());
    for (const auto& kept : serverKept_) Lenders().erase(kept->object.get());
  }
  for (auto& kept : serverKept_) {
    if (kept->users > 0) {
      (void)kept->object.release();
      continue;
    }
    CloseKept(*kept->object);
  }
  serverKept_.clear();
  ClearTables();
}

// ---- Server tables kept ------------------------------------------------------------------------

const std::string& CRecFileList::ServerKey(const AnsiString& file) {
  auto known = serverKeys_.find(file);
  if (known == serverKeys_.end()) known = serverKeys_.emplace(file, CKvRecRemote::TableKey(file)).first;
  return known->second;
}

CKvRecRemote* CRecFileList::LendServerTable(const AnsiString& file, bool exclusive, bool create) {
  const std::string& key = ServerKey(file);
  const auto open = [create](CKvRecRemote& object) { return create ? object.OpenOrCreate() : object.Open() >= 0; };
  for (auto& kept : serverKept_) {
    // A select's walk keeps its conditions in its conversation: nothing else goes there meanwhile.
    if (kept->key != key || kept->exclusive || (exclusive && kept->users > 0)) continue;
    CKvRecRemote& object = *kept->object;
    // A conversation that has ended, or that met a file it could not take for the one opened, is
    // begun anew, as a new object would begin it: the table is what the server tells of it now.
    if (!object.LiveIn(object.Conversation()) || !object.Refusal().empty()) {
      if (kept->users > 0) continue;
      if (!open(object)) return nullptr;
    }
    ++kept->users;
    kept->exclusive = exclusive;
    return &object;
  }
  auto kept = std::make_unique<ServerKept>();
  kept->key = key;
  kept->object = std::make_unique<CKvRecRemote>();
  kept->object->SetFileName(file);
  if (!open(*kept->object)) return nullptr;
  kept->users = 1;
  kept->exclusive = exclusive;
  {
    std::lock_guard<std::mutex> hold(LentLock());
    Lenders()[kept->object.get()] = this;
  }
  serverKept_.push_back(std::move(kept));
  return serverKept_.back()->object.get();
}

bool CRecFileList::ReturnServerTable(CKvRecord* table, bool exclusive) {
  CRecFileList* lender = nullptr;
  {
    std::lock_guard<std::mutex> hold(LentLock());
    const auto at = Lenders().find(table);
    if (at == Lenders().end()) return false;
    lender = at->second;
  }
  lender->GiveBackServerTable(table, exclusive);
  return true;
}

void CRecFileList::GiveBackServerTable(CKvRecord* table, bool exclusive) {
  const auto at = std::find_if(serverKept_.begin(), serverKept_.end(),
                               [table](const auto& kept) { return kept->object.get() == table; });
  if (at == serverKept_.end()) return;
  ServerKept& kept = **at;
  if (kept.users > 0) --kept.users;
  if (exclusive) kept.exclusive = false;
  if (kept.users > 0) return;
  const auto idle = std::count_if(serverKept_.begin(), serverKept_.end(),
                                  [&kept](const auto& k) { return k->key == kept.key && k->users == 0; });
  if (idle <= kIdleKept) return;
  {
    std::lock_guard<std::mutex> hold(LentLock());
    Lenders().erase(table);
  }
  CloseKept(*kept.object);
  serverKept_.erase(at);
}

bool CRecFileList::ServerTableThere(const AnsiString& file) {
  // A live conversation with the table open shows it there; otherwise it is opened now (never made).
  const std::string& key = ServerKey(file);
  for (const auto& kept : serverKept_)
    if (kept->key == key && kept->object->LiveIn(kept->object->Conversation()) && kept->object->Refusal().empty())
      return true;
  CKvRecRemote* object = LendServerTable(file, false, false);
  if (!object) return false;
  GiveBackServerTable(object, false);
  return true;
}

void CRecFileList::ForgetServerTable(const AnsiString& file) {
  if (!IsRemoteName(file.c_str())) return;
  const std::string& key = ServerKey(file);
  for (auto at = serverKept_.begin(); at != serverKept_.end();) {
    if ((*at)->key != key || (*at)->users > 0) {
      ++at;
      continue;
    }
    {
      std::lock_guard<std::mutex> hold(LentLock());
      Lenders().erase((*at)->object.get());
    }
    CloseKept(*(*at)->object);
    at = serverKept_.erase(at);
  }
}

// ---- Tables by name ----------------------------------------------------------------------------

bool CRecFileList::AddTable(const AnsiString& file, const AnsiString& table) {
  if (IndexOfName(table) >= 0) return false;
  auto* info = new CRecFileInfo;
  info->FileName = file;
  info->TableName = table;
  names_.AddObject(table, info);
  return true;
}

bool CRecFileList::RemoveTable(const AnsiString& table) {
  const int i = IndexOfName(table);
  if (i < 0) return false;
  delete static_cast<CRecFileInfo*>(names_.Objects(i));
  names_.Delete(i);
  return true;
}

void CRecFileList::ClearTables() {
  for (int i = 0; i < names_.Count(); ++i) delete static_cast<CRecFileInfo*>(names_.Objects(i));
  names_.Clear();
}

bool CRecFileList::DeleteTable(const AnsiString& table) {
  // An empty name would stand for the default table; deleting a file takes its name spelt out.
  if (table.empty()) return false;
  const AnsiString file = GetFileName(table);
  if (file.empty()) return false;
  std::unique_ptr<CKvRecord> object(CreateKvRecord(file));
  const bool deleted = object && object->DelFile();
  object.reset();
  RemoveTable(table);
  return deleted;
}

bool CRecFileList::TableExists(const AnsiString& table) {
  const AnsiString file = GetFileName(table);
  if (file.empty()) return false;
  if (!IsRemoteName(file.c_str())) return FileExists(file);
  // A bulk command asks the table object it keeps, in the conversation it keeps: a select asks
  // this of its tables for every record.
  if (CRecBatch* batch = CRecBatch::Current()) return batch->ServerTableExists(file);
  return ServerTableThere(file);
}

AnsiString CRecFileList::GetFileName(const AnsiString& table) {
  if (table.empty()) return names_.Count() > 0 ? Get(0)->FileName : AnsiString();
  int i = IndexOfName(table);
  if (i < 0 && resolver_) {
    const AnsiString file = resolver_(table);
    if (!file.empty() && AddTable(file, table)) i = IndexOfName(table);
  }
  return i < 0 ? AnsiString() : Get(i)->FileName;
}

CKvRecord* CRecFileList::OpenTable(const AnsiString& table) { return UseFile(table, nullptr, false, false); }

CKvRecord* CRecFileList::KeptOutsideACommand(const AnsiString& table) {
  if (CRecBatch::Current()) return nullptr;
  const AnsiString file = GetFileName(table);
  return IsRemoteName(file.c_str()) ? LendServerTable(file, false, true) : nullptr;
}

CKvRecord* CRecFileList::UseTable(const AnsiString& table, bool exclusive) {
  return UseFile(table, CRecBatch::Current(), exclusive, true);
}

CKvRecord* CRecFileList::UseTableHeld(const AnsiString& table) {
  return UseFile(table, CRecBatch::Current(), true, true, true);
}

CKvRecord* CRecFileList::UseFile(const AnsiString& table, CRecBatch* batch, bool exclusive, bool lend, bool held) {
  const AnsiString file = GetFileName(table);
  if (file.empty()) {
    ReportError(SJ("テーブル名 %s が不正です。").c_str(), table.c_str());
    return nullptr;
  }
  // A table object that did not open has said why, the batch's own as well. A run the command
  // could not write refuses its tables until the command hears of it: the command tells the user
  // then, naming the file.
  if (batch) return batch->Lend(file, exclusive);
  if (lend && IsRemoteName(file.c_str())) return LendServerTable(file, exclusive, true);
  CKvRecord* object = CreateKvRecord(file);
  if (object && held) object->KeepOpeningHold();
  if (object && !object->OpenOrCreate()) {
    delete object;
    object = nullptr;
  }
  return object;
}

// ---- The list cursor ---------------------------------------------------------------------------

bool CRecFileList::ListStart(const AnsiString& columns, const AnsiString& tables, const AnsiString& condition) {
  ListEnd();
  const AnsiString from = tables.empty() && names_.Count() > 0 ? names_[0] : tables;
  auto select = std::make_unique<CRecSelect>(this);
  select->KeepOpeningHold = true;
  if (!select->ListStart(columns, from, condition)) return false;  // its tables' close lets go
  list_ = std::move(select);
  // A table opened for this listing alone is still held from its opening: the first rows are
  // read now, under that hold, rather than under one of their own (a lock and a read of the
  // header more). Nothing stays held once the listing has started.
  if (list_->OpeningHeld()) {
    ReadAhead();
    list_->LetGoOfOpeningHolds();
  }
  return true;
}

void CRecFileList::ReadAhead() {
  CRecSelectHold hold(*list_);
  const auto start = std::chrono::steady_clock::now();
  // The first rows come out at once; later reads take longer runs, which spares the holds.
  const int rows = std::min(kReadAheadRows, std::max(kReadAheadFirst, 2 * aheadRun_));
  aheadRun_ = rows;
  // The texts of the run go into one vector that keeps its room from run to run: a row read
  // ahead costs no allocation of its own.
  aheadTexts_.clear();
  aheadEnds_.clear();
  aheadRow_ = 0;
  for (int steps = 1;; ++steps) {
    const int r = list_->NextNB(aheadTexts_);
    if (r < 0) {
      listEnded_ = true;
      return;
    }
    if (r > 0) aheadEnds_.push_back(aheadTexts_.size());
    if (!hold.Held() || int(aheadEnds_.size()) >= rows) return;
    // The clock is read every 16 steps: per row it cost a noticeable share of a listing.
    if (steps % 16 == 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kReadAheadMs)) return;
  }
}

bool CRecFileList::ListNext(TStrings& row) {
  int r;
  while ((r = ListNextNB(row)) == 0) {
  }
  return r > 0;
}

int CRecFileList::ListNextNB(TStrings& row) {
  if (!list_) return -1;
  row.Clear();
  if (aheadRow_ == aheadEnds_.size() && !listEnded_) ReadAhead();
  if (aheadRow_ < aheadEnds_.size()) {
    // The run's texts are read once: they move into the row.
    for (size_t i = aheadRow_ > 0 ? aheadEnds_[aheadRow_ - 1] : 0; i < aheadEnds_[aheadRow_]; ++i)
      row.Add(std::move(aheadTexts_[i]));
    ++aheadRow_;
    return 1;
  }
  if (!listEnded_) return 0;
  ListEnd();
  return -1;
}

void CRecFileList::ListEnd() {
  list_.reset();
  aheadTexts_.clear();
  aheadEnds_.clear();
  aheadRow_ = 0;
  listEnded_ = false;
  aheadRun_ = 0;
}

// ---- Writing -----------------------------------------------------------------------------------

CRecInserter* CRecFileList::KeptInserter(CRecBatch& batch, const AnsiString& columns, const AnsiString& tables) {
  // Asked for every record a command inserts: the key is made in memory kept for it.
  AnsiString& key = inserterKey_;
  key.assign(columns);
  key += '\n';
  key += tables;
  if (CBatchKept* kept = batch.Keepsake(this, key)) return static_cast<CRecInserter*>(kept);
  std::unique_ptr<TStringList> tableNames(SplitNames(tables));
  for (int i = 0; i < tableNames->Count(); ++i)
    if (GetFileName((*tableNames)[i]).empty()) return nullptr;
  std::unique_ptr<TStringList> columnNames(SplitNames(columns));
  return static_cast<CRecInserter*>(
      batch.AddKeepsake(this, key, std::make_unique<CRecInserter>(*this, *columnNames, *tableNames)));
}

bool CRecFileList::InsertRecord(const AnsiString& columns, const AnsiString& tables, const TStrings& values) {
  if (CRecBatch* batch = CRecBatch::Current())
    if (CRecInserter* inserter = KeptInserter(*batch, columns, tables)) return inserter->Insert(values);
  std::unique_ptr<TStringList> columnNames(SplitNames(columns));
  std::unique_ptr<TStringList> tableNames(SplitNames(tables));
  CRecInserter inserter(*this, *columnNames, *tableNames);
  return inserter.Insert(values);
}

namespace {

// The record as it is stored now, read with body into record under a hold of the file: 1; 0 when
// the table holds no such record; -1 when it cannot be read (damage met is told, as a write that
// meets it tells it).
int ReadStored(CKvRecord& table, uint32_t id, CKvrBuffer& body, CKvrValueList& record) {
  CKvrLock lock(table.File());
  return lock.Taken() ? table.ReadStoredRecord(id, body, record) : -1;
}

// A record id as a condition or a row writes it: 1 to 10 decimal digits, above 0, within 32 bits.
bool ParseRecordId(const AnsiString& text, uint32_t& id) {
  if (text.empty() || text.size() > 10) return false;
  uint64_t n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + uint64_t(c - '0');
  }
  if (n == 0 || n > UINT32_MAX) return false;
  id = uint32_t(n);
  return true;
}

// The column positions in table of a column text as a select over table alone reads it: each word
// once, in order of first mention, qualified by table or bare; false when the text holds anything
// else (a function, another table, a column the table lacks), which a select must then read.
bool OwnColumns(const AnsiString& text, const AnsiString& table, const CKvrColInfoList& names,
                std::vector<int>& positions) {
  std::vector<std::pair<AnsiString, AnsiString>> seen;
  CLexer lexer(text.c_str());
  for (lexer.NextToken(); lexer.Kind != LEX_END; lexer.NextToken()) {
    if (lexer.Kind == ',') continue;
    if (lexer.Kind != LEX_NAME) return false;
    AnsiString tablePart, column;
    SplitColumnName(lexer.Token, tablePart, column);
    if (!tablePart.empty() && tablePart != table) return false;
    if (std::find(seen.begin(), seen.end(), std::make_pair(tablePart, column)) != seen.end()) continue;
    seen.emplace_back(tablePart, column);
    const int at = names.IndexOf(column);
    if (at < 0) return false;
    positions.push_back(at);
  }
  return true;
}

// The record id of a condition that names one record of table by it ("table.__REC__ID__ = n" or
// "__REC__ID__ = n"); false for any other condition.
bool IdCondition(const AnsiString& condition, const AnsiString& table, uint32_t& id) {
  // The bulk commands write "table.__REC__ID__ = n" for every record: that text is read without
  // the lexer.
  const size_t name = table.size() + 1 + std::strlen(kvrRecIdName);
  if (condition.size() > name + 3 && condition.compare(0, table.size(), table) == 0 && condition[table.size()] == '.' &&
      condition.compare(table.size() + 1, name - table.size() - 1, kvrRecIdName) == 0 &&
      condition.compare(name, 3, " = ") == 0 && ParseRecordId(condition.substr(name + 3), id))
    return true;
  CLexer lexer(condition.c_str());
  lexer.NextToken();
  const bool named = lexer.Token == kvrRecIdName || lexer.Token == table + "." + kvrRecIdName;
  if (lexer.Kind != LEX_NAME || !named) return false;
  lexer.NextToken();
  if (lexer.Kind != LEX_COMPARE || lexer.Token != "=") return false;
  lexer.NextToken();
  if (lexer.Kind != LEX_NUMBER) return false;
  const AnsiString number = lexer.Token;
  lexer.NextToken();
  return lexer.Kind == LEX_END && ParseRecordId(number, id);
}

}  // namespace

bool CRecFileList::TableDamaged(const AnsiString& table) {
  if (!LocalTableExists(table)) return false;
  UsedTable object(UseTable(table, false));
  return object && object->DamageFound();
}

bool CRecFileList::LocalTableExists(const AnsiString& table) {
  const AnsiString file = GetFileName(table);
  if (file.empty() || IsRemoteName(file.c_str())) return false;
  const CRecBatch* batch = CRecBatch::Current();
  return (batch && batch->Keeps(file)) || FileExists(file);
}

std::vector<int>& CRecFileList::OwnColumnsOf(const CKvRecord& object, const AnsiString& table,
                                             const AnsiString& columns) {
  // The last answer holds while the same table object is asked about the same texts: a bulk
  // command asks so for every record.
  ColumnsRead& last = columnsRead_;
  if (last.object != &object || last.table != table || last.columns != columns) {
    last.object = &object;
    last.table = table;
    last.columns = columns;
    last.positions.clear();
    if (!object.File() || !object.Columns() || !OwnColumns(columns, table, *object.Columns(), last.positions))
      last.positions.clear();
  }
  return last.positions;
}

bool CRecFileList::UpdateRecords(const AnsiString& columns, const AnsiString& table, const TStrings& values,
                                 const AnsiString& condition) {
  // A record named by its id is read and written straight, as the select would, without compiling
  // one for it: the bulk commands write record after record so.
  CRecBatch* batch = CRecBatch::Current();
  uint32_t id = 0;
  if (IdCondition(condition, table, id) && LocalTableExists(table)) {
    UsedTable object(UseTable(table, false));
    if (!object) return false;
    std::vector<int>& positions = OwnColumnsOf(*object, table, columns);
    if (!positions.empty()) {
      // As the select writes them: the first of two values for one column wins, the id never.
      std::vector<std::pair<int, const AnsiString*>> texts;
      for (int j = std::min(values.Count(), int(positions.size())) - 1; j >= 0; --j)
        if (positions[size_t(j)] > 0) texts.emplace_back(positions[size_t(j)], &values[j]);
      if (batch && !batch->Changing(object.get())) return false;
      if (!texts.empty() && object->ChangeColumns(id, texts)) return true;
      if (batch) batch->NotMade();
      return false;
    }
  }
  // A server table's changes are let through one by one by the select, as they go out.
  const AnsiString file = GetFileName(table);
  const bool remote = IsRemoteName(file.c_str());
  if (batch && !remote && !batch->Changing(file)) return false;
  CRecSelect select(this);
  int written = 0;
  bool unknown = false, unconfirmed = false, edited = false;
  const bool all = select.UpdateRecords(columns, table, values, condition, &written, &unknown, &unconfirmed, &edited);
  // A change the server never answered may stand or not; one that changed nothing counts in no
  // figure.
  if (batch && !remote && written == 0) batch->NotMade();
  if (batch && unknown) batch->Unanswered(file, false);
  else if (batch && (unconfirmed || edited)) batch->NotTheRecordRead(file, edited && !unconfirmed);
  return all;
}

bool CRecFileList::GetRecordById(const AnsiString& table, const AnsiString& id, const AnsiString& columns,
                                 TStrings& row) {
  row.Clear();
  uint32_t number = 0;
  if (!ParseRecordId(id, number)) return false;
  if (LocalTableExists(table)) {
    UsedTable object(UseTable(table, false));
    if (!object) return false;
    std::vector<int>& positions = OwnColumnsOf(*object, table, columns);
    if (!positions.empty()) {
      // The body and the values are read into the same memory record after record.
      if (!read_) read_ = std::make_unique<Read>();
      if (ReadStored(*object, number, read_->body, read_->values) <= 0) return false;
      for (const int at : positions) {
        const CKvrValue* v = read_->values.GetAt(at);
        row.Add(v ? v->GetText() : AnsiString());
      }
      return true;
    }
  }
  // A record whose delete waits for the command's run to end is gone already (the select would pass
  // over it too, after asking the server).
  CRecBatch* batch = CRecBatch::Current();
  if (batch && batch->Waits(GetFileName(table), id)) return false;
  CRecSelect select(this);
  if (!select.ListStart(columns, table, Format("%s.%s=%s", table.c_str(), kvrRecIdName, id.c_str()))) return false;
  return select.Next(row);
}

namespace {

// Counts a row of a batch of its own: when a run was not written whole, the user is told, done
// loses the rows of that run that do not stand, and the answer is false (the rest is not tried).
bool RunStood(const CRecBatch& own, CRecBatch::RunEnd end, int& done) {
  if (end != CRecBatch::kLost) return true;
  ReportError("%s", own.LostMessage().c_str());
  done -= own.Standing().lostCounted;
  return false;
}

}  // namespace

int CRecFileList::DeleteRecords(const AnsiString& table, const TStrings& ids) {
  if (CRecBatch* command = CRecBatch::Current()) {
    // On a record server a command's deletes wait for its run's end, when what its rows inserted
    // stands.
    if (const AnsiString file = GetFileName(table); IsRemoteName(file.c_str())) {
      int waiting = 0;
      for (int i = 0; i < ids.Count(); ++i) {
        // A record whose delete waits already is gone: this delete finds nothing; so does one of
        // a record the table does not hold.
        if (command->Waits(file, ids[i])) continue;
        const int queued = command->WaitDelete(file, ids[i]);
        if (queued < 0) break;
        waiting += queued;
      }
      return waiting;
    }
  }
  // Records deleted from the list go in runs of a batch each: the command's, or one of their own
  // (whose runs are the local files': a server table's object is the list's own).
  UsedTable kept(KeptOutsideACommand(table));
  std::optional<CRecBatch> own;
  if (!CRecBatch::Current() && ids.Count() > 1) own.emplace();
  UsedTable lent(kept ? nullptr : UseTable(table, false));
  CKvRecord* object = kept ? kept.get() : lent.get();
  if (!object) return -1;
  CRecBatch* batch = CRecBatch::Current();
  int deleted = 0;
  for (int i = 0; i < ids.Count(); ++i) {
    if (batch && !batch->Deleting(object)) break;
    const bool done = object->DelRecById(ids[i]);
    if (done) ++deleted;
    else if (batch) batch->NotMade();
    if (own && !RunStood(*own, own->Row(done), deleted)) return deleted;
    // A table found damaged refuses every further write, each saying so: the command has told it.
    if (!done && object->DamageFound()) break;
  }
  if (own) RunStood(*own, own->EndRun(), deleted);
  return deleted;
}

namespace {

// What became of one record's column set.
enum SetOutcome {
  kSet, kNotSet, kChangedSince, kGoneSince, kSetUnknown, kNotConfirmed,
  kUnreadable,  // a local record that could not be read (damage, told): the table is set no further
};

// Whether the values of a record, read now, are those the listing showed: at[j] is the column of
// listed text j (-1: none of the table's).
bool AsListed(const CKvrValueList& values, const std::vector<int>& at, const std::vector<AnsiString>& shown) {
  for (size_t j = 0; j < at.size() && j < shown.size(); ++j) {
    if (at[j] < 0) continue;
    const CKvrValue* v = values.GetAt(at[j]);
    if (!v || v->GetText() != shown[j]) return false;
  }
  return true;
}

// A local record's column set, the read, the comparison and the write under one hold of the file.
SetOutcome SetLocal(CKvRecord& table, const AnsiString& id, int column, const AnsiString& value,
                    const std::vector<int>& at, const std::vector<AnsiString>* shown) {
  if (!shown) return table.ChgRecById(id, column, value) ? kSet : kNotSet;
  uint32_t number = 0;
  if (!ParseRecordId(id, number)) return kNotSet;
  CKvrLock lock(table.File());
  CKvrBuffer body(256);
  CKvrValueList now;
  if (!lock.Taken()) return kNotSet;
  const int read = table.ReadStoredRecord(number, body, now);
  if (read <= 0) return read == 0 ? kGoneSince : kUnreadable;
  if (!AsListed(now, at, *shown)) return kChangedSince;
  const bool set = table.ChgRecById(id, column, value);
  // The outermost release writes the change.
  return lock.Release() && set ? kSet : kNotSet;
}

// What became of a server record's column set sent (written: the server said OK).
SetOutcome Sent(CKvRecRemote& table, bool written, bool shown) {
  if (written) return kSet;
  switch (table.LastAnswer()) {
    case CKvRecRemote::kNoAnswer:
      // Settled only by the server's late answer.
      switch (table.AwaitLate()) {
        case CKvRecRemote::kLateDone: return kSet;
        case CKvRecRemote::kLateRefused: return kNotSet;
        default: return kSetUnknown;
      }
    case CKvRecRemote::kNotSent: return shown ? kNotConfirmed : kNotSet;
    default: return kNotSet;
  }
}

// A server record's column set once it was read (read: ReadRecord's answer, text its field text):
// compared, and written only in the conversation it was read in; a change another client makes
// between the read's answer and the write's arrival is the one that can be written over (the
// protocol changes by id alone).
SetOutcome SetRead(CKvRecRemote& table, const AnsiString& id, int column, const AnsiString& value,
                   const std::vector<int>& at, const std::vector<AnsiString>& shown, int read, const AnsiString& text) {
  if (read == 0) return kGoneSince;
  CKvrValueList now;
  if (read < 0 || !table.FillValues(now, text)) return kNotConfirmed;
  if (!AsListed(now, at, shown)) return kChangedSince;
  return Sent(table, table.ChgRecByIdIn(id, column, value, table.Conversation()), true);
}

// A server record's column set, read by its id alone first where the list showed it.
SetOutcome SetRemote(CKvRecRemote& table, const AnsiString& id, int column, const AnsiString& value,
                     const std::vector<int>& at, const std::vector<AnsiString>* shown) {
  if (!shown) return Sent(table, table.ChgRecById(id, column, value), false);
  AnsiString text;
  const int read = table.ReadRecord(id, text);
  return SetRead(table, id, column, value, at, *shown, read, text);
}

// The listed records of a server table in the order they are set: runs of ids close together (a
// run is read under one condition over its range), each record alone where its id has no such
// neighbours (or is no number, or repeats). A record alone costs five requests (four to read it,
// one to set it); a run of n costs the four of its condition, a read for every record in its range
// (the range's records it does not list are read too, and passed over) and the n sets: a run is
// made only where that cannot cost more than its records alone would, and is no longer than
// kRunIds.
constexpr size_t kRunIds = 16;
std::vector<std::vector<int>> ServerRuns(const TStrings& ids, const std::vector<int>& order) {
  std::vector<std::vector<int>> runs;
  std::vector<std::pair<uint32_t, int>> numbered;
  std::unordered_set<uint32_t> seen;
  std::vector<int> alone;
  for (const int i : order) {
    uint32_t number = 0;
    if (ParseRecordId(ids[i], number) && seen.insert(number).second) numbered.emplace_back(number, i);
    else alone.push_back(i);
  }
  std::sort(numbered.begin(), numbered.end());
  for (size_t first = 0; first < numbered.size();) {
    size_t end = first + 1;
    for (size_t last = first + 1; last < numbered.size() && last - first < kRunIds; ++last) {
      const uint64_t span = uint64_t(numbered[last].first) - numbered[first].first + 1, listed = last - first + 1;
      if (4 + span + listed <= 5 * listed) end = last + 1;
    }
    std::vector<int>& run = runs.emplace_back();
    for (size_t k = first; k < end; ++k) run.push_back(numbered[k].second);
    first = end;
  }
  for (const int i : alone) runs.push_back({i});
  return runs;
}

// The ids joined for a message: the first kShownIds of them.
AnsiString IdList(const std::vector<AnsiString>& ids) {
  constexpr size_t kShownIds = 20;
  AnsiString text;
  for (size_t i = 0; i < ids.size() && i < kShownIds; ++i) text += (i ? SJ("、") : AnsiString()) + ids[i];
  if (ids.size() > kShownIds) text += SJ(" ほか");
  return text;
}

}  // namespace

int CRecFileList::SetValue(const AnsiString& table, const TStrings& ids, const AnsiString& column,
                           const AnsiString& value, const CListedRecords* listed) {
  UsedTable kept(KeptOutsideACommand(table));
  std::optional<CRecBatch> own;
  if (!CRecBatch::Current() && ids.Count() > 1) own.emplace();
  UsedTable lent(kept ? nullptr : UseTable(table, false));
  CKvRecord* object = kept ? kept.get() : lent.get();
  if (!object) return -1;
  AnsiString tablePart, name;
  SplitColumnName(column, tablePart, name);
  std::unique_ptr<TStrings> names(object->ListCol(nullptr));
  const int col = names->IndexOf(name);
  if (col < 0) return 0;
  // The listed columns' places in the table.
  std::vector<int> at;
  if (listed)
    for (const AnsiString& c : listed->columns) at.push_back(names->IndexOf(c));
  CRecBatch* batch = CRecBatch::Current();
  const AnsiString& file = object->FileName();
  auto* remote = dynamic_cast<CKvRecRemote*>(object);
  // A command's select may walk its object of a server table: a read would set the conditions of
  // that walk's conversation. The records are read and set beside it, as the command's deletes are.
  CKvRecRemote* beside = remote && batch && !own ? batch->ForLooks(file) : remote;
  const auto shownOf = [listed](int i) {
    return listed && size_t(i) < listed->texts.size() ? &listed->texts[size_t(i)] : nullptr;
  };
  std::vector<AnsiString> changedSince, goneSince, notConfirmed;
  std::vector<char> tried(size_t(ids.Count()), 0);
  int changed = 0, unanswered = -1;
  bool stood = true;
  // What became of record i's set: false where the set goes no further.
  const auto settle = [&](int i, SetOutcome outcome) {
    tried[size_t(i)] = 1;
    // What the kept object read of the record last is not what it holds now.
    if (remote && beside != remote) remote->ForgetRead(ids[i]);
    const bool done = outcome == kSet;
    if (done) ++changed;
    else if (batch) batch->NotMade();
    if (outcome == kChangedSince) changedSince.push_back(ids[i]);
    if (outcome == kGoneSince) goneSince.push_back(ids[i]);
    if (outcome == kNotConfirmed && !(batch && !own)) notConfirmed.push_back(ids[i]);
    // A table found damaged is set no further: its writes are refused now.
    if (outcome == kUnreadable) return false;
    // (5) A change the server never answered may stand or not; (6) one whose record could not be
    // shown as listed in the conversation it was to go out in is unconfirmed. Within a command, a
    // record another client changed since the command's listing stops the row, as a select's change
    // of one does.
    if (batch && outcome == kSetUnknown) {
      batch->Unanswered(file, false);
      unanswered = i;
      return false;
    }
    if (batch && !own && (outcome == kNotConfirmed || outcome == kChangedSince)) {
      batch->NotTheRecordRead(file, outcome == kChangedSince);
      return false;
    }
    if (own && !(stood = RunStood(*own, own->Row(done), changed))) return false;
    return done || !object->DamageFound();  // as in DeleteRecords
  };
  // A record whose delete waits on a server is gone.
  std::vector<int> order;
  for (int i = 0; i < ids.Count(); ++i)
    if (!(batch && batch->Waits(file, ids[i]))) order.push_back(i);
  // One record alone: read by its id, compared and set.
  const auto one = [&](int i) {
    if (batch && !batch->Changing(object)) return false;
    const std::vector<AnsiString>* shown = shownOf(i);
    return settle(i, !remote ? SetLocal(*object, ids[i], col, value, at, shown)
                     : beside ? SetRemote(*beside, ids[i], col, value, at, shown)
                              : kNotConfirmed);
  };
  if (!remote || !beside || !listed) {
    for (const int i : order)
      if (!one(i)) break;
  } else {
    // Listed server records are read in runs: one condition over a run's range, then one read a
    // record, each record compared and set as it comes, before the next is read.
    bool going = true;
    for (const std::vector<int>& run : ServerRuns(ids, order)) {
      if (run.size() == 1) {
        if (!(going = one(run[0]))) break;
        continue;
      }
      std::vector<uint32_t> numbers;
      for (const int i : run) numbers.push_back(uint32_t(std::stoul(ids[i].c_str())));
      const CKvRecRemote::RunEnd end = beside->ReadRun(numbers, [&](size_t k, const AnsiString& text) {
        const int i = run[k];
        if (batch && !batch->Changing(object)) return going = false;
        return going = settle(i, SetRead(*beside, ids[i], col, value, at, *shownOf(i), 1, text));
      });
      if (!going) break;
      // Read to its end: a listed record the walk did not come to is gone. Broken off: the rest are
      // read one by one.
      for (const int i : run) {
        if (tried[size_t(i)]) continue;
        if (end == CKvRecRemote::kRunEnded) {
          if (batch && !batch->Changing(object)) going = false;
          else going = settle(i, kGoneSince);
        } else {
          going = one(i);
        }
        if (!going) break;
      }
      if (!going) break;
    }
  }
  if (own && stood) RunStood(*own, own->EndRun(), changed);
  // What the listing showed and is no longer there is told, never written over.
  if (!changedSince.empty())
    ReportError(SJ("テーブル %s の %d 件のレコード (ID %s) は、一覧に出した後にほかから変更されていたため、書き換えていません。").c_str(),
                table.c_str(), int(changedSince.size()), IdList(changedSince).c_str());
  if (!goneSince.empty())
    ReportError(SJ("テーブル %s の %d 件のレコード (ID %s) は、一覧に出した後になくなっていたため、書き換えていません。").c_str(),
                table.c_str(), int(goneSince.size()), IdList(goneSince).c_str());
  if (!notConfirmed.empty())
    ReportError(SJ("テーブル %s の %d 件のレコード (ID %s) は、一覧に出したときのままか確かめられないため、書き換えていません。").c_str(),
                table.c_str(), int(notConfirmed.size()), IdList(notConfirmed).c_str());
  // A command that stops at a write the server never answered writes none of the records after it.
  if (unanswered >= 0) {
    std::vector<AnsiString> left;
    for (const int i : order)
      if (!tried[size_t(i)]) left.push_back(ids[i]);
    if (!left.empty())
      ReportError(SJ("テーブル %s のレコード (ID %s) に書き込めたか確かめられないため、その後の %d 件のレコード (ID %s) は書き換えずに元のままです。").c_str(),
                  table.c_str(), ids[unanswered].c_str(), int(left.size()), IdList(left).c_str());
  }
  return changed;
}

// ---- Columns -----------------------------------------------------------------------------------

int CRecFileList::AddColumn(const AnsiString& table, const AnsiString& column, const AnsiString& type, int length) {
  UsedTable object(UseTable(table, false));
  if (!object) return -1;
  std::unique_ptr<TStrings> names(object->ListCol(nullptr));
  if (names->IndexOf(column) >= 0) return 0;
  const int added = object->AddColumn(column, TypeCode(type), length) ? 1 : -1;
  // What a kept server object was told of the columns at its open holds no more.
  const AnsiString file = object->FileName();
  object.reset();
  ForgetServerTable(file);
  return added;
}

void CRecFileList::GetColumnInfo(const AnsiString& table, TStrings& names, TStrings* types, TStrings* options) {
  UsedTable object(UseTable(table, false));
  if (!object || !object->Columns()) return;
  const CKvrColInfoList& cols = *object->Columns();
  for (int i = 0; i < cols.Count(); ++i) {
    const CKvrColInfo* c = cols.GetAt(i);
    names.Add(c->Name);
    if (types) types->Add(TypeName(c->Type));
    if (options) options->Add(ColOptToText(c->Flags, c->OptText1, c->OptText2));
  }
}

void CRecFileList::GetColumnTypes(const AnsiString& table, TStrings& names, TStrings* types) {
  GetColumnInfo(table, names, types, nullptr);
}

void CRecFileList::GetAllColumns(TStrings& names, TStrings& types) {
  if (names_.Count() == 0) return;
  const AnsiString table = names_[0];
  TStringList own;
  GetColumnTypes(table, own, &types);
  for (int i = 0; i < own.Count(); ++i) names.Add(table + "." + own[i]);
}

int CRecFileList::SetColumnInfo(const AnsiString& table, const TStrings& names, const TStrings& options) {
  UsedTable object(UseTable(table, false));
  if (!object || !object->Columns()) return -1;
  CKvrColInfoList& cols = *object->Columns();
  int changed = 0;
  for (int i = 0; i < names.Count() && i < options.Count(); ++i) {
    CKvrColInfo* c = cols.Find(names[i]);
    if (!c) continue;
    TextToColOpt(options[i], c->Flags, c->OptText1, c->OptText2);
    ++changed;
  }
  if (changed == 0) return 0;
  const bool written = object->WriteColInfoList();
  const AnsiString file = object->FileName();
  object.reset();
  ForgetServerTable(file);
  return written ? changed : -1;
}

int CRecFileList::ReIndexTable(const AnsiString& table, RecProgress progress, void* context) {
  UsedTable object(UseTable(table, false));
  if (!object) return -1;
  return object->ReIndex(progress, context);
}

// ---- Distinct values ---------------------------------------------------------------------------

bool CRecFileList::EnumStart(const AnsiString& condition, const AnsiString& column, int cut, TStrings& out,
                             RecEnumProgress progress) {
  if (condition.empty()) {
    AnsiString tablePart, columnPart;
    SplitColumnName(column, tablePart, columnPart);
    UsedTable object(UseTable(tablePart, false));
    CRecBatch* batch = CRecBatch::Current();
    if (object && (!batch || batch->Enumerating(object->FileName()))) object->EnumList2(out, columnPart, cut, progress);
    return true;
  }
  // Whole values: the cut below marks what it shortened.
  TStringList found;
  {
    CRecSelect select(this);
    if (select.EnumStart(column, 0, AnsiString(), condition)) select.EnumAll(found);
  }
  QuickSortStrings(&found);
  if (cut <= 0) {
    std::unordered_set<AnsiString> have;
    for (int i = 0; i < out.Count(); ++i) have.insert(out[i]);
    for (int i = 0; i < found.Count(); ++i)
      if (have.insert(found[i]).second) out.Add(found[i]);
    QuickSortStrings(&out);
    return true;
  }
  std::unordered_set<AnsiString> have;
  for (int i = 0; i < out.Count(); ++i) have.insert(out[i]);
  for (int i = 0; i < found.Count(); ++i) {
    const AnsiString c = TruncateTextBytes(found[i], cut);
    if (have.insert(c).second) out.AddObject(c, CutFlag(c.size() < found[i].size()));
  }
  return true;
}

void CRecFileList::EnumStartCond(const AnsiString& condition, const AnsiString& column, int cut) {
  enum_.reset();
  auto select = std::make_unique<CRecSelect>(this);
  const AnsiString table = names_.Count() > 0 ? names_[0] : AnsiString();
  if (!select->EnumStart(column, cut, table, condition)) return;
  enumCut_ = cut;
  enum_ = std::move(select);
}

bool CRecFileList::EnumNext(TStrings& list) {
  if (!enum_) return false;
  AnsiString value;
  if (!enum_->EnumNext(value)) {
    enum_.reset();
    return false;
  }
  const AnsiString c = enumCut_ < 1 ? value : TruncateTextBytes(value, enumCut_);
  if (list.IndexOf(c) < 0) {
    // A value exactly as long as the cut may have been cut when it was stored.
    const bool cut = c.size() < value.size() || (enumCut_ > 0 && int(value.size()) == enumCut_);
    list.AddObject(c, CutFlag(cut));
  }
  return true;
}

int CRecFileList::EnumNextNB(TStrings& list) {
  if (!enum_) return -1;
  const int r = enum_->EnumNextNB(list);
  if (r < 0) enum_.reset();
  return r;
}

void CRecFileList::EnumEnd() { enum_.reset(); }

void CRecFileList::GetExtendedValue(const AnsiString& name, int type, const AnsiString& expression) {
  if (list_)
    list_->SetExtendedItem(name, type, expression);
  else if (enum_)
    enum_->SetExtendedItem(name, type, expression);
}

TStringList* CRecFileList::SplitNames(const AnsiString& text) {
  auto* names = new TStringList;
  CLexer lexer(text.c_str());
  for (lexer.NextToken(); lexer.Kind != LEX_END; lexer.NextToken())
    if (lexer.Kind == LEX_NAME || lexer.Kind == LEX_STRING || lexer.Kind == LEX_NUMBER) names->Add(lexer.Token);
  return names;
}

AnsiString TruncateTextBytes(const AnsiString& text, int n) {
  size_t i = 0;
  while (i < text.size() && int(i) < n) i += IsSjisLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
  return text.substr(0, i);
}
