// Mention matching: see mention.h.
#include "chat/mention.h"

#include <string>

#include "console/base/text.h"
#include "console/base/unicode_text.h"

namespace chat {

namespace {

// A byte that makes the nickname part of a longer word. Bytes above 127 are
// the code page's accented letters (and some symbols, which nobody puts
// right against a name).
bool word_byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u >= 128;
}

}  // namespace

bool names_user(std::string_view message, std::string_view nickname) {
  const std::string nick = console::trim(nickname);
  if (nick.empty() || nick.size() > message.size()) return false;
  for (std::size_t at = 0; at + nick.size() <= message.size(); ++at) {
    std::size_t i = 0;
    while (i < nick.size() && console::fold_case(message[at + i]) == console::fold_case(nick[i])) ++i;
    if (i < nick.size()) continue;
    const bool starts = at == 0 || !word_byte(message[at - 1]);
    const bool ends = at + nick.size() == message.size() || !word_byte(message[at + nick.size()]);
    if (starts && ends) return true;
  }
  return false;
}

bool own_row(std::string_view utente, std::string_view own) { return console::rtrim(utente) == own; }

}  // namespace chat
