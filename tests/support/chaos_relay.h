// A TCP relay on loopback in front of a real server that makes the network
// bad on demand: latency with jitter, a bandwidth limit, stalls, cuts at a
// random byte (a FIN, as a peer that closes, or an RST, as a peer or a
// middlebox that drops the connection), and spells of refusing new
// connections, as a node that is down. Any number of connections, each
// relayed by a thread of its own; the faults apply to all of them and may
// change while they run. Bytes keep their order whatever the jitter.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace store_test {

class ChaosRelay {
 public:
  enum class Cut { kFin, kRst };

  struct Shape {
    int latency_ms = 0;         // each way
    int jitter_ms = 0;          // latency varies by up to this much either way
    long bytes_per_second = 0;  // 0: no limit
  };

  explicit ChaosRelay(int server_port, unsigned seed = 1);
  ~ChaosRelay();
  ChaosRelay(const ChaosRelay&) = delete;
  ChaosRelay& operator=(const ChaosRelay&) = delete;

  // 0 when the relay could not listen.
  int port() const { return port_; }

  void shape(const Shape& s);
  Shape shape() const;
  // Nothing moves either way for this long; the connections stay open and
  // what arrives meanwhile is held.
  void stall(int ms);
  // Every open connection is cut once this many more bytes (0 to
  // within_bytes - 1, drawn per connection, counted both ways) have passed.
  void cut(Cut how, int within_bytes);
  // The same at exactly `bytes` more bytes.
  void cut_after(Cut how, long long bytes);
  // New connections are reset at once for this long (open ones go on).
  void refuse(int ms);

  // What the relay did so far.
  struct Counts {
    int connections = 0, refused = 0, fin_cuts = 0, rst_cuts = 0;
    long long bytes = 0;
  };
  Counts counts() const;

 private:
  struct Link;
  void serve();
  void relay(const std::shared_ptr<Link>& link);
  std::int64_t now_ms() const;
  int delay_ms();

  int server_port_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};

  mutable std::mutex mutex_;  // guards everything below
  Shape shape_;
  std::int64_t stall_until_ = 0;
  std::int64_t refuse_until_ = 0;
  std::mt19937 rng_;
  Counts counts_;
  std::list<std::shared_ptr<Link>> links_;
  std::thread thread_;
};

}  // namespace store_test
