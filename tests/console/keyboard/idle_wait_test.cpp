// The key wait sleeps until something happens: the time-out it asks the
// terminal for is the time to the next due task (the timed key's period, the
// clock's next second, 20 ms for a task that does not say, the settling of a
// lone Escape, the end of a silent tone); a key that arrives during the
// sleep is handled at once; due tasks still run one per pass, in turn. On a
// fake clock whose time of day moves with it, and a fake terminal that
// records every wait.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/timed/show_time.h"
#include "console/timed/timed_key.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// Time of day that moves with the monotonic time, from 10:00:00.000 plus
// `offset_ms`.
class TickingClock final : public Clock {
 public:
  std::int64_t now = 1'000'000;
  std::int64_t offset_ms = 0;
  std::int64_t milliseconds() override { return now; }
  TimeOfDay local_time() override {
    const std::int64_t t = now - 1'000'000 + offset_ms;
    const int s = static_cast<int>(t / 1000);
    return {10 + s / 3600, s / 60 % 60, s % 60, static_cast<int>(t % 1000)};
  }
  void sleep_ms(int ms) override { now += ms; }
};

// A terminal on which keys arrive at given moments: a wait that reaches
// one's moment ends there, early.
class ArrivingKeys final : public testing_support::FakeDevice {
 public:
  std::deque<std::pair<std::int64_t, std::string>> arrivals;  // at, bytes
  std::vector<int> asked;
  WaitEnd wait(int timeout_ms, bool, std::span<Watch>, Clock* clock) override {
    asked.push_back(timeout_ms);
    if (!pending.empty()) return WaitEnd::Input;
    const std::int64_t end = clock->milliseconds() + timeout_ms;
    if (!arrivals.empty() && arrivals.front().first <= end) {
      clock->sleep_ms(static_cast<int>(arrivals.front().first - clock->milliseconds()));
      pending.push_back(arrivals.front().second);
      arrivals.pop_front();
      return WaitEnd::Input;
    }
    clock->sleep_ms(timeout_ms);
    return WaitEnd::TimedOut;
  }
};

class IdleWait : public ::testing::Test {
 protected:
  void SetUp() override {
    reset(30, 100, &device, &clock);
    SET(SET_EVENTMASK, 128.0);
  }
  void TearDown() override {
    KEYSEC();
    SHOWTIME();
    reset();
  }
  std::int64_t elapsed() const { return clock.now - 1'000'000; }
  std::string clock_cells() const {
    std::string s;
    for (int c = 90; c < 98; ++c) s += static_cast<char>(con().screen.at(29, c).ch);
    return s;
  }

 public:
  TickingClock clock;
  ArrivingKeys device;
};

TEST_F(IdleWait, TheChatScreensWaitSleepsFromSecondToSecondAndPutsF5AtFiveSeconds) {
  clock.offset_ms = 700;  // 10:00:00.700
  SHOWTIME(29, 90);
  KEYSEC(K_F5, 5, -1);
  EXPECT_EQ(INKEY(0), K_F5);
  EXPECT_EQ(elapsed(), 5000);
  // The clock painted at once, then at each new second; no 20 ms wake-ups.
  EXPECT_EQ(device.asked, (std::vector<int>{300, 1000, 1000, 1000, 1000, 700}));
  EXPECT_EQ(clock_cells(), "10:00:05");
  // The next period counts from the moment of putting.
  device.asked.clear();
  EXPECT_EQ(INKEY(0), K_F5);
  EXPECT_EQ(elapsed(), 10000);
  EXPECT_EQ(device.asked, (std::vector<int>{300, 1000, 1000, 1000, 1000, 700}));
}

struct WaitCase {
  const char* name;
  void (*arm)(IdleWait&);
  int first_wait;
};

class FirstWait : public IdleWait, public ::testing::WithParamInterface<WaitCase> {};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

TEST_P(FirstWait, TheWaitAsksForTheTimeToTheNextDueTask) {
  GetParam().arm(*this);
  INKEY(10.0);  // a wait of ten seconds at most
  ASSERT_FALSE(device.asked.empty());
  EXPECT_EQ(device.asked.front(), GetParam().first_wait);
}

INSTANTIATE_TEST_SUITE_P(
    Tasks, FirstWait,
    ::testing::Values(WaitCase{"timed_key_in_two_seconds", [](IdleWait&) { KEYSEC(65, 2, 1); }, 2000},
                      WaitCase{"timed_key_in_ticks", [](IdleWait&) { KEYSEC(65, -9.1, 1); }, 500},
                      WaitCase{"a_task_that_does_not_say", [](IdleWait&) { IDLEADD([] {}); }, 20},
                      WaitCase{"a_task_due_in_123_ms",
                               [](IdleWait& fixture) {
                                 auto at = std::make_shared<std::int64_t>(fixture.clock.now + 123);
                                 IDLEADD([at] { *at = INT64_MAX; }, [at] { return *at; });
                               },
                               123},
                      WaitCase{"a_timed_key_that_never_puts", [](IdleWait&) { KEYSEC(65, 1, 0); }, 10000}),
    [](const ::testing::TestParamInfo<WaitCase>& p) { return std::string(p.param.name); });

TEST_F(IdleWait, AKeyArrivingDuringTheSleepIsTakenAtOnceAndNoTaskRuns) {
  int runs = 0;
  IDLEADD([&] { ++runs; }, [] { return std::int64_t{2'000'000}; });
  device.arrivals.push_back({1'000'000 + 1234, "a"});
  EXPECT_EQ(INKEY(0), 'a');
  EXPECT_EQ(elapsed(), 1234);
  EXPECT_EQ(runs, 0);
  // Keys come out in the order they came.
  device.arrivals.push_back({clock.now + 10, "xyz"});
  EXPECT_EQ(INKEY(0), 'x');
  EXPECT_EQ(INKEY(0), 'y');
  EXPECT_EQ(INKEY(0), 'z');
}

TEST_F(IdleWait, ALoneEscapeIsSettledAtTheEndOfItsWait) {
  device.pending.push_back("\x1b");
  KEYSEC(K_F5, 5, -1);
  EXPECT_EQ(INKEY(0), K_ESC);
  EXPECT_EQ(elapsed(), 50);
  EXPECT_EQ(device.asked, (std::vector<int>{50}));
}

TEST_F(IdleWait, DueTasksRunOnePerPassInTurnWithoutWaitingBetween) {
  std::vector<char> ran;
  const std::int64_t at = clock.now + 300;
  IDLEADD([&] { ran.push_back('a'); }, [&] { return ran.empty() ? at : INT64_MAX; });
  IDLEADD([&] { ran.push_back('b'); }, [&] { return ran.size() < 2 ? at : INT64_MAX; });
  idle_pass();
  EXPECT_EQ(ran, (std::vector<char>{'a'}));
  EXPECT_EQ(elapsed(), 300);
  idle_pass();
  EXPECT_EQ(ran, (std::vector<char>{'a', 'b'}));
  EXPECT_EQ(elapsed(), 300) << "the second due task needs no sleep";
}

TEST_F(IdleWait, ATaskThatSaysNowWhileTheClockTicksOnRunsWithoutAWait) {
  // Asking for the due time takes a millisecond: the task is due all the
  // same, not one millisecond away.
  int runs = 0;
  IDLEADD([&] { ++runs; },
          [&]() -> std::int64_t {
            if (runs > 0) return INT64_MAX;
            clock.now += 1;
            return clock.now;
          });
  idle_pass({}, true);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(device.asked.empty()) << device.asked.front();
}

TEST_F(IdleWait, ASilentToneKeepsItsLengthWhateverIsDueLater) {
  KEYSEC(K_F5, 5, -1);
  int runs = 0;
  IDLEADD([&] { ++runs; }, [] { return std::int64_t{9'000'000}; });
  TONE(0, 18);
  EXPECT_EQ(elapsed(), 989);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(NEXTKEY(), 0);
  // A task without a due time still runs every 20 ms during the tone.
  IDLEADD([&] { ++runs; });
  TONE(0, 1);  // 54 ms
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(elapsed(), 989 + 54);
}

TEST_F(IdleWait, AWaitEndedByASignalRunsTheWakeHook) {
  int woken = 0;
  con().wake_hook = [&] { ++woken; };
  device.arrivals.push_back({1'000'000 + 40, ""});  // a signal: nothing to read
  EXPECT_EQ(INKEY(0.1), 0);
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(elapsed(), 100);
}

}  // namespace
}  // namespace console
