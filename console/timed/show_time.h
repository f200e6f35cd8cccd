// The on-screen clock: an idle task that paints the time of day.
#pragma once

#include <string>

#include "console/base/port.h"
#include "console/screen/colour.h"

namespace console {

// Paints the time of day at (row, col) on every run of its idle task. A row
// missing or outside the screen only stops the running clock. Returns "".
std::string SHOWTIME(std::optional<int> row = {}, std::optional<int> col = {}, bool noSeconds = false,
                     const ColourArg& colour = {}, bool twelveHour = false, bool amPm = false);

// For a wait on something slow (the database server), where no idle pass
// runs: paints the clock when its second is due, and shows it at once. No
// other idle task runs there: the others may wait on the server themselves
// or put keys, and the clock only paints.
void clock_while_waiting();

// The text the clock paints for a time of day (exposed for its tests).
std::string clock_text(TimeOfDay t, bool noSeconds, bool twelveHour, bool amPm);

}  // namespace console
