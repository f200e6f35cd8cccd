// The one process-wide console and the system clock.
#include <chrono>
#include <ctime>
#include <thread>

#include "console/console.h"

namespace console {

namespace {

// Keeps the one Console in a function-local static, made on first use, and the default clock that
// reset() gives it when the caller passes none.
class SystemClock final : public Clock {
 public:
  std::int64_t milliseconds() override {
    using namespace std::chrono;
    // The steady clock counts from an arbitrary start, so a single reading means nothing; the
    // difference of two does.
    return duration_cast<std::chrono::milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
  TimeOfDay local_time() override {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
  }
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

Console& instance() {
  static Console c;
  return c;
}

}  // namespace

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

Console& con() { return instance(); }

void reset(int rows, int cols, Device* device, Clock* clock) {
  Console& c = instance();
  // Assigned in place, so references from con() stay valid while queued keys and idle tasks go.
  c = Console{};
  c.screen = Screen(rows, cols);
  c.device = device;
  c.clock = clock ? clock : &system_clock();
}

}  // namespace console
