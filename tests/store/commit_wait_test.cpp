// The wait for a cluster's next commit where there is no cluster: the tests'
// plain server refuses it at the probe (its wait would return at once for
// any transaction), and nothing of it touches the chat's kept failure. The
// transaction ids a server sends are read as numbers or not at all.
#include "store/commit_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "store/failure.h"
#include "store/statements.h"
#include "tests/support/db_support.h"

namespace store {
namespace {

TEST(CommitWait, TransactionIdsAreReadAsNumbersOrNotAtAll) {
  struct Case {
    const char* text;
    std::optional<Gtid> want;
  } const cases[] = {
      {"0-1-6", Gtid{0, 1, 6}},
      {"4294967295-4294967295-18446744073709551615", Gtid{4294967295u, 4294967295u, 18446744073709551615ull}},
      {"00-01-0007", Gtid{0, 1, 7}},
      {"", std::nullopt},
      {"0-1", std::nullopt},
      {"0-1-6-7", std::nullopt},
      {"0--6", std::nullopt},
      {"-0-1-6", std::nullopt},
      {"0-1-+6", std::nullopt},
      {"0-1- 6", std::nullopt},
      {"0-1-6 ", std::nullopt},
      {"0-1-6'", std::nullopt},
      {"0-1-6'),SLEEP(9),('", std::nullopt},
      {"0-1-6\n", std::nullopt},
      {"4294967296-1-6", std::nullopt},
      {"0-1-18446744073709551616", std::nullopt},
      {"0-1-0x10", std::nullopt},
      {"0-1-000000000000000000000000000000000000006", std::nullopt},  // longer than any id
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_gtid(c.text), c.want);
  }
  // The next wait is written from the numbers alone.
  EXPECT_EQ(commit_wait_statement(0, 1, 7, 30), "SELECT WSREP_SYNC_WAIT_UPTO_GTID('0-1-7',30),WSREP_LAST_SEEN_GTID();");
}

// A server that does not replicate answers the probe with wsrep off and
// 0-0-0: refused, never a wait (there it would return at once, every time).
// The failure the chat keeps stays as it was, and no success clears it.
TEST(CommitWait, APlainServerRefusesItAtTheProbeAndTheChatsFailureStays) {
  auto server = store_test::connect_admin();
  ASSERT_TRUE(is_open(server->nSocket));
  Failure kept;
  kept.code = 2013;
  kept.text = "the chat's own failure";
  record_failure(kept);

  CommitWait wait(server, 30);
  ASSERT_TRUE(wait.send());
  EXPECT_TRUE(wait.pending());
  const CommitEvent event = wait.take();
  EXPECT_EQ(event, CommitEvent::Refused) << commit_event_name(event);
  EXPECT_FALSE(wait.last_seen().has_value());
  ASSERT_TRUE(last_failure().has_value()) << "a success beside the chat cleared its failure";
  EXPECT_EQ(last_failure()->text, "the chat's own failure");
}

}  // namespace
}  // namespace store
