// Process entry: answers --help and --version (or names a wrong argument)
// before anything else, runs a command for scripts without a terminal, reads the connection settings (a wrong one ends
// the program before the terminal is touched), takes the terminal, installs the error system and the database wait
// hook, runs MAIN, and releases the program's state before the terminal is handed back.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "chat/attention.h"
#include "chat/chat.h"
#include "chat/command_line.h"
#include "chat/end_report.h"
#include "chat/program_platform.h"
#include "chat/script_commands.h"
#include "chat/script_platform.h"
#include "chat/server_wait.h"
#include "config/settings.h"
#include "console/base/process_end.h"
#include "console/base/shown_text.h"
#include "console/base/terminal_charset.h"
#include "console/base/wait_set.h"
#include "console/errors/error.h"
#include "console/terminal/terminal.h"

namespace {

// The environment's copy of the password is overwritten once read: the
// process keeps as few copies as it can.
void forget_password_variable() {
  if (char* v = std::getenv("BRIVOLA_PASSWORD")) {
    volatile char* p = v;
    for (std::size_t i = 0, n = std::strlen(v); i < n; ++i) p[i] = '\0';
  }
  chat::remove_environment_variable("BRIVOLA_PASSWORD");
}

// A line on standard error before the terminal is taken: a setting's
// value, a file's name or an argument in it is written in the locale's
// characters with every control character escaped.
void say(const std::string& text) {
  // The script commands' character set: the locale's (UTF-8 on Windows).
  const std::shared_ptr<const console::TerminalCharset> set = chat::script_charset().set;
  const std::string line = console::escape_locale_controls(text, set.get()) + "\n";
  std::fputs(line.c_str(), stderr);
}

}  // namespace

int main(int argc, char** argv) {
  const chat::CommandLine command = chat::read_command_line(argc, argv);
  if (command.action != chat::CommandLine::Action::Chat && command.action != chat::CommandLine::Action::Script) {
    std::FILE* out = command.status == 0 ? stdout : stderr;
    std::fputs(command.text.c_str(), out);
    // A help that never arrived (a full disk, a closed pipe) is a failure.
    if (std::fflush(out) != 0 || std::ferror(out)) {
      std::fprintf(stderr, "brivola: cannot write the text: %s\n", std::strerror(errno));
      return 1;
    }
    return command.status;
  }

  // No core dump, and no other process of the user reading this one's
  // memory: it holds the password until the connection is made.
  chat::keep_memory_private();
  if (command.action == chat::CommandLine::Action::Script)
    return chat::run_script_command(argc, argv, forget_password_variable);
  try {
    config::Settings settings = config::settings();
    // Seen once the program has ended: the terminal's screen is taken next.
    for (const std::string& warning : settings.warnings) say("brivola: " + warning);
    chat::make_state(std::move(settings));
  } catch (const config::SettingError& error) {
    say("brivola: " + error.message());
    return 2;
  }
  forget_password_variable();

  int status = 0;
  {
    console::TerminalSession session(chat::terminal_features(chat::state()));
    console::ERRORSYS();
    {
      // While the database server is waited for, the keyboard is still read:
      // the cancel keys and the break signals end the program as anywhere,
      // and what is typed into the field shows as it comes; the clock keeps
      // time.
      console::StatementTaskScope waiting(chat::while_the_server_waits);
      try {
        chat::MAIN();
        status = console::ERRORLEVEL();
      } catch (const console::Quit& quit) {
        status = quit.status;
        if (status != 0) chat::report_cause();
        // Ended by SIGTERM or SIGHUP: 128 + the signal, as the shell reports
        // a process the signal ended, so a service manager can tell it from
        // the user's Escape.
        if (status == 0 && console::ending_signal() != 0) status = 128 + console::ending_signal();
        chat::report_unsent(chat::state(), console::terminal_gone());
      }
    }
    // Where the user left off, for the next run: after any end that unwinds.
    chat::keep_read_mark(chat::state());
    // Program variables and objects go first (closing the connection), then
    // the session restores the terminal.
    chat::release_state();
  }
  return status;
}
