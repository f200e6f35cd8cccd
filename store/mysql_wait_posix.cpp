// Driving a library call on POSIX: its non-blocking form, each wait for the
// socket made of looks of the console's statement wait (console/base/wait_set.h),
// so a time-out is always in force and the statement task runs while the
// server is silent.
#include <algorithm>
#include <chrono>

#include "console/base/wait_set.h"
#include "store/mysql_private.h"
#include "store/socket_wait_posix.h"

namespace store {

namespace {

// Waits for what the library asked for (MYSQL_WAIT_* bits in `status`) and
// answers what happened. The library names its own time-out when it has one
// (MYSQL_WAIT_TIMEOUT); otherwise `fallback_ms` bounds the wait, so no wait
// is ever without limit.
int wait_for(MYSQL* m, int status, int fallback_ms, console::StatementWait& wait) {
  using namespace std::chrono;
  const int timeout_ms = (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(m)) : fallback_ms;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  console::Watch socket{static_cast<console::Waitable>(mysql_get_socket(m)), 0, 0};
  if (status & MYSQL_WAIT_READ) socket.events |= console::kWaitReadable;
  if (status & MYSQL_WAIT_WRITE) socket.events |= console::kWaitWritable;
  if (status & MYSQL_WAIT_EXCEPT) socket.events |= console::kWaitExceptional;
  for (;;) {
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return MYSQL_WAIT_TIMEOUT;
    const int look = static_cast<int>(std::min<long long>(left, kHookPeriodMs));
    // A key that came with the answer is taken, and the answer too.
    wait.look(socket, look);
    int out = 0;
    if (socket.ready & console::kWaitReadable) out |= MYSQL_WAIT_READ;
    if (socket.ready & console::kWaitWritable) out |= MYSQL_WAIT_WRITE;
    if (socket.ready & console::kWaitExceptional) out |= MYSQL_WAIT_EXCEPT;
    if (out) return out;
  }
}

}  // namespace

bool drive(MYSQL* m, int read_ms, int write_ms, LibraryCall& call) {
  int status = call.start();
  bool timed_out = false;
  console::StatementWait wait;
  while (status != 0) {
    const bool writing = (status & MYSQL_WAIT_WRITE) && !(status & MYSQL_WAIT_READ);
    int came = wait_for(m, status, writing ? write_ms : read_ms, wait);
    if (came != MYSQL_WAIT_TIMEOUT) {
      status = call.cont(came);
      continue;
    }
    timed_out = true;
    if (!(status & MYSQL_WAIT_TIMEOUT)) {
      // A wait without a time-out of the library's own: over TLS it asks
      // for the socket alone and, told that the time ran out, asks for the
      // same wait again, so the call would never end. Cut the socket and
      // hand back what it asked for: its next read or write fails at once
      // and the call ends in its lost-connection error.
      cut_socket(static_cast<SocketValue>(mysql_get_socket(m)));
      came = status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    }
    status = call.cont(came);
  }
  return timed_out;
}

bool answer_arrived(MYSQL* m) {
  // Nothing of the answer has been read yet, so the library holds none of
  // it (TLS included): the socket alone tells.
  console::Watch socket{static_cast<console::Waitable>(mysql_get_socket(m)), console::kWaitReadable, 0};
  return console::wait_watches({&socket, 1}, 0) == console::WaitEnd::Ready;
}

bool answers_wait_without_blocking() { return true; }

// The library leaves a TLS session's socket blocking: each read would then
// wait inside the call, up to the read time-out and with no hook running,
// and only then ask for a wait of its own, without a time-out. Made
// non-blocking, every wait comes here, to the wait loop.
void prepare_tls_socket(MYSQL* m) { make_nonblocking(static_cast<SocketValue>(mysql_get_socket(m))); }

}  // namespace store
