/*
 * Serves record tables to tests over the loopback record-server protocol, each connection on its
 * own thread with a CKvRecord of its own. Serve reads each NUL-ended request, splits its comma
 * text into fields and shows them to the trouble. Depending on the reaction, it then either has
 * Answer do the request on the table or misbehaves. Every table call, in every connection, runs
 * under StoreLock, which Restart's prepare also takes. RecordServerProcess runs the same server in
 * a forked child, which sends its port up one pipe and serves until the parent's end of another
 * pipe closes.
 */
#include "tests/support/RecordServer.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/Jconv.h"
#include "foundation/LogForm.h"
#include "store/KvRecord.h"
#include "tests/support/ForkAlone.h"

namespace {

thread_local AnsiString t_path;  // of the conversation the thread serves

// A function-local static, so the lock exists before any server is made and is shared by every
// server in the process.
std::mutex& StoreLock() {
  static std::mutex lock;
  return lock;
}

// Missing fields read as an empty string that lives for the whole run, so Answer can hold a1 to a3
// by reference.
const AnsiString& Arg(const TStrings& request, int i) {
  static const AnsiString none;
  return i < request.Count() ? request[i] : none;
}

void Set(TStrings& reply, std::initializer_list<AnsiString> fields) {
  reply.Clear();
  for (const AnsiString& f : fields) reply.Add(f);
}

AnsiString Status(bool ok) { return ok ? "OK" : "NG"; }

AnsiString Texts(const TStrings& list) { return ListToCommaText(list); }

// Each entry's object slot carries an integer, which is written out in decimal as a comma list.
AnsiString Numbers(const TStrings& list) {
  TStringList numbers;
  for (int i = 0; i < list.Count(); ++i) numbers.Add(IntToStr(reinterpret_cast<intptr_t>(list.Objects(i))));
  return ListToCommaText(numbers);
}

}  // namespace

RecordServer::RecordServer(const std::string& folder, const AnsiString& code, Trouble trouble)
    : folder_(folder), code_(code), trouble_(std::move(trouble)) {
  Start();
}

RecordServer::~RecordServer() { Stop(); }

const AnsiString& RecordServer::ServingPath() { return t_path; }

void RecordServer::Serve(Peer& peer, int) {
  const bool euc = code_ == "euc";
  std::unique_ptr<CKvRecord> table(new CKvRecord);
  std::string request;
  // Cleared so that ServingPath gives "" until this conversation sends its own SetFileName.
  t_path.clear();
  while (!dead_ && ReadRequest(peer, request)) {
    TStringList fields, reply;
    CommaTextToList(euc ? EucToSjis(request.c_str()).c_str() : request.c_str(), fields);
    if (fields.Count() > 1 && fields[0] == "SetFileName") t_path = fields[1];
    // Counted before the trouble runs, so InHand includes a trouble that is slow to decide.
    ++inHand_;
    const Reaction reaction = trouble_ ? trouble_(fields) : kAnswer;
    if (reaction == kDie) dead_ = true;
    if (reaction == kHang) WaitForClose(peer);
    if (reaction == kRestart) Restart();
    const bool cut = reaction == kCutReset || reaction == kCutClose;
    if (cut) {
      Cut(peer, reaction == kCutReset);
      // The request is done only after this pause, by which time the client, having seen the cut,
      // may already have connected again.
      std::this_thread::sleep_for(std::chrono::milliseconds(kCutWorkMs));
    }
    // Hang, Restart and Die end the conversation here, without doing the request or answering it;
    // a refusal, a request done without an answer, and a cut all go on to the store.
    if (reaction != kAnswer && reaction != kRefuse && reaction != kDoneUnanswered && !cut) {
      --inHand_;
      break;
    }
    {
      std::lock_guard<std::mutex> hold(StoreLock());
      // Table errors are silenced for this request, and the former setting comes back under the
      // same lock, so no other request sees the change.
      const bool quiet = ErrorQuiet.exchange(true);
      if (reaction == kRefuse) Set(reply, {"NG"});
      else Answer(*table, fields, reply);
      ErrorQuiet = quiet;
    }
    --inHand_;
    // kDoneUnanswered and a cut end the conversation after the request is done, with no reply.
    if (reaction == kDoneUnanswered || cut) break;
    const AnsiString text = ListToCommaText(reply);
    // The reply goes out NUL-ended, converted to EUC-JP when the server was given "euc".
    if (!SendAll(peer, (euc ? SjisToEuc(text.c_str()) : text) + '\0')) break;
  }
  // The table is destroyed under the lock, as every other table call is made.
  std::lock_guard<std::mutex> hold(StoreLock());
  table.reset();
}

void RecordServer::Restart(const std::string& folder, const std::function<void()>& prepare) {
  // folder_ changes under StoreLock because Answer reads it under that lock, and prepare therefore
  // runs while no request is being done.
  if (!folder.empty() || prepare) {
    std::lock_guard<std::mutex> hold(StoreLock());
    if (prepare) prepare();
    if (!folder.empty()) folder_ = folder;
  }
  // Every conversation then sees its peer gone, including the calling one when the call comes from
  // a kRestart.
  DropConnections();
}

void RecordServer::Answer(CKvRecord& t, const TStrings& request, TStrings& reply) {
  const AnsiString& op = Arg(request, 0);
  const AnsiString& a1 = Arg(request, 1);
  const AnsiString& a2 = Arg(request, 2);
  const AnsiString& a3 = Arg(request, 3);
  CKvrValueList values;
  TStringList list;
  if (op == "AskCharCode") {
    Set(reply, {"OK", "0", code_});
  } else if (op == "SetFileName") {
    // The table is closed before it is pointed at a file under the folder served now; an empty
    // name is answered NG.
    t.Close();
    t.SetFileName(folder_ + "/" + a1);
    Set(reply, {Status(!a1.empty()), "0"});
  } else if (op == "Open") {
    const int r = t.Open();
    Set(reply, {Status(r >= 0), IntToStr(r)});
  } else if (op == "GetColInfoList") {
    if (t.Columns())
      Set(reply, {"OK", "0", t.Columns()->ToText()});
    else
      Set(reply, {"NG", "-1"});
  } else if (op == "Close") {
    Set(reply, {"OK", IntToStr(t.Close())});
  } else if (op == "Create") {
    Set(reply, {Status(t.Create())});
  } else if (op == "AddColumn") {
    Set(reply, {Status(t.AddColumn(a1, char(StrToIntDef(a2, 0)), StrToIntDef(a3, 0)))});
  } else if (op == "Insert") {
    TStringList names, texts;
    CommaTextToList(a1.c_str(), names);
    CommaTextToList(a2.c_str(), texts);
    Set(reply, {Status(t.Insert(names, texts))});
  } else if (op == "GetRec") {
    const bool found = t.GetRec(values);
    // Replies are a status, a number and a payload; GetRec reports 1 and the record's values when
    // a record was found.
    Set(reply, {Status(found), found ? "1" : "0", found ? ValuesToCommaText(values) : ""});
  } else if (op == "GetRecNB") {
    const int r = t.GetRecNB(values);
    // GetRecNB's result is passed on, and only a result of 1 carries values.
    Set(reply, {"OK", IntToStr(r), r == 1 ? ValuesToCommaText(values) : ""});
  } else if (op == "ListCol") {
    t.ListCol(&list);
    Set(reply, {"OK", "0", Texts(list)});
  } else if (op == "ReplaceData") {
    TStringList texts;
    CommaTextToList(a1.c_str(), texts);
    // The record is replaced only when the texts produced at least one value.
    Set(reply, {Status(t.MakeValueList(values, texts) > 0 && t.ReplaceData(values))});
  } else if (op == "EnumList2") {
    const bool ok = t.EnumList2(list, a1, StrToIntDef(a2, 0), nullptr);
    AnsiString flags;
    // One flag per listed entry, '1' when the entry carries an object: with three entries where
    // only the second is set, the flags are "010".
    for (int i = 0; i < list.Count(); ++i) flags += list.Objects(i) ? '1' : '0';
    Set(reply, {Status(ok), "0", Texts(list), flags});
  } else if (op == "DelRecById") {
    Set(reply, {Status(t.DelRecById(a1))});
  } else if (op == "ChgRecById") {
    Set(reply, {Status(t.ChgRecById(a1, StrToIntDef(a2, -1), a3))});
  } else if (op == "ClearCond") {
    t.ClearCond();
    Set(reply, {"OK"});
  } else if (op == "AddCond") {
    t.AddCond(a1, StrToIntDef(a2, 0), a3);
    Set(reply, {"OK"});
  } else if (op == "AddCondEnd") {
    t.AddCondEnd();
    Set(reply, {"OK"});
  } else if (op == "AddEnumCol") {
    t.AddEnumCol(a1);
    Set(reply, {"OK"});
  } else if (op == "GetEnum") {
    t.GetEnum(a1, list);
    Set(reply, {"OK", "0", Texts(list)});
  } else if (op == "AddSubCond") {
    Set(reply, {Status(t.AddSubCond(a1, StrToIntDef(a2, 0), a3))});
  } else if (op == "AddSubCondEnd") {
    Set(reply, {Status(t.AddSubCondEnd())});
  } else if (op == "SetEnumCol") {
    Set(reply, {Status(t.SetEnumCol(a1, StrToIntDef(a2, 0)))});
  } else if (op == "GetEnumNB") {
    const int r = t.GetEnumNB(list);
    Set(reply, {"OK", IntToStr(r), Texts(list), Numbers(list)});
  } else if (op == "GetEnumNB_a") {
    const int r = t.GetEnumNB_a(values, list);
    Set(reply, {"OK", IntToStr(r), r >= 1 ? ValuesToCommaText(values) : "", Texts(list), Numbers(list)});
  } else if (op == "AcceptEnum_a") {
    CommaTextToList(a1.c_str(), list);
    t.AcceptEnum_a(list);
    Set(reply, {"OK"});
  } else if (op == "GetHighest" || op == "GetLeast") {
    AnsiString text;
    const bool ok = op == "GetHighest" ? t.GetHighest(a1, text) : t.GetLeast(a1, text);
    Set(reply, {Status(ok), "0", text});
  } else if (op == "WriteColInfoList") {
    // Columns exist only for an opened table; without them nothing is written and NG goes back.
    const bool open = t.Columns() != nullptr;
    if (open) t.Columns()->FromText(a1);
    Set(reply, {Status(open && t.WriteColInfoList())});
  } else {
    // Unknown operations are answered NG.
    Set(reply, {"NG"});
  }
}

RecordServerProcess::RecordServerProcess(const std::string& folder, const AnsiString& code,
                                         RecordServer::Trouble trouble) {
  // up carries the child's port to the parent; the parent holds down open, and its closing tells
  // the child to end.
  int up[2], down[2];
  // When a pipe cannot be made, no child starts and Serving stays false.
  if (::pipe(up) != 0) return;
  if (::pipe(down) != 0) {
    ::close(up[0]);
    ::close(up[1]);
    return;
  }
  pid_ = ForkAlone();
  // In the child: it is killed when its parent dies, and it closes the pipe ends it does not use,
  // since keeping down's write end open would stop it from ever seeing the parent close.
  if (pid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::close(up[0]);
    ::close(down[1]);
    int port = 0;
    {
      // A server of its own dies with its process.
      RecordServer server(folder, code, [trouble](const TStrings& request) {
        const RecordServer::Reaction reaction = trouble ? trouble(request) : RecordServer::kAnswer;
        // kDie ends the whole child at once, so its port stops answering.
        if (reaction == RecordServer::kDie) _exit(0);
        return reaction;
      });
      port = server.Port();
      char ignored;
      // After reporting the port, the child blocks until the parent closes its end of down; then
      // the server is destroyed, and the child leaves with _exit, which runs none of the exit
      // handlers inherited from the parent.
      if (::write(up[1], &port, sizeof port) == sizeof port) (void)::read(down[0], &ignored, 1);
    }
    _exit(0);
  }
  ::close(up[1]);
  ::close(down[0]);
  hold_ = down[1];
  // A failed fork leaves port_ 0 and Serving false, and so does a child that ends before writing
  // its port, since the write end of up is closed here and the read then returns early.
  if (pid_ < 0 || ::read(up[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
  ::close(up[0]);
}

// Closing hold_ lets the child's read return, so the child stops its server and exits; waitpid
// then reaps it.
RecordServerProcess::~RecordServerProcess() {
  if (hold_ >= 0) ::close(hold_);
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

AnsiString RecordServerProcess::TableName(const AnsiString& path) const {
  return "//127.0.0.1:" + std::to_string(port_) + "/" + path;
}
