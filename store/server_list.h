// Connecting to one of several servers that hold the same table (the nodes
// of a cluster): the first, in the list's order from a given one, that
// answers within the connect time-out and is ready to serve the table.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "config/host_list.h"
#include "config/settings.h"
#include "store/tmysql.h"

namespace store {

// True for the errors after which a connection is of no more use: it was
// lost (2006, 2013, 2055), it was killed or its server is going down (1927,
// 1053), or its server cannot serve the table now (1047: a cluster node
// that is not ready).
bool connection_lost(unsigned error_number);
// The same for the last statement of `server`.
bool connection_lost(const TMySQLServer& server);

struct ReadyServer {
  std::shared_ptr<TMySQLServer> server;
  std::size_t index = 0;  // of the server in the list
  bool ready = false;
};

// Tries hosts[first], hosts[first + 1], ... (round the end of the list),
// each once: connect (giving up after the connect time-out), choose the
// database, and read the table once. A server that refuses, stalls or is
// not ready is skipped. The database's and table's own failures (no such
// database) do not make a server unready: they are the caller's to meet.
//
// A ready session reads with wsrep_sync_wait=1, so every read sees every
// post the cluster committed before it (a server that is not a cluster node
// ignores it). When no server is ready, `server` holds no connection.
ReadyServer connect_first_ready(const std::vector<config::Endpoint>& hosts, std::size_t first,
                                const config::Settings& settings);

}  // namespace store
