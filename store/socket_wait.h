// Cutting the connection's socket, per platform: socket_wait_posix.cpp
// (shutdown) and socket_wait_windows.cpp (Winsock's shutdown). The wait on
// the socket is the console's (console/base/wait_set.h), on POSIX alone:
// Windows drives the library's blocking calls and waits for their end
// instead. The socket is the
// library's own value, widened so that this header needs neither
// platform's.
#pragma once

#include <cstdint>

namespace store {

using SocketValue = std::int64_t;

// Ends both directions at once, so that closing cannot wait on a silent
// server.
void cut_socket(SocketValue socket);

}  // namespace store
