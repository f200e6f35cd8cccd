// A server over a network that misbehaves: one that stops answering (at the
// connect, during a statement), an address that never answers. Every wait
// ends within its
// time-out or when the wait hook says so, and the failure is kept in the
// library's own words. (What a server that asks for the password may get:
// password_reach_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "config/settings.h"
#include "console/base/state.h"
#include "console/base/wait_set.h"
#include "store/failure.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"
#include "tests/support/net_servers.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

using Clock = std::chrono::steady_clock;
using net_test::StallProxy;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Real time is bounded here only in time-outs counted, never in a figure of
// its own: a loaded machine adds to every wait, so the ceilings are
// generous multiples of the time-outs the test sets (or of the hook's
// period), still short of a wait that never ends or runs its time-out over
// several times.
constexpr int kTimeout = 2;          // seconds: the time-out that is waited out
constexpr int kLong = 30;            // seconds: a time-out that must never be reached
constexpr double kHookPeriod = 0.1;  // seconds: at least ten looks a second (console/base/wait_set.h)

ConnectOptions quick(int seconds) {
  ConnectOptions o;
  o.connect_timeout = o.read_timeout = o.write_timeout = seconds;
  return o;
}

std::shared_ptr<TMySQLServer> connect_admin(int port, const ConnectOptions& options) {
  return TMySQLServer::New("127.0.0.1", store_test::kAdminUser, store_test::kAdminPassword, port, options);
}

// The statement task for the test (what runs at each look of a statement's
// wait), taken away again at its end.
using HookScope = console::StatementTaskScope;

TEST(NetworkTimeouts, ConnectGivesUpAfterTheConnectTimeout) {
  struct Case {
    const char* name;
    int port;
    unsigned code;
  };
  StallProxy silent(store_test::test_port(), StallProxy::Start::Stalled);
  net_test::BlackHole hole;
  for (const Case& c : {Case{"a server that takes the connection and says nothing", silent.port(), 2013},
                        Case{"an address that never answers", hole.port(), 2002}}) {
    SCOPED_TRACE(c.name);
    const auto start = Clock::now();
    auto server = connect_admin(c.port, quick(kTimeout));
    const double took = seconds_since(start);
    EXPECT_TRUE(server->lError);
    EXPECT_GE(took, 0.9 * kTimeout);
    EXPECT_LT(took, 3 * kTimeout) << "the connect time-out, waited out once";
    auto failure = last_failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code, c.code) << failure->text;
    EXPECT_EQ(failure->port, c.port);
    const std::string report = failure_report(*failure);
    EXPECT_NE(report.find("Database server 127.0.0.1 port " + std::to_string(c.port) + ": error " +
                          std::to_string(c.code) + ": "),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("BRIVOLA_CONNECT_TIMEOUT"), std::string::npos) << report;
  }
  EXPECT_EQ(silent.accepted(), 1);
}

TEST(NetworkTimeouts, AStatementToAServerThatStopsAnsweringFailsAfterTheReadTimeout) {
  StallProxy proxy(store_test::test_port());
  auto server = connect_admin(proxy.port(), quick(kTimeout));
  ASSERT_FALSE(server->lError);
  ASSERT_TRUE(server->SelectDB("mysql"));
  EXPECT_FALSE(server->Query("SELECT 1")->lError) << "the proxy forwards until told";

  proxy.stall();
  const auto start = Clock::now();
  auto result = server->Query("SELECT 2");
  const double took = seconds_since(start);
  EXPECT_TRUE(result->lError);
  EXPECT_GE(took, 0.9 * kTimeout);
  EXPECT_LT(took, 3 * kTimeout) << "the read time-out, waited out once";
  ASSERT_TRUE(last_failure());
  EXPECT_EQ(last_failure()->code, 2013u) << last_failure()->text;

  // The connection is gone now; what follows fails at once (it waits on
  // nothing: the hook never runs) and keeps the cause, not its consequence.
  int waits = 0;
  {
    HookScope hook([&] { ++waits; });
    EXPECT_TRUE(server->Query("SELECT 3")->lError);
  }
  EXPECT_EQ(waits, 0) << "a wait on the lost connection";
  EXPECT_EQ(last_failure()->code, 2013u);
  EXPECT_NE(failure_report(*last_failure()).find("BRIVOLA_READ_TIMEOUT"), std::string::npos);
}

// The chat's hook ends the process by throwing; the wait must let it out
// at once and closing the abandoned connection must not wait either. On
// Windows a connect under way runs to its time-out (README, "On Windows").
TEST(NetworkTimeouts, TheHookRunsOftenAndMayEndTheWait) {
  struct Stop {};
#ifdef _WIN32
  for (bool at_connect : {false}) {
#else
  for (bool at_connect : {true, false}) {
#endif
    SCOPED_TRACE(at_connect ? "during the connect" : "during a statement");
    StallProxy proxy(store_test::test_port(), at_connect ? StallProxy::Start::Stalled : StallProxy::Start::Forwarding);
    std::shared_ptr<TMySQLServer> server;
    if (!at_connect) {
      server = connect_admin(proxy.port(), quick(kLong));
      ASSERT_FALSE(server->lError);
      proxy.stall();
    }
    // The tenth look ends the wait: nine periods of the hook after the first.
    constexpr int kLooks = 10;
    int calls = 0;
    HookScope hook([&] {
      if (++calls == kLooks) throw Stop{};
    });
    const auto start = Clock::now();
    try {
      if (at_connect) connect_admin(proxy.port(), quick(kLong));
      else server->Query("SELECT SLEEP(0)");
      ADD_FAILURE() << "the wait ended without the hook";
    } catch (const Stop&) {}
    const double took = seconds_since(start);
    std::printf("%d looks of the hook in %.2f s\n", kLooks, took);
    EXPECT_LT(took, 5 * (kLooks - 1) * kHookPeriod) << "at least ten looks a second, counted five times over";
    const auto close_start = Clock::now();
    server.reset();
    EXPECT_LT(seconds_since(close_start), kLong / 2.0) << "the close waited on the silent server";
  }
}

// What ends a look at the socket early: a key on the terminal, here the
// tests' fake terminal, with keys the test puts there.
class TestWake {
 public:
  TestWake() { console::reset(25, 80, &device_); }
  ~TestWake() { console::reset(); }
  TestWake(const TestWake&) = delete;
  TestWake& operator=(const TestWake&) = delete;

  void ready() { device_.pending.push_back("k"); }
  // What the hook does with a key: takes it.
  void take() { device_.pending.clear(); }

 private:
  testing_support::FakeDevice device_;
};

// A key during a statement runs the hook at once, not at the next tenth of
// a second: fifty keys in a row, each readied by the hook before, are
// fifty looks more than the statement's second of periodic looks (about
// ten). A wake that stays ready untaken does not make the wait spin.
TEST(NetworkTimeouts, AWakeRunsTheHookAtOnceAndCannotMakeTheWaitSpin) {
  auto server = connect_admin(store_test::test_port(), quick(kLong));
  ASSERT_FALSE(server->lError);
  {
    TestWake wake;
    int calls = 0;
    HookScope hook([&] {
      wake.take();
      if (++calls <= 50) wake.ready();
    });
    auto result = server->Query("SELECT SLEEP(1)");
    EXPECT_FALSE(result->lError);
    EXPECT_GT(calls, 50);
    std::printf("hook runs during a 1 s statement with 50 keys: %d\n", calls);
  }
#ifndef _WIN32
  {
    TestWake wake;
    wake.ready();
    int calls = 0;
    HookScope hook([&] { ++calls; });
    auto result = server->Query("SELECT SLEEP(0.5)");
    EXPECT_FALSE(result->lError);
    EXPECT_GE(calls, 1000) << "the wake was looked at";
    EXPECT_LT(calls, 1100) << "and left out once it kept the wait from sleeping";
  }
#endif
}

TEST(NetworkSettings, AFilesCharacterSetDoesNotReachTheConnection) {
  testing_support::TempDir dir;
  const std::string file = dir / "my.cnf";
  std::ofstream(file) << "[client]\ndefault-character-set=utf8mb4\nuser=" << store_test::kAdminUser
                      << "\npassword=" << store_test::kAdminPassword << "\nport=" << store_test::test_port() << "\n";
  const config::Settings s = config::read_settings(config::process_environment(), {file});
  auto server = TMySQLServer::New(s.host, s.user, s.password, s.port, s.options);
  ASSERT_FALSE(server->lError) << "user, password and port come from the file";
  ASSERT_TRUE(server->SelectDB("mysql"));
  auto row = server->Query("SELECT @@character_set_client, @@character_set_results")->GetRow(1);
  ASSERT_TRUE(row);
  EXPECT_EQ(std::get<std::string>(row->FieldGet(1)).substr(0, 6), "latin1");
  EXPECT_EQ(std::get<std::string>(row->FieldGet(2)).substr(0, 6), "latin1");
}

}  // namespace
}  // namespace store
