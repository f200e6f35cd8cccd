// The failure behind an error report, in the server's own words: a wrong
// password, a database the account may not use, a missing table; a call
// that goes through clears it.
#include <gtest/gtest.h>

#include <string>

#include "store/failure.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"

namespace store_test {
namespace {

using store::failure_report;
using store::last_failure;

::testing::AssertionResult failed_with(unsigned code, const std::string& hint, const std::string& secret = "") {
  const auto failure = last_failure();
  if (!failure) return ::testing::AssertionFailure() << "no failure kept";
  const std::string report = failure_report(*failure);
  if (failure->code != code) return ::testing::AssertionFailure() << "code " << failure->code << ": " << report;
  if (report.rfind(
          "Database server 127.0.0.1 port " + std::to_string(test_port()) + ": error " + std::to_string(code) + ": ",
          0) != 0)
    return ::testing::AssertionFailure() << "the first line: " << report;
  if (report.find("\r\nLook at: ") == std::string::npos || report.find(hint) == std::string::npos)
    return ::testing::AssertionFailure() << "no hint naming " << hint << ": " << report;
  if (!secret.empty() && report.find(secret) != std::string::npos)
    return ::testing::AssertionFailure() << "the password shows: " << report;
  return ::testing::AssertionSuccess();
}

TEST_F(StoreDb, TheServersOwnErrorOfEachFailureIsKeptWithWhatToLookAt) {
  auto wrong = store::TMySQLServer::New("127.0.0.1", kAdminUser, "not-the-pw-42", test_port());
  EXPECT_TRUE(wrong->lError);
  EXPECT_TRUE(failed_with(1045, "BRIVOLA_PASSWORD", "not-the-pw-42"));

  exec("DROP USER IF EXISTS 'failure_probe'@'%'");
  exec("CREATE USER 'failure_probe'@'%' IDENTIFIED BY 'probe-pw'");
  auto probe = store::TMySQLServer::New("127.0.0.1", "failure_probe", "probe-pw", test_port());
  ASSERT_FALSE(probe->lError);
  EXPECT_FALSE(probe->SelectDB(database));
  EXPECT_TRUE(failed_with(1044, "BRIVOLA_DATABASE"));
  probe.reset();
  exec("DROP USER 'failure_probe'@'%'");

  EXPECT_TRUE(server->Query("SELECT * FROM no_such_table")->lError);
  EXPECT_TRUE(failed_with(1146, "store/schema.sql"));

  EXPECT_FALSE(server->Query("SELECT 1")->lError);
  EXPECT_FALSE(last_failure()) << "a statement that went through clears it";
}

}  // namespace
}  // namespace store_test
