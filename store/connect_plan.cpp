// Each TLS mode's choices for the library, and the endpoint's transport.
#include "store/connect_plan.h"

namespace store {

bool identity_verified(const ConnectOptions& o) {
  return o.ssl_mode == SslMode::VerifyIdentity || (!o.ssl_fp.empty() && o.ssl_mode != SslMode::Disabled);
}

ConnectPlan connect_plan(const ConnectOptions& o, const std::string& host, std::optional<int> port) {
  ConnectPlan p;
  p.port = port.value_or(3306);
  // The library would take `localhost` for its default socket whatever the
  // port: a port given, or no socket asked for, means TCP to that host.
  if (!o.socket.empty() && !port && host == "localhost") p.socket = o.socket;
  if (o.ssl_mode != SslMode::Disabled) {
    p.tls_requested = true;
    p.ca = o.ssl_ca;
    p.capath = o.ssl_capath;
    p.cert = o.ssl_cert;
    p.key = o.ssl_key;
    p.fingerprint = o.ssl_fp;
    p.tls_required = o.ssl_mode >= SslMode::Required || !o.ssl_fp.empty();
  }
  // Explicit in every mode: newer library series verify by default, which
  // would make the lower modes mean something else there.
  p.verify_server_cert = o.ssl_mode == SslMode::VerifyIdentity;
  if (identity_verified(o)) {
    p.allowed_auth = kVerifiedAuth;
  } else {
    p.allowed_auth = kSafeAuth;
    // A server that greets with a method not allowed here (every MySQL 8
    // server names caching_sha2_password) is answered the native way first,
    // so accounts with native passwords log in without a switch.
    p.default_auth = "mysql_native_password";
  }
  return p;
}

}  // namespace store
