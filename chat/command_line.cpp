// The command line's two options and their texts. Nothing here reads the
// settings or touches the terminal: the texts are made from the program's
// own tables alone.
#include "chat/command_line.h"

#include <cstdio>
#include <string_view>

#include "chat/version.h"
#include "config/setting_table.h"
#include "store/mysql_api.h"

namespace chat {

namespace {

constexpr std::string_view kHelp = "--help";
constexpr std::string_view kVersion = "--version";

// The argument as it can be shown on a terminal: control bytes (an escape
// sequence pasted by mistake) are written as \xNN so they do nothing there.
std::string shown(std::string_view argument) {
  std::string out;
  for (unsigned char c : argument) {
    if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string padded(std::string_view text, std::size_t width) {
  std::string out(text);
  out.resize(width > out.size() ? width : out.size() + 1, ' ');
  return out;
}

#ifdef _WIN32
constexpr std::string_view kOptionFiles =
    "  my.ini and my.cnf in %SystemRoot%, C:\\, the program's folder and\n"
    "  %MARIADB_HOME% (else %MYSQL_HOME%), then %APPDATA%\\brivola\\my.cnf\n";
constexpr std::string_view kManual = "SETTINGS.txt beside brivola.exe tells more.\n";
#else
constexpr std::string_view kOptionFiles =
    "  /etc/my.cnf, /etc/mysql/my.cnf, $MARIADB_HOME/my.cnf (else\n"
    "  $MYSQL_HOME/my.cnf), ~/.my.cnf, ${XDG_CONFIG_HOME:-~/.config}/brivola/my.cnf\n";
constexpr std::string_view kManual = "The manual: man brivola\n";
#endif

}  // namespace

CommandLine read_command_line(int argc, const char* const* argv) {
  CommandLine line;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i] ? argv[i] : "";
    if (argument != kHelp && argument != kVersion) {
      return {CommandLine::Action::Mistake,
              "brivola: unknown argument \"" + shown(argument) + "\"; see brivola --help\n", 2};
    }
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
  std::string text =
      "Usage: brivola [--help | --version]\n"
      "\n"
      "A text-mode chat: give a nickname and a room, then talk with everyone in\n"
      "the same room. All clients share one table, brivola, on a MariaDB or MySQL\n"
      "server. The screen is laid out for the window (40 columns by 8 rows at\n"
      "least); BRIVOLA_LAYOUT=fixed keeps the 100 by 30 screen in any window.\n"
      "\n"
      "Keys: Enter posts, F5 refreshes, Escape leaves, Alt+C ends at once.\n"
      "\n"
      "Settings: an environment variable, else the option files' name, else the\n"
      "default.\n";
  text += "  " + padded("variable", 25) + padded("option file", 24) + "default\n";
  for (const config::Setting& row : config::setting_table()) {
    std::string meaning = row.help;
    if (const std::string range = config::range_text(row); !range.empty()) meaning += " (" + range + ")";
    text += "  " + padded(row.variable ? row.variable : "-", 25) + padded(row.option, 24);
    text += config::default_text(row) + "\n      " + meaning + "\n";
  }
  text +=
      "\n"
      "Option files, a later one winning; groups [client] and [brivola]:\n";
  text += kOptionFiles;
  text +=
      "\n"
      "Exit status:\n"
      "  0  left with Escape, or ended by Alt+C, Ctrl+Break, SIGTERM or SIGHUP\n"
      "  1  a failure, reported on standard error; a terminal that cannot be used\n"
      "  2  a setting that cannot be used, or an unknown argument\n"
      "\n";
  text += kManual;
  return text;
}

}  // namespace chat
