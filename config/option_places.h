// What the option files need of the platform: where they are looked for
// (option_file_paths, option_files.h) and whether a file is open to anyone's
// writes. POSIX: option_places_posix.cpp; Windows: option_places_windows.cpp,
// the one file of config/ that includes a system header.
#pragma once

#include <filesystem>

namespace config {

// A file anyone may write to, which an option file must not be (POSIX; on
// Windows the permission bits tell nothing of the kind: false).
bool anyone_may_write(const std::filesystem::file_status& status);

}  // namespace config
