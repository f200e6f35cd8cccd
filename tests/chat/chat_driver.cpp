// The chat tests' driver of MAIN.
#include "tests/chat/chat_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "chat/chat.h"
#include "config/settings.h"
#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/keyboard/keyboard.h"
#include "tests/support/wake_socket.h"

namespace chat_test {

using testing_support::ScriptStuck;

void ChatDriver::start(console::Device* device) {
  catcher_.reset();
  chat::release_state();
  console::reset(25, 80, device, &clock);
#ifndef _WIN32
  // A sleep of the fake clock ends, as the terminal's wait does, when the
  // socket an idle task waits on has its answer; the server takes real
  // time, so the sleep first waits for it (a bounded real wait), and the
  // fake time cannot run ahead of the server's answer.
  clock.before_sleep = [](int) { testing_support::wake_socket_readable(1000); };
#endif
  catcher_.emplace();
  script.install();
}

void ChatDriver::finish() {
  catcher_.reset();
  chat::release_state();
  // The run may have ended through an error with its clock and timed key
  // still armed: a fresh console drops them, and the script's task.
  console::reset();
  for (const std::string& name : settings_) ::unsetenv(name.c_str());
  settings_.clear();
}

void ChatDriver::setting(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
  settings_.emplace_back(name);
}

void ChatDriver::connect_to(const std::string& database) {
  setting("BRIVOLA_HOST", "127.0.0.1");
  setting("BRIVOLA_PORT", std::to_string(store_test::test_port()));
  setting("BRIVOLA_USER", store_test::kAdminUser);
  setting("BRIVOLA_PASSWORD", store_test::kAdminPassword);
  setting("BRIVOLA_DATABASE", database);
  setting("BRIVOLA_LIVE", "off");
  // The design's screen; nothing kept in the user's state folder.
  for (const char* name : {"BRIVOLA_READ_LINE", "BRIVOLA_TITLE", "BRIVOLA_DESKTOP", "BRIVOLA_NICK_COLOURS"})
    setting(name, "off");
}

void ChatDriver::wait(int ms) {
  auto end = std::make_shared<std::int64_t>(-1);
  script.until([this, ms, end] {
    if (*end < 0) *end = clock.now + ms;
    return clock.now >= *end;
  });
}

void ChatDriver::wait_for(std::string what, std::function<bool()> seen, int limit_ms) {
  auto end = std::make_shared<std::int64_t>(-1);
  script.until([this, what = std::move(what), seen = std::move(seen), limit_ms, end] {
    if (*end < 0) *end = clock.now + limit_ms;
    if (seen()) return true;
    if (clock.now > *end) throw ScriptStuck{"never saw " + what};
    return false;
  });
}

void ChatDriver::type(const std::string& text) {
  then([text] { console::KEYPUT(text); });
}

void ChatDriver::press(int key) {
  then([key] { console::KEYPUT(key); });
}

void ChatDriver::post(const std::string& text) {
  then([text] {
    console::KEYPUT(text);
    console::KEYPUT(console::K_ENTER);
  });
}

void ChatDriver::keys(std::initializer_list<int> codes) {
  for (int k : codes) console::KEYPUT(k);
}

void ChatDriver::login(const std::string& nickname, const std::string& room) {
  console::KEYPUT(nickname);
  console::KEYPUT(console::K_ENTER);
  console::KEYPUT(room);
  console::KEYPUT(console::K_ENTER);
}

void ChatDriver::run_main() {
  chat::make_state(config::settings());
  chat::MAIN();
}

void ChatDriver::run() {
  try {
    run_main();
  } catch (const ScriptStuck& s) {
    ADD_FAILURE() << s.what;
  } catch (const store_test::Raised& r) {
    ADD_FAILURE() << "unexpected error " << r.error.GENCODE << "/" << r.error.SUBCODE.value_or(-1) << " "
                  << r.error.OPERATION << " at " << ::testing::PrintToString(r.levels);
  }
}

std::optional<store_test::Raised> ChatDriver::run_until_error() {
  try {
    run_main();
    ADD_FAILURE() << "MAIN returned";
  } catch (const store_test::Raised& r) {
    return r;
  } catch (const ScriptStuck& s) {
    ADD_FAILURE() << s.what;
  }
  return std::nullopt;
}

}  // namespace chat_test
