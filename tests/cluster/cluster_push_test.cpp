// The wait for the next commit on the real cluster: a wait on one node ends
// with a post committed on another, and the node has the row by then; a
// wait that times out is renewed (probed again, then waiting again) and
// the renewed one ends with the next post; and a client whose node is
// killed under its waiting connection has its wait follow it to the node
// it moves to, as it does when only the chat's connection is lost.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "store/commit_wait.h"
#include "store/statements.h"
#include "tests/cluster/cluster_support.h"
#include "tests/e2e/brivola_run.h"

namespace cluster_test {
namespace {

using e2e::Millis;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "brivola_admin";
constexpr const char* kPassword = "brivola-test-admin";

// Waits, bounded, until the wait's answer has begun to arrive.
bool answered_within(const store::CommitWait& wait, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!wait.answer_waiting()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void insert(int node, const ClusterDatabase& db, const std::string& message) {
  auto server = admin(node);
  ASSERT_TRUE(server->SelectDB(db.name()));
  ASSERT_FALSE(
      server
          ->Query("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('w','attesa','" + message + "',NOW())")
          ->lError)
      << server->Error();
}

// How many rows of the message node n has now, without waiting for the
// cluster (wsrep_sync_wait off): what the node itself has committed.
long long committed_here(int node, const ClusterDatabase& db, const std::string& message) {
  const auto v = column(node, "SELECT COUNT(*) FROM `" + db.name() + "`.brivola WHERE messaggio='" + message + "'");
  return v.empty() ? -1 : std::atoll(v[0].c_str());
}

// The chat's waiting connections on node n: a wait under way.
long long waits_on(int n) {
  const auto v = column(n,
                        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = 'brivola_admin' AND "
                        "INFO LIKE 'SELECT WSREP_SYNC_WAIT_UPTO_GTID(%'");
  return v.empty() ? -1 : std::atoll(v[0].c_str());
}

TEST(ClusterPush, AWaitOnOneNodeEndsWithAPostOnAnotherAndTheNodeHasIt) {
  ClusterDatabase db;
  auto server = store::TMySQLServer::New("127.0.0.1", kUser, kPassword, node_port(2));
  ASSERT_FALSE(server->lError);
  ASSERT_FALSE(server->Query("SET SESSION wsrep_sync_wait = 0")->lError);
  constexpr int kWait = 30;
  store::CommitWait wait(server, kWait);
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(kWait)));
  ASSERT_EQ(wait.take(), store::CommitEvent::Probed);
  ASSERT_TRUE(wait.last_seen());
  const store::Gtid before = *wait.last_seen();
  EXPECT_NE(before.server, 0u) << "a replicating node names its sequence";

  ASSERT_TRUE(wait.send());
  EXPECT_EQ(waits_on(2), 1) << "the wait is under way on node 2";
  insert(1, db, "svegliati");
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(2 * kWait))) << "no commit ended the wait";
  const store::CommitEvent event = wait.take();
  ASSERT_EQ(event, store::CommitEvent::Committed) << store::commit_event_name(event);
  ASSERT_TRUE(wait.last_seen());
  EXPECT_GT(wait.last_seen()->seqno, before.seqno);
  EXPECT_EQ(wait.last_seen()->server, before.server);
  EXPECT_EQ(committed_here(2, db, "svegliati"), 1) << "the node had the row when its wait ended";
}

TEST(ClusterPush, AWaitThatTimesOutIsRenewedAndTheRenewedOneWakes) {
  ClusterDatabase db;
  auto server = store::TMySQLServer::New("127.0.0.1", kUser, kPassword, node_port(3));
  ASSERT_FALSE(server->lError);
  constexpr int kWait = 1;  // a short time-out, so that it runs out
  store::CommitWait wait(server, kWait);
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(30)));
  ASSERT_EQ(wait.take(), store::CommitEvent::Probed);
  const store::Gtid first = *wait.last_seen();

  // Nothing is committed meanwhile: the wait ends with its time-out.
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(30 * kWait)));
  EXPECT_EQ(wait.take(), store::CommitEvent::TimedOut);
  EXPECT_FALSE(wait.last_seen()) << "probed again before the next wait";

  // Renewed: the probe again (the same sequence, not lower), then the
  // wait. A post that comes between two waits is not missed: the renewed
  // wait asks for the one after the last probed, so it ends at once.
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(30)));
  ASSERT_EQ(wait.take(), store::CommitEvent::Probed);
  EXPECT_EQ(*wait.last_seen(), first) << "nothing was committed meanwhile";
  insert(1, db, "rinnovata");
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(30 * kWait)));
  const store::CommitEvent event = wait.take();
  EXPECT_EQ(event, store::CommitEvent::Committed) << store::commit_event_name(event);
  EXPECT_EQ(committed_here(3, db, "rinnovata"), 1);
  // And quiet again: the next one times out.
  ASSERT_TRUE(wait.send());
  ASSERT_TRUE(answered_within(wait, std::chrono::seconds(30 * kWait)));
  EXPECT_EQ(wait.take(), store::CommitEvent::TimedOut);
}

// The chat's own connection is killed on node 2, which lives on: the chat
// moves to node 3 at its next statement, and the waiting connection, whose
// node would keep answering it, goes with it rather than staying behind.
TEST(ClusterPush, AChatMovedAwayFromALiveNodeTakesItsWaitAlong) {
  ClusterDatabase db;
  e2e::Options o = client_options(db, 2);
  o.env.push_back({"BRIVOLA_LIVE", "push"});
  e2e::PtyTerminal term(o);
  ASSERT_TRUE(e2e::log_in(term, "mobile", "attesa"));
  ASSERT_TRUE(e2e::wait_for_chat(term));
  ASSERT_TRUE(wait_all(
      {&term}, [] { return waits_on(2) == 1; }, "the client waiting on node 2", Millis{30'000}));
  // The chat's session is the one in the test's database (the waiting one
  // names none).
  const auto ids = column(2, "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + db.name() +
                                 "' AND USER = 'brivola_admin' AND COMMAND <> 'Daemon'");
  ASSERT_EQ(ids.size(), 1u);
  ASSERT_FALSE(admin(2)->Query("KILL CONNECTION " + ids[0])->lError);
  const std::string notice = "Reconnected to 127.0.0.1:" + std::to_string(node_port(3));
  ASSERT_TRUE(wait_all(
      {&term}, [&] { return term.text_is(28, 58, notice) && waits_on(3) == 1 && waits_on(2) == 0; },
      "the chat on node 3, and its wait moved there from node 2",
      // The old node's server thread sees its client gone only when its
      // wait of 30 s ends: three of them, and the refresh's period.
      Millis{100'000}));
  term.send(e2e::keys::escape);
  ASSERT_TRUE(term.wait_for_exit(Millis{20'000}));
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "");
}

// A client on node 2 waits there; node 2 is killed. The chat moves to
// node 3 (at its next refresh) and its waiting connection follows it there,
// with nothing said but the design's "Reconnected"; a post on node 1 then
// reaches it. Node 2 comes back for the tests after.
TEST(ClusterPush, ANodeKilledUnderAWaitingClientTheWaitFollowsTheChat) {
  ClusterDatabase db;
  e2e::Options o = client_options(db, 2);
  o.env.push_back({"BRIVOLA_LIVE", "push"});
  e2e::PtyTerminal term(o);
  ASSERT_TRUE(e2e::log_in(term, "attento", "attesa"));
  ASSERT_TRUE(e2e::wait_for_chat(term));
  const auto waiting_on = [](int n) { return [n] { return waits_on(n) == 1; }; };
  ASSERT_TRUE(wait_all({&term}, waiting_on(2), "the client waiting on node 2", Millis{30'000}));
  EXPECT_EQ(waits_on(3), 0);

  const bool killed = cluster("kill 2");
  ASSERT_TRUE(killed);
  const std::string notice = "Reconnected to 127.0.0.1:" + std::to_string(node_port(3));
  ASSERT_TRUE(wait_all(
      {&term}, [&] { return term.text_is(28, 58, notice) && waits_on(3) == 1; },
      "the chat on node 3, and its wait with it", Millis{60'000}));
  insert(1, db, "dopo il crollo");
  ASSERT_TRUE(wait_all(
      {&term},
      [&] {
        const auto area = message_area(term);
        return !area.empty() && area.front() == "w|dopo il crollo";
      },
      "the post on node 1 on the client's screen", e2e::kOneRefresh));

  term.send(e2e::keys::escape);
  ASSERT_TRUE(term.wait_for_exit(Millis{20'000}));
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "");
  EXPECT_TRUE(cluster("restart 2"));
}

}  // namespace
}  // namespace cluster_test
