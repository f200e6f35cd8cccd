// Output cost of the chat screen: bytes and write() calls the renderer sends
// for a first paint, an unchanged rewrite, the clock moving one second and a
// new message shifting the list, plus the time an update takes. Prints
// figures next to their goals; asserts nothing.
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "chat/chat.h"
#include "console/base/state.h"
#include "console/screen/colour.h"
#include "console/screen/screen_ops.h"

namespace {

using console::ColourArg;

// A terminal that only counts what it is sent.
class CountingDevice final : public console::Device {
 public:
  std::size_t bytes = 0;
  int writes = 0;
  std::size_t read(char*, std::size_t, int) override { return 0; }
  void write(std::string_view data) override {
    bytes += data.size();
    ++writes;
  }
  console::TermSize size() override { return {30, 100}; }
  bool request_size(int, int) override { return true; }
  bool take_break() override { return false; }
  bool take_resized() override { return false; }
  std::pair<std::size_t, int> take() { return {std::exchange(bytes, 0), std::exchange(writes, 0)}; }
};

std::string pad(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

const char* const kTexts[] = {
    "ciao a tutti",
    "qualcuno ha visto la partita di ieri sera? incredibile il secondo tempo",
    "si, l'ho vista",
    "domani si parte alle otto, non fate tardi",
    "ok",
    "porto io le carte e il thermos del caffe per tutti quanti, ci vediamo",
    "chi viene in macchina con me?",
    "io!",
};
const char* const kAuthors[] = {"Anna", "Bob", "Carla", "Dario"};

// Message n as the connection layer gives it: padded to its column width.
// full: every message is 70 characters of text (the worst case).
struct Message {
  std::string time, author, text;
  bool own;
};
Message message(int n, bool full) {
  std::string text = kTexts[n % 8];
  if (full)
    while (text.size() < 70) text += " " + std::string(kTexts[(n + text.size()) % 8]);
  const int second = n % 60, minute = n / 60 % 60;
  char time[16];
  std::snprintf(time, sizeof time, "13:%02d:%02d", minute, second);
  return {time, pad(kAuthors[n % 4], 15), pad(text, 70), n % 4 == 0};
}

// The 24 message lines, newest (number `newest`) at row 25.
void draw_message_lines(int newest, bool full) {
  for (int i = 0; i < 24; ++i) {
    const Message m = message(newest - i, full);
    const ColourArg colour = std::string(m.own ? "gb+/n" : "w/n");
    console::PUTTEXTAT(25 - i, 2, m.time, std::string("w+/n"));
    console::PUTTEXTAT(25 - i, 12, m.author, colour);
    console::PUTTEXTAT(25 - i, 28, m.text, colour);
  }
}

// The message area as a refresh draws it.
void draw_messages(int newest, bool full) {
  console::PUTTEXTAT(28, 18, "       ");
  console::SCROLL(2, 1, 25, 98);
  draw_message_lines(newest, full);
}

// The chat screen; `clear` first clears it and draws the frame, else only
// the texts are written again.
void draw_chat_screen(int newest, bool full, bool clear = true) {
  if (clear) {
    console::SCROLL();
    console::DISPBOX(1, 0, 26, 99, 2, std::string("b+"));  // also moves the cursor
  }
  console::PUTTEXTAT(0, 2, "Brivola ver. 2.28", std::string("rg+/n"));
  console::PUTTEXTAT(0, 25, chat::kWebAddress, std::string("r+/n"));
  console::PUTTEXTAT(0, 50, "Nickname: Anna            Room: montagna       ", std::string("g+/n"));
  console::PUTTEXTAT(27, 2, pad("Anna", 15), std::string("gb+/n"));
  console::PUTTEXTAT(27, 18, std::string(70, ' '), 112);
  console::PUTTEXTAT(28, 43, "<ESC> to close", std::string("rg+/n"));
  console::PUTTEXTAT(29, 1, "Special for QUADRIFOGLIO", std::string("rg+/r"));
  console::PUTTEXTAT(29, 90, "14:05:07", std::string("rg+/g"));
  if (clear) {
    draw_messages(newest, full);
  } else {
    draw_message_lines(newest, full);
  }
  console::SETPOS(27, 18);
}

void report(const char* what, std::pair<std::size_t, int> got, const char* goal, bool met) {
  std::printf("  %-44s %6zu bytes %3d write(s)   goal %-22s %s\n", what, got.first, got.second, goal,
              met ? "met" : "MISSED");
}

void run(bool full) {
  std::printf("%s\n", full ? "Every message 70 characters of text (worst case):"
                           : "Messages of varying length, padded to 70 as the database gives them:");
  CountingDevice device;
  console::reset(30, 100);  // drawn headless, then shown in one update
  draw_chat_screen(100, full);
  console::con().device = &device;
  console::update();
  auto got = device.take();
  report("first paint", got, "<= 4000 B, 1 write", got.first <= 4000 && got.second == 1);

  draw_chat_screen(100, full, false);  // every text again, each write with its update
  got = device.take();
  report("unchanged rewrite (every text again)", got, "0 B, 0 writes", got.first == 0 && got.second == 0);
  {
    console::UpdateHold hold;
    draw_chat_screen(100, full);
  }
  got = device.take();
  std::printf("  %-44s %6zu bytes %3d write(s)\n", "screen cleared and drawn again, held", got.first, got.second);

  console::PUTTEXTAT(29, 90, "14:05:08", std::string("rg+/g"));
  got = device.take();
  report("clock moves one second", got, "<= 20 B, 1 write", got.first <= 20 && got.second == 1);

  {
    console::UpdateHold hold;
    draw_messages(101, full);
    console::SETPOS(27, 18);
  }
  got = device.take();
  report("new message, refresh held to one update", got, "<= 209 B, 1 write", got.first <= 209 && got.second == 1);

  draw_messages(102, full);
  console::SETPOS(27, 18);
  got = device.take();
  std::printf("  %-44s %6zu bytes %3d write(s)   (each operation shown as it returns)\n",
              "new message, refresh not held", got.first, got.second);

  for (auto [newest, what] :
       {std::pair{104, "two new messages, held"}, std::pair{109, "five new messages, held (redrawn, not moved)"}}) {
    {
      console::UpdateHold hold;
      draw_messages(newest, full);
      console::SETPOS(27, 18);
    }
    got = device.take();
    std::printf("  %-44s %6zu bytes %3d write(s)\n", what, got.first, got.second);
  }

  console::PUTTEXTAT(27, 18, "Hello", 112);
  console::SETPOS(27, 23);
  got = device.take();
  std::printf("  %-44s %6zu bytes %3d write(s)\n", "five characters typed into the field", got.first, got.second);
  console::PUTTEXTAT(29, 90, "14:05:09", std::string("rg+/g"));
  got = device.take();
  std::printf("  %-44s %6zu bytes %3d write(s)   (pen and cursor elsewhere)\n", "clock second after typing", got.first,
              got.second);

  using clock = std::chrono::steady_clock;
  constexpr int kRounds = 2000;
  auto start = clock::now();
  for (int i = 0; i < kRounds; ++i) console::update();
  const double unchanged_us = std::chrono::duration<double, std::micro>(clock::now() - start).count() / kRounds;
  start = clock::now();
  for (int i = 0; i < kRounds; ++i) {
    console::invalidate();
    console::update();
  }
  const double repaint_us = std::chrono::duration<double, std::micro>(clock::now() - start).count() / kRounds;
  std::printf("  time per update: unchanged %.1f us, full repaint %.1f us\n\n", unchanged_us, repaint_us);
  console::reset();
}

}  // namespace

int main() {
  run(false);
  run(true);
  return 0;
}
