// The read line's row.
#include "chat/read_line.h"

#include <algorithm>

namespace chat {

ReadLinePlace place_read_line(std::span<const unsigned long long> row_ids, int area_rows,
                              std::optional<unsigned long long> first_unread) {
  ReadLinePlace place;
  if (area_rows <= 0 || !first_unread || row_ids.empty()) return place;
  // Only the newest area_rows rows can show.
  const std::size_t area = static_cast<std::size_t>(area_rows);
  const std::size_t skipped = row_ids.size() > area ? row_ids.size() - area : 0;
  const std::span<const unsigned long long> ids = row_ids.subspan(skipped);
  const auto first = std::find_if(ids.begin(), ids.end(), [&](unsigned long long id) { return id >= *first_unread; });
  if (first == ids.end()) return place;  // nothing unread in view
  const std::size_t k = static_cast<std::size_t>(first - ids.begin());
  const std::size_t top = area - ids.size();  // the area's row of the first row given
  if (top > 0) {
    place.line = static_cast<int>(top + k) - 1;
    place.first_kept = skipped;
    return place;
  }
  if (k == 0) {
    place.above = true;
    return place;
  }
  // The top message goes, whole, to make the row.
  std::size_t kept = 1;
  while (kept < k && ids[kept] == ids[0]) ++kept;
  place.line = static_cast<int>(k) - 1;
  place.first_kept = skipped + kept;
  return place;
}

}  // namespace chat
