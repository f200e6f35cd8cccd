// The bad network of the chaos load run: two relays per client, each in
// front of a server on loopback, and faults laid on them at random while
// the run lasts: latency with jitter, a bandwidth limit, stalls of 1-20 s,
// cuts at a random byte (FIN or RST), and spells of refusing connections.
// A stall or a refusal never lands on both relays of a client at once, so a
// client always has a way in. Everything it starts is on 127.0.0.1 and ends
// with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/chaos_relay.h"

namespace bench {

class LoadFaults {
 public:
  using Clock = std::chrono::steady_clock;

  // Relays for `clients` clients: client i's pair stands in front of
  // server_ports[i % n] and server_ports[(i + 1) % n]. A fault comes to each
  // client's pair every `mean_seconds` on average.
  LoadFaults(int clients, const std::vector<int>& server_ports, double mean_seconds, unsigned seed);

  // False when a relay could not listen.
  bool ok() const;
  // The host setting of client i: its two relays.
  std::string hosts(int client) const;
  // Lays the faults that are due and lifts those that are over.
  void tick(Clock::time_point now);
  // Lifts every fault and lays no more: the end of the run.
  void calm();

  // What was done: faults laid by kind, and what the relays saw.
  std::string summary() const;
  // Each fault as it is laid, with the time and the client, to `out`.
  void log_to(std::FILE* out) { log_ = out; }

 private:
  struct Pair {
    std::unique_ptr<store_test::ChaosRelay> relay[2];
    Clock::time_point shaped_until[2];
    Clock::time_point blocked_until[2];  // stalled or refusing
    Clock::time_point next_fault;
  };
  Clock::time_point next_time(Clock::time_point from);
  void lay(Pair& pair, Clock::time_point now);

  std::vector<Pair> pairs_;
  double mean_seconds_;
  bool calm_ = false;
  std::mt19937 rng_;
  std::map<std::string, int> laid_;
  std::FILE* log_ = nullptr;
  Clock::time_point start_;
};

}  // namespace bench
