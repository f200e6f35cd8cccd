// Cutting an over-long text into messages: see message_split.h.
#include "chat/message_split.h"

namespace chat {

std::vector<std::string> split_message(std::string_view text, std::size_t width) {
  std::vector<std::string> pieces;
  if (width == 0) return pieces;
  const auto blank = [](char c) { return c == ' '; };
  const auto skip_blanks = [&](std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    return s;
  };
  const auto drop_blanks = [&](std::string_view s) {
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
  };
  std::string_view rest = drop_blanks(skip_blanks(text));
  while (rest.size() > width) {
    // The last blank at or before `width`: the piece before it fits.
    std::size_t cut = width;
    while (cut > 0 && !blank(rest[cut])) --cut;
    std::string_view piece = drop_blanks(rest.substr(0, cut));
    if (piece.empty()) {
      // No blank to cut at (a word wider than a message): cut inside it.
      piece = rest.substr(0, width);
      cut = width;
    }
    pieces.emplace_back(piece);
    rest = skip_blanks(rest.substr(cut));
  }
  if (!rest.empty()) pieces.emplace_back(rest);
  return pieces;
}

}  // namespace chat
