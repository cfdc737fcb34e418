// CKvRecord: one record table over one KORVA file, laid out as store/Kvrcolinfo.h states.
//
// The table owns its file handle (while open), its column list, its record buffer and the state
// of one running query (condition group, sub-conditions, enumeration). Every other unit reaches a
// table through CreateKvRecord and the virtual operations below, in this order; a table on a
// record server is a subclass that overrides some of them. One thread at a time uses an object.
//
// Results: bool operations answer true on success; Open answers 0 opened now, 1 already open, -1
// failed; Close 0 closed, 1 was not open; the non-blocking reads 1 a result, 0 call again, -1 end;
// CopyTo, AppendTo and ReIndex a count or -1. Failures that the user must see are shown through
// ReportError by the operation that meets them; the storage steps report nothing.
//
// Every operation that touches the file runs inside one held run of the engine (CKvrLock), so the
// file's lock and header are taken once per operation, not once per engine call. A write that
// fails takes back what it wrote: index entries, string references, and a record body it had
// replaced, so a table never loses a record or keeps half of one.
//
// The query operations (conditions, record reads, enumerations) and GetColValue live in
// store/KvRecordQuery.cpp with the classes they use; this header only names those classes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Classes.h"
#include "store/Kvobj.h"
#include "store/Kvrbuffer.h"
#include "store/KvrCondControl.h"
#include "store/Kvrcolinfo.h"
#include "store/Kvrvalue.h"

// Stop request of a running folder expansion: while not 0, the enumerations of distinct values
// answer at once or end their walk. Written by the user-interface thread, read by the walkers.
extern std::atomic<int> ExpandAbort;

class CKvrCondControl;
class KvStringDirectory;
class CCondMod;
class CSubCondList;
class CSubCondListList;

// Progress of EnumList2: called with the count listed so far; below 0 stops the walk.
using KvrEnumProgress = int (*)(int count);
// Progress of ReIndex: called with the context and the bodies visited so far; below 0 stops.
using KvrProgress = int (*)(void* context, int count);

// The table's hold on its file for one operation. Taking it succeeds when the handle has a file
// and the engine granted the hold; releasing writes what the run changed. Release answers false
// when those changes could not be written (then they are lost, and the operation failed). Holds
// nest: a caller that runs many operations in a row (an import) may hold the table's File()
// around them, so the file is locked and written once for all of them.
class CKvrLock {
 public:
  explicit CKvrLock(CKorva* file);
  // Takes over the hold that file's opening made (CKorva::OpenHeld) where it made one.
  CKvrLock(CKorva* file, bool opened);
  ~CKvrLock();
  CKvrLock(const CKvrLock&) = delete;
  CKvrLock& operator=(const CKvrLock&) = delete;
  bool Taken() const { return taken_; }
  bool Release();

 private:
  CKorva* file_;
  bool taken_;
};

// Findings of a table's check (CKvRecord::CheckTable): what the record bodies call for that the
// table's keys lack, and what the keys hold that no record calls for.
struct KvrTableCheck {
  int records = 0;         // bodies read whole and decoded
  int badBodies = 0;       // bodies incomplete, or whose values do not fill their stored length
  int missingEntries = 0;  // index entries and string references a record needs and lacks
  int extraEntries = 0;    // index entries and references that no record needs
  int missingValues = 0;   // indexed texts of records without their string value
  int orphanValues = 0;    // string values that no record holds
  int textsTwice = 0;      // second string values of a text of a column (as an older build wrote them)
  int wrongCounts = 0;     // use counts other than the references written for them
  int spareChunks = 0;     // continuation chunks that no body goes on in
  bool counterBehind = false;  // an id in use above its counter in the table information
  bool columnsLost = false;    // the table information stands without the column definitions
  bool tableLost = false;      // the table's keys and records stand without its table information
  bool Sound() const {
    return !columnsLost && !tableLost && spareChunks == 0 && badBodies == 0 && missingEntries == 0 && extraEntries == 0 && missingValues == 0 && orphanValues == 0 &&
           textsTwice == 0 && wrongCounts == 0 && !counterBehind;
  }
};

class CKvRecord : private CKorvaDeferred, private CKvrTextFinder {
 public:
  CKvRecord();
  virtual ~CKvRecord();
  CKvRecord(const CKvRecord&) = delete;
  CKvRecord& operator=(const CKvRecord&) = delete;

  // ---- The table's operations, in their fixed order ----
  virtual void SetFileName(const AnsiString& name);
  virtual int Open();
  virtual int Close();
  virtual bool Create();
  virtual bool OpenOrCreate();
  // The next Open leaves the file held once more than it found it, where it could hold it: what
  // is read next goes on under the opening's lock and header. The caller takes that hold over
  // with TakeOpeningHold and lets go of it; Close lets go of one nobody took.
  void KeepOpeningHold() { keepOpeningHold_ = true; }
  // Whether the opening left its hold (once: the caller now lets go of it with File()->Release).
  bool TakeOpeningHold() { return std::exchange(openingHeld_, false); }
  bool OpeningHoldLeft() const { return openingHeld_; }
  virtual bool DelFile();
  virtual bool AddColumn(const AnsiString& name, char type, int length);
  virtual bool Insert(const TStrings& names, const TStrings& texts);
  virtual bool GetRec(CKvrValueList& values);
  virtual bool GetRecNoSub(CKvrValueList& values);
  virtual int GetRecNBNoSub(CKvrValueList& values);
  virtual int GetRecNB(CKvrValueList& values);
  // Fills `list` (made when null; the caller owns it then) with the column names.
  virtual TStrings* ListCol(TStrings* list);
  virtual bool ReplaceData(CKvrValueList& values);
  virtual bool EnumList2(TStrings& list, const AnsiString& column, int cut, KvrEnumProgress progress);
  virtual bool DelRecById(const AnsiString& id);
  virtual bool ChgRecById(const AnsiString& id, int column, const AnsiString& text);
  virtual bool GetIdByKey(const AnsiString& column, const AnsiString& text, unsigned& number);
  virtual void ClearCond();
  virtual void AddCond(const AnsiString& column, int op, const AnsiString& text);
  virtual void AddCondEnd();
  virtual void AddEnumCol(const AnsiString& column);
  virtual void GetEnum(const AnsiString& column, TStrings& list);
  virtual bool AddSubCond(const AnsiString& column, int op, const AnsiString& text);
  virtual bool AddSubCondEnd();
  virtual bool GetColValue(const AnsiString& column, AnsiString& text);
  virtual bool SetEnumCol(const AnsiString& column, int cut);
  virtual int GetEnumNB(TStrings& list);
  virtual bool InsertRaw(CKvrValueList& values);
  virtual int CopyTo(const AnsiString& target);
  virtual int AppendTo(const AnsiString& target);
  virtual bool DelRecByCond();
  virtual void SetBasePath(const AnsiString& path);
  virtual int MakeValueList(CKvrValueList& values, const TStrings& texts);
  virtual bool ReplaceDataEx(CKvrValueList& values, CKvrValueList* old);
  virtual bool InsertEx(const TStrings& names, const TStrings& texts, unsigned* id, unsigned requested);
  virtual bool DelRecByIdEx(const AnsiString& id, CKvrValueList* old);
  virtual bool ChgRecByIdEx(const AnsiString& id, int column, const AnsiString& text, CKvrValueList* old);
  virtual int GetEnumNB_a(CKvrValueList& values, TStrings& list);
  virtual void AcceptEnum_a(const TStrings& list);
  virtual bool GetHighest(const AnsiString& column, AnsiString& text);
  virtual bool GetLeast(const AnsiString& column, AnsiString& text);
  virtual bool WriteColInfoList();
  virtual int ReIndex(KvrProgress progress, void* context);
  // The records the last ReIndex took out of the table, or the last CopyTo left out of the copy,
  // because their bodies could not be read whole (what a rebuild keeps of a record whose chunks
  // were lost), in the order met.
  const std::vector<uint32_t>& SetAside() const { return SetAside_; }

  // Appends to hashes one hash per record of the texts of the named columns (a column the table
  // lacks reads as empty), in record-id order; false when a record could not be read whole or the
  // file met damage, so that what the table holds is not all known.
  bool HashRecords(const std::vector<AnsiString>& columns, std::vector<uint64_t>& hashes);

  // Called by CopyTo with the context and the records copied so far, before each record; a
  // negative answer stops the copy, which then fails. Null (the default): none.
  void SetProgress(KvrProgress progress, void* context) {
    Progress_ = progress;
    ProgressContext_ = context;
  }

  // Checks the table's own invariants against its record bodies (every record's entries and
  // references present and none else, use counts, counters): the record count, or -1 when the
  // table is damaged or cannot be read (the findings in report). A table of the older layout is
  // checked for its bodies and their chunks only. Its memory does not grow with the table: what
  // it compares is set aside in a nameless file beside the table.
  int CheckTable(KvrTableCheck* report = nullptr);
  // What the table's keys hold and what its bodies call for (store/KvRecordRepair.cpp).
  struct Inventory;
  // The table's file was found damaged in this process (a block that could not be read or that
  // is not what the file's structure says, a body whose values do not fill it): the writes of
  // every table object of the file are refused until ReIndex mends it or the data check puts a
  // new file in its place.
  bool DamageFound() const;
  // The values of record id as they are stored now (its body into buf), read as a write of it
  // reads them, the caller holding the file: 1; 0 when the table holds no such record; -1 when they
  // cannot be read. Damage met on the way (a block the file cannot give, a body that cannot be read
  // whole or whose values do not fill it) marks the table damaged and is told by the message that
  // names the table and the data check, as a write that meets it tells it.
  int ReadStoredRecord(uint32_t id, CKvrBuffer& buf, CKvrValueList& values);

  // MatchValueOp with this table's ordering, so a test made here orders as its indexes do.
  bool MatchOp(const CKvrValue* a, int op, const CKvrValue* b) const;

  // Index key length and key number of a new column of this table's layout; -1 for a type
  // outside 1 to 5 (and, in the older layout, a text longer than its widest key).
  int KeyLength(char type, int length) const;
  int KeyNumber(char type, int keyLength) const;

  // ---- Storage steps ----
  // Used by the operations above and by the query side. They expect the table open (normally
  // under a CKvrLock), report nothing and answer false (-1) at the first engine call that fails.
  // Value lists hold element 0, the record id, which bodies and entries leave out. A write step
  // that fails takes back what it wrote itself.

  // Entries of one value of column `col` (number colNo); a null value stands for an empty one.
  bool WriteIndexEntry(const CKvrColInfo& col, const CKvrValue* value, uint32_t id, int colNo);
  bool RemoveIndexEntry(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo);
  bool HasIndexEntry(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo);
  // Writes the entries of the value that record id lacks (a set's missing elements only) and
  // appends to `written` one value per entry written, to be taken back with RemoveIndexEntry.
  // On failure what it wrote is taken back and removed from `written`.
  bool WriteMissingEntries(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo,
                           CKvrValueList& written);
  // -1 failure (nothing left written), 0 same key images, n > 0 changed.
  int AddChangedEntries(const CKvrColInfo& col, const CKvrValue& now, const CKvrValue& old, uint32_t id, int colNo);
  // Removes the entries that value a has and value b has not.
  bool RemoveChangedEntries(const CKvrColInfo& col, const CKvrValue& a, const CKvrValue& b, uint32_t id, int colNo);
  static bool KeyImagesDiffer(const CKvrColInfo& col, const CKvrValue& a, const CKvrValue& b);
  bool AddStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo);
  bool RemoveStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo);
  bool HasStringRef(const CKvrColInfo& col, const CKvrValue& value, uint32_t id, int colNo);
  // Whether a record other than id refers to string value stringId (own: id does); true also when
  // the references cannot be read.
  bool ReferredByOther(uint32_t stringId, uint32_t id, bool& own);
  // Current layout: the string-value record of the value's text into buf; false when none.
  bool FindStringValue(CKvrBuffer& buf, const CKvrColInfo& col, const CKvrValue& value, int colNo);
  // Current layout: hands found each string value of the column whose kept text is that of the
  // string-value record s (made by MakeStringValueRecord), in buf, until it answers true (stop).
  // 1 when found stopped it, 0 when there is none (more), -1 when the file failed first.
  int SeekStringValues(CKvrBuffer& buf, const CKvrColInfo& col, const unsigned char* s,
                       const std::function<bool(const CKvrBuffer&)>& found);
  static void MakeStringValueRecord(CKvrBuffer& buf, const CKvrColInfo& col, int colNo, const CKvrValue& value,
                                    uint32_t stringId, uint32_t useCount);
  // The body of values 1, 2, ... of the list under the given id.
  static void MakeRecordBody(CKvrBuffer& buf, uint32_t id, const CKvrValueList& values);
  // newest: the id is above every record id of the table (a new record's), so the body and its
  // chunks are appended and records inserted one after another fill their blocks.
  bool WriteRecordBody(const CKvrValueList& values, uint32_t id, bool newest = false);
  // Writes a body image made by MakeRecordBody: all of it, or nothing.
  bool WriteBodyImage(const CKvrBuffer& body, bool newest = false);
  // The longest body WriteBodyImage writes (its first record and its chunks); 0 without a file.
  int LongestBody() const;
  // The whole body of record `id` into buf (chunks included); false when missing or incomplete
  // (*head, when given: whether its first part was there).
  bool ReadRecordBody(uint32_t id, CKvrBuffer& buf, bool* head = nullptr);
  bool ReadBodyChunks(CKvrBuffer& buf);
  // chunked false: the body is known to fit one record, and no chunk is looked for.
  bool DeleteRecordBody(uint32_t id, bool chunked = true);
  // Values of every column from a body; element 0 the record id, columns the body lacks empty.
  // Answers how many columns (from 1 on) the body holds, or -1 when its values do not fill its
  // stored length exactly (a damaged body; what could be read is in values).
  static int DecodeRecord(CKvrValueList& values, const CKvrBuffer& buf, const CKvrColInfoList& cols);
  // The texts a string or set value is indexed by: a set's distinct elements, or its whole text
  // when it has none; a string itself.
  static std::unique_ptr<CKvrValueList> IndexedTexts(const CKvrValue& v);
  // The index entry of a signed, unsigned or real value: column number, stored value, record id.
  static void NumberEntry(CKvrBuffer& entry, int colNo, bool current, const CKvrValue& value, uint32_t id);

  // Fills an automatic value into element `column` of a record; true when it set the value.
  bool SetAutoValue(CKvrValue& value, int column, bool onChange);
  // Replaces record `id`'s values old by now; on failure the record stays as it was and
  // `error` holds the message to show (empty when there is none). body (with held, the columns it
  // holds): the record's body as read for old under the same hold, which spares reading it again.
  bool ReplaceRecord(uint32_t id, CKvrValueList& now, CKvrValueList& old, AnsiString& error,
                     const CKvrBuffer* body = nullptr, int held = -1);
  // Sets the columns of record id to the texts (column index, text; column 0, the id, is left), as
  // ReplaceData sets a record read first, reading it once; a failure is shown. The table must be
  // open.
  bool ChangeColumns(uint32_t id, const std::vector<std::pair<int, const AnsiString*>>& texts);
  // Record id (its values read into old, or a list of the table's own) changed to the values make
  // gives for them (now, a list of the table's own it may fill, or one of the caller's) in one
  // hold of the file; false when it cannot be read or written, error then holding the message to
  // show (empty when none).
  using ChangeMaker = std::function<CKvrValueList&(CKvrValueList& before, CKvrValueList& now)>;
  bool ChangeRecord(uint32_t id, CKvrValueList* old, const ChangeMaker& make, AnsiString& error);

  // Ends the run held on the table's file without writing it (CKorva::Abandon), forgetting what
  // this object kept back or noted for it; false when the table is not open.
  bool AbandonRun();

  const AnsiString& FileName() const { return FileName_; }
  int Version() const { return Version_; }
  int KeyCount() const { return KeyCount_; }
  CKorva* File() const { return Korva_; }
  CKvrColInfoList* Columns() const { return Cols_; }
  // Records the query reads have looked at so far (bodies read for a test), so that the bound on
  // one non-blocking read can be checked.
  uint64_t Candidates() const { return Candidates_; }

 protected:
  // Frees the query side's state (evaluator, cursor, condition lists, sub-conditions); defined
  // with the query operations.
  void DeleteQueryState();
  // The record-id or string-value counter of the table information raised by one; 0 on failure.
  uint32_t NextCounter(int counter);
  // Highest (or lowest) value of column colNo as text, by the current-layout key.
  bool ExtremeText(int colNo, bool highest, AnsiString& text);
  // The bodies of key 2 in id order: the first (after == 0) or the one after record `after`.
  bool NextBody(uint32_t after, bool first, CKvrBuffer& buf);

  // Damage met. NoteDamage: when the file handle met damage since the last look (or bodyDamaged),
  // marks the table damaged and shows the message that names the repair (a damaged body once per
  // query); in a query's reads the damage is gathered and told as the query ends (TellPassed).
  // When it met a block the system could not read, says so; true in both cases; inside a
  // KvrDamageNotice a file's message shows once.
  // RefuseDamaged: a write of a damaged table shows that message and is refused (true).
  bool NoteDamage(bool bodyDamaged = false);
  // NoteDamage as if the file handle's counts were damage, failures and passed (met before a read).
  bool NoteDamageUpTo(uint32_t damage, uint32_t failures, uint32_t passed, bool bodyDamaged);
  bool RefuseDamaged();
  // Why a write failed, as it is told: when the file handle met damage during the write, the
  // message that names the table and the repair (the table is marked damaged, as NoteDamage
  // marks it), since a step's own failure ("インデックスの書き込みができません。", a duplicate)
  // says nothing the user can act on; otherwise message. Refused shows that and answers false.
  AnsiString FailureCause(const AnsiString& message);
  bool Refused(const AnsiString& message);
  void SetDamaged(bool damaged);
  void ShowDamage(const AnsiString& format, bool always);
  // The table's file did not open because its header is damaged (or is not a table file's
  // header): says so and names the repair, once inside a KvrDamageNotice.
  void ShowHeaderDamage();
  // A query's reads go on past damaged blocks and unreadable bodies to every record that can
  // still be read, while one of these lives; what they met is the query's as the call ends, to be
  // told once the query ends (or is left).
  class Reading {
   public:
    explicit Reading(CKvRecord& table) : table_(table) {
      table_.Reading_ = true;
      if (table_.Korva_) table_.Korva_->SetStepOverDamage(true);
    }
    ~Reading() {
      table_.NoteDamage();
      table_.Reading_ = false;
      if (table_.Korva_) table_.Korva_->SetStepOverDamage(false);
    }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;

   private:
    CKvRecord& table_;
  };
  bool Reading_ = false;
  // Calls NoteDamage when the operation it spans ends.
  class DamageWatch {
   public:
    explicit DamageWatch(CKvRecord& table) : table_(table) {}
    ~DamageWatch() { table_.NoteDamage(); }
    DamageWatch(const DamageWatch&) = delete;
    DamageWatch& operator=(const DamageWatch&) = delete;

   private:
    CKvRecord& table_;
  };
  bool BodyDamageShown_ = false;  // damage was shown in the running query

  // What the running query passed over. A record the walk names (an index entry's, or a body the
  // walk steps to) that it cannot give is counted (Passed_): a body missing while no other handle
  // wrote the file since the query began (QueryDrops_), one cut short or not filled by its values,
  // or one whose key names another record (out of order among its neighbours, or above every id
  // the table handed out). Damage the walk itself met (a damaged block stepped over) hides records
  // that cannot be counted (PassedUnknown_). The query's damage is told once, as it ends: the
  // table, the records passed over when all are counted, and the repair (TellPassed).
  int Passed_ = 0;
  bool PassedUnknown_ = false;
  bool QueryDamaged_ = false;
  bool QueryDropsKnown_ = false;
  uint32_t QueryDrops_ = 0;
  uint32_t QueryLastId_ = 0;  // the table information's last record id as the query last read it
  // A call of the query's reads begins, holding the file.
  void QueryCall();
  // Record id, which the walk names, into values: 1 read whole and decoded; 0 passed over (also
  // a record that does not hold the number values whose entries named it: CCondMod::Agrees).
  int ReadCandidate(uint32_t id, CKvrValueList& values);
  // Whether no other handle wrote the file since the query began.
  bool Unchanged() const;
  // Records the indexes promise and cannot give (entries naming records of other values,
  // references fewer than their values' use counts): passed over and counted, the table marked
  // damaged, where no other handle wrote the file since the query began.
  void IndexDamaged(uint64_t records);
  // Takes what the group's walk found missing among the references it walked (CCondMod::Shortfall).
  void NoteShortfall();
  // A string value whose key does not begin with its own text, met by a read: damage, whose
  // records cannot be counted.
  void NoteStringValueDamage();
  uint64_t ShortfallSeen_ = 0;
  // The walk's next record, for a group whose conditions are all on the record id (the walk of
  // the bodies): 1 a record met first in this walk, 0 one passed over (read before in an earlier
  // range, or not given), -1 the end.
  int NextCursorRecord(CKvrValueList& values);
  // One candidate of the bounded enumeration walks (indexed: it may answer with the index's value
  // alone): NextEnumNB's answer below 1 (-1 the end, 0 call again), else 1 with the texts it
  // gives, none when it was passed over or fails the group.
  int EnumCandidate(bool indexed, CKvrValueList& values, std::vector<AnsiString>& texts);
  bool StepBeyond_ = false;  // the walk's last step met a body above every id handed out
  // A record the walk named was not given: counted, unless the system could not read it (then
  // said so) or its body is missing after another handle wrote the file (it may have gone).
  // damage and failures: the file handle's counts before it was read.
  void PassOver(uint32_t damage, uint32_t failures, bool missing);
  // Whether id lies above every record id the table handed out (its information read again before
  // an id is taken for beyond it).
  bool BeyondLastId(uint32_t id);
  void TellPassed();
  void ForgetPassed();
  bool keepOpeningHold_ = false;
  bool openingHeld_ = false;
  uint32_t DamageSeen_ = 0;  // the file handle's DamageMet(), Failures() and PassedOver() last looked at
  uint32_t FailuresSeen_ = 0;
  uint32_t PassedSeen_ = 0;
  uint32_t PassedBodiesSeen_ = 0;  // PassedOver(kvrKeyBody) last looked at
  // fill, when given, sees each decoded body first (its id, body, values and the columns it
  // holds) and may write the record again.
  using BodyFill = std::function<void(uint32_t id, CKvrBuffer& body, CKvrValueList& values, int& held)>;
  bool TakeInventory(Inventory& inv, KvrProgress progress, void* context, const BodyFill& fill);
  // The comparison of CheckTable, as sorted streams (store/KvRecordCheck.cpp), into r; false when
  // the file met damage or what it set aside could not be written.
  bool CheckStreams(const CKvrTableInfo& info, KvrTableCheck& r);
  // Takes a body that cannot be read whole out of the table, chunks and all, and notes its id.
  bool SetAsideBody(uint32_t id);
  std::vector<uint32_t> SetAside_;
  // ReIndex of a table of the older layout: adds the entries its records lack.
  int ReIndexMissing(KvrProgress progress, void* context);

  struct ChangeScratch;
  ChangeScratch* Scratch_ = nullptr;  // owned; made by the first change
  void DeleteScratch();

  // The table information of one write operation that holds the file: read once, its counters
  // raised in memory by NextCounter and written once. Null outside such an operation.
  class HeldCounters;
  CKvrTableInfo* HeldInfo_ = nullptr;
  HeldCounters* LazyCounters_ = nullptr;  // the operation's, while it has not read the information

  // Texts and ids of the string values of crowded prefix groups, noted while looking values up,
  // so that a look-up need not walk such a group again (store/KvStringDirectory.h). Shared with
  // the other objects of the file in this process; joined as the table opens, made on first need,
  // left as it closes.
  std::shared_ptr<KvStringDirectory> Strings_;
  // Drops the directory for every object of the file (what the file holds changed past it).
  void ForgetStringValues();
  // Lets go of this object's hold on the directory (the next object of the file may take it), and
  // joins the directory other objects of the file use or left.
  void LeaveStringValues();
  void TakeStringValues();
  // The directory when it is current (forgotten when stale); made when missing and make is set.
  // Null when there is none.
  KvStringDirectory* CheckedStrings(bool make);
  // Tells the directory and the string cache that this object wrote (id != 0) or deleted
  // (id == 0) the string-value record rec.
  void NoteStringValue(const unsigned char* rec, uint32_t id);
  // The file's run ended: the directory bound to it stands or goes with it.
  void RunEnded(bool written) override;
  // The condition walks of a string column ask the table for a single text (CKvrTextFinder).
  bool FindTexts(int colNo, const CKvrValue& text, std::vector<std::string>& records) override;
  void StringValueDamaged() override { NoteStringValueDamage(); }
  // And for a range of texts inside one crowded group, from the order of its texts.
  bool FindTextRange(int colNo, const unsigned char* key, const std::string& lower, bool lowerIncluded,
                     const std::string& upper, bool upperIncluded, std::vector<uint32_t>& ids) override;

  // The string cache (store/KvRecordIndex.cpp): the ids of string values this object met while
  // inserting or changing records, the use-count rises and lowerings it keeps back, and the
  // references and number entries it keeps back. While an insert or a change holds the file, a
  // text the cache knows costs only its reference, and references and entries are gathered and
  // added (references removed) in key order, many to a block. What is kept back is written before
  // the file's changed blocks are written (CKorva calls Settle), before any other hold of the file
  // begins, and before this object takes a number entry away, looks an entry up, or removes a
  // reference outside a change.
  // The cache holds while the file's drops (CKorva::Drops) stay the same; it is forgotten when
  // the table closes.
  class StringCache;
  StringCache* Cache_ = nullptr;
  bool Inserting_ = false;  // inside InsertEx or InsertRaw
  // Inside ChangeRecord: the references a change adds and removes, and the use counts they raise
  // and lower, are kept back as an insert's are (the number entries are not).
  bool Changing_ = false;
  class KeepScope;
  bool Settle(bool writing) override;
  // Writes the kept-back references, then the kept-back use counts; false when one could not be
  // written (the cache is then forgotten, and the run that holds the file must not be written:
  // KeptLost_ makes the run's end fail).
  bool WriteKept();
  bool WriteKeptRefs();
  bool WriteKeptEntries();
  bool WriteKeptCounts();
  // A full batch of references or entries set aside in sorted runs beside the table, merged into
  // their trees when they are written; false (with LoseKept) when they could not be set aside.
  bool SetRefsAside();
  bool SetEntriesAside();
  // n keys of length bytes under key number key, in ascending order, into their tree.
  bool InsertSortedKeys(int key, const uint8_t* keys, size_t n, int length);
  bool KeptLost_ = false;
  // What was kept back could not be written: forgets the cache and fails the run's end; false.
  bool LoseKept();
  // Adds the reference of record id to string value stringId, kept back in the cache.
  bool KeepRef(uint32_t stringId, uint32_t id);
  // Removes the reference of record id to string value stringId (key: its key bytes before the
  // id), kept back in the cache with the lowering of its use count.
  bool KeepUnref(const unsigned char* key, uint32_t stringId, uint32_t id);
  // Record id is about to be changed: what a change of it kept back is written first, so that its
  // removals never come after the references its next change adds. False when that failed.
  bool SettleRecord(uint32_t id);
  bool WriteKeptUnrefs();
  bool WriteKeptLowerings();
  // Adds the entry of a number column (its key number and bytes), kept back in the cache.
  bool KeepEntry(int keyNumber, const CKvrBuffer& entry);
  void ForgetStringCache();
  // Notes the string value rec (whose reference was just added) in the cache.
  void NoteInCache(const unsigned char* rec, uint32_t stringId);
  // The cache while inserts or changes may keep references and counts back (made when missing),
  // else null.
  StringCache* KeepCache();

  // Query state (owned; made and used by the query side).
  CKvrCondControl* Cursor_ = nullptr;  // walk of a group whose conditions are on the record id only
  CCondMod* CondMod_ = nullptr;        // evaluator of the open group, null when none
  AnsiString FirstCondCol_;            // the group's first condition column, its operators and texts
  TList* FirstCondOps_ = nullptr;
  TStringList* FirstCondTexts_ = nullptr;
  CSubCondList* SubAnd_ = nullptr;     // sub-condition AND list being built
  CSubCondListList* SubOr_ = nullptr;  // OR of the finished AND lists
  // A condition column of the group that the table does not have (the first one met), empty when
  // none: the query side sets it when it drops such a condition and clears it with the group.
  // DelRecByCond refuses to delete while it is set.
  AnsiString DroppedCondCol_;
  // Enumeration state.
  int EnumCol_ = -1;
  AnsiString EnumName_;
  int EnumCut_ = 0;
  CKvrColInfo* EnumInfo_ = nullptr;
  std::unordered_set<AnsiString> Delivered_;  // texts already delivered
  uint64_t Candidates_ = 0;
  KvrProgress Progress_ = nullptr;
  void* ProgressContext_ = nullptr;

  CKvrBuffer* RecBuf_;  // the body being read or written
  CKvrValueList* InsertValues_;  // the values of the insert running or last run (InsertEx)
  int KeyCount_ = kvrKeysCurrent;
  AnsiString BasePath_;
  bool EucOrder_ = false;  // set by the record-server table
  AnsiString FileName_;
  CKorva* Korva_ = nullptr;          // null while closed
  CKvrColInfoList* Cols_ = nullptr;  // null while closed
  int Version_ = kvrVersion;
};

// A table object for a file name: a table on a record server (CKvRecRemote) for a name beginning
// with "//", else a local one. The caller owns it; nothing is opened.
CKvRecord* CreateKvRecord(const AnsiString& name);

// Compares a with b by operator code 4-12 (store/CondOp.h); false for null values or other codes.
// With euc set, the orderings 4, 5, 7, 8 rank texts as their EUC-JP forms rank.
bool MatchValueOp(const CKvrValue* a, int op, const CKvrValue* b, bool euc);

// The next serial text: the rightmost digit or letter raised with carry ("A9" -> "B0"); a text
// without one to raise gets "-000" appended. The next serial number: the text as a number plus 1
// ("ERROR" when it is no number).
AnsiString NextSerialText(const AnsiString& text);
// While one lives, on any thread, the damage of a table file is shown once, however many queries
// meet it: one command, one message. The scopes nest. A refused write still says why.
class KvrDamageNotice {
 public:
  KvrDamageNotice();
  ~KvrDamageNotice();
  KvrDamageNotice(const KvrDamageNotice&) = delete;
  KvrDamageNotice& operator=(const KvrDamageNotice&) = delete;
};

// How many references and how many number entries the inserts of a held run keep back in memory
// before they set them aside in sorted runs beside the table (262,144 and 131,072), and whether
// they may set them aside at all (else the batch goes to its trees at once); for tests.
void KvrKeptBatches(size_t refs, size_t entries, bool setAside = true);
// The memory that the directories of crowded groups of all tables may take together (0: the
// default, kvrStringDirectoryBudget), what they take now, and the most they took since the most
// was last restarted (restart: from now on); for tests and measurements. Setting the budget lets go
// of the directories no table object uses.
constexpr size_t kvrStringDirectoryBudget = size_t(24) << 20;
void KvrStringDirectoryBudget(size_t bytes);
size_t KvrStringDirectoryBytes();
size_t KvrStringDirectoryPeak(bool restart = false);
// The ranges of texts inside one crowded group that the directories answered from the order of
// their texts (rather than walking the group) since the process began; for tests and measurements.
size_t KvrStringOrderRanges();
// The blocks of the runs of those orders that their searches read since the process began; for
// tests and measurements.
size_t KvrStringOrderBlocksRead();
// How many bytes a block of the runs of those orders takes, about (0: the default, 4,096); for tests.
void KvrStringOrderBlocks(size_t bytes);
// How many records of each list the check of a table (CKvRecord::CheckTable) sorts in memory
// before it sets them aside (65,536); for tests.
void KvrCheckBatches(size_t records);
// The most room beside the table file at path that its check (CKvRecord::CheckTable) takes for
// what it sets aside, in bytes, from the counts of the file's keys; 0 when it does not open.
uint64_t KvrCheckRoom(const AnsiString& path);
// Sorts n references kept back (string-value id in the high half, record id in the low one) into
// ascending order, through scratch (room for n more); for tests.
void KvrSortRefs(uint64_t* refs, size_t n, uint64_t* scratch);

// The check of a table file (CKvRecord::CheckTable) for the check of a whole file (CKorva::Check):
// the record count, -1 when damaged, kvrNotATable when the file holds no record table.
constexpr int kvrNotATable = -2;
int KvrCheckTableFile(const AnsiString& path, KvrTableCheck* report = nullptr);
// The salvage of a damaged table file (CKorva::Salvage) with what a table's keys hold, to tell
// the records of its damaged data blocks apart: the record bodies placed in target (the table's
// records), or -1. The findings in report when given.
struct KvrSalvageReport {
  int records = 0;        // record bodies placed in the rebuilt file
  int held = -1;          // record bodies the damaged file's header counts; -1 when it cannot tell
  int lost = 0;           // record bodies that damaged blocks count and that could not be told apart
  int unknownBlocks = 0;  // damaged blocks of record bodies whose head is lost: what they held is unknown
  int damagedBlocks = 0;  // damaged data blocks of any key read record by record
  // Records whose id a sound record in its place also holds (damage that made one record name
  // another): kept under new ids, by the id each named; and those that could not be kept.
  std::vector<uint32_t> twice;
  int twiceLost = 0;
};
int KvrSalvageTableFile(const AnsiString& source, const AnsiString& target, KvrSalvageReport* report = nullptr);
// Whether text is a message by which a damaged table is told: it names the table and the data
// check that mends it.
bool KvrDamageMessage(const AnsiString& text);
// How many records of the table file kept hold values (in the columns it has) that no record of
// the table file table holds, one record of table standing for one of kept; -1 when either
// cannot be read whole (a damaged file), so that what kept holds beyond table is not known. For
// deciding whether a file beside a table may go.
int KvrRecordsMissing(const AnsiString& kept, const AnsiString& table);
// A table's columns as read, without the record-id column that every table has first.
bool KvrColumnsLost(const CKvrColInfoList& cols);
// Whether the file's table records hold another record after the `read` column definitions that
// were read (numbered from 100 on, the first number missing ending them): a definition whose
// number was damaged.
bool KvrColumnsBroken(CKorva& file, int read);
// A file with the keys of a record table (either layout) and record bodies whose table
// information (info: as read, null when it could not be read) is gone, or whose version record is
// gone from a file of the current layout: a damaged table, whose records no layout can be guessed
// for. Opening it refuses, and so does every operation that opens it.
bool KvrTableRecordsLost(CKorva& file, const CKvrTableInfo* info);
AnsiString NextSerialNumber(const AnsiString& text);
