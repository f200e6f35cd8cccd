// Nothing typed is lost: a message half-typed in the message field when the
// program ends (the error report after a lost connection, a cancel key, a
// signal) is written to the error output after the report; when the
// terminal has hung up it is also kept in the state directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

struct WayOut {
  const char* name;
  const char* typed;  // left in the message field
  const char* key;    // sent to the terminal (Alt+C is ESC c), or null
  int signal;         // sent to the process, or 0
  bool kept_in_file;  // the terminal is gone: the state directory keeps it
  int status;         // the exit status: 128 + the signal for SIGTERM and SIGHUP
};

const WayOut kWaysOut[] = {
    {"AltC", "quasi pronto",
     "\x1b"
     "c",
     0, false, 0},
    {"SIGTERM", "quasi pronto", nullptr, SIGTERM, false, 128 + SIGTERM},
    {"SIGHUP", "quasi pronto", nullptr, SIGHUP, true, 128 + SIGHUP},
    // SIGINT is the terminal's Ctrl+Break: the cancel's own status.
    {"SIGINT", "quasi pronto", nullptr, SIGINT, false, 0},
    // Blanks are nothing to keep.
    {"AltCOnABlankField", "   ",
     "\x1b"
     "c",
     0, false, 0},
    {"SIGHUPOnABlankField", "", nullptr, SIGHUP, false, 128 + SIGHUP},
};

void PrintTo(const WayOut& way, std::ostream* os) { *os << way.name; }

class BrivolaTyped : public ::testing::TestWithParam<WayOut> {};

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// (Short names: the test's database is named after it, 64 characters at most.)
TEST_P(BrivolaTyped, KeptAfterTheCancel) {
  const WayOut& way = GetParam();
  ChatDatabase db;
  const std::string kept = test_state_dir() + "/brivola/unsent.txt";
  std::remove(kept.c_str());  // an earlier run's

  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "bruno", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send(way.typed);
  const int end = 18 + static_cast<int>(std::string(way.typed).size());
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == 27 && term.cursor().col == end; },
                            "the cursor after the text in the field"));
  if (way.key) term.send(way.key);
  if (way.signal) {
    ASSERT_EQ(::kill(term.pid(), way.signal), 0);
  }
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, way.status) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(db.messages(), std::vector<std::string>{}) << "nothing was posted";

  // The cancel report, then the text (trimmed) on a line of its own.
  const std::string err = term.stderr_text();
  ASSERT_EQ(err.rfind("\r\nCancelled at: ", 0), 0u) << err;
  const std::string line = "\r\nNot sent, your message was: " + std::string(way.typed) + "\r\n";
  const std::string text = way.typed;
  if (text.find_first_not_of(' ') == std::string::npos) {
    EXPECT_EQ(err.find("Not sent"), std::string::npos) << err;
  } else {
    ASSERT_GT(err.size(), line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
    EXPECT_EQ(err.find("Not sent"), err.size() - line.size() + 2) << "once only: " << err;
  }

  struct stat st {};
  if (way.kept_in_file) {
    ASSERT_EQ(::stat(kept.c_str(), &st), 0) << kept;
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string file = read_file(kept);
    const std::string entry = "  Not sent, your message was: " + text + "\n";
    // One line: the local time ("2026-12-16 05:31:02"), then the entry.
    ASSERT_EQ(file.size(), 19 + entry.size()) << file;
    EXPECT_EQ(file.substr(19), entry) << file;
  } else {
    EXPECT_NE(::stat(kept.c_str(), &st), 0) << "nothing kept: " << read_file(kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, BrivolaTyped, ::testing::ValuesIn(kWaysOut),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(BrivolaTypedAtALoss, AHalfTypedMessageFollowsTheErrorReportWhenTheConnectionIsLost) {
  ChatDatabase db;
  const std::string kept = test_state_dir() + "/brivola/unsent.txt";
  std::remove(kept.c_str());
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "bruno", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("mezza frase");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "mezza frase"); }, "the text in the field"));

  // Only the chat's connection uses the test's database.
  const std::string id = db.text("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db.name() + "'");
  ASSERT_FALSE(id.empty());
  db.exec("KILL " + id);
  term.send(keys::f5);
  ASSERT_TRUE(term.wait_for([&] { return term.contains(" Quit "); }, "the alert box"));
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());

  const std::string err = term.stderr_text();
  EXPECT_EQ(err.rfind("\r\nError BASE/1004  No exported method: FIELDGET\r\n", 0), 0u) << err;
  const std::string line = "\r\nNot sent, your message was: mezza frase\r\n";
  ASSERT_GT(err.size(), line.size()) << err;
  EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
  struct stat st {};
  EXPECT_NE(::stat(kept.c_str(), &st), 0) << "the terminal is still there: nothing kept";
}

}  // namespace
}  // namespace e2e
