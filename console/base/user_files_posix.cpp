// The program's own files on POSIX systems: the XDG state folder, the
// program's path from /proc, appends through open(2).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/base/user_files.h"

namespace console {

namespace {

// mkdir -p of the directory part of path.
void make_parent_dirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

bool write_bytes(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The usual private file, opened to append when it is safe to: no link
// followed, one name only, ours, a plain file (non-blocking: a FIFO put in
// its place must not hold the end of the process). -1 and why otherwise.
int open_usual(const std::string& path, std::string& why) {
  make_parent_dirs(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = "it is not a plain file";
  else if (st.st_nlink != 1) why = "it has other names (hard links)";
  else if (st.st_uid != ::geteuid()) why = "it belongs to another user";
  if (!why.empty()) {
    ::close(fd);
    return -1;
  }
  if ((st.st_mode & 077) != 0) ::fchmod(fd, 0600);  // a wider mode an older version left
  return fd;
}

// A fresh file beside the usual one: its name with a random part before the
// extension, made anew (never an existing file), mode 0600.
int open_fresh_beside(const std::string& usual, std::string& path) {
  const std::size_t slash = usual.rfind('/');
  const std::size_t dot = usual.rfind('.');
  const bool has_extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = has_extension ? usual.substr(0, dot) : usual;
  const std::string extension = has_extension ? usual.substr(dot) : "";
  std::string name = stem + "-XXXXXX" + extension;
  const int fd = ::mkostemps(name.data(), static_cast<int>(extension.size()), O_CLOEXEC);
  if (fd >= 0) path = name;
  return fd;
}

// A fresh folder of the user's alone under $TMPDIR, and the file in it.
int open_in_private_temp(const std::string& usual, std::string& path) {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/brivola-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return -1;
  const std::size_t slash = usual.rfind('/');
  const std::string name = usual.empty() ? "kept.txt" : slash == std::string::npos ? usual : usual.substr(slash + 1);
  path = dir + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) path.clear();
  return fd;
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

KeptText keep_private_text(const std::string& usual, std::string_view bytes) {
  KeptText kept;
  int fd = -1;
  if (usual.empty()) {
    kept.problem = "there is no home or state folder";
  } else {
    fd = open_usual(usual, kept.problem);
    if (fd >= 0) kept.path = usual;
    else fd = open_fresh_beside(usual, kept.path);
  }
  if (fd < 0) fd = open_in_private_temp(usual, kept.path);
  if (fd < 0) {
    kept.path.clear();
    return kept;
  }
  if (!write_bytes(fd, bytes)) kept.path.clear();
  ::close(fd);
  return kept;
}

}  // namespace console
