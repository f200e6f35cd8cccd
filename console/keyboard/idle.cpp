// The idle task list and its pass, tones and the millisecond clock. Time
// comes only through the Clock port.
#include "console/keyboard/idle.h"

#include <climits>
#include <cstdint>

#include "console/base/process_end.h"
#include "console/base/state.h"

namespace console {

namespace {

// Re-entry guard of the idle pass that also holds when a task throws.
class IdleGuard {
 public:
  IdleGuard() { con().idle_running = true; }
  ~IdleGuard() { con().idle_running = false; }
  IdleGuard(const IdleGuard&) = delete;
  IdleGuard& operator=(const IdleGuard&) = delete;
};

void sleep_long(std::uint64_t ms) {
  while (ms > 0) {
    int step = ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    con().clock->sleep_ms(step);
    ms -= static_cast<std::uint64_t>(step);
  }
}

}  // namespace

// --- idle tasks -----------------------------------------------------------------

IdleHandle IDLEADD(IdleTask task) {
  if (!task) return 0;
  Console& c = con();
  IdleHandle handle = c.next_idle_handle++;
  c.idle.push_back({handle, std::move(task)});
  return handle;
}

void IDLEDEL(IdleHandle handle) {
  Console& c = con();
  for (auto it = c.idle.begin(); it != c.idle.end(); ++it) {
    if (it->handle != handle) continue;
    c.idle.erase(it);
    if (c.idle_pos >= c.idle.size()) c.idle_pos = 0;
    return;
  }
}

void idle_pass() {
  Console& c = con();
  if (c.idle_running) return;  // a task waiting for a key gets no passes of its own
  IdleGuard guard;
  c.clock->sleep_ms(20);
  if (process_ending()) return;
  if (c.idle.empty() || c.idle_pos >= c.idle.size()) return;
  // Copy the task and move on before it runs: the task may add or delete
  // tasks, itself included.
  IdleTask task = c.idle[c.idle_pos].task;
  ++c.idle_pos;
  if (c.idle_pos >= c.idle.size() && c.idle_repeat) c.idle_pos = 0;
  task();
}

// --- tones and time -------------------------------------------------------------

void TONE(double frequency, std::optional<double> duration) {
  Console& c = con();
  double ticks = duration ? *duration : 1.0;
  if (!(ticks >= 1.0)) ticks = 1.0;  // also a NaN duration
  if (ticks > 4294967295.0) ticks = 4294967295.0;
  const auto ms = static_cast<std::uint64_t>(ticks / 18.2 * 1000.0);
  if (frequency >= 37) {
    // The terminal's bell is the only sound there is; the tone's length is
    // still kept, without idle passes, as the program's timing expects.
    if (c.device) c.device->write("\a");
    sleep_long(ms);
    return;
  }
  const std::int64_t end = MILLISECONDS() + static_cast<std::int64_t>(ms);
  do {
    // Inside an idle task no pass runs (not even its pause), so the silent
    // tone pauses by itself rather than spin until the end.
    if (c.idle_running) c.clock->sleep_ms(20);
    else idle_pass();
  } while (MILLISECONDS() < end && !process_ending());
}

std::int64_t MILLISECONDS() { return con().clock->milliseconds(); }

}  // namespace console
