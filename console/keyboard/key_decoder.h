// The key decoder: terminal input bytes to the console's key codes.
// Pure code: no I/O, no clock of its own. The caller feeds the bytes it read
// with the time they arrived and asks for keys with the time it is now, so a
// lone ESC (Escape key or the start of a sequence?) is settled by a timing
// rule that tests can drive exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/key_codes.h"
#include "console/base/state.h"
#include "console/base/terminal_charset.h"

namespace console {

// Keys that arrive as escape sequences or control bytes; Char is any key
// that stands for a character.
// clang-format off
enum class Key : std::uint8_t {
  Char, Escape, Enter, Backspace, Tab, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, KpMul, KpAdd, KpSub, KpDiv,
};
// clang-format on

enum : std::uint8_t { MOD_SHIFT = 1, MOD_ALT = 2, MOD_CTRL = 4 };

// A key with its modifiers. For Key::Char, ch is already a key code: a byte
// 1..255 or a Unicode code point plus K_UNICODE_BASE.
struct Stroke {
  Key key = Key::Char;
  std::uint8_t mods = 0;
  int ch = 0;
};

// The key code of a stroke (the key-code table of the console); 0 for a
// key the table has no row for.
int key_code(const Stroke& stroke);

// Lookup of the byte-sequence table. Complete: a known sequence starts the
// bytes (length says how long it is). Partial: the bytes are the beginning of
// a known sequence, more must come. None: no known sequence starts so.
struct SequenceMatch {
  enum Result { Complete, Partial, None } result = None;
  std::size_t length = 0;
  Stroke stroke;
};
SequenceMatch match_sequence(std::string_view bytes);
// Table faults: the same bytes given two meanings, or one sequence the
// beginning of another (the lookup needs a prefix-free table). Empty when sound.
std::vector<std::string> sequence_table_faults();

struct DecoderOptions {
  // The byte the terminal's erase character (VERASE) is: this one is
  // Backspace, the other of 0x08 / 0x7f is Ctrl+Backspace.
  unsigned char erase = 0x7f;
  // The Linux console sends ESC TAB for Shift+Tab (and for Alt+Tab alike).
  bool linux_console = false;
  // The terminal's character set when it is not UTF-8: each byte above 127
  // one character.
  std::shared_ptr<const TerminalCharset> charset;
};

// Bracketed paste (the terminal is asked for it at start): text pasted
// arrives between these markers. Inside, line breaks and tabs become blanks
// and other control bytes are dropped, so a paste only ever adds text and
// never ends a field, posts or leaves by itself. The pasted text may hold an
// end marker of its own (some terminals pass it on as it is), with a line
// break after it: so the paste is over only once the terminal has been
// quiet for a moment after its end marker. Until then what comes is still
// pasted text: its characters, line breaks and tabs as blanks, no other key.
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

// Focus reports (the terminal session asks for them when its feature is on):
// the window gained or lost the focus. Never a key, wherever they come,
// inside a paste too (a terminal may send one between a paste's bytes).
inline constexpr std::string_view kFocusIn = "\x1b[I";
inline constexpr std::string_view kFocusOut = "\x1b[O";

class KeyDecoder {
 public:
  // A lone ESC waits this long for the rest of a sequence before it is the
  // Escape key: long enough for the bytes of one key, which the terminal
  // writes at once, short enough that Escape does not feel slow.
  static constexpr int kEscapeWaitMs = 50;
  // A sequence already begun (ESC [, ESC O, a partial UTF-8 character) waits
  // longer: its rest is surely coming, perhaps split by a slow link, and
  // giving up early would turn it into stray keys.
  static constexpr int kSequenceWaitMs = 500;
  // An unfinished sequence longer than this is garbage and is dropped, up to
  // its final byte whenever that comes.
  static constexpr std::size_t kMaxSequence = 64;
  // A paste ends once the terminal is found with nothing to read this long
  // after its end marker was read: what a terminal writes as one paste comes
  // without such a pause, and a person's key after a paste comes later.
  static constexpr int kPasteSettleMs = 200;

  explicit KeyDecoder(DecoderOptions options = {});

  // Bytes read from the terminal at time now (milliseconds).
  void feed(std::string_view bytes, std::int64_t now);
  // The terminal had nothing to read at time now: whatever is read later
  // came after now. This alone ends a paste (kPasteSettleMs).
  void quiet(std::int64_t now);
  // The next decoded key, if any. Bytes still waiting for their rest are
  // settled once now has reached deadline().
  std::optional<KeyEvent> next(std::int64_t now);
  // A decoded key is ready (next() returns it whatever the time).
  bool ready() const { return !out_.empty(); }
  // When the bytes waiting for their rest will be settled, or a paste's end
  // can be (a look at the terminal then finding it quiet); none when
  // neither waits.
  std::optional<std::int64_t> deadline() const;
  // The last focus report decoded since the last call (true: in), if any:
  // only the newest counts.
  std::optional<bool> take_focus();

  struct Step;  // one decoding step (key_decoder.cpp)

 private:
  void parse(bool expired);
  Step decode(std::string_view s, bool expired) const;
  Step decode_escape(std::string_view s, bool expired) const;
  Step decode_csi(std::string_view s, bool expired) const;
  Step decode_ss3(std::string_view s, bool expired) const;
  Step decode_plain(std::string_view s, bool expired) const;
  Step decode_pasted(std::string_view s, bool expired) const;
  Step decode_after_paste(std::string_view s, bool expired) const;
  std::optional<std::int64_t> bytes_deadline() const;

  DecoderOptions options_;
  std::string buf_;  // bytes not decoded yet, from start_
  std::size_t start_ = 0;
  bool discarding_ = false;    // inside an overlong sequence
  bool pasting_ = false;       // between the bracketed-paste markers
  bool ending_ = false;        // after a paste's end marker, before a quiet terminal
  std::int64_t settles_ = 0;   // ending_: a quiet terminal from then on ends the paste
  std::int64_t arrived_ = 0;   // when the last bytes came
  std::optional<bool> focus_;  // the newest focus report not taken yet
  std::deque<KeyEvent> out_;
};

}  // namespace console
