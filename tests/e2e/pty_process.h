// A child process on a fresh pseudo-terminal: the pty master, standard error
// on a pipe (or the terminal), the input queue and the child's end. Knows
// nothing of what the bytes mean; PtyTerminal interprets them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

using Millis = std::chrono::milliseconds;

struct ExitStatus {
  bool ended = false;  // the child has been reaped
  int code = -1;       // exit status, or -1 if ended by a signal
  int signal = 0;      // terminating signal, or 0
  std::string describe() const;
};

struct Launch {
  std::vector<std::string> argv;  // argv[0]: a path, or a name looked up in PATH
  // Set on top of the inherited environment, after TERM=xterm-256color and
  // LANG/LC_ALL=C.UTF-8; COLUMNS, LINES and TMUX* are dropped.
  std::vector<std::pair<std::string, std::string>> env;
  int rows = 30;
  int cols = 100;
  bool capture_stderr = true;
  std::string working_directory;
  // Run the program as a job of a minimal shell: the shell leads the
  // terminal's session, the program has a process group of its own in the
  // terminal's foreground. Only then can it be stopped by a stop signal (the
  // system discards SIGTSTP in a process group no one in the session
  // controls). pid() is then the program's, the exit status mirrors it.
  bool job_control = false;
  // With job_control: the shell takes the terminal back when the program
  // stops, as an interactive shell does for its prompt, and gives it back
  // at fg(), continuing the program only if it is stopped (bash sends no
  // SIGCONT to a job that runs).
  bool shell_takes_terminal = false;
};

class PtyProcess {
 public:
  using OutputSink = std::function<void(std::string_view)>;

  // Throws std::runtime_error when the pty cannot be made or the program not
  // started (exec failures included, with their reason).
  explicit PtyProcess(const Launch& launch);
  // Kills the child's process group if it still runs.
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  // Waits up to `wait` for output, room for input or the child's end, then
  // takes in everything ready: terminal bytes go to `sink` as they are read.
  void poll(Millis wait, const OutputSink& sink);
  // Queues bytes for the program's input and writes what the pty accepts now.
  void send(std::string_view bytes);
  // Sets the pty's size; the kernel sends SIGWINCH to the child's foreground group.
  void set_size(int rows, int cols);
  // SIGKILL to the child's process group, then reaps it.
  void kill_now();
  // The shell's fg (shell_takes_terminal): the program's group gets the
  // terminal and, if stopped, SIGCONT.
  void fg();
  // With job_control: the program is stopped, as its shell's wait last
  // reported it (and a shell that takes the terminal has taken it).
  bool job_stopped() const { return job_stopped_; }
  int job_stops() const { return job_stops_; }  // the stops reported so far
  // The terminal's foreground process group (-1 when unknown).
  pid_t foreground_group() const;

  pid_t pid() const { return job_pid_ > 0 ? job_pid_ : pid_; }
  const ExitStatus& status() const { return status_; }
  // The child is reaped and its terminal and error output read to the end
  // (or a descendant still holds them past a short grace period).
  bool finished() const;
  const std::string& stderr_text() const { return err_text_; }
  const termios& termios_at_start() const { return start_termios_; }
  // The line settings now: the master reads the slave's, also once the
  // program has closed it.
  termios termios_now() const;

 private:
  void read_master(const OutputSink& sink);
  void read_err();
  void read_shell();
  void flush_input();
  void reap(bool block);

  int master_ = -1;
  int err_fd_ = -1;    // read end of the standard error pipe
  int pid_fd_ = -1;    // wakes poll() when the child ends, where the kernel has pidfds
  int shell_fd_ = -1;  // the job-control shell's reports
  bool job_stopped_ = false;
  int job_stops_ = 0;
  pid_t pid_ = -1;
  pid_t job_pid_ = -1;  // the program, when it runs as a job
  ExitStatus status_;
  std::chrono::steady_clock::time_point reaped_at_;
  bool master_closed_ = false;   // every holder of the slave has closed it
  bool hangup_pending_ = false;  // a read said so while the child still ran
  std::string err_text_;
  std::string to_send_;
  termios start_termios_{};
};

}  // namespace e2e
