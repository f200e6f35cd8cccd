// Control characters from outside, escaped before they reach a terminal.
#include "console/base/shown_text.h"

#include <cstdio>

namespace console {

namespace {

void append_escaped(std::string& out, unsigned char byte) {
  char hex[5];
  std::snprintf(hex, sizeof hex, "\\x%02x", byte);
  out += hex;
}

// A byte below 128 that stays as it is; i indexes it in text.
bool plain_ascii(std::string_view text, std::size_t i, LineBreaks breaks) {
  const auto byte = static_cast<unsigned char>(text[i]);
  if (byte >= 0x20 && byte < 0x7F) return true;
  if (breaks == LineBreaks::Escaped) return false;
  if (byte == '\n' || byte == '\t') return true;
  // The program's own line ends are CR LF; a carriage return alone would
  // let the text write over the line before it.
  return byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
}

bool continuation(std::string_view text, std::size_t i) {
  return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 character at text[i] (a lead byte
// above 127) that is no C1 control; 0 for anything else.
std::size_t printable_utf8_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
  std::size_t n = 0;
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) n = 4;
  else return 0;
  for (std::size_t k = 1; k < n; ++k)
    if (!continuation(text, i + k)) return 0;
  // Overlong forms, surrogates and code points past U+10FFFF.
  if ((lead == 0xE0 && next < 0xA0) || (lead == 0xED && next > 0x9F) || (lead == 0xF0 && next < 0x90) ||
      (lead == 0xF4 && next > 0x8F))
    return 0;
  // U+0080-U+009F: C2 80 to C2 9F.
  if (lead == 0xC2 && next < 0xA0) return 0;
  return n;
}

}  // namespace

std::string escape_controls(std::string_view text, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x80 || plain_ascii(text, i, breaks)) out += text[i];
    else append_escaped(out, byte);
  }
  return out;
}

std::string escape_locale_controls(std::string_view text, const TerminalCharset* set, LineBreaks breaks) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (plain_ascii(text, i, breaks)) out += text[i];
      else append_escaped(out, byte);
    } else if (set) {
      if (set->decode(byte) >= 0xA0) out += text[i];
      else append_escaped(out, byte);
    } else if (const std::size_t n = printable_utf8_length(text, i); n > 0) {
      out.append(text.substr(i, n));
      i += n - 1;
    } else {
      append_escaped(out, byte);
    }
  }
  return out;
}

}  // namespace console
