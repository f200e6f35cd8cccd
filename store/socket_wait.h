// Waiting on the connection's socket and cutting it, per platform:
// socket_wait_posix.cpp (poll, shutdown) and socket_wait_windows.cpp
// (Winsock's shutdown; Windows drives the library's blocking calls and
// never waits here). The socket is the library's own value, widened so that
// this header needs neither platform's.
#pragma once

#include <cstdint>

namespace store {

using SocketValue = std::int64_t;

enum SocketEvent : int { kSocketReadable = 1, kSocketWritable = 2, kSocketExceptional = 4, kWakeReady = 8 };

#ifndef _WIN32
// Waits at most timeout_ms for any of `events` (SocketEvent bits), or for
// the descriptor `wake` (when not negative) to turn readable. Returns the
// bits that came (kWakeReady for `wake`), 0 on time-out or interruption. An
// error or hang-up on the socket, or a socket that is not one, counts as
// readable and writable for whichever of the two was asked for.
int wait_socket(SocketValue socket, int events, int timeout_ms, std::int64_t wake = -1);

// Reads and writes on the socket return at once instead of waiting.
void make_nonblocking(SocketValue socket);
#endif

// Ends both directions at once, so that closing cannot wait on a silent
// server.
void cut_socket(SocketValue socket);

}  // namespace store
