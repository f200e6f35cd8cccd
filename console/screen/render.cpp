// The renderer's diff: cell by cell against what the terminal shows, with
// cheap cursor moves, colour changes only when needed, erasing for runs of
// spaces, a scroll for a block of rows moved up, and the cursor last.
// See render.h for the bytes.
#include "console/screen/render.h"

#include <algorithm>

#include "console/base/cp437.h"
#include "console/base/state.h"
#include "console/base/terminal_charset.h"

namespace console {

namespace {

// DOS colour number (blue 1, green 2, red 4) to ANSI (red 1, green 2, blue 4).
constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr int kDecscusr[5] = {0, 3, 1, 2, 5};  // by cursor shape; 0 unused (hidden)
// Gaps of unchanged cells longer than this are always crossed by a move.
constexpr int kMaxBridge = 8;
// A scroll and its set-up cost about this many bytes; below it, redraw.
constexpr int kScrollWorth = 32;
// Blocks moved up by more rows than this are redrawn.
constexpr int kMaxScroll = 4;

char32_t sendable(char16_t ch) {
  char32_t cp = ch;
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) cp = U' ';  // never send controls
  if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;          // a lone surrogate
  return cp;
}

// In the terminal's character set: UTF-8 unless the locale names another.
void append_cell(std::string& out, char16_t ch) {
  const auto& set = con().charset;
  if (set) set->append(out, sendable(ch));
  else append_utf8(out, sendable(ch));
}

std::size_t cell_size(char16_t ch) {
  const auto& set = con().charset;
  if (set) return set->size(sendable(ch));
  return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
}

// The SGR that turns pen (fg, bg) into colour; empty when nothing changes.
std::string sgr(int fg, int bg, std::uint8_t colour) {
  const int want_fg = colour & 15, want_bg = colour >> 4;
  std::string params;
  if (fg != want_fg) {
    if (want_fg & 8) {
      params = "9" + std::to_string(kAnsi[want_fg & 7]);
    } else {
      if (fg < 0 || (fg & 8)) params = "22;";
      params += "3" + std::to_string(kAnsi[want_fg]);
    }
  }
  if (bg != want_bg) {
    if (!params.empty()) params += ';';
    params += (want_bg & 8 ? "10" : "4") + std::to_string(kAnsi[want_bg & 7]);
  }
  return params.empty() ? params : "\x1b[" + params + "m";
}

std::string csi(int n, char final) { return "\x1b[" + (n == 1 ? std::string() : std::to_string(n)) + final; }

class Renderer {
 public:
  Renderer(const Screen& want, Console::Output& o)
      : want_(want),
        o_(o),
        term_rows_(o.term.rows > 0 ? o.term.rows : want.rows()),
        term_cols_(o.term.cols > 0 ? o.term.cols : want.cols()),
        rows_(std::min(want.rows(), term_rows_)),
        cols_(std::min(want.cols(), term_cols_)) {}

  std::string run() {
    const bool visible = want_.cursor_visible() && want_.cursor_row < term_rows_ && want_.cursor_col < term_cols_;
    if (!visible && o_.visible != 0) {
      out_ += "\x1b[?25l";  // before drawing, so no cursor runs across the cells
      o_.visible = 0;
    }
    if (!o_.valid || o_.shown.rows() != want_.rows() || o_.shown.cols() != want_.cols()) {
      repaint_start();
    } else {
      scroll_moved_blocks();
    }
    for (int r = 0; r < rows_; ++r)
      for (int c = 0; c < cols_; ++c)
        if (!(want_.at(r, c) == o_.shown.at(r, c))) draw(r, c);
    if (visible) {
      out_ += move(want_.cursor_row, want_.cursor_col);
      o_.cur_row = want_.cursor_row;
      o_.cur_col = want_.cursor_col;
      if (o_.visible != 1) {
        out_ += "\x1b[?25h";
        o_.visible = 1;
      }
      const int shape = want_.cursor_shape <= SC_SPECIAL2 ? want_.cursor_shape : SC_NORMAL;
      if (o_.shape != shape) {
        out_ += "\x1b[" + std::to_string(kDecscusr[shape]) + " q";
        o_.shape = shape;
      }
    }
    return std::move(out_);
  }

 private:
  // Reset pen and scroll region, clear in white on black (the cursor goes home).
  void repaint_start() {
    out_ += "\x1b[0;37;40m\x1b[r\x1b[2J";
    o_.shown = Screen(want_.rows(), want_.cols());
    o_.valid = true;
    o_.fg = 7;
    o_.bg = 0;
    o_.cur_row = 0;
    o_.cur_col = 0;
    o_.visible = o_.visible == 0 ? 0 : -1;  // the hide above still holds
    o_.shape = -1;
  }

  void set_pen(std::uint8_t colour) {
    out_ += sgr(o_.fg, o_.bg, colour);
    o_.fg = colour & 15;
    o_.bg = colour >> 4;
  }

  // The shortest way from the known cursor to (r, c); CUP when unknown.
  std::string move(int r, int c) const {
    if (o_.cur_row == r && o_.cur_col == c) return {};
    std::string best = "\x1b[" + std::to_string(r + 1) + (c ? ";" + std::to_string(c + 1) : "") + "H";
    if (r == 0 && c == 0) best = "\x1b[H";
    auto consider = [&best](std::string s) {
      if (s.size() < best.size()) best = std::move(s);
    };
    const std::string from_left = c ? "\r" + csi(c, 'C') : "\r";
    if (o_.cur_row == r) {
      if (o_.cur_col >= 0 && c > o_.cur_col) consider(csi(c - o_.cur_col, 'C'));
      if (o_.cur_col >= 0 && c < o_.cur_col) consider(csi(o_.cur_col - c, 'D'));
      consider(from_left);
      consider("\x1b[" + std::to_string(c + 1) + "G");
    }
    // A line feed moves down without scrolling: the region is always the
    // whole terminal, and the row below exists.
    if (o_.cur_row >= 0 && r == o_.cur_row + 1 && r < term_rows_) {
      if (o_.cur_col == c) consider("\n");
      consider("\r\n" + (c ? csi(c, 'C') : std::string()));
    }
    return best;
  }

  void put(int r, int c) {
    const Cell& cell = want_.at(r, c);
    set_pen(cell.colour);
    append_cell(out_, cell.ch);
    o_.shown.at(r, c) = cell;
    o_.cur_row = r;
    o_.cur_col = c + 1 < term_cols_ ? c + 1 : -1;  // after the last column: wrap pending
  }

  // Draws changed cell (r, c): reached by rewriting the unchanged cells
  // before it when that is cheaper than moving the cursor.
  void draw(int r, int c) {
    const std::uint8_t colour = want_.at(r, c).colour;
    if (o_.cur_row == r && o_.cur_col >= 0 && o_.cur_col < c && c - o_.cur_col <= kMaxBridge) {
      std::size_t bridge = 0;
      int fg = o_.fg, bg = o_.bg;
      for (int k = o_.cur_col; k < c; ++k) {
        const Cell& cell = want_.at(r, k);
        bridge += sgr(fg, bg, cell.colour).size() + cell_size(cell.ch);
        fg = cell.colour & 15;
        bg = cell.colour >> 4;
      }
      bridge += sgr(fg, bg, colour).size();
      const std::size_t jump = move(r, c).size() + sgr(o_.fg, o_.bg, colour).size();
      if (bridge <= jump) {
        for (int k = o_.cur_col; k < c;) put(r, k++);
      }
    }
    out_ += move(r, c);
    if (!erase_blanks(r, c)) put(r, c);
  }

  // A run of spaces of one colour from (r, c) is erased rather than written
  // when that is shorter, counting the move the cursor then still needs
  // (erasing does not move it). Returns false when it is not worth it.
  bool erase_blanks(int r, int c) {
    const Cell blank = want_.at(r, c);
    if (blank.ch != u' ') return false;
    int n = 1;
    while (c + n < cols_ && want_.at(r, c + n) == blank) ++n;
    const bool to_edge = c + n == cols_ && cols_ == term_cols_;  // never colour cells beyond the model
    const std::string erase = to_edge ? "\x1b[K" : "\x1b[" + std::to_string(n) + "X";
    if (erase.size() + (to_edge ? 0 : 4) >= static_cast<std::size_t>(n)) return false;
    set_pen(blank.colour);
    out_ += erase;
    for (int k = c; k < c + n; ++k) o_.shown.at(r, k) = blank;
    o_.cur_row = r;
    o_.cur_col = c;
    return true;
  }

  bool same_row(int want_row, int shown_row) const {
    for (int c = 0; c < cols_; ++c)
      if (!(want_.at(want_row, c) == o_.shown.at(shown_row, c))) return false;
    return true;
  }

  // Cells of a wanted row that differ from a shown row, or from blank cells.
  int differing(int want_row, int shown_row) const {
    int n = 0;
    for (int c = 0; c < cols_; ++c) n += !(want_.at(want_row, c) == o_.shown.at(shown_row, c));
    return n;
  }
  int not_blank(int want_row) const {
    int n = 0;
    for (int c = 0; c < cols_; ++c) n += !(want_.at(want_row, c) == Cell{});
    return n;
  }

  // Finds blocks of rows whose wanted content is the shown content a few
  // rows further down (a list that moved up as new lines came in), and lets
  // the terminal scroll each block when that saves more than it costs.
  void scroll_moved_blocks() {
    if (want_.cols() > term_cols_) return;  // the terminal cannot hold whole rows
    // A scroll saves at most the cells that differ. With few of them (a key
    // typed into a field, the clock) no block can be worth it, and the
    // search, row against row, would cost far more than drawing them: a
    // burst of typed keys would keep the program busy for seconds.
    int differ = 0;
    for (int r = 0; r < rows_ && differ <= kScrollWorth; ++r) differ += differing(r, r);
    if (differ <= kScrollWorth) return;
    for (int top = 0; top + 1 < rows_;) {
      int best_saving = kScrollWorth, best_bottom = -1, best_by = 0;
      for (int by = 1; by <= kMaxScroll && top + by < rows_; ++by) {
        int last = top - 1;  // rows top..last come from `by` rows below
        while (last + 1 + by < rows_ && same_row(last + 1, last + 1 + by)) ++last;
        if (last < top) continue;
        const int bottom = last + by;
        int saving = 0;
        for (int r = top; r <= bottom; ++r) saving += differing(r, r);
        for (int r = last + 1; r <= bottom; ++r) saving -= not_blank(r);  // rows brought in are drawn
        if (saving > best_saving) {
          best_saving = saving;
          best_bottom = bottom;
          best_by = by;
        }
      }
      if (best_bottom < 0) {
        ++top;
        continue;
      }
      scroll_up(top, best_bottom, best_by);
      top = best_bottom + 1;
    }
  }

  // Scroll region around the block, line feeds on its bottom row, region reset.
  void scroll_up(int top, int bottom, int by) {
    set_pen(7);  // the lines brought in are erased in the pen's colours
    out_ += "\x1b[" + std::to_string(top + 1) + ";" + std::to_string(bottom + 1) + "r";
    out_ += "\x1b[" + std::to_string(bottom + 1) + "H" + std::string(static_cast<std::size_t>(by), '\n') + "\x1b[r";
    for (int r = top; r <= bottom; ++r)
      for (int c = 0; c < want_.cols(); ++c) o_.shown.at(r, c) = r + by <= bottom ? o_.shown.at(r + by, c) : Cell{};
    o_.cur_row = 0;  // resetting the region homes the cursor
    o_.cur_col = 0;
  }

  const Screen& want_;
  Console::Output& o_;
  const int term_rows_, term_cols_;
  const int rows_, cols_;  // the part of the model the terminal can show
  std::string out_;
};

}  // namespace

std::string render(const Screen& want, Console::Output& shown) { return Renderer(want, shown).run(); }

}  // namespace console
