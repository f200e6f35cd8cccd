// Fuzz target for the field editor: a modal read over a few fields placed
// anywhere on a headless console (partly off the screen too), under any mix
// of the editing settings, fed a key stream one key per wait. Before every
// key the active field must hold exactly as many characters as its
// variable (no key changes a field's length; only a hot key that rewrites
// the variable does, and the field reloads it), the cursor must stand
// inside the field on the screen, and the cells of the field must show the
// buffer. The read must end once the keys run out and the exit keys come.
//
// Input: a settings byte, a field count byte, per field row, column, width
// and a flags byte, then the key stream. A key byte 0x01-0x1f or 0x7f is
// that key code (Home, Ctrl+Right, PgDn, ... Ctrl+Backspace), 0x20-0x7e and
// 0x80-0xff are typed characters, and 0x00 takes the next byte as one of
// the other keys (function keys, the hot keys, Shift+Tab, Alt and mouse
// codes). The hot key F5 rewrites the active field's variable with a text
// taken from the stream; F6 asks the read to end. Field flags choose
// whether the field has a validation and a precondition, both of which
// answer from the stream while it lasts, and whether it keeps what is typed
// past its end (then what it was last told it keeps must be what it keeps).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/editor/get.h"
#include "console/editor/hot_keys.h"
#include "console/editor/read_modal.h"
#include "console/keyboard/idle.h"
#include "console/keyboard/keyboard.h"
#include "tests/support/fake_port.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kRows = 25, kCols = 80;

// Keys reached through the 0x00 prefix.
// clang-format off
constexpr int kOtherKeys[] = {
    console::K_F5, console::K_F6, console::K_SH_TAB, console::K_F1, console::K_F2, console::K_F10,
    console::K_ALT_A, console::K_ALT_ENTER, console::K_ALT_BS, console::K_CTRL_SH_TAB,
    console::K_LBUTTONDOWN, console::K_MWFORWARD, console::K_UNICODE_BASE + 0xe9, 0, 256 + 'a',
};
// clang-format on

class Stream {
 public:
  Stream(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

struct Field {
  std::string var;
  bool valid = false, when = false, keeps = false;
  std::size_t told = 0;  // what the field last said it keeps past its end
};

struct Run {
  explicit Run(Stream stream) : in(stream) {}
  Stream in;
  std::vector<Field> fields;
  int keys_after_end = 0;

  // The editor's promises, looked at while it waits for the next key.
  void check_active() {
    console::GETLISTREADER* read = console::active_read();
    if (!read || !read->activeGet() || !read->activeGet()->hasFocus()) return;
    const console::GET& get = *read->activeGet();
    const auto index = static_cast<std::size_t>(read->position() - 1);
    const std::string buffer = get.buffer();
    check(buffer.size() == fields[index].var.size());
    if (fields[index].keeps) check(get.overflow().size() == fields[index].told);
    const int length = static_cast<int>(buffer.size());
    check(get.pos() >= 1 && get.pos() <= std::max(1, length));
    const console::Screen& screen = console::con().screen;
    check(screen.cursor_row == get.row() && screen.cursor_col == get.col() + get.pos() - 1);
    const bool scoreboard = console::set_on(console::SET_SCOREBOARD);
    for (int k = 0; k < length; ++k) {
      const int col = get.col() + k;
      if (get.row() >= kRows || col >= kCols) break;
      if (scoreboard && get.row() == 0 && col >= 60 && col < 68) continue;
      check(screen.at(get.row(), col).ch == console::cp437_to_unicode(static_cast<unsigned char>(buffer[k])));
    }
  }

  // One pass of a key wait with an empty queue: the next key, or once the
  // stream is out, the keys that leave the read.
  void step() {
    check_active();
    if (in.empty()) {
      // PgDn writes and leaves; a field's refusal no longer holds (the
      // blocks say yes once the stream is out); Escape leaves too.
      check(++keys_after_end <= 8);
      console::KEYPUT(keys_after_end % 2 ? console::K_PGDN : console::K_ESC);
      return;
    }
    const std::uint8_t b = in.byte();
    int key = b;
    if (b == 0) key = kOtherKeys[in.byte() % std::size(kOtherKeys)];
    if (key != 0) console::KEYPUT(key);
  }

  bool answer() { return in.empty() || (in.byte() & 1) != 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  testing_support::FakeClock clock;
  console::reset(kRows, kCols, nullptr, &clock);
  Run run(Stream(data, size));

  const std::uint8_t settings = run.in.byte();
  console::SET(console::SET_INSERT, (settings & 1) != 0);
  console::SET(console::SET_CONFIRM, (settings & 2) != 0);
  console::SET(console::SET_ESCAPE, (settings & 4) != 0);
  console::SET(console::SET_EXIT, (settings & 8) != 0);
  console::SET(console::SET_DELIMITERS, (settings & 16) != 0);
  console::SET(console::SET_SCOREBOARD, (settings & 32) != 0);
  console::SET(console::SET_BELL, (settings & 64) != 0);

  const int count = 1 + run.in.byte() % 4;
  run.fields.resize(static_cast<std::size_t>(count));
  console::GetList list;
  for (int i = 0; i < count; ++i) {
    const int row = run.in.byte() % (kRows + 2);
    const int col = run.in.byte() % (kCols + 4);
    const int width = run.in.byte() % 100;
    const std::uint8_t flags = run.in.byte();
    Field& f = run.fields[static_cast<std::size_t>(i)];
    for (int k = 0; k < width; ++k) f.var += static_cast<char>(flags & 1 ? 'a' + k % 26 : ' ');
    f.valid = (flags & 2) != 0;
    f.when = (flags & 4) != 0;
    auto block = [&run, i](std::optional<std::string> v) {
      std::string& var = run.fields[static_cast<std::size_t>(i)].var;
      if (v) var = *v;
      return var;
    };
    console::ValidBlock valid;
    if (f.valid) valid = [&run](console::GET&, console::GetMessage&) { return run.answer(); };
    console::WhenBlock when;
    if (f.when) when = [&run](console::GET&) { return run.answer(); };
    list.emplace_back(row, col, block, "F" + std::to_string(i), valid, when);
    f.keeps = (flags & 8) != 0;
    if (f.keeps)
      list.back().keepOverflow([&run, i](std::size_t kept) { run.fields[static_cast<std::size_t>(i)].told = kept; });
  }

  console::SETKEY(console::K_F5, console::HotKeyBlock([&run](std::string, int, std::string) -> std::optional<bool> {
                    console::GETLISTREADER* read = console::active_read();
                    if (!read) return true;
                    std::string text(run.in.byte() % 100, ' ');
                    for (char& c : text) c = static_cast<char>(run.in.byte());
                    run.fields[static_cast<std::size_t>(read->position() - 1)].var = text;
                    return (text.size() & 1) == 0;  // odd: the key goes on as an ordinary key
                  }));
  console::SETKEY(console::K_F6, console::HotKeyBlock([](std::string, int, std::string) -> std::optional<bool> {
                    console::READKILL(true);
                    return true;
                  }));
  const console::IdleHandle idle = console::IDLEADD([&run] { run.step(); });

  console::READMODAL(list);
  console::IDLEDEL(idle);
  console::SETKEY(console::K_F5, std::nullopt);
  console::SETKEY(console::K_F6, std::nullopt);
  return 0;
}
