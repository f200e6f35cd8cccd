// On the real cluster: a node that answers but is not ready (cut off from
// the others, wsrep_ready OFF, its statements refused with 1047) is skipped
// like one that refuses, by the connect at start and by a client already on
// it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "store/server_list.h"
#include "tests/cluster/cluster_support.h"

namespace cluster_test {
namespace {

// Cuts node 1 off from the others while it lives, and waits, bounded, for
// it to be ready again in a cluster of three when it goes.
class IsolatedNode1 {
 public:
  IsolatedNode1() : server_(admin(1)) {
    EXPECT_FALSE(server_->Query("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=1'")->lError) << server_->Error();
  }
  ~IsolatedNode1() {
    server_->Query("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=0'");
    wait_for([] { return status(1, "wsrep_ready") == "ON" && status(1, "wsrep_cluster_size") == "3"; },
             std::chrono::seconds(90));
    EXPECT_EQ(status(1, "wsrep_cluster_size"), "3") << "node 1 did not rejoin";
  }
  static bool wait_for(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
  }

 private:
  std::shared_ptr<store::TMySQLServer> server_;
};

TEST(ClusterConnect, ANodeThatIsNotReadyIsSkipped) {
  ClusterDatabase db;
  config::Settings settings;
  settings.user = "brivola_admin";
  settings.password = "brivola-test-admin";
  settings.database = db.name();
  const std::vector<config::Endpoint> hosts = {
      {"127.0.0.1", node_port(1)}, {"127.0.0.1", node_port(2)}, {"127.0.0.1", node_port(3)}};
  // A client on node 1 before it is cut off.
  store::ReadyServer before = store::connect_first_ready(hosts, 0, settings);
  ASSERT_TRUE(before.ready);
  ASSERT_EQ(before.index, 0u);

  IsolatedNode1 isolated;
  ASSERT_TRUE(IsolatedNode1::wait_for([] { return status(1, "wsrep_ready") == "OFF"; }, std::chrono::seconds(30)))
      << "node 1 stayed ready";

  // It still takes connections, but not statements on the table.
  auto stale = before.server->Query("SELECT * FROM brivola");
  EXPECT_TRUE(stale->lError);
  EXPECT_EQ(store::MYSQL_ERRNO(before.server->nSocket), 1047u) << before.server->Error();
  EXPECT_TRUE(store::connection_lost(*before.server));

  store::ReadyServer after = store::connect_first_ready(hosts, 0, settings);
  ASSERT_TRUE(after.ready);
  EXPECT_EQ(after.index, 1u);
  EXPECT_FALSE(after.server->Query("SELECT * FROM brivola")->lError) << after.server->Error();
}

}  // namespace
}  // namespace cluster_test
