// CKvRecRemote: a record table that lives on a record server, reached over TCP.
//
// Table name: //host:service/path. A '\' that is a single-byte character reads as '/'. The host
// runs up to the first '/', ':' or the end; a ':' brings the service, up to the next '/' or the
// end; the text after that '/' is the path on the server. The bare name "//" means this machine;
// an empty host part stays empty (and fails to connect). The service defaults to "4460".
//
// Protocol: one conversation per object; requests and replies strictly alternate.
//
//   request  fields as one field text (ListToCommaText), then one NUL byte
//   reply    fields as one field text, then one NUL byte; nothing may follow the NUL
//   field 0  status: "OK" for success, any other text a failure
//   field 1  a number, for the operations that answer one (integer text)
//   field 2+ data, each itself a field text
//
// With the character code "euc" (the server's answer to AskCharCode, and also what a server that
// does not answer it with OK is taken to use) both directions travel in EUC-JP.
//
// Bounds (KvrRemoteLimits): each wait for the socket, a whole exchange, a connection attempt and
// the length of a reply are limited. An exchange that breaks any of them, or whose connection
// ends or falls out of step, fails with a message, and the connection is dropped, so that no late
// reply is ever read as the answer to a later request; whether the server did what that request
// asked is unknown (LastAnswer says which of these befell the last request; AwaitLate may learn it
// later, on the dropped conversation, never on the next one). A connection's end, a close or a
// reset, proves nothing of the request in hand: a proxy, a NAT or a firewall between may end the
// client's side while the server keeps its own and does the request after. The next operation
// connects again, as a new conversation: a table the object had open is opened again in it
// (AskCharCode, SetFileName, Open, GetColInfoList) before anything else is asked, and must be the
// table the object opened, as the server tells of it (its character code and its columns, options
// included): a server that came back over another file at the path has the object send nothing more
// of it (every operation fails unsent) until it is opened anew. The protocol names no file, so a
// file of the same columns tells itself apart only by its records: an object that keeps a marker
// (KeepMarker: a record it read, id and every value, in a conversation it trusts) reads that record
// again first in every new conversation, and trusts the conversation only when the record is there
// as it was; one that has no marker, or finds it otherwise, sends nothing more either. Only what the
// server answers tells a file apart: a conversation that ends (a close, a reset, a silence) before
// it has told of the table (its open, its columns, the marked record) proves nothing, and an object
// that keeps a marker tries another, a few times with a short wait between (KvrRemoteLimits). Where
// every one opened the table and was cut off before the marked record was read, it sends nothing
// more, saying that the server could not be reached; an operation whose table cannot be reached or
// opened again fails unsent, and the next tries again. The condition set of a walk belongs to
// the conversation that began it (ClearCond): in a later one the conditions, enumerations and
// reads that go on with it fail unsent, rather than walk the table without them. A reply that
// arrives whole but has too few fields or the wrong status makes its operation fail without a
// message.
//
// The column names ListCol tells are asked once an open of the object's own: a later conversation
// must find the columns the open found, and only the object's own AddColumn and WriteColInfoList
// change them.
//
// Results are those of CKvRecord. Operations the server does not offer (DelFile, GetIdByKey, and
// the whole-table walks CopyTo, AppendTo and ReIndex, which need the file itself) answer false or
// -1 and send nothing; the other operations of CKvRecord not overridden here run its own code.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "platform/Socket.h"
#include "store/CondOp.h"
#include "store/KvRecord.h"

// Time and size bounds of the record-server client, process-wide.
struct KvrRemoteLimits {
  int WaitMs = 5000;                // one wait for the socket to take or give bytes
  int ExchangeMs = 30000;           // a request and its whole reply
  int ConnectMs = 5000;             // a connection attempt
  size_t ReplyBytes = 256u << 20;   // the longest reply taken
  // A new conversation that must prove its table (an object keeping a marker) and ends before the
  // server said anything of it is tried again, up to this many conversations in all, the wait
  // before each further one growing by ReconnectWaitMs.
  int Reconnects = 3;
  int ReconnectWaitMs = 500;
};
// Installs new bounds and answers the former ones. Set them while no exchange runs.
KvrRemoteLimits SetKvrRemoteLimits(const KvrRemoteLimits& limits);

class CKvRecRemote : public CKvRecord {
 public:
  static constexpr const char* kDefaultService = "4460";

  // Owns its socket (none until the first Open or Create). It keeps the column list of the open
  // table but no record buffer: records arrive as texts.
  CKvRecRemote();
  ~CKvRecRemote() override;

  void SetFileName(const AnsiString& name) override;
  int Open() override;
  int Close() override;
  bool Create() override;
  bool OpenOrCreate() override;
  bool DelFile() override;
  bool AddColumn(const AnsiString& name, char type, int length) override;
  bool Insert(const TStrings& names, const TStrings& texts) override;
  bool GetRec(CKvrValueList& values) override;
  int GetRecNB(CKvrValueList& values) override;
  TStrings* ListCol(TStrings* list) override;
  bool ReplaceData(CKvrValueList& values) override;
  bool EnumList2(TStrings& list, const AnsiString& column, int cut, KvrEnumProgress progress) override;
  bool DelRecById(const AnsiString& id) override;
  bool ChgRecById(const AnsiString& id, int column, const AnsiString& text) override;
  bool GetIdByKey(const AnsiString& column, const AnsiString& text, unsigned& number) override;
  void ClearCond() override;
  void AddCond(const AnsiString& column, int op, const AnsiString& text) override;
  void AddCondEnd() override;
  void AddEnumCol(const AnsiString& column) override;
  void GetEnum(const AnsiString& column, TStrings& list) override;
  bool AddSubCond(const AnsiString& column, int op, const AnsiString& text) override;
  bool AddSubCondEnd() override;
  bool SetEnumCol(const AnsiString& column, int cut) override;
  int GetEnumNB(TStrings& list) override;
  int CopyTo(const AnsiString& target) override;
  int AppendTo(const AnsiString& target) override;
  int GetEnumNB_a(CKvrValueList& values, TStrings& list) override;
  void AcceptEnum_a(const TStrings& list) override;
  bool GetHighest(const AnsiString& column, AnsiString& text) override;
  bool GetLeast(const AnsiString& column, AnsiString& text) override;
  bool WriteColInfoList() override;
  int ReIndex(KvrProgress progress, void* context) override;

  // What the server told of the table when this object opened it (its character code and its
  // columns, options included); whether it is that of another conversation's open (told), which
  // must have been of the same table: when it is not, the object sends nothing more (as after a
  // server that came back over another file) and says so.
  const AnsiString& TableTold() const { return OpenTold_; }
  bool IsTable(const AnsiString& told);

  // What became of the last request: answered OK, answered otherwise (refused: not done), never
  // sent whole (not done), or sent with no whole answer (whether it was done is unknown). After a
  // read of a walk (GetRec, GetRecNB, GetEnumNB, GetEnumNB_a) that answered no record, anything but
  // kAnswered says the walk failed rather than ended.
  enum Answer { kAnswered, kRefused, kNotSent, kNoAnswer };
  Answer LastAnswer() const { return LastAnswer_; }
  // A request left unanswered may still be done by the server at any time after: by one that is
  // merely slow, or by one whose conversation something between ended on the client's side only. A
  // look in a new conversation that finds nothing proves only that it was not done yet. So a
  // conversation the client gave up waiting on is not dropped but kept, its sending end closed (the
  // server reads that the client has gone once it takes up the conversation again), for AwaitLate:
  // what became of the last request that got no whole answer (kNoAnswer), waiting up to the
  // exchange's limit once more for the server to settle it. Only the server's answer settles it:
  // done (kLateDone) or not (kLateRefused). Anything else, the conversation's end without an answer
  // included, leaves it unsettled (kMayLand: it may be done yet). The answer is kept: asked again,
  // AwaitLate tells it without waiting.
  enum Late { kLateDone, kLateRefused, kMayLand };
  Late AwaitLate();

  // Conversations are numbered from 1 as they begin (0: none yet). Whether the one of that number is
  // the present one and still live (its peer has not ended it).
  unsigned Conversation() const { return Conversation_; }
  bool LiveIn(unsigned conversation);
  // A delete, a record's replacement or a change of one column sent only in the conversation
  // given: anything else fails unsent (the record it was meant for was read there).
  bool DelRecByIdIn(const AnsiString& id, unsigned conversation);
  bool ReplaceDataIn(CKvrValueList& values, unsigned conversation);
  bool ChgRecByIdIn(const AnsiString& id, int column, const AnsiString& text, unsigned conversation);
  // Why the object sends nothing more of its table (another file at the path, or one it cannot
  // tell from another), as a sentence naming the file; empty while it still sends.
  const AnsiString& Refusal() const { return Refusal_; }

  // The object keeps a marker from now on (see above), taking one now where it can. A marker is
  // taken again whenever the object's own write changed or took out its record, or the table had
  // none to take; it is the record of the highest id, or else a record the object read (or the one
  // SpareMarker moved it to).
  void KeepMarker();
  bool Marked() const { return !Marker_->id.empty(); }
  // The object is about to delete or change the record of id. Where that record is its marker, the
  // marker moves first to another record the table holds (of the least id, or else of the
  // highest, or where the server tells neither, any other a condition finds), read in the present
  // conversation, which must be trusted: a write made whose answer
  // was lost then leaves the next conversation a record to find as it was. (The object's own
  // changes and replacements do so by themselves.) The marker stays where the table tells no
  // other. False when no conversation with the table could be had (said why), else true.
  bool SpareMarker(const AnsiString& id);
  // Shares another object's marker of the same table (each takes it again for both) and checks it
  // in this object's conversation: false when the record is not there as it was, or the other
  // object has none (this object then sends nothing more, and says so).
  bool AdoptMarker(const CKvRecRemote& other);

  // Looks asked in one live conversation with the table open in it, each step answered OK
  // (ClearCond, AddCond, AddCondEnd, the reads): -1 when any is not, the look being unknown.
  // Whether the open table holds the record of id: 1 it does, 0 the server answered that it does not
  // (taken as gone: a table has no other reason to refuse the read).
  int FindById(const AnsiString& id);
  // The same, the record's field text (every value, the id first) into text when it is there.
  int ReadRecord(const AnsiString& id, AnsiString& text);
  // The records of ids (record ids, ascending, each once) read under one condition set over their
  // range (ClearCond, AddCond twice, AddCondEnd), then one request a record (GetRecNB), in one
  // conversation with the table open (a new one where the present one has ended): each record of
  // one of them is handed to `found` (its place in ids and its field text) as it comes, before the
  // next is read, so that found may write it in the same conversation; found answers false to
  // stop the walk. The range's other records are passed over. kRunEnded: every id was handed, or
  // the walk came to its end, every step answered OK (an id not handed is not there); kRunStopped;
  // kRunBroken: a step not answered OK, a record outside the range, the conversation ended, or
  // found's write changed the conditions (its look): an id not handed is unknown.
  enum RunEnd { kRunEnded, kRunStopped, kRunBroken };
  RunEnd ReadRun(const std::vector<uint32_t>& ids, const std::function<bool(size_t at, const AnsiString& record)>& found);
  // The record of id as the object last read it, in the present conversation (a walk's read or a
  // look): false when it read none since the conversation began, or another last, or wrote it since.
  bool LastRead(const AnsiString& id, AnsiString& text) const;
  // The id (its one text) and field text of the record the object last read in the present
  // conversation: false as above.
  bool LastReadAny(AnsiString& id, AnsiString& text) const;
  // Another object of the table wrote the record of id: what this one last read of it stands no
  // more.
  void ForgetRead(const AnsiString& id);
  // Fills `values` with one value per column of the open table from the field text of a record (as
  // ReadRecord gives it): false when no columns are known.
  bool FillValues(CKvrValueList& values, const AnsiString& text) const;
  // The ids of the records that hold the text of each column named (names the table lacks, and
  // the record id, left out; none left: -1), into ids: their count.
  int FindRecords(const TStrings& names, const TStrings& texts, std::vector<AnsiString>& ids);
  // The ids of the records whose column holds text, into ids: their count.
  int FindIds(const AnsiString& column, const AnsiString& text, std::vector<AnsiString>& ids);
  // The one name of a server table: the host's address, the port and the path, as the client
  // resolves and connects to them; the name itself when they do not resolve.
  static AnsiString TableKey(const AnsiString& name);
  // The one text of a record id, however it was written ("007" is record 7); any other text as it
  // is.
  static AnsiString IdKey(const AnsiString& id);

  const AnsiString& Host() const { return Host_; }
  const AnsiString& Service() const { return Service_; }
  const AnsiString& Path() const { return Path_; }
  // The server's character code as it answered (empty before the first Open).
  const AnsiString& CharCode() const { return CharCode_; }
  bool Connected() const { return Socket_ != nullptr; }

 private:
  // A live connection: the present one, unless its peer has ended it or sent bytes nobody asked
  // for (then it is dropped), else a new one. False after reporting why none could be made.
  bool Ready();
  // A new conversation with the table the object has open: connected, the table opened again and
  // proved the one opened before (its columns; the marker, when kept). kUnreached: it ended, or
  // never began, before the server told anything of that (nothing is known of the file); kOther:
  // the server's answers refused it (said why).
  enum Reopened { kReopened, kOther, kUnreached };
  Reopened Reopen();
  void DropIfStale();
  bool Connect();
  void Disconnect();
  // Sends one request and reads its whole reply into `reply` (emptied first). False when no whole
  // reply arrived; the connection is then gone.
  bool Call(std::initializer_list<AnsiString> request, TStrings& reply);
  bool Exchange(const AnsiString& request, AnsiString& reply);
  // Reads a reply on, into `in`, until its NUL, the deadline (each wait at most waitMs) or a failure
  // (the connection ended, by a close or a reset, whoever made it: kBroken).
  enum ReplyEnd { kWhole, kTimedOut, kBroken, kTooLong, kOutOfStep };
  static ReplyEnd ReadReply(TTcpClient& socket, std::chrono::steady_clock::time_point deadline, int waitMs,
                            size_t longest, AnsiString& in);
  // Drops the connection after a failed exchange and shows why; false.
  bool Fail(const AnsiString& message);
  // From now on the object sends nothing more of its table: it shows why, followed by `then`.
  void Refuse(const AnsiString& why, const AnsiString& then = AnsiString());
  // Open, with the message of a failed open shown or left to the caller. `refused` (when given)
  // tells whether the server answered "Open" itself with a negative number.
  int OpenTable(bool report, bool* refused);
  // The open sequence on the present connection; the table counts as open when it answers 0 or more.
  int OpenSequence(bool report, bool* refused);
  // Whether the condition set in hand was begun in the present conversation.
  bool InConditions() const { return CondsIn_ == Conversation_; }
  // The operations whose reply is only judged by its status and field count.
  bool Request(std::initializer_list<AnsiString> request, int fields = 1);
  // A request that goes on with the condition set in hand: not sent in a later conversation.
  bool CondRequest(std::initializer_list<AnsiString> request);
  // The operations that answer a text in field 2.
  bool AskText(std::initializer_list<AnsiString> request, AnsiString& text);
  // A look under the conditions (column, text), each of operator op (equal values unless told), in
  // one conversation: each record found handed to `found` (its field text), stopping after the
  // first when `first`; the number found, -1 unknown. `again`: it may begin a new conversation,
  // else only the present one is asked.
  int Look(const std::vector<std::pair<AnsiString, AnsiString>>& conditions, bool first,
           const std::function<void(const AnsiString& record)>& found, bool again = true, int op = COND_EQL);
  // ReadRecord without noting the read; `again` as for Look.
  int LookById(const AnsiString& id, AnsiString& text, bool again);
  // Takes the marker in the present conversation, when it is trusted; none when the table tells
  // no record for it. holdsRecords: the table is known to hold a record.
  void TakeMarker(bool holdsRecords = false);
  // Whether the present conversation (a new one) holds the marker as it was: kReopened it does;
  // kOther the server's answers say it does not, or cannot tell (the object then sends nothing
  // more, and says so); kUnreached the conversation ended before the read was answered.
  Reopened MarkerHolds();
  // The object wrote the record of id (answered OK): its last read is stale, and a marker of it is
  // taken again.
  void Wrote(const AnsiString& id, bool deleted);
  void Read(const AnsiString& id, const AnsiString& text);  // a record the object read, its field text
  // Ready, with the condition set in hand begun in the present conversation.
  bool Walking();
  // A step of a walk, Walking, answered OK with at least `fields` fields: else false, refused when
  // answered otherwise.
  bool WalkStep(std::initializer_list<AnsiString> request, TStrings& reply, int fields);
  void Refused();  // a step of the condition set was refused
  bool RequestIn(unsigned conversation, std::initializer_list<AnsiString> request);
  // What the server tells of the open table: its character code and its column list.
  AnsiString Told() const { return CharCode_ + '\n' + ColumnsText_; }

  AnsiString Host_;
  AnsiString Service_ = kDefaultService;
  AnsiString Path_;
  AnsiString CharCode_;
  std::unique_ptr<TTcpClient> Socket_;  // null while not connected
  AnsiString ColumnsText_;              // the column list as the last open was told it
  std::unique_ptr<TStringList> Names_;  // the names ListCol was told since the object's own open
  AnsiString OpenTold_;                   // what the object's own open was told (Told)
  bool Opened_ = false;                 // the table is open (Open succeeded, no Close since)
  bool Other_ = false;                  // a conversation found another table there: nothing is sent
  AnsiString Refusal_;                  // why, while Other_
  Answer LastAnswer_ = kAnswered;
  unsigned Conversation_ = 0;           // connections made so far
  unsigned CondsIn_ = ~0u;              // the conversation the condition set in hand began in
  unsigned CondSets_ = 0;               // condition sets begun so far (ClearCond sent)
  bool Marking_ = false;                // KeepMarker was asked
  unsigned Trusted_ = 0;                // the conversation the marker may be taken in
  bool TakeNext_ = false;               // the first take of the marker was cut off: the next conversation takes it
  bool ProofCut_ = false;               // the last new conversation opened the table, and its proof was cut off
  struct MarkerRecord {
    AnsiString id, text;  // no id: none
  };
  std::shared_ptr<MarkerRecord> Marker_ = std::make_shared<MarkerRecord>();
  unsigned ReadIn_ = 0;                 // the conversation of the last record read
  AnsiString ReadId_, ReadText_;        // that record
  bool NoHighest_ = false;              // the server refused to tell the highest record id
  // The last request that got no whole answer: its conversation while it may still answer (its
  // sending end closed), the part of its reply that came, and what is known of it.
  std::unique_ptr<TTcpClient> LateSocket_;
  AnsiString LateIn_;
  Late Late_ = kMayLand;
};

