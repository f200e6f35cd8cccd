// Where a message that could not be posted is kept when the terminal that
// would have shown it is gone: one line per message, with the local time,
// appended to a file in the user's state directory that only the user may
// read. Nothing here may raise an error: it runs while the process ends.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "chat/chat.h"
#include "console/base/cp437.h"
#include "console/base/fd_write.h"
#include "console/errors/internal_error.h"

namespace chat {

namespace {

std::string local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string unsent_path() { return console::user_state_path("unsent.txt"); }

void keep_unsent(const std::string& line) {
  const std::string path = unsent_path();
  if (path.empty()) return;
  // Directories made on the way are the user's alone, like the file.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);  // a file made earlier with a wider mode is narrowed
  console::write_all(fd, local_time() + "  " + console::cp437_to_utf8(line) + "\n");
  ::close(fd);
}

}  // namespace chat
