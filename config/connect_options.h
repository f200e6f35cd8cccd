// What a connection is opened with besides its endpoint and account: the
// time-outs and the TLS mode with its files. The defaults suit a chat: a
// server that does not answer is given up in seconds, not minutes (the
// values themselves are the settings table's, config/setting_table.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace config {

// The TLS modes, in increasing strength.
//   Disabled        plaintext
//   Preferred       encrypted whenever the server offers it
//   Required        encrypted, or no session
//   VerifyCa        and the server's certificate chains to the CA
//   VerifyIdentity  and the certificate names the host connected to
enum class SslMode { Disabled, Preferred, Required, VerifyCa, VerifyIdentity };

// "DISABLED" ... "VERIFY_IDENTITY".
std::string_view ssl_mode_name(SslMode mode);
// The mode of that name, in any case; nullopt for none.
std::optional<SslMode> ssl_mode_named(std::string_view name);

struct ConnectOptions {
  int connect_timeout = 10;  // seconds, TCP connect and the handshake
  int read_timeout = 30;     // seconds without an answer to a statement
  int write_timeout = 30;    // seconds a statement may wait to be sent
  SslMode ssl_mode = SslMode::Preferred;
  std::string ssl_ca, ssl_capath, ssl_cert, ssl_key;  // empty: not given
};

}  // namespace config
