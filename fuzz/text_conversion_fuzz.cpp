// Fuzz target for the text conversions: typed or pasted Unicode into the
// code page (composition, base letters, stand-ins), and cells into a
// terminal's character set and its bytes back. Arbitrary bytes after a
// first byte of options; the invariants below must hold for all of them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/base/cp437.h"
#include "console/base/terminal_charset.h"
#include "console/base/unicode_text.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool text_byte(unsigned char b) { return (b >= 0x20 && b < 0x7F) || b >= 0x80; }

// ISO-8859-15: Latin-1 with eight places changed (the euro sign at A4).
const console::TerminalCharset& latin9() {
  static const console::TerminalCharset set = [] {
    std::array<char32_t, 256> chars{};
    for (int b = 0; b < 256; ++b) chars[b] = static_cast<char32_t>(b);
    chars[0xA4] = 0x20AC, chars[0xA6] = 0x160, chars[0xA8] = 0x161, chars[0xB4] = 0x17D;
    chars[0xB8] = 0x17E, chars[0xBC] = 0x152, chars[0xBD] = 0x153, chars[0xBE] = 0x178;
    return console::TerminalCharset("ISO-8859-15", chars);
  }();
  return set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::u32string text = (data[0] & 1) ? console::decode_utf8(bytes) : [&] {
    // Raw code points, four bytes each: surrogates and values past U+10FFFF too.
    std::u32string points;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)
      points +=
          static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]) << 16 |
                                static_cast<char32_t>(static_cast<unsigned char>(bytes[i + 3])) << 24);
    return points;
  }();

  // Into the code page: only text bytes, nothing gained from nothing, and
  // converting the result again changes nothing (it is all in the page).
  const console::CodePageText page = console::to_code_page(text);
  check(page.lost <= text.size());
  for (char c : page.text) check(text_byte(static_cast<unsigned char>(c)));
  const console::CodePageText again = console::to_code_page(console::decode_utf8(console::cp437_to_utf8(page.text)));
  check(again.text == page.text && again.lost == 0);

  static const console::TerminalCharset utf8;
  for (char32_t ch : text) {
    const std::string form = console::code_page_form(ch);
    check(form.size() <= 4);
    for (char c : form) check(text_byte(static_cast<unsigned char>(c)));
    // A mark after any letter of the page stays a letter of the page.
    const auto before = static_cast<unsigned char>(ch & 0xFF);
    if (auto composed = console::compose_with(before, ch)) check(text_byte(*composed));
    // One cell, one byte in a single-byte set; UTF-8 as long as size says.
    const char32_t cell = ch & 0xFFFF;
    std::string out;
    latin9().append(out, cell);
    check(out.size() == 1 && (static_cast<unsigned char>(out[0]) >= 0x20 || cell < 0x20));
    if (cell < 0xD800 || cell > 0xDFFF) {
      out.clear();
      utf8.append(out, cell);
      check(out.size() == utf8.size(cell));
    }
  }
  // Every byte of the set read back as its character is written as that byte.
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0xA0) continue;
    std::string out;
    latin9().append(out, latin9().decode(b));
    check(out == std::string(1, c));
  }
  return 0;
}
