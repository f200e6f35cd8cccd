// The connect: the handle's options (latin1, time-outs, the plan's TLS,
// methods and transport), the name's bounded lookup, one try per address,
// the session's check against the TLS mode, and the password's wipe.
#include <algorithm>
#include <cstring>
#include <vector>

#include "console/base/call_record.h"
#include "console/base/wait_set.h"
#include "console/errors/error.h"
#include "store/connect_plan.h"
#include "store/host_lookup.h"
#include "store/mysql_private.h"
#include "store/socket_wait.h"

namespace store {

namespace {

// Puts the plan's choices into the handle: TLS request, files, fingerprint
// and identity check, the methods allowed, and the transport.
void apply_plan(MYSQL* m, const ConnectPlan& p) {
  auto text = [m](mysql_option option, const std::string& value) {
    if (!value.empty()) mysql_options(m, option, value.c_str());
  };
  my_bool on = 1, off = 0;
  if (p.tls_requested) {
    text(MYSQL_OPT_SSL_CA, p.ca);
    text(MYSQL_OPT_SSL_CAPATH, p.capath);
    text(MYSQL_OPT_SSL_CERT, p.cert);
    text(MYSQL_OPT_SSL_KEY, p.key);
    text(MARIADB_OPT_TLS_PEER_FP, p.fingerprint);
    // TLS whenever the server offers it. On its own the library falls back
    // to plaintext when it does not: the modes that forbid that are checked
    // after the connect, and only methods that never hand the password over
    // are allowed until then.
    mysql_options(m, MYSQL_OPT_SSL_ENFORCE, &on);
  }
  // With a CA the library checks the chain; this adds the host name, and
  // makes a server without TLS fail before any credential is sent.
  mysql_options(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, p.verify_server_cert ? &on : &off);
  mysql_options(m, MARIADB_OPT_RESTRICTED_AUTH, p.allowed_auth.c_str());
  text(MYSQL_DEFAULT_AUTH, p.default_auth);
  unsigned protocol = p.socket.empty() ? MYSQL_PROTOCOL_TCP : MYSQL_PROTOCOL_SOCKET;
  mysql_options(m, MYSQL_OPT_PROTOCOL, &protocol);
}

// The library's refusal of a method outside the allowed list.
constexpr unsigned kMethodNotAllowed = 5010;
// The library's "Unknown server host", given to a lookup that failed here.
constexpr unsigned kUnknownHost = 2005;
// No connection taken at the address (the local socket's, TCP's).
constexpr unsigned kCannotConnect = 2002;
constexpr unsigned kCannotConnectTcp = 2003;

// Why a method was refused, and the ways out. The library's own text names
// the method wrongly (an offset into a buffer already reused), and the
// packet that named it is gone by then.
constexpr const char kMethodRefused[] =
    "the server asks for the password by a method that would hand it over (caching_sha2_password, "
    "sha256_password, clear text or the PAM dialog), which is not allowed here";
constexpr const char kMethodHint[] =
    "such a method is allowed only with the server's identity verified first: BRIVOLA_SSL_MODE=VERIFY_IDENTITY "
    "with BRIVOLA_SSL_CA, or BRIVOLA_SSL_FP (the server certificate's fingerprint); or give the account "
    "mysql_native_password or ed25519";

// Closes a connection that is not handed out; for a connect given up
// half-way, the socket is cut first.
struct PendingConnect {
  MYSQL* m;
  bool done = false;
  ~PendingConnect() {
    if (!m) return;
    if (!done) cut_socket(static_cast<SocketValue>(mysql_get_socket(m)));
    mysql_close(m);
  }
};

// The connect in both the library's forms, to one address.
class ConnectCall final : public LibraryCall {
 public:
  ConnectCall(MYSQL* m, const char* address, const std::string& user, const std::string& password, int port,
              const char* socket_path)
      : m_(m),
        address_(address),
        user_(user),
        password_(password),
        port_(static_cast<unsigned>(port)),
        socket_(socket_path) {}
  int start() override {
    return mysql_real_connect_start(&connected, m_, address_, user_.c_str(), password_.c_str(), nullptr, port_, socket_,
                                    0);
  }
  int cont(int events) override { return mysql_real_connect_cont(&connected, m_, events); }
  void block() override {
    connected = mysql_real_connect(m_, address_, user_.c_str(), password_.c_str(), nullptr, port_, socket_, 0);
  }
  MYSQL* connected = nullptr;

 private:
  MYSQL* m_;
  const char* address_;
  const std::string& user_;
  const std::string& password_;
  unsigned port_;
  const char* socket_;
};

// The library keeps the password for a reconnection, which is never made:
// its copy is overwritten once connected.
void wipe_password(MYSQL* m) {
  if (!m->passwd) return;
  volatile char* p = m->passwd;
  for (std::size_t i = 0, n = std::strlen(m->passwd); i < n; ++i) p[i] = '\0';
}

// Seconds for the library's time-out options: at least one.
unsigned whole_seconds(int s) { return static_cast<unsigned>(std::max(s, 1)); }

// A library handle with every option of the plan; null when the library
// has no memory for one.
MYSQL* new_handle(const ConnectPlan& plan, const ConnectOptions& options) {
  MYSQL* made = mysql_init(nullptr);
  if (!made) return nullptr;
  // The library's default would be utf8mb4, under which the server
  // refuses every byte above 127 that is not valid UTF-8; the console's
  // text is single-byte, so the connection speaks latin1 and stores bytes
  // as they are. No option file is read by the library, so nothing
  // overrides this.
  mysql_options(made, MYSQL_SET_CHARSET_NAME, "latin1");
  mysql_options(made, MYSQL_OPT_NONBLOCK, nullptr);
  const unsigned connect_s = whole_seconds(options.connect_timeout), read_s = whole_seconds(options.read_timeout),
                 write_s = whole_seconds(options.write_timeout);
  mysql_options(made, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
  mysql_options(made, MYSQL_OPT_READ_TIMEOUT, &read_s);
  mysql_options(made, MYSQL_OPT_WRITE_TIMEOUT, &write_s);
  apply_plan(made, plan);
  return made;
}

}  // namespace

namespace {

AppliedOptions read_options(MYSQL* m) {
  AppliedOptions out;
  my_bool flag = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_SSL_ENFORCE, &flag) == 0) out.tls_requested = flag != 0;
  flag = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &flag) == 0) out.verify_server_cert = flag != 0;
  unsigned protocol = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_PROTOCOL, &protocol) == 0) out.tcp = protocol == MYSQL_PROTOCOL_TCP;
  const auto text = [m](mysql_option option, std::string& to) {
    const char* value = nullptr;
    if (mysql_get_optionv(m, option, &value) == 0 && value) to = value;
  };
  text(MYSQL_DEFAULT_AUTH, out.default_auth);
  text(MARIADB_OPT_TLS_PEER_FP, out.fingerprint);
  text(MARIADB_OPT_RESTRICTED_AUTH, out.allowed_auth);
  text(MYSQL_OPT_SSL_CA, out.ca);
  text(MYSQL_OPT_SSL_CERT, out.cert);
  text(MYSQL_OPT_SSL_KEY, out.key);
  mysql_get_optionv(m, MYSQL_OPT_CONNECT_TIMEOUT, &out.connect_timeout);
  mysql_get_optionv(m, MYSQL_OPT_READ_TIMEOUT, &out.read_timeout);
  mysql_get_optionv(m, MYSQL_OPT_WRITE_TIMEOUT, &out.write_timeout);
  return out;
}

}  // namespace

AppliedOptions applied_options(const ConnectOptions& options, const std::string& host, std::optional<int> port) {
  MYSQL* m = new_handle(connect_plan(options, host, port), options);
  if (!m) return {};
  AppliedOptions out = read_options(m);
  mysql_close(m);
  return out;
}

AppliedOptions connection_options(const ConnectionHandle& handle) {
  if (!is_open(handle)) return {};
  return read_options(handle->mysql);
}

std::string connection_endpoint(const ConnectionHandle& handle) {
  if (!is_open(handle)) return "";
  return handle->host + ":" + std::to_string(handle->port);
}

ConnectionHandle MYSQL_REAL_CONNECT(const std::string& host, const std::string& user, const std::string& password,
                                    std::optional<int> port, const ConnectOptions& options) {
  console::CallFrame frame("MYSQL_REAL_CONNECT");
  auto handle = std::make_shared<Connection>();
  if (port && (*port < 0 || *port > 65535)) {
    console::raise_error(1, 2020, "MYSQL_REAL_CONNECT", {host, user, console::Nil{}, static_cast<double>(*port)});
    return handle;
  }
  const ConnectPlan plan = connect_plan(options, host, port);
  const bool tls_asked = plan.tls_required;
  // Every address tried, and how it failed there.
  std::vector<EndpointFailure> tried;
  const auto failed = [&](Failure f) {
    f.phase = FailurePhase::Connect;
    f.host = host;
    f.port = plan.port;
    f.socket = plan.socket;
    f.tls_asked = tls_asked;
    f.pinned = !plan.fingerprint.empty();
    f.tried = std::move(tried);
    record_failure(std::move(f));
    return handle;
  };
  const int connect_ms = static_cast<int>(whole_seconds(options.connect_timeout)) * 1000;

  // The library looks the name up with a blocking call that no hook
  // interrupts: done here first, bounded and cancellable. The library then
  // gets the addresses, one after the other as it would try them, unless it
  // must match the name to the certificate (VERIFY_IDENTITY): it then looks
  // the name up again, just answered.
  std::vector<std::string> addresses{host};
  if (plan.socket.empty() && !is_numeric_host(host)) {
    const HostLookup found = look_up_host(host, connect_ms, [] { console::run_statement_task(); });
    if (!found.found) {
      Failure f;
      f.code = kUnknownHost;
      f.text = "Unknown server host '" + host + "' (" + found.why + ")";
      f.timed_out = found.timed_out;
      return failed(std::move(f));
    }
    if (!plan.verify_server_cert) addresses = found.addresses;
  }

  PendingConnect pending{nullptr};
  MYSQL* m = nullptr;
  MYSQL* connected = nullptr;
  bool timed_out = false;
  const char* socket_path = plan.socket.empty() ? nullptr : plan.socket.c_str();
  const std::string* address_used = &host;
  for (const std::string& address : addresses) {
    address_used = &address;
    if (pending.m) {
      mysql_close(pending.m);
      pending.m = nullptr;
    }
    pending.done = false;
    pending.m = m = new_handle(plan, options);
    if (!m) return handle;
    ConnectCall call(m, address.c_str(), user, password, plan.port, socket_path);
    timed_out = drive(m, connect_ms, connect_ms, call);
    pending.done = true;
    connected = call.connected;
    if (connected) break;
    const Failure there = library_failure(m, FailurePhase::Connect, address, plan.port, plan.socket);
    tried.push_back(
        {address, plan.port, plan.socket, there.code, there.sqlstate, there.system_error, there.text, timed_out});
    // Only an address that took no connection gives way to the next.
    if (there.code != kCannotConnect && there.code != kCannotConnectTcp) break;
  }
  if (!connected) {
    Failure f = library_failure(m, FailurePhase::Connect, host, plan.port, plan.socket);
    f.timed_out = timed_out;
    if (f.code == kMethodNotAllowed) {
      f.text = tried.back().text = kMethodRefused;
      f.hint = kMethodHint;
    }
    return failed(std::move(f));
  }
  // The library only knows how to prefer TLS; whether the session is what
  // the mode promises is checked here, on the session itself.
  const bool encrypted = mysql_get_ssl_cipher(m) != nullptr;
  if (tls_asked && !encrypted) {
    Failure f;
    if (options.ssl_mode >= SslMode::Required) {
      f.text = "the server offers no encrypted connection, and BRIVOLA_SSL_MODE=" +
               std::string(ssl_mode_name(options.ssl_mode)) + " asks for one";
      f.hint = "BRIVOLA_SSL_MODE (PREFERRED or DISABLED allow plaintext), or TLS on the server";
    } else {
      f.text =
          "the server offers no encrypted connection, and BRIVOLA_SSL_FP pins a certificate, which only an "
          "encrypted one shows";
      f.hint = "BRIVOLA_SSL_FP (a pin needs TLS on the server)";
    }
    tried.push_back({*address_used, plan.port, plan.socket, 0, {}, 0, f.text, false});
    return failed(std::move(f));
  }
  wipe_password(m);
  if (encrypted) prepare_tls_socket(m);
  handle->mysql = m;
  pending.m = nullptr;
  handle->id = static_cast<std::uint32_t>(mysql_thread_id(m));
  handle->host = host;
  handle->port = plan.port;
  handle->socket = plan.socket;
  handle->tls_asked = tls_asked;
  handle->encrypted = encrypted;
  handle->read_ms = static_cast<int>(whole_seconds(options.read_timeout)) * 1000;
  handle->write_ms = static_cast<int>(whole_seconds(options.write_timeout)) * 1000;
  ++handle_counters().connections_opened;
  clear_failure();
  return handle;
}

}  // namespace store
