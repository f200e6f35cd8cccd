// What the program's start needs of the system beyond the console: the
// environment's copy of the password removed, the process's memory kept
// from other processes, and the help's lines that differ per platform.
// POSIX: program_platform_posix.cpp; Windows: program_platform_windows.cpp.
#pragma once

#include <string_view>

namespace chat {

// Removes the variable from the process's environment (and the system's
// copy of it).
void remove_environment_variable(const char* name);

// No core dump, and no other process of the user reading this one's memory,
// where the system allows it.
void keep_memory_private();

// The help's platform lines (command_line.cpp): where the option files are,
// the exit statuses, where to read more.
struct PlatformHelp {
  std::string_view option_files;
  std::string_view exit_status;
  std::string_view manual;
};
PlatformHelp platform_help();

}  // namespace chat
