// The local date and time as text.
#include "console/base/date_stamp.h"

#include <ctime>

namespace console {

std::string local_date_time(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  if (std::strftime(buf, sizeof buf, format, &tm) == 0) return {};
  return buf;
}

}  // namespace console
