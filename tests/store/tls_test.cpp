// The TLS modes against a server with TLS that the test starts (certificates
// made with openssl, a second address not in the certificate, a CA that
// signed nothing) and against the tests' plain server: every session is what
// its mode promises, or there is none and the failure names the setting.
// One test, so that the server starts once.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "console/base/text.h"
#include "store/failure.h"
#include "store/tmysql.h"
#include "tests/support/db_support.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace store {
namespace {

#ifdef _WIN32
// Under wine the test cannot start the server: a ctest fixture does
// (tests/windows/tls-server.sh) and names its directory.
class TlsServer {
 public:
  TlsServer() {
    if (const char* dir = std::getenv("BRIVOLA_TEST_TLS_DIR")) dir_ = dir;
    std::ifstream(file("port")) >> port_;
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string file(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  int port_ = 0;
};
#else
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// The TLS server of tests/support/tls-db-server.sh, in a directory of its
// own; stopped and removed when it goes.
class TlsServer {
 public:
  TlsServer() : dir_("brivola-tls") {
    port_ = free_port();
    const std::string command = "timeout 120 bash " + std::string(BRIVOLA_SOURCE_DIR) +
                                "/tests/support/tls-db-server.sh start " + dir_.path() + " " + std::to_string(port_) +
                                " >/dev/null";
    ok_ = std::system(command.c_str()) == 0;
  }
  ~TlsServer() {
    const std::string command =
        "timeout 30 bash " + std::string(BRIVOLA_SOURCE_DIR) + "/tests/support/tls-db-server.sh stop " + dir_.path();
    [[maybe_unused]] int rc = std::system(command.c_str());
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string file(const char* name) const { return dir_ / name; }

 private:
  testing_support::TempDir dir_;
  int port_ = 0;
  bool ok_ = false;
};
#endif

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

TEST(TlsModes, EachSessionIsWhatItsModePromises) {
  TlsServer tls;
  ASSERT_TRUE(tls.ok()) << "the TLS server did not start";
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
}

}  // namespace
}  // namespace store
