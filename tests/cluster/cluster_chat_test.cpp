// Real clients on the real three-node cluster, each beginning its host list
// with another node: they see each other's posts at their next refresh, a
// burst from all three ends with every client showing the same newest 24,
// and a node killed mid-chat costs no post and doubles none: its client
// goes on on the next node, and once the node is back its clients agree
// with the rest again.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "chat/failover.h"
#include "store/statements.h"
#include "tests/cluster/cluster_support.h"
#include "tests/e2e/brivola_run.h"
#include "tests/support/cut_proxy.h"

namespace cluster_test {
namespace {

using e2e::Millis;
using e2e::PtyTerminal;
namespace keys = e2e::keys;

struct Client {
  std::string nickname;
  std::unique_ptr<PtyTerminal> term;
};

// A client whose host list begins with node `first`, logged into `room`
// and waiting in the message field.
::testing::AssertionResult start_client(std::vector<Client>& clients, const ClusterDatabase& db, int first,
                                        const std::string& nickname, const std::string& room) {
  clients.push_back({nickname, std::make_unique<PtyTerminal>(client_options(db, first))});
  PtyTerminal& term = *clients.back().term;
  if (auto in = e2e::log_in(term, nickname, room); !in) return in;
  return e2e::wait_for_chat(term);
}

std::vector<PtyTerminal*> terms_of(const std::vector<Client>& clients) {
  std::vector<PtyTerminal*> out;
  for (const auto& c : clients) out.push_back(c.term.get());
  return out;
}

bool shows(const PtyTerminal& term, const std::string& line) {
  const auto area = message_area(term);
  return std::find(area.begin(), area.end(), line) != area.end();
}

bool all_show(const std::vector<Client>& clients, const std::vector<std::string>& lines) {
  for (const auto& c : clients)
    for (const auto& line : lines)
      if (!shows(*c.term, line)) return false;
  return true;
}

// The chat's connections to node n that use the test's database.
long long sessions_on(int n, const ClusterDatabase& db) {
  const auto v = column(n, "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + db.name() +
                               "' AND USER = 'brivola_admin' AND COMMAND <> 'Daemon'");
  return v.empty() ? -1 : std::atoll(v[0].c_str());
}

void post(Client& c, const std::string& text) {
  c.term->send(text);
  c.term->send(keys::enter);
}

void leave(std::vector<Client>& clients) {
  for (auto& c : clients) c.term->send(keys::escape);
  for (auto& c : clients) {
    ASSERT_TRUE(c.term->wait_for_exit(Millis{20'000})) << c.nickname;
    EXPECT_EQ(c.term->exit_status().code, 0) << c.nickname << ": " << c.term->exit_status().describe();
    EXPECT_EQ(c.term->stderr_text(), "") << c.nickname;
  }
}

TEST(ClusterChat, ClientsOnDifferentNodesSeeEachOtherAndAgreeAfterABurst) {
  ClusterDatabase db;
  std::vector<Client> clients;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(start_client(clients, db, n, "nodo" + std::to_string(n), "piazza"));
  for (int n = 1; n <= 3; ++n) EXPECT_EQ(sessions_on(n, db), 1) << "one client on node " << n;

  std::vector<std::string> hellos;
  for (int n = 1; n <= 3; ++n) {
    post(clients[static_cast<std::size_t>(n - 1)], "ciao da nodo" + std::to_string(n));
    hellos.push_back("nodo" + std::to_string(n) + "|ciao da nodo" + std::to_string(n));
  }
  // Each sees its own post at once and the others' by its next refresh.
  ASSERT_TRUE(wait_all(
      terms_of(clients), [&] { return all_show(clients, hellos); }, "every hello on every client",
      e2e::kOneRefresh + Millis{6'000}));

  // A burst: all three post ten at once, each next one as soon as its own
  // last is on its screen.
  for (int k = 0; k < 10; ++k) {
    for (int n = 1; n <= 3; ++n)
      post(clients[static_cast<std::size_t>(n - 1)], "raffica " + std::to_string(n) + "-" + std::to_string(k));
    ASSERT_TRUE(wait_all(
        terms_of(clients),
        [&] {
          for (int n = 1; n <= 3; ++n)
            if (!shows(*clients[static_cast<std::size_t>(n - 1)].term,
                       "nodo" + std::to_string(n) + "|raffica " + std::to_string(n) + "-" + std::to_string(k)))
              return false;
          return true;
        },
        "round " + std::to_string(k) + " of the burst", Millis{30'000}));
  }
  const std::vector<std::string> newest = db.newest(1, "piazza");
  ASSERT_EQ(newest.size(), 24u);
  EXPECT_EQ(db.newest(2, "piazza"), newest);
  EXPECT_EQ(db.newest(3, "piazza"), newest);
  EXPECT_TRUE(wait_all(
      terms_of(clients),
      [&] {
        return std::all_of(clients.begin(), clients.end(),
                           [&](const Client& c) { return message_area(*c.term) == newest; });
      },
      "every client showing the room's newest 24", e2e::kOneRefresh + Millis{6'000}));
  leave(clients);
}

TEST(ClusterFailover, ANodeKilledMidChatLosesNoPostAndDoublesNone) {
  ClusterDatabase db;
  const std::string room = "crollo";
  std::vector<Client> clients;
  ASSERT_TRUE(start_client(clients, db, 1, "primo", room));
  ASSERT_TRUE(start_client(clients, db, 2, "secondo", room));
  ASSERT_TRUE(start_client(clients, db, 3, "terzo", room));
  ASSERT_EQ(sessions_on(2, db), 1);

  std::vector<std::string> posted;
  auto say = [&](std::size_t i, const std::string& text) {
    post(clients[i], text);
    posted.push_back(text);
  };
  say(0, "uno da primo");
  say(1, "uno da secondo");
  say(2, "uno da terzo");
  ASSERT_TRUE(wait_all(
      terms_of(clients),
      [&] {
        return all_show(clients, {"primo|uno da primo", "secondo|uno da secondo", "terzo|uno da terzo"});
      },
      "the first posts everywhere", e2e::kOneRefresh + Millis{6'000}));

  // primo is half-way through a message when node 2 dies under secondo,
  // whose post goes out at that moment: it is held still meanwhile, so the
  // post meets the dead connection.
  clients[0].term->send("mezza frase");
  ASSERT_EQ(::kill(clients[1].term->pid(), SIGSTOP), 0);
  post(clients[1], "durante il crollo");
  posted.push_back("durante il crollo");
  const auto kill_time = std::chrono::steady_clock::now();
  const bool killed = cluster("kill 2");
  ASSERT_EQ(::kill(clients[1].term->pid(), SIGCONT), 0);
  ASSERT_TRUE(killed);
  say(2, "subito dopo");

  const std::string notice = "Reconnected to 127.0.0.1:" + std::to_string(node_port(3));
  ASSERT_TRUE(wait_all(
      terms_of(clients),
      [&] {
        return clients[1].term->text_is(28, 58, notice) &&
               all_show(clients, {"secondo|durante il crollo", "terzo|subito dopo"});
      },
      "secondo on node 3, and every post of the crash on every screen", Millis{60'000}));
  // A figure, not a check: what the node's loss cost its user.
  std::printf(
      "failover: secondo's post on its screen %lld ms after its node was killed\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kill_time).count()));
  EXPECT_TRUE(clients[0].term->text_is(27, 18, e2e::padded("mezza frase", 70))) << "primo's typing survived";
  clients[0].term->send(keys::enter);
  posted.push_back("mezza frase");
  say(1, "ancora secondo");
  ASSERT_TRUE(wait_all(
      terms_of(clients),
      [&] {
        return all_show(clients, {"primo|mezza frase", "secondo|ancora secondo"});
      },
      "the posts after the crash", e2e::kOneRefresh + Millis{6'000}));
  EXPECT_EQ(status(2, "wsrep_ready"), "") << "node 2 is down";
  for (const auto& text : posted) EXPECT_EQ(db.copies(1, room, text), 1) << text;

  // Node 2 comes back and catches up; a client that begins with it agrees
  // with the rest.
  const auto restart_time = std::chrono::steady_clock::now();
  ASSERT_TRUE(cluster("restart 2"));
  std::printf("failover: node 2 ready again %lld ms after its restart began\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - restart_time)
                      .count()));
  ASSERT_TRUE(start_client(clients, db, 2, "quarto", room));
  EXPECT_EQ(sessions_on(2, db), 1) << "quarto is on node 2";
  say(3, "di ritorno");
  const auto agree = [&] {
    const auto newest = db.newest(2, room);
    return std::all_of(clients.begin(), clients.end(),
                       [&](const Client& c) { return message_area(*c.term) == newest; }) &&
           shows(*clients[0].term, "quarto|di ritorno");
  };
  EXPECT_TRUE(
      wait_all(terms_of(clients), agree, "every client agreeing with node 2", e2e::kOneRefresh + Millis{9'000}));
  for (const auto& text : posted) EXPECT_EQ(db.copies(2, room, text), 1) << text;
  leave(clients);
}

// With the trigger that writes the account's name over the typed nickname
// (the README's "Who can post as whom"), a post whose link to its node is
// cut at its INSERT or its COMMIT, the answer lost or the statement never
// arrived, is in the table exactly once, under the account's name: the
// look-up on the next node goes by the row's id, which no trigger rewrites.
TEST(ClusterFailover, ABoundPostWhoseAnswerIsLostIsStoredOnce) {
  ClusterDatabase db;
  {
    auto server = admin(1);
    ASSERT_TRUE(server->SelectDB(db.name()));
    ASSERT_FALSE(server
                     ->Query("CREATE TRIGGER brivola_utente BEFORE INSERT ON brivola FOR EACH ROW "
                             "SET NEW.utente = SUBSTRING_INDEX(USER(), '@', 1)")
                     ->lError)
        << server->Error();
  }
  struct Case {
    const char* room;
    const char* cut_at;
    store_test::CutProxy::Mode mode;
  };
  const Case cases[] = {
      {"insert_lost", "INSERT INTO brivola", store_test::CutProxy::Mode::kLoseAnswer},
      {"commit_lost", "COMMIT", store_test::CutProxy::Mode::kLoseAnswer},
      {"commit_dropped", "COMMIT", store_test::CutProxy::Mode::kDropStatement},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    store_test::CutProxy proxy(node_port(1), c.cut_at, c.mode);
    config::Settings settings;
    settings.host = "127.0.0.1:" + std::to_string(proxy.port()) + ",127.0.0.1:" + std::to_string(node_port(2)) +
                    ",127.0.0.1:" + std::to_string(node_port(3));
    settings.user = "brivola_admin";
    settings.password = "brivola-test-admin";
    settings.database = db.name();
    chat::ServerLink link(std::move(settings));
    std::vector<std::string> moves;
    link.on_move([&moves](const std::string& where) { moves.push_back(where); });
    link.connect();
    ASSERT_TRUE(link.server().SelectDB(db.name()));

    auto result = link.post("anna", c.room, "ciao a tutti");
    EXPECT_FALSE(result->lError) << link.post_error();
    EXPECT_FALSE(link.outcome_unknown());
    EXPECT_EQ(proxy.cuts(), 1);
    EXPECT_EQ(moves, std::vector<std::string>{"127.0.0.1:" + std::to_string(node_port(2))});
    for (int n = 1; n <= 3; ++n) {
      EXPECT_EQ(db.copies(n, c.room, "ciao a tutti"), 1) << "node " << n;
      EXPECT_EQ(db.newest(n, c.room), std::vector<std::string>{"brivola_admin|ciao a tutti"}) << "node " << n;
    }
  }
}

}  // namespace
}  // namespace cluster_test
