// Thin wrappers over the MariaDB/MySQL C client library, one per library
// call and named after it in upper case. They own the library's handles and
// check them on every call; a missing or dead handle raises the argument
// error (BASE, general code 1, subcode 2020, "Argument error") with the
// wrapper's name as operation, except MYSQL_FETCH_ROW, which answers no
// value. Each wrapper is a level of the call record (line 0).
//
// This is the only part of the program that sees the library: only
// store/mysql_private.h includes <mysql.h>, only the store's mysql_*.cpp
// files include that, and no library pointer leaves them.
//
// Handles:
//   ConnectionHandle  shared. Empty pointer: no value. A holder without a
//                     connection: the null handle, which no wrapper accepts.
//                     The connection is closed once, when the last holder goes.
//   ResultHandle      owned by one result object; empty: no value / null
//                     handle. The result set is freed once, when it goes.
// A handle of the other kind cannot be passed: the types keep them apart.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/connect_options.h"
#include "store/field.h"

namespace store {

// What a connection is opened with comes from the configuration.
using config::ConnectOptions;
using config::ssl_mode_name;
using config::SslMode;

class Connection;
using ConnectionHandle = std::shared_ptr<Connection>;

class ResultSet;
struct ResultSetFree {
  void operator()(ResultSet* result) const noexcept;
};
using ResultHandle = std::unique_ptr<ResultSet, ResultSetFree>;

// True when the handle holds an open connection.
bool is_open(const ConnectionHandle& handle);
// The server's id of the open connection; 0 for the null handle or no value.
std::uint32_t connection_id(const ConnectionHandle& handle);
// The connection's identity for the screen: "0x" and eight upper-case hex
// digits of connection_id ("0x00000000" when there is no open connection).
std::string socket_text(const ConnectionHandle& handle);

// Opens a connection to one endpoint, in latin1 (so every 8-bit byte of the
// console reaches the table unchanged), with the options' time-outs and TLS
// mode. No database is named; without a port 3306 is used. On failure, also
// when the session is not what the TLS mode promises, the half-made handle
// is closed, the failure recorded (store/failure.h) and the null handle
// returned; nothing is raised. A port outside 0..65535 raises the argument
// error (the password is never among the error's arguments). The library's
// copy of the password is overwritten once connected.
ConnectionHandle MYSQL_REAL_CONNECT(const std::string& host, const std::string& user, const std::string& password,
                                    std::optional<int> port, const ConnectOptions& options = {});
// True when the open connection's session is encrypted.
bool is_encrypted(const ConnectionHandle& handle);
// The library's number of the connection's last error (0: none); 0 for no
// open connection. Raises nothing: it serves to classify a failure.
unsigned MYSQL_ERRNO(const ConnectionHandle& handle);
// The library's status: 0 is success.
int MYSQL_SELECT_DB(const ConnectionHandle& handle, const std::string& database);
// The statement is sent whole, whatever bytes it holds (a NUL included).
int MYSQL_QUERY(const ConnectionHandle& handle, const std::string& statement);
// The value's bytes made safe inside a quoted string literal of a statement
// on this connection (the quotes not included): escaped for its character
// set and for its session's sql_mode as the server last reported it (with
// NO_BACKSLASH_ESCAPES a quote is doubled and a backslash left as it is).
// So the text is good for this connection only: a statement for another
// one is escaped again there.
std::string MYSQL_REAL_ESCAPE_STRING(const ConnectionHandle& handle, std::string_view value);
// A statement in two halves, so that its answer can be waited for between
// keys: MYSQL_SEND_QUERY sends it (0: sent), MYSQL_ANSWER_WAITING says
// without waiting whether the server's answer has begun to arrive, and
// MYSQL_READ_QUERY_RESULT reads it (0: the statement succeeded), after which
// MYSQL_STORE_RESULT takes its rows as after MYSQL_QUERY. Nothing else may
// use the connection between the send and the read. On Windows the library
// cannot wait without blocking: there the answer always counts as waiting
// and the read waits for it, running the hook.
int MYSQL_SEND_QUERY(const ConnectionHandle& handle, const std::string& statement);
bool MYSQL_ANSWER_WAITING(const ConnectionHandle& handle);
// Whether MYSQL_ANSWER_WAITING can tell (POSIX); on Windows it cannot, and
// a long wait of the server's would hold the program.
bool answers_wait_without_blocking();
int MYSQL_READ_QUERY_RESULT(const ConnectionHandle& handle);
// The connection's socket for a wait of the caller's own (a wait until the
// answer is there); -1 without an open connection.
std::int64_t connection_socket(const ConnectionHandle& handle);
// The stored result set, or an empty handle when the statement gave none.
ResultHandle MYSQL_STORE_RESULT(const ConnectionHandle& handle);
std::uint64_t MYSQL_NUM_ROWS(const ResultHandle& result);
unsigned MYSQL_NUM_FIELDS(const ResultHandle& result);
// The next column description (not present once the columns are used up).
FieldStruct MYSQL_FETCH_FIELD(const ResultHandle& result);
// One entry per column: the text of exactly the length the library gives
// (an SQL NULL is ""), or no value in every entry when there is no row left.
// No value (nullopt) for a handle that is not a live result set.
std::optional<std::vector<FieldValue>> MYSQL_FETCH_ROW(const ResultHandle& result);
void MYSQL_DATA_SEEK(const ResultHandle& result, std::uint64_t offset);
// The library's text of the connection's last error.
std::string MYSQL_ERROR(const ConnectionHandle& handle);
// The id the server gave the row of the connection's last INSERT, from its
// answer; 0 when it gave none. Asks nothing of the server.
std::uint64_t MYSQL_INSERT_ID(const ConnectionHandle& handle);

// The client library the process runs with, for --version, and the one it
// was built with where that differs (a shared library may have been updated
// since): "MariaDB Connector/C 3.3.20".
std::string client_library_version();

// Test oracle: what a connect with these options sets on a library handle
// for that endpoint, read back from the handle. Nothing is connected.
struct AppliedOptions {
  bool tls_requested = false;
  bool verify_server_cert = false;
  bool tcp = false;  // the protocol is TCP (else a local socket)
  std::string default_auth;
  std::string fingerprint;
  std::string allowed_auth;
  std::string ca, cert, key;
  unsigned connect_timeout = 0, read_timeout = 0, write_timeout = 0;  // seconds
  bool operator==(const AppliedOptions&) const = default;
};
AppliedOptions applied_options(const ConnectOptions& options, const std::string& host, std::optional<int> port);
// The same read back from an open connection's library handle (all empty
// without one), with where it went: a second connection made "with the
// same settings" can be held against the first.
AppliedOptions connection_options(const ConnectionHandle& handle);
// The endpoint an open connection went to, "host:port" ("" without one).
std::string connection_endpoint(const ConnectionHandle& handle);

// Test oracle: counts of what the handle holders did, so tests can prove
// that each connection is closed exactly once and each result set freed
// exactly once.
struct HandleCounts {
  long connections_opened = 0;
  long connections_closed = 0;
  long results_stored = 0;
  long results_freed = 0;
};
HandleCounts handle_counts();

}  // namespace store
