// What the cluster tests share: the three-node cluster that
// scripts/test-cluster.sh starts for the build directory (its directory
// comes in BRIVOLA_TEST_CLUSTER_DIR), a scratch chat database on it, real
// clients pointed at it, and waits over several terminals at once.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace cluster_test {

// The SQL port of node n (1 to 3).
int node_port(int n);
// "127.0.0.1:P1,127.0.0.1:P2,127.0.0.1:P3" beginning with node `first`.
std::string hosts_from(int first);
// scripts/cluster.sh with these arguments and the tests' cluster directory;
// true when it succeeded.
bool cluster(const std::string& arguments);
// An administrator's connection to node n; fails the test when it cannot.
std::shared_ptr<store::TMySQLServer> admin(int n);
// The first column of every row of `sql` on node n, blanks trimmed.
std::vector<std::string> column(int n, const std::string& sql);
// A status variable of node n ("" when it cannot be read).
std::string status(int n, const std::string& variable);

// A database of the running test's own, with the message table, made
// through node 1 (the cluster copies it to the others) and dropped at the
// end.
class ClusterDatabase {
 public:
  ClusterDatabase();
  ~ClusterDatabase();
  ClusterDatabase(const ClusterDatabase&) = delete;
  ClusterDatabase& operator=(const ClusterDatabase&) = delete;
  const std::string& name() const { return name_; }
  // The newest `limit` messages of the room as node n reads them, newest
  // first, as "utente|messaggio".
  std::vector<std::string> newest(int n, const std::string& room, int limit = 24);
  // How many rows of the room hold this message.
  long long copies(int n, const std::string& room, const std::string& message);

 private:
  std::string name_;
};

// build/brivola on the cluster, its host list beginning with node `first`.
e2e::Options client_options(const ClusterDatabase& db, int first);

// The message area of a client as "utente|messaggio" lines, newest (row
// 25) first, blank lines left out.
std::vector<std::string> message_area(const e2e::PtyTerminal& term);

// Reads every terminal until `done` holds or `timeout` passes; the failure
// names `what` and holds every screen.
::testing::AssertionResult wait_all(const std::vector<e2e::PtyTerminal*>& terms, const std::function<bool()>& done,
                                    const std::string& what, e2e::Millis timeout);

}  // namespace cluster_test
