/*
 * Serves loopback connections that send NUL-ended requests, either one at a time on the acceptor
 * thread or each on a worker thread when concurrent_ is set. live_ records open connection sockets
 * under liveLock_, so that DropConnections on another thread can reach them; Finish and Cut remove
 * a socket from live_ before closing it. Start must come before use. Stop, also run by the
 * destructor, sets stopping_, joins the acceptor and then the workers, and closes the listener.
 */
#include "tests/support/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int kSliceMs = 20;  // how often a waiting thread looks at the stop request

// Waits in slices for the socket to become readable; false when the server stops first.
bool WaitReadable(int fd, const std::atomic<bool>& stopping) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  while (!stopping.load()) {
    const int r = ::poll(&p, 1, kSliceMs);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
  return false;
}

}  // namespace

LoopbackServer::LoopbackServer(bool concurrent) : concurrent_(concurrent) {}

LoopbackServer::~LoopbackServer() { Stop(); }

AnsiString LoopbackServer::TableName(const AnsiString& path) const {
  return "//127.0.0.1:" + std::to_string(port_) + "/" + path;
}

// The zeroed port lets the kernel pick a free one, which getsockname reads back. On failure this
// returns -1 and leaves port as it was.
int ListenOnLoopback(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof at;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(at.sin_port);
  return fd;
}

// A zero linger time makes close send a reset instead of a normal close, dropping any unsent data.
void CloseWithReset(int fd) {
  linger off{};
  off.l_onoff = 1;
  off.l_linger = 0;
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  ::close(fd);
}

bool LoopbackServer::Start() {
  listener_ = ListenOnLoopback(port_);
  if (listener_ < 0) return false;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// A second call finds nothing to join or close.
void LoopbackServer::Stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : workers_) w->thread.join();
  workers_.clear();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

void LoopbackServer::AcceptLoop() {
  while (WaitReadable(listener_, stopping_)) {
    // Finished workers are joined at each new connection so workers_ does not grow; only the
    // acceptor thread touches workers_ until Stop has joined it.
    ReapFinished();
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const int number = ++connections_;
    // The socket is registered before serving so that DropConnections can reach it during Serve.
    Live(fd, true);
    // Without concurrency, later clients wait in the backlog of 16 until this connection's Serve
    // returns.
    if (!concurrent_) {
      Peer peer;
      peer.fd = fd;
      Serve(peer, number);
      Finish(peer);
      continue;
    }
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    w->thread = std::thread([this, w, fd, number] {
      Peer peer;
      peer.fd = fd;
      Serve(peer, number);
      Finish(peer);
      // done is set after Finish, so the reaper's join returns at once.
      w->done = true;
    });
    workers_.push_back(std::move(worker));
  }
}

void LoopbackServer::Finish(Peer& peer) {
  // After Cut, fd is -1 and this does nothing, so no socket is closed twice.
  if (peer.fd < 0) return;
  Live(peer.fd, false);
  ::close(peer.fd);
  peer.fd = -1;
}

void LoopbackServer::Cut(Peer& peer, bool reset) {
  if (peer.fd < 0) return;
  const int fd = peer.fd;
  Live(fd, false);
  // The socket leaves live_ before it is closed, so DropConnections cannot shut a descriptor
  // number already given to another socket.
  peer.fd = -1;
  if (reset) {
    CloseWithReset(fd);
  } else {
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

void LoopbackServer::Live(int fd, bool live) {
  std::lock_guard<std::mutex> hold(liveLock_);
  if (live) live_.insert(fd);
  else live_.erase(fd);
}

void LoopbackServer::DropConnections() {
  std::lock_guard<std::mutex> hold(liveLock_);
  // shutdown, not close: the serving thread still owns each descriptor, and its blocked recv
  // returns 0.
  for (const int fd : live_) ::shutdown(fd, SHUT_RDWR);
}

void LoopbackServer::ReapFinished() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool LoopbackServer::ReadRequest(Peer& peer, std::string& request) {
  for (;;) {
    // Example: pending "x\0y\0" yields "x", then "y" on the next call without another recv.
    const size_t end = peer.pending.find('\0');
    if (end != std::string::npos) {
      request = peer.pending.substr(0, end);
      peer.pending.erase(0, end + 1);
      return true;
    }
    if (!WaitReadable(peer.fd, stopping_)) return false;
    char piece[4096];
    const ssize_t n = ::recv(peer.fd, piece, sizeof piece, 0);
    if (n <= 0) {
      // EINTR is retried; a recv of 0 or any other error means the client is gone.
      if (n < 0 && errno == EINTR) continue;
      return false;
    }
    peer.pending.append(piece, size_t(n));
  }
}

bool LoopbackServer::SendAll(Peer& peer, const std::string& bytes) {
  for (size_t sent = 0; sent < bytes.size();) {
    const ssize_t n = ::send(peer.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += size_t(n);
  }
  return true;
}

void LoopbackServer::WaitForClose(Peer& peer) {
  char piece[4096];
  while (WaitReadable(peer.fd, stopping_)) {
    const ssize_t n = ::recv(peer.fd, piece, sizeof piece, 0);
    // Bytes are read and dropped until the peer closes, an error comes, or the server stops.
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}
