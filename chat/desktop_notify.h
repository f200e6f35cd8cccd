// The window's title and the desktop's notifications as the bytes a
// terminal is sent, and the pace of the notifications. Pure: no I/O, the
// environment and the time handed in. Nothing from the table reaches the
// terminal as a control: every text is converted from the code page and
// loses every control character on the way (docs/escape-sequences.md has
// the sequences and which terminal gets which).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "config/environment.h"
#include "console/base/terminal_charset.h"

namespace chat {

// How the terminal takes a notification: OSC 777 (notify;title;body),
// OSC 9 (body), OSC 99 (one text), or not at all (the tone is all there is).
enum class NotifyForm { None, Osc9, Osc99, Osc777 };

struct DesktopTerminal {
  NotifyForm form = NotifyForm::None;
  bool tmux = false;  // inside tmux: sent through its passthrough
};

// The form, from TERM, TERM_PROGRAM, LC_TERMINAL and the variables the
// terminals set for their programs (KITTY_WINDOW_ID, KONSOLE_VERSION,
// WT_SESSION), and TMUX.
DesktopTerminal desktop_terminal(const config::Environment& env);

// Code page text as a terminal shows it in a title or notification: each
// character in the terminal's set (UTF-8, or the locale's single-byte set),
// at most max_chars of them; control characters go (a tab or line break
// becomes a blank), and in a single-byte set so does any byte that set's
// terminal could take as an 8-bit control (0x80 to 0x9F). Leading and
// trailing blanks go too.
std::string terminal_text(std::string_view text, const console::TerminalCharset& charset, std::size_t max_chars);

// The window's title for a room, "lobby — Brivola", with the count of
// unread messages in front when there are some: "(3) lobby — Brivola". The
// dash is an em dash where the terminal's set is UTF-8, else '-'.
std::string window_title(std::string_view room, long unread, const console::TerminalCharset& charset);
// The same as OSC 2, ESC ] 2 ; TITLE ESC \ (tmux takes it as the pane's
// title itself: never passed through).
std::string title_bytes(std::string_view room, long unread, const console::TerminalCharset& charset);

// What a notification tells: how many messages, and the last one's author
// and text (code page text, as the table holds them).
struct Notification {
  long count = 0;
  std::string author, text;
};
// Its text (code page): "alice: hi" for one message; for several "3 new
// messages, the last from alice: hi", or "3 new messages naming you, ..."
// when only mentions are told of.
std::string notification_body(const Notification& n, bool mentions);

// The bytes of a notification for the terminal, its title (where the form
// has one) the room's window_title, its text the body (room and body as
// code page text, sent as UTF-8); empty for NotifyForm::None. Under tmux,
// the sequence inside ESC P tmux ; ... ESC \ with every ESC of it doubled.
std::string notification_bytes(const DesktopTerminal& terminal, std::string_view room, std::string_view body);

// At most one notification a gap (a second): what comes sooner waits, and
// the next one tells how many came. Times are milliseconds of any steady
// clock the caller chooses.
class NotificationPacer {
 public:
  explicit NotificationPacer(std::int64_t gap_ms = 1000) : gap_(gap_ms) {}
  // A message to tell of, seen at now_ms.
  void add(std::int64_t now_ms, std::string author, std::string text);
  // What to send at now_ms: every message added since the last one sent,
  // as one notification, once the gap since that one has passed; nothing
  // otherwise.
  std::optional<Notification> take(std::int64_t now_ms);
  // When take will give something; nullopt while nothing waits.
  std::optional<std::int64_t> due() const;
  // Forgets what waits (the user is back).
  void clear() { waiting_ = {}; }

 private:
  std::int64_t gap_;
  std::optional<std::int64_t> last_sent_;
  std::int64_t waiting_since_ = 0;  // when the first of those waiting came
  Notification waiting_;
};

}  // namespace chat
