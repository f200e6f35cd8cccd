// Process entry: takes the terminal, installs the error system, runs MAIN,
// and releases the program's state before the terminal is handed back.
#include "chat/chat.h"
#include "console/base/process_end.h"
#include "console/errors/error.h"
#include "console/terminal/terminal.h"

int main() {
  int status = 0;
  {
    console::TerminalSession session;
    console::ERRORSYS();
    try {
      chat::MAIN();
      status = console::ERRORLEVEL();
    } catch (const console::Quit& quit) {
      status = quit.status;
      chat::report_unsent();
    }
    // Program variables and objects go first (closing the connection), then
    // the session restores the terminal.
    chat::release_state();
  }
  return status;
}
