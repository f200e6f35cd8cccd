// Teletype output on the screen model.
#include "console/screen/teletype.h"

#include <algorithm>

#include "console/base/cp437.h"
#include "console/base/state.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"

namespace console {

namespace {

// Scrolls the whole screen up by n rows, new rows blank in the given colour.
void scroll_up(Screen& s, int n, std::uint8_t colour) {
  // Rows are copied in place from the top down, so row r takes row r + n before that row is itself
  // overwritten; going upwards would smear the bottom rows.
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) s.at(r, c) = r + n < s.rows() ? s.at(r + n, c) : Cell{u' ', colour};
}

}  // namespace

void console_output(std::string_view text) {
  Screen& s = con().screen;
  if (s.rows() <= 0 || s.cols() <= 0) return;
  const std::uint8_t colour = selected_colour();
  const int last_row = s.rows() - 1, last_col = s.cols() - 1;
  // The stored cursor may lie outside the screen, for instance after a smaller size, and at()
  // needs a valid cell.
  int row = std::clamp(s.cursor_row, 0, last_row);
  int col = std::clamp(s.cursor_col, 0, last_col);
  auto next_row = [&] {
    col = 0;
    if (++row > last_row) {
      scroll_up(s, row - last_row, colour);
      row = last_row;
    }
  };
  for (char ch : text) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      next_row();
    } else {
      s.at(row, col) = Cell{cp437_to_unicode(static_cast<unsigned char>(ch)), colour};
      // The wrap comes as soon as the last column is filled, not with the next character. On 80
      // columns, 80 characters and then LF move down two rows and leave an empty one between.
      if (++col > last_col) next_row();
    }
  }
  s.cursor_row = row;
  s.cursor_col = col;
  update();
}

}  // namespace console
