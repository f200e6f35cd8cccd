// Waiting on the connection's socket with poll(2).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "store/socket_wait_posix.h"

namespace store {

int wait_socket(SocketValue socket, int events, int timeout_ms, std::int64_t wake) {
  short asked = 0;
  if (events & kSocketReadable) asked |= POLLIN;
  if (events & kSocketWritable) asked |= POLLOUT;
  if (events & kSocketExceptional) asked |= POLLPRI;
  pollfd polled[2] = {{static_cast<int>(socket), asked, 0}, {wake >= 0 ? static_cast<int>(wake) : -1, POLLIN, 0}};
  if (::poll(polled, 2, timeout_ms) <= 0) return 0;
  const pollfd& p = polled[0];
  const int both = events & (kSocketReadable | kSocketWritable);
  int out = polled[1].revents != 0 ? kWakeReady : 0;
  if (p.revents & (POLLIN | POLLERR | POLLHUP)) out |= events & kSocketReadable;
  if (p.revents & (POLLOUT | POLLERR | POLLHUP)) out |= events & kSocketWritable;
  if (p.revents & POLLPRI) out |= events & kSocketExceptional;
  if (p.revents & POLLNVAL) out |= both;
  return out;
}

void make_nonblocking(SocketValue socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void cut_socket(SocketValue socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace store
