// The refresh's room count against the real server: it equals SELECT
// COUNT(*) of the room through posts in several rooms, late commits (a row
// that becomes visible below an id already seen) and deletions above the
// settled mark; once settled, a refresh reads only the room's recent rows;
// and what it does not see (later than both limits, deletions below the
// mark) is exactly what docs/design.md says.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chat/room_count.h"
#include "console/base/text.h"
#include "store/statements.h"
#include "tests/support/db_support.h"

namespace chat {
namespace {

constexpr std::int64_t kLag = 10'000;
constexpr unsigned long long kMargin = 20;

class RoomCountDb : public store_test::StoreDb {
 protected:
  RoomCount counter{RoomCount::Limits{kLag, kMargin}};
  std::int64_t now = 1'000'000;

  void post(const std::string& room, const std::string& text, store::TMySQLServer* on = nullptr) {
    store::TMySQLServer* to = on ? on : server.get();
    auto q = to->Query(store::post_statement(to->nSocket, "anna", room, text));
    ASSERT_FALSE(q->lError) << server->Error();
  }
  void post_many(const std::string& room, int n) {
    if (n == 0) return;
    std::string sql = "INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ";
    for (int i = 0; i < n; ++i) sql += std::string(i ? "," : "") + "('bulk','" + room + "','m',NOW())";
    exec(sql);
  }
  long long exact(const std::string& room) {
    return number("SELECT COUNT(*) FROM brivola WHERE stanza='" + room + "'");
  }
  // One refresh's count, `after_ms` after the previous one.
  long refresh(const std::string& room, std::int64_t after_ms = 5'000) {
    now += after_ms;
    auto q = server->Query(counter.statement(room, now));
    EXPECT_FALSE(q->lError) << q->cQuery;
    return counter.take(*q);
  }
  // A second connection on the test's database, for writers of their own.
  std::shared_ptr<store::TMySQLServer> writer() {
    auto w = store_test::connect_admin();
    EXPECT_TRUE(w->SelectDB(database));
    return w;
  }
  // Index entries this session has read one after another so far.
  long long index_steps() {
    return number(
        "SELECT SUM(VARIABLE_VALUE) FROM information_schema.SESSION_STATUS"
        " WHERE VARIABLE_NAME IN ('HANDLER_READ_NEXT','HANDLER_READ_PREV')");
  }
};

TEST_F(RoomCountDb, FollowsTheExactCountThroughPostsInSeveralRooms) {
  post_many("lobby", 300);
  post_many("altra", 50);
  EXPECT_EQ(refresh("lobby"), 300) << "the first refresh counts the whole room";
  EXPECT_EQ(refresh("lobby"), 300);
  // Posts in both rooms between refreshes, across several lags, so that the
  // mark moves over rows of the room and gaps of the other one.
  std::mt19937 rng(7);
  for (int step = 0; step < 40; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    post_many("lobby", static_cast<int>(rng() % 8));
    post_many("altra", static_cast<int>(rng() % 30));
    EXPECT_EQ(refresh("lobby", 1'000 + static_cast<std::int64_t>(rng() % 4'000)), exact("lobby"));
  }
  EXPECT_GT(counter.settled_mark(), 300u) << "the mark moved on with the room";
}

// After the first refresh a refresh reads the rows above the mark only: a
// room of 5,000 costs what a room of 50 does.
TEST_F(RoomCountDb, ASettledRefreshReadsOnlyTheRecentRows) {
  post_many("lobby", 5000);
  refresh("lobby");
  for (int i = 0; i < 5; ++i) {
    post("lobby", "nuovo " + std::to_string(i));
    refresh("lobby", kLag);
  }
  const long long before = index_steps();
  auto q = server->Query(counter.statement("lobby", now + 5'000));
  EXPECT_EQ(counter.take(*q), 5005);
  const long long read = index_steps() - before;
  EXPECT_LE(read, static_cast<long long>(2 * kMargin)) << "index entries read by one refresh";
}

// A row whose id was given out before a higher one became visible, and that
// commits after a refresh saw the higher one.
struct LateCase {
  const char* name;
  std::int64_t late_ms;  // from the refresh that saw the higher id to the commit
  int ids_after;         // rows of the room posted after it, before the commit
  bool counted;
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class LateRows : public RoomCountDb, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateRows, ARowCommittedBelowTheNewestIdIsCountedUnlessLaterThanBothLimits) {
  const LateCase& c = GetParam();
  post_many("lobby", 100);
  refresh("lobby");
  auto late = writer();
  ASSERT_FALSE(late->Query("START TRANSACTION")->lError);
  post("lobby", "tardivo", late.get());  // its id is given out now, unseen until the commit
  post("lobby", "dopo");
  EXPECT_EQ(refresh("lobby"), 101) << "the uncommitted row is not counted yet";
  post_many("lobby", c.ids_after);
  // Refreshes until the commit, one every five seconds.
  std::int64_t waited = 0;
  do {
    const std::int64_t step = std::min<std::int64_t>(5'000, c.late_ms - waited);
    refresh("lobby", step);
    waited += step;
  } while (waited < c.late_ms);
  ASSERT_FALSE(late->Query("COMMIT")->lError);
  const long long total = exact("lobby");
  EXPECT_EQ(refresh("lobby"), c.counted ? total : total - 1);
}

INSTANTIATE_TEST_SUITE_P(Commits, LateRows,
                         ::testing::Values(LateCase{"soon", 100, 0, true},
                                           LateCase{"after_the_lag_within_the_margin", kLag + 6'000, 5, true},
                                           LateCase{"within_the_lag_past_the_margin", 2'000, 3 * kMargin, true},
                                           LateCase{"later_than_both_limits", kLag + 6'000, 3 * kMargin, false}),
                         [](const ::testing::TestParamInfo<LateCase>& p) { return std::string(p.param.name); });

// Three writers whose commits come late and out of id order, with refreshes
// in between: when the writers are done, the count is the exact one.
TEST_F(RoomCountDb, ConcurrentWritersWithLateCommitsAreAllCounted) {
  post_many("lobby", 200);
  refresh("lobby");
  std::atomic<bool> failed{false};
  std::vector<std::thread> writers;
  std::vector<std::shared_ptr<store::TMySQLServer>> connections = {writer(), writer(), writer()};
  for (int w = 0; w < 3; ++w) {
    writers.emplace_back([&, w] {
      std::mt19937 rng(static_cast<unsigned>(w));
      auto& c = connections[static_cast<std::size_t>(w)];
      for (int i = 0; i < 40; ++i) {
        bool ok = !c->Query("START TRANSACTION")->lError;
        ok = ok && !c->Query(store::post_statement(c->nSocket, "w" + std::to_string(w), "lobby", "x"))->lError;
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 15));
        ok = ok && !c->Query("COMMIT")->lError;
        if (!ok) failed = true;
      }
    });
  }
  for (int i = 0; i < 30; ++i) {
    const long seen = refresh("lobby", 500);
    EXPECT_LE(seen, exact("lobby"));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (auto& t : writers) t.join();
  ASSERT_FALSE(failed);
  EXPECT_EQ(refresh("lobby"), 320);
  EXPECT_EQ(exact("lobby"), 320);
}

// The rows of a refresh new to this client, for the tone of a mention: a
// row is new once, whatever its id; the rows a refresh finds first, or that
// a deletion brings back into the page, are not.
TEST_F(RoomCountDb, ARowIsNewToTheClientOnceWhateverItsId) {
  // One refresh of the room with its rows, `counter` or another client's:
  // the messages of the rows new to it, newest first.
  const auto fresh = [&](RoomCount& client, const std::string& room) {
    now += 5'000;
    auto q = server->Query(client.refresh_statement(room, now));
    EXPECT_FALSE(q->lError) << q->cQuery;
    client.take(*q);
    std::vector<std::string> texts;
    for (long long i = 1; i <= q->LastRec(); ++i) {
      const store::TMySQLRow row = *q->GetRow(i);
      const auto id = static_cast<unsigned long long>(store::number_value(row.FieldGet("id")));
      if (client.new_to_client(id)) texts.push_back(console::trim(std::get<std::string>(row.FieldGet("messaggio"))));
    }
    return texts;
  };
  using Texts = std::vector<std::string>;
  auto late = writer();

  post("lobby", "a");
  refresh("lobby");  // a count alone, as after connecting
  EXPECT_EQ(fresh(counter, "lobby"), Texts{}) << "the first refresh";
  ASSERT_FALSE(late->Query("START TRANSACTION")->lError);
  post("lobby", "late", late.get());
  post("lobby", "b");
  EXPECT_EQ(fresh(counter, "lobby"), Texts{"b"});
  ASSERT_FALSE(late->Query("COMMIT")->lError);
  EXPECT_EQ(fresh(counter, "lobby"), Texts{"late"}) << "below the newest id seen";
  EXPECT_EQ(fresh(counter, "lobby"), Texts{}) << "not again";

  // In a full page: a late row between rows already shown is new, rows
  // that a deletion brings back from below the page are not.
  post_many("lobby", 30);
  EXPECT_EQ(fresh(counter, "lobby").size(), RoomCount::kShownRows);
  ASSERT_FALSE(late->Query("START TRANSACTION")->lError);
  post("lobby", "late in the page", late.get());
  post("lobby", "c");
  post("lobby", "d");
  EXPECT_EQ(fresh(counter, "lobby"), (Texts{"d", "c"}));
  ASSERT_FALSE(late->Query("COMMIT")->lError);
  EXPECT_EQ(fresh(counter, "lobby"), Texts{"late in the page"});
  exec("DELETE FROM brivola WHERE stanza='lobby' AND messaggio IN ('c','d')");
  EXPECT_EQ(fresh(counter, "lobby"), Texts{}) << "older rows back in the page";

  // In a room of fewer rows than a page, a late row older than every row
  // shown is new too.
  RoomCount small{RoomCount::Limits{kLag, kMargin}};
  ASSERT_FALSE(late->Query("START TRANSACTION")->lError);
  post("small", "oldest, late", late.get());
  post("small", "shown");
  EXPECT_EQ(fresh(small, "small"), Texts{});
  ASSERT_FALSE(late->Query("COMMIT")->lError);
  EXPECT_EQ(fresh(small, "small"), Texts{"oldest, late"});
}

TEST_F(RoomCountDb, DeletionsAboveTheMarkAreCountedAndBelowItAreNot) {
  post_many("lobby", 200);
  refresh("lobby");
  refresh("lobby", kLag);
  const unsigned long long mark = counter.settled_mark();
  ASSERT_GT(mark, 0u);
  exec("DELETE FROM brivola WHERE stanza='lobby' AND id>" + std::to_string(mark) + " ORDER BY id DESC LIMIT 3");
  EXPECT_EQ(refresh("lobby"), 197);
  // An administrator's deletion of settled history is not seen by this
  // client's count (docs/design.md); new posts still count on top of it.
  exec("DELETE FROM brivola WHERE stanza='lobby' AND id<=" + std::to_string(mark) + " ORDER BY id LIMIT 10");
  EXPECT_EQ(refresh("lobby"), 197);
  post("lobby", "ancora");
  EXPECT_EQ(refresh("lobby"), 198);
  EXPECT_EQ(exact("lobby"), 188);
}

TEST_F(RoomCountDb, AFailedStatementGivesZeroAndKeepsWhatWasSettled) {
  post_many("lobby", 100);
  EXPECT_EQ(refresh("lobby"), 100);
  auto failed = server->Query("SELECT broken FROM");
  ASSERT_TRUE(failed->lError);
  EXPECT_EQ(counter.take(*failed), 0);
  post("lobby", "dopo");
  EXPECT_EQ(refresh("lobby"), 101);
}

}  // namespace
}  // namespace chat
