// The read marks' file: its lines, read and written whole.
#include "chat/read_mark.h"

#include <vector>

#include "console/base/text.h"
#include "console/base/user_files.h"

namespace chat {

namespace {

// The first line must equal this exactly: parse refuses the whole file on any difference, and the
// next store writes it anew.
const std::string kHeader = "brivola read-marks 1";

struct Entry {
  std::string server, room;
  unsigned long long id = 0;
};

// Tabs part the fields and newlines end the lines, so neither may stand raw in a name. The
// backslash is doubled to keep the escapes unambiguous, and bytes from 0x80 up pass unchanged.
// Byte 0x1B, for example, is written as \x1b.
std::string escaped(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if (ch == '\\') out += "\\\\";
    else if (ch == '\t') out += "\\t";
    else if (ch == '\n') out += "\\n";
    else if (ch == '\r') out += "\\r";
    else if (b < 0x20 || b == 0x7F) (out += "\\x") += {kHex[b >> 4], kHex[b & 15]};
    else out += ch;
  }
  return out;
}

int hex_digit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Undoes escaped(). The limit counts decoded bytes, so a name full of escapes may take more room
// in the file than max_bytes. An empty result is refused too, as store_read_mark never writes an
// empty name.
std::optional<std::string> unescaped(std::string_view text, std::size_t max_bytes) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return std::nullopt;  // written escaped
    if (text[i] != '\\') {
      out += text[i];
    } else if (++i == text.size()) {
      return std::nullopt;
    } else if (text[i] == '\\' || text[i] == 't' || text[i] == 'n' || text[i] == 'r') {
      out += text[i] == '\\' ? '\\' : text[i] == 't' ? '\t' : text[i] == 'n' ? '\n' : '\r';
    } else if (text[i] == 'x' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 && hex_digit(text[i + 2]) >= 0) {
      // Here i stands on the x: "1b" gives 1 * 16 + 11 = 27.
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      return std::nullopt;
    }
    if (out.size() > max_bytes) return std::nullopt;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<unsigned long long> decimal(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  unsigned long long value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    const auto digit = static_cast<unsigned long long>(ch - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With 64 bits,
    // 1844674407370955161 may still take a 5 (the largest value) but not a 6, for which the bound
    // is one lower.
    if (value > (~0ULL - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// The entries of the file's text; nullopt and why when it is damaged.
std::optional<std::vector<Entry>> parse(std::string_view text, std::string& why) {
  std::vector<Entry> entries;
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t end = text.find('\n');
    // format() ends every line with a newline, so a last line without one means that the end of
    // the file is lost.
    if (end == std::string_view::npos) {
      why = "line " + std::to_string(line_number) + " is cut short";
      return std::nullopt;
    }
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end + 1);
    if (line_number == 1) {
      if (line != kHeader) {
        why = "its first line is not \"" + kHeader + "\"";
        return std::nullopt;
      }
      continue;
    }
    const std::size_t tab1 = line.find('\t');
    // Without a first tab the search must not run: npos + 1 wraps to 0 and would start again at
    // the line's beginning.
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    std::optional<std::string> server, room;
    std::optional<unsigned long long> id;
    // Exactly two tabs: those inside names are escaped, so a third one is damage.
    if (tab2 != std::string_view::npos && line.find('\t', tab2 + 1) == std::string_view::npos) {
      server = unescaped(line.substr(0, tab1), kReadMarkServerBytes);
      room = unescaped(line.substr(tab1 + 1, tab2 - tab1 - 1), kReadMarkRoomBytes);
      id = decimal(line.substr(tab2 + 1));
    }
    if (!server || !room || !id) {
      why = "line " + std::to_string(line_number) + " is damaged";
      return std::nullopt;
    }
    // Lines past the limit are still checked, then dropped. The file has the latest stored room
    // first, so the ones stored longest ago go.
    if (entries.size() < kReadMarkRooms) entries.push_back({std::move(*server), std::move(*room), *id});
  }
  if (line_number == 0) {
    why = "it is empty";
    return std::nullopt;
  }
  return entries;
}

std::string format(const std::vector<Entry>& entries) {
  std::string out = kHeader + "\n";
  for (const Entry& e : entries) out += escaped(e.server) + "\t" + escaped(e.room) + "\t" + std::to_string(e.id) + "\n";
  return out;
}

struct Read {
  std::vector<Entry> entries;
  std::string why;  // why the file's entries were not taken; empty when they were (or there is no file)
};

// A file that does not exist gives no entries and no reason, so a first run brings no warning.
Read read_entries(const std::string& path) {
  Read read;
  const console::PrivateFile file = console::read_private_file(path, kReadMarkFileBytes);
  if (!file.found) return read;
  read.why = file.problem;
  if (read.why.empty()) {
    if (auto entries = parse(file.bytes, read.why)) read.entries = std::move(*entries);
  }
  return read;
}

}  // namespace

std::string read_marks_path() { return console::user_state_path("read-marks"); }

ReadMark load_read_mark(const std::string& path, std::string_view server, std::string_view room) {
  ReadMark mark;
  if (path.empty()) return mark;
  const Read read = read_entries(path);
  if (!read.why.empty()) mark.warning = "Where you left off was not read from " + path + ": " + read.why;
  // Trimmed just as store_read_mark trims them, or the comparison below would miss the stored
  // entry.
  const std::string key_server = console::trim(server), key_room = console::trim(room);
  for (const Entry& e : read.entries) {
    if (e.server == key_server && e.room == key_room) {
      mark.id = e.id;
      break;
    }
  }
  return mark;
}

std::string store_read_mark(const std::string& path, std::string_view server, std::string_view room,
                            unsigned long long id) {
  if (path.empty()) return {};
  Entry entry{console::trim(server), console::trim(room), id};
  // Checked before writing because one name that unescaped() refuses would make parse reject the
  // whole file, and every room's mark with it.
  if (entry.server.empty() || entry.room.empty() || entry.server.size() > kReadMarkServerBytes ||
      entry.room.size() > kReadMarkRoomBytes)
    return "Where you left off was not kept: the server's or the room's name is empty or too long";
  // What cannot be read is replaced; what is not ours to replace (a link, a
  // FIFO, another's file) the replacing leaves alone.
  Read read = read_entries(path);
  std::vector<Entry> entries;
  entries.reserve(read.entries.size() + 1);
  // The new mark goes first, which keeps the file in order of last storing.
  entries.push_back(std::move(entry));
  for (Entry& e : read.entries) {
    if (entries.size() == kReadMarkRooms) break;
    // The room's older mark is skipped, so each store leaves one entry for it. The comparison uses
    // entries.front() because entry has been moved from.
    if (e.server != entries.front().server || e.room != entries.front().room) entries.push_back(std::move(e));
  }
  const std::string why = console::replace_private_file(path, format(entries));
  if (!why.empty()) return "Where you left off was not kept in " + path + ": " + why;
  return {};
}

}  // namespace chat
