// Text that came from outside (a server's or the library's error, a typed
// draft, a setting's value, a file's name) as it may be written where a
// person reads it: the error output, the kept draft, the log. A control
// character in it would act on the terminal (a title changed, the screen
// wiped, input concealed); it is written as \xNN instead, which any
// terminal shows as it is.
#pragma once

#include <string>
#include <string_view>

#include "console/base/terminal_charset.h"

namespace console {

// Whether the text's line feeds and tabs stay what they are.
enum class LineBreaks {
  Kept,     // line feed, tab, and a carriage return just before a line feed stay
  Escaped,  // one line: they too are written as \xNN
};

// Program text (code page 437): every byte below 32 and 127 written as
// \xNN but the line breaks kept. Bytes above 127 are the page's letters and
// stay (each becomes a character of U+00A0 and up on the terminal, never a
// C1 control). Nothing else changes, so escaping twice changes nothing more.
std::string escape_controls(std::string_view text, LineBreaks breaks = LineBreaks::Kept);

// Bytes in the locale's character set (set: null for UTF-8), as the
// environment and the option files give them: the same, and also every
// byte that is a C1 control there (U+0080-U+009F) or part of no character
// (malformed UTF-8, a byte the set lacks).
std::string escape_locale_controls(std::string_view text, const TerminalCharset* set,
                                   LineBreaks breaks = LineBreaks::Kept);

}  // namespace console
