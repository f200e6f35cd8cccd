// The error output: bytes on standard error when that is a separate file,
// teletype output on the screen model when it is the terminal itself (kept
// also for after the program has left the alternate screen). And the cancel
// report, which goes there.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/console.h"
#include "console/text.h"
#include "console/error.h"
#include "console/error_report.h"

namespace console {

namespace {

std::optional<bool> g_forced_console;

void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // In pieces that any C library's write() takes (Windows' counts in unsigned int).
    const auto n = ::write(fd, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), 1u << 20)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report to
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Scrolls the whole screen up by n rows, new rows blank in the given colour.
void scroll_up(Screen& s, int n, std::uint8_t colour) {
  for (int r = 0; r < s.rows(); ++r)
    for (int c = 0; c < s.cols(); ++c)
      s.at(r, c) = r + n < s.rows() ? s.at(r + n, c) : Cell{u' ', colour};
}

const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

std::string cp437_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) out += ch;
    else append_utf8(out, cp437_to_unicode(byte));
  }
  return out;
}

void console_output(std::string_view text) {
  Console& con_ = con();
  Screen& s = con_.screen;
  if (s.rows() <= 0 || s.cols() <= 0) return;
  const std::uint8_t colour = con_.colours[static_cast<std::size_t>(con_.selected_colour)];
  const int last_row = s.rows() - 1, last_col = s.cols() - 1;
  int row = std::clamp(s.cursor_row, 0, last_row);
  int col = std::clamp(s.cursor_col, 0, last_col);
  auto next_row = [&] {
    col = 0;
    if (++row > last_row) {
      scroll_up(s, row - last_row, colour);
      row = last_row;
    }
  };
  for (char ch : text) {
    if (ch == '\r') {
      col = 0;
    } else if (ch == '\n') {
      next_row();
    } else {
      s.at(row, col) = Cell{cp437_to_unicode(static_cast<unsigned char>(ch)), colour};
      if (++col > last_col) next_row();
    }
  }
  s.cursor_row = row;
  s.cursor_col = col;
  update();
}

void set_error_output_is_console(std::optional<bool> is_console) { g_forced_console = is_console; }

bool error_output_is_console() {
  if (g_forced_console) return *g_forced_console;
  // Only a terminal that the console services drive counts: without a
  // session there is no screen to write on.
  return con().device != nullptr && ::isatty(STDERR_FILENO) == 1;
}

void OUTERR(const std::string& text) {
  if (error_output_is_console()) {
    console_output(text);
    // The alternate screen goes away at the end; the session writes this to
    // standard error afterwards so the report stays readable.
    con().after_exit += cp437_to_utf8(text);
  } else {
    write_all(STDERR_FILENO, cp437_to_utf8(text));
  }
}

void cancel_request() {
  std::string report = "\r\nCancelled at: ";
  const auto& levels = call_levels();
  for (auto it = levels.rbegin(); it != levels.rend(); ++it) {
    report += std::string(it->name) + " (" + std::to_string(it->line) + ")";
    if (it->module) report += std::string(" in ") + base_name(it->module);
    report += "\r\n";
  }
  OUTERR(report);
  // The exit status stays what it was: a cancel is not a failure.
  __QUIT();
}

}  // namespace console
