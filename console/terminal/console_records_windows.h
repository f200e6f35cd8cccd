// The Windows console's input records as the program's key events: a key
// pressed (a held key as often as it repeated), a mouse record, and the
// window's focus, which goes to the focus state and is never a key.
#pragma once

#include <windows.h>

#include "console/base/state.h"

namespace console::win {

class RecordEvents {
 public:
  // The next event of records[next..count), next moved past what was taken;
  // false when the records held none.
  bool next(const INPUT_RECORD* records, DWORD count, DWORD& next, KeyEvent& event);
  // The key once more while its repeats last.
  bool repeat(KeyEvent& event);
  bool repeating() const { return repeats_ > 0; }

 private:
  int repeats_ = 0, repeat_code_ = 0;
  DWORD buttons_ = 0;
};

}  // namespace console::win
