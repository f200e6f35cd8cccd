// The socket an idle task waits on (the look's answer), as the terminal's
// wait sees it: the server answers in real time while the tests' clock is
// fake, so a fake sleep or a fake device asks here whether the answer is
// there, waiting for it a bounded real time first.
#pragma once

#ifndef _WIN32
#include <poll.h>

#include "console/base/state.h"

namespace testing_support {

// Whether the console's wake socket is readable, after at most real_ms of
// real time (0: a look without waiting); false when there is none.
inline bool wake_socket_readable(int real_ms) {
  const auto socket = static_cast<int>(console::con().wake_socket);
  if (socket < 0) return false;
  pollfd p{socket, POLLIN, 0};
  return ::poll(&p, 1, real_ms) > 0;
}

}  // namespace testing_support
#endif
