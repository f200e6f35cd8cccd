// Cutting the connection's socket with Winsock.
#include <winsock2.h>

#include "store/socket_wait.h"

namespace store {

void cut_socket(SocketValue socket) { ::shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace store
