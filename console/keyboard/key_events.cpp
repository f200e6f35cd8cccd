// Windows console key events to key codes. The keys of the key-code table
// go by their virtual-key code, every other key by its character; the
// control-key state picks the table's column.
#include "console/keyboard/key_events.h"

#include <algorithm>

#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/keyboard/key_decoder.h"

namespace console {

namespace {

// clang-format off
constexpr struct {
  std::uint16_t vk;
  Key key;
} kVirtualKeys[] = {
    {0x1B, Key::Escape}, {0x0D, Key::Enter}, {0x08, Key::Backspace}, {0x09, Key::Tab},
    {0x26, Key::Up}, {0x28, Key::Down}, {0x25, Key::Left}, {0x27, Key::Right},
    {0x24, Key::Home}, {0x23, Key::End}, {0x21, Key::PgUp}, {0x22, Key::PgDn},
    {0x2D, Key::Ins}, {0x2E, Key::Del},
    {0x70, Key::F1}, {0x71, Key::F2}, {0x72, Key::F3}, {0x73, Key::F4}, {0x74, Key::F5}, {0x75, Key::F6},
    {0x76, Key::F7}, {0x77, Key::F8}, {0x78, Key::F9}, {0x79, Key::F10}, {0x7A, Key::F11}, {0x7B, Key::F12},
    {0x6A, Key::KpMul}, {0x6B, Key::KpAdd}, {0x6D, Key::KpSub}, {0x6F, Key::KpDiv},
};
// clang-format on

// AltGr with Escape has a code of its own.
constexpr int kAltGrEscape = 421;

std::optional<Key> special_key(std::uint16_t vk) {
  for (const auto& entry : kVirtualKeys)
    if (entry.vk == vk) return entry.key;
  return std::nullopt;
}

bool letter_or_digit(int ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// The character of a key: what the console gave, or for letters and digits
// pressed with Alt or Ctrl (where the console often gives none) the key's own.
int character(const ConsoleKey& key, bool ctrl, bool alt) {
  if (key.ch != 0) return key.ch;
  if (!ctrl && !alt) return 0;
  if (key.vk >= 'A' && key.vk <= 'Z') return ctrl && !alt ? key.vk - 'A' + 1 : key.vk - 'A' + 'a';
  if (key.vk >= '0' && key.vk <= '9') return key.vk;
  return 0;
}

// Above 126 a character is its code page 437 byte, or past the page.
int char_code(int ch) {
  if (ch <= 126) return ch;
  if (auto byte = unicode_to_cp437(static_cast<char32_t>(ch))) return *byte;
  return K_UNICODE_BASE + ch;
}

}  // namespace

std::optional<int> console_key_code(const ConsoleKey& key) {
  const bool left_alt = key.state & CK_LEFT_ALT;
  const bool right_alt = key.state & CK_RIGHT_ALT;
  const bool ctrl = key.state & (CK_LEFT_CTRL | CK_RIGHT_CTRL);
  const bool shift = key.state & CK_SHIFT;

  if (auto special = special_key(key.vk)) {
    if (right_alt && !left_alt && *special == Key::Escape) return kAltGrEscape;
    std::uint8_t mods = 0;
    if (left_alt || right_alt) mods |= MOD_ALT;
    if (ctrl) mods |= MOD_CTRL;
    if (shift) mods |= MOD_SHIFT;
    return key_code(Stroke{*special, mods, 0});
  }

  // AltGr is reported as right Alt with left Ctrl: the Ctrl is not the user's.
  const bool user_ctrl = ctrl && !(right_alt && !left_alt && (key.state & CK_LEFT_CTRL));
  const int ch = character(key, user_ctrl, left_alt || right_alt);
  if (ch == 0) return std::nullopt;
  const int code = char_code(ch);
  if (left_alt || (right_alt && letter_or_digit(ch)))
    return key_code(Stroke{Key::Char, static_cast<std::uint8_t>(MOD_ALT | (user_ctrl ? MOD_CTRL : 0)), code});
  return code;
}

std::optional<int> console_mouse_code(const ConsoleMouse& mouse, std::uint32_t buttons_before) {
  const std::uint32_t now = mouse.buttons & 0xFFFF, before = buttons_before & 0xFFFF;
  if (mouse.flags & CM_WHEELED) return static_cast<std::int16_t>(mouse.buttons >> 16) > 0 ? K_MWFORWARD : K_MWBACKWARD;
  if (mouse.flags & CM_DOUBLE_CLICK) {
    if (now & CM_LEFT) return K_LDBLCLK;
    if (now & CM_RIGHT) return K_RDBLCLK;
    return std::nullopt;
  }
  const std::uint32_t pressed = now & ~before, released = before & ~now;
  if (pressed & CM_LEFT) return K_LBUTTONDOWN;
  if (pressed & CM_RIGHT) return K_RBUTTONDOWN;
  if (released & CM_LEFT) return K_LBUTTONUP;
  if (released & CM_RIGHT) return K_RBUTTONUP;
  if (mouse.flags & CM_MOVED) {
    if (now & CM_LEFT) return K_MMLEFTDOWN;
    if (now & CM_RIGHT) return K_MMRIGHTDOWN;
    if (now & CM_MIDDLE) return K_MMMIDDLEDOWN;
    return K_MOUSEMOVE;
  }
  return std::nullopt;
}

}  // namespace console
