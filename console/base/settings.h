// Settings addressed by number (SET), kept in the console state; logical
// ones also take "ON"/"OFF".
#pragma once

#include "console/base/value.h"

namespace console {

enum : int {
  SET_CANCEL = 12,
  SET_TYPEAHEAD = 14,
  SET_BELL = 26,
  SET_CONFIRM = 27,
  SET_ESCAPE = 28,
  SET_INSERT = 29,
  SET_EXIT = 30,
  SET_INTENSITY = 31,
  SET_SCOREBOARD = 32,
  SET_DELIMITERS = 33,
  SET_DELIMCHARS = 34,
  SET_EVENTMASK = 39,
  SET_LOGFILE = 112,
  SET_LOGINFO = 113,
};

Value SET(int setting);
Value SET(int setting, const Value& value);
bool set_on(int setting);

}  // namespace console
