// The terminal's character set: single-byte sets through a table made at
// start, with one-cell stand-ins for what they lack.
#include "console/base/terminal_charset.h"

#include <utf8proc.h>

#include <algorithm>

#include "console/base/cp437.h"
#include "console/base/state.h"

namespace console {

namespace {

// The frame and shading glyphs of code page 437 in sets without them.
char frame_stand_in(char32_t ch) {
  switch (ch) {
    case 0x2500:
    case 0x2501:
    case 0x2504:
    case 0x2505:
    case 0x2508:
    case 0x2509:
    case 0x254C:
    case 0x254D: return '-';
    case 0x2550: return '=';
    case 0x2502:
    case 0x2503:
    case 0x2506:
    case 0x2507:
    case 0x250A:
    case 0x250B:
    case 0x254E:
    case 0x254F:
    case 0x2551: return '|';
    default: break;
  }
  // Reached only by what the switch did not take: 0x2551 has already become '|', while the corner
  // 0x2554 becomes '+' here.
  if (ch >= 0x2500 && ch <= 0x257F) return '+';  // corners, tees, crossings
  if ((ch >= 0x2580 && ch <= 0x259F) || ch == 0x25A0) return '#';
  if (ch == 0x00D7) return 'x';
  return 0;
}

}  // namespace

TerminalCharset::TerminalCharset(std::string name, const std::array<char32_t, 256>& chars)
    : name_(std::move(name)), utf8_(false), chars_(chars) {
  // Only the upper half is indexed, because append writes ASCII without a lookup.
  for (int b = 0x80; b < 256; ++b)
    if (chars_[b] != 0) bytes_.emplace_back(chars_[b], static_cast<unsigned char>(b));
  // Ordered by character, then byte, as the binary search in append needs; of two bytes for one
  // character the lower is found.
  std::sort(bytes_.begin(), bytes_.end());
}

void TerminalCharset::append(std::string& out, char32_t ch) const {
  if (utf8_) {
    append_utf8(out, ch);
    return;
  }
  if (ch < 0x80) {
    out += static_cast<char>(ch);
    return;
  }
  auto byte_of = [this](char32_t c) -> int {
    // Byte 0 sorts before every stored byte, so the search lands on the first entry for c if there
    // is one.
    auto it = std::lower_bound(bytes_.begin(), bytes_.end(), std::pair<char32_t, unsigned char>{c, 0});
    return it != bytes_.end() && it->first == c ? it->second : -1;
  };
  if (int byte = byte_of(ch); byte >= 0) {
    out += static_cast<char>(byte);
    return;
  }
  if (char stand_in = frame_stand_in(ch)) {
    out += stand_in;
    return;
  }
  // A letter without its accents, when that is one character of the set.
  utf8proc_int32_t letters[8];
  int boundclass = 0;
  // U+00E9 splits into "e" and an accent, the mark is stripped and n is 1. U+00BD gives three
  // characters, so it ends as '?', since a cell must stay one byte. An error gives a negative n
  // and ends there too.
  const utf8proc_ssize_t n = utf8proc_decompose_char(
      static_cast<utf8proc_int32_t>(ch), letters, 8,
      static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK), &boundclass);
  if (n == 1) {
    const auto letter = static_cast<char32_t>(letters[0]);
    if (letter >= 0x20 && letter < 0x7F) {
      out += static_cast<char>(letter);
      return;
    }
    // A bare letter outside ASCII, such as a Greek one, is used only if the set has a byte for it.
    if (int byte = byte_of(letter); byte >= 0) {
      out += static_cast<char>(byte);
      return;
    }
  }
  out += '?';
}

std::size_t TerminalCharset::size(char32_t ch) const {
  if (!utf8_) return 1;
  return ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch < 0x10000 ? 3 : 4;
}

std::string to_terminal(std::string_view text) {
  const auto& set = con().charset;
  if (!set) return cp437_to_utf8(text);
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    // Where plain char is signed, byte 0x82 would be -126 and pass the test below as ASCII.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) out += ch;
    else set->append(out, cp437_to_unicode(byte));
  }
  return out;
}

}  // namespace console
