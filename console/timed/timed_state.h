// The timed tasks' part of the console state: the idle tasks of the timed
// key and of the clock, so that a new one replaces the running one.
#pragma once

#include <optional>

#include "console/base/state.h"

namespace console {

struct Console::Timed {
  std::optional<IdleHandle> timed_key;
  std::optional<IdleHandle> clock;
};

}  // namespace console
