// The object layer over the wrappers: the server connection, a statement's
// result (and its single-table variant) and a result row. Every operation is
// a level of the call record, named CLASS:OPERATION in upper case, line 0.
//
// How the chat uses it:
//   auto oServer = store::TMySQLServer::New(host, user, password, port);
//   oServer->SelectDB(database);        // raises 2020 MYSQL_SELECT_DB when
//                                       // New could not connect
//   store::socket_text(oServer->nSocket)  // "0x0000002A", the connection's id
//   auto oQuery = oServer->Query(text);  // never null; replacing it frees the
//                                       // previous result set
//   oQuery->LastRec();                  // rows of the stored result, else 0
//   std::optional<TMySQLRow> row = oQuery->GetRow(n);
//       // nullopt when the statement gave no result set (an INSERT, a
//       // failure); a blank row for n outside 1..LastRec()
//   row->FieldGet("adesso");            // FieldValue; text columns filled
//                                       // out with spaces to their width
//   oServer->Destroy();                 // lets go of the connection; it is
//                                       // closed when the last result goes
//
// Failures are not returned. A failed connect or statement sets lError on
// the object and, in the wrappers below it, keeps what failed and where in
// the store's one failure record (failure.h), which the reports read; lError
// only says that it failed. A wrapper handed no live handle (a connect that
// failed, a connection let go) raises the argument error 1/2020 through
// console::raise_error instead and keeps nothing new: the record still holds
// the failure that left the handle dead. The table in docs/design.md ("A
// database failure: one record") says who reads which.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/field.h"
#include "store/mysql_api.h"

namespace store {

using FieldList = std::shared_ptr<const std::vector<FieldStruct>>;

// One row of a result, with its own copy of the values: it stays readable
// after the result is gone.
class TMySQLRow {
 public:
  TMySQLRow(std::vector<FieldValue> row, FieldList fields);

  // The value of a column by name (any case) or number from 1; "C" columns
  // come filled out with spaces (or cut) to their display width. No value
  // for a name no column has, or a number out of range.
  FieldValue FieldGet(std::string_view name) const;
  FieldValue FieldGet(long long i) const;
  // Number of the first column of that name (any case), 0 when none.
  int FieldPos(std::string_view name) const;
  // "N", "C", "D", "M" or "U" ("U" too for a number out of range).
  std::string FieldType(long long i) const;

  std::vector<FieldValue> aRow;       // the values, converted by type
  std::vector<bool> aDirty;           // all false
  std::vector<FieldValue> aOldValue;  // all no value
  std::vector<FieldValue> aOriValue;  // the values as read
  FieldList aFieldStruct;             // the result's column descriptions
  std::string cTable;                 // set by a table result
};

// A statement's result. Made by TMySQLServer::Query, or directly from a
// connection handle and a statement: the statement runs in the constructor
// and its whole result set is stored in client memory.
class TMySQLQuery {
 public:
  TMySQLQuery(ConnectionHandle socket, std::string statement);
  // The result of a statement already sent with MYSQL_SEND_QUERY: its answer
  // is read here instead of the statement being run.
  struct Sent {};
  TMySQLQuery(ConnectionHandle socket, std::string statement, Sent);
  // A statement MYSQL_SEND_QUERY failed to send: a failed result, and
  // nothing more asked of the connection, whose error stays the send's.
  struct NotSent {};
  TMySQLQuery(ConnectionHandle socket, std::string statement, NotSent);
  virtual ~TMySQLQuery();
  TMySQLQuery(const TMySQLQuery&) = delete;
  TMySQLQuery& operator=(const TMySQLQuery&) = delete;

  // Row n (from 1) of the result; a blank row ("" in every column before
  // conversion) when n is outside 1..LastRec(), which also puts nCurRow at
  // LastRec() + 1 and lEof true. No value when there is no result set.
  virtual std::optional<TMySQLRow> GetRow(long long n);
  std::optional<TMySQLRow> GetRow();  // the current row, nCurRow
  long long LastRec() const { return nNumRows; }
  bool NetErr() const { return lError; }
  // The same as the row's, on the current row.
  FieldValue FieldGet(std::string_view name) const;
  FieldValue FieldGet(long long i) const;
  int FieldPos(std::string_view name) const;
  std::string FieldType(long long i) const;

  // The members named after the columns: the current row's value of that
  // column (any case), or nullopt when no column has that name. A column
  // named like one of the object's own members gets no entry of its own; one
  // named like an operation makes GetRow raise BASE/1005 "Message not found".
  std::optional<FieldValue> member(std::string_view column) const;

  virtual const char* ClassName() const { return "TMYSQLQUERY"; }

  ConnectionHandle nSocket;    // shared with the server
  ResultHandle nResultHandle;  // the stored result set, or empty
  std::string cQuery;
  long long nNumRows = 0;
  long long nCurRow = 1;
  bool lBof = true;
  bool lEof = true;
  bool lFieldAsData = true;
  std::vector<FieldValue> aRow;
  long long nNumFields = 0;
  FieldList aFieldStruct;
  bool lError = false;  // the statement failed (what and where: failure.h)

 protected:
  // `table` marks the single-table variant, whose name the levels show.
  TMySQLQuery(ConnectionHandle socket, std::string statement, bool table, bool sent = false);
  // GetRow without a level of its own, for the variant's GetRow.
  std::optional<TMySQLRow> get_row(long long n);

 private:
  void make_members();

  struct Member {
    std::string name;
    FieldValue value;
  };
  std::vector<Member> members_;
  // Per column: the member it sets, or a negative code (kOwnMember,
  // kOperation) for names the object already has.
  std::vector<int> column_member_;
  bool table_ = false;
};

// A result whose statement names a single table after FROM.
class TMySQLTable : public TMySQLQuery {
 public:
  TMySQLTable(ConnectionHandle socket, const std::string& statement, const std::string& table);
  using TMySQLQuery::GetRow;
  std::optional<TMySQLRow> GetRow(long long n) override;
  const char* ClassName() const override { return "TMYSQLTABLE"; }

  std::string cTable;                 // the table name, lower case
  std::vector<FieldValue> aOldValue;  // FieldGet of every column, per GetRow
};

// How Query classifies a statement: the table after FROM (in the
// statement's own case) and how many tables the statement names.
struct StatementTables {
  std::string table;
  int count = 1;
};
StatementTables classify_statement(std::string_view statement);

class TMySQLServer {
 public:
  // Connects; never raises for a failed connection: nSocket is then the
  // null handle and lError true. Without a port, 3306. The password is kept
  // only until the connect is over: cPassword is then overwritten and empty.
  static std::shared_ptr<TMySQLServer> New(std::string host, std::string user, std::string password,
                                           std::optional<int> port = std::nullopt, const ConnectOptions& options = {});

  // Lets go of the connection (nSocket becomes no value); results made
  // before keep it open until they go.
  TMySQLServer& Destroy();
  // True when the database was chosen.
  bool SelectDB(const std::string& name);
  // Runs a statement: a TMySQLTable when it names a single table after FROM,
  // else a TMySQLQuery. A failed statement sets lError here too.
  std::unique_ptr<TMySQLQuery> Query(const std::string& statement);
  bool NetErr() const { return lError; }
  // Clears lError; "No connection to server" or the library's error text.
  std::string Error();

  ConnectionHandle nSocket;
  std::string cServer;
  std::optional<int> nPort;
  std::optional<std::string> cDBName;  // nullopt before the first SelectDB
  std::string cUser;
  std::string cPassword;
  // The connect or a statement failed; cleared by Error() and by a SelectDB
  // that chose the database, not by a statement that went through.
  bool lError = false;
  std::string cCreateQuery;

 private:
  TMySQLServer() = default;
};

}  // namespace store
