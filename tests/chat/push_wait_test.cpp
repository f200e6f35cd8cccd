// The connection that waits for the cluster's next commit is made as the
// chat's was: for every TLS mode, a pin, an ed25519 account and time-outs of
// their own, both connections carry the same library options, reach the
// same endpoint and are encrypted alike, so the second is no weaker door
// than the first. Against the tests' plain server and a TLS server the test
// starts; the host list names a server twice, as push needs a list.
#include <gtest/gtest.h>

#include <string>

#include "chat/failover.h"
#include "console/base/text.h"
#include "store/failure.h"
#include "store/mysql_api.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"
#include "tests/support/tls_server.h"

namespace chat {
namespace {

using store::SslMode;
using testing_support::TlsServer;

std::string current_user(store::TMySQLServer& server) {
  auto row = server.Query("SELECT CURRENT_USER()")->GetRow(1);
  return row ? console::trim(std::get<std::string>(row->FieldGet(1LL))) : "(none)";
}

TEST(PushWaitConnection, TheSecondConnectionHasTheChatsSettings) {
  TlsServer tls;
  ASSERT_TRUE(tls.ok()) << "the TLS server did not start";
  std::string fp = testing_support::read_file(tls.file("server.fp"));
  std::string bare_fp;
  for (char c : fp)
    if (c != ':' && c != '\n' && c != '\r') bare_fp += c;
  const int plain = store_test::test_port();

  struct Case {
    const char* name;
    int port;
    const char* user;
    const char* password;
    SslMode mode;
    bool with_ca;
    bool pinned;
    int connect_s, read_s, write_s;
  } const cases[] = {
      {"plaintext, time-outs of its own", plain, store_test::kAdminUser, store_test::kAdminPassword, SslMode::Disabled,
       false, false, 3, 7, 11},
      {"preferred on a server without TLS", plain, store_test::kAdminUser, store_test::kAdminPassword,
       SslMode::Preferred, false, false, 10, 30, 30},
      {"required", tls.port(), testing_support::kTlsUser, testing_support::kTlsPassword, SslMode::Required, false,
       false, 5, 20, 25},
      {"verify CA, ed25519", tls.port(), "brivola_ed", "brivola-ed-pw", SslMode::VerifyCa, true, false, 10, 30, 30},
      {"verify identity", tls.port(), testing_support::kTlsUser, testing_support::kTlsPassword, SslMode::VerifyIdentity,
       true, false, 10, 30, 30},
      {"a pinned certificate, ed25519", tls.port(), "brivola_ed", "brivola-ed-pw", SslMode::Preferred, false, true, 10,
       30, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    config::Settings s;
    s.host = "127.0.0.1:" + std::to_string(c.port) + ",127.0.0.1:" + std::to_string(c.port);
    s.user = c.user;
    s.password = c.password;
    s.database = "mysql";
    s.options.ssl_mode = c.mode;
    if (c.with_ca) s.options.ssl_ca = tls.file("ca.pem");
    if (c.pinned) s.options.ssl_fp = bare_fp;
    s.options.connect_timeout = c.connect_s;
    s.options.read_timeout = c.read_s;
    s.options.write_timeout = c.write_s;
    const store::ConnectOptions asked = s.options;

    ServerLink link(s);
    link.connect();
    ASSERT_TRUE(link.connected());
    ASSERT_TRUE(store::is_open(link.server().nSocket))
        << (store::last_failure() ? store::failure_report(*store::last_failure()) : "");
    auto beside = link.connect_beside();
    ASSERT_TRUE(beside) << "no second connection";
    const store::ConnectionHandle& chat = link.server().nSocket;
    const store::ConnectionHandle& waiter = beside->nSocket;

    const store::AppliedOptions first = store::connection_options(chat);
    const store::AppliedOptions second = store::connection_options(waiter);
    EXPECT_EQ(second, first);
    // And both are what the settings ask, not merely alike.
    EXPECT_EQ(first, store::applied_options(asked, "127.0.0.1", c.port));
    EXPECT_EQ(first.connect_timeout, static_cast<unsigned>(c.connect_s));
    EXPECT_EQ(first.read_timeout, static_cast<unsigned>(c.read_s));
    EXPECT_EQ(first.write_timeout, static_cast<unsigned>(c.write_s));
    EXPECT_EQ(first.verify_server_cert, c.mode == SslMode::VerifyIdentity);
    EXPECT_EQ(!first.fingerprint.empty(), c.pinned);
    EXPECT_EQ(store::connection_endpoint(waiter), store::connection_endpoint(chat));
    EXPECT_EQ(store::is_encrypted(waiter), store::is_encrypted(chat));
    EXPECT_EQ(store::is_encrypted(chat), c.port == tls.port());
    EXPECT_EQ(current_user(*beside), current_user(link.server()));
  }
}

// With one server named the password is gone once connected: no second
// login, so no second connection (the look serves there).
TEST(PushWaitConnection, NoneWithOneServer) {
  config::Settings s;
  s.host = "127.0.0.1";
  s.port = store_test::test_port();
  s.user = store_test::kAdminUser;
  s.password = store_test::kAdminPassword;
  s.database = "mysql";
  ServerLink link(s);
  link.connect();
  ASSERT_TRUE(store::is_open(link.server().nSocket));
  EXPECT_FALSE(link.can_connect_beside());
  EXPECT_EQ(link.connect_beside(), nullptr);
}

}  // namespace
}  // namespace chat
