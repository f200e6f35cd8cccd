// Small network peers for the tests of a database server over a network,
// all on 127.0.0.1 with a port the kernel picks, each stopping by itself
// when it goes:
//   StallProxy      forwards to a real server, and on request (or from the
//                   start) stops passing anything either way without
//                   closing: a server that stops answering.
//   BlackHole       a listening socket whose accept queue is full and never
//                   drained: a connect gets no answer at all, as from an
//                   address that drops packets.
//   FakeAuthServer  speaks just enough of the server's protocol to ask the
//                   client for its password in clear text, and logs every
//                   byte it receives.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace net_test {

class StallProxy {
 public:
  enum class Start { Forwarding, Stalled };
  explicit StallProxy(int target_port, Start start = Start::Forwarding);
  ~StallProxy();
  StallProxy(const StallProxy&) = delete;
  StallProxy& operator=(const StallProxy&) = delete;

  int port() const { return port_; }
  // From now on nothing more passes, either way; every socket stays open.
  void stall() { stalled_.store(true); }
  // Connections taken so far.
  int accepted() const { return accepted_.load(); }

 private:
  void run();
  int target_port_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stalled_;
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

class BlackHole {
 public:
  BlackHole();
  ~BlackHole();
  BlackHole(const BlackHole&) = delete;
  BlackHole& operator=(const BlackHole&) = delete;
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

class FakeAuthServer {
 public:
  // Where the clear-text method is asked for: named in the greeting as the
  // server's default, or by an authentication switch after the client's
  // first answer.
  enum class Ask { InGreeting, BySwitch };
  explicit FakeAuthServer(Ask ask);
  ~FakeAuthServer();
  FakeAuthServer(const FakeAuthServer&) = delete;
  FakeAuthServer& operator=(const FakeAuthServer&) = delete;

  int port() const { return port_; }
  // Every byte the client sent so far.
  std::string received() const;
  // The client answered the request for the clear-text method.
  bool answered_switch() const { return answered_switch_.load(); }

 private:
  void run();
  Ask ask_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  std::string received_;
  std::atomic<bool> answered_switch_{false};
  std::thread thread_;
};

}  // namespace net_test
