// Reading the screen model back in tests: text through the code page, and
// whole screens checked against the spans that should be on them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/base/cp437.h"
#include "console/base/screen_model.h"

namespace testing_support {

// `len` cells from (row, col) as code page 437 bytes ('?' for a cell the
// page has no byte for).
inline std::string text_at(const console::Screen& screen, int row, int col, int len) {
  std::string out;
  for (int c = col; c < col + len; ++c)
    out += static_cast<char>(console::unicode_to_cp437(screen.at(row, c).ch).value_or('?'));
  return out;
}

// Every cell of the span in one colour; names the first one that is not.
inline ::testing::AssertionResult colour_run(const console::Screen& screen, int row, int col, int len,
                                             std::uint8_t colour) {
  for (int c = col; c < col + len; ++c)
    if (screen.at(row, c).colour != colour)
      return ::testing::AssertionFailure() << "row " << row << " column " << c << " has colour "
                                           << int(screen.at(row, c).colour) << ", not " << int(colour);
  return ::testing::AssertionSuccess();
}

struct Span {
  int row, col;
  std::string text;  // code page 437
  std::uint8_t colour;
};

// The spans stand on the screen in their colours, and every other cell is a
// blank in white on black.
inline void expect_only_spans(const console::Screen& shot, const std::vector<Span>& spans) {
  std::vector<std::vector<bool>> covered(shot.rows(), std::vector<bool>(shot.cols(), false));
  for (const Span& s : spans) {
    SCOPED_TRACE(s.text);
    const int len = static_cast<int>(s.text.size());
    EXPECT_EQ(text_at(shot, s.row, s.col, len), s.text);
    EXPECT_TRUE(colour_run(shot, s.row, s.col, len, s.colour));
    for (int i = 0; i < len; ++i) covered[s.row][s.col + i] = true;
  }
  int stray = 0;
  for (int r = 0; r < shot.rows(); ++r)
    for (int c = 0; c < shot.cols(); ++c)
      if (!covered[r][c] && shot.at(r, c) != console::Cell{}) ++stray;
  EXPECT_EQ(stray, 0) << "cells written outside the expected spans";
}

}  // namespace testing_support
