// The chat on a list of servers, with a relay in front of the first that
// cuts the connection at a chosen statement: a post whose answer is lost is
// stored exactly once (looked for on the next server, sent again only when
// it is not there), a read is run again on the next server, and with one
// server, or none left, nothing moves and the failure is the plain one.
#include <gtest/gtest.h>

#include <string>

#include "chat/chat.h"
#include "chat/failover.h"
#include "console/base/state.h"
#include "store/server_list.h"
#include "store/statements.h"
#include "tests/support/cut_proxy.h"
#include "tests/support/db_support.h"
#include "tests/support/screen_check.h"

namespace chat {
namespace {

using store_test::CutProxy;

std::string pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

class Failover : public store_test::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    console::reset(30, 100);
    release_state();
    state().cUtente = pad("anna", 15);
  }
  void TearDown() override {
    release_state();
    StoreDb::TearDown();
  }

  // Connects the chat as MAIN does, to `hosts`.
  void connect_to(const std::string& hosts) {
    config::Settings settings;
    settings.host = hosts;
    settings.user = store_test::kAdminUser;
    settings.password = store_test::kAdminPassword;
    settings.database = database;
    state().oServer = connect(settings);
    ASSERT_TRUE(store::is_open(state().oServer->nSocket));
    state().oServer->SelectDB(database);
  }
  std::unique_ptr<store::TMySQLQuery> post_text(const std::string& text) {
    const std::string message = store::clean(pad(text, 70));
    return post(store::post_statement(state().cUtente, state().cStanza, message), message);
  }
  long long rows(const std::string& room, const std::string& text) {
    return number("SELECT COUNT(*) FROM brivola WHERE stanza='" + room + "' AND messaggio='" + text + "'");
  }
  std::string notice() const { return testing_support::text_at(console::con().screen, 28, 58, 41); }
  static std::string real() { return "127.0.0.1:" + std::to_string(store_test::test_port()); }
  static std::string via(const CutProxy& proxy) { return "127.0.0.1:" + std::to_string(proxy.port()); }
};

TEST_F(Failover, APostWhoseAnswerIsLostIsStoredExactlyOnce) {
  struct Case {
    const char* room;
    CutProxy::Mode mode;
    int earlier;  // identical posts of the same user already in the room
  };
  const Case cases[] = {
      {"never_arrived", CutProxy::Mode::kDropStatement, 0},
      {"stored_unseen", CutProxy::Mode::kLoseAnswer, 0},
      {"again_unsent", CutProxy::Mode::kDropStatement, 2},
      {"again_stored", CutProxy::Mode::kLoseAnswer, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    state().cStanza = pad(c.room, 15);
    for (int i = 0; i < c.earlier; ++i)
      exec("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('anna', '" + std::string(c.room) +
           "', 'ciao a tutti', NOW())");
    CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", c.mode);
    connect_to(via(proxy) + "," + real());
    state().lMovedNotice = false;

    auto result = post_text("ciao a tutti");
    EXPECT_FALSE(result->lError) << state().oServer->Error();
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(rows(c.room, "ciao a tutti"), c.earlier + 1);
    EXPECT_TRUE(state().lMovedNotice);
    EXPECT_EQ(notice(), pad("Reconnected to " + real(), 41));

    // Then on as ever, on the second server.
    EXPECT_FALSE(post_text("e poi")->lError);
    EXPECT_EQ(rows(c.room, "e poi"), 1);
    EXPECT_EQ(proxy.cuts(), 1);
  }
}

TEST_F(Failover, AReadIsRunAgainOnTheNextServer) {
  state().cStanza = pad("lobby", 15);
  exec(
      "INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('bruno', 'lobby', 'uno', NOW()), "
      "('bruno', 'lobby', 'due', NOW())");
  CutProxy proxy(store_test::test_port(), "SELECT * FROM brivola", CutProxy::Mode::kDropStatement);
  connect_to(via(proxy) + "," + real());
  auto result = run(store::count_statement(state().cStanza));
  EXPECT_EQ(proxy.cuts(), 1);
  EXPECT_FALSE(result->lError);
  EXPECT_EQ(result->LastRec(), 2);
}

TEST_F(Failover, WithOneServerOrNoneLeftTheFailureIsThePlainOne) {
  state().cStanza = pad("lobby", 15);
  {
    SCOPED_TRACE("one server");
    CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", CutProxy::Mode::kDropStatement);
    connect_to(via(proxy));
    auto result = post_text("solo");
    EXPECT_TRUE(result->lError);
    EXPECT_TRUE(store::connection_lost(*state().oServer));
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(notice(), std::string(41, ' '));
  }
  {
    SCOPED_TRACE("the other server gone");
    CutProxy proxy(store_test::test_port(), "INSERT INTO brivola", CutProxy::Mode::kDropStatement);
    connect_to(via(proxy) + ",127.0.0.1:" + std::to_string(store_test::closed_port()));
    auto result = post_text("nessuno");
    EXPECT_TRUE(result->lError);
    EXPECT_TRUE(store::connection_lost(*state().oServer));
    EXPECT_EQ(notice(), std::string(41, ' '));
  }
  EXPECT_EQ(rows("lobby", "solo") + rows("lobby", "nessuno"), 0);
}

}  // namespace
}  // namespace chat
