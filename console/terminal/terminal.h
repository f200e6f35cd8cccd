// The terminal session: takes the controlling terminal at start and hands it
// back, exactly as found, on every way out.
#pragma once

#include <cstdint>
#include <memory>

namespace console {

class TerminalSession {
 public:
  // Checks that standard input and output are a terminal (otherwise the
  // internal error 10001 "Can't allocate console ..." ends the process),
  // remembers mode and size, enters raw mode and the alternate screen,
  // installs the signal handlers, and resets the console model to the
  // terminal's size with the real device attached.
  TerminalSession();
  // Restores mode, cursor, colours, leaves the alternate screen, asks for the
  // starting size again when a size was asked for meanwhile (SETMODE in the
  // Fixed layout), then writes Console::after_exit to standard error.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether the terminal went away (hang-up, or its input ended) during the
// session: what is still to be said then has to be kept elsewhere too.
bool terminal_gone();

// SIGTERM or SIGHUP when one of them was the break that ended the run
// (it ends with 128 + the signal, as a process the signal killed would); 0
// otherwise: SIGINT (the terminal's Ctrl+Break), a key, an input that ended.
int ending_signal();

}  // namespace console
