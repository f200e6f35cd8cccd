// Connecting to the first ready server of a list: servers that refuse or
// that accept and then say nothing are skipped. (A cluster node that answers
// but is not ready is tried in tests/cluster.)
#include <gtest/gtest.h>

#include "store/server_list.h"
#include "tests/support/db_support.h"
#include "tests/support/net_servers.h"

namespace store {
namespace {

class ServerList : public store_test::StoreDb {
 protected:
  // A short connect time-out: a stalled server costs the test that long.
  config::Settings account() const {
    config::Settings s;
    s.user = store_test::kAdminUser;
    s.password = store_test::kAdminPassword;
    s.database = database;
    s.options.connect_timeout = 2;
    return s;
  }
  // Takes connections and never answers them: a server that has stalled.
  net_test::StallProxy stalled{store_test::test_port(), net_test::StallProxy::Start::Stalled};
};

TEST_F(ServerList, SkipsARefusingAndAStalledServerForTheFirstReadyOne) {
  const std::vector<config::Endpoint> hosts = {
      {"127.0.0.1", store_test::closed_port()}, {"127.0.0.1", stalled.port()}, {"127.0.0.1", store_test::test_port()}};
  ReadyServer got = connect_first_ready(hosts, 0, account());
  ASSERT_TRUE(got.ready);
  EXPECT_EQ(got.index, 2u);
  EXPECT_TRUE(is_open(got.server->nSocket));
  EXPECT_EQ(got.server->cDBName, database);
  EXPECT_FALSE(got.server->Query("SELECT * FROM brivola")->lError) << got.server->Error();

  // Starting further on, round the end of the list.
  got = connect_first_ready(hosts, 1, account());
  EXPECT_TRUE(got.ready);
  EXPECT_EQ(got.index, 2u);
}

TEST_F(ServerList, NoServerReadyGivesNoConnection) {
  ReadyServer got =
      connect_first_ready({{"127.0.0.1", stalled.port()}, {"127.0.0.1", store_test::closed_port()}}, 0, account());
  EXPECT_FALSE(got.ready);
  ASSERT_TRUE(got.server);
  EXPECT_FALSE(is_open(got.server->nSocket));

  // A wrong password everywhere is no server ready either.
  config::Settings wrong = account();
  wrong.password = "not-the-password";
  got = connect_first_ready({{"127.0.0.1", store_test::test_port()}}, 0, wrong);
  EXPECT_FALSE(got.ready);
}

TEST_F(ServerList, AMissingTableIsTheCallersToMeetNotAReasonToSkip) {
  exec("DROP TABLE brivola");
  ReadyServer got = connect_first_ready({{"127.0.0.1", store_test::test_port()}}, 0, account());
  EXPECT_TRUE(got.ready);
  EXPECT_EQ(got.index, 0u);
}

TEST(ConnectionLost, TheErrorsAfterWhichAConnectionIsOfNoUse) {
  for (unsigned e : {1047u, 1053u, 1927u, 2006u, 2013u, 2055u}) EXPECT_TRUE(connection_lost(e)) << e;
  // Refusals that another server would repeat: not a reason to move.
  for (unsigned e : {0u, 1044u, 1045u, 1142u, 1146u, 1406u, 1064u}) EXPECT_FALSE(connection_lost(e)) << e;
}

}  // namespace
}  // namespace store
