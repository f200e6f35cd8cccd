// Test doubles for the console's ports: a clock that only moves when told
// (sleeping advances it) and a terminal device that records what is sent.
#pragma once

#include <deque>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/base/port.h"

namespace testing_support {

class FakeClock final : public console::Clock {
 public:
  std::int64_t now = 1'000'000;
  console::TimeOfDay time{12, 0, 0};
  int sleeps = 0;
  // Set: the time of day moves with `now` (midnight at 0) instead of
  // standing at `time`.
  bool time_follows_now = false;
  std::int64_t milliseconds() override { return now; }
  console::TimeOfDay local_time() override {
    if (!time_follows_now) return time;
    return {static_cast<int>(now / 3'600'000 % 24), static_cast<int>(now / 60'000 % 60),
            static_cast<int>(now / 1000 % 60), static_cast<int>(now % 1000)};
  }
  // Runs before each sleep with its length: a test may wait there for
  // something outside the fake time (a server's answer) to arrive.
  std::function<void(int)> before_sleep;
  void sleep_ms(int ms) override {
    if (before_sleep) before_sleep(ms);
    now += ms;
    ++sleeps;
  }
};

class FakeDevice : public console::Device {
 public:
  console::TermSize term{30, 100};
  std::deque<std::string> pending;  // each entry arrives as one read()
  std::string written;              // everything written, in order
  int writes = 0;
  bool break_flag = false;
  bool resized = false;
  int requested_rows = 0, requested_cols = 0;

  std::size_t read(char* buf, std::size_t len, int) override {
    if (pending.empty()) return 0;
    std::string& chunk = pending.front();
    std::size_t n = chunk.size() < len ? chunk.size() : len;
    chunk.copy(buf, n);
    chunk.erase(0, n);
    if (chunk.empty()) pending.pop_front();
    return n;
  }
  void write(std::string_view bytes) override {
    written.append(bytes);
    ++writes;
  }
  console::TermSize size() override { return term; }
  bool request_size(int rows, int cols) override {
    requested_rows = rows;
    requested_cols = cols;
    return true;
  }
  bool take_break() override { return std::exchange(break_flag, false); }
  bool take_resized() override { return std::exchange(resized, false); }
  // Input or a signal already there ends a wait at once; a watched thing
  // ready now (a real descriptor: a pipe, the server's socket) ends it
  // next; otherwise the whole time passes on the clock. A wait in real time
  // (a statement's: no clock) waits for its watched things as the terminal
  // would. Every wait's time-out is kept.
  std::vector<int> waits;
  console::WaitEnd wait(int timeout_ms, bool input, std::span<console::Watch> watches, console::Clock* clock) override {
    waits.push_back(timeout_ms);
    if (input && (!pending.empty() || break_flag)) return console::WaitEnd::Input;
    if (!clock) return console::wait_watches(watches, timeout_ms);
    if (!watches.empty() && console::wait_watches(watches, 0) == console::WaitEnd::Ready)
      return console::WaitEnd::Ready;
    clock->sleep_ms(timeout_ms);
    return console::WaitEnd::TimedOut;
  }
};

}  // namespace testing_support
