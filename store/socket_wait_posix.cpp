// Waiting on the connection's socket with poll(2).
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include "store/socket_wait.h"

namespace store {

int wait_socket(SocketValue socket, int events, int timeout_ms) {
  short asked = 0;
  if (events & kSocketReadable) asked |= POLLIN;
  if (events & kSocketWritable) asked |= POLLOUT;
  if (events & kSocketExceptional) asked |= POLLPRI;
  pollfd p{static_cast<int>(socket), asked, 0};
  if (::poll(&p, 1, timeout_ms) <= 0) return 0;
  const int both = events & (kSocketReadable | kSocketWritable);
  int out = 0;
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
