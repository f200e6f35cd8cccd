// The chat's link on a list of servers, with a relay in front of the first
// that cuts the connection at a chosen statement: a post whose answer is
// lost is stored exactly once (looked for on the next server, sent again
// only when it is not there), a read is run again on the next server, each
// move is reported once, and with one server, or none left, nothing moves
// and the failure is the plain one.
#include "chat/failover.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/live_check.h"
#include "console/base/state.h"
#include "console/keyboard/idle.h"
#include "store/mysql_api.h"
#include "store/server_list.h"
#include "store/statements.h"
#include "tests/support/chaos_relay.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"

namespace chat {
namespace {

using store_test::CutProxy;

std::string pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

class Failover : public store_test::StoreDb {
 protected:
  const std::string user = pad("anna", 15);
  std::string room;
  std::unique_ptr<ServerLink> link;
  std::vector<std::string> moves;  // where each reported move went

  // Connects a new link as MAIN does, to `hosts`.
  void connect_to(const std::string& hosts) {
    config::Settings settings;
    settings.host = hosts;
    settings.user = store_test::kAdminUser;
    settings.password = store_test::kAdminPassword;
    settings.database = database;
    link = std::make_unique<ServerLink>(std::move(settings));
    moves.clear();
    link->on_move([this](const std::string& where) { moves.push_back(where); });
    link->connect();
    ASSERT_TRUE(store::is_open(link->server().nSocket));
    ASSERT_TRUE(link->server().SelectDB(link->database()));
  }
  std::unique_ptr<store::TMySQLQuery> post_text(const std::string& text) {
    return link->post(user, room, pad(text, 70));
  }
  long long rows(const std::string& in_room, const std::string& text) {
    return number("SELECT COUNT(*) FROM brivola WHERE stanza='" + in_room + "' AND messaggio='" + text + "'");
  }
  static std::string real() { return "127.0.0.1:" + std::to_string(store_test::test_port()); }
  static std::string via(const CutProxy& proxy) { return "127.0.0.1:" + std::to_string(proxy.port()); }
};

// A post runs in a transaction on a list of servers: an INSERT whose answer
// is lost was never committed and is sent again; a COMMIT whose answer is
// lost is looked for by the row's id. So it holds with the trigger that
// writes the account's name over the typed nickname, too.
TEST_F(Failover, APostWhoseAnswerIsLostIsStoredExactlyOnce) {
  struct Case {
    const char* room;
    const char* cut_at;
    CutProxy::Mode mode;
    int earlier;  // identical posts of the same user already in the room
    bool bound;   // the trigger binding nicknames to accounts is on
  };
  const Case cases[] = {
      {"never_arrived", "INSERT INTO brivola", CutProxy::Mode::kDropStatement, 0, false},
      {"insert_no_reply", "INSERT INTO brivola", CutProxy::Mode::kLoseAnswer, 0, false},
      {"commit_dropped", "COMMIT", CutProxy::Mode::kDropStatement, 0, false},
      {"stored_unseen", "COMMIT", CutProxy::Mode::kLoseAnswer, 0, false},
      {"again_unsent", "INSERT INTO brivola", CutProxy::Mode::kDropStatement, 2, false},
      {"again_stored", "COMMIT", CutProxy::Mode::kLoseAnswer, 2, false},
      {"bound_insert", "INSERT INTO brivola", CutProxy::Mode::kLoseAnswer, 0, true},
      {"bound_stored", "COMMIT", CutProxy::Mode::kLoseAnswer, 2, true},
      {"bound_dropped", "COMMIT", CutProxy::Mode::kDropStatement, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    room = pad(c.room, 15);
    exec("DROP TRIGGER IF EXISTS brivola_utente");
    if (c.bound)
      exec(
          "CREATE TRIGGER brivola_utente BEFORE INSERT ON brivola FOR EACH ROW "
          "SET NEW.utente = SUBSTRING_INDEX(USER(), '@', 1)");
    for (int i = 0; i < c.earlier; ++i)
      exec("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('anna', '" + std::string(c.room) +
           "', 'ciao a tutti', NOW())");
    CutProxy proxy(store_test::test_port(), c.cut_at, c.mode);
    connect_to(via(proxy) + "," + real());

    auto result = post_text("ciao a tutti");
    EXPECT_FALSE(result->lError) << link->post_error();
    EXPECT_FALSE(link->outcome_unknown());
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(rows(c.room, "ciao a tutti"), c.earlier + 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM brivola WHERE stanza='" + std::string(c.room) + "' AND utente='" +
                     (c.bound ? std::string(store_test::kAdminUser) : std::string("anna")) + "'"),
              c.earlier + 1);
    EXPECT_EQ(moves, std::vector<std::string>{real()});

    // Then on as ever, on the second server, with nothing left open.
    EXPECT_FALSE(post_text("e poi")->lError);
    EXPECT_EQ(rows(c.room, "e poi"), 1);
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_EQ(store::number_value(link->run("SELECT @@in_transaction")->FieldGet(1)), 0);
  }
  exec("DROP TRIGGER IF EXISTS brivola_utente");
}

// The first server's session takes a backslash as an ordinary character
// (NO_BACKSLASH_ESCAPES), the next one's as an escape: a post whose answer is
// lost there arrives as typed, whether it is sent again in statements
// escaped for the server they go to (the INSERT cut) or found by its id (the
// COMMIT's answer lost after the first server stored it as escaped there).
TEST_F(Failover, TextsKeepTheirQuotesAndBackslashesAcrossAMove) {
  const std::string texts[] = {
      "l'ho visto \"ieri\"", "C:\\temp\\ e \\'",          "fine\\", "'''", "'; DROP TABLE brivola; --",
      "100% _x_ \\%",        std::string("nul\0byte", 8),
  };
  struct Cut {
    const char* name;
    const char* at;
    CutProxy::Mode mode;
  };
  const Cut cuts[] = {
      {"d", "INSERT INTO brivola", CutProxy::Mode::kDropStatement},  // never arrived
      {"i", "INSERT INTO brivola", CutProxy::Mode::kLoseAnswer},     // inserted, never committed
      {"c", "COMMIT", CutProxy::Mode::kLoseAnswer},                  // stored unseen
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(std::string(cut.at) + (cut.mode == CutProxy::Mode::kDropStatement ? ", dropped" : ", answer lost"));
    for (std::size_t i = 0; i < std::size(texts); ++i) {
      const std::string& text = texts[i];
      SCOPED_TRACE(text);
      const std::string name = "moved" + std::to_string(i) + cut.name;
      room = pad(name, 15);
      CutProxy proxy(store_test::test_port(), cut.at, cut.mode);
      connect_to(via(proxy) + "," + real());
      ASSERT_FALSE(link->run("SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_BACKSLASH_ESCAPES')")->lError);

      auto result = post_text(text);
      EXPECT_FALSE(result->lError) << link->post_error();
      EXPECT_FALSE(link->outcome_unknown());
      EXPECT_EQ(proxy.cuts(), 1);
      EXPECT_EQ(moves, std::vector<std::string>{real()});
      auto stored = exec("SELECT messaggio FROM brivola WHERE stanza='" + name + "'");
      ASSERT_EQ(stored->LastRec(), 1) << "stored once";
      EXPECT_EQ(std::get<std::string>(stored->GetRow(1)->aOriValue[0]), text);
    }
  }
}

TEST_F(Failover, AReadIsRunAgainOnTheNextServer) {
  room = pad("lobby", 15);
  exec(
      "INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('bruno', 'lobby', 'uno', NOW()), "
      "('bruno', 'lobby', 'due', NOW())");
  CutProxy proxy(store_test::test_port(), "SELECT id FROM brivola WHERE stanza=", CutProxy::Mode::kDropStatement);
  connect_to(via(proxy) + "," + real());
  auto result = link->run(store::count_statement(room));
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_EQ(moves, std::vector<std::string>{real()});
  EXPECT_FALSE(result->lError);
  EXPECT_EQ(result->LastRec(), 2);
}

TEST_F(Failover, AReadWhoseAnswerIsCutMidwayIsRunAgainOnTheNextServer) {
  // The rows are on their way when the link breaks (an RST or a FIN): the
  // statement failed, though the server took it; it is not a statement
  // without a result.
  room = pad("lobby", 15);
  for (int i = 0; i < 24; ++i)
    exec("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('bruno', 'lobby', '" +
         std::string(60, static_cast<char>('a' + i)) + "', NOW())");
  for (auto how : {store_test::ChaosRelay::Cut::kRst, store_test::ChaosRelay::Cut::kFin}) {
    SCOPED_TRACE(how == store_test::ChaosRelay::Cut::kRst ? "rst" : "fin");
    store_test::ChaosRelay relay(store_test::test_port());
    connect_to("127.0.0.1:" + std::to_string(relay.port()) + "," + real());
    // Past the statement (a few hundred bytes), inside its rows (about 3 KB).
    relay.cut_after(how, 1200);
    auto result = link->run(store::latest_statement(room));
    EXPECT_FALSE(result->lError) << link->server().Error();
    EXPECT_EQ(result->LastRec(), 24);
    EXPECT_EQ(moves, std::vector<std::string>{real()});
    const auto counts = relay.counts();
    EXPECT_EQ(counts.rst_cuts + counts.fin_cuts, 1);
  }
}

TEST_F(Failover, WithOneServerOrNoneLeftTheFailureIsThePlainOne) {
  room = pad("lobby", 15);
  {
    SCOPED_TRACE("one server");
    CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", CutProxy::Mode::kDropStatement);
    connect_to(via(proxy));
    auto result = post_text("solo");
    EXPECT_TRUE(result->lError);
    EXPECT_TRUE(store::connection_lost(link->server()));
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_TRUE(moves.empty());
  }
  {
    SCOPED_TRACE("the other server gone");
    CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", CutProxy::Mode::kDropStatement);
    connect_to(via(proxy) + ",127.0.0.1:" + std::to_string(store_test::closed_port()));
    auto result = post_text("nessuno");
    EXPECT_TRUE(result->lError);
    EXPECT_TRUE(store::connection_lost(link->server()));
    EXPECT_TRUE(moves.empty());
  }
  EXPECT_EQ(rows("lobby", "solo") + rows("lobby", "nessuno"), 0);
}

// A connection answers one statement at a time: whatever uses it next (a
// refresh's run, a post, the next look's send) first reads the answer of a
// look still pending, and then goes through itself.
TEST_F(Failover, ALooksPendingAnswerIsTakenBeforeEachUseOfTheConnection) {
  struct Case {
    const char* name;
    // Uses the connection; what it brought back, or "failed".
    std::function<std::string()> use;
    std::string expected;
  };
  const auto value = [](std::unique_ptr<store::TMySQLQuery> result) -> std::string {
    if (!result || result->lError || result->LastRec() != 1) return "failed";
    return std::to_string(static_cast<long long>(store::number_value(result->GetRow(1)->FieldGet(1LL))));
  };
  const Case cases[] = {
      {"run", [this, value] { return value(link->run("SELECT 7")); }, "7"},
      {"post",
       [this] {
         const auto result = post_text("in turn");
         return result->lError ? "failed" : std::to_string(rows("turn", "in turn"));
       },
       "1"},
      {"send", [this, value] { return link->send("SELECT 8") ? value(link->take_answer()) : "failed"; }, "8"},
  };
  room = pad("turn", 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connect_to(real());
    ASSERT_TRUE(link->send(store::newest_id_statement("turn")));
    ASSERT_TRUE(link->pending());
    EXPECT_EQ(c.use(), c.expected) << link->server().Error();
    EXPECT_FALSE(link->pending());
  }
}

// Whether a post that failed may be stored all the same: at stake from the
// moment the statement that stores it (the INSERT; with several servers the
// COMMIT) has left until an answer; known when it never left, or when what
// was lost could not have stored it (an INSERT inside its transaction).
TEST_F(Failover, APostThatFailedIsAtStakeOnlyOnceItsStoringStatementLeft) {
  struct Case {
    const char* name;
    const char* cut_at;
    CutProxy::Mode mode;
    bool several;      // a second server named, which is down
    bool lost_before;  // the connection is lost by a read before the post
    ServerLink::Outcome outcome;
  };
  const Case cases[] = {
      {"one server, the INSERT left", "INSERT INTO brivola", CutProxy::Mode::kDropStatement, false, false,
       ServerLink::Outcome::ConnectionLost},
      {"one server, its answer lost", "INSERT INTO brivola", CutProxy::Mode::kLoseAnswer, false, false,
       ServerLink::Outcome::ConnectionLost},
      {"one server, the connection already gone", "SELECT 1", CutProxy::Mode::kDropStatement, false, true,
       ServerLink::Outcome::Known},
      {"several, the INSERT's answer lost", "INSERT INTO brivola", CutProxy::Mode::kLoseAnswer, true, false,
       ServerLink::Outcome::Known},
      {"several, the COMMIT left", "COMMIT", CutProxy::Mode::kDropStatement, true, false,
       ServerLink::Outcome::ConnectionLost},
      {"several, the COMMIT's answer lost", "COMMIT", CutProxy::Mode::kLoseAnswer, true, false,
       ServerLink::Outcome::ConnectionLost},
  };
  room = pad("lobby", 15);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CutProxy proxy(store_test::test_port(), c.cut_at, c.mode);
    connect_to(via(proxy) + (c.several ? ",127.0.0.1:" + std::to_string(store_test::closed_port()) : ""));
    if (c.lost_before) {
      EXPECT_TRUE(link->run("SELECT 1")->lError);
    }
    auto result = post_text("forse");
    EXPECT_TRUE(result->lError);
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(link->outcome(), c.outcome);
    EXPECT_FALSE(link->post_error().empty());
  }
}

#ifndef _WIN32
// A look whose answer a refresh took leaves nothing waking the idle sleep:
// when the server then closes the connection (its socket readable for
// good), the other tasks (the timed refresh, the clock) still get their
// turns instead of every pass ending at the socket.
TEST_F(Failover, ALooksAnswerTakenByARefreshLeavesNoWakeUpBehind) {
  testing_support::FakeClock clock;
  // Its wait ends at once when a watched socket is readable, as the
  // terminal's does, else the whole time passes on the clock.
  testing_support::FakeDevice device;
  console::reset(25, 80, &device, &clock);
  room = pad("wake", 15);
  connect_to(real());
  {
    LiveCheck live;
    live.start(*link, room, [] { return std::optional<unsigned long long>(0); });
    for (int i = 0; i < 5 && live.sent() == 0; ++i) console::idle_pass(std::nullopt, true);
    ASSERT_EQ(live.sent(), 1);
    ASSERT_TRUE(link->pending());
    // The refresh runs before the look's answer was read.
    EXPECT_FALSE(link->run(store::latest_statement(room))->lError);
    const auto id = store::connection_id(link->server().nSocket);
    exec("KILL " + std::to_string(id));
    pollfd p{static_cast<int>(link->socket()), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 5000), 0) << "the closed connection's socket never turned readable";

    int ran = 0;
    const std::int64_t at = console::MILLISECONDS() + 100;
    const console::IdleHandle counter = console::IDLEADD([&ran] { ++ran; }, [at] { return at; });
    for (int i = 0; i < 20; ++i) console::idle_pass(std::nullopt, true);
    console::IDLEDEL(counter);
    EXPECT_GT(ran, 0) << "every idle pass ended at the socket";
    live.stop();
  }
  link.reset();
  console::reset();
}
#endif

}  // namespace
}  // namespace chat
