/*
 * Prepares a database on a benchmark's running server and describes how the program reaches it.
 * The server must already have its port, since both the administrator's connection and the
 * returned settings use it.
 */
#include "bench/support/chat_database.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace bench {

std::shared_ptr<store::TMySQLServer> chat_database(const OwnServer& server, const std::string& name, bool fresh) {
  auto admin = store::TMySQLServer::New("127.0.0.1", OwnServer::kUser, OwnServer::kPassword, server.port());
  if (fresh) {
    admin->Query("DROP DATABASE IF EXISTS " + name);
    admin->Query("CREATE DATABASE " + name + " CHARACTER SET latin1");
  } else {
    admin->Query("CREATE DATABASE IF NOT EXISTS " + name + " CHARACTER SET latin1");
  }
  // The schema names no database through this code, so one must be selected before it is loaded.
  if (!admin->SelectDB(name)) return nullptr;
  std::ifstream in(BRIVOLA_SOURCE_DIR "/store/schema.sql");
  admin->Query(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  return admin;
}

std::vector<std::pair<std::string, std::string>> chat_environment(const OwnServer& server, const std::string& database,
                                                                  const std::string& state_dir) {
  std::system(("mkdir -p '" + state_dir + "'").c_str());
  // These pairs are only returned, not set in this process. HOME and XDG_STATE_HOME share one
  // directory, which keeps runs with different directories apart.
  return {{"BRIVOLA_HOST", "127.0.0.1"},
          {"BRIVOLA_PORT", std::to_string(server.port())},
          {"BRIVOLA_USER", OwnServer::kUser},
          {"BRIVOLA_PASSWORD", OwnServer::kPassword},
          {"BRIVOLA_DATABASE", database},
          {"XDG_STATE_HOME", state_dir},
          {"HOME", state_dir}};
}

}  // namespace bench
