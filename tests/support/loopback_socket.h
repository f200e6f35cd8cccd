// Loopback TCP for the tests' network peers, on POSIX and with Winsock
// alike: sockets kept in ints (Winsock's handle values are small), poll,
// close, connects to 127.0.0.1, sends that raise no signal, the bytes a
// socket holds unread, and a wake pair (a pipe, or a connected socket pair
// on Windows) to stop a peer's thread.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace loopback {

#ifdef _WIN32
inline int fd_of(SOCKET s) { return s == INVALID_SOCKET ? -1 : static_cast<int>(s); }
inline SOCKET sock(int fd) { return static_cast<SOCKET>(fd); }
inline int poll_fds(pollfd* fds, std::size_t n, int ms) { return ::WSAPoll(fds, static_cast<ULONG>(n), ms); }
inline void close_fd(int fd) { ::closesocket(sock(fd)); }
inline int accept_fd(int listener) { return fd_of(::accept(sock(listener), nullptr, nullptr)); }
inline int recv_some(int fd, char* buf, std::size_t n) { return ::recv(sock(fd), buf, static_cast<int>(n), 0); }
inline bool interrupted() { return false; }
inline std::size_t bytes_waiting(int fd) {
  u_long n = 0;
  return ::ioctlsocket(sock(fd), FIONREAD, &n) == 0 ? n : 0;
}
inline const bool kWinsock = [] {
  WSADATA data;
  return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
inline constexpr int kNoSignal = 0;
inline constexpr int kSocketFlags = 0;
#else
inline int fd_of(int s) { return s; }
inline int sock(int fd) { return fd; }
inline int poll_fds(pollfd* fds, std::size_t n, int ms) { return ::poll(fds, n, ms); }
inline void close_fd(int fd) { ::close(fd); }
inline int accept_fd(int listener) { return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); }
inline int recv_some(int fd, char* buf, std::size_t n) { return static_cast<int>(::recv(fd, buf, n, 0)); }
inline bool interrupted() { return errno == EINTR; }
inline std::size_t bytes_waiting(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline constexpr int kSocketFlags = SOCK_CLOEXEC;
#endif

// A listening socket on 127.0.0.1 and a port the kernel picks.
inline int listen_loopback(int backlog, int* port) {
  const int fd = fd_of(::socket(AF_INET, SOCK_STREAM | kSocketFlags, 0));
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(sock(fd), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(sock(fd), backlog) != 0)
    throw std::runtime_error("bind/listen");
  socklen_t len = sizeof a;
  ::getsockname(sock(fd), reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return fd;
}

inline int connect_loopback(int port, bool nonblocking) {
  const int fd = fd_of(::socket(AF_INET, SOCK_STREAM | kSocketFlags, 0));
  if (fd < 0) return -1;
  if (nonblocking) {
#ifdef _WIN32
    u_long on = 1;
    ::ioctlsocket(sock(fd), FIONBIO, &on);
#else
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(sock(fd), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
#ifdef _WIN32
    const bool pending = ::WSAGetLastError() == WSAEWOULDBLOCK;
#else
    const bool pending = errno == EINPROGRESS;
#endif
    if (!pending) {
      close_fd(fd);
      return -1;
    }
  }
  return fd;
}

// False when the peer is gone before all was sent.
inline bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const auto n = ::send(sock(fd), data, static_cast<int>(size), kNoSignal);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

inline void write_all(int fd, const std::string& bytes) { send_all(fd, bytes.data(), bytes.size()); }

// The stop signal's two ends: wake() writes to [1], the thread polls [0].
inline void make_wake_pair(int fds[2]) {
#ifdef _WIN32
  int port = 0;
  const int listener = listen_loopback(1, &port);
  fds[1] = connect_loopback(port, false);
  fds[0] = accept_fd(listener);
  close_fd(listener);
  if (fds[0] < 0 || fds[1] < 0) throw std::runtime_error("wake pair");
#else
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
#endif
}

inline void wake(int fd) {
  const char c = 1;
#ifdef _WIN32
  ::send(sock(fd), &c, 1, 0);
#else
  [[maybe_unused]] ssize_t n = ::write(fd, &c, 1);
#endif
}

}  // namespace loopback
