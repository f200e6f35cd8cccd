// The timed key. It lives only as an idle task: it runs inside key waits and
// silent tones, one task per idle pass, never on its own.
#include "console/timed/timed_key.h"

#include <cmath>
#include <cstdint>
#include <memory>

#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/timed/timed_state.h"

namespace console {

namespace {

struct TimedKey {
  int key = 0;
  double period_ms = 0;  // kept as a real number: ticks rarely give whole ms
  bool restart = false;
  long long count = 1;  // negative: without end
  std::int64_t start = 0;
};

std::optional<IdleHandle>& timed_handle() { return part(con().timed).timed_key; }

void run_timed_key(TimedKey& t) {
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
  if (t->restart) {
    // Looks at the queue at the old pace: a pending key restarts the period.
    timed_handle() = IDLEADD([t] { run_timed_key(*t); });
  } else {
    // Due when its period is up, so the wait sleeps until then.
    timed_handle() = IDLEADD([t] { run_timed_key(*t); },
                             [t]() -> std::int64_t {
                               if (t->count == 0) return INT64_MAX;
                               return t->start + static_cast<std::int64_t>(std::ceil(t->period_ms));
                             });
  }
  return true;
}

}  // namespace console
