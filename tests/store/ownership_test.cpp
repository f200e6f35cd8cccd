// Handle ownership: the connection closes exactly once, after its last
// holder; each result set is freed exactly once, when its result goes; also
// when the orderly end unwinds through the layer.
#include "console/base/call_record.h"
#include "console/base/process_end.h"
#include "store/mysql_api.h"
#include "store/statements.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

// Counts since the test began.
struct Delta {
  store::HandleCounts start = store::handle_counts();
  long opened() const { return store::handle_counts().connections_opened - start.connections_opened; }
  long closed() const { return store::handle_counts().connections_closed - start.connections_closed; }
  long stored() const { return store::handle_counts().results_stored - start.results_stored; }
  long freed() const { return store::handle_counts().results_freed - start.results_freed; }
};

TEST(Ownership, ConnectionClosesOnceAfterItsLastHolder) {
  Delta d;
  auto server = connect_admin();
  ASSERT_EQ(d.opened(), 1);
  auto read = server->Query("SELECT 1, 2");
  auto write = server->Query("DO 1");  // succeeds without a result set
  EXPECT_EQ(d.stored(), 1);

  server->Destroy();
  EXPECT_EQ(d.closed(), 0) << "the results still hold the connection";
  std::optional<store::TMySQLRow> row = read->GetRow(1);
  read.reset();
  EXPECT_EQ(d.freed(), 1);
  EXPECT_EQ(d.closed(), 0);
  write.reset();
  EXPECT_EQ(d.closed(), 1);
  server.reset();
  EXPECT_EQ(d.closed(), 1);
  // The row owns copies of its values.
  EXPECT_EQ(row->FieldGet(2), store::FieldValue(std::int64_t{2}));
}

TEST(Ownership, ReplacingTheResultFreesThePreviousOne) {
  Delta d;
  {
    auto server = connect_admin();
    std::unique_ptr<store::TMySQLQuery> last;
    for (int i = 1; i <= 10; ++i) {
      last = server->Query("SELECT " + std::to_string(i));
      EXPECT_EQ(d.stored(), i);
      EXPECT_EQ(d.freed(), i - 1) << "only the replaced results";
    }
    server.reset();
    EXPECT_EQ(d.closed(), 0);
  }
  EXPECT_EQ(d.freed(), 10);
  EXPECT_EQ(d.closed(), 1);
  EXPECT_EQ(d.opened(), 1);
}

// The error callback ends the process the orderly way (console::Quit), which
// unwinds through the layer at the point of failure.
TEST(Ownership, OrderlyEndUnwindingThroughTheLayerLeaksNothing) {
  struct Case {
    const char* name;
    bool connected;
    std::function<void(store::TMySQLServer&)> fail;
    long stored;  // result sets made on the way
  };
  const Case cases[] = {
      {"choosing a database without a connection", false, [](store::TMySQLServer& s) { s.SelectDB("ortolano51"); }, 0},
      {"a statement after Destroy", true,
       [](store::TMySQLServer& s) {
         s.Destroy();
         s.Query("SELECT 1");
       },
       0},
      {"a column named like an operation, after the result set was stored", true,
       [](store::TMySQLServer& s) { s.Query("SELECT 1 AS GetRow"); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t depth = console::call_levels().size();
    Delta d;
    {
      CatchErrors quit(true);
      auto server = c.connected ? connect_admin() : store::TMySQLServer::New("127.0.0.1", "x", "y", closed_port());
      // A result made before the failure keeps the connection until it goes.
      std::unique_ptr<store::TMySQLQuery> kept;
      if (c.connected) kept = server->Query("SELECT 0");
      EXPECT_THROW(c.fail(*server), console::Quit);
      EXPECT_EQ(quit.raised, 1);
      EXPECT_EQ(d.stored(), c.stored + (c.connected ? 1 : 0));
      EXPECT_EQ(d.freed(), c.stored) << "the half-made result freed its set";
      EXPECT_EQ(d.closed(), 0);
      EXPECT_EQ(console::call_levels().size(), depth) << "every level unwound";
    }
    EXPECT_EQ(d.opened(), c.connected ? 1 : 0);
    EXPECT_EQ(d.closed(), d.opened());
    EXPECT_EQ(d.freed(), d.stored());
  }
}

}  // namespace
}  // namespace store_test
