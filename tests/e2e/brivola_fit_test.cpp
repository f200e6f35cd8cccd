// build/brivola laid out for the window it is in, in a real pseudo-terminal
// that never takes a size asked of it (as tmux, GNOME Terminal and most
// others): logged in and posting at 80 x 24, then the window grown to the
// design's 100 x 30, to 140 x 45, shrunk to 40 x 12, posting again there,
// and Escape. No size is ever asked of the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

constexpr int kOwn = 0x0B;
constexpr int kField = 0x70;

std::string without_blanks(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

// The rows from `top` to `bottom` at `col`, `width` cells each, blanks left
// out: a wrapped message's text read back whole.
std::string rows_text(const PtyTerminal& term, int top, int bottom, int col, int width) {
  std::string out;
  for (int r = top; r <= bottom; ++r) out += term.text_at(r, col, width);
  return without_blanks(out);
}

// Every cell of the rows' span in the colour.
bool rows_coloured(const PtyTerminal& term, int top, int bottom, int col, int width, int colour) {
  for (int r = top; r <= bottom; ++r)
    for (int c = col; c < col + width; ++c)
      if (term.colour_at(r, c) != colour) return false;
  return true;
}

// The chat screen of a window: the field waiting at (row, col), the clock
// ticking at (clock_row, clock_col), "<ESC> to close" at its place.
::testing::AssertionResult wait_for_screen(PtyTerminal& term, int rows, int cols, int field_row, int field_col,
                                           int escape_row, int escape_col, int clock_row, int clock_col) {
  return term.wait_for(
      [&] {
        const CursorState c = term.cursor();
        const std::string clock = term.text_at(clock_row, clock_col, 8);
        return term.rows() == rows && term.cols() == cols && c.visible && c.row == field_row && c.col == field_col &&
               term.colour_at(field_row, field_col) == kField &&
               term.text_is(escape_row, escape_col, "<ESC> to close") && clock[2] == ':' && clock[5] == ':';
      },
      "the chat screen at " + std::to_string(cols) + " x " + std::to_string(rows));
}

TEST(BrivolaFit, FromEightyByTwentyFourThroughTheDesignsSizeToFortyByTwelveEveryMessageWhole) {
  ChatDatabase db;
  Options o = chat_options(db.name());
  o.rows = 24;
  o.cols = 80;
  o.honour_resize_requests = false;
  PtyTerminal term(o);
  // The login form fits: its rows are the design's, "<ESC> to close" moves up.
  ASSERT_TRUE(term.wait_for_text("<ESC> to close"));
  EXPECT_TRUE(term.text_is(22, 43, "<ESC> to close"));
  EXPECT_FALSE(term.contains("needs a window")) << "no notice at 80 x 24";
  ASSERT_TRUE(log_in(term, "mario", "Sala Blu"));

  // 80 x 24: the area is rows 2 to 19, the field on row 21, the notice row
  // 22, the clock at the right of row 23.
  ASSERT_TRUE(wait_for_screen(term, 24, 80, 21, 18, 22, 43, 23, 70));
  EXPECT_TRUE(term.text_is(0, 2, "Brivola ver. 2.28"));
  EXPECT_TRUE(term.contains("Nickname: mario"));
  const std::string first = "Settanta caratteri esatti, per vedere se il testo va a capo sotto se s";
  ASSERT_EQ(first.size(), 70u);
  term.send(first);
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().col == 18 + 60 - 1; }, "the field scrolled to its end"));
  term.send(keys::enter);
  // Two rows under the text (the message column is 51 wide here), newest
  // at the area's bottom, in the own colour on both rows.
  ASSERT_TRUE(term.wait_for([&] { return rows_text(term, 18, 19, 28, 51) == without_blanks(first); },
                            "the 70 characters on rows 18 and 19"));
  EXPECT_TRUE(term.text_is(18, 12, "mario          ", kOwn));
  EXPECT_TRUE(rows_coloured(term, 18, 19, 28, 51, kOwn));
  EXPECT_TRUE(term.cell_is(19, 79, "║", 0x09)) << "the frame takes the window";

  // The design's size: the design's screen.
  term.resize(30, 100);
  ASSERT_TRUE(wait_for_chat(term));
  EXPECT_TRUE(term.text_is(25, 28, first, kOwn));
  EXPECT_TRUE(term.text_is(25, 12, "mario          ", kOwn));
  EXPECT_TRUE(term.text_is(0, 25, "brivola.example.it"));
  expect_frame(term, 1, 0, 26, 99, kDoubleFrame, 0x09);

  // Wider and taller: the frame takes the window, the area 39 rows.
  term.resize(45, 140);
  ASSERT_TRUE(wait_for_screen(term, 45, 140, 42, 18, 43, 43, 44, 130));
  EXPECT_TRUE(term.text_is(40, 28, first, kOwn));
  expect_frame(term, 1, 0, 41, 139, kDoubleFrame, 0x09);

  // 40 x 12: no time column, the author in 8 columns, the text from column
  // 11, three rows of 28 for the 70 characters; "<ESC> to close" on the
  // bottom row.
  term.resize(12, 40);
  ASSERT_TRUE(wait_for_screen(term, 12, 40, 9, 11, 11, 1, 11, 30));
  EXPECT_TRUE(term.text_is(5, 2, "mario   ", kOwn));
  EXPECT_EQ(rows_text(term, 5, 7, 11, 28), without_blanks(first));
  EXPECT_FALSE(term.contains("needs a window"));
  const std::string second = "ciao da quaranta colonne";
  term.send(second);
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(7, 11, second, kOwn); }, "the second post on the bottom row"));
  EXPECT_EQ(rows_text(term, 4, 6, 11, 28), without_blanks(first)) << "the first above it, whole";

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_EQ(db.messages(), (std::vector<std::string>{"mario|Sala Blu|" + first, "mario|Sala Blu|" + second}));
  for (const ResizeRequest& r : term.resize_requests()) ADD_FAILURE() << "asked for " << r.cols << " x " << r.rows;
}

}  // namespace
}  // namespace e2e
