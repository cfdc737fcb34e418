/*
 * Relays each connection accepted on a loopback port to the server over a fresh connection, each
 * on a relay thread of its own, and offers the cutter every NUL-ended request before passing it
 * on. The acceptor thread polls the listener in kSliceMs slices and adds relay threads to relays_
 * under lock_. The destructor sets stopping_, joins the acceptor first so relays_ stops growing,
 * then joins every relay, and closes the listener last.
 */
#include "tests/support/LoopbackProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/support/LoopbackServer.h"

namespace {

constexpr int kSliceMs = 20;  // how often a waiting thread looks at the stop request

bool SendAll(int fd, const char* data, size_t size) {
  for (size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

}  // namespace

// ListenOnLoopback writes the chosen port into port_ only on success; if it fails, no acceptor
// starts and Port() stays 0.
LoopbackProxy::LoopbackProxy(int serverPort, Cutter cutter) : serverPort_(serverPort), cutter_(std::move(cutter)) {
  listener_ = ListenOnLoopback(port_);
  if (listener_ >= 0) acceptor_ = std::thread([this] { AcceptLoop(); });
}

LoopbackProxy::~LoopbackProxy() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& relay : relays_) relay.join();
  if (listener_ >= 0) ::close(listener_);
}

AnsiString LoopbackProxy::TableName(const AnsiString& path) const {
  return "//127.0.0.1:" + std::to_string(port_) + "/" + path;
}

void LoopbackProxy::AcceptLoop() {
  pollfd p{};
  p.fd = listener_;
  p.events = POLLIN;
  while (!stopping_) {
    if (::poll(&p, 1, kSliceMs) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard<std::mutex> hold(lock_);
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

void LoopbackProxy::Relay(int client) {
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(uint16_t(serverPort_));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    if (server >= 0) ::close(server);
    CloseWithReset(client);
    return;
  }
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string pending;  // of the client's bytes, those after the last whole request
  bool cut = false;     // the client's side is gone: the server's answers are dropped
  char piece[4096];
  pollfd p[2] = {{server, POLLIN, 0}, {client, POLLIN, 0}};
  while (!stopping_) {
    // Once cut, only the server's socket is polled, so its answers keep being read and dropped
    // until it ends its side.
    const int ready = ::poll(p, cut ? 1 : 2, kSliceMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    if (p[0].revents) {
      const ssize_t n = ::recv(server, piece, sizeof piece, 0);
      if (n <= 0) break;
      if (!cut && !SendAll(client, piece, size_t(n))) break;
    }
    if (cut || !p[1].revents) continue;
    const ssize_t n = ::recv(client, piece, sizeof piece, 0);
    // A client that ends or fails half-closes the server's side, so the server sees end of input
    // while its answers are still drained.
    if (n <= 0) {
      // The client went: the server reads its end as it would.
      ::shutdown(server, SHUT_WR);
      cut = true;
      ::close(client);
      client = -1;
      continue;
    }
    // Whole requests go on one at a time, each asking the cutter first; the rest waits for its NUL.
    pending.append(piece, size_t(n));
    size_t end;
    // Example: pending "a\0b" sends "a\0" on and keeps "b" until its NUL comes. After a cut,
    // requests still held in pending are never sent.
    while (!cut && (end = pending.find('\0')) != std::string::npos) {
      const Cut what = cutter_ ? cutter_(pending.substr(0, end)) : kPass;
      // The request goes on before the cut takes effect, so the server still does it.
      if (!SendAll(server, pending.data(), end + 1)) break;
      pending.erase(0, end + 1);
      if (what == kPass) continue;
      ++cuts_;
      if (what == kReset) {
        CloseWithReset(client);
      } else {
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
      }
      client = -1;
      cut = true;
    }
  }
  if (client >= 0) ::close(client);
  ::close(server);
}
