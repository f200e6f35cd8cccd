// Opening the connection, choosing the database and the argument errors of
// the wrappers: the failures the chat meets when the server is not there.
#include <functional>

#include "console/base/call_record.h"
#include "console/errors/default_error.h"
#include "store/failure.h"
#include "store/mysql_api.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

using console::Nil;
using console::Value;

// A failed connect only sets lError and leaves a null handle; the raise comes at the first wrapper
// call that needs an open connection, here through SelectDB.
TEST(Connection, UnreachableServerRaisesNothingUntilSelectDbRaisesArgumentError) {
  CatchErrors catcher;
  console::CallFrame main_frame("MAIN", 42);
  // The count is compared with this snapshot rather than with zero, so connections opened earlier
  // in the process do not matter.
  const auto before = store::handle_counts();

  auto server = store::TMySQLServer::New("127.0.0.1", "ortolano51", "secretpw", closed_port());
  EXPECT_EQ(catcher.raised, 0);
  EXPECT_TRUE(server->lError);
  EXPECT_FALSE(store::is_open(server->nSocket));
  EXPECT_TRUE(server->nSocket) << "a null handle, not no value";
  EXPECT_EQ(store::socket_text(server->nSocket), "0x00000000");
  EXPECT_EQ(store::handle_counts().connections_opened, before.connections_opened);

  try {
    server->SelectDB("ortolano51");
    FAIL() << "SelectDB raised nothing";
  } catch (const Raised& r) {
    const console::ERROR& e = r.error;
    EXPECT_EQ(std::get<std::string>(e.SUBSYSTEM), "BASE");
    EXPECT_EQ(e.GENCODE, 1);
    EXPECT_EQ(e.SUBCODE, 2020);
    EXPECT_EQ(e.SEVERITY, 2);
    EXPECT_EQ(std::get<std::string>(e.DESCRIPTION), "Argument error");
    EXPECT_EQ(e.OPERATION, "MYSQL_SELECT_DB");
    EXPECT_EQ(e.flags, 0);
    ASSERT_TRUE(e.ARGS);
    // The null handle is reported as Nil, followed by the database name as it was passed.
    EXPECT_EQ(*e.ARGS, (std::vector<Value>{Nil{}, std::string("ortolano51")}));
    EXPECT_EQ(console::ERRORMESSAGE(e), "Error BASE/2020  Argument error: MYSQL_SELECT_DB");
    // Innermost level first: the wrapper, the method that called it, then the frame made by this
    // test.
    EXPECT_EQ(r.levels, (std::vector<std::string>{"MYSQL_SELECT_DB(0)", "TMYSQLSERVER:SELECTDB(0)", "MAIN(42)"}));
  }
  EXPECT_EQ(console::PROCNAME(0), "MAIN") << "the levels of the failed call are gone";
}

TEST(Connection, QueryAfterDestroyRaisesArgumentErrorOfMysqlQuery) {
  auto server = connect_admin();
  ASSERT_FALSE(server->lError);
  server->Destroy();
  // Unlike a failed connect, which keeps a handle that is not open, Destroy leaves nSocket without
  // a value. The arguments of the error show Nil in both cases.
  EXPECT_FALSE(server->nSocket) << "no value after Destroy";

  CatchErrors catcher;
  try {
    server->Query("SELECT 1");
    FAIL() << "Query raised nothing";
  } catch (const Raised& r) {
    EXPECT_EQ(r.error.SUBCODE, 2020);
    EXPECT_EQ(r.error.OPERATION, "MYSQL_QUERY");
    ASSERT_TRUE(r.error.ARGS);
    EXPECT_EQ(*r.error.ARGS, (std::vector<Value>{Nil{}, std::string("SELECT 1")}));
    EXPECT_EQ(r.levels, (std::vector<std::string>{"MYSQL_QUERY(0)", "TMYSQLTABLE:NEW(0)", "TMYSQLSERVER:QUERY(0)"}));
  }
  try {
    // The second level tells which class took the statement: the join goes through TMYSQLQUERY,
    // the plain SELECT above through TMYSQLTABLE.
    server->Query("SELECT 1 FROM a JOIN b");
    FAIL() << "Query raised nothing";
  } catch (const Raised& r) {
    EXPECT_EQ(r.levels, (std::vector<std::string>{"MYSQL_QUERY(0)", "TMYSQLQUERY:NEW(0)", "TMYSQLSERVER:QUERY(0)"}));
  }
}

// Every wrapper refuses both a handle that holds nothing (a failed connect)
// and no value, under its own name; MYSQL_FETCH_ROW alone answers no value.
TEST(Connection, EveryWrapperRejectsMissingHandlesUnderItsOwnName) {
  const store::ConnectionHandle null_handle =
      store::MYSQL_REAL_CONNECT("127.0.0.1", "nobody", "nothing", closed_port());
  // The two asserts fix the state the cases rely on: the handle has a value, yet no connection is
  // open behind it.
  ASSERT_TRUE(null_handle);
  ASSERT_FALSE(store::is_open(null_handle));
  const store::ConnectionHandle no_value;
  const store::ResultHandle no_result;

  struct Case {
    const char* operation;
    // Receives the connection handle of the current round. The result wrappers ignore it and use
    // the captured no_result in both rounds.
    std::function<void(const store::ConnectionHandle&)> call;
  };
  const Case cases[] = {
      {"MYSQL_SELECT_DB", [](auto& h) { store::MYSQL_SELECT_DB(h, "db"); }},
      {"MYSQL_QUERY", [](auto& h) { store::MYSQL_QUERY(h, "SELECT 1"); }},
      {"MYSQL_STORE_RESULT", [](auto& h) { store::MYSQL_STORE_RESULT(h); }},
      {"MYSQL_ERROR", [](auto& h) { store::MYSQL_ERROR(h); }},
      {"MYSQL_NUM_ROWS", [&](auto&) { store::MYSQL_NUM_ROWS(no_result); }},
      {"MYSQL_NUM_FIELDS", [&](auto&) { store::MYSQL_NUM_FIELDS(no_result); }},
      {"MYSQL_FETCH_FIELD", [&](auto&) { store::MYSQL_FETCH_FIELD(no_result); }},
      {"MYSQL_DATA_SEEK", [&](auto&) { store::MYSQL_DATA_SEEK(no_result, 3); }},
  };
  CatchErrors catcher;
  for (const Case& c : cases) {
    // Iterates over pointers so that the trace can tell the two handles apart by address.
    for (const auto* handle : {&null_handle, &no_value}) {
      SCOPED_TRACE(std::string(c.operation) + (handle == &no_value ? " / no value" : " / null handle"));
      try {
        c.call(*handle);
        // Does not leave the test, unlike FAIL, so the remaining wrappers are still tried after
        // one that raises nothing.
        ADD_FAILURE() << "nothing raised";
      } catch (const Raised& r) {
        EXPECT_EQ(r.error.GENCODE, 1);
        EXPECT_EQ(r.error.SUBCODE, 2020);
        EXPECT_EQ(r.error.OPERATION, c.operation);
        ASSERT_FALSE(r.levels.empty());
        EXPECT_EQ(r.levels[0], std::string(c.operation) + "(0)");
      }
    }
  }
  // The loop has already raised errors, 8 cases times 2 handles when all goes well, so only a
  // change from this point on counts.
  const int raised = catcher.raised;
  EXPECT_FALSE(store::MYSQL_FETCH_ROW(no_result).has_value());
  EXPECT_EQ(catcher.raised, raised) << "MYSQL_FETCH_ROW raises nothing";
}

TEST(Connection, PasswordNeverAppearsInTheErrorOfAConnect) {
  CatchErrors catcher;
  try {
    // TCP ports end at 65535, so 70000 is refused as an argument and raises, whereas a closed port
    // would just give a null handle.
    store::MYSQL_REAL_CONNECT("127.0.0.1", "ortolano51", "hushhush", 70000);
    FAIL() << "a port out of range raised nothing";
  } catch (const Raised& r) {
    EXPECT_EQ(r.error.OPERATION, "MYSQL_REAL_CONNECT");
    ASSERT_TRUE(r.error.ARGS);
    for (const Value& v : *r.error.ARGS) {
      // Arguments that are not strings are skipped; searching inside each string also finds the
      // password embedded in longer text.
      if (auto* text = std::get_if<std::string>(&v)) {
        EXPECT_EQ(text->find("hushhush"), std::string::npos);
      }
    }
  }
}

TEST(Connection, SocketTextShowsTheServersConnectionId) {
  auto server = connect_admin();
  ASSERT_FALSE(server->lError);
  auto result = server->Query("SELECT CONNECTION_ID() AS cid");
  const double id = store::number_value(result->FieldGet("cid"));
  // Zero would format as 0x00000000, the text of a null handle, and the comparison below would no
  // longer prove a live connection.
  ASSERT_GT(id, 0);
  char expected[16];
  // Eight uppercase hex digits, padded with zeros: connection id 26 gives 0x0000001A.
  std::snprintf(expected, sizeof expected, "0x%08X", static_cast<unsigned>(id));
  EXPECT_EQ(store::socket_text(server->nSocket), expected);
  EXPECT_EQ(store::socket_text(result->nSocket), expected) << "the result shares the connection";
}

TEST(Connection, SelectDbOfAMissingDatabaseFailsQuietly) {
  CatchErrors catcher;
  auto server = connect_admin();
  // cDBName has three states here: no value before the first SelectDB, empty after a failed one,
  // and the name after a successful one.
  EXPECT_FALSE(server->cDBName.has_value());
  EXPECT_FALSE(server->SelectDB("no_such_database_here"));
  EXPECT_EQ(server->cDBName, "");
  EXPECT_TRUE(server->lError);
  EXPECT_TRUE(server->NetErr());
  EXPECT_EQ(catcher.raised, 0);

  // Without a database every statement on the table fails at the server.
  auto result = server->Query("SELECT * FROM brivola WHERE stanza='x';");
  EXPECT_TRUE(result->lError);
  EXPECT_FALSE(result->GetRow(1).has_value());

  // The same connection stays usable after the failures, and a successful choice clears lError.
  EXPECT_TRUE(server->SelectDB("mysql"));
  EXPECT_EQ(server->cDBName, "mysql");
  EXPECT_FALSE(server->lError);
}

TEST(Connection, ErrorGivesTheReasonAndClearsTheFlag) {
  auto failed = store::TMySQLServer::New("127.0.0.1", "x", "y", closed_port());
  ASSERT_TRUE(failed->lError);
  // Error() resets lError as it returns the text, so the flag has to be checked before this call.
  EXPECT_EQ(failed->Error(), "No connection to server");
  EXPECT_FALSE(failed->lError);

  auto server = connect_admin();
  auto result = server->Query("SELEKT 1");
  EXPECT_TRUE(result->lError);
  // A failed statement sets the flag on the result and on the server it came from; Error() is then
  // asked of the server.
  EXPECT_TRUE(server->lError);
  EXPECT_NE(server->Error().find("SQL syntax"), std::string::npos);
  EXPECT_FALSE(server->lError);
}

// `localhost` with a port reaches that port over TCP, not the library's
// default socket; the report of a failure names the port tried.
TEST(Connection, LocalhostWithAPortReachesThatPortOverTcp) {
  auto server = store::TMySQLServer::New("localhost", kAdminUser, kAdminPassword, test_port());
  ASSERT_FALSE(server->lError) << (store::last_failure() ? store::failure_report(*store::last_failure()) : "");
  // The row is the test's own session, whose host column reads address:port for a TCP client but
  // plain localhost for a socket.
  auto row = server->Query("SELECT host FROM information_schema.processlist WHERE id = CONNECTION_ID()")->GetRow(1);
  ASSERT_TRUE(row);
  const std::string host = std::get<std::string>(row->FieldGet(1));
  EXPECT_EQ(host.rfind("127.0.0.1:", 0), 0u) << "a TCP client, not a socket's: " << host;

  const int closed = closed_port();
  EXPECT_TRUE(store::TMySQLServer::New("localhost", kAdminUser, kAdminPassword, closed)->lError);
  // The failure is still available although the temporary server object is gone; it must be
  // present before it is dereferenced below.
  ASSERT_TRUE(store::last_failure());
  EXPECT_EQ(store::failure_report(*store::last_failure())
                .rfind("Database server localhost port " + std::to_string(closed) + ": error 2002", 0),
            0u)
      << store::failure_report(*store::last_failure());
}

}  // namespace
}  // namespace store_test
