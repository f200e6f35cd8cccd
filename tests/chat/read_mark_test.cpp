// Where the user left off, kept in the state folder: a round trip per server
// and room, a fresh and a damaged file, a link in the file's place (never
// written through, never read through), no place at all, the newest rooms
// kept within the bound, and writers at the same time leaving a whole file.
#include "chat/read_mark.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/support/windows_env.h"

namespace chat {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_all(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The state folder is a temporary folder of the test's own.
class ReadMarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv(kVariable);
    had_ = old != nullptr;
    if (old) saved_ = old;
    ::setenv(kVariable, temp_.path().c_str(), 1);
    path_ = read_marks_path();
  }
  void TearDown() override {
    if (had_) ::setenv(kVariable, saved_.c_str(), 1);
    else ::unsetenv(kVariable);
  }

  static constexpr const char* kVariable = testing_support::kStateHomeVariable;
  testing_support::TempDir temp_{"brivola-read-marks"};
  const fs::path folder_ = fs::path(temp_.path()) / "brivola";
  std::string path_;  // the file's place under the variable of the test's own

 private:
  bool had_ = false;
  std::string saved_;
};

TEST_F(ReadMarkTest, TheFileIsInTheStateFolder) { EXPECT_EQ(fs::path(path_), folder_ / "read-marks"); }

TEST_F(ReadMarkTest, ARoundTripPerServerAndRoom) {
  const ReadMark fresh = load_read_mark(path_, "db1:3306/chat", "lobby");
  EXPECT_FALSE(fresh.id) << "nothing kept yet";
  EXPECT_EQ(fresh.warning, "") << "no file is no problem";

  // Rooms as the table holds them: code page letters, and bytes the format
  // escapes; the login form's padding is no part of the room.
  const std::string odd_room = std::string("a\tb\\c\nd\re\x01\x7f\x82", 12);
  struct Store {
    std::string server, room;
    unsigned long long id;
  } const stores[] = {
      {"db1:3306/chat", "lobby          ", 10}, {"db1:3306/chat", "dev", 20},
      {"db2:3306/chat", "lobby", 30},           {"db1:3306/chat", odd_room, 18446744073709551615ULL},
      {"db1:3306/chat", "lobby", 15},  // a later mark replaces the earlier
  };
  for (const Store& s : stores) EXPECT_EQ(store_read_mark(path_, s.server, s.room, s.id), "");
  struct Load {
    std::string server, room;
    std::optional<unsigned long long> id;
  } const loads[] = {
      {"db1:3306/chat", "lobby", 15},
      {"db1:3306/chat", "lobby     ", 15},
      {"db1:3306/chat", "dev", 20},
      {"db2:3306/chat", "lobby", 30},
      {"db2:3306/chat", "dev", std::nullopt},
      {"db1:3306/chat", "Lobby", std::nullopt},
      {"db1:3306/chat", odd_room, 18446744073709551615ULL},
      {"db3:3306/chat", "lobby", std::nullopt},
  };
  for (const Load& l : loads) {
    SCOPED_TRACE(l.server + " " + l.room);
    const ReadMark mark = load_read_mark(path_, l.server, l.room);
    EXPECT_EQ(mark.id, l.id);
    EXPECT_EQ(mark.warning, "");
  }
  // The documented format, the last stored first, one line each.
  const std::string text = read_all(path_);
  EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1) + 1),
            "brivola read-marks 1\ndb1:3306/chat\tlobby\t15\n");
  EXPECT_NE(text.find("db1:3306/chat\ta\\tb\\\\c\\nd\\re\\x01\\x7f\x82\t18446744073709551615\n"), std::string::npos)
      << text;
#ifndef _WIN32
  EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder_).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
  // Nothing left beside it by the writes.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"read-marks"});
}

TEST_F(ReadMarkTest, ADamagedFileIsIgnoredWithAWarningAndReplacedByTheNextStore) {
  const std::string good = "brivola read-marks 1\ndb\tlobby\t7\n";
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"empty", ""},
      {"another program's", "[client]\nuser = x\n"},
      {"a later format", "brivola read-marks 2\ndb\tlobby\t7\n"},
      {"cut short", good.substr(0, good.size() - 1)},
      {"a field missing", good + "db\t9\n"},
      {"a field more", good + "db\tdev\t9\t1\n"},
      {"an id that is no number", good + "db\tdev\t9a\n"},
      {"a negative id", good + "db\tdev\t-9\n"},
      {"an id too large", good + "db\tdev\t18446744073709551616\n"},
      {"an unknown escape", good + "db\td\\qv\t9\n"},
      {"half an escape", good + "db\tdev\\x4\t9\n"},
      {"a raw control byte", good + "db\td\x1b"
                                    "v\t9\n"},
      {"a NUL", good + std::string("db\td\0v\t9\n", 9)},
      {"an empty room", good + "db\t\t9\n"},
      {"a room too long", good + "db\t" + std::string(kReadMarkRoomBytes + 1, 'r') + "\t9\n"},
      {"too large a file", good + std::string(kReadMarkFileBytes, '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_all(path_, c.text);
    const ReadMark mark = load_read_mark(path_, "db", "lobby");
    EXPECT_FALSE(mark.id) << "nothing of a damaged file is used";
    EXPECT_NE(mark.warning.find(path_), std::string::npos) << mark.warning;
    // The next store writes a whole file again.
    EXPECT_EQ(store_read_mark(path_, "db", "dev", 3), "");
    const ReadMark again = load_read_mark(path_, "db", "dev");
    EXPECT_EQ(again.id, 3u);
    EXPECT_EQ(again.warning, "");
  }
}

TEST_F(ReadMarkTest, ALinkInTheFilesPlaceIsNeitherReadNorWrittenThrough) {
  fs::create_directories(folder_);
  const fs::path target = fs::path(temp_.path()) / "elsewhere";
  const std::string precious = "brivola read-marks 1\ndb\tlobby\t7\n";
  write_all(target, precious);
  std::error_code ec;
  fs::create_symlink(target, path_, ec);
  if (ec) GTEST_SKIP() << "no symbolic links here: " << ec.message();

  const ReadMark mark = load_read_mark(path_, "db", "lobby");
  EXPECT_FALSE(mark.id) << "read through the link";
  EXPECT_NE(mark.warning.find("symbolic link"), std::string::npos) << mark.warning;
  const std::string stored = store_read_mark(path_, "db", "lobby", 99);
  EXPECT_NE(stored.find("symbolic link"), std::string::npos) << stored;
  EXPECT_EQ(read_all(target), precious) << "written through the link";
  EXPECT_TRUE(fs::is_symlink(path_)) << "the link was replaced";

  // A link to nowhere: the store makes nothing where it points.
  fs::remove(path_);
  const fs::path nowhere = fs::path(temp_.path()) / "nowhere";
  fs::create_symlink(nowhere, path_);
  EXPECT_NE(store_read_mark(path_, "db", "lobby", 99), "");
  EXPECT_FALSE(fs::exists(nowhere));
}

#ifndef _WIN32
TEST_F(ReadMarkTest, AFifoInTheFilesPlaceHoldsNothing) {
  fs::create_directories(folder_);
  ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
  const ReadMark mark = load_read_mark(path_, "db", "lobby");
  EXPECT_FALSE(mark.id);
  EXPECT_NE(mark.warning.find("not a plain file"), std::string::npos) << mark.warning;
  EXPECT_NE(store_read_mark(path_, "db", "lobby", 1), "");
}
#endif

TEST_F(ReadMarkTest, NoPlaceKeepsNothingAndSaysNothing) {
  EXPECT_EQ(store_read_mark("", "db", "lobby", 5), "");
  const ReadMark mark = load_read_mark("", "db", "lobby");
  EXPECT_FALSE(mark.id);
  EXPECT_EQ(mark.warning, "");
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(ReadMarkTest, TheNewestRoomsAreKeptWithinTheBound) {
  const std::size_t rooms = kReadMarkRooms + 50;
  for (std::size_t i = 0; i < rooms; ++i) ASSERT_EQ(store_read_mark(path_, "db", "room" + std::to_string(i), i), "");
  // The oldest stored are forgotten, the newest kept, and a room stored again
  // counts as new.
  ASSERT_EQ(store_read_mark(path_, "db", "room60", 1000), "");
  ASSERT_EQ(store_read_mark(path_, "db", "room0", 2000), "");
  struct Case {
    std::size_t room;
    std::optional<unsigned long long> id;
  } const cases[] = {{0, 2000}, {1, std::nullopt}, {50, std::nullopt}, {51, 51}, {60, 1000}, {rooms - 1, rooms - 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    EXPECT_EQ(load_read_mark(path_, "db", "room" + std::to_string(c.room)).id, c.id);
  }
  const std::string text = read_all(path_);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kReadMarkRooms + 1)
      << "the file holds more rooms than are kept";
  EXPECT_LE(text.size(), kReadMarkFileBytes);
}

TEST_F(ReadMarkTest, WritersAtTheSameTimeLeaveAWholeFile) {
  // Two runs in other rooms store as fast as they can; a reader meanwhile
  // finds the old file or a new one, never a part, and the end is whole.
  ASSERT_EQ(store_read_mark(path_, "db", "start", 1), "");
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w)
    writers.emplace_back([this, w] {
      for (unsigned long long i = 1; i <= 200; ++i)
        EXPECT_EQ(store_read_mark(path_, "db", "writer" + std::to_string(w), i), "");
    });
  int damaged = 0;
  for (int r = 0; r < 200; ++r) damaged += !load_read_mark(path_, "db", "start").warning.empty();
  for (std::thread& t : writers) t.join();
  EXPECT_EQ(damaged, 0) << "a reader found a file half written";
  const ReadMark last = load_read_mark(path_, "db", "start");
  EXPECT_EQ(last.warning, "");
  EXPECT_EQ(last.id, 1u) << "an entry neither writer touched was lost";
  // The last write of one of them is there whole; the other's may have been
  // replaced by a file read before it (each run keeps its own room's mark).
  const auto w0 = load_read_mark(path_, "db", "writer0").id, w1 = load_read_mark(path_, "db", "writer1").id;
  EXPECT_TRUE(w0 == 200u || w1 == 200u);
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(folder_)) files.push_back(entry.path().filename().string());
  EXPECT_EQ(files, std::vector<std::string>{"read-marks"}) << "a temporary file left behind";
}

}  // namespace
}  // namespace chat
