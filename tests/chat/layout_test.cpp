// The chat's places for a window's size and the wrapping of a message: the
// design's places at 30 x 100, every place inside the window and apart from
// the others at every size, and no character of a message lost.
#include "chat/layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace chat {
namespace {

// Rows come first, the order in which chat_layout and login_layout take them, so {30, 100} is a
// window 30 rows high and 100 columns wide.
struct Size {
  int rows, cols;
};
// The list pairs sizes on either side of 24 x 80 and 30 x 100 with the sizes themselves, so a
// place that is off by one near them shows up. The tiny windows still pass through the inside and
// overlap checks, though the test of the smallest window skips sizes below kMinRows or kMinCols.
constexpr Size kSizes[] = {{1, 1},   {6, 20},   {8, 40},   {12, 40},  {23, 79},  {24, 80},
                           {29, 99}, {30, 100}, {31, 101}, {45, 140}, {100, 300}};

// Prints columns first, the reverse of the struct's order: {24, 80} is traced as "80 x 24".
std::string name(const Size& s) { return std::to_string(s.cols) + " x " + std::to_string(s.rows); }

void expect_inside(const Place& p, const Size& s, const char* what) {
  // A place that is not shown takes no cells, so its row and column are not held to any range.
  if (!p.shown()) return;
  EXPECT_LT(p.row, s.rows) << what;
  EXPECT_GE(p.col, 0) << what;
  // col + width is the column just past the place, so it may equal the window's width: at 100
  // columns a place at 60 that is 40 wide still fits.
  EXPECT_LE(p.col + p.width, s.cols) << what;
}

// No two places share a cell.
void expect_apart(const std::vector<std::pair<const char*, Place>>& places) {
  // Starting j after i compares each pair once and keeps a place from being compared with itself.
  for (std::size_t i = 0; i < places.size(); ++i)
    for (std::size_t j = i + 1; j < places.size(); ++j) {
      const Place& a = places[i].second;
      const Place& b = places[j].second;
      // A place lies on one row, so two on different rows cannot meet, and a hidden one has no
      // cells to share.
      if (!a.shown() || !b.shown() || a.row != b.row) continue;
      // One must end at or before the other's first column; touching is allowed. At 30 x 100 the
      // escape text ends before column 43 + 14 = 57 and the notice starts at 58, so they pass.
      EXPECT_TRUE(a.col + a.width <= b.col || b.col + b.width <= a.col)
          << places[i].first << " and " << places[j].first;
    }
}

TEST(ChatLayout, AtThirtyByAHundredEveryPlaceIsTheDesigns) {
  // Both ways of laying out must give the same numbers at this size, so one set of expectations
  // serves the two passes.
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed ? "fixed" : "fit");
    const ChatLayout l = chat_layout(30, 100, fixed);
    EXPECT_EQ(l.version.row, 0);
    EXPECT_EQ(l.version.col, 2);
    EXPECT_EQ(l.address.col, 25);
    EXPECT_EQ(l.nick_room.col, 50);
    EXPECT_FALSE(l.nick_room_short);
    EXPECT_TRUE(l.frame);
    EXPECT_EQ(l.frame_top, 1);
    EXPECT_EQ(l.frame_bottom, 26);
    EXPECT_EQ(l.frame_right, 99);
    EXPECT_EQ(l.area_top, 2);
    // Rows 2 to 25 hold messages, which puts the frame's bottom at 2 + 24 = 26.
    EXPECT_EQ(l.area_rows, 24);
    EXPECT_EQ(l.area_right, 98);
    EXPECT_EQ(l.time_col, 2);
    EXPECT_EQ(l.time_width, 8);
    EXPECT_EQ(l.author_col, 12);
    EXPECT_EQ(l.author_width, 15);
    EXPECT_EQ(l.message_col, 28);
    // Columns 28 to 98, so the text ends exactly on area_right. A 70-character message therefore
    // stays on one row here.
    EXPECT_EQ(l.message_width, 71);
    EXPECT_EQ(l.own_nick.row, 27);
    EXPECT_EQ(l.own_nick.col, 2);
    EXPECT_EQ(l.field.row, 27);
    EXPECT_EQ(l.field.col, 18);
    EXPECT_EQ(l.field.width, 70);
    EXPECT_EQ(l.wait.row, 28);
    EXPECT_EQ(l.wait.col, 18);
    EXPECT_EQ(l.escape.row, 28);
    EXPECT_EQ(l.escape.col, 43);
    EXPECT_EQ(l.notice.row, 28);
    EXPECT_EQ(l.notice.col, 58);
    EXPECT_EQ(l.notice.width, 41);
    EXPECT_EQ(l.special.row, 29);
    EXPECT_EQ(l.special.col, 1);
    EXPECT_EQ(l.clock.row, 29);
    EXPECT_EQ(l.clock.col, 90);
    // The label is written on the frame's bottom row, not on a row of its own.
    EXPECT_EQ(l.newer_label.row, 26);
    EXPECT_EQ(l.newer_label.col, 3);
  }
  const LoginLayout f = login_layout(30, 100);
  EXPECT_EQ(f.nickname_label.row, 5);
  EXPECT_EQ(f.nickname_label.col, 30);
  EXPECT_EQ(f.nickname_field.col, 55);
  EXPECT_EQ(f.room_label.row, 7);
  EXPECT_EQ(f.room_field.col, 55);
  EXPECT_EQ(f.escape.row, 28);
  EXPECT_EQ(f.escape.col, 43);
  EXPECT_EQ(f.wait.row, 11);
  EXPECT_EQ(f.connection.row, 13);
  EXPECT_EQ(f.number.col, 20);
  EXPECT_EQ(f.wait_more.row, 14);
}

TEST(ChatLayout, EveryPlaceIsInsideTheWindowAndApartFromTheOthers) {
  for (const Size& s : kSizes) {
    SCOPED_TRACE(name(s));
    const ChatLayout l = chat_layout(s.rows, s.cols);
    const std::vector<std::pair<const char*, Place>> places = {
        {"version", l.version}, {"address", l.address}, {"nick_room", l.nick_room}, {"own_nick", l.own_nick},
        {"field", l.field},     {"wait", l.wait},       {"escape", l.escape},       {"notice", l.notice},
        {"special", l.special}, {"clock", l.clock}};
    for (const auto& [what, p] : places) expect_inside(p, s, what);
    expect_apart(places);
    EXPECT_LE(l.area_top + l.area_rows, s.rows);
    if (l.frame) {
      EXPECT_LT(l.frame_bottom, s.rows);
      // The bottom border comes directly after the last message row; a gap or an overlap of one
      // row fails here.
      EXPECT_EQ(l.frame_bottom, l.area_top + l.area_rows);
      EXPECT_LE(l.frame_right, s.cols - 1);
    }
    // A message line's columns follow one another inside the area.
    if (l.time_width > 0) {
      // The strict comparison leaves at least one empty column between time and author: 2 + 8 = 10
      // against 12 at the design's size. With a time width of 0 the column is dropped and there is
      // nothing to compare.
      EXPECT_LT(l.time_col + l.time_width, l.author_col);
    }
    EXPECT_LT(l.author_col + l.author_width, l.message_col);  // the cut mark's column
    if (l.message_width > 0) {
      EXPECT_LE(l.message_col + l.message_width - 1, l.area_right);
    }
    // The rows the area does not take are the furniture's, below it.
    if (l.area_rows > 0 && l.field.shown()) {
      EXPECT_LT(l.area_top + l.area_rows - 1, l.field.row);
    }
    const LoginLayout f = login_layout(s.rows, s.cols);
    const std::vector<std::pair<const char*, Place>> form = {{"nickname label", f.nickname_label},
                                                             {"nickname field", f.nickname_field},
                                                             {"room label", f.room_label},
                                                             {"room field", f.room_field},
                                                             {"escape", f.escape},
                                                             {"wait", f.wait}};
    for (const auto& [what, p] : form) expect_inside(p, s, what);
    // Below kMinRows the form's places need only lie inside the window; they may share cells
    // there.
    if (s.rows >= kMinRows) expect_apart(form);
  }
}

// From the smallest window laid out for, every piece the user needs shows
// whole: the form's three texts and two fields, the chat's field, its
// notice row and message rows, the escape text.
TEST(ChatLayout, FromTheSmallestWindowUpEverythingNeededShowsWhole) {
  for (const Size& s : kSizes) {
    if (s.rows < kMinRows || s.cols < kMinCols) continue;
    SCOPED_TRACE(name(s));
    const LoginLayout f = login_layout(s.rows, s.cols);
    EXPECT_EQ(f.nickname_label.width, 24);
    EXPECT_EQ(f.room_label.width, 24);
    EXPECT_EQ(f.nickname_field.width, 15);
    EXPECT_EQ(f.room_field.width, 15);
    EXPECT_EQ(f.escape.width, 14);
    EXPECT_EQ(f.wait.width, 20);
    EXPECT_TRUE(f.connection.shown());
    EXPECT_TRUE(f.wait_more.shown());
    const std::vector<int> form_rows = {f.nickname_label.row, f.room_label.row, f.wait.row,
                                        f.connection.row,     f.wait_more.row,  f.escape.row};
    EXPECT_TRUE(std::is_sorted(form_rows.begin(), form_rows.end()));
    // is_sorted accepts equal neighbours, so this second check is what makes the rows strictly
    // increasing. At 30 x 100 they are 5, 7, 11, 13, 14 and 28.
    EXPECT_EQ(std::adjacent_find(form_rows.begin(), form_rows.end()), form_rows.end()) << "two texts on one row";
    const ChatLayout l = chat_layout(s.rows, s.cols);
    EXPECT_GE(l.area_rows, 3);
    EXPECT_GE(l.field.width, 20);
    EXPECT_EQ(l.escape.width, 14);
    EXPECT_GE(l.notice.width, 20);
    // An equality, not a one-way check: the place must also be hidden when the window has fewer
    // than 10 rows.
    EXPECT_EQ(l.nick_room.shown(), s.rows >= 10);
    EXPECT_TRUE(l.clock.shown());
    EXPECT_EQ(l.clock.width, 8);
  }
}

// With the time shown, six columns go to borders and gaps: 80 - 8 - 15 - 6 = 51 for the text.
// Without it four do: 60 - 10 - 4 = 46. As the width shrinks the time narrows to 5 and then goes,
// and the author narrows to 10 and then 8. The 8-row case keeps 5 message rows, so only three rows
// are taken from the area there.
TEST(ChatLayout, TheAreaHasTheWindowsRowsLessTheSixFixedOnesAndTheTimeAndAuthorGiveWayToTheText) {
  struct Case {
    Size size;
    int area_rows, time_width, author_width, message_width;
  } const cases[] = {
      {{24, 80}, 18, 8, 15, 51}, {{23, 79}, 17, 8, 15, 50}, {{45, 140}, 39, 8, 15, 111},
      {{30, 68}, 24, 5, 15, 42}, {{30, 60}, 24, 0, 10, 46}, {{30, 50}, 24, 0, 8, 38},
      {{12, 40}, 6, 0, 8, 28},   {{8, 40}, 5, 0, 8, 28},    {{100, 300}, 94, 8, 15, 271},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name(c.size));
    const ChatLayout l = chat_layout(c.size.rows, c.size.cols);
    EXPECT_EQ(l.area_rows, c.area_rows);
    EXPECT_EQ(l.time_width, c.time_width);
    EXPECT_EQ(l.author_width, c.author_width);
    EXPECT_EQ(l.message_width, c.message_width);
  }
}

// Wrapping may drop blanks where a row breaks, so texts are compared by their other characters
// alone.
std::string without_blanks(const std::string& text) {
  std::string out;
  for (char ch : text)
    if (ch != ' ') out += ch;
  return out;
}

TEST(ChatLayout, AWrappedMessageKeepsEveryCharacterAndBreaksBetweenWords) {
  const std::string seventy = "Il treno delle sette e mezza parte dal binario tre, non dal binario 12";
  // The expected rows below are counted from this length: the first 51 characters end at "tre,",
  // one blank is dropped at the break, and 18 remain.
  ASSERT_EQ(seventy.size(), 70U);
  const std::string unbroken(70, 'x');
  // The cases also fix the edges: an empty text still gives one empty row, an unbroken word is cut
  // at the width, blanks at a break or at the end vanish, and a width of 0 works as 1.
  struct Case {
    std::string text;
    int width;
    std::vector<std::string> rows;
  } const cases[] = {
      {seventy, 71, {seventy}},
      {seventy, 51, {"Il treno delle sette e mezza parte dal binario tre,", "non dal binario 12"}},
      {seventy, 28, {"Il treno delle sette e mezza", "parte dal binario tre, non", "dal binario 12"}},
      {unbroken, 28, {std::string(28, 'x'), std::string(28, 'x'), std::string(14, 'x')}},
      {"ab   cd" + std::string(5, ' '), 3, {"ab", "cd"}},
      {"", 10, {""}},
      {"word", 0, {"w", "o", "r", "d"}},
      // A break after "a" would push the long word into a row of its own.
      {"a " + std::string(50, 'b') + " " + std::string(17, 'c'),
       51,
       {"a " + std::string(49, 'b'), "b " + std::string(17, 'c')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " in " + std::to_string(c.width));
    const std::vector<std::string> rows = wrap_text(c.text, c.width);
    EXPECT_EQ(rows, c.rows);
    std::string joined;
    for (const std::string& row : rows) {
      // The max matches the treatment of width 0 as 1, where each row holds one character.
      EXPECT_LE(static_cast<int>(row.size()), std::max(c.width, 1));
      joined += row;
    }
    EXPECT_EQ(without_blanks(joined), without_blanks(c.text));
  }
  // At 80 x 24 a 70-character message takes two rows at most, whatever its
  // blanks.
  const int width = chat_layout(24, 80).message_width;
  // The last text is the hard one at width 51: breaking after "a" would need rows of 1, 51 and 17
  // characters, so the long word has to start on the first row.
  for (const std::string& text : {seventy, unbroken, std::string("a ") + std::string(68, 'b')})
    EXPECT_LE(message_rows(text, width).size(), 2U) << text;
}

TEST(ChatLayout, AValueFitsItsColumnAsReadOrIsCutAndMarked) {
  const std::string padded = "anna" + std::string(11, ' ');
  EXPECT_EQ(author_text(padded, 15), padded) << "as the design writes it";
  EXPECT_EQ(author_text(padded + "     ", 15), padded) << "a wider table column: only blanks go";
  EXPECT_EQ(author_text(padded, 8), "anna    ");
  // The name has 16 characters, so one is lost and the mark is added after the full 15, in the
  // column left free before the message.
  EXPECT_EQ(author_text("bartolomeo_rossi", 15), std::string("bartolomeo_ross") + kCutMark);
  // The padding alone would not call for a mark, but at width 8 the letters "eo" are lost as well.
  EXPECT_EQ(author_text("bartolomeo" + std::string(5, ' '), 8), std::string("bartolom") + kCutMark);
  // A message that fits is written as read, padding and all (the colour of
  // its whole column); one that wraps has every row padded to the width.
  const std::string message = "ciao" + std::string(66, ' ');
  // The 70 characters fit in 71 and come back unchanged, not padded to 71.
  EXPECT_EQ(message_rows(message, 71), std::vector<std::string>{message});
  // Only padding lies beyond column 40, so no second, blank row appears.
  EXPECT_EQ(message_rows(message, 40), std::vector<std::string>{message.substr(0, 40)});
  const std::vector<std::string> rows = message_rows(std::string(50, 'y') + std::string(20, ' '), 40);
  // Stops the test here if the count is wrong, since the next lines index both rows.
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0], std::string(40, 'y'));
  EXPECT_EQ(rows[1], std::string(10, 'y') + std::string(30, ' '));
}

}  // namespace
}  // namespace chat
