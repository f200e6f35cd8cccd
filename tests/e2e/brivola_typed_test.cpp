// Nothing typed is lost: a message half-typed in the message field when the
// program ends (the error report after a lost connection, a cancel key, a
// signal) is written to the error output after the report; when the
// terminal has hung up it is also kept in the state directory.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/prerequisite.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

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

using testing_support::read_file;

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

// The state directory on a full file system: the program runs in a mount
// namespace of its own (root's, else inside a user namespace) where a tmpfs
// of a few pages, filled to its last byte, is the state directory. SIGHUP
// then keeps the draft in a private folder under TMPDIR and says why.
TEST(BrivolaTypedOnAFullDisk, SighupKeepsTheDraftUnderTmpdirAndSaysWhy) {
  // Root's own mount namespace, else one inside a user namespace.
  std::vector<std::string> unshare;
  std::string tried;
  for (const bool as_root : {true, false}) {
    if (as_root && ::geteuid() != 0) continue;
    const std::vector<std::string> words =
        as_root ? std::vector<std::string>{"unshare", "-m", "--propagation", "private"}
                : std::vector<std::string>{"unshare", "-r", "-m", "--propagation", "private"};
    std::string probe;
    for (const std::string& word : words) probe += word + " ";
    if (std::system((probe + "true >/dev/null 2>&1").c_str()) == 0) {
      unshare = words;
      break;
    }
    tried += (tried.empty() ? "" : ", ") + probe + "true";
  }
  if (unshare.empty()) BRIVOLA_PREREQUISITE_MISSING() << "no mount namespace of our own: " << tried << " failed";

  ChatDatabase db;
  testing_support::TempDir temp;
  const std::string state = temp.path() + "/state", tmp = temp.path() + "/tmp";
  ASSERT_EQ(::mkdir(state.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  Options o = chat_options(db.name(), {{"XDG_STATE_HOME", state}, {"TMPDIR", tmp}});
  o.argv = unshare;
  const char* script =
      "mount -t tmpfs -o size=64k,mode=0700 tmpfs \"$1\" || exit 99; mkdir \"$1/brivola\"; "
      "cat /dev/zero >\"$1/fill\" 2>/dev/null; shift; exec \"$@\"";
  for (const std::string& word :
       {std::string("sh"), std::string("-c"), std::string(script), std::string("sh"), state, brivola_path()})
    o.argv.push_back(word);

  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "bruno", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("quasi pronto");
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, "quasi pronto"); }, "the text in the field"));
  ASSERT_EQ(::kill(term.pid(), SIGHUP), 0);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 128 + SIGHUP) << term.exit_status().describe();

  const std::string err = term.stderr_text();
  const std::string head = "\r\nNot sent, your message was: quasi pronto\r\nKept in ";
  const std::size_t at = err.find(head + tmp + "/brivola-");
  ASSERT_NE(at, std::string::npos) << err;
  const std::string usual = state + "/brivola/unsent.txt";
  const std::string why = " (not in " + usual + ": No space left on device)\r\n";
  const std::size_t end = err.find(why, at);
  ASSERT_NE(end, std::string::npos) << err;
  EXPECT_EQ(end + why.size(), err.size()) << err;
  const std::string kept = err.substr(at + head.size(), end - at - head.size());
  EXPECT_EQ(kept.substr(kept.size() - 11), "/unsent.txt") << kept;
  const std::string file = read_file(kept);
  const std::string entry = "  Not sent, your message was: quasi pronto\n";
  ASSERT_EQ(file.size(), 19 + entry.size()) << kept << ": " << file;
  EXPECT_EQ(file.substr(19), entry);
}

}  // namespace
}  // namespace e2e
