// The orderly end, kept in the console state.
#include "console/base/process_end.h"

#include "console/base/state.h"

namespace console {

bool process_ending() { return con().ending; }

int ERRORLEVEL(std::optional<int> status) {
  const int previous = con().exit_status;
  if (status) con().exit_status = *status;
  return previous;
}

void quit_process() {
  con().ending = true;
  throw Quit{con().exit_status};
}

}  // namespace console
