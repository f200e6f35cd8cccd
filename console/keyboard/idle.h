// Idle tasks, which run one per idle pass while the program waits for a key
// or a silent tone; tones; and the millisecond clock.
#pragma once

#include <cstdint>
#include <optional>

#include "console/base/state.h"

namespace console {

IdleHandle IDLEADD(IdleTask task);
void IDLEDEL(IdleHandle handle);
// One idle pass: 20 ms pause, then at most one idle task.
void idle_pass();
void TONE(double frequency, std::optional<double> duration = {});
std::int64_t MILLISECONDS();

}  // namespace console
