// The timed key and the clock, driven by a clock that moves only when the
// idle pass sleeps, so periods are exact and the tests never wait.
#include <gtest/gtest.h>

#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "console/timed/show_time.h"
#include "console/timed/timed_key.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

using testing_support::FakeClock;

class TimedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset(30, 100, nullptr, &clock);
    KEYSEC();
    SHOWTIME();
  }
  void TearDown() override {
    KEYSEC();
    SHOWTIME();
  }
  std::string row_text(int row, int col, int len) {
    std::string s;
    for (int c = col; c < col + len; ++c) s += static_cast<char>(con().screen.at(row, c).ch);
    return s;
  }
  FakeClock clock;
};

struct ClockCase {
  const char* name;
  TimeOfDay time;
  bool noSeconds, twelveHour, amPm;
  const char* text;
};

TEST(ClockText, FormsOfTheTime) {
  const ClockCase cases[] = {
      {"morning, leading zero blanked", {9, 5, 7}, false, false, false, " 9:05:07"},
      {"afternoon", {14, 0, 0}, false, false, false, "14:00:00"},
      {"after midnight", {0, 30, 0}, false, false, false, " 0:30:00"},
      {"no seconds", {9, 5, 7}, true, false, false, " 9:05"},
      {"12-hour past midnight", {0, 15, 0}, false, true, true, "12:15:00a"},
      {"12-hour afternoon", {13, 0, 0}, false, true, true, " 1:00:00p"},
      {"12-hour noon", {12, 0, 0}, false, true, true, "12:00:00p"},
      {"12-hour without am/pm", {23, 59, 58}, false, true, false, "11:59:58"},
      {"12-hour no seconds with am/pm", {7, 45, 0}, true, true, true, " 7:45a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clock_text(c.time, c.noSeconds, c.twelveHour, c.amPm), c.text);
  }
}

// A reset drops the armed timed key and clock with the rest of the state: a
// later KEYSEC or SHOWTIME must not switch off unrelated tasks that took
// their handles in the fresh state.
TEST_F(TimedTest, AfterResetSwitchingOffLeavesOtherTasksAlone) {
  KEYSEC(K_F5, 5.0, -1);
  SHOWTIME(0, 0);
  reset(30, 100, nullptr, &clock);
  int runs = 0;
  IDLEADD([&] { ++runs; });
  IDLEADD([&] { ++runs; });
  KEYSEC();
  SHOWTIME();
  idle_pass();
  idle_pass();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(NEXTKEY(), 0);
}

TEST_F(TimedTest, ClockPaintsInItsColourWithoutMovingTheCursor) {
  clock.time = {9, 5, 7};
  SETPOS(27, 18);
  SHOWTIME(29, 90, false, std::string("rg+/g"));
  idle_pass();
  EXPECT_EQ(row_text(29, 90, 8), " 9:05:07");
  for (int c = 90; c < 98; ++c) EXPECT_EQ(con().screen.at(29, c).colour, 46) << c;
  EXPECT_EQ(con().screen.at(29, 98).ch, u' ');
  EXPECT_EQ(ROW(), 27);
  EXPECT_EQ(COL(), 18);
}

TEST_F(TimedTest, ClockColourRules) {
  struct Case {
    const char* name;
    ColourArg colour;
    std::uint8_t value;
  } cases[] = {
      {"no colour: white on black", {}, 7},
      {"a colour value", 0x1F, 0x1F},
      {"first entry of a colour string", std::string("gb+/n,w/r"), 11},
      {"a string that names no colour: black on black", std::string("?!"), 0},
  };
  clock.time = {14, 0, 0};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SHOWTIME(0, 0, true, c.colour);
    idle_pass();
    EXPECT_EQ(con().screen.at(0, 0).colour, c.value);
    EXPECT_EQ(row_text(0, 0, 5), "14:00");
  }
}

TEST_F(TimedTest, RowOutsideTheScreenStopsTheClockAndStopLeavesTheLastTime) {
  clock.time = {14, 0, 0};
  SHOWTIME(29, 90);
  idle_pass();
  SHOWTIME(30, 90);  // one past the last row: stops it
  EXPECT_TRUE(con().idle.empty());
  clock.time = {14, 0, 1};
  idle_pass();
  EXPECT_EQ(row_text(29, 90, 8), "14:00:00");
  SHOWTIME(29, 90);
  SHOWTIME();
  EXPECT_TRUE(con().idle.empty());
  EXPECT_EQ(row_text(29, 90, 8), "14:00:00");
}

TEST_F(TimedTest, ProgramPeriodFiveSecondsWithoutEnd) {
  ASSERT_TRUE(KEYSEC(-4, 5, -1));
  std::int64_t armed = MILLISECONDS();
  EXPECT_EQ(INKEY(0), -4);
  EXPECT_EQ(MILLISECONDS() - armed, 5000);
  std::int64_t put = MILLISECONDS();
  EXPECT_EQ(INKEY(0), -4);  // the next period counts from the moment of putting
  EXPECT_EQ(MILLISECONDS() - put, 5000);
  EXPECT_EQ(INKEY(0), -4);
  EXPECT_EQ(con().idle.size(), 1u);
}

TEST_F(TimedTest, CountAndPeriodForms) {
  // time 0: the key once, at the first run, then the task is gone.
  ASSERT_TRUE(KEYSEC(65, 0));
  idle_pass();
  EXPECT_EQ(NEXTKEY(), 65);
  EXPECT_TRUE(con().idle.empty());
  EXPECT_EQ(INKEY(), 65);

  // count 0: stays armed, never puts a key.
  ASSERT_TRUE(KEYSEC(65, 1, 0));
  for (int i = 0; i < 200; ++i) idle_pass();
  EXPECT_EQ(NEXTKEY(), 0);
  EXPECT_EQ(con().idle.size(), 1u);

  // negative time is ticks: -18.2 is one second.
  ASSERT_TRUE(KEYSEC(65, -18.2, -1));
  std::int64_t armed = MILLISECONDS();
  EXPECT_EQ(INKEY(0), 65);
  EXPECT_EQ(MILLISECONDS() - armed, 1000);
}

TEST_F(TimedTest, RestartWhileKeysArePending) {
  ASSERT_TRUE(KEYSEC(65, 2, 3, true));
  KEYPUT(13);
  for (int i = 0; i < 150; ++i) idle_pass();  // 3 s with a key waiting
  EXPECT_EQ(INKEY(), 13);
  EXPECT_EQ(NEXTKEY(), 0) << "no key may be put while one is pending";
  std::int64_t freed = MILLISECONDS();
  for (int i = 0; i < 99; ++i) idle_pass();
  EXPECT_EQ(NEXTKEY(), 0) << "the period counts again from the last look";
  idle_pass();
  EXPECT_EQ(MILLISECONDS() - freed, 2000);
  EXPECT_EQ(INKEY(), 65);
  // Three keys at most, then it switches itself off.
  for (int i = 0; i < 1000; ++i) {
    idle_pass();
    INKEY();
  }
  EXPECT_TRUE(con().idle.empty());
}

TEST_F(TimedTest, NoKeyOnlySwitchesOff) {
  ASSERT_TRUE(KEYSEC(-4, 5, -1));
  ASSERT_TRUE(KEYSEC(-4, 5, -1));  // replaces the first
  EXPECT_EQ(con().idle.size(), 1u);
  EXPECT_FALSE(KEYSEC());
  EXPECT_TRUE(con().idle.empty());
  for (int i = 0; i < 500; ++i) idle_pass();
  EXPECT_EQ(NEXTKEY(), 0);
}

TEST_F(TimedTest, ClockFirstTimedKeySecondEachRunsWhenDue) {
  clock.time = {10, 0, 0};
  SHOWTIME(29, 90, false, std::string("rg+/g"));
  KEYSEC(-4, 5, -1);
  ASSERT_EQ(con().idle.size(), 2u);
  IdleHandle clock_task = con().idle[0].handle;
  // As in a refresh: the timed key is deleted and armed again, and stays second.
  KEYSEC();
  KEYSEC(-4, 5, -1);
  ASSERT_EQ(con().idle.size(), 2u);
  EXPECT_EQ(con().idle[0].handle, clock_task);

  // The clock paints at once, and again at the first pass after the second
  // has changed.
  idle_pass();
  EXPECT_EQ(row_text(29, 90, 8), "10:00:00");
  clock.time = {10, 0, 1};
  idle_pass();
  EXPECT_EQ(row_text(29, 90, 8), "10:00:01");

  // The timed key is put exactly at its period, the clock's passes between.
  std::int64_t armed = MILLISECONDS();
  KEYSEC(-4, 5, -1);
  EXPECT_EQ(INKEY(0), -4);
  EXPECT_EQ(MILLISECONDS() - armed, 5000);
}

}  // namespace
}  // namespace console
