// Message-server replies: a scripted message server on the loopback interface answers each frame
// of the framed-message client with the input's next reply. The input is a run of replies, each a
// two-byte length (low byte first) and that many bytes, sent as they are. A client that waits
// without sending (for bytes that a reply promised) gets the next reply unasked after a moment;
// after the last reply the server ends its side, so that a client waiting for more reads the end
// at once, and it closes the connection at the next frame, as a server with nothing left to
// answer would: no input waits for a server to give up on it. The client registers, then sends,
// counts, receives and scans: whatever the replies, every call must come back, and what a receive
// returns lies within its buffers.
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "fuzz/ReplyRun.h"
#include "kit/UbexMsgSocket.h"
#include "platform/Forms.h"
#include "platform/SysUtils.h"
#include "tests/support/MsgServer.h"

namespace {

constexpr int kNudgeUs = 150;
constexpr uint32_t kHandshakeMs = 2000;

class ReplyServer : public MsgServer {
 public:
  ReplyServer() : MsgServer(nullptr, kNudgeUs, false) {}
  ~ReplyServer() override { Stop(); }
  // The replies for the next connection.
  void Set(std::deque<std::string> replies) {
    std::lock_guard<std::mutex> hold(lock_);
    replies_ = std::move(replies);
  }

 private:
  void Serve(Peer& peer, int) override {
    std::deque<std::string> replies;
    {
      std::lock_guard<std::mutex> hold(lock_);
      replies.swap(replies_);
    }
    bool ended = replies.empty();
    if (ended) ::shutdown(peer.fd, SHUT_WR);
    Frame frame;
    for (;;) {
      const bool asked = ReadFrame(peer, frame);
      if (!asked && (!TimedOut() || ended)) return;
      if (asked && ended) return;
      if (!SendAll(peer, replies.front())) return;
      replies.pop_front();
      if (replies.empty()) {
        ::shutdown(peer.fd, SHUT_WR);
        ended = true;
      }
    }
  }
  std::mutex lock_;
  std::deque<std::string> replies_;
};

ReplyServer& Server() {
  static ReplyServer server;
  return server;
}

void CheckReceived(const char* data, int length, const char* name) {
  if (!data) return;
  if (length < 0 || length > TUbexMsgSocket::kDataLimit) __builtin_trap();
  if (strnlen(name, TUbexMsgSocket::kNameLimit + 1) > size_t(TUbexMsgSocket::kNameLimit)) __builtin_trap();
  volatile char last = length > 0 ? data[length - 1] : 0;
  (void)last;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitApplication(*argc, *argv);
  Application->TestMode = true;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::deque<std::string> replies;
  ReadReplyRun(data, size, replies);
  Server().Set(std::move(replies));
  TUbexMsgSocket client(nullptr);
  client.Host = "127.0.0.1";
  client.Port = Server().Port();
  client.MyName = "fuzz";
  client.YourName = "peer";
  bool ready = false;
  client.OnConnect = [&](TObject*, TCustomWinSocket*) { ready = true; };
  client.OnError = [](TObject*, TCustomWinSocket*, TErrorEvent, int&) {};
  client.Open();
  const uint32_t start = GetTickCount();
  while (!ready && client.Active() && GetTickCount() - start < kHandshakeMs) {
    Application->ProcessMessages();
    // The connection is made within microseconds on the loopback interface: the shortest sleep
    // the system grants was most of an input's time.
    std::this_thread::yield();
  }
  client.SendData_UMS(&client, "peer", 3, "abc");
  client.NumOfData_UMS(&client);
  long id = 0;
  int length = 0;
  char name[TUbexMsgSocket::kNameLimit + 1];
  const char* got = client.RecvData_UMS(&client, &id, &length, name);
  CheckReceived(got, length, name);
  got = client.ScanMsg_UMS(&client, &id, &length, name, 1);
  CheckReceived(got, length, name);
  got = client.RecvMsg_UMS(&client, &id, &length, name, 2);
  CheckReceived(got, length, name);
  TUbexMsgSocket::ErrMsg_UMS(client.ChkErr_UMS());
  client.Close();
  return 0;
}
