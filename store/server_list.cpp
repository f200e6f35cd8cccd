// Trying the servers of a list in turn until one is ready.
#include "store/server_list.h"

#include "store/failure.h"
#include "store/statements.h"

namespace store {

bool connection_lost(unsigned error_number) {
  switch (error_number) {
    case 1047:  // a cluster node that is not ready (ER_UNKNOWN_COM_ERROR)
    case 1053:  // server shutdown in progress
    case 1927:  // connection killed
    case 2006:  // server has gone away
    case 2013:  // lost connection during query
    case 2055:  // lost connection (extended)
      return true;
    default: return false;
  }
}

bool connection_lost(const TMySQLServer& server) {
  // No connection at all (never made, or given up) counts as lost too.
  if (!is_open(server.nSocket)) return true;
  return connection_lost(MYSQL_ERRNO(server.nSocket));
}

ReadyServer connect_first_ready(const std::vector<config::Endpoint>& hosts, std::size_t first,
                                const config::Settings& settings) {
  ReadyServer out;
  // Each server's endpoints and failures, so that the report explains them
  // all and not the last one alone.
  std::vector<EndpointFailure> tried;
  const auto skip = [&tried] {
    if (const auto failure = last_failure()) tried.insert(tried.end(), failure->tried.begin(), failure->tried.end());
  };
  for (std::size_t n = 0; n < hosts.size(); ++n) {
    const std::size_t i = (first + n) % hosts.size();
    const config::Endpoint& e = hosts[i];
    out.index = i;
    out.server =
        TMySQLServer::New(e.host, settings.user, settings.password, e.port ? e.port : settings.port, settings.options);
    // Refused, stalled past the time-out, no such account, or lost or not
    // ready at the first statements.
    const bool skipped = out.server->lError ||
                         (!out.server->SelectDB(settings.database) && connection_lost(*out.server)) ||
                         (out.server->Query(ready_statement())->lError && connection_lost(*out.server));
    if (skipped) {
      skip();
      continue;
    }
    out.server->Query("SET SESSION wsrep_sync_wait = 1");
    out.server->Error();  // a server that is not a cluster node refuses it; that is all right
    out.ready = true;
    return out;
  }
  if (out.server) out.server->Destroy();
  list_tried(std::move(tried));
  return out;
}

}  // namespace store
