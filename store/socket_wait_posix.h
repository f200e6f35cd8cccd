// The connection's socket on POSIX, for the drive (mysql_wait_posix.cpp):
// socket_wait_posix.cpp. The wait on it is the console's
// (console/base/wait_set.h).
#pragma once

#include "store/socket_wait.h"

namespace store {

// Reads and writes on the socket return at once instead of waiting.
void make_nonblocking(SocketValue socket);

}  // namespace store
