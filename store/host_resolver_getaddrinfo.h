// The lookup itself, over getaddrinfo and getnameinfo, which both platforms
// have alike: host_resolver_posix.cpp and host_resolver_windows.cpp include
// this after their own socket headers, which declare the calls.
#pragma once

#include <string>
#include <utility>

#include "store/host_resolver.h"

namespace store::getaddrinfo_lookup {

inline std::string numeric(const addrinfo* a) {
  char text[NI_MAXHOST] = {};
  // Winsock counts the address's length in a size_t, the call in an int.
  const auto length = static_cast<socklen_t>(a->ai_addrlen);
  if (getnameinfo(a->ai_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

inline bool is_numeric_host(const std::string& host) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const bool numeric_form = getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0;
  if (list) freeaddrinfo(list);
  return numeric_form;
}

inline HostLookup resolve_host(const std::string& host) {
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

}  // namespace store::getaddrinfo_lookup
