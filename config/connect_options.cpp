// The TLS modes' names, as settings and messages write them.
#include "config/connect_options.h"

namespace config {

namespace {

// The modes ssl_mode_named tries: one left out here could still be written as text but not read
// back.
constexpr SslMode kModes[] = {SslMode::Disabled, SslMode::Preferred, SslMode::Required, SslMode::VerifyCa,
                              SslMode::VerifyIdentity};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string_view ssl_mode_name(SslMode mode) {
  switch (mode) {
    case SslMode::Disabled: return "DISABLED";
    case SslMode::Preferred: return "PREFERRED";
    case SslMode::Required: return "REQUIRED";
    case SslMode::VerifyCa: return "VERIFY_CA";
    case SslMode::VerifyIdentity: return "VERIFY_IDENTITY";
  }
  // Reached only by a value that is none of the enumerators.
  return "PREFERRED";
}

std::optional<SslMode> ssl_mode_named(std::string_view name) {
  for (SslMode m : kModes) {
    const std::string_view known = ssl_mode_name(m);
    // Equal lengths keep known[i] in range below and stop a prefix such as "VERIFY" from matching.
    if (known.size() != name.size()) continue;
    bool same = true;
    // Only the input is folded, so ssl_mode_name must keep returning capitals: "verify_ca" matches
    // "VERIFY_CA".
    for (std::size_t i = 0; i < name.size() && same; ++i) same = upper(name[i]) == known[i];
    if (same) return m;
  }
  return std::nullopt;
}

}  // namespace config
