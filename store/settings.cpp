// Connection settings from the environment.
#include "store/settings.h"

#include <cstdlib>

namespace store {

namespace {

// scripts/provision-db.sh reads this default from here, so the account it
// creates and the client agree: keep the line's form.
constexpr const char kDefaultPassword[] = "quindaro";

std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::optional<int> port_setting() {
  const char* v = std::getenv("BRIVOLA_PORT");
  if (!v || !*v) return std::nullopt;
  long n = 0;
  for (const char* p = v; *p; ++p) {
    if (*p < '0' || *p > '9' || n > 65535) return std::nullopt;
    n = n * 10 + (*p - '0');
  }
  if (n < 1 || n > 65535) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

Settings settings() {
  Settings s;
  s.host = env_or("BRIVOLA_HOST", "127.0.0.1");
  s.port = port_setting();
  s.user = env_or("BRIVOLA_USER", "ortolano51");
  s.password = env_or("BRIVOLA_PASSWORD", kDefaultPassword);
  s.database = env_or("BRIVOLA_DATABASE", "ortolano51");
  return s;
}

}  // namespace store
