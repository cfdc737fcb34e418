/*
 * Runs TUbexMsgSocket against a MsgServer on the loopback interface and checks the frames it
 * sends, what each request returns, the last error ChkErr_UMS keeps and what OnError reports. The
 * fixture counts OnConnect and OnRead calls and records each OnError kind and code. Serve starts a
 * server that answers the two handshake frames itself and passes every other frame to the test.
 * Connect opens the client and pumps the event loop until the handshake ends, and Requested drops
 * those handshake frames so that each test sees only its own requests, in order. Checks that
 * something did not happen pump for a fixed time instead.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "kit/UbexMsgSocket.h"
#include "platform/SysUtils.h"
#include "tests/support/MsgServer.h"
#include "tests/support/TestSupport.h"

namespace {

using Frame = MsgServer::Frame;
using Answer = MsgServer::Answer;
using Requests = std::function<Answer(const Frame&)>;

// Builds a string of an exact size, so zero bytes inside the text count.
std::string Bytes(const char* text, size_t size) { return std::string(text, size); }

// A port on the loopback interface where nothing listens.
int ClosedPort() {
  // Binding to port 0 lets the system pick a free loopback port. The code reads that port back and
  // closes the socket, so a connect to it finds nothing listening.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length);
  ::close(fd);
  return ntohs(at.sin_port);
}

// Lets the event loop run for a while, for checks that something did not happen.
void Pump(int ms) { PumpUntil([] { return false; }, ms); }

class MsgSocketTest : public ::testing::Test {
 protected:
  MsgSocketTest() {
    client.Host = "127.0.0.1";
    client.OnConnect = [this](TObject*, TCustomWinSocket*) { ++connects; };
    client.OnRead = [this](TObject*, TCustomWinSocket*) {
      ++reads;
      // Lets a test issue requests from inside the OnRead handler.
      if (onRead) onRead();
    };
    client.OnError = [this](TObject*, TCustomWinSocket*, TErrorEvent kind, int& code) { errors.emplace_back(kind, code); };
  }

  // The server answers the handshake with success and hands every other frame to requests.
  void Serve(Requests requests, int idleCloseMs = 0) {
    server = std::make_unique<MsgServer>(
        [requests](int, const Frame& f) -> Answer {
          // Frames of type 0 and 5 make up the handshake and get a success reply with nothing
          // after it. With no requests given, every other frame gets no answer.
          if (f.type == 0 || f.type == 5) return {{MsgServer::Reply(0)}};
          return requests ? requests(f) : Answer{};
        },
        idleCloseMs * 1000);
    client.Port = server->Port();
  }
  // Opens the client and waits for the end of the handshake.
  bool Connect() {
    client.Open();
    // True only when exactly one OnConnect came; the wait ends early if the client goes inactive.
    return PumpUntil([&] { return connects > 0 || !client.Active(); }) && connects == 1;
  }
  std::vector<Frame> Requested() {
    std::vector<Frame> frames = server->Frames();
    // Taking the min guards against fewer than two frames having arrived.
    frames.erase(frames.begin(), frames.begin() + std::min<size_t>(2, frames.size()));
    return frames;
  }

  std::unique_ptr<MsgServer> server;
  TUbexMsgSocket client{nullptr};
  int connects = 0, reads = 0;
  std::function<void()> onRead;
  std::vector<std::pair<TErrorEvent, int>> errors;
};

using ErrorList = std::vector<std::pair<TErrorEvent, int>>;

TEST_F(MsgSocketTest, HandshakeRegistersTheFirstTwentyBytesOfMyNameAndAcknowledges) {
  Serve(nullptr);
  // 25 letters, of which the handshake carries only the first 20.
  client.MyName = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  ASSERT_TRUE(Connect());
  const std::vector<Frame> frames = server->Frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].header, Bytes("\x0b\x00" "48\0\0\0\0\0\0", 10));
  // 24 zero bytes, 20 name bytes and 4 zero bytes make 48 bytes, the figure in the header.
  EXPECT_EQ(frames[0].payload, std::string(24, '\0') + "ABCDEFGHIJKLMNOPQRST" + std::string(4, '\0'));
  EXPECT_EQ(frames[1].header, Bytes("\x0b\x05" "4\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(frames[1].payload, MsgServer::Int(1));
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(client.ChkErr_UMS(), 0);
}

TEST_F(MsgSocketTest, RefusedRegistrationClosesTheConnection) {
  // An error type is the server's refusal; a success carrying bytes is no proper answer either.
  const std::vector<std::pair<std::string, int>> cases = {{MsgServer::Reply(13), 13},
                                                           {MsgServer::Reply(0, "abc"), 4}};
  for (const auto& [reply, code] : cases) {
    SCOPED_TRACE(code);
    errors.clear();
    // This server gives the same reply to every frame, the first handshake frame included, so the
    // registration itself gets it.
    server = std::make_unique<MsgServer>([reply = reply](int, const Frame&) { return Answer{{reply}}; });
    client.Port = server->Port();
    client.Open();
    ASSERT_TRUE(PumpUntil([&] { return !client.Active(); }));
    EXPECT_EQ(connects, 0);
    // A refusal reports the server's code 13. A success carrying three bytes reports 4. Both come
    // as eeConnect, and OnConnect never fires.
    EXPECT_EQ(errors, (ErrorList{{eeConnect, code}}));
    EXPECT_EQ(client.ChkErr_UMS(), code);
    EXPECT_EQ(server->Frames().size(), 1u);  // no acknowledgement
  }
}

TEST_F(MsgSocketTest, SendCarriesNameAndDataAndReportsARefusal) {
  Serve([](const Frame& f) -> Answer {
    // The partner name sits after two 4-byte integers in a send request's payload.
    if (f.type == 4 && f.payload.substr(8) == "nobody") return {{MsgServer::Reply(2, "xx")}};
    if (f.type == 2) return {{MsgServer::Reply(0, MsgServer::Int(1))}};
    return {{MsgServer::Reply(0)}};
  });
  ASSERT_TRUE(Connect());
  EXPECT_TRUE(client.SendData_UMS(&client, "peer", 5, "hello"));
  std::vector<Frame> sent = Requested();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header, Bytes("\x0b\x04" "12\0\0\0\0\0\0", 10));
  // 4 + 4 + 4 = 12 payload bytes, the figure in the header; the data travels in its own field
  // after the payload.
  EXPECT_EQ(sent[0].payload, MsgServer::Int(1) + MsgServer::Int(5) + "peer");
  EXPECT_EQ(sent[0].data, "hello");
  EXPECT_TRUE(errors.empty());

  EXPECT_FALSE(client.SendData_UMS(&client, "nobody", 0, nullptr));
  EXPECT_EQ(client.ChkErr_UMS(), 2);
  EXPECT_EQ(errors, (ErrorList{{eeSend, 2}}));
  // The refusal's payload was drained: the next reply is read from its start.
  EXPECT_EQ(client.NumOfData_UMS(&client), 1);

  // Arguments that would put a false length on the wire are refused before anything is sent.
  EXPECT_FALSE(client.SendData_UMS(&client, "peer", -1, "x"));
  // A negative length fails with error 1 and sends no frame.
  EXPECT_EQ(client.ChkErr_UMS(), 1);
  EXPECT_FALSE(client.SendData_UMS(&client, "peer", 4, nullptr));
  // Three frames in all: the good send, the refused send and the count. The two bad sends never
  // reach the wire.
  EXPECT_EQ(Requested().size(), 3u);
}

TEST_F(MsgSocketTest, CountRepliesAndTheirFailures) {
  // The partner name picks the server's reply.
  const std::map<std::string, std::string> replies = {
      {"five", MsgServer::Reply(0, MsgServer::Int(5))},
      {"many", MsgServer::Reply(0, MsgServer::Int(40000))},
      {"short", MsgServer::Reply(0, "ab")},
      {"negative", MsgServer::Reply(0, MsgServer::Int(-3))},
      {"refused", MsgServer::Reply(9, "zzz")},
  };
  // The whole payload of a count request is the partner name, which picks the reply.
  Serve([replies](const Frame& f) { return Answer{{replies.at(f.payload)}}; });
  ASSERT_TRUE(Connect());
  struct Case {
    const char* name;
    int count, lastError;
    ErrorList errors;
  };
  // A count of 40000 is capped at 32767. A 2-byte reply and a negative count return 0 with error 4
  // and no OnError. Only the server's refusal 9 reaches OnError, as eeGeneral.
  const Case cases[] = {
      {"five", 5, 0, {}},
      {"many", 32767, 0, {}},
      {"short", 0, 4, {}},
      {"negative", 0, 4, {}},
      {"refused", 0, 9, {{eeGeneral, 9}}},
      {"five", 5, 9, {}},  // success leaves the last error alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    client.YourName = c.name;
    EXPECT_EQ(client.NumOfData_UMS(&client), c.count);
    EXPECT_EQ(client.ChkErr_UMS(), c.lastError);
    EXPECT_EQ(errors, c.errors);
    // Every case sends exactly one count request, checked by the header's start.
    EXPECT_EQ(Requested().back().header.substr(0, 2), "\x0b\x02");
  }
}

TEST_F(MsgSocketTest, ReceiveAndScanReturnTheMessage) {
  Serve([](const Frame& f) {
    // The request's first 4 bytes pick the name: a zero argument gives "sender", any other gives a
    // name with a zero byte inside.
    const int arg = MsgServer::Int(0) == f.payload.substr(0, 4) ? 0 : 1;
    const std::string name = arg ? Bytes("ab\0cd", 5) : "sender";
    // The reply's id is 77 plus the request type, followed by a data length of 3, the name and the
    // data.
    return Answer{{MsgServer::Reply(0, MsgServer::Int(77 + f.type) + MsgServer::Int(3) + name, "xyz")}};
  });
  ASSERT_TRUE(Connect());
  client.YourName = "me";
  long id = 0;
  int length = 0;
  char name[TUbexMsgSocket::kNameLimit + 1];
  // Filled with X first, so the test sees exactly which bytes the client writes.
  std::memset(name, 'X', sizeof name);
  const char* data = client.RecvData_UMS(&client, &id, &length, name);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, 3), "xyz");
  // A receive goes out as type 8, so the id is 77 + 8 = 85.
  EXPECT_EQ(id, 85);
  EXPECT_EQ(length, 3);
  // "sender" is followed by one zero byte, and the buffer beyond it is left alone.
  EXPECT_EQ(std::string(name, 8), Bytes("sender\0X", 8));

  // A zero byte inside the name ends it; the rest of its place is zeroed.
  std::memset(name, 'X', sizeof name);
  // A scan goes out as type 7, giving 84. The name "ab\0cd" is cut at its zero byte, and its other
  // bytes are zeroed through the sixth position.
  ASSERT_NE(client.ScanMsg_UMS(&client, &id, &length, name, 5), nullptr);
  EXPECT_EQ(id, 84);
  EXPECT_EQ(std::string(name, 7), Bytes("ab\0\0\0\0X", 7));
  // A null name buffer is accepted.
  ASSERT_NE(client.RecvMsg_UMS(&client, &id, &length, nullptr, 2), nullptr);
  EXPECT_EQ(id, 85);

  const std::vector<Frame> sent = Requested();
  ASSERT_EQ(sent.size(), 3u);
  // The 4-byte argument and "me" make 6 payload bytes, the figure in the header.
  EXPECT_EQ(sent[0].header, Bytes("\x0b\x08" "6\0\0\0\0\0\0\0", 10));
  EXPECT_EQ(sent[0].payload, MsgServer::Int(0) + "me");
  EXPECT_EQ(sent[1].type, 7);
  EXPECT_EQ(sent[1].payload, MsgServer::Int(5) + "me");
  EXPECT_EQ(sent[2].type, 8);
  EXPECT_EQ(sent[2].payload, MsgServer::Int(2) + "me");
  EXPECT_TRUE(errors.empty());
}

TEST_F(MsgSocketTest, MalformedReceiveRepliesAreRefusedAndTheNextRequestWorks) {
  // The partner name picks the reply; "ok" answers a good one.
  const std::string head = MsgServer::Int(1);
  const std::map<std::string, std::string> replies = {
      {"ok", MsgServer::Reply(0, head + MsgServer::Int(2) + "s", "hi")},
      {"longname", MsgServer::Reply(0, head + MsgServer::Int(0) + std::string(100, 'n'))},
      {"longdata", MsgServer::Reply(0, head + MsgServer::Int(5000) + "s", std::string(5000, '\x0b'))},
      {"negative", MsgServer::Reply(0, head + MsgServer::Int(-1) + "s")},
      {"short", MsgServer::Reply(0, "12345")},
      {"refused", MsgServer::Reply(20, "why")},
  };
  // In a receive payload, the partner name follows the 4-byte argument.
  Serve([replies](const Frame& f) { return Answer{{replies.at(f.payload.substr(4))}}; });
  ASSERT_TRUE(Connect());
  // Each malformed reply is followed by a good one. That passing shows the client consumed the
  // whole bad reply and stayed in step.
  for (const char* bad : {"longname", "longdata", "negative", "short", "refused"}) {
    SCOPED_TRACE(bad);
    errors.clear();
    long id = 0;
    int length = 0;
    client.YourName = bad;
    EXPECT_EQ(client.RecvData_UMS(&client, &id, &length, nullptr), nullptr);
    const bool refused = std::strcmp(bad, "refused") == 0;
    // Malformed replies fail quietly with error 4; the refusal reports the server's 20 through
    // eeReceive.
    EXPECT_EQ(client.ChkErr_UMS(), refused ? 20 : 4);
    EXPECT_EQ(errors, (refused ? ErrorList{{eeReceive, 20}} : ErrorList{}));
    client.YourName = "ok";
    const char* data = client.RecvData_UMS(&client, &id, &length, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, size_t(length)), "hi");
  }
}

TEST_F(MsgSocketTest, RepliesSplitOverPiecesOrJoinedWithATrigger) {
  const std::string reply = MsgServer::Reply(0, MsgServer::Int(9) + MsgServer::Int(4) + "from", "data");
  Serve([reply](const Frame& f) -> Answer {
    // Two stray bytes, then the reply cut at 3 and 12 into three writes that the client must wait
    // for and join.
    if (f.type == 8) return {{"zz", reply.substr(0, 3), reply.substr(3, 9), reply.substr(12)}};
    // The count reply comes with two bytes before it and one after it.
    return {{"\x01\x07" + MsgServer::Reply(0, MsgServer::Int(6)) + "\x01"}};
  });
  ASSERT_TRUE(Connect());
  long id = 0;
  int length = 0;
  char name[TUbexMsgSocket::kNameLimit + 1];
  // Bytes in front of the header are skipped; the pieces are waited for.
  const char* data = client.RecvData_UMS(&client, &id, &length, name);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, 4), "data");
  EXPECT_STREQ(name, "from");
  EXPECT_EQ(id, 9);
  // The trigger behind the reply is left for the event loop.
  EXPECT_EQ(client.NumOfData_UMS(&client), 6);
  // The byte behind the reply does not raise OnRead during the request. It does later, exactly
  // once, from the event loop.
  EXPECT_EQ(reads, 0);
  EXPECT_TRUE(PumpUntil([&] { return reads == 1; }));
  Pump(50);
  EXPECT_EQ(reads, 1);
}

TEST_F(MsgSocketTest, TriggerByteCallsOnReadWhoseHandlerMayRequest) {
  Serve([](const Frame&) { return Answer{{MsgServer::Reply(0, MsgServer::Int(2))}}; });
  ASSERT_TRUE(Connect());
  int counted = -1;
  onRead = [&] { counted = client.NumOfData_UMS(&client); };
  server->Push("\x07");
  Pump(100);
  // A byte of a different value from the trigger raises no OnRead.
  EXPECT_EQ(reads, 0);
  server->Push("\x01");
  ASSERT_TRUE(PumpUntil([&] { return reads == 1; }));
  // The handler's own request ran inside OnRead and got the count 2.
  EXPECT_EQ(counted, 2);
  // Two triggers at once: each calls OnRead, unless a request in between drops what is pending.
  server->Push("\x01\x01");
  // Only one OnRead follows the two triggers, because the handler's request drops the second one.
  ASSERT_TRUE(PumpUntil([&] { return reads == 2; }));
  Pump(50);
  EXPECT_EQ(reads, 2);
  onRead = nullptr;
  // With no handler making requests, both triggers reach OnRead.
  server->Push("\x01\x01");
  EXPECT_TRUE(PumpUntil([&] { return reads == 4; }));
}

TEST_F(MsgSocketTest, PeerCloseEndsAWaitingRequest) {
  // The server goes without a reply, or in the middle of one.
  Serve([](const Frame& f) -> Answer {
    // The count request gets no reply; the server just closes.
    if (f.type == 2) return {{}, Answer::Close};
    // Any other request, here the send, gets part of a reply before the server closes.
    return {{"\x0b\x00" "1"}, Answer::Close};
  });
  ASSERT_TRUE(Connect());
  EXPECT_EQ(client.NumOfData_UMS(&client), 0);
  // A close during a request fails it with 18 and leaves the socket inactive.
  EXPECT_EQ(client.ChkErr_UMS(), 18);
  EXPECT_EQ(errors, (ErrorList{{eeGeneral, 18}}));
  EXPECT_FALSE(client.Active());

  errors.clear();
  connects = 0;
  // The test reconnects after the peer's close.
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(client.SendData_UMS(&client, "x", 1, "y"));
  EXPECT_EQ(client.ChkErr_UMS(), 18);
  EXPECT_EQ(errors, (ErrorList{{eeSend, 18}}));
}

TEST_F(MsgSocketTest, PeerCloseWhileIdleDisconnects) {
  Serve(nullptr, 100);
  int disconnects = 0;
  // The base class's OnDisconnect handler must fire once on the idle close, with no OnError.
  client.TClientSocket::OnDisconnect = [&](TObject*, TCustomWinSocket*) { ++disconnects; };
  ASSERT_TRUE(Connect());
  ASSERT_TRUE(PumpUntil([&] { return !client.Active(); }));
  EXPECT_EQ(disconnects, 1);
  EXPECT_TRUE(errors.empty());
}

TEST_F(MsgSocketTest, RefusedConnectionReportsANetworkFailure) {
  client.Port = ClosedPort();
  client.Open();
  ASSERT_TRUE(PumpUntil([&] { return !client.Active(); }));
  // A refused connection reports eeConnect with code 11, whose text ErrMsg_UMS supplies.
  EXPECT_EQ(errors, (ErrorList{{eeConnect, 11}}));
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(TUbexMsgSocket::ErrMsg_UMS(errors[0].second), SJ("ネットワーク接続に失敗しました"));
}

TEST_F(MsgSocketTest, RequestsOnAnInactiveSocketSendNothing) {
  Serve([](const Frame&) { return Answer{{MsgServer::Reply(0, MsgServer::Int(1))}}; });
  long id = 0;
  int length = 0;
  const auto tryAll = [&] {
    EXPECT_FALSE(client.SendData_UMS(&client, "a", 1, "b"));
    EXPECT_EQ(client.NumOfData_UMS(&client), 0);
    EXPECT_EQ(client.RecvData_UMS(&client, &id, &length, nullptr), nullptr);
    EXPECT_EQ(client.ScanMsg_UMS(&client, &id, &length, nullptr, 1), nullptr);
  };
  // The first round runs before any connection is made.
  tryAll();
  ASSERT_TRUE(Connect());
  client.Close();
  // The second round runs after Close.
  tryAll();
  Pump(50);
  // Only the two handshake frames ever reached the server.
  EXPECT_EQ(server->Frames().size(), 2u);
  EXPECT_TRUE(errors.empty());
}

TEST(MsgSocket, ErrorTexts) {
  // Code 0 maps to an empty text, and codes out of range, both above and below, share one text.
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {1, "引数の値に誤りがあります"},
      {11, "ネットワーク接続に失敗しました"},
      {21, "既に指定のＩＤが存在します"},
      {22, "エラーコードが範囲外です。"},
      {-1, "エラーコードが範囲外です。"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(TUbexMsgSocket::ErrMsg_UMS(code), Utf8ToSjis(text)) << code;
}

}  // namespace
