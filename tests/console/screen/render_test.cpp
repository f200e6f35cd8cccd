// The renderer judged by its effect: every byte it sends is replayed into
// libvterm, a terminal model, whose cells, colours and cursor must then
// equal the Screen model. Minimality is checked by counting bytes.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>

#include "console/base/state.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"
#include "console/screen/small_window.h"
#include "tests/support/fake_port.h"

namespace console {
namespace {

// DOS colour number to the ANSI palette index a terminal stores.
int ansi_index(int dos) {
  // DOS has blue as 1 and red as 4, ANSI the other way round, so the table swaps those two bits;
  // the bright bit 8 stays. Bright red, 12, has low bits 4, which become 1, and gives index 9.
  static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kAnsi[dos & 7] | (dos & 8);
}

// A libvterm terminal that takes the renderer's bytes through feed and lets the tests read back
// cells and cursor position. Cursor visibility, blinking and shape come through callbacks and are
// kept in the public fields.
class VirtualTerminal {
 public:
  VirtualTerminal(int rows, int cols) : vt_(vterm_new(rows, cols), vterm_free) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    // Static because libvterm keeps the pointer to this table and does not copy it.
    static const VTermScreenCallbacks callbacks = {.damage = nullptr,
                                                   .moverect = nullptr,
                                                   .movecursor = nullptr,
                                                   .settermprop = &VirtualTerminal::prop,
                                                   .bell = nullptr,
                                                   .resize = nullptr,
                                                   .sb_pushline = &VirtualTerminal::pushline,
                                                   .sb_popline = nullptr};
    // The callbacks get this object's address as their user pointer, so the object must stay where
    // it was built. They are set before the reset so that the properties the reset announces reach
    // the fields too.
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_reset(screen_, 1);
  }

  void feed(std::string_view bytes) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    vterm_screen_flush_damage(screen_);
  }

  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }

  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }

  bool visible = true, blink = true;
  int shape = VTERM_PROP_CURSORSHAPE_BLOCK;
  int lines_scrolled_off = 0;  // the whole screen scrolled: never wanted

 private:
  static int prop(VTermProp prop, VTermValue* val, void* user) {
    auto* self = static_cast<VirtualTerminal*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) self->visible = val->boolean;
    if (prop == VTERM_PROP_CURSORBLINK) self->blink = val->boolean;
    if (prop == VTERM_PROP_CURSORSHAPE) self->shape = val->number;
    return 1;
  }
  // libvterm calls this when a line leaves the top of the screen for the scrollback. Scrolling a
  // region that starts below the top row does not count, so the renderer may move the message area
  // without raising the number.
  static int pushline(int, const VTermScreenCell*, void* user) {
    ++static_cast<VirtualTerminal*>(user)->lines_scrolled_off;
    return 1;
  }

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  // Belongs to vt_ and goes with it, so it is not freed separately.
  VTermScreen* screen_;
};

// The Linux console takes 90-97 as bold plus 30-37, and 100-107 as 40-47;
// this rewrites the colour changes of a byte stream the way it reads them.
std::string as_linux_console_reads(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::size_t end = bytes.find_first_not_of("0123456789;", i + 2);
    // The order of the tests matters: bytes[end] may be read only once end is known not to be
    // npos. Sequences that end in another letter, such as cursor moves, are copied through byte by
    // byte.
    if (bytes.compare(i, 2, "\x1b[") != 0 || end == std::string_view::npos || bytes[end] != 'm') {
      out += bytes[i];
      continue;
    }
    std::string params;
    for (std::size_t p = i + 2; p < end;) {
      std::size_t q = bytes.find(';', p);
      if (q == std::string_view::npos || q > end) q = end;
      // Each parameter must have digits, since stoi throws on an empty one. A bare reset without
      // parameters never enters this loop and passes unchanged.
      const int n = std::stoi(std::string(bytes.substr(p, q - p)));
      if (!params.empty()) params += ';';
      // For example 97 becomes "1;37" and 104 becomes 44. Bold set this way lasts until the stream
      // turns it off, which is what the Linux console test relies on.
      params += n >= 90 && n <= 97 ? "1;" + std::to_string(n - 60) : std::to_string(n >= 100 ? n - 60 : n);
      p = q + 1;
    }
    out += "\x1b[" + params + "m";
    // Stops on the 'm'; the loop's own increment then steps past it.
    i = end;
  }
  return out;
}

// Compares every cell the terminal can show, its text and colours, and the
// cursor; reports the first few differences.
void expect_shows(const VirtualTerminal& term, const Screen& want, int term_rows, int term_cols,
                  bool linux_console = false) {
  // Counts the faulty cells but prints the first five, so a shifted screen does not flood the log.
  int faults = 0;
  for (int r = 0; r < std::min(want.rows(), term_rows); ++r) {
    for (int c = 0; c < std::min(want.cols(), term_cols); ++c) {
      const Cell& w = want.at(r, c);
      const VTermScreenCell got = term.cell(r, c);
      // An empty cell and a space look the same, so both sides are brought to a space before
      // comparing.
      const char32_t want_ch = w.ch == 0 ? U' ' : w.ch;
      const char32_t got_ch = got.chars[0] == 0 ? U' ' : got.chars[0];
      // The idx field has a meaning only for palette colours, so a cell coloured in any other way
      // is a fault.
      const bool indexed = VTERM_COLOR_IS_INDEXED(&got.fg) && VTERM_COLOR_IS_INDEXED(&got.bg);
      // On the Linux console a bright foreground is bold, and backgrounds have no bright half.
      const int fg = linux_console ? w.colour & 7 : w.colour & 15;
      const int bg = linux_console ? (w.colour >> 4) & 7 : w.colour >> 4;
      const bool bold = linux_console && (w.colour & 8);
      const bool same = want_ch == got_ch && indexed && got.fg.indexed.idx == ansi_index(fg) &&
                        got.bg.indexed.idx == ansi_index(bg) && !got.attrs.blink && got.attrs.bold == bold &&
                        !got.attrs.reverse;
      if (!same && ++faults <= 5)
        ADD_FAILURE() << "cell " << r << "," << c << ": want U+" << std::hex << int(want_ch) << " colour "
                      << int(w.colour) << ", got U+" << int(got_ch) << " fg " << int(got.fg.indexed.idx) << " bg "
                      << int(got.bg.indexed.idx) << (indexed ? "" : " (not indexed)")
                      << (got.attrs.blink ? " blink" : "") << (got.attrs.bold ? " bold" : "");
    }
  }
  EXPECT_EQ(faults, 0);
  EXPECT_EQ(term.lines_scrolled_off, 0);
  // A cursor outside the visible part must be hidden; its position is then not compared.
  const bool shown = want.cursor_visible() && want.cursor_row < term_rows && want.cursor_col < term_cols;
  EXPECT_EQ(term.visible, shown);
  if (shown) {
    EXPECT_EQ(term.cursor().row, want.cursor_row);
    EXPECT_EQ(term.cursor().col, want.cursor_col);
  }
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override { reset(30, 100, &device, &clock); }

  // Sends what the last operations wrote on to the terminal model.
  std::string flush() {
    // sent_ marks how much of device.written the terminal model has already seen. Each byte must
    // be fed once and in order, or the model would drift from what a real terminal shows.
    std::string bytes = device.written.substr(sent_);
    sent_ = device.written.size();
    term.feed(bytes);
    return bytes;
  }
  void check() {
    flush();
    expect_shows(term, con().screen, device.term.rows, device.term.cols);
  }

  testing_support::FakeDevice device;
  testing_support::FakeClock clock;
  // The same size as the reset in SetUp. Tests that need another window size build a terminal of
  // their own.
  VirtualTerminal term{30, 100};
  std::size_t sent_ = 0;

  void paint_chat_screen();
};

// The message area as a refresh draws it: cleared, then message `first + i`
// on row 25 - i, newest at the bottom.
void draw_messages(int first) {
  SCROLL(2, 1, 25, 98);
  // A smaller `first` moves the list up: with 0, message 0 is on row 25; with -1, message -1 takes
  // row 25 and message 0 stands on row 24.
  for (int i = 0; i < 24; ++i) {
    const int n = first + i;
    PUTTEXTAT(25 - i, 2, "14:" + std::to_string(10 + n % 50) + ":00", std::string("w+/n"));
    PUTTEXTAT(25 - i, 12, n % 3 ? "Bob" : "Anna", std::string(n % 3 ? "w/n" : "gb+/n"));
    PUTTEXTAT(25 - i, 28, "message number " + std::to_string(n) + " \x82\x81\xDB",
              std::string(n % 3 ? "w/n" : "gb+/n"));
  }
}

// Draws the chat screen with the device detached, then shows it in one update.
void Render::paint_chat_screen() {
  // With no device the operations change only the Screen model. The device must be back before
  // update(), which then sends the difference at once.
  con().device = nullptr;
  SCROLL();
  DISPBOX(1, 0, 26, 99, 2, std::string("b+"));
  PUTTEXTAT(0, 2, "Brivola ver. 2.28", std::string("rg+/n"));
  PUTTEXTAT(0, 25, "www.example.org/ch", std::string("r+/n"));
  PUTTEXTAT(27, 2, "Anna           ", std::string("gb+/n"));
  PUTTEXTAT(27, 18, std::string(70, ' '), 112);
  PUTTEXTAT(29, 1, "Special for QUADRIFOGLIO", std::string("rg+/r"));
  PUTTEXTAT(29, 90, "14:05:07", std::string("rg+/g"));
  draw_messages(0);
  SETPOS(27, 18);
  con().device = &device;
  update();
}

TEST_F(Render, FirstPaintAndPartialChangesShowTheModel) {
  paint_chat_screen();
  check();
  PUTTEXTAT(27, 18, "Hello", 112);  // typing in the field
  SETPOS(27, 23);
  check();
  PUTTEXTAT(29, 90, "14:05:08", std::string("rg+/g"));  // the clock
  check();
  SCROLL(2, 1, 25, 98);  // a refresh clears and rewrites the area
  PUTTEXTAT(25, 28, "a new line", std::string("gb+/n"));
  check();
  PUTTEXTAT(10, 40, "\xB0\xB1\xB2", 0xF0);  // bright background, black text
  PUTTEXTAT(11, 40, "x", 0x8F);
  check();
}

TEST_F(Render, BrightBackgroundIsNotBlink) {
  PUTTEXTAT(3, 3, "AB", 0xCE);  // yellow on bright red
  check();
  EXPECT_EQ(term.cell(3, 3).bg.indexed.idx, 9);
  EXPECT_FALSE(term.cell(3, 3).attrs.blink);
}

TEST_F(Render, RandomWritesStayInStepWithTheTerminal) {
  // The fixed seed makes a failing round repeatable with the same build. The pick calls within one
  // argument list run in an unspecified order, so another compiler may draw a different sequence.
  std::mt19937 rng(20240611);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int writes = pick(1, 6);
    for (int i = 0; i < writes; ++i) {
      std::string text(static_cast<std::size_t>(pick(1, 30)), ' ');
      for (char& ch : text) ch = static_cast<char>(pick(1, 255));
      const int colour = pick(0, 3) == 0 ? 7 : pick(0, 255);
      // Rows -1 and 30 and negative columns lie outside the 30 by 100 model, and up to 30
      // characters from column 99 run over its edge, so clipping is tested as well.
      PUTTEXTAT(pick(-1, 30), pick(-5, 99), text, colour);
    }
    if (pick(0, 9) == 0) SCROLL(pick(0, 29), pick(0, 99), pick(0, 29), pick(0, 99), pick(-3, 3), pick(-3, 3));
    // A character in the last cell can make a terminal scroll the whole screen; lines_scrolled_off
    // would show that.
    if (pick(0, 4) == 0) PUTTEXTAT(29, 99, "Z", pick(0, 255));  // the bottom-right cell
    SETPOS(pick(-1, 30), pick(-1, 100));
    SETCURSOR(pick(0, 4));
    check();
  }
}

TEST_F(Render, HeldRefreshShowsOnlyItsNetChange) {
  paint_chat_screen();
  flush();
  const int writes = device.writes;
  {
    UpdateHold hold;
    draw_messages(0);  // the same messages again: cleared and redrawn
    EXPECT_EQ(device.writes, writes);
  }
  EXPECT_EQ(device.writes, writes);
  EXPECT_EQ(flush(), "");
  {
    // Nested holds: the end of the inner one must not write, so the pair costs one write when the
    // outer one ends.
    UpdateHold outer;
    UpdateHold inner;
    PUTTEXTAT(5, 40, "x");
  }
  EXPECT_EQ(device.writes, writes + 1);
  check();
  {
    UpdateHold hold;
    SCROLL(2, 1, 25, 98);
    // Ends the holds while the hold object is still in scope, and sends the cleared area itself,
    // which is the second write. Drawing from here on goes out immediately.
    UpdateHold::end_all();  // a box that waits for a key must be seen
    EXPECT_EQ(device.writes, writes + 2);
    PUTTEXTAT(14, 30, "Error", 0x4F);
    EXPECT_EQ(device.writes, writes + 3);
    check();
  }
  PUTTEXTAT(15, 30, "later");  // no hold remains
  EXPECT_EQ(device.writes, writes + 4);
  {
    // The earlier hold object was destroyed after end_all had already ended it. A new hold must
    // still hold, which shows that the count was not thrown off.
    UpdateHold hold;
    PUTTEXTAT(16, 30, "held again");
    EXPECT_EQ(device.writes, writes + 4);
  }
  check();
}

TEST_F(Render, MessageListMovedUpIsScrolledByTheTerminal) {
  struct {
    int new_messages;
    bool scrolled;
  } const cases[] = {{1, true}, {2, true}, {4, true}, {5, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.new_messages) + " new messages");
    reset(30, 100, &device, &clock);
    // The reset starts the renderer afresh, so the bytes from `start` on need a terminal that is
    // fresh too; the fixture's own terminal is not fed in this test.
    VirtualTerminal fresh(30, 100);
    const std::size_t start = device.written.size();
    paint_chat_screen();
    const std::size_t from = device.written.size();
    fresh.feed(device.written.substr(start));
    {
      UpdateHold hold;
      draw_messages(-k.new_messages);  // every line moves up, the new ones come in at the bottom
    }
    const std::string bytes = device.written.substr(from);
    fresh.feed(bytes);
    // The sequence sets the scrolling region to terminal rows 3 to 26, counted from 1, which are
    // model rows 2 to 25, the message area.
    EXPECT_EQ(bytes.find("\x1b[3;26r") != std::string::npos, k.scrolled);
    if (k.scrolled) {
      EXPECT_LT(bytes.size(), 100u + 100u * k.new_messages) << "rows were redrawn, not moved";
    }
    expect_shows(fresh, con().screen, 30, 100);
  }
}

TEST_F(Render, ClearedAreaIsErasedInItsColour) {
  paint_chat_screen();
  check();
  SETCOLOR("w/b");
  SCROLL(2, 1, 25, 98);
  // The limit is 480 bytes for 24 rows. Writing the blanks out would take 24 * 98 = 2352, so this
  // passes only if the rows are erased by command.
  EXPECT_LT(flush().size(), 24u * 20);
  expect_shows(term, con().screen, 30, 100);
  reset(10, 20, &device, &clock);  // a model narrower than the terminal
  SETCOLOR("w/r");
  SCROLL();
  check();
  // On the model's ten rows the check starts at column 20, and below them at column 0. An erase to
  // the end of the line in red would spill over there.
  for (int r = 0; r < 30; ++r)
    for (int c = r < 10 ? 20 : 0; c < 100; ++c)
      ASSERT_EQ(term.cell(r, c).bg.indexed.idx, 0) << "coloured beyond the model at " << r << "," << c;
}

TEST_F(Render, UnchangedUpdateWritesNothing) {
  paint_chat_screen();
  flush();
  const int writes = device.writes;
  update();
  PUTTEXTAT(0, 2, "Brivola ver. 2.28", std::string("rg+/n"));
  SETPOS(27, 18);
  SETCURSOR(SC_NORMAL);
  EXPECT_EQ(device.writes, writes);
  EXPECT_EQ(flush(), "");
}

TEST_F(Render, EachOperationIsOneWrite) {
  paint_chat_screen();
  flush();
  int writes = device.writes;
  DISPBOX(3, 3, 8, 40, 1, std::string("r/n"));
  EXPECT_EQ(device.writes, writes + 1);
  writes = device.writes;
  DEVOUT("a long text that changes many cells on its row", "w+/b");
  EXPECT_EQ(device.writes, writes + 1);
  check();
}

TEST_F(Render, OneChangedCellCostsAMoveAndTheCharacter) {
  paint_chat_screen();
  // With the cursor hidden no move back to its place follows the text, so the exact bytes can be
  // compared.
  SETCURSOR(SC_NONE);
  check();
  PUTTEXTAT(29, 97, "8", std::string("rg+/g"));  // the pen is still the clock's
  // Terminal positions count from 1: model row 29, column 97 is sent as 30;98.
  EXPECT_EQ(flush(), "\x1b[30;98H8");
  PUTTEXTAT(29, 98, "9", std::string("rg+/g"));  // the next cell: the cursor is there
  EXPECT_EQ(flush(), "9");
  check();
}

TEST_F(Render, LinuxConsoleEndsBoldWhenLeavingABrightForeground) {
  paint_chat_screen();
  PUTTEXTAT(5, 2, "ab", 15);
  PUTTEXTAT(5, 4, "cd", 7);  // bright white to white on one row
  PUTTEXTAT(6, 50, "e", 0xF9);
  PUTTEXTAT(6, 51, "f", 0x01);
  SETPOS(27, 18);
  // The whole stream goes in translated, and flush() is not called before, as it would feed the
  // plain bytes to the same terminal. Bright white arrives as bold plus 37, so a following plain
  // 37 would stay bold unless the renderer ends bold first.
  term.feed(as_linux_console_reads(device.written));
  expect_shows(term, con().screen, 30, 100, true);
}

// One cursor setting and what the terminal must then report. With visible false the last two
// fields are not compared.
struct ShapeCase {
  int shape;
  bool visible;
  int vterm_shape;
  bool blink;
};

TEST_F(Render, CursorShapesAndVisibility) {
  const ShapeCase cases[] = {
      {SC_NORMAL, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
      {SC_INSERT, true, VTERM_PROP_CURSORSHAPE_BLOCK, true},
      {SC_SPECIAL1, true, VTERM_PROP_CURSORSHAPE_BLOCK, false},
      {SC_SPECIAL2, true, VTERM_PROP_CURSORSHAPE_BAR_LEFT, true},
      {SC_NONE, false, 0, false},
      {SC_NORMAL, true, VTERM_PROP_CURSORSHAPE_UNDERLINE, true},
  };
  SETPOS(4, 7);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.shape);
    SETCURSOR(k.shape);
    check();
    EXPECT_EQ(term.visible, k.visible);
    if (k.visible) {
      EXPECT_EQ(term.shape, k.vterm_shape);
      EXPECT_EQ(term.blink, k.blink);
    }
  }
  // Ten characters from column 95 would leave the cursor at column 105, beyond the last column 99.
  DEVPOS(4, 95);
  DEVOUT("0123456789");  // the cursor ends past the edge: hidden
  check();
  EXPECT_FALSE(term.visible);
  SETPOS(4, 97);  // from the wrap-pending last column, on the same row
  check();
  EXPECT_TRUE(term.visible);
}

TEST_F(Render, ResizedWindowIsRepaintedWhole) {
  paint_chat_screen();
  check();
  term.feed("\x1b[0;35;46m\x1b[2Jgarbage everywhere\x1b[17;4Hmore");  // as a reflow might leave it
  // The window size is unchanged here; the resize flag alone must bring the full repaint. The
  // second update() below then writes nothing, so the flag acts once.
  device.resized = true;
  update();
  const std::string bytes = flush();
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos);
  expect_shows(term, con().screen, 30, 100);
  EXPECT_EQ(con().screen.rows(), 30);  // the model keeps its size
  update();
  EXPECT_EQ(flush(), "");
}

TEST_F(Render, InvalidateRepaintsWholeOnTheNextUpdate) {
  paint_chat_screen();
  check();
  // This changes the terminal's current colours as well as its cells, so the repaint has to set
  // its colours anew and not rely on the ones it sent last.
  term.feed("\x1b[0;31;44m\x1b[2J");
  invalidate();
  update();
  check();
}

TEST_F(Render, SmallerModelClearsTheRestOfALargerTerminal) {
  paint_chat_screen();
  check();
  // The terminal stays at 30 by 100 while the model shrinks to 25 by 80, so old text could remain
  // to the right and below.
  device.term = {30, 100};
  SETMODE(25, 80);
  PUTTEXTAT(24, 79, "E");
  check();
  for (int r = 0; r < 30; ++r)
    for (int c = (r < 25 ? 80 : 0); c < 100; ++c) {
      const auto cell = term.cell(r, c);
      ASSERT_TRUE(cell.chars[0] == 0 || cell.chars[0] == U' ') << r << "," << c;
    }
}

TEST_F(Render, SetmodeRepaintsAtTheSizeTheTerminalTook) {
  device.term = {25, 80};
  reset(25, 80, &device, &clock);
  PUTTEXTAT(0, 0, "small");
  check();
  // Set without the resized flag, so SETMODE has to ask for the size itself; with the old 25 by 80
  // the text on row 29 would not be shown.
  device.term = {30, 100};  // the terminal honoured the request; no resize signal yet
  SETMODE(30, 100);
  PUTTEXTAT(29, 90, "bottom-right", 0x1E);
  check();
}

TEST_F(Render, WindowShrunkBelowTheModelShowsTheNoticeAndGrownBackTheWholeScreen) {
  paint_chat_screen();
  check();
  VirtualTerminal small(24, 80);
  device.term = {24, 80};
  device.resized = true;
  update();
  // The notice goes to the small terminal alone. Moving sent_ on keeps it away from the fixture's
  // terminal, which the final check() uses again.
  small.feed(device.written.substr(sent_));
  sent_ = device.written.size();
  expect_shows(small, small_window_notice({30, 100}, {24, 80}), 24, 80);
  EXPECT_EQ(MAXROW(), 29);  // the model keeps its size
  EXPECT_EQ(MAXCOL(), 99);

  // The program goes on drawing; none of it reaches the window meanwhile.
  PUTTEXTAT(27, 18, "typed meanwhile", 112);
  SETPOS(27, 33);
  PUTTEXTAT(29, 90, "14:05:09", std::string("rg+/g"));
  EXPECT_EQ(device.written.size(), sent_);

  device.term = {30, 100};
  device.resized = true;
  const int writes = device.writes;
  follow_resize();
  EXPECT_EQ(device.writes, writes + 1) << "the whole screen in one write";
  check();
}

TEST_F(Render, NoticeStaysInsideWindowsDownToOneCell) {
  // Rows first, then columns. The last two are short by a single row and a single column, so
  // either one alone must bring up the notice.
  const TermSize sizes[] = {{1, 1}, {1, 2}, {2, 2}, {3, 7}, {5, 40}, {29, 100}, {30, 99}};
  for (const TermSize have : sizes) {
    SCOPED_TRACE(std::to_string(have.cols) + " x " + std::to_string(have.rows));
    VirtualTerminal window(have.rows, have.cols);  // a fresh terminal: a fresh start
    device.term = have;
    // Taken before the reset, so that whatever the reset sends reaches the new window too.
    sent_ = device.written.size();
    reset(30, 100, &device, &clock);
    paint_chat_screen();
    window.feed(device.written.substr(sent_));
    expect_shows(window, small_window_notice({30, 100}, have), have.rows, have.cols);
  }
}

}  // namespace
}  // namespace console
