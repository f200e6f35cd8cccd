// The host name's lookup on a detached thread (the resolver itself, per
// platform: host_resolver.h), bounded while the caller's hook runs.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "store/host_lookup.h"
#include "store/host_resolver.h"

namespace store {

namespace {

// Shared by the caller and the lookup's thread, which may outlive the wait.
struct Pending {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  HostLookup result;
};

}  // namespace

HostLookup look_up_host(const std::string& host, int timeout_ms, const std::function<void()>& hook) {
  auto pending = std::make_shared<Pending>();
  std::thread([pending, host] {
    HostLookup r = resolve_host(host);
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
