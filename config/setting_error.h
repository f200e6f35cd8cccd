// Where a setting's value came from, and the error that ends the program
// before it connects when a value cannot be used. Every message names the
// source the user can edit: the variable, or the option file and its line.
#pragma once

#include <string>

namespace config {

struct Source {
  std::string variable;  // the environment variable, or empty
  std::string file;      // else the option file, or empty: the built-in default
  int line = 0;          // the file's line, from 1; 0: the file as a whole

  bool is_default() const { return variable.empty() && file.empty(); }
  // "BRIVOLA_PORT", "/home/u/.my.cnf:3", "/home/u/.my.cnf" or "the default".
  std::string text() const;
};

struct SettingError {
  Source source;
  std::string setting;  // the option's name when the source is a file ("ssl-ca"); may be empty
  std::string value;    // as written; empty for the password, whose value is never shown
  std::string why;

  // BRIVOLA_PORT="abc": not a port number from 1 to 65535
  // /home/u/.my.cnf:3: port="abc": not a port number from 1 to 65535
  // /home/u/.my.cnf: cannot be read: Permission denied
  std::string message() const;
};

}  // namespace config
