// Shared pieces of the cluster tests.
#include "tests/cluster/cluster_support.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "store/field.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"

namespace cluster_test {

namespace {

// The helpers below and the clients under test log in with this one account: client_options()
// hands the same pair to the client through its environment.
constexpr const char* kAdminUser = "brivola_admin";
constexpr const char* kAdminPassword = "brivola-test-admin";

// Unset and empty count alike. The failure is recorded but does not stop the test, so callers go
// on with "" and node_port() then fails a second time for want of "/ports".
std::string cluster_dir() {
  const char* v = std::getenv("BRIVOLA_TEST_CLUSTER_DIR");
  if (!v || !*v) {
    ADD_FAILURE()
        << "BRIVOLA_TEST_CLUSTER_DIR is not set: run the cluster tests through ctest (ctest -L cluster_tests), "
           "which starts the cluster";
    return "";
  }
  return v;
}

using testing_support::read_file;

// Cuts blanks at the end only: " ab  " becomes " ab".
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A number reads the same whether it arrives as an integer or a double: 3 and 3.0 both give "3",
// since the cast drops the fraction. A value of another kind gives "".
std::string text_of(const store::FieldValue& v) {
  if (const auto* t = std::get_if<std::string>(&v)) return trimmed(*t);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(static_cast<long long>(*d));
  return "";
}

// Works only while a test runs, because gtest has no current test info outside one; a
// ClusterDatabase must therefore be made inside a test. Letters are lowered and whatever is not a
// letter or digit becomes '_', so the result fits a database name: ClusterConnect and ANode give
// "clusterconnect_anode".
std::string running_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string out;
  for (char c : std::string(info->test_suite_name()) + "_" + info->name()) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  }
  return out;
}

}  // namespace

// Reads the ports file anew on each call and takes the first line whose first number is n. Without
// one it fails the test and returns 0, which callers pass on as a port.
int node_port(int n) {
  std::istringstream ports(read_file(cluster_dir() + "/ports"));
  std::string line;
  while (std::getline(ports, line)) {
    std::istringstream fields(line);
    int node = 0, sql = 0;
    // Both numbers must parse, so an empty or half-written line is passed over.
    if (fields >> node >> sql && node == n) return sql;
  }
  ADD_FAILURE() << "no port of node " << n << " in " << cluster_dir() << "/ports";
  return 0;
}

std::string hosts_from(int first) {
  std::string out;
  for (int k = 0; k < 3; ++k) {
    // Walks the ring of three from `first`: for 2, k = 0, 1, 2 gives (1+0)%3+1 = 2, (1+1)%3+1 = 3,
    // (1+2)%3+1 = 1.
    const int n = (first - 1 + k) % 3 + 1;
    out += (k ? "," : "") + std::string("127.0.0.1:") + std::to_string(node_port(n));
  }
  return out;
}

bool cluster(const std::string& arguments) {
  const std::string log = cluster_dir() + "/test-actions.log";
  // The arguments stay unquoted so that the shell splits them into words; the cluster directory is
  // quoted and goes last. The log is appended to, so a failure below also prints what earlier
  // calls wrote. Input comes from /dev/null, so the script cannot wait on the terminal.
  const std::string command = "bash '" BRIVOLA_SOURCE_DIR "/scripts/cluster.sh' " + arguments + " '" + cluster_dir() +
                              "' >>'" + log + "' 2>&1 </dev/null";
  const bool ok = std::system(command.c_str()) == 0;
  if (!ok) ADD_FAILURE() << "scripts/cluster.sh " << arguments << " failed:\n" << read_file(log);
  return ok;
}

std::shared_ptr<store::TMySQLServer> admin(int n) {
  auto server = store::TMySQLServer::New("127.0.0.1", kAdminUser, kAdminPassword, node_port(n));
  // Only recorded, so the connection object is returned even when the connect failed; a caller
  // must look at lError before relying on it.
  EXPECT_FALSE(server->lError) << "cannot reach node " << n;
  return server;
}

// Opens a connection of its own for each call, so the session setting below ends with it. An
// unreachable node gives an empty list, after admin() has failed the test.
std::vector<std::string> column(int n, const std::string& sql) {
  auto server = admin(n);
  std::vector<std::string> out;
  if (server->lError) return out;
  // Read what the whole cluster committed, as the chat does.
  server->Query("SET SESSION wsrep_sync_wait = 1");
  auto result = server->Query(sql);
  EXPECT_FALSE(result->lError) << sql << "\n" << server->Error();
  // Rows and fields count from 1 here: FieldGet(1) is the first column.
  for (long long i = 1; i <= result->LastRec(); ++i) {
    auto row = result->GetRow(i);
    if (row) out.push_back(text_of(row->FieldGet(1)));
  }
  return out;
}

// Connects by itself and not through admin(), because callers poll it while a node may be down or
// cut off: that must read as "", not fail the test.
std::string status(int n, const std::string& variable) {
  auto server = store::TMySQLServer::New("127.0.0.1", kAdminUser, kAdminPassword, node_port(n));
  if (server->lError) return "";
  auto result = server->Query("SHOW GLOBAL STATUS LIKE '" + variable + "'");
  auto row = result->GetRow(1);
  // The answer's columns are the variable's name and its value, so field 2 is wanted.
  return row && result->LastRec() > 0 ? text_of(row->FieldGet(2)) : "";
}

// Named after the test with a random tail: cut names of cases can meet.
ClusterDatabase::ClusterDatabase() : name_(store_test::unique_name("c_" + running_test_name().substr(0, 51) + "_")) {
  auto server = admin(1);
  if (server->lError) return;
  // Dropping first clears a database of the same name, so that the CREATE cannot fail on it.
  for (const std::string& sql :
       {"DROP DATABASE IF EXISTS `" + name_ + "`", "CREATE DATABASE `" + name_ + "` CHARACTER SET latin1"})
    EXPECT_FALSE(server->Query(sql)->lError) << sql << "\n" << server->Error();
  // Must come before the schema is run: the other methods look for the table in this database by
  // its full name.
  EXPECT_TRUE(server->SelectDB(name_));
  const std::string schema = read_file(BRIVOLA_SOURCE_DIR "/store/schema.sql");
  EXPECT_FALSE(server->Query(schema)->lError) << server->Error();
}

ClusterDatabase::~ClusterDatabase() {
  // One successful drop is enough, as the cluster copies it. A node that is down, or that connects
  // but refuses the statement, passes the work to the next; if none does it, the test is not
  // failed.
  for (int n = 1; n <= 3; ++n) {
    auto server = store::TMySQLServer::New("127.0.0.1", kAdminUser, kAdminPassword, node_port(n));
    if (!server->lError && !server->Query("DROP DATABASE IF EXISTS `" + name_ + "`")->lError) return;
  }
}

std::vector<std::string> ClusterDatabase::newest(int n, const std::string& room, int limit) {
  // Joins the two columns with '|' as message_area() does, so both lists can be compared directly.
  // The default limit of 24 matches the 24 screen rows, 2 to 25, read there.
  return column(n, "SELECT CONCAT(utente, '|', messaggio) FROM `" + name_ + "`.brivola WHERE stanza='" + room +
                       "' ORDER BY id DESC LIMIT " + std::to_string(limit));
}

long long ClusterDatabase::copies(int n, const std::string& room, const std::string& message) {
  const auto v = column(
      n, "SELECT COUNT(*) FROM `" + name_ + "`.brivola WHERE stanza='" + room + "' AND messaggio='" + message + "'");
  // -1 means that no count came back, as when the node cannot be reached, and so stays distinct
  // from 0, no such message.
  return v.empty() ? -1 : std::atoll(v[0].c_str());
}

e2e::Options client_options(const ClusterDatabase& db, int first) {
  e2e::Options o;
  o.argv = {e2e::brivola_path()};
  // The size has to suit message_area(), which reads fixed columns down to row 25.
  o.rows = 30;
  o.cols = 100;
  o.timeout = e2e::Millis{240'000};
  // Keeps the clients' state under the build directory and out of the user's home. The result of
  // mkdir is not looked at, since the directory may remain from an earlier run.
  const std::string state = std::string(BRIVOLA_BINARY_DIR) + "/cluster-state";
  ::mkdir(state.c_str(), 0700);
  o.env = {{"BRIVOLA_HOST", hosts_from(first)},
           {"BRIVOLA_USER", kAdminUser},
           {"BRIVOLA_PASSWORD", kAdminPassword},
           {"BRIVOLA_DATABASE", db.name()},
           {"XDG_STATE_HOME", state}};
  return o;
}

std::vector<std::string> message_area(const e2e::PtyTerminal& term) {
  std::vector<std::string> out;
  // Goes upwards, so the order is that of ClusterDatabase::newest(). A row is left out only when
  // both of its parts are blank.
  for (int row = 25; row >= 2; --row) {
    const std::string utente = trimmed(term.text_at(row, 12, 15));
    const std::string messaggio = trimmed(term.text_at(row, 28, 70));
    if (!utente.empty() || !messaggio.empty()) out.push_back(utente + "|" + messaggio);
  }
  return out;
}

::testing::AssertionResult wait_all(const std::vector<e2e::PtyTerminal*>& terms, const std::function<bool()>& done,
                                    const std::string& what, e2e::Millis timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each round reads every terminal before asking `done`, so the screens it looks at are current
    // and no client is held up by unread output while another is waited for.
    for (auto* t : terms) t->pump();
    if (done()) return ::testing::AssertionSuccess();
    // Checked after `done`, so the condition is tried at least once, even with a timeout of 0.
    if (std::chrono::steady_clock::now() > end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto failure = ::testing::AssertionFailure() << "gave up waiting for " << what << "\n";
  for (std::size_t i = 0; i < terms.size(); ++i) failure << "client " << i + 1 << ":\n" << terms[i]->dump() << "\n";
  return failure;
}

}  // namespace cluster_test
