// The screen model: a grid of cells and one cursor. It never writes to a
// device; the renderer compares it with what the terminal shows.
#pragma once

#include <cstdint>
#include <vector>

namespace console {

struct Cell {
  char16_t ch = u' ';
  std::uint8_t colour = 7;
  bool operator==(const Cell&) const = default;
};

// How the model is sized (screen_ops.h: set_layout). Fixed: SETMODE's size,
// asked of the terminal. Fit: the window's size, followed on every resize.
enum class Layout { Fixed, Fit };

// Cursor shapes: 0 hidden, 1 normal, 2 insert, 3 full block, 4 upper two thirds.
enum : int { SC_NONE = 0, SC_NORMAL = 1, SC_INSERT = 2, SC_SPECIAL1 = 3, SC_SPECIAL2 = 4 };

class Screen {
 public:
  Screen() = default;
  Screen(int rows, int cols) { resize(rows, cols); }

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  bool inside(int row, int col) const { return row >= 0 && row < rows_ && col >= 0 && col < cols_; }

  Cell& at(int row, int col) { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }
  const Cell& at(int row, int col) const { return cells_[static_cast<std::size_t>(row) * cols_ + col]; }

  // Cells that fit keep their content; new cells are spaces in colour 7.
  void resize(int rows, int cols) {
    std::vector<Cell> next(static_cast<std::size_t>(rows) * cols);
    for (int r = 0; r < rows && r < rows_; ++r)
      for (int c = 0; c < cols && c < cols_; ++c) next[static_cast<std::size_t>(r) * cols + c] = at(r, c);
    cells_ = std::move(next);
    rows_ = rows;
    cols_ = cols;
  }

  void fill(Cell cell) { cells_.assign(cells_.size(), cell); }

  // Cursor position may lie off the screen; then it is not shown.
  int cursor_row = 0;
  int cursor_col = 0;
  int cursor_shape = SC_NORMAL;

  bool cursor_visible() const { return cursor_shape != SC_NONE && inside(cursor_row, cursor_col); }

  bool operator==(const Screen&) const = default;

 private:
  int rows_ = 0;
  int cols_ = 0;
  std::vector<Cell> cells_;
};

}  // namespace console
