// The system's resolver, which blocks, for look_up_host (host_lookup.cpp)
// to run on a thread of its own. POSIX: host_resolver_posix.cpp; Windows:
// host_resolver_windows.cpp, which starts Winsock before the first call.
// is_numeric_host (host_lookup.h) is defined there too.
#pragma once

#include <string>

#include "store/host_lookup.h"

namespace store {

// The addresses of `host` for a TCP connect, in the resolver's order, or the
// resolver's word when there are none. Never timed_out.
HostLookup resolve_host(const std::string& host);

}  // namespace store
