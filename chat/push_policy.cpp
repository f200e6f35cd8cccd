// When the wait for the next commit is worth it: see push_policy.h.
#include "chat/push_policy.h"

namespace chat {

void PushPolicy::start(std::int64_t) {
  state_ = State::Trying;
  wakes_.clear();
  short_timeouts_ = 0;
}

void PushPolicy::moved(std::int64_t now) {
  if (state_ != State::Off) start(now);
}

void PushPolicy::probed(std::int64_t now, std::uint64_t seqno) {
  if (state_ == State::Trying) {
    state_ = State::Pushing;
    return;
  }
  if (state_ != State::Busy) return;
  // The count of the cluster's commits since the last: calm below the
  // line, else counted again later.
  const std::int64_t elapsed = now - count_at_;
  const double per_second = elapsed > 0 && seqno >= count_seqno_
                                ? static_cast<double>(seqno - count_seqno_) * 1000.0 / static_cast<double>(elapsed)
                                : 0;
  if (elapsed > 0 && per_second < rules_.calm_per_second) {
    state_ = State::Pushing;
    wakes_.clear();
    return;
  }
  count_seqno_ = seqno;
  count_at_ = now;
  until_ = now + rules_.calm_check_ms;
}

void PushPolicy::woke(std::int64_t now, std::uint64_t seqno) {
  if (state_ == State::Trying) state_ = State::Pushing;
  if (state_ != State::Pushing) return;
  short_timeouts_ = 0;
  wakes_.push_back(now);
  while (static_cast<int>(wakes_.size()) > rules_.busy_wakes) wakes_.pop_front();
  if (static_cast<int>(wakes_.size()) == rules_.busy_wakes && now - wakes_.front() < rules_.busy_window_ms) {
    state_ = State::Busy;
    count_seqno_ = seqno;
    count_at_ = now;
    until_ = now + rules_.calm_check_ms;
  }
}

void PushPolicy::timed_out(std::int64_t now, std::int64_t waited_ms) {
  if (!waits()) return;
  // A quiet cluster times out once a wait; far sooner, again and again, the
  // server is not doing what the wait asks.
  if (waited_ms * 2 >= rules_.wait_ms) {
    short_timeouts_ = 0;
    return;
  }
  if (++short_timeouts_ >= rules_.storm_timeouts) rest(now);
}

void PushPolicy::refused(std::int64_t) {
  if (state_ != State::Off) state_ = State::Refused;
}

void PushPolicy::sequence_changed(std::int64_t now) {
  if (state_ != State::Off && state_ != State::Refused) rest(now);
}

void PushPolicy::lost(std::int64_t now) {
  if (state_ != State::Off && state_ != State::Refused) rest(now);
}

void PushPolicy::rest(std::int64_t now) {
  state_ = State::Resting;
  short_timeouts_ = 0;
  wakes_.clear();
  until_ = now + rules_.rest_ms;
}

std::optional<std::int64_t> PushPolicy::next_due() const {
  if (state_ == State::Resting || state_ == State::Busy) return until_;
  return std::nullopt;
}

bool PushPolicy::due(std::int64_t now) {
  if (now < until_) return false;
  if (state_ == State::Resting) {
    start(now);
    return false;
  }
  if (state_ == State::Busy) {
    // Counted again at the probe's answer; not due again before that.
    until_ = now + rules_.calm_check_ms;
    return true;
  }
  return false;
}

const char* push_state_name(PushPolicy::State state) {
  switch (state) {
    case PushPolicy::State::Off: return "off";
    case PushPolicy::State::Trying: return "trying";
    case PushPolicy::State::Pushing: return "pushing";
    case PushPolicy::State::Busy: return "busy";
    case PushPolicy::State::Resting: return "resting";
    case PushPolicy::State::Refused: return "refused";
  }
  return "";
}

}  // namespace chat
