// Driving a library call on Windows: the library's TLS (SChannel) fails in
// the non-blocking form, so the blocking call runs on a thread of its own,
// bounded by the library's time-outs, while the calling thread waits for
// its end through the console's statement wait (console/base/wait_set.h),
// which runs the statement task.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "console/base/wait_set.h"
#include "store/mysql_private.h"
#include "store/socket_wait.h"

namespace store {

// A statement task that ends the wait cuts the socket, so that the call can return,
// and waits for it (a connect still under way ends within its time-out).
// The system's error may not tell a time-out: a call that took its whole
// time ran out of it.
bool drive(MYSQL* m, int read_ms, int write_ms, LibraryCall& call) {
  using namespace std::chrono;
  const auto began = steady_clock::now();
  const auto socket = static_cast<SocketValue>(mysql_get_socket(m));
  // On an open connection the call may not outlive its time-out, whatever
  // the library's TLS layer does with its waits: the answers the chat waits
  // for are a few rows, so the whole call is bounded, and then cut.
  const bool open = socket != static_cast<SocketValue>(MARIADB_INVALID_SOCKET);
  const auto limit = milliseconds(std::max(read_ms, write_ms) + kHookPeriodMs);
  bool cut = false;
  // Set when the call returns; the statement's wait looks at it and at the
  // console's input, so a key ends a look early too.
  const std::unique_ptr<void, decltype(&::CloseHandle)> done(::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                                                             &::CloseHandle);
  console::Watch returned{done ? static_cast<console::Waitable>(reinterpret_cast<std::intptr_t>(done.get())) : -1,
                          console::kWaitReadable, 0};
  console::StatementWait wait;
  auto running = std::async(std::launch::async, [&call, event = done.get()] {
    call.block();
    if (event) ::SetEvent(event);
  });
  try {
    for (;;) {
      // The statement task runs after each look that did not see the call
      // end: every 100 ms, and at once after a key.
      wait.look(returned, kHookPeriodMs);
      if (returned.ready != 0 || running.wait_for(milliseconds(0)) == std::future_status::ready) break;
      if (open && !cut && steady_clock::now() - began >= limit) {
        cut_socket(socket);
        cut = true;
      }
    }
  } catch (...) {
    cut_socket(socket);
    running.wait();
    throw;
  }
  running.wait();
  return cut || steady_clock::now() - began >= milliseconds(std::min(read_ms, write_ms));
}

// The library cannot wait without blocking here: the answer counts as come,
// and the read waits for it on its thread, the hook running.
bool answer_arrived(MYSQL*) { return true; }

bool answers_wait_without_blocking() { return false; }

// The blocking call on its own thread waits inside the library.
void prepare_tls_socket(MYSQL*) {}

}  // namespace store
