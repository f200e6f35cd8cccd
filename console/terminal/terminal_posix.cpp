// The POSIX terminal: the only file that calls termios, ioctl and signal
// functions, and reads the terminal (fd_write.cpp holds the write loop; its
// wait is the one poll of base/wait_watches_posix.cpp). It provides the Device the console services talk to, and the
// TerminalSession that takes the terminal at start and hands it back,
// exactly as found, on every way out (with the session core that the
// Windows console shares: session_core.h).
#include "console/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/base/fd_write.h"
#include "console/base/focus.h"
#include "console/base/state.h"
#include "console/base/terminal_charset.h"
#include "console/errors/internal_error.h"
#include "console/keyboard/key_decoder.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/terminal/session_core.h"

namespace console {

namespace {

// What the signal handlers and the emergency restore touch: lock-free
// atomics (the break and gone flags are the session core's) and plain data
// prepared before any handler is installed.
using session::g_break;
using session::g_gone;
std::atomic<int> g_break_signal{0};  // the signal behind the break not yet taken (0: none)
std::atomic<int> g_ended_by{0};      // the signal behind the last break taken, for the exit status
std::atomic<int> g_resized{0};
std::atomic<int> g_owned{0};      // the terminal is ours and must go back
std::atomic<int> g_suspended{0};  // handed back for a job-control stop
std::atomic<int> g_resumed{0};    // taken back after a stop: repaint all
// The signal handlers write a byte here, so that a wait for input that began
// just before the signal still ends at once (a flag alone would be seen only
// after the wait's time-out). Both ends non-blocking; -1 when there is none.
int g_wake_pipe[2] = {-1, -1};
struct termios g_saved;
struct termios g_raw;
char g_restore[192];
std::size_t g_restore_len = 0;
// The start size, asked for again at the end only when a size was asked
// for meanwhile: a window the program never asked to change stays as it is.
char g_size_restore[40];
std::size_t g_size_restore_len = 0;
std::atomic<int> g_size_asked{0};
// Alternate screen; Alt as an ESC prefix (xterm sends 8-bit characters
// otherwise); no autowrap, so the bottom-right cell can be written; pastes
// bracketed, so that their line breaks can be told from Enter; home and clear.
constexpr char kEnter[] = "\x1b[?1049h\x1b[?1036h\x1b[?7l\x1b[?2004h\x1b[H\x1b[2J";
// What is sent at start and at every continue: kEnter, with the user's title
// pushed on the title stack before it and focus reports asked for after it
// when the session's features say so. Prepared before any handler runs.
char g_enter[64];
std::size_t g_enter_len = 0;
// The last title set (set_title), sent again after a continue by the main
// thread (never touched by a handler).
std::string g_title;

constexpr int kIn = STDIN_FILENO;
constexpr int kOut = STDOUT_FILENO;

// SIGINT can only come from outside (ISIG is off), like SIGTERM and SIGHUP:
// all three are the terminal's Ctrl+Break. SIGHUP also says the terminal is
// gone.
constexpr int kBreakSignals[] = {SIGTERM, SIGHUP, SIGINT};
// Signals that end the process at once: hand the terminal back first.
constexpr int kFatalSignals[] = {SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction g_old_break[std::size(kBreakSignals)];
struct sigaction g_old_fatal[std::size(kFatalSignals)];
struct sigaction g_old_winch;
struct sigaction g_old_stop;
struct sigaction g_old_continue;

// Async-signal-safe and idempotent: one write of the prepared string, then
// the saved mode. TCSANOW because a drain could block for ever on a
// terminal nobody reads; the string is already queued anyway.
void restore_terminal() {
  if (g_owned.exchange(0) == 0) return;
  write_all(kOut, std::string_view(g_restore, g_restore_len));
  if (g_size_asked.load() != 0) write_all(kOut, std::string_view(g_size_restore, g_size_restore_len));
  ::tcsetattr(kIn, TCSANOW, &g_saved);
}

void write_error(std::string_view text) { write_all(STDERR_FILENO, text); }

void wake_waiter() {
  const int saved = errno;
  if (g_wake_pipe[1] >= 0) {
    const ssize_t n = ::write(g_wake_pipe[1], "", 1);
    static_cast<void>(n);  // a full pipe already wakes the waiter
  }
  errno = saved;
}

void on_break_signal(int sig) {
  if (sig == SIGHUP) g_gone.store(1);
  g_break_signal.store(sig);
  g_break.store(1);
  wake_waiter();
}
void on_winch_signal(int) {
  g_resized.store(1);
  wake_waiter();
}

void install(int sig, void (*handler)(int), struct sigaction* old);

// A job continued in the background cannot have the terminal, and a shell
// may bring it back without a signal (bash's fg sends SIGCONT only to a
// stopped job): so it stops again, as one that writes to the terminal from
// there is stopped (SIGTTOU), and the fg that brings it back continues it.
// SIGCONT is held meanwhile, so that its handler does not run inside this
// one; pending, it says the stop is over. False when the stop was discarded
// (a group no shell controls any more, SIGTTOU ignored): the job then runs
// on in the background, its writes dropped.
bool stop_until_continued() {
  sigset_t cont, old, pending;
  sigemptyset(&cont);
  sigaddset(&cont, SIGCONT);
  ::sigprocmask(SIG_BLOCK, &cont, &old);
  ::raise(SIGTTOU);
  sigemptyset(&pending);
  ::sigpending(&pending);
  const bool continued = sigismember(&pending, SIGCONT) == 1;
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  return continued;
}

// After a stop, or any continue: the terminal is ours again once we are in
// its foreground (a job continued in the background stops again until it is
// brought back). The shell may have changed the mode while we were stopped,
// so raw mode is set again in every case, and the next key poll repaints
// the whole screen. The screen set-up is sent again only after our own stop
// handed it back: after a stop we did not see (SIGSTOP) the terminal is
// still on the alternate screen, and entering it again would overwrite the
// cursor saved for the end.
void take_back() {
  for (;;) {
    const pid_t foreground = ::tcgetpgrp(kIn);
    if (foreground == ::getpgrp()) break;
    // No terminal any more, or nothing of ours on it.
    if (foreground < 0 || (g_suspended.load() == 0 && g_owned.load() == 0)) return;
    if (!stop_until_continued()) return;
  }
  if (g_suspended.load() != 0) write_all(kOut, std::string_view(g_enter, g_enter_len));
  else if (g_owned.load() == 0) return;
  g_owned.store(1);
  ::tcsetattr(kIn, TCSANOW, &g_raw);
  g_suspended.store(0);
  g_resumed.store(1);
}

void on_continue_signal(int) {
  const int saved_errno = errno;
  take_back();
  wake_waiter();  // the screen comes back at once, not at the next key
  errno = saved_errno;
}

// SIGTSTP can only come from outside (ISIG is off: Ctrl+Z is a key). The
// terminal goes back as at the end, then the process stops as the default
// action would; the stop is over when SIGCONT comes, or at once where the
// system discards it (a process group no shell controls).
void on_stop_signal(int) {
  const int saved_errno = errno;
  if (g_owned.load() != 0) {
    restore_terminal();
    g_suspended.store(1);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGTSTP, &dfl, nullptr);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // blocked while its handler runs
  ::raise(SIGTSTP);
  install(SIGTSTP, on_stop_signal, nullptr);
  if (g_suspended.load() != 0) {  // no SIGCONT did it: the stop was discarded
    take_back();
    wake_waiter();
  }
  errno = saved_errno;
}

void on_fatal_signal(int sig) {
  restore_terminal();
  // Let the previous action (the default, or a sanitizer's report) happen.
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    if (kFatalSignals[i] == sig) ::sigaction(sig, &g_old_fatal[i], nullptr);
  ::raise(sig);
}

void install(int sig, void (*handler)(int), struct sigaction* old) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, old);
}

bool linux_console() {
  const char* term = std::getenv("TERM");
  return term && std::strncmp(term, "linux", 5) == 0;
}

// Appends to a prepared byte string (outside any handler).
template <std::size_t N>
void add_to(char (&to)[N], std::size_t& len, const char* text) {
  std::size_t n = std::strlen(text);
  if (len + n > N) return;
  // A byte string with its own length, never read as a C string.
  std::memcpy(to + len, text, n);  // NOLINT(bugprone-not-null-terminated-result)
  len += n;
}
void add_restore(const char* text) { add_to(g_restore, g_restore_len, text); }

class TerminalDevice final : public Device {
 public:
  std::size_t read(char* buf, std::size_t len, int timeout_ms) override {
    pollfd p{kIn, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return 0;
    if (p.revents & POLLIN) {
      ssize_t n = ::read(kIn, buf, len);
      if (n > 0) return static_cast<std::size_t>(n);
      if (n == 0 || (errno != EINTR && errno != EAGAIN)) session::terminal_lost();
      return 0;
    }
    // The terminal went away without a SIGHUP: as if its window was closed.
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) session::terminal_lost();
    return 0;
  }
  // Nothing is written while the terminal is handed back for a stop: the
  // whole screen is drawn again when it is taken back.
  void write(std::string_view bytes) override {
    if (g_suspended.load() == 0) write_all(kOut, bytes);
  }
  bool shows_error_output() override { return ::isatty(STDERR_FILENO) == 1; }
  TermSize size() override {
    winsize ws{};
    if (::ioctl(kOut, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) return {ws.ws_row, ws.ws_col};
    return {25, 80};  // a terminal that does not tell: the classic size
  }
  bool request_size(int rows, int cols) override {
    requested_ = {rows, cols};
    g_size_asked.store(1);
    char seq[40];
    int n = std::snprintf(seq, sizeof seq, "\x1b[8;%d;%dt", rows, cols);
    write(std::string_view(seq, static_cast<std::size_t>(n)));
    return true;
  }
  bool take_break() override {
    if (g_break.exchange(0) == 0) return false;
    g_ended_by.store(g_break_signal.exchange(0));  // 0: the terminal's input ended
    return true;
  }
  bool take_resized() override {
    if (g_resumed.exchange(0) != 0) {
      // Taken back after a stop: the size asked for is asked again (the
      // stop asked for the starting one), and everything is drawn again.
      g_resized.store(0);
      if (requested_.rows > 0) request_size(requested_.rows, requested_.cols);
      // The stop gave the user's title back; the continue saved it again.
      if (!g_title.empty()) write(g_title);
      // Someone brought the program back: the user is there.
      note_focus(true);
      return true;
    }
    return g_resized.exchange(0) != 0;
  }
  // One poll: the terminal, the signals' self-pipe (when open) and the
  // watched things. Input, a hang-up (the next read says so) or a signal
  // end it as input.
  WaitEnd wait(int timeout_ms, bool input, std::span<Watch> watches, Clock*) override {
    std::vector<Watch> all;
    all.reserve(watches.size() + 2);
    all.push_back({input ? kIn : -1, kWaitReadable, 0});
    all.push_back({input ? g_wake_pipe[0] : -1, kWaitReadable, 0});
    all.insert(all.end(), watches.begin(), watches.end());
    const WaitEnd end = wait_watches(all, timeout_ms);
    if (end == WaitEnd::Input) return end;  // interrupted by a signal
    if (all[1].ready != 0) {
      char drain[64];
      while (::read(g_wake_pipe[0], drain, sizeof drain) > 0) {}
    }
    if (end == WaitEnd::TimedOut) return end;
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = all[i + 2].ready;
    return all[0].ready != 0 || all[1].ready != 0 ? WaitEnd::Input : WaitEnd::Ready;
  }

 private:
  TermSize requested_;
};

// TERM names no terminal that can place the cursor: unset, empty, or
// "dumb" (what editors' shell buffers and some pipelines set).
const char* unusable_terminal_type() {
  const char* term = std::getenv("TERM");
  if (!term || !*term) return "Can't allocate console (TERM is not set; set it to the terminal's type)";
  if (std::strcmp(term, "dumb") == 0)
    return "Can't allocate console (TERM=dumb: this terminal cannot place the cursor)";
  return nullptr;
}

// Nothing may be written before this check: escape sequences must never
// end up in a file or a pipe. Keeps the terminal's mode to go back to.
// Each cell is written as one character of the locale's set; a set whose
// characters are several bytes other than UTF-8 is not served.
LocaleCharset check_terminal() {
  const bool in = ::isatty(kIn), out = ::isatty(kOut);
  if (!in && !out) internal_error(10001, "Can't allocate console");
  if (!out) internal_error(10001, "Can't allocate console (output)");
  if (!in || ::tcgetattr(kIn, &g_saved) != 0) internal_error(10001, "Can't allocate console (input)");
  if (const char* why = unusable_terminal_type()) internal_error(10001, why);
  LocaleCharset charset = locale_charset();
  if (!charset.served)
    internal_error(10001, "Can't allocate console (the locale's character set " + charset.name +
                              " is not one this program can write: use a UTF-8 or a single-byte locale)");
  return charset;
}

// The way back, prepared now so that a signal handler only has to write it.
void prepare_restore(TermSize start, bool on_linux, TerminalFeatures features) {
  g_restore_len = 0;
  add_restore("\x1b[0m\x1b[?25h");
  add_restore(on_linux ? "\x1b[?0c" : "\x1b[0 q");  // the console has no DECSCUSR
  if (features.focus_reports) add_restore("\x1b[?1004l");
  add_restore("\x1b[?1006l\x1b[?1000l\x1b[?2004l\x1b[?1036l\x1b[?7h");
  if (on_linux) add_restore("\x1b[H\x1b[2J");  // no alternate screen to leave there
  add_restore("\x1b[?1049l");
  if (features.title_stack) add_restore("\x1b[23;0t");
  g_enter_len = 0;
  if (features.title_stack) add_to(g_enter, g_enter_len, "\x1b[22;0t");
  add_to(g_enter, g_enter_len, kEnter);
  if (features.focus_reports) add_to(g_enter, g_enter_len, "\x1b[?1004h");
  g_title.clear();
  const int size_len = std::snprintf(g_size_restore, sizeof g_size_restore, "\x1b[8;%d;%dt", start.rows, start.cols);
  g_size_restore_len = size_len > 0 ? static_cast<std::size_t>(size_len) : 0;
  g_size_asked.store(0);
}

// The flags the handlers raise cleared, the self-pipe that ends a wait
// opened (once), then the handlers installed.
void install_signal_handlers() {
  g_resized.store(0);
  g_break_signal.store(0);
  g_ended_by.store(0);
  if (g_wake_pipe[0] < 0 && ::pipe2(g_wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_wake_pipe[0] = g_wake_pipe[1] = -1;
  g_suspended.store(0);
  g_resumed.store(0);
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i)
    install(kBreakSignals[i], on_break_signal, &g_old_break[i]);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i)
    install(kFatalSignals[i], on_fatal_signal, &g_old_fatal[i]);
  install(SIGWINCH, on_winch_signal, &g_old_winch);
  install(SIGTSTP, on_stop_signal, &g_old_stop);
  install(SIGCONT, on_continue_signal, &g_old_continue);
}

// Raw mode: no echo, no line editing, no signals from keys (Ctrl+C and
// Ctrl+Z are keys), no flow control (Ctrl+S and Ctrl+Q are keys), no CR/NL
// translation either way.
void enter_raw_mode() {
  struct termios& raw = g_raw;
  raw = g_saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  g_owned.store(1);
  ::tcsetattr(kIn, TCSANOW, &raw);
}

}  // namespace

struct TerminalSession::Impl {
  TerminalDevice device;
};

namespace {
// The device of the session that runs, for set_title (null: none).
TerminalDevice* g_device = nullptr;
}  // namespace

TerminalSession::TerminalSession(TerminalFeatures features) : impl_(std::make_unique<Impl>()) {
  const LocaleCharset charset = check_terminal();
  const TermSize start = impl_->device.size();
  const bool on_linux = linux_console();
  const cc_t erase = g_saved.c_cc[VERASE];
  prepare_restore(start, on_linux, features);

  // A fresh console state first: the emergency restore is a part of it.
  reset(start.rows, start.cols, &impl_->device);
  con().charset = charset.set;
  // A signal that ends a wait early (a resize) is shown at once.
  con().wake_hook = [] { update(); };
  session::begin({restore_terminal, write_error});

  install_signal_handlers();
  enter_raw_mode();
  impl_->device.write(std::string_view(g_enter, g_enter_len));
  g_device = &impl_->device;
  configure_keys({static_cast<unsigned char>(erase), on_linux, charset.set});
}

TerminalSession::~TerminalSession() {
  restore_terminal();
  g_device = nullptr;
  g_title.clear();
  for (std::size_t i = 0; i < std::size(kBreakSignals); ++i) ::sigaction(kBreakSignals[i], &g_old_break[i], nullptr);
  for (std::size_t i = 0; i < std::size(kFatalSignals); ++i) ::sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
  ::sigaction(SIGWINCH, &g_old_winch, nullptr);
  ::sigaction(SIGTSTP, &g_old_stop, nullptr);
  ::sigaction(SIGCONT, &g_old_continue, nullptr);
  Console& c = con();
  if (c.device == &impl_->device) c.device = nullptr;
  session::end();
}

int ending_signal() {
  const int sig = g_ended_by.load();
  return sig == SIGTERM || sig == SIGHUP ? sig : 0;
}

void set_title(std::string_view sequence) {
  if (!g_device) return;
  g_title.assign(sequence);
  g_device->write(sequence);
}

void send_terminal_sequence(std::string_view bytes) {
  if (g_device) g_device->write(bytes);
}

}  // namespace console
