// The program's own files: the internal error log's place when no setting
// names one, and appending to a file whose folders do not exist yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "console/base/user_files.h"

namespace console {
namespace {

namespace fs = std::filesystem;

TEST(UserFiles, AppendMakesTheFoldersAndKeepsWhatWasThere) {
  const fs::path dir =
      fs::temp_directory_path() / fs::path("brivola_user_files_" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  const fs::path file = dir / "a" / "b" / "error.log";
  append_to_file(file.string(), "first\n");
  append_to_file(file.string(), "second\n");
  std::stringstream text;
  {
    std::ifstream in(file, std::ios::binary);
    text << in.rdbuf();
  }  // closed: Windows removes no open file
  EXPECT_EQ(text.str(), "first\nsecond\n");
  fs::remove_all(dir);
}

#ifdef _WIN32
TEST(UserFiles, LogLivesInTheLocalApplicationDataFolder) {
  const char* old = std::getenv("LOCALAPPDATA");
  const std::string saved = old ? old : "";
  ::setenv("LOCALAPPDATA", "C:\\Users\\u\\AppData\\Local", 1);
  EXPECT_EQ(user_state_path("error.log"), "C:\\Users\\u\\AppData\\Local\\brivola\\error.log");
  ::unsetenv("LOCALAPPDATA");
  EXPECT_EQ(user_state_path("error.log"), "");
  if (old) ::setenv("LOCALAPPDATA", saved.c_str(), 1);
}
#endif

}  // namespace
}  // namespace console
