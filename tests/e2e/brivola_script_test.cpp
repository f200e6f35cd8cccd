// `brivola post` and `brivola read` as scripts use them: pipelines run by a
// real shell against the tests' server, with no terminal at all. Lines from
// a pipe, the conversion of the locale's text, JSON read by a JSON parser,
// a follow that ends with its reader or a stop signal, a row committed late
// while following, a server that stalls or goes away, and mistakes of usage
// that touch nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/e2e/shell_run.h"
#include "tests/support/case_name.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/db_support.h"
#include "tests/support/net_servers.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

using Env = ShellRun::Env;
using Clock = std::chrono::steady_clock;

// The settings that point the program at `database` on the tests' server
// (or at `port` in front of it), as the chat's end-to-end runs have them.
Env script_env(const std::string& database, int port = 0, const Env& more = {}) {
  Env env = chat_options(database).env;
  if (port != 0)
    for (auto& [name, value] : env)
      if (name == "BRIVOLA_PORT") value = std::to_string(port);
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A row as an administrator's statement puts it: `message` as bytes.
void insert(ChatDatabase& db, const std::string& author, const std::string& room, const std::string& message_sql,
            const std::string& time = "'2026-05-06 07:08:09'") {
  db.exec("INSERT INTO " + db.table() + " (utente,stanza,messaggio,adesso) VALUES ('" + author + "','" + room + "'," +
          message_sql + "," + time + ")");
}

const std::string kAdmin = store_test::kAdminUser;

TEST(BrivolaPost, EveryLineOfAPipeIsOneMessageInOrder) {
  ChatDatabase db;
  ShellRun run("printf 'a\\nb\\n' | \"$BRIVOLA\" post r", script_env(db.name()));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(db.messages(), (std::vector<std::string>{kAdmin + "|r|a", kAdmin + "|r|b"}));

  // Line ends of another system, blank lines (nothing to post, as in the
  // chat), quotes and a backslash stored as typed (a line of only quotes is
  // a message, as in the chat) and a last line without its end.
  ShellRun more(
      "printf 'c\\r\\n\\n   \\n\\047\\047\\nit\\047s \\042C:\\\\temp\\042\\nd' | \"$BRIVOLA\" post r --nick bot",
      script_env(db.name()));
  EXPECT_EQ(more.finish(), 0);
  EXPECT_EQ(more.err(), "");
  EXPECT_EQ(db.messages(), (std::vector<std::string>{kAdmin + "|r|a", kAdmin + "|r|b", "bot|r|c", "bot|r|''",
                                                     "bot|r|it's \"C:\\temp\"", "bot|r|d"}));
}

TEST(BrivolaPost, TextIsConvertedAsTypedAndLongLinesGoAsSeveralMessages) {
  ChatDatabase db;
  // UTF-8 into code page 437 as the field takes it: è is 8A, ë 89, € has
  // the stand-in EUR, a typographic apostrophe its ASCII form (kept, like a
  // typed one); a snowman has no form and is left out with a warning.
  ShellRun run("\"$BRIVOLA\" post --nick 'Zoë' r 'c’è' '€5' ☃ ok", script_env(db.name()));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(run.err(), "brivola: line 1: 1 character that code page 437 has no form for left out\n");
  EXPECT_EQ(db.text("SELECT HEX(CONCAT(utente,'|',messaggio)) FROM " + db.table()), "5A6F897C63278A204555523520206F6B");

  // 160 characters of words: three messages of at most 70, cut at blanks,
  // together the line.
  std::string words;
  for (int i = 0; i < 20; ++i) words += (i ? " " : "") + std::string("word-") + std::to_string(100 + i);
  ASSERT_GT(words.size(), 140u);
  db.exec("DELETE FROM " + db.table());
  ShellRun long_line("printf '%s\\n' '" + words + "' | \"$BRIVOLA\" post r", script_env(db.name()));
  EXPECT_EQ(long_line.finish(), 0);
  const std::vector<std::string> rows = db.messages();
  ASSERT_EQ(rows.size(), 3u);
  std::string joined;
  for (const std::string& row : rows) {
    const std::string text = row.substr(row.rfind('|') + 1);
    EXPECT_LE(text.size(), 70u) << text;
    EXPECT_NE(text.back(), '-') << "cut inside a word: " << text;
    joined += (joined.empty() ? "" : " ") + text;
  }
  EXPECT_EQ(joined, words);
}

TEST(BrivolaPost, ALatin1LocalesBytesAreReadAsItsLetters) {
  testing_support::TempDir locales;
  const std::string name = "it_IT.ISO-8859-1";
  ASSERT_EQ(
      std::system(("localedef -i it_IT -f ISO-8859-1 '" + locales.path() + "/" + name + "' >/dev/null 2>&1").c_str()),
      0);
  ChatDatabase db;
  const Env latin1 = {{"LOCPATH", locales.path()}, {"LC_ALL", name}};
  // caf\xe9 is "café" in ISO-8859-1: é is 82 in the code page.
  ShellRun run("printf 'caf\\351\\n' | \"$BRIVOLA\" post r", script_env(db.name(), 0, latin1));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(db.text("SELECT HEX(messaggio) FROM " + db.table()), "63616682");
  // And back: read writes the locale's byte.
  ShellRun read("\"$BRIVOLA\" read r | od -An -tx1 | tr -d ' \\n'", script_env(db.name(), 0, latin1));
  EXPECT_EQ(read.finish(), 0);
  EXPECT_NE(read.out().find("3a20636166e90a"), std::string::npos) << read.out();
}

TEST(BrivolaPost, InATerminalNeitherCommandTouchesIt) {
  ChatDatabase db;
  // Standard input and output a real terminal: post writes nothing to it,
  // read only its lines; its modes stay as they were.
  Options post = chat_options(db.name());
  post.argv = {brivola_path(), "post", "r", "from", "a", "terminal"};
  PtyTerminal posting(post);
  ASSERT_TRUE(posting.wait_for_exit());
  EXPECT_EQ(posting.exit_status().code, 0) << posting.exit_status().describe() << posting.stderr_text();
  EXPECT_EQ(posting.output(), "");
  EXPECT_EQ(posting.stderr_text(), "");
  EXPECT_TRUE(posting.terminal_restored());

  Options read = chat_options(db.name());
  read.argv = {brivola_path(), "read", "r"};
  PtyTerminal reading(read);
  ASSERT_TRUE(reading.wait_for_exit());
  EXPECT_EQ(reading.exit_status().code, 0) << reading.exit_status().describe() << reading.stderr_text();
  const std::string out = reading.output();
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "an escape sequence to the terminal";
  EXPECT_NE(out.find(" " + kAdmin + ": from a terminal\r\n"), std::string::npos) << out;
  EXPECT_TRUE(reading.terminal_restored());
  EXPECT_EQ(db.messages(), (std::vector<std::string>{kAdmin + "|r|from a terminal"}));
}

TEST(BrivolaRead, PrintsTheNewestOldestFirstWithControlsEscaped) {
  ChatDatabase db;
  for (int i = 1; i <= 30; ++i) insert(db, "bob", "r", "'m" + std::to_string(i) + "'");
  insert(db, "eve", "other", "'elsewhere'");
  // A control byte, a code page letter (82: é) and a box-drawing byte (C9:
  // ╔), padded by blanks that go.
  insert(db, "  ann ", "r", "CONCAT('a',CHAR(1),'b',CHAR(0x82),CHAR(0xC9),'  ')", "'2026-05-06 07:08:10'");

  ShellRun all("\"$BRIVOLA\" read r", script_env(db.name()));
  EXPECT_EQ(all.finish(), 0);
  EXPECT_EQ(all.err(), "");
  const std::vector<std::string> lines = lines_of(all.out());
  ASSERT_EQ(lines.size(), 24u) << all.out();
  EXPECT_EQ(lines.front(), "2026-05-06 07:08:09 bob: m8");
  EXPECT_EQ(lines[22], "2026-05-06 07:08:09 bob: m30");
  EXPECT_EQ(lines.back(), "2026-05-06 07:08:10 ann: a\\x01bé╔");

  ShellRun last("\"$BRIVOLA\" read r --last 2 && \"$BRIVOLA\" read r --last=0", script_env(db.name()));
  EXPECT_EQ(last.finish(), 0);
  EXPECT_EQ(lines_of(last.out()),
            (std::vector<std::string>{"2026-05-06 07:08:09 bob: m30", "2026-05-06 07:08:10 ann: a\\x01bé╔"}));
}

TEST(BrivolaRead, JsonLinesAreReadByAJsonParser) {
  ChatDatabase db;
  // Every kind of byte a JSON string must escape or encode: quotes and a
  // backslash (rows of other programs may hold them), controls, DEL, and
  // code page bytes above 127 (E1: ß, FE: ■).
  insert(db, "bob", "r", "CONCAT('q\"',CHAR(0x5C),'t',CHAR(9),CHAR(10),CHAR(0x7F),CHAR(0xE1),CHAR(0xFE),'''')");
  insert(db, "ann", "R", "'plain'");
  const std::string parse =
      "\"$BRIVOLA\" read r --json | python3 -c 'import json, sys\n"
      "for line in sys.stdin:\n"
      "    o = json.loads(line)\n"
      "    print(sorted(o), ascii(o[\"text\"]), o[\"author\"], o[\"room\"], o[\"time\"], type(o[\"id\"]).__name__)'";
  ShellRun run(parse, script_env(db.name()));
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.err(), "");
  EXPECT_EQ(
      lines_of(run.out()),
      (std::vector<std::string>{
          "['author', 'id', 'room', 'text', 'time'] 'q\"\\\\t\\t\\n\\x7f\\xdf\\u25a0\\'' bob r 2026-05-06 07:08:09 int",
          "['author', 'id', 'room', 'text', 'time'] 'plain' ann R 2026-05-06 07:08:09 int"}));
}

TEST(BrivolaRead, AFollowEndsWhenItsReaderDoes) {
  ChatDatabase db;
  for (int i = 1; i <= 5; ++i) insert(db, "bob", "r", "'m" + std::to_string(i) + "'");
  // head leaves after three lines; the follow, with nothing more to print,
  // sees its reader gone and ends with 0 (pipefail: its own status counts).
  ShellRun pipeline("bash -c 'set -o pipefail; \"$BRIVOLA\" read r --follow | head -3'", script_env(db.name()));
  EXPECT_EQ(pipeline.finish(), 0) << pipeline.err();
  EXPECT_EQ(lines_of(pipeline.out()).size(), 3u);
  EXPECT_EQ(pipeline.err(), "");

  // The reader leaves while the follow waits for new messages, after the
  // line posted once the first showed that the follow had read the room
  // (the shell's read takes a line at a time and echo passes it at once).
  ShellRun waiting(
      "bash -c 'set -o pipefail; \"$BRIVOLA\" read r --follow --last 1 | "
      "{ IFS= read -r a; echo \"$a\"; IFS= read -r b; echo \"$b\"; }'",
      script_env(db.name()));
  ASSERT_TRUE(waiting.wait_for_text("bob: m5\n")) << waiting.err();
  ShellRun post("\"$BRIVOLA\" post r fresh", script_env(db.name()));
  EXPECT_EQ(post.finish(), 0);
  EXPECT_EQ(waiting.finish(), 0) << waiting.err();
  EXPECT_EQ(lines_of(waiting.out()).size(), 2u);
  EXPECT_NE(waiting.out().find(kAdmin + ": fresh\n"), std::string::npos) << waiting.out();
}

TEST(BrivolaRead, ARowCommittedLateWhileFollowingIsPrintedOnceAndNoneIsMissed) {
  ChatDatabase db;
  insert(db, "bob", "r", "'before'");
  // The late row takes its id now and commits only after a later row.
  std::shared_ptr<store::TMySQLServer> holder = store_test::connect_admin();
  ASSERT_FALSE(holder->lError);
  ASSERT_FALSE(holder->Query("START TRANSACTION")->lError);
  ASSERT_FALSE(
      holder->Query("INSERT INTO " + db.table() + " (utente,stanza,messaggio,adesso) VALUES ('bob','r','late',NOW())")
          ->lError);

  ShellRun follow("exec \"$BRIVOLA\" read r --follow", script_env(db.name()));
  ASSERT_TRUE(follow.wait_for_text("bob: before\n")) << follow.out() << follow.err();
  insert(db, "bob", "r", "'after'", "NOW()");
  ASSERT_TRUE(follow.wait_for_text("bob: after\n")) << follow.out() << follow.err();
  ASSERT_FALSE(holder->Query("COMMIT")->lError);
  ASSERT_TRUE(follow.wait_for_text("bob: late\n")) << follow.out() << follow.err();
  insert(db, "bob", "r", "'end'", "NOW()");
  ASSERT_TRUE(follow.wait_for_text("bob: end\n")) << follow.out() << follow.err();
  follow.signal_group(SIGTERM);
  EXPECT_EQ(follow.finish(), 0);
  EXPECT_EQ(follow.err(), "");
  std::vector<std::string> texts;
  for (const std::string& line : lines_of(follow.out())) texts.push_back(line.substr(line.find(": ") + 2));
  EXPECT_EQ(texts, (std::vector<std::string>{"before", "after", "late", "end"}));
  // The late row's id is below the one printed before it.
  EXPECT_LT(std::stoi(db.text("SELECT id FROM " + db.table() + " WHERE messaggio='late'")),
            std::stoi(db.text("SELECT id FROM " + db.table() + " WHERE messaggio='after'")));
}

TEST(BrivolaRead, AStopSignalEndsTheFollowWithStatusZero) {
  ChatDatabase db;
  insert(db, "bob", "r", "'one'");
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    ShellRun follow("exec \"$BRIVOLA\" read r --follow --json", script_env(db.name()));
    ASSERT_TRUE(follow.wait_for_text("\"one\"}\n")) << follow.err();
    follow.signal_group(sig);
    EXPECT_EQ(follow.finish(), 0);
    EXPECT_EQ(follow.err(), "");
  }
}

TEST(BrivolaScriptNetwork, AServerThatStallsEndsTheFollowAndThePostWithAReport) {
  ChatDatabase db;
  insert(db, "bob", "r", "'one'");
  const Env short_wait = {{"BRIVOLA_READ_TIMEOUT", "2"}, {"BRIVOLA_WRITE_TIMEOUT", "2"}};
  {
    net_test::StallProxy proxy(store_test::test_port());
    ShellRun follow("exec \"$BRIVOLA\" read r --follow", script_env(db.name(), proxy.port(), short_wait));
    ASSERT_TRUE(follow.wait_for_text("bob: one\n")) << follow.err();
    proxy.stall();
    EXPECT_EQ(follow.finish(), 1);
    EXPECT_NE(follow.err().find("brivola: read: cannot read the room\n"), std::string::npos) << follow.err();
    EXPECT_NE(follow.err().find("Look at:"), std::string::npos) << follow.err();
  }
  {
    // The first line is stored; the second's INSERT goes into the stall and
    // its answer never comes: it may or may not be stored.
    net_test::StallProxy proxy(store_test::test_port());
    ShellRun post("exec \"$BRIVOLA\" post r", script_env(db.name(), proxy.port(), short_wait));
    post.write("first\n");
    const auto stored = [&] { return db.messages().size() == 2; };
    for (auto end = Clock::now() + kRunBudget; !stored() && Clock::now() < end;) ::usleep(20'000);
    ASSERT_TRUE(stored());
    proxy.stall();
    post.write("second\nthird\n");
    EXPECT_EQ(post.finish(), 1);
    EXPECT_NE(post.err().find("brivola: perhaps stored, perhaps not (no answer from the server in time): line 2\n"
                              "brivola: stored before it: line 1\n"
                              "brivola: nothing after it was posted\n"),
              std::string::npos)
        << post.err();
    EXPECT_EQ(post.out(), "");
  }
}

TEST(BrivolaScriptNetwork, AServerThatGoesAwayEndsTheFollowAndThePostWithAReport) {
  ChatDatabase db;
  insert(db, "bob", "r", "'one'");
  {
    // The connection breaks when the follow reads a new row.
    store_test::CutProxy proxy(store_test::test_port(), " AND id IN (", store_test::CutProxy::Mode::kLoseAnswer);
    ShellRun follow("exec \"$BRIVOLA\" read r --follow", script_env(db.name(), proxy.port()));
    ASSERT_TRUE(follow.wait_for_text("bob: one\n")) << follow.err();
    insert(db, "bob", "r", "'two'", "NOW()");
    EXPECT_EQ(follow.finish(), 1);
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(lines_of(follow.out()).size(), 1u) << follow.out();
    EXPECT_NE(follow.err().find("brivola: read: cannot read the room\n"), std::string::npos) << follow.err();
  }
  {
    // The INSERT runs and its answer is lost with the connection: stored,
    // and the report cannot know it.
    store_test::CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", store_test::CutProxy::Mode::kLoseAnswer);
    ShellRun post("printf 'x\\ny\\n' | \"$BRIVOLA\" post r", script_env(db.name(), proxy.port()));
    EXPECT_EQ(post.finish(), 1);
    EXPECT_NE(
        post.err().find("brivola: perhaps stored, perhaps not (the connection was lost before the server answered): "
                        "line 1\n"
                        "brivola: stored before it: none\n"),
        std::string::npos)
        << post.err();
  }
  // No server at all: nothing stored, and the report says why.
  ShellRun nowhere("\"$BRIVOLA\" post r x y", script_env(db.name(), store_test::closed_port()));
  EXPECT_EQ(nowhere.finish(), 1);
  EXPECT_EQ(nowhere.err().find('\r'), std::string::npos) << "lines of a text stream";
  EXPECT_EQ(nowhere.err().back(), '\n');
  EXPECT_EQ(nowhere.err().find("brivola: not stored: line 1: no connection to the database\n"
                               "brivola: stored before it: none\n"),
            0u)
      << nowhere.err();
}

struct UsageCase {
  const char* name;
  const char* args;  // as the shell reads them
  std::string err;
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.name; }

const UsageCase kUsageCases[] = {
    {"post_without_room", "post", "brivola post: no room given; usage: brivola post ROOM [--nick NAME] [TEXT...]\n"},
    {"post_blank_room", "post ' ' text",
     "brivola post: the room \" \" is blank (quotes and backslashes count as blanks)\n"},
    {"post_room_of_quotes", "post \"'\\\"\" text",
     "brivola post: the room \"'\"\" is blank (quotes and backslashes count as blanks)\n"},
    {"post_long_room", "post 0123456789abcdef text",
     "brivola post: the room \"0123456789abcdef\" is longer than 15 characters\n"},
    {"post_room_outside_the_page", "post 'r☃' text",
     "brivola post: the room \"r☃\" has a character code page 437 lacks\n"},
    {"post_nick_without_value", "post r --nick", "brivola post: --nick needs a value\n"},
    {"post_blank_nick", "post r --nick= text",
     "brivola post: the nickname \"\" is blank (quotes and backslashes count as blanks)\n"},
    {"post_unknown_option", "post r -x text", "brivola post: unknown option \"-x\"; see brivola --help\n"},
    {"post_escape_in_option", "post r \"$(printf '\\055-\\033[2J')\"",
     "brivola post: unknown option \"--\\x1b[2J\"; see brivola --help\n"},
    {"read_without_room", "read",
     "brivola read: no room given; usage: brivola read ROOM [--last N] [--follow] [--json]\n"},
    {"read_two_rooms", "read r s", "brivola read: one room only, and \"s\" is a second; see brivola --help\n"},
    {"read_last_without_value", "read r --last", "brivola read: --last needs a value\n"},
    {"read_last_negative", "read r --last -1", "brivola read: --last takes a number from 0 to 1000000, not \"-1\"\n"},
    {"read_last_too_many", "read r --last=1000001",
     "brivola read: --last takes a number from 0 to 1000000, not \"1000001\"\n"},
    {"read_last_not_a_number", "read r --last 5x",
     "brivola read: --last takes a number from 0 to 1000000, not \"5x\"\n"},
    {"read_unknown_option", "read r --tail", "brivola read: unknown option \"--tail\"; see brivola --help\n"},
};

class BrivolaScriptUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(BrivolaScriptUsage, StatusTwoOneLineAndNothingTouched) {
  const UsageCase& c = GetParam();
  ChatDatabase db;
  // Any connection would pass through the proxy: it counts them.
  net_test::StallProxy proxy(store_test::test_port());
  ShellRun run(std::string("printf 'from the pipe\\n' | \"$BRIVOLA\" ") + c.args, script_env(db.name(), proxy.port()));
  EXPECT_EQ(run.finish(), 2);
  EXPECT_EQ(run.err(), c.err);
  EXPECT_EQ(run.out(), "");
  EXPECT_EQ(proxy.accepted(), 0);
  EXPECT_TRUE(db.messages().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BrivolaScriptUsage, ::testing::ValuesIn(kUsageCases), testing_support::CaseName());

TEST(BrivolaScriptUsage, ASettingThatCannotBeUsedIsStatusTwoBeforeAnyConnection) {
  ChatDatabase db;
  net_test::StallProxy proxy(store_test::test_port());
  ShellRun run("echo x | \"$BRIVOLA\" post r", script_env(db.name(), proxy.port(), {{"BRIVOLA_READ_TIMEOUT", "soon"}}));
  EXPECT_EQ(run.finish(), 2);
  EXPECT_EQ(lines_of(run.err()).size(), 1u) << run.err();
  EXPECT_NE(run.err().find("BRIVOLA_READ_TIMEOUT"), std::string::npos) << run.err();
  EXPECT_EQ(proxy.accepted(), 0);
  EXPECT_TRUE(db.messages().empty());
}

TEST(BrivolaScriptUsage, AnAccountNameThatCannotBeANicknameNeedsNick) {
  ChatDatabase db;
  net_test::StallProxy proxy(store_test::test_port());
  ShellRun run("echo x | \"$BRIVOLA\" post r",
               script_env(db.name(), proxy.port(), {{"BRIVOLA_USER", "a_longer_account_name"}}));
  EXPECT_EQ(run.finish(), 2);
  EXPECT_EQ(
      run.err(),
      "brivola post: the nickname (the account's user name; give --nick) \"a_longer_account_name\" is longer than 15 "
      "characters\n");
  EXPECT_EQ(proxy.accepted(), 0);
  EXPECT_TRUE(db.messages().empty());
}

}  // namespace
}  // namespace e2e
