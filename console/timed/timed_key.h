// The timed key: an idle task that puts a key into the keyboard queue at a
// fixed period (the chat's refresh every five seconds).
#pragma once

#include <optional>

namespace console {

// key: the key code to put (missing: only switch the running one off).
// time: seconds, or ticks of 1/18.2 s when negative. count: how many times,
// negative without end. restart: a pending key restarts the period.
// Every call first switches off the timed key already armed.
bool KEYSEC(std::optional<int> key = {}, std::optional<double> time = {}, std::optional<long long> count = {},
            std::optional<bool> restart = {});

}  // namespace console
