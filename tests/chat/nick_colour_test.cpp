// A nickname's colour: the same for the same author, never a colour another
// line of the chat screen means something by, and spread over the whole
// palette, so that names that look alike are told apart as often as any.
#include "chat/nick_colour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "console/screen/colour.h"

namespace chat {
namespace {

// Names of one to three letters, lower case, and with the code page's
// accented letters and a digit in them: many names, some of them alike.
std::vector<std::string> many_names() {
  const std::string letters =
      "abcdefghijklmnopqrstuvwxyz\x82\x85\x8A\x97"
      "0_";
  std::vector<std::string> out;
  for (char a : letters) {
    out.push_back(std::string(1, a));
    for (char b : letters) {
      out.push_back(std::string{a, b});
      for (char c : letters) out.push_back(std::string{a, b, c});
    }
  }
  return out;
}

std::uint8_t value_of(const char* colour_string) {
  const std::optional<std::uint8_t> v = console::colour_value(colour_string);
  EXPECT_TRUE(v.has_value()) << colour_string;
  return v.value_or(0);
}

TEST(NickColour, NeverAColourTheScreenMeansSomethingByOrOneHardToReadOnBlack) {
  // The user's own messages, a message naming the user, the frame (and the
  // read line drawn in its colour), and the dark forms of the first two,
  // which most terminals show nearly alike; black, blue and dark grey on
  // the black background.
  const std::set<std::uint8_t> forbidden = {value_of("gb+/n"), value_of("gb/n"), value_of("rb+/n"), value_of("rb/n"),
                                            value_of("b+/n"),  value_of("n/n"),  value_of("b/n"),   value_of("n+/n")};
  const std::set<std::uint8_t> palette(nick_palette().begin(), nick_palette().end());
  EXPECT_EQ(palette.size(), nick_palette().size()) << "a colour twice in the palette";
  EXPECT_GE(palette.size(), 6u) << "too few colours to tell a room's authors apart";
  for (const std::uint8_t colour : nick_palette()) {
    SCOPED_TRACE(console::colour_text(colour));
    EXPECT_EQ(colour & 0xF0, 0) << "the background is black";
    EXPECT_EQ(forbidden.count(colour), 0u);
  }
  for (const std::string& name : many_names()) {
    const std::uint8_t colour = nick_colour_value(name);
    ASSERT_EQ(palette.count(colour), 1u) << name;
    ASSERT_EQ(value_of(nick_colour(name)), colour) << name << ": the colour string says another colour";
  }
}

TEST(NickColour, TheSameAuthorAsTheChatCleansTheNameGetsTheSameColour) {
  // Each group is one author: a post trims the nickname, the table's column
  // pads it, and the login form made quotes and backslashes blanks.
  const std::vector<std::vector<std::string>> authors = {
      {"ann", "ann ", "ann            ", "  ann"},
      {"o neil", "o'neil", "o\"neil", "o\\neil", "o neil   "},
      {"Jos\x82", "Jos\x82          ", " Jos\x82"},
  };
  for (const auto& names : authors) {
    SCOPED_TRACE(names.front());
    const std::uint8_t first = nick_colour_value(names.front());
    EXPECT_EQ(nick_colour_value(std::string(names.front())), first) << "the same name again";
    for (const std::string& name : names) EXPECT_EQ(nick_colour_value(name), first) << "\"" << name << "\"";
  }
  // The chat tells "Ann" from "ann" (as it does for the user's own rows), so
  // a name's capitalised form is another author, alike only by chance: about
  // one in eight.
  int alike = 0, names = 0;
  for (const std::string& name : many_names()) {
    std::string capital = name;
    if (capital[0] < 'a' || capital[0] > 'z') continue;
    capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
    ++names;
    alike += nick_colour_value(capital) == nick_colour_value(name);
  }
  EXPECT_LT(alike, names / 4) << alike << " of " << names << " names alike in another letter case";
}

TEST(NickColour, NamesSpreadOverEveryColourOfThePalette) {
  // All short names, and names that differ only in a digit or a letter at
  // their end, as people make them when theirs is taken: each colour of the
  // palette within a fifth of its fair share.
  std::vector<std::string> taken;
  for (const char* stem : {"guest", "marco", "user", "anna"})
    for (int n = 0; n < 1000; ++n) taken.push_back(stem + std::to_string(n));
  for (char a = 'a'; a <= 'z'; ++a)
    for (char b = 'a'; b <= 'z'; ++b) taken.push_back(std::string("luca") + a + b);
  const std::vector<std::vector<std::string>> sets = {many_names(), taken};
  for (const std::vector<std::string>& names : sets) {
    SCOPED_TRACE(names.front() + " ... " + names.back());
    std::map<std::uint8_t, int> share;
    for (const std::string& name : names) ++share[nick_colour_value(name)];
    const double fair = static_cast<double>(names.size()) / static_cast<double>(nick_palette().size());
    for (const std::uint8_t colour : nick_palette()) {
      SCOPED_TRACE(console::colour_text(colour));
      EXPECT_GT(share[colour], 0.8 * fair);
      EXPECT_LT(share[colour], 1.2 * fair);
    }
  }
}

}  // namespace
}  // namespace chat
