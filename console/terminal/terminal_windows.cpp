// The Windows console: the TerminalSession and the Device of a console
// window, through the classic Console API. Cells go to the console's buffer
// whole (the model's colour byte is the cell attribute), keys come as input
// records, Ctrl+Break and the closing window through the control handler.
// The buffer and window size found at start are given back at the end.
#include <windows.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "console/base/state.h"
#include "console/errors/internal_error.h"
#include "console/keyboard/key_events.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/terminal/terminal.h"

namespace console {

namespace {

std::atomic<int> g_break{0};
std::atomic<int> g_ctrl_c{0};
std::atomic<int> g_gone{0};     // the window is closing, or the session ends
std::atomic<int> g_resized{0};  // the buffer's size changed under us
std::atomic<int> g_owned{0};    // the console's size and modes must go back
std::atomic<int> g_after_exit_written{0};
HANDLE g_ended = nullptr;  // set when the orderly end is done
// Set by the input thread when records came and by the control handler, so
// that a wait for input ends at once; the waiter resets it before it looks.
HANDLE g_wake = nullptr;

void wake_waiter() {
  if (g_wake) ::SetEvent(g_wake);
}

// What the end gives back, taken at start.
HANDLE g_out = INVALID_HANDLE_VALUE, g_in = INVALID_HANDLE_VALUE;
COORD g_start_buffer{};
COORD g_start_window{};
DWORD g_start_input_mode = 0;
CONSOLE_CURSOR_INFO g_start_cursor{};
std::terminate_handler g_previous_terminate = nullptr;

// WriteConsoleOutputW and ReadConsoleOutputW refuse large rectangles on
// older systems (64 KB of cells): big buffers go in bands of rows.
constexpr int kMaxCellsPerCall = 8000;

// Runs on a thread of the system's.
BOOL WINAPI on_control(DWORD type) {
  switch (type) {
    case CTRL_BREAK_EVENT:
      g_break.store(1);
      wake_waiter();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: give the main
      // thread its few seconds to end in order (connection closed, size
      // given back). Nobody will read what is left to say on the screen.
      g_gone.store(1);
      g_break.store(1);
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

SMALL_RECT rect(int top, int left, int bottom, int right) {
  return SMALL_RECT{static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(right),
                    static_cast<SHORT>(bottom)};
}

bool set_window(HANDLE out, int cols, int rows) {
  const SMALL_RECT r = rect(0, 0, rows - 1, cols - 1);
  return ::SetConsoleWindowInfo(out, TRUE, &r) != 0;
}

// Makes the buffer cols x rows and the window win_cols x win_rows at its
// top-left corner, keeping the window inside the buffer at every step:
// growing, the buffer goes first; otherwise the window first shrinks to fit
// the new buffer. False when the first of the calls is refused.
bool set_console_size(HANDLE out, int cols, int rows, int win_cols, int win_rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return false;
  const COORD buffer{static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
  if (cols >= info.dwSize.X && rows >= info.dwSize.Y) {
    if (!::SetConsoleScreenBufferSize(out, buffer)) return false;
    set_window(out, win_cols, win_rows);
    return true;
  }
  const int cur_win_cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int cur_win_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (!set_window(out, std::min(cur_win_cols, cols), std::min(cur_win_rows, rows))) return false;
  if (::SetConsoleScreenBufferSize(out, buffer)) set_window(out, win_cols, win_rows);
  return true;
}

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
}

void write_after_exit() {
  if (g_after_exit_written.exchange(1) != 0) return;
  const std::string& text = con().after_exit;
  if (text.empty()) return;
  // The text is UTF-8; the console shows it so while it is written.
  const UINT cp = ::GetConsoleOutputCP();
  ::SetConsoleOutputCP(CP_UTF8);
  std::string_view rest = text;
  while (!rest.empty()) {
    const int n = ::write(2, rest.data(), static_cast<unsigned>(std::min<std::size_t>(rest.size(), 65536)));
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (cp != 0) ::SetConsoleOutputCP(cp);
}

void emergency_restore() {
  restore_console();
  write_after_exit();
}

[[noreturn]] void on_terminate() {
  emergency_restore();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

// The cell height the console is asked for, per cursor shape.
DWORD cursor_height(int shape) {
  switch (shape) {
    case SC_INSERT: return 50;
    case SC_SPECIAL1: return 99;
    case SC_SPECIAL2: return 66;
    default: return 13;
  }
}

// Takes the console's input records as they come, on a thread of its own:
// wine's console reads its terminal only while someone waits on the input
// handle, so a poll that merely counts events would never see a key. The
// wait is short so that stop() returns at once.
class InputReader {
 public:
  explicit InputReader(HANDLE in) : in_(in), thread_([this] { run(); }) {}
  ~InputReader() { stop(); }
  InputReader(const InputReader&) = delete;
  InputReader& operator=(const InputReader&) = delete;

  void stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }

  // Up to max records that have come, oldest first.
  DWORD take(INPUT_RECORD* out, DWORD max) {
    std::lock_guard<std::mutex> lock(mutex_);
    DWORD n = 0;
    for (; n < max && !records_.empty(); ++n) {
      out[n] = records_.front();
      records_.pop_front();
    }
    return n;
  }

  bool has_records() {
    std::lock_guard<std::mutex> lock(mutex_);
    return !records_.empty();
  }

 private:
  void run() {
    INPUT_RECORD batch[32];
    while (!stop_.load()) {
      if (::WaitForSingleObject(in_, 50) != WAIT_OBJECT_0) continue;
      DWORD waiting = 0, got = 0;
      if (!::GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0 ||
          !::ReadConsoleInputW(in_, batch, static_cast<DWORD>(std::size(batch)), &got)) {
        ::Sleep(10);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        records_.insert(records_.end(), batch, batch + got);
      }
      // Told at once, not when the keys before it are read.
      for (DWORD i = 0; i < got; ++i)
        if (batch[i].EventType == WINDOW_BUFFER_SIZE_EVENT) g_resized.store(1);
      wake_waiter();
    }
  }

  HANDLE in_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<INPUT_RECORD> records_;
  std::thread thread_;
};

class ConsoleDevice final : public Device {
 public:
  ConsoleDevice(HANDLE out, HANDLE in) : out_(out), reader_(in) {}

  // Input stops before the console's input mode goes back.
  void stop_input() { reader_.stop(); }

  // What the console holds at start is the model's start (read_screen()),
  // so the first update need not paint it again.
  void take_start(const Screen& screen) {
    shown_ = screen;
    fresh_ = true;
  }

  // Keys come whole through read_key().
  std::size_t read(char*, std::size_t, int) override { return 0; }

  // Only terminal controls come here (the bell, mouse reporting); a console
  // reports the mouse whenever its input mode says so, which it always does.
  void write(std::string_view bytes) override {
    if (bytes.find('\a') != std::string_view::npos) ::MessageBeep(0xFFFFFFFF);
  }

  TermSize size() override {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!::GetConsoleScreenBufferInfo(out_, &info)) return {25, 80};
    return {info.dwSize.Y, info.dwSize.X};
  }

  bool request_size(int rows, int cols) override {
    requested_ = {rows, cols};
    return apply_request();
  }

  bool take_break() override { return g_break.exchange(0) != 0; }

  // The console reports a new buffer size (the user resized a window that
  // wraps its text; wine's console reports none). A console left smaller
  // than asked for tries again when the display allows more than at the
  // last try (a smaller font, a larger screen) or the user changed its
  // size; its own change is no reason for another try.
  bool take_resized() override {
    bool changed = g_resized.exchange(0) != 0;
    const TermSize now = size();
    if (requested_.rows > 0 && (now.rows < requested_.rows || now.cols < requested_.cols)) {
      const COORD largest = ::GetLargestConsoleWindowSize(out_);
      if (largest.X != tried_largest_.X || largest.Y != tried_largest_.Y || now.rows != applied_.rows ||
          now.cols != applied_.cols) {
        apply_request();
        changed = true;
      }
    }
    return changed;
  }

  bool show(const Screen& want, bool repaint) override {
    const bool resized = want.rows() != shown_.rows() || want.cols() != shown_.cols();
    if (resized) {
      shown_ = Screen(want.rows(), want.cols());
      repaint = true;
    }
    if (fresh_) repaint = resized;
    fresh_ = false;
    write_cells(want, repaint);
    show_cursor(want, repaint);
    return true;
  }

  bool read_key(KeyEvent& event) override {
    if (g_ctrl_c.exchange(0) != 0) {
      event = KeyEvent{3};
      return true;
    }
    if (repeats_ > 0) {
      --repeats_;
      event = KeyEvent{repeat_code_};
      return true;
    }
    for (;;) {
      if (next_ >= count_) {
        // A batch of up to 32 records, as the console gave them.
        count_ = reader_.take(records_, static_cast<DWORD>(std::size(records_)));
        next_ = 0;
        if (count_ == 0) return false;
      }
      const INPUT_RECORD& record = records_[next_++];
      if (record.EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
        if (!k.bKeyDown) continue;
        const auto code =
            console_key_code({k.wVirtualKeyCode, static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState});
        if (!code) continue;
        // A held key comes once per poll, as often as it repeated.
        repeats_ = std::max<int>(k.wRepeatCount, 1) - 1;
        repeat_code_ = *code;
        event = KeyEvent{*code};
        return true;
      }
      if (record.EventType == MOUSE_EVENT) {
        const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
        const auto code = console_mouse_code({m.dwButtonState, m.dwEventFlags}, buttons_);
        if (!(m.dwEventFlags & (CM_WHEELED | CM_DOUBLE_CLICK))) buttons_ = m.dwButtonState;
        if (!code) continue;
        event = KeyEvent{*code, m.dwMousePosition.Y, m.dwMousePosition.X};
        return true;
      }
    }
  }

  // Sleeps on the wake event: a key, a mouse record, Ctrl+C or Ctrl+Break
  // ends the wait at once.
  bool wait_input(int timeout_ms, Clock& clock) override {
    if (!g_wake) return Device::wait_input(timeout_ms, clock);
    ::ResetEvent(g_wake);
    if (repeats_ > 0 || next_ < count_ || g_break.load() != 0 || g_ctrl_c.load() != 0 || reader_.has_records())
      return true;
    const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    return ::WaitForSingleObject(g_wake, wait) == WAIT_OBJECT_0;
  }

  bool beep(int frequency, int ms) override {
    // Beep returns when the sound has ended; where it does not wait (a
    // console without a speaker), the tone still takes its time.
    const ULONGLONG start = ::GetTickCount64();
    ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(ms));
    const ULONGLONG spent = ::GetTickCount64() - start;
    if (spent < static_cast<ULONGLONG>(ms)) ::Sleep(static_cast<DWORD>(static_cast<ULONGLONG>(ms) - spent));
    return true;
  }

 private:
  // The size asked for, lowered to the largest window the font and display
  // allow.
  bool apply_request() {
    const COORD largest = ::GetLargestConsoleWindowSize(out_);
    tried_largest_ = largest;
    int rows = requested_.rows, cols = requested_.cols;
    if (largest.X > 0) cols = std::min(cols, static_cast<int>(largest.X));
    if (largest.Y > 0) rows = std::min(rows, static_cast<int>(largest.Y));
    const bool taken = set_console_size(out_, cols, rows, cols, rows);
    applied_ = size();
    return taken;
  }

  // One rectangle that covers every changed cell (all of them on a
  // repaint), sent in bands when large.
  void write_cells(const Screen& want, bool all) {
    int top = want.rows(), bottom = -1, left = want.cols(), right = -1;
    for (int r = 0; r < want.rows(); ++r)
      for (int c = 0; c < want.cols(); ++c)
        if (all || !(want.at(r, c) == shown_.at(r, c))) {
          top = std::min(top, r);
          bottom = std::max(bottom, r);
          left = std::min(left, c);
          right = std::max(right, c);
        }
    if (bottom < 0) return;
    const int width = right - left + 1;
    const int band = std::max(1, kMaxCellsPerCall / width);
    std::vector<CHAR_INFO> cells;
    for (int from = top; from <= bottom; from += band) {
      const int to = std::min(bottom, from + band - 1);
      cells.clear();
      for (int r = from; r <= to; ++r)
        for (int c = left; c <= right; ++c) {
          const Cell& cell = want.at(r, c);
          CHAR_INFO ci{};
          ci.Char.UnicodeChar = cell.ch == 0 ? L' ' : static_cast<WCHAR>(cell.ch);
          ci.Attributes = cell.colour;
          cells.push_back(ci);
          shown_.at(r, c) = cell;
        }
      SMALL_RECT region = rect(from, left, to, right);
      ::WriteConsoleOutputW(out_, cells.data(), COORD{static_cast<SHORT>(width), static_cast<SHORT>(to - from + 1)},
                            COORD{0, 0}, &region);
    }
  }

  void show_cursor(const Screen& want, bool all) {
    const bool visible = want.cursor_visible();
    const int shape = visible ? want.cursor_shape : SC_NONE;
    if (all || shape != shape_) {
      CONSOLE_CURSOR_INFO info{cursor_height(shape), visible ? TRUE : FALSE};
      ::SetConsoleCursorInfo(out_, &info);
      shape_ = shape;
    }
    if (visible && (all || want.cursor_row != row_ || want.cursor_col != col_)) {
      ::SetConsoleCursorPosition(out_, COORD{static_cast<SHORT>(want.cursor_col), static_cast<SHORT>(want.cursor_row)});
      row_ = want.cursor_row;
      col_ = want.cursor_col;
    }
  }

  HANDLE out_;
  TermSize requested_{}, applied_{};
  COORD tried_largest_{};
  InputReader reader_;
  Screen shown_;
  bool fresh_ = false;
  int shape_ = -1, row_ = -1, col_ = -1;
  INPUT_RECORD records_[32]{};
  DWORD next_ = 0, count_ = 0;
  int repeats_ = 0, repeat_code_ = 0;
  DWORD buttons_ = 0;
};

// The console's content and cursor into the model, as the program starts
// from them.
void read_screen(HANDLE out, Screen& screen) {
  const int cols = screen.cols();
  if (cols <= 0) return;
  const int band = std::max(1, kMaxCellsPerCall / cols);
  std::vector<CHAR_INFO> cells;
  for (int from = 0; from < screen.rows(); from += band) {
    const int to = std::min(screen.rows() - 1, from + band - 1);
    cells.assign(static_cast<std::size_t>(to - from + 1) * static_cast<std::size_t>(cols), CHAR_INFO{});
    SMALL_RECT region = rect(from, 0, to, cols - 1);
    if (!::ReadConsoleOutputW(out, cells.data(), COORD{static_cast<SHORT>(cols), static_cast<SHORT>(to - from + 1)},
                              COORD{0, 0}, &region))
      return;
    std::size_t i = 0;
    for (int r = from; r <= to; ++r)
      for (int c = 0; c < cols; ++c, ++i)
        screen.at(r, c) = Cell{static_cast<char16_t>(cells[i].Char.UnicodeChar),
                               static_cast<std::uint8_t>(cells[i].Attributes & 0xFF)};
  }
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
  std::unique_ptr<ConsoleDevice> device;
};

TerminalSession::TerminalSession() : impl_(std::make_unique<Impl>()) {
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
  g_break.store(0);
  g_ctrl_c.store(0);
  g_gone.store(0);
  g_resized.store(0);
  g_after_exit_written.store(0);
  g_ended = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!g_wake) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_owned.store(1);
  set_emergency_restore(emergency_restore);
  g_previous_terminate = std::set_terminate(on_terminate);

  // The window to the buffer's top-left corner, where the screen's row 0 is.
  set_window(g_out, g_start_window.X, g_start_window.Y);

  // Keys, mouse and size changes only: no line editing, no echo, Ctrl+C a
  // key; without quick edit the mouse reaches the program.
  ::SetConsoleMode(g_in, ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
  ::SetConsoleCtrlHandler(on_control, TRUE);

  impl_->device = std::make_unique<ConsoleDevice>(g_out, g_in);
  reset(info.dwSize.Y, info.dwSize.X, impl_->device.get());
  Screen& screen = con().screen;
  read_screen(g_out, screen);
  screen.cursor_row = info.dwCursorPosition.Y;
  screen.cursor_col = info.dwCursorPosition.X;
  impl_->device->take_start(screen);
}

TerminalSession::~TerminalSession() {
  update();
  impl_->device->stop_input();
  restore_console();
  std::set_terminate(g_previous_terminate);
  set_emergency_restore(nullptr);
  Console& c = con();
  if (c.device == impl_->device.get()) c.device = nullptr;
  write_after_exit();
  ::CloseHandle(g_out);
  ::CloseHandle(g_in);
  g_out = g_in = INVALID_HANDLE_VALUE;
  ::SetConsoleCtrlHandler(on_control, FALSE);
  if (g_ended) ::SetEvent(g_ended);
}

bool terminal_gone() { return g_gone.load() != 0; }

int ending_signal() { return 0; }  // the console's events are no signals

}  // namespace console
