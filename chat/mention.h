// Whether a message names the user, and whether a row is the user's own: the nickname as a word of its own,
// without regard to letter case. For the tone that sounds only when the
// user is named, and the colour such a message is shown in.
#pragma once

#include <string_view>

namespace chat {

// True when `nickname` (trimmed) stands in `message` with no letter, digit
// or underscore right before or after it: "ann," and "@Ann" name ann,
// "anna" and "joann" do not. Letters of the 8-bit code page count as
// letters, in either case where the page has both ("JOSÉ" names José). An
// empty nickname names nobody.
bool names_user(std::string_view message, std::string_view nickname);

// Whether a row is the user's own: its author, trailing spaces removed,
// equals the trimmed nickname, case significant.
bool own_row(std::string_view utente, std::string_view own);

}  // namespace chat
