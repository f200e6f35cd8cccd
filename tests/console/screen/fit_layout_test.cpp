// The Fit layout, headless on the fake port: the model takes the window's
// size and never asks the terminal for one, follows resizes from the key
// wait only, through the resize handler, as one update; the notice shows
// only below the minimum window, and keys count at every size above it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

using testing_support::FakeClock;
using testing_support::FakeDevice;

class FitLayout : public ::testing::Test {
 protected:
  FakeClock clock;
  FakeDevice device;
  // Sizes the handler found the model at, one per call.
  std::vector<TermSize> handled;

  void start(TermSize window, Layout mode) {
    device.term = window;
    reset(25, 80, &device, &clock);
    set_layout(mode);
    on_resize([this] {
      handled.push_back({MAXROW() + 1, MAXCOL() + 1});
      // A drawing of several writes of its own, the corners marked.
      PUTTEXTAT(0, 0, "A");
      PUTTEXTAT(MAXROW(), MAXCOL(), "Z");
      SETPOS(MAXROW(), 0);
    });
    SETMODE(30, 100);
  }

  void resize(TermSize window) {
    device.term = window;
    device.resized = true;
  }

  // One key wait that finds `key` typed.
  int key_wait(const std::string& key) {
    device.pending.push_back(key);
    return INKEY(0);
  }
};

TEST_F(FitLayout, TakesTheWindowsSizeAndAsksTheTerminalForNone) {
  for (TermSize window : {TermSize{24, 80}, TermSize{30, 100}, TermSize{45, 160}, TermSize{1, 1}}) {
    SCOPED_TRACE(std::to_string(window.cols) + " x " + std::to_string(window.rows));
    start(window, Layout::Fit);
    EXPECT_EQ(layout(), Layout::Fit);
    EXPECT_EQ(MAXROW(), window.rows - 1);
    EXPECT_EQ(MAXCOL(), window.cols - 1);
    EXPECT_EQ(device.requested_rows, 0);
    EXPECT_EQ(device.written.find("\x1b[8;"), std::string::npos);
    EXPECT_FALSE(small_window_shown());
    SETMODE(25, 80);  // the end's request is not sent either
    EXPECT_EQ(device.requested_rows, 0);
    EXPECT_EQ(MAXROW(), window.rows - 1);
  }
}

TEST_F(FitLayout, FixedKeepsSetmodesSizeItsRequestAndTheNotice) {
  start({24, 80}, Layout::Fixed);
  EXPECT_EQ(device.requested_rows, 30);
  EXPECT_EQ(device.requested_cols, 100);
  EXPECT_EQ(MAXROW(), 29);
  EXPECT_EQ(MAXCOL(), 99);
  EXPECT_TRUE(small_window_shown());
  resize({45, 160});
  EXPECT_EQ(NEXTKEY(), 0);  // the notice goes
  EXPECT_FALSE(small_window_shown());
  EXPECT_EQ(key_wait("a"), 'a');
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(MAXROW(), 29);
}

TEST_F(FitLayout, AResizeRedrawsThroughTheHandlerInOneWriteAtTheKeyWait) {
  start({30, 100}, Layout::Fit);
  PUTTEXTAT(10, 10, "stale");
  for (TermSize window : {TermSize{45, 140}, TermSize{24, 80}, TermSize{12, 40}, TermSize{30, 100}}) {
    SCOPED_TRACE(std::to_string(window.cols) + " x " + std::to_string(window.rows));
    handled.clear();
    resize(window);
    const int writes = device.writes;
    device.written.clear();
    EXPECT_EQ(key_wait("k"), 'k');
    ASSERT_EQ(handled.size(), 1u);
    EXPECT_EQ(handled[0].rows, window.rows);
    EXPECT_EQ(handled[0].cols, window.cols);
    EXPECT_EQ(device.writes, writes + 1);
    // A full repaint, then the handler's drawing on a blank model.
    EXPECT_EQ(device.written.rfind("\x1b[0;37;40m\x1b[r\x1b[2J", 0), 0u);
    const Screen& s = con().screen;
    EXPECT_EQ(s.at(0, 0).ch, u'A');
    EXPECT_EQ(s.at(window.rows - 1, window.cols - 1).ch, u'Z');
    EXPECT_EQ(s.at(10, 10).ch, u' ');
    EXPECT_EQ(s.cursor_row, window.rows - 1);
  }
}

TEST_F(FitLayout, TheHandlerRunsOnlyInTheKeyWaitOnceForTheSizeInForce) {
  start({30, 100}, Layout::Fit);
  // Polls inside a statement's wait, and drawings, take no new size.
  resize({24, 80});
  EXPECT_EQ(NEXTKEY(), 0);
  PUTTEXTAT(1, 1, "x");
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(MAXCOL(), 99);
  // A storm before the key wait gets to it: one drawing, for the last size.
  for (int i = 0; i < 200; ++i) resize({20 + i % 30, 60 + i % 70});
  resize({31, 101});
  EXPECT_EQ(key_wait("q"), 'q');
  ASSERT_EQ(handled.size(), 1u);
  EXPECT_EQ(handled[0].rows, 31);
  EXPECT_EQ(handled[0].cols, 101);
  // The same size again repaints without the handler.
  handled.clear();
  resize({31, 101});
  device.written.clear();
  EXPECT_EQ(key_wait("r"), 'r');
  EXPECT_TRUE(handled.empty());
  EXPECT_EQ(device.written.rfind("\x1b[0;37;40m\x1b[r\x1b[2J", 0), 0u);
}

TEST_F(FitLayout, TheNoticeShowsOnlyBelowTheMinimumAndKeysCountAtOrAboveIt) {
  start({24, 80}, Layout::Fit);
  set_min_window(12, 40);
  struct Case {
    TermSize window;
    bool notice;
  };
  const Case cases[] = {{{11, 40}, true},  {{12, 39}, true}, {{1, 1}, true},     {{12, 40}, false},
                        {{24, 80}, false}, {{6, 20}, true},  {{100, 300}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.window.cols) + " x " + std::to_string(c.window.rows));
    resize(c.window);
    // Keys typed before the window changed were typed behind whatever
    // showed then: Escape settles the change first.
    EXPECT_EQ(key_wait("\x1b"), K_ESC);
    device.pending.push_back("a");
    device.pending.push_back("\x1b");
    // The letter counts at or above the minimum; below it only Escape does.
    const int first = INKEY(0);
    EXPECT_EQ(first, c.notice ? int{K_ESC} : int{'a'});
    if (!c.notice) {
      EXPECT_EQ(INKEY(0), K_ESC);
    }
    EXPECT_EQ(small_window_shown(), c.notice);
    // The model follows the window even below the minimum.
    EXPECT_EQ(MAXROW() + 1, c.window.rows);
    EXPECT_EQ(MAXCOL() + 1, c.window.cols);
  }
  // The cancel keys act behind the notice as anywhere.
  int cancels = 0;
  con().cancel_hook = [&cancels] { ++cancels; };
  SET(SET_CANCEL, true);
  resize({6, 20});
  EXPECT_EQ(key_wait("\x1b"), K_ESC);
  ASSERT_TRUE(small_window_shown());
  device.pending.push_back(
      "\x1b"
      "c");  // Alt+C
  EXPECT_EQ(key_wait("\x1b"), K_ESC);
  EXPECT_EQ(cancels, 1);
  // The notice's text names the minimum, not SETMODE's size.
  resize({8, 60});
  device.written.clear();
  device.pending.push_back("\x1b");
  EXPECT_EQ(INKEY(0), K_ESC);
  EXPECT_NE(device.written.find("40 × 12"), std::string::npos);
  EXPECT_EQ(device.written.find("100 × 30"), std::string::npos);
}

}  // namespace
}  // namespace console
