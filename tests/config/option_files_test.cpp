// The option files: what is read from them and where, and every file that
// cannot be trusted or read whole refused by name (or, for one that anyone
// may write, left out with a warning), whatever it includes.
#include "config/option_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "config/setting_error.h"
#include "tests/support/temp_dir.h"

namespace config {
namespace {

namespace fs = std::filesystem;

// gtest builds a new fixture for each test, so each has a directory of its own and may reuse names
// such as main.cnf.
class OptionFilesTest : public ::testing::Test {
 protected:
  // Writes the file, making its parent directories first so that names like "conf.d/10-a.cnf"
  // work, and returns its full path. Binary mode keeps "\r\n" and the byte counts as given on
  // every platform. The stream is a temporary, closed at the end of its statement, so the text is
  // on disk before the path is used.
  std::string file(const std::string& name, const std::string& text) const {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // Only builds the name and creates nothing, so it also serves for files that are missing or
  // still to be written.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::string error_of(const std::vector<fs::path>& paths) const {
    try {
      read_option_files(paths);
    } catch (const SettingError& e) {
      return e.message();
    }
    // A text that no case expects, so a reading that wrongly succeeds shows up as a plain
    // mismatch.
    return "(no error)";
  }

  // Must stay declared before dir_, which is initialized from it.
  testing_support::TempDir temp_{"brivola-options"};
  const fs::path dir_{temp_.path()};
};

// The fields of an OptionEntry that the tests compare, with an == so that whole vectors can be
// checked at once.
struct Entry {
  std::string file;
  int line;
  std::string name;
  std::optional<std::string> value;
  bool operator==(const Entry&) const = default;
};

std::vector<Entry> entries_of(const OptionFiles& files) {
  std::vector<Entry> out;
  for (const OptionEntry& e : files.entries) out.push_back({e.file, e.line, e.name, e.value});
  return out;
}

TEST_F(OptionFilesTest, EntriesOfTheTwoGroupsWithTheirFileAndLine) {
  // Included from inside [client], yet its first line is not expected among the entries: an
  // included file begins with no group and does not inherit the one it is included from.
  const std::string extra = file("extra.cnf", "host=no group yet\n[client]\nhost=h\n");
  const std::string main = file("main.cnf",
                                "[client]\r\n"
                                "user=a\n"
                                "\n"
                                "!include " +
                                    extra +
                                    "\n"
                                    "ssl-verify-server-cert\n"
                                    "[mysqld]\n"
                                    "port=1\n"
                                    "[brivola]\n"
                                    "port=2");
  EXPECT_EQ(entries_of(read_option_files({main, path("missing.cnf")})),
            (std::vector<Entry>{{main, 2, "user", "a"},
                                {extra, 3, "host", "h"},
                                {main, 5, "ssl-verify-server-cert", std::nullopt},
                                {main, 9, "port", "2"}}))
      << "an include leaves the including file in its group; a missing file is skipped";
}

TEST_F(OptionFilesTest, IncludesAreFollowed) {
  // Written before 10-a.cnf, so the expected order can come only from the names, not from the
  // order of creation.
  file("conf.d/20-b.cnf", "[client]\nuser = from_b\n");
  file("conf.d/10-a.cnf", "[client]\nuser = from_a\nport = 4001\n");
  file("conf.d/ignored.txt", "[client]\nport = 9\n");
  // A name that is nothing but the ending does not count as a *.cnf file. If this one or
  // ignored.txt were read, a port=9 would appear in the list.
  file("conf.d/.cnf", "[client]\nport = 9\n");
  const std::string extra = file("extra.cnf", "[brivola]\ndatabase = from_extra\n");
  const std::string main = file(
      "main.cnf", "!includedir " + path("conf.d") + "\n!include " + extra + "\n!includedir " + path("none") + "\n");
  std::vector<std::string> seen;
  // Every line expected here has a value, which is why it is taken without a check.
  for (const OptionEntry& e : read_option_files({main}).entries) seen.push_back(e.name + "=" + *e.value);
  EXPECT_EQ(seen, (std::vector<std::string>{"user=from_a", "port=4001", "user=from_b", "database=from_extra"}))
      << "a directory's *.cnf files in name order; a missing directory skipped";
}

// Each case makes its files and says what the reading of the first one
// answers.
TEST_F(OptionFilesTest, AFileThatCannotBeUsedWholeIsANamedError) {
  // make is a function so that a case's files appear only when its turn comes. All cases share one
  // directory, so their file names must not collide.
  struct Case {
    const char* name;
    std::function<std::pair<std::string, std::string>()> make;  // the file to read, the message
  } const cases[] = {
      {"a directory",
       [&] {
         fs::create_directories(dir_ / "d.cnf");
         return std::pair{path("d.cnf"), path("d.cnf") + ": a directory, not an option file"};
       }},
#ifndef _WIN32
      {"a pipe, which would block the start",
       [&] {
         ::mkfifo(path("pipe.cnf").c_str(), 0600);
         // An ordinary open of a pipe waits for a writer, so the answer has to come from the
         // file's type, before any open for reading.
         return std::pair{path("pipe.cnf"), path("pipe.cnf") + ": not a regular file"};
       }},
      {"an include loop through a link",
       [&] {
         // Names the link before it exists, which does no harm: nothing is read until make has
         // returned.
         const std::string a = file("a.cnf", "[client]\n!include " + path("link.cnf") + "\n");
         fs::create_symlink(a, path("link.cnf"));
         // The link and a.cnf are two names of one file, so comparing names would miss the loop.
         // The message gives the name as the include wrote it.
         return std::pair{a, a + ":2: an include loop: " + path("link.cnf") + " is already being read (" + a + " -> " +
                                 path("link.cnf") + ")"};
       }},
#endif
      {"larger than the bound",
       [&] {
         // One byte over the limit: 1048576 + 1.
         const std::string f = file("big.cnf", std::string(kMaxFileBytes + 1, '#'));
         return std::pair{f, f + ": larger than 1048576 bytes, the most an option file may hold"};
       }},
      {"a line longer than the bound",
       [&] {
         const std::string f = file("long.cnf", "[client]\nhost=" + std::string(kMaxLineBytes, 'a') + "\n");
         return std::pair{f, f + ":2: a line longer than 16384 bytes, the most an option line may hold"};
       }},
      {"an include of nothing",
       [&] {
         const std::string f = file("empty-include.cnf", "!include   \n");
         return std::pair{f, f + ":1: !include names nothing"};
       }},
      {"an included directory that is a file",
       [&] {
         const std::string f = file("dir-is-file.cnf", "\n!includedir " + path("dir-is-file.cnf") + "\n");
         return std::pair{f, f + ":2: !includedir " + f + ": not a directory"};
       }},
      {"a file that includes itself",
       [&] {
         // path() supplies the file's own name for its text, since file() returns it only after
         // writing.
         const std::string f = file("self.cnf", "!include " + path("self.cnf") + "\n");
         return std::pair{f, f + ":1: an include loop: " + f + " is already being read (" + f + " -> " + f + ")"};
       }},
      // Four files that each include their own directory took 29 s before
      // loops were found.
      {"a directory whose files include it",
       [&] {
         for (const char* name : {"a", "b", "c", "d"})
           file(std::string("loop/") + name + ".cnf", "!includedir " + path("loop") + "\n");
         const std::string main = file("loop-main.cnf", "!includedir " + path("loop") + "\n");
         // Joined in two steps, as a directory scan joins a found name to its directory, so that
         // the separator matches on Windows too. a.cnf comes first by name and includes the
         // directory again, whose first file is a.cnf itself; hence the chain main, a, a.
         const std::string a = (fs::path(path("loop")) / "a.cnf").string();
         return std::pair{
             main, a + ":1: an include loop: " + a + " is already being read (" + main + " -> " + a + " -> " + a + ")"};
       }},
      {"includes nested too deep",
       [&] {
         std::string chain;
         for (int i = 11; i >= 0; --i) {
           const std::string next = i == 11 ? "" : "!include " + path("deep" + std::to_string(i + 1) + ".cnf") + "\n";
           file("deep" + std::to_string(i) + ".cnf", next);
         }
         // The chain in the message lists all 12 files, deep0 to deep11, including the one that
         // was refused.
         for (int i = 0; i <= 11; ++i) chain += (i ? " -> " : "") + path("deep" + std::to_string(i) + ".cnf");
         return std::pair{path("deep0.cnf"),
                          path("deep10.cnf") + ":1: includes nested more than 10 deep (" + chain + ")"};
       }},
      // No loop, but every file of a level includes the next level: 4^5
      // files to read.
      {"too many files read",
       [&] {
         // Only 20 files exist here, but each is read once for every path that leads to it: 4 + 16
         // + 64 + 256 + 1024 = 1364 readings, over the limit of 1000. The nesting stays under 10
         // and no file includes itself, so neither of the other checks can answer first. The files
         // of level 5 include a level6 that does not exist and is skipped.
         for (int level = 1; level <= 5; ++level)
           for (const char* name : {"a", "b", "c", "d"})
             file("level" + std::to_string(level) + "/" + name + ".cnf",
                  "[client]\nport=1\n!includedir " + path("level" + std::to_string(level + 1)) + "\n");
         const std::string main = file("levels.cnf", "!includedir " + path("level1") + "\n");
         return std::pair{main, std::string("more than 1000 option files read: do includes repeat?")};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto [first, message] = c.make();
    const std::string error = error_of({first});
    // For the count of files the case gives only the core of the message, without the place where
    // the limit was met, so it is searched for; all other messages must match exactly.
    if (message.rfind("more than", 0) == 0) EXPECT_NE(error.find(message), std::string::npos) << error;
    else EXPECT_EQ(error, message);
  }
}

TEST_F(OptionFilesTest, AFileAnyoneMayWriteIsLeftOutWithAWarning) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps no such mode bits";
#else
  const std::string open_file = file("open.cnf", "[client]\nhost=attacker.example\n");
  // Added explicitly, because the umask normally keeps this bit off a new file.
  fs::permissions(open_file, fs::perms::others_write, fs::perm_options::add);
  const std::string main = file("main.cnf", "[client]\nuser=u\n!include " + open_file + "\nport=3\n");
  const OptionFiles read = read_option_files({open_file, main});
  EXPECT_EQ(entries_of(read), (std::vector<Entry>{{main, 2, "user", "u"}, {main, 4, "port", "3"}}));
  const std::string warning = open_file + ": ignored: anyone may write to it (chmod o-w " + open_file + ")";
  EXPECT_EQ(read.warnings, (std::vector<std::string>{warning, warning}))
      << "named directly and included, it is left out both times";
#endif
}

#ifndef _WIN32
// Reads the files as a user without the right to read them (root reads
// everything, so as root the reading runs as nobody in a child process),
// then writes the error or the warnings to standard error and ends: 2 after
// an error, 0 otherwise.
[[noreturn]] void read_without_rights(const std::vector<fs::path>& paths) {
  // The group goes first, since after setuid the process no longer has the right to change it.
  // Status 3 is neither of the codes the tests expect, so a failed switch cannot pass for a
  // result.
  if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(3);
  try {
    const OptionFiles read = read_option_files(paths);
    for (const std::string& w : read.warnings) std::fprintf(stderr, "%s\n", w.c_str());
    std::fprintf(stderr, "%zu entries\n", read.entries.size());
    // _Exit runs no destructors, so the child does not remove the temporary directory that the
    // parent still uses. Standard error is unbuffered, so the text above is already out.
    std::_Exit(0);
  } catch (const SettingError& e) {
    std::fprintf(stderr, "%s\n", e.message().c_str());
    std::_Exit(2);
  }
}

TEST_F(OptionFilesTest, AFileThatCannotBeReadIsNamedUnlessADirectoryScanFoundIt) {
  // The other user must be able to enter the directory; otherwise the refusal would come from here
  // and not from the mode of the file under test.
  fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  const std::string closed = file("closed.cnf", "[client]\npassword=secret\n");
  fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_write);
  // The pattern is anchored at both ends, so any further output, such as a second message, fails
  // the test.
  EXPECT_EXIT(read_without_rights({closed}), ::testing::ExitedWithCode(2),
              "^" + closed + ": cannot be read: Permission denied\n$");

  // A server-only file in an included directory does not stop the client.
  const std::string server_only = file("conf.d/10-server.cnf", "[mysqld]\nport=1\n");
  fs::permissions(server_only, fs::perms::owner_read | fs::perms::owner_write);
  // Sorts after 10-server.cnf, so it is reached only if the reading goes on past the refused file.
  file("conf.d/20-client.cnf", "[client]\nport=2\n");
  // Others need the read right to list the directory and the execute right to open files in it.
  fs::permissions(dir_ / "conf.d", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  const std::string main = file("main.cnf", "!includedir " + path("conf.d") + "\n");
  // Exactly one entry, the port=2 of 20-client.cnf: the skipped file adds a warning but no entry,
  // and the status is 0, not 2.
  EXPECT_EXIT(read_without_rights({main}), ::testing::ExitedWithCode(0),
              "^" + server_only + ": skipped: cannot be read: Permission denied\n1 entries\n$");
}
#endif

TEST(OptionLine, Syntax) {
  // No name means that the line yields no entry; a name without a value is an option written
  // without '='. Names are lowered, '_' becomes '-' and "loose-" is dropped. A '#' starts a
  // comment only after a blank: "ab#cd" stays whole, "abc #comment" gives "abc". The closing quote
  // ends the value, so 'it''s' gives "it". "\s" becomes a blank, but the "\c" in C:\certs is no
  // escape and keeps its backslash.
  struct Case {
    const char* line;
    std::optional<std::string> name;
    std::optional<std::string> value;
  } const cases[] = {
      {"host=h", "host", "h"},
      {"  Host  =  h  ", "host", "h"},
      {"ssl_ca = /a b/ca.pem", "ssl-ca", "/a b/ca.pem"},
      {"loose-port=1", "port", "1"},
      {"password=ab#cd", "password", "ab#cd"},
      {"password=abc #comment", "password", "abc"},
      {"password='it''s'", "password", "it"},
      {"password=\"a\\\"b\\\\c\"", "password", "a\"b\\c"},
      {"password=a\\sb", "password", "a b"},
      {"password=\"unclosed", "password", "unclosed"},
      {"ssl-ca=C:\\certs\\ca.pem", "ssl-ca", "C:\\certs\\ca.pem"},
      {"ssl-ca=\"C:\\\\certs\\ca.pem\"", "ssl-ca", "C:\\certs\\ca.pem"},
      {"ssl-verify-server-cert", "ssl-verify-server-cert", std::nullopt},
      {"# host=h", std::nullopt, std::nullopt},
      {"; host=h", std::nullopt, std::nullopt},
      {"[client]", std::nullopt, std::nullopt},
      {"=value", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto entry = parse_option_line(c.line);
    // An assertion, because the lines below take *c.name without a check; once this holds, an
    // entry implies an expected name.
    ASSERT_EQ(entry.has_value(), c.name.has_value());
    if (!entry) continue;
    EXPECT_EQ(entry->name, *c.name);
    EXPECT_EQ(entry->value, c.value);
  }
}

}  // namespace
}  // namespace config
