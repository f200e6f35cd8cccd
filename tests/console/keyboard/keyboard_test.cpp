// The key queue, the key reads, idle tasks and tones, against a fake
// terminal and a fake clock (time moves only when something sleeps).
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

#include "console/base/focus.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/key_decoder.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

using testing_support::FakeClock;
using testing_support::FakeDevice;

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset(30, 100, &device, &clock);
    SET(SET_CANCEL, true);
    SET(SET_EVENTMASK, 128.0);
  }
  void TearDown() override {
    SET(SET_CANCEL, true);
    reset();
  }
  std::int64_t elapsed() const { return clock.now - start; }

  FakeDevice device;
  FakeClock clock;
  const std::int64_t start = clock.now;
};

TEST_F(InputTest, RingHoldsFortyNineKeysInOrderAndDropsTheFiftieth) {
  for (int key = 1; key <= 50; ++key) KEYPUT(key);
  for (int key = 1; key <= 49; ++key) ASSERT_EQ(INKEY(), key);
  EXPECT_EQ(INKEY(), 0);
  // The ring keeps working after wrapping round.
  KEYPUT(std::string_view("a\xe9"));
  EXPECT_EQ(INKEY(), 'a');
  EXPECT_EQ(INKEY(), 0xe9);
  EXPECT_EQ(LASTKEY(), 0xe9);
}

// Keys read from the terminal while nobody takes them (a long wait on the
// server with Enter at the head) are not dropped when the ring is full:
// they wait behind it, in order. The break still acts.
TEST_F(InputTest, TypedKeysBeyondAFullRingWaitInsteadOfBeingDropped) {
  std::string typed;
  for (int i = 0; i < 120; ++i) typed += static_cast<char>('!' + i % 90);
  device.pending.push_back(typed);
  for (int i = 0; i < 200; ++i) NEXTKEY();  // a wait's looks at the keyboard
  device.break_flag = true;
  NEXTKEY();
  std::string read;
  for (int key; (key = INKEY()) != 0;) read += key == K_CTRL_BREAK ? '#' : static_cast<char>(key);
  EXPECT_EQ(read, typed);
  EXPECT_FALSE(device.break_flag) << "taken, though the ring had no room for it";
}

TEST_F(InputTest, InkeyWithoutArgumentNeitherWaitsNorRunsIdleTasks) {
  int runs = 0;
  IDLEADD([&] { ++runs; });
  EXPECT_EQ(INKEY(), 0);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(clock.sleeps, 0);
}

TEST_F(InputTest, InkeyZeroReturnsTheKeyAnIdleTaskPutsAfterOnePass) {
  IDLEADD([] { KEYPUT(K_F5); });
  EXPECT_EQ(INKEY(0), K_F5);
  EXPECT_EQ(clock.sleeps, 1);
  EXPECT_EQ(elapsed(), 20);
  EXPECT_EQ(LASTKEY(), K_F5);
}

TEST_F(InputTest, KeyTypedDuringThePauseStandsBehindTheIdleTasksKey) {
  IDLEADD([&] {
    KEYPUT(K_F5);
    device.pending.push_back("x");
  });
  EXPECT_EQ(INKEY(0), K_F5);
  EXPECT_EQ(INKEY(0), 'x');
}

TEST_F(InputTest, DeadlineEndsTheWaitButBelowTenMillisecondsThereIsNone) {
  EXPECT_EQ(INKEY(0.5), 0);
  EXPECT_EQ(elapsed(), 500);

  // 0.005 s is "no deadline": the wait goes on until a key comes.
  int passes = 0;
  IDLEADD([&] {
    if (++passes == 3) KEYPUT('k');
  });
  EXPECT_EQ(INKEY(0.005), 'k');
  EXPECT_EQ(passes, 3);
}

TEST_F(InputTest, NextkeyPeeksWithoutChangingTheLastKey) {
  KEYPUT(K_ESC);
  EXPECT_EQ(INKEY(), K_ESC);
  device.pending.push_back("\r");
  EXPECT_EQ(NEXTKEY(), K_ENTER);  // polled from the terminal
  EXPECT_EQ(NEXTKEY(), K_ENTER);  // still at the head
  EXPECT_EQ(LASTKEY(), K_ESC);
  EXPECT_EQ(INKEY(), K_ENTER);
  EXPECT_EQ(LASTKEY(), K_ENTER);
}

TEST_F(InputTest, DefaultMaskDropsMouseEventsAndAnotherMaskTakesThemWithTheirCell) {
  device.pending.push_back(
      "\x1b[<0;11;6M"
      "a");
  EXPECT_EQ(INKEY(0), 'a');
  EXPECT_EQ(elapsed(), 0) << "the key read with the dropped event taken without a sleep";
  EXPECT_EQ(MROW(), -1);

  device.pending.push_back("\x1b[<0;11;6M");
  EXPECT_EQ(INKEY(0, INKEY_ALL), K_LBUTTONDOWN);
  EXPECT_EQ(MROW(), 5);
  EXPECT_EQ(MCOL(), 10);
  EXPECT_EQ(LASTKEY(), K_LBUTTONDOWN);

  SET(SET_EVENTMASK, static_cast<double>(INKEY_KEYBOARD | INKEY_LDOWN));
  device.pending.push_back(
      "\x1b[<0;3;4m"
      "\x1b[<0;3;4M");  // release dropped, press taken
  EXPECT_EQ(INKEY(0), K_LBUTTONDOWN);
  EXPECT_EQ(MROW(), 3);
}

TEST_F(InputTest, LoneEscapeBecomesEscapeAfterItsWaitAndASplitSequenceStaysOneKey) {
  device.pending = {"\x1b"};
  EXPECT_EQ(INKEY(0), K_ESC);
  EXPECT_GE(elapsed(), 50);
  EXPECT_LE(elapsed(), 80);

  device.pending = {"\x1b", "[A"};  // the rest comes with the next read
  EXPECT_EQ(INKEY(0), 5);
  EXPECT_EQ(INKEY(), 0);
}

// A paste is over once a look at the terminal has found it quiet a moment
// after the end marker; the key wait looks then by itself. Until then a
// line break is the paste's blank, whichever read brings it.
TEST_F(InputTest, EnterRightAfterAPasteIsItsBlankAndAfterAPauseIsEnter) {
  device.pending = {"\x1b[200~ab\x1b[201~", "\rx"};
  EXPECT_EQ(INKEY(0), 'a');
  EXPECT_EQ(INKEY(0), 'b');
  EXPECT_EQ(INKEY(0), ' ') << "read with no quiet look between";
  EXPECT_EQ(INKEY(0), 'x');
  EXPECT_EQ(elapsed(), 0);
  for (const auto& [typed_after, key] :
       {std::pair{KeyDecoder::kPasteSettleMs / 2, ' '}, std::pair{KeyDecoder::kPasteSettleMs + 100, '\r'}}) {
    SCOPED_TRACE(typed_after);
    const std::int64_t from = clock.now;
    device.pending = {"\x1b[200~c\x1b[201~"};
    EXPECT_EQ(INKEY(0), 'c');
    bool typed = false;
    // Enter typed once, typed_after from the paste's end.
    const IdleHandle enter = IDLEADD(
        [&] {
          typed = true;
          device.pending.emplace_back("\r");
        },
        [&, at = from + typed_after] { return typed ? from + 600'000 : at; });
    EXPECT_EQ(INKEY(0), key);
    EXPECT_TRUE(typed);
    IDLEDEL(enter);
  }
}

// Focus reports read with the keys change the focus state and run its hook
// at once, and never reach a read; a report that changes nothing runs
// nothing.
TEST_F(InputTest, FocusReportsSetTheStateAndRunTheHookWithoutReachingARead) {
  EXPECT_EQ(focus_state(), Focus::present) << "no report yet";
  EXPECT_FALSE(take_focus_changed());
  std::vector<Focus> seen;
  on_focus_change([&] { seen.push_back(focus_state()); });
  struct Step {
    const char* read;
    int key;  // what INKEY(0) returns after the read
    Focus state;
    bool changed;
  };
  const Step steps[] = {
      {"a\x1b[O", 'a', Focus::away, true},
      {"\x1b[Ob", 'b', Focus::away, false},
      {"\x1b[200~c\x1b[I\x1b[201~", 'c', Focus::present, true},
      {"\x1b[I\x1b[Od", 'd', Focus::away, true},
  };
  std::vector<Focus> expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.read);
    device.pending = {step.read};
    EXPECT_EQ(INKEY(0), step.key);
    EXPECT_EQ(focus_state(), step.state);
    EXPECT_EQ(take_focus_changed(), step.changed);
    if (step.changed) expected.push_back(step.state);
    EXPECT_EQ(seen, expected);
  }
  // A report alone: the wait goes on to the key that follows.
  device.pending = {"\x1b[I", "e"};
  EXPECT_EQ(INKEY(0), 'e');
  EXPECT_EQ(focus_state(), Focus::present);
  EXPECT_EQ(INKEY(), 0) << "nothing more queued";
}

TEST_F(InputTest, BreakFlagIsTakenFirstAndCancelKeysAreOrdinaryWithCancelOff) {
  SET(SET_CANCEL, false);
  device.break_flag = true;
  device.pending.push_back(
      "\x1b"
      "c");
  EXPECT_EQ(INKEY(0), K_CTRL_BREAK);
  EXPECT_EQ(INKEY(0), K_ALT_C);
}

TEST_F(InputTest, BehindTheSmallWindowNoticeOnlyEscapeComesThrough) {
  device.term = {24, 80};
  device.resized = true;
  device.pending = {"ab\x1b[A\r\x1b[<0;3;4M", "\x1b"};
  EXPECT_EQ(INKEY(0, INKEY_ALL), K_ESC);  // after its wait; keys, Enter and the click were dropped
  EXPECT_TRUE(small_window_shown());
  KEYPUT(K_F5);  // what the program puts itself still comes (the timed refresh)
  EXPECT_EQ(INKEY(), K_F5);
  device.term = {30, 100};
  device.resized = true;
  EXPECT_EQ(INKEY(), 0);  // the poll that follows the resize
  device.pending = {"c"};
  EXPECT_EQ(INKEY(0), 'c');
  EXPECT_FALSE(small_window_shown());

  // Keys still unread when a drawing takes the resize that ends the notice
  // were typed unseen all the same.
  device.term = {24, 80};
  device.resized = true;
  update();
  device.pending = {"typed unseen\r"};
  device.term = {30, 100};
  device.resized = true;
  PUTTEXTAT(0, 0, "drawn");
  EXPECT_FALSE(small_window_shown());
  EXPECT_EQ(INKEY(), 0);
}

// The cancel path ends the process, so it runs in a child of its own.
TEST_F(InputTest, CancelKeysStartTheCancelPath) {
  struct Case {
    const char* name;
    const char* bytes;
    bool break_flag;
    bool small_window = false;
  } cases[] = {{"Alt+C",
                "\x1b"
                "c",
                false},
               {"Alt+Shift+C",
                "\x1b"
                "C",
                false},
               {"break flag", "a", true},
               {"Alt+C behind the small-window notice",
                "\x1b"
                "c",
                false, true},
               {"break flag behind the small-window notice", "a", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          // The error system's report would go here; the keyboard only
          // hands the key to the hook.
          con().cancel_hook = [] { quit_process(); };
          if (c.small_window) {
            device.term.rows = 24;
            update();
          }
          device.pending.push_back(c.bytes);
          device.break_flag = c.break_flag;
          try {
            INKEY(0);
          } catch (const Quit& quit) {
            _exit(quit.status == 0 && process_ending() ? 42 : 2);
          }
          _exit(1);
        },
        ::testing::ExitedWithCode(42), "");
  }
}

TEST_F(InputTest, IdleTasksTakeTurnsAndDeletingTheNextOneMovesToTheFirst) {
  std::vector<char> ran;
  IdleHandle a = IDLEADD([&] { ran.push_back('a'); });
  IDLEADD([&] { ran.push_back('b'); });
  EXPECT_EQ(IDLEADD(IdleTask()), 0u);  // no callback: nothing registered
  idle_pass();
  idle_pass();
  idle_pass();  // wraps to the first
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'a'}));
  ran.clear();

  // "b" (position 1) is due; deleting "a" leaves position 1 past the end of a
  // one-task list, so the next pass runs position 0, which is now "b".
  IDLEDEL(a);
  IDLEDEL(12345);  // unknown handle: nothing changes
  idle_pass();
  idle_pass();
  EXPECT_EQ(ran, (std::vector<char>{'b', 'b'}));
  EXPECT_EQ(clock.sleeps, 5);
}

TEST_F(InputTest, AddingATaskLeavesThePositionAndANestedPassDoesNothing) {
  std::vector<char> ran;
  IDLEADD([&] { ran.push_back('a'); });
  IDLEADD([&] {
    ran.push_back('b');
    idle_pass();  // an idle task that waits itself gets no pass, not even the pause
  });
  idle_pass();  // a
  IDLEADD([&] { ran.push_back('c'); });
  idle_pass();  // b, still due
  idle_pass();  // c
  idle_pass();  // a
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b', 'c', 'a'}));
  EXPECT_EQ(clock.sleeps, 4);
}

// A device with a tone of its own sounds it for the tone's length; on a
// terminal the bell rings and the program keeps the tone's length itself.
// No idle task runs either way.
TEST_F(InputTest, BeepSoundsTheDevicesToneOrRingsTheBellForItsLengthWithoutIdleTasks) {
  struct Toned final : testing_support::FakeDevice {
    std::vector<std::pair<int, int>> tones;
    bool beep(int frequency, int ms) override {
      tones.emplace_back(frequency, ms);
      return true;
    }
  };
  struct Case {
    double frequency;
    std::optional<double> ticks;
    int ms;
  } cases[] = {{2000, 4, 219}, {440, {}, 54}, {2000, 0, 54}, {37, 18, 989}, {99999, 60, 3296}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    Toned toned;
    for (bool own_tone : {false, true}) {
      FakeDevice& on = own_tone ? toned : device;
      reset(30, 100, &on, &clock);
      int runs = 0;
      IDLEADD([&] { ++runs; });
      on.written.clear();
      const std::int64_t before = clock.now;
      TONE(c.frequency, c.ticks);
      EXPECT_EQ(on.written, own_tone ? "" : "\a");
      // The device's own tone takes its length; the bell does not, so the
      // program waits it out.
      EXPECT_EQ(clock.now - before, own_tone ? 0 : c.ms);
      EXPECT_EQ(runs, 0);
    }
    reset(30, 100, &device, &clock);
    EXPECT_EQ(toned.tones,
              (std::vector<std::pair<int, int>>{{static_cast<int>(std::min(c.frequency, 32767.0)), c.ms}}));
  }
}

TEST_F(InputTest, SilentToneRunsIdlePassesUntilItsEnd) {
  // The first pass moves the clock on by `jump`; 20 + 969 reaches the end of
  // TONE(0, 18), 989 ms, so one task run is all; with one millisecond less
  // a last pass waits for the end, too short for the 20 ms task. The tone
  // ends at its end, not at the next 20 ms.
  struct Case {
    std::int64_t jump;
    int runs;
  } cases[] = {{969, 1}, {968, 1}, {0, 49}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jump);
    reset(30, 100, &device, &clock);
    int runs = 0;
    IDLEADD([&] {
      if (++runs == 1) clock.now += c.jump;
    });
    const std::int64_t before = clock.now;
    TONE(0, 18);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(clock.now - before, 989);
    EXPECT_TRUE(device.written.empty());
  }
}

TEST_F(InputTest, SilentToneMakesAtLeastOnePass) {
  int passes = 0;
  IDLEADD([&] {
    ++passes;
    clock.now += 1'000'000;
  });
  TONE(10, 1);
  EXPECT_EQ(passes, 1);
}

TEST_F(InputTest, KeycharGivesTextOnlyForCharacterCodes) {
  struct Case {
    int key;
    std::string text;
  } cases[] = {{31, ""}, {32, " "}, {'q', "q"}, {255, "\xff"}, {256, ""}, {K_F5, ""}, {K_LBUTTONDOWN, ""}};
  for (const Case& c : cases) EXPECT_EQ(KEYCHAR(c.key), c.text) << c.key;
}

TEST_F(InputTest, MouseReportingSwitchesSgrReportsOnTheTerminal) {
  mouse_reporting(true);
  EXPECT_EQ(device.written, "\x1b[?1000h\x1b[?1006h");
  mouse_reporting(false);
  EXPECT_EQ(device.written, "\x1b[?1000h\x1b[?1006h\x1b[?1006l\x1b[?1000l");
  reset(30, 100, nullptr, &clock);
  mouse_reporting(true);  // headless: nothing to write to, nothing breaks
}

}  // namespace
}  // namespace console
