// The host setting as a list of servers: `host[:port],host[:port],...`, an
// IPv6 address in brackets when it carries a port (`[::1]:3306`). A single
// entry is the plain case of one server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

struct Endpoint {
  std::string host;
  std::optional<int> port;  // nullopt: the port setting, or 3306
  bool operator==(const Endpoint&) const = default;
};

struct HostList {
  std::vector<Endpoint> hosts;  // empty when the text is malformed
  std::string error;            // why it is malformed; "" when it is not
};

// Splits and checks the setting. Malformed: an empty entry, an empty host,
// a blank or control character inside a host, an unclosed bracket, text
// after a bracket that is not `:port`, a port that is not a number from 1 to
// 65535. An address with several colons and no
// brackets is an IPv6 address without a port.
HostList parse_host_list(std::string_view text);

// "host:port" (brackets around an IPv6 address), for notices and messages.
std::string endpoint_text(const Endpoint& endpoint, std::optional<int> default_port);

}  // namespace config
