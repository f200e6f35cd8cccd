// Output to the screen model as a teletype would write it: the error output
// when it is the terminal itself, and the alert box's text form.
#pragma once

#include <string_view>

namespace console {

// Writes text at the cursor in the selected colour, wrapping at the right
// edge, CR and LF as line breaks, the whole screen scrolled up past the last
// row; one update at the end.
void console_output(std::string_view text);

}  // namespace console
