// The look for new messages: see live_check.h.
#include "chat/live_check.h"

#include <algorithm>

#include "console/base/key_codes.h"
#include "console/base/wait_set.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "store/statements.h"

namespace chat {

namespace {

// At most one look a second; a little less than a second apart, so that a
// look that ran a few milliseconds late still goes with the next second's
// clock and costs no wake-up of its own.
constexpr std::int64_t kSpacingMs = 900;
constexpr std::int64_t kLongestMs = 2000;
// An answer not announced by its socket within this long is read anyway
// (the read is bounded by the connection's read time-out): readiness of the
// socket is a hint, and a look must never stay pending on it alone.
constexpr std::int64_t kAnswerBoundMs = 1500;
// While the wait for the next commit says when to look, the task is not
// due by itself; look_now() is seen at the next idle pass.
constexpr std::int64_t kPushedMs = 60000;

}  // namespace

void LiveCheck::start(ServerLink& link, std::string room, NewestSeen seen) {
  stop();
  link_ = &link;
  statement_ = store::newest_id_statement(room);
  seen_ = std::move(seen);
  handle_ = console::IDLEADD([this] { run(); }, [this] { return due(); });
}

LiveCheck::~LiveCheck() {
  if (handle_ != 0) console::IDLEDEL(handle_);
  wait_on(-1);
}

void LiveCheck::stop() {
  if (handle_ != 0) console::IDLEDEL(handle_);
  handle_ = 0;
  if (link_ && link_->pending()) link_->take_answer();
  wait_on(-1);
}

void LiveCheck::wait_on(std::int64_t socket) {
  if (watch_ != 0) console::unwatch(watch_);
  watch_ = 0;
  // The answer ends the idle sleep; it is read in the next idle pass, after
  // a key that came first.
  if (socket >= 0) watch_ = console::watch_socket(socket, [this] { announced_ = true; });
  announced_ = false;
}

void LiveCheck::look_now() { look_now_ = true; }

std::int64_t LiveCheck::due() {
  const std::int64_t now = console::MILLISECONDS();
  if (link_->pending()) {
    // The idle sleep ends when the socket becomes readable (its watch), or
    // at the bound, whichever comes first.
    if (announced_ || link_->answer_waiting() || !last_sent_ || now - *last_sent_ >= kAnswerBoundMs) return now;
    return *last_sent_ + kAnswerBoundMs;
  }
  // A refresh or a post took the answer: the socket no longer concerns
  // this task, and left as the wake-up it would end every idle sleep at
  // once when it turns readable (the server closing it), before any task
  // (the timed refresh, the clock) had its turn.
  wait_on(-1);
  if (look_now_) return now;
  // The wait for the next commit says when to look.
  if (push_in_use_) return now + kPushedMs;
  const console::TimeOfDay tod = console::con().clock->local_time();
  const int second = tod.hour * 3600 + tod.minute * 60 + tod.second;
  // Due with the clock: once a new second of the time of day has begun,
  // and the spacing has passed. A time of day that stands still or jumps
  // back still gives a look every two seconds.
  if (!last_sent_) return now;
  const std::int64_t elapsed = now - *last_sent_;
  if ((second != last_second_ && elapsed >= kSpacingMs) || elapsed >= kLongestMs) return now;
  std::int64_t next_second = now + std::max(1, 1000 - tod.millisecond);
  while (next_second - *last_sent_ < kSpacingMs) next_second += 1000;
  return std::min(next_second, *last_sent_ + kLongestMs);
}

void LiveCheck::run() {
  if (!link_->pending()) {
    if (push_in_use_ && !look_now_) return;
    look_now_ = false;
    last_sent_ = console::MILLISECONDS();
    const console::TimeOfDay tod = console::con().clock->local_time();
    last_second_ = tod.hour * 3600 + tod.minute * 60 + tod.second;
    if (link_->send(statement_)) {
      ++sent_;
      // Where the answer cannot announce itself (it counts as come at
      // once), nothing is watched.
      if (!link_->answer_waiting()) wait_on(link_->socket());
    }
    return;
  }
  if (!announced_ && !link_->answer_waiting() && last_sent_ && console::MILLISECONDS() - *last_sent_ < kAnswerBoundMs)
    return;
  wait_on(-1);
  std::unique_ptr<store::TMySQLQuery> answer = link_->take_answer();
  // A look that failed says nothing: the timed refresh finds out why.
  if (!answer || answer->lError || answer->LastRec() < 1) return;
  const unsigned long long newest = store::id_value(answer->FieldGet(1LL));
  const std::optional<unsigned long long> seen = seen_();
  if (!seen || newest == *seen) {
    asked_.reset();
    return;
  }
  if (asked_ && *asked_ == newest) return;
  asked_ = newest;
  ++found_;
  console::KEYPUT(console::K_F5);
}

}  // namespace chat
