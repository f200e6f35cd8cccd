// Unrecoverable failures of the error system itself (9001, 9002, 9003) and a
// console that cannot be had at start (10001): a log entry, a plain report on
// standard error, the terminal handed back, exit status 1 at once. Nothing
// here may raise an error or need the screen.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/console.h"
#include "console/error.h"
#include "console/error_report.h"
#include "console/user_files.h"

namespace console {

namespace {

void (*g_restore)() = nullptr;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // In pieces that any C library's write() takes (Windows' counts in unsigned int).
    const auto n = ::write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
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

void set_emergency_restore(void (*restore)()) { g_restore = restore; }

// The log lives per user (user_files.h) unless the log file setting names
// another file.
std::string internal_log_path() {
  if (std::string named = text_setting(SET_LOGFILE); !named.empty()) return named;
  return default_log_path();
}

void internal_error(int code, const std::string& text) {
  const std::string headline = "Unrecoverable error " + std::to_string(code) + ": " + text + "\n";
  std::string called_from;
  const auto& levels = call_levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    called_from += std::string("Called from ") + it->name + "(" + std::to_string(it->line) + ")";
    if (it->module) {
      const char* slash = std::strrchr(it->module, '/');
      called_from += std::string(" in ") + (slash ? slash + 1 : it->module);
    }
    called_from += "\n";
  }

  if (const std::string path = internal_log_path(); !path.empty()) {
    std::string entry = "Application Internal Error - " + program_path() + "\n";
    entry += "Terminated at: " + timestamp() + "\n";
    if (std::string info = text_setting(SET_LOGINFO); !info.empty()) entry += "Info: " + info + "\n";
    entry += headline + called_from + std::string(72, '-') + "\n";
    append_to_file(path, entry);
  }

  // The terminal first: a report written into the alternate screen would
  // vanish with it. The restore also writes what the error output held for
  // after the end; without a terminal session that is left to us.
  std::string report;
  if (g_restore) g_restore();
  else report = con().after_exit;
  report += "\n" + headline + called_from;
  write_all(STDERR_FILENO, report);
  std::_Exit(1);
}

}  // namespace console
