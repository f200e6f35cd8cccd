// What the POSIX terminal and the Windows console share as a session: the
// break and gone flags their handlers raise, the text said after the end
// (written once, whichever way out comes first), and the emergency way back
// that internal errors and std::terminate take. Each platform gives the
// core its own restore and its own way to write to the error output.
#pragma once

#include <atomic>
#include <string_view>

namespace console::session {

// Set from signal handlers and the Windows control thread: lock-free.
static_assert(std::atomic<int>::is_always_lock_free);
// Ctrl+Break (or a signal that stands for it) came; the device's
// take_break() takes it.
inline std::atomic<int> g_break{0};
// The terminal went away (hang-up, closed window, input ended).
inline std::atomic<int> g_gone{0};

// The user or the system ended the session's terminal: both flags.
inline void terminal_lost() {
  g_gone.store(1);
  g_break.store(1);
}

// The platform's half of the core, given at begin().
struct Platform {
  // Idempotent and, on POSIX, async-signal-safe: the terminal back as found.
  void (*restore)();
  // Writes text to the error output as it is (UTF-8).
  void (*write_error)(std::string_view text);
};

// At the session's start, before any handler can run: the flags cleared,
// the emergency restore and the terminate handler installed.
void begin(Platform platform);
// At the orderly end, after the platform's restore: the handlers back as
// they were, then Console::after_exit written (if the emergency way out
// has not written it already).
void end();

// The terminal back, then Console::after_exit: the emergency way out.
void emergency_restore();

}  // namespace console::session
