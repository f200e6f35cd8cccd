// The end of a run's own reports. A message that could not be posted, when
// the terminal that would have shown it is gone, is kept in a file: one
// line per message, with the local time, appended in the user's state
// directory where only the user may read it. Nothing here may raise an
// error: it runs while the process ends.
#include "chat/end_report.h"

#include <ctime>
#include <string>

#include "console/base/cp437.h"
#include "console/base/text.h"
#include "console/base/user_files.h"
#include "console/errors/error_output.h"
#include "store/failure.h"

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

void report_cause() {
  if (auto failure = store::last_failure()) console::OUTERR("\r\n" + store::failure_report(*failure) + "\r\n");
}

void report_unsent(const ProgramState& state, bool terminal_gone) {
  // The field's text when the run ended in it (a refused message offered
  // again included, as edited since); otherwise a refused post.
  const std::string& text = state.cTyped ? *state.cTyped : state.cUnsent;
  if (console::empty_text(text)) return;
  const std::string line = "Not sent, your message was: " + console::trim(text);
  // A terminal that is gone takes the error output with it, most likely.
  if (terminal_gone) keep_unsent(line);
  console::OUTERR("\r\n" + line + "\r\n");
}

std::string unsent_path() { return console::user_state_path("unsent.txt"); }

void keep_unsent(const std::string& line) {
  const std::string path = unsent_path();
  if (path.empty()) return;
  console::append_to_private_file(path, local_time() + "  " + console::cp437_to_utf8(line) + "\n");
}

}  // namespace chat
