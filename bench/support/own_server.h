// A MariaDB server of a benchmark's own: on 127.0.0.1, a free port picked at
// start, data under a directory the caller names (reused by later runs),
// started and stopped with scripts/test-db-server.sh. Also the server's CPU
// time, read from /proc, to put a figure on what the clients cost it.
#pragma once

#include <cstdint>
#include <string>

namespace bench {

class OwnServer {
 public:
  // Starts the server; ok() says whether it answers. dir is created.
  explicit OwnServer(std::string dir);
  ~OwnServer();
  OwnServer(const OwnServer&) = delete;
  OwnServer& operator=(const OwnServer&) = delete;

  bool ok() const { return pid_ > 0; }
  int port() const { return port_; }
  long pid() const { return pid_; }
  // CPU time the server has used so far, in nanoseconds (every thread's
  // run time from /proc/PID/task/*/schedstat); -1 when unreadable.
  std::int64_t cpu_ns() const;

  // The tests' administrator account that the start script makes.
  static constexpr const char* kUser = "brivola_admin";
  static constexpr const char* kPassword = "brivola-test-admin";

 private:
  std::string dir_;
  int port_ = 0;
  long pid_ = 0;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int free_port();

// A process's time on the processors, all its threads, those that have
// ended too, in nanoseconds at the clock tick's resolution (-1: not
// readable, e.g. gone).
std::int64_t process_cpu_ns(long pid);

// Peak and current resident size of a process (self by default), in KiB,
// from /proc/PID/status (VmHWM, VmRSS); -1 when unreadable.
long peak_rss_kib(long pid = 0);
long rss_kib(long pid = 0);

}  // namespace bench
