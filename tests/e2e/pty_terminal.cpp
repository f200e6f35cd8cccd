// The libvterm model behind PtyTerminal, fed from its PtyProcess, and the
// waits and checks over it. Single-threaded: the model only moves when a wait
// or pump() reads the pty.
#include "tests/e2e/pty_terminal.h"

#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/mode_trace.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Default sink for the budget report, and what set_budget_report(nullptr) goes back to.
void report_to_stderr(const std::string& report) { std::fputs(report.c_str(), stderr); }
// Shared by every PtyTerminal in the process, so a replaced sink stays in force until it is set
// again.
BudgetReport budget_report = report_to_stderr;

// Picks the sequence length from the value's range, then emits six bits per continuation byte.
// U+20AC takes the three-byte branch: 0xE0|2, 0x80|2, 0x80|0x2C, giving E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Test strings are trusted; a byte that starts no valid sequence stands for itself.
std::u32string decode_utf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    // A lead byte whose tail would run past the end of the string is taken as a single byte, which
    // keeps s[i + k] below in bounds.
    if (i + extra >= s.size()) extra = 0;
    // The shift leaves just the lead's payload bits: 0x1F for one extra byte, 0x0F for two, 0x07
    // for three. For C3 A9 that is 3, then (3 << 6) | 0x29 = 0xE9.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += c;
    i += 1 + extra;
  }
  return out;
}

// A negative value is Cell::colour()'s "no 16-colour value" and prints as two dashes, so the width
// in reports stays two characters.
std::string hex2(int value) {
  if (value < 0) return "--";
  static const char digits[] = "0123456789ABCDEF";
  return {digits[(value >> 4) & 15], digits[value & 15]};
}

// The terminal palette counts red as bit 0 and blue as bit 2; the colour value
// the other way round. The swap is its own inverse.
int palette_to_colour(int index) { return (index & 0b1010) | ((index & 1) << 2) | ((index & 4) >> 2); }

// Gives one side of a cell as a 0..15 colour value, or -1 for an RGB colour or a palette index
// from 16 up. The default test comes first: defaults count as 7 on 0, so an untouched cell reads
// as 0x07, and is_default tells them from an explicit white or black.
int colour_side(const VTermColor& c, bool foreground, bool& is_default) {
  is_default = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c);
  if (is_default) return foreground ? 7 : 0;
  // Palette 1 (red) becomes 4 and palette 9 (bright red) becomes 12; the intensity bit and the
  // green bit keep their places.
  if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return palette_to_colour(c.indexed.idx);
  return -1;
}

// Keeps an empty cell apart from one holding a written space, which ch() and utf8() both render as
// a space.
std::string describe_char(const Cell& cell) {
  if (cell.chars.empty()) return "' ' (empty)";
  return "'" + cell.utf8() + "'";
}

// Names the line-setting flags that differ, for the restore check.
void flag_diff(std::ostream& os, const char* field, tcflag_t before, tcflag_t after,
               std::initializer_list<std::pair<tcflag_t, const char*>> names) {
  // The raw values are printed on any difference, so a changed bit missing from the name list
  // still shows in the report.
  if (before == after) return;
  os << "\n  " << field << " was 0x" << std::hex << before << " now 0x" << after << std::dec;
  for (const auto& [bit, name] : names) {
    // A name may stand for a mask of several bits, such as CSIZE: it is listed when any of its
    // bits changed, with + when any of them is set now.
    if ((before & bit) != (after & bit)) os << " " << name << ((after & bit) ? "+" : "-");
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Cell, keys

char32_t Cell::ch() const { return chars.empty() ? U' ' : chars.front(); }

// An empty cell yields a space, so blank columns still take up room in row text. Combining
// characters follow their base in stored order.
std::string Cell::utf8() const {
  std::string out;
  if (chars.empty()) return " ";
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

// Packs background in the high four bits and foreground in the low four, as seen on screen: a
// default cell with reverse set swaps 7 on 0 and gives 0x70. If either side has no 16-colour value
// the whole result is -1.
int Cell::colour() const {
  int f = fg, b = bg;
  if (reverse) std::swap(f, b);
  if (f < 0 || b < 0) return -1;
  return (b << 4) | f;
}

namespace keys {
std::string f(int n) {
  // A table because the sequences follow no formula: F1 to F4 use the ESC O form, and the numbers
  // skip from 15 to 17 after F5 and from 21 to 23 after F10.
  static const char* const table[] = {"\x1bOP",   "\x1bOQ",   "\x1bOR",   "\x1bOS",   "\x1b[15~", "\x1b[17~",
                                      "\x1b[18~", "\x1b[19~", "\x1b[20~", "\x1b[21~", "\x1b[23~", "\x1b[24~"};
  if (n < 1 || n > 12) throw std::out_of_range("no function key F" + std::to_string(n));
  return table[n - 1];
}
std::string alt(char key) { return std::string("\x1b") + key; }
// Keeps the low five bits, so upper and lower case give the same byte: 'c' (0x63) and 'C' (0x43)
// both become 0x03.
std::string ctrl(char letter) { return std::string(1, static_cast<char>(letter & 0x1F)); }
}  // namespace keys

void set_budget_report(BudgetReport report) { budget_report = report != nullptr ? report : report_to_stderr; }

std::string brivola_path() { return std::string(BRIVOLA_BINARY_DIR) + "/brivola"; }

// ---------------------------------------------------------------------------
// The state behind a PtyTerminal

struct PtyTerminal::Impl {
  Options opt;
  // Set once, right after the program is launched, and shared by all waits on this terminal: time
  // spent in one wait is gone for the next.
  Clock::time_point deadline;
  // Set by expire() so the budget report goes out at most once per terminal.
  bool deadline_hit = false;
  // Kept exactly as read, before the Latin-1 conversion and the splitter; modes_restored() traces
  // the modes from these bytes.
  std::string output;  // all the program wrote to the terminal
  std::vector<ResizeRequest> resize_requests;
  // Sizes the pty already has and the model has yet to take; emptied by apply_model_resizes().
  std::vector<ResizeRequest> pending_model_resizes;
  // The pty's size, which runs ahead of the model's between a resize request and the end of the
  // chunk that carried it.
  int pty_rows = 0, pty_cols = 0;

  DecModeSplitter splitter;
  VTerm* vt = nullptr;
  VTermScreen* screen = nullptr;
  VTermState* state = nullptr;
  CursorState cursor;
  bool alt_screen = false;
  int mouse = 0;
  int bell_count = 0;
  // Last, so it goes first: the child is killed before the model is freed.
  std::unique_ptr<PtyProcess> process;

  // Builds the model before there is a process. The callbacks are registered with this as their
  // user pointer, so the object must stay at one address; it is neither copied nor moved. The size
  // check comes before vterm_new, so a refused size leaves nothing to free.
  explicit Impl(Options o) : opt(std::move(o)), pty_rows(opt.rows), pty_cols(opt.cols) {
    // Static because libvterm keeps the pointer to the table, not a copy. The entries are
    // positional, so a handler moved to another slot would be called for a different event.
    static const VTermScreenCallbacks screen_callbacks = {nullptr,  nullptr, nullptr, &on_settermprop,
                                                          &on_bell, nullptr, nullptr, nullptr};
    static const VTermParserCallbacks fallbacks = {nullptr, nullptr, nullptr, &on_csi, nullptr, nullptr, nullptr};
    if (opt.rows < 1 || opt.cols < 1) throw std::invalid_argument("PtyTerminal: bad size");
    vt = vterm_new(opt.rows, opt.cols);
    if (!vt) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt, 1);
    vterm_output_set_callback(vt, &on_output, this);
    screen = vterm_obtain_screen(vt);
    vterm_screen_set_callbacks(screen, &screen_callbacks, this);
    vterm_screen_set_unrecognised_fallbacks(screen, &fallbacks, this);
    // Without an alternate buffer libvterm's screen layer refuses the switch, and on_settermprop
    // would not hear of it.
    vterm_screen_enable_altscreen(screen, 1);
    // The reset announces the initial cursor properties through on_settermprop, so it must come
    // after the callbacks are set.
    vterm_screen_reset(screen, 1);
    state = vterm_obtain_state(vt);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // Members are destroyed after this body has run, so without the explicit reset vterm_free
    // would come before the child's end.
    process.reset();
    vterm_free(vt);
  }

  // --- libvterm callbacks --------------------------------------------------
  // Answers to the program's queries (cursor position, device attributes).
  static void on_output(const char* s, std::size_t len, void* user) {
    // Called from within vterm_input_write, which itself runs in the sink of the process's poll():
    // send() is thus entered while a poll is under way. The null check covers the time before the
    // launch.
    auto* self = static_cast<Impl*>(user);
    if (self->process) self->process->send(std::string_view(s, len));
  }
  static int on_settermprop(VTermProp prop, VTermValue* val, void* user) {
    // Mirrors the properties that the accessors report later. Returning 1 accepts the change; on 0
    // libvterm would not store the new value.
    auto* self = static_cast<Impl*>(user);
    switch (prop) {
      case VTERM_PROP_CURSORVISIBLE: self->cursor.visible = val->boolean; break;
      case VTERM_PROP_CURSORBLINK: self->cursor.blink = val->boolean; break;
      case VTERM_PROP_CURSORSHAPE: self->cursor.shape = static_cast<CursorShape>(val->number); break;
      case VTERM_PROP_ALTSCREEN: self->alt_screen = val->boolean; break;
      case VTERM_PROP_MOUSE: self->mouse = val->number; break;
      default: break;
    }
    return 1;
  }
  static int on_bell(void* user) {
    ++static_cast<Impl*>(user)->bell_count;
    return 1;
  }
  // Window operations libvterm leaves to its host: the resize request and the
  // size report.
  static int on_csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                    void* user) {
    // Reached as a fallback, for sequences libvterm does not handle itself. Returning 0 leaves the
    // sequence unhandled.
    auto* self = static_cast<Impl*>(user);
    // A private leader or an intermediate byte makes it a different command that merely shares the
    // final 't'.
    if (command != 't' || (leader && *leader) || (intermed && *intermed) || argcount < 1) return 0;
    const long op = CSI_ARG(args[0]);
    if (op == 8 && argcount >= 3) {
      // A missing or zero size keeps the current one, and others are held to 1..1000. On a 30x100
      // pty, ESC [ 8 ; 0 ; 132 t asks for 30 rows and 132 columns.
      auto arg = [&](int i, int current) {
        const long v = CSI_ARG(args[i]);
        return (CSI_ARG_IS_MISSING(args[i]) || v == 0) ? current : static_cast<int>(std::clamp(v, 1L, 1000L));
      };
      const ResizeRequest r{arg(1, self->pty_rows), arg(2, self->pty_cols)};
      // Recorded with the sizes already resolved, and whether or not the request is honoured.
      self->resize_requests.push_back(r);
      if (self->opt.honour_resize_requests) self->resize(r.rows, r.cols);
      return 1;
    }
    if (op == 18 && self->process) {
      // Answers with the pty's size, not the model's, so a program that asks right after a resize
      // request in the same chunk gets the new size.
      self->process->send("\x1b[8;" + std::to_string(self->pty_rows) + ";" + std::to_string(self->pty_cols) + "t");
      return 1;
    }
    return 0;
  }

  // The pty changes at once (the child may ask for the size next); the model
  // follows once libvterm has finished the bytes it is parsing.
  void resize(int rows, int cols) {
    process->set_size(rows, cols);
    pty_rows = rows;
    pty_cols = cols;
    pending_model_resizes.push_back({rows, cols});
  }

  void apply_model_resizes() {
    // One chunk of output can carry several requests; they are applied in the order they came.
    for (const auto& r : pending_model_resizes) vterm_set_size(vt, r.rows, r.cols);
    pending_model_resizes.clear();
  }

  void take_output(std::string_view bytes) {
    output.append(bytes);
    // Declared outside the branch because bytes is pointed at it and must stay valid until the
    // splitter has run.
    std::string utf8;
    if (opt.latin1) {
      // The cast to unsigned keeps bytes from 0x80 up in 0x80..0xFF: 0xE9 becomes C3 A9. A signed
      // char would widen to a huge code point.
      for (char b : bytes) append_utf8(utf8, static_cast<unsigned char>(b));
      bytes = utf8;
    }
    const std::string split = splitter.feed(bytes);
    // The callbacks above run inside this call; the resizes they queue are safe to apply on the
    // next line, when the parser has returned.
    vterm_input_write(vt, split.data(), split.size());
    apply_model_resizes();
  }

  void poll(Millis wait) {
    process->poll(wait, [this](std::string_view bytes) { take_output(bytes); });
  }

  // The whole-run budget is spent: the child is killed, its last output read,
  // and the test fails once with the screen as it was.
  void expire(std::string_view what, const std::string& screen_dump_before) {
    if (deadline_hit) return;
    deadline_hit = true;
    // Taken before the kill, since kill_now() reaps the child and status() then reads as ended in
    // either case.
    const bool was_running = !process->status().ended;
    process->kill_now();
    // Takes in what the program wrote before it died, so output() is as full as it can be. The
    // report still shows the dump made by the caller before the kill.
    poll(Millis(0));
    std::ostringstream report;
    report << "run budget of " << opt.timeout.count() << " ms spent while waiting for " << what
           << (was_running ? "; the program was killed" : "") << " (" << process->status().describe() << ")\n"
           << screen_dump_before;
    budget_report(report.str());
  }
};

// ---------------------------------------------------------------------------
// Start and end

PtyTerminal::PtyTerminal(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  Impl& d = *impl_;
  Launch launch;
  launch.argv = d.opt.argv;
  launch.env = d.opt.env;
  launch.rows = d.opt.rows;
  launch.cols = d.opt.cols;
  launch.capture_stderr = d.opt.capture_stderr;
  launch.working_directory = d.opt.working_directory;
  launch.job_control = d.opt.job_control;
  launch.shell_takes_terminal = d.opt.shell_takes_terminal;
  d.process = std::make_unique<PtyProcess>(launch);
  // The budget starts once the program is launched, so the time to set up the pty does not count.
  d.deadline = Clock::now() + d.opt.timeout;
}

PtyTerminal::PtyTerminal(std::vector<std::string> argv)
    : PtyTerminal([&] {
        Options o;
        o.argv = std::move(argv);
        return o;
      }()) {}

// Defined here because destroying the unique_ptr needs the complete Impl.
PtyTerminal::~PtyTerminal() = default;

// ---------------------------------------------------------------------------
// Reading the screen

int PtyTerminal::rows() const {
  // The model's size, which is what cell() can address.
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return r;
}

int PtyTerminal::cols() const {
  int r = 0, c = 0;
  vterm_get_size(impl_->vt, &r, &c);
  return c;
}

// A position outside the screen gives a default Cell, so callers such as text_is() may run past
// the right edge without a check of their own.
Cell PtyTerminal::cell(int row, int col) const {
  Cell out;
  VTermScreenCell c{};
  if (row < 0 || col < 0 || row >= rows() || col >= cols() ||
      !vterm_screen_get_cell(impl_->screen, VTermPos{row, col}, &c)) {
    return out;
  }
  // libvterm marks the column covered by a wide character's right half with -1 in place of a
  // character.
  if (c.chars[0] == static_cast<uint32_t>(-1)) {
    out.width = 0;  // right half of a wide character
  } else {
    // The characters end at the first zero, or at the array's end when the cell is full.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) out.chars += static_cast<char32_t>(c.chars[i]);
    out.width = c.width;
  }
  out.fg = colour_side(c.fg, true, out.fg_default);
  out.bg = colour_side(c.bg, false, out.bg_default);
  out.bold = c.attrs.bold;
  // libvterm stores an underline style here (single, double, curly), not a flag.
  out.underline = c.attrs.underline != 0;
  out.italic = c.attrs.italic;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  return out;
}

// The width counts columns, not characters: a wide character fills two columns and adds its text
// once, at its left half. A range that begins on a right half leaves that character out.
std::string PtyTerminal::text_at(int row, int col, int width) const {
  std::string out;
  for (int x = col; x < col + width; ++x) {
    const Cell c = cell(row, x);
    if (c.width != 0) out += c.utf8();
  }
  return out;
}

std::string PtyTerminal::row_text(int row) const { return text_at(row, 0, cols()); }

// Looks within single rows, so text wrapped over two rows is not found. Returns the topmost match,
// or -1.
int PtyTerminal::find_row(std::string_view text) const {
  for (int r = 0; r < rows(); ++r) {
    if (row_text(r).find(text) != std::string::npos) return r;
  }
  return -1;
}

std::optional<Position> PtyTerminal::find_text(std::string_view text) const {
  for (int r = 0; r < rows(); ++r) {
    // The row's text with the column each byte came from.
    std::string line;
    // Turns the byte offset found into a column. With "é─X" in columns 0 to 2 the map is
    // 0,0,1,1,1,2, so X at byte 5 is in column 2.
    std::vector<int> column_of_byte;
    for (int c = 0; c < cols(); ++c) {
      const Cell cl = cell(r, c);
      if (cl.width == 0) continue;
      const std::string s = cl.utf8();
      line += s;
      column_of_byte.insert(column_of_byte.end(), s.size(), c);
    }
    const auto at = line.find(text);
    if (at != std::string::npos && at < column_of_byte.size()) return Position{r, column_of_byte[at]};
  }
  return std::nullopt;
}

CursorState PtyTerminal::cursor() const {
  // Visibility, blink and shape come from the property callbacks, the position from libvterm at
  // the time of the call.
  CursorState c = impl_->cursor;
  VTermPos pos{};
  vterm_state_get_cursorpos(impl_->state, &pos);
  c.row = pos.row;
  c.col = pos.col;
  return c;
}

bool PtyTerminal::alternate_screen() const { return impl_->alt_screen; }
int PtyTerminal::mouse_mode() const { return impl_->mouse; }
int PtyTerminal::bells() const { return impl_->bell_count; }

std::string PtyTerminal::dump() const {
  const Impl& d = *impl_;
  const CursorState cur = cursor();
  std::ostringstream os;
  os << "screen " << rows() << "x" << cols() << ", cursor at " << cur.row << "," << cur.col
     << (cur.visible ? " visible" : " hidden") << ", " << (d.alt_screen ? "alternate" : "main") << " screen, program "
     << d.process->status().describe() << "\n";
  // Four blanks match the row prefix below, two digits and " |", so the column ruler lines up with
  // the text.
  std::string tens = "    ", ones = "    ";
  for (int c = 0; c < cols(); ++c) {
    tens += c % 10 == 0 ? static_cast<char>('0' + (c / 10) % 10) : ' ';
    ones += static_cast<char>('0' + c % 10);
  }
  os << tens << "\n" << ones << "\n";
  for (int r = 0; r < rows(); ++r) {
    std::string text = row_text(r);
    // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which erases the whole
    // row.
    text.erase(text.find_last_not_of(' ') + 1);
    os << (r < 10 ? " " : "") << r << " |" << text << "\n";
    // Colour runs, for rows that hold anything but white on black.
    std::string runs;
    int start = 0;
    int prev = colour_at(r, 0);
    bool plain = prev == 0x07;
    for (int c = 1; c <= cols(); ++c) {
      // One step past the last column yields -2, a value no cell has (colours are -1 or more), so
      // the final run is closed like the others.
      const int cur_colour = c < cols() ? colour_at(r, c) : -2;
      if (cur_colour == prev) continue;
      if (cur_colour != 0x07 && cur_colour != -2) plain = false;
      // For an 80-column row with 0x1F in columns 10 to 19 this builds " 0-9:07 10-19:1F
      // 20-79:07". A row wholly in 0x07 builds a run too, but it is not printed.
      runs += " " + std::to_string(start) + "-" + std::to_string(c - 1) + ":" + hex2(prev);
      start = c;
      prev = cur_colour;
    }
    if (!plain) os << "    colours" << runs << "\n";
  }
  const std::string& err = d.process->stderr_text();
  if (!err.empty()) os << "standard error:\n" << err << (err.back() == '\n' ? "" : "\n");
  return os.str();
}

Outcome PtyTerminal::cell_is(int row, int col, std::string_view utf8_char, int colour) const {
  const std::u32string want = decode_utf8(utf8_char);
  // Counts decoded characters, not bytes, so "é" passes as one code point while a base letter with
  // a separate combining accent is refused.
  if (want.size() != 1) return Outcome::failure() << "cell_is takes one character";
  return text_is(row, col, utf8_char, colour);
}

// Collects all mismatches before failing. A negative colour leaves colours unchecked. Just the
// first code point of a cell is compared, and an empty cell matches a space.
Outcome PtyTerminal::text_is(int row, int col, std::string_view text, int colour) const {
  const std::u32string want = decode_utf8(text);
  std::ostringstream problems;
  int x = col;
  for (char32_t w : want) {
    const Cell c = cell(row, x);
    if (c.ch() != w || (colour >= 0 && c.colour() != colour)) {
      std::string wanted;
      append_utf8(wanted, w);
      problems << "\n  at " << row << "," << x << " expected '" << wanted << "'";
      if (colour >= 0) problems << " in 0x" << hex2(colour);
      problems << ", found " << describe_char(c) << " in 0x" << hex2(c.colour());
    }
    // Steps by the cell's width, so after a wide character at column 4 the next one is expected at
    // 6. The minimum of 1 moves on from a right half, whose width is 0.
    x += std::max(c.width, 1);
  }
  if (problems.str().empty()) return Outcome::success();
  return Outcome::failure() << "text \"" << text << "\" at " << row << "," << col << " differs:" << problems.str()
                            << "\n"
                            << dump();
}

// ---------------------------------------------------------------------------
// Input and waiting

void PtyTerminal::send(std::string_view bytes) {
  // With latin1 set the program expects one byte per character, so the UTF-8 given by the test is
  // decoded and narrowed; otherwise it goes out unchanged.
  if (!impl_->opt.latin1) {
    impl_->process->send(bytes);
    return;
  }
  std::string latin1;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char b = p[i];
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    // The bound on i + k stops a sequence cut short at the end of the input from reading past it.
    for (std::size_t k = 1; k < len && i + k < bytes.size(); ++k) c = (c << 6) | (p[i + k] & 0x3F);
    // C3 A9 decodes to 0xE9 and goes out as that one byte; a character above 0xFF, such as the
    // euro sign, becomes '?'.
    latin1 += c <= 0xFF ? static_cast<char>(c) : '?';
    i += len;
  }
  impl_->process->send(latin1);
}

void PtyTerminal::resize(int rows, int cols) {
  impl_->resize(rows, cols);
  // No parsing is under way here, so the model can follow at once instead of waiting for the next
  // output.
  impl_->apply_model_resizes();
}

void PtyTerminal::pump() { impl_->poll(Millis(0)); }

// Alternates between testing the condition and polling. It ends in one of four ways: the condition
// holds, the program has finished, the run budget is spent, or this wait's own timeout has passed.
Outcome PtyTerminal::wait_for(const std::function<bool()>& done, std::string_view what, Millis timeout) {
  Impl& d = *impl_;
  const auto start = Clock::now();
  // Compared in milliseconds: kUntilDeadline does not fit the clock's nanoseconds.
  const auto left = std::chrono::duration_cast<Millis>(d.deadline - start);
  // The nearer limit wins. With 500 ms of budget left, a timeout of 2000 ms ends at the deadline.
  const auto until = timeout >= left ? d.deadline : start + timeout;
  d.poll(Millis(0));
  for (;;) {
    // Tested before the failures, so a condition met by the program's last output, or just as time
    // ran out, still succeeds.
    if (done()) return Outcome::success();
    if (d.process->finished()) {
      return Outcome::failure() << "the program ended (" << d.process->status().describe() << ") without " << what
                                << "\n"
                                << dump();
    }
    const auto now = Clock::now();
    // Must precede the timeout test: when the wait is capped at the deadline both are true, and
    // the spent budget is the one that kills the program and is reported.
    if (d.deadline_hit || now >= d.deadline) {
      // Dumped before expire(), because the kill and the final poll can change both the screen and
      // the program's status.
      const std::string before = dump();
      d.expire(what, before);
      return Outcome::failure() << "run budget spent while waiting for " << what;
    }
    if (now >= until) {
      return Outcome::failure() << "timed out after " << std::chrono::duration_cast<Millis>(now - start).count()
                                << " ms waiting for " << what << "\n"
                                << dump();
    }
    // Rounded up: with 0.4 ms left, truncation would give a wait of 0 and the loop would spin
    // until the limit.
    d.poll(std::chrono::ceil<Millis>(until - now));
  }
}

Outcome PtyTerminal::wait_for_text(std::string_view text, Millis timeout) {
  return wait_for([&] { return contains(text); }, "the text \"" + std::string(text) + "\"", timeout);
}

Outcome PtyTerminal::wait_for_row_text(int row, std::string_view text, Millis timeout) {
  return wait_for([&] { return row_text(row).find(text) != std::string::npos; },
                  "the text \"" + std::string(text) + "\" on row " + std::to_string(row), timeout);
}

Outcome PtyTerminal::wait_for_raw_mode(Millis timeout) {
  return wait_for([&] { return raw_mode(); }, "raw mode", timeout);
}

Outcome PtyTerminal::wait_for_exit(Millis timeout) {
  // The same finished() is a failure inside wait_for, but the condition is tested first, so here
  // the program's end counts as success.
  return wait_for([&] { return impl_->process->finished(); }, "the program to end", timeout);
}

// ---------------------------------------------------------------------------
// The process and the terminal's own state

pid_t PtyTerminal::pid() const { return impl_->process->pid(); }
void PtyTerminal::fg() { impl_->process->fg(); }
pid_t PtyTerminal::foreground_group() const { return impl_->process->foreground_group(); }
bool PtyTerminal::stopped() const { return impl_->process->job_stopped(); }
int PtyTerminal::stops() const { return impl_->process->job_stops(); }
// False as soon as the child is reaped, which can be before its remaining output is read;
// wait_for_exit() waits for both.
bool PtyTerminal::running() const { return !impl_->process->status().ended; }
ExitStatus PtyTerminal::exit_status() const { return impl_->process->status(); }
std::string PtyTerminal::stderr_text() const { return impl_->process->stderr_text(); }
// A reference to the live buffer, which grows with later waits and pumps.
const std::string& PtyTerminal::output() const { return impl_->output; }
std::vector<ResizeRequest> PtyTerminal::resize_requests() const { return impl_->resize_requests; }
const termios& PtyTerminal::termios_at_start() const { return impl_->process->termios_at_start(); }

termios PtyTerminal::termios_now() const { return impl_->process->termios_now(); }

bool PtyTerminal::raw_mode() const {
  const termios t = termios_now();
  // Needs both line editing and echo to be off; ISIG and the other flags are not looked at.
  return (t.c_lflag & (ICANON | ECHO)) == 0;
}

Outcome PtyTerminal::terminal_restored() const {
  // The final state is judged after the program has ended; modes_restored() can also be asked
  // while it still runs.
  if (!impl_->process->status().ended) return Outcome::failure() << "the program is still running";
  return modes_restored();
}

Outcome PtyTerminal::modes_restored() const {
  const Impl& d = *impl_;
  std::ostringstream problems;
  if (d.alt_screen) problems << "\n  still on the alternate screen";
  // Cursor visibility and shape come from the bytes (below): libvterm brings
  // them back on leaving the alternate screen, xterm does not.

  VTermValue v{};
  // The pen is what the next character written would look like, so leftovers here would colour
  // whatever the shell prints afterwards.
  std::string pen;
  vterm_state_get_penattr(d.state, VTERM_ATTR_FOREGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) pen += " foreground";
  vterm_state_get_penattr(d.state, VTERM_ATTR_BACKGROUND, &v);
  if (!VTERM_COLOR_IS_DEFAULT_BG(&v.color)) pen += " background";
  for (auto [attr, name] : {std::pair{VTERM_ATTR_BOLD, " bold"},
                            {VTERM_ATTR_ITALIC, " italic"},
                            {VTERM_ATTR_BLINK, " blink"},
                            {VTERM_ATTR_REVERSE, " reverse"}}) {
    vterm_state_get_penattr(d.state, attr, &v);
    if (v.boolean) pen += name;
  }
  // Kept out of the loop above because underline is a number, not a boolean.
  vterm_state_get_penattr(d.state, VTERM_ATTR_UNDERLINE, &v);
  if (v.number) pen += " underline";
  if (!pen.empty()) problems << "\n  attributes not reset:" << pen;

  // Traced over everything the program has written so far, not from the model's state.
  for (const auto& line : modes_left_changed(trace_modes(d.output))) problems << "\n  " << line;

  const termios& a = d.process->termios_at_start();
  const termios b = termios_now();
  std::ostringstream diff;
  flag_diff(diff, "lflag", a.c_lflag, b.c_lflag,
            {{ICANON, "ICANON"}, {ECHO, "ECHO"}, {ISIG, "ISIG"}, {IEXTEN, "IEXTEN"}, {ECHONL, "ECHONL"}});
  flag_diff(
      diff, "iflag", a.c_iflag, b.c_iflag,
      {{ICRNL, "ICRNL"}, {IXON, "IXON"}, {BRKINT, "BRKINT"}, {ISTRIP, "ISTRIP"}, {INPCK, "INPCK"}, {IUTF8, "IUTF8"}});
  flag_diff(diff, "oflag", a.c_oflag, b.c_oflag, {{OPOST, "OPOST"}, {ONLCR, "ONLCR"}});
  flag_diff(diff, "cflag", a.c_cflag, b.c_cflag, {{CSIZE, "CSIZE"}, {PARENB, "PARENB"}});
  for (int i = 0; i < NCCS; ++i) {
    if (a.c_cc[i] != b.c_cc[i]) {
      // The braces turn the control character into an int, so it prints as a number instead of a
      // raw byte.
      diff << "\n  c_cc[" << i << "] was " << int{a.c_cc[i]} << " now " << int{b.c_cc[i]};
    }
  }
  if (!diff.str().empty()) problems << "\n  line settings differ from those at start:" << diff.str();

  if (problems.str().empty()) return Outcome::success();
  return Outcome::failure() << "terminal not restored:" << problems.str() << "\n" << dump();
}

}  // namespace e2e
