// The input thread of the Windows console.
#include "console/terminal/input_reader_windows.h"

#include <iterator>

#include "console/terminal/console_control_windows.h"

namespace console::win {

// The thread starts here, so thread_ must stay the last member: run() uses the flags, mutex and
// queue at once.
InputReader::InputReader(HANDLE in) : in_(in), thread_([this] { run(); }) {}

// May be called twice, by the device and by the destructor; the second call finds nothing to join.
void InputReader::stop() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

DWORD InputReader::take(INPUT_RECORD* out, DWORD max) {
  std::lock_guard<std::mutex> lock(mutex_);
  DWORD n = 0;
  for (; n < max && !records_.empty(); ++n) {
    out[n] = records_.front();
    records_.pop_front();
  }
  return n;
}

bool InputReader::has_records() {
  std::lock_guard<std::mutex> lock(mutex_);
  return !records_.empty();
}

void InputReader::run() {
  INPUT_RECORD batch[32];
  while (!stop_.load()) {
    // The 50 ms limit bounds how long stop() waits for the join.
    if (::WaitForSingleObject(in_, 50) != WAIT_OBJECT_0) continue;
    DWORD waiting = 0, got = 0;
    // ReadConsoleInputW blocks on an empty queue, which would hold up stop(), hence the count
    // first. The sleep prevents spinning while the handle stays signalled.
    if (!::GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0 ||
        !::ReadConsoleInputW(in_, batch, static_cast<DWORD>(std::size(batch)), &got)) {
      ::Sleep(10);
      continue;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      records_.insert(records_.end(), batch, batch + got);
    }
    for (DWORD i = 0; i < got; ++i)
      if (batch[i].EventType == WINDOW_BUFFER_SIZE_EVENT) resized_.store(1);
    // Woken last, so the waiter finds the records and the resize flag already in place.
    wake_waiter();
  }
}

}  // namespace console::win
