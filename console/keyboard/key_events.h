// Key and mouse events of the Windows console (virtual-key code, character,
// control-key state, as ReadConsoleInputW gives them) to the console's key
// codes. Pure code with the Win32 constants spelled out, so it builds and is
// tested on every platform.
#pragma once

#include <cstdint>
#include <optional>

namespace console {

// Control-key state bits of a console input record.
enum : std::uint32_t {
  CK_RIGHT_ALT = 0x0001,
  CK_LEFT_ALT = 0x0002,
  CK_RIGHT_CTRL = 0x0004,
  CK_LEFT_CTRL = 0x0008,
  CK_SHIFT = 0x0010,
  CK_ENHANCED = 0x0100,
};

struct ConsoleKey {
  std::uint16_t vk = 0;     // virtual-key code
  char16_t ch = 0;          // the character the key produced, 0 for none
  std::uint32_t state = 0;  // control-key state
};

// The key code of a key-down event; nothing for keys that give none
// (modifier keys alone, dead keys).
std::optional<int> console_key_code(const ConsoleKey& key);

// Mouse event flags and button bits of a console mouse record.
enum : std::uint32_t {
  CM_MOVED = 0x0001,
  CM_DOUBLE_CLICK = 0x0002,
  CM_WHEELED = 0x0004,
  CM_LEFT = 0x0001,
  CM_RIGHT = 0x0002,
  CM_MIDDLE = 0x0004,
};

struct ConsoleMouse {
  std::uint32_t buttons = 0;  // buttons down now (low bits), wheel delta in the high word
  std::uint32_t flags = 0;
};

// The mouse event code of a mouse record, given the buttons that were down
// before it; nothing when it changes nothing the codes tell.
std::optional<int> console_mouse_code(const ConsoleMouse& mouse, std::uint32_t buttons_before);

}  // namespace console
