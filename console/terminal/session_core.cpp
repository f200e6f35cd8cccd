// The session core shared by the POSIX terminal and the Windows console.
#include "console/terminal/session_core.h"

#include <cstdlib>
#include <exception>
#include <string>

#include "console/base/state.h"
#include "console/errors/internal_error.h"
#include "console/terminal/terminal.h"

namespace console::session {

namespace {

// Both pointers are null until begin(), so each use checks them first.
Platform g_platform{nullptr, nullptr};
std::atomic<int> g_after_exit_written{0};
std::terminate_handler g_previous_terminate = nullptr;

void write_after_exit() {
  // The exchange lets one caller through, so an emergency exit followed by end() writes the text
  // once.
  if (g_after_exit_written.exchange(1) != 0) return;
  const std::string& text = con().after_exit;
  if (!text.empty() && g_platform.write_error) g_platform.write_error(text);
}

[[noreturn]] void on_terminate() {
  // The terminal goes back first, so that whatever the previous handler prints stays readable. The
  // abort covers having no such handler, or one that returns.
  emergency_restore();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

}  // namespace

void begin(Platform platform) {
  // Stored before the handlers are installed, since emergency_restore() reads it.
  g_platform = platform;
  g_break.store(0);
  g_gone.store(0);
  g_after_exit_written.store(0);
  set_emergency_restore(emergency_restore);
  g_previous_terminate = std::set_terminate(on_terminate);
}

// The break and gone flags are left alone, so terminal_gone() still answers afterwards.
void end() {
  std::set_terminate(g_previous_terminate);
  set_emergency_restore(nullptr);
  write_after_exit();
}

void emergency_restore() {
  // Text written before the restore could vanish with the alternate screen.
  if (g_platform.restore) g_platform.restore();
  write_after_exit();
}

}  // namespace console::session

namespace console {

bool terminal_gone() { return session::g_gone.load() != 0; }

}  // namespace console
