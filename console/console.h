// The program's text console: screen operations, colours, keyboard queue,
// idle tasks, tones and time. Plain functions over one process-wide Console.
// Upper-case names are the operations the program calls by name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "console/port.h"
#include "console/screen.h"

namespace console {

// A colour argument: nothing, a colour string, or a colour value.
using ColourArg = std::variant<std::monostate, std::string, int>;
// A DISPBOX frame: missing, a frame kind number, or a frame text.
using FrameArg = std::variant<std::monostate, int, std::string>;

// Key codes the services themselves deal with.
enum : int {
  K_ESC = 27, K_ENTER = 13, K_F5 = -4, K_ALT_C = 302, K_CTRL_BREAK = 256,
  // Mouse event codes (never delivered by keyboard-only reads).
  K_MOUSEMOVE = 1001, K_LBUTTONDOWN = 1002, K_LBUTTONUP = 1003,
  K_RBUTTONDOWN = 1004, K_RBUTTONUP = 1005, K_LDBLCLK = 1006, K_RDBLCLK = 1007,
  K_MMLEFTDOWN = 1010, K_MMRIGHTDOWN = 1011, K_MMMIDDLEDOWN = 1012,
  K_MWFORWARD = 1014, K_MWBACKWARD = 1015,
  // Unicode characters that code page 437 lacks are this plus the code point.
  K_UNICODE_BASE = 0x43000000,
};

// Event masks for INKEY.
enum : int {
  INKEY_MOVE = 1, INKEY_LDOWN = 2, INKEY_LUP = 4, INKEY_RDOWN = 8, INKEY_RUP = 16,
  INKEY_MMIDDLE = 32, INKEY_MWHEEL = 64, INKEY_KEYBOARD = 128, INKEY_ALL = 255,
};

using IdleTask = std::function<void()>;
using IdleHandle = std::uint64_t;

// One queued input event: a key code, and for mouse events the cell.
struct KeyEvent {
  int code = 0;
  int mrow = -1, mcol = -1;
};

// The process-wide console state. Tests reset it with console::reset().
struct Console {
  Screen screen;                    // what the program wants shown
  Device* device = nullptr;         // null: headless, nothing is sent
  Clock* clock = nullptr;           // never null after reset()

  // Colour setting: entries and the selected one (always the standard, 0).
  std::vector<std::uint8_t> colours{7, 112, 0, 0, 112};
  int selected_colour = 0;

  // Keyboard ring: 50 slots hold at most 49 events.
  static constexpr int kRingSlots = 50;
  KeyEvent ring[kRingSlots];
  int ring_head = 0, ring_tail = 0;
  int last_key = 0;
  int mouse_row = -1, mouse_col = -1;

  struct Idle {
    IdleHandle handle;
    IdleTask task;
  };
  std::vector<Idle> idle;
  std::size_t idle_pos = 0;
  IdleHandle next_idle_handle = 1;
  bool idle_running = false;
  bool idle_repeat = true;

  // Renderer/device side state lives behind this pointer (render.h).
  struct Output;
  std::shared_ptr<Output> output;
  // Key decoder side state lives behind this pointer (input.cpp).
  struct Input;
  std::shared_ptr<Input> input;

  // Text for the error output that must still be readable after the program
  // has left the alternate screen; the terminal session writes it at the end.
  std::string after_exit;
};

Console& con();
// Fresh start-up state: size rows x cols, blank, headless unless a device is
// given, the system clock unless a clock is given.
void reset(int rows = 25, int cols = 80, Device* device = nullptr, Clock* clock = nullptr);

// --- colours -------------------------------------------------------------
// Decodes one entry of a colour string; nullopt when it holds nothing usable.
std::optional<std::uint8_t> colour_value(std::string_view entry, std::uint8_t previous = 7);
// The text form of one colour value, "GR+/N" for 14.
std::string colour_text(std::uint8_t value);

// --- screen --------------------------------------------------------------
bool SETMODE(std::optional<int> rows = {}, std::optional<int> cols = {});
int MAXROW();
int MAXCOL();
void SCROLL(std::optional<int> top = {}, std::optional<int> left = {}, std::optional<int> bottom = {},
            std::optional<int> right = {}, std::optional<int> vert = {}, std::optional<int> horiz = {});
void SETPOS(int row, int col);
void DEVPOS(int row, int col);
int ROW();
int COL();
void DEVOUT(std::string_view text, std::optional<std::string_view> colour = {});
void PUTTEXTAT(int row, int col, std::string_view text, const ColourArg& colour = {});
void DISPBOX(int top, int left, int bottom, int right, const FrameArg& frame = {}, const ColourArg& colour = {});
std::string SETCOLOR(std::optional<std::string_view> colour = {});
int SETCURSOR(std::optional<int> shape = {});
// Sends what changed to the device (every screen operation ends with it).
void update();
// Marks what the terminal shows as unknown: the next update repaints all.
void invalidate();
// A resize the device reported (or a return from a suspension) is shown at
// once: the whole screen again, or the notice when the window is smaller
// than the screen. Key reads call it before they read the terminal.
void follow_resize();
// The small-window notice stands in for the screen: keys typed now would
// reach the program unseen, so only Escape and the cancel keys count.
bool small_window_shown();
// Reads what the terminal holds now and keeps only Escape (the cancel keys
// cancel): for a notice that shows, or that is about to go.
void judge_keys_behind_notice();
// Holds update() back while it lives, so that an area cleared and drawn
// again (a refresh that reads no keys) reaches the terminal once, as its net
// change; the outermost hold ends with one update.
class UpdateHold {
 public:
  UpdateHold();
  ~UpdateHold();
  UpdateHold(const UpdateHold&) = delete;
  UpdateHold& operator=(const UpdateHold&) = delete;
  // Shows everything now and lets every live hold go: for a wait for a key
  // (the error box) that begins while a hold is live, which must be seen.
  static void end_all();
};

// Code page 437 byte to Unicode, and back (nullopt when the page lacks it).
char16_t cp437_to_unicode(unsigned char byte);
std::optional<unsigned char> unicode_to_cp437(char32_t ch);

// --- keyboard, idle, time -------------------------------------------------
void TONE(double frequency, std::optional<double> duration = {});
// No seconds: no wait. seconds 0: wait for ever. mask defaults to keyboard.
int INKEY(std::optional<double> seconds = {}, std::optional<int> mask = {});
int NEXTKEY();
int LASTKEY();
void KEYPUT(int key);
void KEYPUT(std::string_view text);
std::string KEYCHAR(int key);
int MROW();  // row of the last mouse event taken
int MCOL();
IdleHandle IDLEADD(IdleTask task);
void IDLEDEL(IdleHandle handle);
std::int64_t MILLISECONDS();
// One idle pass: 20 ms pause, then at most one idle task.
void idle_pass();
// Mouse reporting on the terminal (SGR mode), on while a box waits for a click.
void mouse_reporting(bool on);

}  // namespace console
