// The Windows console's control events (Ctrl+Break, Ctrl+C, the window
// closing, log-off, shutdown), which the system delivers on a thread of its
// own, and the wake event that ends a wait for input at once.
#pragma once

#include <windows.h>

namespace console::win {

// Installs the handler and makes the events; remove_control_handler()
// undoes it at the end, after the orderly end is done (a closing window
// waits for that).
void install_control_handler();
void remove_control_handler();

// Ctrl+C came as an event rather than as a key record: taken once.
bool take_ctrl_c();
bool ctrl_c_waiting();

// Set when input records came or a control event arrived; the waiter
// resets it before it looks. nullptr before install_control_handler().
HANDLE wake_event();
void wake_waiter();

}  // namespace console::win
