// The TLS modes against a server with TLS that the test starts (certificates
// made with openssl, a second address not in the certificate, a CA that
// signed nothing) and against the tests' plain server: every session is what
// its mode promises, or there is none and the failure names the setting.
// One test, so that the server starts once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "console/base/text.h"
#include "console/base/wait_set.h"
#include "store/failure.h"
#include "store/mysql_api.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"
#include "tests/support/net_servers.h"
#include "tests/support/read_file.h"
#include "tests/support/tls_server.h"

namespace store {
namespace {

using testing_support::TlsServer;

std::string session_cipher(TMySQLServer& server) {
  auto row = server.Query("SHOW SESSION STATUS LIKE 'Ssl_cipher'")->GetRow(1);
  if (!row) return "(no row)";
  return std::string(console::trim(std::get<std::string>(row->FieldGet(2))));
}

#ifdef _WIN32
// Windows' TLS matches only a DNS name of the certificate to the host.
constexpr const char* kNamedHost = "localhost";
#else
constexpr const char* kNamedHost = "127.0.0.1";
#endif

// One TLS server for every test here: it takes seconds to start.
class TlsModes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new TlsServer; }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(server_->ok()) << "the TLS server did not start"; }
  static TlsServer* server_;
};
TlsServer* TlsModes::server_ = nullptr;

using testing_support::read_file;

TEST_F(TlsModes, EachSessionIsWhatItsModePromises) {
  TlsServer& tls = *server_;
  const std::string ca = tls.file("ca.pem"), other_ca = tls.file("other-ca.pem");
  const int plain = store_test::test_port();

  struct Case {
    const char* name;
    const char* host;
    int port;
    const char* user;
    const char* password;
    SslMode mode;
    std::string ca;
    bool connects;
    bool encrypted;
    unsigned code;  // when it does not connect
    const char* report;
  };
  const char* tu = "brivola_tls";
  const char* tp = "brivola-tls-pw";
  const char* au = store_test::kAdminUser;
  const char* ap = store_test::kAdminPassword;
  const Case cases[] = {
      {"disabled", "127.0.0.1", tls.port(), tu, tp, SslMode::Disabled, "", true, false, 0, ""},
      {"preferred", "127.0.0.1", tls.port(), tu, tp, SslMode::Preferred, "", true, true, 0, ""},
      {"required", "127.0.0.1", tls.port(), tu, tp, SslMode::Required, "", true, true, 0, ""},
      {"verify_ca, right CA", "127.0.0.1", tls.port(), tu, tp, SslMode::VerifyCa, ca, true, true, 0, ""},
      {"verify_ca, a name not in the certificate", "127.0.0.2", tls.port(), tu, tp, SslMode::VerifyCa, ca, true, true,
       0, ""},
      {"verify_ca, wrong CA", "127.0.0.1", tls.port(), tu, tp, SslMode::VerifyCa, other_ca, false, false, 2026,
       "BRIVOLA_SSL_CA"},
      {"verify_identity", kNamedHost, tls.port(), tu, tp, SslMode::VerifyIdentity, ca, true, true, 0, ""},
      {"verify_identity, a name not in the certificate", "127.0.0.2", tls.port(), tu, tp, SslMode::VerifyIdentity, ca,
       false, false, 2026, "BRIVOLA_HOST"},
      {"verify_identity, wrong CA", "127.0.0.1", tls.port(), tu, tp, SslMode::VerifyIdentity, other_ca, false, false,
       2026, "BRIVOLA_SSL_CA"},
      {"plain server, preferred", "127.0.0.1", plain, au, ap, SslMode::Preferred, "", true, false, 0, ""},
      {"plain server, required", "127.0.0.1", plain, au, ap, SslMode::Required, "", false, false, 0,
       "BRIVOLA_SSL_MODE=REQUIRED asks for one"},
      {"plain server, verify_ca", "127.0.0.1", plain, au, ap, SslMode::VerifyCa, ca, false, false, 0,
       "BRIVOLA_SSL_MODE=VERIFY_CA asks for one"},
      {"plain server, verify_identity", "127.0.0.1", plain, au, ap, SslMode::VerifyIdentity, ca, false, false, 2026,
       "SSL is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectOptions options;
    options.connect_timeout = options.read_timeout = options.write_timeout = 10;
    options.ssl_mode = c.mode;
    options.ssl_ca = c.ca;
    auto server = TMySQLServer::New(c.host, c.user, c.password, c.port, options);
    ASSERT_EQ(!server->lError, c.connects) << (last_failure() ? failure_report(*last_failure()) : "");
    if (c.connects) {
      EXPECT_EQ(is_encrypted(server->nSocket), c.encrypted);
      EXPECT_EQ(session_cipher(*server).empty(), !c.encrypted) << "the server's view of the session";
      continue;
    }
    ASSERT_TRUE(last_failure());
    EXPECT_EQ(last_failure()->code, c.code) << last_failure()->text;
    const std::string report = failure_report(*last_failure());
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
    EXPECT_NE(report.find("port " + std::to_string(c.port)), std::string::npos) << report;
  }

  // A server that takes only secure transport answers a plaintext login as
  // it answers a wrong password; the report points at the TLS setting too.
  auto admin = TMySQLServer::New("127.0.0.1", tu, tp, tls.port());
  ASSERT_FALSE(admin->lError);
  ASSERT_FALSE(admin->Query("SET GLOBAL require_secure_transport=ON")->lError);
  ConnectOptions plaintext;
  plaintext.ssl_mode = SslMode::Disabled;
  EXPECT_TRUE(TMySQLServer::New("127.0.0.1", tu, tp, tls.port(), plaintext)->lError);
  ASSERT_TRUE(last_failure());
  EXPECT_EQ(last_failure()->code, 1045u);
  EXPECT_NE(failure_report(*last_failure()).find("require_secure_transport=ON"), std::string::npos);
  EXPECT_EQ(failure_report(*last_failure()).find(tp), std::string::npos);
  EXPECT_FALSE(TMySQLServer::New("127.0.0.1", tu, tp, tls.port())->lError) << "the default mode encrypts";
  EXPECT_FALSE(admin->Query("SET GLOBAL require_secure_transport=OFF")->lError) << "as the other tests expect";
}

// The five modes, each with what it needs to connect to the test's server.
struct ModeSetup {
  SslMode mode;
  bool with_ca;
};
constexpr ModeSetup kEveryMode[] = {{SslMode::Disabled, false},
                                    {SslMode::Preferred, false},
                                    {SslMode::Required, false},
                                    {SslMode::VerifyCa, true},
                                    {SslMode::VerifyIdentity, true}};

// Native and ed25519 accounts log in, and write and read a row, in every
// mode; a pinned fingerprint lets in the server that shows that certificate
// and nothing else.
TEST_F(TlsModes, NativeAndEd25519AccountsWorkInEveryModeAndAPinAdmitsOnlyItsCertificate) {
  TlsServer& tls = *server_;
  struct Account {
    const char* user;
    const char* password;
  };
  for (const Account& a : {Account{"brivola_tls", "brivola-tls-pw"}, Account{"brivola_ed", "brivola-ed-pw"}}) {
    for (const ModeSetup& m : kEveryMode) {
      SCOPED_TRACE(std::string(a.user) + " / " + std::string(ssl_mode_name(m.mode)));
      ConnectOptions o;
      o.ssl_mode = m.mode;
      if (m.with_ca) o.ssl_ca = tls.file("ca.pem");
      auto server = TMySQLServer::New(kNamedHost, a.user, a.password, tls.port(), o);
      ASSERT_FALSE(server->lError) << (last_failure() ? failure_report(*last_failure()) : "");
      EXPECT_EQ(is_encrypted(server->nSocket), m.mode != SslMode::Disabled);
      const std::string table = "test_" + std::string(a.user) + "_" + std::to_string(static_cast<int>(m.mode));
      ASSERT_FALSE(server->Query("CREATE DATABASE IF NOT EXISTS brivola_tls_rows")->lError);
      ASSERT_TRUE(server->SelectDB("brivola_tls_rows"));
      ASSERT_FALSE(server->Query("CREATE OR REPLACE TABLE " + table + " (t VARCHAR(20))")->lError);
      ASSERT_FALSE(server->Query("INSERT INTO " + table + " VALUES ('ciao')")->lError);
      auto row = server->Query("SELECT t FROM " + table)->GetRow(1);
      ASSERT_TRUE(row);
      EXPECT_EQ(console::trim(std::get<std::string>(row->FieldGet(1))), "ciao");
    }
  }

  std::string fp = read_file(tls.file("server.fp"));
  while (!fp.empty() && (fp.back() == '\n' || fp.back() == '\r')) fp.pop_back();
  ASSERT_EQ(fp.size(), 59u) << fp;
  struct Pin {
    const char* name;
    std::string fp;
    bool connects;
  } const pins[] = {
      {"the server's fingerprint", fp, true},
      {"another fingerprint", std::string(fp.rbegin(), fp.rend()), false},
  };
  for (const Pin& p : pins) {
    SCOPED_TRACE(p.name);
    ConnectOptions o;
    o.ssl_mode = SslMode::Preferred;
    // As the settings give it: bare hex digits.
    for (char c : p.fp)
      if (c != ':') o.ssl_fp += c;
    auto server = TMySQLServer::New("127.0.0.1", "brivola_ed", "brivola-ed-pw", tls.port(), o);
    EXPECT_EQ(!server->lError, p.connects) << (last_failure() ? failure_report(*last_failure()) : "");
    if (p.connects) {
      EXPECT_TRUE(is_encrypted(server->nSocket));
    }
  }
}

// A TLS session whose server stops answering ends within the read time-out
// in every mode, as a plaintext one does: over TLS the library asks for its
// waits without a time-out of its own. Real time is bounded in time-outs
// counted, generously (a loaded machine adds to every wait): a wait that
// never ends, or a hook that stood still for the library's own wait, still
// shows.
TEST_F(TlsModes, AStalledSessionEndsWithinItsTimeoutInEveryMode) {
  TlsServer& tls = *server_;
  constexpr int kTimeout = 2;  // seconds
  for (const ModeSetup& m : kEveryMode) {
    SCOPED_TRACE(std::string(ssl_mode_name(m.mode)));
    net_test::StallProxy proxy(tls.port());
    ConnectOptions o;
    o.connect_timeout = o.read_timeout = o.write_timeout = kTimeout;
    o.ssl_mode = m.mode;
    if (m.with_ca) o.ssl_ca = tls.file("ca.pem");
    auto server = TMySQLServer::New(kNamedHost, "brivola_tls", "brivola-tls-pw", proxy.port(), o);
    ASSERT_FALSE(server->lError) << (last_failure() ? failure_report(*last_failure()) : "");
    ASSERT_EQ(is_encrypted(server->nSocket), m.mode != SslMode::Disabled);
    proxy.stall();
    // The hook runs all along, so the cancel keys work during the wait.
    auto last = std::chrono::steady_clock::now();
    double longest_gap = 0;
    console::StatementTaskScope hook([&] {
      const auto now = std::chrono::steady_clock::now();
      longest_gap = std::max(longest_gap, std::chrono::duration<double>(now - last).count());
      last = now;
    });
    const auto start = std::chrono::steady_clock::now();
    auto result = server->Query("SELECT 1");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(longest_gap, kTimeout / 2.0) << "the hook did not run for that long";
    std::printf("%s: the stalled statement ended after %.1f s, the hook's longest pause %.2f s\n",
                std::string(ssl_mode_name(m.mode)).c_str(), took, longest_gap);
    EXPECT_TRUE(result->lError);
    EXPECT_GE(took, 0.9 * kTimeout);
    EXPECT_LT(took, 3 * kTimeout) << "the read time-out, waited out once";
    ASSERT_TRUE(last_failure());
    EXPECT_TRUE(last_failure()->timed_out);
    EXPECT_NE(failure_report(*last_failure()).find("BRIVOLA_READ_TIMEOUT"), std::string::npos)
        << failure_report(*last_failure());
    // And the connect: a TLS handshake that stalls ends within its time-out.
    if (m.mode == SslMode::Disabled) continue;
    net_test::StallProxy silent(tls.port(), net_test::StallProxy::Start::Stalled);
    const auto connect_start = std::chrono::steady_clock::now();
    EXPECT_TRUE(TMySQLServer::New(kNamedHost, "brivola_tls", "brivola-tls-pw", silent.port(), o)->lError);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - connect_start).count(), 3 * kTimeout)
        << "the connect time-out, waited out once";
  }
}

// A statement sent now and read between keys (the look for new messages):
// its socket announces the answer, over TLS as without, however the
// statements around it left the library's buffers; the answer read is the
// statement's own, and the connection stays in step for the next.
TEST_F(TlsModes, ASentStatementsAnswerIsAnnouncedAndReadInStepWithAndWithoutTls) {
  struct Case {
    const char* name;
    int port;
    const char* user;
    const char* password;
    SslMode mode;
    bool encrypted;
  };
  const Case cases[] = {
      {"plaintext", store_test::test_port(), store_test::kAdminUser, store_test::kAdminPassword, SslMode::Disabled,
       false},
      {"TLS", server_->port(), "brivola_tls", "brivola-tls-pw", SslMode::Required, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectOptions o;
    o.ssl_mode = c.mode;
    auto server = TMySQLServer::New(kNamedHost, c.user, c.password, c.port, o);
    ASSERT_FALSE(server->lError);
    ASSERT_EQ(is_encrypted(server->nSocket), c.encrypted);
    const std::string db = store_test::unique_name("brivola_look_");
    ASSERT_FALSE(server->Query("CREATE DATABASE " + db)->lError);
    ASSERT_EQ(server->SelectDB(db), true);
    ASSERT_FALSE(
        server->Query("CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, s CHAR(15), m CHAR(70), KEY (s, id))")
            ->lError);
    for (int i = 1; i <= 200; ++i) {
      // Between looks, what the chat does: posts, and reads of 24 rows.
      if (i % 3 == 0) {
        ASSERT_FALSE(server->Query("INSERT INTO t (s, m) VALUES ('r', REPEAT('x', 70))")->lError) << i;
      }
      if (i % 5 == 0) {
        ASSERT_FALSE(server->Query("SELECT * FROM t WHERE s='r' ORDER BY id DESC LIMIT 24")->lError) << i;
      }
      ASSERT_EQ(MYSQL_SEND_QUERY(server->nSocket, "SELECT MAX(id), " + std::to_string(i) + " FROM t WHERE s='r'"), 0)
          << i;
      // Announced within the read time-out, or never: an answer left in the
      // library's buffers is never announced by its socket.
      const auto sent = std::chrono::steady_clock::now();
      while (!MYSQL_ANSWER_WAITING(server->nSocket) &&
             std::chrono::steady_clock::now() - sent < std::chrono::seconds(o.read_timeout))
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      ASSERT_TRUE(MYSQL_ANSWER_WAITING(server->nSocket)) << i << ": the answer was never announced";
      TMySQLQuery answer(server->nSocket, "look", TMySQLQuery::Sent{});
      ASSERT_FALSE(answer.lError) << i;
      ASSERT_EQ(answer.LastRec(), 1) << i;
      EXPECT_EQ(number_value(answer.FieldGet(2LL)), i) << "another statement's answer";
      EXPECT_EQ(number_value(answer.FieldGet(1LL)), i / 3) << i;
    }
    server->Query("DROP DATABASE " + db);
  }
}

// What the TLS mode asked for and what the session was are kept apart: a
// statement's failure tells the session's encryption whatever the mode,
// and a refusal of a plaintext session says TLS was asked for and not used.
// A pinned fingerprint asks for TLS in any mode: a server showing another
// certificate, or none, is refused, and the hint names the pin.
TEST_F(TlsModes, AFailureSaysWhetherTlsWasAskedForAndWhetherItWasUsed) {
  const int tls_port = server_->port();
  std::string fp;
  for (char c : read_file(server_->file("server.fp")))
    if (c != ':' && c != '\n' && c != '\r') fp += c;
  ASSERT_EQ(fp.size(), 40u) << fp;
  const std::string wrong_fp(fp.rbegin(), fp.rend());
  struct Case {
    const char* name;
    int port;
    const char* user;
    const char* password;
    SslMode mode;
    std::string pin;
    bool asked;
    bool used;
    const char* report;
    bool hint_names_the_pin;
  };
  const Case cases[] = {
      {"a TLS server, preferred", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Preferred, "", false, true,
       "TLS asked: no, used: yes", false},
      {"a TLS server, required", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Required, "", true, true,
       "TLS asked: yes, used: yes", false},
      {"a TLS server, disabled", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Disabled, "", false, false,
       "TLS asked: no, used: no", false},
      {"a plain server, required", store_test::test_port(), store_test::kAdminUser, store_test::kAdminPassword,
       SslMode::Required, "", true, false, "TLS asked: yes, used: no", false},
      {"a TLS server, its own pin", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Preferred, fp, true, true,
       "TLS asked: yes, used: yes", false},
      {"a TLS server, another pin", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Preferred, wrong_fp, true,
       false, "TLS asked: yes", true},
      {"a TLS server, another pin, required", tls_port, "brivola_tls", "brivola-tls-pw", SslMode::Required, wrong_fp,
       true, false, "TLS asked: yes", true},
      {"a plain server, a pin", store_test::test_port(), store_test::kAdminUser, store_test::kAdminPassword,
       SslMode::Preferred, fp, true, false, "TLS asked: yes", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectOptions o;
    o.ssl_mode = c.mode;
    o.ssl_fp = c.pin;
    auto server = TMySQLServer::New("127.0.0.1", c.user, c.password, c.port, o);
    if (!server->lError) {
      EXPECT_TRUE(server->Query("SELECT * FROM mysql.no_such_table")->lError);
    }
    ASSERT_TRUE(last_failure());
    EXPECT_EQ(last_failure()->tls_asked, c.asked);
    EXPECT_EQ(last_failure()->tls_used, c.used);
    const std::string report = failure_report(*last_failure());
    EXPECT_NE(report.find(c.report), std::string::npos) << report;
    const auto look_at = report.find("\r\nLook at: ");
    const std::string hint =
        look_at == std::string::npos ? "" : report.substr(look_at, report.find("\r\n", look_at + 2) - look_at);
    EXPECT_EQ(hint.find("BRIVOLA_SSL_FP") != std::string::npos, c.hint_names_the_pin) << report;
  }
}

}  // namespace
}  // namespace store
