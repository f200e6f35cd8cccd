// The notice shown instead of the program's screen while the terminal's
// window is smaller than the screen the program asked for: the size needed,
// the size there is, and what to do, in the longest wording that fits the
// window (down to a single cell). Pure: the device step (update()) decides
// when to show it.
#pragma once

#include <string>
#include <vector>

#include "console/base/port.h"
#include "console/base/screen_model.h"

namespace console {

// The notice's lines for a window of `have` where `need` is wanted.
std::vector<std::u16string> small_window_lines(TermSize need, TermSize have);

// The notice as a screen of the window's size: the lines centred, the
// cursor hidden.
Screen small_window_notice(TermSize need, TermSize have);

// The window cannot show a screen of `need`.
inline bool too_small(TermSize need, TermSize have) { return have.rows < need.rows || have.cols < need.cols; }

}  // namespace console
