// reset() gives the start-up state of every part of the console at once,
// whatever the program had set in any layer.
#include <gtest/gtest.h>

#include "console/base/call_record.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/editor/hot_keys.h"
#include "console/errors/default_error.h"
#include "console/errors/error.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// Changes settings, colours, keys, error state and idle blocks after a first reset, resets again,
// and expects the values read at the start or the empty ones. The second reset runs while an
// update hold and a call frame are still alive, so their destructors meet state that has already
// been cleared.
TEST(ConsoleState, ResetGivesTheStartUpStateWhole) {
  testing_support::FakeClock clock;
  reset(30, 100, nullptr, &clock);
  // Read after the first reset, so the later comparison does not depend on what the default
  // colours are.
  const std::string start_colours = SETCOLOR();
  const Value start_insert = SET(SET_INSERT);

  SET(SET_INSERT, true);
  SET(SET_LOGFILE, std::string("/nonexistent/log"));
  SETCOLOR("GR+/B");
  SETKEY(K_F5, HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> { return true; }));
  ERRORBLOCK(ErrorBlock([](ERROR&) -> Value { return true; }));
  NETERR(true);
  ERRORLEVEL(3);
  KEYPUT(K_ENTER);
  int runs = 0;
  IDLEADD([&] { ++runs; });
  {
    // Both objects outlive the reset inside this block and are destroyed only at its end.
    UpdateHold hold;
    CallFrame frame("OUTER");
    reset(30, 100, nullptr, &clock);
    EXPECT_EQ(PROCNAME(0), "");
    CallFrame inner("INNER");  // frames made after the reset count from nothing
    EXPECT_EQ(PROCNAME(0), "INNER");
    EXPECT_EQ(PROCNAME(1), "");
  }
  EXPECT_TRUE(call_levels().empty());

  EXPECT_EQ(SET(SET_INSERT), start_insert);
  EXPECT_EQ(SET(SET_LOGFILE), Value(std::string()));
  EXPECT_EQ(SETCOLOR(), start_colours);
  EXPECT_FALSE(SETKEY(K_F5).has_value());
  EXPECT_FALSE(ERRORBLOCK().has_value());
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(ERRORLEVEL(), 0);
  EXPECT_FALSE(process_ending());
  EXPECT_EQ(NEXTKEY(), 0);
  // A block that survived the reset would run in this pass and raise the counter.
  idle_pass();
  EXPECT_EQ(runs, 0);
  // The hold was released after the reset, and that late release must not move the count off zero.
  EXPECT_EQ(con().update_holds, 0);
}

}  // namespace
}  // namespace console
