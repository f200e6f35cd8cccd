// A text longer than one message, as several messages cut at word
// boundaries: what a script posts line by line, and what the chat offers to
// post when a paste overruns the message field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace chat {

// The message field's width: the table's messaggio column holds as much.
inline constexpr std::size_t kMessageWidth = 70;

// `text` (code page bytes) as messages of at most `width` characters each,
// in order. Each piece ends at the last blank that lets it fit; the blanks
// at a cut go, every other character is kept. A word longer than `width`
// is cut at `width`. Leading and trailing blanks of the whole text go; a
// text of blanks only gives no message at all.
std::vector<std::string> split_message(std::string_view text, std::size_t width = kMessageWidth);

}  // namespace chat
