// The chat's way to the message table, on one server or on several holding
// the same table (the nodes of a cluster): connecting to the first ready
// one, moving to another when the connection is lost, and posting so that a
// post whose outcome is unknown is neither lost nor stored twice. With a
// single server every call here does exactly what the plain connection does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/host_list.h"
#include "config/settings.h"
#include "store/tmysql.h"

namespace chat {

// The one owner of the servers the host setting names, the connection to
// the current one and, with several, the password kept for logging in to
// the next. Dropping it closes the connection and wipes the password.
class ServerLink {
 public:
  // Told "host:port" of the server the chat has just moved to.
  using MoveReport = std::function<void(const std::string& where)>;

  ServerLink() = default;
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  // The settings connect() will use, read and checked before the terminal
  // is taken (a wrong one ends the program there). Without them connect()
  // reads the settings itself.
  void use_settings(config::Settings settings);

  // Connects: with one server, TMySQLServer::New as ever; with several, the
  // first that answers and is ready (none ready: an object without a
  // connection, so choosing the database ends the run as with one). The
  // password is wiped from what was handed, and kept only with several.
  void connect();

  // Whether connect() has made a connection object (it may hold none).
  bool connected() const { return server_ != nullptr; }
  // The current connection; only after connect().
  store::TMySQLServer& server() const { return *server_; }
  // The database the settings name; only after connect().
  const std::string& database() const { return settings_->database; }

  // Called after every move to another server, before the statement that
  // lost the connection runs there.
  void on_move(MoveReport report) { on_move_ = std::move(report); }

  // A statement on the current connection. When several servers are named
  // and the connection is lost, moves to another one and runs the statement
  // again there. When no other answers, the failed result comes back, as
  // with one server.
  std::unique_ptr<store::TMySQLQuery> run(const std::string& statement);

  // Posts the cleaned message (the statement of store::post_statement for
  // the same user, room and message). With several servers a post whose
  // outcome is unknown (the connection broke before the answer) is looked
  // for on the next server and sent again only when it was not stored.
  std::unique_ptr<store::TMySQLQuery> post(const std::string& statement, const std::string& user,
                                           const std::string& room, const std::string& message);
  // The last post was sent and its answer never came (it ran out of time,
  // and no other server could tell whether the row is there): it may or may
  // not have been stored.
  bool outcome_unknown() const { return outcome_unknown_; }

  // A statement whose answer is taken later, between keys (the look for
  // new messages): send() sends it on the current connection and says
  // whether it went; answer_waiting() tells without waiting whether its
  // answer can be read; take_answer() reads it (waiting if it must) and
  // gives its result, or null when nothing is pending. One at a time, and
  // run() and post() take a pending answer first: nothing else uses the
  // connection in between. A lost connection here moves nowhere: the next
  // run() does that.
  bool send(const std::string& statement);
  bool pending() const { return pending_.has_value(); }
  bool answer_waiting() const;
  std::unique_ptr<store::TMySQLQuery> take_answer();
  // The current connection's socket, for a wait until the answer is there;
  // -1 when there is no open connection.
  std::int64_t socket() const;

  bool has_settings() const { return settings_.has_value(); }
  // The settings in use; only after use_settings() or connect().
  const config::Settings& settings() const { return *settings_; }

 private:
  bool several() const { return hosts_.size() > 1; }
  // Moves to the next ready server after the current one. False, with the
  // connection left as it was, when none is ready.
  bool move_on();

  // Handed over, or read by connect(); the password kept only while
  // several servers are named.
  std::optional<config::Settings> settings_;
  std::vector<config::Endpoint> hosts_;
  std::size_t current_ = 0;
  std::shared_ptr<store::TMySQLServer> server_;
  MoveReport on_move_;
  std::optional<std::string> pending_;  // the statement sent and not yet answered
  bool outcome_unknown_ = false;
};

}  // namespace chat
