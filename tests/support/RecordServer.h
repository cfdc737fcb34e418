// A record server for the tests and the benchmark: it serves real record tables (CKvRecord)
// under one folder over the record-server protocol on 127.0.0.1, one table per connection, and
// answers AskCharCode with the character code it was given ("sjis", or "euc": then it reads
// requests and writes replies in EUC-JP and keeps Shift_JIS in its tables).
//
// Its tables report nothing: the error box is kept quiet while a request runs (one request at a
// time in the whole process), and restored before the reply goes out, so the client's own
// messages still show.
//
// A test may make it misbehave: each request is shown to its trouble first, whose answer says
// whether the server answers it; never answers it (nor does what it asks; the connection waits
// for the client to go); refuses it ("NG", not done); does it and ends the connection with no
// answer; ends every conversation without doing it, as a server started again does (Restart);
// dies (no conversation goes on, and no new one begins; a server in a process of its own ends the
// process); or has the connection end at once on the client's side, by a reset or a close, as a
// proxy, a NAT or a firewall between would end it, while the server goes on and does the request
// kCutWorkMs later (well after a client that heard the cut has looked again).
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/Classes.h"
#include "tests/support/LoopbackServer.h"

class CKvRecord;

class RecordServer : public LoopbackServer {
 public:
  enum Reaction { kAnswer, kHang, kRefuse, kDoneUnanswered, kRestart, kDie, kCutReset, kCutClose };
  static constexpr int kCutWorkMs = 200;
  // Called on the connection's thread, with the request's fields.
  using Trouble = std::function<Reaction(const TStrings& request)>;

  RecordServer(const std::string& folder, const AnsiString& code, Trouble trouble = nullptr);
  ~RecordServer() override;

  // Ends every conversation at once, as a server started again does; the conversations after it
  // are served from folder (when given: the same paths may name other files). prepare (when given)
  // runs first, while no request is being done: it may copy the files served so far.
  void Restart(const std::string& folder = std::string(), const std::function<void()>& prepare = nullptr);
  // The folder served now; read it within a trouble or a Restart's prepare.
  const std::string& Folder() const { return folder_; }
  // Within a trouble: the path the conversation in hand named in its last SetFileName ("" before).
  static const AnsiString& ServingPath();
  // Requests taken up and not yet done (a slow trouble's among them), from any thread.
  int InHand() const { return inHand_.load(); }

 private:
  void Serve(Peer& peer, int number) override;
  // The reply fields to one request.
  void Answer(CKvRecord& table, const TStrings& request, TStrings& reply);

  std::string folder_;
  AnsiString code_;
  Trouble trouble_;
  std::atomic<bool> dead_{false};
  std::atomic<int> inHand_{0};
};

// A record server in a process of its own, over the same folder, for tests that fork the process
// that uses it: a child forked while a server thread of its parent allocates may find the
// allocator's lock taken for ever. It ends with the object (or with the process that made it).
class RecordServerProcess {
 public:
  RecordServerProcess(const std::string& folder, const AnsiString& code, RecordServer::Trouble trouble = nullptr);
  ~RecordServerProcess();
  RecordServerProcess(const RecordServerProcess&) = delete;
  RecordServerProcess& operator=(const RecordServerProcess&) = delete;

  bool Serving() const { return port_ > 0; }
  // A table name on the server: "//127.0.0.1:port/path".
  AnsiString TableName(const AnsiString& path) const;

 private:
  int pid_ = -1;
  int port_ = 0;
  int hold_ = -1;  // the server runs until this end of its pipe closes
};
