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

// One look of a statement's wait: runs the statement task, then waits in
// real time at most timeout_ms for `watch` and, when `input`, for the
// terminal. Headless: for `watch` alone.
WaitEnd wait_statement(Watch& watch, int timeout_ms, bool input);

// What runs at each look of a statement's wait (every look lasts at most
// a tenth of a second, and one ends when a key comes): the chat's keys and
// clock (chat/server_wait.h, installed by main), a script's stop. It may throw to end the wait; the call under way is
// then given up. Kept outside the console state, which a run may reset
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
