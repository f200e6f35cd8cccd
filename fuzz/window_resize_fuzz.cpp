// Fuzz target for the Fit layout: a console on a fake terminal whose window
// takes random sizes (1 x 1 up to 250 x 120) in random sequences, between
// writes anywhere (partly off the screen too), cursor moves, frames,
// scrolls and key waits, with a resize handler that draws a frame round
// the window. After each step:
// - every byte the renderer sent, read as a terminal would, puts no
//   character outside the window it was sent to, and no cursor move goes
//   outside it;
// - the small-window notice shows exactly while the window is smaller than
//   the minimum window;
// - after a key wait the model has the window's size, and the cursor the
//   terminal shows is inside it.
//
// Input: two bytes of minimum window (rows, columns), then steps of a
// command byte and its operands (see step()).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "console/screen/small_window.h"
#include "tests/support/fake_port.h"

namespace {

// Names the failed check's line before the abort.
void check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "window_resize_fuzz: check on line %d failed\n", line);
  std::abort();
}

// The renderer's bytes read as a terminal of the window's size would: the
// cursor's moves and every character written, held against the window.
class Terminal final : public testing_support::FakeDevice {
 public:
  void write(std::string_view bytes) override {
    FakeDevice::write(bytes);
    for (std::size_t i = 0; i < bytes.size();) i = take(bytes, i);
    written.clear();
  }
  // The window changed: a terminal keeps its cursor inside.
  void resized_to(console::TermSize size) {
    term = size;
    resized = true;
    row_ = std::min(row_, size.rows - 1);
    col_ = std::min(col_, size.cols - 1);
    top_ = 0;
    bottom_ = size.rows - 1;
    wrap_pending_ = false;
  }
  int cursor_row() const { return row_; }
  int cursor_col() const { return col_; }

 private:
  void at(int row, int col) {
    check(row >= 0 && row < term.rows && col >= 0 && col < term.cols);
    row_ = row;
    col_ = col;
    wrap_pending_ = false;  // every move ends a pending wrap
  }

  std::size_t take(std::string_view b, std::size_t i) {
    const auto ch = static_cast<unsigned char>(b[i]);
    if (ch == '\r') {
      col_ = 0;
      wrap_pending_ = false;
      return i + 1;
    }
    if (ch == '\n') {
      wrap_pending_ = false;
      if (row_ != bottom_) at(row_ + 1, col_);
      return i + 1;
    }
    if (ch == '\a') return i + 1;
    if (ch != 0x1b) {
      // One character (UTF-8: its continuation bytes count with it).
      check(!wrap_pending_);
      check(row_ < term.rows && col_ < term.cols);
      std::size_t n = 1;
      while (i + n < b.size() && (static_cast<unsigned char>(b[i + n]) & 0xC0) == 0x80) ++n;
      if (col_ + 1 < term.cols) ++col_;
      else wrap_pending_ = true;  // autowrap is off: the next character would overwrite
      return i + n;
    }
    check(i + 1 < b.size() && b[i + 1] == '[');
    std::size_t j = i + 2;
    const bool priv = j < b.size() && b[j] == '?';
    if (priv) ++j;
    int params[4] = {-1, -1, -1, -1};
    int count = 0;
    while (j < b.size() && ((b[j] >= '0' && b[j] <= '9') || b[j] == ';')) {
      if (b[j] == ';') {
        ++count;
      } else if (count < 4) {
        params[count] = (params[count] < 0 ? 0 : params[count] * 10) + (b[j] - '0');
      }
      ++j;
    }
    if (j < b.size() && b[j] == ' ') ++j;  // the cursor shape's SP q
    check(j < b.size());
    const char final = b[j];
    const auto p = [&params](int k, int dflt) { return params[k] < 0 ? dflt : params[k]; };
    if (!priv) {
      switch (final) {
        case 'H':
          wrap_pending_ = false;
          at(p(0, 1) - 1, p(1, 1) - 1);
          break;
        case 'C':
          wrap_pending_ = false;
          at(row_, col_ + p(0, 1));
          break;
        case 'D':
          wrap_pending_ = false;
          at(row_, col_ - p(0, 1));
          break;
        case 'G':
          wrap_pending_ = false;
          at(row_, p(0, 1) - 1);
          break;
        case 'X': check(col_ + p(0, 1) <= term.cols); break;
        case 'r':
          top_ = p(0, 1) - 1;
          bottom_ = p(1, term.rows) - 1;
          check(top_ >= 0 && top_ <= bottom_ && bottom_ < term.rows);
          at(0, 0);  // the region's reset homes the cursor
          break;
        case 'J':
        case 'K':
        case 'm':
        case 'q': break;
        default: check(false);
      }
    }
    return j + 1;
  }

  int row_ = 0, col_ = 0;
  int top_ = 0, bottom_ = 0;
  bool wrap_pending_ = false;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool more() const { return at_ < size_; }
  int next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in(data, size);
  testing_support::FakeClock clock;
  Terminal device;
  device.term = {24, 80};
  console::reset(25, 80, &device, &clock);
  using namespace console;
  set_layout(Layout::Fit);
  const TermSize minimum{in.next() % 40, in.next() % 100};
  set_min_window(minimum.rows, minimum.cols);
  on_resize([] {
    DISPBOX(0, 0, MAXROW(), MAXCOL());
    PUTTEXTAT(MAXROW() / 2, 1, "resized");
    SETPOS(MAXROW() - 1, 2);
  });
  SETMODE(30, 100);
  check(MAXROW() + 1 == 24 && MAXCOL() + 1 == 80);

  while (in.more()) {
    const int command = in.next() % 6;
    const int a = in.next(), b = in.next();
    // Places from one off the screen's start to a few past its end.
    const int row = a % (MAXROW() + 4) - 1, col = b % (MAXCOL() + 4) - 1;
    bool resized = false;
    switch (command) {
      case 0:
        device.resized_to({1 + a % 120, 1 + (b | in.next() << 8) % 250});
        resized = true;
        break;
      case 1: PUTTEXTAT(row, col, std::string(static_cast<std::size_t>(in.next() % 40), 'x'), in.next()); break;
      case 2: SETPOS(row, col); break;
      case 3: DISPBOX(row, col, row + in.next() % 10, col + in.next() % 30, in.next() % 3); break;
      case 4: SCROLL(row, col, row + in.next() % 10, col + in.next() % 30, in.next() % 5 - 2); break;
      default: {
        // A key wait that finds a key: a new size is taken here.
        // Behind the notice the letter is dropped and Escape still counts.
        device.pending.push_back("k");
        device.pending.push_back("\x1b");
        const int key = INKEY(0);
        check(key == 'k' || key == K_ESC);
        if (key == 'k') check(INKEY(0) == K_ESC);
        check(MAXROW() + 1 == device.term.rows && MAXCOL() + 1 == device.term.cols);
        check(device.cursor_row() < device.term.rows && device.cursor_col() < device.term.cols);
        break;
      }
    }
    if (!resized) check(small_window_shown() == too_small(minimum, device.term));
  }
  return 0;
}
