// The plain wait on events: WaitForMultipleObjects. The console's device
// waits through it too, with its wake event last (console_device_windows.cpp).
#include <windows.h>

#include <vector>

#include "console/base/port.h"

namespace console {

WaitEnd wait_watches(std::span<Watch> watches, int timeout_ms) {
  const DWORD wait = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
  std::vector<HANDLE> handles;
  for (Watch& w : watches) {
    w.ready = 0;
    handles.push_back(reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(w.what)));
  }
  if (handles.empty()) {
    ::Sleep(wait);
    return WaitEnd::TimedOut;
  }
  const DWORD came = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, wait);
  if (came < WAIT_OBJECT_0 || came >= WAIT_OBJECT_0 + handles.size()) return WaitEnd::TimedOut;
  Watch& w = watches[came - WAIT_OBJECT_0];
  w.ready = w.events & kWaitReadable;  // an event set: its one state
  return WaitEnd::Ready;
}

}  // namespace console
