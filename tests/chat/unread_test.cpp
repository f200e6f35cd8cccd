// What the user has not seen: where the read line goes, the count while away
// the title shows, and which new rows a notification tells of, as a table of
// what a user meets; and what is kept as seen for the next run.
#include "chat/unread.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace chat {
namespace {

using Rows = std::vector<Unread::Row>;
using Id = std::optional<unsigned long long>;

Unread::Row other(unsigned long long id, bool tells = true) { return {id, false, tells}; }
Unread::Row own(unsigned long long id) { return {id, true, true}; }

TEST(Unread, TheLineTheCountWhileAwayAndWhatIsTold) {
  struct Refresh {
    Rows rows;
    long more = 0;
    bool away = false;
    bool page = false;
    std::vector<std::size_t> told;  // what arrived() gives
    Id newest_before = {};          // the room's newest at the refresh before
  };
  struct Case {
    const char* name;
    bool read_line;
    Id mark, newest;  // the last run's mark and the room's newest at the first refresh
    std::vector<Refresh> refreshes;
    Id first_unread;
    long away_count;
  };
  const Case cases[] = {
      {"present: nothing unread", true, {}, {}, {{{other(5), other(6)}, 0, false, false, {}}}, {}, 0},
      {"away, one new message", true, {}, {}, {{{other(7)}, 0, true, false, {0}}}, 7, 1},
      {"away, own rows are neither unread nor told", true, {}, {}, {{{own(7), other(8)}, 0, true, false, {1}}}, 8, 1},
      {"away, rows the notify setting is silent for are counted, not told",
       true,
       {},
       {},
       {{{other(7, false), other(8, true), other(9, false)}, 0, true, false, {1}}},
       7,
       3},
      {"away, a burst beyond the area: counted whole, the line after the newest seen before",
       true,
       {},
       {},
       {{{other(80), other(81)}, 98, true, false, {0, 1}, 40}},
       41,
       100},
      {"a page open, a burst beyond the area", true, {}, {}, {{{other(80)}, 5, false, true, {}, 40}}, 41, 0},
      {"present, a burst beyond the area", true, {}, {}, {{{other(80)}, 5, false, false, {}, 40}}, {}, 0},
      {"away over two refreshes: the line at the first",
       true,
       {},
       {},
       {{{other(7)}, 0, true, false, {0}}, {{other(9)}, 0, true, false, {0}}},
       7,
       2},
      {"a row committed late below the line moves it up",
       true,
       {},
       {},
       {{{other(9)}, 0, true, false, {0}}, {{other(6)}, 0, true, false, {0}}},
       6,
       2},
      {"a page of older messages open, present: unread, not counted, not told",
       true,
       {},
       {},
       {{{other(7)}, 0, false, true, {}}},
       7,
       0},
      {"back from away before the row: not unread", true, {}, {}, {{{other(7)}, 0, false, false, {}}}, {}, 0},
      {"read line off: no line, the count all the same", false, {}, {}, {{{other(7)}, 0, true, false, {0}}}, {}, 1},
      {"a new run, seen up to 30 of 40", true, 30, 40, {}, 31, 0},
      {"a new run, all seen", true, 40, 40, {}, {}, 0},
      {"a new run in a room never seen", true, {}, 40, {}, {}, 0},
      {"a new run, a mark above the room's newest (the table made anew)", true, 50, 40, {}, {}, 0},
      {"a new run with the read line off", false, 30, 40, {}, {}, 0},
      {"a new run, then away: the older first unread stays", true, 30, 40, {{{other(41)}, 0, true, false, {0}}}, 31, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Unread u(c.read_line);
    if (c.mark || c.newest) u.resume(c.mark, c.newest);
    for (const Refresh& r : c.refreshes) EXPECT_EQ(u.arrived(r.rows, r.more, r.away, r.page, r.newest_before), r.told);
    EXPECT_EQ(u.first_unread(), c.first_unread);
    EXPECT_EQ(u.away_count(), c.away_count);
  }
}

// Focus in takes the title's count away and leaves the line; a post (or the
// key that says all is read) takes the line away; what is kept as seen is
// the message before the line while there is one.
TEST(Unread, BackClearAndTheMarkKept) {
  Unread u;
  EXPECT_EQ(u.mark(40), Id(40)) << "nothing unread: the newest";
  EXPECT_EQ(u.mark({}), Id()) << "no refresh yet: nothing to keep";
  u.arrived(Rows{other(41), other(42)}, 0, true, false);
  EXPECT_EQ(u.mark(42), Id(40)) << "the line at 41: seen up to 40";
  u.back();
  EXPECT_EQ(u.away_count(), 0);
  EXPECT_EQ(u.first_unread(), Id(41));
  u.arrived(Rows{other(43)}, 0, false, false);
  EXPECT_EQ(u.first_unread(), Id(41)) << "present: the line stays where it was";
  u.clear();
  EXPECT_EQ(u.first_unread(), Id());
  EXPECT_EQ(u.mark(43), Id(43));
  u.arrived(Rows{other(1)}, 0, true, false);
  EXPECT_EQ(u.mark(43), Id(0)) << "the room's first message unread";
}

TEST(Unread, TheToneSettingSaysWhatIsTold) {
  const struct {
    config::Notify notify;
    bool names_user, told;
  } cases[] = {
      {config::Notify::All, false, true},      {config::Notify::All, true, true},
      {config::Notify::Mention, false, false}, {config::Notify::Mention, true, true},
      {config::Notify::None, false, false},    {config::Notify::None, true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tells_of(c.notify, c.names_user), c.told) << static_cast<int>(c.notify) << c.names_user;
}

}  // namespace
}  // namespace chat
