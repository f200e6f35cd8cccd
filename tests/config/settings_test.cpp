// The connection settings: environment above option files above built-in
// defaults, and every unusable value refused with its name and value.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/base/user_files.h"
#include "store/option_files.h"
#include "store/settings.h"
#include "tests/support/temp_dir.h"

namespace store {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, unsets) one variable and puts it back afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~EnvVar() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }
  EnvVar(const EnvVar&) = delete;
  EnvVar& operator=(const EnvVar&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

constexpr const char* kVariables[] = {"BRIVOLA_HOST",         "BRIVOLA_PORT",          "BRIVOLA_USER",
                                      "BRIVOLA_PASSWORD",     "BRIVOLA_DATABASE",      "BRIVOLA_CONNECT_TIMEOUT",
                                      "BRIVOLA_READ_TIMEOUT", "BRIVOLA_WRITE_TIMEOUT", "BRIVOLA_SSL_MODE",
                                      "BRIVOLA_SSL_CA",       "BRIVOLA_SSL_CAPATH",    "BRIVOLA_SSL_CERT",
                                      "BRIVOLA_SSL_KEY"};

// Every BRIVOLA_* variable unset for the test, and a temporary directory
// for option files and TLS files.
class SettingsTest : public ::testing::Test {
 protected:
  SettingsTest() {
    for (const char* v : kVariables) cleared_.push_back(std::make_unique<EnvVar>(v, std::nullopt));
  }

  std::string file(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
    return path.string();
  }

  std::string error_of(const std::vector<std::string>& files = {}) {
    try {
      settings(files);
    } catch (const SettingError& e) {
      return e.message();
    }
    return "(no error)";
  }

  std::vector<std::unique_ptr<EnvVar>> cleared_;
  testing_support::TempDir temp_{"brivola-settings"};
  const fs::path dir_{temp_.path()};
};

TEST_F(SettingsTest, DefaultsWhenNothingSaysOtherwise) {
  EnvVar u("BRIVOLA_USER", "");
  const Settings s = settings({});
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_FALSE(s.port.has_value());
  EXPECT_EQ(s.user, "ortolano51") << "an empty variable counts as unset";
  EXPECT_EQ(s.database, "ortolano51");
  EXPECT_EQ(s.password.size(), 8u);
  for (char c : s.password) EXPECT_TRUE(c >= 'a' && c <= 'z');
  EXPECT_EQ(s.options.connect_timeout, 10);
  EXPECT_EQ(s.options.read_timeout, 30);
  EXPECT_EQ(s.options.write_timeout, 30);
  EXPECT_EQ(s.options.ssl_mode, SslMode::Preferred);
  EXPECT_EQ(s.options.ssl_ca, "");
}

TEST_F(SettingsTest, EnvironmentSetsEachOne) {
  const std::string ca = file("ca.pem", "x"), cert = file("cert.pem", "x"), key = file("key.pem", "x");
  EnvVar h("BRIVOLA_HOST", "db.example"), p("BRIVOLA_PORT", "3307"), u("BRIVOLA_USER", "u1"),
      w("BRIVOLA_PASSWORD", "pw1"), d("BRIVOLA_DATABASE", "db1"), ct("BRIVOLA_CONNECT_TIMEOUT", "1"),
      rt("BRIVOLA_READ_TIMEOUT", "3600"), wt("BRIVOLA_WRITE_TIMEOUT", "7"), m("BRIVOLA_SSL_MODE", "verify_ca"),
      c("BRIVOLA_SSL_CA", ca), cp("BRIVOLA_SSL_CAPATH", dir_.string()), ce("BRIVOLA_SSL_CERT", cert),
      k("BRIVOLA_SSL_KEY", key);
  const Settings s = settings({});
  EXPECT_EQ(s.host, "db.example");
  EXPECT_EQ(s.port, 3307);
  EXPECT_EQ(s.user, "u1");
  EXPECT_EQ(s.password, "pw1");
  EXPECT_EQ(s.database, "db1");
  EXPECT_EQ(s.options.connect_timeout, 1);
  EXPECT_EQ(s.options.read_timeout, 3600);
  EXPECT_EQ(s.options.write_timeout, 7);
  EXPECT_EQ(s.options.ssl_mode, SslMode::VerifyCa) << "the mode's name in any case";
  EXPECT_EQ(s.options.ssl_ca, ca);
  EXPECT_EQ(s.options.ssl_capath, dir_.string());
  EXPECT_EQ(s.options.ssl_cert, cert);
  EXPECT_EQ(s.options.ssl_key, key);
}

// A typo must never quietly become a default: with the default port, a
// mistyped one could hand the login to whatever listens on 3306.
TEST_F(SettingsTest, AWrongValueIsRefusedWithItsNameAndValue) {
  const std::string a_file = file("plain.pem", "x");
  struct Case {
    const char* variable;
    std::string value;
    std::string message;
  } const cases[] = {
      {"BRIVOLA_PORT", "abc", "BRIVOLA_PORT=\"abc\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", "99999", "BRIVOLA_PORT=\"99999\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", "65536", "BRIVOLA_PORT=\"65536\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", "0", "BRIVOLA_PORT=\"0\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", "-1", "BRIVOLA_PORT=\"-1\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", " 34010", "BRIVOLA_PORT=\" 34010\": not a port number from 1 to 65535"},
      {"BRIVOLA_PORT", "99999999999999999999", "BRIVOLA_PORT=\"99999999999999999999\": not a port number"},
      {"BRIVOLA_HOST", "127.0.0.1:3306,,127.0.0.2",
       "BRIVOLA_HOST=\"127.0.0.1:3306,,127.0.0.2\": not a list of host[:port] separated by commas: an empty entry"},
      {"BRIVOLA_CONNECT_TIMEOUT", "0", "BRIVOLA_CONNECT_TIMEOUT=\"0\": not a number of seconds from 1 to 3600"},
      {"BRIVOLA_READ_TIMEOUT", "1.5", "BRIVOLA_READ_TIMEOUT=\"1.5\": not a number of seconds"},
      {"BRIVOLA_WRITE_TIMEOUT", "3601", "BRIVOLA_WRITE_TIMEOUT=\"3601\": not a number of seconds"},
      {"BRIVOLA_SSL_MODE", "VERIFY", "BRIVOLA_SSL_MODE=\"VERIFY\": not one of DISABLED, PREFERRED, REQUIRED"},
      {"BRIVOLA_SSL_CA", (dir_ / "missing.pem").string(),
       "BRIVOLA_SSL_CA=\"" + (dir_ / "missing.pem").string() + "\": cannot be read: No such file"},
      {"BRIVOLA_SSL_CAPATH", a_file, "BRIVOLA_SSL_CAPATH=\"" + a_file + "\": not a directory"},
      {"BRIVOLA_SSL_KEY", dir_.string(), "BRIVOLA_SSL_KEY=\"" + dir_.string() + "\": a directory, not a file"},
      {"BRIVOLA_SSL_MODE", "VERIFY_IDENTITY", "BRIVOLA_SSL_MODE=\"VERIFY_IDENTITY\": needs BRIVOLA_SSL_CA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.variable) + "=" + c.value);
    EnvVar v(c.variable, c.value);
    EXPECT_EQ(error_of().substr(0, c.message.size()), c.message);
  }
}

TEST_F(SettingsTest, OptionFilesUnderTheEnvironmentLaterFilesWinOtherGroupsIgnored) {
  const std::string system = file("etc/my.cnf",
                                  "[client]\n"
                                  "host = system-host\n"
                                  "port=4000\n"
                                  "user = sys_user\n"
                                  "password = \"p#ss 'word'\" # a comment\n"
                                  "default-character-set = utf8mb4\n"
                                  "socket = /run/elsewhere.sock\n"
                                  "[mysqld]\n"
                                  "database = not_this\n");
  const std::string own = file("home/.config/brivola/my.cnf",
                               "# written by provisioning\n"
                               "[brivola]\n"
                               "loose_database=chat_db\n"
                               "Connect_Timeout = 4\n"
                               "read-timeout=5\n"
                               "[client]\n"
                               "user=own_user\n");
  Settings s = settings({system, (dir_ / "missing.cnf").string(), own});
  EXPECT_EQ(s.host, "system-host");
  EXPECT_EQ(s.port, 4000);
  EXPECT_EQ(s.user, "own_user") << "a later file wins";
  EXPECT_EQ(s.password, "p#ss 'word'") << "a quoted value keeps '#' and blanks";
  EXPECT_EQ(s.database, "chat_db") << "[brivola] counts, [mysqld] does not";
  EXPECT_EQ(s.options.connect_timeout, 4);
  EXPECT_EQ(s.options.read_timeout, 5);

  // An unusable value names the option and its file.
  const std::string bad = file("bad.cnf", "[brivola]\nread-timeout=5 ; seconds\n");
  EXPECT_EQ(error_of({system, own, bad}),
            "read-timeout in " + bad + "=\"5 ; seconds\": not a number of seconds from 1 to 3600");

  EnvVar h("BRIVOLA_HOST", "env-host"), u("BRIVOLA_USER", "env_user");
  s = settings({system, own});
  EXPECT_EQ(s.host, "env-host") << "the environment is above every file";
  EXPECT_EQ(s.user, "env_user");
  EXPECT_EQ(s.port, 4000);
}

TEST_F(SettingsTest, IncludesAreFollowed) {
  file("conf.d/20-b.cnf", "[client]\nuser = from_b\n");
  file("conf.d/10-a.cnf", "[client]\nuser = from_a\nport = 4001\n");
  file("conf.d/ignored.txt", "[client]\nport = 9\n");
  const std::string extra = file("extra.cnf", "[brivola]\ndatabase = from_extra\n");
  const std::string main = file("main.cnf", "!includedir " + (dir_ / "conf.d").string() + "\n!include " + extra + "\n");
  const Settings s = settings({main});
  EXPECT_EQ(s.user, "from_b") << "a directory's files in name order";
  EXPECT_EQ(s.port, 4001) << "only *.cnf files";
  EXPECT_EQ(s.database, "from_extra");
}

TEST_F(SettingsTest, VerifyServerCertInAFileMeansVerifyIdentityUnlessAModeIsGiven) {
  const std::string ca = file("ca.pem", "x");
  // As written in a file: a backslash (Windows' separator) doubled.
  std::string ca_value;
  for (char ch : ca) ca_value += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> env_mode;
    SslMode mode;
  } const cases[] = {
      {"=1", "ssl-ca=" + ca_value + "\nssl-verify-server-cert=1\n", std::nullopt, SslMode::VerifyIdentity},
      {"bare", "ssl-ca=" + ca_value + "\nssl-verify-server-cert\n", std::nullopt, SslMode::VerifyIdentity},
      {"=0", "ssl-ca=" + ca_value + "\nssl-verify-server-cert=0\n", std::nullopt, SslMode::Preferred},
      {"file mode wins", "ssl-ca=" + ca_value + "\nssl-mode=REQUIRED\nssl-verify-server-cert=1\n", std::nullopt,
       SslMode::Required},
      {"environment wins", "ssl-ca=" + ca_value + "\nssl-verify-server-cert=1\n", "DISABLED", SslMode::Disabled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EnvVar m("BRIVOLA_SSL_MODE", c.env_mode);
    const Settings s = settings({file("tls.cnf", "[client]\n" + c.text)});
    EXPECT_EQ(s.options.ssl_mode, c.mode);
    EXPECT_EQ(s.options.ssl_ca, ca);
  }
  EXPECT_EQ(error_of({file("bad.cnf", "[client]\nssl-verify-server-cert=yes please\n")}),
            "ssl-verify-server-cert in " + (dir_ / "bad.cnf").string() + "=\"yes please\": not 1 or 0");
}

TEST_F(SettingsTest, APasswordWithoutValueIsRefusedWithoutShowingOne) {
  const std::string f = file("bare.cnf", "[client]\npassword\n");
  EXPECT_EQ(error_of({f}), "password in " + f + ": needs a value");
}

#ifdef _WIN32
TEST_F(SettingsTest, WindowsPlacesInOrderOwnFileLast) {
  EnvVar root("SystemRoot", "C:\\windows"), mh("MARIADB_HOME", "D:\\maria"), my("MYSQL_HOME", "E:\\not-this"),
      roaming("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
  const std::string program = console::program_path();
  const std::string here = program.substr(0, program.find_last_of("\\/"));
  EXPECT_EQ(option_file_paths(),
            (std::vector<std::string>{"C:\\windows\\my.ini", "C:\\windows\\my.cnf", "C:\\my.ini", "C:\\my.cnf",
                                      here + "\\my.ini", here + "\\my.cnf", "D:\\maria\\my.ini", "D:\\maria\\my.cnf",
                                      "C:\\Users\\u\\AppData\\Roaming\\brivola\\my.cnf"}));
  EnvVar mh2("MARIADB_HOME", std::nullopt), roaming2("APPDATA", std::nullopt);
  EXPECT_EQ(option_file_paths().at(6), "E:\\not-this\\my.ini") << "the older variable when the newer is unset";
  EXPECT_EQ(option_file_paths().back(), "E:\\not-this\\my.cnf") << "no own file without a roaming folder";
}
#else
TEST_F(SettingsTest, StandardFilesInOrderOwnFileLast) {
  EnvVar home("HOME", "/h"), xdg("XDG_CONFIG_HOME", std::nullopt), mh("MARIADB_HOME", std::nullopt),
      my("MYSQL_HOME", "/mysql-home");
  EXPECT_EQ(option_file_paths(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf", "/mysql-home/my.cnf",
                                                           "/h/.my.cnf", "/h/.config/brivola/my.cnf"}));
  EnvVar xdg2("XDG_CONFIG_HOME", "/x"), my2("MYSQL_HOME", std::nullopt);
  EXPECT_EQ(option_file_paths(),
            (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf", "/h/.my.cnf", "/x/brivola/my.cnf"}));
}
#endif

TEST(OptionLine, Syntax) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
    std::optional<std::string> value;
  } const cases[] = {
      {"host=h", "host", "h"},
      {"  Host  =  h  ", "host", "h"},
      {"ssl_ca = /a b/ca.pem", "ssl-ca", "/a b/ca.pem"},
      {"loose-port=1", "port", "1"},
      {"password=ab#cd", "password", "ab#cd"},
      {"password=abc #comment", "password", "abc"},
      {"password='it''s'", "password", "it"},
      {"password=\"a\\\"b\\\\c\"", "password", "a\"b\\c"},
      {"password=a\\sb", "password", "a b"},
      {"ssl-ca=C:\\certs\\ca.pem", "ssl-ca", "C:\\certs\\ca.pem"},
      {"ssl-ca=\"C:\\\\certs\\ca.pem\"", "ssl-ca", "C:\\certs\\ca.pem"},
      {"ssl-verify-server-cert", "ssl-verify-server-cert", std::nullopt},
      {"# host=h", std::nullopt, std::nullopt},
      {"; host=h", std::nullopt, std::nullopt},
      {"[client]", std::nullopt, std::nullopt},
      {"=value", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto entry = parse_option_line(c.line);
    ASSERT_EQ(entry.has_value(), c.name.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->name, *c.name);
    EXPECT_EQ(entry->value, c.value);
  }
}

}  // namespace
}  // namespace store
