// Every connection setting the program reads, one row each: its environment
// variable, its name in the option files, its default and the values it
// takes, as a user is told them. The settings reader (store/settings.cpp)
// takes the variables and the option names it knows from here, --help lists
// the rows, and a test holds the manual page and the README's table against
// them. A new setting is a row here plus its reading in settings.cpp.
#pragma once

#include <string_view>

namespace store {

struct SettingRow {
  std::string_view variable;  // empty: read from the option files only
  std::string_view option;
  std::string_view default_text;
  std::string_view meaning;  // what it is and the values it takes
};

// clang-format off
inline constexpr SettingRow kSettingRows[] = {
  {"BRIVOLA_HOST",            "host",                   "127.0.0.1",  "the server: host, host:port, or a list host[:port],... ([IPv6])"},
  {"BRIVOLA_PORT",            "port",                   "3306",       "its TCP port, 1 to 65535"},
  {"BRIVOLA_USER",            "user",                   "ortolano51", "the account"},
  {"BRIVOLA_PASSWORD",        "password",               "built in",   "the account's password, never shown"},
  {"BRIVOLA_DATABASE",        "database",               "ortolano51", "the database holding the table brivola"},
  {"BRIVOLA_CONNECT_TIMEOUT", "connect-timeout",        "10",         "seconds to connect, 1 to 3600"},
  {"BRIVOLA_READ_TIMEOUT",    "read-timeout",           "30",         "seconds to wait for an answer, 1 to 3600"},
  {"BRIVOLA_WRITE_TIMEOUT",   "write-timeout",          "30",         "seconds to wait to send, 1 to 3600"},
  {"BRIVOLA_SSL_MODE",        "ssl-mode",               "PREFERRED",  "TLS: DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY"},
  {"",                        "ssl-verify-server-cert", "0",          "1: VERIFY_IDENTITY where no TLS mode is given"},
  {"BRIVOLA_SSL_CA",          "ssl-ca",                 "none",       "the certificate (PEM) of the CA that signed the server's"},
  {"BRIVOLA_SSL_CAPATH",      "ssl-capath",             "none",       "a directory of CA certificates"},
  {"BRIVOLA_SSL_CERT",        "ssl-cert",               "none",       "a client certificate (PEM)"},
  {"BRIVOLA_SSL_KEY",         "ssl-key",                "none",       "the client certificate's key (PEM)"},
  {"BRIVOLA_SSL_FP",          "ssl-fp",                 "none",       "the server certificate's SHA-1 fingerprint, pinned"},
  {"BRIVOLA_SOCKET",          "socket",                 "none",       "a local socket, for the host localhost without a port"},
  {"BRIVOLA_LIVE",            "live",                   "off",        "on: a look for new messages once a second, the room shown at once"},
  {"BRIVOLA_NOTIFY",          "notify",                 "all",        "when the tone sounds: all, mention, none"},
};
// clang-format on

}  // namespace store
