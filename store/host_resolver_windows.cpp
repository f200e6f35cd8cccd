// The host name's lookup with getaddrinfo on Windows: see host_resolver.h.
// Winsock must be started before the first lookup.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include "store/host_resolver.h"
#include "store/host_resolver_getaddrinfo.h"

namespace store {

namespace {

// Winsock counts its starts; this one is never undone, like the library's.
void start_sockets() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  static_cast<void>(started);
}

}  // namespace

bool is_numeric_host(const std::string& host) {
  start_sockets();
  return getaddrinfo_lookup::is_numeric_host(host);
}

HostLookup resolve_host(const std::string& host) {
  start_sockets();
  return getaddrinfo_lookup::resolve_host(host);
}

}  // namespace store
