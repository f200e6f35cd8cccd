// What a connection is opened with besides its endpoint and account: the
// time-outs, the TLS mode with its files and pinned fingerprint, and a local
// socket asked for by name. The defaults suit a chat: a server that does not
// answer is given up in seconds, not minutes (the values themselves are the
// settings table's, config/setting_table.cpp).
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
  // The server certificate's SHA-1 fingerprint, 40 hex digits; empty: none.
  // With it the library refuses any other certificate, or no TLS at all,
  // before a credential leaves.
  std::string ssl_fp;
  // A local socket, used only for the host `localhost` with no port given;
  // empty: TCP always.
  std::string socket;
};

}  // namespace config
