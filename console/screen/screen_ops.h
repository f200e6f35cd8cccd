// The screen operations the program calls by name: size, cursor, positioned
// output, clearing and shifting, frames, and the update that shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/screen/colour.h"

namespace console {

// A DISPBOX frame: missing, a frame kind number, or a frame text.
using FrameArg = std::variant<std::monostate, int, std::string>;

bool SETMODE(std::optional<int> rows = {}, std::optional<int> cols = {});
int MAXROW();
int MAXCOL();
void SCROLL(std::optional<int> top = {}, std::optional<int> left = {}, std::optional<int> bottom = {},
            std::optional<int> right = {}, std::optional<int> vert = {}, std::optional<int> horiz = {});
void SETPOS(int row, int col);
void DEVPOS(int row, int col);
int ROW();
int COL();
void DEVOUT(std::string_view text, std::optional<std::string_view> colour = {});
void PUTTEXTAT(int row, int col, std::string_view text, const ColourArg& colour = {});
void DISPBOX(int top, int left, int bottom, int right, const FrameArg& frame = {}, const ColourArg& colour = {});
int SETCURSOR(std::optional<int> shape = {});
// Sends what changed to the device (every screen operation ends with it).
void update();
// Ends the deferral of updates behind typed keys (updates_deferred in
// state.h) and sends what it put off: key reads call it before they wait,
// so whatever ends a batch of keys, it is shown before the program waits.
void show_deferred();
// Marks what the terminal shows as unknown: the next update repaints all.
void invalidate();
// A resize the device reported (or a return from a suspension) is shown at
// once: the whole screen again, or the notice when the window is smaller
// than the screen. Key reads call it before they read the terminal.
void follow_resize();
// The small-window notice stands in for the screen: keys typed now would
// reach the program unseen, so only Escape and the cancel keys count.
bool small_window_shown();
// Holds update() back while it lives, so that an area cleared and drawn
// again (a refresh that reads no keys) reaches the terminal once, as its net
// change; the outermost hold ends with one update.
class UpdateHold {
 public:
  UpdateHold();
  ~UpdateHold();
  UpdateHold(const UpdateHold&) = delete;
  UpdateHold& operator=(const UpdateHold&) = delete;
  // Shows everything now and lets every live hold go: for a wait for a key
  // (the error box) that begins while a hold is live, which must be seen.
  static void end_all();
  // Shows everything now, the holds staying live: for keys handled while a
  // hold waits on something slow (the server), which must be seen as typed.
  static void show_now();
};

}  // namespace console
