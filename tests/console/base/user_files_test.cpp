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
#include "tests/support/prerequisite.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace console {
namespace {

namespace fs = std::filesystem;
using testing_support::read_file;

TEST(UserFiles, AppendMakesTheFoldersAndKeepsWhatWasThere) {
  const fs::path dir =
      fs::temp_directory_path() / fs::path("brivola_user_files_" + std::to_string(std::random_device{}()));
  fs::remove_all(dir);
  const fs::path file = dir / "a" / "b" / "error.log";
  append_to_file(file.string(), "first\n");
  append_to_file(file.string(), "second\n");
  EXPECT_EQ(read_file(file.string()), "first\nsecond\n");  // closed again: Windows removes no open file
  fs::remove_all(dir);
}

#ifndef _WIN32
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
    EXPECT_EQ(read_file(usual), "older\nthe draft\n");
  } else {
    EXPECT_EQ(read_file(kept.path), "the draft\n");
    EXPECT_EQ(fs::path(kept.path).parent_path(), usual.parent_path()) << kept.path;
    EXPECT_EQ(fs::path(kept.path).extension(), ".txt");
  }
  if (had_other) {
    EXPECT_EQ(read_file(dir / "other"), "other\n") << "the linked file is untouched";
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
    EXPECT_EQ(read_file(kept.path), "the draft\n");
  }
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

// --- a full disk ---------------------------------------------------------------

// What keep_private_text did in the child that saw the full file system.
struct FullDiskRun {
  std::string skipped;  // why the child could not make its mount: the test is skipped
  std::string problem, path;
  std::string usual;   // the usual file's bytes afterwards, or "(none)"
  std::string folder;  // the names in the usual file's folder afterwards
  std::string kept;    // the bytes of the file kept, or "(none)"
};

// A mount namespace of the child's own (as root; else inside a user
// namespace of its own), a tmpfs of a few pages at `mount_at`, prepared by
// `before` and then filled to the last byte; then keep_private_text with
// TMPDIR at `tmpdir`. All that can be seen from outside afterwards is what
// went outside the tmpfs, so the child reports what it found in it.
FullDiskRun keep_on_full_disk(const std::string& mount_at, const std::string& tmpdir,
                              const std::function<void(const fs::path& usual)>& before, const std::string& text) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    auto say = [&](const std::string& key, const std::string& value) {
      const std::string line = key + "=" + std::to_string(value.size()) + ":" + value;
      (void)!::write(pipe_fds[1], line.data(), line.size());
    };
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    bool ready = uid == 0 && ::unshare(CLONE_NEWNS) == 0;
    if (!ready && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
      // The same ids inside, so the files are ours as outside.
      std::ofstream("/proc/self/setgroups") << "deny";
      std::ofstream("/proc/self/uid_map") << uid << " " << uid << " 1";
      std::ofstream("/proc/self/gid_map") << gid << " " << gid << " 1";
      ready = true;
    }
    if (!ready || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_at.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      say("skipped", std::string("no mount namespace of our own: ") + std::strerror(errno));
      ::_exit(0);
    }
    const fs::path usual = fs::path(mount_at) / "brivola" / "unsent.txt";
    fs::create_directories(usual.parent_path());
    before(usual);
    {
      const int fill = ::open((fs::path(mount_at) / "fill").c_str(), O_WRONLY | O_CREAT, 0600);
      const std::string block(4096, 'x');
      while (::write(fill, block.data(), block.size()) > 0) {}
      ::close(fill);
    }
    ::setenv("TMPDIR", tmpdir.c_str(), 1);
    const KeptText kept = keep_private_text(usual.string(), text);
    say("problem", kept.problem);
    say("path", kept.path);
    say("usual", fs::exists(usual) ? read_file(usual) : "(none)");
    std::string names;
    for (const auto& entry : fs::directory_iterator(usual.parent_path()))
      names += entry.path().filename().string() + " ";
    say("folder", names);
    say("kept", kept.path.empty() ? "(none)" : read_file(kept.path));
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) bytes.append(buf, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  FullDiskRun run;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t eq = bytes.find('=', at), colon = bytes.find(':', eq);
    if (eq == std::string::npos || colon == std::string::npos) break;
    const std::string key = bytes.substr(at, eq - at);
    const std::size_t n = std::stoul(bytes.substr(eq + 1, colon - eq - 1));
    const std::string value = bytes.substr(colon + 1, n);
    at = colon + 1 + n;
    if (key == "skipped") run.skipped = value;
    if (key == "problem") run.problem = value;
    if (key == "path") run.path = value;
    if (key == "usual") run.usual = value;
    if (key == "folder") run.folder = value;
    if (key == "kept") run.kept = value;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the child ended with " << status;
  return run;
}

struct FullDiskCase {
  const char* name;
  std::function<void(const fs::path& usual)> before;
  std::string usual_after;  // the usual file afterwards: as it was, "(none)" when there was none
};

const auto kPage = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));

const FullDiskCase kFullDiskCases[] = {
    {"no usual file yet", [](const fs::path&) {}, "(none)"},
    {"a usual file that ends at a page's end",
     [](const fs::path& usual) { std::ofstream(usual, std::ios::binary) << std::string(kPage, 'o'); },
     std::string(kPage, 'o')},
    // The first bytes of the draft still fit: what went in is taken back.
    {"a usual file with room for a few bytes",
     [](const fs::path& usual) { std::ofstream(usual, std::ios::binary) << std::string(kPage - 6, 'o'); },
     std::string(kPage - 6, 'o')},
};

void PrintTo(const FullDiskCase& c, std::ostream* os) { *os << c.name; }

class KeepOnAFullDisk : public ::testing::TestWithParam<FullDiskCase> {};

// The draft goes to a private folder under TMPDIR with the system's reason,
// and the full state folder is left as it was: no empty file, no half line.
TEST_P(KeepOnAFullDisk, TheDraftGoesUnderTmpdirAndTheStateFolderIsLeftAsItWas) {
  const FullDiskCase& c = GetParam();
  testing_support::TempDir temp;
  const fs::path mount_at = fs::path(temp.path()) / "state", tmp = fs::path(temp.path()) / "tmp";
  fs::create_directories(mount_at);
  fs::create_directories(tmp);
  const std::string draft = "2027-01-04 10:00:00  " + std::string(100, 'd') + "\n";
  const FullDiskRun run = keep_on_full_disk(mount_at.string(), tmp.string(), c.before, draft);
  if (!run.skipped.empty()) BRIVOLA_PREREQUISITE_MISSING() << run.skipped;
  EXPECT_EQ(run.problem, "No space left on device");
  EXPECT_EQ(run.usual, c.usual_after) << "the usual file is as it was";
  EXPECT_EQ(run.folder, c.usual_after == "(none)" ? "" : "unsent.txt ") << "nothing else was left beside it";
  EXPECT_EQ(run.kept, draft);
  EXPECT_EQ(fs::path(run.path).parent_path().parent_path(), tmp) << run.path;
  EXPECT_EQ(read_file(run.path), draft) << "the kept file outlives the full disk";
}

INSTANTIATE_TEST_SUITE_P(Table, KeepOnAFullDisk, ::testing::ValuesIn(kFullDiskCases), testing_support::CaseName());

TEST(KeepOnAFullDiskEverywhere, NothingIsKeptAndNothingIsLeftAndTheReasonIsSaid) {
  testing_support::TempDir temp;
  const fs::path mount_at = fs::path(temp.path()) / "state";
  fs::create_directories(mount_at);
  // TMPDIR on the same full tmpfs.
  const FullDiskRun run = keep_on_full_disk(
      mount_at.string(), (mount_at / "tmp").string(),
      [&](const fs::path&) { fs::create_directories(mount_at / "tmp"); }, std::string(100, 'd') + "\n");
  if (!run.skipped.empty()) BRIVOLA_PREREQUISITE_MISSING() << run.skipped;
  EXPECT_EQ(run.problem, "No space left on device");
  EXPECT_EQ(run.path, "");
  EXPECT_EQ(run.usual, "(none)");
  EXPECT_EQ(run.folder, "");
  EXPECT_EQ(run.kept, "(none)");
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
