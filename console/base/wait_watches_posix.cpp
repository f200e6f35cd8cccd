// The plain wait on descriptors: one poll(2). The terminal's device waits
// through it too, with its own descriptors in front (terminal_posix.cpp).
#include <poll.h>

#include <cerrno>

#include <vector>

#include "console/base/port.h"

namespace console {

WaitEnd wait_watches(std::span<Watch> watches, int timeout_ms) {
  std::vector<pollfd> polled;
  polled.reserve(watches.size());
  for (Watch& w : watches) {
    short asked = 0;
    if (w.events & kWaitReadable) asked |= POLLIN;
    if (w.events & kWaitWritable) asked |= POLLOUT;
    if (w.events & kWaitExceptional) asked |= POLLPRI;
    // poll skips a negative descriptor.
    polled.push_back({w.what >= 0 ? static_cast<int>(w.what) : -1, asked, 0});
    w.ready = 0;
  }
  const int came = ::poll(polled.data(), polled.size(), timeout_ms);
  if (came < 0 && errno == EINTR) return WaitEnd::Input;  // a signal came
  if (came <= 0) return WaitEnd::TimedOut;
  bool any = false;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    Watch& w = watches[i];
    const short got = polled[i].revents;
    // An error or a hang-up, or a descriptor that is none, is readable and
    // writable for whichever was asked: the next read or write says so.
    if (got & (POLLIN | POLLERR | POLLHUP)) w.ready |= w.events & kWaitReadable;
    if (got & (POLLOUT | POLLERR | POLLHUP)) w.ready |= w.events & kWaitWritable;
    if (got & POLLPRI) w.ready |= w.events & kWaitExceptional;
    if (got & POLLNVAL) w.ready |= w.events & (kWaitReadable | kWaitWritable);
    any = any || w.ready != 0;
  }
  return any ? WaitEnd::Ready : WaitEnd::TimedOut;
}

}  // namespace console
