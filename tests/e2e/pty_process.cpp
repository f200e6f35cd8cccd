// Spawning on a pty, reading and writing it without blocking, and reaping.
// Output is drained until the master reports EIO: the kernel hands over all
// the slave wrote before that, so nothing is lost at the child's end.
#include "tests/e2e/pty_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A reaped child whose pty or error pipe is still held by a descendant: how
// long to keep reading before its output counts as complete.
constexpr Millis kOrphanedOutputGrace{500};
// Poll slice while something can change without waking poll(): no pidfd, or
// the child reaped but its output not yet at its end.
constexpr Millis kShortSlice{20};

void set_cloexec_nonblock(int fd, bool nonblock) {
  fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
  if (nonblock) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::runtime_error sys_error(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

std::vector<std::string> child_environment(const Launch& launch) {
  std::vector<std::pair<std::string, std::string>> vars;
  auto set = [&](const std::string& name, const std::string& value) {
    auto it = std::find_if(vars.begin(), vars.end(), [&](auto& v) { return v.first == name; });
    if (it == vars.end()) {
      vars.emplace_back(name, value);
    } else {
      it->second = value;
    }
  };
  // The size comes from the pty alone; a surrounding tmux must not leak in.
  static const char* const dropped[] = {"COLUMNS", "LINES", "TMUX", "TMUX_PANE", "TERMCAP"};
  for (char** e = environ; e && *e; ++e) {
    const std::string_view s(*e);
    const auto eq = s.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string name(s.substr(0, eq));
    if (std::find(std::begin(dropped), std::end(dropped), name) != std::end(dropped)) continue;
    set(name, std::string(s.substr(eq + 1)));
  }
  set("TERM", "xterm-256color");
  set("LANG", "C.UTF-8");
  set("LC_ALL", "C.UTF-8");
  for (const auto& [name, value] : launch.env) set(name, value);
  std::vector<std::string> out;
  for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
  return out;
}

// What a job-control shell tells the harness, one byte each, once it has
// acted on it: the job stopped (and the terminal is taken, when the shell
// takes it), the job continued, a fg served (the terminal given back). A
// change of the job's state or of the terminal's owner wakes none of the
// terminal's descriptors: these bytes wake the harness's waits.
constexpr char kJobStopped = 'T';
constexpr char kJobContinued = 'R';
constexpr char kFgServed = 'F';

void tell(int report, char what) {
  ssize_t n;
  do {
    n = write(report, &what, 1);
  } while (n < 0 && errno == EINTR);
}

volatile sig_atomic_t g_fg_asked = 0;
void on_fg_asked(int) { g_fg_asked = 1; }

// The shell that takes the terminal at a stop (Launch::shell_takes_terminal)
// and gives it back when asked (SIGUSR1: fg), mirroring the program's end.
// It looks every 2 ms, so that no request waits for the program's next
// change of state.
[[noreturn]] void interactive_shell_for(pid_t job, int tty, int report) {
  struct sigaction sa {};
  sa.sa_handler = on_fg_asked;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGUSR1, &sa, nullptr);
  signal(SIGTTOU, SIG_IGN);  // the terminal is set from the background
  bool stopped = false;
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(job, &raw, WUNTRACED | WCONTINUED | WNOHANG);
    if (r < 0 && errno != EINTR) _exit(127);
    if (r == job) {
      if (WIFEXITED(raw)) _exit(WEXITSTATUS(raw));
      if (WIFSIGNALED(raw)) {
        signal(WTERMSIG(raw), SIG_DFL);
        kill(getpid(), WTERMSIG(raw));
        _exit(128 + WTERMSIG(raw));
      }
      if (WIFSTOPPED(raw)) {
        stopped = true;
        tcsetpgrp(tty, getpgrp());
        tell(report, kJobStopped);
      }
      if (WIFCONTINUED(raw)) {
        stopped = false;
        tell(report, kJobContinued);
      }
      continue;  // every change reaped before a request is served
    }
    if (g_fg_asked) {
      g_fg_asked = 0;
      tcsetpgrp(tty, job);
      if (stopped) kill(-job, SIGCONT);
      tell(report, kFgServed);
    }
    const timespec pause{0, 2'000'000};
    nanosleep(&pause, nullptr);
  }
}

// The minimal shell of a job-control run: it hands over the program's pid,
// lets go of the terminal and mirrors the program's end, through stops.
[[noreturn]] void shell_for(pid_t job, int job_report, int report, bool takes_terminal) {
  setpgid(job, job);
  (void)!write(job_report, &job, sizeof job);
  close(job_report);
  const int tty = takes_terminal ? dup(0) : -1;
  for (int fd : {0, 1, 2}) close(fd);
  if (takes_terminal) interactive_shell_for(job, tty, report);
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(job, &raw, WUNTRACED | WCONTINUED);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) _exit(127);
    if (WIFEXITED(raw)) _exit(WEXITSTATUS(raw));
    if (WIFSIGNALED(raw)) {
      signal(WTERMSIG(raw), SIG_DFL);
      kill(getpid(), WTERMSIG(raw));
      _exit(128 + WTERMSIG(raw));
    }
    tell(report, WIFSTOPPED(raw) ? kJobStopped : kJobContinued);
  }
}

// After fork(): async-signal-safe calls only, everything prepared before.
[[noreturn]] void exec_child(int slave, int err_write, int exec_report, int job_report, int shell_report,
                             bool takes_terminal, const char* workdir, char* const argv[], char* const envp[]) {
  setsid();
  ioctl(slave, TIOCSCTTY, 0);
  dup2(slave, 0);
  dup2(slave, 1);
  dup2(err_write >= 0 ? err_write : slave, 2);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGCHLD, SIGWINCH}) {
    signal(sig, SIG_DFL);
  }
  if (job_report >= 0) {
    const pid_t job = fork();
    if (job > 0) {
      close(exec_report);  // the program's own copy tells whether exec worked
      shell_for(job, job_report, shell_report, takes_terminal);
    }
    close(job_report);
    // A group of its own in the terminal's foreground, taken from the
    // background as a shell's child does.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    tcsetpgrp(0, getpgrp());
    signal(SIGTTOU, SIG_DFL);
  }
  if (!workdir || chdir(workdir) == 0) execvpe(argv[0], argv, envp);
  const int err = errno;
  (void)!write(exec_report, &err, sizeof err);
  _exit(127);
}

}  // namespace

std::string ExitStatus::describe() const {
  if (!ended) return "still running";
  if (signal != 0) return "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
  return "exited with status " + std::to_string(code);
}

PtyProcess::PtyProcess(const Launch& launch) {
  if (launch.argv.empty()) throw std::invalid_argument("PtyProcess: no program given");
  if (launch.rows < 1 || launch.cols < 1) throw std::invalid_argument("PtyProcess: bad size");

  std::vector<std::string> env_strings = child_environment(launch);
  std::vector<std::string> arg_strings = launch.argv;
  std::vector<char*> envp, argv;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : arg_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const char* workdir = launch.working_directory.empty() ? nullptr : launch.working_directory.c_str();

  int slave = -1;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(launch.rows);
  ws.ws_col = static_cast<unsigned short>(launch.cols);
  if (openpty(&master_, &slave, nullptr, nullptr, &ws) < 0) throw sys_error("openpty", errno);
  set_cloexec_nonblock(master_, true);
  set_cloexec_nonblock(slave, false);
  tcgetattr(master_, &start_termios_);

  int err_pipe[2] = {-1, -1};
  int exec_pipe[2] = {-1, -1};   // carries errno if exec fails; closed by a successful exec
  int job_pipe[2] = {-1, -1};    // carries the program's pid in a job-control run
  int shell_pipe[2] = {-1, -1};  // the shell's reports in a job-control run
  auto close_all = [&] {
    for (int fd : {slave, err_pipe[0], err_pipe[1], exec_pipe[0], exec_pipe[1], job_pipe[0], job_pipe[1], shell_pipe[0],
                   shell_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  };
  if ((launch.capture_stderr && pipe2(err_pipe, O_CLOEXEC) < 0) || pipe2(exec_pipe, O_CLOEXEC) < 0 ||
      (launch.job_control && (pipe2(job_pipe, O_CLOEXEC) < 0 || pipe2(shell_pipe, O_CLOEXEC) < 0))) {
    const int err = errno;
    close_all();
    throw sys_error("pipe2", err);
  }

  pid_ = fork();
  if (pid_ < 0) {
    const int err = errno;
    close_all();
    throw sys_error("fork", err);
  }
  if (pid_ == 0)
    exec_child(slave, err_pipe[1], exec_pipe[1], job_pipe[1], shell_pipe[1], launch.shell_takes_terminal, workdir,
               argv.data(), envp.data());

  close(slave);
  if (err_pipe[1] >= 0) close(err_pipe[1]);
  close(exec_pipe[1]);
  if (shell_pipe[1] >= 0) close(shell_pipe[1]);
  shell_fd_ = shell_pipe[0];
  if (shell_fd_ >= 0) set_cloexec_nonblock(shell_fd_, true);
  if (job_pipe[1] >= 0) {
    close(job_pipe[1]);
    pid_t job = -1;
    ssize_t n;
    do {
      n = read(job_pipe[0], &job, sizeof job);
    } while (n < 0 && errno == EINTR);
    close(job_pipe[0]);
    if (n == static_cast<ssize_t>(sizeof job)) job_pid_ = job;
  }
  err_fd_ = err_pipe[0];
  if (err_fd_ >= 0) set_cloexec_nonblock(err_fd_, true);
  int exec_errno = 0;
  ssize_t got;
  do {
    got = read(exec_pipe[0], &exec_errno, sizeof exec_errno);
  } while (got < 0 && errno == EINTR);
  close(exec_pipe[0]);
  if (got == static_cast<ssize_t>(sizeof exec_errno)) {
    reap(true);
    // The destructor does not run for a throwing constructor.
    if (err_fd_ >= 0) close(err_fd_);
    if (shell_fd_ >= 0) close(shell_fd_);
    close(master_);
    throw sys_error("cannot start " + launch.argv[0], exec_errno);
  }
  pid_fd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
  if (pid_fd_ >= 0) set_cloexec_nonblock(pid_fd_, false);
}

PtyProcess::~PtyProcess() {
  kill_now();
  if (pid_fd_ >= 0) close(pid_fd_);
  if (err_fd_ >= 0) close(err_fd_);
  if (shell_fd_ >= 0) close(shell_fd_);
  if (master_ >= 0) close(master_);
}

void PtyProcess::read_master(const OutputSink& sink) {
  if (master_closed_) return;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      sink(std::string_view(buf, static_cast<std::size_t>(n)));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // EIO: the slave side is gone. Final only once the child has ended
    // (its files close just before it can be reaped): a program still
    // running may write more, so until then reading goes on, in short
    // slices. A run once lost its last bytes, the terminal's restore.
    if (!status_.ended) {
      hangup_pending_ = true;
      return;
    }
    master_closed_ = true;  // all the slave side wrote was read
    to_send_.clear();
    return;
  }
}

void PtyProcess::read_err() {
  if (err_fd_ < 0) return;
  char buf[8192];
  for (;;) {
    const ssize_t n = read(err_fd_, buf, sizeof buf);
    if (n > 0) {
      err_text_.append(buf, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(err_fd_);
    err_fd_ = -1;
    return;
  }
}

void PtyProcess::read_shell() {
  if (shell_fd_ < 0) return;
  char buf[256];
  for (;;) {
    const ssize_t n = read(shell_fd_, buf, sizeof buf);
    if (n > 0) {
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == kJobStopped) {
          job_stopped_ = true;
          ++job_stops_;
        }
        if (buf[i] == kJobContinued) job_stopped_ = false;
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close(shell_fd_);  // the shell has ended
    shell_fd_ = -1;
    job_stopped_ = false;
    return;
  }
}

void PtyProcess::flush_input() {
  while (!to_send_.empty() && !master_closed_) {
    const ssize_t n = write(master_, to_send_.data(), to_send_.size());
    if (n > 0) {
      to_send_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return;  // full for now; poll() waits for room
    }
  }
}

void PtyProcess::reap(bool block) {
  if (status_.ended || pid_ < 0) return;
  int raw = 0;
  pid_t r;
  do {
    r = waitpid(pid_, &raw, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return;
  status_.ended = true;
  hangup_pending_ = false;  // the next EIO is the end
  status_.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  status_.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  reaped_at_ = Clock::now();
  if (pid_fd_ >= 0) {
    close(pid_fd_);
    pid_fd_ = -1;
  }
}

bool PtyProcess::finished() const {
  if (!status_.ended) return false;
  if (master_closed_ && err_fd_ < 0) return true;
  return Clock::now() - reaped_at_ >= kOrphanedOutputGrace;
}

void PtyProcess::poll(Millis wait, const OutputSink& sink) {
  pollfd fds[4];
  nfds_t n = 0;
  // A hang-up seen before the child ended would wake poll() at once, again
  // and again: the master is then read after each slice instead.
  if (!master_closed_ && !hangup_pending_)
    fds[n++] = {master_, static_cast<short>(POLLIN | (to_send_.empty() ? 0 : POLLOUT)), 0};
  if (hangup_pending_) wait = std::min(wait, kShortSlice);
  if (err_fd_ >= 0) fds[n++] = {err_fd_, POLLIN, 0};
  if (pid_fd_ >= 0) fds[n++] = {pid_fd_, POLLIN, 0};
  if (shell_fd_ >= 0) fds[n++] = {shell_fd_, POLLIN, 0};
  if ((!status_.ended && pid_fd_ < 0) || (status_.ended && !finished())) wait = std::min(wait, kShortSlice);
  const auto ms = static_cast<int>(std::clamp<Millis::rep>(wait.count(), 0, INT_MAX));
  if (wait.count() > 0 && ::poll(fds, n, ms) < 0 && errno != EINTR) throw sys_error("poll", errno);
  read_master(sink);
  read_err();
  read_shell();
  reap(false);
  flush_input();
  if (status_.ended) read_err();  // reaped: the pipe may still hold its last words
}

void PtyProcess::send(std::string_view bytes) {
  if (master_closed_) return;  // nobody is left to read them
  to_send_.append(bytes);
  flush_input();
}

void PtyProcess::set_size(int rows, int cols) {
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyProcess::fg() {
  if (job_pid_ > 0 && !status_.ended) kill(pid_, SIGUSR1);
}

pid_t PtyProcess::foreground_group() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

void PtyProcess::kill_now() {
  if (status_.ended || pid_ < 0) return;
  if (job_pid_ > 0) kill(-job_pid_, SIGKILL);
  kill(-pid_, SIGKILL);  // its process group: the child made itself a session leader
  kill(pid_, SIGKILL);   // in case it had not got that far
  reap(true);
}

termios PtyProcess::termios_now() const {
  termios t{};
  tcgetattr(master_, &t);
  return t;
}

}  // namespace e2e
