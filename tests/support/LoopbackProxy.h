// A TCP proxy on 127.0.0.1 between a client and a loopback server, as a NAT, a firewall or a proxy
// of the network stands between a program and its record server: each connection a client makes to
// it gets a connection of its own to the server, and the bytes go across both ways as they come.
// A cut, asked by the request the client sends (a request is read up to its NUL), ends the
// client's side once that request has gone on to the server: by a reset or by a close, as the cut
// says. The server's side is kept: the server does the request and answers it, and the answer is
// read and dropped, until the server ends that side or the proxy goes.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/AnsiString.h"

class LoopbackProxy {
 public:
  enum Cut { kPass, kReset, kClose };
  // Called on the connection's thread with each whole request the client sent (without its NUL).
  using Cutter = std::function<Cut(const std::string& request)>;

  LoopbackProxy(int serverPort, Cutter cutter);
  ~LoopbackProxy();
  LoopbackProxy(const LoopbackProxy&) = delete;
  LoopbackProxy& operator=(const LoopbackProxy&) = delete;

  int Port() const { return port_; }
  // A table name through the proxy: "//127.0.0.1:port/path".
  AnsiString TableName(const AnsiString& path) const;
  // The client sides cut so far.
  int Cuts() const { return cuts_.load(); }

 private:
  void AcceptLoop();
  void Relay(int client);

  int serverPort_;
  Cutter cutter_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> cuts_{0};
  std::thread acceptor_;
  std::mutex lock_;
  std::list<std::thread> relays_;
};
