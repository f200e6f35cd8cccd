// The idle task list and its pass, tones and the millisecond clock. Time
// comes only through the Clock port.
#include "console/keyboard/idle.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/base/wait_set.h"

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

// A task without a due time runs this long into a pass: the pace of old.
constexpr std::int64_t kPace = 20;
// The longest sleep of one pass when nothing is due sooner.
constexpr std::int64_t kLongestSleep = 60'000;

std::int64_t due_of(const Console::Idle& task, std::int64_t pass_start) {
  return task.due ? task.due() : pass_start + kPace;
}

void sleep_long(std::uint64_t ms) {
  while (ms > 0) {
    int step = ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    con().clock->sleep_ms(step);
    ms -= static_cast<std::uint64_t>(step);
  }
}

}  // namespace

// --- idle tasks -----------------------------------------------------------------

IdleHandle IDLEADD(IdleTask task) { return IDLEADD(std::move(task), IdleDue()); }

IdleHandle IDLEADD(IdleTask task, IdleDue due) {
  if (!task) return 0;
  Console& c = con();
  IdleHandle handle = c.next_idle_handle++;
  c.idle.push_back({handle, std::move(task), std::move(due)});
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

void idle_pass(std::optional<std::int64_t> until, bool wake_on_input) {
  Console& c = con();
  if (c.idle_running) return;  // a task waiting for a key gets no passes of its own
  IdleGuard guard;
  const std::int64_t start = MILLISECONDS();
  std::int64_t wake = start + kLongestSleep;
  for (const Console::Idle& task : c.idle) wake = std::min(wake, due_of(task, start));
  if (until) wake = std::min(wake, *until);
  // The sleep counts from after the due times were asked: a task that says
  // "now" while the clock ticks on is due, not a millisecond away.
  const std::int64_t asked = MILLISECONDS();
  if (wake > asked) {
    const int ms = static_cast<int>(wake - asked);
    if (wake_on_input && c.device) {
      // A key, a signal or a watched socket ends the sleep, and no task
      // runs in this pass: what came is taken first.
      if (wait_idle(ms) != WaitEnd::TimedOut) {
        // In Fit the key wait that called takes a resize next, as one update.
        if (auto hook = c.wake_hook; hook && c.layout == Layout::Fixed) hook();
        return;
      }
    } else {
      c.clock->sleep_ms(ms);
    }
  }
  if (process_ending()) return;
  if (c.idle.empty() || c.idle_pos >= c.idle.size()) return;
  // The first due task in turn from the position on; one task per pass.
  // Each due time is held against the clock read after it, for the same
  // reason as above.
  const std::size_t n = c.idle.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = (c.idle_pos + k) % n;
    const std::int64_t due = due_of(c.idle[i], start);
    if (due > MILLISECONDS()) continue;
    // Copy the task and move on before it runs: the task may add or delete
    // tasks, itself included.
    IdleTask task = c.idle[i].task;
    c.idle_pos = i + 1;
    if (c.idle_pos >= n) c.idle_pos = 0;  // the turn goes round
    task();
    return;
  }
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
    const int beep_ms = ms > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX : static_cast<int>(ms);
    if (c.device && c.device->beep(static_cast<int>(std::min(frequency, 32767.0)), beep_ms)) return;
    if (c.device) c.device->write("\a");
    sleep_long(ms);
    return;
  }
  const std::int64_t end = MILLISECONDS() + static_cast<std::int64_t>(ms);
  do {
    // Inside an idle task no pass runs (not even its pause), so the silent
    // tone pauses by itself rather than spin until the end. Passes end at
    // the tone's end, whatever is due later.
    if (c.idle_running) c.clock->sleep_ms(20);
    else idle_pass(end);
  } while (MILLISECONDS() < end && !process_ending());
}

std::int64_t MILLISECONDS() { return con().clock->milliseconds(); }

}  // namespace console
