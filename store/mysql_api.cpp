// The handle holders and the wrappers. Every call that talks to the server
// is driven by drive() (mysql_wait_*.cpp), so a time-out is always in force
// and the console's statement task runs while the server is silent.
#include <cstdio>
#include <cstring>
#include <type_traits>
#include <utility>

#include "console/base/call_record.h"
#include "console/errors/error.h"
#include "store/mysql_private.h"
#include "store/socket_wait.h"

namespace store {

// The type codes the conversion rules name are the library's own.
constexpr bool same_code(int ours, enum_field_types library) { return ours == static_cast<int>(library); }
// field.h repeats the library's numbers so that the conversion rules can do without its header. A
// number that differs stops the build here, where otherwise convert_value would apply the wrong
// rule to a column.
static_assert(same_code(TYPE_DECIMAL, MYSQL_TYPE_DECIMAL));
static_assert(same_code(TYPE_TINY, MYSQL_TYPE_TINY));
static_assert(same_code(TYPE_SHORT, MYSQL_TYPE_SHORT));
static_assert(same_code(TYPE_LONG, MYSQL_TYPE_LONG));
static_assert(same_code(TYPE_FLOAT, MYSQL_TYPE_FLOAT));
static_assert(same_code(TYPE_DOUBLE, MYSQL_TYPE_DOUBLE));
static_assert(same_code(TYPE_TIMESTAMP, MYSQL_TYPE_TIMESTAMP));
static_assert(same_code(TYPE_LONGLONG, MYSQL_TYPE_LONGLONG));
static_assert(same_code(TYPE_INT24, MYSQL_TYPE_INT24));
static_assert(same_code(TYPE_DATE, MYSQL_TYPE_DATE));
static_assert(same_code(TYPE_TIME, MYSQL_TYPE_TIME));
static_assert(same_code(TYPE_DATETIME, MYSQL_TYPE_DATETIME));
static_assert(same_code(TYPE_YEAR, MYSQL_TYPE_YEAR));
static_assert(same_code(TYPE_NEWDECIMAL, MYSQL_TYPE_NEWDECIMAL));
static_assert(same_code(TYPE_MEDIUM_BLOB, MYSQL_TYPE_MEDIUM_BLOB));
static_assert(same_code(TYPE_BLOB, MYSQL_TYPE_BLOB));
static_assert(same_code(TYPE_VAR_STRING, MYSQL_TYPE_VAR_STRING));
static_assert(same_code(TYPE_STRING, MYSQL_TYPE_STRING));

Connection::~Connection() {
  // A holder without a library handle has nothing to close and is not counted.
  if (!mysql) return;
  // A call given up half-way left the library mid-exchange: cut the socket
  // first so that closing cannot wait on the silent server.
  if (abandoned) cut_socket(static_cast<SocketValue>(mysql_get_socket(mysql)));
  mysql_close(mysql);
  mysql = nullptr;
  ++handle_counters().connections_closed;
}

// The holder owns the library's result, so the raw pointer must not be freed anywhere else once a
// ResultSet has taken it. The count here pairs with results_stored in MYSQL_STORE_RESULT.
ResultSet::~ResultSet() {
  mysql_free_result(res);
  ++handle_counters().results_freed;
}

void ResultSetFree::operator()(ResultSet* result) const noexcept { delete result; }

// Built on first use and shared by the whole program; the destructors and wrappers here write
// through this reference, while handle_counts gives callers a copy.
HandleCounts& handle_counters() {
  static HandleCounts counts;
  return counts;
}

HandleCounts handle_counts() { return handle_counters(); }

void drive(Connection& c, LibraryCall& call) {
  try {
    // Overwritten by each call that returns, so the flag describes the latest one only; record
    // copies it into the failure.
    c.timed_out = drive(c.mysql, c.read_ms, c.write_ms, call);
  } catch (...) {
    // An exception leaves the exchange with the server unfinished. The mark makes ~Connection cut
    // the socket before it closes the handle.
    c.abandoned = true;
    throw;
  }
}

// Reads the handle's current error, so it must run before another library call on the same handle
// replaces it. The TLS fields and timed_out keep their defaults here; record sets them from the
// connection.
Failure library_failure(MYSQL* m, FailurePhase phase, const std::string& host, int port, const std::string& socket) {
  Failure f;
  f.phase = phase;
  f.code = mysql_errno(m);
  const char* text = mysql_error(m);
  // The null checks matter because building a std::string from a null pointer is undefined.
  f.text = text ? text : "";
  const char* state = mysql_sqlstate(m);
  f.sqlstate = state ? state : "";
  f.system_error = system_error_in(f.code, f.text);
  f.host = host;
  f.port = port;
  f.socket = socket;
  return f;
}

namespace {

// Null both for an empty handle and for a holder whose library handle is gone, so callers need one
// test for the two cases.
MYSQL* live(const ConnectionHandle& h) { return h ? h->mysql : nullptr; }
MYSQL_RES* live(const ResultHandle& h) { return h ? h->res : nullptr; }

// What every wrapper does first: its level in the call record, and the
// holder behind the handle, which `body` gets. A handle it cannot use
// raises the argument error (the handle shows as no value: it holds nothing
// worth showing) and answers `fallback`.
template <typename Handle, typename Fallback, typename Body>
auto checked(const char* wrapper, const Handle& handle, std::vector<console::Value> args, Fallback fallback,
             Body body) {
  using Result = decltype(body(*handle));
  // Stays in scope while the error is raised and while the body runs, so both happen inside this
  // wrapper's level.
  console::CallFrame frame(wrapper);
  if (!live(handle)) {
    console::raise_error(1, 2020, wrapper, std::move(args));
    // Reached only if raise_error returns. The cast gives the fallback the body's own type: a
    // plain 0 serves for MYSQL_NUM_ROWS, and for MYSQL_DATA_SEEK, whose body returns nothing, it
    // is discarded.
    return static_cast<Result>(std::move(fallback));
  }
  return body(*handle);
}

// Where every wrapper that talks to the server on an open connection
// leaves its outcome: a failure is kept in the store's one failure record
// (failure.h), with the connection's endpoint and TLS; a call that went
// through clears what was kept, unless it settles nothing yet (a send, whose
// answer's read settles it; a result stored after the statement went
// through).
enum class Settles { Yes, No };
void keep_outcome(const Connection& c, FailurePhase phase, bool failed, Settles settles = Settles::Yes) {
  if (!failed) {
    if (settles == Settles::Yes) clear_failure();
    return;
  }
  Failure f = library_failure(c.mysql, phase, c.host, c.port, c.socket);
  f.tls_asked = c.tls_asked;
  f.tls_used = c.encrypted;
  f.timed_out = c.timed_out;
  record_failure(std::move(f));
}

// The library's calls that talk to the server, each in both its forms.
class SelectDbCall final : public LibraryCall {
 public:
  // Keeps only a pointer into the caller's string, which must stay alive and unchanged until the
  // call has finished, across every cont. The wrappers ensure this by driving the call before they
  // return.
  SelectDbCall(MYSQL* m, const std::string& database) : m_(m), database_(database.c_str()) {}
  // start and cont return the events the library waits for, or 0 once it has finished; status
  // holds the answer only then. block does the same work in one blocking call and fills the same
  // status.
  int start() override { return mysql_select_db_start(&status, m_, database_); }
  int cont(int events) override { return mysql_select_db_cont(&status, m_, events); }
  void block() override { status = mysql_select_db(m_, database_); }
  int status = 0;

 private:
  MYSQL* m_;
  const char* database_;
};

class QueryCall final : public LibraryCall {
 public:
  // By its length: an escaped value may hold a NUL byte (sql_mode
  // NO_BACKSLASH_ESCAPES leaves it as it is), which would end a C string.
  QueryCall(MYSQL* m, const std::string& statement)
      : m_(m), statement_(statement.c_str()), length_(static_cast<unsigned long>(statement.size())) {}
  int start() override { return mysql_real_query_start(&status, m_, statement_, length_); }
  int cont(int events) override { return mysql_real_query_cont(&status, m_, events); }
  void block() override { status = mysql_real_query(m_, statement_, length_); }
  int status = 0;

 private:
  MYSQL* m_;
  const char* statement_;
  unsigned long length_;
};

class SendQueryCall final : public LibraryCall {
 public:
  // The length goes along with the text, so a zero byte inside the statement does not end it.
  SendQueryCall(MYSQL* m, const std::string& statement)
      : m_(m), statement_(statement.c_str()), length_(static_cast<unsigned long>(statement.size())) {}
  int start() override { return mysql_send_query_start(&status, m_, statement_, length_); }
  int cont(int events) override { return mysql_send_query_cont(&status, m_, events); }
  void block() override { status = mysql_send_query(m_, statement_, length_); }
  int status = 0;

 private:
  MYSQL* m_;
  const char* statement_;
  unsigned long length_;
};

class ReadResultCall final : public LibraryCall {
 public:
  explicit ReadResultCall(MYSQL* m) : m_(m) {}
  int start() override { return mysql_read_query_result_start(&status, m_); }
  int cont(int events) override { return mysql_read_query_result_cont(&status, m_, events); }
  void block() override { status = mysql_read_query_result(m_); }
  my_bool status = 0;

 private:
  MYSQL* m_;
};

// A null result has two meanings, a failure or a statement that yields no rows; MYSQL_STORE_RESULT
// tells them apart by the error number.
class StoreResultCall final : public LibraryCall {
 public:
  explicit StoreResultCall(MYSQL* m) : m_(m) {}
  int start() override { return mysql_store_result_start(&result, m_); }
  int cont(int events) override { return mysql_store_result_cont(&result, m_, events); }
  void block() override { result = mysql_store_result(m_); }
  MYSQL_RES* result = nullptr;

 private:
  MYSQL* m_;
};

}  // namespace

bool is_open(const ConnectionHandle& handle) { return live(handle) != nullptr; }

std::uint32_t connection_id(const ConnectionHandle& handle) { return is_open(handle) ? handle->id : 0; }

std::string socket_text(const ConnectionHandle& handle) {
  char buf[16];
  // An id of 26 gives "0x0000001A" and a closed handle "0x00000000"; ten characters and the
  // terminator fit the buffer.
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(connection_id(handle)));
  return buf;
}

bool is_encrypted(const ConnectionHandle& handle) { return is_open(handle) && handle->encrypted; }

// Skips checked, so an unusable handle raises no error and answers 0, the same as a connection
// without an error.
unsigned MYSQL_ERRNO(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  return m ? mysql_errno(m) : 0;
}

int MYSQL_SELECT_DB(const ConnectionHandle& handle, const std::string& database) {
  return checked("MYSQL_SELECT_DB", handle, {console::Nil{}, database}, 1, [&](Connection& c) {
    SelectDbCall call(c.mysql, database);
    drive(c, call);
    keep_outcome(c, FailurePhase::SelectDb, call.status != 0);
    return call.status;
  });
}

int MYSQL_QUERY(const ConnectionHandle& handle, const std::string& statement) {
  return checked("MYSQL_QUERY", handle, {console::Nil{}, statement}, 1, [&](Connection& c) {
    QueryCall call(c.mysql, statement);
    drive(c, call);
    keep_outcome(c, FailurePhase::Statement, call.status != 0);
    return call.status;
  });
}

std::string MYSQL_REAL_ESCAPE_STRING(const ConnectionHandle& handle, std::string_view value) {
  return checked(
      "MYSQL_REAL_ESCAPE_STRING", handle, {console::Nil{}, std::string(value)}, std::string(), [&](Connection& c) {
        // At worst every byte takes two, and the library ends the text with a NUL.
        std::string out(value.size() * 2 + 1, '\0');
        const unsigned long length =
            mysql_real_escape_string(c.mysql, out.data(), value.data(), static_cast<unsigned long>(value.size()));
        out.resize(length);
        return out;
      });
}

int MYSQL_SEND_QUERY(const ConnectionHandle& handle, const std::string& statement) {
  return checked("MYSQL_SEND_QUERY", handle, {console::Nil{}, statement}, 1, [&](Connection& c) {
    SendQueryCall call(c.mysql, statement);
    drive(c, call);
    keep_outcome(c, FailurePhase::Statement, call.status != 0, Settles::No);
    return call.status;
  });
}

bool MYSQL_ANSWER_WAITING(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  if (!m) return true;  // the read then says what is wrong
  return answer_arrived(m);
}

int MYSQL_READ_QUERY_RESULT(const ConnectionHandle& handle) {
  return checked("MYSQL_READ_QUERY_RESULT", handle, {console::Nil{}}, 1, [&](Connection& c) {
    ReadResultCall call(c.mysql);
    drive(c, call);
    keep_outcome(c, FailurePhase::Statement, call.status != 0);
    return static_cast<int>(call.status);
  });
}

std::int64_t connection_socket(const ConnectionHandle& handle) {
  MYSQL* m = live(handle);
  // The socket still belongs to the connection, so the caller may watch it but must not close it.
  return m ? static_cast<std::int64_t>(mysql_get_socket(m)) : -1;
}

ResultHandle MYSQL_STORE_RESULT(const ConnectionHandle& handle) {
  return checked("MYSQL_STORE_RESULT", handle, {console::Nil{}}, ResultHandle{}, [&](Connection& c) {
    StoreResultCall call(c.mysql);
    drive(c, call);
    ResultHandle out;
    if (!call.result) {
      // No result set and no error: a statement without rows (an INSERT).
      keep_outcome(c, FailurePhase::Statement, mysql_errno(c.mysql) != 0, Settles::No);
      return out;
    }
    try {
      out.reset(new ResultSet(call.result));
    } catch (...) {
      mysql_free_result(call.result);
      throw;
    }
    ++handle_counters().results_stored;
    return out;
  });
}

std::uint64_t MYSQL_NUM_ROWS(const ResultHandle& result) {
  return checked("MYSQL_NUM_ROWS", result, {console::Nil{}}, 0,
                 [](ResultSet& r) -> std::uint64_t { return mysql_num_rows(r.res); });
}

unsigned MYSQL_NUM_FIELDS(const ResultHandle& result) {
  return checked("MYSQL_NUM_FIELDS", result, {console::Nil{}}, 0u,
                 [](ResultSet& r) -> unsigned { return mysql_num_fields(r.res); });
}

FieldStruct MYSQL_FETCH_FIELD(const ResultHandle& result) {
  return checked("MYSQL_FETCH_FIELD", result, {console::Nil{}}, FieldStruct{}, [](ResultSet& r) {
    FieldStruct out;
    // The library moves on by one column at each call. After the last one it gives null, and the
    // caller sees present as false.
    const MYSQL_FIELD* f = mysql_fetch_field(r.res);
    if (!f) return out;
    out.present = true;
    // Copied by length, with a null pointer read as empty text, so the description stays valid
    // after the result set is freed.
    out.name.assign(f->name ? f->name : "", f->name ? f->name_length : 0);
    out.table.assign(f->table ? f->table : "", f->table ? f->table_length : 0);
    out.def.assign(f->def ? f->def : "", f->def ? f->def_length : 0);
    out.type = static_cast<int>(f->type);
    out.length = f->length;
    out.max_length = f->max_length;
    out.flags = f->flags;
    out.decimals = f->decimals;
    return out;
  });
}

std::optional<std::vector<FieldValue>> MYSQL_FETCH_ROW(const ResultHandle& result) {
  // No argument error here: a handle that is not a live result set answers
  // no value.
  console::CallFrame frame("MYSQL_FETCH_ROW");
  MYSQL_RES* res = live(result);
  if (!res) return std::nullopt;
  // Every entry starts as no value. Past the last row the vector is returned like that, one entry
  // for each column, which differs from the nullopt of an unusable handle.
  std::vector<FieldValue> out(mysql_num_fields(res));
  MYSQL_ROW row = mysql_fetch_row(res);
  if (!row) return out;
  // The lengths belong to the row just fetched, so they are asked for after mysql_fetch_row and
  // used before the next one. They also keep zero bytes inside a value.
  const unsigned long* lengths = mysql_fetch_lengths(res);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A NULL column becomes empty text, not a missing value, so convert_value later makes it 0 or
    // the empty date. No value in an entry thus marks the end of the rows.
    if (row[i]) out[i] = std::string(row[i], lengths[i]);
    else out[i] = std::string();
  }
  return out;
}

void MYSQL_DATA_SEEK(const ResultHandle& result, std::uint64_t offset) {
  // Rows count from 0, and the next MYSQL_FETCH_ROW reads the one at offset. The double is only
  // for the error record.
  checked("MYSQL_DATA_SEEK", result, {console::Nil{}, static_cast<double>(offset)}, 0,
          [&](ResultSet& r) { mysql_data_seek(r.res, offset); });
}

// Unlike MYSQL_ERRNO, this raises the argument error for an unusable handle.
std::string MYSQL_ERROR(const ConnectionHandle& handle) {
  return checked("MYSQL_ERROR", handle, {console::Nil{}}, std::string(), [](Connection& c) {
    const char* text = mysql_error(c.mysql);
    return std::string(text ? text : "");
  });
}

std::uint64_t MYSQL_INSERT_ID(const ConnectionHandle& handle) {
  return checked("MYSQL_INSERT_ID", handle, {console::Nil{}}, std::uint64_t{0},
                 [](Connection& c) -> std::uint64_t { return mysql_insert_id(c.mysql); });
}

std::string client_library_version() {
  const char* info = mysql_get_client_info();
  std::string text = std::string("MariaDB Connector/C ") + (info ? info : "of unknown version");
#ifdef MARIADB_PACKAGE_VERSION
  // The macro is the version of the headers compiled against, while info comes from the library
  // loaded at run time; the addition shows only when they differ or info is absent.
  if (!info || std::strcmp(info, MARIADB_PACKAGE_VERSION) != 0) text += " (built with " MARIADB_PACKAGE_VERSION ")";
#endif
  return text;
}

}  // namespace store
