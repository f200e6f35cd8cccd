// The wrappers and the two handle holders. The only file that includes the
// client library's header: library pointers live in the holders below and
// never leave this file. Every call that talks to the server goes through
// the library's non-blocking form and the wait loop below, so a time-out is
// always in force and the wait hook runs while the server is silent. On
// Windows the library's TLS (SChannel) fails in the non-blocking form: there
// the blocking call runs on a thread of its own, bounded by the library's
// time-outs, while the calling thread runs the hook.
#include "store/mysql_api.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#ifdef _WIN32
#include <future>
#endif

#include "console/base/call_record.h"
#include "console/errors/error.h"
#include "store/connect_plan.h"
#include "store/failure.h"
#include "store/host_lookup.h"
#include "store/socket_wait.h"
#include "store/wait_hook.h"

namespace store {

namespace {

HandleCounts counts;

// The argument error every wrapper raises for a handle it cannot use. The
// handle itself appears as no value: it holds nothing worth showing.
void argument_error(const char* wrapper, std::vector<console::Value> args) {
  console::raise_error(1, 2020, wrapper, std::move(args));
}

}  // namespace

// Holds one connection. Closed once, by the destructor, when the last
// ConnectionHandle lets go; a holder without a connection is the null handle.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (mysql) {
      // A call given up half-way left the library mid-exchange: cut the
      // socket first so that closing cannot wait on the silent server.
      if (abandoned) cut_socket(static_cast<SocketValue>(mysql_get_socket(mysql)));
      mysql_close(mysql);
      mysql = nullptr;
      ++counts.connections_closed;
    }
  }
  MYSQL* mysql = nullptr;
  std::uint32_t id = 0;
  bool abandoned = false;
  std::string host;
  int port = 3306;
  std::string socket;  // the local socket used; empty: TCP
  bool encrypted = false;
  bool timed_out = false;  // the last call's wait ran out
  int read_ms = 30000, write_ms = 30000;
};

// Holds one stored result set; freed once, by ResultSetFree.
class ResultSet {
 public:
  explicit ResultSet(MYSQL_RES* r) : res(r) {}
  ResultSet(const ResultSet&) = delete;
  ResultSet& operator=(const ResultSet&) = delete;
  ~ResultSet() {
    mysql_free_result(res);
    ++counts.results_freed;
  }
  MYSQL_RES* res;
};

void ResultSetFree::operator()(ResultSet* result) const noexcept { delete result; }

namespace {

MYSQL* live(const ConnectionHandle& h) { return h ? h->mysql : nullptr; }
MYSQL_RES* live(const ResultHandle& h) { return h ? h->res : nullptr; }

WaitHook& wait_hook() {
  static WaitHook hook;
  return hook;
}

// Between two runs of the hook: short enough for a cancel key to act well
// within a second.
constexpr int kHookPeriodMs = 100;

#ifdef _WIN32
// Runs one library call to its end in its blocking form, `block()`, on a
// thread of its own, and the hook here meanwhile. A hook that ends the wait
// cuts the socket, so that the call can return, and waits for it (a connect
// still under way ends within its time-out). The system's error may not
// tell a time-out: a call that took its whole time ran out of it.
template <typename Start, typename Cont, typename Block>
bool drive(MYSQL* m, int read_ms, int write_ms, Start, Cont, Block block) {
  using namespace std::chrono;
  const auto began = steady_clock::now();
  const auto socket = static_cast<SocketValue>(mysql_get_socket(m));
  // On an open connection the call may not outlive its time-out, whatever
  // the library's TLS layer does with its waits: the answers the chat waits
  // for are a few rows, so the whole call is bounded, and then cut.
  const bool open = socket != static_cast<SocketValue>(MARIADB_INVALID_SOCKET);
  const auto limit = milliseconds(std::max(read_ms, write_ms) + kHookPeriodMs);
  bool cut = false;
  auto call = std::async(std::launch::async, block);
  try {
    while (call.wait_for(milliseconds(kHookPeriodMs)) != std::future_status::ready) {
      if (wait_hook()) wait_hook()();
      if (open && !cut && steady_clock::now() - began >= limit) {
        cut_socket(socket);
        cut = true;
      }
    }
  } catch (...) {
    cut_socket(socket);
    call.wait();
    throw;
  }
  return cut || steady_clock::now() - began >= milliseconds(std::min(read_ms, write_ms));
}
#else
// Waits for what the library asked for (MYSQL_WAIT_* bits in `status`) and
// answers what happened. The library names its own time-out when it has one
// (MYSQL_WAIT_TIMEOUT); otherwise `fallback_ms` bounds the wait, so no wait
// is ever without limit.
int wait_for(MYSQL* m, int status, int fallback_ms) {
  using namespace std::chrono;
  const int timeout_ms = (status & MYSQL_WAIT_TIMEOUT) ? static_cast<int>(mysql_get_timeout_value_ms(m)) : fallback_ms;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  int events = 0;
  if (status & MYSQL_WAIT_READ) events |= kSocketReadable;
  if (status & MYSQL_WAIT_WRITE) events |= kSocketWritable;
  if (status & MYSQL_WAIT_EXCEPT) events |= kSocketExceptional;
  const auto socket = static_cast<SocketValue>(mysql_get_socket(m));
  for (;;) {
    if (wait_hook()) wait_hook()();
    const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
    if (left <= 0) return MYSQL_WAIT_TIMEOUT;
    const int came = wait_socket(socket, events, static_cast<int>(std::min<long long>(left, kHookPeriodMs)));
    int out = 0;
    if (came & kSocketReadable) out |= MYSQL_WAIT_READ;
    if (came & kSocketWritable) out |= MYSQL_WAIT_WRITE;
    if (came & kSocketExceptional) out |= MYSQL_WAIT_EXCEPT;
    if (out) return out;
  }
}

// Runs one non-blocking library call to its end: `start()` and `cont(events)`
// answer 0 when done, else what to wait for next (`block`, the blocking
// form, is Windows'). True when a wait ran out of time.
template <typename Start, typename Cont, typename Block>
bool drive(MYSQL* m, int read_ms, int write_ms, Start start, Cont cont, Block) {
  int status = start();
  bool timed_out = false;
  while (status != 0) {
    const bool writing = (status & MYSQL_WAIT_WRITE) && !(status & MYSQL_WAIT_READ);
    int came = wait_for(m, status, writing ? write_ms : read_ms);
    if (came != MYSQL_WAIT_TIMEOUT) {
      status = cont(came);
      continue;
    }
    timed_out = true;
    if (!(status & MYSQL_WAIT_TIMEOUT)) {
      // A wait without a time-out of the library's own: over TLS it asks
      // for the socket alone and, told that the time ran out, asks for the
      // same wait again, so the call would never end. Cut the socket and
      // hand back what it asked for: its next read or write fails at once
      // and the call ends in its lost-connection error.
      cut_socket(static_cast<SocketValue>(mysql_get_socket(m)));
      came = status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT);
    }
    status = cont(came);
  }
  return timed_out;
}
#endif

// A statement's call on an open connection; a hook that ends the process
// leaves the connection marked as given up.
template <typename Start, typename Cont, typename Block>
void drive(Connection& c, Start start, Cont cont, Block block) {
  try {
    c.timed_out = drive(c.mysql, c.read_ms, c.write_ms, start, cont, block);
  } catch (...) {
    c.abandoned = true;
    throw;
  }
}

void record(const Connection& c, FailurePhase phase) {
  const char* text = mysql_error(c.mysql);
  record_failure(
      {phase, mysql_errno(c.mysql), text ? text : "", c.host, c.port, c.encrypted, {}, c.timed_out, c.socket});
}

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

}  // namespace

WaitHook set_wait_hook(WaitHook hook) {
  WaitHook previous = std::move(wait_hook());
  wait_hook() = std::move(hook);
  return previous;
}

bool is_open(const ConnectionHandle& handle) { return live(handle) != nullptr; }

std::uint32_t connection_id(const ConnectionHandle& handle) { return is_open(handle) ? handle->id : 0; }

std::string socket_text(const ConnectionHandle& handle) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(connection_id(handle)));
  return buf;
}

HandleCounts handle_counts() { return counts; }

AppliedOptions applied_options(const ConnectOptions& options, const std::string& host, std::optional<int> port) {
  AppliedOptions out;
  MYSQL* m = mysql_init(nullptr);
  if (!m) return out;
  apply_plan(m, connect_plan(options, host, port));
  my_bool flag = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_SSL_ENFORCE, &flag) == 0) out.tls_requested = flag != 0;
  flag = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &flag) == 0) out.verify_server_cert = flag != 0;
  unsigned protocol = 0;
  if (mysql_get_optionv(m, MYSQL_OPT_PROTOCOL, &protocol) == 0) out.tcp = protocol == MYSQL_PROTOCOL_TCP;
  const char* text = nullptr;
  if (mysql_get_optionv(m, MYSQL_DEFAULT_AUTH, &text) == 0 && text) out.default_auth = text;
  text = nullptr;
  if (mysql_get_optionv(m, MARIADB_OPT_TLS_PEER_FP, &text) == 0 && text) out.fingerprint = text;
  mysql_close(m);
  return out;
}

ConnectionHandle MYSQL_REAL_CONNECT(const std::string& host, const std::string& user, const std::string& password,
                                    std::optional<int> port, const ConnectOptions& options) {
  console::CallFrame frame("MYSQL_REAL_CONNECT");
  auto handle = std::make_shared<Connection>();
  if (port && (*port < 0 || *port > 65535)) {
    argument_error("MYSQL_REAL_CONNECT", {host, user, console::Nil{}, static_cast<double>(*port)});
    return handle;
  }
  const ConnectPlan plan = connect_plan(options, host, port);
  const int port_number = plan.port;
  const bool wants_tls = options.ssl_mode >= SslMode::Required;
  const auto failed = [&](unsigned code, std::string text, bool timed_out, std::string hint = {}) {
    record_failure({FailurePhase::Connect, code, std::move(text), host, port_number, wants_tls, std::move(hint),
                    timed_out, plan.socket});
  };
  const auto seconds = [](int s) { return static_cast<unsigned>(std::max(s, 1)); };
  const unsigned connect_s = seconds(options.connect_timeout), read_s = seconds(options.read_timeout),
                 write_s = seconds(options.write_timeout);
  const int connect_ms = static_cast<int>(connect_s) * 1000;
  // A handle with every option of the plan.
  const auto new_handle = [&]() -> MYSQL* {
    MYSQL* made = mysql_init(nullptr);
    if (!made) return nullptr;
    // The library's default would be utf8mb4, under which the server
    // refuses every byte above 127 that is not valid UTF-8; the console's
    // text is single-byte, so the connection speaks latin1 and stores bytes
    // as they are. No option file is read by the library, so nothing
    // overrides this.
    mysql_options(made, MYSQL_SET_CHARSET_NAME, "latin1");
    mysql_options(made, MYSQL_OPT_NONBLOCK, nullptr);
    mysql_options(made, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
    mysql_options(made, MYSQL_OPT_READ_TIMEOUT, &read_s);
    mysql_options(made, MYSQL_OPT_WRITE_TIMEOUT, &write_s);
    apply_plan(made, plan);
    return made;
  };

  // The library looks the name up with a blocking call that no hook
  // interrupts: done here first, bounded and cancellable. The library then
  // gets the addresses, one after the other as it would try them, unless it
  // must match the name to the certificate (VERIFY_IDENTITY): it then looks
  // the name up again, just answered.
  std::vector<std::string> addresses{host};
  if (plan.socket.empty() && !is_numeric_host(host)) {
    const HostLookup found = look_up_host(host, connect_ms, wait_hook());
    if (!found.found) {
      failed(kUnknownHost, "Unknown server host '" + host + "' (" + found.why + ")", found.timed_out);
      return handle;
    }
    if (!plan.verify_server_cert) addresses = found.addresses;
  }

  PendingConnect pending{nullptr};
  MYSQL* m = nullptr;
  MYSQL* connected = nullptr;
  bool timed_out = false;
  const char* socket_path = plan.socket.empty() ? nullptr : plan.socket.c_str();
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (pending.m) {
      mysql_close(pending.m);
      pending.m = nullptr;
    }
    pending.done = false;
    pending.m = m = new_handle();
    if (!m) return handle;
    const char* address = addresses[i].c_str();
    timed_out = drive(
        m, connect_ms, connect_ms,
        [&] {
          return mysql_real_connect_start(&connected, m, address, user.c_str(), password.c_str(), nullptr,
                                          static_cast<unsigned>(port_number), socket_path, 0);
        },
        [&](int events) { return mysql_real_connect_cont(&connected, m, events); },
        [&] {
          connected = mysql_real_connect(m, address, user.c_str(), password.c_str(), nullptr,
                                         static_cast<unsigned>(port_number), socket_path, 0);
        });
    pending.done = true;
    // Only an address that took no connection gives way to the next.
    const unsigned code = mysql_errno(m);
    if (connected || (code != kCannotConnect && code != kCannotConnectTcp)) break;
  }
  if (!connected) {
    const unsigned code = mysql_errno(m);
    if (code == kMethodNotAllowed) {
      failed(code, kMethodRefused, timed_out, kMethodHint);
      return handle;
    }
    const char* text = mysql_error(m);
    failed(code, text ? text : "", timed_out);
    return handle;
  }
  // The library only knows how to prefer TLS; whether the session is what
  // the mode promises is checked here, on the session itself.
  const bool encrypted = mysql_get_ssl_cipher(m) != nullptr;
  if (wants_tls && !encrypted) {
    failed(0,
           "the server offers no encrypted connection, and BRIVOLA_SSL_MODE=" +
               std::string(ssl_mode_name(options.ssl_mode)) + " asks for one",
           false, "BRIVOLA_SSL_MODE (PREFERRED or DISABLED allow plaintext), or TLS on the server");
    return handle;
  }
  // The library keeps the password for a reconnection, which is never made:
  // overwrite its copy.
  if (m->passwd) {
    volatile char* p = m->passwd;
    for (std::size_t i = 0, n = std::strlen(m->passwd); i < n; ++i) p[i] = '\0';
  }
#ifndef _WIN32
  // The library leaves a TLS session's socket blocking: each read would then
  // wait inside the call, up to the read time-out and with no hook running,
  // and only then ask for a wait of its own, without a time-out. Made
  // non-blocking, every wait comes here, to the wait loop.
  if (encrypted) make_nonblocking(static_cast<SocketValue>(mysql_get_socket(m)));
#endif
  handle->mysql = m;
  pending.m = nullptr;
  handle->id = static_cast<std::uint32_t>(mysql_thread_id(m));
  handle->host = host;
  handle->port = port_number;
  handle->socket = plan.socket;
  handle->encrypted = encrypted;
  handle->read_ms = static_cast<int>(read_s) * 1000;
  handle->write_ms = static_cast<int>(write_s) * 1000;
  ++counts.connections_opened;
  clear_failure();
  return handle;
}

bool is_encrypted(const ConnectionHandle& handle) { return is_open(handle) && handle->encrypted; }

unsigned MYSQL_ERRNO(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  return m ? mysql_errno(m) : 0;
}

int MYSQL_SELECT_DB(const ConnectionHandle& handle, const std::string& database) {
  console::CallFrame frame("MYSQL_SELECT_DB");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_SELECT_DB", {console::Nil{}, database});
    return 1;
  }
  int status = 0;
  drive(
      *handle, [&] { return mysql_select_db_start(&status, m, database.c_str()); },
      [&](int events) { return mysql_select_db_cont(&status, m, events); },
      [&] { status = mysql_select_db(m, database.c_str()); });
  if (status != 0) record(*handle, FailurePhase::SelectDb);
  else clear_failure();
  return status;
}

int MYSQL_QUERY(const ConnectionHandle& handle, const std::string& statement) {
  console::CallFrame frame("MYSQL_QUERY");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_QUERY", {console::Nil{}, statement});
    return 1;
  }
  int status = 0;
  drive(
      *handle, [&] { return mysql_query_start(&status, m, statement.c_str()); },
      [&](int events) { return mysql_query_cont(&status, m, events); },
      [&] { status = mysql_query(m, statement.c_str()); });
  if (status != 0) record(*handle, FailurePhase::Statement);
  else clear_failure();
  return status;
}

int MYSQL_SEND_QUERY(const ConnectionHandle& handle, const std::string& statement) {
  console::CallFrame frame("MYSQL_SEND_QUERY");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_SEND_QUERY", {console::Nil{}, statement});
    return 1;
  }
  int status = 0;
  const auto length = static_cast<unsigned long>(statement.size());
  drive(
      *handle, [&] { return mysql_send_query_start(&status, m, statement.c_str(), length); },
      [&](int events) { return mysql_send_query_cont(&status, m, events); },
      [&] { status = mysql_send_query(m, statement.c_str(), length); });
  if (status != 0) record(*handle, FailurePhase::Statement);
  return status;
}

bool MYSQL_ANSWER_WAITING(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  if (!m) return true;  // the read then says what is wrong
#ifdef _WIN32
  return true;
#else
  // Nothing of the answer has been read yet, so the library holds none of
  // it (TLS included): the socket alone tells.
  return wait_socket(static_cast<SocketValue>(mysql_get_socket(m)), kSocketReadable, 0) != 0;
#endif
}

int MYSQL_READ_QUERY_RESULT(const ConnectionHandle& handle) {
  console::CallFrame frame("MYSQL_READ_QUERY_RESULT");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_READ_QUERY_RESULT", {console::Nil{}});
    return 1;
  }
  my_bool status = 0;
  drive(
      *handle, [&] { return mysql_read_query_result_start(&status, m); },
      [&](int events) { return mysql_read_query_result_cont(&status, m, events); },
      [&] { status = mysql_read_query_result(m); });
  if (status != 0) record(*handle, FailurePhase::Statement);
  else clear_failure();
  return status;
}

std::int64_t connection_socket(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  return m ? static_cast<std::int64_t>(mysql_get_socket(m)) : -1;
}

ResultHandle MYSQL_STORE_RESULT(const ConnectionHandle& handle) {
  console::CallFrame frame("MYSQL_STORE_RESULT");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_STORE_RESULT", {console::Nil{}});
    return {};
  }
  MYSQL_RES* res = nullptr;
  drive(
      *handle, [&] { return mysql_store_result_start(&res, m); },
      [&](int events) { return mysql_store_result_cont(&res, m, events); }, [&] { res = mysql_store_result(m); });
  if (!res) {
    if (mysql_errno(m) != 0) record(*handle, FailurePhase::Statement);
    return {};
  }
  ResultHandle out;
  try {
    out.reset(new ResultSet(res));
  } catch (...) {
    mysql_free_result(res);
    throw;
  }
  ++counts.results_stored;
  return out;
}

std::uint64_t MYSQL_NUM_ROWS(const ResultHandle& result) {
  console::CallFrame frame("MYSQL_NUM_ROWS");
  MYSQL_RES* res = live(result);
  if (!res) {
    argument_error("MYSQL_NUM_ROWS", {console::Nil{}});
    return 0;
  }
  return mysql_num_rows(res);
}

unsigned MYSQL_NUM_FIELDS(const ResultHandle& result) {
  console::CallFrame frame("MYSQL_NUM_FIELDS");
  MYSQL_RES* res = live(result);
  if (!res) {
    argument_error("MYSQL_NUM_FIELDS", {console::Nil{}});
    return 0;
  }
  return mysql_num_fields(res);
}

FieldStruct MYSQL_FETCH_FIELD(const ResultHandle& result) {
  console::CallFrame frame("MYSQL_FETCH_FIELD");
  MYSQL_RES* res = live(result);
  if (!res) {
    argument_error("MYSQL_FETCH_FIELD", {console::Nil{}});
    return {};
  }
  FieldStruct out;
  const MYSQL_FIELD* f = mysql_fetch_field(res);
  if (!f) return out;
  out.present = true;
  out.name.assign(f->name ? f->name : "", f->name ? f->name_length : 0);
  out.table.assign(f->table ? f->table : "", f->table ? f->table_length : 0);
  out.def.assign(f->def ? f->def : "", f->def ? f->def_length : 0);
  out.type = static_cast<int>(f->type);
  out.length = f->length;
  out.max_length = f->max_length;
  out.flags = f->flags;
  out.decimals = f->decimals;
  return out;
}

std::optional<std::vector<FieldValue>> MYSQL_FETCH_ROW(const ResultHandle& result) {
  console::CallFrame frame("MYSQL_FETCH_ROW");
  MYSQL_RES* res = live(result);
  if (!res) return std::nullopt;
  std::vector<FieldValue> out(mysql_num_fields(res));
  MYSQL_ROW row = mysql_fetch_row(res);
  if (!row) return out;
  const unsigned long* lengths = mysql_fetch_lengths(res);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (row[i]) out[i] = std::string(row[i], lengths[i]);
    else out[i] = std::string();
  }
  return out;
}

void MYSQL_DATA_SEEK(const ResultHandle& result, std::uint64_t offset) {
  console::CallFrame frame("MYSQL_DATA_SEEK");
  MYSQL_RES* res = live(result);
  if (!res) {
    argument_error("MYSQL_DATA_SEEK", {console::Nil{}, static_cast<double>(offset)});
    return;
  }
  mysql_data_seek(res, offset);
}

std::string MYSQL_ERROR(const ConnectionHandle& handle) {
  console::CallFrame frame("MYSQL_ERROR");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_ERROR", {console::Nil{}});
    return {};
  }
  const char* text = mysql_error(m);
  return text ? text : "";
}

std::string client_library_version() {
  const char* info = mysql_get_client_info();
  std::string text = std::string("MariaDB Connector/C ") + (info ? info : "of unknown version");
#ifdef MARIADB_PACKAGE_VERSION
  if (!info || std::strcmp(info, MARIADB_PACKAGE_VERSION) != 0) text += " (built with " MARIADB_PACKAGE_VERSION ")";
#endif
  return text;
}

}  // namespace store
