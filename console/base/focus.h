// Whether the user is at the terminal: the terminal's focus reports (asked
// for by the terminal session when its focus_reports feature is on; the key
// decoder takes them out of the input) or the Windows console's focus
// events. A terminal that never reports leaves the user present.
#pragma once

#include <functional>

namespace console {

enum class Focus { present, away };

// The last report, or present when none came (and after a job-control
// continue: the user brought the program back).
Focus focus_state();
// Whether the state changed since the last call; clears the mark.
bool take_focus_changed();
// Runs on every change, after the state is set, from the key poll that read
// the report (or the continue's redraw): it may write to the terminal (a
// title), but must not wait for keys. Empty: none. reset() drops it.
void on_focus_change(std::function<void()> hook);

// A report came: in (the window has the focus) or out. Runs the hook when it
// changes the state.
void note_focus(bool in);

}  // namespace console
