// The screen operations against the Screen model: positioned output and
// clipping, clearing and shifting, frames, cursor shape, and SETMODE with a
// terminal smaller than asked.
#include <gtest/gtest.h>

#include <string>

#include "console/base/state.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// Builds the string from the cells' characters alone, so colours need separate checks; col + len
// is exclusive, and the whole range must lie on the screen.
std::u16string row_text(int row, int col, int len) {
  std::u16string s;
  for (int c = col; c < col + len; ++c) s += con().screen.at(row, c).ch;
  return s;
}

class ScreenOps : public ::testing::Test {
 protected:
  // Every test starts with 30 rows and 100 columns, so the last cell is (29, 99), unless the test
  // resets again.
  void SetUp() override { reset(30, 100, &device, &clock); }
  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
};

TEST_F(ScreenOps, DevoutClipsAtTheRightEdgeAndLeavesTheCursorPastIt) {
  DEVPOS(3, 95);
  DEVOUT("ABCDEFGHIJ");
  EXPECT_EQ(row_text(3, 94, 6), u" ABCDE");
  EXPECT_EQ(con().screen.at(4, 0).ch, u' ');  // nothing wrapped
  EXPECT_EQ(ROW(), 3);
  // The full length of the text counts, not just the part drawn: 95 + 10 = 105, held at 100, one
  // past the last column.
  EXPECT_EQ(COL(), 100);
  EXPECT_FALSE(con().screen.cursor_visible());
}

TEST_F(ScreenOps, DevoutOffTheScreenWritesNothingButMovesTheCursor) {
  const Screen before = con().screen;
  // One position beyond each edge: above, below, left and right. The first element spells out
  // std::pair because the element type can't be deduced from the bare braces.
  for (auto [row, col] : {std::pair{-1, 5}, {30, 5}, {5, -3}, {5, 100}}) {
    SCOPED_TRACE(std::to_string(row) + "," + std::to_string(col));
    DEVPOS(row, col);
    DEVOUT("xyz");
    // From column -3 the three characters take -3 to -1 and the cursor ends at 0; from column 100
    // the sum 103 is held at 100.
    EXPECT_EQ(COL(), std::min(col + 3, 100));
  }
  Screen after = con().screen;
  // The cursor was meant to move, so its old position is put back and the comparison covers the
  // rest of the model.
  after.cursor_row = before.cursor_row;
  after.cursor_col = before.cursor_col;
  EXPECT_EQ(after, before);
}

TEST_F(ScreenOps, DevoutColourHoldsForOneWriteOnly) {
  SETPOS(0, 0);
  DEVOUT("Hi", "rg+/n");
  DEVOUT("yo");
  EXPECT_EQ(con().screen.at(0, 0).colour, 14);
  EXPECT_EQ(con().screen.at(0, 1).colour, 14);
  EXPECT_EQ(con().screen.at(0, 2).colour, 7);
  // The colour given to DEVOUT must not leak into the selected colours, which SETCOLOR without an
  // argument returns.
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
}

TEST_F(ScreenOps, TextBytesBecomeCodePage437Characters) {
  // Even the control byte 0x01 is drawn as a glyph, not acted on or dropped.
  PUTTEXTAT(1, 0, "\x82\xC9\x01 ");
  EXPECT_EQ(row_text(1, 0, 4), u"\u00E9\u2554\u263A ");
}

TEST_F(ScreenOps, PuttextatTakesColourStringsValuesOrTheSelectedColour) {
  SETPOS(7, 7);
  // Only the first entry of the string counts: gb+ on n gives 3 + 8 = 11, and r/b plays no part.
  PUTTEXTAT(2, 0, "a", std::string("gb+/n,r/b"));
  PUTTEXTAT(2, 1, "b", 0x4E);
  // A string that names no colour falls back to the selected colour, 7 here.
  PUTTEXTAT(2, 2, "c", std::string("??"));
  PUTTEXTAT(2, 3, "d");
  EXPECT_EQ(con().screen.at(2, 0).colour, 11);
  EXPECT_EQ(con().screen.at(2, 1).colour, 0x4E);
  EXPECT_EQ(con().screen.at(2, 2).colour, 7);
  EXPECT_EQ(con().screen.at(2, 3).colour, 7);
  EXPECT_EQ(ROW(), 7);
  EXPECT_EQ(COL(), 7);
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
}

// Fills every cell with a distinct character so that moves can be traced.
void fill_pattern() {
  // The colour 0x1F differs from the selected 7, so a blanked cell shows up by its colour as well
  // as its character.
  Screen& s = con().screen;
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c) s.at(r, c) = Cell{static_cast<char16_t>(0x4E00 + r * 100 + c), 0x1F};
}
// Must use the same formula as fill_pattern, or the tests would look for the wrong characters. The
// factor 100 keeps values distinct only while there are at most 100 columns.
char16_t pattern(int r, int c) { return static_cast<char16_t>(0x4E00 + r * 100 + c); }

TEST_F(ScreenOps, ScrollClearsTheRectangleInTheSelectedColourAndKeepsTheCursor) {
  fill_pattern();
  SETPOS(5, 6);
  SCROLL(2, 1, 25, 98);
  // A reference, not a copy, so the checks after the second SCROLL see the cleared screen.
  const Screen& s = con().screen;
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 100; ++c) {
      // Both corners belong to the rectangle, so rows 2 and 25 and columns 1 and 98 are cleared
      // too.
      const bool inside = r >= 2 && r <= 25 && c >= 1 && c <= 98;
      ASSERT_EQ(s.at(r, c), (inside ? Cell{u' ', 7} : Cell{pattern(r, c), 0x1F})) << r << "," << c;
    }
  EXPECT_EQ(ROW(), 5);
  EXPECT_EQ(COL(), 6);
  SCROLL();
  for (int r = 0; r < 30; ++r)
    for (int c = 0; c < 100; ++c) ASSERT_EQ(s.at(r, c), (Cell{u' ', 7}));
}

TEST_F(ScreenOps, ScrollClampsCoordinatesAndIgnoresAnUpsideDownRectangle) {
  fill_pattern();
  SCROLL(-5, 98, 1, 500);  // rows 0-1, columns 98-99
  EXPECT_EQ(con().screen.at(1, 99), (Cell{u' ', 7}));
  EXPECT_EQ(con().screen.at(2, 99).ch, pattern(2, 99));
  EXPECT_EQ(con().screen.at(1, 97).ch, pattern(1, 97));
  const Screen before = con().screen;
  // Top 5 lies below bottom 4. SCROLL does not swap the corners, unlike DISPBOX.
  SCROLL(5, 0, 4, 10);
  EXPECT_EQ(con().screen, before);
}

struct ShiftCase {
  const char* name;
  // Positive values move the content up and left, negative ones down and right.
  int vert, horiz;
};

TEST_F(ScreenOps, ScrollShiftsContentAndBlanksWhatIsUncovered) {
  const ShiftCase cases[] = {{"up", 2, 0},
                             {"down", -1, 0},
                             {"left", 0, 3},
                             {"right", 0, -2},
                             {"up and right", 1, -1},
                             {"as tall as the rectangle", 4, 0},
                             {"wider than the rectangle", 0, -9}};
  const int t = 3, l = 10, b = 6, r = 15;  // 4 rows, 6 columns
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each shift alters the screen, so the pattern is laid afresh for every case.
    fill_pattern();
    SCROLL(t, l, b, r, k.vert, k.horiz);
    for (int row = 0; row < 30; ++row)
      for (int col = 0; col < 100; ++col) {
        Cell want{pattern(row, col), 0x1F};
        if (row >= t && row <= b && col >= l && col <= r) {
          // Works backwards from each target cell to its source. With vert 2, row 3 shows the old
          // row 5, while rows 5 and 6 would need rows 7 and 8, which lie below b = 6, and so turn
          // blank.
          const int from_row = row + k.vert, from_col = col + k.horiz;
          // A source outside the rectangle doesn't count, even though the screen has content
          // there: nothing is pulled in from the surroundings.
          const bool covered = from_row >= t && from_row <= b && from_col >= l && from_col <= r;
          want = covered ? Cell{pattern(from_row, from_col), 0x1F} : Cell{u' ', 7};
        }
        ASSERT_EQ(con().screen.at(row, col), want) << row << "," << col;
      }
  }
}

TEST_F(ScreenOps, ChatFrameIsDrawnInBrightBlueAroundAnUntouchedInside) {
  fill_pattern();
  SETCOLOR("w/b");
  DISPBOX(1, 0, 26, 99, 2, std::string("b+"));
  const Screen& s = con().screen;
  // Colour 9 is blue, 1, plus 8 for bright; the background is black although the selected colour
  // is on blue.
  auto expect = [&](int r, int c, char16_t ch) { EXPECT_EQ(s.at(r, c), (Cell{ch, 9})) << r << "," << c; };
  expect(1, 0, u'\u2554');
  expect(1, 99, u'\u2557');
  expect(26, 99, u'\u255D');
  expect(26, 0, u'\u255A');
  for (int c = 1; c <= 98; ++c) {
    expect(1, c, u'\u2550');
    expect(26, c, u'\u2550');
  }
  for (int r = 2; r <= 25; ++r) {
    expect(r, 0, u'\u2551');
    expect(r, 99, u'\u2551');
    for (int c = 1; c <= 98; ++c) ASSERT_EQ(s.at(r, c).ch, pattern(r, c));
  }
  EXPECT_EQ(s.at(0, 5).ch, pattern(0, 5));
  EXPECT_EQ(s.at(27, 0).ch, pattern(27, 0));
  // The cursor ends on the first cell inside the frame: top + 1 and left + 1.
  EXPECT_EQ(ROW(), 2);
  EXPECT_EQ(COL(), 1);
  EXPECT_EQ(SETCOLOR(), "W/B,N/W,N/N,N/N,N/W");
}

TEST_F(ScreenOps, TextFrameIsCompletedWithItsLastCharacterAndFillsWithTheNinth) {
  // Eight characters make up the border, and the ninth, the dot, fills the inside in the frame's
  // colour.
  DISPBOX(3, 4, 5, 7, std::string("+-+|+-+|."), 0x1E);
  EXPECT_EQ(row_text(3, 4, 4), u"+--+");
  EXPECT_EQ(row_text(4, 4, 4), u"|..|");
  EXPECT_EQ(row_text(5, 4, 4), u"+--+");
  EXPECT_EQ(con().screen.at(4, 5).colour, 0x1E);
  DISPBOX(10, 10, 12, 12, std::string("\xDA\xC4"), std::string("r/n"));
  // Only the top left corner has its own character here; the second and last one stands in for the
  // rest of the border, the right corner included.
  EXPECT_EQ(row_text(10, 10, 3), u"\u250C\u2500\u2500");
  EXPECT_EQ(row_text(11, 10, 3), u"\u2500 \u2500");  // no ninth: inside kept
  EXPECT_EQ(con().screen.at(11, 10).colour, 4);
  EXPECT_EQ(SETCOLOR(), "W/N,N/W,N/N,N/N,N/W");
}

TEST_F(ScreenOps, FrameCornersAreSwappedAndLinesDrawnForOneRowOrColumn) {
  DISPBOX(6, 9, 4, 7);  // swapped: rows 4-6, columns 7-9, single line
  EXPECT_EQ(row_text(4, 7, 3), u"\u250C\u2500\u2510");
  EXPECT_EQ(row_text(6, 7, 3), u"\u2514\u2500\u2518");
  // 6 + 1 and 9 + 1; the swapped corner (4, 7) would have given 5 and 8.
  EXPECT_EQ(ROW(), 7);  // from top and left as given
  EXPECT_EQ(COL(), 10);
  DISPBOX(20, 3, 20, 6, 2);
  // One row gives a plain horizontal line without corners; the text starts and ends a column
  // outside it to show that the neighbours stay blank.
  EXPECT_EQ(row_text(20, 2, 6), u" \u2550\u2550\u2550\u2550 ");
  DISPBOX(21, 50, 23, 50, 2);
  for (int r = 21; r <= 23; ++r) EXPECT_EQ(con().screen.at(r, 50).ch, u'\u2551');
  EXPECT_EQ(con().screen.at(24, 50).ch, u' ');
}

TEST_F(ScreenOps, FrameOffTheScreenDrawsNothingAndClipsPartly) {
  const Screen blank = con().screen;
  // The first frame lies wholly below the last row, the second wholly left of column 0.
  DISPBOX(30, 0, 35, 10, 2);
  DISPBOX(0, -10, 5, -1, 2);
  Screen after = con().screen;
  // DISPBOX may move the cursor even when nothing is drawn, so it is set back to the origin before
  // comparing.
  after.cursor_row = after.cursor_col = 0;
  EXPECT_EQ(after, blank);
  DISPBOX(28, 95, 31, 104, 2);
  EXPECT_EQ(con().screen.at(28, 95).ch, u'\u2554');
  EXPECT_EQ(con().screen.at(29, 95).ch, u'\u2551');
  // The right edge would be at column 104, so column 99 still shows the top line, not a corner.
  EXPECT_EQ(con().screen.at(28, 99).ch, u'\u2550');
}

TEST_F(ScreenOps, SetcursorStoresOddShapesAsNormal) {
  // SETCURSOR returns the shape held before the call, so each line checks what the line above it
  // stored: 9 and -1 both come back as SC_NORMAL.
  EXPECT_EQ(SETCURSOR(), SC_NORMAL);
  EXPECT_EQ(SETCURSOR(0), SC_NORMAL);
  EXPECT_EQ(SETCURSOR(9), SC_NONE);
  EXPECT_EQ(SETCURSOR(-1), SC_NORMAL);
  EXPECT_EQ(SETCURSOR(3), SC_NORMAL);
  EXPECT_EQ(SETCURSOR(), SC_SPECIAL1);
}

TEST_F(ScreenOps, SetmodeKeepsTheSizeAskedForInASmallerWindow) {
  reset(25, 80, &device, &clock);
  // Wide enough for 100 columns but five rows short of 30, which alone makes the window too small.
  device.term = {25, 120};
  PUTTEXTAT(0, 0, "kept");
  EXPECT_TRUE(SETMODE(30, 100));
  EXPECT_EQ(device.requested_rows, 30);
  EXPECT_EQ(device.requested_cols, 100);
  EXPECT_EQ(MAXROW(), 29);
  EXPECT_EQ(MAXCOL(), 99);
  EXPECT_EQ(row_text(0, 0, 5), u"kept ");
  // Column 90 did not exist at 80 columns; added cells come up blank in colour 7.
  EXPECT_EQ(con().screen.at(0, 90), (Cell{u' ', 7}));
  PUTTEXTAT(27, 0, "held");  // below the window: kept in the model all the same
  EXPECT_EQ(row_text(27, 0, 4), u"held");
  EXPECT_TRUE(small_window_shown());
}

TEST_F(ScreenOps, SetmodeKeepsMissingSizesAndRefusesNonPositiveOnes) {
  EXPECT_FALSE(SETMODE(0, 100));
  EXPECT_FALSE(SETMODE(25, -1));
  // A refused call leaves the size as it was, even when only one of the two numbers is bad.
  EXPECT_EQ(con().screen.rows(), 30);
  device.term = {50, 200};
  // The missing row count keeps the current 30, while the columns change to 80.
  EXPECT_TRUE(SETMODE(std::nullopt, 80));
  EXPECT_EQ(con().screen.rows(), 30);
  EXPECT_EQ(con().screen.cols(), 80);
  reset(30, 100);  // headless: nothing to ask, the model just takes the size
  EXPECT_TRUE(SETMODE(40, 132));
  EXPECT_EQ(MAXROW(), 39);
  EXPECT_EQ(MAXCOL(), 131);
}

}  // namespace
}  // namespace console
