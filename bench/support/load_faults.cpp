// Faults at random on the relays of the chaos load run.
#include "bench/support/load_faults.h"

#include <algorithm>
#include <cstdio>

namespace bench {

using store_test::ChaosRelay;

// Gives each client a pair of relays and lets tick() drive them: it ends shaping whose time has
// passed, then has lay() put one fault on each pair that is due. Nothing here runs on a timer, so
// faults start and shaping ends only as promptly as the caller ticks. One generator, rng_,
// supplies the times, relays, kinds and lengths, so an added or reordered draw changes the faults
// that follow for the same seed. calm() makes later ticks return at once, and summary() joins the
// kinds counted here with the relays' own counts.
LoadFaults::LoadFaults(int clients, const std::vector<int>& server_ports, double mean_seconds, unsigned seed)
    : pairs_(static_cast<std::size_t>(clients)), mean_seconds_(mean_seconds), rng_(seed), start_(Clock::now()) {
  const auto start = start_;
  for (std::size_t i = 0; i < pairs_.size(); ++i) {
    for (std::size_t k = 0; k < 2; ++k) {
      // The list must not be empty, as its size is the divisor. With three servers, client 2 gets
      // ports 2 and 0; with one, both relays lead to it.
      const int port = server_ports[(i + k) % server_ports.size()];
      // Each relay gets a seed of its own: seed 7, client 3, relay 1 gives 700 + 6 + 1 = 707.
      pairs_[i].relay[k] = std::make_unique<ChaosRelay>(port, static_cast<unsigned>(seed * 100 + i * 2 + k));
    }
    pairs_[i].next_fault = next_time(start);
  }
}

bool LoadFaults::ok() const {
  for (const Pair& p : pairs_)
    for (const auto& r : p.relay)
      if (r->port() == 0) return false;
  return true;
}

std::string LoadFaults::hosts(int client) const {
  const Pair& p = pairs_[static_cast<std::size_t>(client)];
  return "127.0.0.1:" + std::to_string(p.relay[0]->port()) + ",127.0.0.1:" + std::to_string(p.relay[1]->port());
}

LoadFaults::Clock::time_point LoadFaults::next_time(Clock::time_point from) {
  // Spread evenly from a tenth of the mean to 1.9 times it: the mean on
  // average, never two faults at once.
  std::uniform_real_distribution<double> spread(0.1 * mean_seconds_, 1.9 * mean_seconds_);
  // A mean of 20 s gives gaps from 2 to 38 s.
  return from + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(spread(rng_)));
}

void LoadFaults::tick(Clock::time_point now) {
  if (calm_) return;
  for (Pair& p : pairs_) {
    for (std::size_t k = 0; k < 2; ++k) {
      // A default time point means no shaping is in force; without that test each tick would reset
      // unshaped relays.
      if (p.shaped_until[k] != Clock::time_point{} && now >= p.shaped_until[k]) {
        p.relay[k]->shape({});
        p.shaped_until[k] = {};
      }
    }
    if (now >= p.next_fault) {
      lay(p, now);
      // Counted from now, not from the missed due time, so a late tick does not bring a burst of
      // faults to catch up.
      p.next_fault = next_time(now);
    }
  }
}

void LoadFaults::lay(Pair& p, Clock::time_point now) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); };
  const std::size_t k = static_cast<std::size_t>(pick(0, 1));
  ChaosRelay& r = *p.relay[k];
  // A stall or a refusal blocks a way in: never both of a client's at once.
  const bool other_blocked = now < p.blocked_until[1 - k];
  // Keeps the later end: a 5 s refusal laid 3 s into a 20 s stall leaves the way marked blocked
  // for the full 20 s.
  auto block = [&](int ms) { p.blocked_until[k] = std::max(p.blocked_until[k], now + std::chrono::milliseconds(ms)); };
  auto for_seconds = [&](int lo, int hi) { return now + std::chrono::seconds(pick(lo, hi)); };
  auto note = [&](const char* kind) {
    ++laid_[kind];
    if (log_)
      std::fprintf(log_, "fault at %.1f s: client %zu, relay %zu (port %d): %s\n",
                   std::chrono::duration<double>(now - start_).count(), static_cast<std::size_t>(&p - pairs_.data()), k,
                   r.port(), kind);
  };
  switch (pick(0, 5)) {
    case 0:
      r.shape({pick(20, 300), pick(0, 100), 0});
      // Latency and bandwidth share this one deadline per relay, so a later shaping also replaces
      // the end of an earlier one.
      p.shaped_until[k] = for_seconds(10, 60);
      note("latency");
      break;
    case 1:
      r.shape({0, 0, pick(2, 50) * 1000L});
      p.shaped_until[k] = for_seconds(10, 60);
      note("bandwidth");
      break;
    case 2: {
      if (other_blocked) {
        // A skipped fault uses up the pair's turn and is counted under its own kind; no other is
        // drawn instead.
        note("skipped (other way blocked)");
        break;
      }
      const int ms = pick(1000, 20000);
      r.stall(ms);
      block(ms);
      note("stall");
      break;
    }
    case 3:
      r.cut(ChaosRelay::Cut::kFin, 4000);
      note("cut (FIN)");
      break;
    case 4:
      r.cut(ChaosRelay::Cut::kRst, 4000);
      note("cut (RST)");
      break;
    default: {
      if (other_blocked) {
        note("skipped (other way blocked)");
        break;
      }
      const int ms = pick(5000, 30000);
      r.refuse(ms);
      block(ms);
      note("refusing");
      break;
    }
  }
}

void LoadFaults::calm() {
  calm_ = true;
  for (Pair& p : pairs_)
    for (auto& r : p.relay) r->shape({});
}

std::string LoadFaults::summary() const {
  std::string out = "faults laid:";
  for (const auto& [kind, n] : laid_) out += " " + kind + " " + std::to_string(n) + ",";
  ChaosRelay::Counts all;
  for (const Pair& p : pairs_)
    for (const auto& r : p.relay) {
      const auto c = r->counts();
      all.connections += c.connections;
      all.refused += c.refused;
      all.fin_cuts += c.fin_cuts;
      all.rst_cuts += c.rst_cuts;
      all.bytes += c.bytes;
    }
  char buf[200];
  std::snprintf(buf, sizeof buf,
                "\nrelays: %d connections, %d refused, %d cut by FIN, %d cut by RST (cuts of relays with no "
                "connection do nothing), %.1f MB relayed",
                all.connections, all.refused, all.fin_cuts, all.rst_cuts, static_cast<double>(all.bytes) / 1e6);
  // Drops the comma after the last kind; with no faults laid the text ends in a colon and stays as
  // it is.
  if (out.back() == ',') out.pop_back();
  return out + buf;
}

}  // namespace bench
