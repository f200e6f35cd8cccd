// The key decoder: terminal input bytes to the console's key codes.
// Pure code: no I/O, no clock of its own. The caller feeds the bytes it read
// with the time they arrived and asks for keys with the time it is now, so a
// lone ESC (Escape key or the start of a sequence?) is settled by a timing
// rule that tests can drive exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/base/key_codes.h"
#include "console/base/state.h"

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

// The key code of a stroke (the key-code table of the console).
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
};

// Bracketed paste (the terminal is asked for it at start): text pasted
// arrives between these markers. Inside, line breaks and tabs become blanks
// and other control bytes are dropped, so a paste only ever adds text and
// never ends a field, posts or leaves by itself.
inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";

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

  explicit KeyDecoder(DecoderOptions options = {});

  // Bytes read from the terminal at time now (milliseconds).
  void feed(std::string_view bytes, std::int64_t now);
  // The next decoded key, if any. Bytes still waiting for their rest are
  // settled once now has reached deadline().
  std::optional<KeyEvent> next(std::int64_t now);
  // A decoded key is ready (next() returns it whatever the time).
  bool ready() const { return !out_.empty(); }
  // When the bytes waiting for their rest will be settled; none when no
  // bytes are waiting.
  std::optional<std::int64_t> deadline() const;

  struct Step;  // one decoding step (key_decoder.cpp)

 private:
  void parse(bool expired);
  Step decode(std::string_view s, bool expired) const;
  Step decode_escape(std::string_view s, bool expired) const;
  Step decode_csi(std::string_view s, bool expired) const;
  Step decode_ss3(std::string_view s, bool expired) const;
  Step decode_plain(std::string_view s, bool expired) const;
  Step decode_pasted(std::string_view s, bool expired) const;

  DecoderOptions options_;
  std::string buf_;  // bytes not decoded yet, from start_
  std::size_t start_ = 0;
  bool discarding_ = false;   // inside an overlong sequence
  bool pasting_ = false;      // between the bracketed-paste markers
  std::int64_t arrived_ = 0;  // when the last bytes came
  std::deque<KeyEvent> out_;
};

}  // namespace console
