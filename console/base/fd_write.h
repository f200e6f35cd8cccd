// Writing a whole byte string to a file descriptor. Async-signal-safe, so
// signal handlers and the emergency restore use it too.
#pragma once

#include <string_view>

namespace console {

// Writes everything, retrying after signals; gives up on any other error (a
// terminal that hung up or a closed error output must never make the
// program block or fail).
void write_all(int fd, std::string_view bytes);

}  // namespace console
