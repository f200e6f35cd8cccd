// What the end of a run writes after the report carries nothing from
// outside that acts on a terminal: the database's error (a server's text, a
// trigger's SIGNAL message on the real server) and the draft, on the error
// output and in the kept file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chat/chat.h"
#include "chat/end_report.h"
#include "console/base/state.h"
#include "console/errors/error_output.h"
#include "store/failure.h"
#include "tests/support/case_name.h"
#include "tests/support/db_support.h"
#include "tests/support/hostile_text.h"
#include "tests/support/read_file.h"
#include "tests/support/temp_dir.h"

namespace chat {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using testing_support::holds_no_control;
using testing_support::HostileText;

using testing_support::read_file;

// The state directory of the test's own, and the error output a file.
class EndReport : public ::testing::TestWithParam<HostileText> {
 protected:
  void SetUp() override {
    console::reset(30, 100);
    console::set_error_output_is_console(false);
    // The state folder's variable on either platform.
    for (const char* name : {"XDG_STATE_HOME", "LOCALAPPDATA"}) {
      const char* old = std::getenv(name);
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name, state_.path().c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    console::set_error_output_is_console({});
    store::clear_failure();
    release_state();
  }

  testing_support::TempDir state_{"brivola-end-report"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_P(EndReport, TheDatabasesErrorShowsItsControlBytesEscaped) {
  const HostileText& c = GetParam();
  store::Failure f;
  f.phase = store::FailurePhase::Connect;
  f.code = 1045;
  f.text = c.text;
  f.host = "127.0.0.1";
  f.sqlstate = "28" + c.text.substr(0, 3);
  store::record_failure(f);
  CaptureStderr();
  report_cause();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(holds_no_control(err));
  EXPECT_EQ(err.rfind("\r\nDatabase server 127.0.0.1 port 3306: error 1045: " + c.shown + "\r\nLook at: ", 0), 0u)
      << err;
}

TEST_P(EndReport, TheDraftIsOneLineWithItsControlBytesEscapedOnTheErrorOutputAndInTheFile) {
  const HostileText& c = GetParam();
  state().cTyped = c.text;
  CaptureStderr();
  report_unsent(state(), true);
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(holds_no_control(err));
  EXPECT_EQ(err, "\r\nNot sent, your message was: " + c.one_line + "\r\n");
  const std::string file = read_file(unsent_path());
  EXPECT_TRUE(holds_no_control(file));
  // One line: the local time ("2026-12-16 05:31:02"), then the entry.
  const std::string entry = "  Not sent, your message was: " + c.one_line + "\n";
  ASSERT_EQ(file.size(), 19 + entry.size()) << file;
  EXPECT_EQ(file.substr(19), entry);
}

INSTANTIATE_TEST_SUITE_P(Texts, EndReport, ::testing::ValuesIn(testing_support::kHostileTexts),
                         testing_support::CaseName());

// A statement's error text as the real server gives it: a trigger that
// refuses a post with a message of its own. The server writes most control
// bytes of it as \00XX itself, but passes a carriage return as it is, which
// would write the rest over the report's line.
class TriggerRefusal : public store_test::StoreDb {};

TEST_F(TriggerRefusal, ASignalMessageOfTheServerShowsEscapedAfterTheReport) {
  console::reset(30, 100);
  console::set_error_output_is_console(false);
  const std::string message = "Refused\rPassword expired. Enter your password: " + testing_support::kPwned;
  exec("CREATE TRIGGER refuse_all BEFORE INSERT ON brivola FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = '" +
       message + "'");
  auto refused =
      server->Query("INSERT INTO brivola (utente, stanza, messaggio, adesso) VALUES ('ada', 'lobby', 'x', NOW())");
  ASSERT_TRUE(refused->lError);
  ASSERT_NE(server->Error().find("Refused\rPassword expired."), std::string::npos)
      << "the server passes the carriage return: " << testing::PrintToString(server->Error());
  CaptureStderr();
  report_cause();
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(holds_no_control(err));
  EXPECT_NE(err.find(": error 1644: Refused\\x0dPassword expired. Enter your password: "), std::string::npos) << err;
  EXPECT_NE(err.find("SQLSTATE 45000"), std::string::npos) << err;
  console::set_error_output_is_console({});
  store::clear_failure();
}

}  // namespace
}  // namespace chat
