// The connection settings: read from the environment, each with a built-in
// default. The password is a setting like the others but is never shown,
// logged or put into an error record.
//
//   BRIVOLA_HOST      default 127.0.0.1
//   BRIVOLA_PORT      default none: the library's 3306
//   BRIVOLA_USER      default ortolano51
//   BRIVOLA_PASSWORD  default built in (eight lower-case letters)
//   BRIVOLA_DATABASE  default ortolano51
#pragma once

#include <optional>
#include <string>

namespace store {

struct Settings {
  std::string host;
  std::optional<int> port;  // nullopt: none is passed
  std::string user;
  std::string password;
  std::string database;
};

// The settings in force now. An empty variable counts as unset; a port that
// is not a number from 1 to 65535 is ignored.
Settings settings();

}  // namespace store
