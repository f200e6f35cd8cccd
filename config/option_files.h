// The option files of MySQL-protocol clients, read by the program itself:
// the standard files, then Brivola's own file, each line of the groups
// [client] and [brivola] as an entry (file, line, name, value) in reading
// order. The client library is never asked to read them, so nothing in them
// can change what the program does not take from them (the character set
// above all).
//
// Files, in order (a later value wins): /etc/my.cnf, /etc/mysql/my.cnf,
// $MARIADB_HOME/my.cnf (else $MYSQL_HOME/my.cnf), ~/.my.cnf, and
// ${XDG_CONFIG_HOME:-~/.config}/brivola/my.cnf. On Windows: my.ini and my.cnf
// in %SystemRoot%, C:\, the program's folder and %MARIADB_HOME% (else
// %MYSQL_HOME%), then %APPDATA%\brivola\my.cnf. "!include FILE" and
// "!includedir DIR" (its *.cnf files in name order) are followed.
//
// No file is trusted blindly:
// - a missing file is skipped; one that exists but cannot be read, is not a
//   regular file, or is larger than kMaxFileBytes or has a line longer than
//   kMaxLineBytes ends the reading with a SettingError naming it;
// - a file anyone may write to is skipped with a warning (anyone could
//   point the client at their own server), as other clients of the family do;
// - an include of a file already being read (a loop), includes nested deeper
//   than kMaxIncludeDepth, or more than kMaxFiles files read are errors
//   naming the include's line;
// - a file found by "!includedir" that cannot be read is skipped with a
//   warning: a directory scan also meets files its administrator kept for
//   the server alone.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/environment.h"

namespace config {

inline constexpr std::size_t kMaxLineBytes = std::size_t{16} * 1024;
inline constexpr std::size_t kMaxFileBytes = std::size_t{1024} * 1024;
inline constexpr int kMaxIncludeDepth = 10;
inline constexpr int kMaxFiles = 1000;

struct OptionEntry {
  std::string file;                  // where it was read, as named
  int line = 0;                      // its line there, from 1
  std::string name;                  // lower case, '_' written as '-', no "loose-"
  std::optional<std::string> value;  // nullopt for a bare name
};

struct OptionFiles {
  std::vector<OptionEntry> entries;
  std::vector<std::string> warnings;  // the files skipped, and why
};

// The files above, in reading order, for this environment.
std::vector<std::filesystem::path> option_file_paths(const Environment& env);

// The entries of the groups [client] and [brivola] of `paths`, in reading
// order. Throws SettingError (config/setting_error.h) as said above.
OptionFiles read_option_files(const std::vector<std::filesystem::path>& paths);

// One line's entry, when it is "name", "name=value" or "name = value"
// (value quoted or not, backslash escapes, a trailing " #comment").
std::optional<OptionEntry> parse_option_line(std::string_view line);

}  // namespace config
