// The message area's rows and history paging: the one function that draws
// messages in the area (the refresh's newest and a page of older ones
// alike), and the paging keys' state and callbacks, from the live view back
// to older pages and forward to the live view again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "chat/layout.h"
#include "console/base/key_codes.h"
#include "store/tmysql.h"

namespace chat {

// A message as the view draws it: the values as read.
struct ShownMessage {
  std::string adesso, utente, messaggio;
  unsigned long long id = 0;
};

// A page of older messages the paging keys opened. While it is open the
// message area shows `rows` instead of the room's newest, and the frame says
// how many newer messages there are.
struct HistoryPage {
  std::vector<store::TMySQLRow> rows;  // the page as read, newest first
  std::size_t shown = 0;               // of them, the newest that the area shows
  unsigned long long oldest = 0;       // the ids of its oldest shown and newest rows
  unsigned long long newest = 0;
  long newer = 0;     // messages newer than the page, as counted while paging
  long count_at = 0;  // the room's count when they were counted
};

// Paging's whole state: where the first page back starts (the live view's
// rows), and the page while one is open.
struct HistoryView {
  unsigned long long live_oldest = 0;  // the id of the live view's oldest shown row
  int live_rows = 0;                   // how many rows the live view shows (none: nothing to page back from)
  std::optional<HistoryPage> page;     // open: older messages show
  bool at_oldest = false;              // paging back found nothing older: the frame says so
  bool unread_above = false;           // the live view's frame says the first unread is above it

  bool open() const { return page.has_value(); }
  // The live view drew the first `shown` of `live` (newest first).
  void live_shows(const std::vector<ShownMessage>& live, std::size_t shown);
};

// The keys that page back and forward: Ctrl+Up and Alt+PgUp, Ctrl+Down and
// Alt+PgDn, keys without effect in the message field; F7 and F8 for
// terminals that send no modified keys (the Linux console).
inline constexpr int kOlderKeys[] = {console::K_CTRL_UP, console::K_ALT_PGUP, console::K_F7};
inline constexpr int kNewerKeys[] = {console::K_CTRL_DOWN, console::K_ALT_PGDN, console::K_F8};

// Rows of a history page in the design's screen: the message area's height
// (in any window: the area's rows, chat_layout()).
inline constexpr int kPageRows = 24;

// The paging keys' callbacks: a page of older messages, and one of newer
// ones (past the newest, the live view again).
std::optional<bool> older_hot_key(std::string procName, int procLine, std::string varName);
std::optional<bool> newer_hot_key(std::string procName, int procLine, std::string varName);
// The read line's jump (F9): the history view at the first message not
// seen, the line above it, the frame's count of newer ones as paging says
// it; nothing when that message already shows or all is seen.
std::optional<bool> first_unread_hot_key(std::string procName, int procLine, std::string varName);
// The paging keys bound to their callbacks (the chat screen), or unbound.
void bind_paging_keys();
void unbind_paging_keys();

// A row's id as read (0 for none).
unsigned long long row_id(const store::TMySQLRow& row);
// A row of the room as the view draws it.
ShownMessage shown_message(const store::TMySQLRow& row);
// The text of a column's value as the view writes it; no value writes
// nothing.
std::string field_text(const store::FieldValue& value);

// Draws the messages, newest first, from the area's bottom row up, each on
// whole rows: its time and author on its first row, its text under itself
// on the rows it takes, all in the message's colour (the user's own, a
// mention, or the nickname's colour with BRIVOLA_NICK_COLOURS on). With a
// first unread message among them, the read line above it (chat/read_line.h
// says where; the messages above it move up a row). Gives how many show.
// The live view and a page alike are drawn by it.
std::size_t draw_messages(const ChatLayout& l, const std::vector<ShownMessage>& messages);
// How many of the messages, in the order given, take whole rows of the
// area (at least the first, whose first rows show when it alone is too tall).
std::size_t fitting(const ChatLayout& l, const std::vector<ShownMessage>& messages);
// The message area emptied.
void clear_area(const ChatLayout& l);

// The open page drawn again (after a resize), with the frame's label.
void draw_page();
// The frame's label of newer messages while a page is open, for the room's
// count now; "no older messages" in front when paging back found none.
void history_label();
// The live view's "no older messages" taken off the frame's edge again.
void live_label_gone();
// The live view's frame edge after it drew: " new messages above: F9 " while
// the first unread message is above the area (no room for the read line),
// the plain edge again once it is not.
void live_edge();
// Back to the live view: the page closed and the frame's edge whole again.
void close_history();

}  // namespace chat
