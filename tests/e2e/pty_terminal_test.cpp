// The pty harness proved against e2e_paint, a small program whose screen,
// keys, modes and exit are set by its arguments: what it paints must be read
// back cell by cell, what a test types must reach it byte for byte, and every
// way of leaving the terminal unrestored must be caught.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

// Only argv is set here, so a test gets the default 100-column by 30-row screen, captured standard
// error and 10-second budget unless it changes the returned Options before starting the terminal.
// Checks against column 99 or a row of 100 spaces depend on those defaults.
Options paint(std::vector<std::string> args) {
  Options o;
  o.argv = {E2E_PAINT_PATH};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  return o;
}

// Sends 'q' and waits for the end; e2e_paint then restores the terminal.
void quit(PtyTerminal& term) {
  // A failed ASSERT_TRUE returns from this helper only, so the calling test carries on with its
  // own checks after the failure is recorded.
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
}

// ---------------------------------------------------------------------------
// Colours: SGR as the program sends it, read back as the one-byte value.

struct ColourCase {
  const char* name;
  // SGR parameters without the escape sequence around them, handed to e2e_paint as one argument.
  const char* sgr;
  // Background in the high nibble and foreground in the low one, or -1 when either lies outside
  // the 16 colours.
  int colour;
};

// SGR numbers red 1 and blue 4, while the colour value has blue in bit 0 and red in bit 2, so "34"
// must read back as 0x01 and "31" as 0x04. For "93;41", bright yellow 0xE on red 0x4 gives 0x4E;
// adding reverse video swaps the nibbles to 0xE4.
const ColourCase kColourCases[] = {
    {"terminal default", "0", 0x07},
    {"blue foreground", "34", 0x01},
    {"red foreground", "31", 0x04},
    {"cyan foreground", "36", 0x03},
    {"brown foreground", "33", 0x06},
    {"white on black", "37;40", 0x07},
    {"grey", "90", 0x08},
    {"bright blue (frame)", "94", 0x09},
    {"bright green", "92", 0x0A},
    {"bright cyan", "96", 0x0B},
    {"bright red (title)", "91", 0x0C},
    {"bright magenta", "95", 0x0D},
    {"yellow", "93", 0x0E},
    {"bright white", "97", 0x0F},
    {"yellow on red (footer)", "93;41", 0x4E},
    {"yellow on green (clock)", "93;42", 0x2E},
    {"black on white", "30;47", 0x70},
    {"white on blue", "37;44", 0x17},
    {"bright red background", "37;101", 0xC7},
    {"bright white on bright blue", "97;104", 0x9F},
    {"black on yellow", "30;103", 0xE0},
    {"256-colour index of red", "38;5;1", 0x04},
    {"256-colour index of bright blue", "38;5;12", 0x09},
    {"reverse video of yellow on red", "93;41;7", 0xE4},
    {"colour then defaults", "31;44;39;49", 0x07},
    {"bold is not bright", "1;31", 0x04},
    {"RGB is outside the 16", "38;2;10;20;30", -1},
    {"high 256-colour index is outside the 16", "48;5;200", -1},
};

TEST(PtyTerminalScreen, ReadsBackEveryColourAsTheColourValue) {
  // One run paints them all, in two columns of rows 3 to 22.
  auto row_of = [](std::size_t i) { return 3 + static_cast<int>(i % 20); };
  // Indexes 0 to 19 go to column 10 and the rest to column 50: case 27 lands at row 10, column 50.
  // Starting at row 3 keeps clear of the program's own key row 1 and size row 2. A 41st case would
  // start a third column at 90.
  auto col_of = [](std::size_t i) { return 10 + 40 * static_cast<int>(i / 20); };
  std::vector<std::string> args;
  for (std::size_t i = 0; i < std::size(kColourCases); ++i) {
    // Each case adds five arguments: the option, row, column, SGR parameters and text.
    args.insert(args.end(), {"--at", std::to_string(row_of(i)), std::to_string(col_of(i)), kColourCases[i].sgr, "Ab"});
  }
  PtyTerminal term(paint(args));
  // The checks below read the screen without waiting again, so they count on the samples being
  // painted once this line shows.
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  for (std::size_t i = 0; i < std::size(kColourCases); ++i) {
    const ColourCase& c = kColourCases[i];
    SCOPED_TRACE(c.name);
    const int row = row_of(i), col = col_of(i);
    EXPECT_TRUE(term.text_is(row, col, "Ab", c.colour));
    // Reads the colour of the "b" directly, so the expected value is also tested without going
    // through text_is().
    EXPECT_EQ(term.colour_at(row, col + 1), c.colour);
    // The reset after the text: the cells around it are plain.
    EXPECT_EQ(term.colour_at(row, col - 1), 0x07);
    EXPECT_EQ(term.colour_at(row, col + 2), 0x07);
    // Six cells from two columns before the text: two blanks, "Ab", two blanks. A pair painted one
    // column off would fail here.
    EXPECT_EQ(term.text_at(row, col - 2, 6), "  Ab  ");
  }
  quit(term);
}

TEST(PtyTerminalScreen, CellAndTextChecksFailWithTheDifferenceAndTheScreen) {
  PtyTerminal term(paint({"--at", "5", "3", "93;41", "Footer"}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  ASSERT_TRUE(term.text_is(5, 3, "Footer", 0x4E));

  // Column 4 holds the second letter of "Footer", which starts at column 3. The character is right
  // and only the foreground nibble differs, F against E, so the failure can come from the colour
  // alone.
  const auto wrong_colour = term.cell_is(5, 4, "o", 0x4F);
  EXPECT_FALSE(wrong_colour);
  EXPECT_NE(std::string(wrong_colour.message()).find("at 5,4 expected 'o' in 0x4F, found 'o' in 0x4E"),
            std::string::npos)
      << wrong_colour.message();
  // The three spaces after the bar are the empty columns 0 to 2 before the text.
  EXPECT_NE(std::string(wrong_colour.message()).find(" 5 |   Footer"), std::string::npos)
      << "the screen dump is missing:\n"
      << wrong_colour.message();
  // Six letters from column 3 fill columns 3 to 8, which the dump gives as one run in the colour
  // they really have.
  EXPECT_NE(std::string(wrong_colour.message()).find("3-8:4E"), std::string::npos) << "the colour runs are missing:\n"
                                                                                   << wrong_colour.message();

  // "Fooler" and "Footer" first differ at index 3, so the message must name column 3 + 3 = 6 and
  // not the start of the text.
  const auto wrong_text = term.text_is(5, 3, "Fooler");
  EXPECT_FALSE(wrong_text);
  EXPECT_NE(std::string(wrong_text.message()).find("at 5,6 expected 'l'"), std::string::npos) << wrong_text.message();
  // Past the right edge nothing is there to match.
  EXPECT_FALSE(term.text_is(5, 98, "Foo"));
  quit(term);
}

TEST(PtyTerminalScreen, UnicodeCharactersAndTheLastColumnWithoutAutowrap) {
  // The second text has seven letters but only columns 96 to 99 to go in: A, B and C take the
  // first three, then D, E, F and G land on column 99 in turn, leaving "ABCG".
  PtyTerminal term(paint({"--at", "4", "0", "94", "┌──┐☺", "--at", "6", "96", "0", "ABCDEFG"}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  EXPECT_EQ(term.cell(4, 0).ch(), U'\u250C');
  EXPECT_EQ(term.cell(4, 4).ch(), U'\u263A');
  EXPECT_TRUE(term.text_is(4, 0, "┌──┐☺", 0x09));
  // Here substr() counts bytes: five characters of three UTF-8 bytes each make 15.
  EXPECT_EQ(term.row_text(4).substr(0, 15), "┌──┐☺");
  // Columns count cells: the smiley is in column 4, byte 12 of the row's text.
  const auto smiley = term.find_text("☺");
  ASSERT_TRUE(smiley.has_value());
  EXPECT_EQ(smiley->row, 4);
  EXPECT_EQ(smiley->col, 4);
  EXPECT_FALSE(term.find_text("not on screen").has_value());
  // Autowrap is off: the writes past column 99 overwrite it, row 7 stays empty.
  EXPECT_TRUE(term.text_is(6, 96, "ABCG"));
  EXPECT_EQ(term.row_text(7), std::string(100, ' '));
  quit(term);
}

TEST(PtyTerminalScreen, CursorPositionVisibilityAndShape) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool visible;
  };
  // The cursor goes to the same place in both runs, so only its visibility tells them apart.
  const Case cases[] = {
      {"hidden", {"--cursor", "7", "42"}, false},
      {"shown", {"--cursor", "7", "42", "--show-cursor"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PtyTerminal term(paint(c.args));
    // Wait for the whole expected state: the program may write it in parts.
    ASSERT_TRUE(term.wait_for(
        [&] {
          const CursorState cur = term.cursor();
          return term.contains("Keys 0:") && cur.row == 7 && cur.col == 42 && cur.visible == c.visible;
        },
        "the cursor at 7,42"));
    // Taken before quitting, because leaving the program changes the cursor and the modes.
    const CursorState cur = term.cursor();
    EXPECT_EQ(cur.shape, CursorShape::bar);  // CSI 5 SP q: blinking bar
    EXPECT_TRUE(cur.blink);
    EXPECT_TRUE(term.alternate_screen());
    EXPECT_EQ(term.mouse_mode(), 1);  // ?1000h: button reports
    quit(term);
    // The terminal model brings visibility back by itself on leaving the alternate screen, so this
    // shows the final state, not that the program sent the sequence for it. terminal_restored()
    // judges that from the bytes.
    EXPECT_TRUE(term.cursor().visible);
    EXPECT_FALSE(term.alternate_screen());
    EXPECT_EQ(term.mouse_mode(), 0);
  }
}

// ---------------------------------------------------------------------------
// Keys: the bytes a test sends arrive at the program as they are.

TEST(PtyTerminalKeys, EveryKeyArrivesAsItsBytes) {
  struct Case {
    const char* name;
    std::string bytes;
    // The expected end of the key row: a space and two hex digits for each byte. The leading space
    // keeps the match on a byte boundary.
    const char* hex;
  };
  const Case cases[] = {
      {"Enter", std::string(keys::enter), " 0d"},
      {"Escape", std::string(keys::escape), " 1b"},
      {"F5", std::string(keys::f5), " 1b 5b 31 35 7e"},
      {"F1", keys::f(1), " 1b 4f 50"},
      {"F12", keys::f(12), " 1b 5b 32 34 7e"},
      {"Page Down", std::string(keys::page_down), " 1b 5b 36 7e"},
      {"Up", std::string(keys::up), " 1b 5b 41"},
      {"Backspace", std::string(keys::backspace), " 7f"},
      {"Alt+C", keys::alt('c'), " 1b 63"},
      {"Ctrl+C is a key in raw mode", keys::ctrl('c'), " 03"},
      {"Ctrl+Z is a key in raw mode", keys::ctrl('z'), " 1a"},
      {"a code page 437 letter typed as UTF-8", "é", " c3 a9"},
  };
  // The exit status and the error text are set here for the checks after quit().
  PtyTerminal term(paint({"--exit", "3", "--stderr", "paint: bye"}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  // Without raw mode the pty would turn Ctrl+C and Ctrl+Z into signals and hold other keys back
  // until Enter.
  ASSERT_TRUE(term.raw_mode());
  // Running total of bytes, not keys, over all cases in the same run. Enter and Escape bring it to
  // 2, then F5 adds its five bytes and the row must begin with "Keys 7:".
  std::size_t sent = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    term.send(c.bytes);
    sent += c.bytes.size();
    const std::string label = "Keys " + std::to_string(sent) + ":";
    ASSERT_TRUE(term.wait_for(
        [&] {
          std::string row = term.row_text(1);
          // row_text() pads to the full width, so the blanks must go before the end can be
          // compared. On a blank row find_last_not_of() gives npos, npos + 1 wraps to 0 and the
          // whole row is erased, which then fails the label test.
          row.erase(row.find_last_not_of(' ') + 1);
          // rfind() from position 0 tests for a prefix. The size test has to come before
          // compare(): with a shorter row the unsigned subtraction would wrap and compare() would
          // throw std::out_of_range.
          return row.rfind(label, 0) == 0 && row.size() >= std::strlen(c.hex) &&
                 row.compare(row.size() - std::strlen(c.hex), std::string::npos, c.hex) == 0;
        },
        std::string("the key row to end in") + c.hex));
  }
  EXPECT_TRUE(term.text_is(1, 0, "Keys", 0x1E));  // e2e_paint's yellow on blue
  EXPECT_EQ(term.bells(), 0);
  term.send("bb");
  // Bells leave no mark in the screen text, so the wait is on their count.
  EXPECT_TRUE(term.wait_for([&] { return term.bells() == 2; }, "two bells"));
  quit(term);
  EXPECT_EQ(term.exit_status().code, 3);
  EXPECT_EQ(term.exit_status().signal, 0);
  // Can be compared whole because wait_for_exit(), called in quit(), returns only after the
  // child's remaining output has been read.
  EXPECT_EQ(term.stderr_text(), "paint: bye\n");
  EXPECT_TRUE(term.terminal_restored());
}

TEST(PtyTerminalKeys, AnswersACursorPositionQuery) {
  PtyTerminal term(paint({"--query"}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  // Cursor position reports count rows and columns from 1, unlike cell(), which counts from 0.
  EXPECT_NE(term.find_row("CPR 13;35"), -1) << term.dump();
  quit(term);
}

// ---------------------------------------------------------------------------
// Size: requests from the program, resizes from the test.

TEST(PtyTerminalSize, ResizeRequestsAreRecordedAndHonouredOnlyWhenAsked) {
  struct Case {
    const char* name;
    bool honour;
    // The size expected afterwards: the requested one when honoured, otherwise the default of
    // Options.
    int rows, cols;
  };
  const Case cases[] = {
      {"honoured, as urxvt does", true, 25, 80},
      {"ignored, as tmux does", false, 30, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Options o = paint({"--resize", "25", "80"});
    o.honour_resize_requests = c.honour;
    PtyTerminal term(o);
    ASSERT_TRUE(term.wait_for_text("Keys 0:"));
    // An assertion that stops the test, since the next lines index the first request.
    ASSERT_EQ(term.resize_requests().size(), 1u);
    EXPECT_EQ(term.resize_requests()[0].rows, 25);
    EXPECT_EQ(term.resize_requests()[0].cols, 80);
    EXPECT_EQ(term.rows(), c.rows);
    EXPECT_EQ(term.cols(), c.cols);
    // The pty's size as the program reads it, and the size report's answer.
    const std::string size = std::to_string(c.rows) + "x" + std::to_string(c.cols);
    EXPECT_TRUE(term.contains("Size " + size)) << term.dump();
    EXPECT_TRUE(term.contains("Reported " + size)) << term.dump();
    if (c.honour) {
      // The signal count may be drawn after the first screen, so this waits. It applies only to
      // the honoured case, as an ignored request resizes nothing and sends no SIGWINCH.
      EXPECT_TRUE(term.wait_for_row_text(2, "Size 25x80 winch 1"));
    }
    quit(term);
  }
}

TEST(PtyTerminalSize, ResizeFromTheTestReachesTheProgram) {
  PtyTerminal term(paint({}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  term.resize(28, 90);
  // resize() changes the terminal model itself, so these two hold at once; the program's own size
  // row follows only after it has handled the signal.
  EXPECT_EQ(term.rows(), 28);
  EXPECT_EQ(term.cols(), 90);
  EXPECT_TRUE(term.wait_for_row_text(2, "Size 28x90 winch 1"));
  quit(term);
}

// ---------------------------------------------------------------------------
// The process: environment, standard error, exit, and runs that go wrong.

TEST(PtyTerminalProcess, EnvironmentIsATerminalsPlusTheTestsOwn) {
  Options o = paint({"--env", "TERM", "--env", "LC_ALL", "--env", "BRIVOLA_E2E_PROBE", "--env", "COLUMNS"});
  o.env = {{"BRIVOLA_E2E_PROBE", "42"}};
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  EXPECT_TRUE(term.contains("TERM=xterm-256color"));
  EXPECT_TRUE(term.contains("LC_ALL=C.UTF-8"));
  EXPECT_TRUE(term.contains("BRIVOLA_E2E_PROBE=42"));
  // Programs and libraries may take COLUMNS over the pty's real size, so a value inherited from
  // the shell running the tests would upset the layout.
  EXPECT_TRUE(term.contains("COLUMNS=(unset)"));
  quit(term);
}

TEST(PtyTerminalProcess, StandardErrorLeftOnTheTerminalShowsOnTheMainScreen) {
  Options o = paint({"--stderr", "report on the main screen", "--at", "3", "0", "0", "only on the alternate"});
  o.capture_stderr = false;
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  quit(term);
  // With capture off there is no error pipe, so the text has to turn up on the screen and in
  // output() instead.
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_TRUE(term.contains("report on the main screen")) << term.dump();
  EXPECT_FALSE(term.contains("only on the alternate")) << term.dump();
  EXPECT_NE(term.output().find("report on the main screen"), std::string::npos);
}

TEST(PtyTerminalProcess, AProgramThatCannotStartThrows) {
  try {
    PtyTerminal term({"/nonexistent/brivola-e2e"});
    // Reached only if the constructor returns, which would mean the failed start went unnoticed.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("cannot start /nonexistent/brivola-e2e: No such file"), std::string::npos)
        << e.what();
  }
}

TEST(PtyTerminalProcess, ExitBySignalIsReported) {
  PtyTerminal term(paint({"--hang"}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  ASSERT_TRUE(term.running());
  ASSERT_EQ(kill(term.pid(), SIGTERM), 0);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().signal, SIGTERM);
  // A child ended by a signal has no exit code, so code is -1; a normal exit has signal 0 instead.
  EXPECT_EQ(term.exit_status().code, -1);
  EXPECT_NE(term.exit_status().describe().find("signal 15"), std::string::npos);
}

TEST(PtyTerminalWaits, AShortWaitTimesOutWithTheScreenAndLeavesTheProgramRunning) {
  PtyTerminal term(paint({"--at", "4", "0", "0", "something else"}));
  // This timeout is far below the run budget and ends only the wait, so the child is not killed
  // and can still be quit normally.
  const auto r = term.wait_for_text("never painted", Millis(300));
  EXPECT_FALSE(r);
  const std::string msg = r.message();
  EXPECT_NE(msg.find("waiting for the text \"never painted\""), std::string::npos) << msg;
  EXPECT_NE(msg.find(" 4 |something else"), std::string::npos) << msg;
  EXPECT_TRUE(term.running());
  quit(term);
}

TEST(PtyTerminalWaits, AWaitEndsAsSoonAsTheProgramEndsWithoutTheCondition) {
  Options o = paint({"--exit", "5"});
  o.timeout = Millis(15'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  // Sent directly rather than through quit(), so that the program's end arrives during the text
  // wait below.
  term.send("q");
  const auto r = term.wait_for_text("never painted");
  EXPECT_FALSE(r);
  // The program's end stopped the wait, not the budget.
  EXPECT_NE(std::string(r.message()).find("ended (exited with status 5) without the text"), std::string::npos)
      << r.message();
}

TEST(PtyTerminalWaits, TheRunBudgetKillsAHungProgramAndFailsTheTestWithTheScreen) {
  Options o = paint({"--hang", "--at", "3", "0", "0", "stuck here"});
  // The budget counts from the program's start, so the wait for the first text uses up part of it.
  o.timeout = Millis(3000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_text("stuck here"));

  ::testing::TestPartResultArray failures;
  // Both start as the opposite of what is expected below, so a result that was never assigned
  // would fail its check.
  auto first = ::testing::AssertionSuccess();
  auto second = ::testing::AssertionFailure();
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // The program hangs, so this wait lasts until the budget runs out. The report is raised as a
    // test failure on this thread, where the reporter catches it. The checks stay outside the
    // block, or their own failures would be caught too.
    first = term.wait_for_exit();
    second = term.wait_for_exit();  // the child is gone by now
  }
  EXPECT_FALSE(first);
  EXPECT_TRUE(second) << second.message();
  // Reported once, as a test failure of its own, with the screen.
  ASSERT_EQ(failures.size(), 1);
  EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
  const std::string msg = failures.GetTestPartResult(0).message();
  EXPECT_NE(msg.find("run budget of 3000 ms spent while waiting for the program to end; the program was killed"),
            std::string::npos)
      << msg;
  EXPECT_NE(msg.find(" 3 |stuck here"), std::string::npos) << msg;
  EXPECT_FALSE(term.running());
  EXPECT_EQ(term.exit_status().signal, SIGKILL);
}

// ---------------------------------------------------------------------------
// Restoring the terminal: every item left out is caught.

TEST(PtyTerminalRestore, EachThingLeftUnrestoredIsNamed) {
  struct Case {
    const char* name;
    // Items e2e_paint is told to leave as they are when it quits.
    std::vector<std::string> skips;
    const char* expected;  // nullptr: restored
  };
  const Case cases[] = {
      {"everything restored", {}, nullptr},
      {"alternate screen", {"altscreen"}, "still on the alternate screen"},
      {"cursor", {"cursor"}, "?25 (cursor visible) left reset"},
      {"cursor shape", {"shape"}, "cursor shape left at DECSCUSR 5"},
      {"mouse", {"mouse"}, "?1000 (mouse button reports) left set"},
      {"meta", {"meta"}, "?1036 (metaSendsEscape) left set"},
      {"autowrap", {"wrap"}, "?7 (autowrap) left reset"},
      {"line settings", {"termios"}, "line settings differ from those at start"},
      // Leaving the alternate screen restores the pen saved on entering it,
      // so colours left set show only when the program stays there.
      {"attributes", {"sgr", "altscreen"}, "attributes not reset: foreground background"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args;
    // Each item gets its own option, so the attributes case passes four arguments.
    for (const auto& s : c.skips) args.insert(args.end(), {"--skip-restore", s});
    PtyTerminal term(paint(args));
    ASSERT_TRUE(term.wait_for_text("Keys 0:"));
    quit(term);
    const auto r = term.terminal_restored();
    if (!c.expected) {
      EXPECT_TRUE(r);
      continue;
    }
    EXPECT_FALSE(r);
    EXPECT_NE(std::string(r.message()).find(c.expected), std::string::npos) << r.message();
  }
}

TEST(PtyTerminalRestore, LineSettingsDifferenceNamesTheFlags) {
  PtyTerminal term(paint({"--skip-restore", "termios"}));
  // A "q" sent earlier would sit in the pty's line buffer with no Enter to release it, and the
  // settings would not yet differ from those at start.
  ASSERT_TRUE(term.wait_for_raw_mode());
  quit(term);
  const std::string msg = term.terminal_restored().message();
  // Raw mode turns these three flags off, and the message marks each with a minus.
  EXPECT_NE(msg.find("ICANON-"), std::string::npos) << msg;
  EXPECT_NE(msg.find("ECHO-"), std::string::npos) << msg;
  EXPECT_NE(msg.find("OPOST-"), std::string::npos) << msg;
}

TEST(PtyTerminalRestore, RunningProgramIsNotRestored) {
  PtyTerminal term(paint({}));
  ASSERT_TRUE(term.wait_for_text("Keys 0:"));
  // Asked without quit(), so the child is still alive; the destructor kills it when the test ends.
  const auto r = term.terminal_restored();
  EXPECT_FALSE(r);
  EXPECT_NE(std::string(r.message()).find("still running"), std::string::npos) << r.message();
}

}  // namespace
}  // namespace e2e
