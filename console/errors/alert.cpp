// ALERT: the modal box with a message and a row of options, its layout, its
// key and mouse handling, and the plain text form for consoles too small for
// a box. Draws into the screen model and shows the result in one update.
#include "console/errors/alert.h"

#include <algorithm>
#include <cstdint>

#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/base/process_end.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/colour.h"
#include "console/screen/frame_glyphs.h"
#include "console/screen/screen_ops.h"
#include "console/screen/teletype.h"

namespace console {

// Shows a message with options on the shared screen model and returns the user's choice. ALERT
// cleans the options, then alert_layout breaks the text into lines and computes positions, and Box
// saves the cells underneath, draws over them and puts them back after wait_for_choice. Very small
// screens get a line of text instead. Line breaking prefers the last blank within the preferred
// width, then the first blank up to the maximum, and cuts a word only when neither exists. The
// maximum must be at least 1, or the scan would not advance.
std::vector<std::string> alert_break_lines(std::string_view message, int preferred, int maximum) {
  std::vector<std::string> lines;
  std::size_t start = 0;  // first character of the current line
  std::size_t i = 0;
  // early is the last blank at or before the preferred width, late the first one after it up to
  // the maximum; both count from start.
  int early = -1, late = -1;  // blank positions within the current line
  // end is exclusive. Moving i back to resume measures the characters after the break again as
  // part of the new line.
  auto next_line = [&](std::size_t end, std::size_t resume) {
    lines.emplace_back(message.substr(start, end - start));
    start = i = resume;
    early = late = -1;
  };
  while (i < message.size()) {
    char c = message[i];
    if (c == '\n') {
      // The line break itself is dropped; two in a row give an empty line.
      next_line(i, i + 1);
      continue;
    }
    const int length = static_cast<int>(i - start);  // before this character
    if (c == ' ') {
      if (length <= preferred) early = length;
      else if (length <= maximum && late < 0) late = length;
    }
    const int now = length + 1;
    if (early >= 0 && now > preferred) {
      // With widths 6 and 8, "one two three" reaches its seventh character, breaks at blank 3 and
      // goes on with "two three". The blank is dropped.
      next_line(start + early, start + early + 1);
    } else if (now > maximum) {
      // Reached when the first word alone passes the preferred width, so the line may grow to the
      // maximum.
      if (late >= 0) next_line(start + late, start + late + 1);
      else next_line(i, i);  // the character starts the next line
    } else {
      ++i;
    }
  }
  // An empty message still gives one empty line, but a line break at the very end adds none.
  if (start < message.size() || lines.empty()) lines.emplace_back(message.substr(start));
  return lines;
}

AlertLayout alert_layout(std::string_view message, const std::vector<std::string>& options, int rows, int cols) {
  AlertLayout a;
  a.maximum = cols - 4;
  a.preferred = std::max(1, a.maximum * 3 / 4);

  std::string text(message);
  std::replace(text.begin(), text.end(), ';', '\n');
  a.lines = alert_break_lines(text, a.preferred, a.maximum);

  int text_width = 0;
  for (const auto& l : a.lines) text_width = std::max(text_width, static_cast<int>(l.size()));
  if (a.lines.size() == 1 && text_width < a.preferred) text_width = std::min(text_width + 4, a.preferred);
  int options_width = 0;
  for (const auto& o : options) options_width += static_cast<int>(o.size()) + 4;
  options_width = std::min(options_width, a.maximum);
  a.width = std::max(text_width, options_width);

  if (static_cast<int>(a.lines.size()) + 4 > rows) a.lines.resize(static_cast<std::size_t>(rows - 4));
  const int n = static_cast<int>(a.lines.size());
  a.top = (rows - n - 4) / 2;
  a.left = (cols - a.width - 4) / 2;
  a.bottom = a.top + n + 3;
  a.right = a.left + a.width + 3;

  for (auto& l : a.lines) {
    if (static_cast<int>(l.size()) > a.width) l.resize(static_cast<std::size_t>(a.width));
    a.line_cols.push_back(a.left + 2 + (a.width + 1 - static_cast<int>(l.size())) / 2);
  }
  a.options_row = a.top + n + 2;
  // Four columns after the end of each option's text; in a window too
  // narrow for that (only a window that fits its size can be that narrow),
  // one, so that every option stays in the box.
  a.option_texts = options;
  int natural = 0;
  for (const auto& o : options) natural += static_cast<int>(o.size()) + 4;
  const int gap = natural > a.maximum ? 1 : 4;
  int col = a.left + 3 + (a.width - options_width) / 2;
  if (gap == 1) {
    // Inside the frame: width + 2 columns, each option a blank, its text
    // and the blank shared with the next one.
    const auto tight = [&a] {
      int columns = 1;
      for (const auto& o : a.option_texts) columns += static_cast<int>(o.size()) + 1;
      return columns;
    };
    while (tight() > a.width + 2) {
      auto longest = std::max_element(a.option_texts.begin(), a.option_texts.end(),
                                      [](const std::string& x, const std::string& y) { return x.size() < y.size(); });
      if (longest->size() <= 1) break;
      longest->pop_back();
    }
    col = a.left + 1 + std::max(0, (a.width + 2 - tight()) / 2);
  }
  for (const auto& o : a.option_texts) {
    a.option_cols.push_back(col);
    col += static_cast<int>(o.size()) + gap;
  }
  return a;
}

namespace {

constexpr std::uint8_t kBoxColour = 0x4F;     // W+/R
constexpr std::uint8_t kChosenColour = 0x1F;  // W+/B

// Without a device, keys already waiting in the ring can still answer; with neither, waiting for a
// key would be pointless.
bool keyboard_available() {
  const Console& c = con();
  return c.device != nullptr || c.ring_head != c.ring_tail;
}

// The option whose first character is ch, without regard to case; -1 if none.
int option_by_letter(const std::vector<std::string>& options, char ch) {
  // Options must not be empty, since the first character is read. If two share a letter, the first
  // one wins.
  for (std::size_t i = 0; i < options.size(); ++i)
    if (ascii_upper(options[i][0]) == ascii_upper(ch)) return static_cast<int>(i);
  return -1;
}

void put(Screen& s, int row, int col, char16_t ch, std::uint8_t colour) {
  if (s.inside(row, col)) s.at(row, col) = Cell{ch, colour};
}

void put_text(Screen& s, int row, int col, std::string_view text, std::uint8_t colour) {
  for (std::size_t i = 0; i < text.size(); ++i)
    put(s, row, col + static_cast<int>(i), cp437_to_unicode(static_cast<unsigned char>(text[i])), colour);
}

// The keys waiting in the queue, taken out in order (nothing polled).
std::vector<KeyEvent> take_queued() {
  Console& c = con();
  std::vector<KeyEvent> keys;
  for (; c.ring_head != c.ring_tail; c.ring_head = (c.ring_head + 1) % Console::kRingSlots)
    keys.push_back(c.ring[c.ring_head]);
  return keys;
}

void queue(const std::vector<KeyEvent>& keys) {
  Console& c = con();
  for (const KeyEvent& k : keys) {
    const int tail = (c.ring_tail + 1) % Console::kRingSlots;
    if (tail == c.ring_head) return;  // the ring's own limit, as for any key
    c.ring[c.ring_tail] = k;
    c.ring_tail = tail;
  }
}

// Keys typed on the terminal before the box showed were meant for what was
// on the screen then (a field, while the server was slow): an Enter among
// them must not close a box nobody has seen. They are set aside while the
// box waits for a key pressed after it showed, and put back in front of
// the queue when it closes, whichever way, for the field to take them, or
// the report of an end inside it to name them. A console without a
// terminal has only keys the program put for the box itself.
class TypedAhead {
 public:
  TypedAhead() {
    if (!con().device) return;
    // What the terminal has given by now, through the decoder, in order.
    // A cancel key among them ends the run from here: the keys before it
    // go back first.
    try {
      do {
        for (const KeyEvent& k : take_queued()) keys_.push_back(k);
      } while (NEXTKEY() != 0);
    } catch (...) {
      put_back();
      throw;
    }
  }
  ~TypedAhead() { put_back(); }
  TypedAhead(const TypedAhead&) = delete;
  TypedAhead& operator=(const TypedAhead&) = delete;

 private:
  void put_back() {
    if (keys_.empty()) return;
    // Keys typed after the choice stay behind them.
    const std::vector<KeyEvent> later = take_queued();
    queue(keys_);
    queue(later);
    keys_.clear();
  }

  std::vector<KeyEvent> keys_;
};

// Mouse reporting is on only while the box waits; off again on every way out.
struct MouseWhileWaiting {
  MouseWhileWaiting() { mouse_reporting(true); }
  ~MouseWhileWaiting() { mouse_reporting(false); }
  MouseWhileWaiting(const MouseWhileWaiting&) = delete;
  MouseWhileWaiting& operator=(const MouseWhileWaiting&) = delete;
};

class Box {
 public:
  Box(const AlertLayout& layout, const std::vector<std::string>& options, std::uint8_t box, std::uint8_t chosen)
      : a_(layout), options_(options), box_(box), chosen_(chosen) {}

  void save() {
    saved_.clear();
    Screen& s = con().screen;
    cursor_row_ = s.cursor_row;
    cursor_col_ = s.cursor_col;
    cursor_shape_ = s.cursor_shape;
    for (int r = a_.top; r <= a_.bottom; ++r)
      for (int c = a_.left; c <= a_.right; ++c)
        if (s.inside(r, c)) saved_.push_back(s.at(r, c));
  }

  void forget() { saved_.clear(); }

  void restore() {
    Screen& s = con().screen;
    std::size_t k = 0;
    // saved_ holds no positions, so this walk must match save exactly: same order, same inside
    // test.
    for (int r = a_.top; r <= a_.bottom; ++r)
      for (int c = a_.left; c <= a_.right; ++c)
        if (s.inside(r, c) && k < saved_.size()) s.at(r, c) = saved_[k++];
    s.cursor_row = cursor_row_;
    s.cursor_col = cursor_col_;
    s.cursor_shape = cursor_shape_;
    update();
  }

  void draw(int current) {
    Screen& s = con().screen;
    // The cursor stays hidden until restore brings back its shape.
    s.cursor_shape = SC_NONE;
    for (int r = a_.top; r <= a_.bottom; ++r) {
      for (int c = a_.left; c <= a_.right; ++c) {
        char16_t ch = u' ';
        const bool edge_row = r == a_.top || r == a_.bottom;
        const bool edge_col = c == a_.left || c == a_.right;
        if (edge_row && edge_col)
          ch = kSingleFrame[r == a_.top ? (c == a_.left ? kTopLeft : kTopRight)
                                        : (c == a_.left ? kBottomLeft : kBottomRight)];
        else if (edge_row) ch = kSingleFrame[kTop];
        else if (edge_col) ch = kSingleFrame[kLeft];
        put(s, r, c, ch, box_);
      }
    }
    for (std::size_t i = 0; i < a_.lines.size(); ++i) {
      const int row = a_.top + 1 + static_cast<int>(i);
      if (row >= a_.options_row) break;
      put_text(s, row, a_.line_cols[i], a_.lines[i], box_);
    }
    draw_options(current);
  }

  void draw_options(int current) {
    current_ = current;
    Screen& s = con().screen;
    for (std::size_t i = 0; i < options_.size(); ++i) {
      const std::uint8_t colour = static_cast<int>(i) == current ? chosen_ : box_;
      put_text(s, a_.options_row, a_.option_cols[i], " " + a_.option_texts[i] + " ", colour);
    }
    update();
  }

  // The option whose text lies under the cell; -1 if none.
  int option_at(int row, int col) const {
    if (row != a_.options_row) return -1;
    for (std::size_t i = 0; i < options_.size(); ++i) {
      const int first = a_.option_cols[i] + 1;
      if (col >= first && col < first + static_cast<int>(a_.option_texts[i].size())) return static_cast<int>(i);
    }
    return -1;
  }

 private:
  const AlertLayout& a_;
  const std::vector<std::string>& options_;
  std::uint8_t box_, chosen_;
  int current_ = 0;

 public:
  int current() const { return current_; }

 private:
  std::vector<Cell> saved_;
  int cursor_row_ = 0, cursor_col_ = 0, cursor_shape_ = SC_NORMAL;
};

// Waits for the box's events; returns the chosen option from 1, or 0 for Esc.
int wait_for_choice(Box& box, const std::vector<std::string>& options) {
  MouseWhileWaiting mouse;
  const int count = static_cast<int>(options.size());
  int current = 0;
  for (;;) {
    const int key = INKEY(0, INKEY_KEYBOARD | INKEY_LDOWN);
    // Checked before the key is looked at, so that the end of the process is not taken for an
    // answer.
    if (process_ending()) quit_process();
    switch (key) {
      case K_ENTER:
      case K_SPACE: return current + 1;
      case K_RIGHT:
      case K_TAB:
        // Wraps round: with three options, Right goes from 2 to 0 and Left from 0 to 2. count is
        // at least 1 because ALERT supplies "Ok".
        current = (current + 1) % count;
        box.draw_options(current);
        continue;
      case K_LEFT:
      case K_SH_TAB:
        current = (current + count - 1) % count;
        box.draw_options(current);
        continue;
      case K_ESC: return 0;
      case K_LBUTTONDOWN:
        if (int i = box.option_at(MROW(), MCOL()); i >= 0) return i + 1;
        continue;
      default: break;
    }
    const std::string ch = KEYCHAR(key);
    // Keys that do not stand for exactly one character cannot pick an option.
    if (ch.size() == 1)
      if (int i = option_by_letter(options, ch[0]); i >= 0) return i + 1;
  }
}

// The form for a console of 4 rows or columns or fewer: a line of text.
int alert_as_text(const std::string& message, const std::vector<std::string>& options) {
  std::string text;
  for (char c : message) text += c == ';' ? std::string("\r\n") : std::string(1, c);
  text += " (";
  // "Save?" with Yes and No becomes "Save? (Yes, No) ".
  for (std::size_t i = 0; i < options.size(); ++i) text += (i ? ", " : "") + options[i];
  text += ") ";
  console_output(text);
  if (!keyboard_available()) return 1;
  for (;;) {
    const int key = INKEY(0);
    if (process_ending()) quit_process();
    // There is no current option here, so Enter has no special meaning; Esc or a first letter
    // answers.
    if (key == K_ESC) return 0;
    const std::string ch = KEYCHAR(key);
    if (ch.size() != 1) continue;
    if (int i = option_by_letter(options, ch[0]); i >= 0) {
      console_output(ch);
      return i + 1;
    }
  }
}

}  // namespace

int ALERT(const std::string& message, std::vector<std::string> options, std::optional<std::string> colour) {
  // A box raised in the middle of held drawing must still be seen.
  UpdateHold::end_all();
  std::erase_if(options, [](const std::string& o) { return o.empty(); });
  if (options.empty()) options = {"Ok"};

  std::uint8_t box_colour = kBoxColour, chosen_colour = kChosenColour;
  if (colour) {
    if (auto v = first_colour(*colour)) {
      box_colour = *v;
      // Foreground and background swapped, without the bright bits.
      chosen_colour = static_cast<std::uint8_t>(((*v & 0x07) << 4) | ((*v >> 4) & 0x07));
    }
  }

  const Screen& s = con().screen;
  if (s.rows() <= 4 || s.cols() <= 4) {
    TypedAhead ahead;
    return alert_as_text(message, options);
  }

  AlertLayout layout = alert_layout(message, options, s.rows(), s.cols());
  Box box(layout, options, box_colour, chosen_colour);
  int choice = 1;
  {
    // Set aside before the box reaches the screen: a key that arrives once
    // it shows is the box's, however soon after.
    TypedAhead ahead;
    box.save();
    box.draw(0);
    // A window that takes a new size while the box waits (Fit): the screen
    // beneath is drawn again by the handler installed, then the box over it,
    // laid out for the new size; a window too small for a box shows none
    // until it is large enough again.
    struct OwnResize {
      ResizeHandler outer = resize_handler();
      ~OwnResize() { on_resize(outer); }
    } own;
    on_resize([&own, &layout, &box, &message, &options] {
      if (own.outer) own.outer();
      const Screen& now = con().screen;
      if (now.rows() <= 4 || now.cols() <= 4) {
        box.forget();  // what was under it is gone with the old size
        return;
      }
      layout = alert_layout(message, options, now.rows(), now.cols());
      box.save();
      box.draw(box.current());
    });
    if (keyboard_available()) choice = wait_for_choice(box, options);
  }
  box.restore();
  return choice;
}

}  // namespace console
