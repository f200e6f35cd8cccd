// Connection settings: defaults, then the option files, then the
// environment, each value checked where it is read.
#include "store/settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

#include "builtin_defaults.h"
#include "console/base/ascii.h"
#include "store/host_list.h"
#include "store/option_files.h"
#include "store/setting_list.h"

namespace store {

namespace {

constexpr int kMaxTimeout = 3600;

// Where a value came from, for messages: the variable, or the option and
// its file.
struct Origin {
  std::string name;
  bool secret = false;
};

[[noreturn]] void fail(const Origin& origin, const std::string& value, std::string why) {
  throw SettingError{origin.name, origin.secret ? std::string() : value, std::move(why)};
}

// Plain decimal digits only: a blank, a sign or a unit is a mistake worth
// stopping for, not something to guess around.
std::optional<long> digits(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

int port_value(const Origin& origin, const std::string& text) {
  auto n = digits(text);
  if (!n || *n < 1 || *n > 65535) fail(origin, text, "not a port number from 1 to 65535");
  return static_cast<int>(*n);
}

int timeout_value(const Origin& origin, const std::string& text) {
  auto n = digits(text);
  if (!n || *n < 1 || *n > kMaxTimeout)
    fail(origin, text, "not a number of seconds from 1 to " + std::to_string(kMaxTimeout));
  return static_cast<int>(*n);
}

SslMode mode_value(const Origin& origin, const std::string& text) {
  const std::string up = console::ascii_upper(text);
  for (SslMode m :
       {SslMode::Disabled, SslMode::Preferred, SslMode::Required, SslMode::VerifyCa, SslMode::VerifyIdentity})
    if (up == ssl_mode_name(m)) return m;
  fail(origin, text, "not one of DISABLED, PREFERRED, REQUIRED, VERIFY_CA, VERIFY_IDENTITY");
}

// A certificate's SHA-1 fingerprint as the clients print it: 40 hex digits,
// bare or in pairs with colons. Kept bare and upper case.
std::string fingerprint_value(const Origin& origin, const std::string& text) {
  const bool paired = text.size() == 59;
  bool ok = paired || text.size() == 40;
  std::string out;
  for (std::size_t i = 0; ok && i < text.size(); ++i) {
    const char c = text[i];
    if (paired && i % 3 == 2) {
      ok = c == ':';
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
      out += c;
    } else if (c >= 'a' && c <= 'f') {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      ok = false;
    }
  }
  if (!ok) fail(origin, text, "not a SHA-1 fingerprint: 40 hex digits, bare or in pairs separated by colons");
  return out;
}

bool flag_value(const Origin& origin, const std::optional<std::string>& text) {
  if (!text) return true;  // a bare name switches the option on
  const std::string low = console::ascii_lower(*text);
  if (low == "1" || low == "on" || low == "true") return true;
  if (low == "0" || low == "off" || low == "false") return false;
  fail(origin, *text, "not 1 or 0");
}

Notify notify_value(const Origin& origin, const std::string& text) {
  std::string low = text;
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (low == "all") return Notify::All;
  if (low == "mention") return Notify::Mention;
  if (low == "none") return Notify::None;
  fail(origin, text, "not one of all, mention, none");
}

// The settings being assembled, with where each TLS file came from.
struct Builder {
  Settings s;
  bool mode_given = false;
  bool verify_cert = false;
  std::map<std::string, Origin> file_origin;  // "ca", "capath", "cert", "key"

  // Applies one named value; `name` is the option file's name of it.
  void apply(const std::string& name, const std::optional<std::string>& value, const Origin& origin) {
    if (name == "ssl-verify-server-cert") {
      verify_cert = flag_value(origin, value);
      return;
    }
    if (std::none_of(std::begin(kSettingRows), std::end(kSettingRows),
                     [&](const SettingRow& row) { return row.option == name; }))
      return;  // an option of other programs, or one the connection keeps fixed
    if (!value) fail(origin, "", "needs a value");
    const std::string& v = *value;
    if (name == "host") {
      const HostList list = parse_host_list(v);
      if (!list.error.empty()) fail(origin, v, "not a list of host[:port] separated by commas: " + list.error);
      s.host = v;
    } else if (name == "port") s.port = port_value(origin, v);
    else if (name == "user") s.user = v;
    else if (name == "password") s.password = v;
    else if (name == "database") s.database = v;
    else if (name == "connect-timeout") s.options.connect_timeout = timeout_value(origin, v);
    else if (name == "read-timeout") s.options.read_timeout = timeout_value(origin, v);
    else if (name == "write-timeout") s.options.write_timeout = timeout_value(origin, v);
    else if (name == "socket") s.options.socket = v;
    else if (name == "ssl-fp") s.options.ssl_fp = fingerprint_value(origin, v);
    else if (name == "live") s.live = flag_value(origin, v);
    else if (name == "notify") s.notify = notify_value(origin, v);
    else if (name == "ssl-mode") {
      s.options.ssl_mode = mode_value(origin, v);
      mode_given = true;
    } else {
      const std::string key = name.substr(4);
      std::string& slot = key == "ca"       ? s.options.ssl_ca
                          : key == "capath" ? s.options.ssl_capath
                          : key == "cert"   ? s.options.ssl_cert
                                            : s.options.ssl_key;
      slot = v;
      file_origin[key] = origin;
    }
  }

  void check_file(const char* key, const std::string& path, bool directory) {
    if (path.empty()) return;
    const Origin& origin = file_origin[key];
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || ::access(path.c_str(), R_OK) != 0)
      fail(origin, path, std::string("cannot be read: ") + std::strerror(errno));
    if (directory && !S_ISDIR(st.st_mode)) fail(origin, path, "not a directory");
    if (!directory && S_ISDIR(st.st_mode)) fail(origin, path, "a directory, not a file");
  }

  void finish() {
    if (!mode_given && verify_cert) s.options.ssl_mode = SslMode::VerifyIdentity;
    check_file("ca", s.options.ssl_ca, false);
    check_file("capath", s.options.ssl_capath, true);
    check_file("cert", s.options.ssl_cert, false);
    check_file("key", s.options.ssl_key, false);
    const SslMode m = s.options.ssl_mode;
    // A pin that no TLS session would ever check would only seem to protect.
    if (m == SslMode::Disabled && !s.options.ssl_fp.empty())
      throw SettingError{"BRIVOLA_SSL_FP", s.options.ssl_fp, "needs TLS, which BRIVOLA_SSL_MODE=DISABLED turns off"};
    // Without a CA nothing would check the chain: such a mode would promise
    // what the connection does not do.
    if ((m == SslMode::VerifyCa || m == SslMode::VerifyIdentity) && s.options.ssl_ca.empty() &&
        s.options.ssl_capath.empty())
      throw SettingError{"BRIVOLA_SSL_MODE", std::string(ssl_mode_name(m)),
                         "needs BRIVOLA_SSL_CA or BRIVOLA_SSL_CAPATH (or ssl-ca in an option file): the "
                         "authority that signed the server's certificate"};
  }
};

}  // namespace

std::string_view ssl_mode_name(SslMode mode) {
  switch (mode) {
    case SslMode::Disabled: return "DISABLED";
    case SslMode::Preferred: return "PREFERRED";
    case SslMode::Required: return "REQUIRED";
    case SslMode::VerifyCa: return "VERIFY_CA";
    case SslMode::VerifyIdentity: return "VERIFY_IDENTITY";
  }
  return "PREFERRED";
}

std::string SettingError::message() const {
  if (value.empty()) return setting + ": " + why;
  return setting + "=\"" + value + "\": " + why;
}

Settings settings() { return settings(option_file_paths()); }

Settings settings(const std::vector<std::string>& option_files) {
  Builder b;
  b.s.host = "127.0.0.1";
  // The built-in account, shared with the scripts that provision it.
  b.s.user = builtin_defaults::kUser;
  b.s.password = builtin_defaults::kPassword;
  b.s.database = builtin_defaults::kDatabase;

  std::vector<OptionEntry> entries = read_option_files(option_files);
  for (OptionEntry& e : entries) {
    b.apply(e.name, e.value, Origin{e.name + " in " + e.file, e.name == "password"});
    if (e.value) wipe_secret(*e.value);
  }
  for (const SettingRow& row : kSettingRows) {
    if (row.variable.empty()) continue;
    const std::string variable(row.variable);
    const char* v = std::getenv(variable.c_str());
    if (!v || !*v) continue;
    const bool secret = row.option == "password";
    std::optional<std::string> value(v);
    b.apply(std::string(row.option), value, Origin{variable, secret});
    if (secret) wipe_secret(*value);
  }
  b.finish();
  return std::move(b.s);
}

void wipe_secret(std::string& secret) {
  volatile char* p = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) p[i] = '\0';
  secret.clear();
}

}  // namespace store
