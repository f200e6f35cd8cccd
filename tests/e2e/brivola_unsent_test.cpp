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
#include "tests/support/db_support.h"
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
  std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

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
  const std::string unsent = "\r\nNot sent, your message was: secondo messaggio\r\n";
  ASSERT_GE(after.size(), unsent.size());
  EXPECT_EQ(after.substr(after.size() - unsent.size()), unsent) << after;
}

}  // namespace
}  // namespace e2e
