// The one console state: everything the console services remember between
// calls lives here, so that reset() gives a fresh start-up state as a whole.
// Parts that belong to higher layers (renderer, key decoder, field editor,
// timed tasks, error system) are declared here and defined by their layer;
// each is created on first use and dropped by reset().
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/base/port.h"
#include "console/base/screen_model.h"
#include "console/base/value.h"

namespace console {

using IdleTask = std::function<void()>;
using IdleHandle = std::uint64_t;
// When an idle task next wants to run, in MILLISECONDS() (at or before now:
// at once). A task without one runs at the old pace, 20 ms into a pass.
using IdleDue = std::function<std::int64_t()>;

// One queued input event: a key code, and for mouse events the cell.
struct KeyEvent {
  int code = 0;
  int mrow = -1, mcol = -1;
};

// The start-up colour setting "W/N,N/W,N/N,N/N,N/W": standard, enhanced,
// border, background, unselected.
inline const std::vector<std::uint8_t> kDefaultColours{7, 112, 0, 0, 112};

class TerminalCharset;
struct KeyToken;

struct Console {
  Screen screen;             // what the program wants shown
  Device* device = nullptr;  // null: headless, nothing is sent
  Clock* clock = nullptr;    // never null after reset()
  // The terminal's character set (terminal_charset.h); null: UTF-8.
  std::shared_ptr<const TerminalCharset> charset;

  // The layout (screen_ops.h). In Fit, `wanted` is what SETMODE asked for
  // (used nowhere but kept), `min_window` the smallest window that shows
  // the model rather than the small-window notice, and `resize_handler`
  // what the key wait runs after the model took a new window size.
  Layout layout = Layout::Fixed;
  TermSize wanted;
  TermSize min_window;
  std::function<void()> resize_handler;

  // Colour setting: entries and the selected one (always the standard, 0).
  std::vector<std::uint8_t> colours = kDefaultColours;
  int selected_colour = 0;

  // update() held back while holds live (screen_ops.h).
  int update_holds = 0;
  // Where the terminal shows the cursor while a hot key waits on the server
  // after the field took keys (the field's, after what was typed; the hot
  // key keeps its own in the model): what the clock's paint shows with.
  struct ShownCursor {
    int row = 0, col = 0, shape = 0;
  };
  std::optional<ShownCursor> waiting_cursor;
  bool update_let_go = false;  // end_all() was called while holds were live
  // update() sends nothing until the keyboard hands out the next key: it
  // handed out a typed character with more keys already read behind it, and
  // the next key's handling shows both (a paste is drawn once a read, not
  // once a character). owed: an update was put off, nothing sent since.
  bool updates_deferred = false;
  bool update_owed = false;

  // Keyboard ring: 50 slots hold at most 49 events.
  static constexpr int kRingSlots = 50;
  KeyEvent ring[kRingSlots];
  int ring_head = 0, ring_tail = 0;
  int last_key = 0;
  int mouse_row = -1, mouse_col = -1;
  // Run when a cancel key arrives while the cancel setting is on; the error
  // system installs it (the keyboard cannot know the report).
  std::function<void()> cancel_hook;
  // Run when the small-window notice goes, before the screen is drawn again:
  // keys typed behind it are judged (the keyboard installs it; the screen
  // cannot know the key decoder).
  std::function<void()> notice_end_hook;
  // Run when a wait for a key ends early without a key (a signal: the
  // terminal installs a screen update, so a resized window is redrawn at
  // once rather than at the next clock second).
  std::function<void()> wake_hook;
  // The sockets the idle sleep also ends at, each with what runs when it
  // does (wait_set.h).
  struct Watched {
    std::uint64_t id;
    Waitable socket;
    std::function<void()> on_ready;
  };
  std::vector<Watched> watched;
  std::uint64_t next_watch_id = 1;
  // The terminal's focus (focus.h): away after a report that the window
  // lost it; changed until taken; the hook run on a change.
  bool focus_away = false;
  bool focus_changed = false;
  std::function<void()> focus_hook;

  struct Idle {
    IdleHandle handle;
    IdleTask task;
    IdleDue due;
  };
  std::vector<Idle> idle;
  std::size_t idle_pos = 0;
  IdleHandle next_idle_handle = 1;
  bool idle_running = false;
  // Whose keys a statement's wait may take now (keyboard.h's KeyToken):
  // the running read's, during its own key wait and its hot key's
  // callback; null in any other wait (a box's, a nested key wait).
  const KeyToken* key_taker = nullptr;

  // Settings addressed by number (settings.h); empty: start-up values.
  std::map<int, Value> settings;

  // The orderly end (process_end.h).
  bool ending = false;
  int exit_status = 0;

  // Text for the error output that must still be readable after the program
  // has left the alternate screen; the terminal session writes it at the end.
  std::string after_exit;

  // Parts of the higher layers.
  struct Output;  // renderer: what the terminal shows (screen/render.h)
  struct Input;   // key decoder (keyboard/keyboard.cpp)
  struct Editor;  // hot keys and the running read (editor/read_modal.cpp)
  struct Timed;   // the timed key and the clock tasks (timed/)
  struct Errors;  // error callback, handler depth, error output (errors/)
  std::shared_ptr<Output> output;
  std::shared_ptr<Input> input;
  std::shared_ptr<Editor> editor;
  std::shared_ptr<Timed> timed;
  std::shared_ptr<Errors> errors;
};

Console& con();
// Fresh start-up state: size rows x cols, blank, headless unless a device is
// given, the system clock unless a clock is given. The record of active
// calls is emptied too; call frames still live end harmlessly.
void reset(int rows = 25, int cols = 80, Device* device = nullptr, Clock* clock = nullptr);

// The part in slot, made on first use.
template <class Part>
Part& part(std::shared_ptr<Part>& slot) {
  if (!slot) slot = std::make_shared<Part>();
  return *slot;
}

}  // namespace console
