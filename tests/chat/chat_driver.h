// Drives MAIN headless as its user would: a fresh console on a fake clock,
// keys typed from a script while the program waits for them, the
// connection settings in the environment, errors caught as Raised, and the
// program state dropped before and after, so no test sees another's.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/base/port.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"
#include "tests/support/key_script.h"

namespace chat_test {

class ChatDriver {
 public:
  ChatDriver() = default;
  ChatDriver(const ChatDriver&) = delete;
  ChatDriver& operator=(const ChatDriver&) = delete;

  testing_support::FakeClock clock;
  // One step per pass of a key wait with an empty queue; the fixture may
  // set the script's hooks.
  testing_support::KeyScript script;

  // A fresh 25 x 80 console (MAIN asks for 30 x 100), headless or on
  // `device`, with the script's idle task and no program state.
  void start(console::Device* device = nullptr);
  // Drops the program state, the console and the settings set here.
  void finish();

  // A connection setting MAIN reads (BRIVOLA_HOST, ...), until finish().
  void setting(const char* name, const std::string& value);
  // The settings for the test server's `database` as its admin, with the
  // look for new messages off: refreshes only after a post, on F5 and by
  // the timed key, as the tests expect unless they turn it on; and the read
  // line, title, notifications and nickname colours off (the design's
  // screen) unless a test turns them on.
  void connect_to(const std::string& database);

  void then(std::function<void()> step) { script.then(std::move(step)); }
  // Waits in the field for ms of fake time.
  void wait(int ms);
  // Waits in the field until `seen` holds; gives up after limit_ms.
  void wait_for(std::string what, std::function<bool()> seen, int limit_ms = 6000);
  void type(const std::string& text);
  void press(int key);
  // Types the text and Enter.
  void post(const std::string& text);
  static void keys(std::initializer_list<int> codes);
  // The login form's nickname and room, each with Enter, queued before MAIN.
  static void login(const std::string& nickname, const std::string& room);

  // What main() does around MAIN: the state made with the settings read
  // now (those set here among them), then MAIN.
  static void run_main();
  // Runs MAIN, which must return (by Escape): an error, or a script that ran
  // out or gave up, fails the test.
  void run();
  // Runs MAIN, which must end through an error; gives it (nothing, with a
  // failure, when MAIN returned or the script got stuck).
  std::optional<store_test::Raised> run_until_error();

 private:
  std::optional<store_test::CatchErrors> catcher_;
  std::vector<std::string> settings_;
};

}  // namespace chat_test
