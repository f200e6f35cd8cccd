// The one place the program waits. A key wait's idle sleep (the chat's
// quiet time, a box's key wait alike) and a statement's wait on the
// database server both come here, and here go to the device's one wait
// (Device::wait: on POSIX one poll of the terminal, the signals' self-pipe
// and the sockets; on Windows the console's wake event and the events
// given), or, headless, to the clock or the plain wait on the sockets.
//
// The idle sleep ends at its time (the next idle task due, the key wait's
// own end), at the terminal's input or a signal, or when a watched socket
// turns readable, whose callback then runs; the idle pass that slept runs
// no task then, so what came is taken first. A statement's wait looks at
// its own socket (or event) and the terminal only: a watched socket never
// ends it, and what runs while it waits is the statement task, never an
// idle task.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "console/base/port.h"

namespace console {

using WaitId = std::uint64_t;

// The idle sleep also ends when `socket` turns readable, and on_ready runs
// then, on this thread, from inside the sleep: it may unwatch, itself
// included, and must not wait. 0 is never an id.
WaitId watch_socket(Waitable socket, std::function<void()> on_ready);
void unwatch(WaitId id);
// The sockets the idle sleep watches now.
std::vector<Waitable> watched_sockets();

// The idle sleep of a key wait: at most timeout_ms on the program's clock.
// Headless (no device) a plain sleep on the clock.
WaitEnd wait_idle(int timeout_ms);

// A statement's wait on the server, look by look, in real time: each look
// waits at most its time-out (a look's time, kStatementLookMs) for `watch`
// (its `ready` set: the server's socket; on Windows the call's end) and
// for the terminal (headless: for `watch` alone), then runs the statement
// task unless `watch` is ready and the task ran less than a look's time
// ago: a key is taken at once, an answer that keeps coming still runs it
// ten times a second, and a call that ends within its first look runs
// none. Input the task leaves untaken (a full key ring, a terminal that
// hung up) ends 1,000 looks in a row at most; the terminal is then left
// out of this wait's looks.
inline constexpr int kStatementLookMs = 100;
class StatementWait {
 public:
  WaitEnd look(Watch& watch, int timeout_ms);

 private:
  bool input_ = true;
  int inputs_in_a_row_ = 0;
  std::chrono::steady_clock::time_point last_task_ = std::chrono::steady_clock::now();
};

// What runs at each look of a statement's wait (every look lasts at most
// a tenth of a second, and one ends when a key comes): the chat's keys and
// clock (chat/server_wait.h, installed by main), a script's stop. It may
// throw to end the wait; the call under way is then given up. Kept outside the console state, which a run may reset
// meanwhile. Returns the task it replaces.
std::function<void()> set_statement_task(std::function<void()> task);
void run_statement_task();

// Installs a statement task for its lifetime, the one before it after.
class StatementTaskScope {
 public:
  explicit StatementTaskScope(std::function<void()> task) : saved_(set_statement_task(std::move(task))) {}
  ~StatementTaskScope() { set_statement_task(std::move(saved_)); }
  StatementTaskScope(const StatementTaskScope&) = delete;
  StatementTaskScope& operator=(const StatementTaskScope&) = delete;

 private:
  std::function<void()> saved_;
};

}  // namespace console
