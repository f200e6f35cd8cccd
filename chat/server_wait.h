// What runs while a statement waits on the database server (the console's
// statement task, console/base/wait_set.h, installed by main for the chat's
// run): the keyboard, as the running read takes it, and the clock. Nothing else of the idle list: the timed refresh
// waits for the key wait, so a refresh is never started inside another statement's wait.
#pragma once

#include "console/editor/read_modal.h"
#include "console/timed/show_time.h"

namespace chat {

inline void while_the_server_waits() {
  console::keys_while_waiting();
  console::clock_while_waiting();
}

}  // namespace chat
