// The one process-wide console state.
#include "console/base/state.h"

#include "console/base/call_record.h"

namespace console {

Console& con() {
  static Console c;
  return c;
}

void reset(int rows, int cols, Device* device, Clock* clock) {
  Console& c = con();
  // Replaces settings, hooks and the higher layers' parts together, so screen, device and clock
  // must be filled in after it.
  c = Console{};
  c.screen = Screen(rows, cols);
  c.device = device;
  c.clock = clock ? clock : &system_clock();
  clear_call_levels();
}

}  // namespace console
