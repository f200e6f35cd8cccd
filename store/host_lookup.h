// The host name's lookup before a connect, bounded and cancellable: the
// system's resolver blocks (seconds to minutes with a name server that does
// not answer), so it runs on a thread of its own while the caller's wait
// hook runs; the caller gives up at its time-out or when the hook ends the
// wait, and the thread is left to finish by itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace store {

// An address in numeric form: no lookup needed.
bool is_numeric_host(const std::string& host);

struct HostLookup {
  bool found = false;
  bool timed_out = false;
  std::vector<std::string> addresses;  // numeric, in the resolver's order, when found
  std::string why;                     // the resolver's word when not found
};

// Looks `host` up for a TCP connect; runs `hook` at least ten times a second
// meanwhile (a hook that throws ends the wait at once); gives up after
// timeout_ms.
HostLookup look_up_host(const std::string& host, int timeout_ms, const std::function<void()>& hook);

}  // namespace store
