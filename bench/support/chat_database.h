// The chat table in a database on a benchmark's own server, and the
// settings that run the program against it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/own_server.h"
#include "store/tmysql.h"

namespace bench {

// The administrator's connection to `name` on `server`, the database made
// (dropped first when `fresh`, else kept from earlier runs) with the chat
// table's schema loaded; null when it cannot be selected.
std::shared_ptr<store::TMySQLServer> chat_database(const OwnServer& server, const std::string& name, bool fresh);

// The environment for the program: the administrator's connection to
// `database` on `server`, and its state and home in `state_dir` (made here).
std::vector<std::pair<std::string, std::string>> chat_environment(const OwnServer& server, const std::string& database,
                                                                  const std::string& state_dir);

}  // namespace bench
