// The connection, result and row classes over the wrappers.
#include "store/tmysql.h"

#include <algorithm>
#include <array>

#include "config/secret.h"
#include "console/base/call_record.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/errors/error.h"

namespace store {

namespace {

// A level of the call record named after the object's class: results of a
// single table show as TMYSQLTABLE, the others as TMYSQLQUERY.
#define BRV_RESULT_FRAME(op) ::console::CallFrame brv_result_frame_(table_ ? "TMYSQLTABLE:" op : "TMYSQLQUERY:" op)

// Negative, so it can't be mistaken for an index into members_. A column marked this way is
// readable through aRow and FieldGet only. get_row also falls back to it for a column without an
// entry in column_member_.
constexpr int kOwnMember = -1;
// Reading a row with a column marked this way makes get_row raise an error instead of storing the
// value.
constexpr int kOperation = -2;

// The result objects' own names: a column may not take them over.
constexpr std::array kQueryMembers = {"NSOCKET", "NRESULTHANDLE", "CQUERY", "NNUMROWS",   "NCURROW",      "LBOF",
                                      "LEOF",    "LFIELDASDATA",  "AROW",   "NNUMFIELDS", "AFIELDSTRUCT", "LERROR"};
// Checked only when table_ is set: in a plain query a column named CTABLE is an ordinary member.
constexpr std::array kTableMembers = {"CTABLE", "AOLDVALUE"};
// Every operation the classes declare, built here or not: a column of such
// a name would be an assignment to an operation.
constexpr std::array kQueryOperations = {"NEW",      "DESTROY",  "END",      "REFRESH",  "GETROW",    "SKIP",
                                         "BOF",      "EOF",      "RECNO",    "LASTREC",  "GOTOP",     "GOBOTTOM",
                                         "GOTO",     "FCOUNT",   "NETERR",   "ERROR",    "FIELDNAME", "FIELDPOS",
                                         "FIELDGET", "FIELDLEN", "FIELDDEC", "FIELDTYPE"};
constexpr std::array kTableOperations = {
    "UPDATE", "SAVE", "DELETE", "APPEND", "GETBLANKROW", "SETBLANKROW", "BLANK", "FIELDPUT", "MAKEPRIMARYKEYWHERE"};

template <std::size_t N>
bool among(std::string_view name, const std::array<const char*, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return same_name(name, n); });
}

// One shared empty list, so that aFieldStruct always points at something and can be dereferenced
// after a failed statement or one without a result set.
const FieldList& no_fields() {
  static const FieldList empty = std::make_shared<const std::vector<FieldStruct>>();
  return empty;
}

// The position counts from 1, and 0 means not found; FieldGet by name turns that 0 into Nil
// through its range check. When two columns bear the same name, the first one wins.
int field_pos(const std::vector<FieldStruct>& fields, std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (same_name(fields[i].name, name)) return static_cast<int>(i) + 1;
  return 0;
}

// 'U' stands for a position outside the list and for a field that is not present, so callers get a
// letter for whatever number they pass.
char field_type(const std::vector<FieldStruct>& fields, long long i) {
  if (i < 1 || i > static_cast<long long>(fields.size())) return 'U';
  const FieldStruct& f = fields[static_cast<std::size_t>(i - 1)];
  return f.present ? field_letter(f.type) : 'U';
}

// Text columns are read at their display width, so a view can place them in
// fixed columns without measuring.
FieldValue field_get(const std::vector<FieldValue>& row, const std::vector<FieldStruct>& fields, long long i,
                     long long upper_bound, char letter) {
  // The position is checked against the row as well as the caller's bound, as the two can differ.
  // The field list needs no check of its own below: the callers take the letter from field_type,
  // which gives 'C' only for a position inside the list.
  if (i < 1 || i > upper_bound || i > static_cast<long long>(row.size())) return console::Nil{};
  const FieldValue& v = row[static_cast<std::size_t>(i - 1)];
  if (letter == 'C') {
    // A text column whose value holds no string, such as a NULL, reads as blanks of the column's
    // length, so the layout holds.
    auto* text = std::get_if<std::string>(&v);
    return pad_to_width(text ? std::string_view(*text) : std::string_view(),
                        fields[static_cast<std::size_t>(i - 1)].length);
  }
  return v;
}

// The statement cut at every single space; a token past the end is "".
std::vector<std::string_view> tokens(std::string_view text) {
  // Two spaces in a row give an empty token between them: "A  B" is cut into "A", "" and "B". An
  // empty text gives one empty token. The views point into the caller's text, which must outlive
  // them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    std::size_t space = text.find(' ', start);
    if (space == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, space - start));
    start = space + 1;
  }
}

// Counts from 1. The "" for a position past the end looks the same as the empty token of a double
// space, so the loops of classify_statement stop at either.
std::string_view token(const std::vector<std::string_view>& list, std::size_t n) {
  return n >= 1 && n <= list.size() ? list[n - 1] : std::string_view();
}

}  // namespace

// --- classification -----------------------------------------------------------

StatementTables classify_statement(std::string_view statement) {
  // The keywords are looked for in an upper-case copy, while the table's name is taken from the
  // statement itself and so keeps its case.
  const std::string up = console::ascii_upper(console::trim(statement));
  const auto words = tokens(up);
  const auto own = tokens(statement);
  // For "SELECT id FROM brivola WHERE stanza='R';" the loop stops at i = 3, the table is token 4,
  // and the count's loop ends at once on token 5, WHERE. Without a FROM, i stops on an empty
  // token.
  std::size_t i = 1;
  while (token(words, i) != "FROM" && !token(words, i).empty()) ++i;
  StatementTables out;
  out.table = std::string(token(own, i + 1));
  // Only a comma standing alone between spaces, or the word JOIN, adds a table: "a , b" adds one,
  // "a,b" none. The first WHERE ends the count, even one inside a subquery, so a JOIN after it is
  // not seen.
  for (std::size_t j = i + 2; token(words, j) != "WHERE" && !token(words, j).empty(); ++j) {
    if (token(words, j) == "," || token(words, j) == "JOIN") ++out.count;
  }
  return out;
}

// --- rows -------------------------------------------------------------------

TMySQLRow::TMySQLRow(std::vector<FieldValue> row, FieldList fields)
    : aRow(std::move(row)),
      aDirty(aRow.size(), false),
      aOldValue(aRow.size()),
      aOriValue(aRow),
      aFieldStruct(fields ? fields : no_fields()) {}

int TMySQLRow::FieldPos(std::string_view name) const {
  console::CallFrame frame("TMYSQLROW:FIELDPOS");
  return field_pos(*aFieldStruct, name);
}

std::string TMySQLRow::FieldType(long long i) const {
  console::CallFrame frame("TMYSQLROW:FIELDTYPE");
  return std::string(1, field_type(*aFieldStruct, i));
}

FieldValue TMySQLRow::FieldGet(long long i) const {
  console::CallFrame frame("TMYSQLROW:FIELDGET");
  const long long n = static_cast<long long>(aRow.size());
  if (i < 1 || i > n) return console::Nil{};
  return field_get(aRow, *aFieldStruct, i, n, FieldType(i)[0]);
}

// An unknown name gives position 0 and so Nil, the same answer as a position out of range.
FieldValue TMySQLRow::FieldGet(std::string_view name) const {
  console::CallFrame frame("TMYSQLROW:FIELDGET");
  const long long i = FieldPos(name);
  const long long n = static_cast<long long>(aRow.size());
  if (i < 1 || i > n) return console::Nil{};
  return field_get(aRow, *aFieldStruct, i, n, FieldType(i)[0]);
}

// --- results ------------------------------------------------------------------

TMySQLQuery::TMySQLQuery(ConnectionHandle socket, std::string statement)
    : TMySQLQuery(std::move(socket), std::move(statement), false) {}

// For a statement already sent on this connection: the constructor only reads its answer, and
// cQuery merely records the text.
TMySQLQuery::TMySQLQuery(ConnectionHandle socket, std::string statement, Sent)
    : TMySQLQuery(std::move(socket), std::move(statement), false, true) {}

// A result that failed before it reached the server: the connection is not used, lError is set
// from the start, and with no result handle get_row returns nothing.
TMySQLQuery::TMySQLQuery(ConnectionHandle socket, std::string statement, NotSent)
    : nSocket(std::move(socket)), cQuery(std::move(statement)), aFieldStruct(no_fields()), lError(true) {
  BRV_RESULT_FRAME("NEW");
}

// table_ is set before the body runs, so the call record already shows the right class name while
// the base part of a TMySQLTable is being built.
TMySQLQuery::TMySQLQuery(ConnectionHandle socket, std::string statement, bool table, bool sent)
    : nSocket(std::move(socket)), cQuery(std::move(statement)), aFieldStruct(no_fields()), table_(table) {
  BRV_RESULT_FRAME("NEW");
  if ((sent ? MYSQL_READ_QUERY_RESULT(nSocket) : MYSQL_QUERY(nSocket, cQuery)) != 0) {
    lError = true;
    return;
  }
  // Storing brings the whole result to the client, which is what lets the row count be known now
  // and get_row seek to any row later.
  nResultHandle = MYSQL_STORE_RESULT(nSocket);
  if (!nResultHandle) {
    // No result set: an INSERT ends here. Rows lost on the way (the link
    // broke while they came) make a failed statement, not an empty one, so
    // the caller can tell and run it again elsewhere.
    if (MYSQL_ERRNO(nSocket) != 0 || !is_open(nSocket)) lError = true;
    return;
  }
  nNumRows = static_cast<long long>(MYSQL_NUM_ROWS(nResultHandle));
  nNumFields = MYSQL_NUM_FIELDS(nResultHandle);
  // Filled while still changeable, then handed over as a list of constants. Each TMySQLRow made
  // from this result shares it instead of copying it.
  auto fields = std::make_shared<std::vector<FieldStruct>>();
  fields->reserve(static_cast<std::size_t>(nNumFields));
  for (long long i = 0; i < nNumFields; ++i) fields->push_back(MYSQL_FETCH_FIELD(nResultHandle));
  aFieldStruct = std::move(fields);
  // Must come before the first get_row, which looks up in column_member_ where each column's value
  // goes.
  make_members();
  {
    // A level below NEW's own.
    ::console::CallFrame get_row_frame(table_ ? "TMYSQLTABLE:GETROW" : "TMYSQLQUERY:GETROW");
    // Loads a row at once, so that aRow, lBof, lEof and the members are filled when the
    // constructor returns.
    get_row(nCurRow);
  }
}

TMySQLQuery::~TMySQLQuery() = default;

// Gives column_member_ one entry per column, in column order: an index into members_ or one of the
// two negative marks. Columns of the same name share a slot: id, utente, id gives 0, 1, 0, and
// since get_row goes from left to right, the last of them sets the member's value.
void TMySQLQuery::make_members() {
  column_member_.clear();
  for (const FieldStruct& f : *aFieldStruct) {
    if (among(f.name, kQueryMembers) || (table_ && among(f.name, kTableMembers))) {
      column_member_.push_back(kOwnMember);
    } else if (among(f.name, kQueryOperations) || (table_ && among(f.name, kTableOperations))) {
      column_member_.push_back(kOperation);
    } else {
      auto it =
          std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return same_name(m.name, f.name); });
      if (it == members_.end()) {
        members_.push_back({f.name, console::Nil{}});
        // Looked up afresh, as push_back may have moved the vector's storage and the old iterator
        // is no longer valid.
        it = members_.end() - 1;
      }
      column_member_.push_back(static_cast<int>(it - members_.begin()));
    }
  }
}

// No value means that no column made such a member, which includes columns named like the object's
// own members or operations; those are still reached with FieldGet.
std::optional<FieldValue> TMySQLQuery::member(std::string_view column) const {
  for (const Member& m : members_)
    if (same_name(m.name, column)) return m.value;
  return std::nullopt;
}

// Reads the current row again; it does not move on to the next one.
std::optional<TMySQLRow> TMySQLQuery::GetRow() { return GetRow(nCurRow); }

std::optional<TMySQLRow> TMySQLQuery::GetRow(long long n) {
  BRV_RESULT_FRAME("GETROW");
  return get_row(n);
}

// Moves to row n, counted from 1, and refreshes everything that describes the current row. Any n
// outside the result, 0 and negatives included, lands on the blank row just past the end: with 3
// rows, both 0 and 9 give nCurRow = 4 and lEof true.
std::optional<TMySQLRow> TMySQLQuery::get_row(long long n) {
  if (!nResultHandle) return std::nullopt;
  lBof = LastRec() == 0;
  if (n < 1 || n > LastRec()) {
    n = LastRec() + 1;
    nCurRow = LastRec() + 1;
  }
  if (n >= 1 && n <= nNumRows) {
    // Rows count from 1 here and from 0 in the client library. The seek has to precede the fetch
    // below, which reads the row at the cursor.
    MYSQL_DATA_SEEK(nResultHandle, static_cast<std::uint64_t>(n - 1));
    nCurRow = n;
  }
  lEof = nCurRow > LastRec();
  const std::vector<FieldStruct>& fields = *aFieldStruct;
  if (lEof) {
    // The blank row keeps one value per column and passes through convert_value like a fetched
    // one, so callers can read it by the same positions.
    aRow.assign(fields.size(), std::string());
  } else {
    auto row = MYSQL_FETCH_ROW(nResultHandle);
    aRow = row ? std::move(*row) : std::vector<FieldValue>(fields.size());
  }
  const std::size_t n_fields = std::min(aRow.size(), static_cast<std::size_t>(nNumFields));
  for (std::size_t i = 0; i < n_fields; ++i) {
    aRow[i] = convert_value(std::move(aRow[i]), fields[i].type);
    // The blank row goes through this too, so a column named like an operation raises its error
    // even when the result is empty.
    const int slot = i < column_member_.size() ? column_member_[i] : kOwnMember;
    if (slot >= 0) {
      members_[static_cast<std::size_t>(slot)].value = aRow[i];
    } else if (slot == kOperation) {
      // The value would be assigned to an operation, which has no setter.
      console::raise_error(
          16, 1005, std::string(table_ ? "TMYSQLTABLE" : "TMYSQLQUERY") + ":_" + console::ascii_upper(fields[i].name),
          {to_value(aRow[i])}, "Message not found");
    }
  }
  // The row gets its own copy of the values, so a later move in this result leaves it unchanged.
  return TMySQLRow(aRow, aFieldStruct);
}

int TMySQLQuery::FieldPos(std::string_view name) const {
  BRV_RESULT_FRAME("FIELDPOS");
  return field_pos(*aFieldStruct, name);
}

std::string TMySQLQuery::FieldType(long long i) const {
  BRV_RESULT_FRAME("FIELDTYPE");
  return std::string(1, field_type(*aFieldStruct, i));
}

FieldValue TMySQLQuery::FieldGet(long long i) const {
  BRV_RESULT_FRAME("FIELDGET");
  if (i < 1 || i > nNumFields) return console::Nil{};
  return field_get(aRow, *aFieldStruct, i, nNumFields, FieldType(i)[0]);
}

FieldValue TMySQLQuery::FieldGet(std::string_view name) const {
  BRV_RESULT_FRAME("FIELDGET");
  const long long i = FieldPos(name);
  if (i < 1 || i > nNumFields) return console::Nil{};
  return field_get(aRow, *aFieldStruct, i, nNumFields, FieldType(i)[0]);
}

// --- single-table results -------------------------------------------------------

TMySQLTable::TMySQLTable(ConnectionHandle socket, const std::string& statement, const std::string& table)
    : TMySQLQuery(std::move(socket), console::trim(statement), true) {
  console::CallFrame frame("TMYSQLTABLE:NEW");
  cTable = console::ascii_lower(table);
  // Filled through FieldGet, so text is kept padded to its column's length, not as it stands in
  // aRow.
  aOldValue.clear();
  for (long long i = 1; i <= nNumFields; ++i) aOldValue.push_back(FieldGet(i));
}

// The move comes first, since FieldGet reads the current row: aOldValue then holds the values of
// the row just reached. The returned row also learns its table's name.
std::optional<TMySQLRow> TMySQLTable::GetRow(long long n) {
  console::CallFrame frame("TMYSQLTABLE:GETROW");
  auto row = get_row(n);
  if (row) row->cTable = cTable;
  aOldValue.clear();
  for (long long i = 1; i <= nNumFields; ++i) aOldValue.push_back(FieldGet(i));
  return row;
}

// --- the server -------------------------------------------------------------------

std::shared_ptr<TMySQLServer> TMySQLServer::New(std::string host, std::string user, std::string password,
                                                std::optional<int> port, const ConnectOptions& options) {
  // Returns an object even when the connection fails, so the caller has to look at lError before
  // using it.
  console::CallFrame frame("TMYSQLSERVER:NEW");
  std::shared_ptr<TMySQLServer> server(new TMySQLServer);
  server->cServer = std::move(host);
  server->nPort = port;
  server->cUser = std::move(user);
  // Copied rather than moved, so that the parameter still holds its bytes for the wipe on the next
  // line. The member's copy is needed by the connect call and is wiped right after it.
  server->cPassword = password;
  config::wipe_secret(password);
  server->nSocket = MYSQL_REAL_CONNECT(server->cServer, server->cUser, server->cPassword, port, options);
  config::wipe_secret(server->cPassword);
  server->lError = !is_open(server->nSocket);
  return server;
}

// Lets go of this object's handle only; each result made by Query was given its own copy.
TMySQLServer& TMySQLServer::Destroy() {
  console::CallFrame frame("TMYSQLSERVER:DESTROY");
  nSocket.reset();
  return *this;
}

// cDBName names a database only after a successful call: a failed one empties it, even if an
// earlier selection had worked.
bool TMySQLServer::SelectDB(const std::string& name) {
  console::CallFrame frame("TMYSQLSERVER:SELECTDB");
  lError = false;
  if (MYSQL_SELECT_DB(nSocket, name) != 0) {
    cDBName = "";
    lError = true;
    return false;
  }
  cDBName = name;
  lError = false;
  return true;
}

std::unique_ptr<TMySQLQuery> TMySQLServer::Query(const std::string& statement) {
  console::CallFrame frame("TMYSQLSERVER:QUERY");
  const StatementTables kind = classify_statement(statement);
  std::unique_ptr<TMySQLQuery> result;
  if (kind.count == 1) result = std::make_unique<TMySQLTable>(nSocket, statement, kind.table);
  else result = std::make_unique<TMySQLQuery>(nSocket, statement);
  // Set on failure but not cleared on success, so the flag outlasts later good statements until
  // Error or SelectDB resets it.
  if (result->lError) lError = true;
  return result;
}

// Asking for the text also clears lError, so test the flag first. The text belongs to the
// connection's latest call, so ask before running another statement.
std::string TMySQLServer::Error() {
  console::CallFrame frame("TMYSQLSERVER:ERROR");
  lError = false;
  if (!is_open(nSocket)) return "No connection to server";
  return MYSQL_ERROR(nSocket);
}

}  // namespace store
