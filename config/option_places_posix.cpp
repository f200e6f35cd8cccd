// The option files' places and checks on POSIX: see option_places.h.
#include "config/option_files.h"
#include "config/option_places.h"

namespace config {

namespace fs = std::filesystem;

// No path is checked for existence here, and an unset or empty variable simply adds none. With
// only HOME=/home/u set, the result is /etc/my.cnf, /etc/mysql/my.cnf, /home/u/.my.cnf and
// /home/u/.config/brivola/my.cnf.
std::vector<fs::path> option_file_paths(const Environment& env) {
  std::vector<fs::path> paths = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  std::optional<std::string> server_home = non_empty_variable(env, "MARIADB_HOME");
  if (!server_home) server_home = non_empty_variable(env, "MYSQL_HOME");
  if (server_home) paths.push_back(fs::path(*server_home) / "my.cnf");
  const std::optional<std::string> home = non_empty_variable(env, "HOME");
  if (home) paths.push_back(fs::path(*home) / ".my.cnf");
  if (const auto config = non_empty_variable(env, "XDG_CONFIG_HOME"))
    paths.push_back(fs::path(*config) / "brivola" / "my.cnf");
  else if (home) paths.push_back(fs::path(*home) / ".config" / "brivola" / "my.cnf");
  return paths;
}

bool anyone_may_write(const fs::file_status& status) {
  // Only the bit for others counts: mode 0666 gives true, 0664 false. The status of a missing file
  // carries perms::unknown, which has this bit set too, so existence must be tested first.
  return (status.permissions() & fs::perms::others_write) != fs::perms::none;
}

}  // namespace config
