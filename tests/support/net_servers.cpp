// The test peers of net_servers.h: one thread each, woken through a wake
// pair (tests/support/loopback_socket.h) to stop.
#include "tests/support/net_servers.h"

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/support/loopback_socket.h"

namespace net_test {

using namespace loopback;

// --- StallProxy ---------------------------------------------------------------

StallProxy::StallProxy(int target_port, Start start) : target_port_(target_port), stalled_(start == Start::Stalled) {
  listener_ = listen_loopback(16, &port_);
  make_wake_pair(wake_);
  thread_ = std::thread([this] { run(); });
}

StallProxy::~StallProxy() {
  wake(wake_[1]);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close_fd(fd);
}

void StallProxy::run() {
  struct Pair {
    int client, server;
  };
  std::vector<Pair> pairs;
  std::vector<int> held;  // taken while stalled: never served
  for (;;) {
    std::vector<pollfd> fds{{sock(wake_[0]), POLLIN, 0}, {sock(listener_), POLLIN, 0}};
    const bool stalled = stalled_.load();
    if (!stalled)
      for (const Pair& p : pairs) {
        fds.push_back({sock(p.client), POLLIN, 0});
        fds.push_back({sock(p.server), POLLIN, 0});
      }
    // A short period, so that a stall requested meanwhile takes effect.
    if (poll_fds(fds.data(), fds.size(), 20) < 0 && !interrupted()) break;
    if (fds[0].revents) break;
    if (fds[1].revents & POLLIN) {
      const int client = accept_fd(listener_);
      if (client >= 0) {
        accepted_.fetch_add(1);
        if (stalled_.load()) {
          held.push_back(client);
        } else {
          int server = connect_loopback(target_port_, false);
          if (server < 0) close_fd(client);
          else pairs.push_back({client, server});
        }
      }
    }
    // Read again: a stall asked for during the poll holds what it brought, or
    // a client answering at once (before the next period) would get through.
    if (stalled || stalled_.load()) continue;
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Pair& p = pairs[(i - 2) / 2];
      const int from = fd_of(fds[i].fd), to = from == p.client ? p.server : p.client;
      char buf[16384];
      const auto n = ::recv(sock(from), buf, sizeof buf, 0);
      if (n <= 0) {
#ifdef _WIN32
        ::shutdown(sock(to), SD_SEND);
#else
        ::shutdown(to, SHUT_WR);
#endif
        continue;
      }
      write_all(to, std::string(buf, static_cast<std::size_t>(n)));
    }
  }
  for (const Pair& p : pairs) {
    close_fd(p.client);
    close_fd(p.server);
  }
  for (int fd : held) close_fd(fd);
}

// --- BlackHole ------------------------------------------------------------------

BlackHole::BlackHole() {
  // A backlog of 0 leaves room for one connection; the fillers take it (and
  // one more for kernels that count differently), so every later SYN is
  // dropped.
  listener_ = listen_loopback(0, &port_);
  for (int i = 0; i < 3; ++i) {
    int fd = connect_loopback(port_, true);
    if (fd >= 0) fillers_.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the fillers' handshakes settle
}

BlackHole::~BlackHole() {
  for (int fd : fillers_) close_fd(fd);
  close_fd(listener_);
}

// --- FakeAuthServer --------------------------------------------------------------

namespace {

std::string packet(unsigned char seq, const std::string& payload) {
  std::string out;
  out += static_cast<char>(payload.size() & 0xFF);
  out += static_cast<char>((payload.size() >> 8) & 0xFF);
  out += static_cast<char>((payload.size() >> 16) & 0xFF);
  out += static_cast<char>(seq);
  return out + payload;
}

std::string greeting(const std::string& plugin) {
  std::string p;
  p += '\x0a';
  p += std::string("5.5.5-10.11.99-fake") + '\0';
  p += std::string("\x01\x00\x00\x00", 4);  // connection id
  p += "abcdefgh";                          // first part of the scramble
  p += '\0';
  // LONG_PASSWORD, LONG_FLAG, CONNECT_WITH_DB, PROTOCOL_41, TRANSACTIONS,
  // SECURE_CONNECTION; no SSL.
  p += std::string("\x0d\xa2", 2);
  p += '\x08';                      // latin1
  p += std::string("\x02\x00", 2);  // autocommit
  p += std::string("\x0a\x00", 2);  // MULTI_RESULTS, PLUGIN_AUTH
  p += '\x15';                      // 21 bytes of scramble
  p += std::string(10, '\0');
  p += "ijklmnopqrst";
  p += '\0';
  p += plugin + '\0';
  return packet(0, p);
}

const std::string kOk = std::string("\x00\x00\x00\x02\x00\x00\x00", 7);

}  // namespace

FakeAuthServer::FakeAuthServer(Ask ask) : ask_(ask) {
  listener_ = listen_loopback(4, &port_);
  make_wake_pair(wake_);
  thread_ = std::thread([this] { run(); });
}

FakeAuthServer::~FakeAuthServer() {
  wake(wake_[1]);
  thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]}) close_fd(fd);
}

std::string FakeAuthServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void FakeAuthServer::run() {
  pollfd first[2] = {{sock(wake_[0]), POLLIN, 0}, {sock(listener_), POLLIN, 0}};
  if (poll_fds(first, 2, 20'000) <= 0 || first[0].revents) return;
  const int client = accept_fd(listener_);
  if (client < 0) return;
  write_all(client, greeting(ask_ == Ask::InGreeting ? "mysql_clear_password" : "mysql_native_password"));
  std::string pending;  // bytes not yet cut into packets
  for (;;) {
    pollfd fds[2] = {{sock(wake_[0]), POLLIN, 0}, {sock(client), POLLIN, 0}};
    if (poll_fds(fds, 2, 10'000) <= 0 || fds[0].revents) break;
    char buf[4096];
    const auto n = ::recv(sock(client), buf, sizeof buf, 0);
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buf, static_cast<std::size_t>(n));
    }
    pending.append(buf, static_cast<std::size_t>(n));
    while (pending.size() >= 4) {
      const auto byte = [&](std::size_t i) { return static_cast<std::size_t>(static_cast<unsigned char>(pending[i])); };
      const std::size_t len = byte(0) | byte(1) << 8 | byte(2) << 16;
      if (pending.size() < 4 + len) break;
      const auto seq = static_cast<unsigned char>(pending[3]);
      pending.erase(0, 4 + len);
      if (ask_ == Ask::BySwitch && seq == 1) {
        write_all(client,
                  packet(2, std::string("\xfe") + "mysql_clear_password" + '\0' + "abcdefghijklmnopqrst" + '\0'));
      } else {
        if (ask_ == Ask::BySwitch && seq == 3) answered_switch_.store(true);
        if (ask_ == Ask::InGreeting && seq == 1) answered_switch_.store(true);
        write_all(client, packet(static_cast<unsigned char>(seq + 1), kOk));
      }
    }
  }
  close_fd(client);
}

}  // namespace net_test
