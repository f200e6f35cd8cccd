// Text helpers over the program's single-byte text.
#include "console/base/text.h"

#include <algorithm>

namespace console {

std::string ATREPL(std::string_view search, std::string_view text, std::string_view replacement) {
  // An empty search text would match at every position without moving pos, and the loop would not
  // end.
  if (text.empty() || search.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Near the end compare sees only the shorter rest, which cannot match. Matches do not overlap:
    // "aa" replaced by "b" in "aaa" gives "ba".
    if (text.compare(pos, search.size(), search) == 0) {
      out += replacement;
      pos += search.size();
    } else {
      out += text[pos++];
    }
  }
  return out;
}

std::string trim(std::string_view text) {
  auto blank = [](char c) { return c == ' '; };
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string rtrim(std::string_view text) {
  std::size_t e = text.size();
  while (e > 0 && text[e - 1] == ' ') --e;
  return std::string(text.substr(0, e));
}

bool empty_text(std::string_view text) {
  // Text of length zero counts as empty, and unlike in trim, tabs and line ends count as blank.
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace console
