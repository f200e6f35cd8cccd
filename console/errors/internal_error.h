// Unrecoverable failures of the error system itself (9001, 9002, 9003) and a
// console that cannot be had at start (10001).
#pragma once

#include <string>

namespace console {

// Log file (not for 10001, a refusal at start), report on the error output,
// terminal restored, exit status 1.
[[noreturn]] void internal_error(int code, const std::string& text);
// Called by internal_error before it exits, to hand the terminal back.
void set_emergency_restore(void (*restore)());
// The file that unrecoverable internal errors are appended to.
std::string internal_log_path();

}  // namespace console
