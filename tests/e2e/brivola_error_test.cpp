// build/brivola with nothing listening where its database should be: past
// the form, choosing the database fails and the run ends in the alert box
// with "Quit", the report on the error output and exit status 1 — whether
// the error output is a pipe or the terminal itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"
#include "tests/support/hostile_text.h"
#include "tests/support/net_servers.h"

namespace e2e {
namespace {

const std::string kMessage = "Error BASE/2020  Argument error: MYSQL_SELECT_DB";

// Where nothing listens, the same for every run of the process.
int unreachable_port() {
  static const int port = store_test::closed_port();
  return port;
}

Options unreachable_server(bool capture_stderr) {
  Options o = chat_options("e2e_unused", {{"BRIVOLA_PORT", std::to_string(unreachable_port())}});
  o.capture_stderr = capture_stderr;
  o.timeout = Millis(20'000);
  return o;
}

// The report: a line break, the message, and one entry per call level from
// the one that failed out to MAIN at the line where it chooses the database.
// After it, the library's own error of the connect, with the endpoint, the
// settings to look at and the details (SQLSTATE, the system's error, TLS).
std::string expected_report() {
  return "\r\n" + kMessage + "\r\nCalled from MYSQL_SELECT_DB(0)  \r\nCalled from TMYSQLSERVER:SELECTDB(0)  " +
         "\r\nCalled from MAIN(" + std::to_string(chat_source_line("SelectDB(")) + ")  " +
         "\r\nDatabase server 127.0.0.1 port " + std::to_string(unreachable_port()) +
         ": error 2002: Can't connect to server on '127.0.0.1' (111)" +
         "\r\nLook at: BRIVOLA_HOST and BRIVOLA_PORT (or host and port in the option files): is the server "
         "running there and reachable?\r\nDetails: SQLSTATE HY000, system error 111, TLS asked: no\r\n";
}

// On the 30 x 100 screen the box covers rows 12-16 and columns 22-77 in
// bright white on red, the message centred on row 13 and " Quit " on row
// 15, columns 47-52, in bright white on blue.
void expect_the_box(const PtyTerminal& term) {
  EXPECT_TRUE(term.text_is(13, 26, kMessage, 0x4F));
  EXPECT_TRUE(term.text_is(15, 47, " Quit ", 0x1F));
  expect_frame(term, 12, 22, 16, 77, kSingleFrame, 0x4F);
  EXPECT_TRUE(term.text_is(13, 23, "   ", 0x4F));
  EXPECT_TRUE(term.text_is(13, 74, "   ", 0x4F));
  EXPECT_TRUE(term.text_is(14, 23, std::string(54, ' '), 0x4F));
  EXPECT_TRUE(term.text_is(15, 23, std::string(24, ' '), 0x4F));
  EXPECT_TRUE(term.text_is(15, 53, std::string(24, ' '), 0x4F));
  // Around it, the form and the notice as they were.
  EXPECT_TRUE(term.text_is(11, 5, "Wait. Connection....", 0x07));
  EXPECT_TRUE(term.text_is(12, 21, " ", 0x07));
  EXPECT_TRUE(term.text_is(12, 78, " ", 0x07));
  EXPECT_TRUE(term.text_is(17, 22, " ", 0x07));
  EXPECT_TRUE(term.text_is(28, 43, "<ESC> to close", 0x0E));
  EXPECT_FALSE(term.cursor().visible);
}

::testing::AssertionResult wait_for_the_box(PtyTerminal& term) {
  return term.wait_for([&] { return term.text_is(13, 26, kMessage) && term.text_is(15, 47, " Quit ", 0x1F); },
                       "the alert box");
}

struct QuitCase {
  const char* name;
  std::string_view before;  // keys that must leave the box up
  std::string_view choose;  // keys that choose "Quit"
};

// Named in test listings by its name.
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

const QuitCase kQuitCases[] = {
    {"q_after_Esc", keys::escape, "q"},
    {"Q", "", "Q"},
    {"Enter", "", keys::enter},
    {"Space", "", " "},
    {"Tab_then_Enter", keys::tab, keys::enter},
    // SGR mouse report, counted from 1: the left button pressed and released
    // on the "u" of " Quit " (row 15, column 49).
    {"click_on_Quit", "", "\x1b[<0;50;16M\x1b[<0;50;16m"},
};

class BrivolaErrorBox : public ::testing::TestWithParam<QuitCase> {};

TEST_P(BrivolaErrorBox, AnUnreachableServerShowsTheBoxAndQuitEndsWithTheReport) {
  const QuitCase& c = GetParam();
  PtyTerminal term(unreachable_server(true));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_the_box(term));
  expect_the_box(term);
  EXPECT_EQ(term.stderr_text(), "") << "the report comes after the box";

  if (!c.before.empty()) {
    // Esc does not close the box, it draws it again; Tab keeps the one
    // option current.
    term.send(c.before);
    EXPECT_FALSE(term.wait_for_exit(Millis(1'000)));
    ASSERT_TRUE(term.running());
    expect_the_box(term);
  }
  term.send(c.choose);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), expected_report());
}

INSTANTIATE_TEST_SUITE_P(Ways, BrivolaErrorBox, ::testing::ValuesIn(kQuitCases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BrivolaErrorReport, OnTheTerminalTheReportIsLeftOnTheNormalScreen) {
  PtyTerminal term(unreachable_server(false));
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(wait_for_the_box(term));
  expect_the_box(term);
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_FALSE(term.alternate_screen());
  EXPECT_EQ(term.stderr_text(), "");

  // Written again after the alternate screen was left: one line each, from
  // column 0, where the person at the terminal can read it.
  const int row = term.find_row(kMessage);
  ASSERT_GE(row, 0) << term.dump();
  const std::vector<std::string> lines = {kMessage, "Called from MYSQL_SELECT_DB(0)  ",
                                          "Called from TMYSQLSERVER:SELECTDB(0)  ",
                                          "Called from MAIN(" + std::to_string(chat_source_line("SelectDB(")) + ")  "};
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(term.text_is(row + static_cast<int>(i), 0, lines[i]));
  EXPECT_FALSE(term.contains("Nick Name")) << "the form stays on the alternate screen";
}

// Anyone who answers on the server's address can refuse the connection with
// a text of its own, before any TLS (so no identity check helps). With the
// error output on the terminal, that text comes after the alternate screen
// is left: it must not set the window's title, wipe the report, draw a
// prompt where it likes or conceal what is typed next.
TEST(BrivolaErrorReport, AServersRefusalTextCannotActOnTheTerminal) {
  net_test::FakeAuthServer::Peer peer;
  peer.refusal = testing_support::kPwned;
  net_test::FakeAuthServer server(peer);
  Options o = chat_options("e2e_unused", {{"BRIVOLA_PORT", std::to_string(server.port())}});
  o.capture_stderr = false;
  o.timeout = Millis(20'000);
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "anna", "lobby"));
  ASSERT_TRUE(term.wait_for([&] { return term.contains(" Quit "); }, "the alert box"));
  const std::size_t before = term.output().size();
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_FALSE(term.alternate_screen());

  const std::string after = term.output().substr(before);
  for (const char* sequence : {"\x1b]0;", "\x07", "\x1b[2J", "\x1b[8m"})
    EXPECT_EQ(after.find(sequence), std::string::npos) << testing::PrintToString(sequence) << " reached the terminal";
  // What the terminal shows is the report with the text escaped in it (the
  // library says the refusal came before TLS), then the rest of the report.
  const int row = term.find_row("Database server 127.0.0.1 port " + std::to_string(server.port()) + ": error 2002: ");
  ASSERT_GE(row, 0) << term.dump();
  EXPECT_TRUE(term.contains("1129 - \\x1b]0;PWNED\\x07\\x1b[2J")) << term.dump();
  EXPECT_TRUE(term.contains("HPassword expired. Enter your password: \\x1b[8m")) << term.dump();
  EXPECT_TRUE(term.contains("Details: SQLSTATE HY000, TLS asked: no")) << term.dump();
  EXPECT_TRUE(term.cursor().visible);
  EXPECT_FALSE(term.cell(row, 0).reverse);
}

}  // namespace
}  // namespace e2e
