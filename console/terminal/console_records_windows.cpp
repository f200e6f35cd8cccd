// Input records to key events (console_records_windows.h).
#include "console/terminal/console_records_windows.h"

#include <algorithm>

#include "console/base/focus.h"
#include "console/keyboard/key_events.h"

namespace console::win {

// Draws on the count next() left, without looking at any record: a press with wRepeatCount 3 gives
// one event from next() and two from here, then false. The next key press with a code overwrites
// the count, so repeats still owed must be taken before next() is called again.
bool RecordEvents::repeat(KeyEvent& event) {
  if (repeats_ <= 0) return false;
  --repeats_;
  event = KeyEvent{repeat_code_};
  return true;
}

// The index moves on before a record is examined, so skipped records are consumed too, and false
// means none are left up to count.
bool RecordEvents::next(const INPUT_RECORD* records, DWORD count, DWORD& next, KeyEvent& event) {
  while (next < count) {
    const INPUT_RECORD& record = records[next++];
    if (record.EventType == KEY_EVENT) {
      const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
      if (!k.bKeyDown) continue;
      const auto code =
          console_key_code({k.wVirtualKeyCode, static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState});
      if (!code) continue;
      // A held key comes once per poll, as often as it repeated.
      repeats_ = std::max<int>(k.wRepeatCount, 1) - 1;
      repeat_code_ = *code;
      event = KeyEvent{*code};
      return true;
    }
    if (record.EventType == FOCUS_EVENT) {
      note_focus(record.Event.FocusEvent.bSetFocus != FALSE);
      continue;
    }
    if (record.EventType == MOUSE_EVENT) {
      const MOUSE_EVENT_RECORD& m = record.Event.MouseEvent;
      const auto code = console_mouse_code({m.dwButtonState, m.dwEventFlags}, buttons_);
      // After the decoding, which needs the buttons as they stood before this record, but ahead of
      // the test for no code, so that a record giving no event still updates them.
      if (!(m.dwEventFlags & (CM_WHEELED | CM_DOUBLE_CLICK))) buttons_ = m.dwButtonState;
      if (!code) continue;
      event = KeyEvent{*code, m.dwMousePosition.Y, m.dwMousePosition.X};
      return true;
    }
  }
  return false;
}

}  // namespace console::win
