// What the user has not seen yet: where the read line goes (the first
// message that came while the user was away, while a page of older messages
// was open, or since the last run in the room), how many came while away
// (the window's title), and which of them a desktop notification tells of.
// Pure: the refresh hands in its new rows and whether the user was away.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "config/settings.h"

namespace chat {

// Whether a new row of someone else is one the tone sounds for, and so one
// a notification tells of: any with notify=all, one naming the user with
// mention, none with none.
bool tells_of(config::Notify notify, bool names_user);

class Unread {
 public:
  // A row of a refresh that the refresh before did not bring.
  struct Row {
    unsigned long long id = 0;
    bool own = false;    // the user's own
    bool tells = false;  // tells_of() holds for it
  };

  // read_line false: there is never a line (the count while away stays).
  explicit Unread(bool read_line = true) : read_line_(read_line) {}

  // A new run in the room, at its first refresh: what the last run kept as
  // seen (none: the room is new to this user) and the room's newest id.
  void resume(std::optional<unsigned long long> mark, std::optional<unsigned long long> newest);
  // A refresh's new rows, and `more`: how many more messages the room's
  // count grew by than the rows brought (a burst beyond the area, whose
  // first unread is then the one after `newest_before`, the room's newest
  // at the refresh before). Gives the positions in `rows` of those a
  // notification tells of: only while away.
  std::vector<std::size_t> arrived(std::span<const Row> rows, long more, bool away, bool page_open,
                                   std::optional<unsigned long long> newest_before = std::nullopt);
  // The user is back (focus in): the title's count goes, the line stays.
  void back() { away_count_ = 0; }
  // The user posted, or pressed the key that says all is read: the line goes.
  void clear() { first_ = std::nullopt; }

  // The lowest id not seen; none: no line.
  std::optional<unsigned long long> first_unread() const { return first_; }
  // Messages of others that came while away, since the user left.
  long away_count() const { return away_count_; }
  // The newest id to keep as seen, when the room's newest is `newest`: the
  // one before the first unread while there is a line.
  std::optional<unsigned long long> mark(std::optional<unsigned long long> newest) const;

 private:
  bool read_line_;
  std::optional<unsigned long long> first_;
  long away_count_ = 0;
};

}  // namespace chat
