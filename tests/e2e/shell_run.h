// A shell script run as a script of a user's would be (sh -c), with no
// terminal: for the commands for scripts, `brivola post` and `brivola read`,
// in pipelines. The script finds the program as "$BRIVOLA".
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/e2e/pty_process.h"

namespace e2e {

// Ceiling of real time for a script, many times what one takes: a run ends
// by itself long before (a follow looks once a second; the connect and read
// time-outs are the settings').
inline constexpr Millis kRunBudget{60'000};

// The script in a session of its own, standard input, output and error on
// pipes, the test's environment without its BRIVOLA*, LANG, LC_* and TERM,
// then LC_ALL=C.UTF-8 and `env` on top. Killed with its process group when
// it goes.
class ShellRun {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;
  ShellRun(const std::string& script, const Env& env);
  ~ShellRun();
  ShellRun(const ShellRun&) = delete;
  ShellRun& operator=(const ShellRun&) = delete;

  // Bytes for the script's standard input, and its end.
  void write(std::string_view bytes);
  void close_input();
  // A signal to the script's process group (the program itself when the
  // script is "exec ...").
  void signal_group(int sig);

  // Reads until `done` holds for the output so far, the script ends, or the
  // budget runs out; says whether `done` held.
  bool wait_for(const std::function<bool(const std::string& out)>& done, Millis budget = kRunBudget);
  bool wait_for_text(const std::string& text, Millis budget = kRunBudget);
  // Closes its input and waits for its end: its status, -1 when it ended by
  // a signal or was killed at the budget's end (a test failure then).
  int finish(Millis budget = kRunBudget);

  const std::string& out() const { return out_text_; }
  const std::string& err() const { return err_text_; }

 private:
  static constexpr int kRunning = -2;
  void take(int wait_ms);
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  int status_ = kRunning;
  std::string out_text_, err_text_;
};

}  // namespace e2e
