// Process entry: takes the terminal, installs the error system, runs MAIN,
// and releases the program's state before the terminal is handed back.
#include <cstdio>

#include "chat/chat.h"
#include "chat/failover.h"
#include "console/error.h"
#include "console/terminal.h"
#include "store/settings.h"

int main() {
  // A setting that cannot be right ends the run before the terminal is taken.
  if (auto fault = chat::bad_host_setting(store::settings())) {
    std::fprintf(stderr, "brivola: bad setting: %s\n", fault->c_str());
    return 2;
  }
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
