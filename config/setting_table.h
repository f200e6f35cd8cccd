// Every setting in one table: its environment variable, its option-file
// name, how its value is read, its default and range, and a line of help.
// The settings reader (config/settings.cpp), the settings listing below and
// the check of the README's settings table all go by it, so a new setting
// is one row in setting_table.cpp (and its field in config::Settings).
#pragma once

#include <span>
#include <string>
#include <variant>

#include "config/settings.h"

namespace config {

// How a value is read.
enum class Kind {
  Text,         // as written
  Secret,       // as written, never shown
  Hosts,        // a host list (config/host_list.h)
  Port,         // plain digits from min to max
  Seconds,      // plain digits from min to max
  TlsMode,      // a name of config::SslMode, in any case
  File,         // a path to a regular file that can be read (checked last)
  Directory,    // a path to a directory that can be read (checked last)
  Flag,         // 1/0, on/off, true/false; a bare name is 1
  Fingerprint,  // a SHA-1 fingerprint: 40 hex digits, bare or paired with colons
  NotifyMode,   // all, mention or none, in any case
  LayoutMode,   // fit or fixed, in any case
  LiveMode,     // push, or a flag (on: the look, off: neither), in any case
};

// Where a value goes in the settings.
using Target = std::variant<std::string*, std::optional<int>*, int*, SslMode*, bool*, Notify*, Layout*, Live*>;

struct Setting {
  const char* variable;  // the environment's name; nullptr: option files only
  const char* option;    // the option files' name
  Kind kind;
  const char* default_value;  // read as a value given; nullptr: none
  int min, max;               // the range of a number
  const char* shown_default;  // the default as listed, when not default_value
  const char* help;           // what it is, in a few words
  Target (*target)(Settings&);
};

std::span<const Setting> setting_table();

// The row of an option-file name; nullptr when no setting has it.
const Setting* setting_named(std::string_view option);

// "1 to 3600", "DISABLED, PREFERRED, ..." or "" for a setting of no range.
std::string range_text(const Setting& setting);
// The default as shown to users: "30", "127.0.0.1", "built in", "none".
std::string default_text(const Setting& setting);

// The settings listing for --help and the like: per setting a line with the
// variable, the option name and the default, and an indented line of help
// with its range. Lines stay within 79 columns.
std::string settings_listing();

}  // namespace config
