// The field editor's tests' fixture: a fresh headless 30 x 100 console per
// test whose key waits run a script of steps (one per wait with an empty
// queue), short names of the keys typed, and a login-shaped form of two
// fields read through READMODAL.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "console/base/call_record.h"
#include "console/base/cp437.h"
#include "console/base/key_codes.h"
#include "console/base/settings.h"
#include "console/base/state.h"
#include "console/base/text.h"
#include "console/editor/get.h"
#include "console/editor/read_modal.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"
#include "tests/support/fake_port.h"
#include "tests/support/key_script.h"

namespace console::editor_test {

using testing_support::FakeClock;
using testing_support::FakeDevice;
using testing_support::KeyScript;
using testing_support::ScriptStuck;

// Short names of the key codes these tests type.
// clang-format off
enum : int {
  HOME = K_HOME, CTRL_RIGHT = K_CTRL_RIGHT, PGDN = K_PGDN, RIGHT = K_RIGHT, UP = K_UP, END = K_END,
  DEL = K_DEL, BS = K_BS, TAB = K_TAB, ENTER = K_ENTER, PGUP = K_PGUP, LEFT = K_LEFT, CTRL_T = K_CTRL_T,
  CTRL_U = K_CTRL_U, INS = K_INS, CTRL_W = K_CTRL_W, DOWN = K_DOWN, CTRL_Y = K_CTRL_Y,
  CTRL_LEFT = K_CTRL_LEFT, ESC = K_ESC, CTRL_HOME = K_CTRL_HOME, CTRL_BS = K_CTRL_BS, SHIFT_TAB = K_SH_TAB,
  F5 = K_F5, F6 = K_F6,
};
// clang-format on

// '.' stands for a blank, so field contents read at a glance.
inline std::string dots(std::string text) {
  for (char& c : text)
    if (c == '.') c = ' ';
  return text;
}

// Gives each test a fresh headless console (settings and hot keys renewed
// with it) whose key waits run a script of steps, one per wait with an
// empty queue.
class Editor : public ::testing::Test {
 protected:
  FakeClock clock;
  KeyScript script;

  void SetUp() override { start(nullptr); }
  // A fresh console on the device (headless without one) with the
  // settings of these tests and the script's idle task.
  void start(Device* device) {
    reset(30, 100, device, &clock);
    SET(SET_CONFIRM, std::string("ON"));
    SET(SET_SCOREBOARD, std::string("OFF"));
    script.install();
  }

  static void keys(std::initializer_list<int> codes) {
    for (int k : codes) KEYPUT(k);
  }

  // Screen text of a row segment.
  static std::string text_at(int row, int col, int len) {
    std::string out;
    for (int c = col; c < col + len; ++c)
      out += static_cast<char>(unicode_to_cp437(con().screen.at(row, c).ch).value_or('?'));
    return out;
  }
};

// --- a login-shaped form through READMODAL ----------------------------------

// Two 15-character fields, nickname and room, each valid when not empty;
// counts validations and records the fields entered.
class Form : public Editor {
 protected:
  std::string nick = std::string(15, ' ');
  std::string room = std::string(15, ' ');
  int nick_checks = 0, room_checks = 0;
  std::vector<int> entered;
  GetList list;

  void SetUp() override {
    Editor::SetUp();
    SETPOS(5, 55);
    add_field(nick, "cUtente", nick_checks, 1);
    SETPOS(7, 55);
    add_field(room, "cStanza", room_checks, 2);
  }

  // A text field over `variable` that holds when it is not empty, counting
  // its validations and recording `id` each time it is entered.
  void add_field(std::string& variable, const char* name, int& checks, int id) {
    list.push_back(make_get([&variable](std::optional<std::string> v) { return v ? variable = *v : variable; }, name,
                            std::nullopt,
                            [&variable, &checks](GET&, GetMessage&) {
                              ++checks;
                              return !empty_text(variable);
                            },
                            [this, id](GET&) {
                              entered.push_back(id);
                              return true;
                            }));
    list.back().display();
  }

  bool read() {
    CallFrame frame("LOGIN", 42);
    return READMODAL(list);
  }
};

inline std::string pad15(const std::string& text) { return text + std::string(15 - text.size(), ' '); }

}  // namespace console::editor_test
