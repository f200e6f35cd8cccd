// The program's integer key codes: characters are their byte (1..255), other
// keys have the codes of the console's key-code table below. Code and tests
// name keys through these constants, never through bare numbers.
#pragma once

namespace console {

// clang-format off
enum : int {
  // Keys alone (and with Shift where Shift changes nothing).
  K_CTRL_A = 1, K_HOME = 1, K_CTRL_B = 2, K_CTRL_RIGHT = 2, K_CTRL_C = 3, K_PGDN = 3,
  K_CTRL_D = 4, K_RIGHT = 4, K_CTRL_E = 5, K_UP = 5, K_CTRL_F = 6, K_END = 6,
  K_CTRL_G = 7, K_DEL = 7, K_CTRL_H = 8, K_BS = 8, K_CTRL_I = 9, K_TAB = 9,
  K_CTRL_J = 10, K_CTRL_ENTER = 10, K_CTRL_M = 13, K_ENTER = 13, K_CTRL_R = 18, K_PGUP = 18,
  K_CTRL_S = 19, K_LEFT = 19, K_CTRL_T = 20, K_CTRL_U = 21, K_CTRL_V = 22, K_INS = 22,
  K_CTRL_W = 23, K_CTRL_END = 23, K_CTRL_X = 24, K_DOWN = 24, K_CTRL_Y = 25, K_CTRL_Z = 26,
  K_CTRL_LEFT = 26, K_ESC = 27, K_F1 = 28, K_CTRL_HOME = 29, K_CTRL_PGDN = 30, K_CTRL_PGUP = 31,
  K_SPACE = 32, K_CTRL_BS = 127,
  // Function keys.
  K_F2 = -1, K_F3 = -2, K_F4 = -3, K_F5 = -4, K_F6 = -5, K_F7 = -6, K_F8 = -7, K_F9 = -8,
  K_F10 = -9, K_F11 = -40, K_F12 = -41, K_SH_F1 = -10, K_CTRL_F1 = -20, K_ALT_F1 = -30,
  // Shift, Ctrl and Alt forms the services deal with.
  K_SH_TAB = 271, K_CTRL_BREAK = 256, K_ALT_ESC = 257, K_ALT_ENTER = 284, K_ALT_BS = 270,
  K_CTRL_SH_TAB = 423, K_CTRL_UP = 397, K_CTRL_DOWN = 401, K_ALT_PGUP = 409, K_ALT_PGDN = 417,
  // Alt+letter: 256 + the letter's scan code on the PC keyboard.
  K_ALT_Q = 272, K_ALT_A = 286, K_ALT_Z = 300, K_ALT_C = 302, K_ALT_1 = 376,
  // Mouse event codes (never delivered by keyboard-only reads).
  K_MOUSEMOVE = 1001, K_LBUTTONDOWN = 1002, K_LBUTTONUP = 1003,
  K_RBUTTONDOWN = 1004, K_RBUTTONUP = 1005, K_LDBLCLK = 1006, K_RDBLCLK = 1007,
  K_MMLEFTDOWN = 1010, K_MMRIGHTDOWN = 1011, K_MMMIDDLEDOWN = 1012,
  K_MWFORWARD = 1014, K_MWBACKWARD = 1015,
  // Unicode characters that code page 437 lacks are this plus the code point.
  K_UNICODE_BASE = 0x43000000,
};
// clang-format on

}  // namespace console
