// Two idle tasks for the chat screen: the timed key, which puts a key into
// the keyboard queue at a fixed period, and the on-screen clock.
#pragma once

#include <optional>
#include <string>

#include "console/console.h"

namespace console {

// key: the key code to put (missing: only switch the running one off).
// time: seconds, or ticks of 1/18.2 s when negative. count: how many times,
// negative without end. restart: a pending key restarts the period.
// Every call first switches off the timed key already armed.
bool KEYSEC(std::optional<int> key = {}, std::optional<double> time = {}, std::optional<long long> count = {},
            std::optional<bool> restart = {});

// Paints the time of day at (row, col) on every run of its idle task. A row
// missing or outside the screen only stops the running clock. Returns "".
std::string SHOWTIME(std::optional<int> row = {}, std::optional<int> col = {}, bool noSeconds = false,
                     const ColourArg& colour = {}, bool twelveHour = false, bool amPm = false);

// The text the clock paints for a time of day (exposed for its tests).
std::string clock_text(TimeOfDay t, bool noSeconds, bool twelveHour, bool amPm);

}  // namespace console
