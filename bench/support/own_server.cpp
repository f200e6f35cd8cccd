// Starting, stopping and measuring a benchmark's own server.
#include "bench/support/own_server.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace bench {

namespace {

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string script() { return std::string(BRIVOLA_SOURCE_DIR) + "/scripts/test-db-server.sh"; }

long status_field(long pid, const char* name) {
  std::ifstream in(pid ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  const std::string key = std::string(name) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return -1;
}

}  // namespace

int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

OwnServer::OwnServer(std::string dir) : dir_(std::move(dir)) {
  // A larger buffer pool than the tests' server (a room of a million rows is
  // measured from memory, as on a real server) and room for a load run's
  // clients.
  const std::string cmd =
      "mkdir -p " + quoted(dir_) +
      " && BRIVOLA_TEST_DB_EXTRA_ARGS='--innodb-buffer-pool-size=256M --max-connections=300' bash " + quoted(script()) +
      " start " + quoted(dir_) + " >&2";
  if (std::system(cmd.c_str()) != 0) return;
  // The script chose a port that was free and wrote it down.
  std::ifstream(dir_ + "/test-mariadb/port") >> port_;
  std::ifstream pidfile(dir_ + "/test-mariadb/data.pid");
  pidfile >> pid_;
}

OwnServer::~OwnServer() {
  if (port_ == 0) return;
  const std::string cmd = "bash " + quoted(script()) + " stop " + quoted(dir_) + " >/dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "bench: stopping the server of %s failed\n", dir_.c_str());
}

std::int64_t OwnServer::cpu_ns() const { return process_cpu_ns(pid_); }

std::int64_t process_cpu_ns(long pid) {
  if (pid <= 0) return -1;
  // The process's user and system time, which keeps what its threads that
  // have ended took (a server's threads come and go with its connections;
  // summed over the threads alive at each reading, a run in which threads
  // ended could even come out below zero). In clock ticks: 10 ms.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  const std::size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  long long utime = -1, stime = -1;
  // From the state (field 3) on: utime is field 14, stime 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::atoll(field.c_str());
    if (n == 15) stime = std::atoll(field.c_str());
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (utime < 0 || stime < 0 || ticks <= 0) return -1;
  return (utime + stime) * (1'000'000'000LL / ticks);
}

long peak_rss_kib(long pid) { return status_field(pid, "VmHWM"); }
long rss_kib(long pid) { return status_field(pid, "VmRSS"); }

}  // namespace bench
