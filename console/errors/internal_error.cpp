// Unrecoverable failures of the error system itself (9001, 9002, 9003) and a
// console that cannot be had at start (10001): a log entry, a plain report on
// standard error, the terminal handed back, exit status 1 at once. Nothing
// here may raise an error or need the screen.
#include "console/errors/internal_error.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/base/call_record.h"
#include "console/base/fd_write.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/errors/error_state.h"

namespace console {

namespace {

// mkdir -p of the directory part of path.
void make_parent_dirs(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
    ::mkdir(path.substr(0, slash).c_str(), 0700);
}

std::string program_path() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string("brivola");
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y.%m.%d %H:%M:%S", &tm);
  return buf;
}

std::string text_setting(int setting) {
  const Value v = SET(setting);
  const auto* text = std::get_if<std::string>(&v);
  return text ? *text : std::string();
}

}  // namespace

void set_emergency_restore(void (*restore)()) { error_state().restore = restore; }

// The log lives per user at ${XDG_STATE_HOME:-$HOME/.local/state}/brivola/error.log
// unless the log file setting names another file.
std::string internal_log_path() {
  if (std::string named = text_setting(SET_LOGFILE); !named.empty()) return named;
  return user_state_path("error.log");
}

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

void internal_error(int code, const std::string& text) {
  const std::string headline = "Unrecoverable error " + std::to_string(code) + ": " + text + "\n";
  const std::string called_from = call_lines(0, "Called from ", "(", true, "\n");

  if (const std::string path = internal_log_path(); !path.empty()) {
    make_parent_dirs(path);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      std::string entry = "Application Internal Error - " + program_path() + "\n";
      entry += "Terminated at: " + timestamp() + "\n";
      if (std::string info = text_setting(SET_LOGINFO); !info.empty()) entry += "Info: " + info + "\n";
      entry += headline + called_from + std::string(72, '-') + "\n";
      write_all(fd, entry);
      ::close(fd);
    }
  }

  // The terminal first: a report written into the alternate screen would
  // vanish with it. The restore also writes what the error output held for
  // after the end; without a terminal session that is left to us.
  std::string report;
  if (auto* restore = error_state().restore) restore();
  else report = con().after_exit;
  report += "\n" + headline + called_from;
  write_all(STDERR_FILENO, report);
  std::_Exit(1);
}

}  // namespace console
