// Parsing the host setting into a list of servers.
#include "config/host_list.h"

namespace config {

namespace {

std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return n;
}

// No host name or address holds a blank or a control character: such a
// text is a typing slip, refused here rather than at the resolver.
bool plain(std::string_view host) {
  for (char c : host)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') return false;
  return true;
}

// One entry's host and port, or the reason they cannot be told apart.
std::string split_entry(std::string_view entry, Endpoint& out) {
  // Blanks around an entry are the writer's layout, not part of the name.
  while (!entry.empty() && (entry.front() == ' ' || entry.front() == '\t')) entry.remove_prefix(1);
  while (!entry.empty() && (entry.back() == ' ' || entry.back() == '\t')) entry.remove_suffix(1);
  const std::string quoted = "\"" + std::string(entry) + "\"";
  if (entry.empty()) return "an empty entry";
  if (entry.front() == '[') {
    const std::size_t close = entry.find(']');
    if (close == std::string_view::npos) return "no closing bracket in " + quoted;
    out.host = std::string(entry.substr(1, close - 1));
    if (out.host.empty()) return "no address between the brackets of " + quoted;
    if (out.host.find('[') != std::string::npos) return "a stray bracket in " + quoted;
    const std::string_view rest = entry.substr(close + 1);
    if (rest.empty()) return "";
    if (rest.front() != ':') return "text after the bracket in " + quoted;
    out.port = parse_port(rest.substr(1));
    return out.port ? "" : "no port from 1 to 65535 in " + quoted;
  }
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || entry.find(':', colon + 1) != std::string_view::npos) {
    // A name, an IPv4 address, or an IPv6 address given without a port.
    if (entry.find_first_of("[]") != std::string_view::npos) return "a stray bracket in " + quoted;
    out.host = std::string(entry);
    return "";
  }
  out.host = std::string(entry.substr(0, colon));
  if (out.host.empty()) return "no host before the port in " + quoted;
  if (out.host.find_first_of("[]") != std::string_view::npos) return "a stray bracket in " + quoted;
  out.port = parse_port(entry.substr(colon + 1));
  return out.port ? "" : "no port from 1 to 65535 in " + quoted;
}

// One entry, or the reason it is malformed.
std::string parse_entry(std::string_view entry, Endpoint& out) {
  std::string why = split_entry(entry, out);
  if (why.empty() && !plain(out.host)) why = "a blank or control character in the host \"" + out.host + "\"";
  return why;
}

}  // namespace

HostList parse_host_list(std::string_view text) {
  HostList list;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view entry =
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    Endpoint endpoint;
    std::string error = parse_entry(entry, endpoint);
    if (!error.empty()) {
      list.hosts.clear();
      list.error = error;
      return list;
    }
    list.hosts.push_back(std::move(endpoint));
    if (comma == std::string_view::npos) return list;
    start = comma + 1;
  }
}

std::string endpoint_text(const Endpoint& endpoint, std::optional<int> default_port) {
  const bool v6 = endpoint.host.find(':') != std::string::npos;
  const std::string host = v6 ? "[" + endpoint.host + "]" : endpoint.host;
  return host + ":" + std::to_string(endpoint.port.value_or(default_port.value_or(3306)));
}

}  // namespace config
