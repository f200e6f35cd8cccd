// The error output: bytes on standard error when that is a separate file,
// teletype output on the screen model when it is the terminal itself (kept
// also for after the program has left the alternate screen). And the cancel
// report, which goes there.
#pragma once

#include <optional>
#include <string>

namespace console {

// Writes program text (code page 437) to the error output; control bytes in
// it but its line breaks (LF, tab, CR before LF) are written as \xNN.
void OUTERR(const std::string& text);
// Tests force the error output to count as the console (true) or as a
// separate file (false); nullopt goes back to asking the terminal.
void set_error_output_is_console(std::optional<bool> is_console);
bool error_output_is_console();
// The cancel keys: report to the error output, then the orderly end.
[[noreturn]] void cancel_request();
// Makes the cancel keys run cancel_request() (ERRORSYS does).
void install_cancel_report();

}  // namespace console
