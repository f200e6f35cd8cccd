// Reading the settings: the table's defaults, then the option files, then
// the environment, each value checked as it is read and the files and the
// rules between settings checked once all are known.
#include "config/settings.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "console/base/ascii.h"

#include "config/environment.h"
#include "config/host_list.h"
#include "config/option_files.h"
#include "config/secret.h"
#include "config/setting_table.h"

namespace config {

namespace fs = std::filesystem;

namespace {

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

std::optional<bool> flag(const std::string& text) {
  std::string low = text;
  for (char& c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (low == "1" || low == "on" || low == "true") return true;
  if (low == "0" || low == "off" || low == "false") return false;
  return std::nullopt;
}

// "ssl-key (BRIVOLA_SSL_KEY)": both names of a setting, for messages that
// send the user to another one.
std::string both_names(const char* option) {
  const Setting* s = setting_named(option);
  return s && s->variable ? std::string(option) + " (" + s->variable + ")" : std::string(option);
}

// Whether the file's first megabyte holds the text: a PEM block's marker.
// What was read is overwritten: it may be a private key.
bool file_holds(const std::string& path, std::string_view marker) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::size_t{1024} * 1024, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  const bool found = text.find(marker) != std::string::npos;
  wipe_secret(text);
  return found;
}

// A certificate's SHA-1 fingerprint as the clients print it: 40 hex digits,
// bare or in pairs with colons. Kept bare and upper case.
std::optional<std::string> fingerprint(const std::string& text) {
  const bool paired = text.size() == 59;
  if (!paired && text.size() != 40) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (paired && i % 3 == 2) {
      if (c != ':') return std::nullopt;
    } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) {
      out += c;
    } else if (c >= 'a' && c <= 'f') {
      out += static_cast<char>(c - 'a' + 'A');
    } else {
      return std::nullopt;
    }
  }
  return out;
}

class Reading {
 public:
  Reading() : given_(setting_table().size()) {
    for (const Setting& row : setting_table())
      if (row.default_value) apply(row, std::string(row.default_value), Source{});
  }

  // One value for the row; nullopt for a bare name in an option file.
  void apply(const Setting& row, const std::optional<std::string>& value, const Source& source) {
    Given& given = given_[index(row)];
    std::string text = value.value_or("");
    if (!value && row.kind != Kind::Flag && row.kind != Kind::LiveMode) fail(row, source, "", "needs a value");
    std::visit([&](auto* slot) { store(row, source, text, !value, slot); }, row.target(s_));
    given.source = source;
    given.text = row.kind == Kind::Secret ? std::string() : text;
    wipe_secret(text);
  }

  Settings finish() {
    const Setting& mode = *setting_named("ssl-mode");
    const Setting& verify = *setting_named("ssl-verify-server-cert");
    const Given* mode_given = &given_[index(mode)];
    const char* mode_option = mode.option;
    if (s_.verify_server_cert && mode_given->source.is_default()) {
      s_.options.ssl_mode = SslMode::VerifyIdentity;
      mode_given = &given_[index(verify)];
      mode_option = verify.option;
    }
    for (const Setting& row : setting_table()) check_path(row);
    const SslMode m = s_.options.ssl_mode;
    // A pin that no TLS session would ever check would only seem to protect.
    if (m == SslMode::Disabled && !s_.options.ssl_fp.empty())
      fail(*setting_named("ssl-fp"), "needs TLS, which " + both_names("ssl-mode") + " DISABLED turns off");
    // Without a CA nothing would check the chain: such a mode would promise
    // what the connection does not do.
    if ((m == SslMode::VerifyCa || m == SslMode::VerifyIdentity) && s_.options.ssl_ca.empty() &&
        s_.options.ssl_capath.empty())
      throw SettingError{mode_given->source, mode_option, mode_given->text,
                         std::string(ssl_mode_name(m)) + " needs the authority that signed the server's certificate: " +
                             both_names("ssl-ca") + " or " + both_names("ssl-capath")};
    // A certificate and its key may share one file, as the client library
    // allows; else one without the other cannot make a connection.
    const auto& o = s_.options;
    if (!o.ssl_cert.empty() && o.ssl_key.empty() && !file_holds(o.ssl_cert, "PRIVATE KEY-----"))
      fail(*setting_named("ssl-cert"), "a client certificate needs its private key: " + both_names("ssl-key"));
    if (!o.ssl_key.empty() && o.ssl_cert.empty() && !file_holds(o.ssl_key, "CERTIFICATE-----"))
      fail(*setting_named("ssl-key"), "a private key needs its client certificate: " + both_names("ssl-cert"));
    return std::move(s_);
  }

 private:
  struct Given {
    Source source;
    std::string text;  // as written; empty for a secret
  };
  Settings s_;
  std::vector<Given> given_;  // per row of the table

  static std::size_t index(const Setting& row) { return static_cast<std::size_t>(&row - setting_table().data()); }

  [[noreturn]] static void fail(const Setting& row, const Source& source, const std::string& text, std::string why) {
    throw SettingError{source, row.option, row.kind == Kind::Secret ? std::string() : text, std::move(why)};
  }
  // A fault of the value in force.
  [[noreturn]] void fail(const Setting& row, std::string why) const {
    const Given& given = given_[index(row)];
    throw SettingError{given.source, row.option, given.text, std::move(why)};
  }

  int number(const Setting& row, const Source& source, const std::string& text, const char* what) const {
    const auto n = digits(text);
    if (!n || *n < row.min || *n > row.max)
      fail(row, source, text,
           std::string("not ") + what + " from " + std::to_string(row.min) + " to " + std::to_string(row.max));
    return static_cast<int>(*n);
  }

  void store(const Setting& row, const Source& source, const std::string& text, bool, std::string* slot) {
    if (row.kind == Kind::Hosts) {
      const HostList list = parse_host_list(text);
      if (!list.error.empty()) fail(row, source, text, "not a list of host[:port] separated by commas: " + list.error);
    }
    if (row.kind == Kind::Fingerprint) {
      const auto fp = fingerprint(text);
      if (!fp) fail(row, source, text, "not a SHA-1 fingerprint: 40 hex digits, bare or in pairs separated by colons");
      *slot = *fp;
      return;
    }
    *slot = text;
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool, std::optional<int>* slot) {
    *slot = number(row, source, text, "a port number");
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool, int* slot) {
    *slot = number(row, source, text, "a number of seconds");
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool, SslMode* slot) {
    const auto mode = ssl_mode_named(text);
    if (!mode) fail(row, source, text, "not one of " + range_text(row));
    *slot = *mode;
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool, Notify* slot) {
    const std::string low = console::ascii_lower(text);
    if (low == "all") *slot = Notify::All;
    else if (low == "mention") *slot = Notify::Mention;
    else if (low == "none") *slot = Notify::None;
    else fail(row, source, text, "not one of " + range_text(row));
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool bare, Live* slot) {
    // The flag's old values keep their meaning: on is the look, off none.
    const std::string low = console::ascii_lower(text);
    if (low == "push") {
      *slot = Live::Push;
      return;
    }
    const auto on = bare ? std::optional<bool>(true) : flag(text);
    if (!on) fail(row, source, text, "not one of " + range_text(row));
    *slot = *on ? Live::Look : Live::Off;
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool, Layout* slot) {
    const std::string low = console::ascii_lower(text);
    if (low == "fit") *slot = Layout::Fit;
    else if (low == "fixed") *slot = Layout::Fixed;
    else fail(row, source, text, "not one of " + range_text(row));
  }
  void store(const Setting& row, const Source& source, const std::string& text, bool bare, bool* slot) {
    // A bare name switches the option on.
    const auto on = bare ? std::optional<bool>(true) : flag(text);
    if (!on) fail(row, source, text, "not 1 or 0");
    *slot = *on;
  }

  // The files are checked once the value in force is known: a later source
  // may have replaced a wrong one.
  void check_path(const Setting& row) {
    if (row.kind != Kind::File && row.kind != Kind::Directory) return;
    const Target target = row.target(s_);
    const auto* slot = std::get_if<std::string*>(&target);
    if (!slot || (*slot)->empty()) return;
    const std::string& path = **slot;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (ec) fail(row, "cannot be read: " + ec.message());
    if (row.kind == Kind::Directory) {
      if (!fs::is_directory(st)) fail(row, "not a directory");
      fs::directory_iterator it(path, ec);
      if (ec) fail(row, "cannot be read: " + ec.message());
      return;
    }
    if (fs::is_directory(st)) fail(row, "a directory, not a file");
    if (!fs::is_regular_file(st)) fail(row, "not a regular file");
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
      const int error = errno;
      fail(row, std::string("cannot be read: ") + (error != 0 ? std::strerror(error) : "it does not open"));
    }
  }
};

}  // namespace

Settings settings() {
  const Environment env = process_environment();
  return read_settings(env, option_file_paths(env));
}

Settings read_settings(const Environment& env, const std::vector<fs::path>& option_files) {
  return settings_from(env, read_option_files(option_files));
}

Settings settings_from(const Environment& env, OptionFiles files) {
  Reading reading;
  // The files' values are overwritten when they go, also when one of them
  // is refused: any of them may be the password.
  struct Wiped {
    OptionFiles& files;
    ~Wiped() {
      for (OptionEntry& e : files.entries)
        if (e.value) wipe_secret(*e.value);
    }
  } wiped{files};
  for (const OptionEntry& e : files.entries) {
    // Options of other programs, or ones the connection keeps fixed, are
    // not the client's business.
    const Setting* row = setting_named(e.name);
    if (!row) continue;
    // An empty pin counts as unset, as an empty variable does: it neither
    // pins nor takes away the pin of an earlier file.
    if (row->kind == Kind::Fingerprint && e.value && e.value->empty()) continue;
    reading.apply(*row, e.value, Source{"", e.file, e.line});
  }
  for (const Setting& row : setting_table()) {
    if (!row.variable) continue;
    std::optional<std::string> value = non_empty_variable(env, row.variable);
    if (!value) continue;
    reading.apply(row, value, Source{row.variable, "", 0});
    if (row.kind == Kind::Secret) wipe_secret(*value);
  }
  Settings s = reading.finish();
  s.warnings = std::move(files.warnings);
  return s;
}

}  // namespace config
