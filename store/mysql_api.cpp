// The wrappers and the two handle holders. The only file that includes the
// client library's header: library pointers live in the holders below and
// never leave this file.
#include "store/mysql_api.h"

#include <mysql.h>

#include <cstdio>

#include "console/base/call_record.h"
#include "console/errors/error.h"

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
      mysql_close(mysql);
      mysql = nullptr;
      ++counts.connections_closed;
    }
  }
  MYSQL* mysql = nullptr;
  std::uint32_t id = 0;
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

}  // namespace

bool is_open(const ConnectionHandle& handle) { return live(handle) != nullptr; }

std::uint32_t connection_id(const ConnectionHandle& handle) { return is_open(handle) ? handle->id : 0; }

std::string socket_text(const ConnectionHandle& handle) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(connection_id(handle)));
  return buf;
}

HandleCounts handle_counts() { return counts; }

ConnectionHandle MYSQL_REAL_CONNECT(const std::string& host, const std::string& user,
                                    const std::string& password, std::optional<int> port) {
  console::CallFrame frame("MYSQL_REAL_CONNECT");
  auto handle = std::make_shared<Connection>();
  if (port && (*port < 0 || *port > 65535)) {
    argument_error("MYSQL_REAL_CONNECT",
                   {host, user, console::Nil{}, static_cast<double>(*port)});
    return handle;
  }
  MYSQL* m = mysql_init(nullptr);
  if (!m) return handle;
  // The library's default would be utf8mb4, under which the server refuses
  // every byte above 127 that is not valid UTF-8; the console's text is
  // single-byte, so the connection speaks latin1 and stores bytes as they are.
  mysql_options(m, MYSQL_SET_CHARSET_NAME, "latin1");
  if (!mysql_real_connect(m, host.c_str(), user.c_str(), password.c_str(), nullptr,
                          static_cast<unsigned>(port.value_or(3306)), nullptr, 0)) {
    mysql_close(m);
    return handle;
  }
  handle->mysql = m;
  handle->id = static_cast<std::uint32_t>(mysql_thread_id(m));
  ++counts.connections_opened;
  return handle;
}

int MYSQL_SELECT_DB(const ConnectionHandle& handle, const std::string& database) {
  console::CallFrame frame("MYSQL_SELECT_DB");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_SELECT_DB", {console::Nil{}, database});
    return 1;
  }
  return mysql_select_db(m, database.c_str());
}

int MYSQL_QUERY(const ConnectionHandle& handle, const std::string& statement) {
  console::CallFrame frame("MYSQL_QUERY");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_QUERY", {console::Nil{}, statement});
    return 1;
  }
  return mysql_query(m, statement.c_str());
}

ResultHandle MYSQL_STORE_RESULT(const ConnectionHandle& handle) {
  console::CallFrame frame("MYSQL_STORE_RESULT");
  MYSQL* m = live(handle);
  if (!m) {
    argument_error("MYSQL_STORE_RESULT", {console::Nil{}});
    return {};
  }
  MYSQL_RES* res = mysql_store_result(m);
  if (!res) return {};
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

}  // namespace store
