// Colour strings: decoding one entry ("rg+/n") to a colour value, the text
// form of a value ("GR+/N"), and the colour setting (SETCOLOR).
#include "console/screen/colour.h"

#include <cctype>
#include <vector>

#include "console/base/ascii.h"
#include "console/base/state.h"

namespace console {

namespace {

constexpr std::size_t kEnhanced = 1;
constexpr std::size_t kUnselected = 4;

// One side of a colour: "N" for 0, "W" for 7, else the letters of its bits.
std::string side_text(int colour) {
  colour &= 7;
  if (colour == 0) return "N";
  if (colour == 7) return "W";
  std::string text;
  if (colour & 1) text += 'B';
  if (colour & 2) text += 'G';
  if (colour & 4) text += 'R';
  return text;
}

std::string setting_text(const std::vector<std::uint8_t>& colours) {
  std::string text;
  for (std::size_t i = 0; i < colours.size(); ++i) {
    if (i) text += ',';
    text += colour_text(colours[i]);
  }
  return text;
}

}  // namespace

// Letters add colour bits to the side being read (foreground until "/" or
// "I"); "+" and "*" count wherever they stand, so they are applied last.
// An entry decodes the same whatever colour it replaces, and an entry with
// nothing usable gives nullopt.
std::optional<std::uint8_t> colour_value(std::string_view entry) {
  int fg = 0, bg = 0;
  bool background = false, fg_bright = false, bg_bright = false, recognised = false;
  for (std::size_t i = 0; i < entry.size(); ++i) {
    const char ch = ascii_upper(entry[i]);
    int& side = background ? bg : fg;
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      int number = 0;
      while (i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i])) && number <= 15)
        number = number * 10 + (entry[i++] - '0');
      while (i < entry.size() && std::isdigit(static_cast<unsigned char>(entry[i]))) ++i;  // overlong number
      --i;
      if (number <= 15) {
        side = number;
        recognised = true;
      }
      continue;
    }
    switch (ch) {
      case 'N': side &= 8; break;
      case 'B': side |= 1; break;
      case 'G': side |= 2; break;
      case 'R': side |= 4; break;
      case 'W': side |= 7; break;
      case 'U': side = (side & 8) | 1; break;
      case 'I':
        fg &= 8;
        bg = (bg & 8) | 7;
        background = true;
        break;
      case 'X':
        fg &= 8;
        bg &= 8;
        break;
      case '/': background = true; break;
      case '+': fg_bright = true; break;
      case '*': bg_bright = true; break;
      default: continue;  // unknown characters, the space included, are skipped
    }
    recognised = true;
  }
  if (!recognised) return std::nullopt;
  if (fg_bright) fg |= 8;
  if (bg_bright) bg |= 8;
  return static_cast<std::uint8_t>((fg & 15) | ((bg & 15) << 4));
}

std::string colour_text(std::uint8_t value) {
  std::string text = side_text(value);
  if (value & 0x08) text += '+';
  text += '/';
  text += side_text(value >> 4);
  if (value & 0x80) text += '*';
  return text;
}

std::string SETCOLOR(std::optional<std::string_view> colour) {
  Console& c = con();
  std::string before = setting_text(c.colours);
  if (!colour) return before;
  if (colour->empty()) {
    c.colours = kDefaultColours;
  } else {
    std::size_t index = 0, start = 0;
    while (true) {
      const std::size_t comma = colour->find(',', start);
      const std::string_view entry = colour->substr(start, comma == std::string_view::npos ? comma : comma - start);
      if (auto value = colour_value(entry)) {
        if (index >= c.colours.size()) c.colours.resize(index + 1, 0);
        c.colours[index] = *value;
        if (index == kEnhanced) c.colours[kUnselected] = *value;
      }
      if (comma == std::string_view::npos) break;
      start = comma + 1;
      ++index;
    }
  }
  c.selected_colour = 0;
  return before;
}

std::optional<std::uint8_t> first_colour(std::string_view colour) {
  return colour_value(colour.substr(0, colour.find(',')));
}

std::uint8_t selected_colour() {
  const Console& c = con();
  return c.colours[static_cast<std::size_t>(c.selected_colour)];
}

}  // namespace console
