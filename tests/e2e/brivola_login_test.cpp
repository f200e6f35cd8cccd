// build/brivola in a real pseudo-terminal from start to the chat: the login
// form as a terminal shows it, the ways out of it (Escape, the cancel key),
// and a nickname and room that reach the chat cleaned of quotes.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"

namespace e2e {
namespace {

struct EscapeCase {
  const char* name;
  const char* typed;   // before Escape
  int row, col;        // where the cursor stands then
  const char* layout;  // BRIVOLA_LAYOUT: at 100 x 30 the same form either way
};

// Named in test listings by its name.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

const EscapeCase kEscapeCases[] = {
    {"at once", "", 5, 55, "fixed"},
    {"at once, fitted", "", 5, 55, "fit"},
    {"nickname partly typed", "ann", 5, 58, "fit"},
    {"room partly typed after the nickname", "anna\rlob", 7, 58, "fixed"},
};

class BrivolaLoginEscape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(BrivolaLoginEscape, TheFormAsDrawnAndEscapeEndsWithStatusZeroAndNoConnection) {
  const EscapeCase& c = GetParam();
  // Nothing listens where the program would connect: a connection attempt
  // would end in the error report and exit status 1.
  Options o = chat_options("e2e_unused",
                           {{"BRIVOLA_PORT", std::to_string(store_test::closed_port())}, {"BRIVOLA_LAYOUT", c.layout}});
  o.timeout = Millis(15'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for(
      [&] { return term.text_is(28, 43, "<ESC> to close") && term.cursor().row == 5 && term.cursor().col == 55; },
      "the whole form with the cursor in the nickname field"));
  EXPECT_TRUE(term.alternate_screen());
  EXPECT_EQ(term.rows(), 30);
  EXPECT_EQ(term.cols(), 100);
  EXPECT_TRUE(term.cursor().visible);
  expect_login_form(term);

  term.send(c.typed);
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == c.row && term.cursor().col == c.col; },
                            "the cursor after the typed text"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
  const std::vector<ResizeRequest> sizes = term.resize_requests();
  if (std::string(c.layout) == "fit") {
    // The window the user chose is never resized: no size is asked for, at
    // the start, at the end or as the terminal is given back.
    EXPECT_TRUE(sizes.empty()) << sizes.size() << " requests";
    return;
  }
  // 30 x 100 for the form, 25 x 80 on the way out, then the size it had.
  ASSERT_GE(sizes.size(), 3u);
  EXPECT_EQ(sizes.front().rows, 30);
  EXPECT_EQ(sizes.front().cols, 100);
  EXPECT_EQ(sizes[sizes.size() - 2].rows, 25);
  EXPECT_EQ(sizes[sizes.size() - 2].cols, 80);
  EXPECT_EQ(sizes.back().rows, 30);
  EXPECT_EQ(sizes.back().cols, 100);
}

INSTANTIATE_TEST_SUITE_P(Cases, BrivolaLoginEscape, ::testing::ValuesIn(kEscapeCases), [](const auto& param_info) {
  std::string name;
  for (const char* p = param_info.param.name; *p; ++p)
    name += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ? *p : '_';
  return name;
});

TEST(BrivolaLogin, AltCOnTheFormEndsAtOnceWithTheCancelReport) {
  Options o = chat_options("e2e_unused", {{"BRIVOLA_PORT", std::to_string(store_test::closed_port())}});
  o.timeout = Millis(15'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == 5 && term.cursor().col == 55; },
                            "the form waiting in the nickname field"));
  term.send("ab");
  ASSERT_TRUE(term.wait_for_text("ab"));
  term.send(keys::alt('c'));
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());

  // A line break, "Cancelled at: " and the call levels from the innermost
  // out, each "NAME (LINE)" ending in a line break; MAIN, waiting in the
  // form's read, is the outermost.
  const std::string err = term.stderr_text();
  ASSERT_EQ(err.rfind("\r\nCancelled at: ", 0), 0u) << err;
  std::vector<std::string> levels;
  for (std::size_t at = 16; at < err.size();) {
    const std::size_t end = err.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "an entry without its line break in\n" << err;
    levels.push_back(err.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(levels.size(), 2u) << err;
  const std::string main_entry = "MAIN (" + std::to_string(chat_source_line("READMODAL(aGetList)")) + ")";
  EXPECT_EQ(levels.back().substr(0, main_entry.size()), main_entry) << err;
  // Innermost first: the form's read stands right inside MAIN.
  EXPECT_EQ(levels[levels.size() - 2], "READMODAL (0)") << err;
  for (const std::string& level : levels) {
    const std::size_t open = level.find(" (");
    EXPECT_TRUE(open != std::string::npos && open > 0 && level.find(')', open) != std::string::npos)
        << "not NAME (LINE): " << level;
  }
  // No alert box was ever drawn.
  EXPECT_EQ(term.output().find("Quit"), std::string::npos);
}

// Quotes in the nickname and the room become blanks; the notice and the
// connection screen come between the form and the chat; keys typed during
// the connection pause wait for the message field.
TEST(BrivolaLogin, QuotedNicknameAndRoomReachTheChatCleanedThroughTheConnectionScreen) {
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == 5 && term.cursor().col == 55; }, "the form"));
  // No connection yet: F5 on the form changes nothing.
  term.send(keys::f5);
  ASSERT_TRUE(log_in(term, "O'Neil", "sala\"5\\b"));

  ASSERT_TRUE(term.wait_for_text("Wait. Connection...."));
  EXPECT_TRUE(term.text_is(11, 5, "Wait. Connection....", 0x07));
  // The form stays under the notice, with what was typed.
  EXPECT_TRUE(term.text_is(5, 55, "O'Neil         ", 0x70));
  EXPECT_TRUE(term.text_is(7, 55, "sala\"5\\b       ", 0x70));

  ASSERT_TRUE(term.wait_for([&] { return term.text_is(13, 5, "Connection n.  0x") && term.text_is(14, 5, "Wait..."); },
                            "the connection screen"));
  EXPECT_TRUE(term.text_is(13, 5, "Connection n. ", 0x07));
  EXPECT_TRUE(term.text_is(14, 5, "Wait...", 0x07));
  const std::string shown = term.text_at(13, 20, 10);
  EXPECT_TRUE(term.text_is(13, 20, shown, 0x0E));
  EXPECT_TRUE(term.text_is(13, 30, " ", 0x07));
  // "0x" and eight upper-case hexadecimal digits: the server's id of the
  // chat's own connection, the only one that has chosen the database.
  const std::string id = db.text("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db.name() + "'");
  ASSERT_FALSE(id.empty()) << "the chat's connection is not in the server's process list";
  char expected[16];
  std::snprintf(expected, sizeof expected, "0x%08lX", std::stoul(id));
  EXPECT_EQ(shown, expected);

  // Typed during the pause: not lost, it reaches the message field.
  term.send("early bird");

  ASSERT_TRUE(term.wait_for(
      [&] { return term.text_is(29, 1, "Special for QUADRIFOGLIO") && term.text_is(27, 18, "early bird"); },
      "the chat screen with the early keys in the message field"));
  EXPECT_TRUE(term.text_is(0, 50, "Nickname: O Neil          Room: sala 5 b       ", 0x0A));
  EXPECT_TRUE(term.text_is(27, 2, "O Neil         ", 0x0B));

  // Escape there leaves the early text unposted.
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_EQ(db.messages(), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e
