// The words of a setting's source and of its error.
#include "config/setting_error.h"

namespace config {

std::string Source::text() const {
  if (!variable.empty()) return variable;
  if (file.empty()) return "the default";
  return line > 0 ? file + ":" + std::to_string(line) : file;
}

std::string SettingError::message() const {
  std::string out = source.text();
  if (source.variable.empty() && !setting.empty()) out += ": " + setting;
  if (!value.empty()) out += "=\"" + value + "\"";
  return out + ": " + why;
}

}  // namespace config
