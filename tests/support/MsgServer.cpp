/*
 * Plays a scripted peer for the framed-message client, one connection at a time on the accepting
 * thread. Serve loops over ReadFrame, keeps each frame when asked, asks the script for an answer
 * and sends its pieces. ReadFrame cuts frames out of peer.pending, which Fill tops up from the
 * socket while it also sends the bytes queued by Push and watches the idle limit. mutex_ guards
 * frames_ and pushed_, which the test's thread reads and writes while a connection is being
 * served. timedOut_ is written by Fill and read through TimedOut.
 */
#include "tests/support/MsgServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

constexpr unsigned char kStartMark = 0x0B;
constexpr int kSliceMs = 5;
constexpr int kPieceGapMs = 30;  // long enough for the client to read a piece on its own

// Reads the four bytes from at as a big-endian signed integer: 00 00 01 00 gives 256.
int32_t IntAt(const std::string& bytes, size_t at) {
  const auto b = [&](size_t i) { return uint32_t(uint8_t(bytes[at + i])); };
  return int32_t(b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3));
}

}  // namespace

// The base is made non-concurrent, so connections are served one after another on the accepting
// thread.
MsgServer::MsgServer(Script script, int idleCloseUs, bool keep)
    : LoopbackServer(false), script_(std::move(script)), idleCloseUs_(idleCloseUs), keep_(keep) {
  Start();
}

// Stop runs here, while script_, mutex_ and the kept frames still exist, since the serving thread
// uses them.
MsgServer::~MsgServer() { Stop(); }

std::vector<MsgServer::Frame> MsgServer::Frames() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return frames_;
}

void MsgServer::Push(const std::string& bytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  pushed_ += bytes;
}

// Lays out the start mark, the type byte and the length in decimal (at most eight digits), with
// NULs after them: Header(3, 25) gives the mark, 3, '2', '5' and six NULs.
std::string MsgServer::Header(int type, int length) {
  std::string h(10, '\0');
  h[0] = char(kStartMark);
  h[1] = char(type);
  const std::string digits = std::to_string(length);
  h.replace(2, std::min<size_t>(digits.size(), 8), digits.substr(0, 8));
  return h;
}

// Big-endian: Int(258) gives the bytes 00 00 01 02.
std::string MsgServer::Int(int32_t value) {
  const uint32_t v = uint32_t(value);
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string MsgServer::Reply(int type, const std::string& payload, const std::string& data) {
  return Header(type, int(payload.size())) + payload + data;
}

void MsgServer::Serve(Peer& peer, int number) {
  Frame frame;
  while (ReadFrame(peer, frame)) {
    if (keep_) {
      std::lock_guard<std::mutex> hold(mutex_);
      frames_.push_back(frame);
    }
    // number is the connection's count from 1, so a script can answer the first connection and
    // later ones differently.
    const Answer answer = script_(number, frame);
    for (size_t i = 0; i < answer.pieces.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPieceGapMs));
      if (!SendAll(peer, answer.pieces[i])) return;
    }
    if (answer.then == Answer::Close) return;
  }
}

bool MsgServer::ReadFrame(Peer& peer, Frame& frame) {
  frame = Frame();
  // Bytes in front of the start mark are not the client's; they are dropped.
  for (;;) {
    if (!Fill(peer, 1)) return false;
    if (uint8_t(peer.pending[0]) == kStartMark) break;
    peer.pending.erase(0, 1);
  }
  if (!Fill(peer, 10)) return false;
  frame.header = peer.pending.substr(0, 10);
  frame.type = uint8_t(frame.header[1]);
  size_t length = 0;
  // The length is read up to the first non-digit, so the NUL padding ends it: "25" followed by
  // NULs gives 25.
  for (size_t i = 2; i < 10 && frame.header[i] >= '0' && frame.header[i] <= '9'; ++i)
    length = length * 10 + size_t(frame.header[i] - '0');
  if (!Fill(peer, 10 + length)) return false;
  frame.payload = peer.pending.substr(10, length);
  peer.pending.erase(0, 10 + length);
  // A type 4 frame announces its data length in payload bytes 4 to 7, and that many bytes follow
  // the frame uncounted.
  if (frame.type == 4 && length >= 8) {
    const int32_t data = IntAt(frame.payload, 4);
    if (data > 0) {
      if (!Fill(peer, size_t(data))) return false;
      frame.data = peer.pending.substr(0, size_t(data));
      peer.pending.erase(0, size_t(data));
    }
  }
  return true;
}

bool MsgServer::Fill(Peer& peer, size_t count) {
  using Clock = std::chrono::steady_clock;
  const auto idleSince = Clock::now();
  // The idle time counts from the start of each call, so a frame that is read in several calls can
  // take longer than idleCloseUs in all.
  timedOut_ = false;
  pollfd p{};
  p.fd = peer.fd;
  p.events = POLLIN;
  while (peer.pending.size() < count) {
    if (Stopping()) return false;
    std::string push;
    {
      std::lock_guard<std::mutex> hold(mutex_);
      push.swap(pushed_);
    }
    if (!push.empty() && !SendAll(peer, push)) return false;
    // Waits in slices of 5 ms so that Stopping and newly pushed bytes are seen soon, even while
    // the client is silent.
    auto wait = std::chrono::microseconds(kSliceMs * 1000);
    if (idleCloseUs_ > 0) {
      const auto left = std::chrono::microseconds(idleCloseUs_) -
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - idleSince);
      if (left.count() <= 0) {
        timedOut_ = true;
        return false;
      }
      wait = std::min(wait, left);
    }
    // A wait of 5000 µs becomes 0 s and 5,000,000 ns.
    const timespec slice{time_t(wait.count() / 1000000), long(wait.count() % 1000000) * 1000};
    const int r = ::ppoll(&p, 1, &slice, nullptr);
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    char piece[4096];
    const ssize_t n = ::recv(peer.fd, piece, sizeof piece, 0);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the client closed; an error other than EINTR also ends the read.
    if (n <= 0) return false;
    peer.pending.append(piece, size_t(n));
  }
  return true;
}
