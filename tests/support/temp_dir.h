// A directory of its own for one test, removed with everything in it when
// the test ends: nothing is left behind and nothing of an earlier run is
// found.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testing_support {

// The variable that names the folder of the program's state files (the
// read marks): a test points it at a TempDir of its own.
#ifdef _WIN32
inline constexpr const char* kStateHomeVariable = "LOCALAPPDATA";
#else
inline constexpr const char* kStateHomeVariable = "XDG_STATE_HOME";
#endif

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "brivola-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
#ifdef _WIN32
    // No mkdtemp there: a name no file has, then the folder, which fails
    // should another process have taken the name meanwhile.
    for (int attempt = 0; attempt < 26 && path_.empty(); ++attempt) {
      std::string name = pattern;
      std::error_code ec;
      if (_mktemp_s(name.data(), name.size() + 1) == 0 && std::filesystem::create_directory(name, ec)) path_ = name;
    }
#else
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
#endif
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Empty when the directory could not be made.
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support
