// The user of a headless console, written as a script: an idle task takes
// one step per pass of a key wait whose queue is empty, so a test types,
// lets fake time pass and looks at the screen between keys, in the order it
// wrote them.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <utility>

#include "console/editor/read_modal.h"
#include "console/keyboard/idle.h"

namespace testing_support {

// The script ran out while the program still waited for keys, or a step
// gave up waiting for something.
struct ScriptStuck {
  std::string what;
};

class KeyScript {
 public:
  // A step gives true when it is done; false runs it again at the next pass.
  using Step = std::function<bool()>;

  // A step done in one pass.
  void then(std::function<void()> step) {
    steps_.push_back([s = std::move(step)] {
      s();
      return true;
    });
  }
  void until(Step step) { steps_.push_back(std::move(step)); }
  bool empty() const { return steps_.empty(); }

  // When set, a pass outside a field read (one of the program's pauses)
  // runs this instead of a step.
  std::function<void()> outside_read;
  // Run around every step's pass: a limit on fake time, a note of when.
  std::function<void()> before_step;
  std::function<void()> after_step;

  // Adds the script's idle task to the current console.
  console::IdleHandle install() {
    return console::IDLEADD([this] { pass(); });
  }

 private:
  void pass() {
    if (outside_read && !console::active_read()) {
      outside_read();
      return;
    }
    if (before_step) before_step();
    if (steps_.empty()) throw ScriptStuck{"the script ran out"};
    // Taken out before it runs: a step may add steps, or end the read.
    Step step = std::move(steps_.front());
    steps_.pop_front();
    if (!step()) steps_.push_front(std::move(step));
    if (after_step) after_step();
  }

  std::deque<Step> steps_;
};

}  // namespace testing_support
