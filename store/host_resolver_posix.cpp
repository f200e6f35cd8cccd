// The host name's lookup with getaddrinfo on POSIX: see host_resolver.h.
#include <netdb.h>
#include <sys/socket.h>

#include <string>

#include "store/host_resolver.h"
#include "store/host_resolver_getaddrinfo.h"

namespace store {

bool is_numeric_host(const std::string& host) { return getaddrinfo_lookup::is_numeric_host(host); }

HostLookup resolve_host(const std::string& host) { return getaddrinfo_lookup::resolve_host(host); }

}  // namespace store
