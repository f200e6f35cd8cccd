// The real program taking a big bracketed paste into the message field: how
// long until the field shows the paste's end, the program's CPU time for it,
// and how much it wrote to the terminal (bytes, and its write calls of every
// kind from /proc). Then the echo of single typed keys, which batching the
// paste's screen updates must leave as it was. Prints figures; asserts
// nothing.
//
//   build/bench/paste_bench [--bytes N] [--keys K]
//
// It starts its own server (127.0.0.1, a free port, data under
// build/bench/paste-db) and stops it at the end. The paste is N bytes
// (default 1 MiB) of words: the field takes its first 70 characters and
// keeps the rest, and the paste is taken whole when the notice line counts
// every character past the field.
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
#include "bench/support/percentile.h"
#include "bench/support/pty_login.h"
#include "store/tmysql.h"
#include "tests/e2e/pty_terminal.h"

namespace {

using Steady = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// A number from /proc/PID/io (syscw: write calls, wchar: bytes written).
long long io_number(long pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::atoll(line.c_str() + key.size() + 1);
  return -1;
}

using bench::percentile;

}  // namespace

int main(int argc, char** argv) {
  long long bytes = 1 << 20;
  int keys = 100;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--bytes") bytes = std::atoll(argv[i + 1]);
    else if (a == "--keys") keys = std::atoi(argv[i + 1]);
    else {
      std::fprintf(stderr, "usage: paste_bench [--bytes N] [--keys K]\n");
      return 2;
    }
  }
  bytes = std::clamp(bytes, 100LL, 64LL << 20);
  keys = std::clamp(keys, 10, 2000);

  bench::OwnServer server(std::string(BRIVOLA_BINARY_DIR) + "/bench/paste-db");
  if (!server.ok()) return 1;
  auto admin = bench::chat_database(server, "brivola_paste", false);
  if (!admin) return 1;

  e2e::Options o;
  o.argv = {e2e::brivola_path()};
  // Generous: the paste as it cost before its updates were batched (about
  // 20 s a MiB), twice over, plus the start and the keys.
  o.timeout = Ms(120'000 + bytes / 1024 * 40 + keys * 200);
  o.env = bench::chat_environment(server, "brivola_paste", std::string(BRIVOLA_BINARY_DIR) + "/bench/paste-state");
  e2e::PtyTerminal term(o);
  auto at = [&](int row, int col) {
    const auto c = term.cursor();
    return c.row == row && c.col == col;
  };
  if (!bench::log_in(term, "paster", "paste")) return 1;
  if (!term.wait_for([&] { return at(27, 18) && term.text_at(29, 92, 1) == ":"; }, "the message field", Ms(60'000)))
    return 1;

  // Words of lower-case letters; the message field is 70 cells, and what
  // goes past them is kept and counted on the notice line.
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes));
  for (long long i = 0; static_cast<long long>(text.size()) < bytes - 1; ++i)
    text += (i % 7 == 6) ? ' ' : static_cast<char>('a' + i % 26);
  text += 'Z';
  const long pid = term.pid();
  const std::size_t out0 = term.output().size();
  const long long writes0 = io_number(pid, "syscw");
  const std::int64_t cpu0 = bench::process_cpu_ns(pid);
  const auto t0 = Steady::now();
  term.send("\x1b[200~" + text + "\x1b[201~");
  const std::string all_kept = std::to_string(text.size() - 70) + " characters did not fit, kept";
  if (!term.wait_for([&] { return term.text_at(27, 18, 70) == text.substr(0, 70) && term.contains(all_kept); },
                     "the paste's end counted on the notice line"))
    return 1;
  const double wall_s = std::chrono::duration<double>(Steady::now() - t0).count();
  const double cpu_s = static_cast<double>(bench::process_cpu_ns(pid) - cpu0) / 1e9;
  const long long writes = io_number(pid, "syscw") - writes0;
  const std::size_t out = term.output().size() - out0;

  // Single keys: letters typed into the emptied field (undo gives back the
  // empty field it had at focus), one key every 30 ms or so, each timed from
  // its byte to the cell showing it; the field is emptied again when full.
  const auto pause = [&](int ms) {
    const auto end = Steady::now() + Ms(ms);
    while (Steady::now() < end) {
      term.pump();
      ::usleep(2000);
    }
  };
  pause(1000);  // the paste's end settled
  const auto empty_field = [&] {
    term.send(e2e::keys::ctrl('U'));
    return term.wait_for([&] { return term.text_at(27, 18, 70) == std::string(70, ' '); }, "the field emptied",
                         Ms(5000));
  };
  std::vector<double> echo;
  for (int k = 0; k < keys; ++k) {
    const int col = k % 60;
    if (col == 0 && !empty_field()) return 1;
    const std::string key(1, static_cast<char>('a' + k % 26));
    const auto sent = Steady::now();
    term.send(key);
    if (!term.wait_for([&] { return term.text_at(27, 18 + col, 1) == key; }, "the echo", Ms(5000))) return 1;
    echo.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
    pause(30);
  }
  term.send(e2e::keys::escape);
  term.wait_for_exit(Ms(10'000));

  std::printf("paste_bench: a paste of %lld bytes into the message field, server 127.0.0.1:%d\n", bytes, server.port());
  std::printf("  shown whole after %.2f s; the program's CPU %.2f s; %zu bytes to the terminal in %lld write calls\n",
              wall_s, cpu_s, out, writes);
  std::printf("  key echo over %zu single keys: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n", echo.size(),
              percentile(echo, 0.5), percentile(echo, 0.9), percentile(echo, 0.99), percentile(echo, 1.0));
  return 0;
}
