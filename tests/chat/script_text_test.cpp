// The pure parts of the script commands: a long text cut into messages at
// word boundaries, the locale's text into the code page and back, JSON
// strings, and the follow's rule for rows committed late.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "chat/message_split.h"
#include "chat/script_commands.h"
#include "tests/support/case_name.h"

namespace chat {
namespace {

struct SplitCase {
  const char* name;
  std::string text;
  std::size_t width;
  std::vector<std::string> pieces;
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

const std::string k70(70, 'x');

const SplitCase kSplitCases[] = {
    {"fits", "a short text", 70, {"a short text"}},
    {"exactly the width", k70, 70, {k70}},
    {"one over the width, one word", k70 + "y", 70, {k70, "y"}},
    {"blank right at the width", k70 + " tail", 70, {k70, "tail"}},
    {"cut at the last blank that fits", "aaaa bbbb cccc", 9, {"aaaa bbbb", "cccc"}},
    {"a word ends right at the width", "abcd efghi jk", 10, {"abcd efghi", "jk"}},
    {"a blank right after the width", "abcd efghij kl", 10, {"abcd", "efghij kl"}},
    {"a cut word's rest joins the next part", "abcdefghijklmnopq rs", 10, {"abcdefghij", "klmnopq rs"}},
    {"blanks at a cut go, inner ones stay", "aa  bb     cc  dd", 6, {"aa  bb", "cc  dd"}},
    {"word longer than a message",
     "tiny " + std::string(15, 'w') + " end",
     6,
     {"tiny", "wwwwww", "wwwwww", "www", "end"}},
    {"leading and trailing blanks", "   one two   ", 70, {"one two"}},
    {"only blanks", "     ", 70, {}},
    {"empty", "", 70, {}},
    {"code page bytes count as one each", "\x82\x82\x82 \x8a\x8a", 4, {"\x82\x82\x82", "\x8a\x8a"}},
};

class SplitMessage : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitMessage, CutsAtWordBoundariesWithinTheWidth) {
  const SplitCase& c = GetParam();
  const std::vector<std::string> pieces = split_message(c.text, c.width);
  EXPECT_EQ(pieces, c.pieces);
  for (const std::string& p : pieces) EXPECT_LE(p.size(), c.width) << p;
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitMessage, ::testing::ValuesIn(kSplitCases), testing_support::CaseName());

TEST(SplitMessage, TheDefaultWidthIsTheMessageFields) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word ";
  const std::vector<std::string> pieces = split_message(text);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].size(), 69u);  // 14 words: a fifteenth would make 74
  std::string joined;
  for (const std::string& p : pieces) joined += (joined.empty() ? "" : " ") + p;
  EXPECT_EQ(joined + " ", text);
}

std::array<char32_t, 256> latin1_table() {
  std::array<char32_t, 256> chars{};
  for (int b = 0; b < 256; ++b) chars[static_cast<std::size_t>(b)] = static_cast<char32_t>(b);
  chars[0x80] = 0;  // a byte the set has no character for
  return chars;
}

TEST(ScriptText, TheLocalesTextBecomesCodePageTextAsTypedTextDoes) {
  // UTF-8: letters the page has, a decomposed one composed, stand-ins, a
  // character without a form lost, a tab as a blank.
  console::CodePageText utf8 = from_locale("caf\xc3\xa9 e\xcc\x80 \xe2\x82\xac \xe2\x98\x83\t!", nullptr);
  EXPECT_EQ(utf8.text, "caf\x82 \x8a EUR  !");
  EXPECT_EQ(utf8.lost, 1u);
  // A single-byte set: its bytes are its letters; a byte it lacks is lost.
  const console::TerminalCharset latin1("ISO-8859-1", latin1_table());
  console::CodePageText one_byte = from_locale("caf\xe9 \xdf\x80", &latin1);
  EXPECT_EQ(one_byte.text, "caf\x82 \xe1");
  EXPECT_EQ(one_byte.lost, 1u);
}

TEST(ScriptText, CodePageTextIsWrittenInTheLocalesSetWithControlsEscaped) {
  const std::string text = "a\x01\x1b[2J\x7f\x82\xc9\\";
  EXPECT_EQ(to_locale(text, nullptr), "a\\x01\\x1b[2J\\x7f\xc3\xa9\xe2\x95\x94\\");
  const console::TerminalCharset latin1("ISO-8859-1", latin1_table());
  // The box corner has no Latin-1 byte: its one-cell stand-in.
  EXPECT_EQ(to_locale(text, &latin1), "a\\x01\\x1b[2J\\x7f\xe9+\\");
}

TEST(ScriptText, JsonStringsEscapeQuotesBackslashesAndEveryControl) {
  EXPECT_EQ(json_text(""), "\"\"");
  EXPECT_EQ(json_text("say \"hi\" \\ bye"), "\"say \\\"hi\\\" \\\\ bye\"");
  EXPECT_EQ(json_text(std::string("\x00\x01\t\n\x1f\x7f", 6)), "\"\\u0000\\u0001\\u0009\\u000a\\u001f\\u007f\"");
  EXPECT_EQ(json_text("\x82\xe1\xfe"), "\"\xc3\xa9\xc3\x9f\xe2\x96\xa0\"");
}

TEST(FollowMarks, ARowThatAppearsBelowIdsPrintedIsPrintedOnce) {
  FollowMarks marks({60'000, 256});
  marks.begin(0, {1, 2});
  EXPECT_EQ(marks.take({1, 2}, 0), (std::vector<unsigned long long>{}));
  EXPECT_EQ(marks.take({1, 2, 4, 5}, 1000), (std::vector<unsigned long long>{4, 5}));
  // 3 commits late, below 4 and 5.
  EXPECT_EQ(marks.take({1, 2, 3, 4, 5}, 2000), (std::vector<unsigned long long>{3}));
  EXPECT_EQ(marks.take({1, 2, 3, 4, 5}, 3000), (std::vector<unsigned long long>{}));
  // Rows printed from the first read count as printed.
  marks.printed(6);
  EXPECT_EQ(marks.take({1, 2, 3, 4, 5, 6, 7}, 4000), (std::vector<unsigned long long>{7}));
}

TEST(FollowMarks, TheMarkMovesOnlyOverIdsOldInTimeAndInIds) {
  FollowMarks marks({60'000, 256});
  marks.begin(0, {});
  std::vector<unsigned long long> ids;
  for (unsigned long long id = 1; id <= 1000; ++id) ids.push_back(id);
  EXPECT_EQ(marks.take(ids, 0).size(), 1000u);
  // 1000 ids, but none seen a minute ago: nothing settles.
  marks.take(ids, 59'999);
  EXPECT_EQ(marks.settled(), 0u);
  // A minute after the look that saw 1000 as the newest, with 1001 the
  // newest now: 256 ids below the newest (745) is the lower limit.
  ids.push_back(1001);
  marks.take(ids, 60'000);
  EXPECT_EQ(marks.settled(), 745u);
  // New rows above the mark, one of them below another: both printed. The
  // newest seen at a look a minute ago (1000) is the lower limit now.
  std::vector<unsigned long long> above(ids.begin() + 745, ids.end());
  above.push_back(1500);
  above.push_back(2000);
  EXPECT_EQ(marks.take(above, 61'000), (std::vector<unsigned long long>{1500, 2000}));
  EXPECT_EQ(marks.settled(), 1000u);
  // Nothing at or below the mark is printed (the row the bounds give up),
  // nor anything printed before.
  EXPECT_EQ(marks.take({900, 1001, 1500, 2000}, 62'000), (std::vector<unsigned long long>{}));
}

}  // namespace
}  // namespace chat
