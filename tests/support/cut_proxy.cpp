// The relay that cuts a connection at a statement.
#include "tests/support/cut_proxy.h"

#include <chrono>
#include <string_view>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace store_test {

using namespace loopback;

CutProxy::CutProxy(int server_port, std::string trigger, Mode mode)
    : server_port_(server_port), trigger_(std::move(trigger)), mode_(mode) {
  try {
    listener_ = listen_loopback(8, &port_);
    make_wake_pair(wake_);
  } catch (const std::exception&) {
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

CutProxy::~CutProxy() {
  if (wake_[1] >= 0) wake(wake_[1]);
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close_fd(fd);
}

void CutProxy::serve() {
  for (;;) {
    pollfd fds[2] = {{sock(listener_), POLLIN, 0}, {sock(wake_[0]), POLLIN, 0}};
    if (poll_fds(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = accept_fd(listener_);
    if (client >= 0) relay(client);  // one connection at a time is all the tests need
    if (cuts_ > 0) {
      // Like a node that went down: nothing answers here any more.
      close_fd(listener_);
      listener_ = -1;
      return;
    }
  }
}

void CutProxy::relay(int client) {
  const int server = connect_loopback(server_port_, false);
  if (server < 0) {
    close_fd(client);
    return;
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    pollfd fds[3] = {{sock(client), POLLIN, 0}, {sock(server), POLLIN, 0}, {sock(wake_[0]), POLLIN, 0}};
    if (poll_fds(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    if (fds[0].revents) {
      const auto n = ::recv(sock(client), buf.data(), static_cast<int>(buf.size()), 0);
      if (n <= 0) break;
      const std::string_view data(buf.data(), static_cast<std::size_t>(n));
      if (armed_ && data.find(trigger_) != std::string_view::npos) {
        armed_ = false;
        if (mode_ == Mode::kLoseAnswer) {
          send_all(server, buf.data(), data.size());
          // Give the server time to run and commit it; its answer is then
          // thrown away with the connection.
          pollfd answer{sock(server), POLLIN, 0};
          poll_fds(&answer, 1, 5000);
        }
        ++cuts_;
        break;
      }
      if (!send_all(server, buf.data(), data.size())) break;
    }
    if (fds[1].revents) {
      const auto n = ::recv(sock(server), buf.data(), static_cast<int>(buf.size()), 0);
      if (n <= 0 || !send_all(client, buf.data(), static_cast<std::size_t>(n))) break;
    }
  }
  close_fd(server);
  close_fd(client);
}

}  // namespace store_test
