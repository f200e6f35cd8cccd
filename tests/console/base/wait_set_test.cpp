// The one wait, on the fake clock and the fake terminal: what ends an idle
// sleep (its time, a key, a watched socket, whose callback runs), what a
// callback may do to the watches, and a statement's wait, which runs the
// statement task and never ends at a watched socket. The watched things are
// real (a pipe; an event on Windows), ready or not before the wait.
#include "console/base/wait_set.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <functional>
#include <string>
#include <vector>

#include "console/base/state.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// Something a wait can watch, ready once set.
class Signal {
 public:
  Signal() {
#ifdef _WIN32
    event_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
#else
    if (::pipe(fds_) != 0) ADD_FAILURE() << "no pipe";
#endif
  }
  ~Signal() {
#ifdef _WIN32
    ::CloseHandle(event_);
#else
    ::close(fds_[0]);
    ::close(fds_[1]);
#endif
  }
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  void set() {
#ifdef _WIN32
    ::SetEvent(event_);
#else
    EXPECT_EQ(::write(fds_[1], "s", 1), 1);
#endif
  }
  Waitable waitable() const {
#ifdef _WIN32
    return static_cast<Waitable>(reinterpret_cast<std::intptr_t>(event_));
#else
    return fds_[0];
#endif
  }

 private:
#ifdef _WIN32
  HANDLE event_ = nullptr;
#else
  int fds_[2] = {-1, -1};
#endif
};

class WaitSet : public ::testing::Test {
 protected:
  void SetUp() override { reset(25, 80, &device, &clock); }
  void TearDown() override { reset(); }
  std::int64_t elapsed() const { return clock.now - 1'000'000; }

  testing_support::FakeClock clock;
  testing_support::FakeDevice device;
  Signal ready, silent;
};

TEST_F(WaitSet, AnIdleSleepEndsAtItsTimeAKeyOrAWatchedSocketWhoseCallbackRuns) {
  struct Case {
    const char* name;
    bool key;            // a key waits on the terminal
    bool watch_ready;    // the ready signal is watched
    bool watch_silent;   // the silent one is watched
    bool unwatch_ready;  // and unwatched again before the wait
    bool headless;       // no device
    WaitEnd end;
    std::vector<std::string> ran;  // the callbacks that ran, in order
    std::int64_t elapsed;
  };
  const Case cases[] = {
      {"nothing watched: its time", false, false, false, false, false, WaitEnd::TimedOut, {}, 500},
      {"a silent socket: its time", false, false, true, false, false, WaitEnd::TimedOut, {}, 500},
      {"a ready socket: at once, its callback", false, true, true, false, false, WaitEnd::Ready, {"ready"}, 0},
      {"a key: at once, no callback", true, true, false, false, false, WaitEnd::Input, {}, 0},
      {"an unwatched socket ends nothing", false, true, true, true, false, WaitEnd::TimedOut, {}, 500},
      {"headless: the clock's sleep", false, true, false, false, true, WaitEnd::TimedOut, {}, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset(25, 80, c.headless ? nullptr : &device, &clock);
    device.pending.clear();
    clock.now = 1'000'000;
    Signal fresh_ready;
    fresh_ready.set();
    std::vector<std::string> ran;
    if (c.key) device.pending.push_back("x");
    WaitId ready_id = 0;
    if (c.watch_ready) ready_id = watch_socket(fresh_ready.waitable(), [&] { ran.push_back("ready"); });
    if (c.watch_silent) watch_socket(silent.waitable(), [&] { ran.push_back("silent"); });
    if (c.unwatch_ready) unwatch(ready_id);
    EXPECT_EQ(wait_idle(500), c.end);
    EXPECT_EQ(ran, c.ran);
    EXPECT_EQ(elapsed(), c.elapsed);
  }
}

TEST_F(WaitSet, ACallbackMayUnwatchItselfOrAnotherStillToRun) {
  ready.set();
  Signal other;
  other.set();
  std::vector<std::string> ran;
  WaitId first = 0, second = 0;
  first = watch_socket(ready.waitable(), [&] {
    ran.push_back("first");
    unwatch(first);
    unwatch(second);
  });
  second = watch_socket(other.waitable(), [&] { ran.push_back("second"); });
  EXPECT_EQ(wait_idle(500), WaitEnd::Ready);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  // Both gone: the next sleep is its whole time, though both are still ready.
  EXPECT_EQ(wait_idle(500), WaitEnd::TimedOut);
  EXPECT_EQ(ran, std::vector<std::string>{"first"});
  EXPECT_EQ(elapsed(), 500);
  EXPECT_TRUE(watched_sockets().empty());
}

TEST_F(WaitSet, AStatementsWaitRunsTheTaskAndLooksAtItsOwnSocketAndTheKeysOnly) {
  struct Case {
    const char* name;
    bool own_ready;  // the statement's socket has its answer
    bool key;
    WaitEnd end;
    int tasks;  // runs of the statement task
  };
  const Case cases[] = {
      {"its answer, at once: no task", true, false, WaitEnd::Ready, 0},
      {"its answer with a key waiting", true, true, WaitEnd::Input, 1},
      {"a key: the task takes it", false, true, WaitEnd::Input, 1},
      {"nothing: its time, then the task", false, false, WaitEnd::TimedOut, 1},
  };
  ready.set();
  int callbacks = 0;
  watch_socket(ready.waitable(), [&] { ++callbacks; });
  int tasks = 0;
  StatementTaskScope task([&] { ++tasks; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device.pending.clear();
    if (c.key) device.pending.push_back("x");
    Signal own;
    if (c.own_ready) own.set();
    Watch watch{own.waitable()};
    const int before = tasks;
    StatementWait wait;
    // Real time, not the program's clock: a look of zero milliseconds.
    EXPECT_EQ(wait.look(watch, 0), c.end);
    EXPECT_EQ(tasks - before, c.tasks);
  }
  EXPECT_EQ(callbacks, 0) << "a watched socket ended a statement's wait";
  EXPECT_EQ(elapsed(), 0) << "a statement's wait moved the program's clock";
}

TEST_F(WaitSet, AKeyLeftUntakenEndsAThousandLooksThenTheTerminalIsLeftOut) {
  device.pending.push_back("x");  // nothing takes it
  Watch none;
  StatementWait wait;
  int inputs = 0;
  while (inputs < 2000 && wait.look(none, 0) == WaitEnd::Input) ++inputs;
  EXPECT_EQ(inputs, 1000);
  EXPECT_EQ(wait.look(none, 0), WaitEnd::TimedOut);
  // A wait of its own looks at the terminal again.
  EXPECT_EQ(StatementWait().look(none, 0), WaitEnd::Input);
}

}  // namespace
}  // namespace console
