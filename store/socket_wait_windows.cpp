// Waiting on the connection's socket with Winsock's select. Not WSAPoll: it
// refuses POLLPRI and misses a refused connect. A connect that fails is
// reported in the exception set, so that set is always watched and counts
// as news for whatever the library waits for.
#include <winsock2.h>

#include "store/socket_wait.h"

namespace store {

int wait_socket(SocketValue value, int events, int timeout_ms) {
  const auto socket = static_cast<SOCKET>(value);
  fd_set readable, writable, exceptional;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&exceptional);
  if (events & kSocketReadable) FD_SET(socket, &readable);
  if (events & kSocketWritable) FD_SET(socket, &writable);
  FD_SET(socket, &exceptional);
  timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  const int ready = ::select(0, &readable, &writable, &exceptional, &wait);
  const int both = events & (kSocketReadable | kSocketWritable);
  // Not a socket (any more): the library's next step finds out why.
  if (ready == SOCKET_ERROR) return both;
  if (ready == 0) return 0;
  int out = 0;
  if (FD_ISSET(socket, &readable)) out |= kSocketReadable;
  if (FD_ISSET(socket, &writable)) out |= kSocketWritable;
  if (FD_ISSET(socket, &exceptional)) out |= both | (events & kSocketExceptional);
  return out;
}

void cut_socket(SocketValue socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace store
