// The alert box: its layout on the screen, what it draws, its keys and mouse
// clicks, and what it gives back of the screen afterwards.
#include <gtest/gtest.h>

#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/errors/alert.h"
#include "console/errors/error.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// This text is 48 characters long. The expected columns of the worked example depend on that
// length: 48 + 4 gives the inner width of 52.
const std::string kSelectDb = "Error BASE/2020  Argument error: MYSQL_SELECT_DB";

// --- layout ------------------------------------------------------------------

struct LayoutCase {
  const char* name;
  // Size of the screen the box is centred on. The widest text line is cols - 4, so 96 on 100
  // columns.
  int rows, cols;
  std::string message;
  std::vector<std::string> options;
  std::vector<std::string> lines;
  // The box is width + 4 columns wide, for two frame columns and a blank beside each. Width 52
  // gives 56 columns, and (100 - 56) / 2 puts left at 22 and right at 77. The height is the number
  // of lines plus 4: two frame rows, a blank row and the options row.
  int top, left, bottom, right, width;
  // Each line is centred by itself, and an odd remainder rounds up. Five characters on 100 columns
  // leave 95, so the line starts at 48 and not at 47.
  std::vector<int> line_cols;
  int options_row;
  // Column of the blank before each option's text, not of its first letter. Options take their
  // text plus two blanks and stand two columns apart: "Quit" at 37 fills 37 to 42, so "Retry"
  // starts at 45.
  std::vector<int> option_cols;
};
// GoogleTest finds this overload by the argument's type and prints the case name in place of the
// raw bytes of the struct.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

std::string rep(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// clang-format off
const LayoutCase kLayouts[] = {
    {"worked example on the chat screen", 30, 100, kSelectDb, {"Quit"}, {kSelectDb},
     12, 22, 16, 77, 52, {26}, 15, {47}},
    {"semicolon puts the parts on separate lines", 30, 100, "First part;Second", {"Quit"},
     {"First part", "Second"}, 12, 43, 17, 56, 10, {45, 47}, 16, {47}},
    {"wraps at the last early blank, not the first", 30, 100,
     rep('a', 60) + " " + rep('b', 9) + " " + rep('c', 10), {"Quit"},
     {rep('a', 60) + " " + rep('b', 9), rep('c', 10)}, 12, 13, 17, 86, 70, {15, 45}, 16, {47}},
    {"a blank right at the preferred width is still early", 30, 100,
     rep('a', 72) + " " + rep('b', 5), {"Quit"}, {rep('a', 72), rep('b', 5)},
     12, 12, 17, 87, 72, {14, 48}, 16, {47}},
    {"past the preferred width it breaks at the first late blank", 30, 100,
     rep('x', 80) + " " + rep('y', 10) + " " + rep('z', 10), {"Quit"},
     {rep('x', 80), rep('y', 10) + " " + rep('z', 10)}, 12, 8, 17, 91, 80, {10, 40}, 16, {47}},
    {"a long word without blanks is cut at the maximum width", 30, 100, rep('x', 100), {"Quit"},
     {rep('x', 96), rep('x', 4)}, 12, 0, 17, 99, 96, {2, 48}, 16, {47}},
    {"options wider than the text", 30, 100, "Hi", {"Quit", "Retry", "Default"}, {"Hi"},
     12, 34, 16, 65, 28, {49}, 15, {37, 45, 54}},
    {"a short line widens by 4 but not past the preferred width", 25, 20, rep('m', 10), {"Ok"},
     {rep('m', 10)}, 10, 2, 14, 17, 12, {5}, 13, {8}},
    {"more lines than the screen shows only rows - 4", 10, 40, "1;2;3;4;5;6;7;8;9;10;11;12", {"Ok"},
     {"1", "2", "3", "4", "5", "6"}, 0, 15, 9, 24, 6, {20, 20, 20, 20, 20, 20}, 8, {18}},
};
// clang-format on

class AlertLayoutTest : public testing::TestWithParam<LayoutCase> {};

// alert_layout gets its screen size as arguments, so these cases need neither reset nor a drawn
// box. On 100 columns the preferred width is 72 of at most 96; on 20 columns it is 12 of at most
// 16, which is why ten letters widen to 12 there and not to 14.
TEST_P(AlertLayoutTest, BoxLinesAndOptionsStandWhereExpected) {
  const LayoutCase& c = GetParam();
  const AlertLayout a = alert_layout(c.message, c.options, c.rows, c.cols);
  EXPECT_EQ(a.lines, c.lines);
  EXPECT_EQ(a.width, c.width);
  EXPECT_EQ(a.top, c.top);
  EXPECT_EQ(a.left, c.left);
  EXPECT_EQ(a.bottom, c.bottom);
  EXPECT_EQ(a.right, c.right);
  EXPECT_EQ(a.line_cols, c.line_cols);
  EXPECT_EQ(a.options_row, c.options_row);
  EXPECT_EQ(a.option_cols, c.option_cols);
}

INSTANTIATE_TEST_SUITE_P(Cases, AlertLayoutTest, testing::ValuesIn(kLayouts), testing_support::CaseName());

// --- drawing and events ----------------------------------------------------

// Puts a left-button press at (row, col) into the keyboard queue.
void put_click(int row, int col) {
  Console& c = con();
  // The event goes straight into the ring because it must carry a screen position, while the
  // KEYPUT calls here pass a key code alone. The tail slot is filled first and the tail then moves
  // on, wrapping at the end of the ring.
  c.ring[c.ring_tail] = KeyEvent{K_LBUTTONDOWN, row, col};
  c.ring_tail = (c.ring_tail + 1) % Console::kRingSlots;
}

// Characters outside ASCII come out as '?', so a frame character in the range read makes a
// comparison with plain text fail.
std::string row_text(const Screen& s, int row, int col, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const char16_t ch = s.at(row, col + i).ch;
    out += ch < 128 ? static_cast<char>(ch) : '?';
  }
  return out;
}

// Fixture for a 30 by 100 console with no terminal behind it. Each test starts from a patterned
// screen whose copy in before_ shows whether ALERT gave everything back.
class AlertBox : public testing::Test {
 protected:
  void SetUp() override {
    reset(30, 100, nullptr, &clock_);
    reset_error_state();
    // Something under the box that must come back, and a cursor to keep.
    Screen& s = con().screen;
    // Neighbouring cells hold different letters, so a restore that is off by one row or column
    // shows up. Cell (12, 22) holds 'i', as 34 % 26 is 8, and the cell above it holds 'h'. Colour
    // 0x2E differs from the box colours used in these tests.
    for (int r = 0; r < s.rows(); ++r)
      for (int c = 0; c < s.cols(); ++c) s.at(r, c) = Cell{static_cast<char16_t>(u'a' + (r + c) % 26), 0x2E};
    s.cursor_row = 3;
    s.cursor_col = 9;
    s.cursor_shape = SC_INSERT;
    // Copied after the cursor fields are set, so that the copy holds them as well.
    before_ = s;
  }

  // The screen as it was while the box waited for its first key: an idle
  // task copies it and then lets the box go on with the keys given.
  Screen shown_while_waiting(const std::string& message, std::vector<std::string> options,
                             std::optional<std::string> colour = {}) {
    Screen seen;
    bool taken = false;
    IDLEADD([&] {
      // The idle task can run more than once; only its first pass may copy the screen and queue
      // Enter, or a later pass would overwrite the copy and leave extra keys.
      if (taken) return;
      seen = con().screen;
      taken = true;
      KEYPUT(K_ENTER);
    });
    KEYPUT(K_F5);  // a key the box ignores, so that it waits
    // The queued Enter takes the option that is current at the start, hence 1 whatever options the
    // caller gave.
    EXPECT_EQ(ALERT(message, std::move(options), colour), 1);
    EXPECT_TRUE(taken);
    return seen;
  }

  Screen before_;
  // reset receives the address of this clock, so it is a member and lives as long as the test body
  // runs.
  testing_support::FakeClock clock_;
};

TEST_F(AlertBox, WorkedExampleIsDrawnInBoxColoursWithTheCursorHidden) {
  const Screen s = shown_while_waiting(kSelectDb, {"Quit"});
  EXPECT_EQ(s.at(12, 22).ch, u'\u250C');
  EXPECT_EQ(s.at(12, 77).ch, u'\u2510');
  EXPECT_EQ(s.at(16, 22).ch, u'\u2514');
  EXPECT_EQ(s.at(16, 77).ch, u'\u2518');
  EXPECT_EQ(s.at(12, 50).ch, u'\u2500');
  EXPECT_EQ(s.at(16, 23).ch, u'\u2500');
  EXPECT_EQ(s.at(14, 22).ch, u'\u2502');
  EXPECT_EQ(s.at(14, 77).ch, u'\u2502');
  EXPECT_EQ(s.at(12, 22).colour, 0x4F);
  // Columns 23 to 76 are the 54 cells inside the frame: three blanks, the 48 characters of the
  // message and three blanks again.
  EXPECT_EQ(row_text(s, 13, 23, 54), "   " + kSelectDb + "   ");
  EXPECT_EQ(s.at(13, 26).colour, 0x4F);
  EXPECT_EQ(row_text(s, 15, 46, 8), "  Quit  ");
  // The chosen option's colour covers its text and one blank on each side, 47 to 52 for "Quit".
  // The next cells outward, 46 and 53, keep the box colour.
  for (int c = 47; c <= 52; ++c) EXPECT_EQ(s.at(15, c).colour, 0x1F) << "column " << c;
  EXPECT_EQ(s.at(15, 46).colour, 0x4F);
  EXPECT_EQ(s.at(15, 53).colour, 0x4F);
  EXPECT_EQ(s.at(14, 40), (Cell{u' ', 0x4F}));  // the inside is blank
  // Just outside the box nothing changed.
  EXPECT_EQ(s.at(11, 22), before_.at(11, 22));
  EXPECT_EQ(s.at(17, 77), before_.at(17, 77));
  EXPECT_EQ(s.at(14, 21), before_.at(14, 21));
  EXPECT_EQ(s.at(14, 78), before_.at(14, 78));
  EXPECT_EQ(s.cursor_shape, SC_NONE);
}

TEST_F(AlertBox, GivenColourIsTheBoxAndItsSwapWithoutBrightTheChosenOption) {
  const Screen s = shown_while_waiting("Hello", {"Ok"}, std::string("GR+/B,W/N"));
  const AlertLayout a = alert_layout("Hello", {"Ok"}, 30, 100);
  // Only the first pair counts. GR+/B is bright yellow on blue, 0x1E. Swapping the halves gives
  // 0xE1, and without the bright bit the background E becomes 6, so the chosen option is 0x61.
  EXPECT_EQ(s.at(a.top, a.left).colour, 0x1E);
  EXPECT_EQ(s.at(a.options_row, a.option_cols[0] + 1).colour, 0x61);
}

TEST_F(AlertBox, ScreenCursorAndShapeComeBackAfterEveryWayOut) {
  struct Way {
    const char* name;
    std::vector<int> keys;
    int expected;
  };
  const Way ways[] = {
      {"enter", {K_ENTER}, 1}, {"escape", {K_ESC}, 0}, {"letter", {'r'}, 2}, {"moved then chosen", {4, 4, 32}, 3}};
  for (const Way& w : ways) {
    SCOPED_TRACE(w.name);
    // All keys are queued before ALERT is called, so the box opens, takes them and closes within
    // that one call.
    for (int k : w.keys) KEYPUT(k);
    EXPECT_EQ(ALERT("Something failed;(DOS Error 5)", {"Quit", "Retry", "Default"}), w.expected);
    EXPECT_TRUE(con().screen == before_);
  }
}

struct EventCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<int> keys;  // K_LBUTTONDOWN stands for the click given below
  int click_option = -1;  // index of the option clicked; -2 the blank before option 1
  int expected;
};
void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

// In the key lists 4 is Right, 19 is Left, 9 is Tab, 271 is Shift+Tab and 32 is Space. The current
// option starts at 1 and wraps at both ends: with three options, 4, 4, 271 goes 2, 3, 2 and 4, 4,
// 4 comes back to 1.
const EventCase kEvents[] = {
    {"enter chooses the first", {"Quit"}, {K_ENTER}, -1, 1},
    {"space chooses the current", {"Quit", "Retry"}, {4, 32}, -1, 2},
    {"escape returns 0", {"Quit", "Retry"}, {4, K_ESC}, -1, 0},
    {"right moves on", {"Quit", "Retry", "Default"}, {4, K_ENTER}, -1, 2},
    {"tab moves on", {"Quit", "Retry", "Default"}, {9, 9, K_ENTER}, -1, 3},
    {"after the last comes the first", {"Quit", "Retry", "Default"}, {4, 4, 4, K_ENTER}, -1, 1},
    {"left before the first gives the last", {"Quit", "Retry", "Default"}, {19, K_ENTER}, -1, 3},
    {"shift tab moves back", {"Quit", "Retry", "Default"}, {4, 4, 271, K_ENTER}, -1, 2},
    {"a single option stays current", {"Quit"}, {4, 19, 9, 271, K_ENTER}, -1, 1},
    {"lower case letter", {"Quit", "Retry", "Default"}, {'d'}, -1, 3},
    {"upper case letter", {"Quit", "Retry", "Default"}, {'R'}, -1, 2},
    {"letter wins over the current option", {"Quit", "Retry"}, {4, 'q'}, -1, 1},
    {"first option with that letter", {"Retry", "Reset"}, {'r'}, -1, 1},
    {"F5, Ctrl+C and an unknown letter do nothing", {"Quit", "Retry"}, {K_F5, 3, 'x', 4, K_ENTER}, -1, 2},
    {"click on an option's text", {"Quit", "Retry", "Default"}, {K_LBUTTONDOWN}, 1, 2},
    {"click on the blank beside the text does nothing", {"Quit", "Retry"}, {K_LBUTTONDOWN, 4, K_ENTER}, -2, 2},
};

class AlertEvents : public testing::TestWithParam<EventCase> {};

TEST_P(AlertEvents, KeyGivesOption) {
  const EventCase& c = GetParam();
  reset(30, 100);
  reset_error_state();
  // Uses the same message, options and screen size as the ALERT call below, so the clicks computed
  // from it land where the box really draws its options.
  const AlertLayout a = alert_layout("Message", c.options, 30, 100);
  for (int k : c.keys) {
    if (k != K_LBUTTONDOWN) {
      KEYPUT(k);
    } else if (c.click_option >= 0) {
      // Last character of the option's text.
      const std::size_t i = static_cast<std::size_t>(c.click_option);
      // option_cols names the blank before the text, so adding the text's length reaches its last
      // letter: for "Retry" the letters stand at offsets 1 to 5.
      put_click(a.options_row, a.option_cols[i] + static_cast<int>(c.options[i].size()));
    } else {
      put_click(a.options_row, a.option_cols[0]);
    }
  }
  EXPECT_EQ(ALERT("Message", c.options), c.expected);
  // Equal head and tail mean an empty ring, so ignored keys must have been taken out as well and
  // not left for the next reader.
  EXPECT_EQ(con().ring_head, con().ring_tail) << "keys left over";
}

INSTANTIATE_TEST_SUITE_P(Cases, AlertEvents, testing::ValuesIn(kEvents), testing_support::CaseName());

TEST_F(AlertBox, ClickOffTheOptionsRowIsIgnored) {
  const AlertLayout a = alert_layout("Message", {"Quit", "Retry"}, 30, 100);
  // Both clicks are in a column of "Retry", but on the blank row above the options and on the
  // bottom frame row. Either one, if accepted, would return 2 before Esc could return 0.
  put_click(a.options_row - 1, a.option_cols[1] + 1);
  put_click(a.options_row + 1, a.option_cols[1] + 1);
  KEYPUT(K_ESC);
  EXPECT_EQ(ALERT("Message", {"Quit", "Retry"}), 0);
}

TEST_F(AlertBox, EmptyOptionsAreDroppedAndNoneLeftGivesOk) {
  // Both empty options are dropped and "Ok" takes their place, so the Enter queued by the helper
  // still returns 1.
  const Screen s = shown_while_waiting("Note", {"", ""});
  const AlertLayout a = alert_layout("Note", {"Ok"}, 30, 100);
  EXPECT_EQ(row_text(s, a.options_row, a.option_cols[0], 4), " Ok ");
}

TEST_F(AlertBox, MovingRedrawsTheChosenOption) {
  Screen seen;
  IDLEADD([&] {
    seen = con().screen;
    KEYPUT(K_ENTER);
  });
  KEYPUT(4);  // Right, then the queue is empty and the idle task looks
  EXPECT_EQ(ALERT("Message", {"Quit", "Retry"}), 2);
  const AlertLayout a = alert_layout("Message", {"Quit", "Retry"}, 30, 100);
  // The option left behind goes back to the box colour while the new one takes the chosen colour;
  // the + 1 reads the first letter and not the blank before it.
  EXPECT_EQ(seen.at(a.options_row, a.option_cols[0] + 1).colour, 0x4F);
  EXPECT_EQ(seen.at(a.options_row, a.option_cols[1] + 1).colour, 0x1F);
}

TEST_F(AlertBox, WithoutKeyboardInputTheFirstOptionIsChosenAtOnce) {
  // No key is queued beforehand, unlike in the tests that put K_F5 first to make the box wait.
  // ALERT must then answer 1 and leave the screen as it was.
  EXPECT_EQ(ALERT("Message", {"Quit", "Retry"}), 1);
  EXPECT_TRUE(con().screen == before_);
}

// Fit: the window changes size while the box waits. The screen beneath is
// the resize handler's, the box is laid out again for the new size over it
// with the chosen option kept, and closing gives back the handler's cells.
TEST(AlertFit, AResizeWhileTheBoxWaitsDrawsTheScreenThenTheBoxForTheNewSize) {
  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
  device.term = {30, 100};
  reset(25, 80, &device, &clock);
  reset_error_state();
  set_layout(Layout::Fit);
  SETMODE(30, 100);
  const auto beneath = [] {
    Screen& s = con().screen;
    for (int r = 0; r < s.rows(); ++r)
      for (int c = 0; c < s.cols(); ++c) s.at(r, c) = Cell{u'.', 0x02};
    s.cursor_row = 1;
    s.cursor_col = 2;
    s.cursor_shape = SC_INSERT;
    update();
  };
  on_resize(beneath);
  beneath();
  const std::vector<std::string> options{"Quit", "Retry"};
  int step = 0;
  Screen seen;
  IDLEADD([&] {
    switch (step++) {
      case 0:
        KEYPUT(K_TAB);  // Retry
        break;
      case 1:
        device.term = {24, 80};
        device.resized = true;
        break;
      case 2:
        seen = con().screen;
        KEYPUT(K_ENTER);
        break;
      default: break;
    }
  });
  KEYPUT(K_F5);
  EXPECT_EQ(ALERT(kSelectDb, options), 2);
  ASSERT_EQ(seen.rows(), 24);
  ASSERT_EQ(seen.cols(), 80);
  const AlertLayout a = alert_layout(kSelectDb, options, 24, 80);
  EXPECT_EQ(seen.at(a.top, a.left).ch, u'\u250C');
  EXPECT_EQ(seen.at(a.bottom, a.right).ch, u'\u2518');
  EXPECT_EQ(seen.at(a.top, a.left).colour, 0x4F);
  EXPECT_EQ(seen.at(a.options_row, a.option_cols[1] + 1).ch, u'R');
  EXPECT_EQ(seen.at(a.options_row, a.option_cols[1] + 1).colour, 0x1F);
  EXPECT_EQ(seen.at(a.options_row, a.option_cols[0] + 1).colour, 0x4F);
  EXPECT_EQ(seen.at(a.top - 1, a.left), (Cell{u'.', 0x02}));
  EXPECT_EQ(seen.cursor_shape, SC_NONE);
  // Closed: the handler's screen whole, its cursor back.
  const Screen& after = con().screen;
  for (int r = 0; r < 24; ++r)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(after.at(r, c), (Cell{u'.', 0x02})) << r << "," << c;
  EXPECT_EQ(after.cursor_shape, SC_INSERT);
  EXPECT_EQ(resize_handler() != nullptr, true);
}

// The box fits every window the chat can be laid out in: its options all
// inside the box and the window, down to 12 columns (three options of one
// letter each and the frame need 9).
TEST(AlertFit, EveryOptionStaysInsideTheBoxInNarrowWindows) {
  const std::vector<std::string> options{"Quit", "Retry", "Default"};
  for (int cols : {100, 80, 40, 32, 28, 20, 12}) {
    for (int rows : {30, 24, 12, 6, 5}) {
      SCOPED_TRACE(std::to_string(cols) + " x " + std::to_string(rows));
      const AlertLayout a = alert_layout(kSelectDb, options, rows, cols);
      EXPECT_GE(a.top, 0);
      EXPECT_GE(a.left, 0);
      EXPECT_LT(a.bottom, rows);
      EXPECT_LT(a.right, cols);
      EXPECT_GT(a.options_row, a.top);
      EXPECT_LT(a.options_row, a.bottom);
      ASSERT_EQ(a.option_texts.size(), options.size());
      for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string& shown = a.option_texts[i];
        // Whole where the window has room for the box's own spacing.
        if (cols >= 40) {
          EXPECT_EQ(shown, options[i]);
        }
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown[0], options[i][0]);  // its letter still chooses it
        EXPECT_GT(a.option_cols[i], a.left);
        EXPECT_LT(a.option_cols[i] + static_cast<int>(shown.size()), a.right);
        if (i > 0) {
          EXPECT_GE(a.option_cols[i], a.option_cols[i - 1] + static_cast<int>(a.option_texts[i - 1].size()) + 1);
        }
      }
    }
  }
}

TEST(AlertOnTerminal, BoxReachesTheTerminalInOneWriteAndGoesAwayInAnother) {
  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
  reset(30, 100, &device, &clock);
  reset_error_state();
  PUTTEXTAT(14, 30, "under the box");
  // Counted after reset and PUTTEXTAT, so their own writes stay out of the differences checked
  // below.
  const int before = device.writes;
  int while_waiting = -1;
  std::size_t box_bytes_end = 0;
  IDLEADD([&] {
    if (while_waiting < 0) {
      while_waiting = device.writes;
      // Splits the terminal output in two: bytes before this offset belong to showing the box,
      // later ones to taking it away.
      box_bytes_end = device.written.size();
    }
    KEYPUT(K_ENTER);
  });
  KEYPUT(K_F5);
  EXPECT_EQ(ALERT(kSelectDb, {"Quit"}), 1);
  // The box in one write, then mouse reporting on; while it waits nothing
  // else; afterwards mouse reporting off and what was under the box.
  EXPECT_EQ(while_waiting - before, 2);
  EXPECT_EQ(device.writes - before, 4);
  const std::size_t mouse_on = device.written.find("\x1b[?1000h");
  const std::size_t mouse_off = device.written.find("\x1b[?1000l");
  EXPECT_LT(mouse_on, box_bytes_end);
  // find gives npos, the largest value, when nothing matches. The "greater or equal" check below
  // would accept that, so presence is checked first.
  EXPECT_NE(mouse_off, std::string::npos);
  EXPECT_GE(mouse_off, box_bytes_end);
  // The second write puts back what was under the box.
  EXPECT_NE(device.written.find("under the box", box_bytes_end), std::string::npos);
  // Row 14, column 30 lies inside the box, which covers rows 12 to 16 and columns 22 to 77, so the
  // text there had really been overwritten.
  EXPECT_EQ(con().screen.at(14, 30).ch, u'u');
}

TEST(AlertOnTerminal, ClickReportedByTheTerminalChoosesTheOption) {
  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
  reset(30, 100, &device, &clock);
  reset_error_state();
  const AlertLayout a = alert_layout("Message", {"Quit", "Retry"}, 30, 100);
  // SGR reports count from 1: a press and a release on the "R" of "Retry",
  // after a motion-free press elsewhere on the options row.
  const auto report = [](int row, int col, char kind) {
    return "\x1b[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + kind;
  };
  // They arrive once the box waits: what the terminal gave before it showed
  // was meant for the screen under it.
  int passes = 0;
  IDLEADD([&] {
    if (++passes == 1) {
      device.pending.push_back(report(a.options_row, a.option_cols[0] - 1, 'M'));
      device.pending.push_back(report(a.options_row, a.option_cols[1] + 1, 'M') +
                               report(a.options_row, a.option_cols[1] + 1, 'm'));
    }
    if (passes == 100) KEYPUT(K_ESC);  // a failure, not a hang, if no click arrives
  });
  EXPECT_EQ(ALERT("Message", {"Quit", "Retry"}), 2);
}

// Keys the terminal gave before the box showed (an Enter and letters typed
// while the server was slow) do not close it: it waits for a key pressed
// after it shows, and then they are at the queue's front again, in order,
// before a key typed after the choice, for the field they were meant for.
// The same for the box as a line of text on a small console.
TEST(AlertOnTerminal, KeysTypedBeforeTheBoxShowedAreNotItsAndComeBackAfterIt) {
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "a line of text" : "a box");
    testing_support::FakeDevice device;
    testing_support::FakeClock clock;
    reset(small ? 4 : 30, small ? 40 : 100, &device, &clock);
    reset_error_state();
    KEYPUT('a');                             // queued already
    device.pending.push_back("\rq\x1b[Bz");  // Enter, q, Down, z: still in the terminal
    bool waited = false;
    const IdleHandle task = IDLEADD([&] {
      if (waited) return;
      waited = true;
      device.pending.push_back("r");  // the choice
      device.pending.push_back("w");  // and a key after it
    });
    EXPECT_EQ(ALERT("Lost;the connection", {"Quit", "Retry"}), 2);
    IDLEDEL(task);
    EXPECT_TRUE(waited) << "the box waited for a key after it showed";
    std::vector<int> after;
    for (int k; (k = INKEY()) != 0;) after.push_back(k);
    EXPECT_EQ(after, (std::vector<int>{'a', K_ENTER, 'q', K_DOWN, 'z', 'w'}));
  }
}

TEST(AlertText, SmallConsoleWritesALineAndTakesALetter) {
  // Four rows cannot hold even the smallest box, which needs five, so ALERT writes text at the
  // cursor. The semicolon starts a new row, the options follow in brackets, 'z' is ignored and the
  // accepted letter is echoed.
  reset(4, 40);
  reset_error_state();
  KEYPUT(K_F5);
  KEYPUT('z');
  KEYPUT('r');
  EXPECT_EQ(ALERT("Disk full;try again", {"Quit", "Retry"}), 2);
  const Screen& s = con().screen;
  EXPECT_EQ(row_text(s, 0, 0, 9), "Disk full");
  EXPECT_EQ(row_text(s, 1, 0, 26), "try again (Quit, Retry) r ");
  EXPECT_EQ(s.cursor_row, 1);
  // The echoed "r" stands in column 24, and the cursor rests just after it.
  EXPECT_EQ(s.cursor_col, 25);

  // Here the rows would do but three columns are too few; Esc still returns 0 in this form.
  reset(20, 3);
  KEYPUT(K_ESC);
  EXPECT_EQ(ALERT("x", {"Quit"}), 0);
}

}  // namespace
}  // namespace console
