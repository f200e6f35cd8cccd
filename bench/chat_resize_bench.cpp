// The real program laid out for its window, in a pseudo-terminal: the bytes
// and the time of one resize redraw of the chat (to 80 x 24, 100 x 30 and
// 200 x 60), and at 100 x 30, for the fit layout beside the fixed one (the
// design's screen as before), the bytes of a clock tick, of a new message
// and of a typed key, and the key's echo time. Prints figures; asserts
// nothing.
//
//   build/bench/chat_resize_bench [--rounds N]
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/resize-db) and stops it at the end. A resize's time runs from
// the window's new size (SIGWINCH sent) to the screen drawn for it, read
// back through libvterm: the clock at its new place and the cursor in the
// field. Its bytes are what the program wrote until then; a window taller
// than the last refresh read also asks for a refresh, whose bytes follow and
// are printed apart.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/chat_database.h"
#include "bench/support/own_server.h"
#include "bench/support/pty_login.h"
#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads what comes for `ms`.
void settle(e2e::PtyTerminal& term, int ms) {
  const auto end = Steady::now() + Ms(ms);
  while (Steady::now() < end) {
    term.pump();
    ::usleep(2000);
  }
}

// Where the chat screen's field and clock are in a window (the layout's
// places: the field after the nickname, the clock ten from the right).
struct Places {
  int field_row, field_col, clock_row, clock_col;
};
Places places(int rows, int cols) { return {rows - 3, cols >= 60 ? 18 : 11, rows - 1, cols - 10}; }

struct Run {
  std::unique_ptr<e2e::PtyTerminal> term;
  bool ok = false;
};

Run start(const bench::OwnServer& server, const char* layout, int rows, int cols) {
  e2e::Options o;
  o.argv = {e2e::brivola_path()};
  o.rows = rows;
  o.cols = cols;
  o.honour_resize_requests = false;
  o.timeout = Ms(600'000);
  o.env = bench::chat_environment(server, "brivola_resize", std::string(BRIVOLA_BINARY_DIR) + "/bench/resize-state");
  o.env.emplace_back("BRIVOLA_LIVE", "off");
  o.env.emplace_back("BRIVOLA_LAYOUT", layout);
  Run run;
  run.term = std::make_unique<e2e::PtyTerminal>(o);
  e2e::PtyTerminal& term = *run.term;
  auto at = [&](int row, int col) {
    const auto c = term.cursor();
    return c.row == row && c.col == col;
  };
  if (!bench::log_in(term, "misura", "sala")) return run;
  const Places p = places(rows, cols);
  run.ok = term.wait_for(
      [&] { return at(p.field_row, p.field_col) && term.text_at(p.clock_row, p.clock_col + 2, 1) == ":"; },
      "the message field", Ms(60'000));
  term.send(e2e::keys::f5);
  settle(term, 1500);
  return run;
}

struct Resize {
  double ms;
  std::size_t bytes, after;  // the redraw's, and what came in the next 1.5 s (a refresh asked for)
};

bool resize_to(e2e::PtyTerminal& term, int rows, int cols, Resize& out) {
  const std::size_t before = term.output().size();
  const Places p = places(rows, cols);
  const auto sent = Steady::now();
  term.resize(rows, cols);
  if (!term.wait_for(
          [&] {
            const auto c = term.cursor();
            return c.row == p.field_row && c.col == p.field_col &&
                   term.text_at(p.clock_row, p.clock_col + 2, 1) == ":" &&
                   term.text_at(p.field_row + 1, cols >= 79 ? 43 : 1, 5) == "<ESC>";
          },
          "the screen at the new size", Ms(10'000)))
    return false;
  out.ms = std::chrono::duration<double, std::milli>(Steady::now() - sent).count();
  out.bytes = term.output().size() - before;
  const std::size_t drawn = term.output().size();
  settle(term, 1500);
  out.after = term.output().size() - drawn;
  return true;
}

// At 100 x 30: the clock's tick, a new message, a key.
struct Steady100 {
  std::size_t tick = 0, message = 0, key = 0;
  double echo_ms = 0;
};

bool steady_figures(e2e::PtyTerminal& term, store::TMySQLServer& admin, int rounds, Steady100& out) {
  // A tick: the output of a second with nothing else changing, outside the
  // timed refresh (which writes nothing in a quiet room).
  std::vector<double> ticks, messages, keys, echo;
  for (int i = 0; i < rounds; ++i) {
    const std::string clock = term.text_at(29, 90, 8);
    if (!term.wait_for([&] { return term.text_at(29, 90, 8) != clock; }, "a tick", Ms(3000))) return false;
    const std::size_t before = term.output().size();
    const std::string now = term.text_at(29, 90, 8);
    if (!term.wait_for([&] { return term.text_at(29, 90, 8) != now; }, "the next tick", Ms(3000))) return false;
    settle(term, 20);
    ticks.push_back(static_cast<double>(term.output().size() - before));

    admin.Query("INSERT INTO brivola (utente,stanza,messaggio,adesso) VALUES ('altro','sala','messaggio numero " +
                std::to_string(i) + " per la misura',NOW())");
    const std::size_t b2 = term.output().size();
    term.send(e2e::keys::f5);
    const std::string want = "messaggio numero " + std::to_string(i) + " per";
    if (!term.wait_for([&] { return term.text_at(25, 28, static_cast<int>(want.size())) == want; }, "the new message",
                       Ms(5000)))
      return false;
    settle(term, 300);  // the tone's wait ends before the rows are drawn
    messages.push_back(static_cast<double>(term.output().size() - b2));

    const std::size_t b3 = term.output().size();
    const auto sent = Steady::now();
    term.send("k");
    if (!term.wait_for([&] { return term.text_at(27, 18 + i % 60, 1) == "k"; }, "the echo", Ms(5000))) return false;
    echo.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
    settle(term, 10);
    keys.push_back(static_cast<double>(term.output().size() - b3));
  }
  out.tick = static_cast<std::size_t>(median(ticks));
  out.message = static_cast<std::size_t>(median(messages));
  out.key = static_cast<std::size_t>(median(keys));
  out.echo_ms = median(echo);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 10;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--rounds") rounds = std::clamp(std::atoi(argv[i + 1]), 1, 60);  // a key a round in a field of 70
    else {
      std::fprintf(stderr, "usage: chat_resize_bench [--rounds N]\n");
      return 2;
    }
  }
  bench::OwnServer server(std::string(BRIVOLA_BINARY_DIR) + "/bench/resize-db");
  if (!server.ok()) return 1;
  auto admin = bench::chat_database(server, "brivola_resize", true);
  if (!admin) return 1;
  // A room of 300 messages, half of them 70 characters long.
  admin->Query(
      "INSERT INTO brivola (utente,stanza,messaggio,adesso) SELECT 'altro','sala',IF(seq%2=0,CONCAT('breve ',seq),"
      "RPAD(CONCAT('un messaggio lungo settanta caratteri, numero ',seq,' '),70,'x')),NOW() FROM seq_1_to_300");

  std::printf("chat_resize_bench: server 127.0.0.1:%d, %d rounds\n", server.port(), rounds);
  {
    Run run = start(server, "fit", 30, 100);
    if (!run.ok) return 1;
    struct Step {
      int rows, cols;
    };
    // Each size reached from the one before: 80 x 24 from 100 x 30 (a lower
    // window: no refresh), 100 x 30 from 80 x 24 and 200 x 60 from 100 x 30
    // (taller: the refresh that fills the area follows).
    const Step steps[] = {{24, 80}, {30, 100}, {60, 200}, {30, 100}};
    std::vector<double> ms[3], bytes[3], after[3];
    for (int r = 0; r < rounds; ++r)
      for (int s = 0; s < 4; ++s) {
        Resize got{};
        if (!resize_to(*run.term, steps[s].rows, steps[s].cols, got)) return 1;
        if (s == 3) continue;
        ms[s].push_back(got.ms);
        bytes[s].push_back(static_cast<double>(got.bytes));
        after[s].push_back(static_cast<double>(got.after));
      }
    const char* names[] = {"to 80 x 24 (from 100 x 30)", "to 100 x 30 (from 80 x 24)", "to 200 x 60 (from 100 x 30)"};
    for (int s = 0; s < 3; ++s)
      std::printf(
          "resize %-28s redraw %6.0f bytes, %6.2f ms to the screen drawn (median); then %6.0f bytes in the "
          "next 1.5 s (clock ticks; the refresh it asked for)\n",
          names[s], median(bytes[s]), median(ms[s]), median(after[s]));
    Steady100 fit;
    if (!steady_figures(*run.term, *admin, rounds, fit)) return 1;
    run.term->send(e2e::keys::escape);
    run.term->wait_for_exit(Ms(10'000));

    Run fixed_run = start(server, "fixed", 30, 100);
    if (!fixed_run.ok) return 1;
    Steady100 fixed;
    if (!steady_figures(*fixed_run.term, *admin, rounds, fixed)) return 1;
    fixed_run.term->send(e2e::keys::escape);
    fixed_run.term->wait_for_exit(Ms(10'000));
    std::printf(
        "at 100 x 30, fit / fixed (medians): clock tick %zu / %zu bytes, new message %zu / %zu bytes, "
        "key %zu / %zu bytes, key echo %.2f / %.2f ms\n",
        fit.tick, fixed.tick, fit.message, fixed.message, fit.key, fixed.key, fit.echo_ms, fixed.echo_ms);
  }
  return 0;
}
