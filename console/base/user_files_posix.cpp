// The program's own files on POSIX systems: the XDG state folder, the
// program's path from /proc, appends through open(2).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/base/user_files.h"

namespace console {

namespace {

// mkdir -p of the directory part of path.
void make_parent_dirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

void append(const std::string& path, std::string_view bytes, bool private_file) {
  make_parent_dirs(path);
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (private_file ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return;
  if (private_file) ::fchmod(fd, 0600);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace

std::string user_state_path(const std::string& name) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/brivola/" + name;
  const char* home = std::getenv("HOME");
  if (!home || !home[0]) {
    const passwd* pw = ::getpwuid(::getuid());
    home = pw ? pw->pw_dir : nullptr;
  }
  if (!home || !home[0]) return {};
  return std::string(home) + "/.local/state/brivola/" + name;
}

std::string program_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("brivola");
}

void append_to_file(const std::string& path, std::string_view bytes) { append(path, bytes, false); }

void append_to_private_file(const std::string& path, std::string_view bytes) { append(path, bytes, true); }

}  // namespace console
