// Unrecoverable failures of the error system itself (9001, 9002, 9003) and a
// console that cannot be had at start (10001): a log entry, a plain report on
// standard error, the terminal handed back, exit status 1 at once. Nothing
// here may raise an error or need the screen.
#include "console/errors/internal_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "console/base/call_record.h"
#include "console/base/fd_write.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/user_files.h"
#include "console/errors/error_state.h"

namespace console {

namespace {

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

// The log lives per user (user_files.h) unless the log file setting names
// another file.
std::string internal_log_path() {
  if (std::string named = text_setting(SET_LOGFILE); !named.empty()) return named;
  return user_state_path("error.log");
}

void internal_error(int code, const std::string& text) {
  const std::string headline = "Unrecoverable error " + std::to_string(code) + ": " + text + "\n";
  const std::string called_from = call_lines(0, "Called from ", "(", true, "\n");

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
  if (auto* restore = error_state().restore) restore();
  else report = con().after_exit;
  report += "\n" + headline + called_from;
  write_all(STDERR_FILENO, report);
  std::_Exit(1);
}

}  // namespace console
