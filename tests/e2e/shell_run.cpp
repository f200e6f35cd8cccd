// Running a shell script without a terminal: see shell_run.h.
#include "tests/e2e/shell_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/e2e/pty_terminal.h"

// Runs a script under /bin/sh with its standard streams on pipes and collects what it prints. Both
// wait_for() and finish() read through take(), which polls the two output pipes together, so a
// script that fills one is not stuck while the other is awaited. A descriptor of -1 marks a closed
// pipe, and both outputs at -1 end the reading. finish() then reaps the shell and stores its
// status, which tells the destructor that nothing is left to kill.
extern char** environ;

namespace e2e {

using Clock = std::chrono::steady_clock;

ShellRun::ShellRun(const std::string& script, const Env& env) {
  int in[2], out[2], err[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    const std::string_view v = *e;
    // The "=" limits a match to that one variable: LANG= goes but LANGUAGE= stays, while LC_ drops
    // LC_ALL and LC_CTYPE alike.
    if (v.rfind("BRIVOLA", 0) == 0 || v.rfind("LC_", 0) == 0 || v.rfind("LANG=", 0) == 0 || v.rfind("TERM=", 0) == 0)
      continue;
    environment.emplace_back(v);
  }
  environment.push_back("BRIVOLA=" + brivola_path());
  environment.emplace_back("LC_ALL=C.UTF-8");
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  // These pointers lead into the strings of `environment`, which must not grow or change from here
  // on.
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dash_c = "-c", text = script;
  char* argv[] = {sh.data(), dash_c.data(), text.data(), nullptr};
  pid_ = ::fork();
  if (pid_ == 0) {
    ::setsid();
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    // Were the child to keep in[1], the script would hold its own input open and never read its
    // end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  ::fcntl(in_, F_SETFD, FD_CLOEXEC);
  ::fcntl(out_, F_SETFD, FD_CLOEXEC);
  ::fcntl(err_, F_SETFD, FD_CLOEXEC);
}

ShellRun::~ShellRun() {
  // Once finish() has reaped the shell its pid may be reused, so only an unreaped one is
  // signalled.
  if (status_ == kRunning) {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) ::close(fd);
}

void ShellRun::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(in_, bytes.data(), bytes.size());
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void ShellRun::close_input() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

void ShellRun::signal_group(int sig) { ::kill(-pid_, sig); }

bool ShellRun::wait_for(const std::function<bool(const std::string& out)>& done, Millis budget) {
  const auto end = Clock::now() + budget;
  while (!done(out_text_)) {
    // Checked after `done`, so text that arrived just before the end still counts.
    if (out_ < 0 && err_ < 0) return false;
    const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
    if (left <= 0) return false;
    take(static_cast<int>(left));
  }
  return true;
}

bool ShellRun::wait_for_text(const std::string& text, Millis budget) {
  return wait_for([&](const std::string& out) { return out.find(text) != std::string::npos; }, budget);
}

int ShellRun::finish(Millis budget) {
  close_input();
  const auto end = Clock::now() + budget;
  while (out_ >= 0 || err_ >= 0) {
    const auto left = std::chrono::duration_cast<Millis>(end - Clock::now()).count();
    if (left <= 0) {
      ADD_FAILURE() << "the script did not end within " << budget.count() << " ms; output so far:\n"
                    << out_text_ << "\nerrors:\n"
                    << err_text_;
      ::kill(-pid_, SIGKILL);
      break;
    }
    take(static_cast<int>(left));
  }
  int wstatus = 0;
  ::waitpid(pid_, &wstatus, 0);
  // A script ending in "exit 3" gives 3; a failed execve gives 127.
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return status_;
}

void ShellRun::take(int wait_ms) {
  // poll() ignores negative descriptors, so a closed pipe needs no case of its own.
  pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  if (::poll(fds, 2, wait_ms) <= 0) return;
  int* fd[2] = {&out_, &err_};
  std::string* sink[2] = {&out_text_, &err_text_};
  for (int i = 0; i < 2; ++i) {
    // Any event leads to a read: a bare hang-up then returns 0 and closes the pipe.
    if (*fd[i] < 0 || fds[i].revents == 0) continue;
    char buf[4096];
    const ssize_t n = ::read(*fd[i], buf, sizeof buf);
    if (n > 0) {
      sink[i]->append(buf, static_cast<std::size_t>(n));
    } else {
      ::close(*fd[i]);
      *fd[i] = -1;
    }
  }
}

}  // namespace e2e
