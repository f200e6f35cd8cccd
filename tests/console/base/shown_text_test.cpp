// Control characters from outside written as \xNN: in the program's code
// page text, and in the locale's bytes (UTF-8, or a single-byte set).
#include <gtest/gtest.h>

#include <array>

#include "console/base/shown_text.h"
#include "tests/support/hostile_text.h"

namespace console {
namespace {

// Runs tables of byte strings through the two escaping functions and compares the results byte for
// byte. Code page text keeps bytes such as 9b as letters, while locale text is read as UTF-8 when
// the charset is null, or else through a single-byte table, and there C1 controls are escaped as
// well.
TEST(ShownText, CodePageTextKeepsItsLettersAndLineBreaks) {
  struct Case {
    const char* name;
    std::string text;
    // A CR survives only as half of a CR LF: "a\rb\r" gives a\x0db\x0d even in this mode.
    std::string kept;      // line breaks kept
    std::string one_line;  // line breaks escaped too
  };
  const Case cases[] = {
      {"the measured text", testing_support::kPwned, testing_support::kPwnedShown, testing_support::kPwnedShown},
      {"CR LF, LF and tab", "a\r\nb\nc\td", "a\r\nb\nc\td", "a\\x0d\\x0ab\\x0ac\\x09d"},
      {"a lone CR, and one at the end", "a\rb\r", "a\\x0db\\x0d", "a\\x0db\\x0d"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f", "a\\x00b\\x7f"},
      {"code page letters above 127 stay", "caf\x82 \x9b\x9d", "caf\x82 \x9b\x9d", "caf\x82 \x9b\x9d"},
      {"a backslash stays", "C:\\x1b", "C:\\x1b", "C:\\x1b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_controls(c.text), c.kept);
    EXPECT_EQ(escape_controls(c.text, LineBreaks::Escaped), c.one_line);
    // This holds because an escape is made of printable characters and a backslash is not itself
    // escaped.
    EXPECT_EQ(escape_controls(escape_controls(c.text)), c.kept) << "escaping twice changes nothing more";
  }
}

TEST(ShownText, LocaleBytesLoseTheirC1ControlsAndWhatIsNoCharacter) {
  // Mapping each byte to the code point of the same number puts bytes 80 to 9f on the C1 controls.
  std::array<char32_t, 256> latin1{};
  for (int b = 0; b < 256; ++b) latin1[b] = static_cast<char32_t>(b);
  const TerminalCharset iso_8859_1("ISO-8859-1", latin1);
  struct Case {
    const char* name;
    std::string text;
    // Bytes that do not decode are escaped one by one, so the surrogate ed a0 80 becomes three
    // escapes.
    std::string utf8;    // shown in a UTF-8 locale
    // Bytes are judged singly here: of the euro sign's e2 82 ac only 82 lies in the C1 range, so
    // only it is escaped.
    std::string latin1;  // shown in an ISO-8859-1 locale
  };
  const Case cases[] = {
      {"the measured text", testing_support::kPwned, testing_support::kPwnedShown, testing_support::kPwnedShown},
      {"letters", "Jos\xc3\xa9 \xe2\x82\xac", "Jos\xc3\xa9 \xe2\x82\xac", "Jos\xc3\xa9 \xe2\\x82\xac"},
      {"C1 CSI as UTF-8",
       "\xc2\x9b"
       "2J",
       "\\xc2\\x9b2J",
       "\xc2\\x9b"
       "2J"},
      {"C1 OSC as a byte",
       "\x9d"
       "0;x\x9c",
       "\\x9d0;x\\x9c", "\\x9d0;x\\x9c"},
      {"no-break space, the first after C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
      {"malformed: a lone lead, an overlong, a surrogate", "\xc3 \xc0\xaf \xed\xa0\x80",
       "\\xc3 \\xc0\\xaf \\xed\\xa0\\x80", "\xc3 \xc0\xaf \xed\xa0\\x80"},
      {"a character cut at the end", "ok\xe2\x82", "ok\\xe2\\x82", "ok\xe2\\x82"},
      {"four bytes", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\\x9f\\x98\\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_locale_controls(c.text, nullptr), c.utf8);
    EXPECT_TRUE(testing_support::holds_no_control(escape_locale_controls(c.text, nullptr)));
    EXPECT_EQ(escape_locale_controls(c.text, &iso_8859_1), c.latin1);
  }
  EXPECT_EQ(escape_locale_controls("a\nb", nullptr, LineBreaks::Escaped), "a\\x0ab");
}

}  // namespace
}  // namespace console
