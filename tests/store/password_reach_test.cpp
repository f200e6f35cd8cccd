// Which peers the password reaches. A fake server (or anyone between the
// client and the server) chooses the authentication method, and may offer
// no TLS, or TLS with a certificate that proves nothing. In every TLS mode
// nothing of the password and no request for a public key may reach it,
// unless the library verified the server's identity before it sent any
// credential: VERIFY_IDENTITY with the right certificate, or a matching
// pinned fingerprint. Those two rows show that the fake does see the
// password when it is sent, so the others prove something.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "store/failure.h"
#include "store/tmysql.h"
#include "tests/support/net_servers.h"
#include "tests/support/test_certs.h"

namespace store {
namespace {

using Method = net_test::FakeAuthServer::Method;
using testing_support::TestCerts;

enum class Cert { None, Right, OtherHost, SelfSigned };
enum class Pin { None, Matching, Wrong };

struct PeerCase {
  const char* name;
  Method greeting, wanted;
  Cert cert;
  const char* version;
};

struct ModeCase {
  const char* name;
  SslMode mode;
  Pin pin;
};

constexpr const char* kMySql8 = "8.0.36";
constexpr const char* kMariaDb = "5.5.5-10.11.99-fake";

const PeerCase kPeers[] = {
    {"MySQL 8 greeting, caching_sha2 full authentication, no TLS", Method::CachingSha2, Method::CachingSha2, Cert::None,
     kMySql8},
    {"switch to sha256_password, no TLS", Method::Native, Method::Sha256, Cert::None, kMySql8},
    {"switch to caching_sha2_password, no TLS", Method::Native, Method::CachingSha2, Cert::None, kMySql8},
    {"clear text in the greeting, no TLS", Method::Clear, Method::Clear, Cert::None, kMariaDb},
    {"switch to clear text, no TLS", Method::Native, Method::Clear, Cert::None, kMariaDb},
    {"self-signed TLS, caching_sha2 full authentication", Method::CachingSha2, Method::CachingSha2, Cert::SelfSigned,
     kMySql8},
    {"self-signed TLS, switch to sha256_password", Method::Native, Method::Sha256, Cert::SelfSigned, kMySql8},
    {"self-signed TLS, switch to clear text", Method::Native, Method::Clear, Cert::SelfSigned, kMariaDb},
    {"the right CA's certificate for another host, caching_sha2", Method::CachingSha2, Method::CachingSha2,
     Cert::OtherHost, kMySql8},
    {"the right CA's certificate for another host, switch to clear text", Method::Native, Method::Clear,
     Cert::OtherHost, kMariaDb},
    {"the right certificate, caching_sha2 full authentication", Method::CachingSha2, Method::CachingSha2, Cert::Right,
     kMySql8},
    {"the right certificate, switch to sha256_password", Method::Native, Method::Sha256, Cert::Right, kMySql8},
};

const ModeCase kModes[] = {
    {"DISABLED", SslMode::Disabled, Pin::None},
    {"PREFERRED", SslMode::Preferred, Pin::None},
    {"REQUIRED", SslMode::Required, Pin::None},
    {"VERIFY_CA", SslMode::VerifyCa, Pin::None},
    {"VERIFY_IDENTITY", SslMode::VerifyIdentity, Pin::None},
    {"PREFERRED, the peer's fingerprint", SslMode::Preferred, Pin::Matching},
    {"REQUIRED, another fingerprint", SslMode::Required, Pin::Wrong},
};

TestCerts::Which which(Cert c) {
  return c == Cert::Right ? TestCerts::Right : c == Cert::OtherHost ? TestCerts::OtherHost : TestCerts::SelfSigned;
}

TEST(PasswordReach, NothingOfThePasswordReachesAPeerWhoseIdentityIsNotVerified) {
#ifdef _WIN32
  // The Windows build's fake server has no TLS (no OpenSSL for mingw), and
  // the certificates are made by a shell: nothing there can provide either.
  GTEST_SKIP() << "the Windows build's fake server has no TLS";
#endif
  ASSERT_TRUE(net_test::FakeAuthServer::can_offer_tls()) << "the fake server of a POSIX build offers TLS";
  TestCerts certs;
  ASSERT_TRUE(certs.ok()) << "openssl could not make the certificates";
  const std::string password = "Pw-7rQx!zK2";
  int reached = 0, method_refusals = 0;
  // What reached each peer, printed as a table: "P" the password, "K" a
  // key request, "-" nothing.
  std::printf("%-68s DIS PRE REQ VCA VID FP= FP!\n", "peer");
  for (const PeerCase& peer : kPeers) {
    std::printf("%-68s", peer.name);
    for (const ModeCase& mode : kModes) {
      SCOPED_TRACE(std::string(peer.name) + " / " + mode.name);
      net_test::FakeAuthServer::Peer p;
      p.greeting = peer.greeting;
      p.wanted = peer.wanted;
      p.version = peer.version;
      if (peer.cert != Cert::None) {
        p.cert = certs.cert(which(peer.cert));
        p.key = certs.key(which(peer.cert));
      }
      net_test::FakeAuthServer fake(p);
      ConnectOptions o;
      // Generous: refusals come at once, and a loaded machine may be slow to
      // finish a handshake.
      o.connect_timeout = o.read_timeout = o.write_timeout = 30;
      o.ssl_mode = mode.mode;
      if (mode.mode >= SslMode::VerifyCa) o.ssl_ca = certs.ca();
      // Pinned: the fingerprint of the certificate the peer shows (the
      // self-signed one for a peer without TLS), or of one it does not.
      const TestCerts::Which pinned = peer.cert == Cert::None ? TestCerts::SelfSigned : which(peer.cert);
      if (mode.pin == Pin::Matching) o.ssl_fp = certs.fingerprint(pinned);
      if (mode.pin == Pin::Wrong)
        o.ssl_fp = certs.fingerprint(pinned == TestCerts::Right ? TestCerts::OtherHost : TestCerts::Right);
      auto server = TMySQLServer::New("127.0.0.1", "someone", password, fake.port(), o);

      const bool verified =
          peer.cert != Cert::None &&
          ((mode.mode == SslMode::VerifyIdentity && peer.cert == Cert::Right) || mode.pin == Pin::Matching);
      const std::string got = fake.received();
      const bool password_seen = got.find(password) != std::string::npos;
      std::printf("  %s%s", password_seen ? "P" : "-", fake.key_requests() ? "K" : " ");
      if (verified) {
        // Allowed, and the proof that the fake sees a password sent to it.
        EXPECT_TRUE(password_seen) << "the verified server is given the password its method asks for";
        EXPECT_TRUE(fake.encrypted());
        EXPECT_FALSE(server->lError) << (last_failure() ? failure_report(*last_failure()) : "");
        ++reached;
        continue;
      }
      EXPECT_FALSE(password_seen) << "the password reached the peer";
      EXPECT_EQ(fake.key_requests(), 0) << "the peer was asked for a key to encrypt the password with";
      EXPECT_TRUE(server->lError) << "no session with a peer that asks for what it may not have";
      EXPECT_EQ(server->cPassword, "");
      ASSERT_TRUE(last_failure());
      const std::string report = failure_report(*last_failure());
      EXPECT_EQ(report.find(password), std::string::npos);
      // Where the peer's method was what stopped it, the report says so and
      // names the ways out.
      if (last_failure()->code == 5010) {
        EXPECT_NE(report.find(net_test::FakeAuthServer::method_name(peer.wanted) == std::string("mysql_clear_password")
                                  ? "clear text"
                                  : net_test::FakeAuthServer::method_name(peer.wanted)),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("VERIFY_IDENTITY"), std::string::npos) << report;
        EXPECT_NE(report.find("BRIVOLA_SSL_FP"), std::string::npos) << report;
        ++method_refusals;
      }
    }
    std::printf("\n");
  }
  EXPECT_GT(method_refusals, 0);
  EXPECT_EQ(reached, 9) << "VERIFY_IDENTITY with the right certificate, and every matching pin over TLS";
}

}  // namespace
}  // namespace store
