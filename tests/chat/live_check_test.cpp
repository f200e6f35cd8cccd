// When the look for new messages is next due (its idle task's due time), on
// the fake clock against the tests' server: the first look at once; then
// with the clock's second once the spacing since the last look has passed,
// and two seconds after it at the latest whatever the time of day does; an
// answer under way is due as soon as its socket has it, else at its bound.
#include "chat/live_check.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <poll.h>
#endif

#include <memory>
#include <optional>
#include <string>

#include "console/base/state.h"
#include "tests/support/case_name.h"
#include "tests/support/chaos_relay.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"

namespace chat {
namespace {

constexpr std::int64_t kLook = 1'000'000;  // the fake time of the last look
const console::TimeOfDay kLookTime{12, 0, 0, 300};

class LiveCheckDue : public store_test::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    console::reset(25, 80, nullptr, &clock);
    clock.now = kLook;
    clock.time = kLookTime;
  }
  void TearDown() override {
    live.reset();
    link.reset();
    console::reset();
    StoreDb::TearDown();
  }

  // A link to the server at `port` and the look on it, started.
  void start(int port) {
    config::Settings settings;
    settings.host = "127.0.0.1:" + std::to_string(port);
    settings.user = store_test::kAdminUser;
    settings.password = store_test::kAdminPassword;
    settings.database = database;
    link = std::make_unique<ServerLink>(std::move(settings));
    link->connect();
    ASSERT_TRUE(link->connected());
    ASSERT_TRUE(link->server().SelectDB(link->database()));
    live = std::make_unique<LiveCheck>();
    live->start(*link, "lobby          ", [] { return std::optional<unsigned long long>(); });
    ASSERT_EQ(console::con().idle.size(), 1u);
  }
  // The look's task, as an idle pass runs it, and its due time.
  static void run() { console::con().idle.front().task(); }
  static std::int64_t due() { return console::con().idle.front().due(); }

  // Sends a look at kLook.
  void look() {
    ASSERT_EQ(due(), kLook) << "the first look, at once";
    run();
    ASSERT_EQ(live->sent(), 1);
    ASSERT_TRUE(link->pending());
  }
  // Waits (a bounded real wait) for the look's answer to be there.
  bool answer_came() const {
#ifdef _WIN32
    return link->answer_waiting();
#else
    pollfd p{static_cast<int>(link->socket()), POLLIN, 0};
    return ::poll(&p, 1, 10'000) > 0 && link->answer_waiting();
#endif
  }

  testing_support::FakeClock clock;
  // The relay outlives the link in front of it.
  std::unique_ptr<store_test::ChaosRelay> relay;
  std::unique_ptr<ServerLink> link;
  std::unique_ptr<LiveCheck> live;
};

struct Later {
  const char* name;
  std::int64_t after;       // ms since the last look
  console::TimeOfDay time;  // the time of day then
  std::int64_t due_after;   // the next look, in ms since the last (`after`: at once)
};

void PrintTo(const Later& c, std::ostream* os) { *os << c.name; }

// The last look at 12:00:00.300, its answer taken.
const Later kLater[] = {
    {"the same second 200 ms on, the next one too near: the one after", 200, {12, 0, 0, 500}, 1700},
    {"the next second 800 ms on, within the spacing: the second after", 800, {12, 0, 1, 100}, 1700},
    {"the next second 950 ms on: at once", 950, {12, 0, 1, 250}, 950},
    {"a time of day standing still 1500 ms on: two seconds after the look", 1500, {12, 0, 0, 300}, 2000},
    {"a time of day standing still 2000 ms on: at once", 2000, {12, 0, 0, 300}, 2000},
    {"a time of day an hour back 500 ms on: its next second", 500, {11, 0, 0, 300}, 1200},
    {"a time of day an hour back 950 ms on: at once", 950, {11, 0, 1, 250}, 950},
};

class LiveCheckDueAfterALook : public LiveCheckDue, public ::testing::WithParamInterface<Later> {};

TEST_P(LiveCheckDueAfterALook, ComesWithTheClocksSecondOnceTheSpacingHasPassed) {
  const Later& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(start(store_test::test_port()));
  ASSERT_NO_FATAL_FAILURE(look());
  ASSERT_TRUE(answer_came());
  run();
  ASSERT_FALSE(link->pending()) << "the answer was taken";
  clock.now = kLook + c.after;
  clock.time = c.time;
  EXPECT_EQ(due() - kLook, c.due_after);
}

INSTANTIATE_TEST_SUITE_P(Table, LiveCheckDueAfterALook, ::testing::ValuesIn(kLater), testing_support::CaseName());

// A look under way: due when its answer is there, else at its bound of 1.5 s
// (the answer is then read anyway).
TEST_F(LiveCheckDue, AnAnswerUnderWayIsDueWhenItIsThereOrAtItsBound) {
  struct Case {
    const char* name;
    bool held;  // the relay in front of the server holds the answer
    std::int64_t after, due_after;
  };
  const Case cases[] = {
      {"the answer there, 100 ms on: at once", false, 100, 100},
      {"no answer yet, 1000 ms on: at the bound", true, 1000, 1500},
      {"no answer yet, 1500 ms on: at once", true, 1500, 1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef _WIN32
    // There the answer is waited for when it is read: always "there".
    if (c.held) continue;
#endif
    live.reset();
    link.reset();
    relay = std::make_unique<store_test::ChaosRelay>(store_test::test_port());
    ASSERT_NO_FATAL_FAILURE(start(relay->port()));
    clock.now = kLook;
    if (c.held) relay->stall(600'000);
    ASSERT_NO_FATAL_FAILURE(look());
    if (c.held) {
      EXPECT_FALSE(link->answer_waiting());
    } else {
      ASSERT_TRUE(answer_came());
    }
    clock.now = kLook + c.after;
    clock.time = {12, 0, 5, 0};  // a new second: not what decides here
    EXPECT_EQ(due() - kLook, c.due_after);
  }
}

}  // namespace
}  // namespace chat
