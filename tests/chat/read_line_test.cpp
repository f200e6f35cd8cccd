// The read line's row in the message area, as a table of the cases a user
// meets: away with 0, 1, 24 and 100 new messages, older messages shown, a
// new run in the room, a row committed late below ids already seen; and in
// every case the area drawn with the line shows nothing unread above it and
// no message cut.
#include "chat/read_line.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace chat {
namespace {

constexpr int kArea = 24;  // the design's message area

struct Message {
  unsigned long long id;
  int rows = 1;
};

// The area's rows as drawn without the line: the newest messages from the
// bottom up, whole, as many as fit (the oldest that fits at the top).
std::vector<unsigned long long> drawn(const std::vector<Message>& oldest_first, int area) {
  std::vector<unsigned long long> rows;
  int used = 0;
  std::size_t from = oldest_first.size();
  while (from > 0 && used + oldest_first[from - 1].rows <= area) used += oldest_first[--from].rows;
  for (std::size_t i = from; i < oldest_first.size(); ++i)
    rows.insert(rows.end(), static_cast<std::size_t>(oldest_first[i].rows), oldest_first[i].id);
  return rows;
}

std::vector<Message> ids(unsigned long long first, unsigned long long last) {
  std::vector<Message> out;
  for (unsigned long long id = first; id <= last; ++id) out.push_back({id});
  return out;
}

// The area with the line, top first: an id, 0 for a blank row, -1 for the line.
std::vector<long long> with_line(const std::vector<unsigned long long>& rows, int area, const ReadLinePlace& p) {
  std::vector<long long> out(static_cast<std::size_t>(area), 0);
  if (p.line < 0) {
    for (std::size_t i = 0; i < rows.size(); ++i)
      out[static_cast<std::size_t>(area) - rows.size() + i] = static_cast<long long>(rows[i]);
    return out;
  }
  // Below the line the rows stay; above it the kept ones end on the row above.
  const std::size_t below = static_cast<std::size_t>(area - p.line - 1);
  for (std::size_t i = 0; i < below; ++i)
    out[static_cast<std::size_t>(area) - 1 - i] = static_cast<long long>(rows[rows.size() - 1 - i]);
  out[static_cast<std::size_t>(p.line)] = -1;
  const std::size_t above_count = rows.size() - below - p.first_kept;
  for (std::size_t i = 0; i < above_count; ++i)
    out[static_cast<std::size_t>(p.line) - 1 - i] = static_cast<long long>(rows[rows.size() - below - 1 - i]);
  return out;
}

TEST(ReadLine, ItsPlaceInTheMessageArea) {
  struct Case {
    const char* name;
    std::vector<Message> messages;  // oldest first
    std::optional<unsigned long long> first_unread;
    int line;
    std::size_t first_kept;
    bool above;
  };
  std::vector<Message> tall_first = {{1, 3}};
  for (const Message& m : ids(2, 22)) tall_first.push_back(m);
  const Case cases[] = {
      {"away, no new message", ids(1, 40), 41, -1, 0, false},
      {"all seen", ids(1, 40), std::nullopt, -1, 0, false},
      {"away, one new message", ids(1, 40), 40, 22, 1, false},
      {"away, 23 new: the line on the top row", ids(1, 40), 18, 0, 1, false},
      {"away, 24 new: the area is all unread", ids(1, 40), 17, -1, 0, true},
      {"away, 100 new", ids(1, 200), 101, -1, 0, true},
      {"a new run in the room, seen up to 30", ids(1, 40), 31, 13, 1, false},
      {"a row committed late, 25, below 30 seen, and 38 to 40 new", ids(1, 40), 25, 7, 1, false},
      {"a room of five, two new: the older move up into free rows", ids(1, 5), 4, 21, 0, false},
      {"a room of five, all new", ids(1, 5), 1, 18, 0, false},
      {"a room of 24 lines, one new", ids(1, 24), 24, 22, 1, false},
      {"the top message of three rows leaves whole", tall_first, 22, 22, 3, false},
      {"older messages shown, the unread below the page", ids(500, 523), 600, -1, 0, false},
      {"older messages shown, the first unread in the page", ids(500, 523), 510, 9, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<unsigned long long> rows = drawn(c.messages, kArea);
    const ReadLinePlace p = place_read_line(rows, kArea, c.first_unread);
    EXPECT_EQ(p.line, c.line);
    EXPECT_EQ(p.first_kept, c.first_kept);
    EXPECT_EQ(p.above, c.above);

    // What the area then shows: every unread row below the line and none
    // above it, and each message there with all of its rows.
    const std::vector<long long> area = with_line(rows, kArea, p);
    std::map<long long, int> shown_rows, given_rows;
    for (const unsigned long long id : rows) ++given_rows[static_cast<long long>(id)];
    bool past_line = p.line < 0;
    for (const long long cell : area) {
      if (cell == -1) past_line = true;
      if (cell <= 0) continue;
      ++shown_rows[cell];
      if (c.first_unread && static_cast<unsigned long long>(cell) >= *c.first_unread && p.line >= 0) {
        EXPECT_TRUE(past_line) << "unread " << cell << " above the line";
      }
    }
    for (const auto& [id, n] : shown_rows) EXPECT_EQ(n, given_rows[id]) << "message " << id << " cut";
    if (c.first_unread && p.line >= 0) {
      for (const auto& [id, n] : given_rows) {
        if (static_cast<unsigned long long>(id) >= *c.first_unread) {
          EXPECT_EQ(shown_rows[id], n) << id << " hidden";
        }
      }
    }
  }
}

TEST(ReadLine, MoreRowsThanTheAreaAndNoArea) {
  // Rows given beyond the area's height are above its top: they never show.
  std::vector<unsigned long long> rows;
  for (unsigned long long id = 1; id <= 30; ++id) rows.push_back(id);
  const ReadLinePlace p = place_read_line(rows, kArea, 30);
  EXPECT_EQ(p.line, 22);
  EXPECT_EQ(p.first_kept, 7u) << "the 6 rows above the area and the top one";
  EXPECT_TRUE(place_read_line(rows, kArea, 7).above) << "the first unread is the area's top row";
  EXPECT_TRUE(place_read_line(rows, kArea, 2).above) << "above the area";
  EXPECT_EQ(place_read_line(rows, 0, 30).line, -1);
  EXPECT_EQ(place_read_line({}, kArea, 1).line, -1);
}

}  // namespace
}  // namespace chat
