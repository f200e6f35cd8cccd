// Windows console key and mouse records to key codes: the key-code table as
// the console reports keys (virtual-key code, character, control-key state),
// including the records wine and Windows really send.
#include <gtest/gtest.h>

#include <optional>

#include "console/base/key_codes.h"
#include "console/keyboard/key_events.h"

namespace console {
namespace {

// Runs two tables of console records through console_key_code and console_mouse_code and compares
// each result with the code in its row. An empty optional stands for a record that must give no
// key at all. The mouse function also takes the buttons held before the record, because the record
// itself tells which buttons are down now, and a press or release shows as the difference between
// the two. Each row therefore carries its whole input, earlier buttons included, and depends on no
// other row.
constexpr std::uint32_t LALT = CK_LEFT_ALT, RALT = CK_RIGHT_ALT, LCTRL = CK_LEFT_CTRL, RCTRL = CK_RIGHT_CTRL,
                        SHIFT = CK_SHIFT;
// AltGr as Windows reports it: right Alt with a left Ctrl it adds by itself.
constexpr std::uint32_t ALTGR = RALT | LCTRL;

TEST(ConsoleKeyCode, FollowsTheKeyCodeTable) {
  struct Case {
    const char* name;
    ConsoleKey key;
    std::optional<int> code;
  };
  // Some rows fix which modifier wins. F5 gives -24 with Ctrl and -34 with Alt; AltGr sets both
  // bits and must give -34. For a typed character AltGr depends on what came with it: 'Q' with '@'
  // stays the character, while 'E' with a plain 'e' gives the Alt code 274.
  const Case cases[] = {
      // Special keys by virtual-key code, whatever character came with them.
      {"Escape as Windows sends it", {0x1B, 0x1B, 0}, 27},
      {"Escape as wine sends it (no character)", {0x1B, 0, 0}, 27},
      {"Enter", {0x0D, u'\r', 0}, 13},
      {"keypad Enter", {0x0D, u'\r', CK_ENHANCED}, 13},
      {"Ctrl+Enter", {0x0D, u'\n', LCTRL}, 10},
      {"Alt+Enter", {0x0D, u'\r', LALT}, 284},
      {"Backspace", {0x08, 8, 0}, 8},
      {"Ctrl+Backspace", {0x08, 127, RCTRL}, 127},
      {"Tab", {0x09, u'\t', 0}, 9},
      {"Shift+Tab", {0x09, u'\t', SHIFT}, 271},
      {"Ctrl+Tab", {0x09, 0, LCTRL}, 404},
      {"Ctrl+Shift+Tab", {0x09, 0, LCTRL | SHIFT}, 423},
      {"Up", {0x26, 0, CK_ENHANCED}, 5},
      {"Ctrl+Up", {0x26, 0, LCTRL | CK_ENHANCED}, 397},
      {"Ctrl+Shift+Down: the plain code", {0x28, 0, LCTRL | SHIFT}, 24},
      {"Left", {0x25, 0, 0}, 19},
      {"Alt+Right", {0x27, 0, LALT}, 413},
      {"Home", {0x24, 0, 0}, 1},
      {"Ctrl+End", {0x23, 0, LCTRL}, 23},
      {"Page Up", {0x21, 0, 0}, 18},
      {"Page Down", {0x22, 0, 0}, 3},
      {"Insert", {0x2D, 0, 0}, 22},
      {"Delete", {0x2E, 0, 0}, 7},
      {"F1", {0x70, 0, 0}, 28},
      {"F5", {0x74, 0, 0}, -4},
      {"Shift+F5", {0x74, 0, SHIFT}, -14},
      {"Ctrl+F5", {0x74, 0, LCTRL}, -24},
      {"Alt+F10", {0x79, 0, LALT}, -39},
      {"F12", {0x7B, 0, 0}, -41},
      {"keypad *", {0x6A, u'*', 0}, 42},
      {"Ctrl+keypad -", {0x6D, 0, LCTRL}, 398},
      {"Alt+keypad /", {0x6F, u'/', LALT}, 420},
      {"AltGr+Escape", {0x1B, 0, ALTGR}, 421},
      {"AltGr+F5: the Alt code", {0x74, 0, ALTGR}, -34},
      // Characters.
      {"a letter", {'A', u'a', 0}, 'a'},
      {"Shift+letter", {'A', u'A', SHIFT}, 'A'},
      {"keypad point typed as '.' is no Delete", {0x6E, u'.', 0}, '.'},
      {"Ctrl+A", {'A', 1, LCTRL}, 1},
      {"Ctrl+C is a key", {'C', 3, LCTRL}, 3},
      {"Ctrl+Z without a character from the console", {'Z', 0, RCTRL}, 26},
      {"Ctrl+Shift+C: the character's own code", {'C', 3, LCTRL | SHIFT}, 3},
      {"Alt+C", {'C', u'c', LALT}, 302},
      {"Alt+Shift+C", {'C', u'C', LALT | SHIFT}, 302},
      {"Alt+D", {'D', u'd', LALT}, 288},
      {"Alt+C without a character", {'C', 0, LALT}, 302},
      {"Alt+1", {'1', u'1', LALT}, 376},
      {"Alt+comma: the character", {0xBC, u',', LALT}, ','},
      {"AltGr+Q giving @: the character", {'Q', u'@', ALTGR}, '@'},
      {"AltGr+letter: the Alt code", {'E', u'e', ALTGR}, 274},
      {"a character of code page 437", {0xDE, u'\u00e4', 0}, 0x84},
      {"a character the page lacks", {0, u'\u20ac', ALTGR}, K_UNICODE_BASE + 0x20AC},
      // Keys that give nothing.
      {"Shift alone", {0x10, 0, SHIFT}, std::nullopt},
      {"Ctrl alone", {0x11, 0, LCTRL}, std::nullopt},
      {"a dead key", {0xDE, 0, 0}, std::nullopt},
      {"wine's unrecognised Home sequence", {0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The trace puts the row's name into the failure message, and EXPECT rather than ASSERT lets
    // the remaining rows run after a mismatch.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console_key_code(c.key), c.code);
  }
}

TEST(ConsoleMouseCode, PressesReleasesMovesAndTheWheel) {
  struct Case {
    const char* name;
    ConsoleMouse mouse;
    std::uint32_t before;
    std::optional<int> code;
  };
  // A wheel record keeps its turn as a signed number in the high 16 bits: 0x0078 is 120, forward,
  // and 0xFF88 is -120, backward. Without an event flag the code comes from comparing buttons:
  // left and right now against left before leaves the right one as the new press, and equal states
  // give nothing. A move with the left button down has a code of its own.
  const Case cases[] = {
      {"left press", {CM_LEFT, 0}, 0, K_LBUTTONDOWN},
      {"left release", {0, 0}, CM_LEFT, K_LBUTTONUP},
      {"right press while left is held", {CM_LEFT | CM_RIGHT, 0}, CM_LEFT, K_RBUTTONDOWN},
      {"right release", {0, 0}, CM_RIGHT, K_RBUTTONUP},
      {"left double click", {CM_LEFT, CM_DOUBLE_CLICK}, 0, K_LDBLCLK},
      {"move", {0, CM_MOVED}, 0, K_MOUSEMOVE},
      {"drag with the left button", {CM_LEFT, CM_MOVED}, CM_LEFT, K_MMLEFTDOWN},
      {"wheel forward", {0x00780000u, CM_WHEELED}, 0, K_MWFORWARD},
      {"wheel backward", {0xFF880000u, CM_WHEELED}, 0, K_MWBACKWARD},
      {"nothing changed", {CM_LEFT, 0}, CM_LEFT, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console_mouse_code(c.mouse, c.before), c.code);
  }
}

}  // namespace
}  // namespace console
