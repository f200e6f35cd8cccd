// The terminal's character set: how a cell's character is written to the
// terminal and what a byte the terminal sends stands for. UTF-8 as a rule;
// a single-byte set when the locale names one (ISO-8859-1, -15 ...), each
// cell then one byte, with stand-ins of one cell for what the set lacks.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace console {

class TerminalCharset {
 public:
  // UTF-8.
  TerminalCharset() = default;
  // A single-byte set, given as the character each byte stands for (0: the
  // set has none there). Bytes 0-127 are ASCII.
  TerminalCharset(std::string name, const std::array<char32_t, 256>& chars);

  const std::string& name() const { return name_; }
  bool utf8() const { return utf8_; }
  // One cell's character as the terminal's bytes, appended. In a single-byte
  // set a character it lacks becomes one byte all the same: the frame's lines
  // "-", "=" and "|", its corners and crossings "+", shades and blocks "#",
  // a letter without its accent, else "?".
  void append(std::string& out, char32_t ch) const;
  // How many bytes append writes for ch.
  std::size_t size(char32_t ch) const;
  // The character a byte above 127 stands for; 0 when none (UTF-8: 0 too,
  // such bytes are parts of characters there).
  char32_t decode(unsigned char byte) const { return utf8_ ? 0 : chars_[byte]; }

 private:
  std::string name_ = "UTF-8";
  bool utf8_ = true;
  std::array<char32_t, 256> chars_{};
  std::vector<std::pair<char32_t, unsigned char>> bytes_;  // sorted, for append
};

// The locale's character set (setlocale and nl_langinfo(CODESET); POSIX
// only). The C and POSIX locales name no set of the terminal's: UTF-8, as
// everywhere else.
struct LocaleCharset {
  std::string name;                            // as the locale names it
  std::shared_ptr<const TerminalCharset> set;  // null: UTF-8
  bool served = true;                          // false: a set that is not one byte a character
};
LocaleCharset locale_charset();

// Program text (code page 437) in the terminal's set (Console::charset): the
// error output.
std::string to_terminal(std::string_view text);

}  // namespace console
