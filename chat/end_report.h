// What the end of a run reports after the error or cancel report, on the
// error output: the database's own error behind it, and a message that was
// not posted, so it is never lost.
#pragma once

#include <string>

#include "chat/chat.h"

namespace chat {

// The database's own error that led to the error report, and what to look
// at.
void report_cause();

// A message that was not posted (refused by the server, or half-typed in the
// message field) goes to the error output; when the terminal is gone it is
// also appended to unsent_path().
void report_unsent(const ProgramState& state, bool terminal_gone);

// ${XDG_STATE_HOME:-~/.local/state}/brivola/unsent.txt ("" without a home).
std::string unsent_path();
// Appends one line, its control bytes already escaped (report_unsent), with
// the local time, to unsent_path() (mode 0600);
// when that file cannot be used safely, to a fresh file
// (console::keep_private_text). Gives the sentence that says where, for the
// error output; empty when it went where it always goes.
std::string keep_unsent(const std::string& line);

}  // namespace chat
