// Where a message that could not be posted is kept when the terminal that
// would have shown it is gone: one line per message, with the local time,
// appended to a file in the user's state directory that only the user may
// read. Nothing here may raise an error: it runs while the process ends.
#include <ctime>
#include <string>
#include <string_view>

#include "chat/chat.h"
#include "console/base/cp437.h"
#include "console/base/user_files.h"

namespace chat {

namespace {

std::string local_time() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

std::string unsent_path() { return console::user_state_path("unsent.txt"); }

std::string keep_unsent(const std::string& line) {
  const std::string usual = unsent_path();
  const console::KeptText kept =
      console::keep_private_text(usual, local_time() + "  " + console::cp437_to_utf8(line) + "\n");
  if (kept.problem.empty() && !kept.path.empty()) return {};
  const std::string why = usual.empty() ? kept.problem : "not in " + usual + ": " + kept.problem;
  if (kept.path.empty()) return "Not kept in any file (" + why + ")";
  return "Kept in " + kept.path + " (" + why + ")";
}

}  // namespace chat
