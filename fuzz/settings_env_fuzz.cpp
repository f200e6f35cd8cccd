// Fuzz target for the settings from the environment. The input is records
// of one byte choosing a variable of the settings table and its value up to
// a NUL. The settings are either read with every value in its range, or
// refused with a message that never holds the password.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/host_list.h"
#include "config/setting_table.h"
#include "config/settings.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// Put before the password's fuzzed bytes so a message that shows it can be
// told from one that happens to hold the same bytes elsewhere.
constexpr std::string_view kMark = "\x01\x02\x03pw";

std::vector<const config::Setting*> variables() {
  std::vector<const config::Setting*> out;
  for (const config::Setting& s : config::setting_table())
    if (s.variable) out.push_back(&s);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<const config::Setting*> rows = variables();
  std::map<std::string, std::string, std::less<>> env;
  std::size_t at = 0;
  while (at < size) {
    const config::Setting& row = *rows[data[at++] % rows.size()];
    std::string value;
    while (at < size && data[at] != 0) value += static_cast<char>(data[at++]);
    ++at;
    if (row.kind == config::Kind::Secret) value = std::string(kMark) + value;
    env[row.variable] = value;
  }
  bool mark_elsewhere = false;
  for (const auto& [name, value] : env)
    if (name != "BRIVOLA_PASSWORD" && value.find(kMark) != std::string::npos) mark_elsewhere = true;

  const config::Environment lookup = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  try {
    const config::Settings s = config::read_settings(lookup, {});
    check(!s.port || (*s.port >= 1 && *s.port <= 65535));
    for (int t : {s.options.connect_timeout, s.options.read_timeout, s.options.write_timeout})
      check(t >= 1 && t <= 3600);
    check(config::parse_host_list(s.host).error.empty());
    const bool verifying =
        s.options.ssl_mode == config::SslMode::VerifyCa || s.options.ssl_mode == config::SslMode::VerifyIdentity;
    check(!verifying || !s.options.ssl_ca.empty() || !s.options.ssl_capath.empty());
    if (const auto it = env.find("BRIVOLA_USER"); it != env.end() && !it->second.empty()) check(s.user == it->second);
  } catch (const config::SettingError& e) {
    const std::string message = e.message();
    check(!message.empty());
    check(!e.source.variable.empty());
    check(mark_elsewhere || message.find(kMark) == std::string::npos);
  }
  return 0;
}
