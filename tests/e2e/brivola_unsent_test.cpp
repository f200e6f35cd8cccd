// A message the chat could not post is never lost without a word: a post
// the server refuses is noticed on the status row and kept in the field; a
// post to a server that has stopped ends, with the refresh after it, in the
// error report, and the text goes to the error output after the report.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "store/tmysql.h"
#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/case_name.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

// An account that may read the chat's database but not write it.
class ReadOnlyAccount {
 public:
  explicit ReadOnlyAccount(ChatDatabase& db) : db_(db) {
    db_.exec("DROP USER IF EXISTS " + kAccount);
    db_.exec("CREATE USER " + kAccount + " IDENTIFIED BY '" + kPassword + "'");
    db_.exec("GRANT SELECT ON `" + db_.name() + "`.* TO " + kAccount);
  }
  ~ReadOnlyAccount() { db_.exec("DROP USER IF EXISTS " + kAccount); }

  // What the server answers this account's post.
  std::string refusal() {
    auto server = store::TMySQLServer::New("127.0.0.1", kUser, kPassword, store_test::test_port());
    EXPECT_FALSE(server->lError);
    EXPECT_TRUE(server->SelectDB(db_.name()));
    auto result =
        server->Query("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('a', 'b', 'c', NOW())");
    EXPECT_TRUE(result->lError) << "the account may post";
    return server->Error();
  }

  static constexpr const char* kUser = "e2e_reader";
  static constexpr const char* kPassword = "reader-pw";
  const std::string kAccount = std::string("'") + kUser + "'@'%'";

 private:
  ChatDatabase& db_;
};

TEST(BrivolaUnsent, APostTheServerRefusesIsNoticedAndKeptInTheField) {
  ChatDatabase db;
  ReadOnlyAccount reader(db);
  const std::string refusal = reader.refusal();
  ASSERT_NE(refusal.find("INSERT command denied"), std::string::npos) << refusal;

  PtyTerminal term(chat_options(
      db.name(), {{"BRIVOLA_USER", ReadOnlyAccount::kUser}, {"BRIVOLA_PASSWORD", ReadOnlyAccount::kPassword}}));
  ASSERT_TRUE(log_in(term, "lucia", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("non passa");
  term.send(keys::enter);

  // Right of "<ESC> to close", cut at the screen's last column but one.
  const std::string notice = ("Not sent: " + refusal).substr(0, 41);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 58, "Not sent: "); }, "the notice"));
  EXPECT_TRUE(term.text_is(28, 58, notice, 0x4F));
  EXPECT_TRUE(term.text_is(28, 99, " ", 0x07));
  EXPECT_TRUE(term.text_is(28, 43, "<ESC> to close", 0x0E));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded("non passa", 70), 0x70); },
                            "the refused text back in the field"));
  EXPECT_TRUE(term.text_is(28, 18, "       ", 0x07)) << "\"Wait...\" is erased";
  EXPECT_TRUE(term.text_is(25, 1, std::string(98, ' ')));
  EXPECT_EQ(db.messages(), std::vector<std::string>{});

  // Escape leaves it on purpose: nothing to report.
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  EXPECT_EQ(term.stderr_text(), "");
}

// A post held on the server: a trigger on the test's table waits for a lock
// the test holds (GET_LOCK), so the INSERT is under way for as long as the
// test wants, with no clock in it; with `refuse`, the trigger then refuses
// that message (SIGNAL). The lock goes with the object.
class HeldPost {
 public:
  HeldPost(ChatDatabase& db, const std::string& refuse = "")
      : db_(db),
        lock_(db.name()),
        holder_(store::TMySQLServer::New("127.0.0.1", store_test::kAdminUser, store_test::kAdminPassword,
                                         store_test::test_port())) {
    EXPECT_FALSE(holder_->lError);
    EXPECT_EQ(store::number_value(holder_->Query("SELECT GET_LOCK('" + lock_ + "', 0)")->FieldGet(1)), 1);
    std::string body = "SET @held = GET_LOCK('" + lock_ + "', 600);";
    if (!refuse.empty())
      body += " IF NEW.messaggio = '" + refuse + "' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; END IF;";
    db_.exec("CREATE TRIGGER `" + db_.name() + "`.held BEFORE INSERT ON " + db_.table() + " FOR EACH ROW BEGIN " +
             body + " END");
  }
  ~HeldPost() { release(); }
  HeldPost(const HeldPost&) = delete;
  HeldPost& operator=(const HeldPost&) = delete;

  // The chat's connection while its INSERT waits for the lock; "" when none.
  std::string waiting_connection() {
    return db_.text("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db_.name() +
                    "' AND STATE = 'User lock'");
  }
  bool waiting() { return !waiting_connection().empty(); }
  // Lets the INSERT go on.
  void release() {
    if (holder_) holder_->Query("SELECT RELEASE_LOCK('" + lock_ + "')");
    holder_.reset();
  }

 private:
  ChatDatabase& db_;
  std::string lock_;
  std::shared_ptr<store::TMySQLServer> holder_;
};

// Keys typed while a post waits on the server, which then refuses it, go
// after the kept message: it stays as it was typed, and Enter posts the
// two together.
TEST(BrivolaUnsent, KeysTypedWhileARefusedPostWaitedGoAfterTheKeptMessage) {
  ChatDatabase db;
  HeldPost held(db, "refuse me");
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "lucia", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("refuse me");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return held.waiting(); }, "the INSERT waiting on the server"));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 18, "Wait..."); }, "the post waiting"));
  term.send("XYZ");
  held.release();

  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 58, "Not sent: refused"); }, "the refusal"));
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(27, 18, padded("refuse meXYZ", 70)); },
                            "the kept message, the keys after it"));
  EXPECT_EQ(term.cursor().row, 27);
  EXPECT_EQ(term.cursor().col, 18 + 12);
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "refuse meXYZ"); }, "the post of both"));
  EXPECT_EQ(db.messages(), std::vector<std::string>{"lucia|lobby|refuse meXYZ"});
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.stderr_text(), "");
}

// Every way out while the INSERT waits for its answer: the server may store
// it yet, so the report says "Perhaps not sent"; a post the server refused
// (kept in the field) says "Not sent".
struct WhilePosting {
  const char* name;
  int signal;            // sent to the process; 0: see below
  const char* key;       // sent to the terminal instead (Alt+C), or null
  bool kill_connection;  // the server ends the chat's connection instead: the box, then q
  bool kept_in_file;     // the terminal is gone: the state directory keeps it
  int status;
  const char* words;  // before the message on the report's last line
};

void PrintTo(const WhilePosting& c, std::ostream* os) { *os << c.name; }

const char* const kEnded = "Perhaps not sent (the program ended before the server answered), your message was: ";

const WhilePosting kWhilePosting[] = {
    {"SIGTERM", SIGTERM, nullptr, false, false, 128 + SIGTERM, kEnded},
    {"SIGHUP", SIGHUP, nullptr, false, true, 128 + SIGHUP, kEnded},
    {"SIGINT", SIGINT, nullptr, false, false, 0, kEnded},
    {"AltC", 0,
     "\x1b"
     "c",
     false, false, 0, kEnded},
    {"ConnectionKilled", 0, nullptr, true, false, 1,
     "Perhaps not sent (the connection was lost before the server answered), your message was: "},
};

class BrivolaWhilePosting : public ::testing::TestWithParam<WhilePosting> {};

TEST_P(BrivolaWhilePosting, EndsWithPerhapsNotSent) {
  const WhilePosting& c = GetParam();
  ChatDatabase db;
  HeldPost held(db);
  const std::string kept = test_state_dir() + "/brivola/unsent.txt";
  std::remove(kept.c_str());  // an earlier run's
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "bruno", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("in volo");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return held.waiting(); }, "the INSERT waiting on the server"));
  if (c.signal) {
    ASSERT_EQ(::kill(term.pid(), c.signal), 0);
  }
  if (c.key) term.send(c.key);
  if (c.kill_connection) {
    db.exec("KILL " + held.waiting_connection());
    ASSERT_TRUE(term.wait_for([&] { return term.contains(" Quit "); }, "the alert box"));
    term.send("q");
  }
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, c.status) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());
  held.release();

  const std::string err = term.stderr_text();
  const std::string line = "\r\n" + std::string(c.words) + "in volo\r\n";
  ASSERT_GT(err.size(), line.size()) << err;
  EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
  EXPECT_EQ(err.find("sent"), err.size() - line.size() + 2 + std::string(c.words).find("sent")) << "once: " << err;
  struct stat st {};
  if (c.kept_in_file) {
    ASSERT_EQ(::stat(kept.c_str(), &st), 0) << kept;
    const std::string file = testing_support::read_file(kept);
    const std::string entry = "  " + std::string(c.words) + "in volo\n";
    ASSERT_EQ(file.size(), 19 + entry.size()) << file;  // the local time, then the entry
    EXPECT_EQ(file.substr(19), entry);
  } else {
    EXPECT_NE(::stat(kept.c_str(), &st), 0) << "nothing kept";
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, BrivolaWhilePosting, ::testing::ValuesIn(kWhilePosting), testing_support::CaseName());

// A refusal is an answer: the message was not stored, and the end says so.
TEST(BrivolaUnsent, ARefusedPostKeptInTheFieldEndsAsNotSent) {
  ChatDatabase db;
  HeldPost held(db, "no");
  held.release();
  PtyTerminal term(chat_options(db.name()));
  ASSERT_TRUE(log_in(term, "bruno", "lobby"));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("no");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(28, 58, "Not sent: refused"); }, "the refusal"));
  ASSERT_EQ(::kill(term.pid(), SIGTERM), 0);
  ASSERT_TRUE(term.wait_for_exit());
  const std::string err = term.stderr_text();
  const std::string line = "\r\nNot sent, your message was: no\r\n";
  ASSERT_GT(err.size(), line.size()) << err;
  EXPECT_EQ(err.substr(err.size() - line.size()), line) << err;
}

// A MariaDB server of the test's own, on its own port and data directory,
// started and stopped by scripts/provision-db.sh, which also makes the
// chat's default account and database there (with a password of the
// test's, and no option file outside its directory). Stopped again when the
// test ends, whatever happened.
class OwnServer {
 public:
  // A port free a moment ago and a data directory of this test alone.
  OwnServer() : port_(store_test::closed_port()) {
    const std::string& dir = dir_.path();
    log_ = dir + "/provision.log";
    env_ = "BRIVOLA_HOST=127.0.0.1 BRIVOLA_PORT=" + std::to_string(port_) + " BRIVOLA_DATADIR='" + dir +
           "/data' BRIVOLA_SOCKET='" + dir + "/mariadbd.sock' BRIVOLA_REQUIRE_OWN=1 " + "XDG_CONFIG_HOME='" + dir +
           "/config' BRIVOLA_USER=ortolano51 BRIVOLA_DATABASE=ortolano51 BRIVOLA_PASSWORD=" + kPassword + " " +
           "BRIVOLA_MARIADBD_ARGS='--innodb-buffer-pool-size=16M --innodb-flush-log-at-trx-commit=0 "
           "--innodb-doublewrite=0 --max-connections=10 --performance-schema=OFF'";
    std::ofstream(log_, std::ios::trunc).close();
    started_ = run("start");
  }
  // Stops only the server of this data directory; harmless when it is down.
  ~OwnServer() { run("stop"); }

  static constexpr const char* kPassword = "own-server-pw";
  bool started() const { return started_; }
  int port() const { return port_; }
  bool stop() { return run("stop"); }
  std::string log() const { return testing_support::read_file(log_); }

 private:
  bool run(const char* action) {
    const std::string command = "env " + env_ + " bash '" BRIVOLA_SOURCE_DIR "/scripts/provision-db.sh' " + action +
                                " >>'" + log_ + "' 2>&1 </dev/null";
    return std::system(command.c_str()) == 0;
  }

  testing_support::TempDir dir_{"brivola-own-server"};
  int port_;
  std::string env_;
  std::string log_;
  bool started_ = false;
};

TEST(BrivolaUnsent, TheServerStoppedMidChatEndsInTheReportAndTheUnsentTextOnTheErrorOutput) {
  OwnServer server;
  ASSERT_TRUE(server.started()) << server.log();
  const std::string room = store_test::unique_name("stop");
  Options o = chat_options("ortolano51", {{"BRIVOLA_PORT", std::to_string(server.port())},
                                          {"BRIVOLA_USER", "ortolano51"},
                                          {"BRIVOLA_PASSWORD", OwnServer::kPassword}});
  PtyTerminal term(o);
  ASSERT_TRUE(log_in(term, "paolo", room));
  ASSERT_TRUE(wait_for_chat(term));
  term.send("primo");
  term.send(keys::enter);
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(25, 28, "primo"); }, "the first post"));
  ASSERT_TRUE(wait_for_chat(term));

  // The server goes while the person types. The program is held still
  // meanwhile, so that its next statement is the post rather than a timed
  // refresh that happens to come first.
  ASSERT_EQ(::kill(term.pid(), SIGSTOP), 0);
  const bool stopped = server.stop();
  term.send("secondo messaggio");
  term.send(keys::enter);
  ASSERT_EQ(::kill(term.pid(), SIGCONT), 0);
  ASSERT_TRUE(stopped) << server.log();

  // The post fails unnoticed; the refresh after it reads a row that is not
  // there. The box: one line of 45 characters, widened to 49.
  const std::string message = "Error BASE/1004  No exported method: FIELDGET";
  ASSERT_TRUE(term.wait_for([&] { return term.text_is(13, 27, message, 0x4F); }, "the alert box"));
  EXPECT_TRUE(term.cell_is(12, 23, "┌", 0x4F));
  EXPECT_TRUE(term.cell_is(16, 75, "┘", 0x4F));
  EXPECT_TRUE(term.text_is(15, 46, " Quit ", 0x1F));
  // The message area was emptied before the read failed.
  EXPECT_FALSE(term.contains("primo"));
  term.send("q");
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 1) << term.exit_status().describe();
  EXPECT_TRUE(term.terminal_restored());

  const std::string report =
      "\r\n" + message + "\r\nCalled from FIELDGET(0)  \r\nCalled from VISUALIZZAMESSAGGI(" +
      std::to_string(chat_source_line("field_get(oRow, \"adesso\")")) + ")  \r\nCalled from MAIN(" +
      std::to_string(chat_source_line("BRV_LINE(); VISUALIZZAMESSAGGI();", "a post returns to the newest")) + ")  ";
  const std::string err = term.stderr_text();
  EXPECT_EQ(err.substr(0, report.size()), report) << err;
  // Then the library's error behind it, and the message.
  const std::string after = err.substr(std::min(report.size(), err.size()));
  const std::string cause = "\r\nDatabase server 127.0.0.1 port " + std::to_string(server.port()) + ": error 20";
  EXPECT_EQ(after.substr(0, cause.size()), cause) << after;
  // The post left for a server that had gone: nothing can tell it never
  // got there.
  const std::string unsent =
      "\r\nPerhaps not sent (the connection was lost before the server answered), your message was: secondo "
      "messaggio\r\n";
  ASSERT_GE(after.size(), unsent.size());
  EXPECT_EQ(after.substr(after.size() - unsent.size()), unsent) << after;
}

}  // namespace
}  // namespace e2e
