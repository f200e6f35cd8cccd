// The timed key and the clock. Both live only as idle tasks: they run inside
// key waits and silent tones, one task per idle pass, never on their own.
#include "console/timed.h"

#include <cstdio>
#include <memory>

namespace console {

namespace {

struct TimedKey {
  int key = 0;
  double period_ms = 0;  // kept as a real number: ticks rarely give whole ms
  bool restart = false;
  long long count = 1;   // negative: without end
  std::int64_t start = 0;
};

std::optional<IdleHandle>& timed_handle() {
  static std::optional<IdleHandle> h;
  return h;
}

std::optional<IdleHandle>& clock_handle() {
  static std::optional<IdleHandle> h;
  return h;
}

void DOKEYSEC(TimedKey& t) {
  std::int64_t now = MILLISECONDS();
  if (t.restart && NEXTKEY() != 0) {
    t.start = now;
    return;
  }
  if (t.count == 0 || static_cast<double>(now - t.start) < t.period_ms) return;
  KEYPUT(t.key);
  if (t.count > 0) --t.count;
  if (t.count == 0) {
    // The timed key has run out: it removes its own task.
    IDLEDEL(*timed_handle());
    timed_handle().reset();
  } else {
    // The next period counts from the moment of putting, not from when it was due.
    t.start = now;
  }
}

std::uint8_t clock_colour(const ColourArg& colour) {
  if (auto* n = std::get_if<int>(&colour)) return static_cast<std::uint8_t>(*n);
  if (auto* s = std::get_if<std::string>(&colour)) {
    std::string first = s->substr(0, s->find(','));
    // A string that names no colour paints black on black.
    return colour_value(first).value_or(0);
  }
  return 7;
}

}  // namespace

bool KEYSEC(std::optional<int> key, std::optional<double> time, std::optional<long long> count,
            std::optional<bool> restart) {
  if (timed_handle()) {
    IDLEDEL(*timed_handle());
    timed_handle().reset();
  }
  if (!key) return false;
  double seconds = time.value_or(0);
  if (seconds < 0) seconds = -seconds / 18.2;
  auto t = std::make_shared<TimedKey>();
  t->key = *key;
  t->period_ms = seconds * 1000.0;
  t->count = count.value_or(1);
  t->restart = restart.value_or(false);
  t->start = MILLISECONDS();
  timed_handle() = IDLEADD([t] { DOKEYSEC(*t); });
  return true;
}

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
  if (clock_handle()) {
    IDLEDEL(*clock_handle());
    clock_handle().reset();
  }
  if (row && *row >= 0 && *row <= MAXROW()) {
    int r = *row, c = col.value_or(0);
    std::uint8_t value = clock_colour(colour);
    // A new clock goes to the end of the task list, after the timed key.
    clock_handle() = IDLEADD([=] {
      std::string text = clock_text(con().clock->local_time(), noSeconds, twelveHour, amPm);
      PUTTEXTAT(r, c, text, static_cast<int>(value));
    });
  }
  return "";
}

}  // namespace console
