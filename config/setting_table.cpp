// The table of settings, and the listing made from it.
#include "config/setting_table.h"

#include <algorithm>

#include "builtin_defaults.h"

namespace config {

namespace {

// The highest number a 16-bit TCP port can hold.
constexpr int kPorts = 65535;
// In seconds, so one hour; the three timeout rows share it as their upper bound.
constexpr int kMaxTimeout = 3600;

// clang-format off
// variable, option, kind, default, min, max, default as listed, help, where it goes
const Setting kTable[] = {
  {"BRIVOLA_HOST", "host", Kind::Hosts, "127.0.0.1", 0, 0, nullptr,
   "the server: host, host:port, or a list host[:port],host[:port],...",
   [](Settings& s) -> Target { return &s.host; }},
  {"BRIVOLA_PORT", "port", Kind::Port, nullptr, 1, kPorts, "3306",
   "the server's TCP port",
   [](Settings& s) -> Target { return &s.port; }},
  {"BRIVOLA_USER", "user", Kind::Text, builtin_defaults::kUser, 0, 0, nullptr,
   "the account",
   [](Settings& s) -> Target { return &s.user; }},
  {"BRIVOLA_PASSWORD", "password", Kind::Secret, builtin_defaults::kPassword, 0, 0, "built in",
   "the account's password",
   [](Settings& s) -> Target { return &s.password; }},
  {"BRIVOLA_DATABASE", "database", Kind::Text, builtin_defaults::kDatabase, 0, 0, nullptr,
   "the database holding the table",
   [](Settings& s) -> Target { return &s.database; }},
  {"BRIVOLA_CONNECT_TIMEOUT", "connect-timeout", Kind::Seconds, "10", 1, kMaxTimeout, nullptr,
   "seconds to connect",
   [](Settings& s) -> Target { return &s.options.connect_timeout; }},
  {"BRIVOLA_READ_TIMEOUT", "read-timeout", Kind::Seconds, "30", 1, kMaxTimeout, nullptr,
   "seconds to wait for an answer",
   [](Settings& s) -> Target { return &s.options.read_timeout; }},
  {"BRIVOLA_WRITE_TIMEOUT", "write-timeout", Kind::Seconds, "30", 1, kMaxTimeout, nullptr,
   "seconds to wait to send",
   [](Settings& s) -> Target { return &s.options.write_timeout; }},
  {"BRIVOLA_SSL_MODE", "ssl-mode", Kind::TlsMode, "PREFERRED", 0, 0, nullptr,
   "TLS",
   [](Settings& s) -> Target { return &s.options.ssl_mode; }},
  {nullptr, "ssl-verify-server-cert", Kind::Flag, "0", 0, 0, nullptr,
   "1: VERIFY_IDENTITY when no TLS mode is given",
   [](Settings& s) -> Target { return &s.verify_server_cert; }},
  {"BRIVOLA_SSL_CA", "ssl-ca", Kind::File, nullptr, 0, 0, nullptr,
   "the authority that signed the server's certificate (PEM)",
   [](Settings& s) -> Target { return &s.options.ssl_ca; }},
  {"BRIVOLA_SSL_CAPATH", "ssl-capath", Kind::Directory, nullptr, 0, 0, nullptr,
   "a directory of such authorities",
   [](Settings& s) -> Target { return &s.options.ssl_capath; }},
  {"BRIVOLA_SSL_CERT", "ssl-cert", Kind::File, nullptr, 0, 0, nullptr,
   "a client certificate (PEM)",
   [](Settings& s) -> Target { return &s.options.ssl_cert; }},
  {"BRIVOLA_SSL_KEY", "ssl-key", Kind::File, nullptr, 0, 0, nullptr,
   "its private key (PEM)",
   [](Settings& s) -> Target { return &s.options.ssl_key; }},
  {"BRIVOLA_SSL_FP", "ssl-fp", Kind::Fingerprint, nullptr, 0, 0, nullptr,
   "pins the server's certificate by SHA-1",
   [](Settings& s) -> Target { return &s.options.ssl_fp; }},
  {"BRIVOLA_SOCKET", "socket", Kind::Text, nullptr, 0, 0, nullptr,
   "a local socket, for the host localhost without a port",
   [](Settings& s) -> Target { return &s.options.socket; }},
  {"BRIVOLA_LIVE", "live", Kind::LiveMode, "push", 0, 0, nullptr,
   "push: wait for commits on a cluster; on: look each second",
   [](Settings& s) -> Target { return &s.live; }},
  {"BRIVOLA_NOTIFY", "notify", Kind::NotifyMode, "all", 0, 0, nullptr,
   "when the tone sounds",
   [](Settings& s) -> Target { return &s.notify; }},
  {"BRIVOLA_LAYOUT", "layout", Kind::LayoutMode, "fit", 0, 0, nullptr,
   "fit: laid out for the window; fixed: 100 x 30 always",
   [](Settings& s) -> Target { return &s.layout; }},
  {"BRIVOLA_READ_LINE", "read-line", Kind::Flag, "1", 0, 0, "on",
   "off: no unread line, no read mark, no note atop the history",
   [](Settings& s) -> Target { return &s.read_line; }},
  {"BRIVOLA_TITLE", "title", Kind::Flag, "1", 0, 0, "on",
   "off: the window's title left alone",
   [](Settings& s) -> Target { return &s.title; }},
  {"BRIVOLA_DESKTOP", "desktop", Kind::Flag, "1", 0, 0, "on",
   "off: no desktop notification while you are away",
   [](Settings& s) -> Target { return &s.desktop; }},
  {"BRIVOLA_NICK_COLOURS", "nick-colours", Kind::Flag, "1", 0, 0, "on",
   "off: other people's messages all in white",
   [](Settings& s) -> Target { return &s.nick_colours; }},
};
// clang-format on

constexpr SslMode kModes[] = {SslMode::Disabled, SslMode::Preferred, SslMode::Required, SslMode::VerifyCa,
                              SslMode::VerifyIdentity};

// Pads on the right and never cuts: a text already as long as the width comes back unchanged, with
// no gap after it. A caller that wants a gap must put it into the width.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

}  // namespace

// The span views the static array itself, so its rows stay valid for the whole run. The settings
// reader finds a row's index by subtracting data() from the row's address; a copied Setting passed
// to it would give a meaningless index.
std::span<const Setting> setting_table() { return kTable; }

// An exact, case-sensitive scan, which suffices because option-file entries arrive in lower case
// with '-' for '_'. A null result is normal for another program's option, and the reader skips it.
// The reader dereferences the rows for "ssl-mode" and "ssl-verify-server-cert" without a test, so
// renaming those rows here means changing it too.
const Setting* setting_named(std::string_view option) {
  for (const Setting& s : kTable)
    if (option == s.option) return &s;
  return nullptr;
}

// The text serves both the listing and the reader's "not one of ..." errors, so a change of
// wording here shows in both.
std::string range_text(const Setting& setting) {
  switch (setting.kind) {
    case Kind::Port:
    case Kind::Seconds: return std::to_string(setting.min) + " to " + std::to_string(setting.max);
    // The names come from kModes, a list kept by hand beside the enum: a mode missing there would
    // be missing from this text.
    case Kind::TlsMode: {
      std::string text;
      // The separator goes in front of a name only once the text has content, so neither end gets
      // a stray comma.
      for (SslMode m : kModes) text += (text.empty() ? "" : ", ") + std::string(ssl_mode_name(m));
      return text;
    }
    // The reader also takes on, off, true and false; the text names just the short pair.
    case Kind::Flag: return "1 or 0";
    case Kind::NotifyMode: return "all, mention, none";
    case Kind::LayoutMode: return "fit, fixed";
    case Kind::LiveMode: return "push, on, off";
    case Kind::Fingerprint: return "40 hex digits, colons allowed";
    // Free text, secrets, host lists and paths have no range to name. A new kind with a fixed set
    // of words needs its own case, or an error built from this text would end after "not one of ".
    default: return "";
  }
}

std::string default_text(const Setting& setting) {
  // The listed form must be tested first: it keeps the password's default out of the listing,
  // showing "built in" instead. It also turns a flag's "1" into "on", and gives the port its
  // "3306" although that row has no default value to store.
  if (setting.shown_default) return setting.shown_default;
  return setting.default_value ? setting.default_value : "none";
}

// Goes through the table twice: the first pass measures the widest variable and option names, the
// second lays out the rows, so a longer name in a new row widens its column without further
// change.
std::string settings_listing() {
  std::size_t variable_width = 0, option_width = 0;
  for (const Setting& s : kTable) {
    // A row without a variable is listed as "-"; building a string from its null pointer would be
    // undefined behaviour. The second pass makes the same substitution.
    variable_width = std::max(variable_width, std::string(s.variable ? s.variable : "-").size());
    option_width = std::max(option_width, std::string(s.option).size());
  }
  std::string out;
  for (const Setting& s : kTable) {
    // The extra 2 leaves a gap even after the widest name. BRIVOLA_CONNECT_TIMEOUT has 23
    // characters, so that column is 25 wide and BRIVOLA_PORT, with 12, is followed by 13 spaces.
    out += "  " + padded(s.variable ? s.variable : "-", variable_width + 2) + padded(s.option, option_width + 2) +
           default_text(s) + "\n";
    std::string help = s.help;
    // An empty range adds nothing, so no row ends in "()". For connect-timeout the line becomes
    // "seconds to connect (1 to 3600)".
    if (const std::string range = range_text(s); !range.empty()) help += " (" + range + ")";
    out += "      " + help + "\n";
  }
  return out;
}

}  // namespace config
