// The error output: bytes on standard error when that is a separate file,
// teletype output on the screen model when it is the terminal itself (kept
// also for after the program has left the alternate screen). And the cancel
// report, which goes there.
#include "console/errors/error_output.h"

#include <unistd.h>  // STDERR_FILENO

#include "console/base/call_record.h"
#include "console/base/fd_write.h"
#include "console/base/process_end.h"
#include "console/base/shown_text.h"
#include "console/base/terminal_charset.h"
#include "console/errors/error_state.h"
#include "console/screen/teletype.h"

namespace console {

void set_error_output_is_console(std::optional<bool> is_console) { error_state().forced_console = is_console; }

bool error_output_is_console() {
  if (const auto forced = error_state().forced_console) return *forced;
  // Only a terminal that the console services drive counts: without a
  // session there is no screen to write on.
  return con().device != nullptr && con().device->shows_error_output();
}

void OUTERR(const std::string& text) {
  // Reports carry what servers, files and the user gave (an error's text, a
  // draft): a control byte there must not act on the terminal, now or after
  // the end, nor move the report's own lines on the screen.
  const std::string shown = escape_controls(text);
  if (error_output_is_console()) {
    console_output(shown);
    // The alternate screen goes away at the end; the session writes this to
    // standard error afterwards so the report stays readable.
    con().after_exit += to_terminal(shown);
  } else {
    write_all(STDERR_FILENO, to_terminal(shown));
  }
}

void cancel_request() {
  OUTERR("\r\nCancelled at: " + call_lines(0, "", " (", true, "\r\n"));
  // The exit status stays what it was: a cancel is not a failure.
  quit_process();
}

void install_cancel_report() {
  con().cancel_hook = [] { cancel_request(); };
}

}  // namespace console
