// The MariaDB server with TLS of tests/support/tls-db-server.sh: its CA and
// certificates (file()), the accounts brivola_tls / brivola-tls-pw (native)
// and brivola_ed / brivola-ed-pw (ed25519). On Linux the test starts it in
// a directory of its own and stops it when it goes; under wine a ctest
// fixture started it (tests/windows/tls-server.sh) and names its directory
// in BRIVOLA_TEST_TLS_DIR. Starting takes seconds: one per test suite.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/temp_dir.h"
#endif

namespace testing_support {

inline constexpr const char* kTlsUser = "brivola_tls";
inline constexpr const char* kTlsPassword = "brivola-tls-pw";

#ifdef _WIN32
class TlsServer {
 public:
  TlsServer() {
    if (const char* dir = std::getenv("BRIVOLA_TEST_TLS_DIR")) dir_ = dir;
    std::ifstream(file("port")) >> port_;
  }
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  std::string file(const char* name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  int port_ = 0;
};
#else
class TlsServer {
 public:
  TlsServer() : dir_("brivola-tls") {
    port_ = free_port();
    const std::string command = "timeout 120 bash " + std::string(BRIVOLA_SOURCE_DIR) +
                                "/tests/support/tls-db-server.sh start " + dir_.path() + " " + std::to_string(port_) +
                                " >/dev/null";
    ok_ = port_ > 0 && std::system(command.c_str()) == 0;
  }
  ~TlsServer() {
    const std::string command =
        "timeout 30 bash " + std::string(BRIVOLA_SOURCE_DIR) + "/tests/support/tls-db-server.sh stop " + dir_.path();
    [[maybe_unused]] int rc = std::system(command.c_str());
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string file(const char* name) const { return dir_ / name; }

 private:
  // A port the kernel just gave out, so free now; 0 when none came.
  static int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool got = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0;
    ::close(fd);
    return got ? ntohs(a.sin_port) : 0;
  }
  TempDir dir_;
  int port_ = 0;
  bool ok_ = false;
};
#endif

}  // namespace testing_support
