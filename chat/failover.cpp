// Moving the chat between the servers of a list when a connection is lost.
#include "chat/failover.h"

#include <exception>

#include "config/secret.h"
#include "store/failure.h"
#include "store/server_list.h"
#include "store/statements.h"

namespace chat {

namespace {

// Whether a failed statement's error is the server's answer to it (a
// refusal: it did not take effect), not the library's own (no answer came)
// nor the end of the connection or of the server, after which nothing
// tells what the server did.
bool answered(unsigned code) {
  const bool library = (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000);
  return code != 0 && !library && !store::connection_lost(code);
}

// Marks post() as under way; the mark stays when the run ends inside it
// (the end unwinds as an exception), so the end's report can tell.
class PostScope {
 public:
  explicit PostScope(bool& posting) : posting_(posting), unwinding_(std::uncaught_exceptions()) { posting_ = true; }
  ~PostScope() {
    if (std::uncaught_exceptions() == unwinding_) posting_ = false;
  }
  PostScope(const PostScope&) = delete;
  PostScope& operator=(const PostScope&) = delete;

 private:
  bool& posting_;
  int unwinding_;
};

}  // namespace

ServerLink::ServerLink(config::Settings settings) : settings_(std::move(settings)) {}

ServerLink::~ServerLink() { config::wipe_secret(settings_.password); }

void ServerLink::connect() {
  config::Settings& settings = settings_;
  hosts_ = config::parse_host_list(settings.host).hosts;
  current_ = 0;
  if (hosts_.size() <= 1) {
    // One server: connected as it always was. "host:port" names its port.
    // Nothing is kept of the password: no other server will be asked.
    const bool parsed = hosts_.size() == 1;
    const std::string host = parsed ? hosts_[0].host : settings.host;
    const std::optional<int> port = parsed && hosts_[0].port ? hosts_[0].port : settings.port;
    server_ = store::TMySQLServer::New(host, settings.user, settings.password, port, settings.options);
    config::wipe_secret(settings.password);
    return;
  }
  // With several the password stays while the chat runs (the process is
  // not dumpable): moving to another server logs in again.
  store::ReadyServer first = store::connect_first_ready(hosts_, 0, settings);
  current_ = first.index;
  server_ = first.server;
}

bool ServerLink::move_on() {
  store::ReadyServer next = store::connect_first_ready(hosts_, current_ + 1, settings_);
  if (!next.ready) return false;
  server_ = next.server;
  current_ = next.index;
  ++moves_;
  if (on_move_) on_move_(config::endpoint_text(hosts_[current_], settings_.port));
  return true;
}

std::shared_ptr<store::TMySQLServer> ServerLink::connect_beside() {
  if (!several() || !server_ || !store::is_open(server_->nSocket)) return nullptr;
  const store::FailureKept kept;
  const config::Endpoint& e = hosts_[current_];
  auto beside = store::TMySQLServer::New(e.host, settings_.user, settings_.password, e.port ? e.port : settings_.port,
                                         settings_.options);
  if (beside->lError || !store::is_open(beside->nSocket)) return nullptr;
  return beside;
}

bool ServerLink::send(const std::string& statement) {
  use_connection();
  if (!server_ || !store::is_open(server_->nSocket)) return false;
  if (store::MYSQL_SEND_QUERY(server_->nSocket, statement) != 0) return false;
  pending_ = statement;
  return true;
}

bool ServerLink::answer_waiting() const { return pending_ && store::MYSQL_ANSWER_WAITING(server_->nSocket); }

std::unique_ptr<store::TMySQLQuery> ServerLink::take_answer() {
  if (!pending_) return nullptr;
  std::string statement = std::move(*pending_);
  pending_.reset();
  return std::make_unique<store::TMySQLQuery>(server_->nSocket, std::move(statement), store::TMySQLQuery::Sent{});
}

void ServerLink::use_connection() { take_answer(); }

std::int64_t ServerLink::socket() const { return server_ ? store::connection_socket(server_->nSocket) : -1; }

std::unique_ptr<store::TMySQLQuery> ServerLink::run(const std::string& statement) {
  use_connection();
  std::unique_ptr<store::TMySQLQuery> result = server_->Query(statement);
  // Each server is tried at most once per statement.
  for (std::size_t tries = 0; several() && tries < hosts_.size(); ++tries) {
    if (!result->lError || !store::connection_lost(*server_) || !move_on()) break;
    result = server_->Query(statement);
  }
  return result;
}

ServerLink::Outcome ServerLink::outcome() const {
  if (!at_stake_) return Outcome::Known;
  if (posting_) return Outcome::EndedWhileWaiting;
  return timed_out_ ? Outcome::NoAnswerInTime : Outcome::ConnectionLost;
}

std::unique_ptr<store::TMySQLQuery> ServerLink::exchange(const std::string& statement, bool stores) {
  const store::ConnectionHandle socket = server_->nSocket;
  if (!store::is_open(socket)) return server_->Query(statement);  // fails as it always did
  if (store::MYSQL_SEND_QUERY(socket, statement) != 0) {
    // It never left whole: the server runs no part of a statement.
    server_->lError = true;
    return std::make_unique<store::TMySQLQuery>(socket, statement, store::TMySQLQuery::NotSent{});
  }
  // From here the server may have it, whatever ends the wait.
  if (stores) at_stake_ = true;
  auto result = std::make_unique<store::TMySQLQuery>(socket, statement, store::TMySQLQuery::Sent{});
  if (!result->lError) {
    if (stores) at_stake_ = false;
    return result;
  }
  server_->lError = true;
  if (stores && answered(store::MYSQL_ERRNO(socket))) at_stake_ = false;
  if (at_stake_) {
    const auto failure = store::last_failure();
    timed_out_ = failure && failure->phase == store::FailurePhase::Statement && failure->timed_out;
  }
  return result;
}

std::unique_ptr<store::TMySQLQuery> ServerLink::failed(std::unique_ptr<store::TMySQLQuery> result) {
  if (post_error_.empty()) post_error_ = server_->Error();
  return result;
}

ServerLink::Attempt ServerLink::attempt(const std::string& user, const std::string& room, const std::string& message) {
  Attempt a;
  a.result = server_->Query(store::begin_statement());
  if (a.result->lError) {
    a.lost = store::connection_lost(*server_);
    return a;
  }
  // Nothing is stored before the COMMIT: an INSERT whose answer is lost
  // goes with its transaction when the server sees the connection end.
  a.result = exchange(store::post_statement(server_->nSocket, user, room, message), false);
  if (a.result->lError) {
    a.lost = store::connection_lost(*server_);
    if (!a.lost) {
      // Refused (a trigger's SIGNAL, a right missing): the refusal's text
      // is kept, and the transaction ends.
      post_error_ = server_->Error();
      server_->Query(store::rollback_statement());
    }
    return a;
  }
  const std::uint64_t id = store::MYSQL_INSERT_ID(server_->nSocket);
  std::unique_ptr<store::TMySQLQuery> commit = exchange(store::commit_statement(), true);
  if (!commit->lError) return a;  // with the INSERT's result
  a.result = std::move(commit);
  if (at_stake_ && id > 0) {
    // No answer: the row of that id is there or not, whatever a trigger
    // wrote in its columns.
    a.lost = true;
    a.stored_as = id;
  }
  // Without an id (an answer that named none) nothing can be looked for:
  // never sent again, the post stays "perhaps stored".
  return a;
}

std::unique_ptr<store::TMySQLQuery> ServerLink::post(const std::string& user, const std::string& room,
                                                     const std::string& message) {
  use_connection();
  at_stake_ = false;
  timed_out_ = false;
  post_error_.clear();
  const PostScope scope(posting_);
  if (!several()) {
    auto result = exchange(store::post_statement(server_->nSocket, user, room, message), true);
    if (result->lError) return failed(std::move(result));
    return result;
  }

  std::unique_ptr<store::TMySQLQuery> result;
  std::optional<unsigned long long> stored_as;
  // Each server is tried at most once more than the list is long.
  for (std::size_t tries = 0; tries <= hosts_.size(); ++tries) {
    if (stored_as) {
      // The session reads everything the cluster committed before it, so
      // a COMMIT that went through anywhere shows here.
      auto check = server_->Query(store::stored_post_statement(*stored_as));
      if (check->lError) {
        if (store::connection_lost(*server_) && move_on()) continue;
        return failed(std::move(result));  // nobody could look: it may be stored
      }
      at_stake_ = false;
      if (check->LastRec() > 0) return check;  // stored before the connection broke
      stored_as.reset();
    }
    // Escaped for the server it goes to: after a move, built again there.
    Attempt a = attempt(user, room, message);
    result = std::move(a.result);
    if (!result->lError) return result;
    if (!a.lost) return failed(std::move(result));
    stored_as = a.stored_as;
    // Every server gone, as at the end of a single server; the outcome
    // says whether the row may be there.
    if (!move_on()) return failed(std::move(result));
  }
  return failed(std::move(result));
}

const char* ServerLink::outcome_reason(Outcome outcome) {
  switch (outcome) {
    case Outcome::Known: break;
    case Outcome::NoAnswerInTime: return "no answer from the server in time";
    case Outcome::ConnectionLost: return "the connection was lost before the server answered";
    case Outcome::EndedWhileWaiting: return "the program ended before the server answered";
  }
  return "";
}

}  // namespace chat
