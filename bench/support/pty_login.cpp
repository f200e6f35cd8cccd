/*
 * Types each login entry only once the cursor stands in its field, so no key arrives early.
 */
#include "bench/support/pty_login.h"

namespace bench {

bool log_in(e2e::PtyTerminal& term, const std::string& nickname, const std::string& room) {
  auto at = [&](int row, int col) {
    const auto c = term.cursor();
    return c.row == row && c.col == col;
  };
  // The cursor's place alone does not prove the form is drawn.
  if (!term.wait_for([&] { return at(5, 55) && term.contains("Room (stanza)"); }, "the login form")) return false;
  term.send(nickname);
  term.send(e2e::keys::enter);
  if (!term.wait_for([&] { return at(7, 55); }, "the room field")) return false;
  term.send(room);
  term.send(e2e::keys::enter);
  // The room was sent; the connection that follows is not awaited here.
  return true;
}

}  // namespace bench
