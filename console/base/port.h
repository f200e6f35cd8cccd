// The narrow ports between the console services and the outside world:
// time (clock and sleep) and the terminal device. Tests inject fakes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "console/base/screen_model.h"

namespace console {

struct KeyEvent;

struct TimeOfDay {
  int hour = 0, minute = 0, second = 0;
  int millisecond = 0;  // into the second: when the next one begins
};

// One source of time for the idle pass, the timed key, the clock, the silent
// tone and the escape wait, so tests can advance time without sleeping.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t milliseconds() = 0;  // monotonic, only differences are used
  virtual TimeOfDay local_time() = 0;       // local time of day
  virtual void sleep_ms(int ms) = 0;        // give up the processor
};

Clock& system_clock();

// What a wait can look at besides the terminal: a descriptor on POSIX
// (a socket, a pipe), a HANDLE that is set on Windows (an event).
using Waitable = std::int64_t;
enum WaitEvent : int { kWaitReadable = 1, kWaitWritable = 2, kWaitExceptional = 4 };
// One thing a wait looks at: the events asked for, and what came.
struct Watch {
  Waitable what = -1;
  int events = kWaitReadable;
  int ready = 0;
};
// What ended a wait: its time, the terminal (input, a hang-up, a signal),
// or one of the watched things (their `ready` bits tell which).
enum class WaitEnd { TimedOut, Input, Ready };

// The platform's plain wait on watched things, in real time, without the
// terminal (wait_watches_posix.cpp: poll; wait_watches_windows.cpp: events):
// sets each one's `ready`; none watched: a sleep; a signal that interrupts
// it ends it as Input. The terminal devices wait through it too.
WaitEnd wait_watches(std::span<Watch> watches, int timeout_ms);

struct TermSize {
  int rows = 0, cols = 0;
};

// The terminal as the console services see it. console/terminal/terminal_posix.cpp
// (a terminal: bytes both ways) and console/terminal/console_device_windows.cpp
// (a console with a cell buffer and key events) implement it for real;
// everything else is plain code over this port.
class Device {
 public:
  virtual ~Device() = default;
  // Reads the bytes available now, waiting at most timeout_ms (0: no wait).
  // Returns the number of bytes read, 0 when none came.
  virtual std::size_t read(char* buf, std::size_t len, int timeout_ms) = 0;
  virtual void write(std::string_view bytes) = 0;
  virtual TermSize size() = 0;
  // Asks the terminal to take this size (most terminals ignore it); false
  // when the device refused outright. size() tells what it took.
  virtual bool request_size(int rows, int cols) = 0;
  // Ctrl+Break of a terminal: SIGTERM or SIGHUP arrived since the last call.
  virtual bool take_break() = 0;
  // The window was resized since the last call (SIGWINCH).
  virtual bool take_resized() = 0;

  // A device with a cell buffer of its own takes the model whole (cells,
  // colour bytes, cursor) and returns true; repaint says that what it shows
  // is unknown. A terminal returns false and is sent the renderer's bytes.
  virtual bool show(const Screen& /*want*/, bool /*repaint*/) { return false; }
  // A device that delivers whole key events gives the next one here (false
  // when none is waiting); a terminal's bytes go through read() and the
  // key decoder instead.
  virtual bool read_key(KeyEvent& /*event*/) { return false; }
  // Sounds a tone and returns when it has ended; false when the device has
  // no tone of its own (the caller then rings the bell and waits out the
  // tone's length itself).
  virtual bool beep(int /*frequency*/, int /*ms*/) { return false; }
  // Standard error is this device's own screen, so the error output goes
  // onto the screen model; a device without a screen of that kind (or one
  // whose error output goes elsewhere) answers false.
  virtual bool shows_error_output() { return false; }
  // The device's one wait: until its input can be read or a signal came
  // (when `input`), one of `watches` is ready (its `ready` set, also when
  // input came with it), or timeout_ms passed.
  // `clock` null: a wait in real time (a statement's, on the server's
  // time); else the program's clock, which a device that cannot wait for
  // its input sleeps on.
  virtual WaitEnd wait(int timeout_ms, bool /*input*/, std::span<Watch> watches, Clock* clock) {
    if (watches.empty() && clock) {
      clock->sleep_ms(timeout_ms);
      return WaitEnd::TimedOut;
    }
    return wait_watches(watches, timeout_ms);
  }
};

}  // namespace console
