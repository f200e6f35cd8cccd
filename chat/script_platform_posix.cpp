// The script commands' system services on POSIX: see script_platform.h.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "chat/script_platform.h"

namespace chat {

namespace {

volatile sig_atomic_t g_stop = 0;
int g_wake[2] = {-1, -1};  // written by the handler, so a pause ends at once

extern "C" void on_stop_signal(int) {
  g_stop = 1;
  if (g_wake[1] >= 0) {
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_wake[1], &byte, 1);
    errno = saved;
  }
}

}  // namespace

ScriptCharset script_charset() {
  const console::LocaleCharset locale = console::locale_charset();
  return {locale.name, locale.set, locale.served};
}

void write_errors_not_signals() { ::signal(SIGPIPE, SIG_IGN); }

void catch_stop_signals() {
  if (g_wake[0] < 0 && ::pipe(g_wake) == 0) {
    for (int fd : g_wake) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

bool output_gone() {
  // A pipe whose reader has gone reports an error on its write end, without
  // anything being written.
  pollfd out = {STDOUT_FILENO, 0, 0};
  return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0;
}

void pause_for(std::chrono::milliseconds time) {
  const auto end = std::chrono::steady_clock::now() + time;
  while (!stop_requested() && !output_gone()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd fds[2] = {{STDOUT_FILENO, 0, 0}, {g_wake[0], POLLIN, 0}};
    ::poll(fds, g_wake[0] >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (g_wake[0] >= 0 && (fds[1].revents & POLLIN)) {
      char drained[16];
      while (::read(g_wake[0], drained, sizeof drained) > 0) {}
    }
  }
}

}  // namespace chat
