// Reading the option files: the file chain, includes, the bounds and checks
// every file passes, and the line syntax.
#include "config/option_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "config/option_places.h"
#include "config/secret.h"
#include "config/setting_error.h"

namespace config {

namespace fs = std::filesystem;

namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

std::string option_name(std::string_view raw) {
  std::string name(trim(raw));
  for (char& c : name) {
    if (c == '_') c = '-';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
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
  return std::string(trim(out));
}

// A path as messages show it.
std::string shown(const fs::path& path) {
  try {
    return path.string();
  } catch (const std::exception&) {
    return "(a path with characters this system cannot show)";
  }
}

// The text read from a file, overwritten when it goes: it may hold a
// password.
struct FileText {
  std::string bytes;
  FileText() = default;
  FileText(const FileText&) = delete;
  FileText& operator=(const FileText&) = delete;
  ~FileText() { wipe_secret(bytes); }
};

// Reads the whole file into `text`, at most kMaxFileBytes: "" or why not.
std::string read_bounded(const fs::path& path, std::string& text) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    const int error = errno;
    return std::string("cannot be read: ") + (error != 0 ? std::strerror(error) : "it does not open");
  }
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // The whole file at once when it keeps its size, so no copy of a
  // password is left behind by a growing buffer.
  constexpr std::size_t kChunk = std::size_t{4} * 1024;
  text.reserve((!ec && size <= kMaxFileBytes ? static_cast<std::size_t>(size) : 0) + kChunk);
  char chunk[kChunk];
  for (;;) {
    in.read(chunk, sizeof chunk);
    const auto n = static_cast<std::size_t>(in.gcount());
    text.append(chunk, n);
    std::fill(chunk, chunk + n, '\0');
    if (text.size() > kMaxFileBytes)
      return "larger than " + std::to_string(kMaxFileBytes) + " bytes, the most an option file may hold";
    if (in.bad()) return "cannot be read to its end";
    if (!in) return "";
  }
}

class Reader {
 public:
  OptionFiles out;

  // `from`: the line that includes it (the default Source for a file of the
  // chain); `scanned`: found by "!includedir".
  void file(const fs::path& path, const Source& from, bool scanned) {
    const std::string name = shown(path);
    const Source whole{"", name, 0};
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (ec) return refuse(whole, "cannot be read: " + ec.message(), scanned);
    if (fs::is_directory(st)) return refuse(whole, "a directory, not an option file", scanned);
    // A pipe or a device would block the start or never end.
    if (!fs::is_regular_file(st)) return refuse(whole, "not a regular file", scanned);
    if (anyone_may_write(st)) {
      out.warnings.push_back(name + ": ignored: anyone may write to it (chmod o-w " + name + ")");
      return;
    }
    fs::path identity = fs::canonical(path, ec);
    if (ec) identity = fs::absolute(path, ec);
    for (const Open& o : open_)
      if (o.identity == identity)
        fail(from, "an include loop: " + name + " is already being read (" + chain(name) + ")");
    if (open_.size() > static_cast<std::size_t>(kMaxIncludeDepth))
      fail(from, "includes nested more than " + std::to_string(kMaxIncludeDepth) + " deep (" + chain(name) + ")");
    if (++files_ > kMaxFiles)
      fail(from.is_default() ? whole : from,
           "more than " + std::to_string(kMaxFiles) + " option files read: do includes repeat?");
    FileText text;
    if (std::string why = read_bounded(path, text.bytes); !why.empty()) {
      // Too large is an error even in a scanned directory: nothing of such a
      // file is an option file's.
      return refuse(whole, why, scanned && why.rfind("cannot", 0) == 0);
    }
    open_.push_back({identity, name});
    lines(text.bytes, name);
    open_.pop_back();
  }

 private:
  struct Open {
    fs::path identity;  // the file itself, links resolved
    std::string name;   // as named
  };
  std::vector<Open> open_;  // the include path: the file being read and those that include it
  int files_ = 0;

  [[noreturn]] static void fail(const Source& where, std::string why) {
    throw SettingError{where, "", "", std::move(why)};
  }

  void refuse(const Source& where, const std::string& why, bool scanned) {
    if (!scanned) fail(where, why);
    out.warnings.push_back(where.text() + ": skipped: " + why);
  }

  std::string chain(const std::string& last) const {
    std::string text;
    for (const Open& o : open_) text += o.name + " -> ";
    return text + last;
  }

  void lines(std::string_view text, const std::string& name) {
    bool wanted = false;
    int number = 0;
    while (!text.empty()) {
      ++number;
      const std::size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
      const Source here{"", name, number};
      if (line.size() > kMaxLineBytes)
        fail(here, "a line longer than " + std::to_string(kMaxLineBytes) + " bytes, the most an option line may hold");
      const std::string_view t = trim(line);
      if (t.empty() || t.front() == '#' || t.front() == ';') continue;
      if (t.front() == '[') {
        const auto close = t.find(']');
        const std::string group = option_name(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1));
        wanted = group == "client" || group == "brivola";
      } else if (t.rfind("!includedir", 0) == 0) {
        directory(include_argument(t.substr(11), "!includedir", here), here);
      } else if (t.rfind("!include", 0) == 0) {
        file(include_argument(t.substr(8), "!include", here), here, false);
      } else if (wanted) {
        if (auto entry = parse_option_line(t)) {
          entry->file = name;
          entry->line = number;
          out.entries.push_back(std::move(*entry));
        }
      }
    }
  }

  static fs::path include_argument(std::string_view rest, const char* directive, const Source& here) {
    const std::string_view argument = trim(rest);
    if (argument.empty()) fail(here, std::string(directive) + " names nothing");
    return fs::path(std::string(argument));
  }

  void directory(const fs::path& dir, const Source& from) {
    const std::string name = "!includedir " + shown(dir);
    std::error_code ec;
    const fs::file_status st = fs::status(dir, ec);
    if (st.type() == fs::file_type::not_found) return;
    if (ec) fail(from, name + ": cannot be read: " + ec.message());
    if (!fs::is_directory(st)) fail(from, name + ": not a directory");
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".cnf") found.push_back(it->path());
    if (ec) fail(from, name + ": cannot be read: " + ec.message());
    std::sort(found.begin(), found.end());
    for (const fs::path& f : found) file(f, from, true);
  }
};

}  // namespace

OptionFiles read_option_files(const std::vector<fs::path>& paths) {
  Reader reader;
  for (const fs::path& path : paths) reader.file(path, Source{}, false);
  return std::move(reader.out);
}

std::optional<OptionEntry> parse_option_line(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == ';' || line.front() == '[' || line.front() == '!')
    return std::nullopt;
  OptionEntry entry;
  const auto eq = line.find('=');
  entry.name = option_name(line.substr(0, eq));
  if (entry.name.empty()) return std::nullopt;
  if (eq != std::string_view::npos) entry.value = option_value(line.substr(eq + 1));
  return entry;
}

}  // namespace config
