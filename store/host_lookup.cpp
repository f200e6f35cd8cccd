// The host name's lookup with getaddrinfo on a detached thread: the same on
// POSIX and Windows, where Winsock must be started before the first lookup.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "store/host_lookup.h"

namespace store {

namespace {

// Shared by the caller and the lookup's thread, which may outlive the wait.
struct Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  HostLookup result;
};

std::string numeric(const addrinfo* a) {
  char text[NI_MAXHOST] = {};
  // Winsock counts the address's length in a size_t, the call in an int.
  const auto length = static_cast<socklen_t>(a->ai_addrlen);
  if (getnameinfo(a->ai_addr, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
  return text;
}

// Winsock counts its starts; this one is never undone, like the library's.
void start_sockets() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  static_cast<void>(started);
#endif
}

}  // namespace

bool is_numeric_host(const std::string& host) {
  start_sockets();
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  const bool numeric_form = getaddrinfo(host.c_str(), nullptr, &hints, &list) == 0;
  if (list) freeaddrinfo(list);
  return numeric_form;
}

HostLookup look_up_host(const std::string& host, int timeout_ms, const std::function<void()>& hook) {
  start_sockets();
  auto pending = std::make_shared<Pending>();
  std::thread([pending, host] {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const int rc = getaddrinfo(host.c_str(), nullptr, &hints, &list);
    HostLookup r;
    for (const addrinfo* a = rc == 0 ? list : nullptr; a; a = a->ai_next) {
      std::string text = numeric(a);
      if (!text.empty()) r.addresses.push_back(std::move(text));
    }
    r.found = !r.addresses.empty();
    if (!r.found) r.why = rc != 0 ? gai_strerror(rc) : "no address";
    if (list) freeaddrinfo(list);
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->result = std::move(r);
    pending->done = true;
    pending->done_cv.notify_all();
  }).detach();

  using namespace std::chrono;
  const auto deadline = steady_clock::now() + milliseconds(timeout_ms);
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(pending->mutex);
      pending->done_cv.wait_for(lock, milliseconds(100), [&] { return pending->done; });
      if (pending->done) return pending->result;
    }
    if (hook) hook();
    if (steady_clock::now() >= deadline) {
      HostLookup r;
      r.timed_out = true;
      r.why = "no answer from the name server within the connect time-out";
      return r;
    }
  }
}

}  // namespace store
