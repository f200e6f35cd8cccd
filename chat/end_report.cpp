// The end of a run's own reports. A message that could not be posted, when
// the terminal that would have shown it is gone, is kept in a file: one
// line per message, with the local time, appended in the user's state
// directory where only the user may read it. Nothing here may raise an
// error: it runs while the process ends.
#include "chat/end_report.h"

#include <string>

#include "console/base/cp437.h"
#include "console/base/date_stamp.h"
#include "console/base/shown_text.h"
#include "console/base/text.h"
#include "console/base/user_files.h"
#include "console/errors/error_output.h"
#include "store/failure.h"

namespace chat {

namespace {

// A draft as one line of the report and of the kept file: what it holds
// below 32 (typed as the page's symbols, or pasted) is written as \xNN, so
// it neither acts on a terminal nor breaks the line.
std::string one_line(const std::string& draft) {
  return console::escape_controls(console::trim(draft), console::LineBreaks::Escaped);
}

}  // namespace

void report_cause() {
  if (const std::string cause = store::cause_report(); !cause.empty()) console::OUTERR("\r\n" + cause + "\r\n");
}

void report_unsent(const ProgramState& state, bool terminal_gone) {
  // The field's text when the run ended in it (a refused message offered
  // again included, as edited since); otherwise a refused post.
  const std::string& text = state.cTyped ? *state.cTyped : state.cUnsent;
  if (console::empty_text(text)) return;
  // A post sent whose answer never came may be in the table all the same.
  const char* why = state.cTyped ? "" : ServerLink::outcome_reason(state.oLink.outcome());
  const std::string line =
      (*why ? "Perhaps not sent (" + std::string(why) + "), your message was: " : "Not sent, your message was: ") +
      one_line(text);
  // A terminal that is gone takes the error output with it, most likely.
  const std::string kept = terminal_gone ? keep_unsent(line) : std::string();
  console::OUTERR("\r\n" + line + "\r\n");
  if (!kept.empty()) console::OUTERR(kept + "\r\n");
}

std::string unsent_path() { return console::user_state_path("unsent.txt"); }

std::string keep_unsent(const std::string& line) {
  const std::string usual = unsent_path();
  const console::KeptText kept = console::keep_private_text(
      usual, console::local_date_time("%Y-%m-%d %H:%M:%S") + "  " + console::cp437_to_utf8(line) + "\n");
  if (kept.problem.empty() && !kept.path.empty()) return {};
  const std::string why = usual.empty() ? kept.problem : "not in " + usual + ": " + kept.problem;
  if (kept.path.empty()) return "Not kept in any file (" + why + ")";
  return "Kept in " + kept.path + " (" + why + ")";
}

}  // namespace chat
