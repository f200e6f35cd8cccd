// build/brivola in windows of other sizes and under job control, in a real
// pseudo-terminal: the notice while the window is smaller than the screen,
// the screen back whole when it grows, keys typed meanwhile dropped; a
// bracketed paste; a stop from outside and the return; a terminal that
// cannot place the cursor.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"

namespace e2e {
namespace {

// The notice and its keys are the fixed layout's (the design's screen
// whatever the window); the default layout fits the window instead
// (brivola_fit_test.cpp).
Options form_only(int rows, int cols) {
  // Nothing listens where the program would connect: the form is as far as it goes.
  Options o = chat_options("e2e_unused",
                           {{"BRIVOLA_PORT", std::to_string(store_test::closed_port())}, {"BRIVOLA_LAYOUT", "fixed"}});
  o.rows = rows;
  o.cols = cols;
  o.honour_resize_requests = false;  // as tmux, the Linux console and xterm by default
  o.timeout = Millis(20'000);
  return o;
}

::testing::AssertionResult wait_for_notice(PtyTerminal& term, int cols, int rows) {
  const std::string have = "this one is " + std::to_string(cols) + " × " + std::to_string(rows) + ".";
  return term.wait_for(
      [&] {
        return term.contains("Brivola needs a window of at least 100 × 30;") && term.contains(have) &&
               term.contains("Enlarge it, or press Esc to leave.") && !term.cursor().visible;
      },
      "the small-window notice naming 100 × 30 and " + std::to_string(cols) + " × " + std::to_string(rows));
}

::testing::AssertionResult wait_for_form(PtyTerminal& term, int row, int col) {
  return term.wait_for(
      [&] {
        const CursorState c = term.cursor();
        return term.text_is(28, 43, "<ESC> to close") && term.text_is(5, 30, "Nick Name") && c.visible &&
               c.row == row && c.col == col;
      },
      "the login form with the cursor at " + std::to_string(row) + "," + std::to_string(col));
}

TEST(BrivolaSmallWindow, NoticeAtStartTheFormWholeOnceGrownAndEscapeOnTheNoticeEndsTheRun) {
  PtyTerminal term(form_only(24, 80));
  ASSERT_TRUE(wait_for_notice(term, 80, 24));
  ASSERT_FALSE(term.resize_requests().empty());
  EXPECT_EQ(term.resize_requests().front().rows, 30);
  EXPECT_EQ(term.resize_requests().front().cols, 100);
  EXPECT_FALSE(term.contains("Nick Name")) << "nothing of the form in a window too small for it";
  term.send("typed unseen\r");  // dropped: nothing reaches a field the user cannot see

  term.resize(30, 100);
  ASSERT_TRUE(wait_for_form(term, 5, 55));
  expect_login_form(term);
  term.send("Anna");
  ASSERT_TRUE(wait_for_form(term, 5, 59));
  expect_login_form(term, "Anna");

  // Shrunk in the form: the notice again; grown back: the form as it was.
  term.resize(28, 90);
  ASSERT_TRUE(wait_for_notice(term, 90, 28));
  term.send("x\t");
  term.resize(30, 100);
  ASSERT_TRUE(wait_for_form(term, 5, 59));
  expect_login_form(term, "Anna");

  term.resize(12, 60);
  ASSERT_TRUE(wait_for_notice(term, 60, 12));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
}

TEST(BrivolaSmallWindow, OneRowWindowsShowWhatFitsOfTheNotice) {
  PtyTerminal term(form_only(1, 60));
  ASSERT_TRUE(term.wait_for([&] { return term.contains("Need 100×30, have 60×1. Esc: leave"); }, "the one-row notice"));
  term.resize(1, 100);
  ASSERT_TRUE(term.wait_for([&] { return term.contains("Window too small: 100 × 30 needed, 100 × 1 here."); },
                            "the notice in a window wide enough but one row high"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
}

TEST(BrivolaSmallWindow, ShortNoticeInATinyWindow) {
  PtyTerminal term(form_only(2, 20));
  ASSERT_TRUE(term.wait_for(
      [&] { return term.row_text(0) == " Need 100×30, have  " && term.row_text(1) == "  20×2. Esc: leave  "; },
      "the short notice"));
  term.resize(1, 1);
  ASSERT_TRUE(term.wait_for([&] { return term.row_text(0) == "1"; }, "the notice cut to one cell"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
}

TEST(BrivolaSmallWindow, ChatKeepsAPasteAndTheHalfTypedMessageThroughAShrinkAndPostsNothingOnEscape) {
  ChatDatabase db;
  PtyTerminal term(chat_options(db.name(), {{"BRIVOLA_LAYOUT", "fixed"}}));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  EXPECT_NE(term.output().find("\x1b[?2004h"), std::string::npos) << "bracketed paste asked for";

  // A paste with line breaks fills the field; it posts nothing by itself.
  term.send("\x1b[200~first line\r\nsecond\nthird\x1b[201~");
  const std::string pasted = "first line second third";
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded(pasted, 70), 0x70) && term.cursor().col == 41; },
                            "the paste in the message field"));

  term.resize(28, 90);
  ASSERT_TRUE(wait_for_notice(term, 90, 28));
  term.send("lost\r");  // neither in the field nor posted
  // The program goes on behind the notice: another client's post is read
  // by the timed refresh, which rings the bell for it.
  const int bells = term.bells();
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('bruno', 'lobby', 'hello', NOW())");
  ASSERT_TRUE(term.wait_for([&] { return term.bells() > bells; }, "the refresh behind the notice", kOneRefresh));
  EXPECT_TRUE(wait_for_notice(term, 90, 28));

  term.resize(30, 100);
  ASSERT_TRUE(
      term.wait_for([&] { return term.text_is(25, 28, "hello") && term.cursor().row == 27 && term.cursor().col == 41; },
                    "the chat back whole with the message read meanwhile", Millis(2'000)));
  EXPECT_TRUE(term.text_is(27, 18, padded(pasted, 70), 0x70));
  EXPECT_TRUE(term.text_is(29, 1, "Special for QUADRIFOGLIO", 0x4E));
  expect_frame(term, 1, 0, 26, 99, kDoubleFrame, 0x09);

  term.resize(20, 100);
  ASSERT_TRUE(wait_for_notice(term, 100, 20));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_EQ(db.messages(), std::vector<std::string>{"bruno|lobby|hello"}) << "nothing posted from this client";
}

// What a terminal that passes an end-of-paste marker inside the pasted text
// on (tmux does) sends: the text's own marker and a CR after it, then the
// rest and the terminal's marker. Nothing of it may post; Enter typed after
// the paste does. A big paste ends in the field as the same keys typed
// would leave it: the field full, every character past it kept.
TEST(BrivolaPaste, AnEndMarkerInsideThePasteDoesNotPostAndEnterAfterItDoes) {
  ChatDatabase db;
  Options o = chat_options(db.name());
  o.timeout = Millis(60'000);
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));

  std::string big;
  for (int i = 0; big.size() < 256 * 1024 - 1; ++i) big += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
  big += 'Z';
  term.send("\x1b[200~" + big + "\x1b[201~");
  const std::string kept = padded(std::to_string(big.size() - 70) + " characters did not fit, kept", 41);
  ASSERT_TRUE(term.wait_for(
      [&] {
        return term.text_is(27, 18, big.substr(0, 70), 0x70) && term.text_is(28, 58, kept) && term.cursor().row == 27 &&
               term.cursor().col == 87;
      },
      "the full field, the rest of the paste kept", Millis(30'000)));
  ASSERT_TRUE(wait_for_two_seconds(term));
  term.send(keys::ctrl('u'));  // the field and what it kept emptied
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded("", 70), 0x70) && term.cursor().col == 18; },
                            "the field empty again"));

  term.send("\x1b[200~innocent text\x1b[201~\rrest\x1b[201~");
  const std::string pasted = "innocent text rest";
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded(pasted, 70), 0x70) && term.cursor().col == 36; },
                            "the whole paste in the field"));
  EXPECT_EQ(db.messages(), std::vector<std::string>{}) << "nothing posted by the paste";

  ASSERT_TRUE(wait_for_two_seconds(term));
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for(
      [&] {
        return term.text_is(27, 18, padded("", 70), 0x70) && term.find_row(pasted) >= 2 && term.find_row(pasted) < 26;
      },
      "the post in the message view and the field empty", kOneRefresh));
  EXPECT_EQ(db.messages(), std::vector<std::string>{"anna|lobby|" + pasted});
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "");
}

Outcome wait_until_stopped(PtyTerminal& term) {
  return term.wait_for([&] { return term.stopped(); }, "the program stopped");
}

TEST(BrivolaJobControl, StopFromOutsideHandsTheTerminalBackAndContinueRepaintsTheWholeScreen) {
  Options o = form_only(30, 100);
  o.job_control = true;
  PtyTerminal term(o);
  ASSERT_TRUE(wait_for_form(term, 5, 55));
  term.send("Ann");
  ASSERT_TRUE(wait_for_form(term, 5, 58));

  ASSERT_EQ(::kill(term.pid(), SIGTSTP), 0);
  ASSERT_TRUE(wait_until_stopped(term)) << "the program stopped";
  term.pump();
  EXPECT_TRUE(term.modes_restored()) << "modes, cursor and the normal screen as at start";
  EXPECT_FALSE(term.alternate_screen());

  // Taking the terminal back clears it: only a whole repaint shows the form.
  const std::size_t before = term.output().size();
  ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
  ASSERT_TRUE(term.wait_for([&] { return term.raw_mode() && term.alternate_screen() && term.output().size() > before; },
                            "the terminal taken back"));
  ASSERT_TRUE(wait_for_form(term, 5, 58));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(5, 55, padded("Ann", 15), 0x70); }, "the field again"));
  expect_login_form(term, "Ann");
  term.send("a");
  ASSERT_TRUE(wait_for_form(term, 5, 59));
  EXPECT_TRUE(term.text_is(5, 55, padded("Anna", 15), 0x70));

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
}

// The chat stopped, continued while the shell has the terminal (kill -CONT
// after the stop, the job in the background), then brought back with fg,
// which sends no SIGCONT to a job that runs: the whole chat comes back at
// once without a key, and the clock and the refreshes go on.
TEST(BrivolaJobControl, ContinuedInTheBackgroundThenBroughtBackTheChatIsDrawnWholeAndGoesOn) {
  ChatDatabase db;
  Options o = chat_options(db.name());
  o.job_control = true;
  o.shell_takes_terminal = true;
  o.timeout = Millis(60'000);
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("draft");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded("draft", 70), 0x70) && term.cursor().col == 23; },
                            "the draft in the field"));

  ASSERT_EQ(::kill(term.pid(), SIGTSTP), 0);
  ASSERT_TRUE(wait_until_stopped(term)) << "the program stopped";
  term.pump();
  EXPECT_TRUE(term.modes_restored()) << "modes, cursor and the normal screen as at start";
  ASSERT_TRUE(term.wait_for([&] { return term.foreground_group() != term.pid(); }, "the shell taking the terminal"));
  const int stops = term.stops();
  ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
  // It stops again in the background, so the fg that brings it back
  // continues it; fg before that stop would find a running job.
  ASSERT_TRUE(term.wait_for([&] { return term.stops() > stops && term.stopped(); },
                            "the program stopped again in the background"));
  EXPECT_FALSE(term.alternate_screen()) << "nothing drawn from the background";

  term.fg();
  auto whole = [&] {
    return term.raw_mode() && term.alternate_screen() && term.text_is(27, 18, padded("draft", 70), 0x70) &&
           term.cursor().row == 27 && term.cursor().col == 23 && term.text_is(1, 0, "╔") && term.text_is(26, 99, "╝") &&
           term.text_at(29, 92, 1) == ":";
  };
  ASSERT_TRUE(term.wait_for(whole, "the chat whole again, without a key", Millis(10'000)));
  expect_frame(term, 1, 0, 26, 99, kDoubleFrame, 0x09);
  ASSERT_TRUE(wait_for_two_seconds(term)) << "the clock goes on";
  db.exec("INSERT INTO " + db.table() +
          " (utente, stanza, messaggio, adesso) VALUES ('bruno', 'lobby', 'back again', NOW())");
  ASSERT_TRUE(term.wait_for([&] { return term.contains("back again"); }, "another client's post", kOneRefresh));
  EXPECT_TRUE(term.text_is(27, 18, padded("draft", 70), 0x70));

  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
}

struct DumbCase {
  const char* name;
  std::vector<std::string> prefix;  // before the program: how TERM is set
  const char* message;
};

// Named in test listings by its name.
void PrintTo(const DumbCase& c, std::ostream* os) { *os << c.name; }

const DumbCase kDumbCases[] = {
    {"dumb",
     {"/usr/bin/env", "TERM=dumb"},
     "Can't allocate console (TERM=dumb: this terminal cannot place the cursor)"},
    {"empty", {"/usr/bin/env", "TERM="}, "Can't allocate console (TERM is not set; set it to the terminal's type)"},
    {"unset",
     {"/usr/bin/env", "-u", "TERM"},
     "Can't allocate console (TERM is not set; set it to the terminal's type)"},
};

class BrivolaDumbTerminal : public ::testing::TestWithParam<DumbCase> {};

TEST_P(BrivolaDumbTerminal, EndsWithTheMessageAndStatusOneWritingNothingToTheTerminal) {
  const DumbCase& c = GetParam();
  Options o = form_only(30, 100);
  o.argv = c.prefix;
  o.argv.push_back(brivola_path());
  o.timeout = Millis(10'000);
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), std::string("\nUnrecoverable error 10001: ") + c.message + "\n");
  EXPECT_EQ(term.output(), "") << "no escape bytes";
  EXPECT_TRUE(term.terminal_restored());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrivolaDumbTerminal, ::testing::ValuesIn(kDumbCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace e2e
