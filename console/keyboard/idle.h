// Idle tasks, which run one per idle pass while the program waits for a key
// or a silent tone; tones; and the millisecond clock.
#pragma once

#include <cstdint>
#include <optional>

#include "console/base/state.h"

namespace console {

IdleHandle IDLEADD(IdleTask task);
// A task that says when it is next due: passes sleep until then instead of
// waking every 20 ms for it.
IdleHandle IDLEADD(IdleTask task, IdleDue due);
void IDLEDEL(IdleHandle handle);
// One idle pass: sleeps until the next idle task is due (20 ms for a task
// that does not say), then runs at most one due task, the first in turn.
// The sleep ends earlier at `until`, and, with wake_on_input, when the
// terminal has input or a signal came; then no task runs, so that a key is
// handled as soon as it arrives.
void idle_pass(std::optional<std::int64_t> until = {}, bool wake_on_input = false);
// 37 Hz and more: the device's own tone for the duration (ticks of 1/18.2 s)
// where it has one, else the terminal's bell and a pause of the duration
// without idle passes. Below: a silent pause of the duration that runs idle
// passes.
void TONE(double frequency, std::optional<double> duration = {});
std::int64_t MILLISECONDS();

}  // namespace console
