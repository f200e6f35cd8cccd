// The screen operations the program calls by name: size, cursor, positioned
// output, clearing and shifting, frames, and the update that shows them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "console/base/screen_model.h"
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
// --- layout -------------------------------------------------------------------
// Fixed (the start-up layout): SETMODE asks the terminal for its size and
// the model keeps it; a smaller window shows the small-window notice. Fit:
// SETMODE asks nothing of the terminal and only records the size wanted;
// the model takes the window's size and follows every resize, so MAXROW()
// and MAXCOL() tell the window's. Set before SETMODE.
void set_layout(Layout layout);
Layout layout();
// Fit: a window smaller than this shows the small-window notice (naming
// this size and the window's) in place of the model, and key reads drop
// every key but Escape and the cancel keys, as in Fixed below the model's
// size. The model still follows the window. No minimum: never a notice.
void set_min_window(int rows, int cols);
// Fit: run from the key wait (where idle tasks run: never inside a
// statement's wait, an idle task or a drawing) once the model has taken a
// new window size. The model is then blank (spaces in colour 7; the cursor
// where it was) and the whole screen is to be repainted; the handler draws
// the screen for the size, and what it draws reaches the terminal as one
// update. Resizes that come faster than the key wait gets to them run it
// once, for the size in force then.
using ResizeHandler = std::function<void()>;
void on_resize(ResizeHandler handler);
// The resize handler installed now (empty: none); for a box that draws
// itself again on top of what the handler draws.
ResizeHandler resize_handler();
// Fit, for the key wait: a window whose size is not the model's gives the
// model that size and runs the resize handler (one update); a resize to
// the same size (or a return from a suspension) repaints. True when the
// model took a new size.
bool follow_window();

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
