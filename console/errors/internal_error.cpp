// Unrecoverable failures of the error system itself (9001, 9002, 9003): a
// log entry, a plain report on standard error, the terminal handed back,
// exit status 1 at once; a console that cannot be had at start (10001): the
// same without the log entry. Nothing here may raise an error or need the
// screen.
#include "console/errors/internal_error.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "console/base/call_record.h"
#include "console/base/date_stamp.h"
#include "console/base/fd_write.h"
#include "console/base/settings.h"
#include "console/base/shown_text.h"
#include "console/base/state.h"
#include "console/base/terminal_charset.h"
#include "console/base/user_files.h"
#include "console/errors/error_state.h"

namespace console {

namespace {

constexpr int kNoConsole = 10001;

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
  // The text may name what came from outside (the program's own path, the
  // log setting's info, a terminal's type): no control byte of it is written.
  const std::string headline = escape_controls("Unrecoverable error " + std::to_string(code) + ": " + text + "\n");
  const std::string called_from = escape_controls(call_lines(0, "Called from ", "(", true, "\n"));

  // The log is for failures of the error report itself; a console that
  // cannot be had at start (10001) is an ordinary refusal, said on the
  // error output alone.
  if (const std::string path = internal_log_path(); code != kNoConsole && !path.empty()) {
    std::string entry = "Application Internal Error - " + program_path() + "\n";
    entry += "Terminated at: " + local_date_time("%Y.%m.%d %H:%M:%S") + "\n";
    if (std::string info = text_setting(SET_LOGINFO); !info.empty()) entry += "Info: " + info + "\n";
    append_to_file(path, escape_controls(entry) + headline + called_from + std::string(72, '-') + "\n");
  }

  // The terminal first: a report written into the alternate screen would
  // vanish with it. The restore also writes what the error output held for
  // after the end; without a terminal session that is left to us.
  std::string report;
  if (auto* restore = error_state().restore) restore();
  else report = con().after_exit;
  report += to_terminal("\n" + headline + called_from);
  write_all(STDERR_FILENO, report);
  std::_Exit(1);
}

}  // namespace console
