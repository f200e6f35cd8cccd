// A TCP relay on loopback in front of a real server that breaks the
// connection at a chosen statement: the way a node lost mid-statement looks
// to a client. It relays everything until a packet from the client holds
// `trigger`; then, by its mode, it either drops that packet and closes
// (the statement never reached the server), or passes it on, lets the
// server finish, and closes before the answer comes back (the statement ran
// but the client cannot know). After the cut the port refuses connections,
// as a node that went down does.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace store_test {

class CutProxy {
 public:
  enum class Mode { kDropStatement, kLoseAnswer };
  CutProxy(int server_port, std::string trigger, Mode mode);
  ~CutProxy();
  CutProxy(const CutProxy&) = delete;
  CutProxy& operator=(const CutProxy&) = delete;

  int port() const { return port_; }
  // How many connections were cut.
  int cuts() const { return cuts_.load(); }

 private:
  void serve();
  void relay(int client);

  int server_port_;
  std::string trigger_;
  Mode mode_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<int> cuts_{0};
  std::atomic<bool> armed_{true};
  std::thread thread_;
};

}  // namespace store_test
