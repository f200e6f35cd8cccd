// The pieces of the error report that are plain computations or need a hook
// in tests: the alert box's layout, console output on the screen model, the
// choice of where the error output goes, and the internal-error log's place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Where everything of one alert box stands on a screen of rows x cols.
struct AlertLayout {
  int preferred = 0, maximum = 0;      // line widths
  int width = 0;                       // inner width W
  int top = 0, left = 0;               // outer frame corners
  int bottom = 0, right = 0;
  std::vector<std::string> lines;      // the lines shown (at most rows - 4)
  std::vector<int> line_cols;          // first column of each shown line
  int options_row = 0;
  std::vector<int> option_cols;        // column of each option's leading blank
};

// Breaks a message (";" already turned into line breaks) into box lines.
std::vector<std::string> alert_break_lines(std::string_view message, int preferred, int maximum);
// The box for a message with ";" as line separators and non-empty options.
AlertLayout alert_layout(std::string_view message, const std::vector<std::string>& options, int rows,
                         int cols);

// Writes text to the screen model as a teletype would: at the cursor in the
// selected colour, wrapping at the right edge, CR and LF as line breaks, the
// whole screen scrolled up past the last row; one update at the end.
void console_output(std::string_view text);

// Tests force the error output to count as the console (true) or as a
// separate file (false); nullopt goes back to asking the terminal.
void set_error_output_is_console(std::optional<bool> is_console);
bool error_output_is_console();

// Program text (code page 437) as the terminal's UTF-8; controls unchanged.
std::string cp437_to_utf8(std::string_view text);

// The file that unrecoverable internal errors are appended to.
std::string internal_log_path();

}  // namespace console
