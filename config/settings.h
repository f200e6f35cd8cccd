// The connection settings: the environment's BRIVOLA_* variables, above the
// option files' [client] and [brivola] groups (config/option_files.h), above
// the built-in defaults. Which settings there are, their names, ranges and
// defaults: config/setting_table.h. The password is a setting like the
// others but is never shown, logged or put into a message.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/connect_options.h"
#include "config/environment.h"
#include "config/option_files.h"
#include "config/setting_error.h"

namespace config {

// When the refresh's tone sounds: at every change of the room's count, only
// for a new message naming the user, or never.
enum class Notify { All, Mention, None };

// How new messages are looked for between the five-second refreshes: a
// wait for the next commit where the server is a cluster node that offers
// it, else the once-a-second look (Push); the look alone (Look); neither,
// the design's rhythm (Off).
enum class Live { Push, Look, Off };

// How the screen is laid out: for the window's size, at start and after every
// resize (Fit), or at the design's 30 x 100 whatever the window (Fixed).
enum class Layout { Fit, Fixed };

struct Settings {
  std::string host;
  std::optional<int> port;  // nullopt: none is passed
  std::string user;
  std::string password;
  std::string database;
  ConnectOptions options;
  // ssl-verify-server-cert of the option files: read into options.ssl_mode
  // (VERIFY_IDENTITY) when no mode is given.
  bool verify_server_cert = false;
  // The look for new messages (and the room shown at once) unless Off.
  Live live = Live::Push;
  Notify notify = Notify::All;
  Layout layout = Layout::Fit;
  // A line above the messages not yet seen, and the newest one seen kept
  // per server and room for the next run.
  bool read_line = true;
  // The room, and the count of unread messages while away, in the window's title.
  bool title = true;
  // A notification on the desktop, while away, for what the tone sounds for.
  bool desktop = true;
  // Other people's messages in a colour chosen from their nickname.
  bool nick_colours = true;
  // Option files skipped, and why: for the error output before the start.
  std::vector<std::string> warnings;
};

// The settings in force now: this process's environment and the standard
// option files. A value that cannot be used (see the table's ranges; a TLS
// file that cannot be read; a verifying mode without a CA; a client
// certificate without its key) or an option file that cannot be read
// throws SettingError, naming where the value was set.
Settings settings();
// The same over the given environment and option files.
Settings read_settings(const Environment& env, const std::vector<std::filesystem::path>& option_files);
// The same over option files already read; their values are wiped here.
Settings settings_from(const Environment& env, OptionFiles files);

}  // namespace config
