// The Windows console's TerminalSession, through the classic Console API:
// takes the console window at start (its size, input mode and cursor
// remembered), attaches the device (console_device_windows.h), and gives
// everything back at the end, with the session core that the POSIX terminal
// shares (session_core.h).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "console/base/fd_write.h"
#include "console/base/state.h"
#include "console/errors/internal_error.h"
#include "console/screen/screen_ops.h"
#include "console/terminal/console_control_windows.h"
#include "console/terminal/console_device_windows.h"
#include "console/terminal/console_size_windows.h"
#include "console/terminal/session_core.h"
#include "console/terminal/terminal.h"

namespace console {

namespace {

using win::set_console_size;
using win::set_window;

std::atomic<int> g_owned{0};  // the console's size and modes must go back

// What the end gives back, taken at start.
HANDLE g_out = INVALID_HANDLE_VALUE, g_in = INVALID_HANDLE_VALUE;
COORD g_start_buffer{};
COORD g_start_window{};
DWORD g_start_input_mode = 0;
CONSOLE_CURSOR_INFO g_start_cursor{};
// The title_stack feature: the console's title at start, set again at the end.
bool g_title_kept = false;
wchar_t g_start_title[1024];
// A session runs: set_title may set the console's title.
bool g_running = false;

// The end: size, input mode and cursor back as found. Idempotent; also the
// emergency path of internal errors and std::terminate.
void restore_console() {
  if (g_owned.exchange(0) == 0) return;
  set_console_size(g_out, g_start_buffer.X, g_start_buffer.Y, g_start_window.X, g_start_window.Y);
  ::SetConsoleCursorInfo(g_out, &g_start_cursor);
  // Below what the program drew, so that what comes next does not write over it.
  const SHORT row = static_cast<SHORT>(std::clamp(con().screen.rows(), 0, std::max(0, g_start_buffer.Y - 1)));
  ::SetConsoleCursorPosition(g_out, COORD{0, row});
  ::SetConsoleMode(g_in, g_start_input_mode);
  if (g_title_kept) ::SetConsoleTitleW(g_start_title);
}

// The text is UTF-8; the console shows it so while it is written.
void write_error(std::string_view text) {
  const UINT cp = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  write_all(2, text);
  if (cp != 0) ::SetConsoleOutputCP(cp);
}

bool under_msys() {
  const char* ostype = std::getenv("OSTYPE");
  return ostype && std::strcmp(ostype, "msys") == 0;
}

HANDLE open_console(const wchar_t* name) {
  return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       0, nullptr);
}

}  // namespace

struct TerminalSession::Impl {
  std::unique_ptr<win::ConsoleDevice> device;
};

TerminalSession::TerminalSession(TerminalFeatures features) : impl_(std::make_unique<Impl>()) {
  // An msys terminal is a pipe, not a console: the program takes a console
  // window of its own there.
  if (under_msys()) ::FreeConsole();
  // A console of our own only when the process has none: wine attaches a
  // process started from a terminal to a console that AllocConsole does not
  // see, and a second one would read the same terminal.
  g_out = open_console(L"CONOUT$");
  if (g_out == INVALID_HANDLE_VALUE) {
    if (!::AllocConsole()) internal_error(10001, "Can't allocate console");
    g_out = open_console(L"CONOUT$");
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (g_out == INVALID_HANDLE_VALUE || !::GetConsoleScreenBufferInfo(g_out, &info))
    internal_error(10001, "Can't allocate console (output)");
  g_in = open_console(L"CONIN$");
  if (g_in == INVALID_HANDLE_VALUE || !::GetConsoleMode(g_in, &g_start_input_mode))
    internal_error(10001, "Can't allocate console (input)");

  g_start_buffer = info.dwSize;
  g_start_window = COORD{static_cast<SHORT>(info.srWindow.Right - info.srWindow.Left + 1),
                         static_cast<SHORT>(info.srWindow.Bottom - info.srWindow.Top + 1)};
  ::GetConsoleCursorInfo(g_out, &g_start_cursor);
  // A title longer than the buffer is cut; none at all is kept as empty.
  g_start_title[0] = L'\0';
  g_title_kept = features.title_stack;
  if (g_title_kept && ::GetConsoleTitleW(g_start_title, static_cast<DWORD>(std::size(g_start_title))) == 0)
    g_start_title[0] = L'\0';
  g_owned.store(1);

  // The window to the buffer's top-left corner, where the screen's row 0 is.
  set_window(g_out, g_start_window.X, g_start_window.Y);

  // Keys, mouse and size changes only: no line editing, no echo, Ctrl+C a
  // key; without quick edit the mouse reaches the program.
  ::SetConsoleMode(g_in, ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);

  impl_->device = std::make_unique<win::ConsoleDevice>(g_out, g_in);
  // A fresh console state first: the emergency restore is a part of it.
  reset(info.dwSize.Y, info.dwSize.X, impl_->device.get());
  Screen& screen = con().screen;
  win::read_screen(g_out, screen);
  screen.cursor_row = info.dwCursorPosition.Y;
  screen.cursor_col = info.dwCursorPosition.X;
  impl_->device->take_start(screen);
  session::begin({restore_console, write_error});
  win::install_control_handler();
  g_running = true;
}

TerminalSession::~TerminalSession() {
  g_running = false;
  update();
  impl_->device->stop_input();
  restore_console();
  Console& c = con();
  if (c.device == impl_->device.get()) c.device = nullptr;
  session::end();
  ::CloseHandle(g_out);
  ::CloseHandle(g_in);
  g_out = g_in = INVALID_HANDLE_VALUE;
  win::remove_control_handler();
}

// The text of an OSC 0 or 2 sequence, as UTF-8, to the console's title.
void set_title(std::string_view sequence) {
  if (!g_running) return;
  std::string_view text = sequence;
  for (std::string_view intro : {"\x1b]2;", "\x1b]0;"})
    if (text.starts_with(intro)) text.remove_prefix(intro.size());
  if (text.ends_with("\a")) text.remove_suffix(1);
  else if (text.ends_with("\x1b\\")) text.remove_suffix(2);
  std::wstring wide(text.size() + 1, L'\0');
  const int n = text.empty() ? 0
                             : ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                                     wide.data(), static_cast<int>(wide.size()));
  wide.resize(static_cast<std::size_t>(std::max(n, 0)));
  ::SetConsoleTitleW(wide.c_str());
}

// The classic console takes no sequences.
void send_terminal_sequence(std::string_view) {}

int ending_signal() { return 0; }  // the console's events are no signals

}  // namespace console
