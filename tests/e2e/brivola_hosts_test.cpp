// A host setting that cannot be a list of servers ends the program before
// it takes the terminal: one line naming the setting, exit status 2.
#include <gtest/gtest.h>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"

namespace e2e {
namespace {

TEST(BrivolaHosts, AMalformedListEndsBeforeTheTerminalIsTaken) {
  for (const char* hosts : {"127.0.0.1:3306,,127.0.0.2", "[::1:3306", "db:99999"}) {
    SCOPED_TRACE(hosts);
    Options o = chat_options("unused", {{"BRIVOLA_HOST", hosts}});
    o.timeout = Millis{10'000};
    PtyTerminal term(o);
    ASSERT_TRUE(term.wait_for_exit());
    EXPECT_EQ(term.exit_status().code, 2) << term.exit_status().describe();
    const std::string err = term.stderr_text();
    EXPECT_EQ(err.rfind("brivola: BRIVOLA_HOST=\"", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
    EXPECT_EQ(term.output(), "") << "the terminal was not touched";
  }
}

}  // namespace
}  // namespace e2e
