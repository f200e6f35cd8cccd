// Sizes and cells of the Windows console's screen buffer.
#include "console/terminal/console_size_windows.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace console::win {

// The arguments go row first, while SMALL_RECT holds left, top, right, bottom. All four edges are
// inclusive.
SMALL_RECT rect(int top, int left, int bottom, int right) {
  return SMALL_RECT{static_cast<SHORT>(left), static_cast<SHORT>(top), static_cast<SHORT>(right),
                    static_cast<SHORT>(bottom)};
}

bool set_window(HANDLE out, int cols, int rows) {
  // Inclusive corners: 80 x 25 becomes right 79, bottom 24.
  const SMALL_RECT r = rect(0, 0, rows - 1, cols - 1);
  return ::SetConsoleWindowInfo(out, TRUE, &r) != 0;
}

// Growing, the buffer goes first; otherwise the window first shrinks to fit
// the new buffer.
bool set_console_size(HANDLE out, int cols, int rows, int win_cols, int win_rows) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(out, &info)) return false;
  const COORD buffer{static_cast<SHORT>(cols), static_cast<SHORT>(rows)};
  // Only when neither side shrinks may the buffer go first. A mixed change, such as 80 x 300 to
  // 100 x 25, takes the path below, because the window must already fit the lower height.
  if (cols >= info.dwSize.X && rows >= info.dwSize.Y) {
    if (!::SetConsoleScreenBufferSize(out, buffer)) return false;
    // The window's own result is not reported: the buffer already has its size.
    set_window(out, win_cols, win_rows);
    return true;
  }
  const int cur_win_cols = info.srWindow.Right - info.srWindow.Left + 1;
  const int cur_win_rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  // The smaller of old and new on each side fits both the present buffer and the coming one.
  if (!set_window(out, std::min(cur_win_cols, cols), std::min(cur_win_rows, rows))) return false;
  // A refused buffer size still returns true, so a caller that needs the real size has to query
  // it, as apply_request() does.
  if (::SetConsoleScreenBufferSize(out, buffer)) set_window(out, win_cols, win_rows);
  return true;
}

void read_screen(HANDLE out, Screen& screen) {
  const int cols = screen.cols();
  if (cols <= 0) return;
  // At 80 columns a band is 100 rows. The minimum of 1 keeps the loop advancing when a single row
  // exceeds the limit.
  const int band = std::max(1, kMaxCellsPerCall / cols);
  std::vector<CHAR_INFO> cells;
  for (int from = 0; from < screen.rows(); from += band) {
    const int to = std::min(screen.rows() - 1, from + band - 1);
    cells.assign(static_cast<std::size_t>(to - from + 1) * static_cast<std::size_t>(cols), CHAR_INFO{});
    SMALL_RECT region = rect(from, 0, to, cols - 1);
    // A refused read ends the copy: bands already read stay in the model, later rows keep what
    // they had.
    if (!::ReadConsoleOutputW(out, cells.data(), COORD{static_cast<SHORT>(cols), static_cast<SHORT>(to - from + 1)},
                              COORD{0, 0}, &region))
      return;
    std::size_t i = 0;
    // The cells lie row after row, so i simply counts on. Only the attribute's low byte is colour.
    for (int r = from; r <= to; ++r)
      for (int c = 0; c < cols; ++c, ++i)
        screen.at(r, c) = Cell{static_cast<char16_t>(cells[i].Char.UnicodeChar),
                               static_cast<std::uint8_t>(cells[i].Attributes & 0xFF)};
  }
}

}  // namespace console::win
