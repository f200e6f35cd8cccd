// The program's own files: the internal error log's place when no setting
// names one, and appending to a file whose folders do not exist yet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "console/base/user_files.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

#ifndef _WIN32
std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What may lie where the usual private file should be, and where the text
// must then go: never through a link, never into a file with other names.
struct KeepCase {
  const char* name;
  std::function<void(const fs::path& dir, const fs::path& usual)> before;
  const char* problem;  // "" when the usual file takes the text
  bool beside;          // a fresh file beside the usual one; else a private folder under TMPDIR
};

const KeepCase kKeepCases[] = {
    {"a file of ours, mode narrowed",
     [](const fs::path&, const fs::path& usual) {
       std::ofstream(usual) << "older\n";
       fs::permissions(usual, fs::perms(0644));
     },
     "", false},
    {"a symbolic link to another file",
     [](const fs::path& dir, const fs::path& usual) {
       std::ofstream(dir / "other") << "other\n";
       fs::create_symlink(dir / "other", usual);
     },
     "it is a symbolic link", true},
    {"a dangling symbolic link",
     [](const fs::path& dir, const fs::path& usual) { fs::create_symlink(dir / "nowhere", usual); },
     "it is a symbolic link", true},
    {"a hard link of another file",
     [](const fs::path& dir, const fs::path& usual) {
       std::ofstream(dir / "other") << "other\n";
       fs::permissions(dir / "other", fs::perms(0644));
       fs::create_hard_link(dir / "other", usual);
     },
     "it has other names (hard links)", true},
    {"a FIFO nobody reads", [](const fs::path&, const fs::path& usual) { ASSERT_EQ(::mkfifo(usual.c_str(), 0600), 0); },
     "No such device or address", true},
    {"a folder", [](const fs::path&, const fs::path& usual) { fs::create_directory(usual); }, "Is a directory", true},
};

class KeepPrivate : public ::testing::TestWithParam<KeepCase> {};

TEST_P(KeepPrivate, TextGoesToTheUsualFileOnlyWhenItIsSafeAndOtherFilesStayAsTheyWere) {
  const KeepCase& c = GetParam();
  testing_support::TempDir temp;
  const fs::path dir = temp.path();
  const fs::path usual = dir / "state" / "unsent.txt";
  fs::create_directories(usual.parent_path());
  c.before(dir, usual);
  const bool had_other = fs::exists(dir / "other");
  const auto other_mode = had_other ? fs::status(dir / "other").permissions() : fs::perms::none;

  const KeptText kept = keep_private_text(usual.string(), "the draft\n");
  EXPECT_EQ(kept.problem, c.problem);
  ASSERT_FALSE(kept.path.empty());
  struct stat st {};
  ASSERT_EQ(::lstat(kept.path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_nlink, 1u);
  if (*c.problem == 0) {
    EXPECT_EQ(kept.path, usual.string());
    EXPECT_EQ(read(usual), "older\nthe draft\n");
  } else {
    EXPECT_EQ(read(kept.path), "the draft\n");
    EXPECT_EQ(fs::path(kept.path).parent_path(), usual.parent_path()) << kept.path;
    EXPECT_EQ(fs::path(kept.path).extension(), ".txt");
  }
  if (had_other) {
    EXPECT_EQ(read(dir / "other"), "other\n") << "the linked file is untouched";
    EXPECT_EQ(fs::status(dir / "other").permissions(), other_mode);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, KeepPrivate, ::testing::ValuesIn(kKeepCases), testing_support::CaseName());

// No usual place, or one whose folder cannot be made: a fresh folder of the
// user's alone under TMPDIR.
TEST(KeepPrivateElsewhere, WithoutAUsableFolderTheTextGoesToAPrivateFolderUnderTmpdir) {
  testing_support::TempDir temp;
  const fs::path tmp = fs::path(temp.path()) / "tmp";
  fs::create_directory(tmp);
  std::ofstream(fs::path(temp.path()) / "a-file") << "x";
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  ::setenv("TMPDIR", tmp.c_str(), 1);
  const struct {
    std::string usual;
    const char* problem;
  } cases[] = {
      {"", "there is no home or state folder"},
      {(fs::path(temp.path()) / "a-file" / "brivola" / "unsent.txt").string(), "Not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.usual);
    const KeptText kept = keep_private_text(c.usual, "the draft\n");
    EXPECT_EQ(kept.problem, c.problem);
    ASSERT_FALSE(kept.path.empty());
    const fs::path folder = fs::path(kept.path).parent_path();
    EXPECT_EQ(folder.parent_path(), tmp);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(read(kept.path), "the draft\n");
  }
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}
#endif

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
