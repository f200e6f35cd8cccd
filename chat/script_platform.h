// What the script commands (chat/script_commands.h) need of the system: the
// locale's character set, the stop signals of a follow, a broken pipe as an
// error of the write, and a pause that ends early when the follow is to stop
// or nobody reads its output any more. POSIX: script_platform_posix.cpp;
// Windows: script_platform_windows.cpp.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "console/base/terminal_charset.h"

namespace chat {

// The locale's character set for the text read and written (and main's
// lines before the terminal is taken): null for
// UTF-8 (also the C locale's), else its single-byte table. False in `served`
// for a set of several bytes a character other than UTF-8.
struct ScriptCharset {
  std::string name;
  std::shared_ptr<const console::TerminalCharset> set;
  bool served = true;
};
ScriptCharset script_charset();

// A write to a pipe its reader closed fails (EPIPE) instead of ending the
// process.
void write_errors_not_signals();
// SIGINT and SIGTERM from now on only ask the follow to stop.
void catch_stop_signals();
bool stop_requested();
// Standard output is a pipe (or socket) its reader has closed.
bool output_gone();
// Waits up to `time`; ends early when stop_requested() or output_gone()
// turns true.
void pause_for(std::chrono::milliseconds time);

}  // namespace chat
