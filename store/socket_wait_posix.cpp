// The connection's socket on POSIX: non-blocking, and cut.
#include <fcntl.h>
#include <sys/socket.h>

#include "store/socket_wait_posix.h"

namespace store {

void make_nonblocking(SocketValue socket) {
  const int fd = static_cast<int>(socket);
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the whole flag set, so the old flags are kept in it; when they cannot be read
  // (-1), nothing is set.
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// The descriptor stays open after this; closing it is still up to its owner.
void cut_socket(SocketValue socket) { ::shutdown(static_cast<int>(socket), SHUT_RDWR); }

}  // namespace store
