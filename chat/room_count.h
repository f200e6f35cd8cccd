// The room's message count for the refresh's tone, kept up to date by
// reading only the room's recent rows, so a refresh costs the same in a room
// of a thousand messages and in one of millions.
//
// The count is split at a settled mark S: `settled` rows of the room have an
// id of at most S, and every refresh counts the rows above S afresh. The mark
// moves up only over ids that are both old in time (the newest id this client
// saw at a refresh at least `lag_ms` ago) and old in ids (at least
// `margin_ids` below the room's newest). Ids are handed out at insert and
// become visible at commit, so a row can appear below an id already seen;
// such a row is counted when it appears above S, that is unless it comes
// later than both limits. The first refresh counts the whole room once.
// docs/design.md says what this guarantees for late rows and deletions.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/tmysql.h"

namespace chat {

// The settled mark's rule, shared by the refresh's count and a follow of
// `brivola read`: the mark moves up only over ids both old in time (at most
// the room's newest id seen at a look at least lag_ms ago) and old in ids
// (at least margin_ids below the room's newest).
class SettleRule {
 public:
  struct Limits {
    std::int64_t lag_ms = 60'000;
    unsigned long long margin_ids = 256;
  };
  SettleRule() = default;
  explicit SettleRule(Limits limits) : limits_(limits) {}

  // The room's newest id as a look at at_ms saw it.
  void seen(std::int64_t at_ms, unsigned long long newest) { seen_.push_back({at_ms, newest}); }
  // The newest id of the latest look at least lag_ms before now_ms (the
  // looks before that one go); none when no look is that old.
  std::optional<unsigned long long> old_in_time(std::int64_t now_ms);
  // The highest id old in ids when the room's newest is `newest`.
  unsigned long long old_in_ids(unsigned long long newest) const {
    return newest >= limits_.margin_ids ? newest - limits_.margin_ids : 0;
  }
  unsigned long long margin_ids() const { return limits_.margin_ids; }
  // The newest id of the last look; none before the first.
  std::optional<unsigned long long> last_seen() const {
    if (seen_.empty()) return std::nullopt;
    return seen_.back().newest;
  }
  void clear() { seen_.clear(); }

 private:
  struct Seen {
    std::int64_t at_ms;
    unsigned long long newest;
  };
  Limits limits_;
  std::deque<Seen> seen_;  // the newest id at each look of the last lag_ms
};

class RoomCount {
 public:
  using Limits = SettleRule::Limits;

  // The rows a refresh brings unless told: the room's newest
  // (store::refresh_statement), as many as the design's message area holds.
  static constexpr std::size_t kShownRows = 24;

  RoomCount() = default;
  explicit RoomCount(Limits limits) : rule_(limits) {}

  // The count statement for a refresh of `room` at time now_ms.
  std::string statement(std::string_view room, std::int64_t now_ms);
  // The same count with the room's newest `rows` rows (the message area's
  // height) in one statement (store::refresh_statement); take() reads its
  // count alike.
  std::string refresh_statement(std::string_view room, std::int64_t now_ms, std::size_t rows = kShownRows);
  // The room's count from that statement's result. A result without a row
  // (the statement failed) gives 0 and leaves the mark where it was.
  long take(store::TMySQLQuery& result);

  // Whether the row of `id` among the last refresh's rows (the room's newest
  // 24) is new to this client: not among the rows the refresh before
  // brought, whatever its id, so a row committed late below ids already
  // seen is new once. Nothing is new at the first refresh, nor after a
  // count alone (statement()).
  bool new_to_client(unsigned long long id) const;

  unsigned long long settled_mark() const { return mark_; }
  // The room's newest id at the last refresh (0 for an empty room); none
  // before the first.
  std::optional<unsigned long long> newest_seen() const { return rule_.last_seen(); }

 private:
  SettleRule rule_;  // with the newest id at each refresh of the last lag_ms
  bool first_ = true;
  unsigned long long mark_ = 0;  // S
  long settled_ = 0;             // rows of the room with id <= S
  // The pending statement: its time, and the highest id it may settle
  // besides the id limit (none on the first refresh).
  std::int64_t pending_at_ = 0;
  std::optional<unsigned long long> pending_limit_;
  bool pending_rows_ = false;               // the pending statement brings the newest rows
  std::size_t pending_asked_ = kShownRows;  // how many it asks for

  // The ids of the rows the last refresh brought, in order; none before the
  // first. A row the refresh before did not bring is new, unless that one
  // brought a full page and the row is older than all of it: such a row
  // was pushed out of the page before (only a deletion brings it back).
  std::optional<std::vector<unsigned long long>> shown_;
  std::size_t shown_asked_ = kShownRows;   // the rows the last refresh asked for
  std::vector<unsigned long long> fresh_;  // the last refresh's rows new to this client, in order

  // Takes the ids of a refresh's rows.
  void take_rows(store::TMySQLQuery& result);

  // Sets the pending statement's time and limit.
  void prepare(std::int64_t now_ms);
};

}  // namespace chat
