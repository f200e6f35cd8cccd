// The locale's character set on POSIX systems: named by nl_langinfo, its
// bytes read through iconv once at start into the table TerminalCharset
// works from.
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <string>

#include "console/base/terminal_charset.h"

namespace console {

namespace {

// "UTF-8", "utf8" and "UTF_8" are one name.
std::string name_key(const std::string& name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    key += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return key;
}

// A set is served when each byte alone is one character or none, and bytes
// 0-127 are ASCII (the escape sequences are ASCII). A byte that is only the
// start of a character (EUC, GB18030, Big5, Shift JIS), a shift state
// (ISO-2022) or a set iconv does not know is not.
bool read_single_byte_set(const std::string& name, std::array<char32_t, 256>& chars) {
  iconv_t cd = ::iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  bool served = true;
  for (int b = 0; b < 256 && served; ++b) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // the initial shift state
    char in = static_cast<char>(b);
    unsigned char out[16];
    char* inp = &in;
    char* outp = reinterpret_cast<char*>(out);
    std::size_t in_left = 1, out_left = sizeof out;
    if (::iconv(cd, &inp, &in_left, &outp, &out_left) == static_cast<std::size_t>(-1)) {
      if (errno == EILSEQ) continue;  // no character at this byte
      served = false;                 // the start of a longer one
      break;
    }
    if (sizeof out - out_left != 4) {
      served = false;
      break;
    }
    chars[b] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) | (static_cast<char32_t>(out[3]) << 24));
    if (b < 0x80 && chars[b] != static_cast<char32_t>(b)) served = false;
  }
  ::iconv_close(cd);
  return served;
}

}  // namespace

LocaleCharset locale_charset() {
  // LC_CTYPE is set only to read its name: the rest of the program works in
  // bytes and must not change with the locale.
  const char* previous = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = previous ? previous : "C";
  std::setlocale(LC_CTYPE, "");
  LocaleCharset out;
  const char* codeset = ::nl_langinfo(CODESET);
  out.name = codeset ? codeset : "";
  std::setlocale(LC_CTYPE, saved.c_str());

  const std::string key = name_key(out.name);
  if (key.empty() || key == "UTF8" || key == "ANSIX3.41968" || key == "ASCII" || key == "USASCII") return out;
  std::array<char32_t, 256> chars{};
  if (!read_single_byte_set(out.name, chars)) {
    out.served = false;
    return out;
  }
  out.set = std::make_shared<TerminalCharset>(out.name, chars);
  return out;
}

}  // namespace console
