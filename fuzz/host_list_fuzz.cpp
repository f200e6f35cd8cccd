// Fuzz target for the host setting: any text. A list is either read or
// refused with a reason, never both; every host read is a plain name with a
// port in range; and the list written back as the notices write endpoints
// reads the same, each port filled in.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/host_list.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kDefaultPort = 3306;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const config::HostList list = config::parse_host_list(text);
  check(list.hosts.empty() != list.error.empty());
  if (list.hosts.empty()) return 0;
  std::string again;
  for (const config::Endpoint& e : list.hosts) {
    check(!e.host.empty());
    check(!e.port || (*e.port >= 1 && *e.port <= 65535));
    for (char c : e.host) check(static_cast<unsigned char>(c) > ' ' && c != '\x7f' && c != ',');
    again += (again.empty() ? "" : ",") + config::endpoint_text(e, kDefaultPort);
  }
  const config::HostList back = config::parse_host_list(again);
  check(back.error.empty() && back.hosts.size() == list.hosts.size());
  for (std::size_t i = 0; i < list.hosts.size(); ++i) {
    check(back.hosts[i].host == list.hosts[i].host);
    check(back.hosts[i].port == list.hosts[i].port.value_or(kDefaultPort));
  }
  return 0;
}
