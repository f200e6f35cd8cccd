// What the user has not seen yet: see unread.h.
#include "chat/unread.h"

#include <algorithm>

namespace chat {

bool tells_of(config::Notify notify, bool names_user) {
  switch (notify) {
    case config::Notify::All: return true;
    case config::Notify::Mention: return names_user;
    case config::Notify::None: return false;
  }
  return false;
}

void Unread::resume(std::optional<unsigned long long> mark, std::optional<unsigned long long> newest) {
  // With mark 40 and newest 45 the line goes to 41, whether or not a row has that id; with newest
  // 40 first_ stays as it was.
  if (!read_line_ || !mark || !newest || *newest <= *mark) return;
  const unsigned long long first = *mark + 1;
  first_ = first_ ? std::min(*first_, first) : first;
}

std::vector<std::size_t> Unread::arrived(std::span<const Row> rows, long more, bool away, bool page_open,
                                         std::optional<unsigned long long> newest_before) {
  std::vector<std::size_t> told;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    if (row.own) continue;
    // A row committed late, below one already unread, moves the line up.
    if (read_line_ && (away || page_open)) first_ = first_ ? std::min(*first_, row.id) : row.id;
    if (!away) continue;
    ++away_count_;
    if (row.tells) told.push_back(i);
  }
  if (more <= 0) return told;
  if (away) away_count_ += more;
  // The rows brought may start above the first unread message: with newest_before 100 and rows
  // from 130, the line still goes to 101.
  if (read_line_ && (away || page_open) && newest_before) {
    const unsigned long long first = *newest_before + 1;
    first_ = first_ ? std::min(*first_, first) : first;
  }
  return told;
}

std::optional<unsigned long long> Unread::mark(std::optional<unsigned long long> newest) const {
  // Undoes the + 1 of resume(): a line at 41 keeps 40, so the next run can start at 41 again. For
  // id 0 the subtraction would wrap to the largest value.
  if (first_) return *first_ > 0 ? std::optional<unsigned long long>(*first_ - 1) : std::nullopt;
  return newest;
}

}  // namespace chat
