// The process's environment behind the settings' lookup.
#include "config/environment.h"

#include <cstdlib>

namespace config {

Environment process_environment() {
  return [](std::string_view name) -> std::optional<std::string> {
    // getenv() needs a terminated string, which a string_view does not promise, hence the
    // temporary copy; it lasts until the end of this statement, past the call.
    const char* v = std::getenv(std::string(name).c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
}

std::optional<std::string> non_empty_variable(const Environment& env, const char* name) {
  std::optional<std::string> v = env(name);
  if (v && v->empty()) v.reset();
  return v;
}

}  // namespace config
