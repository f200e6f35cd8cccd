// The Device of a Windows console window: cells go to the console's buffer
// whole (the model's colour byte is the cell attribute) through a diff of
// its own against what the console shows; keys and the mouse come as input
// records; the size is the screen buffer's (in Fit the window's, the
// buffer made to match it).
#pragma once

#include <windows.h>

#include "console/base/port.h"
#include "console/base/screen_model.h"
#include "console/terminal/console_records_windows.h"
#include "console/terminal/input_reader_windows.h"

namespace console::win {

class ConsoleDevice final : public Device {
 public:
  ConsoleDevice(HANDLE out, HANDLE in) : out_(out), reader_(in) {}

  // Input stops before the console's input mode goes back.
  void stop_input() { reader_.stop(); }

  // What the console holds at start is the model's start (read_screen()),
  // so the first update need not paint it again.
  void take_start(const Screen& screen) {
    shown_ = screen;
    fresh_ = true;
  }

  // Keys come whole through read_key().
  std::size_t read(char*, std::size_t, int) override { return 0; }
  void write(std::string_view bytes) override;
  TermSize size() override;
  bool request_size(int rows, int cols) override;
  bool take_break() override;
  bool take_resized() override;
  bool show(const Screen& want, bool repaint) override;
  bool read_key(KeyEvent& event) override;
  WaitEnd wait(int timeout_ms, bool input, std::span<Watch> watches, Clock* clock) override;
  bool beep(int frequency, int ms) override;
  bool shows_error_output() override;

 private:
  bool apply_request();
  TermSize fit_buffer(const CONSOLE_SCREEN_BUFFER_INFO& info);
  void write_cells(const Screen& want, bool all);
  void show_cursor(const Screen& want, bool all);

  HANDLE out_;
  TermSize requested_{}, applied_{};
  TermSize fitted_{};  // Fit: the window's size last taken
  COORD tried_largest_{};
  InputReader reader_;
  Screen shown_;
  bool fresh_ = false;
  int shape_ = -1, row_ = -1, col_ = -1;
  INPUT_RECORD records_[32]{};
  DWORD next_ = 0, count_ = 0;
  RecordEvents events_;
};

}  // namespace console::win
