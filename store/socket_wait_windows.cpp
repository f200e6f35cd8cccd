// Cutting the connection's socket with Winsock. A blocking call of another
// thread waits on the socket's handle: its pending I/O is cancelled too, as
// the shutdown alone does not end that wait everywhere.
#include <windows.h>
#include <winsock2.h>

#include "store/socket_wait.h"

namespace store {

void cut_socket(SocketValue value) {
  const auto socket = static_cast<SOCKET>(value);
  ::shutdown(socket, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(socket), nullptr);
}

}  // namespace store
