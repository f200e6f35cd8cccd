// The login form filled in through a real terminal, for the benchmarks that
// drive the program as its user would.
#pragma once

#include <string>

#include "tests/e2e/pty_terminal.h"

namespace bench {

// Waits for the form at its 30 x 100 place, types the nickname and the
// room, each with Enter; false (with the harness's report) when a field
// does not come.
bool log_in(e2e::PtyTerminal& term, const std::string& nickname, const std::string& room);

}  // namespace bench
