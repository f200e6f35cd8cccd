// `brivola post` through the cluster while its node dies: the lines from a
// pipe are each stored once, the one whose node died under it included, and
// `brivola read` on another node reads them all in order.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cluster/cluster_support.h"
#include "tests/e2e/shell_run.h"

namespace cluster_test {
namespace {

e2e::ShellRun::Env script_env(const ClusterDatabase& db, int first) {
  const std::string state = std::string(BRIVOLA_BINARY_DIR) + "/cluster-state";
  ::mkdir(state.c_str(), 0700);
  return {{"BRIVOLA_HOST", hosts_from(first)},
          {"BRIVOLA_USER", "brivola_admin"},
          {"BRIVOLA_PASSWORD", "brivola-test-admin"},
          {"BRIVOLA_DATABASE", db.name()},
          {"HOME", state},
          {"XDG_CONFIG_HOME", state + "/config"},
          {"XDG_STATE_HOME", state}};
}

TEST(ClusterScript, APostFromAPipeWhoseNodeIsKilledStoresEveryLineOnce) {
  ClusterDatabase db;
  const std::string room = "copione";
  e2e::ShellRun post("exec \"$BRIVOLA\" post " + room + " --nick bot", script_env(db, 2));
  post.write("prima riga\n");
  const auto stored = [&](const std::string& text) { return db.copies(1, room, text) == 1; };
  for (auto end = std::chrono::steady_clock::now() + e2e::kRunBudget;
       !stored("prima riga") && std::chrono::steady_clock::now() < end;)
    ::usleep(50'000);
  ASSERT_TRUE(stored("prima riga"));

  // The program is held still while its node dies, so the next line meets
  // the dead connection.
  post.signal_group(SIGSTOP);
  const bool killed = cluster("kill 2");
  post.write("durante il crollo\ndopo il crollo\n");
  post.signal_group(SIGCONT);
  ASSERT_TRUE(killed);
  EXPECT_EQ(post.finish(e2e::Millis{120'000}), 0) << post.err();
  EXPECT_EQ(post.err(), "");
  for (const std::string text : {"prima riga", "durante il crollo", "dopo il crollo"})
    EXPECT_EQ(db.copies(1, room, text), 1) << text;

  e2e::ShellRun read("\"$BRIVOLA\" read " + room, script_env(db, 3));
  EXPECT_EQ(read.finish(), 0) << read.err();
  std::vector<std::string> texts;
  std::istringstream lines(read.out());
  for (std::string line; std::getline(lines, line);) texts.push_back(line.substr(line.find(": ") + 2));
  EXPECT_EQ(texts, (std::vector<std::string>{"prima riga", "durante il crollo", "dopo il crollo"}));

  // The cluster whole again for the tests after this one.
  EXPECT_TRUE(cluster("restart 2"));
}

}  // namespace
}  // namespace cluster_test
