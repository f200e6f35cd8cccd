// Inside the wrappers: the one header that includes the client library's
// <mysql.h>, read only by the store's mysql_*.cpp files. Library pointers
// live in the two holders below and never leave those files.
//
//   mysql_api.cpp           the handles and the wrappers
//   mysql_connect.cpp       the connect: options, TLS, the authentication
//                           methods allowed, the session's check, the
//                           password's wipe
//   mysql_wait_posix.cpp    driving a call through the library's
//   mysql_wait_windows.cpp  non-blocking form (POSIX) or its blocking form
//                           on a thread of its own (Windows)
#pragma once

#include <mysql.h>

#include <cstdint>
#include <string>

#include "console/base/wait_set.h"
#include "store/failure.h"
#include "store/mysql_api.h"

namespace store {

// Holds one connection. Closed once, by the destructor, when the last
// ConnectionHandle lets go; a holder without a connection is the null handle.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
  MYSQL* mysql = nullptr;
  std::uint32_t id = 0;
  bool abandoned = false;  // a call was given up half-way
  std::string host;
  int port = 3306;
  std::string socket;  // the local socket used; empty: TCP
  bool tls_asked = false;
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
  ~ResultSet();
  MYSQL_RES* res;
};

// The counts handle_counts() answers, for the holders to keep.
HandleCounts& handle_counters();

// Between two runs of the statement task (console/base/wait_set.h): short
// enough for a cancel key to act well within a second.
inline constexpr int kHookPeriodMs = console::kStatementLookMs;
// One library call in both its forms; each platform's drive() uses the one
// it can. The non-blocking form: start() and cont(events) answer 0 when
// done, else the MYSQL_WAIT_* bits to wait for. The blocking form: block().
class LibraryCall {
 public:
  virtual int start() = 0;
  virtual int cont(int events) = 0;
  virtual void block() = 0;

 protected:
  ~LibraryCall() = default;
};

// Runs the call to its end on the library handle `m`, the wait hook running
// meanwhile, never longer than the time-outs allow. True when a wait ran
// out of time. A hook that throws ends it at once (mysql_wait_posix.cpp,
// mysql_wait_windows.cpp).
bool drive(MYSQL* m, int read_ms, int write_ms, LibraryCall& call);

// Whether something of a sent statement's answer has come on the open
// handle `m` (MYSQL_ANSWER_WAITING). On Windows, where the read waits on a
// thread of its own, always true (mysql_wait_windows.cpp).
bool answer_arrived(MYSQL* m);

// Readies a TLS session's socket for the waits of drive(): the library
// leaves it blocking (mysql_wait_posix.cpp makes it non-blocking; the
// Windows drive blocks on a thread of its own and leaves it as it is).
void prepare_tls_socket(MYSQL* m);

// A statement's call on an open connection: its wait's outcome kept, and
// the connection marked as given up when the hook ends the process.
void drive(Connection& c, LibraryCall& call);

// The library's last error on the handle as a failure at the endpoint
// given, with its SQLSTATE and the system's error under it.
Failure library_failure(MYSQL* m, FailurePhase phase, const std::string& host, int port, const std::string& socket);

}  // namespace store
