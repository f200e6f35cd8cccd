// Unrecoverable internal errors: they end the process at once with status 1,
// so each runs in a death test; the log file is read back afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "console/base/call_record.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/errors/error.h"
#include "console/errors/internal_error.h"
#include "tests/support/hostile_text.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace console {
namespace {

namespace fs = std::filesystem;

// The death statements run in a child process, so nothing they set in memory comes back to the
// parent. The log file is the only thing shared: both processes must hold the same path in log_
// for log_text() to find what the child wrote.
class InternalErrorDeathTest : public testing::Test {
 protected:
  static constexpr const char* kLogVariable = "BRIVOLA_TEST_LOG_FILE";
  void SetUp() override {
    reset(30, 100);
    // Where death tests start the test program anew (Windows), the child
    // must log where the parent looks: the file's name goes down to it.
    if (const char* inherited = std::getenv(kLogVariable)) {
      // dir_ stays empty here: the directory belongs to the parent that made it.
      log_ = inherited;
    } else {
      dir_.emplace("brivola-log");
      // Nothing in this fixture creates "nested", so the tests that read the log also need the
      // writer to make missing directories.
      log_ = *dir_ / "nested/error.log";
      ::setenv(kLogVariable, log_.c_str(), 1);
    }
    SET(SET_LOGFILE, log_);
    SET(SET_LOGINFO, std::string("room test"));
  }
  // Left set, the variable would send the next test's SetUp down the inherited branch and give it
  // this test's path.
  void TearDown() override { ::unsetenv(kLogVariable); }
  std::string log_text() const { return testing_support::read_file(log_); }

  std::optional<testing_support::TempDir> dir_;
  std::string log_;
};

// Each handler raises again from inside its own HANDLER frame. The raise from MAIN starts handler
// 1, handler 1 starts handler 2, and so on; the raise made in handler 8 would need a ninth and
// ends the process. Hence eight HANDLER lines, then MAIN.
TEST_F(InternalErrorDeathTest, NinthNestedHandlerCallIsTooMany) {
  std::string nested_report = "\nUnrecoverable error 9003: Too many recursive error handler calls\n";
  for (int i = 0; i < 8; ++i) nested_report += "Called from HANDLER(0)\n";
  nested_report += "Called from MAIN(5) in main.cpp\n";
  EXPECT_EXIT(
      {
        ERRORBLOCK(ErrorBlock([](ERROR&) -> Value {
          // With no line and no file given, the level is reported as HANDLER(0) without an "in"
          // part.
          CallFrame handler("HANDLER");
          return raise_error(1, 1);
        }));
        CallFrame main_("MAIN", 5, "/src/chat/main.cpp");
        raise_error(1, 1);
      },
      testing::ExitedWithCode(1), testing::Eq(nested_report));
}

TEST_F(InternalErrorDeathTest, NoCallbackIs9002AndTheLogGetsTheWholeEntry) {
  // Levels are listed innermost first, and MAIN's path is cut to its last component. The raised
  // codes 1 and 2020 do not appear; 9002 takes their place.
  EXPECT_EXIT(
      {
        ERRORBLOCK(std::nullopt);
        CallFrame main_("MAIN", 7, "/src/chat/main.cpp");
        CallFrame inner("SELECTDB", 0);
        raise_error(1, 2020);
      },
      testing::ExitedWithCode(1),
      testing::Eq("\nUnrecoverable error 9002: No ERRORBLOCK() for error\n"
                  "Called from SELECTDB(0)\nCalled from MAIN(7) in main.cpp\n"));
  const std::string log = log_text();
  // regex_match must cover the whole text, so the log has to hold exactly one entry. Only the
  // program's path and the time are left open.
  const std::regex entry(
      "Application Internal Error - .*console_tests(\\.exe)?\n"
      "Terminated at: [0-9]{4}\\.[0-9]{2}\\.[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\n"
      "Info: room test\n"
      "Unrecoverable error 9002: No ERRORBLOCK\\(\\) for error\n"
      "Called from SELECTDB\\(0\\)\n"
      "Called from MAIN\\(7\\) in main\\.cpp\n"
      "-{72}\n");
  EXPECT_TRUE(std::regex_match(log, entry)) << log;
}

// A logical answer is accepted only when the error's flags offer it: true needs EF_CANRETRY, false
// needs EF_CANDEFAULT. The last row offers both, so only the answer's type can be at fault.
TEST_F(InternalErrorDeathTest, HandlerResultThatDoesNotFitIs9001) {
  struct Case {
    const char* name;
    int flags;
    Value answer;
  };
  const Case cases[] = {
      {"true without retry", EF_CANDEFAULT, true},
      {"false without default", EF_CANRETRY, false},
      {"not a logical", EF_CANRETRY | EF_CANDEFAULT, std::string("yes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No CallFrame is open in the child, so the anchored pattern allows no "Called from" line
    // after the message.
    EXPECT_EXIT(
        {
          const Value answer = c.answer;
          ERRORBLOCK(ErrorBlock([answer](ERROR&) -> Value { return answer; }));
          raise_error(1, 1, "OP", {}, {}, c.flags);
        },
        testing::ExitedWithCode(1), "^\nUnrecoverable error 9001: Error recovery failure\n$");
  }
}

// Stands for the terminal's emergency restore, which also writes what was
// kept for after the end.
void restore_for_test() {
  // An array, not a pointer, so that sizeof counts the characters; the 1 taken off is the
  // terminating null.
  const char text[] = "restored, earlier report\r\n";
  (void)!::write(STDERR_FILENO, text, sizeof text - 1);
}

// after_exit is filled, yet its text is expected only inside the hook's own line: with a hook set,
// internal_error leaves the kept report to it.
TEST_F(InternalErrorDeathTest, TerminalIsHandedBackBeforeTheReport) {
  EXPECT_EXIT(
      {
        set_emergency_restore(restore_for_test);
        con().after_exit = "earlier report\r\n";
        internal_error(10001, "Can't allocate console");
      },
      testing::ExitedWithCode(1),
      "^restored, earlier report\r\n\nUnrecoverable error 10001: Can't allocate console\n$");
  // A console refused at start is said on the error output alone: the log
  // is for failures of the error report itself.
  EXPECT_FALSE(fs::exists(log_)) << log_text();
}

// The text, the info setting and the call levels may hold what came from
// outside; neither the report nor the log carries a control byte of it.
TEST_F(InternalErrorDeathTest, ControlBytesFromOutsideAreShownEscapedInTheReportAndTheLog) {
  const std::string pwned = testing_support::kPwned, shown = testing_support::kPwnedShown;
  // Set outside the death statement, yet the child has it too: it either inherits this memory or
  // runs the test body again up to that statement.
  SET(SET_LOGINFO, "room " + pwned);
  // Eq compares literally, so the expected \x0d is four visible characters standing for the
  // carriage return, with no regex escaping.
  EXPECT_EXIT(
      {
        ERRORBLOCK(std::nullopt);
        const std::string procedure = "OPEN\r" + pwned;
        CallFrame main_("MAIN", 7, "/src/chat/main.cpp");
        CallFrame inner(procedure.c_str(), 0);
        raise_error(1, 2020);
      },
      testing::ExitedWithCode(1),
      testing::Eq("\nUnrecoverable error 9002: No ERRORBLOCK() for error\n"
                  "Called from OPEN\\x0d" +
                  shown + "(0)\nCalled from MAIN(7) in main.cpp\n"));
  const std::string log = log_text();
  EXPECT_NE(log.find("Info: room " + shown + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Called from OPEN\\x0d" + shown + "(0)\n"), std::string::npos) << log;
  // Covers the entire log, including the parts not searched for above.
  EXPECT_TRUE(testing_support::holds_no_control(log));
}

// The counterpart of the hook case: with a null hook internal_error writes after_exit itself,
// ahead of its own report.
TEST_F(InternalErrorDeathTest, WithoutTerminalSessionTheKeptReportIsWrittenToo) {
  EXPECT_EXIT(
      {
        set_emergency_restore(nullptr);
        con().after_exit = "earlier report\r\n";
        internal_error(10001, "Can't allocate console (input)");
      },
      testing::ExitedWithCode(1),
      "^earlier report\r\n\nUnrecoverable error 10001: Can't allocate console \\(input\\)\n$");
}

#ifndef _WIN32  // the Windows place: user_files_test.cpp
TEST(InternalLogPath, PerUserStateDirectoryUnlessTheSettingNamesAFile) {
  struct Case {
    const char* name;
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* setting;
    const char* expected;
  };
  // When the path is derived, brivola/error.log is appended to the state directory, or to
  // .local/state under the home. In the last row both variables are usable, but the setting's path
  // is returned unchanged.
  const Case cases[] = {
      {"state directory", "/x/state", "/home/u", "", "/x/state/brivola/error.log"},
      {"home when no state directory", nullptr, "/home/u", "", "/home/u/.local/state/brivola/error.log"},
      {"a relative state directory is ignored", "rel", "/home/u", "", "/home/u/.local/state/brivola/error.log"},
      {"the setting wins", "/x/state", "/home/u", "/tmp/my.log", "/tmp/my.log"},
  };
  const char* old_xdg = std::getenv("XDG_STATE_HOME");
  // Copied before the loop, because setenv and unsetenv may invalidate what getenv returned.
  // Afterwards old_xdg is only tested for null, never read through.
  const std::string saved_xdg = old_xdg ? old_xdg : "";
  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row sets or clears all three inputs, so none sees what the row before it left.
    if (c.xdg) ::setenv("XDG_STATE_HOME", c.xdg, 1);
    else ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", c.home, 1);
    SET(SET_LOGFILE, std::string(c.setting));
    EXPECT_EQ(internal_log_path(), c.expected);
  }
  // This test has no fixture to reset the settings, and the last row leaves /tmp/my.log in place.
  SET(SET_LOGFILE, std::string());
  if (old_xdg) ::setenv("XDG_STATE_HOME", saved_xdg.c_str(), 1);
  else ::unsetenv("XDG_STATE_HOME");
  ::setenv("HOME", saved_home.c_str(), 1);
}
#endif

}  // namespace
}  // namespace console
