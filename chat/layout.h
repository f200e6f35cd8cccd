// Where each piece of the login form and of the chat screen goes in a window
// of a given size, and how a message is broken into the rows it takes. Pure:
// no console, no state; worked out once per size (see chat.cpp's
// current_layout), never per key. At 30 x 100 every place is the design's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chat {

// A text's place on the screen: its row and first column, and the cells it
// may take. A place the window has no room for has no cells.
struct Place {
  int row = -1;
  int col = 0;
  int width = 0;
  bool shown() const { return row >= 0 && width > 0; }
};

// The mark written in the column after an author cut to its column, so that a
// cut nickname never passes for a whole one: a whole nickname never reaches
// that column, which is otherwise the blank before the message. '»' (code
// page 437's 0xAF): the page has no ellipsis, and '~' or '>' are common in
// nicknames and texts, where they would read as the nickname's own.
inline constexpr char kCutMark = '\xAF';

// The smallest window the program lays out for: the login form's longer
// label, its blank and the 15-character field take 40 columns; 8 rows hold
// the form's three texts, its two fields and the connection's three lines,
// and in the chat three message rows, the field and the notice row. Below it
// the console shows the small-window notice.
inline constexpr int kMinRows = 8;
inline constexpr int kMinCols = 40;

struct LoginLayout {
  Place nickname_label, nickname_field;
  Place room_label, room_field;
  Place escape;                               // "<ESC> to close"
  Place wait, connection, number, wait_more;  // "Wait. Connection....", "Connection n. ", its number, "Wait..."
};

// The form for a window of rows x cols: the design's places at 30 x 100 and
// wherever they fit; in fewer rows the rows move up, in fewer columns the
// texts move left.
LoginLayout login_layout(int rows, int cols);

struct ChatLayout {
  int rows = 0, cols = 0;

  // Title row, in order of importance: nickname and room, version, address.
  Place nick_room;
  bool nick_room_short = false;  // the nickname and room without their padding
  Place version, address;

  // The frame round the message area; none in a window too low for it.
  bool frame = false;
  int frame_top = 0, frame_bottom = 0, frame_right = 0;  // frame_left is column 0
  Place newer_label;                                     // on the bottom edge while older messages show

  // The message area: rows area_top to area_top + area_rows - 1, cleared
  // from column 1 to area_right.
  int area_top = 0, area_rows = 0, area_right = 0;
  // The columns of a message line. time_width is 8 (HH:MM:SS), 5 (HH:MM)
  // or 0 (no time); a nickname longer than author_width is cut and marked.
  int time_col = 2, time_width = 8;
  int author_col = 12, author_width = 15;
  int message_col = 28, message_width = 71;
  // Fixed: texts longer than their column are cut there, as the design
  // does; otherwise a text goes on in the rows below, under the text.
  bool cut = false;

  // The field row: the user's nickname, then the message field, which
  // scrolls when its display is narrower than its 70 characters.
  Place own_nick, field;
  // The notice row: "Wait..." during a post, "<ESC> to close", the notice.
  Place wait, escape, notice;
  // The bottom row: the dedication and the clock (HH:MM:SS).
  Place special, clock;
};

// The chat screen for a window of rows x cols. `fixed`: the design's screen
// whatever the size (the model keeps 30 x 100 then), texts cut as designed.
ChatLayout chat_layout(int rows, int cols, bool fixed = false);

// The rows a message's text takes in a column of `width` cells: broken at
// the last blank that leaves the row within the width (the blanks there
// go), else cut at the width; trailing blanks are not shown. Never more rows
// than the text cut every `width` cells takes: where breaking between words
// would cost a row, the rows are cut so. An empty text takes one empty row.
std::vector<std::string> wrap_text(std::string_view text, int width);

// A value as a column of `width` cells shows it, from the value as read
// (padded to the table column's width): the value itself when it fits, cut to
// the width when only blanks go; else a nickname's first `width` characters
// with kCutMark after them (width + 1 cells).
std::string author_text(std::string_view value, int width);
// A message's rows in a column of `width`: one row of the value as read (cut
// of its padding only) when the text fits, else wrap_text's rows of the
// trimmed text, each padded to the width so the message's colour holds on
// every row.
std::vector<std::string> message_rows(std::string_view value, int width);

}  // namespace chat
