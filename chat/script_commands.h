// The commands for scripts, bots and cron jobs, which need no terminal:
//   brivola post ROOM [--nick NAME] [TEXT...]
//       posts TEXT, or one message per line of standard input; a line
//       longer than a message goes as several, cut at word boundaries
//   brivola read ROOM [--last N] [--follow] [--json]
//       prints the room's newest N messages, oldest first, and with
//       --follow the new ones as they come
// Both read the settings as the chat does and reach the servers through
// chat::ServerLink (failover and the look for a stored copy included). Text
// is read and written in the locale's character set and kept as code page
// 437 bytes in the table, converted as typed text is. Exit status: 0 done;
// 1 a failure, reported on standard error; 2 a mistake of usage or a
// setting, reported in one line before anything is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "chat/room_count.h"
#include "console/base/terminal_charset.h"
#include "console/base/unicode_text.h"

namespace chat {

// Whether the first argument names one of the commands.
bool is_script_command(std::string_view first_argument);

// Runs the command argv[1] names with the arguments after it. `settings_read`
// is called once the settings have been read (the environment's password
// can go then). Gives the exit status.
int run_script_command(int argc, const char* const* argv, const std::function<void()>& settings_read);

// Text of the locale's character set (`set`; null: UTF-8) as code page 437,
// converted exactly as typed text is (console::to_code_page). A tab is a
// blank; a byte the set has no character for is lost, like a character the
// page has no form for.
console::CodePageText from_locale(std::string_view bytes, const console::TerminalCharset* set);
// Code page 437 text in the locale's set as the screen shows it, except that
// control characters (below 0x20, and 0x7F) are written \xNN.
std::string to_locale(std::string_view code_page, const console::TerminalCharset* set);
// Code page 437 text as a JSON string, quotes included: UTF-8, with ", \ and
// every control character escaped.
std::string json_text(std::string_view code_page);

// Which rows a follow has yet to print. Ids come at insert and show at
// commit, so a row may appear below ids already printed; every look reads
// the ids above a settled mark S and prints those not printed yet. S moves
// up as the refresh's count does (chat/room_count.h): only over ids at most
// the room's newest seen at a look `lag_ms` ago and at least `margin_ids`
// below the room's newest. A row is missed only when it commits later than
// both, and none is printed twice.
class FollowMarks {
 public:
  using Limits = SettleRule::Limits;
  FollowMarks() = default;
  explicit FollowMarks(Limits limits) : rule_(limits) {}

  // The start: the mark, and the ids above it already printed or to be left
  // out (older than the rows printed first).
  void begin(unsigned long long settled, const std::vector<unsigned long long>& known);
  // A row printed.
  void printed(unsigned long long id) { known_.insert(id); }
  unsigned long long settled() const { return settled_; }
  // A look's answer at now_ms: the ids above settled(), ascending. Gives
  // those to print (now known) in that order, and moves the mark.
  std::vector<unsigned long long> take(const std::vector<unsigned long long>& ids, std::int64_t now_ms);

 private:
  SettleRule rule_;  // with the newest id at each look of the last lag_ms
  unsigned long long settled_ = 0;
  std::set<unsigned long long> known_;  // above the mark
};

}  // namespace chat
