// The Windows console's buffer and window sizes, and its cells read into
// the screen model at start.
#pragma once

#include <windows.h>

#include "console/base/screen_model.h"

namespace console::win {

// WriteConsoleOutputW and ReadConsoleOutputW refuse large rectangles on
// older systems (64 KB of cells): big buffers go in bands of rows.
inline constexpr int kMaxCellsPerCall = 8000;

SMALL_RECT rect(int top, int left, int bottom, int right);
// The window cols x rows at the buffer's top-left corner.
bool set_window(HANDLE out, int cols, int rows);
// Makes the buffer cols x rows and the window win_cols x win_rows at its
// top-left corner, keeping the window inside the buffer at every step.
// False when the first of the calls is refused.
bool set_console_size(HANDLE out, int cols, int rows, int win_cols, int win_rows);
// The console's content into the model, as the program starts from it.
void read_screen(HANDLE out, Screen& screen);

}  // namespace console::win
