// CRecFileList: the tables of one database handle by name, and every table operation on them.
//
// A table name maps to its data file either by registration (AddTable) or, for a name not yet
// known, by asking the resolver the folder tree installs; a name the resolver answers is then
// registered. The first mapped table is the default table of several operations.
//
// Local tables are not kept open between operations: each operation opens the table it needs and
// closes it before it returns. Only the two cursors (a listing and an enumeration, each a compiled
// CRecSelect) keep their tables open, for their own lifetime. A table on a record server is kept:
// the list keeps an object of it, one conversation, from its first use for as long as the list
// lives, and lends it to each operation and select in turn (a select walks in it alone: another
// select, or a read, meanwhile takes a second one, kept too); whether the table is there and its
// columns are asked once an open, and a conversation found ended, or sent nothing more, is begun
// anew at the next lend, as a new object would begin it. While a bulk command runs on the thread
// (query/RecBatch.h), the operations and the selects use the command's kept table objects instead
// (UseTable), and the writes of many records go to the files in runs of a batch each.
//
// Results: the counting operations answer -1 when the table cannot be opened, otherwise the number
// of records or columns that succeeded; the stepping operations 1 (a row), 0 (call again), -1 (the
// end, the cursor is then gone). Messages go through ReportError. One thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Classes.h"
#include "query/RecInserter.h"

class CKvRecord;
class CKvRecRemote;
class CRecBatch;
class CRecSelect;

// The data file of a table name, "" when the name is no table the folder tree knows.
using TableResolver = std::function<AnsiString(const AnsiString& table)>;

// Progress callbacks, as the record tables take them.
using RecEnumProgress = int (*)(int count);
using RecProgress = int (*)(void* context, int count);

// What a listing showed of records: the table's own columns it listed (their names in the table)
// and, for each record, the texts of those columns as listed.
struct CListedRecords {
  std::vector<AnsiString> columns;
  std::vector<std::vector<AnsiString>> texts;
};

class CRecFileInfo {
 public:
  AnsiString FileName;
  AnsiString TableName;
};

class CRecFileList final : public CTableSource {
 public:
  CRecFileList();
  ~CRecFileList();
  CRecFileList(const CRecFileList&) = delete;
  CRecFileList& operator=(const CRecFileList&) = delete;

  // ---- Tables by name ----
  bool AddTable(const AnsiString& file, const AnsiString& table);  // false: name known already
  bool RemoveTable(const AnsiString& table);                        // false: name unknown
  // Deletes the table's file and forgets the name; the store's answer.
  bool DeleteTable(const AnsiString& table);
  bool TableExists(const AnsiString& table);
  // "" gives the first mapped table's file; an unknown name is asked of the resolver.
  AnsiString GetFileName(const AnsiString& table);
  // A new, open table object (the caller owns it; the file is created when missing), or null
  // after a message.
  CKvRecord* OpenTable(const AnsiString& table);
  // The table object the list's operations and the selects use: the running bulk command's kept
  // one (exclusive: for a select, which keeps its walk in it), else the list's own of a server
  // table, else a new one; null after a message. Handed back with ReleaseTable (query/RecBatch.h).
  CKvRecord* UseTable(const AnsiString& table, bool exclusive) override;
  // As UseTable for a select, for a listing of this one table: a new object of a local file is
  // left held from its opening (CKvRecord::KeepOpeningHold), for the listing's first rows.
  CKvRecord* UseTableHeld(const AnsiString& table);
  // Takes back a server table object a list lent (ReleaseTable asks): false when it is none (or
  // its list has gone: the caller then closes it).
  static bool ReturnServerTable(CKvRecord* table, bool exclusive);
  void ClearTables();  // forgets every name; cursors and resolver stay
  void SetTableResolver(TableResolver resolver) { resolver_ = std::move(resolver); }
  int Count() const { return names_.Count(); }
  const CRecFileInfo* Get(int i) const { return static_cast<const CRecFileInfo*>(names_.Objects(i)); }

  // ---- The list cursor ----
  // An empty table text takes the first mapped table. False (and no cursor) when it does not compile.
  // Where the select allows its files to be held (CRecSelect::CanHoldFiles), one step reads up to
  // kReadAheadRows rows, or for kReadAheadMs, under one hold of the files, and hands them out one
  // per step. The first read of a listing takes kReadAheadFirst rows, each later one twice as many
  // as the one before, up to kReadAheadRows.
  static constexpr int kReadAheadFirst = 16;
  static constexpr int kReadAheadRows = 1024;
  static constexpr int kReadAheadMs = 5;
  bool ListStart(const AnsiString& columns, const AnsiString& tables, const AnsiString& condition);
  bool ListNext(TStrings& row);
  int ListNextNB(TStrings& row);
  void ListEnd();

  // ---- Writing ----
  // One record from values paired with the columns, matched to the tables as CRecInserter does
  // (an import keeps its tables open through one CRecInserter instead); true when every table
  // took its part.
  bool InsertRecord(const AnsiString& columns, const AnsiString& tables, const TStrings& values);
  bool UpdateRecords(const AnsiString& columns, const AnsiString& table, const TStrings& values,
                     const AnsiString& condition);
  // Many records are written in runs of a batch each (a bulk command's, or their own): the number
  // of records changed counts only those of runs that were written.
  int DeleteRecords(const AnsiString& table, const TStrings& ids);
  // With what a listing showed of the records (listed: texts i for ids[i]), each record is read
  // first, and set only where it is still as listed (on a server, in the conversation it was read
  // in); a record changed or gone since is not written, and told, by its id, with the count of such.
  int SetValue(const AnsiString& table, const TStrings& ids, const AnsiString& column, const AnsiString& value,
               const CListedRecords* listed = nullptr);
  // Whether the local table's file was found damaged in this process: its writes are refused,
  // each naming the table and the data check, until the data check mends it.
  bool TableDamaged(const AnsiString& table);
  // The record of table whose id is id, its columns (comma text) into row, one text per column
  // named (a column named twice once); false when there is none, or when id is no record id.
  bool GetRecordById(const AnsiString& table, const AnsiString& id, const AnsiString& columns, TStrings& row);

  // ---- Columns ----
  // 1 added, 0 already there, -1 failure.
  int AddColumn(const AnsiString& table, const AnsiString& column, const AnsiString& type, int length);
  void GetColumnTypes(const AnsiString& table, TStrings& names, TStrings* types);
  void GetAllColumns(TStrings& names, TStrings& types);
  void GetColumnInfo(const AnsiString& table, TStrings& names, TStrings* types, TStrings* options);
  // The number of columns rewritten; -1 when the table cannot be opened or written.
  int SetColumnInfo(const AnsiString& table, const TStrings& names, const TStrings& options);
  int ReIndexTable(const AnsiString& table, RecProgress progress, void* context);

  // ---- Distinct values ----
  // Fills out at once with the values of column ("table.column"), cut to cut bytes when above 0
  // (a cut value has the object 1). Without a condition the column's index is walked; with one
  // the result is sorted.
  bool EnumStart(const AnsiString& condition, const AnsiString& column, int cut, TStrings& out,
                 RecEnumProgress progress);
  void EnumStartCond(const AnsiString& condition, const AnsiString& column, int cut);
  bool EnumNext(TStrings& list);
  int EnumNextNB(TStrings& list);
  void EnumEnd();

  // Registers a computed column with the list cursor, else with the enumeration cursor.
  void GetExtendedValue(const AnsiString& name, int type, const AnsiString& expression);

  // The word, quoted-string and number tokens of text, in order (the caller owns the list).
  static TStringList* SplitNames(const AnsiString& text);

 private:
  int IndexOfName(const AnsiString& table) const { return names_.IndexOf(table); }
  // The inserter the running command keeps for these texts, made now when new; null when a table
  // is on a record server or unknown (an insert then goes through an inserter of its own).
  CRecInserter* KeptInserter(CRecBatch& batch, const AnsiString& columns, const AnsiString& tables);
  AnsiString inserterKey_;
  // The table object of a name: the batch's (when given and it lends one), the list's own of a
  // server table (lend), or a new one.
  CKvRecord* UseFile(const AnsiString& table, CRecBatch* batch, bool exclusive, bool lend, bool held = false);
  // Outside a command, the list's own object of a server table (lent), else null: an operation
  // that writes in runs of a batch of its own takes it before that batch.
  CKvRecord* KeptOutsideACommand(const AnsiString& table);
  // The server tables the list keeps outside a command: an object of file lent (opened anew where
  // its conversation ended or it sends nothing more; create: the table made when missing), or
  // null after a message; whether the table is there (asked of a live object, or opened now);
  // the idle objects of file closed (its columns were changed).
  struct ServerKept;
  CKvRecRemote* LendServerTable(const AnsiString& file, bool exclusive, bool create);
  void GiveBackServerTable(CKvRecord* table, bool exclusive);
  bool ServerTableThere(const AnsiString& file);
  void ForgetServerTable(const AnsiString& file);
  const std::string& ServerKey(const AnsiString& file);
  std::vector<std::unique_ptr<ServerKept>> serverKept_;
  std::unordered_map<std::string, std::string> serverKeys_;  // name as given -> one name
  // Whether the table is a local one whose file is there.
  bool LocalTableExists(const AnsiString& table);
  // The positions in the table object of the columns of a column text naming only the table's
  // own columns (each once); empty when it names anything else (a select must read it then).
  std::vector<int>& OwnColumnsOf(const CKvRecord& object, const AnsiString& table, const AnsiString& columns);
  struct Read;  // a record read by GetRecordById
  std::unique_ptr<Read> read_;
  struct ColumnsRead {
    const CKvRecord* object = nullptr;
    AnsiString table, columns;
    std::vector<int> positions;
  } columnsRead_;
  void ReadAhead();


  int enumCut_ = 0;
  TStringList names_;  // table name -> owned CRecFileInfo
  std::unique_ptr<CRecSelect> list_;
  std::vector<AnsiString> aheadTexts_;  // texts of the rows read ahead from the list cursor, in order
  std::vector<size_t> aheadEnds_;       // per row read ahead: the end of its texts
  size_t aheadRow_ = 0;                 // the next row read ahead to hand out
  bool listEnded_ = false;              // the list cursor has given its last row
  int aheadRun_ = 0;                    // rows the last read ahead aimed at
  std::unique_ptr<CRecSelect> enum_;
  TableResolver resolver_;
};

// The text cut after the character that starts at byte n (counted from 1): a double-byte
// character whose lead byte is byte n stays whole. A text of at most n bytes is unchanged.
AnsiString TruncateTextBytes(const AnsiString& text, int n);
