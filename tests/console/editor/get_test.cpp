// The field editor: editing keys on one field, moves between fields, leaving
// a field, hot keys in the middle of editing, nested reads, the cursor around
// a read, and field creation and drawing. Keys go in through the keyboard
// queue and the real reader, on a headless 30 x 100 console.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <random>

#include "console/base/call_record.h"
#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/editor/get.h"
#include "console/editor/hot_keys.h"
#include "console/editor/read_modal.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_port.h"
#include "tests/support/key_script.h"

namespace console {
namespace {

using testing_support::FakeClock;
using testing_support::FakeDevice;
using testing_support::KeyScript;
using testing_support::ScriptStuck;

// Short names of the key codes these tests type.
// clang-format off
enum : int {
  HOME = K_HOME, CTRL_RIGHT = K_CTRL_RIGHT, PGDN = K_PGDN, RIGHT = K_RIGHT, UP = K_UP, END = K_END,
  DEL = K_DEL, BS = K_BS, TAB = K_TAB, ENTER = K_ENTER, PGUP = K_PGUP, LEFT = K_LEFT, CTRL_T = K_CTRL_T,
  CTRL_U = K_CTRL_U, INS = K_INS, CTRL_W = K_CTRL_W, DOWN = K_DOWN, CTRL_Y = K_CTRL_Y,
  CTRL_LEFT = K_CTRL_LEFT, ESC = K_ESC, CTRL_HOME = K_CTRL_HOME, CTRL_BS = K_CTRL_BS, SHIFT_TAB = K_SH_TAB,
  F5 = K_F5, F6 = K_F6,
};
// clang-format on

// '.' stands for a blank, so field contents read at a glance.
std::string dots(std::string text) {
  for (char& c : text)
    if (c == '.') c = ' ';
  return text;
}

// Keeps the settings the editor reads and the hot keys a test binds from
// leaking into the next test; gives each test a fresh headless console whose
// key waits run a script of steps, one per wait with an empty queue.
class Editor : public ::testing::Test {
 protected:
  FakeClock clock;
  std::map<int, Value> saved;
  KeyScript script;

  void SetUp() override { start(nullptr); }
  // A fresh console on the device (headless without one) with the
  // settings of these tests and the script's idle task.
  void start(Device* device) {
    reset(30, 100, device, &clock);
    for (int s = SET_BELL; s <= SET_DELIMCHARS; ++s) saved[s] = SET(s);
    SET(SET_CONFIRM, std::string("ON"));
    SET(SET_SCOREBOARD, std::string("OFF"));
    script.install();
  }
  void TearDown() override {
    for (auto& [s, v] : saved) SET(s, v);
    for (int key : {int(F5), int(F6), int('x'), int('y'), int('z')}) SETKEY(key, std::nullopt);
  }

  static void keys(std::initializer_list<int> codes) {
    for (int k : codes) KEYPUT(k);
  }

  // Screen text of a row segment.
  static std::string text_at(int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c)
      out += static_cast<char>(unicode_to_cp437(con().screen.at(row, c).ch).value_or('?'));
    return out;
  }
};

// --- editing keys on one field ---------------------------------------------

struct EditCase {
  const char* name;
  const char* before;  // '.' is a blank
  int cursor;
  std::vector<int> keys;
  bool insert;
  const char* after;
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

class EditingKeys : public Editor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditingKeys, ChangeBufferAndCursorAsDefined) {
  const EditCase& c = GetParam();
  SET(SET_INSERT, c.insert);
  std::string var = dots(c.before);
  GetList list;
  SETPOS(3, 10);
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar"));
  GETLISTREADER reader(list, "TEST", 1);
  reader.activate(1);
  GET& get = list[0];
  get.setFocus();
  get.pos(c.cursor);
  for (int key : c.keys) reader.GetApplyKey(key);

  EXPECT_EQ(get.buffer(), dots(c.after));
  EXPECT_EQ(get.pos(), c.cursor_after);
  EXPECT_EQ(get.exitState(), GE_NOEXIT);
  // What the screen shows follows the buffer, and the cursor its position.
  EXPECT_EQ(text_at(3, 10, 8), dots(c.after));
  EXPECT_EQ(ROW(), 3);
  EXPECT_EQ(COL(), 10 + c.cursor_after - 1);
  // Editing alone never writes the variable.
  EXPECT_EQ(var, dots(c.before));
}

INSTANTIATE_TEST_SUITE_P(Table, EditingKeys, ::testing::ValuesIn(kEditCases), testing_support::CaseName());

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

// Two 15-character fields, nickname and room, each valid when not empty;
// counts validations and records the fields entered.
class Form : public Editor {
 protected:
  std::string nick = std::string(15, ' ');
  std::string room = std::string(15, ' ');
  int nick_checks = 0, room_checks = 0;
  std::vector<int> entered;
  GetList list;

  void SetUp() override {
    Editor::SetUp();
    SETPOS(5, 55);
    add_field(nick, "cUtente", nick_checks, 1);
    SETPOS(7, 55);
    add_field(room, "cStanza", room_checks, 2);
  }

  // A text field over `variable` that holds when it is not empty, counting
  // its validations and recording `id` each time it is entered.
  void add_field(std::string& variable, const char* name, int& checks, int id) {
    list.push_back(make_get([&variable](std::optional<std::string> v) { return v ? variable = *v : variable; }, name,
                            std::nullopt,
                            [&variable, &checks](GET&, GetMessage&) {
                              ++checks;
                              return !empty_text(variable);
                            },
                            [this, id](GET&) {
                              entered.push_back(id);
                              return true;
                            }));
    list.back().display();
  }

  bool read() {
    CallFrame frame("LOGIN", 42);
    return READMODAL(list);
  }
};

std::string pad15(const std::string& text) { return text + std::string(15 - text.size(), ' '); }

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

// --- READMODAL, fields and the registry ------------------------------------------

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

TEST_F(Editor, AFieldIsMadeAtTheCursorAndDrawnInTheInactiveColour) {
  std::string var = "abc  ";
  PUTTEXTAT(5, 30, "Label ");
  SETPOS(5, 36);
  GET get = make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "cVar");
  EXPECT_EQ(get.row(), 5);
  EXPECT_EQ(get.col(), 36);
  EXPECT_EQ(get.colorSpec(), "N/W,N/W,W/N,W+/N");
  EXPECT_FALSE(get.hasFocus());
  EXPECT_EQ(get.pos(), 0);
  EXPECT_EQ(text_at(5, 36, 5), "     ");  // nothing drawn yet
  get.display();
  EXPECT_EQ(text_at(5, 36, 5), "abc  ");
  for (int c = 36; c < 41; ++c) EXPECT_EQ(con().screen.at(5, c).colour, 0x70) << c;
  EXPECT_EQ(con().screen.at(5, 41).colour, 0x07);
  EXPECT_EQ(ROW(), 5);
  EXPECT_EQ(COL(), 41);
}

TEST_F(Editor, FieldColoursFollowTheColourSettingAndIntensity) {
  SET(SET_INTENSITY, false);
  EXPECT_EQ(make_get({}, "v").colorSpec(), "N/W,N/W,W/N,W/N");
  SET(SET_INTENSITY, true);
  SETCOLOR("W/B,R/W,N/N,G/N,B/W");
  GET get = make_get({}, "v");
  EXPECT_EQ(get.colorSpec(), "B/W,R/W,W/B,G/N");
  EXPECT_EQ(get.colour(0), 0x71);
  EXPECT_EQ(get.colour(1), 0x74);
  // Entries that name no colour: the first becomes black, the others take
  // the first one's.
  get.colorSpec("zz,R/W,,");
  EXPECT_EQ(get.colorSpec(), "N/N,R/W,N/N,N/N");
  get.colorSpec("B/W,zz");
  EXPECT_EQ(get.colorSpec(), "B/W,B/W,B/W,B/W");
}

TEST_F(Editor, DelimitersShiftTheFieldAndFrameIt) {
  SET(SET_DELIMITERS, true);
  SET(SET_DELIMCHARS, std::string("[]"));
  std::string var = "ab";
  SETPOS(2, 10);
  GET get = make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v");
  EXPECT_EQ(get.col(), 11);
  get.display();
  EXPECT_EQ(text_at(2, 10, 4), "[ab]");
}

TEST_F(Editor, SetkeyRegistersReplacesAndRemoves) {
  auto tagged = [](bool tag) {
    return HotKeyBlock([tag](std::string, int, std::string) -> std::optional<bool> { return tag; });
  };
  auto call = [](const std::optional<HotKeyBlock>& b) { return (*b)("", 0, ""); };
  EXPECT_FALSE(SETKEY(F5).has_value());
  EXPECT_FALSE(SETKEY(F5, tagged(true)).has_value());
  ASSERT_TRUE(SETKEY(F5).has_value());
  EXPECT_EQ(call(SETKEY(F5)), true);
  auto replaced = SETKEY(F5, tagged(false));
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(call(replaced), true);
  EXPECT_EQ(call(SETKEY(F5)), false);
  auto removed = SETKEY(F5, std::nullopt);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(call(removed), false);
  EXPECT_FALSE(SETKEY(F5).has_value());
  // An empty callback removes as well.
  SETKEY(F6, tagged(true));
  EXPECT_TRUE(SETKEY(F6, HotKeyBlock{}).has_value());
  EXPECT_FALSE(SETKEY(F6).has_value());
  // Key 0 cannot be registered.
  EXPECT_FALSE(SETKEY(0, tagged(true)).has_value());
  EXPECT_FALSE(SETKEY(0).has_value());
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
  device.pending.push_back("\r");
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

// What a key does reaches the terminal as one write, the cursor shown again
// for the next key included, so a typed key shows whole at once; a hot key
// that changes nothing writes nothing; a hot key that waits for a key shows
// what it drew before it waits.
TEST_F(Editor, EachKeyReachesTheTerminalAsOneWrite) {
  FakeDevice device;
  start(&device);
  std::string var(8, ' ');
  GetList list;
  SETPOS(3, 10);
  list.push_back(make_get([&var](std::optional<std::string> v) { return v ? var = *v : var; }, "v"));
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
  int fed = 0;
  std::function<void()> feed = [&] {
    for (int i = 0; i < 40 && fed < 10000; ++i, ++fed) KEYPUT(pool[pick(random)]);
    if (fed < 10000) script.then(feed);
  };
  SETKEY(F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return std::nullopt; }));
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
  EXPECT_EQ(fed, 10000);
  EXPECT_GT(reads, 10);
  EXPECT_EQ(nick.size(), 15u);
  EXPECT_EQ(room.size(), 15u);
}

}  // namespace
}  // namespace console
