// The key decoder. Two tables carry the knowledge: the byte sequences each
// terminal family sends (key + modifiers), and the key codes of each key and
// modifier. The state machine between them only splits the byte stream into
// keys, settles a lone ESC by time, and drops what it does not know.
#include "console/keyboard/key_decoder.h"

#include <algorithm>
#include <utility>

#include "console/base/cp437.h"

namespace console {

namespace {

// --- key codes: (key, modifiers) -> code ------------------------------------

struct CodeRow {
  Key key;
  int alone, shift, ctrl, alt;
};

// Laid out like the console's key-code table, row by row.
// clang-format off
constexpr CodeRow kCodes[] = {
    //  Key          Alone  Shift  Ctrl   Alt
    {Key::Escape,     27,    27,    27,   257},
    {Key::Enter,      13,    13,    10,   284},
    {Key::Backspace,   8,     8,   127,   270},
    {Key::Tab,         9,   271,   404,   421},
    {Key::Up,          5,     5,   397,   408},
    {Key::Down,       24,    24,   401,   416},
    {Key::Left,       19,    19,    26,   411},
    {Key::Right,       4,     4,     2,   413},
    {Key::Home,        1,     1,    29,   407},
    {Key::End,         6,     6,    23,   415},
    {Key::PgUp,       18,    18,    31,   409},
    {Key::PgDn,        3,     3,    30,   417},
    {Key::Ins,        22,    22,   402,   418},
    {Key::Del,         7,     7,   403,   419},
    {Key::F1,         28,   -10,   -20,   -30},
    {Key::F2,         -1,   -11,   -21,   -31},
    {Key::F3,         -2,   -12,   -22,   -32},
    {Key::F4,         -3,   -13,   -23,   -33},
    {Key::F5,         -4,   -14,   -24,   -34},
    {Key::F6,         -5,   -15,   -25,   -35},
    {Key::F7,         -6,   -16,   -26,   -36},
    {Key::F8,         -7,   -17,   -27,   -37},
    {Key::F9,         -8,   -18,   -28,   -38},
    {Key::F10,        -9,   -19,   -29,   -39},
    {Key::F11,       -40,   -42,   -44,   -46},
    {Key::F12,       -41,   -43,   -45,   -47},
    {Key::KpMul,      42,    42,   406,   311},
    {Key::KpAdd,      43,    43,   400,   334},
    {Key::KpSub,      45,    45,   398,   330},
    {Key::KpDiv,      47,    47,   405,   420},
};
// clang-format on
constexpr int kCtrlShiftTab = 423;

// Alt+letter: 256 + the letter's scan code on the PC keyboard, by key row.
constexpr struct {
  const char* letters;
  int first;
} kAltLetterRows[] = {{"QWERTYUIOP", 272}, {"ASDFGHJKL", 286}, {"ZXCVBNM", 300}};
// Alt+digit, in the order of the keyboard's top row.
constexpr const char* kAltDigits = "1234567890";
constexpr int kAltDigitFirst = 376;

int alt_char_code(int ch, bool ctrl) {
  int letter = ch;
  if (ctrl && ch >= 1 && ch <= 26) letter = 'A' + ch - 1;  // Alt+Ctrl+letter: the Alt column
  if (letter >= 'a' && letter <= 'z') letter -= 'a' - 'A';
  for (const auto& row : kAltLetterRows)
    for (int i = 0; row.letters[i]; ++i)
      if (row.letters[i] == letter) return row.first + i;
  for (int i = 0; kAltDigits[i]; ++i)
    if (kAltDigits[i] == ch) return kAltDigitFirst + i;
  return ch;  // no Alt code: the character itself
}

// --- byte sequences: bytes -> (key, modifiers) ------------------------------

struct Seq {
  const char* bytes;
  Key key;
  std::uint8_t mods = 0;
};

constexpr std::uint8_t S = MOD_SHIFT, A = MOD_ALT, C = MOD_CTRL;

// clang-format off
constexpr Seq kPlainSequences[] = {
    // Every family: cursor keys in normal mode, the VT220 editing keys, F5-F12.
    {"\x1b[A", Key::Up}, {"\x1b[B", Key::Down}, {"\x1b[C", Key::Right}, {"\x1b[D", Key::Left},
    {"\x1b[2~", Key::Ins}, {"\x1b[3~", Key::Del}, {"\x1b[5~", Key::PgUp}, {"\x1b[6~", Key::PgDn},
    {"\x1b[15~", Key::F5}, {"\x1b[17~", Key::F6}, {"\x1b[18~", Key::F7}, {"\x1b[19~", Key::F8},
    {"\x1b[20~", Key::F9}, {"\x1b[21~", Key::F10}, {"\x1b[23~", Key::F11}, {"\x1b[24~", Key::F12},
    // xterm, tmux, urxvt: cursor keys in application mode (DECCKM, set by smkx).
    {"\x1bOA", Key::Up}, {"\x1bOB", Key::Down}, {"\x1bOC", Key::Right}, {"\x1bOD", Key::Left},
    // xterm: Home and End, normal and application mode.
    {"\x1b[H", Key::Home}, {"\x1b[F", Key::End}, {"\x1bOH", Key::Home}, {"\x1bOF", Key::End},
    // tmux and the Linux console: Home and End as the VT220 Find and Select keys.
    {"\x1b[1~", Key::Home}, {"\x1b[4~", Key::End},
    // urxvt: Home and End.
    {"\x1b[7~", Key::Home}, {"\x1b[8~", Key::End},
    // xterm, tmux: F1-F4 as SS3.
    {"\x1bOP", Key::F1}, {"\x1bOQ", Key::F2}, {"\x1bOR", Key::F3}, {"\x1bOS", Key::F4},
    // urxvt: F1-F4 as VT220 keys.
    {"\x1b[11~", Key::F1}, {"\x1b[12~", Key::F2}, {"\x1b[13~", Key::F3}, {"\x1b[14~", Key::F4},
    // The Linux console: F1-F5.
    {"\x1b[[A", Key::F1}, {"\x1b[[B", Key::F2}, {"\x1b[[C", Key::F3}, {"\x1b[[D", Key::F4},
    {"\x1b[[E", Key::F5},
    // xterm, tmux, urxvt: Shift+Tab ("back tab").
    {"\x1b[Z", Key::Tab, S},
    // Keypad in application mode (xterm, tmux, urxvt), should a terminal be left in it.
    {"\x1bOj", Key::KpMul}, {"\x1bOk", Key::KpAdd}, {"\x1bOm", Key::KpSub}, {"\x1bOo", Key::KpDiv},
    {"\x1bOM", Key::Enter},
    // urxvt: Shift+arrow as lower-case CSI, Ctrl+arrow as lower-case SS3.
    {"\x1b[a", Key::Up, S}, {"\x1b[b", Key::Down, S}, {"\x1b[c", Key::Right, S}, {"\x1b[d", Key::Left, S},
    {"\x1bOa", Key::Up, C}, {"\x1bOb", Key::Down, C}, {"\x1bOc", Key::Right, C}, {"\x1bOd", Key::Left, C},
    // urxvt and the Linux console's default keymap: Shift+F3..F10 send F13..F20
    // (Shift+F1 and Shift+F2 send the very bytes of F11 and F12, and stay those).
    {"\x1b[25~", Key::F3, S}, {"\x1b[26~", Key::F4, S}, {"\x1b[28~", Key::F5, S}, {"\x1b[29~", Key::F6, S},
    {"\x1b[31~", Key::F7, S}, {"\x1b[32~", Key::F8, S}, {"\x1b[33~", Key::F9, S}, {"\x1b[34~", Key::F10, S},
    // urxvt: Ctrl+Shift+F3..F10.
    {"\x1b[25^", Key::F3, C | S}, {"\x1b[26^", Key::F4, C | S}, {"\x1b[28^", Key::F5, C | S},
    {"\x1b[29^", Key::F6, C | S}, {"\x1b[31^", Key::F7, C | S}, {"\x1b[32^", Key::F8, C | S},
    {"\x1b[33^", Key::F9, C | S}, {"\x1b[34^", Key::F10, C | S},
};
// clang-format on

// xterm's modifier form, which tmux sends too: '_' is the parameter 1 + the
// modifier bits (Shift 1, Alt 2, Ctrl 4).
// clang-format off
constexpr Seq kXtermTemplates[] = {
    {"\x1b[1;_A", Key::Up}, {"\x1b[1;_B", Key::Down}, {"\x1b[1;_C", Key::Right}, {"\x1b[1;_D", Key::Left},
    {"\x1b[1;_H", Key::Home}, {"\x1b[1;_F", Key::End},
    {"\x1b[1;_P", Key::F1}, {"\x1b[1;_Q", Key::F2}, {"\x1b[1;_R", Key::F3}, {"\x1b[1;_S", Key::F4},
    {"\x1b[2;_~", Key::Ins}, {"\x1b[3;_~", Key::Del}, {"\x1b[5;_~", Key::PgUp}, {"\x1b[6;_~", Key::PgDn},
    {"\x1b[15;_~", Key::F5}, {"\x1b[17;_~", Key::F6}, {"\x1b[18;_~", Key::F7}, {"\x1b[19;_~", Key::F8},
    {"\x1b[20;_~", Key::F9}, {"\x1b[21;_~", Key::F10}, {"\x1b[23;_~", Key::F11}, {"\x1b[24;_~", Key::F12},
    // xterm's modifyOtherKeys and tmux's extended keys, where the user turned
    // them on: the only way to tell Ctrl+Tab, Ctrl+Enter and the like apart.
    {"\x1b[27;_;9~", Key::Tab}, {"\x1b[27;_;13~", Key::Enter}, {"\x1b[27;_;27~", Key::Escape},
    {"\x1b[27;_;127~", Key::Backspace},
    {"\x1b[9;_u", Key::Tab}, {"\x1b[13;_u", Key::Enter}, {"\x1b[27;_u", Key::Escape},
    {"\x1b[127;_u", Key::Backspace},
};
// clang-format on
constexpr struct {
  char param;
  std::uint8_t mods;
} kXtermModifiers[] = {{'2', S}, {'3', A}, {'4', S | A}, {'5', C}, {'6', S | C}, {'7', A | C}, {'8', S | A | C}};

// urxvt: the VT220 keys "CSI n ~" with the last byte telling the modifiers.
// clang-format off
constexpr Seq kRxvtTemplates[] = {
    {"\x1b[2_", Key::Ins}, {"\x1b[3_", Key::Del}, {"\x1b[5_", Key::PgUp}, {"\x1b[6_", Key::PgDn},
    {"\x1b[7_", Key::Home}, {"\x1b[8_", Key::End},
    {"\x1b[11_", Key::F1}, {"\x1b[12_", Key::F2}, {"\x1b[13_", Key::F3}, {"\x1b[14_", Key::F4},
    {"\x1b[15_", Key::F5}, {"\x1b[17_", Key::F6}, {"\x1b[18_", Key::F7}, {"\x1b[19_", Key::F8},
    {"\x1b[20_", Key::F9}, {"\x1b[21_", Key::F10}, {"\x1b[23_", Key::F11}, {"\x1b[24_", Key::F12},
};
// clang-format on
constexpr struct {
  char final;
  std::uint8_t mods;
} kRxvtModifiers[] = {{'$', S}, {'^', C}, {'@', C | S}};

struct Entry {
  std::string bytes;
  Stroke stroke;
};

std::string expand(const char* pattern, char with) {
  std::string s(pattern);
  std::replace(s.begin(), s.end(), '_', with);
  return s;
}

// All sequences, sorted by their bytes for the lookup.
const std::vector<Entry>& sequence_table() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    for (const Seq& s : kPlainSequences) t.push_back({s.bytes, {s.key, s.mods, 0}});
    for (const Seq& s : kXtermTemplates)
      for (const auto& m : kXtermModifiers) t.push_back({expand(s.bytes, m.param), {s.key, m.mods, 0}});
    for (const Seq& s : kRxvtTemplates)
      for (const auto& m : kRxvtModifiers) t.push_back({expand(s.bytes, m.final), {s.key, m.mods, 0}});
    std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.bytes < b.bytes; });
    return t;
  }();
  return table;
}

bool same_stroke(const Stroke& a, const Stroke& b) { return a.key == b.key && a.mods == b.mods && a.ch == b.ch; }

}  // namespace

int key_code(const Stroke& stroke) {
  if (stroke.key == Key::Char)
    return (stroke.mods & MOD_ALT) ? alt_char_code(stroke.ch, stroke.mods & MOD_CTRL) : stroke.ch;
  const CodeRow* row =
      std::find_if(std::begin(kCodes), std::end(kCodes), [&](const CodeRow& r) { return r.key == stroke.key; });
  if (row == std::end(kCodes)) return 0;  // a key the table has no codes for
  if (stroke.mods & MOD_ALT) return row->alt;
  if ((stroke.mods & (MOD_CTRL | MOD_SHIFT)) == (MOD_CTRL | MOD_SHIFT))
    return stroke.key == Key::Tab ? kCtrlShiftTab : row->alone;
  if (stroke.mods & MOD_CTRL) return row->ctrl;
  if (stroke.mods & MOD_SHIFT) return row->shift;
  return row->alone;
}

SequenceMatch match_sequence(std::string_view bytes) {
  const auto& t = sequence_table();
  auto less = [](const Entry& e, std::string_view b) { return std::string_view(e.bytes) < b; };
  auto greater = [](std::string_view b, const Entry& e) { return b < std::string_view(e.bytes); };
  // The table is prefix-free, so the only entry that can begin the bytes is
  // the greatest one not above them.
  auto above = std::upper_bound(t.begin(), t.end(), bytes, greater);
  if (above != t.begin() && bytes.starts_with((above - 1)->bytes))
    return {SequenceMatch::Complete, (above - 1)->bytes.size(), (above - 1)->stroke};
  auto from = std::lower_bound(t.begin(), t.end(), bytes, less);
  if (from != t.end() && std::string_view(from->bytes).starts_with(bytes)) return {SequenceMatch::Partial, 0, {}};
  return {};
}

std::vector<std::string> sequence_table_faults() {
  std::vector<std::string> faults;
  const auto& t = sequence_table();
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    const Entry& a = t[i];
    const Entry& b = t[i + 1];
    if (a.bytes == b.bytes) {
      if (!same_stroke(a.stroke, b.stroke)) faults.push_back("two meanings: " + a.bytes.substr(1));
    } else if (b.bytes.starts_with(a.bytes)) {
      faults.push_back("prefix: " + a.bytes.substr(1) + " of " + b.bytes.substr(1));
    }
  }
  return faults;
}

// --- the decoder --------------------------------------------------------------

// One decoding step over the front of the pending bytes: either more bytes
// are needed, or length bytes are used up, giving a key, a mouse event or
// nothing (bytes dropped).
struct KeyDecoder::Step {
  bool need = false;
  std::size_t length = 0;
  std::optional<Stroke> stroke;
  std::optional<KeyEvent> mouse;
  bool overlong = false;  // dropped for its length: drop the rest of it too
  int paste = 0;          // a bracketed paste begins (1) or ends (-1) here
  int focus = 0;          // a focus report: in (1) or out (-1)
};

namespace {

using Step = KeyDecoder::Step;

Step need_more() { return {true, 0, {}, {}, false}; }
Step drop(std::size_t n) { return {false, n, {}, {}, false}; }
Step stroke(std::size_t n, Key key, std::uint8_t mods = 0, int ch = 0) {
  return {false, n, Stroke{key, mods, ch}, {}, false};
}
Step character(std::size_t n, int ch, std::uint8_t mods = 0) { return stroke(n, Key::Char, mods, ch); }
Step focus_report(bool in) { return {false, kFocusIn.size(), {}, {}, false, 0, in ? 1 : -1}; }

// A character above ASCII, n bytes long: its code page byte, or its code
// point as a key code when the page lacks it (the field editor finds its
// nearest form).
Step unicode_character(std::size_t n, char32_t cp) {
  if (cp < 0xa0) return drop(n);  // C1 controls (xterm's 8-bit Alt+Esc is one), bytes with no character: no key
  auto byte = unicode_to_cp437(cp);
  if (byte && *byte >= 128) return character(n, *byte);
  return character(n, static_cast<int>(K_UNICODE_BASE + cp));
}

bool is_final(unsigned char c) { return c >= 0x40 && c <= 0x7e; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Mouse button byte of the xterm protocols to a mouse event code.
// Bits: 0-1 button (0 left, 1 middle, 2 right, 3 none), 32 motion, 64 wheel.
std::optional<int> mouse_code(int b, bool release) {
  if (b & 64) {
    if (release) return std::nullopt;
    return (b & 1) ? K_MWBACKWARD : K_MWFORWARD;
  }
  if (b & 32) {
    static constexpr int moves[] = {K_MMLEFTDOWN, K_MMMIDDLEDOWN, K_MMRIGHTDOWN, K_MOUSEMOVE};
    return moves[b & 3];
  }
  switch (b & 3) {
    case 0: return release ? K_LBUTTONUP : K_LBUTTONDOWN;
    case 2: return release ? K_RBUTTONUP : K_RBUTTONDOWN;
    default: return std::nullopt;  // middle button and X10 releases: no event code
  }
}

Step mouse_event(std::size_t n, int b, bool release, long x, long y) {
  auto code = mouse_code(b, release);
  if (!code || x < 1 || y < 1) return drop(n);
  return {false, n, {}, KeyEvent{*code, static_cast<int>(y - 1), static_cast<int>(x - 1)}, false};
}

// The end of the bytes came before the end of a sequence. A sequence this
// long is garbage: what came is dropped and the rest of it will be too.
Step unfinished(std::string_view s, bool expired) {
  if (s.size() > KeyDecoder::kMaxSequence) return {false, s.size(), {}, {}, true};
  return expired ? drop(s.size()) : need_more();
}

// SGR mouse report: CSI < button ; column ; row M (press) or m (release).
Step decode_sgr_mouse(std::string_view s, bool expired) {
  long value[3] = {0, 0, 0};
  int count = 1;
  bool valid = true;
  for (std::size_t i = 3; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (is_digit(c)) {
      if (value[count - 1] < 100000) value[count - 1] = value[count - 1] * 10 + (c - '0');
    } else if (c == ';') {
      if (count == 3) valid = false;  // more than three numbers
      else ++count;
    } else if (c == 'M' || c == 'm') {
      if (!valid || count != 3) return drop(i + 1);
      return mouse_event(i + 1, static_cast<int>(value[0]), c == 'm', value[1], value[2]);
    } else if (is_final(c)) {
      return drop(i + 1);
    } else if (c >= 0x20 && c < 0x40) {
      valid = false;
    } else {
      return drop(i);  // broken off by a control byte: drop what was begun
    }
  }
  return unfinished(s, expired);
}

// Unknown sequence: consume it to its final byte and drop it, so none of its
// bytes ever reaches the program as text. first is the first parameter byte.
Step skip_unknown(std::string_view s, std::size_t first, bool expired, bool csi) {
  bool digits_only = true;
  for (std::size_t i = first; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (is_final(c)) return drop(i + 1);
    // urxvt ends its Shift forms (CSI digits $) with '$', elsewhere an
    // intermediate byte.
    if (csi && c == '$' && digits_only && i > first) return drop(i + 1);
    bool parameter = csi ? (c >= 0x20 && c < 0x40) : (is_digit(c) || c == ';');
    if (!parameter) return i == first ? character(first, s[1], MOD_ALT) : drop(i);
    digits_only = digits_only && is_digit(c);
  }
  return unfinished(s, expired);
}

}  // namespace

KeyDecoder::KeyDecoder(DecoderOptions options) : options_(options) {
  // Only 0x08 and 0x7f are Backspace bytes; any other erase character
  // (disabled, or an odd stty setting) leaves the usual 0x7f.
  if (options_.erase != 0x08) options_.erase = 0x7f;
}

KeyDecoder::Step KeyDecoder::decode(std::string_view s, bool expired) const {
  if (pasting_) return decode_pasted(s, expired);
  if (ending_) return decode_after_paste(s, expired);
  return s[0] == '\x1b' ? decode_escape(s, expired) : decode_plain(s, expired);
}

// Inside a paste: text only. More bytes are always on their way (at least
// the end marker), so a CR or a marker cut at the end of a read waits for
// them; a terminal that never ends its paste is settled by the usual wait.
KeyDecoder::Step KeyDecoder::decode_pasted(std::string_view s, bool expired) const {
  const unsigned char b = s[0];
  if (b == 0x1b) {
    if (s.starts_with(kPasteEnd)) return {false, kPasteEnd.size(), {}, {}, false, -1};
    if (s.starts_with(kFocusIn) || s.starts_with(kFocusOut)) return focus_report(s[2] == 'I');
    if (kPasteEnd.starts_with(s) && !expired) return need_more();
    return drop(1);  // an ESC of the pasted text: no key may come out of a paste
  }
  if (b == '\r') {
    if (s.size() == 1 && !expired) return need_more();  // CR LF is one line break
    return character(s.size() > 1 && s[1] == '\n' ? 2 : 1, ' ');
  }
  if (b == '\n' || b == '\t') return character(1, ' ');
  if (b < 0x20 || b == 0x7f) return drop(1);
  return decode_plain(s, expired);
}

// After a paste's end marker, until the terminal has been quiet: still the
// paste. Line breaks and tabs are blanks as inside it; another end marker
// (the terminal's own, after one in the pasted text) puts the end later; a
// start marker begins a paste again. Any other key is decoded whole and
// dropped unless it is a character, so none of its bytes becomes text.
KeyDecoder::Step KeyDecoder::decode_after_paste(std::string_view s, bool expired) const {
  const unsigned char b = s[0];
  if (b == '\r' || b == '\n' || b == '\t') return decode_pasted(s, expired);
  if (s.starts_with(kPasteEnd)) return {false, kPasteEnd.size(), {}, {}, false, -1};
  Step step = b == 0x1b ? decode_escape(s, expired) : decode_plain(s, expired);
  if (step.need || step.paste) return step;
  if (step.stroke && (step.stroke->key != Key::Char || step.stroke->mods != 0 || step.stroke->ch < 0x20))
    step.stroke.reset();
  step.mouse.reset();
  return step;
}

// One key from a single byte or one UTF-8 character.
KeyDecoder::Step KeyDecoder::decode_plain(std::string_view s, bool expired) const {
  const unsigned char b = s[0];
  if (b < 0x80) {
    if (b == 0) return drop(1);  // Ctrl+Space: would read as "no key"
    if (b == options_.erase) return stroke(1, Key::Backspace);
    if (b == 0x08 || b == 0x7f) return stroke(1, Key::Backspace, MOD_CTRL);
    if (b == '\t') return stroke(1, Key::Tab);
    // LF: tmux sends it for keypad Enter; Ctrl+J (the only other source) goes with it.
    if (b == '\r' || b == '\n') return stroke(1, Key::Enter);
    if (b == 0x1b) return stroke(1, Key::Escape);
    if (b <= 26) return character(1, b, MOD_CTRL);  // Ctrl+letter: its own code
    return character(1, b);
  }
  if (options_.charset && !options_.charset->utf8()) return unicode_character(1, options_.charset->decode(b));
  std::size_t len;
  char32_t cp;
  if (b >= 0xc2 && b <= 0xdf) len = 2, cp = b & 0x1f;
  else if (b >= 0xe0 && b <= 0xef) len = 3, cp = b & 0x0f;
  else if (b >= 0xf0 && b <= 0xf4) len = 4, cp = b & 0x07;
  else return drop(1);  // a continuation or an impossible lead byte
  for (std::size_t i = 1; i < len; ++i) {
    if (i >= s.size()) return expired ? drop(s.size()) : need_more();
    const unsigned char c = s[i];
    // The second byte also rules out overlong forms, surrogates and code
    // points above U+10FFFF.
    unsigned char lo = 0x80, hi = 0xbf;
    if (i == 1 && b == 0xe0) lo = 0xa0;
    if (i == 1 && b == 0xed) hi = 0x9f;
    if (i == 1 && b == 0xf0) lo = 0x90;
    if (i == 1 && b == 0xf4) hi = 0x8f;
    if (c < lo || c > hi) return drop(1);  // invalid: resynchronise on the next byte
    cp = (cp << 6) | (c & 0x3f);
  }
  return unicode_character(len, cp);
}

// ESC: the Escape key, Alt with the next key, or a sequence.
KeyDecoder::Step KeyDecoder::decode_escape(std::string_view s, bool expired) const {
  if (s.size() == 1) return expired ? stroke(1, Key::Escape) : need_more();
  const unsigned char c = s[1];
  if (c == '[') return decode_csi(s, expired);
  if (c == 'O') return decode_ss3(s, expired);
  if (c == 0x1b) {
    if (s.size() == 2) return expired ? stroke(2, Key::Escape, MOD_ALT) : need_more();
    if (s[2] != '[' && s[2] != 'O') return stroke(2, Key::Escape, MOD_ALT);
    // ESC + sequence: urxvt's (and tmux's, fed by urxvt) Alt+key.
    Step inner = decode_escape(s.substr(1), expired);
    if (inner.need) return inner;
    // A report is no key to hold Alt: the Escape before it is a key of its own.
    if (inner.focus) return stroke(1, Key::Escape);
    inner.length += 1;
    if (inner.stroke) inner.stroke->mods |= MOD_ALT;
    return inner;
  }
  if (c == '\t' && options_.linux_console) return stroke(2, Key::Tab, MOD_SHIFT);
  Step inner = decode_plain(s.substr(1), expired);
  if (inner.need) return inner;
  if (!inner.stroke) return stroke(1, Key::Escape);  // the next byte is no key: Escape alone
  inner.length += 1;
  inner.stroke->mods |= MOD_ALT;
  return inner;
}

KeyDecoder::Step KeyDecoder::decode_csi(std::string_view s, bool expired) const {
  if (s.size() == 2) return expired ? character(2, '[', MOD_ALT) : need_more();
  const unsigned char c = s[2];
  if (c == '<') return decode_sgr_mouse(s, expired);
  if (c == 'M') {
    // X10 mouse report (a terminal that ignored the SGR request): three raw
    // bytes follow, which must not come through as text.
    if (s.size() < 6) return expired ? drop(s.size()) : need_more();
    return mouse_event(6, static_cast<unsigned char>(s[3]) - 32, (s[3] & 3) == 3, static_cast<unsigned char>(s[4]) - 32,
                       static_cast<unsigned char>(s[5]) - 32);
  }
  if (s.starts_with(kPasteStart)) return {false, kPasteStart.size(), {}, {}, false, 1};
  if (c == 'I' || c == 'O') return focus_report(c == 'I');
  SequenceMatch m = match_sequence(s);
  if (m.result == SequenceMatch::Complete) return {false, m.length, m.stroke, {}, false};
  if (m.result == SequenceMatch::Partial) return expired ? drop(s.size()) : need_more();
  if (c == '[') {
    // The Linux console's F1-F5 are ESC [ [ letter.
    if (s.size() < 4) return expired ? drop(s.size()) : need_more();
    return is_final(s[3]) ? drop(4) : drop(3);
  }
  return skip_unknown(s, 2, expired, true);
}

KeyDecoder::Step KeyDecoder::decode_ss3(std::string_view s, bool expired) const {
  if (s.size() == 2) return expired ? character(2, 'O', MOD_ALT) : need_more();
  SequenceMatch m = match_sequence(s);
  if (m.result == SequenceMatch::Complete) return {false, m.length, m.stroke, {}, false};
  if (m.result == SequenceMatch::Partial) return expired ? drop(s.size()) : need_more();
  return skip_unknown(s, 2, expired, false);
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now) {
  if (bytes.empty()) return;
  buf_.append(bytes);
  arrived_ = now;
  parse(false);
}

void KeyDecoder::quiet(std::int64_t now) {
  if (!ending_ || now < settles_) return;
  // Bytes still waiting for their rest came before the pause: the paste's.
  parse(true);
  ending_ = false;
}

void KeyDecoder::parse(bool expired) {
  while (start_ < buf_.size()) {
    if (discarding_) {
      const unsigned char c = buf_[start_];
      if (c >= 0x20 && c <= 0x7e) {
        ++start_;
        discarding_ = c < 0x40;  // the final byte ends it
        continue;
      }
      discarding_ = false;
    }
    Step step = decode(std::string_view(buf_).substr(start_), expired);
    if (step.need) break;
    start_ += std::max<std::size_t>(step.length, 1);
    discarding_ = step.overlong;
    if (step.paste) {
      pasting_ = step.paste > 0;
      ending_ = step.paste < 0;
      settles_ = arrived_ + kPasteSettleMs;
    }
    if (step.focus) focus_ = step.focus > 0;
    if (step.stroke) out_.push_back(KeyEvent{key_code(*step.stroke)});
    else if (step.mouse) out_.push_back(*step.mouse);
  }
  if (start_ == buf_.size()) {
    buf_.clear();
    start_ = 0;
  } else if (start_ > 4096) {
    buf_.erase(0, start_);
    start_ = 0;
  }
}

std::optional<std::int64_t> KeyDecoder::deadline() const {
  std::optional<std::int64_t> due = bytes_deadline();
  if (ending_) due = due ? std::min(*due, settles_) : settles_;
  return due;
}

std::optional<std::int64_t> KeyDecoder::bytes_deadline() const {
  if (start_ >= buf_.size()) return std::nullopt;
  std::string_view rest = std::string_view(buf_).substr(start_);
  bool lone_escape = rest == "\x1b" || rest == "\x1b\x1b";
  return arrived_ + (lone_escape ? kEscapeWaitMs : kSequenceWaitMs);
}

std::optional<bool> KeyDecoder::take_focus() { return std::exchange(focus_, std::nullopt); }

std::optional<KeyEvent> KeyDecoder::next(std::int64_t now) {
  if (out_.empty()) {
    auto due = bytes_deadline();
    if (due && now >= *due) parse(true);
  }
  if (out_.empty()) return std::nullopt;
  KeyEvent event = out_.front();
  out_.pop_front();
  return event;
}

}  // namespace console
