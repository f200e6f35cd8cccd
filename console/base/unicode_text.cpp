// Unicode text brought into code page 437, through utf8proc's composition
// and decompositions and a short list of stand-ins for common symbols.
#include "console/base/unicode_text.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

#include "console/base/cp437.h"

namespace console {

namespace {

bool valid(char32_t ch) { return ch <= 0x10FFFF && !(ch >= 0xD800 && ch <= 0xDFFF); }

// The page's byte for a character that is text there: the positions of the
// controls (0-31, 127) show glyphs on a PC screen, but as typed bytes they
// would be keys or bells, never letters.
std::optional<unsigned char> text_byte(char32_t ch) {
  if (ch >= 0x20 && ch < 0x7F) return static_cast<unsigned char>(ch);
  auto byte = unicode_to_cp437(ch);
  if (byte && *byte >= 0x80) return byte;
  return std::nullopt;
}

// Common symbols that have no decomposition into letters the page has.
struct StandIn {
  char32_t ch;
  const char* text;
};
// clang-format off
constexpr StandIn kStandIns[] = {
    {U'\u20AC', "EUR"},                                         // euro sign
    {U'\u2018', "'"}, {U'\u2019', "'"}, {U'\u201A', "'"}, {U'\u201B', "'"},   // single quotes
    {U'\u2032', "'"},                                           // prime
    {U'\u201C', "\""}, {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u201F', "\""},  // double quotes
    {U'\u2033', "\""},                                          // double prime
    {U'\u2039', "<"}, {U'\u203A', ">"},                         // single guillemets
    {U'\u2010', "-"}, {U'\u2011', "-"}, {U'\u2012', "-"}, {U'\u2013', "-"},   // hyphens, dashes
    {U'\u2014', "-"}, {U'\u2015', "-"}, {U'\u2212', "-"},       // em dash, bar, minus
    {U'\u2022', "\xF9"},                                        // bullet: the page's ∙
    {U'\u00D7', "x"},                                           // multiplication sign
    {U'\u00A9', "(c)"}, {U'\u00AE', "(R)"},
};
// clang-format on

std::u32string decomposed(char32_t ch, utf8proc_option_t options) {
  utf8proc_int32_t buf[32];
  int boundclass = 0;
  const utf8proc_ssize_t n =
      utf8proc_decompose_char(static_cast<utf8proc_int32_t>(ch), buf, std::size(buf), options, &boundclass);
  if (n < 0 || n > static_cast<utf8proc_ssize_t>(std::size(buf))) return {};
  std::u32string out;
  for (utf8proc_ssize_t i = 0; i < n; ++i) out += static_cast<char32_t>(buf[i]);
  return out;
}

void append_any_utf8(std::string& out, char32_t ch) {
  utf8proc_uint8_t buf[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(ch), buf);
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// NFC of valid code points.
std::u32string composed(std::u32string_view text) {
  std::string utf8;
  for (char32_t ch : text) append_any_utf8(utf8, ch);
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()), static_cast<utf8proc_ssize_t>(utf8.size()),
                   &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return std::u32string(text);  // cannot happen for valid code points; keep the text as it was
  std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owned(out, &std::free);
  return decode_utf8(std::string_view(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n)));
}

}  // namespace

bool combining_mark(char32_t ch) {
  if (!valid(ch)) return false;
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(ch));
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

bool ignorable(char32_t ch) { return valid(ch) && utf8proc_get_property(static_cast<utf8proc_int32_t>(ch))->ignorable; }

std::string code_page_form(char32_t ch) {
  if (!valid(ch)) return {};
  if (auto byte = text_byte(ch)) return std::string(1, static_cast<char>(*byte));
  for (const StandIn& s : kStandIns)
    if (s.ch == ch) return s.text;
  // The letters without their marks, compatibility forms spelled out; only
  // when every one of them is in the page, and no more than a short word
  // (some ligatures of other scripts spell whole phrases).
  const std::u32string letters =
      decomposed(ch, static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_COMPAT | UTF8PROC_STRIPMARK));
  if (letters.empty() || letters.size() > 4) return {};
  std::string out;
  for (char32_t letter : letters) {
    auto byte = text_byte(letter);
    if (!byte) return {};
    out += static_cast<char>(*byte);
  }
  return out;
}

std::optional<unsigned char> compose_with(unsigned char before, char32_t mark) {
  if (!combining_mark(mark)) return std::nullopt;
  const char32_t pair[] = {cp437_to_unicode(before), mark};
  const std::u32string one = composed(std::u32string_view(pair, 2));
  if (one.size() != 1) return std::nullopt;
  const std::string form = code_page_form(one[0]);
  if (form.size() != 1) return std::nullopt;
  return static_cast<unsigned char>(form[0]);
}

CodePageText to_code_page(std::u32string_view text) {
  CodePageText out;
  std::u32string usable;
  for (char32_t ch : text) {
    if (valid(ch)) usable += ch;
    else ++out.lost;
  }
  for (char32_t ch : composed(usable)) {
    std::string form = code_page_form(ch);
    if (!form.empty()) out.text += form;
    else if (!combining_mark(ch) && !ignorable(ch)) ++out.lost;
  }
  return out;
}

std::u32string decode_utf8(std::string_view text) {
  std::u32string out;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t ch = 0;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &ch);
    if (n <= 0) {
      ch = 0xFFFD;
      n = 1;
    }
    out += static_cast<char32_t>(ch);
    p += n;
    left -= n;
  }
  return out;
}

char fold_case(char byte) {
  // One table for the page, made on first use.
  static const std::array<unsigned char, 256> kFolded = [] {
    std::array<unsigned char, 256> out{};
    for (std::size_t b = 0; b < out.size(); ++b) {
      out[b] = static_cast<unsigned char>(b);
      const std::u32string folded = decomposed(cp437_to_unicode(static_cast<unsigned char>(b)), UTF8PROC_CASEFOLD);
      // A fold to several letters (ß → ss) has no single byte.
      if (folded.size() != 1) continue;
      if (const auto to = text_byte(folded[0])) out[b] = *to;
    }
    return out;
  }();
  return static_cast<char>(kFolded[static_cast<unsigned char>(byte)]);
}

}  // namespace console
