// The connection settings: the environment's BRIVOLA_* variables, above the
// option files' [client] and [brivola] groups (store/option_files.h), above
// the built-in defaults. The password is a setting like the others but is
// never shown, logged or put into an error record.
// Each setting's names, default and values: store/setting_list.h.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "store/connect_options.h"

namespace store {

// When the refresh's tone sounds: at every change of the room's count, only
// for a new message naming the user, or never.
enum class Notify { All, Mention, None };

struct Settings {
  std::string host;
  std::optional<int> port;  // nullopt: none is passed
  std::string user;
  std::string password;
  std::string database;
  ConnectOptions options;
  bool live = false;
  Notify notify = Notify::All;
};

// A setting whose value cannot be used: the program ends before it
// connects. `setting` names the variable, or the option and its file.
struct SettingError {
  std::string setting;
  std::string value;
  std::string why;
  // "BRIVOLA_PORT=\"abc\": not a port number from 1 to 65535"; the password's
  // value is never part of it.
  std::string message() const;
};

// The settings in force now. An empty variable counts as unset. A value that
// cannot be used (a port that is not 1 to 65535 in plain digits, a time-out
// that is not 1 to 3600 seconds, an unknown TLS mode, live not on or off, notify not
// all, mention or none, a TLS file that cannot
// be read, a verifying mode without a CA, a fingerprint that is not one or
// goes with DISABLED) throws SettingError.
Settings settings();
// The same over the given option files instead of the standard ones.
Settings settings(const std::vector<std::string>& option_files);

// Overwrites the text's bytes before it is let go: for the password, once
// the connection no longer needs it.
void wipe_secret(std::string& secret);

}  // namespace store
