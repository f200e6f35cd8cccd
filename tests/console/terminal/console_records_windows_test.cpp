// The Windows console's input records as key events: keys (a held one as
// often as it repeated) and the mouse come as keys, the window's focus goes
// to the focus state and is never a key, whatever comes around it.
#include <gtest/gtest.h>

#include <vector>

#include "console/base/focus.h"
#include "console/base/state.h"
#include "console/terminal/console_records_windows.h"

namespace console::win {
namespace {

INPUT_RECORD key(WORD vk, wchar_t ch, bool down = true, WORD repeat = 1) {
  INPUT_RECORD r{};
  r.EventType = KEY_EVENT;
  r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
  r.Event.KeyEvent.wRepeatCount = repeat;
  r.Event.KeyEvent.wVirtualKeyCode = vk;
  r.Event.KeyEvent.uChar.UnicodeChar = ch;
  return r;
}

INPUT_RECORD focus(bool in) {
  INPUT_RECORD r{};
  r.EventType = FOCUS_EVENT;
  r.Event.FocusEvent.bSetFocus = in ? TRUE : FALSE;
  return r;
}

// Every key the records give, in order, with the focus state seen after
// each one was taken (and once more after the last).
struct Taken {
  std::vector<int> codes;
  std::vector<Focus> focus;
};

Taken take_all(const std::vector<INPUT_RECORD>& records) {
  RecordEvents events;
  Taken out;
  DWORD next = 0;
  KeyEvent event{};
  for (;;) {
    if (events.repeat(event) || events.next(records.data(), static_cast<DWORD>(records.size()), next, event)) {
      out.codes.push_back(event.code);
      out.focus.push_back(focus_state());
      continue;
    }
    out.focus.push_back(focus_state());
    return out;
  }
}

TEST(ConsoleRecords, FocusEventsSetTheStateAndAreNeverKeys) {
  constexpr Focus P = Focus::present, A = Focus::away;
  struct Case {
    const char* name;
    std::vector<INPUT_RECORD> records;
    std::vector<int> codes;
    std::vector<Focus> focus;
    bool changed;
  };
  const Case cases[] = {
      {"focus out alone: no key, away", {focus(false)}, {}, {A}, true},
      {"out and in again: present, changed twice over", {focus(false), focus(true)}, {}, {P}, true},
      {"a key, focus out, a key", {key('A', L'a'), focus(false), key('B', L'b')}, {'a', 'b'}, {P, A, A}, true},
      {"a held key's repeats around a focus record",
       {key('C', L'c', true, 3), focus(false), key('C', L'c', false), focus(true)},
       {'c', 'c', 'c'},
       {P, P, P, P},
       true},
      {"keys alone leave the state as it was", {key('A', L'a'), key('A', L'a', false)}, {'a'}, {P, P}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    const Taken taken = take_all(c.records);
    EXPECT_EQ(taken.codes, c.codes);
    EXPECT_EQ(taken.focus, c.focus);
    EXPECT_EQ(take_focus_changed(), c.changed);
  }
}

}  // namespace
}  // namespace console::win
