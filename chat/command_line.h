// The program's command line. With none the chat runs as always; --help and
// --version give their text and end the program before the settings are read
// or the terminal is touched, so both work in a pipe, with no terminal and
// with TERM unset; "post" or "read" first names a command for scripts
// (chat/script_commands.h), which reads its own arguments; any other
// argument is a mistake named in one line.
#pragma once

#include <string>

namespace chat {

struct CommandLine {
  enum class Action { Chat, Help, Version, Mistake, Script };
  Action action = Action::Chat;
  // What to print: the help or the version for standard output, the mistake
  // (one line) for standard error. Empty for Chat.
  std::string text;
  int status = 0;  // the exit status once `text` is printed
};

// A script command's name first: Script. Otherwise the first argument that
// is neither --help nor --version is the mistake (status 2); otherwise the
// first of the two decides.
CommandLine read_command_line(int argc, const char* const* argv);

// "brivola 1.0.0" and the client library's line.
std::string version_text();
// The usage, the settings with their defaults (config/setting_table.h), the
// option files, the exit statuses and where the manual is.
std::string help_text();

}  // namespace chat
