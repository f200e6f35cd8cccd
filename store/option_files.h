// The option files of MySQL-protocol clients, read by the program itself:
// the standard files, then Brivola's own file, each line of the groups
// [client] and [brivola] as a (file, name, value) entry in reading order.
// The client library is never asked to read them, so nothing in them can
// change what the program does not take from them (the character set
// above all).
//
// Files, in order (a later value wins): /etc/my.cnf, /etc/mysql/my.cnf,
// $MARIADB_HOME/my.cnf (else $MYSQL_HOME/my.cnf), ~/.my.cnf, and
// ${XDG_CONFIG_HOME:-~/.config}/brivola/my.cnf. On Windows: my.ini and my.cnf
// in %SystemRoot%, C:\, the program's folder and %MARIADB_HOME% (else
// %MYSQL_HOME%), then %APPDATA%\brivola\my.cnf. "!include FILE" and
// "!includedir DIR" (its *.cnf files in name order) are followed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace store {

struct OptionEntry {
  std::string file;                  // where it was read
  std::string name;                  // lower case, '_' written as '-', no "loose-"
  std::optional<std::string> value;  // nullopt for a bare name
};

// The files above, in reading order, for this environment.
std::vector<std::string> option_file_paths();

// The entries of the groups [client] and [brivola] of `paths` (a missing
// file is skipped), in reading order.
std::vector<OptionEntry> read_option_files(const std::vector<std::string>& paths);

// One line's entry, when it is "name", "name=value" or "name = value"
// (value quoted or not, backslash escapes, a trailing " #comment").
std::optional<OptionEntry> parse_option_line(std::string_view line);

}  // namespace store
