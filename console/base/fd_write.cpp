// Whole writes to a file descriptor.
#include "console/base/fd_write.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace console {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // In pieces that any C library's write() takes (Windows' counts in unsigned int).
    const auto n = ::write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace console
