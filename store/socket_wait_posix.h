// Waiting on the connection's socket with poll(2), for the POSIX drive
// (mysql_wait_posix.cpp): socket_wait_posix.cpp.
#pragma once

#include <cstdint>

#include "store/socket_wait.h"

namespace store {

enum SocketEvent : int { kSocketReadable = 1, kSocketWritable = 2, kSocketExceptional = 4, kWakeReady = 8 };

// Waits at most timeout_ms for any of `events` (SocketEvent bits), or for
// the descriptor `wake` (when not negative) to turn readable. Returns the
// bits that came (kWakeReady for `wake`), 0 on time-out or interruption. An
// error or hang-up on the socket, or a socket that is not one, counts as
// readable and writable for whichever of the two was asked for.
int wait_socket(SocketValue socket, int events, int timeout_ms, std::int64_t wake = -1);

// Reads and writes on the socket return at once instead of waiting.
void make_nonblocking(SocketValue socket);

}  // namespace store
