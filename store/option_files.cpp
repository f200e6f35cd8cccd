// Reading the option files: the file chain, includes and the line syntax.
#include "store/option_files.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "console/base/ascii.h"
#include "console/base/user_files.h"

namespace store {

namespace {

// Builds the list of option files for the platform and reads them in order into one flat list of
// name and value entries. A single reader gathers entries from every file, following include lines
// where they stand, so the result keeps reading order and repeated options stay in it. Group
// headers decide which lines count, and the line parser splits each one into a normalized name and
// an unescaped value. A file or folder that cannot be opened is passed over without an error.
constexpr int kMaxIncludeDepth = 10;

// An unset variable and an empty one both give "", so the callers' fallbacks treat them alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// Underscores become dashes before the prefix is tested, so "Loose_SSL_CA" ends as "ssl-ca". Group
// names pass through here too, which makes "[Client]" match.
std::string option_name(std::string_view raw) {
  std::string name(trim(raw));
  for (char& c : name) c = c == '_' ? '-' : console::ascii_lower(c);
  if (name.rfind("loose-", 0) == 0) name.erase(0, 6);
  return name;
}

// The escapes the client library knows; any other backslash stays as it is,
// so that a Windows path (C:\certs\ca.pem) reads as written.
void unescape(char c, std::string& out) {
  switch (c) {
    case 'n': out += '\n'; return;
    case 't': out += '\t'; return;
    case 'r': out += '\r'; return;
    case 'b': out += '\b'; return;
    case 's': out += ' '; return;
    case '\\':
    case '"':
    case '\'': out += c; return;
    default:
      out += '\\';
      out += c;
      return;
  }
}

std::string option_value(std::string_view raw) {
  raw = trim(raw);
  std::string out;
  if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
    // An escaped quote is consumed with its backslash and does not close the value. Text after the
    // closing quote is dropped: "a#b" # note gives a#b.
    const char quote = raw.front();
    for (std::size_t i = 1; i < raw.size(); ++i) {
      if (raw[i] == quote) return out;
      if (raw[i] == '\\' && i + 1 < raw.size()) unescape(raw[++i], out);
      else out += raw[i];
    }
    return out;  // no closing quote: the rest of the line
  }
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // A comment starts at a '#' after a blank (a '#' inside a word is text,
    // so passwords may hold one).
    if (raw[i] == '#' && i > 0 && (raw[i - 1] == ' ' || raw[i - 1] == '\t')) break;
    if (raw[i] == '\\' && i + 1 < raw.size()) unescape(raw[++i], out);
    else out += raw[i];
  }
  // Trims again because a comment leaves its blank behind: pw#1 # note stops at the second '#'
  // with "pw#1 " collected.
  return std::string(trim(out));
}

// Overwrites a line that may have held a password before it is freed.
void wipe(std::string& s) {
  std::fill(s.begin(), s.end(), '\0');
  s.clear();
}

struct Reader {
  std::vector<OptionEntry> entries;

  void file(const std::string& path, int depth) {
    // The listed files are depth 0 and each include adds one, so a file that includes itself is
    // read at depths 0 to 10 and then stops.
    if (depth > kMaxIncludeDepth) return;
    std::ifstream in(path);
    if (!in) return;
    // Local to each file: an included file starts outside any group, and the including file's
    // group still holds afterwards.
    bool wanted = false;
    std::string line;
    while (std::getline(in, line)) {
      const std::string_view t = trim(line);
      // An empty branch instead of a continue, so that comment lines are wiped below as well.
      if (t.empty() || t.front() == '#' || t.front() == ';') {
      } else if (t.front() == '[') {
        const auto close = t.find(']');
        const std::string group = option_name(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1));
        wanted = group == "client" || group == "brivola";
      } else if (t.rfind("!includedir", 0) == 0) {
        directory(std::string(trim(t.substr(11))), depth + 1);
      } else if (t.rfind("!include", 0) == 0) {
        file(std::string(trim(t.substr(8))), depth + 1);
      } else if (wanted) {
        if (auto entry = parse_option_line(t)) {
          entry->file = path;
          entries.push_back(std::move(*entry));
        }
      }
      // Must come last, since t is a view into this line.
      wipe(line);
    }
  }

  void directory(const std::string& dir, int depth) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cnf") == 0) names.push_back(name);
    }
    ::closedir(d);
    // readdir promises no order; sorting keeps the order of entries the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) file(dir + "/" + name, depth);
  }
};

}  // namespace

#ifdef _WIN32
// Where the library's own Windows clients look (the Windows folder, C:\,
// the program's folder, the server's home), then the user's roaming
// settings.
std::vector<std::string> option_file_paths() {
  std::vector<std::string> dirs;
  std::string windows = env("SystemRoot");
  if (windows.empty()) windows = env("WINDIR");
  if (!windows.empty()) dirs.push_back(windows);
  // No trailing backslash, as the file names appended below begin with one.
  dirs.push_back("C:");
  const std::string program = console::program_path();
  if (const auto slash = program.find_last_of("\\/"); slash != std::string::npos)
    dirs.push_back(program.substr(0, slash));
  std::string home_dir = env("MARIADB_HOME");
  if (home_dir.empty()) home_dir = env("MYSQL_HOME");
  if (!home_dir.empty()) dirs.push_back(home_dir);
  std::vector<std::string> paths;
  for (const std::string& dir : dirs)
    for (const char* name : {"\\my.ini", "\\my.cnf"}) paths.push_back(dir + name);
  if (const std::string roaming = env("APPDATA"); !roaming.empty()) paths.push_back(roaming + "\\brivola\\my.cnf");
  return paths;
}
#else
std::vector<std::string> option_file_paths() {
  std::vector<std::string> paths = {"/etc/my.cnf", "/etc/mysql/my.cnf"};
  std::string home_dir = env("MARIADB_HOME");
  if (home_dir.empty()) home_dir = env("MYSQL_HOME");
  if (!home_dir.empty()) paths.push_back(home_dir + "/my.cnf");
  const std::string home = env("HOME");
  if (!home.empty()) paths.push_back(home + "/.my.cnf");
  std::string config = env("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset and falls back to .config under the home folder.
  if (config.empty() && !home.empty()) config = home + "/.config";
  if (!config.empty()) paths.push_back(config + "/brivola/my.cnf");
  return paths;
}
#endif

std::vector<OptionEntry> read_option_files(const std::vector<std::string>& paths) {
  Reader reader;
  for (const std::string& path : paths) reader.file(path, 0);
  return std::move(reader.entries);
}

std::optional<OptionEntry> parse_option_line(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[' || line.front() == '!')
    return std::nullopt;
  OptionEntry entry;
  const auto eq = line.find('=');
  entry.name = option_name(line.substr(0, eq));
  if (entry.name.empty()) return std::nullopt;
  // Only the first '=' splits, so a=b=c gives "b=c". Without one, the whole line is the name and
  // the value keeps its default.
  if (eq != std::string_view::npos) entry.value = option_value(line.substr(eq + 1));
  return entry;
}

}  // namespace store
