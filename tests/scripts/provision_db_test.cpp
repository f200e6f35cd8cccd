// scripts/provision-db.sh makes the local database safe by default: the
// chat's account exists for the loopback hosts only, its password is made
// for the installation and kept in the option file (mode 0600) that a later
// run reuses, the server's socket is closed to other users, and a server the
// script did not start gets nothing unless that is asked for.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace {

using testing_support::read_file;

// The output of a shell command, trailing line break dropped.
std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

int mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// A home of the test's own (HOME and the XDG directories) under the build
// tree, and the script run in it with the settings given.
class ProvisionDb : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = dir_.path();
    ASSERT_FALSE(home_.empty());
    log_ = home_ + "/provision.log";
  }
  void TearDown() override {
    for (const std::string& env : started_) run("stop", env);
  }

  // Runs the script with a clean environment of chat settings; true when it
  // succeeds. Its output goes to the log, shown when a check fails.
  bool run(const std::string& action, const std::string& env) {
    const std::string command =
        "env -u BRIVOLA_HOST -u BRIVOLA_PORT -u BRIVOLA_USER -u BRIVOLA_PASSWORD -u BRIVOLA_DATABASE "
        "-u BRIVOLA_DATADIR -u BRIVOLA_SOCKET -u BRIVOLA_REQUIRE_OWN -u BRIVOLA_PROVISION_FOREIGN "
        "HOME='" +
        home_ + "/home' XDG_CONFIG_HOME='" + home_ + "/config' XDG_STATE_HOME='" + home_ + "/state' " + env +
        " bash '" BRIVOLA_SOURCE_DIR "/scripts/provision-db.sh' " + action + " >>'" + log_ + "' 2>&1 </dev/null";
    return std::system(command.c_str()) == 0;
  }
  // Starts the test's own server; it is stopped at the end.
  bool start_own(const std::string& env) {
    started_.push_back(env);
    return run("start", env);
  }
  std::string log() const { return read_file(log_); }

  std::string option_file() const { return home_ + "/config/brivola/my.cnf"; }
  // The password line of the option file ("" when there is none).
  std::string option_password() const {
    std::istringstream in(read_file(option_file()));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("password=", 0) == 0) return line.substr(9);
    return "";
  }

  // The hosts an account exists for, asked through the server's socket as
  // its administrator.
  static std::set<std::string> hosts_of(const std::string& socket, const std::string& user) {
    std::istringstream in(output_of("mariadb --no-defaults --protocol=socket -S '" + socket + "' -u\"$(id -un)\" " +
                                    "-N -B -e \"SELECT Host FROM mysql.user WHERE User = '" + user + "'\""));
    std::set<std::string> hosts;
    for (std::string line; std::getline(in, line);) hosts.insert(line);
    return hosts;
  }

  // Whether the account can read the chat's table over TCP on loopback.
  static bool chat_works(int port, const std::string& user, const std::string& password, const std::string& database) {
    auto server = store::TMySQLServer::New("127.0.0.1", user, password, port);
    if (server->lError || !server->SelectDB(database)) return false;
    return !server->Query("SELECT COUNT(*) FROM brivola")->lError;
  }

  testing_support::TempDir dir_{"brivola-provision"};  // removed at the end
  std::string home_;
  std::string log_;
  std::vector<std::string> started_;
};

const std::set<std::string> kLoopback{"127.0.0.1", "localhost"};

TEST_F(ProvisionDb, ItsOwnServerGetsALoopbackAccountWithAGeneratedPasswordThatALaterRunKeeps) {
  const int port = store_test::closed_port();
  const std::string env = "BRIVOLA_PORT=" + std::to_string(port) +
                          " BRIVOLA_MARIADBD_ARGS='--innodb-buffer-pool-size=16M --performance-schema=OFF "
                          "--max-connections=10'";
  ASSERT_TRUE(start_own(env)) << log();

  // The option file: the user's alone, from the directory down.
  EXPECT_EQ(mode_of(home_ + "/config/brivola"), 0700);
  EXPECT_EQ(mode_of(option_file()), 0600);
  const std::string file = read_file(option_file());
  EXPECT_NE(file.find("[brivola]\nhost=127.0.0.1\nport=" + std::to_string(port) + "\nuser=ortolano51\n"),
            std::string::npos)
      << file;
  EXPECT_NE(file.find("\ndatabase=ortolano51\n"), std::string::npos) << file;
  const std::string password = option_password();
  EXPECT_EQ(password.size(), 24u) << file;

  // The account: loopback hosts only; the generated password works, the
  // built-in one does not.
  const std::string socket = home_ + "/state/brivola/mariadb.sock";
  EXPECT_EQ(hosts_of(socket, "ortolano51"), kLoopback) << log();
  EXPECT_TRUE(chat_works(port, "ortolano51", password, "ortolano51")) << log();
  ::unsetenv("BRIVOLA_PASSWORD");
  EXPECT_FALSE(chat_works(port, "ortolano51", config::settings().password, "ortolano51"));
  EXPECT_EQ(log().find(password), std::string::npos) << "the password is never shown";

  // The socket: no way in for other users.
  EXPECT_EQ(mode_of(home_ + "/state/brivola") & 077, 0);
  EXPECT_EQ(mode_of(socket) & 077, 0) << mode_of(socket);

  // A second run finds everything in place and changes nothing.
  ASSERT_TRUE(run("start", env)) << log();
  EXPECT_EQ(read_file(option_file()), file);
  EXPECT_EQ(hosts_of(socket, "ortolano51"), kLoopback);
  EXPECT_TRUE(chat_works(port, "ortolano51", password, "ortolano51")) << log();
}

// The tests' own server stands for a server someone else runs on the port.
TEST_F(ProvisionDb, AServerItDidNotStartGetsNothingUnlessAsked) {
  const int port = store_test::test_port();
  const std::string name = store_test::unique_name("prov");
  // Where scripts/test-db-server.sh keeps that server.
  const std::string db_dir = BRIVOLA_BINARY_DIR "/test-mariadb";
  const std::string socket =
      output_of("BRIVOLA_PORT=" + std::to_string(port) + " BRIVOLA_DATADIR='" + db_dir + "/data' BRIVOLA_SOCKET='" +
                db_dir + "/mariadbd.sock' bash '" BRIVOLA_SOURCE_DIR "/scripts/provision-db.sh' socket");
  // Its administrator could log in through this socket: only the rule keeps
  // the script from creating anything.
  const std::string env = "BRIVOLA_PORT=" + std::to_string(port) + " BRIVOLA_SOCKET='" + socket +
                          "' BRIVOLA_USER=" + name + " BRIVOLA_DATABASE=" + name;
  auto admin = store_test::connect_admin();
  auto drop = [&] {
    admin->Query("DROP USER IF EXISTS '" + name + "'@'localhost', '" + name + "'@'127.0.0.1', '" + name + "'@'%'");
    admin->Query("DROP DATABASE IF EXISTS " + name);
  };
  drop();

  EXPECT_FALSE(run("start", env)) << "the chat cannot use that server yet: " << log();
  EXPECT_NE(log().find("BRIVOLA_PROVISION_FOREIGN=1"), std::string::npos) << log();
  EXPECT_EQ(hosts_of(socket, name), std::set<std::string>{});
  EXPECT_EQ(admin->Query("SHOW DATABASES LIKE '" + name + "'")->LastRec(), 0);
  EXPECT_EQ(mode_of(option_file()), -1) << "no option file for an account that was not made";

  ASSERT_TRUE(run("start", env + " BRIVOLA_PROVISION_FOREIGN=1")) << log();
  EXPECT_EQ(hosts_of(socket, name), kLoopback);
  EXPECT_EQ(mode_of(option_file()), 0600);
  EXPECT_TRUE(chat_works(port, name, option_password(), name)) << log();
  drop();
}

}  // namespace
