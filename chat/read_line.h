// Where the read line goes in the message area: the row above the first
// message not yet seen. Pure: the caller says which rows the area shows
// and which message is the first unread one.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace chat {

struct ReadLinePlace {
  int line = -1;               // the area's row for the line (0: the top); -1: none in view
  std::size_t first_kept = 0;  // the first of the rows given that still shows: those before it leave the top
  bool above = false;          // the first unread message starts at the area's top or above it: no room for
                               // the line without hiding one (the frame's edge may say how many are new)
};

// row_ids: the message id of each row the area shows without the line, top
// first (newest last), the last on the area's bottom row; a message that
// takes several rows gives its id on each. first_unread: the lowest id not
// yet seen (a row committed late, below ids already seen, is that one when
// it came unseen); nothing: all seen.
//
// The line goes on the row above the first row whose id is first_unread or
// more, so that nothing unread is above it. Below it the rows stay where
// they were. Above it they move up a row: into a free row at the area's
// top, or else the top message leaves the area, whole (all its rows; rows
// it frees beyond the one the line needs stay blank). When the first unread
// row is the area's top row and no row is free, there is no line (above).
// With nothing unread in view there is no line either: the design's screen.
ReadLinePlace place_read_line(std::span<const unsigned long long> row_ids, int area_rows,
                              std::optional<unsigned long long> first_unread);

}  // namespace chat
