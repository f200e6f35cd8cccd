// The host name's lookup with getaddrinfo on Windows: see host_resolver.h.
// Winsock must be started before the first lookup.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>
#include <utility>

#include "store/host_resolver.h"

namespace store {

namespace {

std::string numeric(const addrinfo* a) {
  char text[NI_MAXHOST] = {};
  // Winsock counts the address's length in a size_t, the call in an int.
  const auto length = static_cast<socklen_t>(a->ai_addrlen);
  if (getnameinfo(a->ai_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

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
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const bool numeric_form = getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0;
  if (list) freeaddrinfo(list);
  return numeric_form;
}

HostLookup resolve_host(const std::string& host) {
  start_sockets();
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
  HostLookup r;
  for (const addrinfo* a = rc == 0 ? list : nullptr; a; a = a->ai_next) {
    std::string text = numeric(a);
    if (!text.empty()) r.addresses.push_back(std::move(text));
  }
  r.found = !r.addresses.empty();
  if (!r.found) r.why = rc != 0 ? gai_strerror(rc) : "no address";
  if (list) freeaddrinfo(list);
  return r;
}

}  // namespace store
