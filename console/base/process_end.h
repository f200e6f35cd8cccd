// The orderly end of the process: the exit status, the ending flag, and the
// Quit exception that unwinds to main() so every destructor runs.
#pragma once

#include <optional>

namespace console {

// Thrown to unwind to main() once the process is ending; never caught
// anywhere else (catch blocks that must clean up rethrow it).
struct Quit {
  int status;
};

bool process_ending();
// The exit status; with a value sets it, giving back the previous one.
int ERRORLEVEL(std::optional<int> status = {});
// Orderly end (the design's __QUIT): marks the process as ending and unwinds
// with the exit status.
[[noreturn]] void quit_process();

}  // namespace console
