// Moving the chat between the servers of a list when a connection is lost.
#include "chat/failover.h"

#include "config/secret.h"
#include "store/failure.h"
#include "store/server_list.h"
#include "store/statements.h"

namespace chat {

ServerLink::~ServerLink() {
  if (settings_) config::wipe_secret(settings_->password);
}

void ServerLink::use_settings(config::Settings settings) {
  if (settings_) config::wipe_secret(settings_->password);
  settings_ = std::move(settings);
}

void ServerLink::connect() {
  if (!settings_) settings_ = config::settings();
  config::Settings& settings = *settings_;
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
  store::ReadyServer next = store::connect_first_ready(hosts_, current_ + 1, *settings_);
  if (!next.ready) return false;
  server_ = next.server;
  current_ = next.index;
  if (on_move_) on_move_(config::endpoint_text(hosts_[current_], settings_->port));
  return true;
}

bool ServerLink::send(const std::string& statement) {
  take_answer();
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

std::int64_t ServerLink::socket() const { return server_ ? store::connection_socket(server_->nSocket) : -1; }

std::unique_ptr<store::TMySQLQuery> ServerLink::run(const std::string& statement) {
  take_answer();
  std::unique_ptr<store::TMySQLQuery> result = server_->Query(statement);
  // Each server is tried at most once per statement.
  for (std::size_t tries = 0; several() && tries < hosts_.size(); ++tries) {
    if (!result->lError || !store::connection_lost(*server_) || !move_on()) break;
    result = server_->Query(statement);
  }
  return result;
}

std::unique_ptr<store::TMySQLQuery> ServerLink::post(const std::string& user, const std::string& room,
                                                     const std::string& message) {
  take_answer();
  outcome_unknown_ = false;
  // Escaped for the connection it goes on, so built again after each move.
  const auto statement = [&] { return store::post_statement(server_->nSocket, user, room, message); };
  if (!several()) {
    auto result = server_->Query(statement());
    // Sent, and no answer within the time-out: nothing can tell now whether
    // the server stored it.
    const auto failure = store::last_failure();
    outcome_unknown_ =
        result->lError && failure && failure->phase == store::FailurePhase::Statement && failure->timed_out;
    return result;
  }

  // The newest id of the room before the post: a row of this post, if one
  // was stored, has a larger one (a server's ids only grow past every id it
  // has seen, and the session reads everything the cluster committed). So
  // the check after a lost answer reads only rows newer than this, whatever
  // the room's history; and a text the user posted before, under an older
  // id, is not mistaken for this one.
  auto newest = run(store::newest_id_statement(room));
  if (newest->lError) return server_->Query(statement());
  const long long after = static_cast<long long>(store::number_value(newest->FieldGet(1)));

  std::unique_ptr<store::TMySQLQuery> result;
  bool unknown = false;
  for (std::size_t tries = 0; tries <= hosts_.size(); ++tries) {
    if (unknown) {
      auto check = server_->Query(store::stored_post_statement(server_->nSocket, user, room, message, after));
      if (check->lError) {
        if (store::connection_lost(*server_) && move_on()) continue;
        outcome_unknown_ = true;
        return result;
      }
      if (check->LastRec() > 0) return check;  // it was stored before the connection broke
    }
    result = server_->Query(statement());
    if (!result->lError || !store::connection_lost(*server_)) return result;
    unknown = true;
    if (!move_on()) {
      // Every server gone, as at the end of a single server, and nobody
      // could look for the row.
      outcome_unknown_ = true;
      return result;
    }
  }
  return result;
}

}  // namespace chat
