// build/brivola with the read line, the title, desktop notifications and
// nickname colours on, in a real pseudo-terminal: focus reports asked for
// and never typed, the title with the count of what came while away, a
// notification for it with the hostile bytes of the message taken out, the
// read line above it, and after a restart F9 to the first message not
// seen; and with the four settings off, none of the bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

// A terminal that takes OSC 777, and nothing of the runner's own.
Options away_options(const ChatDatabase& db) {
  return chat_options(db.name(), {{"BRIVOLA_READ_LINE", "on"},
                                  {"BRIVOLA_TITLE", "on"},
                                  {"BRIVOLA_DESKTOP", "on"},
                                  {"BRIVOLA_NICK_COLOURS", "on"},
                                  {"TERM_PROGRAM", "WezTerm"},
                                  {"LC_TERMINAL", ""},
                                  {"KITTY_WINDOW_ID", ""},
                                  {"KONSOLE_VERSION", ""},
                                  {"WT_SESSION", ""}});
}

constexpr std::string_view kFocusOut = "\x1b[O", kFocusIn = "\x1b[I";
const std::string kTitle = "\x1b]2;lobby \xE2\x80\x94 Brivola\x1b\\";
const std::string kAwayTitle = "\x1b]2;(1) lobby \xE2\x80\x94 Brivola\x1b\\";

std::string read_line(const std::string& hh_mm) { return "── new since " + hh_mm + " ──"; }

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(BrivolaAway, AwayTheTitleANotificationTheReadLineAndAfterARestartF9ToTheFirstUnread) {
  ChatDatabase db;
  const std::string marks = test_state_dir() + "/brivola/read-marks";
  std::remove(marks.c_str());  // an earlier run's
  for (int i = 1; i <= 3; ++i)
    db.exec("INSERT INTO " + db.table() + " (utente, stanza, messaggio, adesso) VALUES ('carla', 'lobby', 'old" +
            std::to_string(i) + "', NOW())");
  std::string bob_id;
  {
    PtyTerminal term(away_options(db));
    ASSERT_TRUE(log_in(term, "al", "lobby"));
    ASSERT_TRUE(wait_for_chat(term));
    ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "old3"); }, "the room shown"));
    EXPECT_TRUE(term.output().starts_with("\x1b[22;0t")) << "the user's title saved first";
    EXPECT_NE(term.output().find("\x1b[?1004h"), std::string::npos);
    ASSERT_TRUE(term.wait_for([&] { return term.output().find(kTitle) != std::string::npos; }, "the room's title"));
    EXPECT_TRUE(term.text_is(25, 12, "carla", -1));

    term.send(kFocusOut);
    ASSERT_TRUE(wait_for_two_seconds(term));  // the report read
    const std::size_t away_from = term.output().size();
    // A message that tries to set the title and ring the bell itself.
    db.exec("INSERT INTO " + db.table() +
            " (utente, stanza, messaggio, adesso) VALUES ('bob', 'lobby', CONCAT('hi al ', CHAR(27), ']2;pwned', "
            "CHAR(7), CHAR(155), 'x'), NOW())");
    bob_id = db.text("SELECT id FROM " + db.table() + " WHERE utente='bob'");
    // The code page's controls go (ESC, BEL); 0x9B, a C1 control in ISO
    // 8859-1, is the code page's cent sign, sent as UTF-8.
    const std::string notification = "\x1b]777;notify;lobby \xE2\x80\x94 Brivola;bob: hi al ]2;pwned\xC2\xA2x\x1b\\";
    ASSERT_TRUE(term.wait_for(
        [&] {
          const std::string since = term.output().substr(away_from);
          return since.find(kAwayTitle) != std::string::npos && since.find(notification) != std::string::npos;
        },
        "the title's count and the notification", kOneRefresh));
    EXPECT_EQ(term.output().find("\x1b]2;pwned"), std::string::npos) << "the message's own bytes never go raw";
    const std::string hh_mm = db.text("SELECT DATE_FORMAT(adesso, '%H:%i') FROM " + db.table() + " WHERE utente='bob'");
    ASSERT_TRUE(term.wait_for([&] { return term.text_is(24, 1, read_line(hh_mm), 0x09); }, "the read line"));
    EXPECT_TRUE(term.text_is(25, 12, "bob", -1));
    EXPECT_TRUE(term.text_is(23, 28, "old3"));

    const std::size_t back_from = term.output().size();
    term.send(kFocusIn);
    ASSERT_TRUE(term.wait_for([&] { return term.output().substr(back_from).find(kTitle) != std::string::npos; },
                              "the title without the count"));
    EXPECT_TRUE(term.text_is(24, 1, read_line(hh_mm), 0x09)) << "the line stays once back";
    EXPECT_TRUE(term.text_is(27, 18, std::string(70, ' '))) << "no focus report typed into the field";
    term.send(keys::escape);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
    EXPECT_TRUE(term.terminal_restored());
    EXPECT_TRUE(term.output().ends_with("\x1b[23;0t")) << "the user's title back";
    EXPECT_EQ(term.stderr_text(), "");
  }
  // Seen up to the one before bob's, whose line was still there.
  EXPECT_NE(file_text(marks).find("\tlobby\t" + std::to_string(std::stoull(bob_id) - 1) + "\n"), std::string::npos)
      << file_text(marks);

  // Thirty more while the program is not running: at the next start the
  // whole area is unread, and F9 opens the view at bob's message.
  for (int i = 1; i <= 30; ++i)
    db.exec("INSERT INTO " + db.table() + " (utente, stanza, messaggio, adesso) VALUES ('dario', 'lobby', 'later" +
            std::to_string(i) + "', NOW())");
  PtyTerminal term(away_options(db));
  ASSERT_TRUE(log_in(term, "al", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "later30"); }, "the room shown"));
  EXPECT_FALSE(term.contains("new since")) << "the first unread is above the area";
  EXPECT_TRUE(term.text_is(26, 3, " new messages above: F9 "));
  term.send(keys::f(9));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(3, 12, "bob"); }, "the view at the first unread"));
  EXPECT_TRUE(term.text_is(2, 1, "── new since ", 0x09));
  EXPECT_TRUE(term.text_is(25, 28, "later22"));
  EXPECT_TRUE(term.text_is(26, 3, " 8 newer messages: Ctrl+Down or F8 "));
  term.send(keys::f(8));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "later30"); }, "the newest again"));
  term.send(keys::f(6));  // all read
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  const std::string newest = db.text("SELECT MAX(id) FROM " + db.table());
  EXPECT_NE(file_text(marks).find("\tlobby\t" + newest + "\n"), std::string::npos) << file_text(marks);
}

// Ended by a signal (SIGTERM, SIGHUP: the way the program ends by itself
// with its report) the run still keeps the newest message it showed.
TEST(BrivolaAway, ASignalsEndKeepsWhereYouLeftOff) {
  ChatDatabase db;
  const std::string marks = test_state_dir() + "/brivola/read-marks";
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(sig);
    std::remove(marks.c_str());
    db.exec("INSERT INTO " + db.table() + " (utente, stanza, messaggio, adesso) VALUES ('carla', 'lobby', 'ciao" +
            std::to_string(sig) + "', NOW())");
    PtyTerminal term(away_options(db));
    ASSERT_TRUE(log_in(term, "al", "lobby"));
    ASSERT_TRUE(wait_for_chat(term));
    ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "ciao" + std::to_string(sig)); }, "the room shown"));
    ASSERT_EQ(::kill(term.pid(), sig), 0);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 128 + sig) << term.exit_status().describe();
    const std::string newest = db.text("SELECT MAX(id) FROM " + db.table());
    EXPECT_NE(file_text(marks).find("\tlobby\t" + newest + "\n"), std::string::npos) << file_text(marks);
  }
}

// A damaged read-marks file is no failure: the chat runs, the end says why
// it was not read (after the screen is gone), and the file is replaced.
TEST(BrivolaAway, ADamagedReadMarksFileIsSaidAfterTheEndAndReplaced) {
  ChatDatabase db;
  const std::string marks = test_state_dir() + "/brivola/read-marks";
  std::remove(marks.c_str());
  std::filesystem::create_directories(test_state_dir() + "/brivola");
  std::ofstream(marks, std::ios::binary) << "brivola read-marks 1\nnot\tan entry\n";
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('carla', 'lobby', 'ciao', NOW())");
  PtyTerminal term(away_options(db));
  ASSERT_TRUE(log_in(term, "al", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "ciao"); }, "the room shown"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "brivola: Where you left off was not read from " + marks + ": line 2 is damaged\r\n");
  const std::string newest = db.text("SELECT MAX(id) FROM " + db.table());
  const std::string kept = file_text(marks);
  EXPECT_TRUE(kept.starts_with("brivola read-marks 1\n127.0.0.1:")) << kept;
  EXPECT_TRUE(kept.ends_with("/" + db.name() + "\tlobby\t" + newest + "\n")) << "replaced whole: " << kept;
  EXPECT_EQ(kept.find("an entry"), std::string::npos) << kept;
}

// The four settings off: no focus reports, no title, nothing in the state
// folder; a focus report a terminal sends anyway is still never typed.
TEST(BrivolaAway, WithTheFourSettingsOffTheBytesAreTheDesigns) {
  ChatDatabase db;
  const std::string marks = test_state_dir() + "/brivola/read-marks";
  std::remove(marks.c_str());
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('carla', 'lobby', 'ciao', NOW())");
  PtyTerminal term(chat_options(db.name(), {{"TERM_PROGRAM", "WezTerm"}}));
  ASSERT_TRUE(log_in(term, "al", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "ciao", 0x07); }, "the room in the design's white"));
  term.send(kFocusOut);
  db.exec("INSERT INTO " + db.table() + " (utente, stanza, messaggio, adesso) VALUES ('bob', 'lobby', 'hi al', NOW())");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "hi al", 0x07); }, "the message", kOneRefresh));
  EXPECT_TRUE(term.text_is(24, 28, "ciao", 0x07)) << "no read line";
  term.send(kFocusIn);
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  for (const char* bytes : {"\x1b[?1004h", "\x1b[22;0t", "\x1b]2;", "\x1b]777;"})
    EXPECT_EQ(term.output().find(bytes), std::string::npos) << ::testing::PrintToString(std::string(bytes));
  EXPECT_FALSE(std::ifstream(marks).good()) << "nothing kept";
  EXPECT_TRUE(term.terminal_restored());
}

}  // namespace
}  // namespace e2e
