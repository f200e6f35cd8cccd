// The terminal session through a real pseudo-terminal: the session runs in a
// forked child whose controlling terminal is the pty's slave, the test plays
// the terminal on the master side and checks the mode, the bytes and the way
// every exit hands the terminal back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "console/base/focus.h"
#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/errors/error_output.h"
#include "console/errors/internal_error.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/terminal/terminal.h"
#include "tests/support/temp_dir.h"

namespace console {
namespace {

const std::string kEnter = "\x1b[?1049h";
const std::string kLeave = "\x1b[?1049l";

struct ChildRun {
  int status = -1;
  std::string out;  // what the child wrote to the terminal
  std::string err;  // its standard error
  bool raw_seen = false;
  termios during{};  // the slave's mode once the session had started
};

// Runs body in a child on a fresh 30 x 100 pty. Once the child has entered
// the alternate screen, `act` plays the user (it gets the child and the
// master). Returns when the child has ended, or after 10 s.
class PtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    ASSERT_FALSE(dir.path().empty());
  }
  void TearDown() override {
    ::close(master);
    ::close(slave);
  }

  void set_erase(cc_t erase) {
    before.c_cc[VERASE] = erase;
    ASSERT_EQ(::tcsetattr(slave, TCSANOW, &before), 0);
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
  }

  ChildRun run(const std::function<int()>& body, const std::function<void(pid_t, int)>& act = {}) {
    ChildRun r;
    int err_pipe[2];
    EXPECT_EQ(::pipe(err_pipe), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      ::close(master);
      ::close(err_pipe[0]);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(90);
      ::setenv("XDG_STATE_HOME", dir.path().c_str(), 1);
      ::_exit(body());
    }
    ::close(err_pipe[1]);
    bool acted = false;
    bool ended = false;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      pollfd fds[2] = {{master, POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
      ::poll(fds, 2, 20);
      char buf[4096];
      if (fds[0].revents & POLLIN) {
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n > 0) r.out.append(buf, static_cast<std::size_t>(n));
      }
      if (fds[1].revents & POLLIN) {
        ssize_t n = ::read(err_pipe[0], buf, sizeof buf);
        if (n > 0) r.err.append(buf, static_cast<std::size_t>(n));
      }
      if (!acted && r.out.find(kEnter) != std::string::npos) {
        acted = true;
        r.raw_seen = ::tcgetattr(slave, &r.during) == 0;
        if (act) act(pid, master);
      }
      if (!ended && ::waitpid(pid, &r.status, WNOHANG) == pid) ended = true;
      bool quiet = !(fds[0].revents & POLLIN) && !(fds[1].revents & POLLIN);
      if (ended && quiet) break;
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "child did not end";
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &r.status, 0);
        break;
      }
    }
    ::close(err_pipe[0]);
    return r;
  }

  // The slave's mode is what it was before the session.
  void expect_restored() {
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
  }

  // The alternate screen was entered, and left again after that, together
  // with the rest of the way back.
  static void expect_handed_back(const std::string& out) {
    std::size_t enter = out.find(kEnter);
    ASSERT_NE(enter, std::string::npos);
    std::size_t leave = out.find(kLeave, enter);
    ASSERT_NE(leave, std::string::npos) << "alternate screen not left";
    std::string tail = out.substr(enter + kEnter.size());
    for (const char* seq : {"\x1b[0m", "\x1b[?25h", "\x1b[?7h", "\x1b[?1036l", "\x1b[?1000l"})
      EXPECT_NE(tail.find(seq), std::string::npos) << "missing " << seq + 1;
  }

  int master = -1, slave = -1;
  termios before{};
  // The child's working and state directory: its error log goes there.
  testing_support::TempDir dir{"brivola-terminal"};
};

TEST_F(PtyTest, RawModeDeliversKeysAndTheModeComesBackAtExit) {
  struct Case {
    cc_t erase;
    const char* typed;
    const char* keys;
  } cases[] = {
      // Ctrl+C, Ctrl+S, Ctrl+Z, Up, Backspace, Ctrl+Backspace, Enter, e-acute
      {0x7f, "\x03\x13\x1a\x1b[A\x7f\x08\r\xc3\xa9", "3 19 26 5 8 127 13 130 "},
      {0x08, "\x7f\x08", "127 8 "},  // a terminal whose erase character is Ctrl+H
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.erase));
    set_erase(c.erase);
    const int count = static_cast<int>(std::count(c.keys, c.keys + std::strlen(c.keys), ' '));
    ChildRun r = run(
        [&] {
          {
            TerminalSession session;
            std::string got;
            for (int i = 0; i < count; ++i) got += std::to_string(INKEY(0)) + " ";
            con().after_exit = "keys: " + got + "size: " + std::to_string(con().screen.rows()) + "x" +
                               std::to_string(con().screen.cols()) + "\n";
          }
          return 0;
        },
        [&](pid_t, int m) { ASSERT_GT(::write(m, c.typed, std::strlen(c.typed)), 0); });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
    EXPECT_EQ(r.err, std::string("keys: ") + c.keys + "size: 30x100\n");
    ASSERT_TRUE(r.raw_seen);
    EXPECT_EQ(r.during.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(r.during.c_iflag & (IXON | ICRNL), 0u);
    for (const char* seq : {"\x1b[?1036h", "\x1b[?7l"})
      EXPECT_NE(r.out.find(seq), std::string::npos) << "missing " << seq + 1;
    expect_handed_back(r.out);
    expect_restored();
  }
}

// Every way out of the process hands the terminal back.
TEST_F(PtyTest, EveryWayOutRestoresTheTerminal) {
  auto wait_for_cancel = [] {
    int code = 1;
    {
      TerminalSession session;
      install_cancel_report();
      try {
        INKEY(0);
      } catch (const Quit& quit) {
        code = 10 + quit.status;
      }
    }
    return code;
  };
  struct Case {
    const char* name;
    std::function<int()> body;
    std::function<void(pid_t, int)> act;
    bool (*ended)(int status);
    const char* err;
  } cases[] = {
      {"SIGTERM is Ctrl+Break: the cancel path", wait_for_cancel, [](pid_t pid, int) { ::kill(pid, SIGTERM); },
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 10; }, "Cancelled at: "},
      {"SIGHUP likewise", wait_for_cancel, [](pid_t pid, int) { ::kill(pid, SIGHUP); },
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 10; }, "Cancelled at: "},
      {"Alt+C typed", wait_for_cancel,
       [](pid_t, int m) {
         ASSERT_EQ(::write(m,
                           "\x1b"
                           "c",
                           2),
                   2);
       },
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 10; }, "Cancelled at: "},
      {"internal error",
       []() -> int {
         TerminalSession session;
         con().after_exit = "report for after the end\n";
         internal_error(9002, "No ERRORBLOCK() for error");
       },
       {},
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; },
       "report for after the end\n"},
      {"std::terminate",
       []() -> int {
         TerminalSession session;
         std::terminate();
       },
       {},
       [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGABRT; },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun r = run(c.body, c.act);
    EXPECT_TRUE(c.ended(r.status)) << "status " << r.status;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    expect_handed_back(r.out);
    expect_restored();
  }
}

// The bytes of a session that draws nothing, at start and at the end, for
// each choice of features: with none they are the plain session's.
const std::string kPlainEnter = "\x1b[?1049h\x1b[?1036h\x1b[?7l\x1b[?2004h\x1b[H\x1b[2J";
const std::string kModesBack = "\x1b[?1006l\x1b[?1000l\x1b[?2004l\x1b[?1036l\x1b[?7h\x1b[?1049l";
std::string enter_bytes(TerminalFeatures f) {
  return (f.title_stack ? "\x1b[22;0t" : "") + kPlainEnter + (f.focus_reports ? "\x1b[?1004h" : "");
}
std::string leave_bytes(TerminalFeatures f) {
  return "\x1b[0m\x1b[?25h\x1b[0 q" + std::string(f.focus_reports ? "\x1b[?1004l" : "") + kModesBack +
         (f.title_stack ? "\x1b[23;0t" : "");
}

TEST_F(PtyTest, FeaturesAddTheirRequestsAtStartAndTheirUndoingAtTheEndAndNothingElse) {
  struct Case {
    const char* name;
    TerminalFeatures features;
  } cases[] = {
      {"none", {false, false}},
      {"focus reports", {true, false}},
      {"title stack", {false, true}},
      {"both", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun r = run([&] {
      ::setenv("TERM", "xterm-256color", 1);
      TerminalSession session(c.features);
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(r.out, enter_bytes(c.features) + leave_bytes(c.features));
    expect_restored();
  }
}

// With both features on, every way out gives back the focus reports and the
// user's title after the last request for them, a stop too (one that the
// system discards, in a process group no shell controls: the terminal is
// handed back and taken again at once, and the title set is sent again).
TEST_F(PtyTest, EveryWayOutAndAStopGiveBackFocusReportsAndTheTitle) {
  const TerminalFeatures both{true, true};
  const std::string title = "\x1b]2;lobby\x07";
  struct Case {
    const char* name;
    std::function<void()> body;  // runs inside the session, after the title is set
    std::function<void(pid_t, int)> act;
    bool (*ended)(int status);
    bool stops;
  } cases[] = {
      {"the orderly end", [] {}, {}, [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }, false},
      {"a stop, then the orderly end",
       [] {
         ::raise(SIGTSTP);
         INKEY();  // the key poll takes the continue
       },
       {},
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; },
       true},
      {"internal error",
       [] { internal_error(9002, "No ERRORBLOCK() for error"); },
       {},
       [](int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 1; },
       false},
      {"std::terminate",
       [] { std::terminate(); },
       {},
       [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGABRT; },
       false},
      // SIGILL: the sanitizers' runtime takes SIGSEGV, SIGBUS and SIGFPE
      // over with a report of its own; the session's way back is the same
      // for every fatal signal.
      {"a fatal signal",
       [] { ::raise(SIGILL); },
       {},
       [](int s) { return WIFSIGNALED(s) && WTERMSIG(s) == SIGILL; },
       false},
      {"the terminal hung up",
       [] {
         install_cancel_report();
         INKEY(0);
       },
       [](pid_t pid, int) { ::kill(pid, SIGHUP); }, [](int s) { return WIFEXITED(s); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChildRun r = run(
        [&] {
          ::setenv("TERM", "xterm-256color", 1);
          ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);  // no core file of the fatal signal
          {
            TerminalSession session(both);
            set_title(title);
            try {
              c.body();
            } catch (const Quit&) {}
          }
          return 0;
        },
        c.act);
    EXPECT_TRUE(c.ended(r.status)) << "status " << r.status;
    const std::string enter = enter_bytes(both), leave = leave_bytes(both);
    ASSERT_EQ(r.out.substr(0, enter.size() + title.size()), enter + title);
    EXPECT_TRUE(r.out.ends_with(leave)) << "not handed back whole, or something after it";
    if (c.stops) {
      // Handed back, taken again with the title after it (the screen drawn
      // again after that), handed back at the end.
      EXPECT_TRUE(r.out.starts_with(enter + title + leave + enter + title)) << r.out;
      EXPECT_EQ(r.out.find(enter, enter.size() + 1), r.out.rfind(enter)) << "taken more than twice";
    } else {
      EXPECT_EQ(r.out.find(enter, 1), std::string::npos) << "taken twice";
    }
    expect_restored();
  }
}

// A focus report from the terminal runs the hook from the key read, which
// may set the title at once; it is never a key. Reports read together count
// as the newest.
TEST_F(PtyTest, AFocusReportRunsTheHookThatSetsTheTitleAndIsNoKey) {
  ChildRun r = run(
      [] {
        ::setenv("TERM", "xterm-256color", 1);
        {
          TerminalSession session({true, true});
          std::string seen;
          on_focus_change([&] {
            seen += focus_state() == Focus::away ? "away " : "present ";
            set_title(focus_state() == Focus::away ? "\x1b]2;(1) lobby\x07" : "\x1b]2;lobby\x07");
          });
          const int key = INKEY(0);
          con().after_exit = seen + std::to_string(key) + "\n";
        }
        return 0;
      },
      [](pid_t, int m) { ASSERT_EQ(::write(m, "\x1b[O\x1b[I\x1b[Oq", 10), 10); });
  ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
  EXPECT_EQ(r.err, "away 113\n");
  EXPECT_TRUE(r.out.starts_with(enter_bytes({true, true})));
  const std::string away = "\x1b]2;(1) lobby\x07";
  EXPECT_TRUE(r.out.ends_with(away + leave_bytes({true, true}))) << r.out;
  EXPECT_EQ(r.out.find("\x1b]2;"), r.out.find(away)) << "another title set";
}

// The window's start size is asked back at the end only after a size was
// asked for: in Fixed SETMODE asks, in Fit nothing ever does.
TEST_F(PtyTest, TheStartSizeIsAskedBackOnlyWhenASizeWasAsked) {
  struct Case {
    Layout layout;
    bool asked;
  };
  for (const Case& c : {Case{Layout::Fixed, true}, Case{Layout::Fit, false}}) {
    SCOPED_TRACE(c.asked ? "fixed" : "fit");
    ChildRun r = run(
        [&] {
          {
            TerminalSession session;
            set_layout(c.layout);
            SETMODE(25, 80);
            con().after_exit = "size: " + std::to_string(MAXROW() + 1) + "x" + std::to_string(MAXCOL() + 1) + "\n";
          }
          return 0;
        },
        {});
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(r.err, c.asked ? "size: 25x80\n" : "size: 30x100\n");
    expect_handed_back(r.out);
    const std::size_t leave = r.out.find(kLeave);
    ASSERT_NE(leave, std::string::npos);
    if (c.asked) {
      EXPECT_NE(r.out.find("\x1b[8;25;80t"), std::string::npos);
      EXPECT_NE(r.out.find("\x1b[8;30;100t", leave), std::string::npos);
    } else {
      EXPECT_EQ(r.out.find("\x1b[8;"), std::string::npos) << "a size was asked for";
    }
  }
}

// Without a terminal on both sides the session refuses before it writes anything.
TEST_F(PtyTest, NoTerminalEndsWithStatusOneAndThePlainMessage) {
  struct Case {
    const char* name;
    bool in_tty, out_tty;
    const char* message;
  } cases[] = {
      {"stdin a pipe", false, true, "Can't allocate console (input)"},
      {"stdout a file", true, false, "Can't allocate console (output)"},
      {"neither", false, false, "Can't allocate console"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out_file = dir / "out";
    ChildRun r = run([&] {
      if (!c.in_tty) ::dup2(::open("/dev/null", O_RDONLY), STDIN_FILENO);
      if (!c.out_tty) ::dup2(::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      TerminalSession session;
      return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    std::size_t at = r.err.find(c.message);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_NE(r.err.find("10001"), std::string::npos) << r.err;
    EXPECT_NE(r.err.substr(at + std::strlen(c.message), 2), " (") << "wrong message";
    EXPECT_EQ(r.out, "") << "bytes written to the terminal";
    if (!c.out_tty) {
      FILE* f = std::fopen(out_file.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(std::fgetc(f), EOF) << "bytes written to the output file";
      std::fclose(f);
    }
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    expect_restored();
  }
}

}  // namespace
}  // namespace console
