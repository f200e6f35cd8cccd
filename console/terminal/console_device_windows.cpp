// The Windows console's Device: output as cell rectangles, input as records.
#include "console/terminal/console_device_windows.h"

#include <io.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "console/base/state.h"
#include "console/terminal/console_control_windows.h"
#include "console/terminal/console_size_windows.h"
#include "console/terminal/session_core.h"

namespace console::win {

namespace {

// The cell height the console is asked for, per cursor shape.
DWORD cursor_height(int shape) {
  switch (shape) {
    case SC_INSERT: return 50;
    case SC_SPECIAL1: return 99;
    case SC_SPECIAL2: return 66;
    default: return 13;
  }
}

}  // namespace

// Only terminal controls come here (the bell, mouse reporting); a console
// reports the mouse whenever its input mode says so, which it always does.
void ConsoleDevice::write(std::string_view bytes) {
  if (bytes.find('\a') != std::string_view::npos) ::MessageBeep(0xFFFFFFFF);
}

TermSize ConsoleDevice::size() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out_, &info)) return {25, 80};
  if (con().layout == Layout::Fit) return fit_buffer(info);
  return {info.dwSize.Y, info.dwSize.X};
}

// Fit: the window's size as the user left it. The buffer is made that size
// too (the window keeps its own), so that row 0 of the model is the
// window's top row and nothing scrolls out of sight; the start buffer goes
// back at the end.
TermSize ConsoleDevice::fit_buffer(const CONSOLE_SCREEN_BUFFER_INFO& info) {
  const int cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  if (cols <= 0 || rows <= 0) return {info.dwSize.Y, info.dwSize.X};
  if (info.dwSize.X != cols || info.dwSize.Y != rows || info.srWindow.Left != 0 || info.srWindow.Top != 0)
    set_console_size(out_, cols, rows, cols, rows);
  fitted_ = {rows, cols};
  return fitted_;
}

bool ConsoleDevice::request_size(int rows, int cols) {
  requested_ = {rows, cols};
  return apply_request();
}

bool ConsoleDevice::take_break() { return session::g_break.exchange(0) != 0; }

// The console reports a new buffer size (the user resized a window that
// wraps its text; wine's console reports none). A console left smaller
// than asked for tries again when the display allows more than at the
// last try (a smaller font, a larger screen) or the user changed its
// size; its own change is no reason for another try.
bool ConsoleDevice::take_resized() {
  bool changed = reader_.take_resized();
  if (con().layout == Layout::Fit) {
    // The window's own size is looked at too: a console that reports no
    // size events (wine's) is followed all the same.
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (::GetConsoleScreenBufferInfo(out_, &info)) {
      const int cols = info.srWindow.Right - info.srWindow.Left + 1;
      const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
      changed = changed || rows != fitted_.rows || cols != fitted_.cols;
    }
    return changed;
  }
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

bool ConsoleDevice::show(const Screen& want, bool repaint) {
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

bool ConsoleDevice::read_key(KeyEvent& event) {
  if (take_ctrl_c()) {
    event = KeyEvent{3};
    return true;
  }
  if (events_.repeat(event)) return true;
  for (;;) {
    if (next_ >= count_) {
      // A batch of up to 32 records, as the console gave them.
      count_ = reader_.take(records_, static_cast<DWORD>(std::size(records_)));
      next_ = 0;
      if (count_ == 0) return false;
    }
    if (events_.next(records_, count_, next_, event)) return true;
  }
}

// The watched events and the wake event, last: a key, a mouse record,
// Ctrl+C or Ctrl+Break ends the wait at once.
WaitEnd ConsoleDevice::wait(int timeout_ms, bool input, std::span<Watch> watches, Clock* clock) {
  HANDLE wake = input ? wake_event() : nullptr;
  if (!wake) return Device::wait(timeout_ms, input, watches, clock);
  ::ResetEvent(wake);
  if (events_.repeating() || next_ < count_ || session::g_break.load() != 0 || ctrl_c_waiting() ||
      reader_.has_records())
    return WaitEnd::Input;
  std::vector<Watch> all(watches.begin(), watches.end());
  all.push_back({static_cast<Waitable>(reinterpret_cast<std::intptr_t>(wake)), kWaitReadable, 0});
  const WaitEnd end = wait_watches(all, timeout_ms);
  if (end == WaitEnd::TimedOut) return end;
  if (all.back().ready != 0) return WaitEnd::Input;
  for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = all[i].ready;
  return WaitEnd::Ready;
}

bool ConsoleDevice::beep(int frequency, int ms) {
  // Beep returns when the sound has ended; where it does not wait (a
  // console without a speaker), the tone still takes its time.
  const ULONGLONG start = ::GetTickCount64();
  ::Beep(static_cast<DWORD>(frequency), static_cast<DWORD>(ms));
  const ULONGLONG spent = ::GetTickCount64() - start;
  if (spent < static_cast<ULONGLONG>(ms)) ::Sleep(static_cast<DWORD>(static_cast<ULONGLONG>(ms) - spent));
  return true;
}

bool ConsoleDevice::shows_error_output() { return ::_isatty(2) != 0; }

// The size asked for, lowered to the largest window the font and display
// allow.
bool ConsoleDevice::apply_request() {
  const COORD largest = ::GetLargestConsoleWindowSize(out_);
  tried_largest_ = largest;
  int rows = requested_.rows, cols = requested_.cols;
  if (largest.X > 0) cols = std::min(cols, static_cast<int>(largest.X));
  if (largest.Y > 0) rows = std::min(rows, static_cast<int>(largest.Y));
  const bool taken = set_console_size(out_, cols, rows, cols, rows);
  applied_ = size();
  return taken;
}

// One rectangle that covers every changed cell (all of them on a repaint),
// sent in bands when large.
void ConsoleDevice::write_cells(const Screen& want, bool all) {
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

void ConsoleDevice::show_cursor(const Screen& want, bool all) {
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

}  // namespace console::win
