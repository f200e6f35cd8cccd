// Driving a library call on Windows: the library's TLS (SChannel) fails in
// the non-blocking form, so the blocking call runs on a thread of its own,
// bounded by the library's time-outs, while the calling thread runs the
// wait hook.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>

#include "store/mysql_private.h"
#include "store/socket_wait.h"

namespace store {

// A hook that ends the wait cuts the socket, so that the call can return,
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
  // Set when the call returns; the wake (a key) ends a look early too.
  const std::unique_ptr<void, decltype(&::CloseHandle)> done(::CreateEventW(nullptr, TRUE, FALSE, nullptr),
                                                             &::CloseHandle);
  HANDLE wake = wait_hook() && wait_wake() != kNoWake ? reinterpret_cast<HANDLE>(wait_wake()) : nullptr;
  int wakes_in_a_row = 0;
  auto running = std::async(std::launch::async, [&call, event = done.get()] {
    call.block();
    if (event) ::SetEvent(event);
  });
  try {
    for (;;) {
      const HANDLE handles[2] = {done.get(), wake};
      const DWORD came = done ? ::WaitForMultipleObjects(wake ? 2 : 1, handles, FALSE, kHookPeriodMs) : WAIT_FAILED;
      if (came == WAIT_FAILED && running.wait_for(milliseconds(kHookPeriodMs)) == std::future_status::ready) break;
      if (came == WAIT_OBJECT_0 || running.wait_for(milliseconds(0)) == std::future_status::ready) break;
      if (came == WAIT_OBJECT_0 + 1) {
        ::ResetEvent(wake);  // before the hook looks at the keys
        if (++wakes_in_a_row >= kMostWakesInARow) wake = nullptr;
      } else {
        wakes_in_a_row = 0;
      }
      if (wait_hook()) wait_hook()();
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
