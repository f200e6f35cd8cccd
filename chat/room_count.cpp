// The settled mark and the recent rows' count: see room_count.h.
#include "chat/room_count.h"

#include <algorithm>

#include "store/statements.h"

namespace chat {

std::optional<unsigned long long> SettleRule::old_in_time(std::int64_t now_ms) {
  const std::int64_t old_enough = now_ms - limits_.lag_ms;
  while (seen_.size() > 1 && seen_[1].at_ms <= old_enough) seen_.pop_front();
  if (seen_.empty() || seen_.front().at_ms > old_enough) return std::nullopt;
  return seen_.front().newest;
}

std::string RoomCount::statement(std::string_view room, std::int64_t now_ms) {
  prepare(now_ms);
  pending_rows_ = false;
  return store::recent_count_statement(room, mark_, pending_limit_, rule_.margin_ids());
}

std::string RoomCount::refresh_statement(std::string_view room, std::int64_t now_ms, std::size_t rows) {
  prepare(now_ms);
  pending_rows_ = true;
  pending_asked_ = std::max<std::size_t>(rows, 1);
  return store::refresh_statement(room, mark_, pending_limit_, rule_.margin_ids(), static_cast<int>(pending_asked_));
}

void RoomCount::prepare(std::int64_t now_ms) {
  // The newest id seen at a refresh at least lag_ms ago.
  const std::optional<unsigned long long> old = rule_.old_in_time(now_ms);
  pending_at_ = now_ms;
  if (first_) {
    // Nothing seen yet: the whole room is counted once, and settled up to
    // the id limit.
    pending_limit_.reset();
  } else if (old) {
    pending_limit_ = *old;
  } else {
    pending_limit_ = mark_;  // too early to settle anything more
  }
}

long RoomCount::take(store::TMySQLQuery& result) {
  fresh_.clear();
  if (result.LastRec() < 1) return 0;
  if (pending_rows_ && !result.lError) take_rows(result);
  const store::TMySQLRow row = *result.GetRow(1);
  const auto above = static_cast<long>(store::number_value(row.FieldGet(1LL)));
  const auto newly_settled = static_cast<long>(store::number_value(row.FieldGet(2LL)));
  const store::FieldValue newest_value = row.FieldGet(3LL);
  const long count = settled_ + above;

  // The statement settled the rows above the mark up to the lower of the
  // two limits, on the same snapshot that gave the newest id; the mark moves
  // there, over gaps too.
  const bool any = !store::is_nil(newest_value);
  const unsigned long long newest = any ? store::id_value(newest_value) : mark_;
  if (any) {
    unsigned long long to = rule_.old_in_ids(newest);
    if (pending_limit_) to = std::min(to, *pending_limit_);
    mark_ = std::max(mark_, to);
  }
  settled_ += newly_settled;
  first_ = false;
  rule_.seen(pending_at_, newest);
  return count;
}

void RoomCount::take_rows(store::TMySQLQuery& result) {
  std::vector<unsigned long long> ids;
  for (long long i = 1; i <= result.LastRec(); ++i) {
    const std::optional<store::TMySQLRow> row = result.GetRow(i);
    if (!row) continue;
    // An empty room's one row holds the count and no message.
    if (const unsigned long long id = store::id_value(row->FieldGet("id")); id > 0) ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  if (shown_) {
    const std::vector<unsigned long long>& before = *shown_;
    // A full page of the refresh before (a window resized since may have
    // asked for more rows or fewer).
    const bool full_page = before.size() >= shown_asked_;
    for (unsigned long long id : ids) {
      if (std::binary_search(before.begin(), before.end(), id)) continue;
      if (full_page && id < before.front()) continue;
      fresh_.push_back(id);
    }
  }
  shown_ = std::move(ids);
  shown_asked_ = pending_asked_;
}

bool RoomCount::new_to_client(unsigned long long id) const {
  return std::binary_search(fresh_.begin(), fresh_.end(), id);
}

}  // namespace chat
