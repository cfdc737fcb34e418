// The record-server client: table names, the connection, the exchange and the 31 operations that
// travel as requests.
#include "store/KvRecRemote.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "foundation/Jconv.h"
#include "foundation/LogForm.h"
#include "store/CondOp.h"

namespace {

KvrRemoteLimits& Limits() {
  static KvrRemoteLimits limits;
  return limits;
}

constexpr size_t kPiece = 1024;  // bytes taken from the socket at a time

const AnsiString kOK = "OK";
const AnsiString kEuc = "euc";

// Field i of a reply; the empty text when the reply is shorter.
const AnsiString& FieldOf(const TStrings& reply, int i) {
  static const AnsiString none;
  return i < reply.Count() ? reply[i] : none;
}

bool IsOk(const TStrings& reply, int fields) { return reply.Count() >= fields && reply[0] == kOK; }

// Field i as a number; -1 when it is missing or no integer text.
int NumberOf(const TStrings& reply, int i) {
  int n = -1;
  return i < reply.Count() && TryStrToInt(reply[i], n) ? n : -1;
}

// The object an enumeration hands back with each text.
void* Flag(intptr_t n) { return reinterpret_cast<void*>(n); }

using Clock = std::chrono::steady_clock;

// Milliseconds of the next wait: the per-wait bound, cut to what is left of the exchange; 0 when
// the exchange's time is up.
int NextWait(Clock::time_point deadline, int waitMs) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return int(std::min<long long>(left, waitMs));
}

// The first field of a record's field text: its id.
AnsiString FirstField(const AnsiString& record) {
  TStringList fields;
  CommaTextToList(record.c_str(), fields);
  return fields.Count() > 0 ? fields[0] : AnsiString();
}

const AnsiString& NoAnswer() { return SJ("レコードサーバーから応答がありません。"); }
const AnsiString& Broken() { return SJ("レコードサーバーとの接続が切れました。"); }
const AnsiString& TooLong() { return SJ("レコードサーバーの応答が長すぎます。"); }
const AnsiString& OutOfStep() { return SJ("レコードサーバーの応答が正しくありません。"); }

}  // namespace

KvrRemoteLimits SetKvrRemoteLimits(const KvrRemoteLimits& limits) {
  const KvrRemoteLimits former = Limits();
  Limits() = limits;
  return former;
}

// ---- Object and name ---------------------------------------------------------------------------

CKvRecRemote::CKvRecRemote() {
  delete RecBuf_;
  RecBuf_ = nullptr;
}

CKvRecRemote::~CKvRecRemote() { Disconnect(); }

namespace {

// The host, service and path of a table name.
void SplitRemoteName(const AnsiString& name, AnsiString& host, AnsiString& service, AnsiString& path) {
  AnsiString n = name;
  for (size_t i = 0; i < n.size(); ++i) {
    if (IsSjisLeadByte(uint8_t(n[i])) && i + 1 < n.size())
      ++i;
    else if (n[i] == '\\')
      n[i] = '/';
  }
  host.clear();
  service = CKvRecRemote::kDefaultService;
  path.clear();
  if (n.size() <= 2) {
    host = LocalHostName();
    return;
  }
  size_t at = n.find_first_of("/:", 2);
  host = n.substr(2, at == AnsiString::npos ? AnsiString::npos : at - 2);
  if (at != AnsiString::npos && n[at] == ':') {
    const size_t end = n.find('/', at + 1);
    service = n.substr(at + 1, end == AnsiString::npos ? AnsiString::npos : end - at - 1);
    at = end;
  }
  if (at != AnsiString::npos) path = n.substr(at + 1);
}

}  // namespace

AnsiString CKvRecRemote::TableKey(const AnsiString& name) {
  AnsiString host, service, path;
  SplitRemoteName(name, host, service, path);
  uint32_t address = 0;
  uint16_t port = 0;
  if (host.empty() || !ResolveHostAddress(host, address) || !ResolveServicePort(service, port)) return name;
  uint8_t at[4];
  std::memcpy(at, &address, sizeof at);  // in network order
  return Format("%u.%u.%u.%u:%u/", at[0], at[1], at[2], at[3], unsigned(port)) + path;
}

void CKvRecRemote::SetFileName(const AnsiString& name) {
  // An open table goes with the name: the next open is the caller's.
  if (name != FileName_) {
    Opened_ = Other_ = TakeNext_ = false;
    Refusal_.clear();
    Names_.reset();
    Marker_ = std::make_shared<MarkerRecord>();
  }
  FileName_ = name;
  AnsiString host, service, path;
  SplitRemoteName(name, host, service, path);
  if (Socket_ && (host != Host_ || service != Service_)) Disconnect();
  Host_ = host;
  Service_ = service;
  Path_ = path;
}

// ---- Connection --------------------------------------------------------------------------------

bool CKvRecRemote::Connect() {
  Disconnect();
  if (Host_.empty()) {
    ReportError("%s", SJ("ホスト名の指定されていません。").c_str());
    return false;
  }
  uint32_t address = 0;
  if (!ResolveHostAddress(Host_, address)) {
    ReportError(SJ("ホスト '%s' が解決できません。").c_str(), Host_.c_str());
    return false;
  }
  uint16_t port = 0;
  if (!ResolveServicePort(Service_, port)) {
    ReportError(SJ("サービス名 '%s' が解決できません。").c_str(), Service_.c_str());
    return false;
  }
  auto socket = std::make_unique<TTcpClient>();
  if (!socket->Open()) {
    ReportError("%s", SJ("ソケットが作成できません。").c_str());
    return false;
  }
  if (!socket->Connect(address, port, Limits().ConnectMs)) {
    ReportError("%s", SJ("コネクトできません。").c_str());
    return false;
  }
  Socket_ = std::move(socket);
  return true;
}

void CKvRecRemote::Disconnect() {
  if (!Socket_) return;
  Socket_->Shutdown();
  Socket_.reset();
}

void CKvRecRemote::DropIfStale() {
  // Between exchanges a live conversation is silent: anything to read means the server has gone
  // or spoken out of turn.
  if (Socket_ && Socket_->WaitReadable(0) != TTcpClient::tcpTimedOut) Disconnect();
}

bool CKvRecRemote::Ready() {
  DropIfStale();
  if (Socket_) return true;
  LastAnswer_ = kNotSent;
  if (Other_) return false;
  if (!Opened_) {
    if (!Connect()) return false;
    ++Conversation_;
    return true;
  }
  // Of an object that proves its table by a marker, a conversation cut off before the proof proves
  // nothing of the file: another is tried, a little later. What the attempts given up on reported
  // is not shown.
  const KvrRemoteLimits limits = Limits();
  const int attempts = Marking_ ? std::max(1, limits.Reconnects) : 1;
  for (int attempt = 1;; ++attempt) {
    Reopened reopened;
    std::vector<AnsiString> told;
    {
      ErrorCapture capture;
      reopened = Reopen();
      told = capture.Take();
    }
    if (reopened == kReopened) return true;
    if (reopened == kOther || attempt >= attempts) {
      for (const AnsiString& text : told) ReportError("%s", text.c_str());
      if (reopened == kUnreached && Marking_ && ProofCut_) {
        // The table opened again, and its proof was cut off every time: nothing more is sent, what
        // the server does not show cannot be proved the table. (One that cannot be reached or
        // opened at all stays the object's, for the next conversation to open.)
        Refuse(Format(SJ("レコードサーバーに %d 回接続し直しましたが、つながらないか、応答の前に接続が切れるか、応答がありませんでした。ファイル %s が前に開いたものと同じか、確かめようがありません。").c_str(),
                      attempt, FileName_.c_str()),
               SJ("このテーブルには、これ以上何も送りません。"));
      }
      LastAnswer_ = kNotSent;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(0, limits.ReconnectWaitMs) * attempt));
  }
}

CKvRecRemote::Reopened CKvRecRemote::Reopen() {
  ProofCut_ = false;
  if (!Connect()) return kUnreached;
  ++Conversation_;
  // A new conversation knows no table: the one this object has open is opened again first. One
  // that cannot be stays the object's, for the next conversation to open.
  if (OpenSequence(true, nullptr) < 0) {
    const bool cut = !Socket_;
    Disconnect();
    Opened_ = true;
    return cut ? kUnreached : kOther;
  }
  // It must be the table opened before: a server started again over another file at the path
  // would take deletes and changes by record id, and say "not found" of records it never held.
  if (!IsTable(Told())) return kOther;
  if (!Marking_) return kReopened;
  Reopened proof = kReopened;
  if (!TakeNext_) {
    proof = MarkerHolds();
  } else {
    Trusted_ = Conversation_;
    TakeMarker();
    TakeNext_ = Marker_->id.empty() && !Socket_;
    proof = TakeNext_ ? kUnreached : kReopened;
  }
  ProofCut_ = proof == kUnreached;
  return proof;
}

bool CKvRecRemote::LiveIn(unsigned conversation) {
  DropIfStale();
  return Socket_ && Opened_ && Conversation_ == conversation;
}

CKvRecRemote::Reopened CKvRecRemote::MarkerHolds() {
  // A file of the same columns differs from the one the object knew only in its records.
  AnsiString text;
  const int found = Marker_->id.empty() ? -2 : LookById(Marker_->id, text, false);
  if (found == 1 && text == Marker_->text) {
    Trusted_ = Conversation_;
    return kReopened;
  }
  LastAnswer_ = kNotSent;
  // A read the conversation's end broke off says nothing of the file.
  if (found == -1 && !Socket_) return kUnreached;
  // Why nothing more is sent: the user may know the reason (another user changed that record).
  AnsiString why;
  if (found == -2)
    why = NoHighest_ ? SJ("サーバーが最大のレコード ID を教えないため、見分けるためのレコードがありません。")
                     : SJ("見分けるためのレコードがありません (テーブルにレコードがなかったか、読めませんでした)。");
  else if (found < 0)
    why = Format(SJ("接続し直したところ、前に読んだレコード (ID %s) を読み出せませんでした。").c_str(), Marker_->id.c_str());
  else if (found == 0)
    why = Format(SJ("接続し直したところ、前に読んだレコード (ID %s) がありませんでした。").c_str(), Marker_->id.c_str());
  else
    why = Format(SJ("接続し直したところ、前に読んだレコード (ID %s) が変わっていました (ほかの利用者が変更したのかもしれません)。").c_str(),
                 Marker_->id.c_str());
  Refuse(Format(SJ("ファイル %s が、前に開いたものと同じか確かめられません。").c_str(), FileName_.c_str()) + why,
         SJ("このテーブルには、これ以上何も送りません。"));
  return kOther;
}

void CKvRecRemote::Refuse(const AnsiString& why, const AnsiString& then) {
  Disconnect();
  Other_ = true;
  Refusal_ = why;
  ReportError("%s", (why + then).c_str());
}

void CKvRecRemote::KeepMarker() {
  Marking_ = true;
  if (!Marker_->id.empty()) return;
  TakeMarker();
  // A conversation that ended before the marker could be read did nothing else: the next one takes
  // it, as this one would have.
  TakeNext_ = Marker_->id.empty() && !Socket_ && Opened_ && Conversation_ == Trusted_;
}

bool CKvRecRemote::AdoptMarker(const CKvRecRemote& other) {
  Marking_ = true;
  Marker_ = other.Marker_;
  const Answer last = LastAnswer_;
  DropIfStale();
  bool holds = false;
  if (Socket_ && Opened_) {
    // A read cut off proves nothing: the next conversations are tried as any other's.
    const Reopened proof = MarkerHolds();
    holds = proof == kReopened || (proof == kUnreached && Ready());
  }
  LastAnswer_ = last;
  return holds;
}

void CKvRecRemote::TakeMarker(bool holdsRecords) {
  Marker_->id.clear();
  Marker_->text.clear();
  if (!Marking_ || !Opened_ || Conversation_ != Trusted_ || Other_) return;
  DropIfStale();
  if (!Socket_) return;
  const Answer last = LastAnswer_;
  TStringList reply;
  AnsiString id, text;
  // The record of the highest id is the one the command's moves out of the table reach last. A
  // table that holds records and tells none is of the older layout: it is not asked again.
  if (!NoHighest_) {
    if (Call({"GetHighest", kvrRecIdName}, reply) && IsOk(reply, 3)) id = reply[2];
    else if (Socket_ && holdsRecords) NoHighest_ = true;
  }
  if (!id.empty() && LookById(id, text, false) == 1) {
    Marker_->id = IdKey(id);
    Marker_->text = text;
  } else if (Socket_ && ReadIn_ == Conversation_ && !ReadId_.empty()) {
    Marker_->id = ReadId_;
    Marker_->text = ReadText_;
  }
  LastAnswer_ = last;
}

bool CKvRecRemote::SpareMarker(const AnsiString& id) {
  const AnsiString key = IdKey(id);
  if (!Marking_ || key != Marker_->id) return true;
  if (!Ready()) return false;
  if (Conversation_ != Trusted_) return true;
  const Answer last = LastAnswer_;
  TStringList reply;
  bool asked = false;  // the server told another id
  for (const char* end : {"GetLeast", "GetHighest"}) {
    if (NoHighest_ || !Call({end, kvrRecIdName}, reply)) break;
    if (!IsOk(reply, 3) || IdKey(reply[2]) == key) continue;
    asked = true;
    AnsiString text;
    if (LookById(reply[2], text, false) == 1) {
      Marker_->id = IdKey(reply[2]);
      Marker_->text = text;
    }
    break;
  }
  // A server that tells no highest or least id still reads under a condition: any other record.
  if (!asked && Socket_) {
    AnsiString other;
    const int found = Look({{kvrRecIdName, key}}, true, [&](const AnsiString& record) { other = record; }, false,
                           COND_NOT_EQL);
    const AnsiString otherId = found == 1 ? IdKey(FirstField(other)) : AnsiString();
    if (!otherId.empty() && otherId != key) {
      Marker_->id = otherId;
      Marker_->text = other;
    }
  }
  LastAnswer_ = last;
  return true;
}

void CKvRecRemote::Read(const AnsiString& id, const AnsiString& text) {
  ReadIn_ = Conversation_;
  ReadId_ = IdKey(id);
  ReadText_ = text;
  if (Marking_ && Marker_->id.empty() && Conversation_ == Trusted_ && !ReadId_.empty()) {
    Marker_->id = ReadId_;
    Marker_->text = text;
  }
}

bool CKvRecRemote::LastRead(const AnsiString& id, AnsiString& text) const {
  if (!Socket_ || ReadIn_ != Conversation_ || ReadId_.empty() || ReadId_ != IdKey(id)) return false;
  text = ReadText_;
  return true;
}

bool CKvRecRemote::LastReadAny(AnsiString& id, AnsiString& text) const {
  if (!Socket_ || ReadIn_ != Conversation_ || ReadId_.empty()) return false;
  id = ReadId_;
  text = ReadText_;
  return true;
}

void CKvRecRemote::ForgetRead(const AnsiString& id) {
  if (IdKey(id) == ReadId_) ReadIn_ = 0;
}

void CKvRecRemote::Wrote(const AnsiString& id, bool deleted) {
  ForgetRead(id);
  const AnsiString key = IdKey(id);
  if (!Marking_ || key != Marker_->id) return;
  // The marker must stay a record the table holds as the object knows it.
  const Answer last = LastAnswer_;
  AnsiString text;
  if (!deleted && Conversation_ == Trusted_ && LookById(key, text, false) == 1) Marker_->text = text;
  else TakeMarker();
  LastAnswer_ = last;
}

bool CKvRecRemote::IsTable(const AnsiString& told) {
  if (told == OpenTold_) return true;
  Refuse(Format(SJ("ファイル %s が、前に開いたものと同じではありません。").c_str(), FileName_.c_str()));
  return false;
}

bool CKvRecRemote::Fail(const AnsiString& message) {
  Disconnect();
  ReportError("%s", message.c_str());
  return false;
}

// ---- Exchange ----------------------------------------------------------------------------------

bool CKvRecRemote::Exchange(const AnsiString& request, AnsiString& reply) {
  LastAnswer_ = kNotSent;
  if (!Socket_) return false;
  const KvrRemoteLimits limits = Limits();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.ExchangeMs);
  AnsiString out = CharCode_ == kEuc ? SjisToEuc(request.c_str()) : request;
  out.push_back('\0');
  // The socket is asked to take the bytes first and waited for only when it cannot.
  for (size_t sent = 0; sent < out.size();) {
    const long n = Socket_->Send(out.data() + sent, out.size() - sent);
    if (n > 0) {
      sent += size_t(n);
      continue;
    }
    if (n != TTcpClient::tcpAgain) return Fail(Broken());
    const int wait = NextWait(deadline, limits.WaitMs);
    const int ready = wait > 0 ? Socket_->WaitWritable(wait) : TTcpClient::tcpTimedOut;
    if (ready == TTcpClient::tcpTimedOut) return Fail(NoAnswer());
    if (ready != TTcpClient::tcpReady) return Fail(Broken());
  }
  // The server has the whole request: from here a failure leaves unknown whether it did it.
  LastAnswer_ = kNoAnswer;
  LateSocket_.reset();
  LateIn_.clear();
  Late_ = kMayLand;
  AnsiString in;
  switch (ReadReply(*Socket_, deadline, limits.WaitMs, limits.ReplyBytes, in)) {
    case kWhole: break;
    case kTimedOut:
      // The server may be slow rather than gone: its conversation is kept for a late answer.
      LateSocket_ = std::move(Socket_);
      LateSocket_->EndSending();
      LateIn_ = in;
      return Fail(NoAnswer());
    // Whoever ended the connection, the request may still be done: nothing more comes of it here.
    case kBroken: return Fail(Broken());
    case kTooLong: return Fail(TooLong());
    case kOutOfStep: return Fail(OutOfStep());
  }
  reply = CharCode_ == kEuc ? EucToSjis(in.c_str()) : in;
  LastAnswer_ = kAnswered;
  return true;
}

CKvRecRemote::Late CKvRecRemote::AwaitLate() {
  if (LastAnswer_ != kNoAnswer) return kMayLand;
  if (!LateSocket_) return Late_;
  std::unique_ptr<TTcpClient> socket = std::move(LateSocket_);
  AnsiString in = std::move(LateIn_);
  const KvrRemoteLimits limits = Limits();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.ExchangeMs);
  switch (ReadReply(*socket, deadline, limits.ExchangeMs, limits.ReplyBytes, in)) {
    case kWhole: {
      TStringList reply;
      CommaTextToList((CharCode_ == kEuc ? EucToSjis(in.c_str()) : in).c_str(), reply);
      Late_ = IsOk(reply, 1) ? kLateDone : kLateRefused;
      break;
    }
    // A close or a reset may come from anything between: the server may be doing it still.
    default: Late_ = kMayLand; break;
  }
  socket->Shutdown();
  return Late_;
}

CKvRecRemote::ReplyEnd CKvRecRemote::ReadReply(TTcpClient& socket, std::chrono::steady_clock::time_point deadline,
                                              int waitMs, size_t longest, AnsiString& in) {
  char piece[kPiece];
  for (;;) {
    const int wait = NextWait(deadline, waitMs);
    const int ready = wait > 0 ? socket.WaitReadable(wait) : TTcpClient::tcpTimedOut;
    if (ready == TTcpClient::tcpTimedOut) return kTimedOut;
    if (ready != TTcpClient::tcpReady) return kBroken;
    const long n = socket.Receive(piece, sizeof piece);
    if (n == TTcpClient::tcpAgain) continue;
    // Closed or reset: by the server, or by a proxy, a NAT or a firewall between, which a client
    // cannot tell apart.
    if (n <= 0) return kBroken;
    const char* end = static_cast<const char*>(std::memchr(piece, '\0', size_t(n)));
    const size_t take = end ? size_t(end - piece) : size_t(n);
    if (in.size() + take > longest) return kTooLong;
    in.append(piece, take);
    if (!end) continue;
    // The server may send one reply per request and nothing after it.
    return end == piece + n - 1 ? kWhole : kOutOfStep;
  }
}

bool CKvRecRemote::Call(std::initializer_list<AnsiString> request, TStrings& reply) {
  reply.Clear();
  TStringList fields;
  for (const AnsiString& f : request) fields.Add(f);
  const AnsiString text = ListToCommaText(fields);
  // A NUL would end the request early and leave its rest to be read as the next one.
  LastAnswer_ = kNotSent;
  if (text.find('\0') != AnsiString::npos) return false;
  AnsiString answer;
  if (!Exchange(text, answer)) return false;
  CommaTextToList(answer.c_str(), reply);
  return true;
}

bool CKvRecRemote::Request(std::initializer_list<AnsiString> request, int fields) {
  TStringList reply;
  if (!Ready() || !Call(request, reply)) return false;
  if (IsOk(reply, fields)) return true;
  LastAnswer_ = kRefused;
  return false;
}

bool CKvRecRemote::FillValues(CKvrValueList& values, const AnsiString& text) const {
  if (!Cols_) return false;
  TStringList texts;
  CommaTextToList(text.c_str(), texts);
  values.ClearValues();
  for (int i = 0; i < Cols_->Count(); ++i) {
    auto* v = new CKvrValue(Cols_->GetAt(i)->Type);
    if (i < texts.Count()) v->SetText(texts[i].c_str());
    values.Add(v);
  }
  return true;
}

// ---- Life cycle --------------------------------------------------------------------------------

int CKvRecRemote::Open() { return OpenTable(true, nullptr); }

int CKvRecRemote::OpenTable(bool report, bool* refused) {
  if (refused) *refused = false;
  // An open of its own: no table to open again first on a new connection, and whatever the server
  // tells of the table now is what later conversations must find.
  Opened_ = Other_ = TakeNext_ = false;
  Refusal_.clear();
  Names_.reset();
  if (!Ready()) return -1;
  const int r = OpenSequence(report, refused);
  if (r >= 0) {
    CondsIn_ = Conversation_;
    OpenTold_ = Told();
    Trusted_ = Conversation_;
    if (Marking_) TakeMarker();
  }
  return r;
}

int CKvRecRemote::OpenSequence(bool report, bool* refused) {
  if (refused) *refused = false;
  Opened_ = false;
  TStringList reply;
  CharCode_ = Call({"AskCharCode"}, reply) && IsOk(reply, 3) ? reply[2] : kEuc;
  EucOrder_ = CharCode_ == kEuc;
  int r = -1;
  if (Call({"SetFileName", Path_}, reply) && IsOk(reply, 1)) {
    const bool answered = Call({"Open"}, reply);
    r = answered ? NumberOf(reply, 1) : -1;
    if (refused) *refused = answered && r < 0;
    if (r >= 0) {
      r = Call({"GetColInfoList"}, reply) && reply.Count() >= 3 ? NumberOf(reply, 1) : -1;
      if (r >= 0) {
        if (!Cols_) Cols_ = new CKvrColInfoList;
        ColumnsText_ = reply[2];
        Cols_->FromText(ColumnsText_);
      } else {
        Close();
      }
    }
  }
  Opened_ = r >= 0;
  if (r < 0 && report) ReportError(SJ("ファイル %s がオープンできません。").c_str(), FileName_.c_str());
  return r;
}

int CKvRecRemote::Close() {
  // A table on a connection that has ended is closed already; nothing connects just to say so.
  DropIfStale();
  TStringList reply;
  const int r = Call({"Close"}, reply) ? NumberOf(reply, 1) : -1;
  // A conversation kept for a late answer ends with the table: what was not awaited stays unknown.
  LateSocket_.reset();
  LateIn_.clear();
  Opened_ = false;
  Names_.reset();
  delete Cols_;
  Cols_ = nullptr;
  return r;
}

bool CKvRecRemote::Create() { return Request({"Create"}); }

bool CKvRecRemote::OpenOrCreate() {
  // A table that is not there yet is expected here: its failed open is no news to the user
  // unless it cannot be made either. A table made here is opened, as the caller expects.
  // Only the server's refusal of "Open" itself says the table may be missing; after any other
  // failed step the table may well exist, and making it anew would overwrite it.
  bool refused = false;
  if (OpenTable(false, &refused) >= 0) return true;
  if (!Socket_) return false;
  if (refused && Create()) return OpenTable(true, nullptr) >= 0;
  ReportError(SJ("ファイル %s がオープンできません。").c_str(), FileName_.c_str());
  return false;
}

bool CKvRecRemote::DelFile() { return false; }

// ---- Columns and records -----------------------------------------------------------------------

bool CKvRecRemote::AddColumn(const AnsiString& name, char type, int length) {
  Names_.reset();
  return Request({"AddColumn", name, IntToStr(type), IntToStr(length)});
}

bool CKvRecRemote::Insert(const TStrings& names, const TStrings& texts) {
  if (!Request({"Insert", ListToCommaText(names), ListToCommaText(texts)})) return false;
  // A table that had no record to mark has one now.
  if (Marking_ && Marker_->id.empty()) TakeMarker(true);
  return true;
}

bool CKvRecRemote::Walking() {
  if (!Ready()) return false;
  if (InConditions()) return true;
  LastAnswer_ = kNotSent;
  return false;
}

bool CKvRecRemote::WalkStep(std::initializer_list<AnsiString> request, TStrings& reply, int fields) {
  if (!Walking() || !Call(request, reply)) return false;
  if (IsOk(reply, fields)) return true;
  LastAnswer_ = kRefused;
  return false;
}

bool CKvRecRemote::GetRec(CKvrValueList& values) {
  TStringList reply;
  if (!WalkStep({"GetRec"}, reply, 3) || !FillValues(values, reply[2])) return false;
  if (values.Count() > 0) Read(values.GetAt(0)->GetText(), reply[2]);
  return true;
}

int CKvRecRemote::GetRecNB(CKvrValueList& values) {
  TStringList reply;
  if (!WalkStep({"GetRecNB"}, reply, 3)) return -1;
  const int r = NumberOf(reply, 1);
  if (r == 1) {
    if (!FillValues(values, reply[2])) return -1;
    if (values.Count() > 0) Read(values.GetAt(0)->GetText(), reply[2]);
  }
  return r;
}

TStrings* CKvRecRemote::ListCol(TStrings* list) {
  if (!list) list = new TStringList;
  // Asked once an open: a command's selects ask it of their table for every record.
  if (Names_ && Opened_ && !Other_) {
    list->AddStrings(*Names_);
    return list;
  }
  TStringList reply;
  if (Ready() && Call({"ListCol"}, reply) && reply.Count() >= 3) {
    auto names = std::make_unique<TStringList>();
    CommaTextToList(reply[2].c_str(), *names);
    list->AddStrings(*names);
    if (Opened_) Names_ = std::move(names);
    return list;
  }
  // No list from the server: the columns its open told of, rather than none (an insert matched to
  // no column would write an empty record).
  return CKvRecord::ListCol(list);
}

bool CKvRecRemote::ReplaceData(CKvrValueList& values) {
  if (values.Count() > 0 && !SpareMarker(values.GetAt(0)->GetText())) return false;
  if (!Request({"ReplaceData", ValuesToCommaText(values)})) return false;
  if (values.Count() > 0) Wrote(values.GetAt(0)->GetText(), false);
  return true;
}

bool CKvRecRemote::DelRecById(const AnsiString& id) {
  if (!Request({"DelRecById", id})) return false;
  Wrote(id, true);
  return true;
}

bool CKvRecRemote::RequestIn(unsigned conversation, std::initializer_list<AnsiString> request) {
  if (!LiveIn(conversation)) {
    LastAnswer_ = kNotSent;
    return false;
  }
  TStringList reply;
  if (!Call(request, reply)) return false;
  if (IsOk(reply, 1)) return true;
  LastAnswer_ = kRefused;
  return false;
}

bool CKvRecRemote::DelRecByIdIn(const AnsiString& id, unsigned conversation) {
  if (!RequestIn(conversation, {"DelRecById", id})) return false;
  Wrote(id, true);
  return true;
}

bool CKvRecRemote::ReplaceDataIn(CKvrValueList& values, unsigned conversation) {
  if (values.Count() > 0 && LiveIn(conversation)) SpareMarker(values.GetAt(0)->GetText());
  if (!RequestIn(conversation, {"ReplaceData", ValuesToCommaText(values)})) return false;
  if (values.Count() > 0) Wrote(values.GetAt(0)->GetText(), false);
  return true;
}

bool CKvRecRemote::ChgRecByIdIn(const AnsiString& id, int column, const AnsiString& text, unsigned conversation) {
  if (LiveIn(conversation)) SpareMarker(id);
  if (!RequestIn(conversation, {"ChgRecById", id, IntToStr(column), text})) return false;
  Wrote(id, false);
  return true;
}

AnsiString CKvRecRemote::IdKey(const AnsiString& id) {
  if (id.empty() || id.size() > 10 || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return id;
  const unsigned long long n = std::stoull(id);
  return n <= 0xFFFFFFFFull ? UIntToStr(n) : id;
}

int CKvRecRemote::Look(const std::vector<std::pair<AnsiString, AnsiString>>& conditions, bool first,
                       const std::function<void(const AnsiString& record)>& found, bool again, int op) {
  if (again) {
    if (!Ready()) return -1;
  } else {
    DropIfStale();
    if (!Socket_) {
      LastAnswer_ = kNotSent;
      return -1;
    }
  }
  if (!Opened_ || conditions.empty()) return -1;
  // Every step in the same conversation, each answered OK: the answer of a read under a condition
  // set that only partly arrived, or that the server refused, would say nothing. Call never
  // connects again: a step that fails ends the conversation, and the answer is unknown.
  TStringList reply;
  CondsIn_ = Conversation_;
  ++CondSets_;
  if (!Call({"ClearCond"}, reply) || !IsOk(reply, 1)) return -1;
  for (const auto& [column, text] : conditions)
    if (!Call({"AddCond", column, IntToStr(op), text}, reply) || !IsOk(reply, 1)) return -1;
  if (!Call({"AddCondEnd"}, reply) || !IsOk(reply, 1)) return -1;
  if (first) {
    // A read that finds nothing is refused; one that finds a record brings it whole.
    if (!Call({"GetRec"}, reply)) return -1;
    if (!IsOk(reply, 1)) return 0;
    if (reply.Count() < 3) return -1;
    found(reply[2]);
    return 1;
  }
  int count = 0;
  for (;;) {
    if (!Call({"GetRecNB"}, reply) || !IsOk(reply, 3)) return -1;
    const int r = NumberOf(reply, 1);
    if (r < 0) return count;
    if (r != 1) continue;
    found(reply[2]);
    ++count;
  }
}

CKvRecRemote::RunEnd CKvRecRemote::ReadRun(const std::vector<uint32_t>& ids,
                                            const std::function<bool(size_t at, const AnsiString& record)>& found) {
  if (ids.empty()) return kRunEnded;
  if (!Ready() || !Opened_) return kRunBroken;
  // Every step in the same conversation, answered OK, as a look's.
  TStringList reply;
  CondsIn_ = Conversation_;
  const unsigned conversation = Conversation_, conditions = ++CondSets_;
  if (!Call({"ClearCond"}, reply) || !IsOk(reply, 1) ||
      !Call({"AddCond", kvrRecIdName, IntToStr(COND_GRT_EQL), UIntToStr(ids.front())}, reply) || !IsOk(reply, 1) ||
      !Call({"AddCond", kvrRecIdName, IntToStr(COND_LES_EQL), UIntToStr(ids.back())}, reply) || !IsOk(reply, 1) ||
      !Call({"AddCondEnd"}, reply) || !IsOk(reply, 1))
    return kRunBroken;
  std::vector<char> handed(ids.size(), 0);
  for (size_t left = ids.size(); left > 0;) {
    if (!Call({"GetRecNB"}, reply) || !IsOk(reply, 3)) return kRunBroken;
    const int r = NumberOf(reply, 1);
    if (r < 0) return kRunEnded;
    if (r != 1) continue;
    const AnsiString record = reply[2];
    const AnsiString key = IdKey(FirstField(record));
    if (key.empty() || key.size() > 10 || !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return kRunBroken;
    const unsigned long long n = std::stoull(key);
    // A record outside the range says the conditions did not hold: nothing is known.
    if (n < ids.front() || n > ids.back()) return kRunBroken;
    const auto at = std::lower_bound(ids.begin(), ids.end(), uint32_t(n));
    if (at == ids.end() || *at != uint32_t(n) || handed[size_t(at - ids.begin())]) continue;
    handed[size_t(at - ids.begin())] = 1;
    --left;
    Read(key, record);
    if (!found(size_t(at - ids.begin()), record)) return kRunStopped;
    if (left > 0 && (!Socket_ || Conversation_ != conversation || CondSets_ != conditions)) return kRunBroken;
  }
  return kRunEnded;
}

int CKvRecRemote::ReadRecord(const AnsiString& id, AnsiString& text) {
  const int r = LookById(id, text, true);
  if (r == 1) Read(id, text);
  return r;
}

int CKvRecRemote::LookById(const AnsiString& id, AnsiString& text, bool again) {
  bool same = true;
  const int r = Look(
      {{kvrRecIdName, id}}, true,
      [&](const AnsiString& record) {
        same = IdKey(FirstField(record)) == IdKey(id);
        text = record;
      },
      again);
  // A record other than the one asked for says the condition did not hold: nothing is known.
  return r == 1 && !same ? -1 : r;
}

int CKvRecRemote::FindById(const AnsiString& id) {
  AnsiString text;
  return ReadRecord(id, text);
}

int CKvRecRemote::FindRecords(const TStrings& names, const TStrings& texts, std::vector<AnsiString>& ids) {
  std::vector<std::pair<AnsiString, AnsiString>> conditions;
  for (int i = 0; i < names.Count() && i < texts.Count(); ++i)
    if (names[i] != kvrRecIdName && Cols_ && Cols_->IndexOf(names[i]) >= 0) conditions.emplace_back(names[i], texts[i]);
  return Look(conditions, false, [&](const AnsiString& record) { ids.push_back(FirstField(record)); });
}

int CKvRecRemote::FindIds(const AnsiString& column, const AnsiString& text, std::vector<AnsiString>& ids) {
  TStringList names, texts;
  names.Add(column);
  texts.Add(text);
  return FindRecords(names, texts, ids);
}

bool CKvRecRemote::ChgRecById(const AnsiString& id, int column, const AnsiString& text) {
  if (!SpareMarker(id)) return false;
  if (!Request({"ChgRecById", id, IntToStr(column), text})) return false;
  Wrote(id, false);
  return true;
}

bool CKvRecRemote::GetIdByKey(const AnsiString&, const AnsiString&, unsigned&) { return false; }

bool CKvRecRemote::WriteColInfoList() {
  Names_.reset();
  // Without a column list there is nothing to write, and an empty one would take the server's.
  return Cols_ && Request({"WriteColInfoList", Cols_->ToText()});
}

// ---- Conditions --------------------------------------------------------------------------------

void CKvRecRemote::ClearCond() {
  if (!Ready()) return;
  CondsIn_ = Conversation_;
  ++CondSets_;
  TStringList reply;
  if (Call({"ClearCond"}, reply) && !IsOk(reply, 1)) Refused();
}

void CKvRecRemote::Refused() {
  // The server holds a condition set other than the one asked for: a walk under it would bring
  // records the conditions do not choose. The walk's reads fail unsent.
  LastAnswer_ = kRefused;
  CondsIn_ = ~0u;
}

bool CKvRecRemote::CondRequest(std::initializer_list<AnsiString> request) {
  TStringList reply;
  if (!Walking() || !Call(request, reply)) return false;
  if (IsOk(reply, 1)) return true;
  Refused();
  return false;
}

void CKvRecRemote::AddCond(const AnsiString& column, int op, const AnsiString& text) {
  CondRequest({"AddCond", column, IntToStr(op), text});
}

void CKvRecRemote::AddCondEnd() { CondRequest({"AddCondEnd"}); }

void CKvRecRemote::AddEnumCol(const AnsiString& column) { CondRequest({"AddEnumCol", column}); }

bool CKvRecRemote::AddSubCond(const AnsiString& column, int op, const AnsiString& text) {
  return CondRequest({"AddSubCond", column, IntToStr(op), text});
}

bool CKvRecRemote::AddSubCondEnd() { return CondRequest({"AddSubCondEnd"}); }

// ---- Distinct values ---------------------------------------------------------------------------

bool CKvRecRemote::EnumList2(TStrings& list, const AnsiString& column, int cut, KvrEnumProgress) {
  TStringList reply;
  if (!Ready() || !Call({"EnumList2", column, IntToStr(cut)}, reply) || !IsOk(reply, 3)) return false;
  TStringList texts;
  CommaTextToList(reply[2].c_str(), texts);
  const AnsiString& flags = FieldOf(reply, 3);
  for (int i = 0; i < texts.Count(); ++i)
    list.AddObject(texts[i], Flag(size_t(i) < flags.size() && flags[size_t(i)] != '0' ? 1 : 0));
  return true;
}

void CKvRecRemote::GetEnum(const AnsiString& column, TStrings& list) {
  TStringList reply;
  if (Walking() && Call({"GetEnum", column}, reply) && IsOk(reply, 3))
    CommaTextToList(reply[2].c_str(), list);
}

bool CKvRecRemote::SetEnumCol(const AnsiString& column, int cut) {
  return CondRequest({"SetEnumCol", column, IntToStr(cut)});
}

namespace {

// Adds the texts of one field text to the list, each with the number at its position in the
// other field text as object (0 when that is missing or no number).
void AddNumbered(TStrings& list, const AnsiString& textsField, const AnsiString& numbersField) {
  TStringList texts, numbers;
  CommaTextToList(textsField.c_str(), texts);
  CommaTextToList(numbersField.c_str(), numbers);
  for (int i = 0; i < texts.Count(); ++i) {
    int n = 0;
    if (i >= numbers.Count() || !TryStrToInt(numbers[i], n)) n = 0;
    list.AddObject(texts[i], Flag(n));
  }
}

}  // namespace

int CKvRecRemote::GetEnumNB(TStrings& list) {
  TStringList reply;
  if (!WalkStep({"GetEnumNB"}, reply, 4)) return -1;
  const int r = NumberOf(reply, 1);
  if (r >= 1) AddNumbered(list, reply[2], reply[3]);
  return r;
}

int CKvRecRemote::GetEnumNB_a(CKvrValueList& values, TStrings& list) {
  TStringList reply;
  if (!WalkStep({"GetEnumNB_a"}, reply, 5)) return -1;
  const int r = NumberOf(reply, 1);
  if (r >= 1) {
    if (!FillValues(values, reply[2])) return -1;
    AddNumbered(list, reply[3], reply[4]);
  }
  return r;
}

void CKvRecRemote::AcceptEnum_a(const TStrings& list) {
  TStringList reply;
  if (Walking()) Call({"AcceptEnum_a", ListToCommaText(list)}, reply);
}

// ---- Column lookups ----------------------------------------------------------------------------

bool CKvRecRemote::GetHighest(const AnsiString& column, AnsiString& text) {
  return AskText({"GetHighest", column}, text);
}

bool CKvRecRemote::GetLeast(const AnsiString& column, AnsiString& text) { return AskText({"GetLeast", column}, text); }

bool CKvRecRemote::AskText(std::initializer_list<AnsiString> request, AnsiString& text) {
  TStringList reply;
  if (!Ready() || !Call(request, reply)) return false;
  if (!IsOk(reply, 3)) {
    LastAnswer_ = kRefused;
    return false;
  }
  text = reply[2];
  return true;
}

// ---- Whole-table walks -------------------------------------------------------------------------

int CKvRecRemote::CopyTo(const AnsiString&) { return -1; }

int CKvRecRemote::AppendTo(const AnsiString&) { return -1; }

int CKvRecRemote::ReIndex(KvrProgress, void*) { return -1; }
