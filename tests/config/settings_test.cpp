// The connection settings: environment above option files above built-in
// defaults, and every unusable value refused with the place it was set, the
// setting's name and its value.
#include "config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/option_files.h"
#include "tests/support/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// An environment of the test's own making, so nothing of the process's
// reaches the settings.
struct FakeEnvironment {
  std::map<std::string, std::string, std::less<>> vars;
  Environment lookup() const {
    return [this](std::string_view name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
};

class SettingsTest : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  Settings read(const std::vector<fs::path>& files = {}) const { return read_settings(env_.lookup(), files); }

  std::string error_of(const std::vector<fs::path>& files = {}) const {
    try {
      read(files);
    } catch (const SettingError& e) {
      return e.message();
    }
    return "(no error)";
  }

  FakeEnvironment env_;
  testing_support::TempDir temp_{"brivola-settings"};
  const fs::path dir_{temp_.path()};
};

TEST_F(SettingsTest, DefaultsWhenNothingSaysOtherwise) {
  env_.vars["BRIVOLA_USER"] = "";
  const Settings s = read();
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
  EXPECT_TRUE(s.warnings.empty());
}

TEST_F(SettingsTest, EnvironmentSetsEachOne) {
  const std::string ca = file("ca.pem", "x"), cert = file("cert.pem", "x"), key = file("key.pem", "x");
  env_.vars = {{"BRIVOLA_HOST", "db.example"},
               {"BRIVOLA_PORT", "3307"},
               {"BRIVOLA_USER", "u1"},
               {"BRIVOLA_PASSWORD", "pw1"},
               {"BRIVOLA_DATABASE", "db1"},
               {"BRIVOLA_CONNECT_TIMEOUT", "1"},
               {"BRIVOLA_READ_TIMEOUT", "3600"},
               {"BRIVOLA_WRITE_TIMEOUT", "7"},
               {"BRIVOLA_SSL_MODE", "verify_ca"},
               {"BRIVOLA_SSL_CA", ca},
               {"BRIVOLA_SSL_CAPATH", dir_.string()},
               {"BRIVOLA_SSL_CERT", cert},
               {"BRIVOLA_SSL_KEY", key}};
  const Settings s = read();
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

// The process's own environment is the one the program reads.
TEST_F(SettingsTest, TheProcessEnvironmentIsRead) {
  ::setenv("BRIVOLA_DATABASE", "from_process", 1);
  ::setenv("BRIVOLA_USER", "", 1);
  const Settings s = read_settings(process_environment(), {});
  ::unsetenv("BRIVOLA_DATABASE");
  ::unsetenv("BRIVOLA_USER");
  EXPECT_EQ(s.database, "from_process");
  EXPECT_EQ(s.user, "ortolano51") << "an empty variable counts as unset";
}

// A typo must never quietly become a default: with the default port, a
// mistyped one could hand the login to whatever listens on 3306.
TEST_F(SettingsTest, AWrongValueIsRefusedWithItsNameAndValue) {
  const std::string a_file = file("plain.pem", "x");
  const std::string missing = (dir_ / "missing.pem").string();
  struct Case {
    std::map<std::string, std::string, std::less<>> vars;
    std::string message;  // its start
  } const cases[] = {
      {{{"BRIVOLA_PORT", "abc"}}, "BRIVOLA_PORT=\"abc\": not a port number from 1 to 65535"},
      {{{"BRIVOLA_PORT", "65536"}}, "BRIVOLA_PORT=\"65536\": not a port number from 1 to 65535"},
      {{{"BRIVOLA_PORT", "0"}}, "BRIVOLA_PORT=\"0\": not a port number"},
      {{{"BRIVOLA_PORT", "-1"}}, "BRIVOLA_PORT=\"-1\": not a port number"},
      {{{"BRIVOLA_PORT", " 34010"}}, "BRIVOLA_PORT=\" 34010\": not a port number"},
      {{{"BRIVOLA_PORT", "99999999999999999999"}}, "BRIVOLA_PORT=\"99999999999999999999\": not a port number"},
      {{{"BRIVOLA_HOST", "127.0.0.1:3306,,127.0.0.2"}},
       "BRIVOLA_HOST=\"127.0.0.1:3306,,127.0.0.2\": not a list of host[:port] separated by commas: an empty entry"},
      {{{"BRIVOLA_CONNECT_TIMEOUT", "0"}}, "BRIVOLA_CONNECT_TIMEOUT=\"0\": not a number of seconds from 1 to 3600"},
      {{{"BRIVOLA_READ_TIMEOUT", "1.5"}}, "BRIVOLA_READ_TIMEOUT=\"1.5\": not a number of seconds"},
      {{{"BRIVOLA_WRITE_TIMEOUT", "3601"}}, "BRIVOLA_WRITE_TIMEOUT=\"3601\": not a number of seconds"},
      {{{"BRIVOLA_SSL_MODE", "VERIFY"}}, "BRIVOLA_SSL_MODE=\"VERIFY\": not one of DISABLED, PREFERRED, REQUIRED"},
      {{{"BRIVOLA_SSL_CA", missing}}, "BRIVOLA_SSL_CA=\"" + missing + "\": cannot be read: No such file"},
      {{{"BRIVOLA_SSL_CAPATH", a_file}}, "BRIVOLA_SSL_CAPATH=\"" + a_file + "\": not a directory"},
      {{{"BRIVOLA_SSL_KEY", dir_.string()}}, "BRIVOLA_SSL_KEY=\"" + dir_.string() + "\": a directory, not a file"},
      {{{"BRIVOLA_SSL_MODE", "VERIFY_IDENTITY"}},
       "BRIVOLA_SSL_MODE=\"VERIFY_IDENTITY\": VERIFY_IDENTITY needs the authority that signed the server's "
       "certificate: ssl-ca (BRIVOLA_SSL_CA) or ssl-capath (BRIVOLA_SSL_CAPATH)"},
      // A certificate without its key fails at start, not at the connect.
      {{{"BRIVOLA_SSL_CERT", a_file}},
       "BRIVOLA_SSL_CERT=\"" + a_file + "\": a client certificate needs its private key: ssl-key (BRIVOLA_SSL_KEY)"},
      {{{"BRIVOLA_SSL_KEY", a_file}},
       "BRIVOLA_SSL_KEY=\"" + a_file + "\": a private key needs its client certificate: ssl-cert (BRIVOLA_SSL_CERT)"},
      {{{"BRIVOLA_SSL_FP", "A4B606CCAD65197087C39BB9BBC06EE1849FFE0"}},
       "BRIVOLA_SSL_FP=\"A4B606CCAD65197087C39BB9BBC06EE1849FFE0\": not a SHA-1 fingerprint"},
      {{{"BRIVOLA_SSL_FP", "A4B606CCAD65197087C39BB9BBC06EE1849FFE0G"}}, "BRIVOLA_SSL_FP=\"A4B606CCAD65197087C39BB9BB"},
      {{{"BRIVOLA_SSL_FP", "A4:B6:06:CC:AD:65:19:70:87:C3:9B:B9:BB:C0:6E:E1:84:9F:FE:0D:"}},
       "BRIVOLA_SSL_FP=\"A4:B6:06:CC:AD:65:19:70:87:C3:9B:B9:BB:C0:6E:E1:84:9F:FE:0D:\": not a SHA-1"},
      {{{"BRIVOLA_SSL_FP", "A4B6:06:CC:AD:65:19:70:87:C3:9B:B9:BB:C0:6E:E1:84:9F:FE:0D:0"}},
       "BRIVOLA_SSL_FP=\"A4B6:06:CC:AD:65:19:70:87:C3:9B:B9:BB:C0:6E:E1:84:9F:FE:0D:0\": not a SHA-1"},
      {{{"BRIVOLA_SSL_FP", "sha256:A4B606CCAD65197087C39BB9BBC06EE1849FFE0D"}}, "BRIVOLA_SSL_FP=\"sha256:"},
      // A pin that no TLS session would check would only seem to protect.
      {{{"BRIVOLA_SSL_FP", "a4b606ccad65197087c39bb9bbc06ee1849ffe0d"}, {"BRIVOLA_SSL_MODE", "DISABLED"}},
       "BRIVOLA_SSL_FP=\"a4b606ccad65197087c39bb9bbc06ee1849ffe0d\": needs TLS, which ssl-mode (BRIVOLA_SSL_MODE) "
       "DISABLED turns off"},
      {{{"BRIVOLA_NOTIFY", "mentions"}}, "BRIVOLA_NOTIFY=\"mentions\": not one of all, mention, none"},
      {{{"BRIVOLA_NOTIFY", "off"}}, "BRIVOLA_NOTIFY=\"off\": not one of all, mention, none"},
      {{{"BRIVOLA_LIVE", "sometimes"}}, "BRIVOLA_LIVE=\"sometimes\": not one of push, on, off"},
      {{{"BRIVOLA_LAYOUT", "fitted"}}, "BRIVOLA_LAYOUT=\"fitted\": not one of fit, fixed"},
#ifndef _WIN32
      // A device would hang the library's read of it.
      {{{"BRIVOLA_SSL_CA", "/dev/null"}}, "BRIVOLA_SSL_CA=\"/dev/null\": not a regular file"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    env_.vars = c.vars;
    EXPECT_EQ(error_of().substr(0, c.message.size()), c.message);
  }
}

// A fingerprint is taken bare or with colons, in either case, and kept in
// one form. A socket is a setting like any other.
TEST_F(SettingsTest, FingerprintAndSocket) {
  struct Case {
    const char* given;
    const char* kept;
  } const cases[] = {
      {"a4b606ccad65197087c39bb9bbc06ee1849ffe0d", "A4B606CCAD65197087C39BB9BBC06EE1849FFE0D"},
      {"A4:B6:06:CC:AD:65:19:70:87:C3:9B:B9:BB:C0:6E:E1:84:9F:FE:0D", "A4B606CCAD65197087C39BB9BBC06EE1849FFE0D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    env_.vars = {{"BRIVOLA_SSL_FP", c.given}};
    EXPECT_EQ(read().options.ssl_fp, c.kept);
  }
  env_.vars.clear();
  const std::string f = file("my.cnf", "[client]\nsocket=/run/db.sock\nssl-fp=" + std::string(cases[1].given) + "\n");
  const Settings from_file = read({f});
  EXPECT_EQ(from_file.options.socket, "/run/db.sock");
  EXPECT_EQ(from_file.options.ssl_fp, cases[1].kept);
  env_.vars = {{"BRIVOLA_SOCKET", "/tmp/other.sock"}};
  EXPECT_EQ(read({f}).options.socket, "/tmp/other.sock") << "the environment above the files";
  EXPECT_EQ(read().options.socket, "/tmp/other.sock");
}

// An empty pin counts as unset wherever it is written, as an empty variable
// does for every setting: it neither pins nor takes away a pin given
// elsewhere, and it is no fault.
TEST_F(SettingsTest, AnEmptyPinCountsAsUnsetInTheEnvironmentAndInAFile) {
  const std::string pin = "A4B606CCAD65197087C39BB9BBC06EE1849FFE0D";
  struct Case {
    const char* name;
    std::vector<std::string> files;  // the files' texts, in reading order
    std::optional<std::string> variable;
    std::string kept;
  } const cases[] = {
      {"an empty variable", {}, "", ""},
      {"an empty value in a file", {"[client]\nssl-fp =\n"}, std::nullopt, ""},
      {"an empty quoted value in a file", {"[brivola]\nssl-fp = \"\"\n"}, std::nullopt, ""},
      {"an empty value with DISABLED", {"[client]\nssl-fp=\nssl-mode=DISABLED\n"}, std::nullopt, ""},
      {"a later file's empty value", {"[client]\nssl-fp=" + pin + "\n", "[brivola]\nssl-fp=\n"}, std::nullopt, pin},
      {"an empty variable over a file's pin", {"[client]\nssl-fp=" + pin + "\n"}, "", pin},
      {"an empty variable over an empty value", {"[client]\nssl-fp=\n"}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<fs::path> files;
    for (std::size_t i = 0; i < c.files.size(); ++i)
      files.push_back(file("f" + std::to_string(i) + ".cnf", c.files[i]));
    env_.vars.clear();
    if (c.variable) env_.vars["BRIVOLA_SSL_FP"] = *c.variable;
    const std::string error = error_of(files);
    EXPECT_EQ(error, "(no error)");
    if (error == "(no error)") {
      EXPECT_EQ(read(files).options.ssl_fp, c.kept);
    }
  }
}

TEST_F(SettingsTest, LiveNotifyAndLayoutFromTheEnvironmentOverTheOptionFile) {
  const std::string conf = file("my.cnf", "[brivola]\nlive = off\nnotify = none\nlayout = fixed\n");
  EXPECT_EQ(read().live, Live::Push) << "push unless set";
  EXPECT_EQ(read().notify, Notify::All);
  EXPECT_EQ(read().layout, Layout::Fit) << "laid out for the window unless fixed";
  struct Case {
    const char* live;
    const char* notify;
    const char* layout;
    Live want_live;
    Notify want_notify;
    Layout want_layout;
  } const cases[] = {
      {nullptr, nullptr, nullptr, Live::Off, Notify::None, Layout::Fixed},
      {"on", "Mention", "Fit", Live::Look, Notify::Mention, Layout::Fit},
      {"1", "ALL", "fit", Live::Look, Notify::All, Layout::Fit},
      {"0", "mention", "FIXED", Live::Off, Notify::Mention, Layout::Fixed},
      {"PUSH", nullptr, nullptr, Live::Push, Notify::None, Layout::Fixed},
      {"push", nullptr, nullptr, Live::Push, Notify::None, Layout::Fixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.live ? c.live : "-") + "/" + (c.notify ? c.notify : "-") + "/" +
                 (c.layout ? c.layout : "-"));
    env_.vars.clear();
    if (c.live) env_.vars["BRIVOLA_LIVE"] = c.live;
    if (c.notify) env_.vars["BRIVOLA_NOTIFY"] = c.notify;
    if (c.layout) env_.vars["BRIVOLA_LAYOUT"] = c.layout;
    const Settings s = read({conf});
    EXPECT_EQ(s.live, c.want_live);
    EXPECT_EQ(s.notify, c.want_notify);
    EXPECT_EQ(s.layout, c.want_layout);
  }
}

// Each switch of what the chat shows is on unless turned off, reaches its
// own field only, and the environment's word wins over the option file's.
TEST_F(SettingsTest, TheReadLineTitleDesktopAndNickColourSwitches) {
  struct Switch {
    const char* variable;
    const char* option;
    bool Settings::*field;
  } const switches[] = {
      {"BRIVOLA_READ_LINE", "read-line", &Settings::read_line},
      {"BRIVOLA_TITLE", "title", &Settings::title},
      {"BRIVOLA_DESKTOP", "desktop", &Settings::desktop},
      {"BRIVOLA_NICK_COLOURS", "nick-colours", &Settings::nick_colours},
  };
  env_.vars.clear();
  const Settings defaults = read();
  for (const Switch& w : switches) EXPECT_TRUE(defaults.*(w.field)) << w.variable << " is on unless turned off";
  for (const Switch& w : switches) {
    SCOPED_TRACE(w.variable);
    const std::string conf = file(std::string(w.option) + ".cnf", std::string("[brivola]\n") + w.option + " = off\n");
    struct Case {
      const char* env;
      bool want;
    } const cases[] = {{nullptr, false}, {"on", true}, {"1", true}, {"OFF", false}, {"0", false}};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.env ? c.env : "(unset)");
      env_.vars.clear();
      if (c.env) env_.vars[w.variable] = c.env;
      const Settings s = read({conf});
      for (const Switch& other : switches)
        EXPECT_EQ(s.*(other.field), other.field == w.field ? c.want : true) << other.variable;
    }
    env_.vars = {{w.variable, "sometimes"}};
    EXPECT_EQ(error_of(), std::string(w.variable) + "=\"sometimes\": not 1 or 0");
  }
}

TEST_F(SettingsTest, ACertificateAndItsKeyMayShareOneFile) {
  const std::string both = file("both.pem",
                                "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"
                                "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n");
  for (const char* variable : {"BRIVOLA_SSL_CERT", "BRIVOLA_SSL_KEY"}) {
    SCOPED_TRACE(variable);
    env_.vars = {{variable, both}};
    EXPECT_EQ(error_of(), "(no error)");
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
  Settings s = read({system, dir_ / "missing.cnf", own});
  EXPECT_EQ(s.host, "system-host");
  EXPECT_EQ(s.port, 4000);
  EXPECT_EQ(s.user, "own_user") << "a later file wins";
  EXPECT_EQ(s.password, "p#ss 'word'") << "a quoted value keeps '#' and blanks";
  EXPECT_EQ(s.database, "chat_db") << "[brivola] counts, [mysqld] does not";
  EXPECT_EQ(s.options.connect_timeout, 4);
  EXPECT_EQ(s.options.read_timeout, 5);

  env_.vars = {{"BRIVOLA_HOST", "env-host"}, {"BRIVOLA_USER", "env_user"}};
  s = read({system, own});
  EXPECT_EQ(s.host, "env-host") << "the environment is above every file";
  EXPECT_EQ(s.user, "env_user");
  EXPECT_EQ(s.port, 4000);
}

// The message names what the user wrote and where: the file and line of
// the option at fault, never a variable that was not set.
TEST_F(SettingsTest, AFileValueAtFaultIsNamedByFileAndLine) {
  const std::string ca = file("ca.pem", "x");
  const std::string missing = (dir_ / "nowhere.pem").string();
  // A path as an option file writes it: a backslash (Windows' separator)
  // starts an escape there.
  const auto in_file = [](std::string text) {
    for (std::size_t at = 0; (at = text.find('\\', at)) != std::string::npos; at += 2) text.insert(at, 1, '\\');
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string message;  // after "FILE:"
  } const cases[] = {
      {"a time-out with a comment that is none", "[brivola]\nread-timeout=5 ; seconds\n",
       "2: read-timeout=\"5 ; seconds\": not a number of seconds from 1 to 3600"},
      {"verify without a CA", "[client]\nhost=db\n\nssl-verify-server-cert=1\n",
       "4: ssl-verify-server-cert=\"1\": VERIFY_IDENTITY needs the authority that signed the server's certificate: "
       "ssl-ca (BRIVOLA_SSL_CA) or ssl-capath (BRIVOLA_SSL_CAPATH)"},
      {"a bare verify without a CA", "[client]\nssl-verify-server-cert\n",
       "2: ssl-verify-server-cert: VERIFY_IDENTITY needs the authority"},
      {"a verifying mode without a CA", "[client]\nssl-verify-server-cert=1\nssl-mode=verify_ca\n",
       "3: ssl-mode=\"verify_ca\": VERIFY_CA needs the authority"},
      {"a CA that is not there", "[client]\nssl-ca=" + in_file(missing) + "\n",
       "2: ssl-ca=\"" + missing + "\": cannot be read: No such file"},
      {"a certificate without its key", "[brivola]\nssl-cert=" + in_file(ca) + "\n",
       "2: ssl-cert=\"" + ca + "\": a client certificate needs its private key: ssl-key (BRIVOLA_SSL_KEY)"},
      {"a flag that is no flag", "[client]\nssl-verify-server-cert=yes please\n",
       "2: ssl-verify-server-cert=\"yes please\": not 1 or 0"},
      {"a password without value, not shown", "[client]\npassword\n", "2: password: needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = file("bad.cnf", c.text);
    const std::string message = f + ":" + c.message;
    EXPECT_EQ(error_of({f}).substr(0, message.size()), message);
  }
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
    env_.vars.clear();
    if (c.env_mode) env_.vars["BRIVOLA_SSL_MODE"] = *c.env_mode;
    const Settings s = read({file("tls.cnf", "[client]\n" + c.text)});
    EXPECT_EQ(s.options.ssl_mode, c.mode);
    EXPECT_EQ(s.options.ssl_ca, ca);
  }
}

TEST_F(SettingsTest, AWorldWritableFileIsLeftOutWithAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no such mode bits";
#else
  const std::string open_file = file("open.cnf", "[client]\nhost=attacker.example\n");
  fs::permissions(open_file, fs::perms::others_write, fs::perm_options::add);
  const Settings s = read({open_file});
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.warnings,
            std::vector<std::string>{open_file + ": ignored: anyone may write to it (chmod o-w " + open_file + ")"});
#endif
}

TEST(StandardFiles, InOrderOwnFileLast) {
  std::map<std::string, std::string, std::less<>> vars;
  const Environment env = [&](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  auto paths = [&] {
    std::vector<std::string> out;
    for (const fs::path& p : option_file_paths(env)) out.push_back(p.string());
    return out;
  };
#ifdef _WIN32
  vars = {{"SystemRoot", "C:\\windows"},
          {"MARIADB_HOME", "D:\\maria"},
          {"MYSQL_HOME", "E:\\not-this"},
          {"APPDATA", "C:\\Users\\u\\AppData\\Roaming"}};
  const std::vector<std::string> all = paths();
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4),
            (std::vector<std::string>{"C:\\windows\\my.ini", "C:\\windows\\my.cnf", "C:\\my.ini", "C:\\my.cnf"}));
  EXPECT_EQ(all[4].substr(all[4].size() - 7), "\\my.ini") << "the program's folder";
  EXPECT_EQ(std::vector<std::string>(all.begin() + 6, all.end()),
            (std::vector<std::string>{"D:\\maria\\my.ini", "D:\\maria\\my.cnf",
                                      "C:\\Users\\u\\AppData\\Roaming\\brivola\\my.cnf"}));
  vars.erase("MARIADB_HOME");
  vars.erase("APPDATA");
  EXPECT_EQ(paths().at(6), "E:\\not-this\\my.ini") << "the older variable when the newer is unset";
  EXPECT_EQ(paths().back(), "E:\\not-this\\my.cnf") << "no own file without a roaming folder";
#else
  vars = {{"HOME", "/h"}, {"MYSQL_HOME", "/mysql-home"}, {"MARIADB_HOME", ""}};
  EXPECT_EQ(paths(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf", "/mysql-home/my.cnf", "/h/.my.cnf",
                                               "/h/.config/brivola/my.cnf"}));
  vars = {{"HOME", "/h"}, {"XDG_CONFIG_HOME", "/x"}, {"MARIADB_HOME", "/maria"}, {"MYSQL_HOME", "/not-this"}};
  EXPECT_EQ(paths(), (std::vector<std::string>{"/etc/my.cnf", "/etc/mysql/my.cnf", "/maria/my.cnf", "/h/.my.cnf",
                                               "/x/brivola/my.cnf"}));
#endif
}

}  // namespace
}  // namespace config
