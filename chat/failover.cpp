// Moving the chat between the servers of a list when a connection is lost.
#include "chat/failover.h"

#include "chat/chat.h"
#include "config/host_list.h"
#include "config/secret.h"
#include "console/screen/screen_ops.h"
#include "store/server_list.h"
#include "store/statements.h"

namespace chat {

namespace {

// The servers named by the host setting; parsed once per run.
struct ServerList {
  config::Settings settings;
  std::vector<config::Endpoint> hosts;
  std::size_t current = 0;
};

std::optional<ServerList>& servers() {
  static std::optional<ServerList> list;
  return list;
}

bool several() { return servers() && servers()->hosts.size() > 1; }

// Moves the chat to the next ready server after the current one. False,
// with the chat's connection left as it was, when none is ready.
bool move_on() {
  ServerList& list = *servers();
  store::ReadyServer next = store::connect_first_ready(list.hosts, list.current + 1, list.settings);
  if (!next.ready) return false;
  ProgramState& s = state();
  s.oServer = next.server;
  list.current = next.index;
  // A short word where the "Not sent" notice stands; the next post clears it.
  const std::string notice =
      moved_notice(config::endpoint_text(list.hosts[list.current], list.settings.port)).substr(0, 41);
  console::DEVPOS(28, 58);
  console::DEVOUT(notice + std::string(41 - notice.size(), ' '), "W+/B");
  s.lNoticeShown = true;
  s.lMovedNotice = true;
  return true;
}

}  // namespace

void forget_servers() {
  if (!servers()) return;
  config::wipe_secret(servers()->settings.password);
  servers().reset();
}

std::string moved_notice(const std::string& where) { return "Reconnected to " + where; }

std::shared_ptr<store::TMySQLServer> connect(const config::Settings& settings) {
  ServerList& list = servers().emplace();
  list.settings = settings;
  list.hosts = config::parse_host_list(settings.host).hosts;
  if (list.hosts.size() <= 1) {
    // One server: connected as it always was. "host:port" names its port.
    // Nothing is kept of the password: no other server will be asked.
    config::wipe_secret(list.settings.password);
    const bool parsed = list.hosts.size() == 1;
    const std::string host = parsed ? list.hosts[0].host : settings.host;
    const std::optional<int> port = parsed && list.hosts[0].port ? list.hosts[0].port : settings.port;
    return store::TMySQLServer::New(host, settings.user, settings.password, port, settings.options);
  }
  // With several the password stays while the chat runs (the process is
  // not dumpable): moving to another server logs in again.
  store::ReadyServer first = store::connect_first_ready(list.hosts, 0, settings);
  list.current = first.index;
  return first.server;
}

std::unique_ptr<store::TMySQLQuery> run(const std::string& statement) {
  ProgramState& s = state();
  std::unique_ptr<store::TMySQLQuery> result = s.oServer->Query(statement);
  // Each server is tried at most once per statement.
  for (std::size_t tries = 0; several() && tries < servers()->hosts.size(); ++tries) {
    if (!result->lError || !store::connection_lost(*s.oServer) || !move_on()) break;
    result = s.oServer->Query(statement);
  }
  return result;
}

std::unique_ptr<store::TMySQLQuery> post(const std::string& statement, const std::string& message) {
  ProgramState& s = state();
  if (!several()) return s.oServer->Query(statement);

  // The newest id of the room before the post: a row of this post, if one
  // was stored, has a larger one (a server's ids only grow past every id it
  // has seen, and the session reads everything the cluster committed). So
  // the check after a lost answer reads only rows newer than this, whatever
  // the room's history; and a text the user posted before, under an older
  // id, is not mistaken for this one.
  auto newest = run(store::newest_id_statement(s.cStanza));
  if (newest->lError) return s.oServer->Query(statement);
  const long long after = static_cast<long long>(store::number_value(newest->FieldGet(1)));

  std::unique_ptr<store::TMySQLQuery> result;
  bool unknown = false;
  for (std::size_t tries = 0; tries <= servers()->hosts.size(); ++tries) {
    if (unknown) {
      auto check = s.oServer->Query(store::stored_post_statement(s.cUtente, s.cStanza, message, after));
      if (check->lError) {
        if (store::connection_lost(*s.oServer) && move_on()) continue;
        return result;
      }
      if (check->LastRec() > 0) return check;  // it was stored before the connection broke
    }
    result = s.oServer->Query(statement);
    if (!result->lError || !store::connection_lost(*s.oServer)) return result;
    unknown = true;
    if (!move_on()) return result;  // every server gone: the end of a single server
  }
  return result;
}

}  // namespace chat
