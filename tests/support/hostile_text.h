// Texts that try to act on the terminal that shows them (a window title, a
// wiped screen, a fake prompt, concealed input), as a server's error, a
// setting's value or a draft may hold them, and the check that bytes on
// their way to a person hold none of their controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>

namespace testing_support {

struct HostileText {
  const char* name;
  std::string text;      // as it comes: code page 437 bytes for the program's own texts
  std::string shown;     // as the error output must show it, in UTF-8 (line breaks kept)
  std::string one_line;  // as a draft, which is one line: its line breaks escaped too
};

inline void PrintTo(const HostileText& c, std::ostream* os) { *os << c.name; }

// The one measured against the program: it set the window's title, wiped
// the report, drew a fake password prompt and left input concealed.
inline const std::string kPwned = "\x1b]0;PWNED\x07\x1b[2J\x1b[HPassword expired. Enter your password: \x1b[8m";
inline const std::string kPwnedShown =
    "\\x1b]0;PWNED\\x07\\x1b[2J\\x1b[HPassword expired. Enter your password: \\x1b[8m";

inline const HostileText kHostileTexts[] = {
    {"title wipe and concealed prompt", kPwned, kPwnedShown, kPwnedShown},
    {"a carriage return that writes over the line", "real\rFAKE", "real\\x0dFAKE", "real\\x0dFAKE"},
    {"backspaces over a word", "denied\b\b\bgranted", "denied\\x08\\x08\\x08granted", "denied\\x08\\x08\\x08granted"},
    {"a full reset and delete", std::string("\x1b") + "c\x7f", "\\x1bc\\x7f", "\\x1bc\\x7f"},
    {"a device status request", "\x1b[6n\x1b[?1049l", "\\x1b[6n\\x1b[?1049l", "\\x1b[6n\\x1b[?1049l"},
    // Bytes above 127 are code page letters: 0x9B is the cent sign there,
    // never a C1 CSI.
    {"code page bytes that would be C1 controls", std::string("\x9b") + "2J\x9d" + "0;x\x9c",
     std::string("\xc2\xa2") + "2J\xc2\xa5" + "0;x\xc2\xa3", std::string("\xc2\xa2") + "2J\xc2\xa5" + "0;x\xc2\xa3"},
    {"line breaks and tabs", "one\r\ntwo\nthree\tfour", "one\r\ntwo\nthree\tfour",
     "one\\x0d\\x0atwo\\x0athree\\x09four"},
};

// Bytes a terminal may be given: well-formed UTF-8 without control
// characters but line feed, tab and a carriage return before a line feed;
// no DEL, no C1 (U+0080-U+009F).
inline ::testing::AssertionResult holds_no_control(std::string_view bytes) {
  auto fail = [&](std::size_t at, const char* what) {
    std::string shown;
    for (unsigned char c : bytes) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      shown += c >= 0x20 && c < 0x7f ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return ::testing::AssertionFailure() << what << " at byte " << at << " of \"" << shown << "\"";
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      const bool line_break = c == '\n' || c == '\t' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n');
      if ((c < 0x20 && !line_break) || c == 0x7f) return fail(i, "a control byte");
      continue;
    }
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > bytes.size()) return fail(i, "malformed UTF-8");
    char32_t cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
    for (std::size_t k = 1; k < n; ++k) {
      const auto cont = static_cast<unsigned char>(bytes[i + k]);
      if ((cont & 0xC0) != 0x80) return fail(i, "malformed UTF-8");
      cp = (cp << 6) | (cont & 0x3F);
    }
    if (cp >= 0x80 && cp <= 0x9F) return fail(i, "a C1 control");
    i += n - 1;
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
