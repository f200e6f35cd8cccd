// End-to-end test harness: runs a program in a fresh pseudo-terminal and reads
// its screen back cell by cell through libvterm, as a terminal would show it.
//
// The harness owns the child on its pty (PtyProcess) and the terminal model.
// It never blocks without a deadline: every wait polls the master, the error
// pipe and the child with a timeout, and a whole-run budget kills the child
// and fails the test with the screen dumped when it runs out.
//
// Typical use:
//   e2e::PtyTerminal term({e2e::brivola_path()});
//   ASSERT_TRUE(term.wait_for_text("Nickname"));
//   EXPECT_TRUE(term.cell_is(0, 0, "T", 0x0C));
//   term.send(e2e::keys::escape);
//   ASSERT_TRUE(term.wait_for_exit());
//   EXPECT_EQ(term.exit_status().code, 0);
//   EXPECT_TRUE(term.terminal_restored());
//   EXPECT_EQ(term.stderr_text(), "");
//
// Worth knowing:
// - Keys sent before the program is in raw mode are echoed and line-buffered
//   by the pty: wait for its first screen (or wait_for_raw_mode()) first.
// - A program may draw one screen in several writes: wait for the whole state
//   a check needs (the text and the cursor, say), not for its first part.
// - libvterm brings cursor visibility and shape back on leaving the alternate
//   screen, xterm does not; after the end, terminal_restored() judges those by
//   the bytes sent rather than by cursor().
//
// A manual look at a program as a person sees it: scripts/tmux-screen.sh.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tests/e2e/pty_process.h"

namespace e2e {

// What a check or a wait found: success, or failure with a message that
// holds the screen. It reads as a bool (the benchmarks, and the conditions
// tests wait for), and converts to any result type made from a bool that
// takes text with << (the tests' gtest assertion result, with the message),
// so the harness itself needs no test framework.
class Outcome {
 public:
  static Outcome success() { return Outcome(true); }
  static Outcome failure() { return Outcome(false); }
  // Implicit, as a gtest assertion result's is: a check reads as a bool
  // inside the conditions tests wait for.
  operator bool() const { return ok_; }  // NOLINT(google-explicit-constructor)
  const std::string& message() const { return message_; }
  template <typename T>
  Outcome& operator<<(const T& value) {
    std::ostringstream os;
    os << value;
    message_ += os.str();
    return *this;
  }
  template <typename Result, typename = decltype(Result(true)),
            typename = decltype(std::declval<Result&>() << std::declval<const std::string&>()),
            typename = std::enable_if_t<!std::is_arithmetic_v<Result>>>
  operator Result() const {  // NOLINT(google-explicit-constructor): the point is to be taken as is
    Result r(ok_);
    if (!ok_) r << message_;
    return r;
  }

 private:
  explicit Outcome(bool ok) : ok_(ok) {}
  bool ok_;
  std::string message_;
};

// Told once when a run's budget is spent (the child killed), with what was
// awaited and the screen before: a test makes it a failure of its own
// (pty_gtest.cpp), so an unchecked wait still fails the test; by default
// it goes to standard error.
using BudgetReport = void (*)(const std::string& report);
void set_budget_report(BudgetReport report);

// "Until the run's own deadline": the default for every wait.
inline constexpr Millis kUntilDeadline = Millis::max();

struct Options {
  std::vector<std::string> argv;  // argv[0] is the program (a path, or looked up in PATH)
  // Set on top of the inherited environment, after TERM=xterm-256color and
  // LANG/LC_ALL=C.UTF-8 (so a test may override those too).
  std::vector<std::pair<std::string, std::string>> env;
  int rows = 30;
  int cols = 100;
  // true: standard error goes to a pipe read by stderr_text(); false: it is
  // the terminal, like standard output.
  bool capture_stderr = true;
  // Honour "CSI 8;rows;cols t" by resizing the pty (and sending SIGWINCH), as
  // urxvt does; false ignores it, as tmux does. Requests are recorded either way.
  bool honour_resize_requests = true;
  // Whole-run budget from the start: past it the child is killed and the test
  // fails with the screen dumped.
  Millis timeout{10'000};
  std::string working_directory;  // empty: the test's own
  // The program runs as a job that stop signals can stop (see Launch).
  bool job_control = false;
  // ... of a shell that takes the terminal at a stop and gives it back at
  // fg() (see Launch).
  bool shell_takes_terminal = false;
  // The terminal speaks ISO-8859-1 instead of UTF-8, as luit in front of a
  // UTF-8 terminal: each byte the program writes is one character, and
  // send() turns its UTF-8 into Latin-1 bytes ("?" for what Latin-1 lacks).
  bool latin1 = false;
};

// One screen cell as a terminal shows it.
struct Cell {
  std::u32string chars;  // base character and combining marks; empty if never written
  int width = 1;         // 2 for the first half of a wide character, 0 for its second half
  // The 16 colours numbered as in the one-byte colour value (bit 0 blue,
  // bit 1 green, bit 2 red, bit 3 bright); -1 for a colour outside the 16
  // (256-colour index 16 and up, or RGB). The terminal's default foreground
  // counts as 7 (white) and default background as 0 (black).
  int fg = 7;
  int bg = 0;
  bool fg_default = true;
  bool bg_default = true;
  bool bold = false;
  bool underline = false;
  bool italic = false;
  bool blink = false;
  bool reverse = false;

  // The first code point, or a space for an empty cell.
  char32_t ch() const;
  std::string utf8() const;
  // The colour value seen on screen: background in the high nibble,
  // foreground in the low one, swapped when reverse video is on; -1 when
  // either side is outside the 16 colours.
  int colour() const;
};

enum class CursorShape { block = 1, underline = 2, bar = 3 };

struct CursorState {
  int row = 0;
  int col = 0;
  bool visible = true;
  bool blink = true;
  CursorShape shape = CursorShape::block;
};

struct Position {
  int row;
  int col;
};

struct ResizeRequest {
  int rows;
  int cols;
};

// Key sequences as an xterm sends them in its default (normal cursor keys) mode.
namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view shift_tab = "\x1b[Z";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H";
inline constexpr std::string_view end = "\x1b[F";
inline constexpr std::string_view insert = "\x1b[2~";
inline constexpr std::string_view del = "\x1b[3~";
inline constexpr std::string_view page_up = "\x1b[5~";
inline constexpr std::string_view page_down = "\x1b[6~";
inline constexpr std::string_view f5 = "\x1b[15~";
// F1..F12 without modifiers.
std::string f(int n);
// Alt+key with metaSendsEscape: ESC then the key.
std::string alt(char key);
// Ctrl+letter: the letter's control byte (Ctrl+A is 0x01).
std::string ctrl(char letter);
}  // namespace keys

// build/brivola of the build tree these tests belong to.
std::string brivola_path();

class PtyTerminal {
 public:
  // Starts the program. Throws std::runtime_error if the pty cannot be made
  // or the program cannot be started (the message says which and why).
  explicit PtyTerminal(Options options);
  // The program with every option at its default.
  explicit PtyTerminal(std::vector<std::string> argv);
  // Kills the child (its whole process group) if it still runs.
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;

  // --- The screen, as of the bytes read so far ---------------------------
  int rows() const;
  int cols() const;
  Cell cell(int row, int col) const;
  int colour_at(int row, int col) const { return cell(row, col).colour(); }
  // The whole row as UTF-8, full width (empty cells are spaces).
  std::string row_text(int row) const;
  // `width` cells from (row, col) as UTF-8.
  std::string text_at(int row, int col, int width) const;
  // First row containing `text`, or -1.
  int find_row(std::string_view text) const;
  // Where `text` first starts, counted in cells (not bytes), or nothing.
  std::optional<Position> find_text(std::string_view text) const;
  bool contains(std::string_view text) const { return find_row(text) >= 0; }
  CursorState cursor() const;
  bool alternate_screen() const;
  int mouse_mode() const;  // 0 off, 1 clicks, 2 drags, 3 all motion
  int bells() const;       // BEL characters received
  // The screen as numbered text rows with a column ruler, plus cursor and
  // modes: for failure messages.
  std::string dump() const;

  // --- Checks with a readable failure message ------------------------------
  // The cell holds `utf8_char` (one character) in `colour` (-1: any colour).
  Outcome cell_is(int row, int col, std::string_view utf8_char, int colour = -1) const;
  // `text` starts at (row, col), every cell of it in `colour` (-1: any).
  Outcome text_is(int row, int col, std::string_view text, int colour = -1) const;

  // --- Input ---------------------------------------------------------------
  // Queues bytes for the program's keyboard; written as the pty accepts them.
  void send(std::string_view bytes);
  // Resizes the pty and the terminal model; the child gets SIGWINCH.
  void resize(int rows, int cols);

  // --- Waiting -------------------------------------------------------------
  // Reads and interprets output until `done` holds, the wait times out, or
  // the program ends without it holding. `what` names the condition in the
  // failure message, which also holds the screen.
  Outcome wait_for(const std::function<bool()>& done, std::string_view what, Millis timeout = kUntilDeadline);
  Outcome wait_for_text(std::string_view text, Millis timeout = kUntilDeadline);
  Outcome wait_for_row_text(int row, std::string_view text, Millis timeout = kUntilDeadline);
  // Until the terminal is in raw mode (no echo, no line editing): keys sent
  // before that would be echoed and line-buffered by the pty.
  Outcome wait_for_raw_mode(Millis timeout = kUntilDeadline);
  // Until the child has ended and all its output has been read.
  Outcome wait_for_exit(Millis timeout = kUntilDeadline);
  // Reads whatever has arrived, without waiting.
  void pump();

  // --- The process -------------------------------------------------------------
  pid_t pid() const;
  // The shell's fg (Options::shell_takes_terminal).
  void fg();
  // The terminal's foreground process group: pid() when the program has
  // the terminal (-1 when unknown).
  pid_t foreground_group() const;
  // Options::job_control: the program is stopped, as its shell's wait saw
  // it (a shell that takes the terminal has then taken it), and how many
  // times it has stopped. Waits wake on each change.
  bool stopped() const;
  int stops() const;
  bool running() const;
  ExitStatus exit_status() const;
  // Everything the program wrote to standard error so far (capture_stderr).
  std::string stderr_text() const;
  // Every byte the program wrote to the terminal, in order.
  const std::string& output() const;
  std::vector<ResizeRequest> resize_requests() const;
  // The pty's line settings when the program started, and now (the master
  // reads the slave's settings, also after the program has closed it).
  const termios& termios_at_start() const;
  termios termios_now() const;
  bool raw_mode() const;

  // After the program ended: the terminal is as the program found it. Checks
  // the alternate screen is left, the cursor shown, the pen attributes reset,
  // every private mode the program changed back at its default (mouse,
  // autowrap, metaSendsEscape ...), a changed cursor shape back at the
  // default, and the line settings equal to those at start.
  Outcome terminal_restored() const;
  // The same checks while the program may still run (it handed the
  // terminal back for a stop, say).
  Outcome modes_restored() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace e2e
