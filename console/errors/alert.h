// ALERT: the modal box with a message and a row of options, and its layout
// (plain computations, exposed for tests).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace console {

// Where everything of one alert box stands on a screen of rows x cols.
struct AlertLayout {
  int preferred = 0, maximum = 0;  // line widths
  int width = 0;                   // inner width W
  int top = 0, left = 0;           // outer frame corners
  int bottom = 0, right = 0;
  std::vector<std::string> lines;  // the lines shown (at most rows - 4)
  std::vector<int> line_cols;      // first column of each shown line
  int options_row = 0;
  std::vector<int> option_cols;  // column of each option's leading blank
  // Each option's text as shown: whole, but for a window too narrow for
  // them all, where the longest are cut (never below their first letter).
  std::vector<std::string> option_texts;
};

// Breaks a message (";" already turned into line breaks) into box lines.
std::vector<std::string> alert_break_lines(std::string_view message, int preferred, int maximum);
// The box for a message with ";" as line separators and non-empty options.
AlertLayout alert_layout(std::string_view message, const std::vector<std::string>& options, int rows, int cols);

// The box with options; returns the chosen option from 1, or 0 for Esc.
int ALERT(const std::string& message, std::vector<std::string> options = {}, std::optional<std::string> colour = {});

}  // namespace console
