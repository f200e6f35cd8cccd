// Code page 437, the program's single-byte text, and its UTF-8 form on the
// terminal.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace console {

// Code page 437 byte to Unicode, and back (nullopt when the page lacks it).
char16_t cp437_to_unicode(unsigned char byte);
std::optional<unsigned char> unicode_to_cp437(char32_t ch);
// One character appended as UTF-8 (code points below 0x10000).
void append_utf8(std::string& out, char32_t cp);
// Program text (code page 437) as the terminal's UTF-8; controls unchanged.
std::string cp437_to_utf8(std::string_view text);

}  // namespace console
