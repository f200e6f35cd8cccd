// The date and local time now as text, for the stamps of what is written
// after a run (the error log, the file of unsent messages). Read from the
// system's clock directly: the console's Clock (port.h) knows only the time
// of day.
#pragma once

#include <string>

namespace console {

// Now in local time, formatted by std::strftime's `format` (at most 31
// characters of result), e.g. "%Y-%m-%d %H:%M:%S".
std::string local_date_time(const char* format);

}  // namespace console
