// The wait for a cluster's next commit in the chat: see push_wait.h.
#include "chat/push_wait.h"

#include "console/base/wait_set.h"
#include "console/keyboard/idle.h"

namespace chat {

namespace {

// Not due by itself: the policy's next time, or an answer, says when.
constexpr std::int64_t kIdleMs = 60000;

}  // namespace

PushWait::~PushWait() { stop(); }

void PushWait::start(ServerLink& link, LiveCheck& live, int wait_seconds) {
  stop();
  if (!store::answers_wait_without_blocking() || !link.can_connect_beside()) return;
  link_ = &link;
  live_ = &live;
  wait_seconds_ = wait_seconds;
  read_ms_ = static_cast<std::int64_t>(link.options().read_timeout) * 1000;
  PushPolicy::Rules rules;
  rules.wait_ms = static_cast<std::int64_t>(wait_seconds) * 1000;
  policy_ = PushPolicy(rules);
  moves_ = link.moves();
  policy_.start(console::MILLISECONDS());
  handle_ = console::IDLEADD([this] { run(); }, [this] { return due(); });
}

void PushWait::stop() {
  if (handle_ != 0) console::IDLEDEL(handle_);
  handle_ = 0;
  drop();
  if (live_) live_->push_in_use(false);
  live_ = nullptr;
  link_ = nullptr;
}

void PushWait::watch() {
  if (watch_ != 0) console::unwatch(watch_);
  watch_ = 0;
  announced_ = false;
  // The answer ends the idle sleep; it is read in the next idle pass, after
  // a key that came first.
  if (wait_ && wait_->pending() && wait_->socket() >= 0)
    watch_ = console::watch_socket(wait_->socket(), [this] { announced_ = true; });
}

void PushWait::drop() {
  // Unwatched before its socket closes.
  if (watch_ != 0) console::unwatch(watch_);
  watch_ = 0;
  announced_ = false;
  wait_.reset();
}

void PushWait::tell_live() { live_->push_in_use(policy_.pushing()); }

std::int64_t PushWait::due() {
  const std::int64_t now = console::MILLISECONDS();
  if (link_->moves() != moves_) return now;
  if (wait_ && wait_->pending()) {
    if (announced_ || wait_->answer_waiting()) return now;
    // A wait the server never ends: given up once its time and the read
    // time-out have both passed.
    const std::int64_t bound = sent_at_ + static_cast<std::int64_t>(wait_seconds_) * 1000 + read_ms_;
    return now >= bound ? now : bound;
  }
  if (policy_.waits()) return now;
  if (const auto next = policy_.next_due()) return *next;
  return now + kIdleMs;
}

void PushWait::run() {
  const std::int64_t now = console::MILLISECONDS();
  if (link_->moves() != moves_) {
    // The chat's connection went to another node: this one follows.
    moves_ = link_->moves();
    drop();
    policy_.moved(now);
  }
  if (wait_ && wait_->pending()) {
    if (announced_ || wait_->answer_waiting()) {
      take(now);
    } else if (now >= sent_at_ + static_cast<std::int64_t>(wait_seconds_) * 1000 + read_ms_) {
      drop();
      policy_.lost(now);
    }
    tell_live();
    return;
  }
  const bool busy = policy_.state() == PushPolicy::State::Busy;
  if (policy_.due(now) && busy) {
    // Busy: the cluster's commits counted since the last probe.
    if (wait_ && wait_->probe()) {
      sent_at_ = now;
      watch();
    } else {
      drop();
      policy_.lost(now);
    }
  }
  if (policy_.waits()) go_on(now);
  tell_live();
}

void PushWait::go_on(std::int64_t now) {
  if (!wait_) {
    std::shared_ptr<store::TMySQLServer> server = link_->connect_beside();
    if (!server) {
      policy_.lost(now);
      return;
    }
    wait_ = std::make_unique<store::CommitWait>(std::move(server), wait_seconds_);
  }
  if (!wait_->send()) {
    drop();
    policy_.lost(now);
    return;
  }
  sent_at_ = now;
  watch();
}

void PushWait::take(std::int64_t now) {
  const store::CommitEvent event = wait_->take();
  watch();  // nothing under way now
  const std::uint64_t seqno = wait_->last_seen() ? wait_->last_seen()->seqno : 0;
  switch (event) {
    case store::CommitEvent::Probed: policy_.probed(now, seqno); break;
    case store::CommitEvent::Committed:
      ++woken_;
      live_->look_now();
      policy_.woke(now, seqno);
      break;
    case store::CommitEvent::TimedOut:
      ++timed_out_;
      policy_.timed_out(now, now - sent_at_);
      break;
    case store::CommitEvent::Refused:
      policy_.refused(now);
      drop();
      return;
    case store::CommitEvent::SequenceChanged:
      policy_.sequence_changed(now);
      drop();
      return;
    case store::CommitEvent::Lost:
      policy_.lost(now);
      drop();
      return;
  }
  if (policy_.waits()) go_on(now);
}

}  // namespace chat
