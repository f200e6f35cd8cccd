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

  // The settings connect() will use, read and checked by the caller (main
  // before the terminal is taken, the script commands, a test): nothing here
  // reads the environment.
  explicit ServerLink(config::Settings settings);
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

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
  const std::string& database() const { return settings_.database; }

  // Called after every move to another server, before the statement that
  // lost the connection runs there.
  void on_move(MoveReport report) { on_move_ = std::move(report); }

  // A statement on the current connection. When several servers are named
  // and the connection is lost, moves to another one and runs the statement
  // again there. When no other answers, the failed result comes back, as
  // with one server.
  std::unique_ptr<store::TMySQLQuery> run(const std::string& statement);

  // Posts the message as typed under the cleaned user and room
  // (store::post_statement, built for the connection it runs on: after a
  // move it is built again for the new one, whose escaping may differ).
  // With one server the INSERT is sent as it is. With several it runs
  // inside a transaction, so that the row's id is known before the COMMIT:
  // when the COMMIT's answer is lost, that id is looked for on the next
  // server (a trigger may rewrite any column but the key) and the post is
  // sent again only when it is not there; an INSERT whose answer is lost was
  // never committed and is simply sent again.
  std::unique_ptr<store::TMySQLQuery> post(const std::string& user, const std::string& room,
                                           const std::string& message);
  // The text of the last post's failure (the server's refusal), kept from
  // the statement that failed; empty after a post that went through.
  const std::string& post_error() const { return post_error_; }

  // Whether the last post may be stored though nothing said so: from the
  // moment the statement that stores it (the INSERT, or with several
  // servers the COMMIT) has left until its answer, and after a post whose
  // answer never came and that no other server could look for. A refusal
  // of the server, or a statement that never left, is known: not stored.
  enum class Outcome {
    Known,
    NoAnswerInTime,    // the wait for the answer ran out
    ConnectionLost,    // the connection broke before the answer
    EndedWhileWaiting  // the run ended (a signal, a cancel key) while waiting
  };
  Outcome outcome() const;
  bool outcome_unknown() const { return outcome() != Outcome::Known; }
  // Why the outcome is unknown, for a report ("" when it is known).
  static const char* outcome_reason(Outcome outcome);

  // A statement whose answer is taken later, between keys (the look for
  // new messages): send() sends it on the current connection and says
  // whether it went; answer_waiting() tells without waiting whether its
  // answer can be read; take_answer() reads it (waiting if it must) and
  // gives its result, or null when nothing is pending. One at a time: send(),
  // run() and post() all begin with use_connection(), which reads a pending
  // answer (and drops it), so nothing else uses the connection in between. A
  // lost connection here moves nowhere: the next run() does that.
  bool send(const std::string& statement);
  bool pending() const { return pending_.has_value(); }
  bool answer_waiting() const;
  std::unique_ptr<store::TMySQLQuery> take_answer();
  // The current connection's socket, for a wait until the answer is there;
  // -1 when there is no open connection.
  std::int64_t socket() const;

  // A second connection to the current server, made as the chat's was: the
  // same account, endpoint, time-outs, TLS mode and pin, and methods
  // allowed (for the wait for a cluster's next commit). None with one
  // server: its password is gone once connected, and a second login would
  // need it kept. Whatever it fails at, the chat's kept failure stays.
  std::shared_ptr<store::TMySQLServer> connect_beside();
  bool can_connect_beside() const { return several(); }
  // How many times the chat has moved to another server: a connection
  // beside it follows when this changes.
  long moves() const { return moves_; }
  // The connect options in use (the time-outs among them).
  const config::ConnectOptions& options() const { return settings_.options; }

 private:
  bool several() const { return hosts_.size() > 1; }
  // The first step of every statement on the connection (send, run, post):
  // a connection answers one statement at a time, so a look's answer still
  // to be read is read here, and dropped, before anything else is sent.
  void use_connection();
  // Moves to the next ready server after the current one. False, with the
  // connection left as it was, when none is ready.
  bool move_on();
  // A statement sent and its answer read as two halves, so that whether it
  // left is known: `stores` marks the statement whose success stores the
  // post (at stake from its send until an answer says).
  std::unique_ptr<store::TMySQLQuery> exchange(const std::string& statement, bool stores);
  // One try of a post on the current server, in a transaction; the INSERT
  // is built for this server's connection.
  struct Attempt {
    std::unique_ptr<store::TMySQLQuery> result;
    bool lost = false;                            // the connection broke: try the next server
    std::optional<unsigned long long> stored_as;  // the COMMIT's answer lost: the row's id, if stored
  };
  Attempt attempt(const std::string& user, const std::string& room, const std::string& message);
  // The failed result of a post, its text kept.
  std::unique_ptr<store::TMySQLQuery> failed(std::unique_ptr<store::TMySQLQuery> result);

  // As handed over; the password kept only while several servers are named.
  config::Settings settings_;
  std::vector<config::Endpoint> hosts_;
  std::size_t current_ = 0;
  long moves_ = 0;
  std::shared_ptr<store::TMySQLServer> server_;
  MoveReport on_move_;
  std::optional<std::string> pending_;  // the statement sent and not yet answered
  std::string post_error_;
  bool at_stake_ = false;   // the statement that stores the post left, and no answer said
  bool posting_ = false;    // post() is under way (still set when the run ended inside it)
  bool timed_out_ = false;  // the wait for the answer ran out
};

}  // namespace chat
