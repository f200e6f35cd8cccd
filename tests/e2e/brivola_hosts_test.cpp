// Settings that cannot be used end the program before it takes the
// terminal, with one line naming where the value was set, and exit status
// 2: a host setting that is no list of servers, an option file's value at
// its line. An option file anyone may write to is left out with a warning.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/e2e/brivola_run.h"
#include "tests/e2e/pty_terminal.h"
#include "tests/support/db_support.h"
#include "tests/support/temp_dir.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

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

// The user's own option file, in a home of the test's making.
class BrivolaOptionFile : public ::testing::Test {
 protected:
  std::string write_my_cnf(const std::string& text, fs::perms mode) {
    const std::string path = home_ / ".my.cnf";
    std::ofstream(path) << text;
    fs::permissions(path, mode);
    return path;
  }
  Options options() const {
    // The variables that would stand above the file are unset (empty).
    return chat_options(
        "e2e_unused",
        {{"HOME", home_.path()}, {"XDG_CONFIG_HOME", home_ / "config"}, {"BRIVOLA_PORT", ""}, {"BRIVOLA_HOST", ""}});
  }
  testing_support::TempDir home_{"brivola-e2e-home"};
};

TEST_F(BrivolaOptionFile, AValueAtFaultIsNamedByFileAndLine) {
  const std::string path = write_my_cnf("[client]\nhost = db.example.org\nssl-verify-server-cert = 1\n",
                                        fs::perms::owner_read | fs::perms::owner_write);
  Options o = options();
  o.timeout = Millis{10'000};
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 2) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(),
            "brivola: " + path +
                ":3: ssl-verify-server-cert=\"1\": VERIFY_IDENTITY needs the authority that signed the server's "
                "certificate: ssl-ca (BRIVOLA_SSL_CA) or ssl-capath (BRIVOLA_SSL_CAPATH)\n");
  EXPECT_EQ(term.output(), "") << "the terminal was not touched";
}

TEST_F(BrivolaOptionFile, AFileAnyoneMayWriteIsLeftOutWithAWarning) {
  // Read, this file would end the program (a verifying mode without a CA).
  const std::string path = write_my_cnf("[client]\nport = 1\nssl-mode = VERIFY_IDENTITY\n",
                                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::others_read | fs::perms::others_write);
  Options o = options();
  o.env.push_back({"BRIVOLA_PORT", std::to_string(store_test::closed_port())});
  o.timeout = Millis{15'000};
  PtyTerminal term(o);
  ASSERT_TRUE(term.wait_for([&] { return term.cursor().row == 5 && term.cursor().col == 55; }, "the login form"));
  term.send(keys::escape);
  ASSERT_TRUE(term.wait_for_exit());
  EXPECT_EQ(term.exit_status().code, 0) << term.exit_status().describe();
  EXPECT_EQ(term.stderr_text(), "brivola: " + path + ": ignored: anyone may write to it (chmod o-w " + path + ")\n");
}

}  // namespace
}  // namespace e2e
