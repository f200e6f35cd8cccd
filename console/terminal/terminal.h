// The terminal session: takes the controlling terminal at start and hands it
// back, exactly as found, on every way out.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace console {

// What the session asks of the terminal beyond the screen it draws. All off:
// the bytes at start, stop, continue and end are the plain session's.
struct TerminalFeatures {
  // Focus reports (CSI ? 1004 h at start and at every continue, CSI ? 1004 l
  // at every end and stop), which the key decoder turns into the focus state
  // (console/base/focus.h). The Windows console reports its focus events
  // whatever this says.
  bool focus_reports = false;
  // The user's window title saved on the xterm title stack (CSI 22 ; 0 t) at
  // start and every continue, and given back (CSI 23 ; 0 t) at every end and
  // stop, so that set_title() leaves nothing behind. The Windows console:
  // its title read at start and set again at the end.
  bool title_stack = false;
};

class TerminalSession {
 public:
  // Checks that standard input and output are a terminal (otherwise the
  // internal error 10001 "Can't allocate console ..." ends the process),
  // remembers mode and size, enters raw mode and the alternate screen,
  // installs the signal handlers, and resets the console model to the
  // terminal's size with the real device attached; asks for what the
  // features name. The focus hook and set_title belong after it (the reset
  // drops an earlier hook).
  explicit TerminalSession(TerminalFeatures features = {});
  // Restores mode, cursor, colours (and what the features asked for: focus
  // reports off, the user's title back), leaves the alternate screen, asks for the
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

// Sets the window title: sequence is a whole OSC 2 (or OSC 0) sequence,
// "ESC ] 2 ; text BEL" or ending in ST, made safe by the caller (no control
// byte in the text). Written as it is, and again after a job-control
// continue; meant with the title_stack feature on. The Windows console takes
// the text between the "ESC ] 2 ;" and the BEL or ST, as UTF-8, with
// SetConsoleTitleW. Headless, or with no session: nothing.
void set_title(std::string_view sequence);

// Writes prepared bytes to the terminal as they are (a desktop notification):
// dropped while the terminal is handed back for a stop, never sent again.
// The Windows console, whose device takes cells and no sequences, and a
// headless console: nothing.
void send_terminal_sequence(std::string_view bytes);

}  // namespace console
