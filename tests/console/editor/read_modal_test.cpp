// The modal read (READMODAL, GETLISTREADER): keys that leave a field, a
// login-shaped form with validation, hot keys in the middle of editing and
// nested reads, the moves between fields, the cursor around a read, what
// reaches the terminal per key, and random keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <tuple>

#include "console/base/cp437.h"
#include "console/base/process_end.h"
#include "console/base/text.h"
#include "console/editor/hot_keys.h"
#include "console/keyboard/idle.h"
#include "tests/console/editor/editor_fixture.h"
#include "tests/support/case_name.h"

namespace console {
namespace {

using namespace editor_test;  // NOLINT(google-build-using-namespace): the fixture's names

// --- keys that leave a field ------------------------------------------------------

struct ExitCase {
  int key;
  int exit_state;
};

TEST_F(Editor, KeysThatLeaveAFieldSetTheirExitState) {
  // clang-format off
  const ExitCase cases[] = {
      {UP, GE_UP},        {SHIFT_TAB, GE_UP},  {DOWN, GE_DOWN},     {TAB, GE_DOWN},  {ENTER, GE_ENTER},
      {ESC, GE_ESCAPE},   {PGUP, GE_WRITE},    {PGDN, GE_WRITE},    {CTRL_W, GE_WRITE},
      {CTRL_HOME, GE_TOP}, {F5, GE_NOEXIT},    {INS, GE_NOEXIT},    {'a', GE_NOEXIT},
  };
  // clang-format on
  for (const ExitCase& c : cases) {
    SCOPED_TRACE(c.key);
    std::string var = "abc";
    GetList list;
    list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
    GETLISTREADER reader(list, "TEST", 1);
    reader.activate(1);
    list[0].setFocus();
    reader.GetApplyKey(c.key);
    EXPECT_EQ(list[0].exitState(), c.exit_state);
  }
}

TEST_F(Editor, EscWithTheEscapeSettingOffDoesNothing) {
  SET(SET_ESCAPE, false);
  std::string var = "abc";
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  GETLISTREADER reader(list, "TEST", 1);
  reader.activate(1);
  list[0].setFocus();
  reader.GetApplyKey('X');
  reader.GetApplyKey(ESC);
  EXPECT_EQ(list[0].exitState(), GE_NOEXIT);
  EXPECT_EQ(list[0].buffer(), "Xbc");
}

TEST_F(Editor, InsTogglesInsertModeAndOnlyAScoreboardShowsIt) {
  std::string var = "abc";
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  GETLISTREADER reader(list, "TEST", 1);
  reader.activate(1);
  list[0].setFocus();
  reader.GetApplyKey(INS);
  EXPECT_TRUE(set_on(SET_INSERT));
  EXPECT_EQ(text_at(0, 60, 8), "        ");  // scoreboard off: nothing on row 0
  SET(SET_SCOREBOARD, true);
  reader.GetApplyKey(INS);
  EXPECT_FALSE(set_on(SET_INSERT));
  EXPECT_EQ(text_at(0, 60, 8), "        ");
  reader.GetApplyKey(INS);
  EXPECT_EQ(text_at(0, 60, 8), "<insert>");
}

// --- a login-shaped form through READMODAL ----------------------------------

TEST_F(Form, EnterOnAnEmptyNicknameStaysInTheField) {
  keys({ENTER});
  script.then([this] {
    // Refused silently: still the nickname, cursor on its first character.
    EXPECT_EQ(nick_checks, 1);
    EXPECT_EQ(entered, (std::vector<int>{1}));
    EXPECT_EQ(ROW(), 5);
    EXPECT_EQ(COL(), 55);
    keys({'a', ENTER, ESC});
  });
  EXPECT_TRUE(read());
  EXPECT_EQ(nick_checks, 2);
  EXPECT_EQ(nick, pad15("a"));
  EXPECT_EQ(entered, (std::vector<int>{1, 2}));
  EXPECT_EQ(room_checks, 0);
}

TEST_F(Form, ARefusedFieldIsWrittenFirstAndEditingGoesOnFromPositionOne) {
  // A validation that wants three characters; it sees the variable already
  // written, with the cursor right after the field.
  std::vector<std::string> seen;
  list[0] = make_get([this](std::optional<std::string> v) { return v ? nick = *v : nick; }, "cUtente", std::nullopt,
                     [this, &seen](GET& get, GetMessage&) {
                       seen.push_back(nick);
                       EXPECT_EQ(ROW(), get.row());
                       EXPECT_EQ(COL(), get.col() + 15);
                       return trim(nick).size() >= 3;
                     });
  KEYPUT("ab");
  keys({ENTER, 'X', ENTER, ESC});
  EXPECT_TRUE(read());
  EXPECT_EQ(seen, (std::vector<std::string>{pad15("ab"), pad15("Xb")}));
  EXPECT_EQ(nick, std::string(15, ' '));  // Esc: back to the value at focus
}

TEST_F(Form, PgDnFromTheNicknameEndsTheReadWithoutTheRoom) {
  KEYPUT("bob");
  KEYPUT(PGDN);
  EXPECT_TRUE(read());
  EXPECT_EQ(LASTKEY(), PGDN);
  EXPECT_EQ(nick, pad15("bob"));
  EXPECT_EQ(room, std::string(15, ' '));
  EXPECT_EQ(nick_checks, 1);
  EXPECT_EQ(room_checks, 0);
  EXPECT_EQ(entered, (std::vector<int>{1}));
}

TEST_F(Form, PgDnStillValidatesTheField) {
  keys({PGDN});
  script.then([] { keys({'a', CTRL_W}); });
  EXPECT_TRUE(read());
  EXPECT_EQ(nick_checks, 2);
  EXPECT_EQ(LASTKEY(), CTRL_W);
}

TEST_F(Form, DownOnTheLastFieldValidatesAndReentersIt) {
  KEYPUT("n");
  KEYPUT(ENTER);
  KEYPUT("ro");
  KEYPUT(DOWN);
  KEYPUT("X");
  KEYPUT(ENTER);
  EXPECT_TRUE(read());
  EXPECT_EQ(room, pad15("Xo"));
  EXPECT_EQ(room_checks, 2);
  EXPECT_EQ(entered, (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(LASTKEY(), ENTER);
}

TEST_F(Form, EscInTheRoomKeepsTheNicknameAndUndoesTheRoom) {
  room = pad15("old");
  KEYPUT("bob");
  KEYPUT(ENTER);
  KEYPUT("kit");
  KEYPUT(ESC);
  EXPECT_TRUE(read());  // the nickname was written
  EXPECT_EQ(nick, pad15("bob"));
  EXPECT_EQ(room, pad15("old"));
  EXPECT_EQ(room_checks, 0);
  EXPECT_EQ(LASTKEY(), ESC);
  // The room is drawn back from its variable, inactive.
  EXPECT_EQ(text_at(7, 55, 15), pad15("old"));
  EXPECT_EQ(con().screen.at(7, 55).colour, 0x70);
}

TEST_F(Form, AHotKeyMidTypingKeepsTextAndCursor) {
  std::vector<std::string> seen;
  SETKEY(F5, HotKeyBlock([&](std::string proc, int line, std::string var) -> std::optional<bool> {
           seen = {proc, std::to_string(line), var, nick};
           EXPECT_EQ(con().screen.cursor_shape, SC_NONE);
           // Scribble over the field and move the cursor: the editor puts both back.
           PUTTEXTAT(5, 55, "###############");
           SETPOS(0, 0);
           return std::nullopt;
         }));
  std::vector<std::string> after;
  SETKEY(F6, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
           after = {text_at(5, 55, 15), std::to_string(ROW()), std::to_string(COL())};
           return true;
         }));
  KEYPUT("abc");
  keys({F5, F6});
  KEYPUT("d");
  KEYPUT(ENTER);
  script.then([] { keys({ESC}); });
  read();
  EXPECT_EQ(seen, (std::vector<std::string>{"LOGIN", "42", "CUTENTE", pad15("abc")}));
  EXPECT_EQ(after, (std::vector<std::string>{pad15("abc"), "5", "58"}));
  EXPECT_EQ(nick, pad15("abcd"));
}

TEST_F(Form, EscAfterAHotKeyUndoesToTheValueAtFocus) {
  nick = pad15("old");
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return std::nullopt; }));
  keys({CTRL_Y});
  KEYPUT("new");
  keys({F5, ESC});
  EXPECT_TRUE(read());  // the hot key wrote the variable
  EXPECT_EQ(nick, pad15("old"));
  EXPECT_EQ(nick_checks, 0);
}

TEST_F(Form, InsertModeSurvivesAHotKey) {
  nick = pad15("ac");
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return std::nullopt; }));
  keys({RIGHT, INS, F5, 'b', ENTER, ESC});
  read();
  EXPECT_EQ(nick, pad15("abc"));
  EXPECT_TRUE(set_on(SET_INSERT));
}

TEST_F(Form, HotKeyResultsDecideWhetherTheKeyIsAlsoHandled) {
  int calls = 0;
  auto counting = [&calls](std::optional<bool> result) {
    return HotKeyBlock([&calls, result](std::string, int, std::string) {
      ++calls;
      return result;
    });
  };
  SETKEY('x', counting(false));
  SETKEY('y', counting(true));
  SETKEY('z', counting(std::nullopt));
  KEYPUT("xyzx");
  keys({ENTER, ESC});
  read();
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(nick, pad15("xx"));
}

TEST_F(Form, AHotKeyCanUnbindItselfWhileRunning) {
  int calls = 0;
  // A capture too big to live inside the callback object: running the
  // registered copy itself would read freed memory after the unbinding.
  std::string tag(200, 't');
  SETKEY(F5, HotKeyBlock([&calls, tag](std::string, int, std::string) -> std::optional<bool> {
           SETKEY(F5, std::nullopt);
           calls += static_cast<int>(tag.size());
           return std::nullopt;
         }));
  keys({F5, F5, 'a', ENTER, ESC});
  read();
  EXPECT_EQ(calls, 200);
  EXPECT_EQ(nick, pad15("a"));
}

TEST_F(Form, AReadInsideAHotKeyNestsAndTheOuterReadGoesOn) {
  std::string inner = std::string(5, ' ');
  bool inner_updated = false;
  std::string active_after;
  SETKEY(
      F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
        SETKEY(F5, std::nullopt);
        GetList nested;
        SETPOS(20, 10);
        nested.push_back(make_get([&inner](std::optional<std::string> v) { return v ? inner = *v : inner; }, "cInner"));
        inner_updated = READMODAL(nested);
        active_after = active_read() ? active_read()->varName() : "none";
        return std::nullopt;
      }));
  KEYPUT("ab");
  KEYPUT(F5);
  KEYPUT("zz");
  KEYPUT(ENTER);  // ends the nested read
  KEYPUT("c");
  keys({ENTER, ESC});
  EXPECT_TRUE(read());
  EXPECT_TRUE(inner_updated);
  EXPECT_EQ(inner, "zz   ");
  EXPECT_EQ(active_after, "CUTENTE");
  EXPECT_EQ(nick, pad15("abc"));
  EXPECT_EQ(active_read(), nullptr);
}

TEST_F(Form, AKillRequestFromAHotKeyEndsTheReadLikeEsc) {
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> {
           READKILL(true);
           return std::nullopt;
         }));
  KEYPUT("ab");
  KEYPUT(F5);
  EXPECT_TRUE(read());
  EXPECT_EQ(nick, pad15("ab"));  // written before the callback, not undone
  EXPECT_EQ(nick_checks, 0);
}

// --- keys during a wait on something slow ------------------------------------------

// A hot key that waits on the server (keys_while_waiting stands for the
// wait's looks at the keyboard): the keys that only edit the field go in at
// once, the field is drawn and its variable written, the first other key
// and all behind it stay queued in order, and the callback finds its cursor
// where it left it.
TEST_F(Form, KeysTypedWhileAHotKeyWaitsGoInAtOnceAndTheRestWaitsInOrder) {
  std::vector<std::string> during;
  SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
           SETPOS(0, 0);
           KEYPUT("cd");
           keys({HOME, DEL});
           KEYPUT("Z");
           keys({ENTER});
           KEYPUT("z");
           keys_while_waiting();
           during = {text_at(5, 55, 15),        nick,
                     std::to_string(NEXTKEY()), std::to_string(ROW()),
                     std::to_string(COL()),     std::to_string(con().screen.cursor_shape)};
           return std::nullopt;
         }));
  KEYPUT("ab");
  keys({F5});
  script.then([] { keys({PGDN}); });
  EXPECT_TRUE(read());
  EXPECT_EQ(during, (std::vector<std::string>{pad15("Zcd"), pad15("Zcd"), std::to_string(ENTER), "0", "0",
                                              std::to_string(SC_NONE)}));
  EXPECT_EQ(nick, pad15("Zcd"));
  EXPECT_EQ(room, pad15("z"));  // Enter moved on, and z went into the room
}

// Keys that are not the field's to take wait for the read: in a box's own
// key wait inside the hot key, a key bound to a hot key, a typed character
// when a full field moves on by itself.
TEST_F(Form, KeysDuringAWaitGoOnlyWhereTheReadWouldPutThem) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    bool inside_box;
    std::string typed;
    std::string shown;
  };
  const Case cases[] = {
      {"a hot key's wait", [] {}, false, "xy", "abxy"},
      {"a box's key wait inside the hot key", [] {}, true, "xy", "ab"},
      {"a key with a hot key of its own",
       [] { SETKEY('y', HotKeyBlock([](std::string, int, std::string) { return std::optional<bool>(); })); }, false,
       "xy", "abx"},
      {"confirm off: characters wait, editing keys go in", [] { SET(SET_CONFIRM, false); }, false,
       std::string(1, static_cast<char>(BS)) + "x", "a"},
      {"down from the first of two fields waits, with all behind it", [] {}, false,
       "x" + std::string(1, static_cast<char>(DOWN)) + "y", "abx"},
      {"up on the first field waits when the field has a precondition", [] {}, false,
       "x" + std::string(1, static_cast<char>(UP)) + "y", "abx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(nullptr);
    nick = pad15("");
    c.setup();
    std::string shown;
    SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
             if (c.inside_box) {
               script.then([&] {
                 KEYPUT(c.typed);
                 keys_while_waiting();
                 shown = rtrim(text_at(5, 55, 15));
               });
               for (std::size_t i = 0; i < c.typed.size(); ++i) INKEY(0);  // the box takes them
             } else {
               KEYPUT(c.typed);
               keys_while_waiting();
               shown = rtrim(text_at(5, 55, 15));
             }
             KEYPUT(ESC);
             return std::nullopt;
           }));
    KEYPUT("ab");
    keys({F5});
    read();
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(script.empty());
  }
}

// While the read itself waits for a key, an idle task that waits on the
// server (the look for new messages) lets the field take what is typed, as
// the read would; the variable is written only when the field is left, so
// Esc still undoes it all.
TEST_F(Form, KeysTypedWhileTheReadsIdleTaskWaitsGoInAndEscStillUndoes) {
  nick = pad15("old");
  std::string shown, variable;
  int row = -1, col = -1;
  script.then([&] {
    KEYPUT("new");
    keys_while_waiting();
    shown = text_at(5, 55, 15);
    variable = nick;
    row = ROW(), col = COL();
    keys({ESC});
  });
  read();
  EXPECT_EQ(shown, pad15("new"));
  EXPECT_EQ(std::make_pair(row, col), std::make_pair(5, 58)) << "the cursor after what was typed";
  EXPECT_EQ(variable, pad15("old"));
  EXPECT_EQ(nick, pad15("old"));
}

TEST_F(Form, TheCursorShapeIsShownWhileWaitingAndRestoredAfter) {
  for (int shape : {SC_SPECIAL1, SC_NONE}) {
    SCOPED_TRACE(shape);
    SETCURSOR(shape);
    int waiting = -1, handling = -1;
    SETKEY(F5, HotKeyBlock([&handling](std::string, int, std::string) -> std::optional<bool> {
             handling = con().screen.cursor_shape;
             return std::nullopt;
           }));
    script.then([&waiting] {
      waiting = con().screen.cursor_shape;
      keys({F5, ESC});
    });
    read();
    EXPECT_EQ(waiting, shape == SC_NONE ? SC_NORMAL : shape);
    EXPECT_EQ(handling, SC_NONE);
    EXPECT_EQ(con().screen.cursor_shape, shape);
    EXPECT_EQ(ROW(), MAXROW() - 1);
    EXPECT_EQ(COL(), 0);
  }
}

TEST_F(Form, TypingIntoTheLastPositionWithConfirmOffMovesOn) {
  SET(SET_CONFIRM, false);
  KEYPUT(std::string(15, 'n') + "r");
  keys({ENTER});
  EXPECT_TRUE(read());
  EXPECT_EQ(nick, std::string(15, 'n'));
  EXPECT_EQ(room, pad15("r"));
  EXPECT_EQ(LASTKEY(), ENTER);
}

TEST_F(Form, TypingIntoTheLastPositionWithConfirmOnStays) {
  KEYPUT(std::string(15, 'n') + "r");
  keys({ENTER, ESC});
  read();
  EXPECT_EQ(nick, std::string(14, 'n') + "r");
  EXPECT_EQ(nick_checks, 1);
}

TEST_F(Form, InsModeIsProcessWideAndOutlivesTheRead) {
  nick = pad15("bc");
  keys({INS, 'a', ENTER, ESC});
  read();
  EXPECT_EQ(nick, pad15("abc"));
  EXPECT_TRUE(set_on(SET_INSERT));
  nick = pad15("bc");
  keys({'a', ENTER, ESC});
  read();
  EXPECT_EQ(nick, pad15("abc"));
  nick = pad15("bc");
  keys({INS, 'a', ENTER, ESC});
  read();
  EXPECT_FALSE(set_on(SET_INSERT));
  EXPECT_EQ(nick, pad15("ac"));
}

// --- the moves between fields --------------------------------------------------

struct SettleCase {
  const char* name;
  bool exit_setting;
  int skipped;  // field whose precondition is false (0: none)
  std::vector<int> keys;
  std::vector<int> entered;  // precondition calls, in order
};

// clang-format off
const SettleCase kSettleCases[] = {
    {"enter walks to the end", false, 0, {ENTER, ENTER, ENTER}, {1, 2, 3}},
    {"down and tab walk, down on the last stays", false, 0, {DOWN, TAB, DOWN, ESC}, {1, 2, 3, 3}},
    {"up on the first stays", false, 0, {UP, ESC}, {1, 1}},
    {"shift+tab goes back", false, 0, {ENTER, SHIFT_TAB, ESC}, {1, 2, 1}},
    {"ctrl+home goes to the first", false, 0, {ENTER, ENTER, CTRL_HOME, ESC}, {1, 2, 3, 1}},
    {"pgup ends from the middle", false, 0, {ENTER, PGUP}, {1, 2}},
    {"exit setting: down past the last ends", true, 0, {DOWN, DOWN, DOWN}, {1, 2, 3}},
    {"exit setting: up from the first ends", true, 0, {UP}, {1}},
    {"a false precondition is skipped going down", false, 2, {ENTER, ENTER}, {1, 2, 3}},
    {"a false precondition is skipped going up", false, 2, {ENTER, UP, ESC}, {1, 2, 3, 2, 1}},
    {"a skipped first field bounces back down", false, 1, {UP, ESC}, {1, 2, 1, 2}},
};
// clang-format on

void PrintTo(const SettleCase& c, std::ostream* os) { *os << c.name; }

class Moves : public Editor, public ::testing::WithParamInterface<SettleCase> {};

TEST_P(Moves, FollowTheExitStates) {
  const SettleCase& c = GetParam();
  SET(SET_EXIT, c.exit_setting);
  std::string vars[3] = {"a", "b", "c"};
  std::vector<int> entered;
  GetList list;
  for (int i = 0; i < 3; ++i) {
    SETPOS(10 + i, 10);
    list.push_back(make_get([&vars, i](std::optional<std::string> v) { return v ? vars[i] = *v : vars[i]; }, "v",
                            std::nullopt, {},
                            [&entered, &c, i](GET&) {
                              entered.push_back(i + 1);
                              return c.skipped != i + 1;
                            }));
  }
  for (int key : c.keys) KEYPUT(key);
  READMODAL(list);
  EXPECT_EQ(entered, c.entered);
  EXPECT_EQ(LASTKEY(), c.keys.back());
}

INSTANTIATE_TEST_SUITE_P(Table, Moves, ::testing::ValuesIn(kSettleCases), testing_support::CaseName());

// --- READMODAL -----------------------------------------------------------------------

TEST_F(Editor, AnEmptyListReturnsFalseAtOnceWithTheCursorAboveTheLastRow) {
  GetList empty;
  SETPOS(3, 3);
  EXPECT_FALSE(READMODAL(empty));
  EXPECT_EQ(ROW(), 28);
  EXPECT_EQ(COL(), 0);
}

TEST_F(Editor, ReadLevelsAreInTheCallRecord) {
  std::vector<std::string> levels;
  SETKEY(F5, HotKeyBlock([&levels](std::string, int, std::string) -> std::optional<bool> {
           for (int i = 0; !PROCNAME(i).empty(); ++i) levels.push_back(PROCNAME(i));
           return std::nullopt;
         }));
  std::string var = "abc";
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  keys({F5, ESC});
  {
    CallFrame frame("MAIN", 7);
    READMODAL(list);
  }
  EXPECT_EQ(levels, (std::vector<std::string>{"GETLISTREADER:GETDOSETKEY", "GETLISTREADER:GETAPPLYKEY",
                                              "GETLISTREADER:READER", "GETLISTREADER:READMODAL", "READMODAL", "MAIN"}));
}

// --- characters the code page lacks, typed and pasted ----------------------------

struct ForeignCase {
  const char* name;
  const char* typed;  // UTF-8 as the terminal sends it
  const char* field;  // the field's text afterwards, shown as UTF-8
  int bells;          // characters that became nothing
};

// clang-format off
const ForeignCase kForeignCases[] = {
    {"accented capitals keep their letter", "È vero, Òscar: perché?", "E vero, Oscar: perché?", 0},
    {"every Italian capital", "À Ì Ù Á Í Ó Ú É Ä", "A I U A I O U É Ä", 0},
    {"combining accents compose with the letter before",
     "e\xCC\x81 e\xCC\x80 u\xCC\x88 n\xCC\x83", "é è ü ñ", 0},
    {"a combining accent the page cannot compose leaves the letter", "E\xCC\x80 q\xCC\x81", "E q", 0},
    {"a combining accent with no letter typed before it", "\xCC\x81" "ab", "ab", 1},
    {"euro, quotes, dashes, ellipsis", "5€ “sì” – l’ok…", "5EUR \"sì\" - l'ok...", 0},
    {"compatibility forms spelled out", "ﬁne Ａ ™", "fine A TM", 0},
    {"letters of the page stay themselves", "ñÑ¿¡ ß Σ µ ½ £", "ñÑ¿¡ ß Σ µ ½ £", 0},
    {"no form at all rings the bell", "ok 👍 中 λ ж", "ok", 4},
    {"zero-width characters are nothing to see", "a\u200Db\uFE0Fc\u00ADd", "abcd", 0},
};
// clang-format on

void PrintTo(const ForeignCase& c, std::ostream* os) { *os << c.name; }

class ForeignText : public Editor, public ::testing::WithParamInterface<std::tuple<ForeignCase, bool>> {};

// Through the real decoder and the real read: the terminal's bytes as keys
// or as a bracketed paste give the same field and the same bells.
TEST_P(ForeignText, BecomesTheNearestTextOfTheCodePageOrRingsTheBell) {
  const auto& [c, pasted] = GetParam();
  FakeDevice device;
  start(&device);
  std::string var(30, ' ');
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  const std::string typed = pasted ? "\x1b[200~" + std::string(c.typed) + "\x1b[201~" : c.typed;
  device.pending.push_back(typed);
  script.then([] { keys({ENTER}); });  // after a pause: right after a paste it would be the paste's
  READMODAL(list);
  EXPECT_EQ(cp437_to_utf8(rtrim(var)), c.field);
  EXPECT_EQ(std::count(device.written.begin(), device.written.end(), '\a'), c.bells);
}

INSTANTIATE_TEST_SUITE_P(Table, ForeignText, ::testing::Combine(::testing::ValuesIn(kForeignCases), ::testing::Bool()),
                         [](const auto& row) {
                           return testing_support::case_name(std::get<0>(row.param).name) +
                                  (std::get<1>(row.param) ? "_pasted" : "_typed");
                         });

TEST_F(Editor, TheBellRingsOnTheLastPositionWhenSet) {
  FakeDevice device;
  start(&device);
  std::string var = "abc";
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  auto bells = [&device] { return std::count(device.written.begin(), device.written.end(), '\a'); };
  for (bool bell : {false, true}) {
    SCOPED_TRACE(bell);
    SET(SET_BELL, bell);
    std::ptrdiff_t before = -1;
    keys({'x', 'y'});  // not yet on the last position
    script.then([&] {
      before = bells();
      keys({'z', ESC});
    });
    READMODAL(list);
    EXPECT_EQ(before, 0);
    EXPECT_EQ(bells(), bell ? 1 : 0);
    device.written.clear();
  }
}

// --- what goes past a field's end ------------------------------------------------

struct OverflowCase {
  const char* name;
  bool insert;
  std::string start;      // the variable at focus, 10 wide
  std::vector<int> keys;  // then Enter
  std::string field;      // the variable afterwards
  std::string kept;       // what the field kept past its end
  std::vector<std::size_t> told;
};

std::vector<int> chars(const std::string& text) {
  std::vector<int> out;
  for (unsigned char c : text) out.push_back(c);
  return out;
}
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const std::string kBlank10(10, ' ');
const OverflowCase kOverflowCases[] = {
    {"typed to exactly the width", false, kBlank10, chars("abcdefghij"), "abcdefghij", "", {}},
    {"typed past the end", false, kBlank10, chars("abcdefghijKLM"), "abcdefghij", "KLM", {1, 2, 3}},
    {"past the end in insert mode", true, kBlank10, chars("abcdefghijKLM"), "abcdefghij", "KLM", {1, 2, 3}},
    {"backspace takes back what went past the end first",
     false,
     kBlank10,
     chars("abcdefghijKL") + std::vector<int>{BS, BS, BS},
     "abcdefghi ",
     "",
     {1, 2, 1, 0}},
    {"backspace after the last position takes its own character",
     false,
     kBlank10,
     chars("abcdefghij") + std::vector<int>{BS},
     "abcdefghi ",
     "",
     {}},
    {"backspace after a pushing insert at the end brings the kept one back",
     true,
     "abcdefghij",
     {END, 'X', BS},
     "abcdefghij",
     "",
     {1, 0}},
    {"an insert pushes the last character out, first past the end",
     true,
     "abcdefghij",
     {HOME, 'X', 'Y'},
     "XYabcdefgh",
     "ij",
     {1, 2}},
    {"an insert pushes out blanks that only pad", true, "abc       ", {HOME, 'X', 'Y'}, "XYabc     ", "", {}},
    {"after moving back the last position is typed over",
     false,
     kBlank10,
     chars("abcdefghijK") + std::vector<int>{LEFT, RIGHT, 'Z', 'Q'},
     "abcdefghiZ",
     "QK",
     {1, 2}},
    {"a stand-in goes in whole",
     false,
     kBlank10,
     chars("abcdefgh") + std::vector<int>{K_UNICODE_BASE + 0x20AC},
     "abcdefghEU",
     "R",
     {1}},
    {"an accent composes with the character past the end",
     false,
     kBlank10,
     chars("abcdefghije") + std::vector<int>{K_UNICODE_BASE + 0x301},
     "abcdefghij",
     "\x82",
     {1}},
    {"undo puts back what was kept at focus",
     false,
     kBlank10,
     chars("abcdefghijKL") + std::vector<int>{CTRL_U},
     kBlank10,
     "",
     {1, 2, 0}},
};

void PrintTo(const OverflowCase& c, std::ostream* os) { *os << c.name; }

class Overflow : public Editor, public ::testing::WithParamInterface<OverflowCase> {};

// A field that keeps what goes past its end: nothing typed is lost, the
// block hears each change of how much is kept, and the read's caller finds
// it after the read. A field typed to its width keeps nothing.
TEST_P(Overflow, WhatGoesPastTheEndIsKeptInOrder) {
  const OverflowCase& c = GetParam();
  SET(SET_INSERT, c.insert);
  std::string var = c.start;
  std::vector<std::size_t> told;
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  list.back().keepOverflow([&told](std::size_t kept) { told.push_back(kept); });
  for (int key : c.keys) KEYPUT(key);
  KEYPUT(ENTER);
  READMODAL(list);
  EXPECT_EQ(var, c.field);
  EXPECT_EQ(list.back().overflow(), c.kept);
  EXPECT_EQ(told, c.told);
}

INSTANTIATE_TEST_SUITE_P(Table, Overflow, ::testing::ValuesIn(kOverflowCases), testing_support::CaseName());

// Without the block a field is the designed one: with confirm on, each
// character past the end replaces the last one.
TEST_F(Editor, AFieldThatKeepsNothingPastItsEndReplacesTheLastCharacter) {
  std::string var = kBlank10;
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  KEYPUT("abcdefghijKLM");
  KEYPUT(ENTER);
  READMODAL(list);
  EXPECT_EQ(var, "abcdefghiM");
  EXPECT_EQ(list.back().overflow(), "");
}

// A bracketed paste far longer than the field, through the real decoder:
// the field takes what fits and keeps the rest; the next focus starts from
// what it is given.
TEST_F(Editor, APasteLongerThanTheFieldIsKeptWhole) {
  FakeDevice device;
  start(&device);
  std::string pasted;
  for (int i = 0; pasted.size() < 150; ++i) pasted += "word" + std::to_string(i) + " ";
  pasted.resize(150);
  std::string var(70, ' ');
  std::size_t last_told = 0;
  GetList list;
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  list.back().keepOverflow([&last_told](std::size_t kept) { last_told = kept; });
  device.pending.push_back("\x1b[200~" + pasted + "\x1b[201~");
  script.then([] { keys({ENTER}); });  // after a pause: right after a paste it would be the paste's
  READMODAL(list);
  EXPECT_EQ(var, pasted.substr(0, 70));
  EXPECT_EQ(list.back().overflow(), pasted.substr(70));
  EXPECT_EQ(last_told, 80u);

  list.back().overflow("kept");
  KEYPUT(ENTER);
  READMODAL(list);
  EXPECT_EQ(list.back().overflow(), "kept");
}

// An eight-character field at row 3, column 10, over `var`, on a terminal
// that records what it is sent.
class OneField : public Editor {
 protected:
  FakeDevice device;
  std::string var = std::string(8, ' ');
  GetList list;

  void SetUp() override {
    start(&device);
    SETPOS(3, 10);
    list.push_back(make_get([this](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
  }
};

// What a key does reaches the terminal as one write, the cursor shown again
// for the next key included, so a typed key shows whole at once; a hot key
// that changes nothing writes nothing; a hot key that waits for a key shows
// what it drew before it waits.
TEST_F(OneField, EachKeyReachesTheTerminalAsOneWrite) {
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return std::nullopt; }));
  SETKEY(F6, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> {
           PUTTEXTAT(0, 0, "busy");
           EXPECT_EQ(INKEY(0), 'q');
           return std::nullopt;
         }));
  struct Step {
    int key;
    int writes;         // writes the key made, up to the next wait
    const char* shows;  // among those bytes
  } steps[] = {{'a', 1, "a"}, {'b', 1, "b"}, {F5, 0, ""}, {BS, 1, " "}};
  std::size_t mark = 0;
  int writes = 0;
  auto put = [&](int key) {
    mark = device.written.size();
    writes = device.writes;
    KEYPUT(key);
  };
  script.then([&] { put(steps[0].key); });
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    script.then([&, i] {
      const Step& step = steps[i];
      SCOPED_TRACE(step.key);
      const std::string bytes = device.written.substr(mark);
      EXPECT_EQ(device.writes - writes, step.writes) << bytes;
      EXPECT_NE(bytes.find(step.shows), std::string::npos) << bytes;
      EXPECT_EQ(bytes.find("\x1b[?25l"), std::string::npos) << "the cursor hidden and shown around the key";
      put(i + 1 < std::size(steps) ? steps[i + 1].key : F6);
    });
  }
  std::string at_inner_wait;
  script.then([&] {
    at_inner_wait = device.written.substr(mark);
    KEYPUT('q');
  });
  script.then([] { keys({ENTER}); });
  READMODAL(list);
  EXPECT_NE(at_inner_wait.find("busy"), std::string::npos) << at_inner_wait;
  EXPECT_EQ(var, "a       ");
}

// Keys a hot key's wait takes reach the terminal during the wait, though
// the key's drawing is held until it ends, with the cursor still shown.
TEST_F(OneField, KeysTakenDuringAWaitReachTheTerminalBeforeTheWaitEnds) {
  std::string during;
  SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
           PUTTEXTAT(0, 0, "held");
           const std::size_t mark = device.written.size();
           KEYPUT("hi");
           keys_while_waiting();
           during = device.written.substr(mark);
           return std::nullopt;
         }));
  keys({F5});
  script.then([] { keys({ENTER}); });
  READMODAL(list);
  EXPECT_NE(during.find("hi"), std::string::npos) << during;
  EXPECT_EQ(during.find("\x1b[?25l"), std::string::npos) << "the cursor hidden while typing shows";
  EXPECT_EQ(var, "hi      ");
}

// A field like the chat's message: the only one of its read, valid when not
// blank, without a precondition.
class MessageField : public Editor {
 protected:
  std::string var = std::string(20, ' ');
  int checks = 0;
  GetList list;

  void SetUp() override {
    Editor::SetUp();
    make_field();
  }
  void make_field() {
    list.clear();
    SETPOS(27, 18);
    list.push_back(make_get([this](std::optional<std::string> v) { return v ? var = *v : var; }, "cMesg", std::nullopt,
                            [this](GET&, GetMessage&) {
                              ++checks;
                              return !empty_text(var);
                            }));
    list.back().display();
  }

  // What the field shows, where the cursor is, the validations and the
  // variable after "ab", `more` and F5, whose hot key waits on the server:
  // `more` typed at the read's pace before F5, or during that wait. The
  // keys the wait leaves queued are handled after it.
  struct Seen {
    std::string text;
    int col;
    int checks;
    std::string variable;
    bool operator==(const Seen&) const = default;
  };
  Seen typed(const std::vector<int>& more, bool during_a_wait, bool* all_taken = nullptr) {
    start(nullptr);
    var = std::string(20, ' ');
    checks = 0;
    list.back().display();
    SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
             if (during_a_wait)
               for (int k : more) KEYPUT(k);
             keys_while_waiting();
             if (all_taken) *all_taken = NEXTKEY() == 0;
             return std::nullopt;
           }));
    KEYPUT("ab");
    if (!during_a_wait)
      for (int k : more) KEYPUT(k);
    KEYPUT(F5);
    Seen seen;
    script.then([&] {
      seen = {rtrim(text_at(27, 18, 20)), COL(), checks, rtrim(var)};
      KEYPUT(ESC);
    });
    READMODAL(list);
    return seen;
  }
};

// In a read of one field, Up, Down, Tab and Shift+Tab leave the field and
// come back to it, the cursor on its first character: nothing else. During
// a wait they are taken with the keys that only edit, so everything typed
// after them shows at once, and the field ends as if typed at the read's
// pace, its validation run the same number of times.
TEST_F(MessageField, MovesThatComeBackToTheFieldAreTakenDuringAWaitAsTheReadWouldTakeThem) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    std::string shows;
  };
  const Case cases[] = {
      {"up", {'c', UP, 'X'}, "Xbc"},
      {"down", {'c', DOWN, 'X'}, "Xbc"},
      {"tab", {'c', TAB, 'X'}, "Xbc"},
      {"shift+tab", {'c', SHIFT_TAB, 'X'}, "Xbc"},
      {"after a move, the end of the text", {UP, END, 'c', DOWN, DEL, 'Y'}, "Yc"},
      {"a blank field is refused and stays", {BS, BS, UP, 'z', TAB, 'Z'}, "Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool all_taken = false;
    const Seen waited = typed(c.keys, true, &all_taken);
    const Seen paced = typed(c.keys, false);
    EXPECT_TRUE(all_taken) << "keys left for after the wait";
    EXPECT_EQ(waited.text, c.shows);
    EXPECT_EQ(waited, paced);
  }
}

// A move that would leave for another field, or end the read, or meet a
// hot key of its own waits its turn, and everything typed after it too.
TEST_F(MessageField, MovesThatWouldNotComeBackWaitWithAllBehindThem) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    int key;
  };
  const Case cases[] = {
      {"the exit setting ends the read at up", [] { SET(SET_EXIT, true); }, UP},
      {"the exit setting ends the read at down", [] { SET(SET_EXIT, true); }, DOWN},
      {"a hot key of its own",
       [] { SETKEY(TAB, HotKeyBlock([](std::string, int, std::string) { return std::optional<bool>(); })); }, TAB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(nullptr);
    var = std::string(20, ' ');
    c.setup();
    std::string shown;
    int head = 0;
    SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
             KEYPUT('c');
             KEYPUT(c.key);
             KEYPUT('X');
             keys_while_waiting();
             shown = rtrim(text_at(27, 18, 20));
             head = NEXTKEY();
             while (INKEY() != 0) {}
             KEYPUT(ESC);
             return std::nullopt;
           }));
    KEYPUT("ab");
    KEYPUT(F5);
    READMODAL(list);
    EXPECT_EQ(shown, "abc");
    EXPECT_EQ(head, c.key);
  }
}

// An end that unwinds out of the read (the error box's Quit, the cancel
// keys, a signal) while keys are still queued for the field: they go into
// its text, so that the report of what was typed names them.
TEST_F(MessageField, AnEndInsideTheReadPutsTheKeysStillQueuedIntoTheFieldsText) {
  struct Case {
    const char* name;
    std::vector<int> queued;
    std::string text;
  };
  const Case cases[] = {
      {"letters after an Enter go after the text, a blank between", {ENTER, 'x', 'y'}, "ab xy"},
      {"each key that would post puts a blank", {PGDN, 'x', CTRL_W, 'y'}, "ab x y"},
      {"editing keys edit", {LEFT, BS, 'c', 'd', HOME, DEL}, "d"},
      {"a move puts the cursor at the start", {UP, 'Z', TAB, DEL}, "b"},
      {"hot keys are left out", {F6, 'c'}, "abc"},
      {"nothing from an Escape on", {'c', ESC, 'd'}, "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    start(nullptr);
    var = std::string(20, ' ');
    make_field();
    SETKEY(F6, HotKeyBlock([](std::string, int, std::string) { return std::optional<bool>(); }));
    SETKEY(F5, HotKeyBlock([&](std::string, int, std::string) -> std::optional<bool> {
             for (int k : c.queued) KEYPUT(k);
             throw Quit{1};
           }));
    KEYPUT("ab");
    KEYPUT(F5);
    EXPECT_THROW(READMODAL(list), Quit);
    EXPECT_EQ(rtrim(list.back().buffer()), c.text);
    EXPECT_EQ(NEXTKEY(), 0);
  }
}

// --- bad input -----------------------------------------------------------------

TEST_F(Form, TenThousandRandomKeysKeepBothFieldsWholeAndTheReadAlive) {
  // Every kind of code; queued by KEYPUT, even the cancel codes are plain keys.
  std::vector<int> pool;
  for (int k = -47; k <= 310; ++k) pool.push_back(k);
  for (int k : {397,
                398,
                400,
                401,
                402,
                403,
                404,
                405,
                406,
                407,
                408,
                409,
                411,
                413,
                415,
                416,
                417,
                418,
                419,
                420,
                421,
                423,
                1001,
                1002,
                1003,
                1004,
                1006,
                1014,
                1015,
                5000,
                K_UNICODE_BASE + 0x263a,
                -1000})
    pool.push_back(k);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
  // Alive: once every key is taken (the script runs only then) a read still
  // waits for keys, and takes the next one: an F5 reaches its hot key.
  int fed = 0, f5_taken = 0, f5_before = -1;
  bool waiting_after = false;
  std::function<void()> feed = [&] {
    for (int i = 0; i < 40 && fed < 10000; ++i, ++fed) KEYPUT(pool[pick(random)]);
    if (fed < 10000) {
      script.then(feed);
      return;
    }
    script.then([&] {
      waiting_after = active_read() != nullptr;
      f5_before = f5_taken;
      KEYPUT(F5);
    });
    script.then([] {});  // a pass after the F5 was taken
  };
  SETKEY(F5, HotKeyBlock([&f5_taken](std::string, int, std::string) -> std::optional<bool> {
           ++f5_taken;
           return std::nullopt;
         }));
  script.then(feed);
  int reads = 0;
  for (;;) {
    try {
      read();
    } catch (const ScriptStuck&) {
      break;  // every key was taken
    }
    ++reads;
    ASSERT_EQ(nick.size(), 15u);
    ASSERT_EQ(room.size(), 15u);
    ASSERT_EQ(active_read(), nullptr);
  }
  EXPECT_TRUE(waiting_after) << "no read waited for keys after the ten thousand";
  EXPECT_EQ(f5_taken, f5_before + 1) << "the key after them was not taken";
  EXPECT_GT(reads, 10);
  EXPECT_EQ(nick.size(), 15u);
  EXPECT_EQ(room.size(), 15u);
}

}  // namespace
}  // namespace console
