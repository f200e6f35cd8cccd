// Prints how often INKEY(0) really receives an armed timed key on this
// machine, with the system clock and the real 20 ms idle pause. A figure to
// read, not a test: a busy machine stretches the intervals.
#include <cstdio>

#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/timed/timed_key.h"

int main() {
  using namespace console;
  reset(30, 100);
  constexpr int kRounds = 5;
  const double period_s = 1.0;
  KEYSEC(-4, period_s, -1);
  std::int64_t last = MILLISECONDS();
  std::printf("timed key every %.0f ms, %d rounds\n", period_s * 1000, kRounds);
  for (int i = 0; i < kRounds; ++i) {
    int key = INKEY(0);
    std::int64_t now = MILLISECONDS();
    std::printf("round %d: key %d after %lld ms\n", i + 1, key, static_cast<long long>(now - last));
    last = now;
  }
  KEYSEC();
  return 0;
}
