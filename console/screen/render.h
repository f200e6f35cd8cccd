// The renderer: compares the wanted Screen with what the terminal shows and
// builds one byte string that brings the terminal up to date. Pure: it never
// touches a device; update() (screen_ops.cpp) sends the string.
//
// What it sends, and why:
// - UTF-8 text; cells are assumed one column wide (code page 437 glyphs and
//   box drawing are). U+0000 and control characters show as a space.
// - 16 colours: foreground 30-37 / 90-97, background 40-47 / 100-107 (bit 7 of
//   a colour value is a bright background, never blink). The cell colour
//   keeps the DOS bit order (blue 1, green 2, red 4), which ANSI swaps.
//   Leaving a bright foreground also sends 22, because the Linux console
//   shows 90-97 as bold and only 22 ends it.
// - Cursor moves only where the next changed cell is not where the cursor
//   already stands; short gaps of unchanged cells are rewritten when that is
//   cheaper than a move. The wrap of the last column is never relied on:
//   after writing it the cursor is placed explicitly again.
// - SGR only when the colour changes; the pen is kept across updates.
// - A run of spaces of one colour is erased (ECH, or EL up to the right
//   edge) when that is shorter than writing it; terminals erase in the
//   current colours, so the erased cells take the pen's colour.
// - A full repaint (start, invalidate(), a new model size) resets the pen,
//   the scroll region and clears the screen in white on black, so blank
//   cells of colour 7 need not be sent (terminals erase in the current
//   background colour).
// - A block of rows that moved up by one to four rows (a message list that
//   took new lines) is moved by the terminal: scroll region (DECSTBM) around
//   it, line feeds on its bottom row, region reset; then only the rows
//   brought in are drawn.
// - Cursor: hidden (?25l) when its shape is 0 or it lies off the screen,
//   else shown (?25h) at its place. Shapes by DECSCUSR (CSI n SP q):
//     1 normal          -> 3 blinking underline (a low line, like the 13 % one)
//     2 insert          -> 1 blinking block (taller than normal, as 50 % is)
//     3 full block      -> 2 steady block (a block, told apart from insert)
//     4 upper two thirds -> 5 blinking bar (terminals have no upper-part cursor)
#pragma once

#include <string>

#include "console/base/state.h"

namespace console {

// What the terminal shows, as far as the renderer knows it. Lives in
// Console::output; fresh (or invalidated) state makes the next render a full
// repaint.
struct Console::Output {
  bool valid = false;              // false: the terminal's content is unknown
  TermSize term;                   // the terminal's size, read when a repaint starts
  TermSize read_for;               // the model's size when `term` was read
  bool notice = false;             // the window is too small: the notice stands in for the model
  Screen shown;                    // the cells the terminal shows (its cursor fields unused)
  int fg = -1, bg = -1;            // current pen; -1 unknown
  int cur_row = -1, cur_col = -1;  // terminal cursor; -1 unknown (col -1 after the last column)
  int visible = -1;                // cursor shown: 1, hidden: 0, unknown: -1
  int shape = -1;                  // last cursor shape sent; -1 none
};

// The bytes that make the terminal show `want`; updates `shown` to match.
// An empty string when nothing changed.
std::string render(const Screen& want, Console::Output& shown);

}  // namespace console
