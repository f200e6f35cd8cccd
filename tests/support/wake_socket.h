// The socket an idle task waits on (the look's answer), as the terminal's
// wait sees it: the server answers in real time while the tests' clock is
// fake, so a fake sleep or a fake device asks here whether the answer is
// there, waiting for it a bounded real time first.
#pragma once

#ifndef _WIN32
#include <vector>

#include "console/base/wait_set.h"

namespace testing_support {

// Whether a socket the idle sleep watches is readable, after at most
// real_ms of real time (0: a look without waiting); false when none is
// watched.
inline bool wake_socket_readable(int real_ms) {
  std::vector<console::Watch> watches;
  for (const console::Waitable socket : console::watched_sockets()) watches.push_back({socket});
  return !watches.empty() && console::wait_watches(watches, real_ms) == console::WaitEnd::Ready;
}

}  // namespace testing_support
#endif
