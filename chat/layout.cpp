// The places of the login form and the chat screen, and the wrapping of a
// message into rows.
#include "chat/layout.h"

#include <algorithm>

namespace chat {

namespace {

// The design's texts, whose widths decide what fits.
constexpr int kVersionWidth = 17;   // "Brivola ver. 2.28"
constexpr int kAddressWidth = 18;   // the publisher's address
constexpr int kNickRoomWidth = 47;  // "Nickname: " + 15 + " Room: " + 15
constexpr int kEscapeWidth = 14;    // "<ESC> to close"
constexpr int kWaitWidth = 7;       // "Wait..."
constexpr int kSpecialWidth = 24;   // "Special for QUADRIFOGLIO"
constexpr int kClockWidth = 8;      // HH:MM:SS
constexpr int kFieldLength = 70;    // the message field's characters
constexpr int kLabelWidth = 24;     // the login form's labels
constexpr int kLoginField = 15;
// The message column a layout keeps before it gives up the time's seconds,
// then the author's width, then the time: a 70-character message in two
// rows of about equal length.
constexpr int kWantMessage = 40;

// A place kept inside the window: a row outside it, or no columns, shows
// nothing; a text running past the right edge is cut there.
Place place(int rows, int cols, int row, int col, int width) {
  if (row < 0 || row >= rows || col < 0 || col >= cols) return {};
  return {row, col, std::min(width, cols - col)};
}

}  // namespace

LoginLayout login_layout(int rows, int cols) {
  int nick = 5, room = 7, wait = 11, connection = 13, more = 14, escape = rows - 2;
  if (rows < 11) {
    nick = 0, room = 2, wait = 3, connection = 4, more = 5, escape = rows - 1;
  } else if (rows < 17) {
    nick = 1, room = 3, wait = 5, connection = 7, more = 8;
  }
  const int label = std::clamp(cols - (kLabelWidth + 1 + kLoginField), 0, 30);
  const int field = label + kLabelWidth + 1;
  const int escape_col = std::clamp(cols - kEscapeWidth - 1, 0, 43);
  LoginLayout l;
  l.nickname_label = place(rows, cols, nick, label, kLabelWidth);
  l.nickname_field = place(rows, cols, nick, field, kLoginField);
  l.room_label = place(rows, cols, room, label, kLabelWidth);
  l.room_field = place(rows, cols, room, field, kLoginField);
  l.escape = place(rows, cols, escape, escape_col, kEscapeWidth);
  l.wait = place(rows, cols, wait, 5, 20);
  l.connection = place(rows, cols, connection, 5, 14);
  l.number = place(rows, cols, connection, 20, cols);
  l.wait_more = place(rows, cols, more, 5, kWaitWidth);
  return l;
}

ChatLayout chat_layout(int rows, int cols, bool fixed) {
  ChatLayout l;
  l.rows = rows;
  l.cols = cols;
  l.cut = fixed;

  // The title row keeps what fits, the nickname and room first.
  if (rows >= 10) {
    if (cols >= 50 + kNickRoomWidth) {
      l.version = place(rows, cols, 0, 2, kVersionWidth);
      l.address = place(rows, cols, 0, 25, kAddressWidth);
      l.nick_room = place(rows, cols, 0, 50, kNickRoomWidth);
    } else if (cols >= 2 + kVersionWidth + 2 + kNickRoomWidth) {
      l.version = place(rows, cols, 0, 2, kVersionWidth);
      l.nick_room = place(rows, cols, 0, 2 + kVersionWidth + 2, kNickRoomWidth);
    } else if (cols >= 2 + kNickRoomWidth) {
      l.nick_room = place(rows, cols, 0, 2, kNickRoomWidth);
    } else {
      l.nick_room = place(rows, cols, 0, 2, cols - 3);
      l.nick_room_short = true;
    }
  }

  // The frame and the area: the design's six fixed rows round the area
  // where there is room for them; in a window lower than ten rows the title
  // and the frame go, and the area has all rows above the field.
  l.frame = rows >= 10 && cols >= 4;
  const int field_row = rows - 3;
  if (l.frame) {
    l.frame_top = 1;
    l.frame_bottom = rows - 4;
    l.frame_right = cols - 1;
    l.area_top = 2;
    l.area_rows = rows - 6;
    l.newer_label = place(rows, cols, l.frame_bottom, 3, cols - 6);
  } else {
    l.area_top = 0;
    l.area_rows = std::max(0, field_row);
  }
  l.area_right = cols - 2;

  // The message line's columns: the design's while the message keeps
  // kWantMessage cells; then, one after the other, the seconds, five of the
  // author's cells, the time and two more of the author's go.
  struct Columns {
    int time, author;
  };
  constexpr Columns kSteps[] = {{8, 15}, {5, 15}, {5, 10}, {0, 10}, {0, 8}};
  for (const Columns& step : kSteps) {
    l.time_width = step.time;
    l.author_width = step.author;
    l.author_col = step.time > 0 ? l.time_col + step.time + 2 : l.time_col;
    l.message_col = l.author_col + step.author + 1;
    l.message_width = std::max(0, cols - 1 - l.message_col);
    if (fixed || l.message_width >= kWantMessage) break;
  }

  // The field row: the nickname, a blank, the field.
  const int own_width = cols >= 60 ? 15 : 8;
  l.own_nick = place(rows, cols, field_row, 2, own_width);
  const int field_col = 2 + own_width + 1;
  l.field = place(rows, cols, field_row, field_col, std::min(kFieldLength, cols - 2 - field_col));

  // The notice row and the bottom row. Narrower than the design's row of
  // "Wait...", "<ESC> to close" and a notice of 20 cells, "<ESC> to close"
  // takes the dedication's place on the bottom row and the notice follows
  // "Wait...".
  const int notice_row = rows - 2, bottom = rows - 1;
  l.wait = place(rows, cols, notice_row, field_col, kWaitWidth);
  if (cols >= 79) {
    l.escape = place(rows, cols, notice_row, 43, kEscapeWidth);
    l.notice = place(rows, cols, notice_row, 58, cols - 59);
    l.special = place(rows, cols, bottom, 1, kSpecialWidth);
  } else {
    l.escape = place(rows, cols, bottom, 1, kEscapeWidth);
    const int notice_col = field_col + kWaitWidth + 1;
    l.notice = place(rows, cols, notice_row, notice_col, cols - 1 - notice_col);
  }
  if (cols - 10 >= 1 + kEscapeWidth + 1) l.clock = place(rows, cols, bottom, cols - 10, kClockWidth);
  return l;
}

namespace {

// The text cut every `width` cells.
std::vector<std::string> cut_rows(std::string_view text, std::size_t width) {
  std::vector<std::string> out;
  for (; text.size() > width; text.remove_prefix(width)) out.emplace_back(text.substr(0, width));
  out.emplace_back(text);
  return out;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(std::max(width, 1));
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  const std::string_view whole = text;
  std::vector<std::string> out;
  while (text.size() > w) {
    // The last blank that leaves the row within the width: at most at `w`,
    // the row's first cell past it.
    const std::size_t cut = text.rfind(' ', w);
    if (cut == std::string_view::npos || cut == 0) {
      out.emplace_back(text.substr(0, w));
      text.remove_prefix(w);
      continue;
    }
    std::string_view row = text.substr(0, cut);
    while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
    out.emplace_back(row);
    // The blanks at a break are the break: the next row starts under the
    // text's first column.
    text.remove_prefix(cut + 1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  }
  out.emplace_back(text);
  // Breaks between words never cost a row: a short word before a long one
  // would push the long one whole into a row of its own and the rest into
  // another. Then the rows are cut at the width, as few as can be.
  const std::size_t fewest = (whole.size() + w - 1) / w;
  if (out.size() > std::max<std::size_t>(fewest, 1)) return cut_rows(whole, w);
  return out;
}

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::string author_text(std::string_view value, int width) {
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  if (value.size() <= w) return std::string(value);
  if (trimmed(value).size() <= w) return std::string(value.substr(0, w));
  return std::string(value.substr(0, w)) + kCutMark;
}

std::vector<std::string> message_rows(std::string_view value, int width) {
  const auto w = static_cast<std::size_t>(std::max(width, 1));
  if (value.size() <= w) return {std::string(value)};
  if (trimmed(value).size() <= w) return {std::string(value.substr(0, w))};
  std::vector<std::string> rows = wrap_text(value, width);
  for (std::string& row : rows) row.resize(w, ' ');
  return rows;
}

}  // namespace chat
