// What each TLS mode asks of the library, and over what the endpoint is
// reached: read from the plan and, where the library tells, back from a
// handle it was put into.
#include <gtest/gtest.h>

#include <string>

#include "store/connect_plan.h"
#include "store/mysql_api.h"

namespace store {
namespace {

bool allows(const ConnectPlan& p, const char* method) {
  return ("," + p.allowed_auth + ",").find(std::string(",") + method + ",") != std::string::npos;
}

TEST(ConnectPlan, EachModeSetsItsChecksAndMethods) {
  const std::string fp = "A4B606CCAD65197087C39BB9BBC06EE1849FFE0D";
  struct Case {
    const char* name;
    SslMode mode;
    bool pinned;
    bool tls, required, verify, methods_that_send_the_password;
  } const cases[] = {
      {"DISABLED", SslMode::Disabled, false, false, false, false, false},
      {"PREFERRED", SslMode::Preferred, false, true, false, false, false},
      {"REQUIRED", SslMode::Required, false, true, true, false, false},
      {"VERIFY_CA", SslMode::VerifyCa, false, true, true, false, false},
      {"VERIFY_IDENTITY", SslMode::VerifyIdentity, false, true, true, true, true},
      {"PREFERRED with a fingerprint", SslMode::Preferred, true, true, true, false, true},
      {"VERIFY_CA with a fingerprint", SslMode::VerifyCa, true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectOptions o;
    o.ssl_mode = c.mode;
    if (c.pinned) o.ssl_fp = fp;
    const ConnectPlan plan = connect_plan(o, "db.example.org", std::nullopt);
    EXPECT_EQ(plan.tls_requested, c.tls);
    EXPECT_EQ(plan.tls_required, c.required) << "a pin asks for TLS as REQUIRED does";
    EXPECT_EQ(plan.verify_server_cert, c.verify);
    EXPECT_EQ(identity_verified(o), c.methods_that_send_the_password);
    for (const char* m : {"mysql_native_password", "client_ed25519", "auth_gssapi_client"})
      EXPECT_TRUE(allows(plan, m)) << m;
    for (const char* m : {"caching_sha2_password", "sha256_password", "mysql_clear_password", "dialog"})
      EXPECT_EQ(allows(plan, m), c.methods_that_send_the_password) << m;
    EXPECT_EQ(plan.default_auth, c.methods_that_send_the_password ? "" : "mysql_native_password");

    // What the handle holds, as the library reads it back: the identity
    // check is explicit (off too) in every mode.
    const AppliedOptions applied = applied_options(o, "db.example.org", std::nullopt);
    EXPECT_EQ(applied.tls_requested, c.tls);
    EXPECT_EQ(applied.verify_server_cert, c.verify);
    EXPECT_EQ(applied.default_auth, plan.default_auth);
    EXPECT_EQ(applied.fingerprint, c.pinned ? fp : "");
    EXPECT_TRUE(applied.tcp);
  }
}

// The host named is the host used: a port means TCP on any host name, the
// local socket only for `localhost` without a port, and only when asked for.
TEST(ConnectPlan, APortMeansTcpAndASocketOnlyWhenAskedFor) {
  struct Case {
    const char* host;
    std::optional<int> port;
    const char* socket;
    const char* uses_socket;  // "" for TCP
    int tcp_port;
  } const cases[] = {
      {"localhost", 33521, "", "", 33521},
      {"localhost", std::nullopt, "", "", 3306},
      {"localhost", 33521, "/run/db.sock", "", 33521},
      {"localhost", std::nullopt, "/run/db.sock", "/run/db.sock", 3306},
      {"127.0.0.1", std::nullopt, "/run/db.sock", "", 3306},
      {"db.example.org", std::nullopt, "/run/db.sock", "", 3306},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + (c.port ? ":" + std::to_string(*c.port) : "") + " socket " + c.socket);
    ConnectOptions o;
    o.socket = c.socket;
    const ConnectPlan plan = connect_plan(o, c.host, c.port);
    EXPECT_EQ(plan.socket, c.uses_socket);
    EXPECT_EQ(plan.port, c.tcp_port);
    EXPECT_EQ(applied_options(o, c.host, c.port).tcp, std::string(c.uses_socket).empty());
  }
}

}  // namespace
}  // namespace store
