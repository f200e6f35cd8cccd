// What the connect asks of the client library for one endpoint: the TLS
// request and checks, the authentication methods it may answer with, and
// whether it goes over TCP or a local socket. Worked out apart from the
// library so that each mode's choices can be read, and tested, as a table.
//
// The password's safety rests on the methods: caching_sha2_password and
// sha256_password judge a connection "secure" from the TLS *request* and
// then send the password as it is (inside any TLS session, verified or not,
// or in plaintext when the peer offered no TLS), or encrypt it with a key
// the peer hands over; clear text and the PAM dialog send it as it is
// anyway. The library refuses a peer before any credential only when it
// verifies the server's identity itself: VERIFY_IDENTITY, or a pinned
// certificate fingerprint. Everywhere else only methods that never hand the
// password over are allowed.
#pragma once

#include <optional>
#include <string>

#include "config/connect_options.h"

namespace store {

using config::ConnectOptions;
using config::SslMode;

// Whether the library itself refuses a server whose identity is not proven
// before it sends anything of the password: VERIFY_IDENTITY, or a pinned
// fingerprint over TLS.
bool identity_verified(const ConnectOptions& options);

struct ConnectPlan {
  bool tls_requested = false;  // MYSQL_OPT_SSL_ENFORCE: TLS whenever offered
  // TLS or no session: REQUIRED and stricter, or a pinned fingerprint (only
  // a TLS session shows a certificate to hold against the pin).
  bool tls_required = false;
  bool verify_server_cert = false;  // MYSQL_OPT_SSL_VERIFY_SERVER_CERT, set in every mode
  std::string fingerprint;          // MARIADB_OPT_TLS_PEER_FP; empty: none
  std::string ca, capath, cert, key;
  std::string allowed_auth;  // MARIADB_OPT_RESTRICTED_AUTH
  std::string default_auth;  // MYSQL_DEFAULT_AUTH; empty: the server's choice
  std::string socket;        // a local socket; empty: TCP (MYSQL_PROTOCOL_TCP)
  int port = 3306;           // the TCP port
};

// Methods that never give the peer the password or anything it could
// decrypt: a hashed challenge answer, a signature, a Kerberos ticket.
inline constexpr const char kSafeAuth[] = "mysql_native_password,client_ed25519,auth_gssapi_client";
// With the server's identity verified, the methods that send the password
// (as it is inside TLS) too.
inline constexpr const char kVerifiedAuth[] =
    "mysql_native_password,client_ed25519,auth_gssapi_client,caching_sha2_password,sha256_password,"
    "mysql_clear_password,dialog";

// The plan for `host` and the port given (none: 3306, or the socket for
// `localhost` when one is set).
ConnectPlan connect_plan(const ConnectOptions& options, const std::string& host, std::optional<int> port);

}  // namespace store
