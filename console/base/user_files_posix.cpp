// The program's own files on POSIX systems: the XDG state folder, the
// program's path from /proc, appends through open(2).
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/base/fd_write.h"
#include "console/base/user_files.h"

namespace console {

namespace {

// mkdir -p of the directory part of path. The error of the first folder
// that could not be made (a full disk, a read-only one), or 0.
int make_parent_dirs(const std::string& path) {
  int failed = 0;
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    if (::mkdir(path.substr(0, slash).c_str(), 0700) != 0 && errno != EEXIST && failed == 0) failed = errno;
  }
  return failed;
}

// Writes all of bytes and has the file system take them: a full disk may
// refuse at the write, at fsync or at close (closes fd). Empty when it all
// went in, else why not. A write that takes nothing of a non-empty text is
// a full disk too.
std::string write_through(int fd, std::string_view bytes) {
  int error = write_all(fd, bytes);
  if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
  if (::close(fd) != 0 && errno != EINTR && error == 0) error = errno;
  return error == 0 ? std::string() : std::strerror(error);
}

// Appends to an open file, and when that cannot be completed takes back
// what went in: the file keeps its size from before (a file made for this
// text is removed). Empty, or why not.
std::string append_or_take_back(int fd, const std::string& path, bool made, std::string_view bytes) {
  struct stat before {};
  const off_t start = ::fstat(fd, &before) == 0 ? before.st_size : -1;
  const int keep = start >= 0 ? ::dup(fd) : -1;  // to cut the file back after the close
  std::string why = write_through(fd, bytes);
  if (!why.empty()) {
    if (made) ::unlink(path.c_str());
    else if (keep >= 0 && ::ftruncate(keep, start) == 0) ::fsync(keep);
  }
  if (keep >= 0) ::close(keep);
  return why;
}

// The usual private file, opened to append when it is safe to: no link
// followed, one name only, ours, a plain file (non-blocking: a FIFO put in
// its place must not hold the end of the process). -1 and why otherwise;
// made: the file did not exist before.
int open_usual(const std::string& path, std::string& why, bool& made) {
  const int dirs_error = make_parent_dirs(path);
  struct stat existing {};
  made = ::lstat(path.c_str(), &existing) != 0;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) {
    const int error = errno == ENOENT && dirs_error != 0 ? dirs_error : errno;
    why = error == ELOOP ? "it is a symbolic link" : std::strerror(error);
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
int open_in_private_temp(const std::string& usual, std::string& dir, std::string& path) {
  const char* tmp = std::getenv("TMPDIR");
  dir = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/brivola-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return -1;
  const std::size_t slash = usual.rfind('/');
  const std::string name = usual.empty() ? "kept.txt" : slash == std::string::npos ? usual : usual.substr(slash + 1);
  path = dir + "/" + name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    ::rmdir(dir.c_str());
    path.clear();
  }
  return fd;
}

void append(const std::string& path, std::string_view bytes, bool private_file) {
  make_parent_dirs(path);
  struct stat existing {};
  const bool made = ::lstat(path.c_str(), &existing) != 0;
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (private_file ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) return;
  if (private_file) ::fchmod(fd, 0600);
  // Half an entry is worse than none.
  append_or_take_back(fd, path, made, bytes);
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
  if (usual.empty()) {
    kept.problem = "there is no home or state folder";
  } else {
    bool made = false;
    if (const int fd = open_usual(usual, kept.problem, made); fd >= 0) {
      kept.problem = append_or_take_back(fd, usual, made, bytes);
      if (kept.problem.empty()) {
        kept.path = usual;
        return kept;
      }
    }
    // Beside it, on the same file system: a file that cannot be filled goes.
    std::string path;
    if (const int fd = open_fresh_beside(usual, path); fd >= 0) {
      if (write_through(fd, bytes).empty()) {
        kept.path = path;
        return kept;
      }
      ::unlink(path.c_str());
    }
  }
  // Elsewhere: a full or read-only state folder is no reason to lose it.
  std::string dir, path;
  if (const int fd = open_in_private_temp(usual, dir, path); fd >= 0) {
    if (write_through(fd, bytes).empty()) {
      kept.path = path;
      return kept;
    }
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  return kept;
}

PrivateFile read_private_file(const std::string& path, std::size_t max_bytes) {
  PrivateFile file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      file.found = true;
      file.problem = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    }
    return file;
  }
  file.found = true;
  struct stat st {};
  if (::fstat(fd, &st) != 0) file.problem = std::strerror(errno);
  else if (!S_ISREG(st.st_mode)) file.problem = "it is not a plain file";
  else if (st.st_uid != ::geteuid()) file.problem = "it belongs to another user";
  else if (static_cast<unsigned long long>(st.st_size) > max_bytes)
    file.problem = "it is larger than " + std::to_string(max_bytes) + " bytes";
  char buf[4096];
  while (file.problem.empty()) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) file.problem = std::strerror(errno);
    if (n <= 0) break;
    file.bytes.append(buf, static_cast<std::size_t>(n));
    if (file.bytes.size() > max_bytes) file.problem = "it is larger than " + std::to_string(max_bytes) + " bytes";
  }
  ::close(fd);
  if (!file.problem.empty()) file.bytes.clear();
  return file;
}

std::string replace_private_file(const std::string& path, std::string_view bytes) {
  const int dirs_error = make_parent_dirs(path);
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) {
    if (S_ISLNK(existing.st_mode)) return "it is a symbolic link";
    if (!S_ISREG(existing.st_mode)) return "it is not a plain file";
    if (existing.st_uid != ::geteuid()) return "it belongs to another user";
  }
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return std::strerror(errno == ENOENT && dirs_error != 0 ? dirs_error : errno);
  std::string why = write_through(fd, bytes);
  // rename replaces a link put in the file's place meanwhile, never what it
  // points to.
  if (why.empty() && ::rename(temp.c_str(), path.c_str()) != 0) why = std::strerror(errno);
  if (!why.empty()) {
    ::unlink(temp.c_str());
    return why;
  }
  // The rename itself is kept by the folder's sync.
  const std::size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos || slash == 0 ? std::string(slash == 0 ? "/" : ".") : path.substr(0, slash);
  if (const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

}  // namespace console
