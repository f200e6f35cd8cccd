// The failure behind an error report, in the server's own words: a wrong
// password, a database the account may not use, a missing table; a call
// that goes through clears it. Its SQLSTATE, the system's error number and
// every endpoint tried are kept and reported.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "store/failure.h"
#include "store/server_list.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

using store::failure_report;
using store::last_failure;

::testing::AssertionResult failed_with(unsigned code, const std::string& hint, const std::string& secret = "") {
  // Reads whatever failure is kept at this moment, so call it straight after the call that failed:
  // a later statement that succeeds clears the record.
  const auto failure = last_failure();
  if (!failure) return ::testing::AssertionFailure() << "no failure kept";
  const std::string report = failure_report(*failure);
  if (failure->code != code) return ::testing::AssertionFailure() << "code " << failure->code << ": " << report;
  // rfind limited to position 0 finds a match only at the very start, so this demands that the
  // report begin with the server, its port and the error code.
  if (report.rfind(
          "Database server 127.0.0.1 port " + std::to_string(test_port()) + ": error " + std::to_string(code) + ": ",
          0) != 0)
    return ::testing::AssertionFailure() << "the first line: " << report;
  if (report.find("\r\nLook at: ") == std::string::npos || report.find(hint) == std::string::npos)
    return ::testing::AssertionFailure() << "no hint naming " << hint << ": " << report;
  // Looked for only when a secret is passed, since a search for an empty text would succeed in
  // every report.
  if (!secret.empty() && report.find(secret) != std::string::npos)
    return ::testing::AssertionFailure() << "the password shows: " << report;
  return ::testing::AssertionSuccess();
}

// Three failures at different depths: the login (1045), the choice of a database (1044) and a
// statement (1146). Each is checked before anything else runs on a connection, as a success would
// wipe it.
TEST_F(StoreDb, TheServersOwnErrorOfEachFailureIsKeptWithWhatToLookAt) {
  // New gives back an object even when the login fails; lError tells the outcome.
  auto wrong = store::TMySQLServer::New("127.0.0.1", kAdminUser, "not-the-pw-42", test_port());
  EXPECT_TRUE(wrong->lError);
  EXPECT_TRUE(failed_with(1045, "BRIVOLA_PASSWORD", "not-the-pw-42"));

  // An account left behind by an interrupted run would make CREATE USER fail.
  exec("DROP USER IF EXISTS 'failure_probe'@'%'");
  exec("CREATE USER 'failure_probe'@'%' IDENTIFIED BY 'probe-pw'");
  // The account is granted nothing, so it can log in but not enter the test's database. That
  // separates 1044 from the 1045 of a wrong password.
  auto probe = store::TMySQLServer::New("127.0.0.1", "failure_probe", "probe-pw", test_port());
  ASSERT_FALSE(probe->lError);
  EXPECT_FALSE(probe->SelectDB(database));
  // Has to come before the DROP USER below, which goes through and would clear the failure.
  EXPECT_TRUE(failed_with(1044, "BRIVOLA_DATABASE"));
  probe.reset();
  exec("DROP USER 'failure_probe'@'%'");

  EXPECT_TRUE(server->Query("SELECT * FROM no_such_table")->lError);
  EXPECT_TRUE(failed_with(1146, "store/schema.sql"));

  EXPECT_FALSE(server->Query("SELECT 1")->lError);
  EXPECT_FALSE(last_failure()) << "a statement that went through clears it";
}

// Sending a statement and reading its answer are separate steps here, and only the second may
// change the record. The 1146 of the first query must therefore outlive the send of the next one.
TEST_F(StoreDb, ASentStatementLeavesTheKeptFailureUntilItsAnswerSettlesIt) {
  EXPECT_TRUE(server->Query("SELECT * FROM no_such_table")->lError);
  ASSERT_TRUE(last_failure());
  EXPECT_EQ(store::cause_report(), failure_report(*last_failure())) << "the report reads the one record";
  // Sent whole, it may still be refused: the send settles nothing.
  ASSERT_EQ(store::MYSQL_SEND_QUERY(server->nSocket, "SELECT 2"), 0);
  ASSERT_TRUE(last_failure()) << "cleared by the send";
  EXPECT_EQ(last_failure()->code, 1146u);
  // Sent{} marks the statement as already on its way, so the query object only collects the
  // answer. Until that is done the connection cannot take another statement.
  store::TMySQLQuery answer(server->nSocket, "SELECT 2", store::TMySQLQuery::Sent{});
  EXPECT_FALSE(answer.lError);
  EXPECT_FALSE(last_failure()) << "the answer went through";
  EXPECT_EQ(store::cause_report(), "");
}

#ifdef _WIN32
// Winsock's number is spelled out because ECONNREFUSED in the Windows C library's <cerrno> has a
// different value.
constexpr int kRefused = 10061;  // WSAECONNREFUSED
#else
constexpr int kRefused = ECONNREFUSED;
#endif

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST_F(StoreDb, AFailureKeepsItsSqlstateAndTheSystemsErrorNumber) {
  struct Case {
    const char* name;
    // Kept as a function so that each failure happens in its own turn of the loop; made together,
    // only the last would still be on record.
    std::function<void()> fail;
    unsigned code;
    const char* sqlstate;
    // 0 where the server itself answered with an error: the system's calls succeeded, so there is
    // no number to report.
    int system_error;
  };
  const int closed = closed_port();
  const Case cases[] = {
      {"a wrong password", [] { store::TMySQLServer::New("127.0.0.1", kAdminUser, "not-the-pw-42", test_port()); },
       1045, "28000", 0},
      {"a closed port", [closed] { store::TMySQLServer::New("127.0.0.1", kAdminUser, kAdminPassword, closed); }, 2002,
       "HY000", kRefused},
      {"a missing table", [this] { server->Query("SELECT * FROM no_such_table"); }, 1146, "42S02", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fail();
    const auto failure = last_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, c.code) << failure->text;
    EXPECT_EQ(failure->sqlstate, c.sqlstate);
    EXPECT_EQ(failure->system_error, c.system_error) << failure->text;
    // One entry each time, for a failed statement too: the endpoints of the previous case are not
    // carried over.
    ASSERT_EQ(failure->tried.size(), 1u);
    EXPECT_EQ(failure->tried[0].code, c.code);
    const std::string report = failure_report(*failure);
    EXPECT_TRUE(has(report, "\r\nDetails: SQLSTATE " + std::string(c.sqlstate) + ", ")) << report;
    // Checks both directions: a number must show when there is one, and "system error 0," must not
    // appear when there is none.
    EXPECT_EQ(has(report, "system error " + std::to_string(c.system_error) + ","), c.system_error != 0) << report;
    EXPECT_FALSE(has(report, "\r\nTried ")) << "one endpoint is the first line alone: " << report;
  }
}

// Both endpoints of the list refuse, so no connection is ready and the failure must hold one entry
// for each, not just the last.
TEST_F(StoreDb, EveryEndpointOfAListThatFailedIsKeptAndReported) {
  // Only the account is filled in; host and port come from the list of endpoints.
  config::Settings account;
  account.user = kAdminUser;
  account.password = kAdminPassword;
  account.database = database;
  const int first = closed_port(), second = closed_port();
  ASSERT_FALSE(store::connect_first_ready({{"127.0.0.1", first}, {"127.0.0.1", second}}, 0, account).ready);
  const auto failure = last_failure();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->port, second) << "the first line names the last server tried";
  ASSERT_EQ(failure->tried.size(), 2u);
  const std::string report = failure_report(*failure);
  std::size_t n = 0;
  for (const int port : {first, second}) {
    // Advancing n along with the ports also checks the order: entries stand as the endpoints were
    // tried.
    const store::EndpointFailure& e = failure->tried[n++];
    EXPECT_EQ(e.host, "127.0.0.1");
    EXPECT_EQ(e.port, port);
    EXPECT_EQ(e.code, 2002u) << e.text;
    EXPECT_EQ(e.system_error, kRefused);
    EXPECT_TRUE(has(report, "\r\nTried 127.0.0.1 port " + std::to_string(port) + ": error 2002: " + e.text)) << report;
  }
}

// The system's number as the library writes it into its text, and only
// into its own errors of the way to the server.
TEST(FailureText, TheSystemsErrorIsReadFromTheLibrarysOwnTextOnly) {
  struct Case {
    unsigned code;
    const char* text;
    int system_error;
  };
  // The number counts only at the end of the text, as "(111)" or "system error: 110". In "'/run/x
  // (1)' (2)" the result is therefore 2, not the 1 inside the socket's path. Words in the brackets
  // or a bracket left open give 0. So do codes 1045 and 1146, whatever their text holds, because
  // those errors come from the server.
  for (const Case& c : {
           Case{2002, "Can't connect to server on '127.0.0.1' (111)", 111},
           Case{2003, "Can't connect to MySQL server on 'db' (10061)", 10061},
           Case{2013,
                "Lost connection to server at 'handshake: reading initial communication packet', system error: 110",
                110},
           Case{2002, "Can't connect to local server through socket '/run/x (1)' (2)", 2},
           Case{2005, "Unknown server host 'db' (Name or service not known)", 0},
           Case{2013, "Lost connection to server during query", 0},
           Case{2002, "Can't connect (111", 0},
           Case{1045, "Access denied for user 'a'@'b' (111)", 0},
           Case{1146, "Table 'x.y' doesn't exist, system error: 5", 0},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(store::system_error_in(c.code, c.text), c.system_error);
  }
}

}  // namespace
}  // namespace store_test
