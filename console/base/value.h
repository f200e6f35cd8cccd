// A loosely typed value, for the few places where the system passes "a value
// or no value": error arguments, substitute results, settings.
#pragma once

#include <string>
#include <variant>

namespace console {

struct Nil {
  bool operator==(const Nil&) const = default;
};

using Value = std::variant<Nil, bool, double, std::string>;

inline bool is_nil(const Value& v) { return std::holds_alternative<Nil>(v); }

}  // namespace console
