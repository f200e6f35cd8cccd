// When the wait for the next commit stands in for the look, and when the
// look does better: the policy on fake time, as tables of what the waiting
// connection reported and the state each report leaves.
#include "chat/push_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace chat {
namespace {

using State = PushPolicy::State;

enum class Ev { Probed, Woke, TimedOut, Refused, SequenceChanged, Lost, Moved, Due };

struct Step {
  std::int64_t at;  // ms
  Ev event;
  std::int64_t value;  // the seqno (Probed, Woke) or how long the wait took (TimedOut)
  State after;
  bool probe_due = false;  // Due: a count of the commits is to be sent
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

void apply(PushPolicy& p, const Step& s) {
  const auto n = static_cast<std::uint64_t>(s.value);
  switch (s.event) {
    case Ev::Probed: p.probed(s.at, n); break;
    case Ev::Woke: p.woke(s.at, n); break;
    case Ev::TimedOut: p.timed_out(s.at, s.value); break;
    case Ev::Refused: p.refused(s.at); break;
    case Ev::SequenceChanged: p.sequence_changed(s.at); break;
    case Ev::Lost: p.lost(s.at); break;
    case Ev::Moved: p.moved(s.at); break;
    case Ev::Due: EXPECT_EQ(p.due(s.at), s.probe_due) << "at " << s.at; break;
  }
}

// `count` wake-ups `every` ms apart from `from`, each commit `step` past the
// last from `seqno`: all leave the wait in use but the last, which leaves
// `last`.
std::vector<Step> wakes(std::int64_t from, std::int64_t every, int count, std::int64_t seqno, std::int64_t step,
                        State last) {
  std::vector<Step> out;
  for (int i = 0; i < count; ++i)
    out.push_back({from + i * every, Ev::Woke, seqno + i * step, i + 1 == count ? last : State::Pushing});
  return out;
}

std::vector<Step> join(std::vector<std::vector<Step>> parts) {
  std::vector<Step> out;
  for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The rules as the chat uses them: waits of 30 s; busy at 21 wake-ups
// within less than 20 s; the commits counted every 10 s, calm under 0.8 a
// second; three short time-outs in a row a storm; 30 s of rest after a
// fault.
std::vector<Case> cases() {
  return {
      {"the probe's answer puts the wait in use; a commit a second keeps it",
       join({{{0, Ev::Probed, 100, State::Pushing}}, wakes(1000, 1000, 30, 101, 1, State::Pushing)})},
      {"21 wake-ups within less than 20 seconds: busy, the look, until the commits fall under 0.8 a second",
       join({{{0, Ev::Probed, 100, State::Pushing}},
             // The last at 17000, the busy one: the count starts there, from 310.
             wakes(1000, 800, 21, 110, 10, State::Busy),
             {{26999, Ev::Due, 0, State::Busy, false},
              {27000, Ev::Due, 0, State::Busy, true},
              {27001, Ev::Due, 0, State::Busy, false},
              // 40 commits in 10 s: busy still.
              {27000, Ev::Probed, 350, State::Busy},
              {37000, Ev::Due, 0, State::Busy, true},
              // 0.8 a second: below the line that made it busy, not below
              // the one that ends it (the hysteresis).
              {37000, Ev::Probed, 358, State::Busy},
              {47000, Ev::Due, 0, State::Busy, true},
              {47000, Ev::Probed, 364, State::Pushing}}})},
      {"the wake-ups that made it busy do not count again once it calmed",
       join({{{0, Ev::Probed, 1, State::Pushing}},
             wakes(100, 100, 21, 2, 1, State::Busy),
             {{12100, Ev::Due, 0, State::Busy, true}, {12100, Ev::Probed, 22, State::Pushing}},
             wakes(12200, 100, 20, 23, 1, State::Pushing)})},
      {"a time-out of the whole wait is a quiet cluster; renewed for ever",
       {{0, Ev::Probed, 5, State::Pushing},
        {30000, Ev::TimedOut, 30000, State::Pushing},
        {60000, Ev::TimedOut, 30000, State::Pushing},
        {90000, Ev::TimedOut, 29000, State::Pushing},
        {120000, Ev::TimedOut, 30000, State::Pushing}}},
      {"three time-outs in a row, each before half its time: a storm, the look for 30 s, then again",
       {{0, Ev::Probed, 5, State::Pushing},
        {100, Ev::TimedOut, 100, State::Pushing},
        {200, Ev::TimedOut, 100, State::Pushing},
        {300, Ev::TimedOut, 100, State::Resting},
        {30299, Ev::Due, 0, State::Resting},
        {30300, Ev::Due, 0, State::Trying},
        {30400, Ev::Probed, 6, State::Pushing}}},
      {"a whole wait between short time-outs: no storm",
       {{0, Ev::Probed, 5, State::Pushing},
        {100, Ev::TimedOut, 100, State::Pushing},
        {200, Ev::TimedOut, 100, State::Pushing},
        {30200, Ev::TimedOut, 30000, State::Pushing},
        {30300, Ev::TimedOut, 100, State::Pushing},
        {30400, Ev::TimedOut, 100, State::Pushing},
        {30500, Ev::TimedOut, 100, State::Resting}}},
      {"a commit between short time-outs: no storm",
       {{0, Ev::Probed, 5, State::Pushing},
        {100, Ev::TimedOut, 100, State::Pushing},
        {200, Ev::TimedOut, 100, State::Pushing},
        {250, Ev::Woke, 6, State::Pushing},
        {300, Ev::TimedOut, 50, State::Pushing},
        {400, Ev::TimedOut, 100, State::Pushing}}},
      {"refused (a single server, no replication, no right): the look until the chat moves",
       {{0, Ev::Refused, 0, State::Refused},
        {100000, Ev::Due, 0, State::Refused},
        {100000, Ev::Lost, 0, State::Refused},
        {200000, Ev::Moved, 0, State::Trying},
        {200100, Ev::Probed, 9, State::Pushing}}},
      {"the connection lost, or a sequence that changed: the look for 30 s, then tried again",
       {{0, Ev::Probed, 5, State::Pushing},
        {1000, Ev::Lost, 0, State::Resting},
        {31000, Ev::Due, 0, State::Trying},
        {31100, Ev::Probed, 6, State::Pushing},
        {32000, Ev::SequenceChanged, 0, State::Resting},
        {61999, Ev::Due, 0, State::Resting},
        {62000, Ev::Due, 0, State::Trying}}},
      {"a move puts the wait on the new node at once, from rest or busy",
       join({{{0, Ev::Probed, 5, State::Pushing},
              {100, Ev::Lost, 0, State::Resting},
              {200, Ev::Moved, 0, State::Trying},
              {300, Ev::Probed, 7, State::Pushing}},
             wakes(400, 100, 21, 8, 1, State::Busy),
             {{3000, Ev::Moved, 0, State::Trying}}})},
      {"a first answer that is a commit puts it in use too", {{0, Ev::Woke, 5, State::Pushing}}},
  };
}

TEST(PushPolicy, EachReportLeavesTheStateOfTheRule) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    PushPolicy p;
    p.start(0);
    EXPECT_EQ(p.state(), State::Trying);
    EXPECT_TRUE(p.waits());
    EXPECT_FALSE(p.pushing()) << "the look goes on until the node has answered";
    for (const Step& s : c.steps) {
      apply(p, s);
      EXPECT_EQ(p.state(), s.after) << "at " << s.at << ": " << push_state_name(p.state()) << ", not "
                                    << push_state_name(s.after);
      EXPECT_EQ(p.pushing(), s.after == State::Pushing) << "at " << s.at;
      EXPECT_EQ(p.waits(), s.after == State::Pushing || s.after == State::Trying) << "at " << s.at;
    }
  }
}

// Not asked for: nothing moves it, and nothing is ever due.
TEST(PushPolicy, OffStaysOff) {
  PushPolicy p;
  p.probed(0, 5);
  p.woke(1, 6);
  p.lost(2);
  p.moved(3);
  p.refused(4);
  EXPECT_EQ(p.state(), State::Off);
  EXPECT_FALSE(p.waits());
  EXPECT_FALSE(p.next_due().has_value());
}

// Busy and resting say when they are next due; the wait and the refusal
// do not (an answer, or a move, says).
TEST(PushPolicy, NextDueOnlyWhereTimeAloneMovesIt) {
  PushPolicy p;
  p.start(0);
  EXPECT_FALSE(p.next_due().has_value());
  p.lost(1000);
  ASSERT_TRUE(p.next_due().has_value());
  EXPECT_EQ(*p.next_due(), 31000);
  p.moved(2000);
  p.refused(2100);
  EXPECT_FALSE(p.next_due().has_value());
}

}  // namespace
}  // namespace chat
