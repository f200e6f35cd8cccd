// Cost of a resize in the Fit layout: the bytes, the write() calls and the
// time of the one update that redraws the whole screen for a new window
// size, at 80 x 24, 100 x 30 and 200 x 60. The screen is a chat-like one
// drawn by the resize handler: frame, title row, a message on every row of
// the area (coloured as own and others' alternately), the field row.
// Prints figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/base/state.h"
#include "console/keyboard/keyboard.h"
#include "console/screen/screen_ops.h"

namespace {

// A terminal whose window size the bench sets, counting what it is sent.
class BenchDevice final : public console::Device {
 public:
  console::TermSize term{24, 80};
  bool resized = false;
  std::deque<char> keys;
  std::size_t bytes = 0;
  int writes = 0;
  std::size_t read(char* buf, std::size_t len, int) override {
    std::size_t n = 0;
    while (n < len && !keys.empty()) {
      buf[n++] = keys.front();
      keys.pop_front();
    }
    return n;
  }
  void write(std::string_view data) override {
    bytes += data.size();
    ++writes;
  }
  console::TermSize size() override { return term; }
  bool request_size(int, int) override { return true; }
  bool take_break() override { return false; }
  bool take_resized() override { return std::exchange(resized, false); }
  console::WaitEnd wait(int, bool, std::span<console::Watch>, console::Clock*) override {
    return console::WaitEnd::Input;
  }
};

void draw_chat() {
  using namespace console;
  const int rows = MAXROW() + 1, cols = MAXCOL() + 1;
  SETCOLOR("W/N");
  DISPBOX(1, 0, rows - 3, cols - 1);
  PUTTEXTAT(0, 0, std::string(static_cast<std::size_t>(cols), ' '), std::string("N/W"));
  PUTTEXTAT(0, 1, "anna @ lobby  Brivola 1.0", std::string("N/W"));
  const std::string text = "porto io le carte e il thermos del caffe per tutti quanti, ci vediamo!";
  for (int r = 2; r < rows - 3; ++r) {
    const std::string line = "12:34:56 " + std::string(r % 2 ? "anna" : "bruno") + "  " + text;
    PUTTEXTAT(r, 1, line.substr(0, static_cast<std::size_t>(std::max(0, cols - 2))),
              std::string(r % 2 ? "GR+/N" : "W/N"));
  }
  PUTTEXTAT(rows - 2, 1, "> " + std::string(static_cast<std::size_t>(std::max(0, std::min(70, cols - 4))), ' '),
            std::string("N/W"));
  SETPOS(rows - 2, 3);
}

}  // namespace

int main() {
  BenchDevice device;
  console::reset(25, 80, &device);
  console::set_layout(console::Layout::Fit);
  console::on_resize(draw_chat);
  console::SETMODE(30, 100);
  const console::TermSize sizes[] = {{24, 80}, {30, 100}, {60, 200}};
  constexpr int kRounds = 200;
  std::printf("one resize redraw (Fit layout), %d rounds each, from the other sizes in turn:\n", kRounds);
  std::printf("%-10s %10s %8s %12s %12s\n", "window", "bytes", "writes", "median us", "worst us");
  for (const console::TermSize size : sizes) {
    std::vector<double> micros;
    std::size_t bytes = 0;
    int writes = 0;
    for (int round = 0; round < kRounds; ++round) {
      // Another size first, so that each round is a real change.
      device.term = sizes[(round + 1) % 3].rows == size.rows ? sizes[(round + 2) % 3] : sizes[(round + 1) % 3];
      device.resized = true;
      device.keys.push_back('x');
      console::INKEY(0);
      device.term = size;
      device.resized = true;
      device.keys.push_back('x');
      device.bytes = 0;
      device.writes = 0;
      const auto start = std::chrono::steady_clock::now();
      console::INKEY(0);
      const auto end = std::chrono::steady_clock::now();
      micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
      bytes = device.bytes;
      writes = device.writes;
    }
    std::sort(micros.begin(), micros.end());
    std::printf("%4d x %-3d %10zu %8d %12.1f %12.1f\n", size.cols, size.rows, bytes, writes, micros[micros.size() / 2],
                micros.back());
  }
  return 0;
}
