// The settings: start-up values, and the ones the program has set in the
// console state.
#include "console/base/settings.h"

#include <map>

#include "console/base/state.h"
#include "console/base/text.h"

namespace console {

namespace {

const std::map<int, Value>& defaults() {
  // clang-format off
  static const std::map<int, Value> d = {
      {SET_CANCEL, true},        {SET_TYPEAHEAD, 50.0},   {SET_BELL, false},
      {SET_CONFIRM, false},      {SET_ESCAPE, true},      {SET_INSERT, false},
      {SET_EXIT, false},         {SET_INTENSITY, true},   {SET_SCOREBOARD, true},
      {SET_DELIMITERS, false},   {SET_DELIMCHARS, std::string("::")},
      {SET_EVENTMASK, 128.0},    {SET_LOGFILE, std::string()}, {SET_LOGINFO, std::string()},
  };
  // clang-format on
  return d;
}

bool is_logical(int setting) {
  switch (setting) {
    case SET_CANCEL:
    case SET_BELL:
    case SET_CONFIRM:
    case SET_ESCAPE:
    case SET_INSERT:
    case SET_EXIT:
    case SET_INTENSITY:
    case SET_SCOREBOARD:
    case SET_DELIMITERS: return true;
    default: return false;
  }
}

}  // namespace

Value SET(int setting) {
  const auto& set = con().settings;
  // A value the program has set hides the start-up value; a number found in neither map gives a
  // default-constructed Value.
  if (auto it = set.find(setting); it != set.end()) return it->second;
  auto it = defaults().find(setting);
  return it == defaults().end() ? Value{} : it->second;
}

Value SET(int setting, const Value& value) {
  // Read before the store, since the old value is the result whether or not the new one is
  // accepted.
  Value previous = SET(setting);
  Value next = value;
  if (is_logical(setting)) {
    if (auto* text = std::get_if<std::string>(&value)) {
      const std::string up = ascii_upper(*text);
      // Case does not matter: "on" stores true. Other text, such as "yes", leaves the setting as
      // it was.
      if (up == "ON") next = true;
      else if (up == "OFF") next = false;
      else return previous;
    } else if (!std::holds_alternative<bool>(value)) {
      // A number is refused too, so a logical setting holds a bool whenever it is stored here.
      return previous;
    }
  }
  // Settings that are not logical are stored with whatever type the caller passed.
  con().settings[setting] = next;
  return previous;
}

bool set_on(int setting) {
  auto v = SET(setting);
  auto* b = std::get_if<bool>(&v);
  // A value of another type counts as off: SET_TYPEAHEAD at its start-up 50.0 gives false.
  return b && *b;
}

}  // namespace console
