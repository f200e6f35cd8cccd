// The field's editing (GET): each editing key's effect on buffer and cursor,
// typed through the real reader on a headless console, and where a field is
// made and how it is drawn.
#include <gtest/gtest.h>

#include "console/editor/hot_keys.h"
#include "console/screen/colour.h"
#include "tests/console/editor/editor_fixture.h"
#include "tests/support/case_name.h"

namespace console {
namespace {

using namespace editor_test;  // NOLINT(google-build-using-namespace): the fixture's names

// --- editing keys on one field ---------------------------------------------

struct EditCase {
  // Used by two suites, EditingKeys and AfterText, which read every member the same way except the
  // cursor.
  const char* name;
  // Its length is also the field's width: eight characters in both tables, blanks included, so
  // position 8 is the last one.
  const char* before;  // '.' is a blank
  // Counted from 1. The AfterText rows hold 0 here and that test doesn't read it, since there the
  // field picks its own start.
  int cursor;
  std::vector<int> keys;
  bool insert;
  // As long as before, because the field never grows or shrinks: deleting fills up with blanks on
  // the right, and inserting pushes characters off the end.
  const char* after;
  // Usually 1 to 8, but 9 in the AfterText rows where the cursor rests past the end of a full
  // field.
  int cursor_after;
};

// clang-format off
const EditCase kEditCases[] = {
    {"home", "ab.cd...", 5, {HOME}, false, "ab.cd...", 1},
    {"end goes after the last non-blank", "ab......", 1, {END}, false, "ab......", 3},
    {"end twice goes to the last position", "ab......", 1, {END, END}, false, "ab......", 8},
    {"end in a blank field stays on 1", "........", 4, {END}, false, "........", 1},
    {"end in a full field stops on the last position", "abcdefgh", 2, {END}, false, "abcdefgh", 8},
    {"right", "abc.....", 3, {RIGHT}, false, "abc.....", 4},
    {"right at the last position", "abc.....", 8, {RIGHT}, false, "abc.....", 8},
    {"left", "abc.....", 3, {LEFT}, false, "abc.....", 2},
    {"left at 1", "abc.....", 1, {LEFT}, false, "abc.....", 1},
    {"word right", "ab.cd...", 1, {CTRL_RIGHT}, false, "ab.cd...", 4},
    {"word right from blanks", "ab...cd.", 3, {CTRL_RIGHT}, false, "ab...cd.", 6},
    {"word right from the last word stops on the last position", "ab.cd...", 4, {CTRL_RIGHT}, false, "ab.cd...", 8},
    {"word right at the last position", "ab.cd...", 8, {CTRL_RIGHT}, false, "ab.cd...", 8},
    {"word left from inside a word", "ab.cd...", 5, {CTRL_LEFT}, false, "ab.cd...", 4},
    {"word left from the start of a word", "ab.cd...", 4, {CTRL_LEFT}, false, "ab.cd...", 1},
    {"word left from blanks", "ab...cd.", 5, {CTRL_LEFT}, false, "ab...cd.", 1},
    {"word left from blanks after a second word", "ab.cd...", 7, {CTRL_LEFT}, false, "ab.cd...", 4},
    {"word left stops on 1 when a blank leads", ".ab.....", 3, {CTRL_LEFT}, false, ".ab.....", 1},
    {"word left at 1", "ab.cd...", 1, {CTRL_LEFT}, false, "ab.cd...", 1},
    {"backspace", "abcd....", 3, {BS}, false, "acd.....", 2},
    {"backspace at 1", "abcd....", 1, {BS}, false, "abcd....", 1},
    {"del", "abcd....", 2, {DEL}, false, "acd.....", 2},
    {"del at the last position of a full field", "abcdefgh", 8, {DEL}, false, "abcdefg.", 8},
    {"ctrl+t deletes the word and its blank", "ab.cd.ef", 1, {CTRL_T}, false, "cd.ef...", 1},
    {"ctrl+t from inside a word", "ab.cd.ef", 5, {CTRL_T}, false, "ab.cef..", 5},
    {"ctrl+t on a blank deletes the blank", "ab..cd..", 3, {CTRL_T}, false, "ab.cd...", 3},
    {"ctrl+t at the last position", "abcdefgh", 8, {CTRL_T}, false, "abcdefgh", 8},
    {"ctrl+y", "abcdefgh", 3, {CTRL_Y}, false, "ab......", 3},
    {"ctrl+y at 1", "abcdefgh", 1, {CTRL_Y}, false, "........", 1},
    {"ctrl+y at the last position", "abcdefgh", 8, {CTRL_Y}, false, "abcdefg.", 8},
    {"ctrl+backspace on a word start joins and deletes the word before", "ab.cd...", 4, {CTRL_BS}, false,
     "cd......", 1},
    {"ctrl+backspace inside a word deletes it and its blank", "ab.cd.ef", 5, {CTRL_BS}, false, "ab.ef...", 4},
    {"ctrl+backspace on a blank deletes the word before", "ab.cd...", 6, {CTRL_BS}, false, "ab......", 4},
    {"ctrl+backspace at 1 deletes the word under the cursor", "ab.cd...", 1, {CTRL_BS}, false, "cd......", 1},
    {"ctrl+backspace in a full word loses the next-to-last character", "abcdefgh", 2, {CTRL_BS}, false,
     "h.......", 1},
    {"overwrite", "abc.....", 2, {'X'}, false, "aXc.....", 3},
    {"insert", "abc.....", 2, {'X'}, true, "aXbc....", 3},
    {"insert in a full field pushes the last character out", "abcdefgh", 3, {'X'}, true, "abXcdefg", 4},
    {"typing on the last position replaces it and stays", "abcdefgh", 8, {'X', 'Y'}, false, "abcdefgY", 8},
    {"insert on the last position", "abcdefgh", 8, {'X'}, true, "abcdefgX", 8},
    {"a code page byte is typed as itself", "abc.....", 1, {130}, false, "\x82" "bc.....", 2},
    {"ctrl+u undoes every edit", "abc.....", 2, {'X', 'Y', DEL, CTRL_U}, false, "abc.....", 1},
    {"f5 without a hot key does nothing", "abc.....", 2, {F5}, false, "abc.....", 2},
    {"alt, mouse, unknown and shifted function codes do nothing", "abc.....", 2,
     {288, K_LBUTTONDOWN, 5000, -15, -47, 10, K_UNICODE_BASE + 0x4e2d}, false, "abc.....", 2},
};
// clang-format on

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.name; }

// A suite of its own, apart from AfterText, because a parameter table is bound to a suite by name
// and the two tables need different test bodies.
class EditingKeys : public Editor, public ::testing::WithParamInterface<EditCase> {};

// Keys go straight to the reader, without the key queue or READMODAL, so the state after the last
// key can be checked before any exit or validation. For instance ctrl+t on position 5 of
// "ab.cd.ef" takes the "d" and the blank after it, which gives "ab.cef.." with the cursor still on
// 5.
TEST_P(EditingKeys, ChangeBufferAndCursorAsDefined) {
  const EditCase& c = GetParam();
  SET(SET_INSERT, c.insert);
  std::string var = dots(c.before);
  GetList list;
  SETPOS(3, 10);
  // The block is both getter and setter: called with nullopt it returns the variable, called with
  // a value it stores that first. The check on var at the end relies on this being the only way to
  // write it.
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar"));
  GETLISTREADER reader(list, "TEST", 1);
  // Fields are counted from 1 here, while the list itself is indexed from 0, so this is list[0]
  // below.
  reader.activate(1);
  GET& get = list[0];
  get.setFocus();
  // Has to follow setFocus, which chooses a starting position itself and would override the row's.
  get.pos(c.cursor);
  for (int key : c.keys) reader.GetApplyKey(key);

  EXPECT_EQ(get.buffer(), dots(c.after));
  EXPECT_EQ(get.pos(), c.cursor_after);
  // No key in the table may end the field, not even the ones that do nothing.
  EXPECT_EQ(get.exitState(), GE_NOEXIT);
  // What the screen shows follows the buffer, and the cursor its position.
  EXPECT_EQ(text_at(3, 10, 8), dots(c.after));
  EXPECT_EQ(ROW(), 3);
  // Position 1 is drawn in column 10, so position 4 is expected in column 13.
  EXPECT_EQ(COL(), 10 + c.cursor_after - 1);
  // Editing alone never writes the variable.
  EXPECT_EQ(var, dots(c.before));
}

INSTANTIATE_TEST_SUITE_P(Table, EditingKeys, ::testing::ValuesIn(kEditCases), testing_support::CaseName());

// --- a field focused with the cursor after its text ---------------------------------

// clang-format off
const EditCase kAfterTextCases[] = {
    {"keys go after the text", "ab......", 0, {'X', 'Y'}, false, "abXY....", 5},
    {"in insert mode too", "ab......", 0, {'X'}, true, "abX.....", 4},
    {"a blank field starts on 1", "........", 0, {'X'}, false, "X.......", 2},
    {"a full field keeps its text", "abcdefgh", 0, {'X', 'Y'}, false, "abcdefgh", 9},
    {"a full field in insert mode keeps it too", "abcdefgh", 0, {'X'}, true, "abcdefgh", 9},
    {"ctrl+y past the end deletes nothing", "abcdefgh", 0, {CTRL_Y}, false, "abcdefgh", 9},
    {"backspace past the end deletes the last character", "abcdefgh", 0, {BS}, false, "abcdefg.", 8},
    {"left goes onto the last character", "abcdefgh", 0, {LEFT, 'X'}, false, "abcdefgX", 8},
    {"a hot key leaves the cursor past the end", "abcdefgh", 0, {F5, 'X'}, false, "abcdefgh", 9},
};
// clang-format on

class AfterText : public Editor, public ::testing::WithParamInterface<EditCase> {};

// Each row starts after the last non-blank: "ab......" starts on 3, X and Y land on 3 and 4, and
// the cursor ends on 5. A full field starts on 9, where typed characters have no room and are
// dropped in either mode.
TEST_P(AfterText, KeysTypedFirstOverwriteNothing) {
  const EditCase& c = GetParam();
  SET(SET_INSERT, c.insert);
  // Without a block on F5 the key would do nothing, and the hot key row would not show that
  // running one keeps the cursor past the end.
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return std::nullopt; }));
  std::string var = dots(c.before);
  GetList list;
  SETPOS(3, 10);
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar"));
  // Asked for before the focus, because it is on gaining the focus that the field places its
  // cursor.
  list[0].startAfterText();
  GETLISTREADER reader(list, "TEST", 1);
  reader.activate(1);
  GET& get = list[0];
  get.setFocus();
  for (int key : c.keys) reader.GetApplyKey(key);

  EXPECT_EQ(get.buffer(), dots(c.after));
  EXPECT_EQ(get.pos(), c.cursor_after);
  EXPECT_EQ(text_at(3, 10, 8), dots(c.after));
  EXPECT_EQ(ROW(), 3);
  // For position 9 this is column 18, one to the right of the field's last cell.
  EXPECT_EQ(COL(), 10 + c.cursor_after - 1);
}

INSTANTIATE_TEST_SUITE_P(Table, AfterText, ::testing::ValuesIn(kAfterTextCases), testing_support::CaseName());

// A field that keeps what goes past its end: focused after its text when
// that fills it or goes on past it, keys typed first go after all of it and
// none is lost.
TEST_F(Editor, AfterTheTextOfAFieldThatKeepsWhatGoesPastItsEnd) {
  struct Case {
    const char* name;
    std::string start, kept;   // the variable and what is kept past the end
    std::string field, after;  // then X, Y and Enter
  } const cases[] = {
      {"full", "abcdefgh", "", "abcdefgh", "XY"},
      {"with characters kept past it", "abcdefgh", "ij", "abcdefgh", "ijXY"},
      {"not full", "ab      ", "", "abXY    ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string var = c.start;
    GetList list;
    list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar"));
    list[0].keepOverflow([](std::size_t) {});
    // Set before the read, so that the starting place counts the kept text too: with "ij" kept, X
    // goes after the "j" and not straight after the "h".
    list[0].overflow(c.kept);
    list[0].startAfterText();
    // All three keys are queued before the read starts, so it finds them waiting and needs no
    // script step.
    KEYPUT('X');
    KEYPUT('Y');
    KEYPUT(ENTER);
    READMODAL(list);
    EXPECT_EQ(var, c.field);
    // Only what finds no room in the field ends up here: "ab" has six free places, so X and Y stay
    // in the field and this is empty.
    EXPECT_EQ(list[0].overflow(), c.after);
  }
}

// --- fields: where they are made and how they are drawn --------------------------

TEST_F(Editor, AFieldIsMadeAtTheCursorAndDrawnInTheInactiveColour) {
  std::string var = "abc  ";
  PUTTEXTAT(5, 30, "Label ");
  // The label's six characters fill columns 30 to 35, so the field begins right after it.
  SETPOS(5, 36);
  GET get = make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar");
  EXPECT_EQ(get.row(), 5);
  EXPECT_EQ(get.col(), 36);
  EXPECT_EQ(get.colorSpec(), "N/W,N/W,W/N,W+/N");
  EXPECT_FALSE(get.hasFocus());
  // Position 0 means no cursor in the field, as it has not had the focus.
  EXPECT_EQ(get.pos(), 0);
  EXPECT_EQ(text_at(5, 36, 5), "     ");  // nothing drawn yet
  get.display();
  EXPECT_EQ(text_at(5, 36, 5), "abc  ");
  // The high digit is the background and the low one the text: N/W is black (0) on white (7),
  // hence 0x70, and W/N is 0x07.
  for (int c = 36; c < 41; ++c) EXPECT_EQ(con().screen.at(5, c).colour, 0x70) << c;
  EXPECT_EQ(con().screen.at(5, 41).colour, 0x07);
  // Drawing leaves the cursor just after the field, at 36 + 5, so that output can go on from
  // there.
  EXPECT_EQ(ROW(), 5);
  EXPECT_EQ(COL(), 41);
}

TEST_F(Editor, FieldColoursFollowTheColourSettingAndIntensity) {
  SET(SET_INTENSITY, false);
  // Without intensity the last entry is W/N instead of W+/N. The empty block is enough because
  // only the colours are looked at.
  EXPECT_EQ(make_get({}, "v").colorSpec(), "N/W,N/W,W/N,W/N");
  SET(SET_INTENSITY, true);
  SETCOLOR("W/B,R/W,N/N,G/N,B/W");
  GET get = make_get({}, "v");
  // Taken from the setting's fifth, second, first and fourth entries in that order; its third,
  // N/N, is not used.
  EXPECT_EQ(get.colorSpec(), "B/W,R/W,W/B,G/N");
  EXPECT_EQ(get.colour(0), 0x71);
  EXPECT_EQ(get.colour(1), 0x74);
  // Entries that name no colour: the first becomes black, the others take
  // the first one's.
  get.colorSpec("zz,R/W,,");
  EXPECT_EQ(get.colorSpec(), "N/N,R/W,N/N,N/N");
  get.colorSpec("B/W,zz");
  // The two entries left out of the string are filled from the first one just like the unknown
  // "zz".
  EXPECT_EQ(get.colorSpec(), "B/W,B/W,B/W,B/W");
}

TEST_F(Editor, DelimitersShiftTheFieldAndFrameIt) {
  // The delimiters must be on before make_get, which moves the field one column right to leave
  // room for the opening one.
  SET(SET_DELIMITERS, true);
  SET(SET_DELIMCHARS, std::string("[]"));
  std::string var = "ab";
  SETPOS(2, 10);
  GET get = make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v");
  EXPECT_EQ(get.col(), 11);
  get.display();
  // The opening delimiter is in column 10, the text in 11 and 12, the closing one in 13.
  EXPECT_EQ(text_at(2, 10, 4), "[ab]");
}

// --- a field narrower than its text ------------------------------------------------

// Each step's field as shown: the window's text, its first character and
// the cursor's column.
TEST_F(Editor, ANarrowFieldScrollsItsWindowSoTheCursorStaysVisible) {
  std::string var = "abcdefghijklmnopqrst";
  SETPOS(5, 10);
  GET get =
      make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar", std::nullopt, {}, {}, 8);
  EXPECT_EQ(get.width(), 8);
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string shown;
    // Scrolled is the number of characters hidden to the left, so the column is 10 + position -
    // scrolled - 1. After end, position 20 with 12 hidden gives column 17.
    int scrolled, col;
  };
  // The steps share one field and each goes on from the last, so their order matters. Eight rights
  // from home reach position 9 and scroll by 1; X then replaces the "i" there, and the cursor
  // moves to 10, which scrolls by 2.
  const Step steps[] = {
      {"focus", [&] { get.setFocus(); }, "abcdefgh", 0, 10},
      {"end", [&] { get.end(); }, "mnopqrst", 12, 17},
      {"left to the window's edge",
       [&] {
         for (int i = 0; i < 7; ++i) get.left();
       },
       "mnopqrst", 12, 10},
      {"one more left", [&] { get.left(); }, "lmnopqrs", 11, 10},
      {"home", [&] { get.home(); }, "abcdefgh", 0, 10},
      {"right past the edge",
       [&] {
         for (int i = 0; i < 8; ++i) get.right();
       },
       "bcdefghi", 1, 17},
      {"type in the middle", [&] { get.type('X', false); }, "cdefghXj", 2, 17},
      {"delete to the end", [&] { get.delEnd(); }, "cdefghX ", 2, 17},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(text_at(5, 10, 8), step.shown);
    EXPECT_EQ(get.scrolled(), step.scrolled);
    EXPECT_EQ(ROW(), 5);
    EXPECT_EQ(COL(), step.col);
    // The window covers columns 10 to 17, so 18 is the first one outside it.
    EXPECT_EQ(con().screen.at(5, 18).ch, u' ');  // nothing beyond the window
    EXPECT_EQ(con().screen.at(5, 18).colour, 0x07);
  }
  get.assign();
  // The whole text is written, not just the window: nine characters are left after the delete, and
  // blanks fill it up to 20.
  EXPECT_EQ(var, "abcdefghX" + std::string(11, ' '));
  get.killFocus();
  // Losing the focus brings the window back to the start of the text.
  EXPECT_EQ(text_at(5, 10, 8), "abcdefgh");
}

TEST_F(Editor, SeventyCharactersTypedIntoANarrowFieldAreAllKept) {
  std::string var(70, ' ');
  SETPOS(2, 3);
  GetList list;
  list.push_back(
      make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cMsg", std::nullopt, {}, {}, 30));
  std::string typed;
  // The letters repeat every 26, so the windows at offsets 0 and 40 begin with different letters
  // ("a" and "o") and can't be mistaken for each other.
  for (int i = 0; i < 70; ++i) typed += static_cast<char>('a' + i % 26);
  // In two halves: the key ring holds 49 keys.
  script.then([&] { KEYPUT(typed.substr(0, 35)); });
  // A step runs only when a wait finds the queue empty, so the second half is queued after the
  // first has been taken.
  script.then([&] { KEYPUT(typed.substr(35)); });
  script.then([&] {
    // The window shows the text's end, the cursor on its last character.
    EXPECT_EQ(text_at(2, 3, 30), typed.substr(40));
    // The 70th character fills the last position and the cursor stays on it: 40 are hidden, and 3
    // + 70 - 40 - 1 is 32.
    EXPECT_EQ(COL(), 3 + 29);
    keys({HOME});
  });
  script.then([&] {
    EXPECT_EQ(text_at(2, 3, 30), typed.substr(0, 30));
    keys({ENTER});
  });
  // The steps above run inside this call, so their checks see the field while it is being edited.
  EXPECT_TRUE(READMODAL(list));
  EXPECT_EQ(var, typed);
}

TEST_F(Editor, TheRunningFieldMovesToANewPlaceAndWidthKeepingTextAndCursor) {
  std::string var(20, ' ');
  SETPOS(5, 10);
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cMsg"));
  EXPECT_FALSE(relocate_running_field(1, 1, 5));  // no read runs
  // Eleven characters leave the cursor on 12, and two lefts bring it to 10.
  script.then([] { keys({'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', LEFT, LEFT}); });
  script.then([&] {
    SCROLL();  // a resize handler starts from a blank screen
    EXPECT_TRUE(relocate_running_field(8, 2, 6));
    GET& get = *active_read()->activeGet();
    EXPECT_EQ(get.row(), 8);
    EXPECT_EQ(get.col(), 2);
    EXPECT_EQ(get.pos(), 10);  // on the first 'l' of "world"
    // Six columns ending at position 10 show characters 5 to 10. The seventh column read is blank,
    // which shows that the new width holds.
    EXPECT_EQ(text_at(8, 2, 7), "o worl ");
    EXPECT_EQ(ROW(), 8);
    EXPECT_EQ(COL(), 2 + 5);
    // Typed after the move, it replaces the "l" under the cursor, which proves that the same
    // position is still being edited.
    keys({'!', ENTER});
  });
  EXPECT_TRUE(READMODAL(list));
  EXPECT_EQ(var, dots("hello.wor!d........."));
}

}  // namespace
}  // namespace console
