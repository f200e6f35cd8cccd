// What runs while the program waits for the database server: the library is
// driven through its non-blocking calls, and between two looks at the socket
// (at least ten a second) the hook runs. The chat installs one that looks at
// the keyboard, the cancel keys and the break signals; it may end the
// process by throwing, and the half-done call is then given up (its
// connection is shut and closed when its last holder goes).
//
// Kept as a plain callback so that store/ needs nothing of the console.
#pragma once

#include <cstdint>
#include <functional>

namespace store {

using WaitHook = std::function<void()>;

// Sets the hook (an empty one: none) and returns the previous one.
WaitHook set_wait_hook(WaitHook hook);

// What also ends a look at the socket early, so that the hook runs as soon
// as a key comes rather than at the next tenth of a second: a descriptor
// that turns readable (POSIX) or an event that is set (Windows, its HANDLE);
// kNoWake: none. The hook must take what woke it (read the input), or the
// wait goes back to looking ten times a second. Returns the previous one.
inline constexpr std::intptr_t kNoWake = -1;
std::intptr_t set_wait_wake(std::intptr_t wake);

}  // namespace store
