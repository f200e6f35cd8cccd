// In a test program, a pseudo-terminal run whose budget is spent fails the
// running test, with the screen, even when the wait's result goes unread.
// Linked into the test programs as an object, so its set-up always runs.
#include <gtest/gtest.h>

#include "tests/e2e/pty_terminal.h"

namespace {

void fail_the_test(const std::string& report) { ADD_FAILURE() << report; }

[[maybe_unused]] const bool installed = [] {
  e2e::set_budget_report(fail_the_test);
  return true;
}();

}  // namespace
