// The colour of another person's messages, chosen from the nickname: the
// same name always gets the same colour, on every screen and in every run,
// and no name gets the colour of the user's own messages, of a message
// naming the user, of the frame, or one hard to read on the black
// background. Pure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace chat {

// The nickname as the chat tells authors apart: quotes and backslashes made
// blanks (as the login form cleans the nickname), then trimmed (a post trims
// it, the table's column pads it). Letter case counts, as it does for the
// user's own rows.
std::string nick_key(std::string_view nickname);
// The hash a colour is chosen by, over a nickname's key (the benchmark
// holds it against other hashes).
std::uint32_t nick_hash(std::string_view key);

// The colour values a nickname may get (console/screen/colour.h: bits 0-2
// the foreground, bit 3 bright; background black).
std::span<const std::uint8_t> nick_palette();

// The nickname's colour value, one of nick_palette(), and the same as a
// colour string for DEVOUT ("G+/N").
std::uint8_t nick_colour_value(std::string_view nickname);
const char* nick_colour(std::string_view nickname);

}  // namespace chat
