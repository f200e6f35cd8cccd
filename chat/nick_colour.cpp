// A nickname's colour: a hash of the cleaned nickname over a palette of the
// colours readable on black that no other line of the chat screen uses.
// bench/nick_colour_bench measured the candidates (docs/design.md).
#include "chat/nick_colour.h"

#include <array>

#include "console/base/text.h"
#include "store/statements.h"

namespace chat {

namespace {

// Green, red, brown, white, and bright green, red, yellow and white. Left
// out: black (the background), blue and dark grey (hard to read on black),
// bright blue (the frame and the read line), bright cyan (the user's own
// messages) and bright magenta (messages naming the user), and the dark
// forms of those two, which most terminals show so close to them that a
// line would read as the user's own or as a mention.
constexpr std::array<std::uint8_t, 8> kPalette = {2, 4, 6, 7, 10, 12, 14, 15};
constexpr std::array<const char*, 8> kColourText = {"G/N", "R/N", "GR/N", "W/N", "G+/N", "R+/N", "GR+/N", "W+/N"};

}  // namespace

// FNV-1a over the bytes, then a final mix: the remainder by eight is the
// hash's three low bits, which without the mix depend only on the three low
// bits of each byte ("anna" and "inna" would always be alike).
std::uint32_t nick_hash(std::string_view key) {
  std::uint32_t h = 2166136261u;
  for (const char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return h;
}

namespace {

std::size_t slot(std::string_view nickname) { return nick_hash(nick_key(nickname)) % kPalette.size(); }

}  // namespace

std::string nick_key(std::string_view nickname) { return console::trim(store::clean(nickname)); }

std::span<const std::uint8_t> nick_palette() { return kPalette; }

std::uint8_t nick_colour_value(std::string_view nickname) { return kPalette[slot(nickname)]; }

const char* nick_colour(std::string_view nickname) { return kColourText[slot(nickname)]; }

}  // namespace chat
