// Writing a whole byte string to a file descriptor: the one write loop of
// the program's terminal, error output and files (the Windows files, written
// through a HANDLE, have their own: user_files_windows.cpp). Async-signal-
// safe, so signal handlers and the emergency restore use it too.
#pragma once

#include <string_view>

namespace console {

// Writes everything, retrying after signals; gives up on any other error (a
// terminal that hung up or a closed error output must never make the
// program block or fail). 0 when it all went in, else the error: a write
// that takes nothing of a non-empty text counts as ENOSPC (a full disk).
int write_all(int fd, std::string_view bytes);

}  // namespace console
