// The on-screen clock. It lives only as an idle task, like the timed key.
#include "console/timed/show_time.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>

#include "console/keyboard/idle.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "console/timed/timed_state.h"

namespace console {

namespace {

std::uint8_t clock_colour(const ColourArg& colour) {
  if (auto* n = std::get_if<int>(&colour)) return static_cast<std::uint8_t>(*n);
  if (auto* s = std::get_if<std::string>(&colour)) {
    // A string that names no colour paints black on black.
    return first_colour(*s).value_or(0);
  }
  return 7;
}

}  // namespace

std::string clock_text(TimeOfDay t, bool noSeconds, bool twelveHour, bool amPm) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  std::string text(buf, noSeconds ? 5 : 8);
  if (twelveHour) {
    int h = t.hour;
    if (amPm) text += h < 12 ? 'a' : 'p';
    int shown = h > 12 ? h - 12 : (h == 0 ? 12 : h);
    text[0] = static_cast<char>('0' + shown / 10);
    text[1] = static_cast<char>('0' + shown % 10);
  }
  if (text[0] == '0') text[0] = ' ';
  return text;
}

std::string SHOWTIME(std::optional<int> row, std::optional<int> col, bool noSeconds, const ColourArg& colour,
                     bool twelveHour, bool amPm) {
  auto& task = part(con().timed).clock;
  if (task) {
    IDLEDEL(*task);
    task.reset();
  }
  if (row && *row >= 0 && *row <= MAXROW()) {
    int r = *row, c = col.value_or(0);
    std::uint8_t value = clock_colour(colour);
    // A new clock goes to the end of the task list, after the timed key. It
    // paints when the time it shows is no longer the time of day, and is due
    // again when the next second begins.
    auto shown = std::make_shared<std::optional<TimeOfDay>>();
    task = IDLEADD(
        [=] {
          const TimeOfDay now = con().clock->local_time();
          *shown = now;
          PUTTEXTAT(r, c, clock_text(now, noSeconds, twelveHour, amPm), static_cast<int>(value));
        },
        [shown]() -> std::int64_t {
          const TimeOfDay now = con().clock->local_time();
          const std::int64_t ms = MILLISECONDS();
          const TimeOfDay& was = shown->value_or(TimeOfDay{-1, -1, -1, 0});
          if (now.hour != was.hour || now.minute != was.minute || now.second != was.second) return ms;
          return ms + std::max(1, 1000 - now.millisecond);
        });
  }
  return "";
}

void clock_while_waiting() {
  Console& c = con();
  const std::optional<IdleHandle>& handle = part(c.timed).clock;
  if (!handle) return;
  for (const Console::Idle& idle : c.idle) {
    if (idle.handle != *handle) continue;
    if (idle.due && idle.due() > MILLISECONDS()) return;
    const IdleTask paint = idle.task;  // a copy: the list may change while it runs
    paint();
    // Drawing held for the key being handled (a refresh waiting) still lets
    // the clock through, as it does typed keys, with the cursor where the
    // field's echo left it on the terminal (the hot key's stays in the model).
    if (c.update_holds > 0) {
      Screen& s = c.screen;
      const int row = s.cursor_row, col = s.cursor_col, shape = s.cursor_shape;
      if (c.waiting_cursor) {
        s.cursor_row = c.waiting_cursor->row;
        s.cursor_col = c.waiting_cursor->col;
        s.cursor_shape = c.waiting_cursor->shape;
      }
      UpdateHold::show_now();
      s.cursor_row = row;
      s.cursor_col = col;
      s.cursor_shape = shape;
    }
    return;
  }
}

}  // namespace console
