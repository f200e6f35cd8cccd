// What the program runs while a statement waits on the database server
// (chat::while_the_server_waits, the statement task main installs), against the
// tests' real server: the clock keeps time through a statement of seconds,
// shown at once even while a key's drawing is held, and the timed refresh
// does not start inside the wait. The fake clock moves half a second at
// each run of the hook (at least ten a second), so the statement's three
// real seconds are at least three of the program's time even on a machine
// that runs the hook at a fifth of its pace. And what is typed during a
// refresh that waits, and then loses its connection, is not lost: the
// error box waits for a key pressed after it shows, and the end names all
// of it.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include "chat/chat.h"
#include "chat/server_wait.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/base/wait_set.h"
#include "console/errors/error.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/timed/show_time.h"
#include "console/timed/timed_key.h"
#include "tests/chat/chat_driver.h"
#include "tests/support/db_support.h"
#include "tests/support/fake_port.h"

namespace chat_test {
namespace {

std::string clock_on_screen() {
  std::string text;
  for (int c = 90; c < 98; ++c) text += static_cast<char>(console::con().screen.at(29, c).ch);
  return text;
}

TEST(ServerWait, TheClockKeepsTimeThroughAStatementAndTheTimedRefreshWaitsForItsEnd) {
  auto server = store_test::connect_admin();
  ASSERT_FALSE(server->lError);
  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
  clock.time_follows_now = true;
  console::reset(30, 100, &device, &clock);
  console::SHOWTIME(29, 90, false, std::string("rg+/g"));
  console::KEYSEC(console::K_F5, 2, -1);  // due within the wait
  std::set<std::string> painted, reached;
  std::size_t seen_bytes = 0;
  int runs = 0;
  std::function<void()> previous = console::set_statement_task([&] {
    ++runs;
    clock.now += 500;
    chat::while_the_server_waits();
    const std::string now = clock_on_screen();
    // What reached the terminal since the last run: only the cells that
    // changed, the second's last digit among them.
    const std::string fresh = device.written.substr(seen_bytes);
    seen_bytes = device.written.size();
    if (painted.insert(now).second && fresh.find(now.back()) != std::string::npos) reached.insert(now);
  });
  const std::int64_t start = clock.now;
  {
    // As in a refresh run by a key: its drawing is held until it ends.
    console::UpdateHold hold;
    auto result = server->Query("SELECT SLEEP(3)");
    EXPECT_FALSE(result->lError);
  }
  console::set_statement_task(std::move(previous));
  const std::int64_t seconds = (clock.now - start) / 1000;
  ASSERT_GE(seconds, 3) << runs << " runs of the hook";
  EXPECT_GE(static_cast<std::int64_t>(painted.size()), seconds - 1) << "a text for each second";
  EXPECT_GE(static_cast<std::int64_t>(reached.size()), seconds - 1) << "each on the terminal at once";
  EXPECT_EQ(console::NEXTKEY(), 0) << "the timed key put F5 during the wait";
  console::SHOWTIME();
  console::KEYSEC();
  console::reset();
}

// The refresh waits on a table another session holds locked, until the
// read time-out ends it as a lost connection: the box for that comes up
// with Enter and letters typed meanwhile still queued.
class TypedDuringAWait : public store_test::StoreDb {
 protected:
  ChatDriver chat;
  testing_support::FakeDevice device;

  void SetUp() override {
    StoreDb::SetUp();
    if (HasFatalFailure()) return;
    chat.start(&device);
    chat.connect_to(database);
    chat.setting("BRIVOLA_READ_TIMEOUT", "2");
    // The program's own error handling (the box), over the driver's.
    console::ERRORSYS();
    previous_ = console::set_statement_task(chat::while_the_server_waits);
  }
  void TearDown() override {
    console::set_statement_task(std::move(previous_));
    chat.finish();
    if (server && store::is_open(server->nSocket)) server->Query("UNLOCK TABLES");
    StoreDb::TearDown();
  }

 private:
  std::function<void()> previous_;
};

TEST_F(TypedDuringAWait, AnEnterTypedBeforeTheErrorBoxDoesNotCloseItAndTheEndNamesWhatCameAfter) {
  ChatDriver::login("anna", "lobby");
  chat.wait_for("the chat", [] { return console::con().screen.at(29, 1).ch == u'S'; });
  chat.then([&] {
    exec("LOCK TABLES brivola WRITE");
    console::KEYPUT(console::K_F5);
    device.pending.push_back("abc\rxyz");
  });
  bool box_seen = false;
  chat.wait_for("the error box", [&] {
    for (int r = 0; r < 30 && !box_seen; ++r) {
      std::string row;
      for (int c = 0; c < 100; ++c) row += static_cast<char>(console::con().screen.at(r, c).ch & 0x7F);
      box_seen = row.find("FIELDGET") != std::string::npos;
    }
    if (box_seen) device.pending.push_back("q");
    return box_seen;
  });
  bool ended = false;
  try {
    ChatDriver::run_main();
  } catch (const console::Quit& quit) {
    ended = true;
    EXPECT_EQ(quit.status, 1);
  }
  EXPECT_TRUE(ended);
  EXPECT_TRUE(box_seen) << "the box closed before it could be seen";
  ASSERT_TRUE(chat::state().cTyped);
  EXPECT_EQ(console::trim(*chat::state().cTyped), "abc xyz");
}

}  // namespace
}  // namespace chat_test
