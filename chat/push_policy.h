// When the wait for a cluster's next commit is worth it, and when the
// once-a-second look does better (pure: told the times, never reading a
// clock).
//
// Every commit anywhere on the cluster ends every client's wait, and each
// wake costs two statements (the look it starts, the next wait). The look
// costs one a second. So the wait is kept while wake-ups come at most about
// once a second, and given up for the look while they come faster (21
// within less than 20 seconds: busy), until the cluster's commits, read from
// its transaction numbers every ten seconds, have fallen under 0.8 a second
// (calm again): a rule with hysteresis, so a rate near the line does not
// switch at every burst, and a window long enough that a quieter room's
// chance bursts seldom cross it. A node that does
// not offer the wait is left to the look until the chat moves to another;
// a lost connection, a sequence that changed (a node or the cluster started
// anew) or time-outs that come far sooner than asked are left to the look
// for a while, then tried again. Nothing of it is ever shown to the user.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace chat {

class PushPolicy {
 public:
  enum class State {
    Off,      // not asked for (the look, or neither)
    Trying,   // connecting and probing: the look meanwhile
    Pushing,  // the wait is in use: no look once a second
    Busy,     // wake-ups too frequent: the look, the rate read now and then
    Resting,  // after a fault: the look, tried again later
    Refused,  // this node offers no wait: the look until the chat moves
  };

  struct Rules {
    std::int64_t wait_ms = 30000;         // the time-out asked of each wait
    int busy_wakes = 21;                  // this many wake-ups...
    std::int64_t busy_window_ms = 20000;  // ...within less than this: busy (above one a second)
    std::int64_t calm_check_ms = 10000;   // while busy, the commits are counted this often
    double calm_per_second = 0.8;         // and under this many a second it has calmed
    int storm_timeouts = 3;               // so many time-outs in a row, each before half its time: a storm
    std::int64_t rest_ms = 30000;         // how long a fault leaves it to the look
  };

  PushPolicy() = default;
  explicit PushPolicy(Rules rules) : rules_(rules) {}

  // Asked for: try at once.
  void start(std::int64_t now);
  // The chat's connection moved to another node: try there at once (from
  // any state but Off).
  void moved(std::int64_t now);

  // What the waiting connection's answers said.
  void probed(std::int64_t now, std::uint64_t seqno);
  void woke(std::int64_t now, std::uint64_t seqno);
  void timed_out(std::int64_t now, std::int64_t waited_ms);
  void refused(std::int64_t now);
  void sequence_changed(std::int64_t now);
  void lost(std::int64_t now);

  State state() const { return state_; }
  // Whether the wait stands in for the once-a-second look.
  bool pushing() const { return state_ == State::Pushing; }
  // Whether a wait (or the first probe) should be under way.
  bool waits() const { return state_ == State::Trying || state_ == State::Pushing; }
  // When something is next due without an answer: busy, the count of the
  // commits (a probe); resting, the next try. None otherwise.
  std::optional<std::int64_t> next_due() const;
  // Called at next_due(): resting, it tries again (Trying); busy, a probe
  // is to be sent (true).
  bool due(std::int64_t now);

 private:
  void rest(std::int64_t now);

  Rules rules_;
  State state_ = State::Off;
  std::deque<std::int64_t> wakes_;  // the times of the latest wake-ups
  int short_timeouts_ = 0;
  std::int64_t until_ = 0;  // resting: the next try; busy: the next count
  // Busy: the transaction number at the last count, and when.
  std::uint64_t count_seqno_ = 0;
  std::int64_t count_at_ = 0;
};

const char* push_state_name(PushPolicy::State state);

}  // namespace chat
