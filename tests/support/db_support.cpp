// Shared pieces of the store tests.
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "console/base/call_record.h"
#include "console/base/process_end.h"

namespace store_test {

// A non-empty BRIVOLA_TEST_PORT wins over the port file. A missing or unreadable file leaves port
// at 0, which records a failure but does not stop the caller: it still gets the 0 back.
int test_port() {
  if (const char* v = std::getenv("BRIVOLA_TEST_PORT"); v && *v) return std::atoi(v);
  // Written by scripts/test-db-server.sh when it started the server.
  int port = 0;
  std::ifstream(BRIVOLA_BINARY_DIR "/test-mariadb/port") >> port;
  if (port <= 0)
    ADD_FAILURE() << "no port of the tests' database server: run the tests through ctest, which starts "
                     "it (or set BRIVOLA_TEST_PORT)";
  return port;
}

// Keeps the first 10 of 16 zero-padded hex digits, so the result is always the prefix plus 10
// characters.
std::string unique_name(const std::string& prefix) {
  // Random, not the pid: a name from an earlier process must never match.
  static std::mt19937_64 random{std::random_device{}()};
  char tail[17];
  std::snprintf(tail, sizeof tail, "%016llx", static_cast<unsigned long long>(random()));
  return prefix + std::string(tail, 10);
}

// The check is non-fatal, so a server with lError set can be returned; SetUp asserts on it again
// before using it.
std::shared_ptr<store::TMySQLServer> connect_admin() {
  auto server = store::TMySQLServer::New("127.0.0.1", kAdminUser, kAdminPassword, test_port());
  EXPECT_FALSE(server->lError) << "cannot reach the tests' server on port " << test_port();
  return server;
}

int closed_port() {
  // The kernel hands out a free port; once the socket is closed nothing
  // listens there.
#ifdef _WIN32
  WSADATA wsa;
  ::WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool open = fd != INVALID_SOCKET;
  int len = sizeof(sockaddr_in);
#else
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const bool open = fd >= 0;
  socklen_t len = sizeof(sockaddr_in);
#endif
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  int port = 0;
  // Binding to port 0 makes the kernel choose; getsockname then overwrites addr with the chosen
  // port, in network byte order.
  if (open && ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
#ifdef _WIN32
  if (open) ::closesocket(fd);
  ::WSACleanup();
#else
  if (open) ::close(fd);
#endif
  EXPECT_NE(port, 0);
  return port;
}

// The callback captures this and counts into raised before either throw, so the object must stay
// in place while installed.
CatchErrors::CatchErrors(bool quit) {
  previous_ = console::ERRORBLOCK(console::ErrorBlock([this, quit](console::ERROR& e) -> console::Value {
    ++raised;
    if (quit) throw console::Quit{1};
    Raised r{e, {}};
    // The levels are copied as text before the throw, walked backwards to put the innermost first.
    const auto& levels = console::call_levels();
    for (auto it = levels.rbegin(); it != levels.rend(); ++it)
      r.levels.push_back(std::string(it->name) + "(" + std::to_string(it->line) + ")");
    throw r;
  }));
}

CatchErrors::~CatchErrors() { console::ERRORBLOCK(previous_); }

namespace {

// Needs a running test, since current_test_info is null outside one. Suite Foo with test Bar/0
// gives t_foo_bar_0; with only a-z, 0-9 and _ left, the name can stand unquoted in SQL.
std::string database_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("t_") + info->test_suite_name() + "_" + info->name();
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  }
  if (out.size() <= 64) return out;
  // Cut to the server's limit, the cut part kept as a hash: the cases of one
  // parameterised test differ only at the end of the name, and run at once.
  std::uint32_t hash = 2166136261u;  // FNV-1a
  // Hashes the whole cleaned name, before the cut, so differences past the cut still count.
  for (char c : out) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  char tail[10];
  std::snprintf(tail, sizeof tail, "_%08x", hash);
  // The tail is an underscore and 8 hex digits, 9 characters: 55 + 9 = 64.
  return out.substr(0, 64 - 9) + tail;
}

using testing_support::read_file;

}  // namespace

void StoreDb::SetUp() {
  server = connect_admin();
  ASSERT_FALSE(server->lError);
  database = database_name();
  // The name is the same on every run, so a database left by a run that never reached TearDown
  // must go first.
  exec("DROP DATABASE IF EXISTS " + database);
  exec("CREATE DATABASE " + database);
  ASSERT_TRUE(server->SelectDB(database));
  std::string schema = read_file(BRIVOLA_SOURCE_DIR "/store/schema.sql");
  ASSERT_FALSE(schema.empty());
  exec(schema);
}

// GoogleTest calls this even after SetUp failed, hence the checks for a missing or closed
// connection.
void StoreDb::TearDown() {
  if (server && store::is_open(server->nSocket)) server->Query("DROP DATABASE IF EXISTS " + database);
}

// A failed statement marks the test failed but still returns its result.
std::unique_ptr<store::TMySQLQuery> StoreDb::exec(const std::string& sql) {
  auto result = server->Query(sql);
  EXPECT_FALSE(result->lError) << sql << "\n" << server->Error();
  return result;
}

// Takes the first column, as fields count from 1; a fraction is cut off.
long long StoreDb::number(const std::string& sql) {
  auto result = exec(sql);
  return static_cast<long long>(store::number_value(result->FieldGet(1)));
}

// Quotes tell the text "5" from the number 5. Doubles print with six decimals, 1.5 as 1.500000,
// and date parts are unpadded.
std::string show(const store::FieldValue& v) {
  if (store::is_nil(v)) return "NIL";
  if (auto* t = std::get_if<std::string>(&v)) return "\"" + *t + "\"";
  if (auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  const auto& d = std::get<store::Date>(v);
  return "date " + std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

}  // namespace store_test
