// The environment as the settings see it: a lookup by name, so tests and
// fuzzers can hand in their own. An empty variable counts as unset.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace config {

using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The process's own variables.
Environment process_environment();

// A variable of `env` that is set and not empty (whatever lookup `env` is).
std::optional<std::string> non_empty_variable(const Environment& env, const char* name);

}  // namespace config
