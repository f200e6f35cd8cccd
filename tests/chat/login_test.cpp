// MAIN's first phase on a headless 30 x 100 console: the login form as drawn,
// the Escape way out, the cleaning of nickname and room and the connection
// notice with its pause. Keys go in through the keyboard queue.
#include <gtest/gtest.h>

#include <fstream>

#include "chat/chat.h"
#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/editor/hot_keys.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/chat/chat_driver.h"
#include "tests/support/screen_check.h"

namespace chat {
namespace {

using namespace console;
using testing_support::expect_only_spans;
using testing_support::Span;
using testing_support::text_at;

enum : int { PGDN = K_PGDN, ENTER = K_ENTER, ESC = K_ESC, F5 = K_F5, F6 = K_F6 };

std::string pad15(const std::string& text) { return text + std::string(15 - text.size(), ' '); }

class Login : public ::testing::Test {
 protected:
  chat_test::ChatDriver chat;
  std::int64_t last_feed = 0;  // when the script last took a step

  void SetUp() override {
    chat.start();
    // Nothing listens on port 1: past the form, the connection fails and
    // choosing the database raises.
    chat.setting("BRIVOLA_HOST", "127.0.0.1");
    chat.setting("BRIVOLA_PORT", "1");
    // The program's pauses (the connection's) take no step.
    chat.script.outside_read = [] {};
    chat.script.after_step = [this] { last_feed = chat.clock.now; };
  }
  void TearDown() override { chat.finish(); }

  // Runs MAIN through the form; it must end by trying to connect.
  void main_until_connection() {
    auto raised = chat.run_until_error();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->error.SUBCODE, 2020);
    EXPECT_EQ(raised->error.OPERATION, "MYSQL_SELECT_DB");
  }
  void then(std::function<void()> step) { chat.then(std::move(step)); }
  static void keys(std::initializer_list<int> codes) { chat_test::ChatDriver::keys(codes); }
  static bool blank_screen() {
    const Screen& s = con().screen;
    for (int r = 0; r < s.rows(); ++r)
      for (int c = 0; c < s.cols(); ++c)
        if (s.at(r, c) != Cell{}) return false;
    return true;
  }
};

TEST_F(Login, TheFormIsDrawnWithItsTextsPositionsAndColours) {
  PUTTEXTAT(12, 12, "left over from before");
  PUTTEXTAT(24, 70, "bottom right");
  Screen shot;
  int shape = -1;
  bool f5_bound = false, confirm = false, scoreboard = true;
  then([&] {
    shot = con().screen;
    shape = shot.cursor_shape;
    f5_bound = SETKEY(F5).has_value();
    confirm = set_on(SET_CONFIRM);
    scoreboard = set_on(SET_SCOREBOARD);
    keys({ESC});
  });
  chat.run();
  ASSERT_EQ(shot.rows(), 30);
  ASSERT_EQ(shot.cols(), 100);

  const std::vector<Span> spans = {
      {5, 30, "Nick Name (nome utente) ", 0x07}, {5, 55, std::string(15, ' '), 0x70},
      {7, 30, "Room (stanza)           ", 0x07}, {7, 55, std::string(15, ' '), 0x70},
      {28, 43, "<ESC> to close", 0x0E},
  };
  // Everything else was cleared to blanks in white on black.
  expect_only_spans(shot, spans);
  // Waiting in the nickname field, cursor shown on its first character.
  EXPECT_EQ(shot.cursor_row, 5);
  EXPECT_EQ(shot.cursor_col, 55);
  EXPECT_EQ(shape, SC_NORMAL);
  EXPECT_TRUE(f5_bound);
  EXPECT_TRUE(confirm);
  EXPECT_FALSE(scoreboard);
}

TEST_F(Login, EscapeClearsTheScreenUnbindsF5AndCleansNothing) {
  KEYPUT("O'Neil");
  KEYPUT(ENTER);
  KEYPUT("kit");
  then([] { keys({ESC}); });
  chat.run();
  EXPECT_EQ(LASTKEY(), ESC);
  EXPECT_EQ(MAXROW(), 24);  // SETMODE(25, 80)
  EXPECT_EQ(MAXCOL(), 79);
  EXPECT_TRUE(blank_screen());
  EXPECT_EQ(ROW(), 0);
  EXPECT_EQ(COL(), 0);
  EXPECT_FALSE(SETKEY(F5).has_value());
  EXPECT_EQ(state().cUtente, pad15("O'Neil"));  // accepted, and not cleaned
  EXPECT_EQ(state().cStanza, std::string(15, ' '));
  EXPECT_LT(chat.clock.now - last_feed, 100);  // no connection pause
}

TEST_F(Login, NicknameAndRoomAreCleanedAndTheNoticeIsShownForItsPause) {
  KEYPUT("O'Neil");
  KEYPUT(ENTER);
  KEYPUT("a\"b\\c''");
  then([] { keys({ENTER}); });
  main_until_connection();
  EXPECT_EQ(state().cUtente, "O Neil         ");
  EXPECT_EQ(state().cStanza, "a b c          ");
  EXPECT_EQ(state().nLastRec, 0);
  EXPECT_EQ(text_at(con().screen, 11, 5, 20), "Wait. Connection....");
  EXPECT_EQ(con().screen.at(11, 5).colour, 0x07);
  // TONE(0, 18): 18 ticks of 1/18.2 s, run as 20 ms idle passes.
  EXPECT_GE(chat.clock.now - last_feed, 989);
  EXPECT_LT(chat.clock.now - last_feed, 989 + 40);
  EXPECT_TRUE(SETKEY(F5).has_value());
}

TEST_F(Login, PgDnInTheNicknameSkipsTheRoom) {
  KEYPUT("bob");
  then([] { keys({PGDN}); });
  main_until_connection();
  EXPECT_EQ(LASTKEY(), PGDN);
  EXPECT_EQ(state().cUtente, pad15("bob"));
  EXPECT_EQ(state().cStanza, std::string(15, ' '));
  EXPECT_EQ(text_at(con().screen, 11, 5, 20), "Wait. Connection....");
}

TEST_F(Login, ANicknameOrRoomBlankOnceCleanedCannotBeConfirmed) {
  struct Case {
    const char* name;
    const char* nickname;
    const char* room;  // null: Enter is pressed in the nickname
    int row;           // where Enter leaves the cursor: the field stays
  };
  const Case cases[] = {
      {"blank nickname", "   ", nullptr, 5},
      {"nickname of quotes and backslashes", "'\"\\ '", nullptr, 5},
      {"room of quotes and backslashes", "bob", "\\'\"", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    release_state();
    KEYPUT(c.nickname);
    KEYPUT(ENTER);
    if (c.room) {
      KEYPUT(c.room);
      KEYPUT(ENTER);
    }
    int row_after_enter = -1;
    then([&] {
      row_after_enter = ROW();
      keys({ESC});
    });
    chat.run();
    EXPECT_EQ(row_after_enter, c.row);
    EXPECT_TRUE(chat.script.empty());
  }
}

TEST_F(Login, F5OnTheFormLeavesTheTypingAlone) {
  KEYPUT("ab");
  KEYPUT(F5);
  KEYPUT("c");
  KEYPUT(ENTER);
  KEYPUT("r");
  then([] { keys({ENTER}); });
  main_until_connection();
  EXPECT_EQ(state().cUtente, pad15("abc"));
  EXPECT_EQ(state().cStanza, pad15("r"));
}

TEST_F(Login, HotKeysSeeMainAndTheLineOfItsRead) {
  // The line of the read in MAIN, from the source itself.
  int read_line = 0;
  std::ifstream source(BRIVOLA_SOURCE_DIR "/chat/chat.cpp");
  std::string line;
  for (int n = 1; std::getline(source, line); ++n)
    if (line.find("READMODAL(aGetList)") != std::string::npos) {
      read_line = n;  // the first read is the login form's
      break;
    }
  ASSERT_GT(read_line, 0);

  std::vector<std::string> seen;
  SETKEY(F6, HotKeyBlock([&seen](std::string proc, int line_no, std::string var) -> std::optional<bool> {
           seen.push_back(proc + ":" + std::to_string(line_no) + ":" + var);
           return std::nullopt;
         }));
  keys({F6, 'a', ENTER, F6});
  then([] { keys({ESC}); });
  chat.run();
  std::string at = "MAIN:" + std::to_string(read_line) + ":";
  EXPECT_EQ(seen, (std::vector<std::string>{at + "CUTENTE", at + "CSTANZA"}));
}

}  // namespace
}  // namespace chat
