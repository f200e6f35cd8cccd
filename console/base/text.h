// Text helpers over the program's single-byte text.
#pragma once

#include <string>
#include <string_view>

#include "console/base/ascii.h"  // ascii_upper, ascii_lower, ascii_iequal

namespace console {

// Every occurrence of search replaced by replacement, scanning on after each
// inserted replacement (matches never overlap, replacements are never
// rescanned). An empty search or text gives text back unchanged.
std::string ATREPL(std::string_view search, std::string_view text, std::string_view replacement);
// Leading and trailing spaces removed.
std::string trim(std::string_view text);
// Trailing spaces removed.
std::string rtrim(std::string_view text);
// Zero length, or only spaces, tabs, carriage returns and line feeds.
bool empty_text(std::string_view text);

}  // namespace console
