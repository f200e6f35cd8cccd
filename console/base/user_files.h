// Where the program's own files live and how one is appended to, per
// platform: user_files_posix.cpp and user_files_windows.cpp. Nothing here
// raises an error; the internal error path calls it.
#pragma once

#include <string>
#include <string_view>

namespace console {

// The internal error log when no setting names one: per user, under
// ${XDG_STATE_HOME:-$HOME/.local/state}/brivola, or %LOCALAPPDATA%\brivola on
// Windows. Empty when there is no such place.
std::string default_log_path();

// The running program's file, for the log entry.
std::string program_path();

// Appends bytes to the file, making its folders first (private to the user
// where the platform has such modes). Gives up silently.
void append_to_file(const std::string& path, std::string_view bytes);

}  // namespace console
