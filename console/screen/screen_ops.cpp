// The screen operations the program calls by name: size, cursor, positioned
// output, clearing and shifting, frames. Each changes the Screen model and
// ends with one update(), which hands the changed cells to the renderer and
// the device; output off the screen is dropped, never an error.
#include "console/screen/screen_ops.h"

#include <algorithm>
#include <memory>

#include "console/base/cp437.h"
#include "console/base/state.h"
#include "console/screen/frame_glyphs.h"
#include "console/screen/render.h"
#include "console/screen/small_window.h"

namespace console {

namespace {

// The colour of a write that takes "a colour string or value" for itself
// alone: a string gives its first entry, a number its low byte, anything
// else (or a string with nothing usable) the selected colour.
std::uint8_t colour_of(const ColourArg& colour) {
  if (const auto* text = std::get_if<std::string>(&colour)) return first_colour(*text).value_or(selected_colour());
  if (const auto* number = std::get_if<int>(&colour)) return static_cast<std::uint8_t>(*number & 0xFF);
  return selected_colour();
}

void put(int row, int col, char16_t ch, std::uint8_t colour) {
  Screen& s = con().screen;
  if (s.inside(row, col)) s.at(row, col) = Cell{ch, colour};
}

// Code page 437 text from (row, col) to the right edge; nothing from a
// negative start column, no wrapping.
void place(int row, int col, std::string_view text, std::uint8_t colour) {
  Screen& s = con().screen;
  if (col < 0 || row < 0 || row >= s.rows()) return;
  for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < s.cols(); ++i)
    s.at(row, col + static_cast<int>(i)) = Cell{cp437_to_unicode(static_cast<unsigned char>(text[i])), colour};
}

// What DISPBOX draws with: the eight frame characters, the fill inside (a
// ninth character of a frame text), the colour, and the selected colour to
// put back when a named colour was selected for the frame alone.
struct FrameLook {
  char16_t chars[8];
  std::optional<char16_t> fill;
  std::uint8_t attr = 0;
  std::optional<std::string> saved;
};

FrameLook frame_look(const FrameArg& frame, const ColourArg& colour) {
  FrameLook look;
  if (const auto* text = std::get_if<std::string>(&frame); text && !text->empty()) {
    for (std::size_t i = 0; i < 8; ++i)
      look.chars[i] = cp437_to_unicode(static_cast<unsigned char>((*text)[std::min(i, text->size() - 1)]));
    if (text->size() > 8) look.fill = cp437_to_unicode(static_cast<unsigned char>((*text)[8]));
    look.attr = colour_of(colour);
    return look;
  }
  // A number, a missing frame, or a frame text without characters.
  const auto* kind = std::get_if<int>(&frame);
  std::copy_n(kind && *kind == 2 ? kDoubleFrame : kSingleFrame, 8, look.chars);
  if (std::holds_alternative<std::string>(frame)) {
    look.attr = colour_of(colour);
  } else {
    if (const auto* named = std::get_if<std::string>(&colour)) look.saved = SETCOLOR(*named);
    look.attr = selected_colour();
  }
  return look;
}

// A frame of one row or one column is a line.
void draw_line(int top, int left, int bottom, int right, const FrameLook& look) {
  if (top == bottom)
    for (int col = left; col <= right; ++col) put(top, col, look.chars[kTop], look.attr);
  else
    for (int row = top; row <= bottom; ++row) put(row, left, look.chars[kRight], look.attr);
}

// The frame between corners already in order, clipped to the screen.
void draw_frame(int top, int left, int bottom, int right, const FrameLook& look) {
  if (top == bottom || left == right) {
    draw_line(top, left, bottom, right, look);
    return;
  }
  const char16_t* c = look.chars;
  put(top, left, c[kTopLeft], look.attr);
  put(top, right, c[kTopRight], look.attr);
  put(bottom, right, c[kBottomRight], look.attr);
  put(bottom, left, c[kBottomLeft], look.attr);
  for (int col = left + 1; col < right; ++col) {
    put(top, col, c[kTop], look.attr);
    put(bottom, col, c[kBottom], look.attr);
  }
  for (int row = top + 1; row < bottom; ++row) {
    put(row, left, c[kLeft], look.attr);
    put(row, right, c[kRight], look.attr);
    if (look.fill)
      for (int col = left + 1; col < right; ++col) put(row, col, *look.fill, look.attr);
  }
}

}  // namespace

bool SETMODE(std::optional<int> rows, std::optional<int> cols) {
  Console& c = con();
  const int want_rows = rows.value_or(c.screen.rows());
  const int want_cols = cols.value_or(c.screen.cols());
  if (want_rows <= 0 || want_cols <= 0) return false;
  if (c.layout == Layout::Fit) {
    // The window chosen by the user is never asked to change.
    c.wanted = {want_rows, want_cols};
    const TermSize window = c.device ? c.device->size() : c.wanted;
    c.screen.resize(window.rows, window.cols);
    update();
    return true;
  }
  // Some terminals take the size asked for; in a window that stays smaller
  // the model keeps it all the same and the device step shows a notice. A
  // console that refuses its first resizing call keeps the old size.
  if (c.device && !c.device->request_size(want_rows, want_cols)) return false;
  c.screen.resize(want_rows, want_cols);
  update();
  return true;
}

int MAXROW() { return con().screen.rows() - 1; }
int MAXCOL() { return con().screen.cols() - 1; }

void SCROLL(std::optional<int> top, std::optional<int> left, std::optional<int> bottom, std::optional<int> right,
            std::optional<int> vert, std::optional<int> horiz) {
  Screen& s = con().screen;
  const int t = std::clamp(top.value_or(0), 0, MAXROW());
  const int l = std::clamp(left.value_or(0), 0, MAXCOL());
  const int b = std::clamp(bottom.value_or(MAXROW()), 0, MAXROW());
  const int r = std::clamp(right.value_or(MAXCOL()), 0, MAXCOL());
  if (b < t || r < l) return;
  const int v = vert.value_or(0), h = horiz.value_or(0);
  const int height = b - t + 1, width = r - l + 1;
  const Cell blank{u' ', selected_colour()};
  // Read from a copy so that overlapping moves in any direction are right.
  std::vector<Cell> before;
  before.reserve(static_cast<std::size_t>(height) * width);
  for (int row = t; row <= b; ++row)
    for (int col = l; col <= r; ++col) before.push_back(s.at(row, col));
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const long from_row = static_cast<long>(row) + v, from_col = static_cast<long>(col) + h;
      const bool covered =
          (v != 0 || h != 0) && from_row >= 0 && from_row < height && from_col >= 0 && from_col < width;
      s.at(t + row, l + col) = covered ? before[static_cast<std::size_t>(from_row * width + from_col)] : blank;
    }
  }
  update();
}

void SETPOS(int row, int col) {
  Screen& s = con().screen;
  s.cursor_row = row;
  s.cursor_col = col;
  update();
}

void DEVPOS(int row, int col) { SETPOS(row, col); }

int ROW() { return con().screen.cursor_row; }
int COL() { return con().screen.cursor_col; }

void DEVOUT(std::string_view text, std::optional<std::string_view> colour) {
  std::optional<std::string> saved;
  if (colour) saved = SETCOLOR(*colour);
  Screen& s = con().screen;
  place(s.cursor_row, s.cursor_col, text, selected_colour());
  const long end = static_cast<long>(s.cursor_col) + static_cast<long>(text.size());
  s.cursor_col = static_cast<int>(std::min<long>(end, MAXCOL() + 1));
  if (saved) SETCOLOR(*saved);
  update();
}

void PUTTEXTAT(int row, int col, std::string_view text, const ColourArg& colour) {
  place(row, col, text, colour_of(colour));
  update();
}

void DISPBOX(int top, int left, int bottom, int right, const FrameArg& frame, const ColourArg& colour) {
  const FrameLook look = frame_look(frame, colour);
  const int cursor_row = top + 1, cursor_col = left + 1;
  if (top > bottom) std::swap(top, bottom);
  if (left > right) std::swap(left, right);
  if (!(top > MAXROW() || left > MAXCOL() || bottom < 0 || right < 0)) draw_frame(top, left, bottom, right, look);
  if (look.saved) SETCOLOR(*look.saved);
  Screen& s = con().screen;
  s.cursor_row = cursor_row;
  s.cursor_col = cursor_col;
  update();
}

int SETCURSOR(std::optional<int> shape) {
  Screen& s = con().screen;
  const int before = s.cursor_shape;
  if (shape) {
    s.cursor_shape = *shape >= SC_NONE && *shape <= SC_SPECIAL2 ? *shape : SC_NORMAL;
    update();
  }
  return before;
}

UpdateHold::UpdateHold() { ++con().update_holds; }
UpdateHold::~UpdateHold() {
  // A reset() inside the hold has already let it go.
  Console& c = con();
  if (c.update_holds > 0 && --c.update_holds == 0) {
    c.update_let_go = false;
    update();
  }
}
void UpdateHold::end_all() {
  Console& c = con();
  c.update_let_go = c.update_holds > 0;
  c.updates_deferred = false;
  update();
}
void UpdateHold::show_now() {
  Console& c = con();
  c.updates_deferred = false;
  const bool let_go = c.update_let_go;
  c.update_let_go = true;
  update();
  c.update_let_go = let_go;
}

namespace {

// The window's size is read again after a resize (which may also have
// reflowed or dropped what it showed), when what it shows is unknown, and
// when the model took a new size (the terminal may have taken it too).
// Then the window shows either the model or, while it is too small for it,
// the notice; a change between the two repaints everything.
// In Fit the model follows the window only from the key wait
// (follow_window): until then the model is shown as far as it fits.
TermSize notice_need(const Console& c) {
  return c.layout == Layout::Fit ? c.min_window : TermSize{c.screen.rows(), c.screen.cols()};
}

void follow_size(Console& c, Console::Output& out) {
  if (c.device->take_resized()) out.valid = false;
  const TermSize model{c.screen.rows(), c.screen.cols()};
  if (!out.valid || out.read_for.rows != model.rows || out.read_for.cols != model.cols) {
    out.term = c.device->size();
    out.read_for = model;
  }
  const bool notice = too_small(notice_need(c), out.term);
  if (notice != out.notice) {
    // Keys that came while the notice showed were typed unseen, also when
    // the resize that ends it is taken by a drawing before any key read.
    if (out.notice && c.notice_end_hook) c.notice_end_hook();
    out.notice = notice;
    out.valid = false;
  }
}

}  // namespace

void update() {
  Console& c = con();
  if (!c.device) return;  // headless: nothing to show
  Console::Output& out = part(c.output);
  follow_size(c, out);
  if (c.update_holds > 0 && !c.update_let_go) return;  // held: later
  if (c.updates_deferred && !c.update_let_go) {
    c.update_owed = true;  // the next key's handling shows it
    return;
  }
  c.update_owed = false;
  Screen notice;
  if (out.notice) notice = small_window_notice(notice_need(c), out.term);
  const Screen& shown = out.notice ? notice : c.screen;
  // A console with a cell buffer takes the cells themselves.
  if (c.device->show(shown, !out.valid)) {
    out.valid = true;
    return;
  }
  const std::string bytes = render(shown, out);
  if (!bytes.empty()) c.device->write(bytes);
}

void show_deferred() {
  Console& c = con();
  c.updates_deferred = false;
  if (c.update_owed) update();
}

void follow_resize() {
  Console& c = con();
  if (!c.device || !c.device->take_resized()) return;
  part(c.output).valid = false;
  update();
}

void set_layout(Layout layout) { con().layout = layout; }
Layout layout() { return con().layout; }

void set_min_window(int rows, int cols) { con().min_window = {std::max(rows, 0), std::max(cols, 0)}; }

void on_resize(ResizeHandler handler) { con().resize_handler = std::move(handler); }
ResizeHandler resize_handler() { return con().resize_handler; }

bool follow_window() {
  Console& c = con();
  if (c.layout != Layout::Fit || !c.device) return false;
  Console::Output& out = part(c.output);
  const TermSize model{c.screen.rows(), c.screen.cols()};
  const bool resized = c.device->take_resized();
  if (resized || out.term.rows <= 0 || out.term.cols <= 0) {
    out.valid = false;
    out.term = c.device->size();
    out.read_for = model;
  }
  if (out.term.rows == model.rows && out.term.cols == model.cols) {
    if (resized) update();  // the same size again, or back from a stop: all again
    return false;
  }
  c.screen.resize(out.term.rows, out.term.cols);
  c.screen.fill(Cell{});
  out.valid = false;
  // Everything the handler draws is held back to one update, also when a
  // hold outside has been let go for this key wait.
  struct Held {
    Console& c;
    bool let_go = c.update_let_go;
    explicit Held(Console& state) : c(state) {
      ++c.update_holds;
      c.update_let_go = false;
    }
    ~Held() {
      if (c.update_holds > 0) --c.update_holds;  // a reset() inside has let it go
      c.update_let_go = let_go;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
  };
  {
    Held held(c);
    if (auto handler = c.resize_handler) handler();  // a copy: it may install another
  }
  update();
  return true;
}

bool small_window_shown() {
  const Console& c = con();
  return c.device && c.output && c.output->notice;
}

void invalidate() {
  if (con().output) con().output->valid = false;
}

}  // namespace console
