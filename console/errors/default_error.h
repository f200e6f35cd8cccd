// The default error handler (DEFERROR) and the one-line error message: the
// box with "Quit" (and "Retry"/"Default" when the record allows them), then
// the report on the error output and the orderly end with exit status 1.
#pragma once

#include <optional>
#include <string>

#include "console/errors/error.h"

namespace console {

Value DEFERROR(ERROR& error);
// The shared-access failure flag that DEFERROR sets for lock and sharing
// failures with a default action; returns the previous value.
bool NETERR(std::optional<bool> value = {});
std::string ERRORMESSAGE(const ERROR& error);

}  // namespace console
