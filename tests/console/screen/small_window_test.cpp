// The small-window notice as text: the wording chosen for each window size,
// from the chat's 80 x 24 down to one cell, and its place on the window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen/small_window.h"

namespace console {
namespace {

// TermSize takes rows first, whereas the notice names columns first: 100 × 30.
constexpr TermSize kChat{30, 100};

// Lets the expected wordings be written as plain literals. U+00D7 becomes 0xC3 0x97: 0xD7 >> 6 is
// 3, and the low six bits are 0x17. From U+0800 up the result would be wrong, since three bytes
// are needed there.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t ch : text) {
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {  // only U+00D7 and other two-byte characters occur here
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

std::vector<std::string> lines(TermSize need, TermSize have) {
  std::vector<std::string> out;
  for (const auto& line : small_window_lines(need, have)) out.push_back(utf8(line));
  return out;
}

struct NoticeCase {
  TermSize have;
  std::vector<std::string> lines;
};

TEST(SmallWindowNotice, TakesTheLongestWordingThatFitsTheWindow) {
  // The size stays in one piece while it can: at 40 columns "100" would still fit after "least",
  // 38 cells in all, yet "100 × 30;" moves down whole. In the smallest windows it is split, and at
  // 2 × 2 its end is cut off.
  const NoticeCase cases[] = {
      {{24, 80},
       {"Brivola needs a window of at least 100 × 30;", "this one is 80 × 24.", "Enlarge it, or press Esc to leave."}},
      {{5, 40},
       {"Brivola needs a window of at least", "100 × 30;", "this one is 40 × 5.",
        "Enlarge it, or press Esc to leave."}},
      {{3, 30}, {"Window too small: 100 × 30", "needed, 30 × 3 here. Enlarge", "it or press Esc."}},
      {{2, 24}, {"Need 100×30, have", "24×2. Esc: leave"}},
      {{1, 40}, {"Need 100×30, have 40×1. Esc: leave"}},
      {{1, 11}, {"Need 100×30"}},
      {{1, 6}, {"100×30"}},
      {{3, 3}, {"100", "×30"}},
      {{2, 2}, {"10", "0×"}},
      {{1, 1}, {"1"}},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.have.cols) + " x " + std::to_string(c.have.rows));
    EXPECT_EQ(lines(kChat, c.have), c.lines);
  }
}

TEST(SmallWindowNotice, FitsEveryWindowFromOneCellUpAndNamesTheSizeNeeded) {
  for (int rows = 1; rows <= kChat.rows; ++rows) {
    // Goes past the needed width so that windows wide enough but too low are covered as well.
    for (int cols = 1; cols <= kChat.cols + 5; ++cols) {
      const TermSize have{rows, cols};
      // Skips the sizes that need no notice, such as 100 columns with 30 rows.
      if (!too_small(kChat, have)) continue;
      SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
      const Screen s = small_window_notice(kChat, have);
      ASSERT_EQ(s.rows(), rows);
      ASSERT_EQ(s.cols(), cols);
      EXPECT_FALSE(s.cursor_visible());
      std::u16string text;
      for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) text += s.at(r, c).ch;
      const auto all = lines(kChat, have);
      ASSERT_FALSE(all.empty());
      ASSERT_LE(static_cast<int>(all.size()), rows);
      // Spaces are left out of both counts, because on the window they can't be told from the
      // blank cells around the notice.
      std::size_t written = 0;
      for (const auto& line : small_window_lines(kChat, have)) {
        EXPECT_LE(static_cast<int>(line.size()), cols);
        for (char16_t ch : line) written += ch != u' ';
      }
      std::size_t shown = 0;
      for (char16_t ch : text) shown += ch != u' ';
      EXPECT_EQ(shown, written) << "every character of the notice is on the window";
      // "100×30" is six characters, so from this width on it must be found unbroken.
      if (cols >= 6) {
        const std::string joined = utf8(text);
        EXPECT_TRUE(joined.find("100×30") != std::string::npos || joined.find("100 × 30") != std::string::npos)
            << joined;
      }
    }
  }
}

TEST(SmallWindowNotice, StandsCentredInTheWindow) {
  const Screen s = small_window_notice(kChat, {24, 80});
  // Three lines in 24 rows start at row 10; the first, 44 cells wide, at column 18.
  EXPECT_EQ(s.at(10, 18), (Cell{u'B', 0x0E}));
  EXPECT_EQ(s.at(10, 17), (Cell{u' ', 7}));
  // The second line is 20 cells wide and starts at (80 - 20) / 2 = 30; the third, 34 wide, at 23.
  // Each line is centred by itself.
  EXPECT_EQ(s.at(11, 30), (Cell{u't', 0x0E}));
  EXPECT_EQ(s.at(12, 23), (Cell{u'E', 0x0E}));
  // The rows just above and below the three lines keep the blank colour 7, so the notice has no
  // painted margin.
  EXPECT_EQ(s.at(9, 18), (Cell{u' ', 7}));
  EXPECT_EQ(s.at(13, 23), (Cell{u' ', 7}));
}

}  // namespace
}  // namespace console
