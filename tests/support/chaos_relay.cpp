// The relay that makes the network bad on demand.
#include "tests/support/chaos_relay.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "tests/support/loopback_socket.h"

namespace store_test {

using namespace loopback;

namespace {

// Held per direction before the relay stops reading from that side: enough
// for any statement or result the chat sends, small enough that a stall is
// felt by the sender soon.
constexpr std::size_t kHoldLimit = 1 << 20;
// The longest a link's loop sleeps, so a change of the faults or the end of
// the relay is seen soon.
constexpr int kTickMs = 20;
#ifdef _WIN32
constexpr int kShutWrite = SD_SEND;
#else
constexpr int kShutWrite = SHUT_WR;
#endif

// A close that sends an RST instead of a FIN: no lingering data.
void close_reset(int fd) {
  linger l{1, 0};
  ::setsockopt(sock(fd), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  close_fd(fd);
}

struct Chunk {
  std::int64_t due;
  std::string bytes;
};

// One direction of a link: what came from `from`, held until it is due.
struct Way {
  int from = -1, to = -1;
  std::deque<Chunk> queue;
  std::size_t held = 0;
  std::int64_t last_due = 0;
  double tokens = 0;
  std::int64_t refilled = 0;
  bool ended = false;  // `from` closed or failed
};

}  // namespace

struct ChaosRelay::Link {
  int client = -1, server = -1;
  std::atomic<long long> passed{0};
  std::atomic<long long> cut_at{-1};
  std::atomic<int> cut_how{0};
  std::atomic<bool> done{false};
  std::thread thread;
};

ChaosRelay::ChaosRelay(int server_port, unsigned seed) : server_port_(server_port), rng_(seed) {
  try {
    listener_ = listen_loopback(64, &port_);
    make_wake_pair(wake_);
  } catch (const std::exception&) {
    port_ = 0;
    return;
  }
  thread_ = std::thread([this] { serve(); });
}

ChaosRelay::~ChaosRelay() {
  stopping_ = true;
  if (wake_[1] >= 0) wake(wake_[1]);
  if (thread_.joinable()) thread_.join();
  for (auto& link : links_)
    if (link->thread.joinable()) link->thread.join();
  for (int fd : {listener_, wake_[0], wake_[1]})
    if (fd >= 0) close_fd(fd);
}

std::int64_t ChaosRelay::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ChaosRelay::shape(const Shape& s) {
  std::lock_guard lock(mutex_);
  shape_ = s;
}

ChaosRelay::Shape ChaosRelay::shape() const {
  std::lock_guard lock(mutex_);
  return shape_;
}

void ChaosRelay::stall(int ms) {
  std::lock_guard lock(mutex_);
  stall_until_ = std::max(stall_until_, now_ms() + ms);
}

void ChaosRelay::refuse(int ms) {
  std::lock_guard lock(mutex_);
  refuse_until_ = std::max(refuse_until_, now_ms() + ms);
}

void ChaosRelay::cut(Cut how, int within_bytes) {
  std::lock_guard lock(mutex_);
  for (auto& link : links_) {
    if (link->done) continue;
    const long long at = within_bytes > 0 ? static_cast<long long>(rng_() % static_cast<unsigned>(within_bytes)) : 0;
    link->cut_how = static_cast<int>(how);
    link->cut_at = link->passed + at;
  }
}

void ChaosRelay::cut_after(Cut how, long long bytes) {
  std::lock_guard lock(mutex_);
  for (auto& link : links_) {
    if (link->done) continue;
    link->cut_how = static_cast<int>(how);
    link->cut_at = link->passed + bytes;
  }
}

ChaosRelay::Counts ChaosRelay::counts() const {
  std::lock_guard lock(mutex_);
  return counts_;
}

int ChaosRelay::delay_ms() {
  // Called with the mutex held.
  if (shape_.jitter_ms <= 0) return shape_.latency_ms;
  const int spread = 2 * shape_.jitter_ms + 1;
  const int d = shape_.latency_ms - shape_.jitter_ms + static_cast<int>(rng_() % static_cast<unsigned>(spread));
  return std::max(d, 0);
}

void ChaosRelay::serve() {
  for (;;) {
    pollfd fds[2] = {{sock(listener_), POLLIN, 0}, {sock(wake_[0]), POLLIN, 0}};
    if (poll_fds(fds, 2, -1) < 0) continue;
    if (fds[1].revents || stopping_) return;
    const int client = accept_fd(listener_);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    // Links that ended give back their threads here.
    for (auto it = links_.begin(); it != links_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = links_.erase(it);
      } else {
        ++it;
      }
    }
    if (now_ms() < refuse_until_) {
      ++counts_.refused;
      close_reset(client);
      continue;
    }
    auto link = std::make_shared<Link>();
    link->client = client;
    ++counts_.connections;
    links_.push_back(link);
    link->thread = std::thread([this, link] { relay(link); });
  }
}

void ChaosRelay::relay(const std::shared_ptr<Link>& link) {
  link->server = connect_loopback(server_port_, false);
  if (link->server < 0) {
    close_reset(link->client);
    link->done = true;
    return;
  }
  Way ways[2];
  ways[0].from = ways[1].to = link->client;
  ways[0].to = ways[1].from = link->server;
  std::vector<char> buf(1 << 16);
  bool cut = false;

  // Sends what is due of one direction, within the bandwidth and up to a
  // cut point; true when the cut point is reached.
  auto send_due = [&](Way& w, std::int64_t now, const Shape& s) {
    while (!w.queue.empty() && w.queue.front().due <= now) {
      Chunk& c = w.queue.front();
      std::size_t n = c.bytes.size();
      if (s.bytes_per_second > 0) {
        const double burst = std::max(1500.0, static_cast<double>(s.bytes_per_second) / 10);
        w.tokens = std::min(
            burst, w.tokens + static_cast<double>(now - w.refilled) * static_cast<double>(s.bytes_per_second) / 1000.0);
        w.refilled = now;
        n = std::min(n, static_cast<std::size_t>(w.tokens));
        if (n == 0) return false;
      }
      const long long cut_at = link->cut_at;
      if (cut_at >= 0) n = std::min(n, static_cast<std::size_t>(std::max(0LL, cut_at - link->passed)));
      if (n > 0 && !send_all(w.to, c.bytes.data(), n)) {
        w.ended = true;
        return false;
      }
      if (s.bytes_per_second > 0) w.tokens -= static_cast<double>(n);
      link->passed += static_cast<long long>(n);
      {
        std::lock_guard lock(mutex_);
        counts_.bytes += static_cast<long long>(n);
      }
      c.bytes.erase(0, n);
      w.held -= n;
      if (c.bytes.empty()) w.queue.pop_front();
      if (cut_at >= 0 && link->passed >= cut_at) return true;
    }
    return false;
  };

  while (!stopping_) {
    Shape s;
    std::int64_t stall_until;
    {
      std::lock_guard lock(mutex_);
      s = shape_;
      stall_until = stall_until_;
    }
    std::int64_t now = now_ms();
    const bool stalled = now < stall_until;
    if (link->cut_at >= 0 && link->passed >= link->cut_at) cut = true;
    if (!stalled && !cut)
      for (Way& w : ways)
        if (send_due(w, now, s)) cut = true;
    if (cut) break;
    // A side that closed ends the link once what it sent has gone on.
    if ((ways[0].ended && ways[0].queue.empty()) || (ways[1].ended && ways[1].queue.empty())) break;

    pollfd fds[2];
    int wanted[2];
    std::size_t count = 0;
    for (int i = 0; i < 2; ++i) {
      if (!ways[i].ended && !stalled && ways[i].held < kHoldLimit) {
        fds[count] = {sock(ways[i].from), POLLIN, 0};
        wanted[count++] = i;
      }
    }
    int timeout = kTickMs;
    for (const Way& w : ways) {
      if (w.queue.empty()) continue;
      const std::int64_t at = std::max(w.queue.front().due, stalled ? stall_until : now);
      // Waiting for the bandwidth to allow more takes at least a tick of the clock.
      const std::int64_t wait = std::max<std::int64_t>(at - now, s.bytes_per_second > 0 ? 1 : 0);
      timeout = static_cast<int>(std::min<std::int64_t>(wait, timeout));
    }
    if (poll_fds(fds, count, timeout) <= 0) continue;
    now = now_ms();
    for (std::size_t k = 0; k < count; ++k) {
      if (!fds[k].revents) continue;
      Way& w = ways[wanted[k]];
      const auto n = ::recv(sock(w.from), buf.data(), static_cast<int>(buf.size()), 0);
      if (n <= 0) {
        w.ended = true;
        continue;
      }
      std::int64_t due;
      {
        std::lock_guard lock(mutex_);
        due = std::max(w.last_due, now + delay_ms());
      }
      w.last_due = due;
      w.queue.push_back({due, std::string(buf.data(), static_cast<std::size_t>(n))});
      w.held += static_cast<std::size_t>(n);
    }
  }

  if (cut) {
    // Counted before the peers can see the cut.
    std::lock_guard lock(mutex_);
    ++(static_cast<Cut>(link->cut_how.load()) == Cut::kRst ? counts_.rst_cuts : counts_.fin_cuts);
  }
  if (cut && static_cast<Cut>(link->cut_how.load()) == Cut::kRst) {
    close_reset(link->client);
    close_reset(link->server);
  } else {
    // An orderly close: a FIN each way, then what still comes is read and
    // dropped until the peers close too (a close with unread data would
    // send an RST instead).
    int open[2] = {link->client, link->server};
    for (int fd : open) ::shutdown(sock(fd), kShutWrite);
    const std::int64_t until = now_ms() + 2000;
    while (now_ms() < until && (open[0] >= 0 || open[1] >= 0)) {
      pollfd fds[2];
      std::size_t count = 0;
      for (int fd : open)
        if (fd >= 0) fds[count++] = {sock(fd), POLLIN, 0};
      if (poll_fds(fds, count, kTickMs) <= 0) continue;
      for (std::size_t k = 0; k < count; ++k) {
        if (!fds[k].revents || ::recv(fds[k].fd, buf.data(), static_cast<int>(buf.size()), 0) > 0) continue;
        for (int& fd : open)
          if (fd >= 0 && sock(fd) == fds[k].fd) fd = -1;
      }
    }
    close_fd(link->client);
    close_fd(link->server);
  }
  link->done = true;
}

}  // namespace store_test
