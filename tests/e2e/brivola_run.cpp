// Shared pieces of the end-to-end runs of build/brivola.
#include "tests/e2e/brivola_run.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "store/field.h"
#include "tests/support/db_support.h"
#include "tests/support/read_file.h"

namespace e2e {

namespace {

// Joins suite and test name and flattens them to lower-case letters, digits and underscores, so
// the result fits both a database name and a directory name: suite ChatRun with test Sends/2 gives
// chatrun_sends_2. It must be called while a test is running, since current_test_info() is null
// outside one.
std::string running_test_name() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name();
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    out += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '_';
  }
  return out;
}

using testing_support::read_file;

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

ChatDatabase::ChatDatabase() : ChatDatabase(store_test::connect_admin()) {}

// MySQL allows 64 characters in a database name. The prefix takes at most 53 plus the underscore,
// which leaves ten for the random tail.
ChatDatabase::ChatDatabase(std::shared_ptr<store::TMySQLServer> admin) : admin_(std::move(admin)) {
  // Named after the test for whoever looks at the server, with a random
  // tail: the cut name of one parameterised case is another's, and cases
  // run side by side.
  name_ = store_test::unique_name(("e2e_" + running_test_name()).substr(0, 53) + "_");
  if (admin_->lError) return;  // the caller's connect has failed the test
  // A database left under the same name would make the CREATE fail.
  exec("DROP DATABASE IF EXISTS `" + name_ + "`");
  exec("CREATE DATABASE `" + name_ + "` CHARACTER SET latin1");
  // The schema names its table bare: make it in the new database.
  const std::string schema = read_file(BRIVOLA_SOURCE_DIR "/store/schema.sql");
  EXPECT_NE(schema.find("CREATE TABLE IF NOT EXISTS brivola"), std::string::npos);
  std::string qualified = schema;
  // Only the seven letters of the name are replaced, so the space and the bracket that opens the
  // column list stay. Searching with the bracket picks the first place where the name is followed
  // by its columns.
  qualified.replace(qualified.find("brivola ("), 7, table());
  exec(qualified);
}

// The result of the drop is not looked at, so a failure here does not fail the test. With the
// connection gone there is nothing to send it over.
ChatDatabase::~ChatDatabase() {
  if (admin_ && store::is_open(admin_->nSocket)) admin_->Query("DROP DATABASE IF EXISTS `" + name_ + "`");
}

// An SQL error marks the test as failed but does not stop it; the statements after it still run.
void ChatDatabase::exec(const std::string& sql) {
  auto result = admin_->Query(sql);
  EXPECT_FALSE(result->lError) << sql << "\n" << admin_->Error();
}

// Returns the first column of the first row as text; rows and fields count from 1. No row gives an
// empty string, which a caller cannot tell from an empty value. Trailing spaces are cut from
// strings.
std::string ChatDatabase::text(const std::string& sql) {
  auto result = admin_->Query(sql);
  EXPECT_FALSE(result->lError) << sql << "\n" << admin_->Error();
  if (result->LastRec() < 1) return "";
  std::optional<store::TMySQLRow> row = result->GetRow(1);
  if (!row) return "";
  const store::FieldValue v = row->FieldGet(1);
  if (const auto* t = std::get_if<std::string>(&v)) return rtrim(*t);
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  return store_test::show(v);
}

// One string per stored message in id order, such as anna|lobby|ciao. CONCAT_WS leaves out NULL
// columns together with their separator, so a NULL room gives anna|ciao. Spaces at the end of a
// message are lost to rtrim.
std::vector<std::string> ChatDatabase::messages() {
  auto result = admin_->Query("SELECT CONCAT_WS('|', utente, stanza, messaggio) FROM " + table() + " ORDER BY id");
  EXPECT_FALSE(result->lError) << admin_->Error();
  std::vector<std::string> out;
  for (long long i = 1; i <= result->LastRec(); ++i) {
    std::optional<store::TMySQLRow> row = result->GetRow(i);
    if (!row) break;
    const store::FieldValue v = row->FieldGet(1);
    const auto* t = std::get_if<std::string>(&v);
    out.push_back(t ? rtrim(*t) : store_test::show(v));
  }
  return out;
}

int ChatDatabase::connections() {
  // The leading zero lets stoi parse an empty answer as 0, while 3 becomes 03 and still reads as
  // 3. A connection counts only if this database is its current one, and the constructor does not
  // select it for the admin connection.
  return std::stoi("0" + text("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE DB = '" + name_ + "'"));
}

// The path is the same on each run of a test, and nothing here empties it, so files from an
// earlier run are still there.
std::string test_state_dir() {
  const std::string dir = std::string(BRIVOLA_BINARY_DIR) + "/e2e-state/" + running_test_name();
  // Creates the parents from the top down, starting past the root slash: /a/b/c makes /a, then
  // /a/b, and the call after the loop makes the last one. Results are ignored because most parents
  // usually exist already.
  for (std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    ::mkdir(dir.substr(0, slash).c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
  return dir;
}

Options chat_options(const std::string& database, std::vector<std::pair<std::string, std::string>> env) {
  Options o;
  o.argv = {brivola_path()};
  // The screen positions used by the helpers below, counted from 0, rely on this size: the clock
  // fills columns 90 to 97 of the last row, 29.
  o.rows = 30;
  o.cols = 100;
  o.timeout = kChatRunBudget;
  o.env = {{"BRIVOLA_HOST", "127.0.0.1"},
           {"BRIVOLA_PORT", std::to_string(store_test::test_port())},
           {"BRIVOLA_USER", store_test::kAdminUser},
           {"BRIVOLA_PASSWORD", store_test::kAdminPassword},
           {"BRIVOLA_DATABASE", database},
           {"XDG_STATE_HOME", test_state_dir()},
           // Option files of the person running the tests stay out of it.
           {"HOME", test_state_dir()},
           {"XDG_CONFIG_HOME", test_state_dir() + "/config"},
           // The design's screen and bytes: the tests that want the read
           // line, the title, notifications or nickname colours turn them on.
           {"BRIVOLA_READ_LINE", "off"},
           {"BRIVOLA_TITLE", "off"},
           {"BRIVOLA_DESKTOP", "off"},
           {"BRIVOLA_NICK_COLOURS", "off"}};
  // The caller's pairs go after the defaults, so a name given in both stands twice, the caller's
  // last.
  o.env.insert(o.env.end(), env.begin(), env.end());
  return o;
}

::testing::AssertionResult log_in(PtyTerminal& term, std::string_view nickname, std::string_view room) {
  auto form = term.wait_for(
      [&] {
        const CursorState c = term.cursor();
        return term.text_is(7, 30, "Room (stanza)") && c.row == 5 && c.col == 55;
      },
      "the login form waiting in the nickname field");
  if (!form) return form;
  term.send(nickname);
  term.send(keys::enter);
  // The room is typed only once the cursor has moved, or its first keys could land while the
  // nickname field is still active.
  auto room_field = term.wait_for(
      [&] {
        const CursorState c = term.cursor();
        return c.row == 7 && c.col == 55;
      },
      "the cursor in the room field");
  if (!room_field) return room_field;
  term.send(room);
  term.send(keys::enter);
  // Success means the keys were sent, not that the chat is up; wait_for_chat tells that.
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult wait_for_chat(PtyTerminal& term) {
  // The clock draws only while the field waits for keys.
  return term.wait_for(
      [&] {
        const CursorState c = term.cursor();
        const std::string clock = term.text_at(29, 90, 8);
        return term.text_is(29, 1, "Special for QUADRIFOGLIO") && c.row == 27 && c.col == 18 &&
               term.colour_at(27, 18) == 0x70 && term.colour_at(27, 87) == 0x70 && clock[2] == ':' && clock[5] == ':';
      },
      "the chat screen with the message field waiting for keys");
}

::testing::AssertionResult wait_for_two_seconds(PtyTerminal& term) {
  // The first change may come at any moment after the call, so it proves only part of a second.
  // The second change adds a whole one.
  for (int tick = 0; tick < 2; ++tick) {
    const std::string shown = term.text_at(29, 90, 8);
    if (!term.wait_for([&] { return term.text_at(29, 90, 8) != shown; }, "the clock's next second", Millis(5'000)))
      return ::testing::AssertionFailure() << "the clock stood at " << shown << "\n" << term.dump();
  }
  return ::testing::AssertionSuccess();
}

int chat_source_line(std::string_view fragment, std::string_view after) {
  std::ifstream in(BRIVOLA_SOURCE_DIR "/chat/chat.cpp");
  std::string line;
  bool past = after.empty();
  for (int n = 1; std::getline(in, line); ++n) {
    if (past && line.find(fragment) != std::string::npos) return n;
    if (!past && line.find(after) != std::string::npos) past = true;
  }
  ADD_FAILURE() << "no line of chat/chat.cpp holds " << fragment;
  // Counting starts at 1, so 0 can never be a real line.
  return 0;
}

// Exactly width bytes: longer text is cut, shorter text is filled with spaces.
std::string padded(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

// All four edges are inclusive, and the cells inside the frame are not checked. The loops skip the
// corners, which have their own characters.
void expect_frame(const PtyTerminal& term, int top, int left, int bottom, int right, const FrameChars& chars,
                  int colour) {
  EXPECT_TRUE(term.cell_is(top, left, chars.top_left, colour));
  EXPECT_TRUE(term.cell_is(top, right, chars.top_right, colour));
  EXPECT_TRUE(term.cell_is(bottom, left, chars.bottom_left, colour));
  EXPECT_TRUE(term.cell_is(bottom, right, chars.bottom_right, colour));
  for (int c = left + 1; c < right; ++c) {
    EXPECT_TRUE(term.cell_is(top, c, chars.horizontal, colour));
    EXPECT_TRUE(term.cell_is(bottom, c, chars.horizontal, colour));
  }
  for (int r = top + 1; r < bottom; ++r) {
    EXPECT_TRUE(term.cell_is(r, left, chars.vertical, colour));
    EXPECT_TRUE(term.cell_is(r, right, chars.vertical, colour));
  }
}

void expect_login_form(const PtyTerminal& term, std::string_view nickname, std::string_view room) {
  struct Span {
    int row, col;
    std::string text;
    int colour;
  };
  // Both labels are 24 cells wide, columns 30 to 53, and the fields take 55 to 69. Column 54
  // belongs to no span, so it must be blank in the default colour.
  const std::vector<Span> spans = {
      {5, 30, "Nick Name (nome utente) ", 0x07}, {5, 55, padded(nickname, 15), 0x70},
      {7, 30, "Room (stanza)           ", 0x07}, {7, 55, padded(room, 15), 0x70},
      {28, 43, "<ESC> to close", 0x0E},
  };
  for (const Span& s : spans) EXPECT_TRUE(term.text_is(s.row, s.col, s.text, s.colour));
  // Each remaining cell must be an untouched blank. The check stops at the first stray one, so a
  // wrong screen gives one report instead of up to 3000.
  for (int r = 0; r < 30; ++r) {
    for (int c = 0; c < 100; ++c) {
      bool in_span = false;
      for (const Span& s : spans)
        in_span = in_span || (r == s.row && c >= s.col && c < s.col + static_cast<int>(s.text.size()));
      if (!in_span && !term.cell_is(r, c, " ", 0x07)) {
        ADD_FAILURE() << "a cell outside the form is written\n" << term.cell_is(r, c, " ", 0x07).message();
        return;
      }
    }
  }
}

}  // namespace e2e
