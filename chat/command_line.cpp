// The command line's two options and their texts. Nothing here reads the
// settings or touches the terminal: the texts are made from the program's
// own tables alone.
#include "chat/command_line.h"

#include <string_view>

#include "chat/program_platform.h"
#include "chat/script_commands.h"
#include "chat/version.h"
#include "config/setting_table.h"
#include "console/base/shown_text.h"
#include "store/mysql_api.h"

namespace chat {

namespace {

// Turns the arguments into a CommandLine: what to do, what to print and the exit status.
// read_command_line settles the action first and asks help_text or version_text for the words only
// after every argument has passed. The help joins fixed usage text, one entry for each row of the
// setting table, and the parts platform_help supplies. No state is kept between calls.
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

// The argument as it can be shown on a terminal: control characters (an
// escape sequence pasted by mistake, a C1 control) and bytes of no UTF-8
// character are written as \xNN so they do nothing there.
std::string shown(std::string_view argument) {
  // Line breaks are escaped too, so the mistake stays on one line whatever the argument holds.
  return console::escape_locale_controls(argument, nullptr, console::LineBreaks::Escaped);
}

// Never cuts, and leaves at least one blank after the text: with width 25, a text of 20 characters
// gets 5 blanks, one of 25 gets 1 and pushes the next column along.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width > out.size() ? width : out.size() + 1, ' ');
  return out;
}

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // Must come before the loop, which would refuse the command's name as unknown. Only the first
  // argument counts here, so "--help post" is a mistake.
  if (argc > 1 && argv[1] && is_script_command(argv[1])) return {CommandLine::Action::Script, "", 0};
  for (int i = 1; i < argc; ++i) {
    // A null entry is read as an empty argument, which the test below refuses.
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument != kHelp && argument != kVersion) {
      // Returning at once lets a mistake win over an option already seen: "--help foo" prints no
      // help and gives status 2.
      return {CommandLine::Action::Mistake,
              "brivola: unknown argument \"" + shown(argument) + "\"; see brivola --help\n", 2};
    }
    // Only the first option sets the action, but the loop goes on to check the rest: "--version
    // --help" gives the version.
    if (line.action == CommandLine::Action::Chat)
      line.action = argument == kHelp ? CommandLine::Action::Help : CommandLine::Action::Version;
  }
  if (line.action == CommandLine::Action::Help) line.text = help_text();
  if (line.action == CommandLine::Action::Version) line.text = version_text();
  return line;
}

std::string version_text() {
  return std::string("brivola ") + kProgramVersion + "\n" + store::client_library_version() + "\n";
}

std::string help_text() {
  // The limits quoted in this text, such as 70 characters and 24 messages, are typed in by hand,
  // so a change to them elsewhere has to be repeated here.
  std::string text =
      "Usage: brivola [--help | --version]\n"
      "       brivola post ROOM [--nick NAME] [TEXT...]\n"
      "       brivola read ROOM [--last N] [--follow] [--json]\n"
      "\n"
      "A text-mode chat: give a nickname and a room, then talk with everyone in\n"
      "the same room. All clients share one table, brivola, on a MariaDB or MySQL\n"
      "server. The screen is laid out for the window (40 columns by 8 rows at\n"
      "least); BRIVOLA_LAYOUT=fixed keeps the 100 by 30 screen in any window.\n"
      "\n"
      "Keys: Enter posts (so do Ctrl+W, PgUp, PgDn and Ctrl+C), F5 refreshes,\n"
      "Ctrl+Up, Alt+PgUp or F7 shows older messages, Ctrl+Down, Alt+PgDn or F8\n"
      "newer ones, Escape leaves, Alt+C ends at once. A line marks the first\n"
      "message not seen (come while away, or since the last run in the room):\n"
      "F9 shows the messages from there, F6 (or a post) takes the line away.\n"
      "BRIVOLA_READ_LINE, BRIVOLA_TITLE, BRIVOLA_DESKTOP and BRIVOLA_NICK_COLOURS\n"
      "all off give the screen and the terminal's bytes of before.\n"
      "\n"
      "In scripts, without a terminal: post sends TEXT, or each line of standard\n"
      "input, as messages of ROOM (a line over 70 characters as several, cut at\n"
      "blanks), under NAME or the account's user name; it prints nothing and\n"
      "exits 0 once every message is stored, else 1 naming the lines stored.\n"
      "read prints the newest N messages (24), oldest first, one a line\n"
      "(--json: one JSON object a line); --follow goes on with new ones until\n"
      "SIGINT, SIGTERM or the reader's end (status 0). Mistakes of usage: 2.\n"
      "\n"
      "Settings: an environment variable, else the option files' name, else the\n"
      "default.\n";
  text += "  " + padded("variable", 25) + padded("option file", 24) + "default\n";
  for (const config::Setting& row : config::setting_table()) {
    std::string meaning = row.help;
    if (const std::string range = config::range_text(row); !range.empty()) meaning += " (" + range + ")";
    // A setting without a variable shows "-" to keep the columns in line.
    text += "  " + padded(row.variable ? row.variable : "-", 25) + padded(row.option, 24);
    text += config::default_text(row) + "\n      " + meaning + "\n";
  }
  text +=
      "\n"
      "Option files, a later one winning; groups [client] and [brivola]:\n";
  const PlatformHelp platform = platform_help();
  // Added as it stands, so the blank line before the next heading depends on this text ending with
  // its own line break.
  text += platform.option_files;
  text += "\nExit status:\n";
  text += platform.exit_status;
  text += "\n";
  text += platform.manual;
  return text;
}

}  // namespace chat
