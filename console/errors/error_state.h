// The error system's part of the console state (inside errors/ only).
#pragma once

#include <optional>

#include "console/base/state.h"
#include "console/errors/error.h"

namespace console {

struct Console::Errors {
  std::optional<ErrorBlock> block;  // the error callback
  int depth = 0;                    // handler calls running
  int last_os_error = 0;
  bool neterr = false;                 // NETERR()
  std::optional<bool> forced_console;  // set_error_output_is_console()
  void (*restore)() = nullptr;         // set_emergency_restore()
};

inline Console::Errors& error_state() { return part(con().errors); }

}  // namespace console
