/*
 * Wraps a non-blocking IPv4 TCP socket and the host and port look-ups that feed it.
 * ResolveHostAddress and ResolveServicePort turn text into the network-order address and
 * host-order port that Connect or BeginConnect take once Open has made the socket. All waiting
 * goes through WaitFor, which polls one descriptor against a deadline; Send and Receive never
 * block and answer tcpAgain when the socket has nothing for them, so a caller pairs them with
 * WaitWritable or WaitReadable. System-call failures in Open, BeginConnect, Send and Receive keep
 * errno through Fail for LastError.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Resolver.h"

namespace {

constexpr size_t kHostNameLimit = 64;

// One poll of the socket for the given events; tcpReady, tcpTimedOut or tcpError. A poll that a
// signal interrupts goes on for what is left of the time, so signals cannot stretch the wait.
int WaitFor(int fd, short events, int timeoutMs) {
  if (fd < 0) return TTcpClient::tcpError;
  using Clock = std::chrono::steady_clock;
  // A negative time waits not at all: the deadline is now, so the first poll gets 0 and answers
  // tcpTimedOut unless the socket is already ready.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  pollfd p{};
  p.fd = fd;
  p.events = events;
  for (;;) {
    // Rounding up keeps a remainder of, say, 0.4 ms from turning into a zero timeout that would
    // end the wait early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int r = ::poll(&p, 1, left < 0 ? 0 : int(left));
    if (r > 0) {
      // A closed or reset peer still lets a read see the end; writes see the error.
      if (p.revents & events) return TTcpClient::tcpReady;
      if (p.revents & (POLLHUP | POLLERR)) return (events & POLLIN) ? TTcpClient::tcpReady : TTcpClient::tcpError;
      // Any other bit in revents, such as POLLNVAL for a descriptor that is not open, counts as an
      // error.
      return TTcpClient::tcpError;
    }
    if (r == 0) return TTcpClient::tcpTimedOut;
    // Only EINTR loops back, and the remaining time is worked out again at the top.
    if (errno != EINTR) return TTcpClient::tcpError;
  }
}

}  // namespace

AnsiString LocalHostName() {
  // The array holds one byte more than gethostname may fill, so a name cut off at the limit
  // without a terminator still ends inside it, and strnlen bounds the length read.
  char name[kHostNameLimit + 1] = {};
  if (::gethostname(name, kHostNameLimit) != 0) return AnsiString();
  return AnsiString(name, strnlen(name, kHostNameLimit));
}

bool ResolveHostAddress(const AnsiString& host, uint32_t& address) {
  // An embedded NUL would make c_str() name a shorter host than the string holds, so such text is
  // refused.
  if (host.empty() || host.find('\0') != AnsiString::npos) return false;
  // Text is taken as an address without asking the name service only when InetAddr does not answer
  // INADDR_NONE.
  const uint32_t dotted = InetAddr(host);
  if (dotted != INADDR_NONE) {
    address = dotted;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  bool ok = false;
  // The first IPv4 entry long enough to be a sockaddr_in wins; the loop stops as soon as ok is
  // set.
  for (const addrinfo* a = found; a && !ok; a = a->ai_next) {
    if (a->ai_family != AF_INET || a->ai_addrlen < sizeof(sockaddr_in)) continue;
    address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    ok = true;
  }
  ::freeaddrinfo(found);
  return ok;
}

bool ResolveServicePort(const AnsiString& service, uint16_t& port) {
  if (service.find('\0') != AnsiString::npos) return false;
  int number = 0;
  // sscanf takes a leading number, so "80abc" gives port 80 and never reaches the service
  // database, while "http" does not scan and is looked up by name.
  if (std::sscanf(service.c_str(), "%d", &number) == 1) {
    if (number < 1 || number > 65535) return false;
    port = uint16_t(number);
    return true;
  }
  servent entry{};
  servent* found = nullptr;
  // getservbyname_r keeps the entry's strings in this buffer; an entry that does not fit makes the
  // call fail and the function answer false.
  std::vector<char> buf(4096);
  if (::getservbyname_r(service.c_str(), "tcp", &entry, buf.data(), buf.size(), &found) != 0 || !found) return false;
  // s_port holds the port in network order inside an int; narrowing to 16 bits and then ntohs
  // gives the host-order number.
  port = ntohs(uint16_t(found->s_port));
  return true;
}

int TTcpClient::Fail() {
  // errno must still hold what the failing call left, so Fail is called straight after that call.
  error_ = errno;
  return tcpError;
}

bool TTcpClient::Open() {
  // Any socket already held is closed first, so Open on an open client starts afresh.
  Close();
  // Non-blocking from the start, so connect, send and recv return at once and every wait happens
  // in WaitFor; close-on-exec keeps the descriptor out of child processes.
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd_ < 0) return Fail(), false;
  linger off{};
  off.l_onoff = 1;
  off.l_linger = 0;
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &off, sizeof off);
  // One request, one reply: each goes out at once instead of waiting for an acknowledgement.
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

bool TTcpClient::Connect(uint32_t address, uint16_t port, int timeoutMs) {
  const int begun = BeginConnect(address, port);
  // Anything but tcpAgain is final: connected at once, or failed with error_ already set by Fail.
  if (begun != tcpAgain) return begun == tcpReady;
  // A time-out or poll failure answers false without touching error_.
  if (WaitFor(fd_, POLLOUT, timeoutMs) != tcpReady) return false;
  // Writability only says the attempt ended; SO_ERROR tells whether it succeeded.
  error_ = ConnectError();
  return error_ == 0;
}

int TTcpClient::BeginConnect(uint32_t address, uint16_t port) {
  if (fd_ < 0) return tcpError;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = address;
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return tcpReady;
  // An interrupted connect carries on in the background, as EINPROGRESS does, so both are waited
  // on alike.
  if (errno == EINPROGRESS || errno == EINTR) return tcpAgain;
  return Fail();
}

int TTcpClient::ConnectError() const {
  int error = 0;
  socklen_t length = sizeof error;
  if (fd_ < 0) return EBADF;
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
  return error;
}

int TTcpClient::WaitWritable(int timeoutMs) { return WaitFor(fd_, POLLOUT, timeoutMs); }

int TTcpClient::WaitReadable(int timeoutMs) { return WaitFor(fd_, POLLIN, timeoutMs); }

long TTcpClient::Send(const void* data, size_t size) {
  if (fd_ < 0) return tcpError;
  for (;;) {
    // MSG_NOSIGNAL keeps a send to a departed peer from raising SIGPIPE; the send fails with EPIPE
    // instead, which Fail keeps.
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? tcpAgain : Fail();
  }
}

long TTcpClient::Receive(void* data, size_t size, bool peek) {
  if (fd_ < 0) return tcpError;
  for (;;) {
    const ssize_t n = ::recv(fd_, data, size, peek ? MSG_PEEK : 0);
    // A count may be short of size, and 0 from recv is the peer's end of stream, passed on as 0.
    if (n >= 0) return long(n);
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? tcpAgain : Fail();
  }
}

void TTcpClient::EndSending() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void TTcpClient::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  Close();
}

void TTcpClient::Close() {
  if (fd_ < 0) return;
  ::close(fd_);
  // -1 marks the client closed, so a second Close, Shutdown or the destructor does nothing.
  fd_ = -1;
}
