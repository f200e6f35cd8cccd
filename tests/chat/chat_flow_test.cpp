// The chat itself, run headless against a scratch database on the tests'
// MariaDB server: the connection notice and the chat screen, posting, the
// message view and its refreshes (after a post, on F5 and by the timed key),
// the tone, a post the server refuses, the Escape way out and the end through
// the error report when the refresh cannot read. Time is a fake clock, so the
// pauses and the 5-second timed F5 cost nothing. Keys go in from an idle task
// while the message field waits for one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "chat/chat.h"
#include "chat/end_report.h"
#include "chat/nick_colour.h"
#include "console/base/focus.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/editor/hot_keys.h"
#include "console/editor/read_modal.h"
#include "console/errors/error.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/timed/show_time.h"
#include "console/timed/timed_key.h"
#include "store/mysql_api.h"
#include "store/statements.h"
#include "tests/chat/chat_driver.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"
#include "tests/support/screen_check.h"
#include "tests/support/temp_dir.h"

namespace chat {
namespace {

using namespace console;
using store_test::Raised;
using ::testing::HasSubstr;
using testing_support::colour_run;
using testing_support::expect_only_spans;
using testing_support::FakeDevice;
using testing_support::Span;
using testing_support::text_at;

enum : int { ENTER = K_ENTER, ESC = K_ESC, F5 = K_F5, LEFT = K_LEFT };
// clang-format off
enum : std::uint8_t {
  STANDARD = 0x07, WHITE = 0x0F, OWN = 0x0B, TITLE = 0x0E, ADDRESS = 0x0C, NICK_ROOM = 0x0A, FRAME = 0x09,
  FIELD = 0x70, SPECIAL = 0x4E, CLOCK = 0x2E, NOTICE = 0x4F, MENTION = 0x0D,
};
// clang-format on

// The script ran out, or a wait for something on the screen gave up.
using Stuck = testing_support::ScriptStuck;

std::string pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// One display line of the message area as the refresh must leave it.
struct Line {
  std::string time, author, message;
  std::uint8_t colour;
};

void expect_line(const Screen& s, int row, const Line& l) {
  SCOPED_TRACE("message line on row " + std::to_string(row));
  EXPECT_EQ(text_at(s, row, 1, 98), " " + l.time + "  " + pad(l.author, 15) + " " + pad(l.message, 70) + " ");
  EXPECT_TRUE(colour_run(s, row, 2, 8, WHITE));
  EXPECT_TRUE(colour_run(s, row, 12, 15, l.colour));
  EXPECT_TRUE(colour_run(s, row, 28, 70, l.colour));
  EXPECT_TRUE(colour_run(s, row, 10, 2, STANDARD));
  EXPECT_TRUE(colour_run(s, row, 27, 1, STANDARD));
}

// A row of the message area with nothing to show: spaces on black.
void expect_blank_line(const Screen& s, int row) {
  SCOPED_TRACE("blank line on row " + std::to_string(row));
  EXPECT_EQ(text_at(s, row, 1, 98), std::string(98, ' '));
  for (int c = 1; c <= 98; ++c) EXPECT_EQ(s.at(row, c).colour & 0xF0, 0) << "column " << c;
}

class ChatFlow : public store_test::StoreDb {
 protected:
  chat_test::ChatDriver chat;
  std::optional<Screen> connection_screen;
  std::int64_t first_wait = -1;  // when the message field first waited
  std::string account;           // a test's own account, dropped at the end

  void SetUp() override {
    StoreDb::SetUp();
    if (HasFatalFailure()) return;
    chat.clock.time = {21, 7, 5};
    chat.script.outside_read = [this] {
      // A pause: the one after connecting shows the connection's number.
      if (!connection_screen && text_at(con().screen, 13, 5, 14) == "Connection n. ") connection_screen = con().screen;
    };
    chat.script.before_step = [this] {
      if (first_wait < 0) first_wait = chat.clock.now;
      if (chat.clock.now - first_wait > 120'000) throw Stuck{"the run took two minutes of fake time"};
    };
    chat.start();
    SetUpSettings();
  }

  void SetUpSettings() { chat.connect_to(database); }

  void TearDown() override {
    chat.finish();
    if (!account.empty()) exec("DROP USER IF EXISTS '" + account + "'@'%'");
    StoreDb::TearDown();
  }

  // The script's steps also run in the key wait of a question on the
  // notice line (no field is read there), once the message field has first
  // waited; the program's pauses before that take no step.
  void ask_outside_the_field() {
    chat.script.outside_read = nullptr;
    chat.script.until([] { return active_read() != nullptr; });
  }

  void then(std::function<void()> step) { chat.then(std::move(step)); }
  void wait(int ms) { chat.wait(ms); }
  void wait_for(std::string what, std::function<bool()> seen) { chat.wait_for(std::move(what), std::move(seen)); }
  void type(const std::string& text) { chat.type(text); }
  void press(int key) { chat.press(key); }
  void post(const std::string& text) { chat.post(text); }
  static void login(const std::string& nickname, const std::string& room) {
    chat_test::ChatDriver::login(nickname, room);
  }
  void run() { chat.run(); }
  // Runs the script, then takes the screen it leaves and ends with Escape.
  Screen screen_at_the_end() {
    Screen shot;
    then([&] {
      shot = con().screen;
      KEYPUT(ESC);
    });
    run();
    return shot;
  }

  static bool row_shows(int row, const std::string& message) {
    return rtrim(text_at(con().screen, row, 28, 70)) == message;
  }

  void insert(const std::string& author, const std::string& room, const std::string& message,
              const std::string& when = "NOW()") {
    exec("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('" + author + "', '" + room + "', '" +
         message + "', " + when + ")");
  }
  // The table's rows in posting order, as "[author|room|message]".
  std::vector<std::string> stored() {
    auto result = exec("SELECT CONCAT('[', utente, '|', stanza, '|', messaggio, ']') FROM brivola ORDER BY id");
    std::vector<std::string> rows;
    for (long long i = 1; i <= result->LastRec(); ++i)
      rows.push_back(rtrim(std::get<std::string>(result->GetRow(i)->FieldGet(1))));
    return rows;
  }
  std::string text_of(const std::string& sql) {
    auto result = exec(sql);
    if (result->LastRec() < 1) return "(no row)";
    return rtrim(std::get<std::string>(result->GetRow(1)->FieldGet(1)));
  }

  // An account of the test's own that may read the message table but not
  // post to it; the chat connects with it. Rights on the table itself reach
  // an open connection with its next statement.
  void connect_as_reader() {
    account = store_test::unique_name("brivola_r");
    exec("DROP USER IF EXISTS '" + account + "'@'%'");
    exec("CREATE USER '" + account + "'@'%' IDENTIFIED BY 'reader-pw'");
    exec("GRANT SELECT ON " + database + ".brivola TO '" + account + "'@'%'");
    chat.setting("BRIVOLA_USER", account);
    chat.setting("BRIVOLA_PASSWORD", "reader-pw");
  }
};

TEST_F(ChatFlow, TheConnectionNoticeAndTheChatScreenAreLaidOut) {
  login("alice", "lobby");
  Screen shot;
  long long live = -1;
  wait(200);  // the clock paints on its first turn
  then([&] {
    shot = con().screen;
    // The number shown is the server's id of the chat's connection: a live
    // one, and not the test's own.
    if (connection_screen) {
      const auto id = std::stoul(text_at(*connection_screen, 13, 22, 8), nullptr, 16);
      live = number("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + std::to_string(id) +
                    " AND ID <> CONNECTION_ID()");
    }
    KEYPUT(ESC);
  });
  run();

  // The pause after connecting shows the connection's number.
  ASSERT_TRUE(connection_screen.has_value());
  const Screen& cs = *connection_screen;
  EXPECT_EQ(text_at(cs, 11, 5, 20), "Wait. Connection....");
  EXPECT_TRUE(colour_run(cs, 13, 5, 14, STANDARD));
  const std::string shown = text_at(cs, 13, 20, 10);
  EXPECT_TRUE(colour_run(cs, 13, 20, 10, TITLE));
  EXPECT_TRUE(std::regex_match(shown, std::regex("0x[0-9A-F]{8}"))) << shown;
  EXPECT_EQ(text_at(cs, 14, 5, 7), "Wait...");
  EXPECT_EQ(text_at(cs, 13, 30, 5), "     ");
  EXPECT_EQ(live, 1);

  ASSERT_EQ(shot.rows(), 30);
  ASSERT_EQ(shot.cols(), 100);
  const std::string frame_top = "\xC9" + std::string(98, '\xCD') + "\xBB";
  const std::string frame_bottom = "\xC8" + std::string(98, '\xCD') + "\xBC";
  std::vector<Span> spans = {
      {0, 2, "Brivola ver. 2.28", TITLE},
      {0, 25, kWebAddress, ADDRESS},
      {0, 50, "Nickname: alice           Room: lobby          ", NICK_ROOM},
      {1, 0, frame_top, FRAME},
      {26, 0, frame_bottom, FRAME},
      {27, 2, "alice          ", OWN},
      {27, 18, std::string(70, ' '), FIELD},
      {28, 43, "<ESC> to close", TITLE},
      {29, 1, "Special for QUADRIFOGLIO", SPECIAL},
      {29, 90, "21:07:05", CLOCK},
  };
  for (int r = 2; r <= 25; ++r) {
    spans.push_back({r, 0, "\xBA", FRAME});
    spans.push_back({r, 99, "\xBA", FRAME});
  }
  ASSERT_EQ(std::string(kWebAddress).size(), 18u);
  // Nothing else: the message area stays empty until the first refresh.
  expect_only_spans(shot, spans);
  EXPECT_EQ(shot.cursor_row, 27);
  EXPECT_EQ(shot.cursor_col, 18);
}

TEST_F(ChatFlow, APostIsStoredTrimmedAndShownOnTheBottomRowInOwnColours) {
  login("alice", "lobby");
  post("hello world");
  const Screen shot = screen_at_the_end();

  EXPECT_EQ(stored(), std::vector<std::string>{"[alice|lobby|hello world]"});
  // The posting time is the server's, and the view shows its time of day.
  EXPECT_EQ(number("SELECT COUNT(*) FROM brivola WHERE adesso BETWEEN NOW() - INTERVAL 1 MINUTE AND NOW()"), 1);
  const std::string time = text_of("SELECT DATE_FORMAT(adesso, '%H:%i:%s') FROM brivola");
  expect_line(shot, 25, {time, "alice", "hello world", OWN});
  for (int r = 2; r <= 24; ++r) expect_blank_line(shot, r);
  // "Wait..." is gone and an empty field is offered again.
  EXPECT_EQ(text_at(shot, 28, 18, 7), std::string(7, ' '));
  EXPECT_EQ(text_at(shot, 27, 18, 70), std::string(70, ' '));
  EXPECT_TRUE(colour_run(shot, 27, 18, 70, FIELD));
  EXPECT_EQ(shot.cursor_row, 27);
  EXPECT_EQ(shot.cursor_col, 18);
  EXPECT_EQ(state().nLastRec, 1);
}

TEST_F(ChatFlow, MessagesFillTheAreaFromTheBottomAndOwnOnesStandOut) {
  // Typed with leading spaces, the nickname still matches its own rows; one
  // that differs only in case is someone else.
  insert("alice", "lobby", "mine, from before", "'2024-05-06 07:08:09'");
  insert("ALICE", "lobby", "someone shouting", "'2024-05-06 07:08:10'");
  login("  alice", "lobby");
  post("and mine now");
  const Screen shot = screen_at_the_end();

  const std::string time = text_of("SELECT DATE_FORMAT(adesso, '%H:%i:%s') FROM brivola ORDER BY id DESC LIMIT 1");
  expect_line(shot, 25, {time, "alice", "and mine now", OWN});
  expect_line(shot, 24, {"07:08:10", "ALICE", "someone shouting", STANDARD});
  expect_line(shot, 23, {"07:08:09", "alice", "mine, from before", OWN});
  for (int r = 2; r <= 22; ++r) expect_blank_line(shot, r);
  EXPECT_EQ(text_at(shot, 27, 2, 15), "  alice        ");
  EXPECT_EQ(stored().back(), "[alice|lobby|and mine now]");
}

// An administrator's wider columns (values come padded to their width)
// never reach past the view's columns: the frame stays whole on every row.
// The fixed layout cuts them as designed; the fitted one, at the same
// 30 x 100, shows the text whole on the rows below and marks the cut
// nickname.
TEST_F(ChatFlow, WiderColumnsAreCutToTheViewsColumnsAndTheFrameStaysWhole) {
  for (const bool fixed : {true, false}) {
    SCOPED_TRACE(fixed ? "fixed" : "fit");
    if (!fixed) {
      chat.finish();
      chat.start();
      SetUpSettings();
      exec("DELETE FROM brivola");
    }
    chat.setting("BRIVOLA_LAYOUT", fixed ? "fixed" : "fit");
    if (fixed)
      exec(
          "ALTER TABLE brivola MODIFY utente VARCHAR(40) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL, "
          "MODIFY messaggio VARCHAR(255) CHARACTER SET latin1 COLLATE latin1_bin NOT NULL");
    const std::string author = "a_nickname_of_twenty";
    const std::string message = std::string(60, 'm') + std::string(20, 'n') + "tail beyond the edge";
    insert(author, "lobby", message, "'2024-05-06 07:08:09'");
    insert("bob", "lobby", "short", "'2024-05-06 07:08:10'");
    login("alice", "lobby");
    press(F5);
    const Screen shot = screen_at_the_end();

    expect_line(shot, 25, {"07:08:10", "bob", "short", STANDARD});
    if (fixed) {
      EXPECT_EQ(text_at(shot, 24, 1, 98), " 07:08:09  " + author.substr(0, 15) + " " + message.substr(0, 71));
      EXPECT_TRUE(colour_run(shot, 24, 27, 1, STANDARD)) << "the blank between author and message";
    } else {
      EXPECT_EQ(text_at(shot, 23, 1, 98), " 07:08:09  " + author.substr(0, 15) + "\xAF" + message.substr(0, 71));
      EXPECT_EQ(text_at(shot, 24, 1, 98), std::string(27, ' ') + pad(message.substr(71), 71));
      EXPECT_TRUE(colour_run(shot, 24, 28, 71, STANDARD));
      expect_blank_line(shot, 22);
    }
    for (int r = 1; r <= 26; ++r) {
      SCOPED_TRACE("row " + std::to_string(r));
      EXPECT_EQ(shot.at(r, 99).colour, FRAME);
      EXPECT_NE(shot.at(r, 99).ch, u' ') << "the frame's right edge";
    }
  }
}

TEST_F(ChatFlow, OnlyTheNewest24OfTheRoomAreShownButAllAreCounted) {
  for (int i = 1; i <= 30; ++i) {
    char text[8], when[32];
    std::snprintf(text, sizeof text, "m%02d", i);
    std::snprintf(when, sizeof when, "'2024-05-06 10:00:%02d'", i);
    insert(i % 2 ? "alice" : "bob", "lobby", text, when);
    if (i % 10 == 0) insert("carol", "elsewhere", "not in this room");
  }
  login("alice", "lobby");
  press(F5);
  const Screen shot = screen_at_the_end();

  for (int i = 30; i >= 7; --i) {
    char text[8], time[16];
    std::snprintf(text, sizeof text, "m%02d", i);
    std::snprintf(time, sizeof time, "10:00:%02d", i);
    expect_line(shot, 25 - (30 - i), {time, i % 2 ? "alice" : "bob", text, i % 2 ? OWN : STANDARD});
  }
  EXPECT_EQ(state().nLastRec, 30);
  EXPECT_EQ(stored().size(), 33u);
}

TEST_F(ChatFlow, TheTimedRefreshShowsOtherClientsAfterFiveSeconds) {
  login("alice", "lobby");
  then([&] { insert("bob", "lobby", "from another client"); });
  bool shown_early = true;
  wait(4700);
  then([&] { shown_early = row_shows(25, "from another client"); });
  std::int64_t seen_at = 0;
  wait_for("bob's message", [&] { return row_shows(25, "from another client"); });
  then([&] {
    seen_at = chat.clock.now;
    insert("bob", "lobby", "and once more");
  });
  // The next one counts five seconds from the end of the previous refresh.
  wait_for("bob's second message", [&] { return row_shows(25, "and once more"); });
  std::int64_t second_at = 0;
  then([&] {
    second_at = chat.clock.now;
    KEYPUT(ESC);
  });
  run();

  EXPECT_FALSE(shown_early);
  EXPECT_GE(seen_at - first_wait, 4900);
  EXPECT_LE(seen_at - first_wait, 5400);
  EXPECT_GE(second_at - seen_at, 4900);
  EXPECT_LE(second_at - seen_at, 5500);
  EXPECT_EQ(state().nLastRec, 2);
}

TEST_F(ChatFlow, HalfTypedTextSurvivesTheTimedRefreshAndF5) {
  login("alice", "lobby");
  // "abcd" with the cursor two back, on "c": typing goes on from there.
  type("abcd");
  press(LEFT);
  press(LEFT);
  then([&] { insert("bob", "lobby", "meanwhile"); });
  struct Seen {
    std::string field;
    int row, col;
  };
  std::vector<Seen> seen;
  auto look = [&] {
    seen.push_back({text_at(con().screen, 27, 18, 70), con().screen.cursor_row, con().screen.cursor_col});
  };
  wait_for("the timed refresh", [&] { return row_shows(25, "meanwhile"); });
  then(look);
  then([&] { insert("bob", "lobby", "and again"); });
  press(F5);
  then(look);
  type("XY");
  press(ENTER);
  const Screen shot = screen_at_the_end();

  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    EXPECT_EQ(s.field, pad("abcd", 70));
    EXPECT_EQ(s.row, 27);
    EXPECT_EQ(s.col, 20);
  }
  EXPECT_EQ(stored(),
            (std::vector<std::string>{"[bob|lobby|meanwhile]", "[bob|lobby|and again]", "[alice|lobby|abXY]"}));
  EXPECT_EQ(rtrim(text_at(shot, 25, 28, 70)), "abXY");
  EXPECT_EQ(rtrim(text_at(shot, 24, 28, 70)), "and again");
}

// The message goes as typed, only trimmed; the nickname and the room keep
// the cleaning of the login form.
TEST_F(ChatFlow, QuotesAndBackslashesArePostedAsTypedAndTrimmed) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  const Case cases[] = {
      {"C:\\temp\\", "C:\\temp\\"},
      {"c'\x8a ... l'ho visto \"ieri\"", "c'\x8a ... l'ho visto \"ieri\""},
      {"  lead and trail\\  ", "lead and trail\\"},
      {"'; DROP TABLE brivola; --", "'; DROP TABLE brivola; --"},
  };
  login("o'neil", "l'atrio");
  for (const Case& c : cases) post(c.typed);
  press(ESC);
  run();

  std::vector<std::string> rows = stored();
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(cases[i].typed);
    EXPECT_EQ(rows[i], std::string("[o neil|l atrio|") + cases[i].stored + "]");
  }
}

// A message of only quotes and backslashes is a message; only blanks are not.
TEST_F(ChatFlow, AMessageOfOnlyQuotesAndBackslashesIsPostedAndABlankOneIsNot) {
  login("alice", "lobby");
  post("'\"\\ \"");
  post("   ");
  wait(100);
  then([] {
    EXPECT_EQ(rtrim(text_at(con().screen, 25, 28, 70)), "'\"\\ \"");
    // Enter on the blank field is refused: the cursor back at its start.
    EXPECT_EQ(ROW(), 27);
    EXPECT_EQ(COL(), 18);
  });
  press(ESC);
  run();
  EXPECT_EQ(stored(), std::vector<std::string>{"[alice|lobby|'\"\\ \"]"});
}

// A paste longer than the message field: the field takes 70 characters and
// keeps the rest, the notice line says how many did not fit (with the
// bell), and Enter asks before posting the whole text as several messages;
// Escape there gives the field the text back, Enter posts the parts in
// order. A message of exactly 70 characters is posted as ever.
TEST_F(ChatFlow, APasteLongerThanTheFieldIsPostedAsSeveralMessagesOnlyOnceConfirmed) {
  FakeDevice device;
  chat.start(&device);
  const std::string parts[] = {
      "Ieri sera abbiamo finito il backup dei server della sala macchine, e",
      "l'archivio nuovo regge bene; domani alle nove controllo i dischi del",
      "terzo banco.",
  };
  const std::string pasted = parts[0] + " " + parts[1] + " " + parts[2];
  ASSERT_EQ(pasted.size(), 150u);
  const std::string full = "s" + std::string(68, 'o') + "!";
  auto bells = [&] { return static_cast<int>(std::count(device.written.begin(), device.written.end(), '\a')); };
  login("al", "r");
  ask_outside_the_field();
  Screen noticed, asked, back, asked_again, posted;
  int bells_noticed = -1, bells_asked = -1;
  then([&] { device.pending.push_back("\x1b[200~" + pasted + "\x1b[201~"); });
  then([&] {
    noticed = con().screen;
    bells_noticed = bells();
    KEYPUT(ENTER);
  });
  then([&] {
    asked = con().screen;
    bells_asked = bells();
    KEYPUT(ESC);
  });
  then([&] {
    back = con().screen;
    KEYPUT(ENTER);
  });
  then([&] {
    asked_again = con().screen;
    EXPECT_EQ(stored(), std::vector<std::string>{}) << "nothing posted before the answer";
    KEYPUT(ENTER);
  });
  then([&] {
    posted = con().screen;
    device.pending.push_back(full + "\r");
  });
  press(ESC);
  run();

  for (const Screen* shot : {&noticed, &asked, &back, &asked_again, &posted})
    ASSERT_EQ(shot->rows(), 30) << "a step of the script did not run";
  EXPECT_EQ(text_at(noticed, 27, 18, 70), pasted.substr(0, 70));
  EXPECT_EQ(text_at(noticed, 28, 58, 41), pad("80 characters did not fit, kept", 41));
  EXPECT_TRUE(colour_run(noticed, 28, 58, 31, NOTICE));
  EXPECT_EQ(bells_noticed, 1);
  EXPECT_EQ(text_at(asked, 28, 58, 41), pad("Post as 3 messages? Enter: yes, Esc: no", 41));
  EXPECT_EQ(asked.cursor_row, 28);
  EXPECT_EQ(asked.cursor_col, 97);
  EXPECT_EQ(bells_asked, 1);
  // Escape: back in the field with the text and the notice, nothing posted.
  EXPECT_EQ(text_at(back, 27, 18, 70), pasted.substr(0, 70));
  EXPECT_EQ(text_at(back, 28, 58, 41), pad("80 characters did not fit, kept", 41));
  EXPECT_EQ(back.cursor_row, 27);
  EXPECT_EQ(text_at(asked_again, 28, 58, 41), pad("Post as 3 messages? Enter: yes, Esc: no", 41));
  // Posted in order, the notice gone, the field empty again.
  EXPECT_EQ(rtrim(text_at(posted, 23, 28, 70)), parts[0]);
  EXPECT_EQ(rtrim(text_at(posted, 24, 28, 70)), parts[1]);
  EXPECT_EQ(rtrim(text_at(posted, 25, 28, 70)), parts[2]);
  EXPECT_EQ(text_at(posted, 28, 58, 41), std::string(41, ' '));
  EXPECT_EQ(text_at(posted, 27, 18, 70), std::string(70, ' '));
  EXPECT_EQ(stored(), (std::vector<std::string>{"[al|r|" + parts[0] + "]", "[al|r|" + parts[1] + "]",
                                                "[al|r|" + parts[2] + "]", "[al|r|" + full + "]"}));
}

// An end while the question waits reports the whole text, as an end in the
// field does.
TEST_F(ChatFlow, AnEndWhileTheSplitIsAskedReportsTheWholeText) {
  FakeDevice device;
  chat.start(&device);
  const std::string pasted = std::string(60, 'a') + " " + std::string(30, 'b');
  login("al", "r");
  ask_outside_the_field();
  then([&] { device.pending.push_back("\x1b[200~" + pasted + "\x1b[201~"); });
  then([] { KEYPUT(ENTER); });  // after a pause: right after a paste it would be the paste's
  then([&] { EXPECT_EQ(text_at(con().screen, 28, 58, 19), "Post as 2 messages?"); });
  then([] { quit_process(); });
  EXPECT_THROW(chat.run(), Quit);
  EXPECT_EQ(stored(), std::vector<std::string>{});
  EXPECT_EQ(state().cTyped, std::optional<std::string>(pasted));
}

TEST_F(ChatFlow, ARefusedPostIsKeptNoticedAndRetried) {
  connect_as_reader();
  login("alice", "lobby");
  post("first try");
  Screen refused;
  then([&] {
    refused = con().screen;
    exec("GRANT INSERT ON " + database + ".brivola TO '" + account + "'@'%'");
    KEYPUT(ENTER);  // the kept text, as it is
  });
  const Screen retried = screen_at_the_end();

  // The server's own text, cut at column 98 in white on red.
  const std::string notice = "Not sent: INSERT command denied to user '" + account + "'@'127.0.0.1'";
  EXPECT_EQ(text_at(refused, 28, 58, 41), notice.substr(0, 41));
  EXPECT_TRUE(colour_run(refused, 28, 58, 41, NOTICE));
  EXPECT_EQ(refused.at(28, 99), Cell{});
  EXPECT_EQ(text_at(refused, 28, 43, 14), "<ESC> to close");
  // Nothing was posted, "Wait..." is gone, and the field offers the text.
  expect_blank_line(refused, 25);
  EXPECT_EQ(text_at(refused, 28, 18, 7), std::string(7, ' '));
  EXPECT_EQ(text_at(refused, 27, 18, 70), pad("first try", 70));
  EXPECT_EQ(refused.cursor_row, 27);

  // The retry went through; the notice is gone.
  EXPECT_EQ(stored(), std::vector<std::string>{"[alice|lobby|first try]"});
  EXPECT_EQ(rtrim(text_at(retried, 25, 28, 70)), "first try");
  EXPECT_EQ(text_at(retried, 28, 58, 41), std::string(41, ' '));
  EXPECT_TRUE(colour_run(retried, 28, 58, 41, STANDARD));
  EXPECT_EQ(text_at(retried, 27, 18, 70), std::string(70, ' '));
}

TEST_F(ChatFlow, EscapeAfterARefusedPostPostsNothingAndLeavesNothingToReport) {
  connect_as_reader();
  login("alice", "lobby");
  post("never mind");
  then([&] {
    exec("GRANT INSERT ON " + database + ".brivola TO '" + account + "'@'%'");
    KEYPUT(ESC);
  });
  run();
  EXPECT_TRUE(stored().empty());
  ::testing::internal::CaptureStderr();
  report_unsent(state(), false);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ChatFlow, EscapePostsNothingAndUndoesTheChatSetUp) {
  login("alice", "lobby");
  post("kept");
  type("not this one");
  IdleHandle script_task = 0;
  then([&] {
    script_task = con().idle.front().handle;
    KEYPUT(ESC);
  });
  run();

  EXPECT_EQ(stored(), std::vector<std::string>{"[alice|lobby|kept]"});
  EXPECT_EQ(LASTKEY(), ESC);
  EXPECT_EQ(MAXROW(), 24);
  EXPECT_EQ(MAXCOL(), 79);
  int stray = 0;
  for (int r = 0; r < 25; ++r)
    for (int c = 0; c < 80; ++c)
      if (con().screen.at(r, c) != Cell{}) ++stray;
  EXPECT_EQ(stray, 0);
  EXPECT_EQ(ROW(), 0);
  EXPECT_EQ(COL(), 0);
  // No clock and no timed key: only the test's own task is left.
  ASSERT_EQ(con().idle.size(), 1u);
  EXPECT_EQ(con().idle.front().handle, script_task);
  EXPECT_FALSE(SETKEY(F5).has_value());
  EXPECT_FALSE(store::is_open(state().oLink.server().nSocket));
  // Time passes without anything painting.
  const Screen after = con().screen;
  for (int i = 0; i < 300; ++i) idle_pass();
  EXPECT_EQ(con().screen, after);
  EXPECT_EQ(NEXTKEY(), 0);
}

// The tone is the terminal's bell, so it is counted on a fake terminal.
struct ToneCase {
  const char* name;
  int messages_before;  // in the room before the chat starts
  int bells_at_first_refresh;
};

void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

class ChatTone : public ChatFlow, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(ChatTone, RingsOnlyWhenTheRoomCountChanged) {
  FakeDevice device;
  chat.start(&device);
  for (int i = 0; i < GetParam().messages_before; ++i) insert("bob", "r", "earlier");
  auto bells = [&] { return static_cast<int>(std::count(device.written.begin(), device.written.end(), '\a')); };
  login("al", "r");  // short: on a terminal every key is a screen update
  std::vector<int> counted;
  auto count = [&] { then([&] { counted.push_back(bells()); }); };
  press(F5);  // the first refresh
  count();
  press(F5);  // nothing changed
  count();
  then([&] { insert("bob", "r", "news"); });
  press(F5);
  count();
  post("m");
  count();
  press(ESC);
  run();

  const int first = GetParam().bells_at_first_refresh;
  EXPECT_EQ(counted, (std::vector<int>{first, first, first + 1, first + 2}));
  EXPECT_EQ(state().nLastRec, GetParam().messages_before + 2);
}

INSTANTIATE_TEST_SUITE_P(Rooms, ChatTone,
                         ::testing::Values(ToneCase{"EmptyRoom", 0, 0}, ToneCase{"RoomWithMessages", 3, 1}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// When the tone sounds under each notify setting, and the colour of a
// message naming the user.
struct NotifyCase {
  const char* mode;
  std::vector<int> bells;  // after the first refresh, another's message, one naming al, al's own post
  std::uint8_t naming_colour;
};

void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.mode; }

class ChatNotify : public ChatFlow, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(ChatNotify, TheToneAndTheColourOfAMention) {
  FakeDevice device;
  chat.start(&device);
  chat.setting("BRIVOLA_NOTIFY", GetParam().mode);
  insert("bob", "r", "earlier, al");  // names al, but was there before
  auto bells = [&] { return static_cast<int>(std::count(device.written.begin(), device.written.end(), '\a')); };
  login("al", "r");
  std::vector<int> counted;
  std::uint8_t colour = 0;
  auto count = [&] { then([&] { counted.push_back(bells()); }); };
  press(F5);
  count();
  then([&] { insert("bob", "r", "also a ball"); });
  press(F5);
  count();
  then([&] { insert("bob", "r", "hi AL!"); });
  press(F5);
  count();
  then([&] { colour = con().screen.at(25, 28).colour; });
  post("al here");
  count();
  press(ESC);
  run();
  EXPECT_EQ(counted, GetParam().bells);
  EXPECT_EQ(colour, GetParam().naming_colour);
}

INSTANTIATE_TEST_SUITE_P(Modes, ChatNotify,
                         ::testing::Values(NotifyCase{"all", {1, 2, 3, 4}, STANDARD},
                                           NotifyCase{"mention", {0, 0, 1, 1}, MENTION},
                                           NotifyCase{"none", {0, 0, 0, 0}, STANDARD}),
                         [](const auto& param_info) { return std::string(param_info.param.mode); });

// A row committed late, below an id the chat has already seen (its
// transaction was open while a later row committed: routine on a cluster),
// that names the user sounds the mention's tone when it appears, and once:
// not again at the count's next change. It shows in the mention's colour.
TEST_F(ChatFlow, AMentionCommittedLateSoundsTheToneOnce) {
  FakeDevice device;
  chat.start(&device);
  chat.setting("BRIVOLA_NOTIFY", "mention");
  insert("bob", "r", "before");
  auto late = store_test::connect_admin();
  ASSERT_TRUE(late->SelectDB(database));
  auto bells = [&] { return static_cast<int>(std::count(device.written.begin(), device.written.end(), '\a')); };
  login("al", "r");
  std::vector<int> counted;
  auto count = [&] { then([&] { counted.push_back(bells()); }); };
  bool late_shown = false;
  std::uint8_t late_colour = 0;
  press(F5);
  count();
  then([&] {
    ASSERT_FALSE(late->Query("START TRANSACTION")->lError);
    // Its id is given out now; the chat sees the row only at the commit.
    ASSERT_FALSE(late->Query(store::post_statement(late->nSocket, "carol", "r", "al, look"))->lError);
    insert("bob", "r", "after");
  });
  press(F5);
  count();
  then([&] { ASSERT_FALSE(late->Query("COMMIT")->lError); });
  press(F5);
  count();
  then([&] {
    late_shown = row_shows(24, "al, look") && row_shows(25, "after");
    late_colour = con().screen.at(24, 28).colour;
    insert("bob", "r", "more");
  });
  press(F5);
  count();
  press(ESC);
  run();
  EXPECT_LT(number("SELECT id FROM brivola WHERE messaggio='al, look'"),
            number("SELECT id FROM brivola WHERE messaggio='after'"))
      << "the late row's id is below one already seen";
  EXPECT_EQ(counted, (std::vector<int>{0, 0, 1, 1}));
  EXPECT_TRUE(late_shown);
  EXPECT_EQ(late_colour, MENTION);
}

// With the look on, the room shows with the chat screen and a message of
// another client within about a second, not at the next timed refresh;
// with it off, as designed: nothing before the first timed F5.
struct LiveCase {
  const char* live;
  bool shown_with_screen;
  std::int64_t at_most_ms;  // from the insert to the screen, in fake time
};

void PrintTo(const LiveCase& c, std::ostream* os) { *os << c.live; }

class ChatLive : public ChatFlow, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(ChatLive, AnotherClientsMessageShows) {
  chat.setting("BRIVOLA_LIVE", GetParam().live);
  // The time of day moves with the fake clock, as the look goes with the
  // clock's seconds; set by a script step instead, it would stand still
  // while the clock's task, due within the second, keeps the script's
  // paced task from ever being due.
  chat.clock.time_follows_now = true;
  insert("bob", "r", "before");
  login("al", "r");
  bool with_screen = false;
  std::int64_t inserted_at = 0, shown_after = -1;
  then([&] {
    with_screen = row_shows(25, "before");
    insert("bob", "r", "news");
    inserted_at = chat.clock.now;
  });
  wait_for("the news", [&] { return row_shows(25, "news"); });
  then([&] { shown_after = chat.clock.now - inserted_at; });
  press(ESC);
  run();
  EXPECT_EQ(with_screen, GetParam().shown_with_screen);
  EXPECT_GE(shown_after, 0);
  EXPECT_LE(shown_after, GetParam().at_most_ms);
  if (GetParam().shown_with_screen) {
    EXPECT_GT(state().oLive.sent(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ChatLive,
                         ::testing::Values(LiveCase{"off", false, 5300}, LiveCase{"on", true, 2100}),
                         [](const auto& param_info) { return std::string(param_info.param.live); });

// Push where the server does not offer the wait: the test server is no
// cluster node (it answers the probe with wsrep off), so with a list of
// servers, which push needs, the wait is refused and the look goes on as
// with BRIVOLA_LIVE=on: the room shows with the screen, another client's
// message within about a second, nothing on the notice line, and no
// connection is left waiting.
TEST_F(ChatFlow, PushOnAServerWithoutTheWaitIsTheLookWithNothingSaid) {
  const std::string port = std::to_string(store_test::test_port());
  chat.setting("BRIVOLA_HOST", "127.0.0.1:" + port + ",127.0.0.1:" + port);
  chat.setting("BRIVOLA_LIVE", "push");
  chat.clock.time_follows_now = true;
  insert("bob", "r", "before");
  login("al", "r");
  bool with_screen = false;
  std::int64_t inserted_at = 0, shown_after = -1;
  std::string notice;
  const auto state_of_push = [] { return state().oPush.policy().state(); };
  // Where the library cannot wait without blocking (Windows) push is never
  // tried: the look alone, from the start.
  const chat::PushPolicy::State refused =
      store::answers_wait_without_blocking() ? chat::PushPolicy::State::Refused : chat::PushPolicy::State::Off;
  chat::PushPolicy::State push_state = chat::PushPolicy::State::Off;
  bool connection_left = true;
  then([&] { with_screen = row_shows(25, "before"); });
  // The probe's answer, read between keys.
  chat.script.until([&] { return state_of_push() == refused; });
  then([&] {
    insert("bob", "r", "news");
    inserted_at = chat.clock.now;
  });
  wait_for("the news", [&] { return row_shows(25, "news"); });
  then([&] {
    shown_after = chat.clock.now - inserted_at;
    notice = rtrim(text_at(con().screen, 28, 1, 100));
    push_state = state_of_push();
    connection_left = state().oPush.wait() != nullptr;
  });
  press(ESC);
  run();
  EXPECT_TRUE(with_screen);
  EXPECT_GE(shown_after, 0);
  EXPECT_LE(shown_after, 2100) << "the look's pace";
  EXPECT_EQ(push_state, refused);
  EXPECT_FALSE(connection_left) << "the refused connection is closed";
  EXPECT_EQ(trim(notice), "<ESC> to close") << "nothing is said of it";
}

// A look whose answer is still to come is read before a post uses the
// connection: the post is stored, not refused as out of turn.
TEST_F(ChatFlow, APostAfterALookStillUnderWayIsStored) {
  login("al", "r");
  then([&] {
    ASSERT_TRUE(state().oLink.send(store::newest_id_statement("r")));
    KEYPUT("after the look");
    KEYPUT(K_ENTER);
  });
  press(F5);
  then([&] { EXPECT_TRUE(row_shows(25, "after the look")); });
  press(ESC);
  run();
  EXPECT_EQ(stored(), (std::vector<std::string>{"[al|r|after the look]"}));
  EXPECT_FALSE(state().oLink.pending());
}

// The message area's text of rows 2..25, from the top, trailing blanks cut.
std::vector<std::string> area_messages() {
  std::vector<std::string> out;
  for (int row = 2; row <= 25; ++row) out.push_back(rtrim(text_at(con().screen, row, 28, 70)));
  return out;
}

// The messages "m<first>".."m<last>" of the ids given, oldest first, as
// area_messages gives them: blank rows above.
std::vector<std::string> page_of(const std::vector<int>& ids) {
  std::vector<std::string> out(24 - ids.size(), "");
  for (int id : ids) out.push_back("m" + std::to_string(id));
  return out;
}

std::vector<int> ids(int first, int last) {
  std::vector<int> out;
  for (int i = first; i <= last; ++i) out.push_back(i);
  return out;
}

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The paging keys in the live view and in the view of older messages,
// across rows an administrator deleted and a row committed late, while the
// field keeps what was typed; a new message does not move the view, and a
// post returns to the live one.
TEST_F(ChatFlow, PagingThroughTheRoomsHistory) {
  for (int i = 1; i <= 60; ++i) insert("bob", "r", "m" + std::to_string(i));
  insert("bob", "other", "elsewhere");
  exec("DELETE FROM brivola WHERE id BETWEEN 30 AND 35");
  login("al", "r");
  press(F5);
  type("half");
  struct Step {
    const char* what;
    int key;
    std::vector<int> shown;
    const char* label;  // the frame's bottom edge from column 3, "" for the frame alone
  };
  const Step steps[] = {
      {"live", F5, ids(37, 60), ""},
      {"newer in the live view does nothing", K_CTRL_DOWN, ids(37, 60), ""},
      {"back over the deleted rows", K_CTRL_UP, ids(7, 29) + std::vector<int>{36}, " 24 newer messages: Ctrl+Down "},
      {"back to the oldest, a short page", K_ALT_PGUP, ids(1, 6), " 48 newer messages: Ctrl+Down "},
      {"nothing older: nothing changes", K_F7, ids(1, 6), " 48 newer messages: Ctrl+Down "},
      {"forward", K_F8, ids(7, 29) + std::vector<int>{36}, " 24 newer messages: Ctrl+Down "},
      {"past the newest page: live", K_ALT_PGDN, ids(37, 60), ""},
  };
  for (const Step& step : steps) {
    press(step.key);
    then([&step] {
      SCOPED_TRACE(step.what);
      EXPECT_EQ(area_messages(), page_of(step.shown));
      if (*step.label) EXPECT_EQ(text_at(con().screen, 26, 3, 30), step.label);
      else EXPECT_EQ(text_at(con().screen, 26, 1, 98), std::string(98, '\xCD'));
      EXPECT_EQ(rtrim(text_at(con().screen, 27, 18, 70)), "half");
    });
  }
  // A new message and the timed refresh leave the view where it is; a row
  // committed late inside the deleted range shows when paging over it.
  press(K_CTRL_UP);
  then([&] { insert("bob", "r", "m62"); });
  wait(5200);
  then([&] {
    EXPECT_EQ(area_messages(), page_of(ids(7, 29) + std::vector<int>{36}));
    EXPECT_EQ(text_at(con().screen, 26, 3, 30), " 25 newer messages: Ctrl+Down ");
    exec("INSERT INTO brivola (id, utente, stanza, messaggio, adesso) VALUES (33, 'bob', 'r', 'm33', NOW())");
  });
  press(K_CTRL_UP);
  press(K_CTRL_DOWN);
  then([&] { EXPECT_EQ(area_messages(), page_of(ids(7, 29) + std::vector<int>{33})); });
  post(" back");
  then([&] {
    EXPECT_EQ(area_messages().back(), "half back");
    EXPECT_EQ(text_at(con().screen, 26, 1, 98), std::string(98, '\xCD'));
  });
  press(ESC);
  run();
}

// A refresh that cannot read its rows ends the run through the error report.
struct FailureCase {
  const char* name;
  bool drop_database;  // else the chat's connection is killed
  enum { POST, TIMED, F5_KEY } how;
  const char* unsent;  // what report_unsent writes (a refused post, or what
                       // was typed when the run ended), "" for nothing
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class ChatFailure : public ChatFlow, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ChatFailure, TheRefreshRaisesNoExportedMethodOnFieldGet) {
  const FailureCase& c = GetParam();
  login("alice", "lobby");
  post("before the break");
  then([&] {
    EXPECT_TRUE(row_shows(25, "before the break"));
    if (c.drop_database) exec("DROP DATABASE " + database);
    else
      exec("KILL " +
           std::to_string(std::stoul(store::socket_text(state().oLink.server().nSocket).substr(2), nullptr, 16)));
  });
  switch (c.how) {
    case FailureCase::POST: post("lost words"); break;
    case FailureCase::TIMED: wait(6000); break;
    case FailureCase::F5_KEY:
      type("half");
      press(F5);
      break;
  }
  press(ESC);
  const std::optional<Raised> raised = chat.run_until_error();
  ASSERT_TRUE(raised.has_value());
  const ERROR& e = raised->error;
  EXPECT_EQ(std::get<std::string>(e.SUBSYSTEM), "BASE");
  EXPECT_EQ(e.GENCODE, 13);
  EXPECT_EQ(e.SUBCODE, 1004);
  EXPECT_EQ(std::get<std::string>(e.DESCRIPTION), "No exported method");
  EXPECT_EQ(e.OPERATION, "FIELDGET");
  std::vector<std::string> names;
  for (const std::string& level : raised->levels) names.push_back(level.substr(0, level.rfind('(')));
  ASSERT_GE(names.size(), 3u);
  EXPECT_EQ(names[0], "FIELDGET");
  EXPECT_EQ(names[1], "VISUALIZZAMESSAGGI");
  EXPECT_EQ(names.back(), "MAIN");
  EXPECT_EQ(std::count(names.begin(), names.end(), "(b)MAIN") > 0, c.how != FailureCase::POST)
      << ::testing::PrintToString(raised->levels);
  // The area was erased before the first row was read; F5 and the timed
  // key are still off.
  for (int r = 2; r <= 25; ++r) EXPECT_EQ(text_at(con().screen, r, 1, 98), std::string(98, ' ')) << r;
  EXPECT_FALSE(SETKEY(F5).has_value());
  EXPECT_EQ(con().idle.size(), 2u);  // the test's task and the clock

  ::testing::internal::CaptureStderr();
  report_unsent(state(), false);
  const std::string err = ::testing::internal::GetCapturedStderr();
  if (*c.unsent) {
    EXPECT_THAT(err, HasSubstr(std::string(": ") + c.unsent + "\r\n"));
  } else {
    EXPECT_EQ(err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Breaks, ChatFailure,
                         ::testing::Values(FailureCase{"KilledThenPost", false, FailureCase::POST, "lost words"},
                                           FailureCase{"DroppedThenPost", true, FailureCase::POST, "lost words"},
                                           FailureCase{"DroppedThenTimed", true, FailureCase::TIMED, ""},
                                           FailureCase{"KilledThenF5", false, FailureCase::F5_KEY, "half"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace chat

namespace chat {
namespace {

// The read line: the frame's colour across the area's row, with when the
// first unread message came.
std::string read_line_text(const std::string& hh_mm) {
  const std::string head = "\xC4\xC4 new since " + hh_mm + " ";
  return head + std::string(98 - head.size(), '\xC4');
}

class ReadLineFlow : public ChatFlow {
 protected:
  testing_support::TempDir state_dir{"brivola-read-line"};
  void SetUp() override {
    ChatFlow::SetUp();
    chat.setting("BRIVOLA_READ_LINE", "on");
    chat.setting(testing_support::kStateHomeVariable, state_dir.path());
  }
  void expect_read_line(int row, const std::string& hh_mm) {
    SCOPED_TRACE("the read line on row " + std::to_string(row));
    EXPECT_EQ(text_at(con().screen, row, 1, 98), read_line_text(hh_mm));
    EXPECT_TRUE(colour_run(con().screen, row, 1, 98, FRAME));
  }
  static std::vector<std::string> area() {
    std::vector<std::string> out;
    for (int row = 2; row <= 25; ++row) out.push_back(rtrim(text_at(con().screen, row, 28, 70)));
    return out;
  }
  // The area's rows from the bottom up, as many as given; kLine for the
  // read line's row (expect_read_line looks at it).
  static constexpr const char* kLine = "(the line)";
  static void expect_bottom(const std::vector<std::string>& newest_first) {
    for (std::size_t i = 0; i < newest_first.size(); ++i)
      if (newest_first[i] != kLine) {
        EXPECT_EQ(rtrim(text_at(con().screen, 25 - static_cast<int>(i), 28, 70)), newest_first[i]) << "row " << 25 - i;
      }
  }
};

// Beside the read line, paging back past the oldest message says so on the
// frame's edge, in the live view and on a page.
TEST_F(ReadLineFlow, PagingPastTheOldestSaysNoOlderMessages) {
  for (int i = 1; i <= 30; ++i) insert("bob", "r", "m" + std::to_string(i));
  login("al", "r");
  press(F5);
  press(K_CTRL_UP);
  then([&] { EXPECT_EQ(text_at(con().screen, 26, 3, 30), " 24 newer messages: Ctrl+Down "); });
  press(K_CTRL_UP);
  then([&] { EXPECT_EQ(text_at(con().screen, 26, 3, 30), " no older messages; 24 newer m"); });
  press(K_CTRL_DOWN);
  press(ESC);
  run();
}

// Messages that came while away are marked by the line above the first of
// them, which stays when the user is back and goes with F6 or a post; those
// that came while older messages showed are marked once the live view is
// back; what came while present never is. The end keeps the message before
// the line as the last seen.
TEST_F(ReadLineFlow, TheLineMarksWhatCameWhileAwayOrPagingUntilF6OrAPost) {
  for (int i = 1; i <= 5; ++i) insert("bob", "r", "m" + std::to_string(i));
  login("al", "r");
  press(F5);
  then([&] {
    expect_bottom({"m5", "m4", "m3", "m2", "m1", ""});
    note_focus(false);
    insert("bob", "r", "n1", "'2026-03-01 14:02:33'");
    insert("bob", "r", "n2", "'2026-03-01 14:03:10'");
  });
  press(F5);
  then([&] {
    expect_bottom({"n2", "n1", kLine, "m5", "m4", "m3", "m2", "m1", ""});
    expect_read_line(23, "14:02");
    note_focus(true);
  });
  press(F5);
  then([&] { expect_read_line(23, "14:02"); });
  press(K_F6);
  then([&] {
    expect_bottom({"n2", "n1", "m5", "m4", "m3", "m2", "m1", ""});
    EXPECT_TRUE(colour_run(con().screen, 23, 28, 70, STANDARD)) << "m5 in its own colour again";
    note_focus(false);
    insert("bob", "r", "n3", "'2026-03-01 14:05:00'");
  });
  press(F5);
  then([&] {
    expect_read_line(24, "14:05");
    note_focus(true);
  });
  post("hi");
  then([&] {
    expect_bottom({"hi", "n3", "n2", "n1", "m5"});
    for (int i = 1; i <= 30; ++i) insert("bob", "r", "p" + std::to_string(i));
  });
  press(F5);
  then([&] { expect_bottom({"p30", "p29", "p28"}); });
  // A page of older messages open: what comes meanwhile is unread.
  press(K_CTRL_UP);
  then([&] { insert("bob", "r", "q1", "'2026-03-01 15:10:00'"); });
  press(F5);
  then([&] { EXPECT_EQ(area().back(), "p6") << "the page stays"; });
  press(K_CTRL_DOWN);
  then([&] { EXPECT_EQ(text_at(con().screen, 26, 3, 30), " 1 newer message: Ctrl+Down or"); });
  press(K_CTRL_DOWN);
  then([&] {
    expect_bottom({"q1", kLine, "p30"});
    expect_read_line(24, "15:10");
  });
  press(ESC);
  run();
  std::ifstream in(state_dir / "brivola/read-marks");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string q1 = std::to_string(number("SELECT id FROM brivola WHERE messaggio='q1'") - 1);
  EXPECT_NE(all.find("\tr\t" + q1 + "\n"), std::string::npos) << "seen up to the one before q1:\n" << all;
}

// Away while more came than the area holds: no line in view, and F9 opens
// the history view at the first unread message, the line on the top row
// and the frame counting the newer ones; paging goes on from there. With the
// read line off, nothing of it.
TEST_F(ReadLineFlow, F9OpensTheViewAtTheFirstUnreadMessage) {
  for (int i = 1; i <= 10; ++i) insert("bob", "r", "m" + std::to_string(i));
  login("al", "r");
  press(F5);
  then([&] {
    note_focus(false);
    for (int i = 1; i <= 40; ++i) insert("bob", "r", "u" + std::to_string(i), "'2026-03-01 09:41:00'");
  });
  press(F5);
  then([&] {
    expect_bottom({"u40", "u39"});
    EXPECT_EQ(area().front(), "u17") << "the whole area unread: no line";
    EXPECT_EQ(text_at(con().screen, 26, 3, 24), " new messages above: F9 ");
  });
  press(K_F9);
  then([&] {
    expect_read_line(2, "09:41");
    EXPECT_EQ(rtrim(text_at(con().screen, 3, 28, 70)), "u1");
    expect_bottom({"u23", "u22"});
    EXPECT_EQ(text_at(con().screen, 26, 3, 30), " 17 newer messages: Ctrl+Down ");
  });
  press(K_CTRL_UP);
  then([&] { expect_bottom({"m10", "m9"}); });
  press(K_CTRL_DOWN);
  press(K_CTRL_DOWN);
  then([&] {
    expect_bottom({"u40", "u39"});
    EXPECT_EQ(text_at(con().screen, 26, 3, 24), " new messages above: F9 ") << "the live view again";
  });
  press(K_F6);
  then([&] { EXPECT_EQ(text_at(con().screen, 26, 1, 98), std::string(98, '\xCD')) << "all read: the edge whole"; });
  press(ESC);
  run();
}

TEST_F(ReadLineFlow, OffThereIsNoLineNoKeyAndNothingKept) {
  chat.setting("BRIVOLA_READ_LINE", "off");
  for (int i = 1; i <= 30; ++i) insert("bob", "r", "m" + std::to_string(i));
  login("al", "r");
  press(F5);
  then([&] {
    note_focus(false);
    insert("bob", "r", "n1");
  });
  press(F5);
  press(K_F9);
  then([&] {
    expect_bottom({"n1", "m30", "m29"});
    EXPECT_EQ(text_at(con().screen, 26, 1, 98), std::string(98, '\xCD'));
    EXPECT_FALSE(SETKEY(K_F9).has_value());
    EXPECT_FALSE(SETKEY(K_F6).has_value());
  });
  press(ESC);
  run();
  EXPECT_FALSE(std::filesystem::exists(state_dir / "brivola")) << "nothing in the state folder";
}

}  // namespace
}  // namespace chat

namespace chat {
namespace {

// With nickname colours on, each other author's messages take the colour
// of the nickname (its time stays bright white); the user's own messages
// and, with notify=mention, a message naming the user keep theirs.
TEST_F(ChatFlow, OthersMessagesTakeTheirNicknamesColourOwnAndMentionsKeepTheirs) {
  chat.setting("BRIVOLA_NICK_COLOURS", "on");
  chat.setting("BRIVOLA_NOTIFY", "mention");
  // Names whose colours differ from the design's white and from each other.
  ASSERT_NE(nick_colour_value("bob"), STANDARD);
  ASSERT_NE(nick_colour_value("carla"), STANDARD);
  ASSERT_NE(nick_colour_value("bob"), nick_colour_value("carla"));
  insert("bob", "r", "hello");
  insert("carla", "r", "morning");
  insert("carla", "r", "hi al");
  insert("al", "r", "mine");
  login("al", "r");
  press(F5);
  then([&] {
    const Screen& s = con().screen;
    const struct {
      int row;
      std::uint8_t colour;
    } rows[] = {{22, nick_colour_value("bob")}, {23, nick_colour_value("carla")}, {24, MENTION}, {25, OWN}};
    for (const auto& r : rows) {
      EXPECT_TRUE(colour_run(s, r.row, 12, 15, r.colour)) << r.row;
      EXPECT_TRUE(colour_run(s, r.row, 28, 70, r.colour)) << r.row;
      EXPECT_TRUE(colour_run(s, r.row, 2, 8, WHITE)) << r.row;
    }
  });
  press(ESC);
  run();
}

}  // namespace
}  // namespace chat

namespace chat {
namespace {

// While away, a message the tone sounds for is told at once; one that comes
// within the second after waits, and the idle task sends it once that
// second is over, with no other message to bring it; back at the terminal
// nothing waits any more.
TEST_F(ChatFlow, ANotificationThatWaitsItsSecondIsSentByTheIdleTask) {
  chat.setting("BRIVOLA_DESKTOP", "on");
  chat.setting("TERM_PROGRAM", "WezTerm");
  login("al", "r");
  press(F5);
  then([&] {
    note_focus(false);
    insert("bob", "r", "first");
  });
  press(F5);
  then([&] {
    EXPECT_FALSE(state().oPacer.due().has_value()) << "the first told at once";
    insert("bob", "r", "second");
  });
  press(F5);
  then([&] { EXPECT_TRUE(state().oPacer.due().has_value()) << "the second waits its turn"; });
  wait(1500);
  then([&] { EXPECT_FALSE(state().oPacer.due().has_value()) << "sent when its second was over"; });
  wait(1500);
  then([&] { insert("bob", "r", "third"); });
  press(F5);
  then([&] {
    EXPECT_FALSE(state().oPacer.due().has_value()) << "a second after the last: told at once";
    insert("bob", "r", "fourth");
  });
  press(F5);
  then([&] {
    EXPECT_TRUE(state().oPacer.due().has_value());
    note_focus(true);
    EXPECT_FALSE(state().oPacer.due().has_value()) << "back: nothing waits";
  });
  press(ESC);
  run();
}

}  // namespace
}  // namespace chat
