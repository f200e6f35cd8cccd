// What runs while the program waits for the database server: the library is
// driven through its non-blocking calls, and between two looks at the socket
// (at least ten a second) the hook runs. The chat installs one that looks at
// the keyboard, the cancel keys and the break signals; it may end the
// process by throwing, and the half-done call is then given up (its
// connection is shut and closed when its last holder goes).
//
// Kept as a plain callback so that store/ needs nothing of the console.
#pragma once

#include <functional>

namespace store {

using WaitHook = std::function<void()>;

// Sets the hook (an empty one: none) and returns the previous one.
WaitHook set_wait_hook(WaitHook hook);

}  // namespace store
