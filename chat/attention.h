// The chat's side of not missing a thing: the focus hook, the window's
// title, desktop notifications, the read marks kept between runs, and the
// key that says all is read. Each is off with its setting, and then touches
// neither the screen nor the terminal nor the state folder.
#pragma once

#include <optional>
#include <string>

#include "console/base/key_codes.h"
#include "console/terminal/terminal.h"
#include "store/tmysql.h"

namespace chat {

struct ProgramState;

// The keys the read line adds, both without effect in the design's chat:
// F6 says all is read (the line goes), F9 opens the history view at the
// first message not seen.
inline constexpr int kAllReadKey = console::K_F6;
inline constexpr int kFirstUnreadKey = console::K_F9;

// What the session asks of the terminal: focus reports for any of the
// read line, the title and notifications; the title stack for the title.
console::TerminalFeatures terminal_features(const ProgramState& s);

// The room's text as the read marks and the title take it.
std::string mark_room(const ProgramState& s);

// The chat screen shows: the title, the focus hook, the notifications'
// pace and the read line's keys, as the settings ask.
void attention_starts(ProgramState& s);
// The chat screen goes (Escape): the read mark kept, the rest taken away.
void attention_stops(ProgramState& s);

// A refresh took its rows (the room's newest, newest first), the room's
// count grew by `growth` and its newest id was `newest_before` at the
// refresh before: on the first one the last run's read mark is read;
// the rows new to this client move the read line and the count while away,
// and go to the desktop as the notify setting says.
void rows_seen(ProgramState& s, store::TMySQLQuery& rows, long growth, std::optional<unsigned long long> newest_before);

// The newest message seen kept for the next run, when it changed: at the
// end of the run (any end that unwinds), and from the refresh at most once a
// minute. A file that cannot be written is said after the end.
void keep_read_mark(ProgramState& s);

// The F6 callback: all is read, the read line goes.
std::optional<bool> all_read_hot_key(std::string procName, int procLine, std::string varName);

}  // namespace chat
