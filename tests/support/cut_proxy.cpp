// The relay that cuts a connection at a statement.
#include "tests/support/cut_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace store_test {

namespace {

int connect_loopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

CutProxy::CutProxy(int server_port, std::string trigger, Mode mode)
    : server_port_(server_port), trigger_(std::move(trigger)), mode_(mode) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::pipe(wake_) != 0)
    return;
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

CutProxy::~CutProxy() {
  if (wake_[1] >= 0) {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

void CutProxy::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client >= 0) relay(client);  // one connection at a time is all the tests need
    if (cuts_ > 0) {
      // Like a node that went down: nothing answers here any more.
      ::close(listener_);
      listener_ = -1;
      return;
    }
  }
}

void CutProxy::relay(int client) {
  const int server = connect_loopback(server_port_);
  if (server < 0) {
    ::close(client);
    return;
  }
  std::vector<char> buf(1 << 16);
  for (;;) {
    pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) continue;
    if (fds[2].revents) break;
    if (fds[0].revents) {
      const ssize_t n = ::recv(client, buf.data(), buf.size(), 0);
      if (n <= 0) break;
      const std::string_view data(buf.data(), static_cast<std::size_t>(n));
      if (armed_ && data.find(trigger_) != std::string_view::npos) {
        armed_ = false;
        if (mode_ == Mode::kLoseAnswer) {
          send_all(server, buf.data(), data.size());
          // Give the server time to run and commit it; its answer is then
          // thrown away with the connection.
          pollfd answer{server, POLLIN, 0};
          ::poll(&answer, 1, 5000);
        }
        ++cuts_;
        break;
      }
      if (!send_all(server, buf.data(), data.size())) break;
    }
    if (fds[1].revents) {
      const ssize_t n = ::recv(server, buf.data(), buf.size(), 0);
      if (n <= 0 || !send_all(client, buf.data(), static_cast<std::size_t>(n))) break;
    }
  }
  ::close(server);
  ::close(client);
}

}  // namespace store_test
