// The console's control handler: Ctrl+Break and the window's end as the
// session core's flags, Ctrl+C as a key, and the wake event.
#include "console/terminal/console_control_windows.h"

#include <atomic>

#include "console/terminal/session_core.h"

namespace console::win {

namespace {

std::atomic<int> g_ctrl_c{0};
HANDLE g_ended = nullptr;  // set when the orderly end is done
HANDLE g_wake = nullptr;

// Runs on a thread of the system's.
BOOL WINAPI on_control(DWORD type) {
  switch (type) {
    case CTRL_BREAK_EVENT:
      session::g_break.store(1);
      wake_waiter();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: give the main
      // thread its few seconds to end in order (connection closed, size
      // given back). Nobody will read what is left to say on the screen.
      session::terminal_lost();
      wake_waiter();
      if (g_ended) ::WaitForSingleObject(g_ended, 4000);
      return TRUE;
    case CTRL_C_EVENT:
      // With processed input off the console gives Ctrl+C as a key; a
      // console that sends the event anyway gets the same key.
      g_ctrl_c.store(1);
      wake_waiter();
      return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void install_control_handler() {
  g_ctrl_c.store(0);
  g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_wake) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ::SetConsoleCtrlHandler(on_control, TRUE);
}

void remove_control_handler() {
  ::SetConsoleCtrlHandler(on_control, FALSE);
  if (g_ended) ::SetEvent(g_ended);
}

bool take_ctrl_c() { return g_ctrl_c.exchange(0) != 0; }
bool ctrl_c_waiting() { return g_ctrl_c.load() != 0; }

HANDLE wake_event() { return g_wake; }

void wake_waiter() {
  if (g_wake) ::SetEvent(g_wake);
}

}  // namespace console::win
