// Shared pieces of the store tests. They run against the private MariaDB
// server that scripts/test-db-server.sh starts for the build directory (CTest
// does that before them); its port is in test-mariadb/port of the build
// directory, or given in BRIVOLA_TEST_PORT. To run a test program by hand:
//   scripts/test-db-server.sh start build
//   BRIVOLA_TEST_PORT=$(scripts/test-db-server.sh port build) build/tests/store_tests
//   scripts/test-db-server.sh stop build
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/errors/error.h"
#include "store/tmysql.h"

namespace store_test {

// The port of the tests' server; fails the test when it is not given.
int test_port();

// A name no earlier run or other test has used: prefix and random letters.
std::string unique_name(const std::string& prefix);

// The tests' administrator on their private server (made by
// test-db-server.sh): it may create and drop scratch databases, and make
// accounts with rights on them.
inline constexpr const char* kAdminUser = "brivola_admin";
inline constexpr const char* kAdminPassword = "brivola-test-admin";

std::shared_ptr<store::TMySQLServer> connect_admin();

// A port on which nothing listens.
int closed_port();

// What an error callback saw: the record and the call levels, innermost
// first, as "NAME(line)".
struct Raised {
  console::ERROR error;
  std::vector<std::string> levels;
};

// Installs an error callback that throws Raised (or, with quit set,
// console::Quit{1}, as the orderly end does) and puts the previous callback
// back when it goes.
class CatchErrors {
 public:
  explicit CatchErrors(bool quit = false);
  ~CatchErrors();
  CatchErrors(const CatchErrors&) = delete;
  CatchErrors& operator=(const CatchErrors&) = delete;
  int raised = 0;

 private:
  std::optional<console::ErrorBlock> previous_;
};

// A fresh database of the test's own, with the message table made by
// store/schema.sql, chosen on an administrator connection. Tests running in
// parallel never see each other's rows.
class StoreDb : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a statement that must succeed.
  std::unique_ptr<store::TMySQLQuery> exec(const std::string& sql);
  // A single number read back, e.g. SELECT COUNT(*).
  long long number(const std::string& sql);

  std::shared_ptr<store::TMySQLServer> server;
  std::string database;
};

// A value as text, for messages.
std::string show(const store::FieldValue& v);

}  // namespace store_test
