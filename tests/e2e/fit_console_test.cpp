// The Fit layout in a real pseudo-terminal (e2e_fit_console): the screen is
// laid out for the window it starts in, asks for no size, follows a storm
// of resizes (the pty resized, SIGWINCH sent by the kernel) to the right
// last screen, and no key typed in the storm is lost; below the minimum the
// size notice shows and only Escape counts.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

Options fit_console(int rows, int cols) {
  Options o;
  o.argv = {E2E_FIT_CONSOLE_PATH};
  o.rows = rows;
  o.cols = cols;
  o.timeout = Millis{60'000};
  return o;
}

// The frame's corners and the size line for a window of rows x cols.
Outcome laid_out_for(const PtyTerminal& term, int rows, int cols) {
  if (Outcome o = term.cell_is(0, 0, "┌"); !o) return o;
  if (Outcome o = term.cell_is(rows - 1, cols - 1, "┘"); !o) return o;
  const std::string size = std::to_string(cols) + " x " + std::to_string(rows) + " draw";
  if (term.find_row(size) != (rows - 1) / 2)
    return Outcome::failure() << "no \"" << size << "\" in the middle\n" << term.dump();
  return Outcome::success();
}

TEST(FitConsole, TakesTheWindowAsItIsAndAsksForNoSize) {
  for (const std::pair<int, int>& size : {std::pair{24, 80}, std::pair{30, 100}, std::pair{45, 160}}) {
    const int rows = size.first, cols = size.second;
    SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
    PtyTerminal term(fit_console(rows, cols));
    ASSERT_TRUE(term.wait_for([&] { return laid_out_for(term, rows, cols); }, "the first screen"));
    term.send("hi\r");
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 0);
    EXPECT_TRUE(term.resize_requests().empty());
    EXPECT_EQ(term.output().find("\x1b[8;"), std::string::npos);
    EXPECT_TRUE(term.terminal_restored());
    EXPECT_EQ(term.stderr_text().substr(0, 4), "[hi ");
  }
}

TEST(FitConsole, AStormOfResizesLosesNoKeyAndEndsOnTheLastSize) {
  PtyTerminal term(fit_console(24, 80));
  ASSERT_TRUE(term.wait_for([&] { return laid_out_for(term, 24, 80); }, "the first screen"));
  // 200 sizes, all at or above the minimum, a letter typed after every fourth.
  std::string typed;
  for (int i = 0; i < 200; ++i) {
    term.resize(12 + (i * 7) % 40, 40 + (i * 13) % 120);
    if (i % 4 == 0) {
      const char letter = static_cast<char>('a' + (i / 4) % 26);
      typed += letter;
      term.send(std::string(1, letter));
    }
    if (i % 20 == 0) term.pump();
  }
  term.resize(30, 100);
  ASSERT_EQ(typed.size(), 50u);
  // The last screen: the frame and the size of the window, and the field,
  // 70 wide here, with every letter in it and the cursor after them.
  ASSERT_TRUE(term.wait_for(
      [&] { return laid_out_for(term, 30, 100) && term.text_is(28, 2, typed) && term.cursor().col == 2 + 50; },
      "the screen for 100 x 30 with every letter typed"));
  EXPECT_EQ(term.cursor().row, 28);
  term.send("\r");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0);
  EXPECT_EQ(term.stderr_text().substr(0, 52), "[" + typed + " ");
  EXPECT_TRUE(term.resize_requests().empty());
  EXPECT_TRUE(term.terminal_restored());
}

TEST(FitConsole, ANarrowWindowScrollsTheFieldAndBelowTheMinimumOnlyEscapeCounts) {
  PtyTerminal term(fit_console(12, 40));
  ASSERT_TRUE(term.wait_for([&] { return laid_out_for(term, 12, 40); }, "the first screen"));
  // 36 columns of field for 60 letters: the window shows the end.
  std::string typed;
  for (int i = 0; i < 60; ++i) typed += static_cast<char>('A' + i % 26);
  term.send(typed);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(10, 2, typed.substr(60 - 35)) && term.cursor().col == 37; },
                            "the field's window on the text's end"));
  term.resize(11, 40);
  ASSERT_TRUE(term.wait_for_text("40 × 12"));
  EXPECT_TRUE(term.contains("40 × 11"));
  term.send("xyz");  // behind the notice: dropped
  term.resize(12, 40);
  ASSERT_TRUE(term.wait_for([&] { return laid_out_for(term, 12, 40); }, "the screen again"));
  term.send("\r");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.stderr_text().substr(0, 62), "[" + typed + " ");
  EXPECT_TRUE(term.terminal_restored());
}

TEST(FitConsole, EscapeEndsTheReadBehindTheNotice) {
  PtyTerminal term(fit_console(6, 20));
  ASSERT_TRUE(term.wait_for_text("40 × 12"));
  term.send("ab\x1b");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0);
  EXPECT_EQ(term.stderr_text().substr(0, 72), "[" + std::string(70, ' ') + "]");
  EXPECT_TRUE(term.terminal_restored());
}

// Focus reports and the title stack through a real stop and continue: the
// stop gives both back, the continue asks for them again and sends the
// title again, and the user who brought the program back counts as present.
TEST(FitConsole, FocusReportsAndTheTitleAreGivenBackAtAStopAndTakenAgainAtTheContinue) {
  Options o = fit_console(24, 80);
  o.argv.emplace_back("features");
  o.job_control = true;
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for([&] { return laid_out_for(term, 24, 80); }, "the first screen"));
  const std::string away = "\x1b]2;(away) fit console\x07", present = "\x1b]2;fit console\x07";
  EXPECT_TRUE(term.output().starts_with("\x1b[22;0t\x1b[?1049h")) << "the user's title saved first";
  EXPECT_NE(term.output().find("\x1b[?1004h"), std::string::npos);
  term.send("\x1b[O");
  ASSERT_TRUE(term.wait_for([&] { return term.output().ends_with(away); }, "the away title"));

  const std::size_t at_stop = term.output().size();
  ASSERT_EQ(::kill(term.pid(), SIGTSTP), 0);
  ASSERT_TRUE(term.wait_for([&] { return term.stopped(); }, "the program stopped"));
  term.pump();
  EXPECT_TRUE(term.modes_restored()) << "focus reports off with the other modes";
  const std::string stop = term.output().substr(at_stop);
  EXPECT_NE(stop.find("\x1b[?1004l"), std::string::npos) << stop;
  EXPECT_TRUE(stop.ends_with("\x1b[23;0t")) << "the user's title back last";

  const std::size_t at_continue = term.output().size();
  ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
  ASSERT_TRUE(term.wait_for([&] { return term.output().substr(at_continue).find(present) != std::string::npos; },
                            "the title again"));
  const std::string back = term.output().substr(at_continue);
  EXPECT_TRUE(back.starts_with("\x1b[22;0t\x1b[?1049h")) << back;
  EXPECT_NE(back.find("\x1b[?1004h"), std::string::npos) << back;
  EXPECT_LT(back.find(away), back.find(present)) << "the kept title, then the one of a present user";

  term.send("hi\r");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_TRUE(term.output().ends_with("\x1b[23;0t"));
  EXPECT_NE(term.stderr_text().find("focus away present\n"), std::string::npos) << term.stderr_text();
}

}  // namespace
}  // namespace e2e
