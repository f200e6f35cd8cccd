// `brivola post` and `brivola read`: see script_commands.h.
#include "chat/script_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "chat/failover.h"
#include "chat/message_split.h"
#include "chat/script_platform.h"
#include "config/settings.h"
#include "console/base/cp437.h"
#include "console/base/text.h"
#include "console/base/wait_set.h"
#include "console/errors/error.h"
#include "store/failure.h"
#include "store/server_list.h"
#include "store/statements.h"

namespace chat {

namespace {

// The login form's fields are this wide: a longer nickname or room cannot
// be typed there.
constexpr std::size_t kNameWidth = 15;
constexpr unsigned long long kDefaultLast = 24;
constexpr unsigned long long kMostLast = 1'000'000;
// A follow looks for new rows once a second, as the chat does.
constexpr std::chrono::milliseconds kFollowPace{1000};
// Ids asked for in one read of rows.
constexpr std::size_t kRowsPerRead = 500;

// A mistake of usage: one line, status 2, nothing touched.
struct Usage {
  std::string text;
};
// A failure of the client library's layer reported through the error
// system (a call on a connection that is not there): status 1.
struct LayerError {
  std::string text;
};
// SIGINT or SIGTERM during a follow's wait for the server.
struct Stopped {};

// An argument as it can be shown on a terminal: control bytes as \xNN.
std::string shown(std::string_view argument) {
  std::string out;
  for (unsigned char c : argument) {
    if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void say(const std::string& line) {
  std::fputs(("brivola: " + line + "\n").c_str(), stderr);
  std::fflush(stderr);
}

// A nickname or a room as the login form takes it: code page text, cleaned,
// trimmed, at most 15 characters. A character the page lacks cannot be
// typed there either; here it is a mistake rather than a guess at a name.
std::string name_value(std::string_view command, std::string_view what, std::string_view given,
                       const console::TerminalCharset* set) {
  const std::string where =
      "brivola " + std::string(command) + ": the " + std::string(what) + " \"" + shown(given) + "\"";
  const console::CodePageText text = from_locale(given, set);
  if (text.lost > 0) throw Usage{where + " has a character code page 437 lacks"};
  const std::string value = console::trim(store::clean(text.text));
  if (value.empty()) throw Usage{where + " is blank (quotes and backslashes count as blanks)"};
  if (value.size() > kNameWidth) throw Usage{where + " is longer than 15 characters"};
  return value;
}

struct PostArgs {
  std::string room;
  std::optional<std::string> nick;
  std::vector<std::string> words;
  bool has_words = false;
};

struct ReadArgs {
  std::string room;
  unsigned long long last = kDefaultLast;
  bool follow = false;
  bool json = false;
};

// "--name=value" or "--name value": the value, taking the next argument.
std::string option_value(std::string_view command, std::string_view name, std::string_view argument,
                         const std::vector<std::string_view>& args, std::size_t& i) {
  if (argument.size() > name.size()) return std::string(argument.substr(name.size() + 1));
  if (i + 1 >= args.size())
    throw Usage{"brivola " + std::string(command) + ": " + std::string(name) + " needs a value"};
  return std::string(args[++i]);
}

bool is_option(std::string_view argument, std::string_view name) {
  return argument == name ||
         (argument.size() > name.size() && argument.substr(0, name.size()) == name && argument[name.size()] == '=');
}

Usage unknown_option(std::string_view command, std::string_view argument) {
  return {"brivola " + std::string(command) + ": unknown option \"" + shown(argument) + "\"; see brivola --help"};
}

PostArgs parse_post(const std::vector<std::string_view>& args) {
  PostArgs out;
  bool have_room = false, options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && is_option(a, "--nick")) {
      out.nick = option_value("post", "--nick", a, args, i);
    } else if (options && a.size() > 1 && a[0] == '-') {
      throw unknown_option("post", a);
    } else if (!have_room) {
      out.room = std::string(a);
      have_room = true;
    } else {
      out.words.emplace_back(a);
      out.has_words = true;
    }
  }
  if (!have_room) throw Usage{"brivola post: no room given; usage: brivola post ROOM [--nick NAME] [TEXT...]"};
  return out;
}

ReadArgs parse_read(const std::vector<std::string_view>& args) {
  ReadArgs out;
  bool have_room = false, options = true;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    if (options && a == "--") {
      options = false;
    } else if (options && is_option(a, "--last")) {
      const std::string value = option_value("read", "--last", a, args, i);
      const bool digits = !value.empty() && value.size() <= 7 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      if (!digits || std::stoull(value) > kMostLast)
        throw Usage{"brivola read: --last takes a number from 0 to 1000000, not \"" + shown(value) + "\""};
      out.last = std::stoull(value);
    } else if (options && a == "--follow") {
      out.follow = true;
    } else if (options && a == "--json") {
      out.json = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      throw unknown_option("read", a);
    } else if (!have_room) {
      out.room = std::string(a);
      have_room = true;
    } else {
      throw Usage{"brivola read: one room only, and \"" + shown(a) + "\" is a second; see brivola --help"};
    }
  }
  if (!have_room) throw Usage{"brivola read: no room given; usage: brivola read ROOM [--last N] [--follow] [--json]"};
  return out;
}

// The settings, as the chat reads them; a wrong one is a mistake of usage.
config::Settings read_settings_or_usage() {
  try {
    config::Settings settings = config::settings();
    for (const std::string& warning : settings.warnings) say(warning);
    return settings;
  } catch (const config::SettingError& error) {
    throw Usage{"brivola: " + error.message()};
  }
}

// Why the last connect or statement failed: the database's own error and
// what to look at.
std::string failure_text(ServerLink& link) {
  std::string text = store::cause_report();
  if (text.empty() && link.connected()) text = link.server().Error();
  // The report's lines are made for the terminal's error output (CR LF);
  // here they are lines of a text stream.
  text = console::ATREPL("\r\n", text, "\n");
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

// Connects and chooses the database; false when either failed.
bool open_link(ServerLink& link) {
  link.connect();
  if (!store::is_open(link.server().nSocket)) return false;
  return link.server().SelectDB(link.database());
}

// A failure inside the layer goes to the error system, which would show a
// box: here it ends the command with its text instead.
class LayerErrorsThrow {
 public:
  LayerErrorsThrow()
      : previous_(console::ERRORBLOCK(console::ErrorBlock([](console::ERROR& e) -> console::Value {
          const auto* what = std::get_if<std::string>(&e.DESCRIPTION);
          throw LayerError{e.OPERATION + ": " + (what ? *what : std::string("error ") + std::to_string(e.GENCODE))};
        }))) {}
  ~LayerErrorsThrow() { console::ERRORBLOCK(previous_); }
  LayerErrorsThrow(const LayerErrorsThrow&) = delete;
  LayerErrorsThrow& operator=(const LayerErrorsThrow&) = delete;

 private:
  std::optional<console::ErrorBlock> previous_;
};

// --- post ---

// One message: the line of input it comes from and which part of it.
struct Piece {
  long line = 0;
  std::size_t part = 1, parts = 1;
};

std::string piece_text(const Piece& p) {
  std::string text = "line " + std::to_string(p.line);
  if (p.parts > 1) text += " (part " + std::to_string(p.part) + " of " + std::to_string(p.parts) + ")";
  return text;
}

// "lines 1-3, 5, line 6 (parts 1-2 of 3)": what was stored, from the pieces
// in posting order.
std::string stored_text(const std::vector<Piece>& stored) {
  std::vector<std::string> items;
  std::vector<std::pair<long, long>> whole;  // ranges of lines stored whole
  const auto flush_whole = [&] {
    for (const auto& [from, to] : whole)
      items.push_back(from == to ? std::to_string(from) : std::to_string(from) + "-" + std::to_string(to));
    whole.clear();
  };
  std::vector<std::string> partial;
  for (std::size_t i = 0; i < stored.size();) {
    std::size_t j = i;
    while (j < stored.size() && stored[j].line == stored[i].line) ++j;
    const Piece& last = stored[j - 1];
    if (last.part == last.parts && stored[i].part == 1) {
      if (!whole.empty() && whole.back().second + 1 == stored[i].line) whole.back().second = stored[i].line;
      else whole.emplace_back(stored[i].line, stored[i].line);
    } else {
      partial.push_back("line " + std::to_string(stored[i].line) + " (part" +
                        (j - i > 1 ? "s 1-" + std::to_string(last.part) : std::string(" 1")) + " of " +
                        std::to_string(last.parts) + ")");
    }
    i = j;
  }
  flush_whole();
  std::string text;
  if (!items.empty()) {
    const bool one = items.size() == 1 && items[0].find('-') == std::string::npos;
    text = std::string(one ? "line " : "lines ");
    for (std::size_t k = 0; k < items.size(); ++k) text += (k ? ", " : "") + items[k];
  }
  for (const std::string& p : partial) text += (text.empty() ? "" : ", ") + p;
  return text.empty() ? "none" : text;
}

class Poster {
 public:
  Poster(std::string room, std::string nick, config::Settings settings, const console::TerminalCharset* set,
         bool from_input)
      : room_(std::move(room)),
        nick_(std::move(nick)),
        set_(set),
        from_input_(from_input),
        link_(std::move(settings)) {}

  // Posts one line of input; false once a message of it was not stored
  // (the report is written then).
  bool line(long number, std::string_view bytes) {
    const console::CodePageText text = from_locale(bytes, set_);
    if (text.lost > 0)
      say("line " + std::to_string(number) + ": " + std::to_string(text.lost) +
          (text.lost == 1 ? " character" : " characters") + " that code page 437 has no form for left out");
    // The message goes as typed, as the chat posts it: its quotes and
    // backslashes are kept (escaped for the connection by the post). A line
    // of blanks only posts nothing.
    const std::vector<std::string> pieces = split_message(text.text);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      const Piece piece{number, k + 1, pieces.size()};
      if (!post(pieces[k])) {
        report(piece, k + 1 < pieces.size());
        return false;
      }
      stored_.push_back(piece);
    }
    return true;
  }

  // Input that could not be read: the report, with what was stored.
  void input_failed(long after_line, const std::string& why) {
    say("cannot read standard input after line " + std::to_string(after_line) + ": " + why);
    say("stored: " + stored_text(stored_));
  }

 private:
  bool post(const std::string& message) {
    if (!connected_) {
      connected_ = true;
      if (!open_link(link_)) {
        connect_failed_ = true;
        return false;
      }
    }
    if (connect_failed_) return false;
    auto result = link_.post(nick_, room_, message);
    if (!result->lError) return true;
    // The statement may have run before its answer was lost: a script is
    // told so.
    unknown_ = ServerLink::outcome_reason(link_.outcome());
    return false;
  }

  void report(const Piece& piece, bool more_parts) {
    if (connect_failed_) say("not stored: " + piece_text(piece) + ": no connection to the database");
    else if (!unknown_.empty()) say("perhaps stored, perhaps not (" + unknown_ + "): " + piece_text(piece));
    else say("not stored: " + piece_text(piece));
    say("stored before it: " + stored_text(stored_));
    if (more_parts || from_input_) say("nothing after it was posted");
    const std::string why = failure_text(link_);
    if (!why.empty()) std::fputs(why.c_str(), stderr);
  }

  std::string room_, nick_;
  const console::TerminalCharset* set_;
  bool from_input_;
  ServerLink link_;
  bool connected_ = false, connect_failed_ = false;
  std::string unknown_;  // why the outcome of the failed post is unknown; empty: it is not
  std::vector<Piece> stored_;
};

int run_post(const PostArgs& args, const std::function<void()>& settings_read) {
  const ScriptCharset charset = script_charset();
  if (!charset.served)
    throw Usage{"brivola post: the locale's character set " + charset.name + " is not one this program can read"};
  const console::TerminalCharset* set = charset.set.get();
  const std::string room = name_value("post", "room", args.room, set);
  std::optional<std::string> nick;
  if (args.nick) nick = name_value("post", "nickname", *args.nick, set);
  config::Settings settings = read_settings_or_usage();
  settings_read();
  if (!nick) nick = name_value("post", "nickname (the account's user name; give --nick)", settings.user, set);

  Poster poster(room, *nick, std::move(settings), set, !args.has_words);
  if (args.has_words) {
    std::string text;
    for (const std::string& w : args.words) text += (text.empty() ? "" : " ") + w;
    return poster.line(1, text) ? 0 : 1;
  }
  std::string line;
  long number = 0;
  for (;;) {
    line.clear();
    int c = 0;
    while ((c = std::getc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
    if (c == EOF && std::ferror(stdin)) {
      poster.input_failed(number, std::strerror(errno));
      return 1;
    }
    if (c == EOF && line.empty()) return 0;
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!poster.line(number, line)) return 1;
    if (c == EOF) return 0;
  }
}

// --- read ---

struct Row {
  unsigned long long id = 0;
  std::string time, room, author, text;
};

std::string column_text(const store::TMySQLRow& row, long long column) {
  const store::FieldValue v = row.FieldGet(column);
  if (const auto* t = std::get_if<std::string>(&v)) return console::trim(*t);
  return "";
}

std::vector<Row> rows_of(store::TMySQLQuery& result) {
  std::vector<Row> rows;
  for (long long i = 1; i <= result.LastRec(); ++i) {
    const std::optional<store::TMySQLRow> row = result.GetRow(i);
    if (!row) break;
    rows.push_back({store::id_value(row->FieldGet(1LL)), column_text(*row, 2), column_text(*row, 3),
                    column_text(*row, 4), column_text(*row, 5)});
  }
  return rows;
}

std::vector<unsigned long long> ids_of(store::TMySQLQuery& result) {
  std::vector<unsigned long long> ids;
  for (long long i = 1; i <= result.LastRec(); ++i) {
    const std::optional<store::TMySQLRow> row = result.GetRow(i);
    if (!row) break;
    ids.push_back(store::id_value(row->FieldGet(1LL)));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Where the output went: on, to a reader that left (the end, status 0), or
// failed otherwise (status 1).
enum class Written { Ok, ReaderGone, Failed };

class Printer {
 public:
  Printer(const console::TerminalCharset* set, bool json) : set_(set), json_(json) {}

  Written print(const Row& row) {
    std::string line;
    if (json_) {
      line = "{\"id\":" + std::to_string(row.id) + ",\"time\":" + json_text(row.time) +
             ",\"room\":" + json_text(row.room) + ",\"author\":" + json_text(row.author) +
             ",\"text\":" + json_text(row.text) + "}\n";
    } else {
      line = row.time + " " + to_locale(row.author, set_) + ": " + to_locale(row.text, set_) + "\n";
    }
    // Each line reaches the reader as it is printed, so a follow's reader
    // sees a message as it comes.
    if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() || std::fflush(stdout) != 0) {
      if (errno == EPIPE) return Written::ReaderGone;
      error_ = std::strerror(errno);
      return Written::Failed;
    }
    return Written::Ok;
  }
  const std::string& error() const { return error_; }

 private:
  const console::TerminalCharset* set_;
  bool json_;
  std::string error_;
};

class Reader {
 public:
  Reader(std::string room, const ReadArgs& args, config::Settings settings, const console::TerminalCharset* set)
      : room_(std::move(room)), args_(args), printer_(set, args.json), link_(std::move(settings)) {}

  int run() {
    if (!open_link(link_)) return failed("no connection to the database");
    if (args_.follow) {
      // The mark starts 256 ids below the room's newest, as the first
      // refresh settles; the ids up to the newest known now are old rows
      // (printed below if among the newest N, else left out), and a row
      // that commits late among them is printed when it appears.
      auto newest = link_.run(store::newest_id_statement(room_));
      if (newest->lError) return failed("cannot read the room");
      const auto top = store::id_value(newest->FieldGet(1LL));
      const unsigned long long mark = top > kMargin ? top - kMargin : 0;
      auto ids = link_.run(store::read_ids_after_statement(room_, mark));
      if (ids->lError) return failed("cannot read the room");
      std::vector<unsigned long long> known = ids_of(*ids);
      known.erase(std::remove_if(known.begin(), known.end(), [&](unsigned long long id) { return id > top; }),
                  known.end());
      marks_.begin(mark, known);
    }
    if (args_.last > 0) {
      auto newest = link_.run(store::read_newest_statement(room_, args_.last));
      if (newest->lError) return failed("cannot read the room");
      std::vector<Row> rows = rows_of(*newest);
      std::reverse(rows.begin(), rows.end());
      if (const auto status = print(rows)) return *status;
    }
    if (!args_.follow) return 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
      pause_for(kFollowPace);
      if (stop_requested() || output_gone()) return 0;
      auto ids = link_.run(store::read_ids_after_statement(room_, marks_.settled()));
      if (ids->lError) return failed("cannot read the room");
      const auto now_ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      const std::vector<unsigned long long> fresh = marks_.take(ids_of(*ids), now_ms);
      for (std::size_t from = 0; from < fresh.size(); from += kRowsPerRead) {
        const std::vector<unsigned long long> some(
            fresh.begin() + static_cast<std::ptrdiff_t>(from),
            fresh.begin() + static_cast<std::ptrdiff_t>(std::min(fresh.size(), from + kRowsPerRead)));
        auto rows = link_.run(store::read_rows_statement(room_, some));
        if (rows->lError) return failed("cannot read the room");
        if (const auto status = print(rows_of(*rows))) return *status;
      }
    }
  }

 private:
  static constexpr unsigned long long kMargin = 256;

  // Prints rows; a status when the run is to end.
  std::optional<int> print(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      const Written w = printer_.print(row);
      if (w == Written::ReaderGone) return 0;
      if (w == Written::Failed) {
        say("read " + room_ + ": cannot write the messages: " + printer_.error());
        return 1;
      }
      marks_.printed(row.id);
    }
    return std::nullopt;
  }

  int failed(const std::string& what) {
    say("read: " + what);
    const std::string why = failure_text(link_);
    if (!why.empty()) std::fputs(why.c_str(), stderr);
    return 1;
  }

  std::string room_;
  ReadArgs args_;
  Printer printer_;
  ServerLink link_;
  FollowMarks marks_;
};

int run_read(const ReadArgs& args, const std::function<void()>& settings_read) {
  const ScriptCharset charset = script_charset();
  if (!charset.served)
    throw Usage{"brivola read: the locale's character set " + charset.name + " is not one this program can write"};
  const console::TerminalCharset* set = charset.set.get();
  const std::string room = name_value("read", "room", args.room, set);
  config::Settings settings = read_settings_or_usage();
  settings_read();
  write_errors_not_signals();
  std::optional<console::StatementTaskScope> waiting;
  if (args.follow) {
    // Interrupted, the follow ends as when its reader leaves: it has
    // printed everything it was asked to; a statement under way ends too.
    catch_stop_signals();
    waiting.emplace([] {
      if (stop_requested()) throw Stopped{};
    });
  }
  Reader reader(room, args, std::move(settings), set);
  try {
    return reader.run();
  } catch (const Stopped&) {
    return 0;
  }
}

}  // namespace

bool is_script_command(std::string_view first_argument) { return first_argument == "post" || first_argument == "read"; }

int run_script_command(int argc, const char* const* argv, const std::function<void()>& settings_read) {
  std::vector<std::string_view> args;
  for (int i = 2; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  const std::string_view command = argc > 1 && argv[1] ? argv[1] : "";
  LayerErrorsThrow layer_errors;
  try {
    if (command == "post") return run_post(parse_post(args), settings_read);
    return run_read(parse_read(args), settings_read);
  } catch (const Usage& usage) {
    std::fputs((usage.text + "\n").c_str(), stderr);
    return 2;
  } catch (const LayerError& error) {
    say(std::string(command) + ": " + error.text);
    return 1;
  }
}

console::CodePageText from_locale(std::string_view bytes, const console::TerminalCharset* set) {
  std::u32string chars;
  if (!set) {
    chars = console::decode_utf8(bytes);
  } else {
    chars.reserve(bytes.size());
    for (char c : bytes) {
      const auto b = static_cast<unsigned char>(c);
      const char32_t ch = b < 0x80 ? b : set->decode(b);
      chars.push_back(ch ? ch : U'\uFFFD');
    }
  }
  std::replace(chars.begin(), chars.end(), U'\t', U' ');
  return console::to_code_page(chars);
}

std::string to_locale(std::string_view code_page, const console::TerminalCharset* set) {
  std::string out;
  out.reserve(code_page.size());
  for (char c : code_page) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    } else if (b < 0x80) {
      out += c;
    } else if (set) {
      set->append(out, console::cp437_to_unicode(b));
    } else {
      console::append_utf8(out, console::cp437_to_unicode(b));
    }
  }
  return out;
}

std::string json_text(std::string_view code_page) {
  std::string out = "\"";
  for (char c : code_page) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7f) {
      char hex[7];
      std::snprintf(hex, sizeof hex, "\\u%04x", b);
      out += hex;
    } else if (b < 0x80) {
      out += c;
    } else {
      console::append_utf8(out, console::cp437_to_unicode(b));
    }
  }
  return out + "\"";
}

void FollowMarks::begin(unsigned long long settled, const std::vector<unsigned long long>& known) {
  settled_ = settled;
  known_.clear();
  for (unsigned long long id : known)
    if (id > settled_) known_.insert(id);
  rule_.clear();
}

std::vector<unsigned long long> FollowMarks::take(const std::vector<unsigned long long>& ids, std::int64_t now_ms) {
  std::vector<unsigned long long> fresh;
  unsigned long long newest = settled_;
  for (unsigned long long id : ids) {
    newest = std::max(newest, id);
    if (id > settled_ && known_.insert(id).second) fresh.push_back(id);
  }
  std::sort(fresh.begin(), fresh.end());
  // The mark moves by the refresh's rule, this look counted.
  rule_.seen(now_ms, newest);
  if (const std::optional<unsigned long long> old = rule_.old_in_time(now_ms)) {
    const unsigned long long to = std::min(*old, rule_.old_in_ids(newest));
    if (to > settled_) {
      settled_ = to;
      known_.erase(known_.begin(), known_.upper_bound(to));
    }
  }
  return fresh;
}

}  // namespace chat
