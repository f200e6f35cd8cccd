// Fuzz target for the chat's layout: the input is a run of window sizes (two
// bytes of rows, two of columns each, as a resize storm would bring them)
// and, after a zero byte, a message's text. At every size each place lies
// inside the window, the places of one row never share a cell from the
// smallest window laid out for, the area stays above the field; the text's
// rows keep every character, stay within the column and are never more than
// the text cut every width cells.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "chat/layout.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void inside(const chat::Place& p, int rows, int cols) {
  if (!p.shown()) return;
  check(p.row < rows && p.col >= 0 && p.col + p.width <= cols);
}

void apart(const std::vector<chat::Place>& places) {
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const chat::Place& a = places[i];
      const chat::Place& b = places[j];
      if (a.shown() && b.shown() && a.row == b.row) check(a.col + a.width <= b.col || b.col + b.width <= a.col);
    }
}

std::string without_blanks(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

void size(int rows, int cols, std::string_view text) {
  const chat::ChatLayout l = chat::chat_layout(rows, cols);
  const std::vector<chat::Place> places = {l.version, l.address, l.nick_room, l.own_nick, l.field,
                                           l.wait,    l.escape,  l.notice,    l.special,  l.clock};
  for (const chat::Place& p : places) inside(p, rows, cols);
  check(l.area_rows >= 0 && l.area_top + l.area_rows <= rows);
  if (l.area_rows > 0 && l.field.shown()) check(l.area_top + l.area_rows <= l.field.row);
  if (l.message_width > 0) check(l.message_col + l.message_width <= cols - 1);
  const chat::LoginLayout f = chat::login_layout(rows, cols);
  const std::vector<chat::Place> form = {f.nickname_label, f.nickname_field, f.room_label, f.room_field,
                                         f.escape,         f.wait,           f.connection, f.wait_more};
  for (const chat::Place& p : form) inside(p, rows, cols);
  if (rows >= chat::kMinRows && cols >= chat::kMinCols) {
    apart(places);
    apart(form);
    check(l.field.width >= 20 && l.area_rows >= 3);
  }

  const int width = l.message_width > 0 ? l.message_width : 1;
  const std::vector<std::string> rows_of = chat::wrap_text(text, width);
  std::string joined;
  for (const std::string& row : rows_of) {
    check(static_cast<int>(row.size()) <= width);
    joined += row;
  }
  check(without_blanks(joined) == without_blanks(text));
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  const std::size_t fewest = (trimmed.size() + static_cast<std::size_t>(width) - 1) / static_cast<std::size_t>(width);
  check(rows_of.size() <= (fewest > 0 ? fewest : 1));
  for (const std::string& row : chat::message_rows(text, width))
    check(static_cast<int>(row.size()) == width || rows_of.size() == 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t n) {
  std::size_t i = 0;
  std::vector<std::pair<int, int>> sizes;
  while (i + 4 <= n && data[i] != 0 && sizes.size() < 64) {
    const int rows = 1 + (data[i] << 8 | data[i + 1]) % 300;
    const int cols = 1 + (data[i + 2] << 8 | data[i + 3]) % 400;
    sizes.emplace_back(rows, cols);
    i += 4;
  }
  if (i < n && data[i] == 0) ++i;
  const std::string text(reinterpret_cast<const char*>(data + i), n - i);
  for (const auto& [rows, cols] : sizes) size(rows, cols, text.substr(0, 255));
  return 0;
}
