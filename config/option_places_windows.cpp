// The option files' places and checks on Windows: see option_places.h.
#include <windows.h>

#include "config/option_files.h"
#include "config/option_places.h"

namespace config {

namespace fs = std::filesystem;

// Where the library's own Windows clients look (the Windows folder, C:\,
// the program's folder, the server's home), then the user's roaming
// settings.
std::vector<fs::path> option_file_paths(const Environment& env) {
  std::vector<fs::path> dirs;
  std::optional<std::string> windows = non_empty_variable(env, "SystemRoot");
  if (!windows) windows = non_empty_variable(env, "WINDIR");
  if (windows) dirs.emplace_back(*windows);
  dirs.emplace_back("C:\\");
  wchar_t program[MAX_PATH];
  const DWORD n = ::GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (n > 0 && n < MAX_PATH) dirs.push_back(fs::path(std::wstring(program, n)).parent_path());
  std::optional<std::string> home = non_empty_variable(env, "MARIADB_HOME");
  if (!home) home = non_empty_variable(env, "MYSQL_HOME");
  if (home) dirs.emplace_back(*home);
  std::vector<fs::path> paths;
  for (const fs::path& dir : dirs)
    for (const char* name : {"my.ini", "my.cnf"}) paths.push_back(dir / name);
  if (const auto roaming = non_empty_variable(env, "APPDATA"))
    paths.push_back(fs::path(*roaming) / "brivola" / "my.cnf");
  return paths;
}

bool anyone_may_write(const fs::file_status&) { return false; }

}  // namespace config
