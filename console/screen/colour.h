// Colour strings and the colour setting. A colour value is one byte: bits
// 0-2 foreground blue/green/red, bit 3 bright foreground, bits 4-6
// background, bit 7 bright background.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace console {

// A colour argument: nothing, a colour string, or a colour value.
using ColourArg = std::variant<std::monostate, std::string, int>;

// Decodes one entry of a colour string; nullopt when it holds nothing usable.
std::optional<std::uint8_t> colour_value(std::string_view entry);
// The first entry of a colour string ("W+/B,N/W" gives W+/B's value): the
// colour of a write that takes a colour string for itself alone; nullopt
// when that entry holds nothing usable (each caller has its own fallback).
std::optional<std::uint8_t> first_colour(std::string_view colour);
// The text form of one colour value, "GR+/N" for 14.
std::string colour_text(std::uint8_t value);
// The colour setting as text; with a colour string, sets it (an empty one
// restores the start-up setting) and gives back the previous text.
std::string SETCOLOR(std::optional<std::string_view> colour = {});
// The selected entry of the colour setting: what plain output is drawn in.
std::uint8_t selected_colour();

}  // namespace console
